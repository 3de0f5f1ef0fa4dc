#include "core/headless_machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/crc32.h"
#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/rom_identity.h"
#include "core/beam_frame_driver.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/generic_frame_driver.h"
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
  out->clear();
  const std::string name = std::string("'") + (path ? path : "") + "'";
  // Opened once, as a regular file only and without waiting: what is read
  // is what was judged, and a pipe put at the name cannot hold the run up.
  FILE *f = rtl_open_regular(path);
  struct stat st;
  if (!f) {
    const int open_errno = errno;
    // Only the wording looks at the name again.
    if (open_errno != EINVAL)
      *error = "cannot open " + name + ": " + strerror(open_errno);
    else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
      *error = name + " is a folder, not a ROM image";
    else
      *error = name + " is not a regular file";
    return false;
  }
  if (fstat(fileno(f), &st) == 0 && u64(st.st_size) > kHeadlessMaxImageSize) {
    fclose(f);
    *error = name + " is " + std::to_string(st.st_size) +
             " bytes, larger than any SNES cartridge (16 MiB)";
    return false;
  }
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > kHeadlessMaxImageSize) {
      fclose(f);
      *error = name + " is larger than any SNES cartridge (16 MiB)";
      return false;
    }
  }
  const int read_errno = ferror(f) ? errno : 0;
  fclose(f);
  if (read_errno) {
    *error = "error reading " + name + ": " + strerror(read_errno);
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
  if (image.empty()) {
    *error = "the file is empty";
    return false;
  }
  if (image.size() < 0x8000) {
    *error = "not a ROM image (" + std::to_string(image.size()) + " bytes; at least 32768 needed)";
    return false;
  }
  if (image.size() > kHeadlessMaxImageSize) {
    *error = "larger than any SNES cartridge (" + std::to_string(image.size()) + " bytes)";
    return false;
  }
  if (!has_plausible_header(image)) {
    *error = "not a ROM image (no internal header with a map mode and a reset vector)";
    return false;
  }
  return true;
}

std::string headless_image_warning(const std::vector<u8> &image) {
  const size_t skip = (image.size() % 1024 == 512) ? 512 : 0;
  const u8 *p = image.data() + skip;
  const size_t size = image.size() - skip;
  const std::string bytes = std::to_string(size) + " bytes";
  // Dumps are whole kibibytes; a cut download rarely is.
  if (size % 1024) return "the image is " + bytes + ", not whole KiB: it looks truncated";
  // A mastered header declares the size (1 KiB << n) and the checksum; an
  // image at most half that size whose checksum fails has lost its end.
  for (size_t pos : {size_t(0x7FC0), size_t(0xFFC0), size_t(0x40FFC0)}) {
    if (pos + 0x40 > size) continue;
    const u8 map = p[pos + 0x15];
    const u16 reset = u16(p[pos + 0x3C] | p[pos + 0x3D] << 8);
    if ((map & 0xE0) != 0x20 || reset < 0x8000) continue;
    const u16 complement = u16(p[pos + 0x1C] | p[pos + 0x1D] << 8);
    const u16 checksum = u16(p[pos + 0x1E] | p[pos + 0x1F] << 8);
    const u8 rom_size = p[pos + 0x17];
    if (rom_size < 5 || rom_size > 14) return std::string();
    // A dump holds more than half of what its header declares (the size byte
    // rounds up to a power of two). Many test ROMs never fill in their
    // checksum, so a size that falls short is enough; a checksum that holds
    // for the short image means the header overstates a complete one.
    const size_t declared = size_t(1024) << rom_size;
    if (size > declared / 2) return std::string();
    const bool kept = (checksum ^ complement) == 0xFFFF && checksum != 0 && checksum != 0xFFFF;
    if (kept && snes_rom_image_checksum(p, size) == checksum) return std::string();
    return "the image is " + bytes + " but its header declares " + std::to_string(declared / 1024) +
           " KiB" + (kept ? " and its checksum does not match" : "") + ": it looks truncated";
  }
  return std::string();
}

namespace {
char s_rom_identity[32];
}

const char *headless_rom_identity() {
  return s_rom_identity[0] ? s_rom_identity : nullptr;
}

void headless_set_rom_identity(const std::vector<u8> &image) {
  snprintf(s_rom_identity, sizeof s_rom_identity, "rom-%08x",
           crc32_compute(image.data(), image.size()));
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
  headless_set_rom_identity(image);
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
