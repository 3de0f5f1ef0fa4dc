#include "game/process_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/headless_machine.h"
#include "core/save_files.h"
#include "game/dev_start.h"
#include "game/game_host.h"
#include "game/game_rtl.h"
#include "game/compiled_program.h"
#include "game/rom_route.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "base/rom_identity.h"
#include "base/text.h"

namespace {

// This process's descriptor: kGameHost, with the plain-ROM slots put in when
// the resolved ROM turns out not to be the game's image.
GameHost s_host;
// A plain ROM's frames run on the beam frame driver as in snes-headless, and
// its snapshots carry the same tail (execution state, raster recording, beam
// driver state), so the two programs can load each other's snapshots.
RtlGameInfo s_plain_info;
char s_plain_save_root[32];
// Built whole: a refusal cut to a buffer would name another file.
std::string s_refusal;
char s_sha256[65];
char s_crc32[9];
char s_plain_title[128];

void plain_rom_loaded(const u8 *, u32) {
  headless_machine_prepare();
  RtlSetSaveRoot(s_plain_save_root);
}

}  // namespace

void TwkApplyTimingDefaults() {
  // A value the user set, even an empty one, stays.
  static const char *const kDefaults[] = {"KORVANE_APU_BEAM_ELAPSED", "KORVANE_APU_HANDOFF",
                                          "KORVANE_APU_ABSOLUTE_PREANCHOR", "KORVANE_LLE_BOUNCE"};
  for (const char *name : kDefaults)
    if (!getenv(name)) setenv(name, "1", 0);
}

const char *TwkSelectRom(const char *path) {
  // Without plain ROMs the validator's one check and text decide.
  const bool plain_roms = TwkPlainRomsAllowed();
  if (!plain_roms)
    if (const char *refusal = TwkGameRomRefusal(path, kGameHost.rom_sha256)) return refusal;
  std::vector<u8> image;
  std::string error;
  if (!headless_read_file(path, &image, &error)) {
    s_refusal = error;
    return s_refusal.c_str();
  }
  // An archive is named as the launcher names it: what to do is to unpack it.
  if (const char *kind = snes_rom_archive_kind(image.data(), image.size())) {
    s_refusal = text_format(
        "'%s': Archive, not a ROM (%s). Extract it first, then choose the .sfc or .smc file "
        "that was inside.",
        path, kind);
    return s_refusal.c_str();
  }
  if (!headless_image_check(image, &error)) {
    s_refusal = text_format("'%s': %s", path, error.c_str());
    return s_refusal.c_str();
  }
  const TwkRomVerdict verdict = TwkJudgeRomImage(image.data(), image.size(), kGameHost.rom_sha256);
  if (verdict.route == TWK_ROM_GAME) {
    // The identity this run expects: the build's, or the image's own when
    // the build names none and the compiled program recognised it. The mods
    // runtime, the launcher and snapshots check against it from here on.
    snprintf(s_sha256, sizeof s_sha256, "%s", verdict.sha256);
    snprintf(s_crc32, sizeof s_crc32, "%s", verdict.crc32);
    s_host.rom_sha256 = s_sha256;
    s_host.rom_crc32 = s_crc32;
    u8 digest[32];
    if (hex_decode(s_sha256, digest, 32)) program_v2_set_rom_sha256(digest);
    host_report_note("rom: %s", verdict.reason);
    return nullptr;
  }
  if (!plain_roms) return kTwkRomRefusal;
  if (verdict.route != TWK_ROM_PLAIN) {
    s_refusal = text_format("'%s': %s", path, verdict.reason);
    return s_refusal.c_str();
  }
  // Not the game's image, yet a ROM: it runs as any SNES ROM would, without
  // the compiled program (made for the game's bytes alone), without the
  // game's hooks and mods, and keeps its saves apart from the game's.
  if (verdict.warning[0])
    fprintf(stderr, "[main] Warning: '%s': %s\n", terminal_escaped(path).c_str(), verdict.warning);
  // Its snapshots carry its own identity, so that one of another ROM, or a
  // damaged one, is refused; its slots are named as the game's are.
  headless_set_rom_identity(image);
  s_plain_info = kHeadlessGameInfo;
  s_plain_info.save_extra = GameSaveExtra;
  s_plain_info.load_extra = GameLoadExtra;
  s_plain_info.state_loaded = GameStateLoaded;
  s_plain_info.snapshot_identity = headless_rom_identity;
  s_plain_info.save_prefix = "save";
  TwkRomSaveRoot(verdict, image.data(), image.size(), s_plain_save_root, sizeof s_plain_save_root);
  s_host.game_info = &s_plain_info;
  s_host.rom_loaded = plain_rom_loaded;
  s_host.prepare_frame = nullptr;
  s_host.widescreen = 0;
  s_host.mods_game_id = nullptr;
  // The window names the ROM that runs: its header's title, else its file name.
  char title[64];
  if (!cart_header_title(image.data(), u32(image.size()), title, sizeof title)) {
    const char *slash = strrchr(path, '/');
    snprintf(title, sizeof title, "%s", slash ? slash + 1 : path);
  }
  snprintf(s_plain_title, sizeof s_plain_title, "%s - %s", kGameHost.display_name, title);
  s_host.window_title = s_plain_title;
  printf(
      "[main] Not the %s image: running it as a plain SNES ROM (interpreter only, no game "
      "hooks; saves in %s)\n",
      kGameHost.display_name, s_plain_save_root);
  return nullptr;
}

const GameHost *TwkProcessHost() {
  return &s_host;
}

int TwkProcessEntry(int argc, char **argv) {
  snes_program_module_register_generated();
  TwkApplyTimingDefaults();
  int dev = TwkDevParseArgs(&argc, argv);
  if (dev < 0) return 2;
  if (dev > 0) return 0;
  s_host = kGameHost;
  s_host.validate_rom = TwkSelectRom;
  s_sha256[0] = s_crc32[0] = 0;
  return korvane_desktop_main(&s_host, argc, argv);
}
