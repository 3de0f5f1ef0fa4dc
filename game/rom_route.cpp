/*
 * Decides from a ROM's bytes whether it runs as the game, runs as a plain ROM or is refused, and
 * derives the save folder from that decision. One judging function does the work; its tests run in
 * a fixed order: empty, archive, not an image, digest match, routine match, near match and, when
 * none of these settles it, plain ROM. The verdict is a plain value handed on to the save
 * functions, with no state kept between calls. The judging function ignores the plain-ROM switch;
 * the launcher callbacks apply it to the finished verdict.
 */
#include "game/rom_route.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/headless_machine.h"
#include "core/save_files.h"
#include "game/game_host.h"
#include "game/compiled_program.h"
#include "base/crc32.h"
#include "base/rom_identity.h"
#include "base/sha256.h"

namespace {

constexpr const char *kPlays =
    "it plays with its game layer: compiled routines, game hooks, widescreen and mods";

// Whether the LoROM header of the game's image holds a checksum that the
// image's bytes still sum to (a patched or damaged image no longer does).
bool lorom_checksum_holds(const u8 *p, size_t n) {
  // The header's 0x40 bytes end at 0x8000, so an image under 32,768 bytes is turned away before
  // any header byte is read.
  constexpr size_t kHeader = 0x7FC0;
  if (n < kHeader + 0x40) return false;
  const u16 complement = u16(p[kHeader + 0x1C] | p[kHeader + 0x1D] << 8);
  const u16 checksum = u16(p[kHeader + 0x1E] | p[kHeader + 0x1F] << 8);
  // The two stored words must be bitwise opposites, such as 0x1234 and 0xEDCB, which XOR to
  // 0xFFFF. This cheap test comes first and spares summing the whole image when it fails.
  return (checksum ^ complement) == 0xFFFF && snes_rom_image_checksum(p, n) == checksum;
}

// Ignores letter case, so a digest written in capitals still matches the lower-case one computed
// here. Null, or a text that is not 64 characters long, matches nothing.
bool same_hex(const char *a, const char *b) {
  if (!a || !b || strlen(a) != 64 || strlen(b) != 64) return false;
  for (int i = 0; i < 64; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

void set_reason(TwkRomVerdict *v, TwkRomRoute route, const std::string &text) {
  v->route = route;
  // The text is passed as an argument, so a percent sign in it is not read as a format. Anything
  // past 639 characters is cut.
  snprintf(v->reason, sizeof v->reason, "%s", text.c_str());
}

// Turns an error fragment into a sentence: "file is missing" becomes "File is missing." An empty
// text stays empty.
std::string sentence(std::string text) {
  if (!text.empty()) text[0] = char(toupper((unsigned char)text[0]));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

bool TwkPlainRomsAllowed() {
  const char *v = getenv("TWK_PLAIN_ROMS");
  return v && !strcmp(v, "1");
}

const char *TwkGameRomRefusal(const char *path, const char *expected_sha256) {
  // A digest of any other length counts as none given, and the compiled routines decide instead.
  if (expected_sha256 && strlen(expected_sha256) == 64)
    return TwkValidateRomPath(path, expected_sha256);
  return TwkJudgeRomFile(path, nullptr).route == TWK_ROM_GAME ? nullptr : kTwkRomRefusal;
}

const char *TwkBuildRomSha256() {
  return kGameHost.rom_sha256 ? kGameHost.rom_sha256 : "";
}

TwkRomVerdict TwkJudgeRomImage(const u8 *data, size_t size, const char *expected_sha256) {
  // Zeroed first, so the early returns below leave the digests and the warning as empty strings.
  TwkRomVerdict v = {};
  const std::string game = kGameHost.display_name;
  if (!data || size == 0) {
    set_reason(&v, TWK_ROM_NOT_A_ROM, "This file is empty.");
    return v;
  }
  if (const char *kind = snes_rom_archive_kind(data, size)) {
    set_reason(&v, TWK_ROM_NOT_A_ROM,
               std::string("This is a ") + kind +
                   " archive, not a ROM. Extract it first, then select the .sfc or .smc file "
                   "that was inside.");
    return v;
  }
  const std::vector<u8> image(data, data + size);
  std::string error;
  if (!headless_image_check(image, &error)) {
    // The check's words start with what the headline already says.
    const std::string kNotRom = "not a ROM image ";
    if (error.rfind(kNotRom, 0) == 0) error.erase(0, kNotRom.size());
    set_reason(&v, TWK_ROM_NOT_A_ROM, "This is not a SNES ROM " + error + ".");
    return v;
  }
  // A copier header shows in the size alone: 1,049,088 bytes leave 512 over whole KiB, 1,048,576
  // leave none. The digests and the routine match below use the bytes after it, so a headered copy
  // is still recognised as the game.
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  const u8 *p = data + skip;
  const size_t n = size - skip;
  u8 digest[32];
  sha256_compute(p, n, digest);
  hex_lower(digest, 32, v.sha256);
  snprintf(v.crc32, sizeof v.crc32, "%08x", crc32_compute(p, n));
  const std::string warning = headless_image_warning(image);
  if (!warning.empty()) snprintf(v.warning, sizeof v.warning, "%s", warning.c_str());

  // The empty text from TwkBuildRomSha256 ends up as false here, which selects recognition by
  // routines.
  const bool expected = expected_sha256 && strlen(expected_sha256) == 64;
  const bool headered = skip != 0;
  const std::string headered_text =
      "This is " + game +
      " with a 512-byte copier header. The game needs the headerless 1 MiB image: remove the "
      "header (or use the .sfc dump).";
  // A matching digest settles the matter before any routine is counted. A headered copy matches
  // too, since the digest skips the header, but is refused with advice to remove it.
  if (expected && same_hex(v.sha256, expected_sha256)) {
    if (headered)
      set_reason(&v, TWK_ROM_REFUSED, headered_text);
    else
      set_reason(&v, TWK_ROM_GAME,
                 "This is the " + game +
                     " image this build expects (its SHA-256 matches): " + kPlays + ".");
    return v;
  }
  u32 total = 0;
  program_v2_source_ranges(&total);
  const u32 matched = program_v2_source_matches(p, n);
  const bool whole = n == program_v2_source_rom_size();
  const bool checksum = lorom_checksum_holds(p, n);
  // Without a digest, all four signs must agree. The routines cover only part of the image, so the
  // size and the header checksum have to vouch for the rest. With a digest that did not match,
  // this branch stays closed even if every routine matches.
  if (!expected && matched == total && whole && checksum && !headered) {
    char text[400];
    snprintf(text, sizeof text,
             "Recognised as %s: all %u routines of its compiled program match this image, so %s.",
             game.c_str(), total, kPlays);
    set_reason(&v, TWK_ROM_GAME, text);
    return v;
  }
  // Most of the game's routines where they belong: a copy of the game that
  // fails its check, which the game layer must not run and a plain ROM would
  // misrepresent.
  if (total > 0 && matched * 2 >= total) {
    // The order of these cases decides which fault is named. The last one can blame the checksum
    // because header, size, digest and routines have been ruled out by then.
    char why[300];
    if (headered)
      snprintf(why, sizeof why, "%s", headered_text.c_str());
    else if (!whole)
      snprintf(why, sizeof why,
               "This looks like %s, but it holds %zu bytes, not the 1 MiB (1,048,576-byte) image: "
               "it is a bad dump.",
               game.c_str(), n);
    else if (expected)
      snprintf(why, sizeof why,
               "This looks like %s, but its SHA-256 %s is not the expected one: it has been "
               "patched or is a bad dump.",
               game.c_str(), v.sha256);
    else if (matched < total)
      snprintf(why, sizeof why,
               "This looks like %s, but %u of the %u routines of its compiled program differ: it "
               "has been patched or is a bad dump.",
               game.c_str(), total - matched, total);
    else
      snprintf(why, sizeof why,
               "This looks like %s, but its header checksum no longer matches: it has been "
               "patched or is a bad dump.",
               game.c_str());
    set_reason(&v, TWK_ROM_REFUSED, why);
    return v;
  }
  std::string text = "Not the " + game +
                     " image: it plays as a plain SNES ROM (interpreter only, no game hooks or "
                     "widescreen, mods off).";
  if (v.warning[0]) text += " Warning: " + sentence(v.warning);
  set_reason(&v, TWK_ROM_PLAIN, text);
  return v;
}

TwkRomVerdict TwkJudgeRomFile(const char *path, const char *expected_sha256) {
  std::vector<u8> bytes;
  std::string error;
  if (!headless_read_file(path, &bytes, &error)) {
    TwkRomVerdict v = {};
    set_reason(&v, TWK_ROM_NOT_A_ROM, sentence(error));
    return v;
  }
  return TwkJudgeRomImage(bytes.data(), bytes.size(), expected_sha256);
}

i32 TwkLauncherJudgeRom(void *, const char *path, char *reason, size_t reason_size) {
  TwkRomVerdict v = TwkJudgeRomFile(path, TwkBuildRomSha256());
  // Without plain ROMs every file but the game's image is refused with the
  // validator's one text.
  if (v.route != TWK_ROM_GAME && !TwkPlainRomsAllowed()) {
    snprintf(v.reason, sizeof v.reason, "%s", kTwkRomRefusal);
    v.route = TWK_ROM_REFUSED;
  }
  // The route is returned even when the caller passes no buffer for the text.
  if (reason && reason_size) snprintf(reason, reason_size, "%s", v.reason);
  return v.route;
}

bool TwkRomSaveRoot(const TwkRomVerdict &verdict, const u8 *data, size_t size, char *root,
                    size_t root_size) {
  if (!root || !root_size) return false;
  // Emptied first, so a refused file leaves no old path behind. The CRC taken below covers the
  // file as read, copier header included, so it differs from the verdict's crc32 for a headered
  // ROM.
  root[0] = 0;
  int n;
  if (verdict.route == TWK_ROM_GAME)
    n = snprintf(root, root_size, "%s", RTL_DEFAULT_SAVE_ROOT);
  else if (verdict.route == TWK_ROM_PLAIN)
    n = snprintf(root, root_size, "%s/rom-%08x", RTL_DEFAULT_SAVE_ROOT, crc32_compute(data, size));
  else
    return false;
  // snprintf returns the full length wanted, so a cut path is reported as failure:
  // "saves/rom-1a2b3c4d" has 18 characters and needs 19 bytes.
  return n > 0 && size_t(n) < root_size;
}

i32 TwkLauncherBatterySave(void *, const char *path, char *out, size_t out_size) {
  if (!out || !out_size) return 0;
  out[0] = 0;
  std::vector<u8> bytes;
  std::string error;
  if (!path || !headless_read_file(path, &bytes, &error)) return 0;
  // The file is read once, and the same bytes serve both the verdict and the folder name.
  const TwkRomVerdict v = TwkJudgeRomImage(bytes.data(), bytes.size(), TwkBuildRomSha256());
  // TwkRomSaveRoot would name a folder for a plain ROM whatever the switch says, so the switch is
  // tested here.
  if (v.route == TWK_ROM_PLAIN && !TwkPlainRomsAllowed()) return 0;
  char root[96];
  if (!TwkRomSaveRoot(v, bytes.data(), bytes.size(), root, sizeof root)) return 0;
  const int n = RtlSramFilePathIn(root, out, out_size);
  // A path that did not fit is cleared, so the caller never sees half of one.
  if (n <= 0 || size_t(n) >= out_size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}
