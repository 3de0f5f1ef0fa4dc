// Runs the launcher once with a SNES descriptor built from the command line
// and prints what it handed back, for the window tests (which start it under
// a virtual X server).
//   launcher_probe [--sha256 HEX] [--config PATH] [--keybinds PATH] [--rom PATH]
//                  [--in-game] [--netplay] [--full] [--platform NAME] [--disc-serial ID]
//                  [--msu1-offer CRC32] [--mods ROOT] [--async-mods FILE]
//                  [--title TEXT] [--assist] [--host-binds] [--mouse]
//                  [--host-offers] [--all-offers] [--paks] [--camera-mod]
//                  [--quick-mods-in-saves] [--bindings-hidden] [--tpak PATH]
//                  [--setup] [--setup-hold FILE] [--setup-discs DIR]
//                  [--boxart PATH] [--artwork DIR] [--identity NOTE] [--msu1-help TEXT]
//                  [--host-wordings]
//                  [--players N] [--pad-modes] [--multitap] [--open-twice] [--plain]
//                  [--load-failures]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rom_identity.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_entry.h"
#include "mods/mod_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A host that plays every file as a plain ROM.
i32 judge_plain(void *, const char *, char *reason, size_t size) {
  snprintf(reason, size, "Not the game: it plays as a plain ROM (mods off).");
  return VEZODO_ROM_ROUTE_PLAIN;
}

i32 settle_never(void *, LaunchRecord *) {
  return 0;
}
i32 accept_any(void *, const char *, char *, i32) {
  return 0;
}
const char *why(void *) {
  return "the \"room\" closed\\early\nbye";
}

std::string s_disc_serial;
i32 identify_by_serial(const char *, VezodoLauncherCDiscIdentity *out) {
  snprintf(out->serial, sizeof out->serial, "%s", s_disc_serial.c_str());
  snprintf(out->region, sizeof out->region, "NTSC-U");
  out->header_ok = 1;
  out->status = 1;
  return 1;
}

// The mods runtime's table, made to prepare in the background: its commit
// holds until the wait screen's picture exists (at most 30 s), so a script
// can photograph the screen while the commit runs.
VezodoLauncherCModProvider s_async_mods;
const VezodoLauncherCModProvider *s_real_mods;
std::string s_hold_for;
i32 held_commit(void *user, const char *rom) {
  struct stat st;
  for (int i = 0; i < 3000 && !s_hold_for.empty() && stat(s_hold_for.c_str(), &st) != 0; i++)
    usleep(10000);
  return s_real_mods->commit(user, rom);
}

// Transfer paks: a cartridge file named "*red*" reads as an inspected red
// cartridge with a save; any other as a cartridge the host could not read.
i32 inspect_pak(const char *rom, const char *save, VezodoLauncherCTpakInfo *out) {
  if (!strstr(rom, "red")) return 0;
  VezodoLauncherCTpakFields f = {};
  snprintf(f.title, sizeof f.title, "POCKET MONSTERS RED");
  snprintf(f.save_info, sizeof f.save_info, "%s", save ? "Save from file" : "32 KiB battery save");
  snprintf(f.save_id, sizeof f.save_id, "A1B2");
  f.cart_kind = 1;
  memcpy(out, &f, sizeof f);
  return 1;
}

// A mods table of three features: a 3D camera mod (enabled, in the quick
// list), a widescreen tweak in the quick list and a hidden one.
struct FakeFeature {
  const char *id, *name;
  i32 enabled, camera, quick;
};
FakeFeature s_features[] = {
    {"voxel", "Voxel 3D view", 1, 1, 1},
    {"hud", "Compact HUD", 0, 0, 1},
    {"debug", "Debug overlay", 0, 0, 0},
};
i32 fake_count(void *) {
  return i32(sizeof s_features / sizeof s_features[0]);
}
i32 fake_get(void *, i32 i, VezodoLauncherCModFeature *row) {
  if (i < 0 || i >= fake_count(nullptr)) return 0;
  const FakeFeature &f = s_features[i];
  snprintf(row->id, sizeof row->id, "%s", f.id);
  snprintf(row->package_id, sizeof row->package_id, "probe.mods");
  snprintf(row->package_name, sizeof row->package_name, "Probe mods");
  snprintf(row->name, sizeof row->name, "%s", f.name);
  snprintf(row->status, sizeof row->status, "%s", f.enabled ? "Enabled" : "Disabled");
  row->enabled = f.enabled;
  row->camera_input = f.camera;
  row->quick_mod = f.quick;
  return 1;
}
i32 fake_enable(void *, const char *, const char *id, i32 on) {
  for (FakeFeature &f : s_features)
    if (!strcmp(f.id, id)) f.enabled = on;
  return 1;
}
i32 fake_commit(void *, const char *) {
  return 1;
}
VezodoLauncherCModProvider s_fake_mods;

