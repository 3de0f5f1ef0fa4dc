#include "features/framedump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "audio/apu.h"

namespace {

char s_dir[1024];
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

void put32(u8 *p, u32 v) {
  p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
}

}  // namespace

void FrameDump_Init(const char *dir) {
  snprintf(s_dir, sizeof s_dir, "%s", dir ? dir : "");
  const char *px = getenv("KORVANE_FRAMEDUMP_PIXELS");
  s_pixels = px && !strcmp(px, "1");
  s_start = env_number("KORVANE_FRAMEDUMP_START", 0);
  s_end = env_number("KORVANE_FRAMEDUMP_END", 0xFFFFFFFFu);
  mkdir(s_dir, 0777);
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_dir, s_start, s_end);
}

void framedump_callback(u32 frame, const u8 *wram) {
  // A speculative frame of run-ahead is undone at once; its number belongs to
  // the real frame that follows.
  if (!wram || !in_range(frame) || RtlSpeculativeFrame()) return;
  char path[1100];
  snprintf(path, sizeof path, "%s/frame_%06u.json", s_dir, frame);
  if (FILE *f = fopen(path, "wb")) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
            frame, 131072u, crc32_wram(wram, 131072));
    fclose(f);
  }
  snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", s_dir, frame);
  if (FILE *f = fopen(path, "wb")) {
    fwrite(wram, 1, 131072, f);
    fclose(f);
  }
}

void FrameDump_Present(u32 frame, const u32 *pixels, i64 pitch, i32 width, i32 height) {
  if (!s_pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384 ||
      pitch < i64(width) * 4 || !in_range(frame))
    return;
  char path[1100];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", s_dir, frame);
  FILE *f = fopen(path, "wb");
  if (!f) return;
  u8 h[54] = {'B', 'M'};
  u32 image = u32(width) * u32(height) * 4;
  put32(h + 2, 54 + image);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, u32(width));
  put32(h + 22, u32(-height));
  h[26] = 1;
  h[28] = 32;
  put32(h + 34, image);
  fwrite(h, 1, sizeof h, f);
  for (i32 y = 0; y < height; y++)
    fwrite((const u8 *)pixels + i64(y) * pitch, 1, size_t(width) * 4, f);
  fclose(f);
}
