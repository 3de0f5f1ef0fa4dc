// DSP-1 firmware image: 2,048 program words of 3 bytes and 1,024 data words
// of 2 bytes, in either byte order. The image is the player's own file; the
// program never ships one. It is looked for where the player names it
// (KORVANE_DSP1_ROM), under the usual names in the working folder, and
// beside a path handed in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/firmware_file.h"

namespace {

// The DSP-1's program begins with JRQM 0.
constexpr u32 FIRST_WORD = 0x97C000;
constexpr size_t HINT_MAX = 1003;

const char *const kNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};

// The reset leaves both ROMs, the data RAM and firmware_loaded alone. It also sets anchor_pending,
// so the zero stamp is never measured from: the next dsp1_sync takes its target as the new stamp.
void clear_after_load(Dsp1 *d) {
  dsp1_reset(d);
  d->last_sync = 0;
}

}  // namespace

// Both refusals come before the first write to the record, so a rejected image leaves earlier
// firmware in place. `why` is filled only for a wrong size, not for a null argument.
bool dsp1_load_firmware_image(Dsp1 *d, const u8 *b, size_t size, const char **order, char *why,
                              size_t why_size) {
  if (!d || !b) return false;
  if (size != DSP1_FIRMWARE_BYTES) {
    snprintf(why, why_size, "is %zu bytes, expected %u", size, DSP1_FIRMWARE_BYTES);
    return false;
  }
  // Bytes 00 C0 97 make `le` 0x97C000 and keep the order; bytes 97 C0 00 make `be` 0x97C000 and
  // set `reversed`.
  const u32 le = u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16;
  const u32 be = u32(b[0]) << 16 | u32(b[1]) << 8 | u32(b[2]);
  bool reversed;
  // An exact match decides first. Failing that, the reading whose top two bits are both set wins,
  // with `le` preferred when both qualify and kept when neither does.
  if (le == FIRST_WORD)
    reversed = false;
  else if (be == FIRST_WORD)
    reversed = true;
  else if ((le >> 22) == 3)
    reversed = false;
  else
    reversed = (be >> 22) == 3;
  for (u32 i = 0; i < DSP1_PROGRAM_WORDS; i++) {
    const u8 *w = b + 3 * i;
    d->program_rom[i] = reversed ? (u32(w[0]) << 16 | u32(w[1]) << 8 | w[2])
                                 : (u32(w[0]) | u32(w[1]) << 8 | u32(w[2]) << 16);
  }
  for (u32 i = 0; i < DSP1_DATA_ROM_WORDS; i++) {
    // Data words start at byte 6144 (3 * 2048), and 1024 of them end exactly at 8192.
    const u8 *w = b + 3 * DSP1_PROGRAM_WORDS + 2 * i;
    d->data_rom[i] = reversed ? u16(w[0] << 8 | w[1]) : u16(w[0] | w[1] << 8);
  }
  d->firmware_loaded = 1;
  clear_after_load(d);
  if (order) *order = reversed ? "reversed" : "ares";
  return true;
}

int dsp1_load_firmware_file(Dsp1 *d, const char *path) {
  if (!d || !path || !*path) return 0;
  FILE *f = coproc_open_regular_file(path);
  if (!f) return 0;
  // The spare byte tells a longer file from an exact one: reading it makes `got` 8193, which fails
  // the size check.
  u8 image[DSP1_FIRMWARE_BYTES + 1];
  size_t got = fread(image, 1, DSP1_FIRMWARE_BYTES, f);
  if (got == DSP1_FIRMWARE_BYTES && fread(image + got, 1, 1, f) == 1) got++;
  fclose(f);
  if (got != DSP1_FIRMWARE_BYTES) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n",
            terminal_escaped(path).c_str(), unsigned(got));
    return 0;
  }
  const char *order = nullptr;
  char why[128];
  if (!dsp1_load_firmware_image(d, image, got, &order, why, sizeof why)) {
    fprintf(stderr, "[dsp1] %s %s - ignoring\n", terminal_escaped(path).c_str(), why);
    return 0;
  }
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", terminal_escaped(path).c_str(),
          order);
  return 1;
}

std::vector<std::string> dsp1_firmware_search_list(const char *hint) {
  std::vector<std::string> list;
  const char *named = getenv("KORVANE_DSP1_ROM");
  if (named && *named) list.emplace_back(named);
  // The prefix is the outer loop, so all three names are tried in the working folder before any
  // under firmware/.
  for (const char *prefix : {"", "firmware/"})
    for (const char *name : kNames) list.push_back(std::string(prefix) + name);
  if (hint && *hint && strlen(hint) <= HINT_MAX) {
    const std::string folder = coproc_hint_folder(hint);
    if (!folder.empty())
      for (const char *name : kNames) list.push_back(folder + name);
  }
  return list;
}

int dsp1_load_firmware(Dsp1 *d, const char *hint) {
  if (!d) return 0;
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  if (d->hle) {
    // The command emulation needs no image.
    return 1;
  }
  // With the flag down, run_firmware drops its debt instead of executing program words left from
  // an earlier load.
  d->firmware_loaded = 0;
  // A file that is missing or has the wrong size returns 0, and the search moves on to the next
  // path.
  for (const std::string &path : dsp1_firmware_search_list(hint))
    if (dsp1_load_firmware_file(d, path.c_str())) return 1;
  clear_after_load(d);
  fputs(
      "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set KORVANE_DSP1_ROM or "
      "place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n",
      stderr);
  return 0;
}