// The mods table given before, with three packages that failed to load:
// the second one's row cannot be read, the third has no key.
VezodoLauncherCModProvider s_failing_mods;
i32 failure_count(void *) {
  return 3;
}
i32 failure_get(void *, i32 i, VezodoLauncherCModLoadFailure *row) {
  if (i == 0) {
    snprintf(row->message, sizeof row->message,
             "widescreen-plus: manifest.toml: \"version\" is not a version (\"1.x\")");
    snprintf(row->key, sizeof row->key, "mods/widescreen-plus/manifest.toml");
  } else if (i == 2) {
    snprintf(row->message, sizeof row->message, "sound-pack: no package folder");
  }
  return i != 1;
}

// A host that offers first-run setup: its jobs report progress and hold
// until the given file exists (at most 30 s), so a script can photograph the
// progress modal while a job runs.
std::string s_setup_hold;
void hold_for_setup_picture() {
  struct stat st;
  for (int i = 0; i < 3000 && !s_setup_hold.empty() && stat(s_setup_hold.c_str(), &st) != 0; i++)
    usleep(10000);
}
i32 toolchain_present() {
  return 1;
}
i32 toolchain_versions(char current[64], char wanted[64]) {
  snprintf(current, 64, "cmake-clang-v1.4");
  snprintf(wanted, 64, "cmake-clang-v1.5");
  return 1;
}
i32 held_toolchain(i32, const char *, char *, i32, VezodoLauncherCProgressFn progress, void *job) {
  progress(job, 0.4f,
           "Downloading cmake-clang-v1.5 (41 MB of 102 MB) \xE2\x80\x94 keep this window open "
           "until the pack is unpacked and verified, then setup continues with your game file");
  hold_for_setup_picture();
  return 1;
}
i32 held_prepare(const char *input, char *result, i32 size, char *, i32,
                 VezodoLauncherCProgressFn progress, void *job) {
  progress(job, -1, "WARNING: DO NOT close the launcher while the image is converted");
  hold_for_setup_picture();
  snprintf(result, size_t(size), "%s", input);
  return 1;
}

// The offers of the desktop program: every SNES offer, assist shortcuts,
// host-kept bindings, the mouse and the display and audio rows. True when A is
// one of them.
bool take_offer_option(const std::string &a, VezodoLauncherCDescriptor &d,
                       VezodoLauncherCSettings &settings) {
  if (a == "--full") {
    // Every SNES offer the screens know, as the desktop program makes them.
    static VezodoLauncherCSettings defaults;
    defaults = settings;
    d.defaults = &defaults;
    d.offers_shader = d.offers_rom_patch = d.offers_run_ahead = d.offers_rewind = 1;
    d.save_path = "game.srm";
  } else if (a == "--assist") {
    // Two host shortcuts with a fast-forward speed in tenths.
    static const char *const kShortcuts[] = {"Fast-forward", "Infinite lives"};
    static const i32 kKeys[8] = {43, 0}, kPads[8] = {10, 0};
    d.offers_assist = 1;
    d.assist_list = kShortcuts;
    d.assist_count = 2;
    d.assist_default_keys = kKeys;
    d.assist_default_pads = kPads;
    d.assist_min = 10;
    d.assist_max = 50;
    d.assist_limit = 10;
  } else if (a == "--host-binds") {
    d.host_keeps_bindings = 1;
  } else if (a == "--mouse") {
    d.offers_mouse = 1;
  } else if (a == "--host-offers" || a == "--all-offers") {
    // The display and audio offers of the desktop program (renderer list,
    // aspect list, rewind, shader); --all-offers adds every optional row.
    static const char *renderers[] = {"SDL", "SDL software", "OpenGL"};
    static const char *aspects[] = {"4:3", "8:7", "1:1"};
    d.renderer_offered = 1;
    d.renderer_labels = renderers;
    d.renderer_count = 3;
    d.aspect_list = aspects;
    d.aspect_count = 3;
    d.aspect_title = "Display aspect";
    d.offers_display_aspect = d.offers_frame_blend = d.offers_run_ahead = 1;
    d.offers_shader = d.offers_rewind = 1;
    if (a == "--all-offers") {
      static const char *devices[] = {"Built-in Audio Analog Stereo", "HDMI Output"};
      static const char *languages[] = {"en", "ja"};
      d.audio_devices = devices;
      d.audio_device_count = 2;
      d.languages = languages;
      d.language_count = 2;
      d.offers_integer_scale = d.offers_hdpack = d.offers_msu1 = d.offers_audio_option = 1;
      d.offers_vsync = d.offers_skip_fmv = 1;
    }
  } else {
    return false;
  }
  return true;
}

