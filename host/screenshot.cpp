/*
 * Turns the pixels of a picture into a BMP held in memory and stores it under a time-based name
 * that is not yet taken. host_save_screenshot runs the whole path: build the bytes, create the
 * folder, publish, then report the outcome. The steps before it get the picture, the folder and
 * the time as arguments, so they can run without a window or the current time.
 */
#include "host/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_replace.h"
#include "base/text.h"
#include "host/host_report.h"
#include "core/bmp_header.h"
#include "features/snes_osd.h"
#include "host/host_main.h"

std::string host_screenshot_bmp(const u8 *bottom_up_bgra, int width, int height) {
  if (!bottom_up_bgra || width < 1 || height < 1) return {};
  const size_t bytes = size_t(width) * size_t(height) * 4;
  std::string file(kBmpHeaderSize + bytes, '\0');
  u8 *h = (u8 *)file.data();
  // Pixels of four bytes need none of the row padding BMP asks for, so the picture follows the
  // header as one block.
  bmp_header(h, u32(width), height, 32, BmpRows::kBottomUp);
  memcpy(h + kBmpHeaderSize, bottom_up_bgra, bytes);
  return file;
}

bool host_publish_screenshot(const char *dir, const tm &t, const std::string &bytes,
                             std::string *path, std::string *why) {
  char stem[64];
  // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 03.
  snprintf(stem, sizeof stem, "screenshot_%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // Two presses within one second share the time in their names: the later
  // ones count on from 2.
  for (int n = 1; n < 1000; n++) {
    char name[96];
    if (n == 1)
      snprintf(name, sizeof name, "%s.bmp", stem);
    else
      snprintf(name, sizeof name, "%s_%d.bmp", stem, n);
    *path = std::string(dir) + "/" + name;
    if (rtl_replace_file(path->c_str(), bytes.data(), bytes.size(), why, RTL_REPLACE_NEW_ONLY))
      return true;
    // Only a taken name is worth another try. errno has to be read before any other call can
    // change it.
    if (errno != EEXIST) return false;
  }
  if (why) *why = "every name of this second is taken";
  return false;
}

tm host_screenshot_time(time_t now) {
  tm t = {};
  if (!localtime_r(&now, &t)) t = {};
  return t;
}

bool host_save_screenshot(const u8 *bottom_up_bgra, int width, int height) {
  const std::string bytes = host_screenshot_bmp(bottom_up_bgra, width, height);
  if (bytes.empty()) return false;
  MkDir("screenshots");
  std::string path, why;
  if (!host_publish_screenshot("screenshots", host_screenshot_time(time(nullptr)), bytes, &path,
                               &why)) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", terminal_escaped(path).c_str());
    snes_osd_push("Screenshot failed", 2000);
    return false;
  }
  printf("Screenshot saved: %s\n", terminal_escaped(path).c_str());
  host_report_note("screenshot saved: %s", path.c_str());
  snes_osd_push("Screenshot saved", 2000);
  return true;
}
