// Picture-register writes timed by the H/V timer through the whole machine:
// a write inside a line's H-blank shapes the next line on; a write early in a
// line, before its first visible dot, already shapes that line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ppu/scene_compare.h"
#include "tests/support/scene_rom.h"

namespace {

// BG1 (mode 0) covers the screen in colour 1; the backdrop is colour 0.
Scene two_colour_scene() {
  Scene s;
  s.vram.assign(0x8000, 0);
  for (int i = 0; i < 1024; i++) s.vram[0x0400 + i] = 1;
  for (int r = 0; r < 8; r++) s.vram[0x1000 + 8 + r] = 0x00FF;
  s.cgram.assign(256, 0);
  s.cgram[0] = 0x001F;  // backdrop red
  s.cgram[1] = 0x7C00;  // BG1 blue
  s.oam.assign(544, 0);
  for (int n = 0; n < 128; n++) s.oam[n * 4 + 1] = 224;
  for (u8 r = 0x01; r <= 0x33; r++) {
    if (r == 0x04 || (r >= 0x15 && r <= 0x19) || r == 0x21 || r == 0x22) continue;
    const bool twice = (r >= 0x0D && r <= 0x14) || (r >= 0x1B && r <= 0x20);
    const u8 v = r == 0x07 ? 0x04 : r == 0x0B ? 0x01 : r == 0x2C ? 0x01 : 0x00;
    s.setup.push_back({r, v});
    if (twice) s.setup.push_back({r, v});
  }
  s.setup.push_back({0x00, 0x0F});
  return s;
}

bool shows_bg(const ScenePicture &p, int line) {
  return (p.pixels[(size_t)(line - 1) * 256 + 100] & 0xFF) != 0;  // blue, not red
}

TEST(TimedWrites, HblankWritesShapeTheNextLineEarlyWritesTheirOwn) {
  Scene s = two_colour_scene();
  // H-blank of line 99 (dots 280 and later): BG1 off from line 100.
  s.events.push_back({99, 240, {{0x2C, 0x00}}});
  // From the end of line 149 the write lands at the start of line 150.
  s.events.push_back({149, 300, {{0x2C, 0x01}}});
  ScenePicture p;
  std::string error;
  ASSERT_TRUE(scene_render_ours(scene_build_rom(s), 6, &p, &error)) << error;
  EXPECT_TRUE(shows_bg(p, 99));
  EXPECT_FALSE(shows_bg(p, 100));
  EXPECT_FALSE(shows_bg(p, 149));
  EXPECT_TRUE(shows_bg(p, 150));
}

}  // namespace
