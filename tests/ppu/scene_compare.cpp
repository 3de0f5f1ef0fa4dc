#include "tests/ppu/scene_compare.h"

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "core/beam_frame_driver.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"
#include "tests/support/scene_rom.h"
#include "core/headless_machine.h"

namespace {

constexpr int kRows = 224;

inline int expand5(int c) {
  return (c << 3) | (c >> 2);
}

// The line job's brightness curve.
inline int ours_curve(int c, int b) {
  return expand5(c) * b / 15;
}

// A picture of the reference's brightness curve: BG1 (mode 3, 8 bits per
// pixel) shows grey level c in columns 8c..8c+7, and HDMA steps the
// brightness every 14 lines.
Scene calibration_scene() {
  Scene s;
  s.vram.assign(0x8000, 0);
  for (int x = 0; x < 32; x++) {
    for (int y = 0; y < 32; y++) s.vram[y * 32 + x] = (u16)(x + 1);
  }
  for (int t = 1; t <= 32; t++) {
    for (int row = 0; row < 8; row++) {
      for (int pair = 0; pair < 4; pair++) {
        u16 w = 0;
        for (int bit = 0; bit < 8; bit++) {
          w |= (u16)(((t >> (pair * 2)) & 1) << bit);
          w |= (u16)(((t >> (pair * 2 + 1)) & 1) << (bit + 8));
        }
        s.vram[0x1000 + t * 32 + pair * 8 + row] = w;
      }
    }
  }
  s.cgram.assign(256, 0);
  for (int c = 0; c < 32; c++) s.cgram[c + 1] = (u16)(c | c << 5 | c << 10);
  s.oam.assign(544, 0);
  for (int n = 0; n < 128; n++) s.oam[n * 4 + 1] = 224;
  SceneHdma h;
  h.channel = 0;
  h.control = 0;
  h.target = 0x00;
  for (int b = 0; b < 16; b++) {
    h.table.push_back(14);
    h.table.push_back((u8)b);
  }
  h.table.push_back(0);
  s.hdma.push_back(h);
  // Every register written: the reference does not clear them at power-on.
  for (u8 r = 0x01; r <= 0x33; r++) {
    if (r == 0x04 || (r >= 0x15 && r <= 0x19) || r == 0x21 || r == 0x22) continue;
    const bool twice = (r >= 0x0D && r <= 0x14) || (r >= 0x1B && r <= 0x20);
    const u8 v = r == 0x05 ? 0x03 : r == 0x0B ? 0x01 : r == 0x2C ? 0x01 : 0x00;
    s.setup.push_back({r, v});
    if (twice) s.setup.push_back({r, v});
  }
  s.setup.push_back({0x00, 0x0F});
  return s;
}

}  // namespace

std::vector<u8> cal_rom() {
  return scene_build_rom(calibration_scene());
}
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
  struct Context {
    ScenePicture *out;
    SceneLineObserver observe;
    void *user;
  } context{out, observe, user};
  snes_beam_frame_driver_draw_ppu_frame_observed(
      [](Ppu *p, int line, void *user) {
        Context *c = static_cast<Context *>(user);
        c->out->row_brightness[line - 1] = p->inidisp & 0xF;
        if (c->observe) c->observe(p, line, c->user);
      },
      &context);
  PpuBeginDrawing(ppu, nullptr, 0, PPU_RENDER_PER_LINE);
  return true;
}

bool scene_render_reference(ReferenceCore &core, const std::vector<u8> &rom, int frames,
                            ScenePicture *out, std::string *error) {
  if (!core.load(rom)) {
    *error = core.error();
    return false;
  }
  for (int f = 0; f < frames; f++) core.run_frame(0);
  const int w = core.width(), h = core.height();
  if ((w != 256 && w != 512) || h < kRows) {
    *error = "the reference presented a " + std::to_string(w) + "x" + std::to_string(h) + " frame";
    return false;
  }
  out->pixels.assign(256 * kRows, 0);
  const int step = w / 256;
  for (int y = 0; y < kRows; y++)
    for (int x = 0; x < 256; x++)
      out->pixels[y * 256 + x] = core.frame()[(size_t)y * w + step * x + (step - 1)];
  return true;
}

bool scene_measure_curve(ReferenceCore &core, ReferenceCurve *curve, std::string *error) {
  const std::vector<u8> rom = scene_build_rom(calibration_scene());
  ScenePicture ours, ref;
  if (!scene_render_ours(rom, 4, &ours, error) ||
      !scene_render_reference(core, rom, 4, &ref, error))
    return false;
  bool seen[16] = {};
  for (int y = 0; y < kRows; y++) {
    const int b = ours.row_brightness[y];
    for (int c = 0; c < 32; c++) {
      const u32 px = ref.pixels[y * 256 + c * 8 + 4];
      const u8 v = (u8)(px >> 8);  // grey: any component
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
                              const ReferenceCurve &curve) {
  SceneComparison r;
  r.mask.assign(256 * kRows, 0);
  for (int y = 0; y < kRows; y++) {
    const int b = ours.row_brightness[y];
    for (int x = 0; x < 256; x++) {
      const u32 a = ours.pixels[y * 256 + x], e = reference.pixels[y * 256 + x];
      bool same = true;
      for (int shift : {16, 8, 0}) {
        const int oa = (a >> shift) & 0xFF, re = (e >> shift) & 0xFF;
        bool any = false;
        for (int c = 0; c < 32 && !any; c++)
          any = ours_curve(c, b) == oa && curve.value[b][c] == re;
        same = same && any;
      }
      if (!same) {
        r.mask[y * 256 + x] = 1;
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
      if (r.first.size() < 8) r.first.push_back({i % 256, i / 256, a.pixels[i], b.pixels[i]});
      r.differing++;
    }
  }
  return r;
}

bool scene_write_png(const std::string &path, const ScenePicture &p) {
  std::vector<u8> rgb(256 * kRows * 3);
  for (int i = 0; i < 256 * kRows; i++) {
    rgb[3 * i] = (u8)(p.pixels[i] >> 16);
    rgb[3 * i + 1] = (u8)(p.pixels[i] >> 8);
    rgb[3 * i + 2] = (u8)p.pixels[i];
  }
  return stbi_write_png(path.c_str(), 256, kRows, 3, rgb.data(), 256 * 3) != 0;
}
