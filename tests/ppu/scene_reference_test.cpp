// Picture scenes run through the whole machine and through the reference
// emulator (the Debian bsnes-mercury libretro cores, installed by
// tools/setup-deps.sh and opened at run time), compared pixel for pixel after
// six frames on the terms of scene_compare.h: brightness exactly on this
// renderer's curve, hi-res on the main screen's columns, interlace on the
// field drawn.
//
// The scenes are generated from seeds (tests/support/scene_rom.h; every
// SETINI bit included) or built by hand (scene_cases.h). The reference has
// two profiles, accuracy and performance. Where they agree, this machine must
// match them. Where they disagree, kDisagreements below names the behaviour
// behind it and the project's choice; the test holds each listed seed to
// that choice and fails when the profiles come to agree on it.
//
// Both machines also read STAT78 at every vertical blank: the field bit and
// the number of frames must be the same, interlaced screens included (the
// frame in which interlace is switched on is a long one).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/headless_machine.h"
#include "tests/ppu/scene_cases.h"
#include "tests/ppu/scene_compare.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scene_rom.h"

namespace {

constexpr int kFrames = 6;

// Which picture this machine must show for a scene.
enum class Oracle {
  Both,         // the profiles agree and ours equals them
  Accuracy,     // the profiles disagree; ours equals the accuracy profile's
  Performance,  // the profiles disagree; ours equals the performance profile's
  Neither,      // the profiles disagree; ours follows this renderer's own rule
};

struct Outcome {
  std::string setup_error;
  bool profiles_agree = false;
  bool fields_agree = false;
  SceneComparison accuracy, performance;  // ours against each profile
};

class SceneReference {
 public:
  static SceneReference &get() {
    static SceneReference instance;
    return instance;
  }
  const std::string &error() const { return error_; }
  struct Profile {
    const char *name;
    ReferenceCore *core;
  };
  std::vector<Profile> profiles() {
    return {{"accuracy", &accuracy_}, {"performance", &performance_}};
  }

  Outcome run(const Scene &scene) {
    Outcome o;
    const std::vector<u8> rom = scene_build_rom(scene);
    ScenePicture ours, accurate, fast, undimmed;
    std::string &e = o.setup_error;
    if (!scene_render_ours(rom, kFrames, &ours, &e) ||
        !scene_render_reference(accuracy_, rom, kFrames, ours.field, &accurate, &e) ||
        !scene_render_reference(performance_, rom, kFrames, ours.field, &fast, &e))
      return o;
    if (scene_dims(scene)) {
      if (!scene_render_reference(accuracy_, scene_build_rom(scene_undimmed(scene)), kFrames,
                                  ours.field, &undimmed, &e))
        return o;
    } else {
      undimmed = accurate;
    }
    o.profiles_agree = scene_compare_exact(accurate, fast).differing == 0;
    o.fields_agree = (ours.stat78 & 0x80) == (accurate.stat78 & 0x80) &&
                     (ours.stat78 & 0x80) == (fast.stat78 & 0x80) &&
                     ours.frames == accurate.frames && ours.frames == fast.frames;
    o.accuracy = scene_compare(ours, accurate, undimmed, curve_);
    o.performance = scene_compare(ours, fast, undimmed, curve_);
    return o;
  }

