#include "core/headless_machine.h"

#include <cstdio>

#include "core/beam_frame_driver.h"
#include "core/common_rtl.h"
#include "core/generic_frame_driver.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"

const RtlGameInfo kHeadlessGameInfo = {
    .name = "headless",
    .run_one_frame = snes_beam_frame_driver_run_frame,
    .draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame,
    .reset = snes_beam_frame_driver_reset,
};

bool headless_read_file(const char *path, std::vector<u8> *out, std::string *error) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open '") + path + "'";
    return false;
  }
  out->clear();
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > (64u << 20)) {
      fclose(f);
      *error = std::string("'") + path + "' is larger than any ROM image";
      return false;
    }
  }
  bool failed = ferror(f);
  fclose(f);
  if (failed) {
    *error = std::string("error reading '") + path + "'";
    return false;
  }
  return true;
}

namespace {

// Whether some internal-header position of the image holds a map-mode byte
// ($20-$3F) and a reset vector into ROM ($8000-$FFFF). Even the blank headers
// of some test ROMs carry both; a file that is not a ROM image rarely does.
bool has_plausible_header(const std::vector<u8> &image) {
  size_t skip = (image.size() % 1024 == 512) ? 512 : 0;
  for (size_t pos : {size_t(0x7FC0), size_t(0xFFC0), size_t(0x40FFC0)}) {
    size_t base = skip + pos;
    if (base + 0x40 > image.size()) continue;
    u8 map = image[base + 0x15];
    u16 reset = (u16)(image[base + 0x3C] | (image[base + 0x3D] << 8));
    if ((map & 0xE0) == 0x20 && reset >= 0x8000) return true;
  }
  return false;
}

}  // namespace

bool headless_image_check(const std::vector<u8> &image, std::string *error) {
  // The smallest cartridge maps one 32 KiB bank with its header and vectors.
  if (image.size() < 0x8000) {
    *error = "not a ROM image (" + std::to_string(image.size()) + " bytes; at least 32768 needed)";
    return false;
  }
  if (!has_plausible_header(image)) {
    *error = "not a ROM image (no internal header with a map mode and a reset vector)";
    return false;
  }
  return true;
}

void headless_machine_prepare() {
  cpu_select_interpreted_program();
  interp_bridge_reset_nesting();
  snes_beam_frame_driver_reset();
}

bool headless_machine_load(const std::vector<u8> &image, std::string *error) {
  return headless_machine_load_with(image, &kHeadlessGameInfo, error);
}

bool headless_machine_load_with(const std::vector<u8> &image, const RtlGameInfo *info,
                                std::string *error) {
  if (!headless_image_check(image, error)) return false;
  RtlRegisterGame(info);
  headless_machine_prepare();
  snes_generic_frame_driver_reset();
  if (!SnesInit(image.data(), (i32)image.size())) {
    *error = "not a usable ROM image";
    return false;
  }
  return true;
}

void headless_run_frame(u16 pad1) {
  RtlRunFrame(pad1 & 0xFFF);
}

void headless_soft_reset() {
  RtlReset(1);
}

void headless_draw_frame(u32 *pixels, u32 pitch, int margin) {
  Ppu *ppu = g_snes->ppu;
  PpuBeginDrawing(ppu, pixels, pitch, PPU_RENDER_PER_LINE);
  PpuSetExtraSpace(ppu, (u16)margin);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  PpuBeginDrawing(ppu, nullptr, 0, PPU_RENDER_PER_LINE);
}

u64 headless_master_clock() {
  return g_snes ? g_snes->master_clock : 0;
}

const u16 *headless_vram() {
  return g_snes->ppu->vram;
}
const u8 *headless_wram() {
  return g_ram;
}