// First-run setup, the in-game launcher and transfer paks. True when A is one
// of them (I moves past a value it takes).
bool take_setup_option(const std::string &a, const char *v, VezodoLauncherCDescriptor &d,
                       VezodoLauncherCSettings &settings, int &i) {
  if (a == "--setup") {
    d.setup_mode = 1;
    d.offers_toolchain = 1;
    d.toolchain_installed = toolchain_present;
    d.toolchain_versions = toolchain_versions;
    d.ensure_toolchain = held_toolchain;
    d.toolchain_repo_name = "brevant-toolchains";
    d.toolchain_project_url = "https://example.invalid/brevant-toolchains";
    d.toolchain_releases_url = "https://example.invalid/brevant-toolchains/releases";
    d.disc_dump_tool_url = "https://example.invalid/redumper";
    d.prepare_disc_progress = held_prepare;
  } else if (a == "--setup-hold") {
    s_setup_hold = v;
    i++;
  } else if (a == "--setup-discs") {
    // A three-disc set in the given folder, with a BIOS.
    static std::string paths[3];
    static VezodoLauncherCDisc discs[3];
    for (int n = 0; n < 3; n++) {
      paths[n] = std::string(v) + "/Velmora (Disc " + std::to_string(n + 1) + ").cue";
      discs[n] = {n + 1, nullptr, paths[n].c_str()};
    }
    d.disc_set = discs;
    d.disc_count = 3;
    d.uses_bios = 1;
    d.media_noun = "Disc";
    i++;
  } else if (a == "--in-game") {
    d.in_game = 1;
    d.media_locked = 1;
  } else if (a == "--paks") {
    d.offers_tpak = 1;
    d.pak_ports = 4;
    d.max_players = 4;
    d.inspect_tpak = inspect_pak;
    // Players 2 and 3 have an empty transfer pak plugged in.
    settings.tpak_on[1] = settings.tpak_on[2] = 1;
  } else if (a == "--tpak") {
    snprintf(settings.tpak_rom_path[0], sizeof settings.tpak_rom_path[0], "%s", v);
    i++;
  } else {
    return false;
  }
  return true;
}

