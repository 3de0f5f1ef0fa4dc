// What the game program makes of a ROM file: the game's own image (run with
// its compiled routines, hooks, widescreen and mods), any other SNES ROM (run
// as a plain ROM: interpreter only, mods off, and only when TWK_PLAIN_ROMS=1
// asks for it; refused otherwise), a copy of the game that fails its check
// (refused), or a file that is no ROM image at all (refused). The launcher's
// verdict line, its settings package and start-up all ask here.
#pragma once

#include <cstddef>

#include "base/types.h"

enum TwkRomRoute : i32 {
  TWK_ROM_GAME = 1,
  TWK_ROM_PLAIN = 2,
  TWK_ROM_REFUSED = 3,
  TWK_ROM_NOT_A_ROM = 4,
};

struct TwkRomVerdict {
  TwkRomRoute route;
  // The digests of the image the machine would run (without a copier
  // header): lower-case SHA-256 and CRC-32; empty for a file that is no ROM.
  char sha256[65];
  char crc32[9];
  // Why, in one or two sentences for the player.
  char reason[640];
  // A warning about a ROM that still runs (a truncated image), as the
  // terminal line words it; may be empty.
  char warning[320];
};

// Whether other SNES ROMs play as plain ROMs: only when the environment sets
// TWK_PLAIN_ROMS to "1" (tests, and testing the program with public ROMs).
// Read at each use.
bool TwkPlainRomsAllowed();

// Null when the file is the game's image for this build: by the expected
// digest (TwkValidateRomPath) when one is given, else by the compiled
// program's routines, as a build without the game's digest has no other way
// to know it. Otherwise the validator's one refusal text (kTwkRomRefusal).
const char *TwkGameRomRefusal(const char *path, const char *expected_sha256);

// The expected identity this build carries (TWK_EXPECTED_ROM_SHA256); empty
// when it names none and the game is recognised by its compiled routines.
const char *TwkBuildRomSha256();

// Judges an image (the file's bytes as read). expected_sha256 is the game's
// digest (64 hex digits) or null/empty when the build names none.
TwkRomVerdict TwkJudgeRomImage(const u8 *data, size_t size, const char *expected_sha256);
// The same for a file; a missing, unreadable or oversized file or a folder is
// no ROM, with what is wrong with it.
TwkRomVerdict TwkJudgeRomFile(const char *path, const char *expected_sha256);
// The launcher's verdict callback (VezodoLauncherCDescriptor::judge_rom):
// judges the file against the build's identity. Without plain ROMs every file
// but the game's image is refused (a ROM that would play plain with the
// validator's text).
i32 TwkLauncherJudgeRom(void *user, const char *path, char *reason, size_t reason_size);

// The save root of a run of the judged file (`data`, its bytes as read): the
// default root for the game's image, a folder of its own inside it for any
// other ROM, named by the CRC-32 of those bytes ("saves/rom-1a2b3c4d"), so
// that ROMs never share saves. False for a file that does not play.
bool TwkRomSaveRoot(const TwkRomVerdict &verdict, const u8 *data, size_t size, char *root,
                    size_t root_size);
// The launcher's battery-save callback
// (VezodoLauncherCDescriptor::battery_save_path): the battery save of a run of
// the file, at the path that run reads and writes; 0 for a file that does
// not play (another ROM, unless plain ROMs are asked for).
i32 TwkLauncherBatterySave(void *user, const char *path, char *out, size_t out_size);
