/*
 * Decides by digest whether a SNES ROM image is the dump a caller expects, and words a message for
 * the player when it is not. A file is loaded whole or, above 16 MiB and 512 bytes, streamed in
 * one pass; both routes drop a 512-byte copier header, fill the same identity record and end in
 * judge_image. The cartridge header never sways the verdict and serves only to describe an image.
 * Most message text is appended piece by piece, so the entry points empty the caller's buffer
 * before anything is written to it.
 */
#include "base/rom_identity.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/file_replace.h"
#include "base/hash_blocks.h"
#include "base/sha1.h"
#include "base/sha256.h"

namespace {

const char *const kRegions[] = {
    "Japan",     "North America", "Europe",        "Sweden",  "Finland", "Denmark",
    "France",    "Netherlands",   "Spain",         "Germany", "Italy",   "China",
    "Indonesia", "South Korea",   "International", "Canada",  "Brazil",  "Australia"};
// Image offsets tried for a header. read_header changes its choice only for a higher score, so the
// earlier entry wins a tie.
const size_t kBases[] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};

// Folds only A to F, so "0aFF" equals "0Aff". Both strings must end together, and a null equals
// nothing, not even another null.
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

// `head` holds the image's first `head_size` bytes (all of it when `sum` is
// null); `sum` is the image's checksum (snes_rom_image_checksum) when the
// image is larger than `head`.
bool read_header(const u8 *head, size_t head_size, size_t size, const u16 *sum, HeaderInfo *info) {
  const u8 *image = head;
  int best_score = -1;
  size_t best = 0;
  for (size_t base : kBases) {
    // Skips a candidate whose 64 bytes run past the image or past the part of it in memory; the
    // one at 0x7FC0 needs 0x8000 bytes.
    if (base + 64 > size || base + 64 > head_size) continue;
    const u8 *h = image + base;
    int score = 0;
    // The checksum and its complement differ in every bit, as 0x1234 and 0xEDCB do. This weighs
    // most: the other tests add up to 5 at best.
    if ((get_le16(h + 0x1C) ^ get_le16(h + 0x1E)) == 0xFFFF) score += 4;
    u8 mode = h[0x15];
    if ((mode & 0xE0) == 0x20) {
      // The mode must suit the place. Bases ending in FFC0 want a low digit of 1 or 5, since the
      // mask 0x0B drops bit 2, so 0x31 and 0x35 both fit; the other bases want 0, 2 or 3, as in
      // 0x20.
      bool fits = (base & 0xFFFF) == 0xFFC0
                      ? (mode & 0x0B) == 1
                      : ((mode & 0x0F) == 0 || (mode & 0x0F) == 2 || (mode & 0x0F) == 3);
      if (fits) score += 2;
    }
    int printable = 0;
    for (int i = 0; i < 21; i++) {
      u8 c = h[i];
      // The upper range takes in the half-width katakana of Japanese titles. Two of the 21 bytes
      // may fall outside both ranges.
      if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) printable++;
    }
    if (printable >= 19) score += 2;
    // The reset vector: the CPU starts in bank 0, where ROM is mapped from 0x8000 up, so a lower
    // address speaks against this candidate.
    if (get_le16(h + 0x3C) >= 0x8000) score += 1;
    if (score > best_score) {
      best_score = score;
      best = base;
    }
  }
  // Reaching 6 takes the checksum pair plus a fitting mode or a readable title; the pair and the
  // vector alone make 5. `info` stays unset on failure.
  if (best_score < 6) return false;
  const u8 *h = image + best;
  for (int i = 0; i < 21; i++) {
    u8 c = h[i];
    // Quotes become spaces because the messages put the title in quotes. Bytes outside ASCII do
    // too, so a title all in katakana is empty after the trim below.
    info->title[i] = (c < 0x20 || c > 0x7E || c == '"') ? ' ' : char(c);
  }
  int n = 21;
  while (n > 0 && info->title[n - 1] == ' ') n--;
  info->title[n] = 0;
  u8 dest = h[0x19];
  // Code 0 is Japan and 17 Australia; from 18 on the region is null and the descriptions leave it
  // out.
  info->region = dest < sizeof kRegions / sizeof kRegions[0] ? kRegions[dest] : nullptr;
  info->version = h[0x1B];
  u16 complement = get_le16(h + 0x1C), checksum = get_le16(h + 0x1E);
  // Without `sum` the checksum is computed here over `size` bytes, so `head` must then be the
  // whole image.
  info->checksum_ok = (checksum ^ complement) == 0xFFFF &&
                      (sum ? *sum : snes_rom_image_checksum(image, size)) == checksum;
  return true;
}

