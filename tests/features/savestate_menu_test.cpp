// The save-state browser: the pad and key rules, the panel, and saving and
// loading real snapshots with their thumbnail files.
#include "features/snes_savestate_menu.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/snapshot.h"
#include "features/snes_osd.h"
#include "features/snes_overlay_draw.h"
#include "tests/features/feature_machine.h"
#include "tests/support/permissions_bind.h"

namespace {

constexpr u32 kSelect = 0x004, kR = 0x800, kChord = kSelect | kR;
constexpr u32 kUp = 0x010, kDown = 0x020, kA = 0x100, kB = 0x001, kX = 0x200;
const char kRom[] = "ppu/peterlemon/WaveHDMA.sfc";

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class SavestateMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
  }
  void TearDown() override {
    snes_savestate_menu_close();
    snes_savestate_menu_reset_for_test();
  }
  static void open() {
    snes_savestate_menu_poll_open(0);
    ASSERT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  }
  static void tap(u32 button, u32 t = 1000) {
    snes_savestate_menu_poll_nav(button, t);
    snes_savestate_menu_poll_nav(0, t + 1);
  }
  static const u32 *panel() {
    const u32 *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return px;
  }
  // Whether the panel shows text at (x, y) over a plain background colour.
  static bool panel_text_is(const u32 *px, int x, int y, const char *text, u32 color, u32 bg) {
    const int w = int(strlen(text)) * 8;
    std::vector<u32> want(size_t(w) * 8, bg);
    snes_ovl_draw_text(want.data(), w, 8, 0, 0, text, color, 1);
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < w; c++)
        if (px[(y + r) * 512 + x + c] != want[size_t(r) * w + c]) return false;
    return true;
  }
};

TEST_F(SavestateMenuTest, TheChordOpensOnceUntilItIsCompletedAgain) {
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  snes_savestate_menu_close();
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 0);  // still held
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 0);  // already open
}

