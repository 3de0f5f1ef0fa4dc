// The player's settings files (config.ini, config.local.ini, keybinds.ini,
// rom.cfg and the launcher's small INI files): the one rule for reading one
// whole, and the guard that keeps a file the program refused to read from
// being written over by any writer. Settings are a few KiB and take any
// bytes; a file that is too large, not a regular file or unreadable is not
// this program's to rewrite: whatever a writer holds for it came from the
// defaults, not from the player's lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kSettingsFileMaxBytes = size_t(1) << 20;

enum class SettingsRead { kRead, kMissing, kRefused };

// Reads the file whole into *text. kMissing (text empty) when nothing is at
// the name. kRefused, with the reason in *why ("2097152 bytes is too large
// for a settings file", "not a regular file", "Permission denied"), when it
// cannot be read; the refusal is remembered for the rest of the process.
SettingsRead settings_file_read(const char *path, std::string *text, std::string *why = nullptr);

// Whether a writer may replace the file: false, with the reason ("it could
// not be read (...), so it is left unchanged"), for a file refused by a read
// in this process (while it stays the same file) or one that would be
// refused now. A missing file may be written. A file judged
// before is not read again while its stamp (inode, size, modification time)
// is unchanged.
bool settings_file_writable(const char *path, std::string *why = nullptr);

// Publishes the bytes as the file, the one way every settings file and
// store is saved (rtl_publish_file, with `flags`): replaced whole by rename,
// or where that cannot be done, written where it stands as a plain
// truncating write would: a file in a folder where no temporary file can be
// made (one that cannot be written), or over which the rename is refused, is
// truncated and written in place, and a symbolic link that names a missing
// file is a missing file, created where it points. Only a regular file takes
// the bytes in place: a pipe or a device is never waited on or fed. With
// RTL_REPLACE_KEEP_BACKUP a file that exists is never written in place,
// where no backup could be kept; with RTL_REPLACE_NEW_ONLY it is never
// written at all (a dangling link is still created where it points).
// False with the reason otherwise. No reading guard: see settings_file_write.
bool settings_file_publish(const char *path, const void *data, size_t size,
                           std::string *why = nullptr, unsigned flags = 0);

// Publishes the text as the file (settings_file_publish) when it is writable
// as above; false with the reason otherwise.
bool settings_file_write(const char *path, const std::string &text, std::string *why = nullptr);

// Publishes `value` as the file's one line (rom.cfg's path), as
// settings_file_write does; refused, with the reason, when the value breaks
// the line (text_breaks_line), which would make it two lines or a different
// path when read back.
bool settings_file_write_line(const char *path, std::string_view value, std::string *why = nullptr);
// The reason settings_file_write_line gives for such a value.
constexpr const char *kSettingsLineHoldsBreak = "its path holds a line break";

// Test access: forgets the verdicts remembered so far and zeroes the count
// of files opened for reading.
void settings_file_forget_refusals_for_test();
unsigned settings_file_opens_for_test();
