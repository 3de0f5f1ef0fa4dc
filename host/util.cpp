/*
 * Helpers that cut up configuration text, read whole files, grow byte arrays and look up entries
 * in packed tables. The text splitters work in place: they write nulls into the caller's buffer
 * and return pointers into it, so it has to be writable and outlive the pieces. Their cursor moves
 * past each piece and turns null at the end of the text. The table lookups likewise return places
 * inside the caller's blob, not copies. Where memory runs out the code calls Die and relies on it
 * not returning.
 */
#include "host/util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/config_files.h"
#include "base/file_replace.h"
#include "base/rom_patch.h"
#include "base/text.h"
#include "host/post_mortem.h"

namespace {

inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// The largest image ApplyBps builds.
constexpr size_t kBpsMaxTarget = size_t(1) << 32;

}  // namespace

// Blanks are skipped before a piece but kept after it. With ',' the text "a, b" gives "a", "b",
// then null; "a," gives "a", an empty piece, then null.
char *NextDelim(char **cursor, int delim) {
  char *s = *cursor;
  if (!s) return nullptr;
  while (is_blank(*s)) s++;
  char *end = strchr(s, delim);
  if (end) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return s;
}

// The line is cut at its newline before '#' is searched for, so a comment can't reach into the
// next line. Trimming comes last and also removes the blanks before a comment: "x = 1 # note"
// gives "x = 1". A blank line returns an empty string, as null means the text has ended.
char *NextLineStripComments(char **cursor) {
  char *s = *cursor;
  if (!s) return nullptr;
  char *nl = strchr(s, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  char *hash = strchr(s, '#');
  if (hash) *hash = 0;
  size_t n = strlen(s);
  while (n > 0 && (is_blank(s[n - 1]) || s[n - 1] == '\r')) s[--n] = 0;
  while (is_blank(*s)) s++;
  return s;
}

char *NextPossiblyQuotedString(char **cursor) {
  char *s = *cursor;
  if (!s) return nullptr;
  std::string_view rest(s);
  const std::string_view word = text_next_possibly_quoted(&rest);
  // The view is read-only, so its offset is applied to s to get a writable pointer to the same
  // place.
  char *token = s + (word.data() - s);
  token[word.size()] = 0;  // on the mark that ended it, or on the final NUL
  *cursor = s + (rest.data() - s);
  return token;
}

// The first '=' splits, so a value may hold more of them. "Volume = 80" leaves "Volume" in line
// and returns "80"; without '=' the line stays untouched.
char *SplitKeyValue(char *line) {
  char *eq = strchr(line, '=');
  if (!eq) return nullptr;
  char *k = eq;
  while (k > line && is_blank(k[-1])) k--;
  *k = 0;
  char *v = eq + 1;
  while (is_blank(*v)) v++;
  return v;
}

bool StringEqualsNoCase(const char *a, const char *b) {
  for (;; a++, b++) {
    if (fold(*a) != fold(*b)) return false;
    // Both characters match here, so one null test covers both strings; a shorter string has
    // already failed against the other's next character.
    if (!*a) return true;
  }
}

const char *StringStartsWithNoCase(const char *text, const char *prefix) {
  for (; *prefix; text++, prefix++) {
    if (fold(*text) != fold(*prefix)) return nullptr;
  }
  return text;
}

const char *SkipPrefix(const char *text, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  const std::string full = config_include_path(path, name);
  char *out = (char *)malloc(full.size() + 1);
  if (!out) Die("malloc failed");
  memcpy(out, full.c_str(), full.size() + 1);
  return out;
}

void StrSet(char **dst, const char *text) {
  char *copy = strdup(text);
  // The copy is made before the old string is freed, so text may point into *dst.
  if (!copy) Die("malloc failed");
  free(*dst);
  *dst = copy;
}

u8 *ReadWholeFile(const char *path, size_t *length) {
  // Only a regular file: a pipe or a device under the name would hold the
  // program up (a folder cannot be read either).
  FILE *f = rtl_open_regular(path);
  if (!f) return nullptr;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || size > INT_MAX || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  u8 *buf = (u8 *)malloc(size_t(size) + 1);
  if (!buf) Die("malloc failed");
  if (size > 0 && fread(buf, 1, size_t(size), f) != size_t(size)) Die("fread failed");
  // The extra byte lets callers treat the contents as a C string; it isn't counted in *length. An
  // empty file therefore still returns a buffer, unlike one that can't be opened.
  buf[size] = 0;
  fclose(f);
  if (length) *length = size_t(size);
  return buf;
}

// With out given, the result tells whether the word was known. With out null it is the truth value
// itself, so false words and unknown ones both return 0.
int ParseBool(const char *text, bool *out) {
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  for (const char *w : kFalse) {
    if (StringEqualsNoCase(text, w)) {
      if (out) *out = false;
      return out ? 1 : 0;
    }
  }
  for (const char *w : kTrue) {
    if (StringEqualsNoCase(text, w)) {
      if (out) *out = true;
      return 1;
    }
  }
  return 0;
}

void ByteArray_Resize(ByteArray *arr, size_t new_size) {
  if (new_size > arr->capacity) {
    // Growing by half keeps small appends from reallocating each time: a capacity of 100 becomes
    // at least 158.
    size_t grown = arr->capacity + arr->capacity / 2 + 8;
    size_t cap = new_size > grown ? new_size : grown;
    u8 *data = (u8 *)realloc(arr->data, cap);
    if (!data) Die("memory allocation failed");
    arr->data = data;
    arr->capacity = cap;
  }
  arr->size = new_size;
}

void ByteArray_AppendData(ByteArray *arr, const void *data, size_t length) {
  // The old size is saved first because the resize overwrites it; arr->data is read only
  // afterwards because the block may move.
  size_t at = arr->size;
  ByteArray_Resize(arr, at + length);
  if (length) memcpy(arr->data + at, data, length);
}

void ByteArray_Destroy(ByteArray *arr) {
  free(arr->data);
  arr->data = nullptr;
  arr->size = arr->capacity = 0;
}

// The last two bytes describe the table: 0x8000 selects two-byte offsets over four-byte ones, and
// the low 12 bits give their count. Item 0 starts right after the offsets, and each offset marks
// where the next item starts, so count offsets divide count + 1 items. With trailer 0x8002 and
// offsets 3 and 5, the table takes 4 bytes and item 1 is bytes 7 and 8.
MemBlk FindIndexInMemblk(MemBlk blob, size_t index) {
  const MemBlk empty = {nullptr, 0};
  if (!blob.ptr || blob.size < 2) return empty;
  u32 trailer = get_le(blob.ptr + blob.size - 2, 2);
  size_t data_end = blob.size - 2;
  size_t count;
  if (trailer & 0x4000) {
    if (blob.size < 4) return empty;
    count = get_le(blob.ptr + blob.size - 4, 2);
    size_t highest = trailer & 0x0FFF;
    size_t entry = count < 256 ? 1 : 2;
    size_t remap_size = (highest + 1) * entry;
    if (index > highest || remap_size > blob.size - 4) return empty;
    data_end = blob.size - 4 - remap_size;
    // With 0x4000 set, index first goes through a map stored ahead of the last four bytes. The
    // mapped number comes from the data, so it still has to pass the count check below.
    index = get_le(blob.ptr + data_end + index * entry, int(entry));
  } else {
    count = trailer & 0x0FFF;
  }
  size_t width = (trailer & 0x8000) ? 2 : 4;
  size_t table = count * width;
  if (index > count || table > data_end) return empty;
  size_t start = index == 0 ? table : table + get_le(blob.ptr + (index - 1) * width, int(width));
  size_t end = index == count ? data_end : table + get_le(blob.ptr + index * width, int(width));
  if (end > data_end || start > end) return empty;
  return {blob.ptr + start, end - start};
}

// The blob holds a two-byte count n, n three-byte range starts, then n three-byte offsets. The
// search needs the starts in ascending order.
const u8 *FindAddrInMemblk(MemBlk blob, u32 addr) {
  if (!blob.ptr || blob.size < 2) return nullptr;
  size_t n = get_le(blob.ptr, 2);
  if (blob.size < 6 * n + 2) return nullptr;
  const u8 *starts = blob.ptr + 2;
  const u8 *offsets = starts + 3 * n;
  size_t lo = 0, hi = n;  // first range whose start is above addr
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (get_le(starts + 3 * mid, 3) <= addr)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  size_t range = lo - 1;
  // Offsets count from the start of the blob. With starts 0x8000 and 0x9000, address 0x9010 picks
  // range 1 and lands 0x10 past its offset. No range length is stored, so only the end of the blob
  // limits the last one.
  size_t pos = size_t(get_le(offsets + 3 * range, 3)) + (addr - get_le(starts + 3 * range, 3));
  return pos < blob.size ? blob.ptr + pos : nullptr;
}

u8 *ApplyBps(const u8 *src, size_t src_size, const u8 *patch, size_t patch_size, size_t *out_size) {
  PatchOutput out;
  patch_apply_bps(src, src_size, patch, patch_size, kBpsMaxTarget, &out, out_size);
  return out.data;
}
