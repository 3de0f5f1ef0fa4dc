// Text and file helpers shared by the INI reader, start-up and the preset
// reader: in-place tokenizers over writable text, ASCII case-insensitive
// comparisons, whole-file reading, a boolean parser, a growable byte array,
// indexed-blob lookups and a BPS patch applier.
#pragma once

#include "base/types.h"

// Tokenizers advance *cursor and cut tokens by writing NUL bytes into the text.
char *NextDelim(char **cursor, int delim);
char *NextLineStripComments(char **cursor);
char *NextPossiblyQuotedString(char **cursor);
// Cuts the key at the first '=' (trailing blanks removed); returns the value
// with its leading blanks skipped, or null when the line has no '='.
char *SplitKeyValue(char *line);

bool StringEqualsNoCase(const char *a, const char *b);
// Pointer after the prefix, or null; an empty prefix returns text.
const char *StringStartsWithNoCase(const char *text, const char *prefix);
const char *SkipPrefix(const char *text, const char *prefix);

// Directory part of path (through its last '/' or '\\') followed by name; the
// caller frees the result.
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
void StrSet(char **dst, const char *text);

// Whole file into a NUL-terminated heap buffer the caller frees; null when the
// file does not open, is no regular file (a folder, a pipe, a device) or is
// over 2 GiB. Allocation and read failures are fatal.
u8 *ReadWholeFile(const char *path, size_t *length);

// Accepts 0/1/false/no/off/true/yes/on in any case. With out: stores 0 or 1 and
// returns whether the text was accepted. Without out: returns the value.
int ParseBool(const char *text, bool *out);

struct ByteArray {
  u8 *data;
  size_t size;
  size_t capacity;
};
void ByteArray_Resize(ByteArray *arr, size_t new_size);
void ByteArray_AppendData(ByteArray *arr, const void *data, size_t length);
void ByteArray_Destroy(ByteArray *arr);

struct MemBlk {
  const u8 *ptr;
  size_t size;
};
MemBlk FindIndexInMemblk(MemBlk blob, size_t index);
const u8 *FindAddrInMemblk(MemBlk blob, u32 addr);

// Applies a BPS patch; the caller frees the result. Null for any bad input.
u8 *ApplyBps(const u8 *src, size_t src_size, const u8 *patch, size_t patch_size, size_t *out_size);
