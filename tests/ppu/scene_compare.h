// Renders a scene ROM with this machine and with the reference emulator and
// compares the pictures on the terms this renderer keeps on purpose:
//
// - Brightness: the line job outputs component c at brightness b as
//   kPpuBrightness[b][c] (ppu/ppu_brightness.h); the reference uses its own
//   curve. The reference renders the scene a second time with every
//   brightness raised to 15, which gives each pixel's 5-bit components c;
//   ours must then be exactly kPpuBrightness[b][c], b being the row's
//   brightness in ours, and the reference's dimmed pixel its own curve at
//   the same b and c (so that both dim the same row by the same level).
// - Hi-res: this renderer outputs 256 columns; the reference outputs 512 for
//   a frame with hi-res lines. Column x is compared with the reference's odd
//   column 2x + 1 (the main screen's pixel).
// - Interlace: the reference presents an interlaced frame as 448 (or 478)
//   rows holding both fields, field f on rows 2y + f. A scene shows the same
//   picture every frame, so the rows of either field hold that field's
//   picture; ours, drawn for one field, is compared with that field's rows.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "tools/libretro_reference.h"

struct ScenePicture {
  std::vector<u32> pixels;  // 256 x 224, 0x00RRGGBB
  u8 row_brightness[224] = {};
  u8 field = 0;             // this machine: STAT78 bit 7 while the frame was drawn
  bool interlaced = false;  // the reference presented both fields
  u8 stat78 = 0;            // work RAM kSceneFieldAt
  u8 frames = 0;            // work RAM kSceneFramesAt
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
// to 256 x 224 (odd columns of a 512-wide frame, the rows of `field` of an
// interlaced one).
bool scene_render_reference(ReferenceCore &core, const std::vector<u8> &rom, int frames, int field,
                            ScenePicture *out, std::string *error);

// The reference core's output for 5-bit component c at brightness b (8 bits),
// and back from an output at brightness 15 to c (-1: no component gives it).
struct ReferenceCurve {
  bool measured = false;
  u8 value[16][32] = {};
  int component_at_15[256] = {};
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

// Ours against the reference, on the terms above: `reference` is the scene
// as it is, `undimmed` the same scene at brightness 15 throughout (the same
// picture when the scene never dims).
SceneComparison scene_compare(const ScenePicture &ours, const ScenePicture &reference,
                              const ScenePicture &undimmed, const ReferenceCurve &curve);
// Two reference pictures, pixel for pixel.
SceneComparison scene_compare_exact(const ScenePicture &a, const ScenePicture &b);

// Writes a picture as a PNG (debugging aid).
bool scene_write_png(const std::string &path, const ScenePicture &p);
