// Widescreen present: row copy into the renderer target and BMP dumps
// (KORVANE_FRAME_BMP single file, KORVANE_FRAME_BMP_DIR series).
#include "core/widescreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/machine_clock.h"
#include "core/bmp_header.h"

namespace {

// single_frame -1 rewrites the single file on every 60th present. next_frame is a cursor that the
// present call moves on, not just a setting.
struct DumpSettings {
  std::string single_path;
  i64 single_frame = -1;
  std::string series_dir;
  i64 next_frame = 0;
  i64 last_frame = 2147483647;
  i64 step = 60;
};

// Leaves *out alone when the variable is unset or empty, so the defaults in DumpSettings survive.
bool env_number(const char *name, i64 *out) {
  const char *v = getenv(name);
  if (!v || !*v) return false;
  *out = strtoll(v, nullptr, 10);
  return true;
}

DumpSettings &settings() {
  // Built once on the first present; later changes to the environment have no effect.
  static DumpSettings s = [] {
    DumpSettings d;
    if (const char *v = getenv("KORVANE_FRAME_BMP")) d.single_path = v;
    env_number("KORVANE_FRAME_BMP_FRAME", &d.single_frame);
    if (const char *v = getenv("KORVANE_FRAME_BMP_DIR")) d.series_dir = v;
    env_number("KORVANE_FRAME_BMP_START", &d.next_frame);
    env_number("KORVANE_FRAME_BMP_END", &d.last_frame);
    env_number("KORVANE_FRAME_BMP_STEP", &d.step);
    // A step of 0 or less would keep the series loop from ever moving past the current frame.
    if (d.step < 1) d.step = 60;
    return d;
  }();
  return s;
}

// The longest series file name written.
constexpr size_t kSeriesPathMax = 511;

u32 s_present_count;
bool s_single_written;

void write_bmp(const char *path, const u32 *src, u32 width, i32 height) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  u8 header[kBmpHeaderSize];
  bmp_header(header, width, height, 32, BmpRows::kTopDown);
  fwrite(header, 1, sizeof(header), f);
  if (height > 0 && width > 0) fwrite(src, 4, (size_t)width * (size_t)height, f);
  fclose(f);
}

}  // namespace

// dst_pitch is in bytes, while src rows are packed at `width` pixels. The dumps read src, so they
// also work without a dst.
void RtlWidescreenPresent(u32 *dst, u32 dst_pitch, const u32 *src, u32 width, i32 height) {
  if (dst && src) {
    for (i32 y = 0; y < height; y++)
      memcpy((u8 *)dst + (size_t)y * dst_pitch, src + (size_t)y * width, (size_t)width * 4);
  }
  DumpSettings &d = settings();
  s_present_count++;
  if (!d.single_path.empty() && src) {
    if (d.single_frame == -1) {
      if (s_present_count % 60 == 0) write_bmp(d.single_path.c_str(), src, width, height);
    } else if (!s_single_written && snes_frame_counter >= d.single_frame) {
      s_single_written = true;
      write_bmp(d.single_path.c_str(), src, width, height);
    }
  }
  if (!d.series_dir.empty() && src && d.next_frame >= 0 && snes_frame_counter >= d.next_frame) {
    // Catches up when the counter has jumped: with next_frame 0, step 60 and the counter at 130,
    // frames 0, 60 and 120 are all written from this one picture, and next_frame ends at 180.
    while (d.next_frame <= d.last_frame) {
      char number[24];
      snprintf(number, sizeof number, "%06d", (int)d.next_frame);
      // A name past 511 characters is skipped, as one that does not open:
      // cut, it would name another file.
      const std::string path = d.series_dir + "/frame_" + number + ".bmp";
      if (path.size() <= kSeriesPathMax) write_bmp(path.c_str(), src, width, height);
      d.next_frame += d.step;
      if (d.next_frame > snes_frame_counter) break;
    }
  }
}