TEST_F(SavestateMenuTest, SelectionWrapsRepeatsAndFollowsKeys) {
  open();
  snes_savestate_menu_poll_nav(kUp, 100);
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  snes_savestate_menu_poll_nav(0, 101);
  snes_savestate_menu_poll_nav(kDown, 102);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  // Held: at once, after 350 ms, then every 90 ms.
  const struct {
    u32 t;
    int sel;
  } held[] = {{300, 0}, {451, 0}, {452, 1}, {541, 1}, {542, 2}, {632, 3}};
  for (const auto &h : held) {
    snes_savestate_menu_poll_nav(kDown, h.t);
    EXPECT_EQ(snes_savestate_menu_selected(), h.sel) << h.t;
  }
  snes_savestate_menu_poll_nav(0, 700);
  const struct {
    int key, repeat, sel;
  } keys[] = {{'=', 0, 11}, {'q', 0, 12}, {'5', 1, 12}, {'0', 0, 9}, {'-', 0, 10}, {'1', 0, 0}};
  for (const auto &k : keys) {
    snes_savestate_menu_handle_key(k.key, k.repeat);
    EXPECT_EQ(snes_savestate_menu_selected(), k.sel) << char(k.key);
  }
  snes_savestate_menu_handle_key(27, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  // The selection survives closing and reopening.
  open();
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  tap(kB);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
}

TEST_F(SavestateMenuTest, RangeLineFollowsTheSelection) {
  ScratchSaves saves;
  open();
  const u32 bg = 0xFF0F1118;
  EXPECT_TRUE(panel_text_is(panel(), 20, 42, "01-03 / 13", 0xFF7F8796, bg));
  snes_savestate_menu_handle_key('2', 0);
  EXPECT_TRUE(panel_text_is(panel(), 20, 42, "01-03 / 13", 0xFF7F8796, bg));
  snes_savestate_menu_handle_key('q', 0);
  const u32 *px = panel();
  EXPECT_TRUE(panel_text_is(px, 20, 42, "11-13 / 13", 0xFF7F8796, bg));
  // The third card is the selected quick slot; the first reads SLOT 11.
  EXPECT_TRUE(panel_text_is(px, 32, 224 + 66, "QUICK", 0xFFFFD24D, 0xFF2B2830));
  EXPECT_TRUE(panel_text_is(px, 32, 66, "SLOT 11", 0xFFE2E5EB, 0xFF191D27));
  EXPECT_TRUE(panel_text_is(px, 242, 224 + 94, "NEW SLOT", 0xFFFFFFFF, 0xFF2B2830));
}

// Where the slot is written in place (its folder takes no new file), its
// thumbnail is too: the card never shows an earlier save's picture.
TEST_F(SavestateMenuTest, TheThumbnailIsWrittenWhereItsSlotIs) {
  ScratchSaves saves;
  std::string error;
  ASSERT_TRUE(feature_machine_load(pad_colour_rom(), &error)) << error;
  RtlRunFrame(0);
  const Picture at_save = feature_draw();
  snes_savestate_menu_note_frame(at_save.data(), 256, 224);
  const std::string thumb = saves.slot(4) + ".thumb";
  write_file(saves.slot(4), "an earlier save");
  write_file(thumb, "an earlier picture");
  ASSERT_EQ(chmod(saves.path().c_str(), 0555), 0);
  {
    const PermissionsBind bind;  // root too
    open();
    snes_savestate_menu_handle_key('5', 0);
    tap(kX);
  }
  ASSERT_EQ(chmod(saves.path().c_str(), 0755), 0);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 05");
  const std::string written = read_file(thumb);
  ASSERT_EQ(written.size(), 57356u);
  std::vector<u32> expect(128 * 112);
  snes_ovl_sample_thumb(expect.data(), at_save.data(), 256, 224);
  EXPECT_EQ(memcmp(written.data() + 12, expect.data(), expect.size() * 4), 0);
}

TEST_F(SavestateMenuTest, SavesLoadsAndKeepsTheThumbnailBesideTheSlot) {
  ScratchSaves saves;
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom(kRom, &error)) << error;
  for (int i = 0; i < 40; i++) RtlRunFrame(0);
  Picture at_save = feature_draw();
  snes_savestate_menu_note_frame(at_save.data(), 256, 224);
  const std::vector<u8> wram_at_save = feature_wram();

  open();
  snes_savestate_menu_handle_key('5', 0);
  tap(kX);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 05");
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  // The toast prints the index of SLOT 05.
  EXPECT_STREQ(snes_osd_message(), "Slot 4 saved");

  // The thumbnail file: "STHB", 128, 112 and the frame at the save.
  const std::string thumb = read_file(saves.slot(4) + ".thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  u32 dims[2];
  memcpy(dims, thumb.data() + 4, 8);
  EXPECT_EQ(dims[0], 128u);
  EXPECT_EQ(dims[1], 112u);
  std::vector<u32> expect(128 * 112);
  snes_ovl_sample_thumb(expect.data(), at_save.data(), 256, 224);
  EXPECT_EQ(memcmp(thumb.data() + 12, expect.data(), expect.size() * 4), 0);
  // The panel shows it in the selected card's box.
  const u32 *px = panel();
  EXPECT_EQ(px[(112 + 55 + 50) * 512 + 108 + 58], expect[56 * 128 + 64]);
  snes_savestate_menu_close();

  // The game goes on; its frames after the save are the reference.
  std::vector<Picture> after_save;
  for (int i = 0; i < 20; i++) {
    RtlRunFrame(0);
    after_save.push_back(feature_draw());
  }
  open();
  snes_savestate_menu_poll_nav(kA, 5000);  // A stays held
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(feature_wram(), wram_at_save);
  for (int i = 0; i < 20; i++) {
    RtlRunFrame(0);
    EXPECT_EQ(feature_draw(), after_save[i]) << "frame " << i + 1 << " after the load";
  }
  // A held through the close reaches the game only after a release.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA | kDown), kDown);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), kA);
}

TEST_F(SavestateMenuTest, EmptyDamagedAndRefusedSlots) {
  ScratchSaves saves;
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom(kRom, &error)) << error;
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  Picture frame = feature_draw();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  open();
  // Slots 1 and 2 (SLOT 01, 02) get good snapshots, then their thumbnails
  // are changed: slot 2's claims 256 x 224; slot 1's is cut short, cut by
  // one byte, or has bytes after its header and 14,336 pixels, which do not
  // keep the slot from showing it.
  for (int slot : {0, 1}) {
    snes_savestate_menu_handle_key('1' + slot, 0);
    tap(kX);
  }
  snes_savestate_menu_handle_key('1', 0);
  const u32 shown = panel()[57 * 512 + 110];
  EXPECT_NE(shown, 0xFF242A35u);
  const std::string thumb = read_file(saves.slot(0) + ".thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  std::string big = thumb;
  const u32 big_size[2] = {256, 224};
  memcpy(&big[4], big_size, 8);
  write_file(saves.slot(1) + ".thumb", big);
  const struct {
    std::string bytes;
    bool shown;
  } cases[] = {{thumb.substr(0, 1000), false},
               {thumb.substr(0, 57355), false},
               {thumb + "trailing bytes", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    write_file(saves.slot(0) + ".thumb", c.bytes);
    snes_savestate_menu_close();
    open();  // thumbnails are read again
    snes_savestate_menu_handle_key('1', 0);
    const u32 *px = panel();
    EXPECT_EQ(px[57 * 512 + 110], c.shown ? shown : 0xFF242A35u);
    EXPECT_EQ(px[(112 + 57) * 512 + 110], 0xFF242A35u);
    // A saved slot without its picture says so where the picture would be.
    if (!c.shown) {
      EXPECT_TRUE(panel_text_is(px, 142, 98, "SAVED", 0xFF9AA3B2, 0xFF242A35));
    }
    EXPECT_TRUE(panel_text_is(px, 142, 112 + 98, "SAVED", 0xFF9AA3B2, 0xFF242A35));
    EXPECT_TRUE(panel_text_is(px, 142, 224 + 98, "NEW", 0xFF707887, 0xFF242A35));
  }

  // An empty slot.
  snes_savestate_menu_handle_key('6', 0);
  tap(kA);
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 06 IS EMPTY");
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);

  // A slot whose snapshot the machine refuses: the game is untouched and the
  // status line says so, without the machine's reason.
  write_file(saves.slot(2), std::string(5000, 'x'));
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> before(size);
  ASSERT_EQ(RtlSaveSnapshotToMemory(before.data(), size), size);
  const std::vector<u8> wram = feature_wram();
  snes_savestate_menu_handle_key('3', 0);
  tap(kA);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  const std::string status = snes_savestate_menu_status();
  EXPECT_EQ(status, "LOAD FAILED: SLOT 03");
  EXPECT_EQ(feature_wram(), wram);
  std::vector<u8> after(size);
  ASSERT_EQ(RtlSaveSnapshotToMemory(after.data(), size), size);
  EXPECT_EQ(after, before);
  snes_savestate_menu_close();
}

// A thumbnail that cannot be written is not reported: the save is done and
// says so, and the slot shows no picture.
TEST_F(SavestateMenuTest, AThumbnailThatCannotBeWrittenIsNotReported) {
  ScratchSaves saves;
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom(kRom, &error)) << error;
  RtlRunFrame(0);
  Picture frame = feature_draw();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  open();
  tap(kX);  // SLOT 01: makes the save folder
  ASSERT_EQ(mkdir((saves.slot(1) + ".thumb").c_str(), 0755), 0);
  snes_savestate_menu_handle_key('2', 0);
  testing::internal::CaptureStderr();
  tap(kX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 02");
  EXPECT_EQ(panel()[(112 + 57) * 512 + 110], 0xFF242A35u);
}

TEST_F(SavestateMenuTest, AComposedPictureMakesTheThumbnail) {
  ScratchSaves saves;
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom(kRom, &error)) << error;
  RtlRunFrame(0);
  snes_savestate_menu_set_compose([](u32 *px, int capacity, int *w, int *h) {
    if (capacity < 64 * 32) return 0;
    for (int i = 0; i < 64 * 32; i++) px[i] = 0x00123456;
    *w = 64;
    *h = 32;
    return 1;
  });
  open();
  tap(kX);
  const std::string thumb = read_file(saves.slot(0) + ".thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  u32 first;
  memcpy(&first, thumb.data() + 12, 4);
  EXPECT_EQ(first, 0xFF123456u);
}

TEST(SavestateViewport, FourByThree) {
  int x, y, w, h;
  snes_savestate_menu_viewport(1024, 448, &x, &y, &w, &h);
  EXPECT_EQ(x, 213);
  EXPECT_EQ(w, 597);
  EXPECT_EQ(h, 448);
  snes_savestate_menu_viewport(400, 600, &x, &y, &w, &h);
  EXPECT_EQ(y, 150);
  EXPECT_EQ(h, 300);
  snes_savestate_menu_viewport(0, 600, &x, &y, &w, &h);
  EXPECT_EQ(w, 0);
}

}  // namespace
