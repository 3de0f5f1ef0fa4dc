// The ignore and block list: lobby accounts the player chose not to hear
// from (ignored) or not to meet (blocked, which implies ignored). One list
// per process, kept in "moderation.ini" beside the launcher and rewritten
// whole on every change. The key is the lobby service's opaque account id;
// the label beside it only makes the file readable and is never matched on.
// Only the launcher's UI thread uses it.
#pragma once

#include <cstddef>

struct VezodoModerationEntry {
  char account_id[40];
  char label[64];
  int level;  // 1 ignored, 2 blocked
};

constexpr int kVezodoModerationMax = 512;

// Empties the list and reads "<directory>/moderation.ini" (null or empty
// directory: "."). A missing file is an empty list. Lines that cannot be
// used are skipped with one line on stderr, and the file is then kept as
// "moderation.ini.bak" before the first rewrite replaces it; a file that
// exists but cannot be read is never rewritten.
void vezodo_moderation_load(const char *directory);
// -1 before the first load or when the file cannot be written (the old file
// stays whole), else 0.
int vezodo_moderation_save();
int vezodo_moderation_level(const char *account_id);
int vezodo_moderation_is_ignored(const char *account_id);
int vezodo_moderation_is_blocked(const char *account_id);
// Level 0 removes the entry (the last one takes its place); an empty label
// keeps the one remembered. Every change saves; a full list refuses new ids.
// An id that would break its line in the file (text_breaks_line, as far as
// the entry keeps it) is refused: nothing changes. Such a label is taken as
// none.
void vezodo_moderation_set(const char *account_id, const char *label, int level);
int vezodo_moderation_count();
int vezodo_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size,
                          int *level);
// The blocked ids joined by ';' (whole ids only, always terminated); returns
// the length of the whole list as if it had fit.
int vezodo_moderation_blocked_list(char *out, size_t size);
