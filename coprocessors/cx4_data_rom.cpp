// Cx4 data ROM: 1,024 constants of 24 bits (reciprocals, square roots, sines,
// arc sines, tangents, cosines), computed from their closed forms. A dump of
// the real table may be supplied to cross-check them; a differing dump wins.
// A dump is looked for where the player names it (KORVANE_CX4_ROM), under
// the usual names in the working folder, and beside a path handed in.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "coprocessors/cx4.h"
#include "coprocessors/firmware_file.h"

namespace {

// Fills the chip's 1,024-word table by calculation, then compares it with the first full-size dump
// found. cx4_load_firmware must synthesize first, because the comparison works against the table
// in the record. It then tries the named file, the working folder and the hint's folder in that
// order, and a dump that differs is copied over the computed values.
constexpr double PI = 3.141592653589793;
constexpr size_t HINT_MAX = 1007;

u64 isqrt(u64 v) {
  // The floating-point root is only a first guess; the two loops correct it to the exact floor.
  u64 r = u64(sqrt(double(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

}  // namespace

void cx4_compute_data_rom(u32 *t) {
  // Stands in for 1/0, which the loop below skips by starting at 1. Entry 3, for instance, is
  // 0x2AAAAA.
  t[0] = 0xFFFFFF;
  for (u32 i = 1; i < 256; i++) t[i] = 0x800000 / i;
  t[256] = 0;
  // The shift by 40 leaves 20 fraction bits in the root: k = 4 gives 0x200000.
  for (u64 k = 1; k < 256; k++) t[256 + k] = u32(isqrt(k << 40));
  for (int i = 0; i < 128; i++) {
    const double angle = (i * PI) * (1.0 / 256);
    t[512 + i] = u32(floor(sin(angle) * 16777216.0)) & 0xFFFFFF;
    // The factor is 2^24 / pi, so asin(0.5) at i = 64 gives 0x2AAAAA.
    t[640 + i] = u32(floor(asin(i * (1.0 / 128)) * 5340353.715440872)) & 0xFFFFFF;
    t[768 + i] = u32(floor(tan(angle) * 65536.0)) & 0xFFFFFF;
    const double cosine = floor(cos(angle) * 16777216.0);
    // The cosine of 0 scales to 2^24, one past 24 bits; masking would turn it into 0.
    t[896 + i] = cosine > 16777215.0 ? 0xFFFFFF : u32(cosine) & 0xFFFFFF;
  }
  // Index 64 is 45 degrees, where the tangent is exactly 1. A library result a hair below would
  // floor to 0xFFFF, so the value is set outright.
  t[832] = 0x010000;
  t[960] = 0xB504F3;
}

void cx4_synthesize_data_rom(Cx4 *c) {
  if (!c) return;
  cx4_compute_data_rom(c->data_rom);
  c->data_rom_ready = 1;
}

// Returns 1 once a full dump was read, whether it matched or replaced the table, and 0 if there
// was none or it was short.
int cx4_verify_against_file(Cx4 *c, const char *path) {
  if (!c || !path || !*path) return 0;
  FILE *f = coproc_open_regular_file(path);
  if (!f) return 0;
  u8 bytes[CX4_DATA_ROM_FILE_BYTES];
  const size_t got = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  if (got < sizeof bytes) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n",
            terminal_escaped(path).c_str(), unsigned(got));
    return 0;
  }
  u32 file[CX4_DATA_ROM_ENTRIES];
  u32 differ = 0, first = 0;
  for (u32 i = 0; i < CX4_DATA_ROM_ENTRIES; i++) {
    file[i] = get_le(bytes + 3 * i, 3);
    // The count doubles as the test that keeps only the first differing index.
    if (file[i] != c->data_rom[i] && differ++ == 0) first = i;
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n",
            terminal_escaped(path).c_str());
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
          "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
          "[cx4] This means the closed-form model is wrong on this platform's\n"
          "[cx4] libm \xE2\x80\x94 please report it; see cx4_compute_data_rom in "
          "coprocessors/cx4_data_rom.cpp\n\n",
          differ, terminal_escaped(path).c_str(), first, c->data_rom[first], file[first]);
  memcpy(c->data_rom, file, sizeof file);
  return 1;
}

int cx4_load_firmware(Cx4 *c, const char *hint) {
  if (!c) return 0;
  cx4_synthesize_data_rom(c);
  const char *named = getenv("KORVANE_CX4_ROM");
  if (named && *named && cx4_verify_against_file(c, named)) return 1;
  for (const char *name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (cx4_verify_against_file(c, name)) return 1;
  if (hint && *hint && strlen(hint) <= HINT_MAX) {
    const std::string folder = coproc_hint_folder(hint);
    if (!folder.empty() && cx4_verify_against_file(c, (folder + "cx4.rom").c_str())) return 1;
  }
  fputs(
      "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; "
      "none is required)\n",
      stderr);
  return 1;
}
