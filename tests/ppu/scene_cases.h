// Hand-built picture scenes for behaviours that random scenes reach too
// rarely to pin down: each shows one behaviour plainly, so that a difference
// from the reference emulator names it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scene_rom.h"

struct SceneCase {
  std::string name;
  Scene scene;
};

// Sprites of every size pair with object interlace (SETINI bit 1), plain and
// flipped, with every sprite row in its own colour; `setini` adds the other
// bits (interlace, overscan).
Scene scene_case_object_interlace(u8 obsel, u8 setini);
// Background mode 5 or 6 with interlace (SETINI bit 0): every background row
// in its own colour, 8x8 or 16x16 tiles, a vertical scroll, and object
// interlace sprites over it.
Scene scene_case_background_interlace(int mode, bool big_tiles, u16 vofs);
// Every component value at every brightness: BG1 (mode 3, 8 bits per pixel)
// shows grey level c in columns 8c..8c+7 and HDMA steps INIDISP every 14
// lines. With `math` set, half colour math against a fixed colour runs over
// the right half of the screen.
Scene scene_case_brightness_ramp(bool math);

// VRAM data writes at chosen points of the frame: each writes one BG1
// tilemap entry, so the picture shows which writes the video memory took.
// Timer interrupts write on line 0, in the middle of visible lines, in
// H-blank and inside a short forced blank; the vertical-blank handler writes
// with the display on.
Scene scene_case_vram_timing();

// All cases the scene test runs, by name.
std::vector<SceneCase> scene_cases();
