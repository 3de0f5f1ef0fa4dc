// Small text and file routines the launcher model shares. Every text copy is
// cut to its buffer and terminated.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/ini_text.h"
#include "base/types.h"

// Copies at most n - 1 characters of text (null counts as empty) and terminates.
void safe_copy(char *out, size_t n, const char *text);
// Appends formatted text behind the terminated content; returns the formatting
// result of the appended part, or the current length when nothing fitted.
int lm_appendf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Whole-text equality ignoring ASCII letter case; false when either is null.
bool lps_streq_ci(const char *a, const char *b);
// How a decimal conversion reads the number that starts a text (blanks, a
// sign, digits; what follows is not looked at).
enum class LeadingInt {
  kValue,      // *out holds it
  kNone,       // no digits: *out is 0, as atoi gives
  kPastRange,  // no int: atoi and "%d" would wrap it into another number
};
LeadingInt lm_leading_int(const char *text, int *out);
// The final path component (after the last '/' or '\\').
const char *lm_basename(const char *path);
// Final component without its last extension, lower-cased, at most 127 chars.
int lm_path_stem(const char *path, char out[128]);
// Reads a binding store's file whole through the settings-file module
// (base/settings_file.h), whatever bytes it holds. False when it cannot: *missing then
// tells a name with nothing at it (the store may create the file) from a file
// that is refused (the store keeps its defaults, says nothing, and never
// writes over it).
bool lm_read_store_text(const char *path, bool *missing, std::string *text);
// What is left to read of the stream, up to its end or a read error (which
// ferror then tells).
std::string lm_read_rest(FILE *f);
// Reads the store's file as above and parses it whole (base/ini_text.h);
// false when it could not be read.
bool lm_read_store_ini(const char *path, bool *missing, IniText *ini, const IniRules &rules = {});
// Reads a whole file into a new heap buffer (free with free()); an empty file
// gives a 1-byte buffer and size 0. max_size bounds the file (0: no bound
// beyond the 2 GiB the launcher handles).
bool lm_read_whole_file(const char *path, u8 **data, size_t *size, size_t max_size = 0);
// True when a regular file opens for reading.
bool lm_file_readable(const char *path);
// The executable's directory whole with a trailing '/', or empty when it
// cannot be had.
std::string lm_exe_dir();
// The folder where the launcher keeps the files that name the chosen media
// beside the program ("rom.cfg", "disc.cfg", "bios.cfg"), with a trailing
// separator: the executable's folder, unless a test moved it with
// lm_set_sidecar_dir_for_test (test processes run side by side from one
// folder and must not see each other's choices). An empty or null dir
// restores the executable's folder. Whole however long it is; empty when it
// cannot be had.
std::string lm_sidecar_dir();
void lm_set_sidecar_dir_for_test(const char *dir);
// Reads a whole text file into out; false when it does not open or read.
bool lm_read_text(const char *path, std::string *out);
// Reads a binding store's file it is about to edit in place: true with its
// text, or true with empty text when nothing is at the name yet; false, with
// nothing said, for a file the settings-file module refuses (now, or at the
// store's load while it stays the same file), which the store then leaves as
// it is.
bool lm_read_for_edit(const char *path, std::string *out);
// Publishes a binding store's edited text through the settings-file module;
// false, silently, when the file is refused or cannot be written.
bool lm_write_store(const char *path, const std::string &text);
