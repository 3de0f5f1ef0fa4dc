#include "tests/support/screenshots.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <stb/stb_image.h>

#include "base/bytes.h"
#include "tests/support/scratch_dir.h"

// xvfb-run -a picks the first free display number, and test processes that
// start at the same moment can pick the same one; the loser's server fails to
// start. Each start is therefore tried a few times before it counts as failed.
constexpr int kXvfbStartTries = 3;

bool have_xvfb() {
  static const bool state = [] {
    ScratchDir folder("xvfb_probe");
    return run_in_xvfb(folder.path(), "true", 60) == 0;
  }();
  return state;
}

// The command's own status comes back through a file, not as xvfb-run's, which
// its cleanup can change. The server runs without resets: Xvfb signals
// xvfb-run (SIGUSR1, trapped) on each reset, when its last client has left,
// which is as the command ends; a signal that lands while xvfb-run's exit trap
// runs makes the system shell (dash) take the command's status for that of
// the trap's own steps, and a failed command came back as status 5 ("problem
// while cleaning up temporary directory") or left its server running.
int run_in_xvfb(const std::string &folder, const std::string &command, int timeout_seconds) {
  ScratchDir x("xvfb");
  write_text(x.file("command.sh"), "env ASAN_OPTIONS=detect_leaks=0 " + command + "\necho $? > '" +
                                       x.file("status") + "'\n");
  const std::string cmd = "cd '" + folder + "' && timeout -k 5 " + std::to_string(timeout_seconds) +
                          " xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' sh '" +
                          x.file("command.sh") + "' > out.txt 2>&1";
  int rc = 0;
  for (int i = 0; i < kXvfbStartTries; i++) {
    std::filesystem::remove(x.file("status"));
    rc = system(cmd.c_str());
    int status = 0;
    if (sscanf(read_text(x.file("status")).c_str(), "%d", &status) == 1) return status;
    // xvfb-run reports a server that did not start on its own error stream,
    // before the command ran.
    std::ifstream out(folder + "/out.txt");
    std::string first;
    std::getline(out, first);
    if (first.rfind("xvfb-run: error: Xvfb failed to start", 0) != 0) break;
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void keep_picture(const std::string &path, const std::string &name) {
  const char *dir = std::getenv("TWK_KEEP_PICTURES");
  if (!dir || !*dir) return;
  std::error_code ec;
  std::filesystem::copy_file(path, std::string(dir) + "/" + name,
                             std::filesystem::copy_options::overwrite_existing, ec);
}

size_t Picture::colours(int x0, int y0, int x1, int y1, int step) const {
  std::set<u32> seen;
  for (int y = y0; y < y1 && y < h; y += step)
    for (int x = x0; x < x1 && x < w; x += step) seen.insert(at(x, y));
  return seen.size();
}

namespace {

std::string file_bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool refuse(Picture *out) {
  *out = Picture();
  return false;
}

}  // namespace

bool load_png(const std::string &path, Picture *out) {
  int w = 0, h = 0, n = 0;
  unsigned char *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!rgb) return refuse(out);
  out->w = w, out->h = h;
  out->px.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < out->px.size(); i++)
    out->px[i] = u32(rgb[3 * i]) << 16 | u32(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  stbi_image_free(rgb);
  return true;
}

bool load_bmp(const std::string &path, Picture *out) {
  const std::string data = file_bytes(path);
  const u8 *d = reinterpret_cast<const u8 *>(data.data());
  if (data.size() < 54 || d[0] != 'B') return refuse(out);
  const int w = int(get_le32(d + 18)), h = -int(get_le32(d + 22));
  if (w <= 0 || h <= 0 || data.size() != 54 + size_t(w) * size_t(h) * 4) return refuse(out);
  out->w = w, out->h = h;
  out->px.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < out->px.size(); i++) out->px[i] = get_le32(d + 54 + 4 * i) & 0xFFFFFF;
  return true;
}

bool load_ppm(const std::string &path, Picture *out) {
  const std::string data = file_bytes(path);
  int w = 0, h = 0, maxv = 0, n = 0;
  if (sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &n) != 3) return refuse(out);
  const size_t at = size_t(n) + 1;
  if (w <= 0 || h <= 0 || data.size() < at + size_t(w) * size_t(h) * 3) return refuse(out);
  const u8 *d = reinterpret_cast<const u8 *>(data.data()) + at;
  out->w = w, out->h = h;
  out->px.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < out->px.size(); i++)
    out->px[i] = u32(d[3 * i]) << 16 | u32(d[3 * i + 1]) << 8 | d[3 * i + 2];
  return true;
}

Picture load_png(const std::string &path) {
  Picture p;
  load_png(path, &p);
  return p;
}
Picture load_bmp(const std::string &path) {
  Picture p;
  load_bmp(path, &p);
  return p;
}
Picture load_ppm(const std::string &path) {
  Picture p;
  load_ppm(path, &p);
  return p;
}
