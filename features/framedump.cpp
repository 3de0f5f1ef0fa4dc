#include "features/framedump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "audio/apu.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/output_file.h"
#include "base/text.h"
#include "core/bmp_header.h"
#include "ppu/ppu.h"

namespace {

// The folder's name: up to kDirMax characters, never cut.
constexpr size_t kDirMax = 511;
char s_dir[kDirMax + 1];
bool s_pixels;
u32 s_start, s_end = 0xFFFFFFFFu;
u32 s_crc_table[256];

u32 env_number(const char *name, u32 fallback) {
  const char *v = getenv(name);
  if (!v || !*v) return fallback;
  return u32(strtoul(v, nullptr, 0));
}

bool in_range(u32 f) {
  return s_dir[0] && f >= s_start && f <= s_end;
}

u32 crc32_wram(const u8 *p, size_t n) {
  if (!s_crc_table[1]) {
    for (u32 i = 0; i < 256; i++) {
      u32 c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      s_crc_table[i] = c;
    }
  }
  u32 c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) c = s_crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

bool s_write_failed;

// One dump file, published whole by rename where it can be: a tool or a test
// that waits for a frame's file reads it complete. Where it cannot (a link
// to nothing, another owner's file in a shared folder) it is written as a
// plain write would write it. The first failure of a run is reported with
// its reason.
void write_dump(const char *path, const void *data, size_t size) {
  std::string why;
  if (rtl_publish_file(path, data, size, &why, RTL_REPLACE_NO_SYNC) || s_write_failed) return;
  s_write_failed = true;
  fprintf(stderr, "framedump: cannot write '%s': %s (further failures are not reported)\n",
          terminal_escaped(path).c_str(), terminal_escaped(why).c_str());
}

// Words as little-endian bytes, as the console's memories are laid out.
std::vector<u8> le16_bytes(const u16 *words, size_t count) {
  std::vector<u8> out(count * 2);
  for (size_t i = 0; i < count; i++) {
    out[2 * i] = u8(words[i]);
    out[2 * i + 1] = u8(words[i] >> 8);
  }
  return out;
}

}  // namespace

bool FrameDump_PrepareDir(const char *dir, std::string *why) {
  if (!dir || !*dir) {
    *why = "no folder given";
    return false;
  }
  if (strlen(dir) > kDirMax) {
    *why = "the name is longer than 511 characters";
    return false;
  }
  if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
    *why = strerror(errno);
    return false;
  }
  struct stat st;
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "it is not a folder";
    return false;
  }
  // A probe file: permissions, a read-only file system and a full disk all
  // show here, before the run.
  const std::string probe = std::string(dir) + "/.framedump_probe";
  return rtl_write_probe(probe.c_str(), "probe", 5, why);
}

void FrameDump_Init(const char *dir) {
  // A name too long to keep is refused whole: no dumps, rather than dumps in
  // a folder of another name.
  if (dir && strlen(dir) > kDirMax) {
    s_dir[0] = 0;
    g_framedump_callback = nullptr;
    return;
  }
  snprintf(s_dir, sizeof s_dir, "%s", dir ? dir : "");
  const char *px = getenv("KORVANE_FRAMEDUMP_PIXELS");
  s_pixels = px && !strcmp(px, "1");
  s_start = env_number("KORVANE_FRAMEDUMP_START", 0);
  s_end = env_number("KORVANE_FRAMEDUMP_END", 0xFFFFFFFFu);
  s_write_failed = false;
  mkdir(s_dir, 0777);
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", terminal_escaped(s_dir).c_str(),
          s_start, s_end);
}

void framedump_callback(u32 frame, const u8 *wram) {
  // A speculative frame of run-ahead is undone at once; its number belongs to
  // the real frame that follows.
  if (!wram || !in_range(frame) || RtlSpeculativeFrame()) return;
  char path[1100], crc[11];
  snprintf(path, sizeof path, "%s/frame_%06u.json", s_dir, frame);
  snprintf(crc, sizeof crc, "0x%08X", crc32_wram(wram, 131072));
  nlohmann::ordered_json json;
  json["frame"] = frame;
  json["wram_size"] = 131072u;
  json["crc32_wram"] = crc;
  const std::string text = json.dump(2) + "\n";
  write_dump(path, text.data(), text.size());
  snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", s_dir, frame);
  write_dump(path, wram, 131072);
}

void FrameDump_Present(u32 frame, const u32 *pixels, i64 pitch, i32 width, i32 height) {
  if (!s_pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384 ||
      pitch < i64(width) * 4 || !in_range(frame))
    return;
  char path[1100];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", s_dir, frame);
  u8 h[kBmpHeaderSize];
  bmp_header(h, u32(width), height, 32, BmpRows::kTopDown);
  const u32 image = u32(width) * u32(height) * 4;
  std::vector<u8> bmp(h, h + sizeof h);
  bmp.reserve(sizeof h + image);
  for (i32 y = 0; y < height; y++) {
    const u8 *row = (const u8 *)pixels + i64(y) * pitch;
    bmp.insert(bmp.end(), row, row + size_t(width) * 4);
  }
  write_dump(path, bmp.data(), bmp.size());
}

void FrameDump_Ppu(u32 frame, const Ppu *ppu) {
  if (!s_pixels || !ppu || !in_range(frame)) return;
  const char *video = getenv("KORVANE_FRAMEDUMP_VIDEO");
  if (!video || strcmp(video, "1") != 0) return;
  char path[1100];
  snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", s_dir, frame);
  const std::vector<u8> vram = le16_bytes(ppu->vram, PPU_VRAM_WORDS);
  write_dump(path, vram.data(), vram.size());
  snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", s_dir, frame);
  const std::vector<u8> cgram = le16_bytes(ppu->cgram, 256);
  write_dump(path, cgram.data(), cgram.size());
  snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", s_dir, frame);
  auto four = [](auto v0, auto v1, auto v2, auto v3) {
    return nlohmann::ordered_json::array({unsigned(v0), unsigned(v1), unsigned(v2), unsigned(v3)});
  };
  nlohmann::ordered_json json;
  json["frame"] = frame;
  json["bgmode"] = unsigned(ppu->bgmode);
  json["bg_tile_address"] = unsigned(ppu->bg12nba | ppu->bg34nba << 8);
  json["bg_maps"] = four(ppu->bgsc[0], ppu->bgsc[1], ppu->bgsc[2], ppu->bgsc[3]);
  json["hscroll"] = four(ppu->bg_hofs[0], ppu->bg_hofs[1], ppu->bg_hofs[2], ppu->bg_hofs[3]);
  json["vscroll"] = four(ppu->bg_vofs[0], ppu->bg_vofs[1], ppu->bg_vofs[2], ppu->bg_vofs[3]);
  json["screen_enabled"] = {unsigned(ppu->tm), unsigned(ppu->ts)};
  json["screen_windowed"] = {unsigned(ppu->tmw), unsigned(ppu->tsw)};
  json["cgadsub"] = unsigned(ppu->cgadsub);
  json["cgwsel"] = unsigned(ppu->cgwsel);
  json["fixed_color"] = unsigned(ppu->coldata);
  json["windowsel"] = unsigned(ppu->w12sel | ppu->w34sel << 8 | ppu->wobjsel << 16);
  json["window_positions"] = four(ppu->wh[0], ppu->wh[1], ppu->wh[2], ppu->wh[3]);
  const std::string text = json.dump() + "\n";
  write_dump(path, text.data(), text.size());
}
