// Generated picture scenes (tests/support/scene_rom.h) run through the whole
// machine and through the reference emulator (the Debian bsnes-mercury libretro
// cores, installed by tools/setup-deps.sh and opened at run time), compared
// pixel for pixel after six frames.
//
// Every seed in the table is one on which the reference's accuracy and
// performance profiles agree exactly; the test checks that again, so a seed
// whose scene changes with the generator and stops agreeing is reported
// rather than compared.
//
// Differences kept on purpose, compared on this renderer's terms (see
// scene_compare.h):
// - Brightness: the line job scales a component by b / 15, the reference by
//   its own curve (about (b + 1) / 16). A component matches when one 5-bit
//   value gives both outputs at the row's brightness.
// - Hi-res: this renderer outputs 256 columns for hi-res lines (modes 5 and 6,
//   pseudo hi-res); column x is compared with the reference's odd column
//   2x + 1, the main screen's pixel.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/ppu/scene_compare.h"
#include "tests/support/scene_rom.h"

namespace {

constexpr int kFrames = 6;

struct SeedGroup {
  SceneFocus focus;
  std::vector<u64> seeds;
};

// The first 24 agreeing seeds of each kind of scene below 1,000.
// clang-format off
const SeedGroup kGroups[] = {
    {SceneFocus::Still, {0, 9, 18, 36, 45, 63, 72, 81, 90, 99, 108, 117, 126, 135, 144, 153, 171, 189, 207, 216, 225, 234, 243, 252}},
    {SceneFocus::Hdma, {1, 19, 28, 37, 46, 55, 64, 73, 91, 100, 109, 118, 127, 136, 145, 154, 163, 172, 190, 208, 217, 226, 244, 253}},
    {SceneFocus::MidFrame, {11, 20, 29, 47, 56, 92, 119, 137, 164, 200, 209, 218, 227, 236, 245, 254, 263, 272, 290, 299, 335, 353, 371, 380}},
    {SceneFocus::Sprites, {3, 21, 30, 39, 48, 66, 84, 93, 102, 111, 120, 129, 138, 147, 165, 174, 183, 192, 201, 219, 228, 237, 246, 255}},
    {SceneFocus::Mosaic, {4, 13, 22, 31, 49, 58, 67, 85, 112, 121, 148, 157, 166, 175, 184, 193, 202, 220, 229, 238, 256, 274, 283, 292}},
    {SceneFocus::Mode7, {5, 14, 23, 32, 41, 50, 59, 68, 77, 95, 104, 113, 122, 131, 140, 149, 158, 167, 176, 185, 194, 203, 212, 221}},
    {SceneFocus::ColorMath, {6, 15, 24, 33, 42, 51, 60, 69, 78, 87, 96, 105, 114, 123, 132, 141, 150, 159, 168, 177, 186, 195, 204, 222}},
    {SceneFocus::Windows, {7, 16, 25, 34, 43, 52, 61, 79, 88, 97, 106, 115, 124, 133, 142, 151, 160, 169, 178, 187, 196, 205, 223, 250}},
    {SceneFocus::HiRes, {8, 17, 26, 35, 44, 53, 62, 71, 80, 89, 98, 107, 116, 125, 134, 143, 161, 179, 188, 197, 206, 215, 233, 242}},
};
// clang-format on

class SceneReference : public testing::TestWithParam<SeedGroup> {
 protected:
  static void SetUpTestSuite() {
    if (!ReferenceCore::available(kReferenceCoreAccuracy) ||
        !ReferenceCore::available(kReferenceCorePerformance)) {
      setup_error_ = "the reference cores are not installed (tools/setup-deps.sh installs them)";
      return;
    }
    accuracy_ = new ReferenceCore;
    performance_ = new ReferenceCore;
    if (!accuracy_->open(kReferenceCoreAccuracy) ||
        !performance_->open(kReferenceCorePerformance)) {
      setup_error_ = accuracy_->error() + performance_->error();
      return;
    }
    if (!scene_measure_curve(*accuracy_, &curve_, &setup_error_)) return;
  }
  static void TearDownTestSuite() {
    delete accuracy_;
    delete performance_;
    accuracy_ = performance_ = nullptr;
  }

