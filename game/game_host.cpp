/*
 * Describes the game to the desktop host through one constant table of texts, settings and
 * callbacks. The callbacks defined here check a ROM file, hand out the launcher settings and
 * choose the frame size. The ROM check and the launcher settings are given the same digest from
 * the table. The frame width is worked out afresh on each call from the g_config values, the
 * chosen aspect and the window size.
 */
#include "game/game_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_replace.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "game/game_rtl.h"
#include "game/launcher_settings.h"
#include "game/rom_route.h"
#include "host/ruk_config.h"
#include "launcher/launcher_ng_capi.h"
#include "ppu/ppu_widescreen.h"

#ifndef TWK_EXPECTED_ROM_SHA256
#define TWK_EXPECTED_ROM_SHA256 ""
#endif
#ifndef TWK_EXPECTED_ROM_CRC32
#define TWK_EXPECTED_ROM_CRC32 ""
#endif

// Adjacent literals join into one text, so each line needs its own newline and
// RUK_DEFAULT_KEYMAP_SHORTCUTS must expand to string literals. The Save keys are the Load keys
// with Shift held.
const char kTwkDefaultConfig[] =
    "[General]\n"
    "Autosave = 0\n"
    "DisableFrameDelay = 0\n"
    "[Graphics]\n"
    "WindowSize = Auto\n"
    "Fullscreen = 0\n"
    "WindowScale = 3\n"
    "NewRenderer = 1\n"
    "IgnoreAspectRatio = 0\n"
    "NoSpriteLimits = 0\n"
    "Widescreen = 0\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "[KeyMap]\n" RUK_DEFAULT_KEYMAP_SHORTCUTS
    "Load = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,"
    "Shift+F10\n"
    "[Controller]\n"
    "SourceP1 = 1\n"
    "SourceP2 = 0\n"
    "[GamepadMap]\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "Controls = DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb\n"
    "ControlsP2 = DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb\n";

// Designated initialisers must follow the order in which GameHost declares its members, so a new
// entry goes at its declared place.
const GameHost kGameHost = {
    .display_name = "Tumblewick",
    .window_title = "Tumblewick",
    .launcher_title = nullptr,
    .region = "USA",
    .rom_filename = "Tumblewick (USA).sfc",
    .rom_sha256 = TWK_EXPECTED_ROM_SHA256,
    .rom_crc32 = TWK_EXPECTED_ROM_CRC32,
    .mods_game_id = "tumblewick-usa",
    .version = "v0.1.0",
    .env_prefix = nullptr,
    .sram_path = "saves/save.srm",
    .default_config = kTwkDefaultConfig,
    .game_info = &kGameInfo,
    .pad_seats = 2,
    .reserved0 = 0,
    .launcher_caps_a = 1,
    .launcher_caps_b = 0,
    .simulation_hz = 0,
    .frame_width = 0,
    .frame_height = 0,
    .widescreen = 1,
    .state_menu_defaults = 0,
    .offer_display_aspect = 1,
    .offer_shader = 0,
    .spc_player_factory = nullptr,
    .launcher_provider = GetLauncherSettings,
    .after_config = nullptr,
    .rom_loaded = nullptr,
    .after_state_change = nullptr,
    .after_pads = nullptr,
    .frame_timing = nullptr,
    .late_frames_allowed = nullptr,
    .prepare_frame = PrepareWideFrame,
    .pre_draw = nullptr,
    .post_draw = nullptr,
    .present = nullptr,
    .presentation_hz = nullptr,
    .window_base_width = nullptr,
    .window_base_height = nullptr,
    .viewport = nullptr,
    .aspect_labels = nullptr,
    .aspect_count = 0,
    .aspect_title = nullptr,
    .aspect_help = nullptr,
    .accepted_hashes = nullptr,
    .accepted_hash_count = 0,
    .rewind_keys = 0,
    .ingame_launcher = 1,
    .configure_launcher = TwkConfigureLauncher,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .shutdown = nullptr,
    .known_dumps = nullptr,
    .known_dump_count = 0,
    .rom_hint = "Use the unmodified headerless 1 MiB USA image; copier headers are not accepted.",
    .post_draw_late = nullptr,
    .launcher_with_rom_arg = 1,
    .validate_rom = ValidateRomPath,
};