 private:
  SceneReference() {
    if (!ReferenceCore::available(kReferenceCoreAccuracy) ||
        !ReferenceCore::available(kReferenceCorePerformance)) {
      error_ = "the reference cores are not installed (tools/setup-deps.sh installs them)";
      return;
    }
    if (!accuracy_.open(kReferenceCoreAccuracy) || !performance_.open(kReferenceCorePerformance)) {
      error_ = accuracy_.error() + performance_.error();
      return;
    }
    scene_measure_curve(accuracy_, &curve_, &error_);
  }
  ReferenceCore accuracy_, performance_;
  ReferenceCurve curve_;
  std::string error_;
};

// Checks one scene against its oracle.
void expect_scene(const std::string &what, const Scene &scene, Oracle oracle) {
  SceneReference &ref = SceneReference::get();
  ASSERT_TRUE(ref.error().empty()) << ref.error();
  const Outcome o = ref.run(scene);
  ASSERT_TRUE(o.setup_error.empty()) << what << ": " << o.setup_error;
  const std::string about = what + "\n" + scene.describe();
  EXPECT_TRUE(o.fields_agree) << about << "\nSTAT78's field bit or the frame count differs";
  if (oracle == Oracle::Both) {
    EXPECT_TRUE(o.profiles_agree)
        << about << "\nthe reference's profiles no longer agree: list it under kDisagreements";
    EXPECT_EQ(o.accuracy.differing, 0) << about << "\n" << o.accuracy.describe();
    return;
  }
  EXPECT_FALSE(o.profiles_agree) << about << "\nthe profiles agree now: move it to the seeds";
  if (oracle == Oracle::Accuracy) {
    EXPECT_EQ(o.accuracy.differing, 0) << about << "\n" << o.accuracy.describe();
  } else if (oracle == Oracle::Performance) {
    EXPECT_EQ(o.performance.differing, 0) << about << "\n" << o.performance.describe();
  } else {
    EXPECT_NE(o.accuracy.differing, 0) << about << "\nours now equals the accuracy profile";
    EXPECT_NE(o.performance.differing, 0) << about << "\nours now equals the performance profile";
  }
}

// Seeds on which the profiles agree, 24 of each kind of scene.
struct SeedGroup {
  SceneFocus focus;
  std::vector<u64> seeds;
};

// clang-format off
const SeedGroup kGroups[] = {
    {SceneFocus::Still, {0, 9, 18, 36, 45, 63, 72, 81, 90, 99, 108, 117, 126, 135, 144, 153, 171, 189, 207, 216, 225, 234, 243, 252}},
    {SceneFocus::Hdma, {1, 19, 28, 37, 46, 55, 64, 73, 91, 100, 109, 118, 127, 136, 145, 154, 172, 190, 208, 217, 226, 244, 253, 262}},
    {SceneFocus::MidFrame, {11, 20, 29, 47, 56, 92, 137, 164, 200, 209, 218, 227, 236, 245, 254, 263, 272, 290, 299, 335, 353, 371, 380, 389}},
    {SceneFocus::Sprites, {3, 21, 30, 39, 48, 66, 84, 93, 102, 111, 120, 129, 147, 165, 174, 183, 192, 201, 219, 228, 237, 246, 255, 264}},
    {SceneFocus::Mosaic, {4, 13, 22, 31, 49, 58, 85, 112, 121, 148, 157, 166, 175, 184, 193, 202, 220, 229, 238, 256, 274, 283, 292, 301}},
    {SceneFocus::Mode7, {5, 14, 23, 32, 41, 50, 59, 68, 77, 95, 104, 113, 122, 131, 140, 149, 158, 167, 176, 185, 194, 203, 212, 221}},
    {SceneFocus::ColorMath, {6, 15, 24, 33, 42, 51, 60, 69, 78, 87, 96, 105, 114, 123, 132, 141, 150, 159, 168, 177, 186, 195, 204, 222}},
    {SceneFocus::Windows, {7, 16, 25, 34, 43, 52, 61, 79, 88, 97, 106, 115, 124, 133, 142, 151, 160, 169, 178, 187, 196, 205, 223, 250}},
    {SceneFocus::HiRes, {8, 17, 26, 35, 44, 53, 71, 80, 89, 98, 107, 125, 134, 143, 161, 179, 188, 197, 206, 215, 233, 242, 251, 260}},
};
// clang-format on

// The behaviours on which the reference's profiles disagree, the project's
// choice for each, and seeds (or hand-built cases) that show them.
struct Disagreement {
  const char *behaviour;
  Oracle choice;
  const char *why;
  std::vector<u64> seeds;
  std::vector<int> cases;  // indexes into scene_cases()
};

// Each behaviour was found by taking one thing out of its seeds (a timer
// write, an HDMA channel, mosaic, the mode) until the profiles agreed, and
// this machine then matched them.
// clang-format off
const Disagreement kDisagreements[] = {
    {"offset-per-tile in mode 6", Oracle::Neither,
     "the profiles read mode 6's offset table differently from each other (in mode 5 the same scenes agree); "
     "this renderer keeps its own rule: past the first tile column, BG3's words of rows 0 and 1 replace the scrolls",
     {27, 180, 594}, {}},
    {"offset-per-tile in mode 4 with 16x16 tiles", Oracle::Neither,
     "with 8x8 tiles the same scenes agree; the profiles take mode 4's single offset word for 16-pixel tiles differently, "
     "and this renderer keeps its own rule (the offset word of the tile column, bit 15 choosing the direction)",
     {444, 537}, {}},
    {"mosaic on an offset-per-tile layer (modes 2 and 4)", Oracle::Neither,
     "without mosaic the same scenes agree; the profiles combine mosaic and offsets differently. This renderer draws "
     "mode 2's offset-per-tile layers without mosaic, and in mode 4 takes the mosaic block's column before the offsets",
     {40, 76, 139}, {}},
    {"mode 7 mosaic", Oracle::Accuracy,
     "without mosaic the same scenes agree; this renderer's mode-7 mosaic (blocks of the mosaic table, flips after "
     "the block) is the accuracy profile's",
     {57, 436, 446}, {}},
    {"object interlace with the 16x32 sprite sizes (size pairs 6 and 7)", Oracle::Accuracy,
     "the accuracy profile shows the small 16x32 sprites 16 rows tall under object interlace (8 lines, as the "
     "square pairs' 16x16 ones), the performance profile 32 rows; this renderer follows the accuracy profile",
     {138, 439, 561}, {6, 7}},
    {"colour math in hi-res modes", Oracle::Accuracy,
     "with colour math off the same scenes agree; on the main screen's columns this renderer's colour math is the "
     "accuracy profile's",
     {308, 312}, {}},
    {"a timer write racing the first visible dot", Oracle::Neither,
     "a write from an interrupt at the end of a line lands a few dots before or after the next line's first visible "
     "dot, and the profiles place it differently; this renderer applies every register write at a line boundary "
     "(a write made during a visible line from the next line on), where its own beam puts it",
     {198, 232, 441}, {}},
    {"SETINI written by HDMA during the frame", Oracle::Neither,
     "without that HDMA channel the same scenes agree; the profiles let interlace, overscan, pseudo hi-res and "
     "object interlace change at different points of the frame. This renderer applies SETINI as any register, from "
     "the line after the write, and takes interlace at the vertical blank",
     {54, 424, 523}, {}},
};
// clang-format on

class SceneSeeds : public testing::TestWithParam<SeedGroup> {};

TEST_P(SceneSeeds, MatchTheReferencePixelForPixel) {
  for (u64 seed : GetParam().seeds) {
    const Scene scene = scene_generate(seed);
    ASSERT_EQ(scene.focus, GetParam().focus) << "seed " << seed;
    expect_scene("seed " + std::to_string(seed), scene, Oracle::Both);
  }
}

std::string group_name(const testing::TestParamInfo<SeedGroup> &info) {
  std::string name = scene_focus_name(info.param.focus);
  for (char &c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneSeeds, testing::ValuesIn(kGroups), group_name);

// The hand-built cases: each one behaviour, plainly (scene_cases.h).
TEST(SceneCases, MatchTheReferencePixelForPixel) {
  std::set<int> listed;
  for (const Disagreement &d : kDisagreements) listed.insert(d.cases.begin(), d.cases.end());
  const std::vector<SceneCase> cases = scene_cases();
  for (size_t i = 0; i < cases.size(); i++) {
    if (listed.count((int)i)) continue;
    expect_scene(cases[i].name, cases[i].scene, Oracle::Both);
  }
}

class SceneDisagreements : public testing::TestWithParam<Disagreement> {};

TEST_P(SceneDisagreements, FollowTheProjectsChoice) {
  const Disagreement &d = GetParam();
  const std::vector<SceneCase> cases = scene_cases();
  for (u64 seed : d.seeds)
    expect_scene(std::string(d.behaviour) + ", seed " + std::to_string(seed), scene_generate(seed),
                 d.choice);
  for (int c : d.cases)
    expect_scene(d.behaviour + (", " + cases.at(c).name), cases[c].scene, d.choice);
}

std::string behaviour_name(const testing::TestParamInfo<Disagreement> &info) {
  std::string name;
  for (const char *p = info.param.behaviour; *p; p++) name += isalnum((unsigned char)*p) ? *p : '_';
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, SceneDisagreements, testing::ValuesIn(kDisagreements),
                         behaviour_name);

// The console comes out of reset with the display forced blank: a program
// may fill video memory before it ever writes INIDISP. Once it turns the
// display on, a write on line 0 is lost until the vertical blank. The ROM
// writes VRAM word $1000 at once (in the other cases after storing $5555
// there under forced blank and turning the display on, and in the third
// after waiting for the vertical blank too), then reads it back under forced
// blank into work RAM $10-$11.
TEST(SceneVram, WritesBeforeTheDisplayIsFirstTurnedOn) {
  SceneReference &ref = SceneReference::get();
  ASSERT_TRUE(ref.error().empty()) << ref.error();
  const std::vector<u8> display_on = {
      0xA9, 0x80, 0x8D, 0x00, 0x21,                    // forced blank
      0xA9, 0x80, 0x8D, 0x15, 0x21,                    // VMAIN: step after the high byte
      0x9C, 0x16, 0x21, 0xA9, 0x10, 0x8D, 0x17, 0x21,  // address $1000
      0xA9, 0x55, 0x8D, 0x18, 0x21, 0x8D, 0x19, 0x21,  // $5555
      0xA9, 0x0F, 0x8D, 0x00, 0x21};                   // display on
  std::vector<u8> in_vblank = display_on;
  in_vblank.insert(in_vblank.end(), {0xAD, 0x12, 0x42, 0x10, 0xFB});  // LDA $4212; BPL
  struct Case {
    const char *name;
    std::vector<u8> before;  // code before the VRAM write
    u16 stored;
  } const kCases[] = {
      {"straight after reset", {}, 0x1234},
      {"display turned on first", display_on, 0x5555},
      {"display on, in the vertical blank", in_vblank, 0x1234},
  };
  for (const Case &c : kCases) {
    std::vector<u8> code = {0x78, 0x18, 0xFB, 0xE2, 0x30};  // SEI CLC XCE SEP #$30
    code.insert(code.end(), c.before.begin(), c.before.end());
    const std::vector<u8> rest = {
        0xA9, 0x80, 0x8D, 0x15, 0x21,                    // VMAIN: step after the high byte
        0x9C, 0x16, 0x21, 0xA9, 0x10, 0x8D, 0x17, 0x21,  // address $1000
        0xA9, 0x34, 0x8D, 0x18, 0x21, 0xA9, 0x12, 0x8D, 0x19, 0x21,  // $1234
        0xA9, 0x80, 0x8D, 0x00, 0x21,                                // forced blank
        0x9C, 0x16, 0x21, 0xA9, 0x10, 0x8D, 0x17, 0x21,              // address $1000: prefetch
        0xAD, 0x39, 0x21, 0x85, 0x10, 0xAD, 0x3A, 0x21, 0x85, 0x11,  // read it back
        0x80, 0xFE};                                                 // BRA *
    code.insert(code.end(), rest.begin(), rest.end());
    RomBuilder rom(RomMap::LoRom, 0x8000);
    rom.title("TWK VRAM").bytes(0x008000, code).reset_vector(0x8000);
    const std::vector<u8> image = rom.build();
    std::string error;
    ASSERT_TRUE(headless_machine_load(image, &error)) << error;
    for (int f = 0; f < 3; f++) headless_run_frame(0);
    const u16 ours = (u16)(headless_wram()[0x10] | headless_wram()[0x11] << 8);
    EXPECT_EQ(ours, c.stored) << c.name;
    for (const SceneReference::Profile &p : ref.profiles()) {
      ASSERT_TRUE(p.core->load(image)) << p.core->error();
      for (int f = 0; f < 3; f++) p.core->run_frame(0);
      const u8 *wram = p.core->wram();
      ASSERT_NE(wram, nullptr);
      EXPECT_EQ((u16)(wram[0x10] | wram[0x11] << 8), c.stored) << c.name << ", " << p.name;
    }
  }
}

// The seeds reach every part of the picture unit the generator can set up:
// each background mode, each sprite size pair, every SETINI bit, the special
// modes and both kinds of timed writes.
TEST(SceneReferenceTable, CoversTheSceneKinds) {
  std::set<int> modes, size_pairs;
  u8 setini_bits = 0;
  bool extbg = false, pseudo_hires = false, mosaic = false, direct_color = false;
  bool hblank_writes = false, early_writes = false, hdma_indirect = false, hdma_palette = false;
  bool interlaced_hires = false, object_interlace_sprites = false, dimmed = false;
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
      setini_bits |= setini;
      extbg = extbg || ((bgmode & 7) == 7 && (setini & 0x40));
      pseudo_hires = pseudo_hires || (setini & 0x08);
      interlaced_hires =
          interlaced_hires || ((setini & 0x01) && ((bgmode & 7) == 5 || (bgmode & 7) == 6));
      object_interlace_sprites =
          object_interlace_sprites || (g.focus == SceneFocus::Sprites && (setini & 0x02));
      mosaic = mosaic || ((mos & 0x0F) && (mos >> 4));
      direct_color = direct_color || (((bgmode & 7) == 3 || (bgmode & 7) == 7) && (cgwsel & 1));
      dimmed = dimmed || scene_dims(s);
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
  EXPECT_EQ(setini_bits, 0xFF);
  EXPECT_TRUE(extbg);
  EXPECT_TRUE(pseudo_hires);
  EXPECT_TRUE(interlaced_hires);
  EXPECT_TRUE(object_interlace_sprites);
  EXPECT_TRUE(mosaic);
  EXPECT_TRUE(direct_color);
  EXPECT_TRUE(dimmed);
  EXPECT_TRUE(hblank_writes);
  EXPECT_TRUE(early_writes);
  EXPECT_TRUE(hdma_indirect);
  EXPECT_TRUE(hdma_palette);
}

}  // namespace
