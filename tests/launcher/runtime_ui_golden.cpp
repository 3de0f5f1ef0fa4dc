// Writes the in-game menu's golden frames. `--write` replaces the files in
// tests/launcher/runtime_ui_golden_frames (do it only for an intended change of the picture,
// and look at every file before committing); `--out DIR` writes them
// elsewhere for a look.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tests/launcher/runtime_ui_scenes.h"

int main(int argc, char **argv) {
  std::string dir;
  if (argc == 2 && strcmp(argv[1], "--write") == 0) {
    dir = TWK_RUNTIME_UI_GOLDEN;
  } else if (argc == 3 && strcmp(argv[1], "--out") == 0) {
    dir = argv[2];
  } else {
    fprintf(stderr, "usage: runtime_ui_golden --write | --out DIR\n");
    return 2;
  }
  for (const RuntimeUiScene &scene : runtime_ui_render_scenes()) {
    std::vector<unsigned char> rgb((size_t)scene.width * scene.height * 3);
    for (size_t i = 0; i < scene.pixels.size(); i++) {
      rgb[i * 3 + 0] = (unsigned char)(scene.pixels[i] >> 16);
      rgb[i * 3 + 1] = (unsigned char)(scene.pixels[i] >> 8);
      rgb[i * 3 + 2] = (unsigned char)scene.pixels[i];
    }
    std::string path = dir + "/" + scene.name + ".png";
    if (!stbi_write_png(path.c_str(), scene.width, scene.height, 3, rgb.data(), scene.width * 3)) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    printf("%s\n", path.c_str());
  }
  return 0;
}
