// Colour emoji costs: a first sight (colour font shaped and drawn, flag from
// the font) and the per-frame rewrite of a chat line into its display form
// once the glyphs are cached. Prints microseconds per call.
#include <chrono>
#include <cstdio>
#include <string>

#include "ui_base/emoji_raster.h"
#include "ui_base/launcher_emoji.h"

namespace {

double us_since(std::chrono::steady_clock::time_point t0, int n) {
  auto dt = std::chrono::steady_clock::now() - t0;
  return std::chrono::duration<double, std::micro>(dt).count() / n;
}

}  // namespace

int main() {
  printf("backend: %s\n", vezodo_emoji_backend_name());
  const char *elements[] = {
      "\xF0\x9F\x98\x80",                                                          // grin
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                          // thumbs, tone
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // family
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                                          // flag
  };
  for (const char *e : elements) {
    const int n = 50;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
      VezodoEmojiBitmap b{};
      vezodo_emoji_render(e, std::char_traits<char>::length(e), 18, &b);
      vezodo_emoji_free(&b);
    }
    printf("render at 18 px: %8.1f us  (%zu-byte element)\n", us_since(t0, n),
           std::char_traits<char>::length(e));
  }
  emoji_rerender(18);
  std::string line =
      "gg \xF0\x9F\x98\x80 that last round was close \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
      " see you tomorrow \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 same lobby?";
  char out[1024];
  emoji_display(line.c_str(), out, sizeof out);  // sprites made here, once
  const int n = 200000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) emoji_display(line.c_str(), out, sizeof out);
  printf("display form of a %zu-byte chat line with 3 emoji: %.3f us\n", line.size(),
         us_since(t0, n));
  const int n2 = 200000;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n2; i++)
    emoji_display("plain text without any emoji at all, 52 bytes", out, sizeof out);
  printf("display form of a 45-byte plain line: %.3f us\n", us_since(t0, n2));
  return 0;
}