  static ReferenceCore *accuracy_;
  static ReferenceCore *performance_;
  static ReferenceCurve curve_;
  static std::string setup_error_;
};

ReferenceCore *SceneReference::accuracy_ = nullptr;
ReferenceCore *SceneReference::performance_ = nullptr;
ReferenceCurve SceneReference::curve_;
std::string SceneReference::setup_error_;

TEST_P(SceneReference, MatchesTheReferencePixelForPixel) {
  ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  for (u64 seed : GetParam().seeds) {
    const Scene scene = scene_generate(seed);
    ASSERT_EQ(scene.focus, GetParam().focus) << "seed " << seed;
    const std::vector<u8> rom = scene_build_rom(scene);
    ScenePicture accurate, fast, ours;
    std::string error;
    ASSERT_TRUE(scene_render_reference(*accuracy_, rom, kFrames, &accurate, &error)) << error;
    ASSERT_TRUE(scene_render_reference(*performance_, rom, kFrames, &fast, &error)) << error;
    const SceneComparison profiles = scene_compare_exact(accurate, fast);
    EXPECT_EQ(profiles.differing, 0)
        << scene.describe()
        << "\nthe reference's profiles no longer agree on this seed: " << profiles.describe()
        << "\n(choose another seed for the table)";
    if (profiles.differing != 0) continue;
    ASSERT_TRUE(scene_render_ours(rom, kFrames, &ours, &error)) << error;
    const SceneComparison c = scene_compare(ours, accurate, curve_);
    EXPECT_EQ(c.differing, 0) << scene.describe() << "\n" << c.describe();
  }
}

std::string group_name(const testing::TestParamInfo<SeedGroup> &info) {
  std::string name = scene_focus_name(info.param.focus);
  for (char &c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneReference, testing::ValuesIn(kGroups), group_name);

// The table reaches every part of the picture unit the generator can set up:
// each background mode, each sprite size pair, the special modes and both
// kinds of timed writes.
TEST(SceneReferenceTable, CoversTheSceneKinds) {
  std::set<int> modes, size_pairs;
  bool extbg = false, pseudo_hires = false, mosaic = false, direct_color = false;
  bool hblank_writes = false, early_writes = false, hdma_indirect = false, hdma_palette = false;
  for (const SeedGroup &g : kGroups) {
    for (u64 seed : g.seeds) {
      const Scene s = scene_generate(seed);
      u8 bgmode = 0, obsel = 0, setini = 0, mos = 0, cgwsel = 0;
      for (const SceneWrite &w : s.setup) {
        if (w.reg == 0x05) bgmode = w.value;
        if (w.reg == 0x01) obsel = w.value;
        if (w.reg == 0x33) setini = w.value;
        if (w.reg == 0x06) mos = w.value;
        if (w.reg == 0x30) cgwsel = w.value;
      }
      modes.insert(bgmode & 7);
      if (g.focus == SceneFocus::Sprites) size_pairs.insert(obsel >> 5);
      extbg = extbg || ((bgmode & 7) == 7 && (setini & 0x40));
      pseudo_hires = pseudo_hires || (setini & 0x08);
      mosaic = mosaic || ((mos & 0x0F) && (mos >> 4));
      direct_color = direct_color || (((bgmode & 7) == 3 || (bgmode & 7) == 7) && (cgwsel & 1));
      for (const SceneEvent &e : s.events) {
        if (e.htime < 280)
          hblank_writes = true;
        else
          early_writes = true;
      }
      for (const SceneHdma &h : s.hdma) {
        hdma_indirect = hdma_indirect || (h.control & 0x40);
        hdma_palette = hdma_palette || h.target == 0x21;
      }
    }
  }
  EXPECT_EQ(modes.size(), 8u);
  EXPECT_EQ(size_pairs.size(), 8u);
  EXPECT_TRUE(extbg);
  EXPECT_TRUE(pseudo_hires);
  EXPECT_TRUE(mosaic);
  EXPECT_TRUE(direct_color);
  EXPECT_TRUE(hblank_writes);
  EXPECT_TRUE(early_writes);
  EXPECT_TRUE(hdma_indirect);
  EXPECT_TRUE(hdma_palette);
}

}  // namespace