void describe_long(const HeaderInfo &h, char *out, size_t out_size) {
  // Appends, so `out` must already hold a terminated string; the same goes for describe_short.
  appendf(out, out_size, "Its header reads \"%s\" v1.%u", h.title, h.version);
  if (h.region) appendf(out, out_size, " (%s)", h.region);
  appendf(out, out_size, "%s",
          h.checksum_ok
              ? "."
              : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
}

void describe_short(const HeaderInfo &h, char *out, size_t out_size) {
  appendf(out, out_size, "header \"%s\" v1.%u", h.title, h.version);
  if (h.region) appendf(out, out_size, ", %s", h.region);
  if (!h.checksum_ok) appendf(out, out_size, ", checksum mismatch");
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

// What the check needs of an image once its digests are taken: the file's
// first bytes (for the archive test), the image's first bytes (for the
// header), its size and its checksum.
struct ImageFacts {
  // Starts at the file's first byte, copier header included, while `head` starts after it.
  const u8 *raw;
  size_t raw_size;
  const u8 *head;
  size_t head_size;
  size_t size;
  const u16 *sum;  // null: computed from `head`, which is then the whole image
};

// Catalog match, verdict and message from digests already in `id` (steps 4
// to 11 of the check).
i32 judge_image(const ImageFacts &img, const SnesRomRevision *catalog, int count,
                const char *expected_sha256, const char *title, const char *hint,
                SnesRomIdentity *id, char *message, size_t message_size) {
  // A null title asks for the one-line messages. An empty one still gives the long form, with
  // "This game" as the name.
  const bool long_form = title != nullptr;
  for (int i = 0; catalog && i < count; i++) {
    const SnesRomRevision &r = catalog[i];
    if (!snes_rom_revision_matches(&r, id->sha256, id->sha1, id->crc32)) continue;
    // The first matching row is kept, unless a later match carries the expected SHA-256 itself;
    // then the index moves to that row.
    if (id->catalog_index < 0 ||
        (has_text(expected_sha256) && hex_equal(r.sha256, expected_sha256)))
      id->catalog_index = i;
  }
  // Without an expected digest any image passes. The message stays empty, but the digests and the
  // catalog index are filled in.
  if (!has_text(expected_sha256) || hex_equal(id->sha256, expected_sha256)) {
    id->status = SNES_ROM_EXPECTED;
    return id->status;
  }
  if (id->catalog_index < 0) {
    // Asked only when no digest matched, so a known dump is never called an archive. It looks at
    // the file's own start, because an archive whose size leaves 512 over a multiple of 1024 has
    // lost its signature from the image.
    if (const char *kind = snes_rom_archive_kind(img.raw, img.raw_size)) {
      id->status = SNES_ROM_ARCHIVE;
      id->archive_kind = kind;
      set_archive_message(message, message_size, long_form, kind);
      return id->status;
    }
  }
  id->status = id->catalog_index >= 0 ? SNES_ROM_OTHER_REVISION : SNES_ROM_UNKNOWN;
  // The status is already set, so a caller without a message buffer still gets the verdict.
  if (!message || !message_size) return id->status;

  char needed[256];
  needed_text(catalog, count, expected_sha256, needed, sizeof needed);
  const char *game = has_text(title) ? title : "This game";
  if (id->status == SNES_ROM_UNKNOWN) {
    HeaderInfo h;
    const bool described = read_header(img.head, img.head_size, img.size, img.sum, &h);
    // Must start empty, since the describe functions append to it.
    char desc[256] = "";
    if (long_form) {
      if (described) {
        describe_long(h, desc, sizeof desc);
        appendf(message, message_size, "%s ", desc);
      }
      appendf(message, message_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another "
              "revision or region, a hack, a translation or a bad dump. %s needs %s.",
              id->sha256, game, needed);
    } else {
      appendf(message, message_size, "Not a known dump");
      if (described) {
        describe_short(h, desc, sizeof desc);
        appendf(message, message_size, " (%s)", desc);
      }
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

// SHA-1 or SHA-256 over bytes that come in pieces.
template <size_t Words>
struct StreamHash {
  void (*block)(u32 *, const u8 *);
  // The caller supplies the algorithm's starting words; add() only folds blocks into them.
  u32 state[Words];
  u8 buf[64];
  size_t used = 0;
  // All bytes ever added, not just those in `buf`: the padding at the end encodes the full message
  // length.
  u64 total = 0;

  void add(const u8 *p, size_t n) {
    total += n;
    while (n) {
      // Fills the buffer up to 64 at most. With 60 bytes waiting and 100 coming, it takes 4 and
      // hashes, takes 64 and hashes, then keeps 32. Between calls `used` is thus always below 64.
      const size_t take = std::min(n, sizeof buf - used);
      memcpy(buf + used, p, take);
      used += take, p += take, n -= take;
      if (used == sizeof buf) {
        block(state, buf);
        used = 0;
      }
    }
  }
  void finish(u8 *out) {
    // The tail as the one-shot walk pads it: its whole blocks are already in.
    hash_md_blocks(state, buf, used, block, out, total);
  }
};

// Over 16 MiB (and a copier header) the image is not held in memory: its
// digests and its checksum are taken in one pass, and only the bytes that
// can hold a header are kept.
constexpr size_t kHeadBytes = 0x410000;  // the last header candidate and its 64 bytes

i32 check_oversized(FILE *f, u64 file_size, const SnesRomRevision *catalog, int count,
                    const char *expected_sha256, const char *title, const char *hint,
                    SnesRomIdentity *id, char *message, size_t message_size, bool *read_ok) {
  *read_ok = false;
  // The split points below all come from the size the caller measured, so they hold only if the
  // file still has that size at the end.
  const u64 skip = file_size % 1024 == 512 ? 512 : 0;
  const u64 size = file_size - skip;
  u64 pow2 = 1;
  while (pow2 * 2 <= size) pow2 *= 2;
  const u64 rest = size - pow2;
  // The sum of the part past the largest power of two counts P / rest times
  // whole and once more up to P % rest (snes_rom_image_checksum).
  const u64 rest_prefix = rest ? pow2 % rest : 0;
  // These may wrap on a large image. Only the low 16 bits of the result are kept, and wrapping at
  // 32 bits leaves those right.
  u32 sum_pow2 = 0, sum_rest = 0, sum_prefix = 0;
  StreamHash<8> sha256 = {sha256_block,
                          {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
                           0x1f83d9ab, 0x5be0cd19}};
  StreamHash<5> sha1 = {sha1_block, {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}};
  // Starts as all ones and is inverted when printed, as CRC-32 requires.
  u32 crc = 0xFFFFFFFFu;
  u8 raw[8] = {};
  size_t raw_size = 0;
  std::vector<u8> head;
  head.reserve(kHeadBytes);
  std::vector<u8> chunk(1 << 16);
  u64 at = 0;  // file offset
  for (;;) {
    const size_t got = fread(chunk.data(), 1, chunk.size(), f);
    if (got == 0) break;
    // Collects the first 8 bytes even if they arrive over several short reads; the longest archive
    // signature tested has 6.
    for (size_t i = 0; i < got && at + i < sizeof raw; i++) raw[raw_size++] = chunk[i];
    size_t from = 0;
    // A short read may end inside the copier header: after 300 bytes, the next chunk still drops
    // 212.
    if (at < skip) from = size_t(std::min<u64>(skip - at, got));
    const u8 *p = chunk.data() + from;
    const size_t n = got - from;
    // Wraps below zero when the chunk lies wholly inside the copier header, but the test of `n`
    // leaves before it is used.
    const u64 pos = at + from - skip;  // image offset of p[0]
    at += got;
    if (!n) continue;
    sha256.add(p, n);
    sha1.add(p, n);
    crc = crc32_update(crc, p, n);
    if (head.size() < kHeadBytes)
      head.insert(head.end(), p, p + std::min(n, kHeadBytes - head.size()));
    for (size_t i = 0; i < n; i++) {
      const u64 o = pos + i;
      if (o < pow2) {
        sum_pow2 += p[i];
      } else {
        sum_rest += p[i];
        if (o - pow2 < rest_prefix) sum_prefix += p[i];
      }
    }
  }
  // A zero read ends the loop on an error as well as at the end of the file. A total other than
  // `file_size` means the file changed meanwhile, so the digests and sums are not used.
  if (ferror(f) || at != file_size) return SNES_ROM_UNREADABLE;
  *read_ok = true;
  u8 digest[32];
  sha256.finish(digest);
  hex_lower(digest, 32, id->sha256);
  sha1.finish(digest);
  hex_lower(digest, 20, id->sha1);
  snprintf(id->crc32, sizeof id->crc32, "%08X", ~crc);
  // For 28 MiB the power of two is 16 and the rest 12, so the rest counts once whole (16 / 12) and
  // its first 4 MiB once more. For 24 MiB the rest of 8 counts twice, with no prefix.
  const u16 sum = u16(sum_pow2 + (rest ? u32(pow2 / rest) * sum_rest + sum_prefix : 0));
  const ImageFacts img = {raw, raw_size, head.data(), head.size(), size_t(size), &sum};
  return judge_image(img, catalog, count, expected_sha256, title, hint, id, message, message_size);
}

}  // namespace

const char *snes_rom_archive_kind(const u8 *raw, size_t size) {
  if (!raw) return nullptr;
  // Besides the usual start, "PK" 5 6 opens an empty ZIP and "PK" 7 8 a split one.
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
  // A buffer with no terminator within `size` gives `len` equal to `size`, and the next test then
  // leaves it alone.
  size_t len = strnlen(buf, size);
  if (len + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  // Cuts what does not fit and still terminates: with "abcdefg" in 10 bytes, two more characters
  // go in.
  vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
}

int snes_rom_revision_find_sha256(const SnesRomRevision *catalog, int count, const char *sha256) {
  if (!catalog || !sha256) return -1;
  for (int i = 0; i < count; i++)
    if (has_text(catalog[i].sha256) && hex_equal(catalog[i].sha256, sha256)) return i;
  return -1;
}

// Every digest the row carries must match, and one the caller did not give counts as a mismatch. A
// row with only a CRC-32 matches on that alone; a row with no digest matches nothing.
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

// Expects the image without a copier header, unlike snes_rom_header_name, which skips one itself.
// `out` is emptied even when no header is found.
bool snes_rom_describe_header(const u8 *image, size_t size, char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  HeaderInfo h;
  if (!image || !out || !out_size || !read_header(image, size, size, nullptr, &h)) return false;
  describe_long(h, out, out_size);
  return true;
}

bool snes_rom_describe_header_short(const u8 *image, size_t size, char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  HeaderInfo h;
  if (!image || !out || !out_size || !read_header(image, size, size, nullptr, &h)) return false;
  describe_short(h, out, out_size);
  return true;
}

bool snes_rom_header_name(const u8 *image, size_t size, char *title, size_t title_size,
                          const char **region) {
  if (title && title_size) title[0] = 0;
  if (region) *region = nullptr;
  // Must come before the read, since a copier header moves every header offset by 512.
  if (image && size % 1024 == 512) image += 512, size -= 512;
  HeaderInfo h;
  if (!image || !title || !title_size || !read_header(image, size, size, nullptr, &h)) return false;
  snprintf(title, title_size, "%s", h.title);
  if (region) *region = h.region;
  // The title may still be empty here, when the header's holds no printable ASCII.
  return true;
}

i32 snes_rom_identity_check_image(const u8 *raw, size_t raw_size, const SnesRomRevision *catalog,
                                  int count, const char *expected_sha256, const char *title,
                                  const char *hint, SnesRomIdentity *identity, char *message,
                                  size_t message_size) {
  SnesRomIdentity local;
  SnesRomIdentity *id = identity ? identity : &local;
  memset(id, 0, sizeof *id);
  // Zero would name the first catalog row, so "no match" needs its own value after the memset.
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
  // A file of 1049088 bytes is hashed as its last 1048576, so a dump has the same digests with or
  // without the copier header.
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
  const ImageFacts img = {raw, raw_size, image, size, size, nullptr};
  return judge_image(img, catalog, count, expected_sha256, title, hint, id, message, message_size);
}

i32 snes_rom_identity_check_file(const char *path, const SnesRomRevision *catalog, int count,
                                 const char *expected_sha256, const char *title, const char *hint,
                                 SnesRomIdentity *identity, char *message, size_t message_size) {
  if (message && message_size) message[0] = 0;
  // With nothing to compare against, the file is not even opened: the digests stay empty, whereas
  // the image check would still compute them.
  if (!has_text(expected_sha256)) {
    if (identity) {
      memset(identity, 0, sizeof *identity);
      identity->catalog_index = -1;
    }
    return SNES_ROM_EXPECTED;
  }
  u8 *data = nullptr;
  long size = -1;
  // Only a regular file is read: a folder opens for reading here and tells a
  // nonsense size. One larger than any cartridge (16 MiB and a copier header)
  // is not held in memory but taken in pieces.
  constexpr u64 kReadCap = (u64(16) << 20) + 512;
  // Opened once, without waiting: what is judged is the file that was
  // opened, and a pipe at the name cannot hold the check up.
  FILE *f = rtl_open_regular(path);
  struct stat st;
  // Asks the open descriptor, not the path, so the size belongs to the file that will be read.
  const bool regular = f && fstat(fileno(f), &st) == 0;
  bool ok = false;
  if (regular && u64(st.st_size) > kReadCap) {
    SnesRomIdentity local;
    SnesRomIdentity *id = identity ? identity : &local;
    memset(id, 0, sizeof *id);
    id->catalog_index = -1;
    const i32 status = check_oversized(f, u64(st.st_size), catalog, count, expected_sha256, title,
                                       hint, id, message, message_size, &ok);
    // On a failed read control falls through: the size test below cannot pass, so the file is
    // closed and reported as unreadable, and a caller's half-filled identity is wiped.
    if (ok) {
      fclose(f);
      return status;
    }
  }
  // The size is measured again and held to the cap again, because the file may have grown since
  // fstat.
  if (regular && u64(st.st_size) <= kReadCap && fseek(f, 0, SEEK_END) == 0 &&
      (size = ftell(f)) >= 0 && u64(size) <= kReadCap && fseek(f, 0, SEEK_SET) == 0) {
    // The extra byte keeps the request above zero, so an empty file still yields a buffer and
    // reaches the image check, which reports it as empty.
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
  // Nothing in the identity points into this buffer: digests are copied as text, and the archive
  // kind is a string literal.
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
  // With six bytes 1 to 6 the first four give 10, then 5 6 5 6 give 22, so the sum is 32. Testing
  // `rest` first avoids a division by zero when the size is a power of two.
  for (size_t j = 0; rest && j < pow2; j++) sum += image[pow2 + j % rest];
  return u16(sum);
}
