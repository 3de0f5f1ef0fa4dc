#include "base/rom_identity.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"

namespace {

const char *const kRegions[] = {
    "Japan",     "North America", "Europe",        "Sweden",  "Finland", "Denmark",
    "France",    "Netherlands",   "Spain",         "Germany", "Italy",   "China",
    "Indonesia", "South Korea",   "International", "Canada",  "Brazil",  "Australia"};
const size_t kBases[] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};

bool hex_equal(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'F') x = char(x + 32);
    if (y >= 'A' && y <= 'F') y = char(y + 32);
    if (x != y) return false;
  }
  return *a == 0 && *b == 0;
}

bool has_text(const char *s) {
  return s && *s;
}

struct HeaderInfo {
  char title[22];
  const char *region;
  unsigned version;
  bool checksum_ok;
};

bool read_header(const u8 *image, size_t size, HeaderInfo *info) {
  int best_score = -1;
  size_t best = 0;
  for (size_t base : kBases) {
    if (base + 64 > size) continue;
    const u8 *h = image + base;
    int score = 0;
    if ((get_le16(h + 0x1C) ^ get_le16(h + 0x1E)) == 0xFFFF) score += 4;
    u8 mode = h[0x15];
    if ((mode & 0xE0) == 0x20) {
      bool fits = (base & 0xFFFF) == 0xFFC0
                      ? (mode & 0x0B) == 1
                      : ((mode & 0x0F) == 0 || (mode & 0x0F) == 2 || (mode & 0x0F) == 3);
      if (fits) score += 2;
    }
    int printable = 0;
    for (int i = 0; i < 21; i++) {
      u8 c = h[i];
      if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) printable++;
    }
    if (printable >= 19) score += 2;
    if (get_le16(h + 0x3C) >= 0x8000) score += 1;
    if (score > best_score) {
      best_score = score;
      best = base;
    }
  }
  if (best_score < 6) return false;
  const u8 *h = image + best;
  for (int i = 0; i < 21; i++) {
    u8 c = h[i];
    info->title[i] = (c < 0x20 || c > 0x7E || c == '"') ? ' ' : char(c);
  }
  int n = 21;
  while (n > 0 && info->title[n - 1] == ' ') n--;
  info->title[n] = 0;
  u8 dest = h[0x19];
  info->region = dest < sizeof kRegions / sizeof kRegions[0] ? kRegions[dest] : nullptr;
  info->version = h[0x1B];
  u16 complement = get_le16(h + 0x1C), checksum = get_le16(h + 0x1E);
  info->checksum_ok =
      (checksum ^ complement) == 0xFFFF && snes_rom_image_checksum(image, size) == checksum;
  return true;
}

void set_message(char *message, size_t size, bool long_form, const char *long_text,
                 const char *short_text) {
  if (message && size) snprintf(message, size, "%s", long_form ? long_text : short_text);
}

void set_archive_message(char *message, size_t size, bool long_form, const char *kind) {
  if (!message || !size) return;
  if (long_form)
    snprintf(message, size,
             "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc "
             "file that was inside.",
             kind);
  else
    snprintf(message, size, "This is a %s archive: extract the ROM from it first.", kind);
}

// The dump a refusal asks for: the catalog's label of the expected digest
// ("the original ROM" without one) and that digest.
void needed_text(const SnesRomRevision *catalog, int count, const char *expected_sha256, char *out,
                 size_t size) {
  int expected_index = snes_rom_revision_find_sha256(catalog, count, expected_sha256);
  const char *label = expected_index >= 0 && has_text(catalog[expected_index].label)
                          ? catalog[expected_index].label
                          : "the original ROM";
  snprintf(out, size, "%s (SHA-256 %s)", label, expected_sha256);
}

// Readable, yet larger than any cartridge: only its first bytes are read. An
// archive's signature is an archive; anything else is an unknown dump, named
// by its size since its digests are not taken.
i32 check_oversized(const char *path, u64 file_size, const SnesRomRevision *catalog, int count,
                    const char *expected_sha256, const char *title, const char *hint,
                    SnesRomIdentity *identity, char *message, size_t message_size) {
  SnesRomIdentity local;
  SnesRomIdentity *id = identity ? identity : &local;
  memset(id, 0, sizeof *id);
  id->catalog_index = -1;
  u8 start[8] = {};
  size_t got = 0;
  if (FILE *f = fopen(path, "rb")) {
    got = fread(start, 1, sizeof start, f);
    fclose(f);
  }
  const bool long_form = title != nullptr;
  if (const char *kind = snes_rom_archive_kind(start, got)) {
    id->status = SNES_ROM_ARCHIVE;
    id->archive_kind = kind;
    set_archive_message(message, message_size, long_form, kind);
    return id->status;
  }
  id->status = SNES_ROM_UNKNOWN;
  if (!message || !message_size) return id->status;
  char needed[256];
  needed_text(catalog, count, expected_sha256, needed, sizeof needed);
  if (long_form) {
    snprintf(message, message_size,
             "This file does not match any known dump: it is %llu bytes, larger than any SNES "
             "cartridge. %s needs %s.",
             (unsigned long long)file_size, title[0] ? title : "This game", needed);
    if (has_text(hint)) appendf(message, message_size, " %s", hint);
  } else {
    snprintf(message, message_size, "Not a known dump (larger than any SNES cartridge). Select %s.",
             needed);
  }
  return id->status;
}

}  // namespace

