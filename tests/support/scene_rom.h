// Random picture scenes as synthetic ROM images. A seed picks a scene: video
// memory, palette, object table and picture registers, HDMA channels, and
// register writes made at chosen lines by H/V-timer interrupts (inside
// H-blank, or early in a line before its first visible dot). The ROM sets the
// scene up under forced blank and then shows the same picture every frame:
// the vertical-blank handler puts back every register and the palette, so any
// frame after the third can be compared with another emulator's.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

// What a scene exercises; the seed chooses a focus and then randomises around it.
enum class SceneFocus {
  Still,      // one background mode, no changes during the frame
  Hdma,       // HDMA channels writing picture registers and the palette
  MidFrame,   // timer-interrupt writes in H-blank and early in lines
  Sprites,    // every size pair, large sprites, edges, priorities
  Mosaic,     // mosaic sizes and layer enables
  Mode7,      // matrix, flips, outside-plane modes, EXTBG
  ColorMath,  // colour math, fixed colour, sub screen, colour window
  Windows,    // layer and object windows, mask logic
  HiRes,      // modes 5 and 6 and pseudo hi-res
  Count,
};

const char *scene_focus_name(SceneFocus f);

struct SceneWrite {
  u8 reg;  // $21xx
  u8 value;
};

// A group of writes made by one timer interrupt.
struct SceneEvent {
  int line;   // V timer line
  int htime;  // H timer dot
  std::vector<SceneWrite> writes;
};

struct SceneHdma {
  u8 channel;
  u8 control;  // DMAPx: bit 6 indirect, bits 0-2 transfer pattern
  u8 target;   // BBADx
  std::vector<u8> table;
  std::vector<u8> indirect_data;  // the bytes indirect entries point into
  u16 indirect_at = 0;            // where they lie in the data bank
};

struct Scene {
  u64 seed = 0;
  SceneFocus focus = SceneFocus::Still;
  // Register writes made under forced blank (and again every vertical blank),
  // in order; the last one is INIDISP.
  std::vector<SceneWrite> setup;
  std::vector<u16> vram;   // 32,768 words
  std::vector<u16> cgram;  // 256 words
  std::vector<u8> oam;     // 544 bytes
  std::vector<SceneHdma> hdma;
  std::vector<SceneEvent> events;
  // Brightness of the picture apart from HDMA and events (INIDISP & 15).
  u8 brightness = 15;
  // Writes the vertical-blank handler makes first, with the display on.
  std::vector<SceneWrite> vblank_writes;
  // Empty, or the backdrop colours of frames of field 0 and field 1 (STAT78
  // bit 7): the vertical-blank handler sets the one of the coming frame.
  std::vector<u16> field_backdrop;
  // One-line description for test output.
  std::string describe() const;
};

// Work RAM the scene ROM keeps: STAT78 as read at the start of the last
// vertical blank handled, and the number of vertical blanks handled.
constexpr u16 kSceneFieldAt = 0x0002;
constexpr u16 kSceneFramesAt = 0x0004;

Scene scene_generate(u64 seed);
// Whether the scene shows anything below brightness 15 (INIDISP values of
// the setup, the timer writes and the HDMA tables).
bool scene_dims(const Scene &scene);
// The same scene with the brightness of every INIDISP value raised to 15.
Scene scene_undimmed(const Scene &scene);
// The LoROM image that shows the scene.
std::vector<u8> scene_build_rom(const Scene &scene);
