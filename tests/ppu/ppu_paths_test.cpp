// The per-line renderer and the per-pixel path agree pixel for pixel on
// modes 0 to 3 (same fixtures, both paths), mode 2 with mosaic aside.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

namespace {

struct Variant {
  const char *name;
  u8 bgmode_extra;  // tile-size and BG3-priority bits
  bool windows;
  bool math;
  bool mosaic;
};

void render_with(Ppu *ppu, Frame &f, u32 flags) {
  bind(ppu, f, flags);
  ppu_runFrameStart(ppu);
  ppu->mosaic_start_line = 0;  // both paths count mosaic blocks from line 0
  for (int line = 1; line <= 224; line++) ppu_runLine(ppu, line);
}

TEST(PpuPaths, LinePathAndPerPixelPathAgreeOnModesZeroToThree) {
  const Variant variants[] = {
      {"plain", 0x00, false, false, false},
      {"16x16 tiles", 0xF0, false, false, false},
      {"mixed sizes and BG3 priority", 0x58, false, false, false},
      {"windows", 0x00, true, false, false},
      {"colour math", 0x00, false, true, false},
      {"windows and math, 16x16", 0xA0, true, true, false},
      {"mosaic", 0x00, false, false, true},
      {"mosaic 16x16", 0x30, false, true, true},
  };
  for (int mode = 0; mode <= 3; mode++) {
    for (const Variant &v : variants) {
      // Mosaic on mode 2's offset-per-tile layers: the line path draws them
      // without it, the per-pixel path with it.
      if (mode == 2 && v.mosaic) continue;
      for (u32 seed : {1u, 2u}) {
        PpuPtr p = make_ppu();
        fill_random_scene(p.get(), seed * 97 + (u32)mode, mode);
        Lcg rng{seed + 1000u * (u32)mode};
        p->bgmode = (u8)(mode | v.bgmode_extra);
        if (v.windows) {
          p->tmw = (u8)(rng.next() & 0x1F);
          p->tsw = (u8)(rng.next() & 0x1F);
          p->w12sel = (u8)rng.next();
          p->w34sel = (u8)rng.next();
          p->wobjsel = (u8)rng.next();
          p->wbglog = (u8)rng.next();
          p->wobjlog = (u8)rng.next();
          for (u8 &w : p->wh) w = (u8)rng.next();
        }
        if (v.math) {
          p->ts = (u8)(rng.next() & 0x1F);
          p->cgwsel = (u8)(rng.next() & 0xF2);
          p->cgadsub = (u8)rng.next();
          p->coldata = (u16)(rng.next() & 0x7FFF);
        }
        if (v.mosaic) p->mosaic = (u8)(0x2F | (rng.next() & 0xC0));
        Frame line_frame, pixel_frame;
        render_with(p.get(), line_frame, PPU_RENDER_PER_LINE);
        render_with(p.get(), pixel_frame, 0);
        int differing = 0, first_x = -1, first_y = -1;
        for (int y = 1; y <= 224; y++)
          for (int x = 0; x < 256; x++)
            if (line_frame.at(0, x, y) != pixel_frame.at(0, x, y)) {
              if (differing++ == 0) {
                first_x = x;
                first_y = y;
              }
            }
        EXPECT_EQ(differing, 0) << "mode " << mode << " " << v.name << " seed " << seed
                                << ": first at (" << first_x << ", " << first_y << ")";
      }
    }
  }
}

}  // namespace