// Files, titles, mods and players. True when A is one of them (I moves past a
// value it takes).
bool take_content_option(const std::string &a, const char *v, VezodoLauncherCDescriptor &d,
                         VezodoLauncherCSettings &settings, int &i) {
  if (a == "--config") {
    d.config_path = v;
    i++;
  } else if (a == "--keybinds") {
    d.keybinds_path = v;
    i++;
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
  } else if (a == "--disc-serial") {
    // A host that identifies every disc by this serial.
    s_disc_serial = v;
    d.identify_media = identify_by_serial;
    i++;
  } else if (a == "--async-mods" && d.mod_provider) {
    s_real_mods = d.mod_provider;
    s_async_mods = *d.mod_provider;
    s_async_mods.async_prepare = 1;
    s_async_mods.commit = held_commit;
    s_hold_for = v;
    d.mod_provider = &s_async_mods;
    i++;
  } else if (a == "--title") {
    d.title = v;
    i++;
  } else if (a == "--camera-mod") {
    s_fake_mods.feature_count = fake_count;
    s_fake_mods.feature_get = fake_get;
    s_fake_mods.feature_enable = fake_enable;
    s_fake_mods.commit = fake_commit;
    d.mod_provider = &s_fake_mods;
  } else if (a == "--quick-mods-in-saves") {
    d.quick_mods_in_saves = 1;
  } else if (a == "--bindings-hidden") {
    d.bindings_hidden = 1;
  } else if (a == "--boxart") {
    d.boxart_path = v;
    i++;
  } else if (a == "--artwork") {
    d.artwork_dir = v;
    i++;
  } else if (a == "--identity") {
    d.offers_identity = 1;
    d.identity_note = v;
    i++;
  } else if (a == "--host-wordings") {
    // The host's own words for the MSU-1 offer and the password row, a
    // password file, and aspect choices marked experimental.
    d.screen_text_a = "Patch a copy with the orchestral soundtrack? Your file stays as it is.";
    d.screen_text_b = "Level code";
    d.password_text_path = "password.txt";
    d.reserved_offer = 1;
  } else if (a == "--msu1-help") {
    d.offers_msu1 = 1;
    d.msu1_help = v;
    i++;
  } else if (a == "--players") {
    d.max_players = atoi(v);
    i++;
  } else if (a == "--pad-modes") {
    d.offers_pad_modes = d.offers_multitap_analog = 1;
  } else if (a == "--multitap") {
    settings.multitap = 1;
  } else if (a == "--plain") {
    d.judge_rom = judge_plain;
  } else if (a == "--load-failures" && d.mod_provider) {
    s_failing_mods = *d.mod_provider;
    s_failing_mods.load_failure_count = failure_count;
    s_failing_mods.load_failure_get = failure_get;
    d.mod_provider = &s_failing_mods;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // The launcher keeps "rom.cfg" and its other sidecar files beside the
  // program; the probe sits in the build tree, and each test starts it in a
  // scratch folder of its own, so the files go there instead.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) lm_set_sidecar_dir_for_test(cwd);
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
  std::string rom_sha_hex(64, 'a');  // the mods catalog's target dump
  VezodoLauncherCNetplayCallbacks np = {};
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : "";
    if (take_offer_option(a, d, settings) || take_setup_option(a, v, d, settings, i) ||
        take_content_option(a, v, d, settings, i))
      continue;
    if (a == "--sha256" && hex_decode(v, sha[0], 32)) {
      rom_sha_hex = v;
      d.expected_sha256 = sha;
      d.expected_sha256_count = 1;
      i++;
    } else if (a == "--rom") {
      rom = v;
      i++;
    } else if (a == "--mods") {
      snes_mod_runtime_initialize_c(v, "twk-test", rom_sha_hex.c_str());
      d.mod_provider = snes_mod_runtime_launcher_provider_c();
      i++;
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
  // A second window in the same process, as the in-game launcher opens again.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--open-twice"))
      result =
          vezodo_launcher_run_window("Probe Launcher", &settings, &d, ".", rom, out, sizeof out);
  printf("result=%d path=[%s] scale=%d freq=%d volume=%d skip=%d source1=%d\n", result, out,
         settings.WindowScale, settings.AudioFreq, settings.Volume, settings.SkipLauncher,
         settings.Source[0]);
  printf(
      "source2=%d guid1=[%s] guid2=[%s] deadzone1=%d assist_on=%d ff=%d ff_toggle=%d "
      "assist_key0=%d assist_pad0=%d\n",
      settings.Source[1], settings.Guid[0], settings.Guid[1], settings.Deadzone[0],
      settings.assist_on, settings.assist_number, settings.controller_view_option,
      settings.assist_keys[0], settings.assist_pads[0]);
  printf("tpak0=[%s] tpak_save0=[%s] tpak_on=%d,%d,%d,%d skip_fmv=%d\n", settings.tpak_rom_path[0],
         settings.tpak_save_path[0], settings.tpak_on[0], settings.tpak_on[1], settings.tpak_on[2],
         settings.tpak_on[3], settings.skip_fmv);
  printf("memcard_on=%d,%d features=%d,%d,%d\n", settings.memcard_on[0], settings.memcard_on[1],
         s_features[0].enabled, s_features[1].enabled, s_features[2].enabled);
  return 0;
}
