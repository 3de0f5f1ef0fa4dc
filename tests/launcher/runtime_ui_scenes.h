// The in-game menu drawn by the software renderer in a few fixed scenes over
// a fixed game picture; the golden test compares them with the PNG files in
// tests/launcher/runtime_ui_golden_frames, and runtime_ui_golden --write rewrites those.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

struct RuntimeUiScene {
  std::string name;  // file name without ".png"
  int width = 0, height = 0;
  std::vector<u32> pixels;  // 0xAARRGGBB, rows packed
};

// All scenes, each rendered from a fresh menu.
std::vector<RuntimeUiScene> runtime_ui_render_scenes();
