// The screenshot key's pictures: BMP files under "screenshots/", named by the
// local time of the press. The OpenGL renderer hands its picture here.
#pragma once

#include <ctime>
#include <string>

#include "base/types.h"

// The BMP file of a picture whose rows are 32-bit B, G, R, A bytes, the
// bottom row first (as OpenGL reads a window back).
std::string host_screenshot_bmp(const u8 *bottom_up_bgra, int width, int height);

// Publishes `bytes` as "<dir>/screenshot_YYYYMMDD_HHMMSS.bmp" for the local
// time t, or, when a picture of the same second is already there, with "_2",
// "_3", ... before ".bmp": a picture never replaces another. The name used
// in *path; false (with the reason in *why) when no file could be written.
bool host_publish_screenshot(const char *dir, const tm &t, const std::string &bytes,
                             std::string *path, std::string *why);

// The local time that names a picture taken at `now`; when it cannot be
// read, all zero (year 1900, month 1, day 0).
tm host_screenshot_time(time_t now);

// Saves the picture under "screenshots/" with the time now and says so on
// standard output ("Screenshot saved: ...") and in a toast; a file that
// cannot be written is named on the error stream. True when it was saved.
bool host_save_screenshot(const u8 *bottom_up_bgra, int width, int height);