const char *snes_rom_archive_kind(const u8 *raw, size_t size) {
  if (!raw) return nullptr;
  if (size >= 4 && raw[0] == 'P' && raw[1] == 'K' &&
      ((raw[2] == 3 && raw[3] == 4) || (raw[2] == 5 && raw[3] == 6) ||
       (raw[2] == 7 && raw[3] == 8)))
    return "ZIP";
  static const u8 k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (size >= 6 && memcmp(raw, k7z, 6) == 0) return "7-Zip";
  if (size >= 6 && memcmp(raw, "Rar!\x1a\x07", 6) == 0) return "RAR";
  if (size >= 2 && raw[0] == 0x1F && raw[1] == 0x8B) return "gzip";
  return nullptr;
}

void appendf(char *buf, size_t size, const char *fmt, ...) {
  if (!buf || size == 0) return;
  size_t len = strnlen(buf, size);
  if (len + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
}

int snes_rom_revision_find_sha256(const SnesRomRevision *catalog, int count, const char *sha256) {
  if (!catalog || !sha256) return -1;
  for (int i = 0; i < count; i++)
    if (has_text(catalog[i].sha256) && hex_equal(catalog[i].sha256, sha256)) return i;
  return -1;
}

bool snes_rom_revision_matches(const SnesRomRevision *rev, const char *sha256, const char *sha1,
                               const char *crc32) {
  if (!rev) return false;
  bool carried = false;
  const char *mine[3] = {rev->sha256, rev->sha1, rev->crc32};
  const char *given[3] = {sha256, sha1, crc32};
  for (int i = 0; i < 3; i++) {
    if (!has_text(mine[i])) continue;
    carried = true;
    if (!has_text(given[i]) || !hex_equal(mine[i], given[i])) return false;
  }
  return carried;
}

bool snes_rom_describe_header(const u8 *image, size_t size, char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  HeaderInfo h;
  if (!image || !out || !out_size || !read_header(image, size, &h)) return false;
  appendf(out, out_size, "Its header reads \"%s\" v1.%u", h.title, h.version);
  if (h.region) appendf(out, out_size, " (%s)", h.region);
  appendf(out, out_size, "%s",
          h.checksum_ok
              ? "."
              : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  return true;
}

bool snes_rom_describe_header_short(const u8 *image, size_t size, char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  HeaderInfo h;
  if (!image || !out || !out_size || !read_header(image, size, &h)) return false;
  appendf(out, out_size, "header \"%s\" v1.%u", h.title, h.version);
  if (h.region) appendf(out, out_size, ", %s", h.region);
  if (!h.checksum_ok) appendf(out, out_size, ", checksum mismatch");
  return true;
}

bool snes_rom_header_name(const u8 *image, size_t size, char *title, size_t title_size,
                          const char **region) {
  if (title && title_size) title[0] = 0;
  if (region) *region = nullptr;
  if (image && size % 1024 == 512) image += 512, size -= 512;
  HeaderInfo h;
  if (!image || !title || !title_size || !read_header(image, size, &h)) return false;
  snprintf(title, title_size, "%s", h.title);
  if (region) *region = h.region;
  return true;
}

i32 snes_rom_identity_check_image(const u8 *raw, size_t raw_size, const SnesRomRevision *catalog,
                                  int count, const char *expected_sha256, const char *title,
                                  const char *hint, SnesRomIdentity *identity, char *message,
                                  size_t message_size) {
  SnesRomIdentity local;
  SnesRomIdentity *id = identity ? identity : &local;
  memset(id, 0, sizeof *id);
  id->catalog_index = -1;
  if (message && message_size) message[0] = 0;
  bool long_form = title != nullptr;
  if (!raw || raw_size == 0) {
    id->status = SNES_ROM_UNREADABLE;
    set_message(message, message_size, long_form, "This file is empty.",
                "Cannot read this file (it is empty).");
    return id->status;
  }
  const u8 *image = raw;
  size_t size = raw_size;
  if (size % 1024 == 512) {
    image += 512;
    size -= 512;
  }
  u8 digest[32];
  sha256_compute(image, size, digest);
  hex_lower(digest, 32, id->sha256);
  snes_sha1_compute(image, size, digest);
  hex_lower(digest, 20, id->sha1);
  snprintf(id->crc32, sizeof id->crc32, "%08X", crc32_compute(image, size));

  for (int i = 0; catalog && i < count; i++) {
    const SnesRomRevision &r = catalog[i];
    if (!snes_rom_revision_matches(&r, id->sha256, id->sha1, id->crc32)) continue;
    if (id->catalog_index < 0 ||
        (has_text(expected_sha256) && hex_equal(r.sha256, expected_sha256)))
      id->catalog_index = i;
  }
  if (!has_text(expected_sha256) || hex_equal(id->sha256, expected_sha256)) {
    id->status = SNES_ROM_EXPECTED;
    return id->status;
  }
  if (id->catalog_index < 0) {
    if (const char *kind = snes_rom_archive_kind(raw, raw_size)) {
      id->status = SNES_ROM_ARCHIVE;
      id->archive_kind = kind;
      set_archive_message(message, message_size, long_form, kind);
      return id->status;
    }
  }
  id->status = id->catalog_index >= 0 ? SNES_ROM_OTHER_REVISION : SNES_ROM_UNKNOWN;
  if (!message || !message_size) return id->status;

  char needed[256];
  needed_text(catalog, count, expected_sha256, needed, sizeof needed);
  const char *game = has_text(title) ? title : "This game";
  if (id->status == SNES_ROM_UNKNOWN) {
    char desc[256];
    if (long_form) {
      if (snes_rom_describe_header(image, size, desc, sizeof desc))
        appendf(message, message_size, "%s ", desc);
      appendf(message, message_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another "
              "revision or region, a hack, a translation or a bad dump. %s needs %s.",
              id->sha256, game, needed);
    } else {
      appendf(message, message_size, "Not a known dump");
      if (snes_rom_describe_header_short(image, size, desc, sizeof desc))
        appendf(message, message_size, " (%s)", desc);
      appendf(message, message_size, ". Select %s.", needed);
    }
  } else {
    const SnesRomRevision &r = catalog[id->catalog_index];
    const char *label = has_text(r.label) ? r.label : "a different ROM";
    if (long_form) {
      appendf(message, message_size, "This is %s. %s needs %s.", label, game, needed);
      if (has_text(r.note)) appendf(message, message_size, " %s", r.note);
    } else {
      appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", label, needed);
    }
  }
  if (long_form && has_text(hint)) appendf(message, message_size, " %s", hint);
  return id->status;
}

i32 snes_rom_identity_check_file(const char *path, const SnesRomRevision *catalog, int count,
                                 const char *expected_sha256, const char *title, const char *hint,
                                 SnesRomIdentity *identity, char *message, size_t message_size) {
  if (message && message_size) message[0] = 0;
  if (!has_text(expected_sha256)) {
    if (identity) {
      memset(identity, 0, sizeof *identity);
      identity->catalog_index = -1;
    }
    return SNES_ROM_EXPECTED;
  }
  u8 *data = nullptr;
  long size = -1;
  // Only a regular file no larger than any cartridge (16 MiB and a copier
  // header) is read whole: a folder opens for reading here and tells a
  // nonsense size, and a huge file is no ROM.
  constexpr u64 kReadCap = (u64(16) << 20) + 512;
  struct stat st;
  const bool regular = path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && u64(st.st_size) > kReadCap)
    return check_oversized(path, u64(st.st_size), catalog, count, expected_sha256, title, hint,
                           identity, message, message_size);
  FILE *f = regular ? fopen(path, "rb") : nullptr;
  bool ok = false;
  if (f && fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && u64(size) <= kReadCap &&
      fseek(f, 0, SEEK_SET) == 0) {
    data = (u8 *)malloc(size_t(size) + 1);
    ok = data && (size == 0 || fread(data, 1, size_t(size), f) == size_t(size));
  }
  if (f) fclose(f);
  if (!ok) {
    free(data);
    if (identity) {
      memset(identity, 0, sizeof *identity);
      identity->catalog_index = -1;
      identity->status = SNES_ROM_UNREADABLE;
    }
    set_message(message, message_size, title != nullptr,
                "This file could not be read. It may have been moved or deleted.",
                "Cannot read this file.");
    return SNES_ROM_UNREADABLE;
  }
  i32 status = snes_rom_identity_check_image(data, size_t(size), catalog, count, expected_sha256,
                                             title, hint, identity, message, message_size);
  free(data);
  return status;
}

u16 snes_rom_image_checksum(const u8 *image, size_t size) {
  if (!image || size == 0) return 0;
  size_t pow2 = 1;
  while (pow2 * 2 <= size) pow2 *= 2;
  u32 sum = 0;
  for (size_t i = 0; i < pow2; i++) sum += image[i];
  const size_t rest = size - pow2;
  for (size_t j = 0; rest && j < pow2; j++) sum += image[pow2 + j % rest];
  return u16(sum);
}
