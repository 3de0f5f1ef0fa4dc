// The end-to-end tests' view of the desktop programs: a virtual X server to
// run them under, and the pictures they save (PNG, BMP, PPM) as colours.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"

// Whether xvfb-run can start a virtual X server here (asked once).
bool have_xvfb();

// Runs the shell command line `command` from folder on a virtual X server
// with a 1280 x 1024 screen, stopped after timeout_seconds; its output and
// errors go to out.txt in that folder. The programs under it run without the
// sanitizer's leak check: the window's system libraries keep buffers until
// exit. Returns the command's own exit status (never xvfb-run's), the
// status of a run that never got to the command (a server that did not
// start, a time-out), or -1 when that run did not exit.
int run_in_xvfb(const std::string &folder, const std::string &command, int timeout_seconds);

// A picture as 0xRRGGBB colours, row by row.
struct Picture {
  int w = 0, h = 0;
  std::vector<u32> px;

  bool ok() const { return w > 0 && h > 0; }
  u32 at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Distinct colours on a grid of the given step inside [x0, x1) x [y0, y1):
  // a blank or one-colour picture has few.
  size_t colours(int x0, int y0, int x1, int y1, int step) const;
  size_t colours(int step = 7) const { return colours(0, 0, w, h, step); }
  // Pixels inside [x0, x1) x [y0, y1) (cut to the picture) whose colour
  // pred(u32) accepts.
  template <typename Pred>
  int count(int x0, int y0, int x1, int y1, Pred pred) const {
    int n = 0;
    for (int y = y0; y < y1 && y < h; y++)
      for (int x = x0; x < x1 && x < w; x++) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
};

// A picture a test made, copied as `name` into the folder TWK_KEEP_PICTURES
// names, for a person to look at; nothing when it is unset. A test writes
// nowhere else outside its scratch folder.
void keep_picture(const std::string &path, const std::string &name);

// False (and an empty picture) when the file is missing or not one of its kind.
bool load_png(const std::string &path, Picture *out);
// A 32-bit top-down BMP (BGRX) as the frame dumper writes it.
bool load_bmp(const std::string &path, Picture *out);
// A binary PPM (P6, 8-bit).
bool load_ppm(const std::string &path, Picture *out);
// The same, returning the picture (empty when it could not be read).
Picture load_png(const std::string &path);
Picture load_bmp(const std::string &path);
Picture load_ppm(const std::string &path);

inline int red_of(u32 c) {
  return int((c >> 16) & 0xFF);
}
inline int green_of(u32 c) {
  return int((c >> 8) & 0xFF);
}
inline int blue_of(u32 c) {
  return int(c & 0xFF);
}
