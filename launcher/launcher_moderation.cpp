#include "launcher/launcher_moderation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/file_replace.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "launcher/launcher_util.h"

namespace {

VezodoModerationEntry s_entries[kVezodoModerationMax];
int s_count;
bool s_loaded;
std::string s_path;
// The file on disk holds lines the list could not take: keep a copy of it
// before the first rewrite.
bool s_keep_backup;
// The file exists but could not be read: never replace it.
bool s_unreadable;

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof kHeader - 1 == 561, "the list file's header is 561 bytes");

bool usable_id(const char *id) {
  return id && *id;
}

// Whether a text, as much of it as a field of `size` bytes keeps, would
// break its line in the file: read back, its lines would be entries and
// sections the player never made.
bool breaks_kept_line(const char *text, size_t size) {
  return text && text_breaks_line(std::string_view(text).substr(0, size - 1));
}

int find(const char *id) {
  for (int i = 0; i < s_count; i++)
    if (!strcmp(s_entries[i].account_id, id)) return i;
  return -1;
}

// Blanks before a line, blanks and line ends after it.
std::string_view trim_line(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && text_is_blank(s[b])) b++;
  while (e > b && (text_is_blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) e--;
  return s.substr(b, e - b);
}

void read_file(FILE *f) {
  int level = 0;
  bool skipped = false;
  // A line longer than the buffer arrives in pieces, each read as a line.
  char buf[512];
  while (fgets(buf, sizeof buf, f)) {
    const std::string_view line = trim_line(buf);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      if (!level) skipped = true;
      continue;
    }
    if (!level) {
      skipped = true;
      continue;
    }
    if (s_count == kVezodoModerationMax) {
      skipped = true;
      break;
    }
    // A line is an account id, with its label after an optional '='.
    const size_t eq = line.find('=');
    const std::string_view id = trim_line(line.substr(0, eq));
    const std::string label(eq == line.npos ? "" : trim_line(line.substr(eq + 1)));
    if (id.empty() || id.size() > 39) {
      skipped = true;
      continue;
    }
    VezodoModerationEntry &e = s_entries[s_count++];
    safe_copy(e.account_id, sizeof e.account_id, std::string(id).c_str());
    safe_copy(e.label, sizeof e.label, label.c_str());
    e.level = level;
  }
  // Nothing is said: a file read only in part is never rewritten, and one
  // with lines the list could not take is kept as <name>.bak first.
  if (ferror(f))
    s_unreadable = true;
  else if (skipped)
    s_keep_backup = true;
}

void append_section(std::string &out, int level, const char *name) {
  bool any = false;
  for (int i = 0; i < s_count; i++) {
    if (s_entries[i].level != level) continue;
    if (!any) out += std::string("\n[") + name + "]\n";
    any = true;
    out += s_entries[i].account_id;
    out += " = ";
    out += s_entries[i].label;
    out += '\n';
  }
}

}  // namespace

void vezodo_moderation_load(const char *directory) {
  s_count = 0;
  s_loaded = true;
  s_keep_backup = s_unreadable = false;
  // The whole name, however long the folder: a cut one names another file.
  s_path = std::string(directory && *directory ? directory : ".") + "/moderation.ini";
  // A regular file only: a pipe or a device at the name is never waited on,
  // and is never replaced.
  FILE *f = rtl_open_regular(s_path.c_str());
  if (!f) {
    if (errno != ENOENT) s_unreadable = true;
    return;
  }
  read_file(f);
  fclose(f);
}

int vezodo_moderation_save() {
  if (!s_loaded || s_unreadable) return -1;
  std::string out(kHeader, sizeof kHeader - 1);
  append_section(out, 1, "ignored");
  append_section(out, 2, "blocked");
  // Saved as every settings file is: replaced whole by rename, so a failed
  // write never leaves half a list behind, or written where it stands
  // where that cannot be done (never over lines kept only in the backup).
  // A list that cannot be written stays changed in memory only.
  if (!settings_file_publish(s_path.c_str(), out.data(), out.size(), nullptr,
                             s_keep_backup ? RTL_REPLACE_KEEP_BACKUP : 0))
    return -1;
  s_keep_backup = false;
  return 0;
}

int vezodo_moderation_level(const char *account_id) {
  if (!usable_id(account_id)) return 0;
  int i = find(account_id);
  return i < 0 ? 0 : s_entries[i].level;
}

int vezodo_moderation_is_ignored(const char *account_id) {
  return vezodo_moderation_level(account_id) != 0;
}

int vezodo_moderation_is_blocked(const char *account_id) {
  return vezodo_moderation_level(account_id) == 2;
}

void vezodo_moderation_set(const char *account_id, const char *label, int level) {
  if (!usable_id(account_id)) return;
  // Refused as the pad-profile names are, whatever the level: nothing changes.
  if (breaks_kept_line(account_id, sizeof VezodoModerationEntry::account_id)) return;
  // The label only makes the file readable: one that would break its line is
  // no label, so the account can still be listed, moved or removed (a kept
  // entry keeps the label it has).
  if (breaks_kept_line(label, sizeof VezodoModerationEntry::label)) label = nullptr;
  int i = find(account_id);
  if (i >= 0) {
    if (level == 0) {
      s_entries[i] = s_entries[--s_count];
    } else {
      if (label && *label) safe_copy(s_entries[i].label, sizeof s_entries[i].label, label);
      s_entries[i].level = level;
    }
    vezodo_moderation_save();
    return;
  }
  if (level == 0 || s_count == kVezodoModerationMax) return;
  VezodoModerationEntry &e = s_entries[s_count++];
  safe_copy(e.account_id, sizeof e.account_id, account_id);
  safe_copy(e.label, sizeof e.label, label);
  e.level = level;
  vezodo_moderation_save();
}

int vezodo_moderation_count() {
  return s_count;
}

int vezodo_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size,
                          int *level) {
  if (index < 0 || index >= s_count) return 0;
  const VezodoModerationEntry &e = s_entries[index];
  if (id && id_size) safe_copy(id, id_size, e.account_id);
  if (label && label_size) safe_copy(label, label_size, e.label);
  if (level) *level = e.level;
  return 1;
}

int vezodo_moderation_blocked_list(char *out, size_t size) {
  bool writing = out && size > 0;
  if (writing) out[0] = 0;
  size_t total = 0, written = 0;
  for (int i = 0; i < s_count; i++) {
    if (s_entries[i].level != 2) continue;
    size_t n = strlen(s_entries[i].account_id);
    size_t sep = total ? 1 : 0;
    if (writing && written == total && written + sep + n + 1 <= size) {
      if (sep) out[written] = ';';
      memcpy(out + written + sep, s_entries[i].account_id, n + 1);
      written += sep + n;
    } else {
      writing = false;
    }
    total += sep + n;
  }
  return int(total);
}
