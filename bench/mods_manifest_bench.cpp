// The mods catalog on a large manifest: N features and N options, each option
// naming a feature near the end of the list, so that a lookup that walks the
// features costs N x N; then the same with every feature on by default and N
// required resources under shared keys, which validation checks one by one.
// Prints the time of the manifest reader alone and of the whole catalog
// start-up (scan, selections, validation, variants).
//
//   build/bench/bench_mods_manifest [N...]   (default 1000 10000 60000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string big_manifest(int n, bool enabled) {
  std::string text =
      "format_version = 1\nid = \"big\"\nversion = \"1\"\nname = \"Big\"\n\n[[target]]\n"
      "game_id = \"bench\"\nrom_sha256 = \"" +
      std::string(64, 'a') + "\"\n";
  for (int i = 0; i < n; i++)
    text += "\n[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"Feature " +
            std::to_string(i) + "\"\n" + (enabled ? "default_enabled = true\n" : "");
  for (int i = 0; i < n; i++)
    text += "\n[[option]]\nfeature = \"f" + std::to_string(n - 1 - i % 16) + "\"\nid = \"o" +
            std::to_string(i) + "\"\nlabel = \"Option\"\n";
  for (int i = 0; enabled && i < n; i++)
    text += "\n[[resource]]\nfeature = \"f" + std::to_string(n - 1 - i % 16) + "\"\nid = \"r" +
            std::to_string(i) + "\"\nlabel = \"File\"\nshared_key = \"k" + std::to_string(i) +
            "\"\n";
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 60000};
  for (int n : sizes)
    for (bool enabled : {false, true}) {
      ScratchDir root("mods_bench");
      const std::string folder = root.file("packages/big/1");
      std::filesystem::create_directories(folder);
      const std::string text = big_manifest(n, enabled);
      std::ofstream(folder + "/manifest.toml", std::ios::binary) << text;

      auto t0 = std::chrono::steady_clock::now();
      Korvane::Package pkg;
      std::string error;
      const bool read = Korvane::read_manifest(folder + "/manifest.toml", pkg, &error);
      const double read_s = seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      const bool started =
          Korvane::mod_runtime_initialize(root.path(), "bench", std::string(64, 'a'), &error);
      const double start_s = seconds_since(t0);
      printf("%6d features x %6d options%-26s %5.1f MB: read_manifest %7.3f s%s, start %7.3f s%s\n",
             n, n, enabled ? ", all on, N shared resources" : "", double(text.size()) / 1e6, read_s,
             read ? "" : " (refused)", start_s, started ? "" : " (failed)");
      if (!read || !started) printf("  %s\n", error.c_str());
    }
  return 0;
}
