/*
 * Draws a scene ROM on this machine and on a reference core, reduces both pictures to 256 x 224
 * and counts the pixels that differ. Ours is rendered first, because the field it was drawn in
 * picks the reference rows to keep. A calibration scene run through both gives the reference's
 * brightness curve and its inverse, which have to be measured before dimmed pictures can be
 * compared; the exact comparison needs no curve. Our side uses the global machine behind g_snes,
 * so a new render replaces the ROM loaded before.
 */
#include "tests/ppu/scene_compare.h"

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "core/beam_frame_driver.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_brightness.h"
#include "ppu/ppu_widescreen.h"
#include "tests/ppu/scene_cases.h"
#include "tests/support/scene_rom.h"

namespace {

constexpr int kRows = 224;

}  // namespace

bool scene_render_ours(const std::vector<u8> &rom, int frames, ScenePicture *out,
                       std::string *error) {
  return scene_render_ours_observed(rom, frames, out, error, nullptr, nullptr);
}

bool scene_render_ours_observed(const std::vector<u8> &rom, int frames, ScenePicture *out,
                                std::string *error, SceneLineObserver observe, void *user) {
  if (!headless_machine_load(rom, error)) return false;
  for (int f = 0; f < frames; f++) headless_run_frame(0);
  out->pixels.assign(256 * kRows, 0);
  Ppu *ppu = g_snes->ppu;
  PpuBeginDrawing(ppu, out->pixels.data(), 256 * 4, PPU_RENDER_PER_LINE);
  PpuSetExtraSpace(ppu, 0);
  // The callback captures nothing, so that it converts to a plain function pointer, and reaches
  // its state through this stack object, which has to outlive the draw call.
  struct Context {
    ScenePicture *out;
    SceneLineObserver observe;
    void *user;
  } context{out, observe, user};
  snes_beam_frame_driver_draw_ppu_frame_observed(
      [](Ppu *p, int line, void *user) {
        Context *c = static_cast<Context *>(user);
        // Brightness is stored before the observer runs, so a register the observer changes does
        // not alter the recorded row. The field is overwritten on every line and ends as the last
        // line's.
        c->out->row_brightness[line - 1] = p->inidisp & 0xF;
        c->out->field = p->field & 1;
        if (c->observe) c->observe(p, line, c->user);
      },
      &context);
  PpuBeginDrawing(ppu, nullptr, 0, PPU_RENDER_PER_LINE);
  out->stat78 = headless_wram()[kSceneFieldAt];
  out->frames = headless_wram()[kSceneFramesAt];
  return true;
}

bool scene_render_reference(ReferenceCore &core, const std::vector<u8> &rom, int frames, int field,
                            ScenePicture *out, std::string *error) {
  if (!core.load(rom)) {
    *error = core.error();
    return false;
  }
  for (int f = 0; f < frames; f++) core.run_frame(0);
  const int w = core.width(), h = core.height();
  // Heights of 239 and 478 are accepted, but only the first 224 rows of a field are kept.
  if ((w != 256 && w != 512) || (h != 224 && h != 239 && h != 448 && h != 478)) {
    *error = "the reference presented a " + std::to_string(w) + "x" + std::to_string(h) + " frame";
    return false;
  }
  out->pixels.assign(256 * kRows, 0);
  out->interlaced = h >= 448;
  // The step is 2 for a 512-wide frame, so x = 10 reads column 21; at 256 wide it is 1 and x reads
  // column 10.
  const int step = w / 256;
  for (int y = 0; y < kRows; y++) {
    const int row = out->interlaced ? 2 * y + (field & 1) : y;
    for (int x = 0; x < 256; x++)
      out->pixels[y * 256 + x] = core.frame()[(size_t)row * w + step * x + (step - 1)];
  }
  const u8 *wram = core.wram();
  out->stat78 = wram ? wram[kSceneFieldAt] : 0;
  out->frames = wram ? wram[kSceneFramesAt] : 0;
  return true;
}