const char kTwkRomRefusal[] =
    "The ROM must be the unmodified headerless 1 MiB Tumblewick USA image. The file is "
    "unavailable, or its size or SHA-256 does not match.";

// Reads the whole image into memory, checks that the file ends there, then compares digests. After
// the open, every failure falls through to the one return at the end, so the buffer is released on
// all paths.
const char *TwkValidateRomPath(const char *path, const char *expected_sha256) {
  constexpr size_t kImageSize = 1048576;
  // Only a regular file: a FIFO would hold the open until a writer came.
  FILE *f = rtl_open_regular(path);
  if (!f) return kTwkRomRefusal;
  u8 *image = (u8 *)malloc(kImageSize);
  bool whole = image && fread(image, 1, kImageSize, f) == kImageSize;
  // The next read must meet the end of the file: a longer file (a copier
  // header in front) is another image.
  whole = whole && fgetc(f) == EOF && feof(f) && !ferror(f);
  fclose(f);
  bool same = false;
  if (whole && expected_sha256) {
    u8 digest[32];
    sha256_compute(image, kImageSize, digest);
    char hex[65];
    hex_lower(digest, 32, hex);
    same = !strcmp(hex, expected_sha256);
  }
  free(image);
  return same ? nullptr : kTwkRomRefusal;
}

const char *ValidateRomPath(const char *path) {
  return TwkGameRomRefusal(path, kGameHost.rom_sha256);
}

VezodoLauncherCModProvider *GetLauncherSettings() {
  return TwkLauncherSettings(&g_config.Widescreen, kGameHost.rom_sha256);
}

i32 TwkWideFrameWidth(bool widescreen, i32 override, i32 aspect, u8 display_aspect, i32 window_w,
                      i32 window_h) {
  if (!widescreen) return 256;
  // A forced margin skips the clamp below: 0 gives 256 and 40 gives 336.
  if (override >= 0) return 256 + 2 * override;
  double ratio = window_h > 0 ? double(window_w) / double(window_h) : 4.0 / 3.0;
  if (aspect == 1)
    ratio = 16.0 / 9.0;
  else if (aspect == 2)
    ratio = 7.0 / 3.0;
  else if (aspect == 3)
    ratio = 32.0 / 9.0;
  static const int kNum[3] = {7, 1, 7}, kDen[3] = {6, 1, 8};
  int da = display_aspect <= 2 ? display_aspect : 0;
  // g is the frame width in pixels per unit of picture ratio at 224 lines: 192, 224 or 256 for
  // display aspect 0, 1 or 2.
  double g = 224.0 * kDen[da] / kNum[da];
  // The two clamps hold the width within 256 to 800, a margin of 0 to 272 per side.
  if (ratio < 256.0 / g) ratio = 256.0 / g;
  if (ratio > 800.0 / g) ratio = 800.0 / g;
  // Rounding the margin instead of the width keeps both sides equal. For 16:9 at display aspect 0,
  // 1.778 * 192 is 341.3; half the excess over 256 is 42.7, so the margin is 43 and the width 342.
  return 256 + 2 * i32(std::floor((ratio * g - 256.0) * 0.5 + 0.5));
}

void PrepareWideFrame(i32 window_w, i32 window_h, i32 *width, i32 *height) {
  i32 override = PpuWsExtraOverride();
  i32 w = TwkWideFrameWidth(g_config.Widescreen != 0, override, TwkWidescreenAspect(),
                            g_config.DisplayAspect, window_w, window_h);
  if (width) *width = w;
  if (height) *height = 224;
}
