// Runs the launcher once with a SNES descriptor built from the command line
// and prints what it handed back, for the window tests (which start it under
// a virtual X server).
//   launcher_probe [--sha256 HEX] [--config PATH] [--keybinds PATH] [--rom PATH]
//                  [--in-game] [--netplay] [--full] [--platform NAME]
//                  [--msu1-offer CRC32]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_ng_capi.h"

namespace {

i32 settle_never(void *, LaunchRecord *) {
  return 0;
}
i32 accept_any(void *, const char *, char *, i32) {
  return 0;
}
bool hex_decode(const char *text, u8 *out, size_t n) {
  if (strlen(text) != 2 * n) return false;
  for (size_t i = 0; i < n; i++) {
    unsigned v;
    if (sscanf(text + 2 * i, "%2x", &v) != 1) return false;
    out[i] = u8(v);
  }
  return true;
}

const char *why(void *) {
  return "the \"room\" closed\\early\nbye";
}

}  // namespace

int main(int argc, char **argv) {
  VezodoLauncherCSettings settings = {};
  settings.WindowScale = 2;
  settings.AudioFreq = 44100;
  settings.Volume = 80;
  settings.Source[0] = 1;
  VezodoLauncherCDescriptor d = {};
  d.title = "Probe Game";
  d.region_label = "(USA)";
  d.platform_name = "SUPER NINTENDO";
  d.media_noun = "ROM";
  d.offers_vsync = 1;
  d.offers_in_game_launcher = 1;
  u8 sha[1][32];
  const char *rom = nullptr;
  VezodoLauncherCNetplayCallbacks np = {};
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--sha256" && hex_decode(v, sha[0], 32)) {
      d.expected_sha256 = sha;
      d.expected_sha256_count = 1;
      i++;
    } else if (a == "--config") {
      d.config_path = v;
      i++;
    } else if (a == "--keybinds") {
      d.keybinds_path = v;
      i++;
    } else if (a == "--rom") {
      rom = v;
      i++;
    } else if (a == "--full") {
      // Every SNES offer the screens know, as the desktop program makes them.
      static VezodoLauncherCSettings defaults;
      defaults = settings;
      d.defaults = &defaults;
      d.offers_shader = d.offers_rom_patch = d.offers_run_ahead = d.offers_rewind = 1;
      d.save_path = "game.srm";
    } else if (a == "--msu1-offer") {
      // A game file whose CRC32 matches (given) and an MSU-1 patch for it.
      d.expected_crc32 = u32(strtoul(v, nullptr, 16));
      d.has_expected_crc32 = 1;
      d.offers_msu1 = 1;
      d.msu1_patch_path = "msu1.bps";
      i++;
    } else if (a == "--platform") {
      // Another console's profile, with its own media noun.
      d.platform_name = v;
      d.media_noun = nullptr;
      i++;
    } else if (a == "--in-game") {
      d.in_game = 1;
      d.media_locked = 1;
    } else if (a == "--netplay") {
      np.take_launch = settle_never;
      np.accept_launch_record = accept_any;
      np.last_error = why;
      d.netplay = &np;
    }
  }
  char out[1024] = "";
  int result =
      vezodo_launcher_run_window("Probe Launcher", &settings, &d, ".", rom, out, sizeof out);
  printf("result=%d path=[%s] scale=%d freq=%d volume=%d skip=%d source1=%d\n", result, out,
         settings.WindowScale, settings.AudioFreq, settings.Volume, settings.SkipLauncher,
         settings.Source[0]);
  return 0;
}