bool scene_measure_curve(ReferenceCore &core, ReferenceCurve *curve, std::string *error) {
  const std::vector<u8> rom = scene_build_rom(scene_case_brightness_ramp(false));
  ScenePicture ours, ref;
  if (!scene_render_ours(rom, 4, &ours, error) ||
      !scene_render_reference(core, rom, 4, ours.field, &ref, error))
    return false;
  bool seen[16] = {};
  for (int y = 0; y < kRows; y++) {
    const int b = ours.row_brightness[y];
    for (int c = 0; c < 32; c++) {
      const u32 px = ref.pixels[y * 256 + c * 8 + 4];
      const u8 v = (u8)(px >> 8);  // grey: any component
      // The first row of a brightness sets its 32 values and later rows must repeat them, which
      // catches a reference that changes brightness on other rows than ours.
      if (seen[b] && curve->value[b][c] != v) {
        *error =
            "the reference's calibration rows of brightness " + std::to_string(b) + " disagree";
        return false;
      }
      curve->value[b][c] = v;
    }
    seen[b] = true;
  }
  for (int b = 0; b < 16; b++) {
    if (!seen[b]) {
      *error = "no calibration row of brightness " + std::to_string(b);
      return false;
    }
  }
  for (int &c : curve->component_at_15) c = -1;
  for (int c = 0; c < 32; c++) {
    // Full brightness must map each component to its own output; if two shared one, an undimmed
    // pixel could not be turned back into a single component.
    int &slot = curve->component_at_15[curve->value[15][c]];
    if (slot >= 0) {
      *error = "the reference shows components " + std::to_string(slot) + " and " +
               std::to_string(c) + " alike at full brightness";
      return false;
    }
    slot = c;
  }
  curve->measured = true;
  return true;
}

std::string SceneComparison::describe() const {
  std::string s = std::to_string(differing) + " differing pixels";
  for (const SceneDiff &d : first) {
    char line[96];
    snprintf(line, sizeof line, "\n  (%d,%d) ours %06X reference %06X", d.x, d.y, d.ours,
             d.reference);
    s += line;
  }
  return s;
}

SceneComparison scene_compare(const ScenePicture &ours, const ScenePicture &reference,
                              const ScenePicture &undimmed, const ReferenceCurve &curve) {
  SceneComparison r;
  r.mask.assign(256 * kRows, 0);
  for (int y = 0; y < kRows; y++) {
    const int b = ours.row_brightness[y] & 15;
    for (int x = 0; x < 256; x++) {
      const int i = y * 256 + x;
      const u32 a = ours.pixels[i], e = reference.pixels[i], full = undimmed.pixels[i];
      bool same = true;
      for (int shift : {16, 8, 0}) {
        // An output that no component gives yields -1, and the c >= 0 test must stay ahead of the
        // table lookups, which would otherwise be indexed with it.
        const int c = curve.component_at_15[(full >> shift) & 0xFF];
        same = same && c >= 0 && ((a >> shift) & 0xFF) == kPpuBrightness[b][c] &&
               ((e >> shift) & 0xFF) == curve.value[b][c];
      }
      if (!same) {
        r.mask[i] = 1;
        // The list stops at eight entries, while the mask and the count cover every differing
        // pixel.
        if (r.first.size() < 8) r.first.push_back({x, y, a, e});
        r.differing++;
      }
    }
  }
  return r;
}

SceneComparison scene_compare_exact(const ScenePicture &a, const ScenePicture &b) {
  SceneComparison r;
  r.mask.assign(256 * kRows, 0);
  for (int i = 0; i < 256 * kRows; i++) {
    if (a.pixels[i] != b.pixels[i]) {
      r.mask[i] = 1;
      // Turns the flat index back into a position: i = 1000 is x 232, y 3.
      if (r.first.size() < 8) r.first.push_back({i % 256, i / 256, a.pixels[i], b.pixels[i]});
      r.differing++;
    }
  }
  return r;
}

bool scene_write_png(const std::string &path, const ScenePicture &p) {
  std::vector<u8> rgb(256 * kRows * 3);
  for (int i = 0; i < 256 * kRows; i++) {
    // Unpacks 0x00RRGGBB into the red, green, blue byte order the PNG writer takes, with 768 bytes
    // to a row.
    rgb[3 * i] = (u8)(p.pixels[i] >> 16);
    rgb[3 * i + 1] = (u8)(p.pixels[i] >> 8);
    rgb[3 * i + 2] = (u8)p.pixels[i];
  }
  return stbi_write_png(path.c_str(), 256, kRows, 3, rgb.data(), 256 * 3) != 0;
}
