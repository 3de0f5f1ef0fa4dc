// Overlay capture of single layers into host surfaces, the mode-1 layer
// capture and the debug layer mask.
#include <gtest/gtest.h>

#include <vector>

#include "ppu_fixture.h"

namespace {

struct Bg1Scene : Scene {
  Bg1Scene() {
    ppu->bgmode = 1;
    ppu->bgsc[0] = 0x04;
    ppu->bg12nba = 0x01;
    ppu->bg_vofs[0] = 0x3FF;
    ppu->tm = 0x01;
    ppu->cgram[1] = bgr(31, 0, 0);
    put_solid_char(ppu, 0x1000 + 16, 4, 1);
    for (int c = 0; c < 32; c++)
      for (int r = 0; r < 32; r++) map(0, c, r, 1);
  }
};

TEST(PpuOverlay, ExclusiveSlotMovesTheLayerToTheSurface) {
  Bg1Scene s;
  std::vector<u32> surface(256 * 240, 0x12345678);
  ASSERT_TRUE(PpuBindOverlaySurface(s.ppu, 0, surface.data(), 1024));
  ASSERT_TRUE(PpuSetOverlayCapture(s.ppu, 0, 0, 0, 64, 224, true));
  s.render();
  EXPECT_EQ(surface[0], 0xFFFF0000u);
  EXPECT_EQ(surface[63], 0xFFFF0000u);
  EXPECT_EQ(surface[64], 0u);                          // row cleared, column outside the rectangle
  EXPECT_EQ(s.pixel(0, 1), rgb_out(s.ppu->cgram[0]));  // left out of the picture
  EXPECT_EQ(s.pixel(64, 1), rgb_out(bgr(31, 0, 0)));
  PpuClearOverlayBindings(s.ppu);
  s.render();
  EXPECT_EQ(s.pixel(0, 1), rgb_out(bgr(31, 0, 0)));
}

TEST(PpuOverlay, LayerCaptureOfADisabledLayerIsEmpty) {
  Bg1Scene s;
  EXPECT_EQ(PpuSetMode2LayerCapture(s.ppu, 1), 2);
  s.ppu->mode2_capture_pixels[5] = 9;
  s.render();
  ASSERT_NE(PpuGetMode2LayerCapture(s.ppu), nullptr);
  for (int i = 0; i < 256; i++) EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu)[i], 0) << i;
  EXPECT_EQ(PpuSetMode2LayerCapture(s.ppu, 0), 1);
  s.render();
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu)[0], 1);
  EXPECT_EQ(PpuGetMode2Bg1Palette(s.ppu)[0], 0);
  s.ppu->bgmode = 2;  // offset-per-tile records while it draws
  s.ppu->mode2_capture_pixels[0] = 0;
  s.render();
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu)[0], 1);
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu)[255], 1);
  // Mode 2 with BG2 selected and BG2 off in TM: the row is empty as well.
  EXPECT_EQ(PpuSetMode2LayerCapture(s.ppu, 1), 2);
  s.ppu->mode2_capture_pixels[5] = 9;
  s.render();
  for (int i = 0; i < 256; i++) EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu)[i], 0) << i;
  EXPECT_EQ(PpuSetMode2LayerCapture(s.ppu, 5), 0);
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu), nullptr);
}

TEST(PpuOverlay, DebugLayerMaskHidesLayers) {
  Bg1Scene s;
  g_snes_ppu_dbg_layer_mask = 0xFE;
  s.render();
  g_snes_ppu_dbg_layer_mask = 0xFF;
  EXPECT_EQ(s.pixel(0, 1), rgb_out(s.ppu->cgram[0]));
  s.render();
  EXPECT_EQ(s.pixel(0, 1), rgb_out(bgr(31, 0, 0)));
}

}  // namespace
