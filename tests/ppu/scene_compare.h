// Renders a scene ROM with this machine and with the reference emulator and
// compares the pictures on the terms this renderer keeps on purpose:
//
// - Brightness: the line job scales each 5-bit component c as
//   floor(e(c) * b / 15); the reference uses its own curve. A component
//   matches when one 5-bit value gives both outputs at the row's brightness
//   (the reference's curve is measured from a calibration ROM).
// - Hi-res: this renderer outputs 256 columns; the reference outputs 512 for
//   a frame with hi-res lines. Column x is compared with the reference's odd
//   column 2x + 1 (the main screen's pixel).
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "tools/libretro_reference.h"

struct ScenePicture {
  std::vector<u32> pixels;  // 256 x 224, 0x00RRGGBB
  u8 row_brightness[224] = {};
};

// Runs `rom` on this machine for `frames` frames and draws the last one.
bool scene_render_ours(const std::vector<u8> &rom, int frames, ScenePicture *out,
                       std::string *error);
// The same, calling `observe` before each line is drawn.
struct Ppu;
using SceneLineObserver = void (*)(Ppu *ppu, int line, void *user);
bool scene_render_ours_observed(const std::vector<u8> &rom, int frames, ScenePicture *out,
                                std::string *error, SceneLineObserver observe,
                                void *user = nullptr);
// Runs `rom` on a reference core for `frames` frames; the last frame reduced
// to 256 x 224 (odd columns of a 512-wide frame).
bool scene_render_reference(ReferenceCore &core, const std::vector<u8> &rom, int frames,
                            ScenePicture *out, std::string *error);

// The reference core's output for 5-bit component c at brightness b (8 bits).
struct ReferenceCurve {
  bool measured = false;
  u8 value[16][32] = {};
};
bool scene_measure_curve(ReferenceCore &core, ReferenceCurve *curve, std::string *error);

struct SceneDiff {
  int x, y;
  u32 ours, reference;
};

struct SceneComparison {
  int differing = 0;
  std::vector<SceneDiff> first;  // up to 8
  std::vector<u8> mask;          // 256 x 224: 1 where the pixels differ
  std::string describe() const;
};

// Ours against the reference, on the terms above.
SceneComparison scene_compare(const ScenePicture &ours, const ScenePicture &reference,
                              const ReferenceCurve &curve);
// Two reference pictures, pixel for pixel.
SceneComparison scene_compare_exact(const ScenePicture &a, const ScenePicture &b);

// Writes a picture as a PNG (debugging aid).
bool scene_write_png(const std::string &path, const ScenePicture &p);
