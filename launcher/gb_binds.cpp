// The GB runtime's keyboard entries in its preferences file: two keys per
// button, one key on one slot only.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"
#include "launcher/console_binds.h"
#include "launcher/launcher_util.h"

namespace {

const char *const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_gb_binds[8][2];
int s_gb_binds_init;

std::string entry_key(int button, int slot) {
  char buf[32];
  snprintf(buf, sizeof buf, "keyboard.%s.%d", kGbActionName[button], slot);
  return buf;
}

void set_defaults() {
  memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
}

// Holders in the order of standing: slot 0 of every button, then slot 1.
// Every non-zero key is resolved, whatever number the file gave it.
void resolve_duplicates() {
  for (int h = 0; h < 16; h++) {
    const int key = s_gb_binds[h % 8][h / 8];
    if (!key) continue;
    int winner = -1;
    bool winner_default = true;
    for (int s = 0; s < 2; s++)
      for (int b = 0; b < 8; b++) {
        if (s_gb_binds[b][s] != key) continue;
        bool is_default = kGbDefaults[b][s] == key;
        if (winner < 0 || (winner_default && !is_default)) {
          winner = s * 8 + b;
          winner_default = is_default;
        }
      }
    for (int s = 0; s < 2; s++)
      for (int b = 0; b < 8; b++)
        if (s_gb_binds[b][s] == key && s * 8 + b != winner) s_gb_binds[b][s] = 0;
  }
}

// A file of "name=value" lines and no sections; names keep their case. A
// line and a value lose spaces and tabs at their start, and a key, a value
// and a line every white-space character at their end.
constexpr IniRules kGbRules{
    .exact_sections = true, .exact_keys = true, .blanks = " \t", .end_blanks = " \t\n\v\f\r"};

void load(const char *path) {
  set_defaults();
  s_gb_binds_init = 1;
  bool missing = false;
  IniText ini;
  if (path && lm_read_store_ini(path, &missing, &ini, kGbRules)) {
    for (const IniLine &line : ini.lines) {
      if (line.kind != IniLineKind::kEntry) continue;
      const char *value = line.value.c_str();
      for (int b = 0; b < 8; b++)
        for (int s = 0; s < 2; s++) {
          if (entry_key(b, s) != line.name) continue;
          int code = 0;
          // A code past the int range is no code: the slot stays as it was.
          if (!strncmp(value, "key:", 4)) {
            if (lm_leading_int(value + 4, &code) != LeadingInt::kPastRange) s_gb_binds[b][s] = code;
          } else if (line.value == "none")
            s_gb_binds[b][s] = 0;
        }
    }
  }
  resolve_duplicates();
}

void ensure(const char *path) {
  if (!s_gb_binds_init) load(path);
}

// Each entry replaces the line of the file the reader takes for it (the
// last that sets it, wherever it stands: the file is one flat list); an
// entry no line sets goes at the end.
void gb_write_prefs(const char *path) {
  if (!path) return;
  std::string text;
  if (!lm_read_for_edit(path, &text)) return;  // left as it is
  IniText ini = ini_text_parse(text, kGbRules);
  for (int b = 0; b < 8; b++)
    for (int s = 0; s < 2; s++) {
      const std::string key = entry_key(b, s);
      char buf[64];
      if (s_gb_binds[b][s])
        snprintf(buf, sizeof buf, "%s=key:%d", key.c_str(), s_gb_binds[b][s]);
      else
        snprintf(buf, sizeof buf, "%s=none", key.c_str());
      size_t at = ini.lines.size();
      for (size_t i = 0; i < ini.lines.size(); i++)
        if (ini.lines[i].kind == IniLineKind::kEntry && ini.lines[i].name == key) at = i;
      if (at < ini.lines.size())
        ini.lines[at].text = buf;
      else
        ini.lines.push_back({buf, IniLineKind::kEntry, key, {}, {}, {}});
    }
  lm_write_store(path, ini_text_render(ini));
}

}  // namespace

void prv_gb_binds_init(const char *path) {
  load(path);
}

int prv_gb_binds_get(const char *path, int button) {
  return prv_gb_binds_get_slot(path, button, 0);
}

int prv_gb_binds_get_slot(const char *path, int button, int slot) {
  if (button < 0 || button > 7 || slot < 0 || slot > 1) return 0;
  ensure(path);
  return s_gb_binds[button][slot];
}

void prv_gb_binds_set_slot(const char *path, int button, int slot, int code) {
  if (slot < 0 || slot >= 2 || code < 0 || code >= 512 || button < 0 || button >= 8) return;
  ensure(path);
  if (code)
    for (int b = 0; b < 8; b++)
      for (int s = 0; s < 2; s++)
        if (s_gb_binds[b][s] == code) s_gb_binds[b][s] = 0;
  s_gb_binds[button][slot] = code;
  gb_write_prefs(path);
}

void prv_gb_binds_set(const char *path, int button, int code) {
  prv_gb_binds_set_slot(path, button, 0, code);
}

void prv_gb_binds_reset(const char *path) {
  ensure(path);
  set_defaults();
  gb_write_prefs(path);
}

void prv_gb_binds_reset_for_test() {
  s_gb_binds_init = 0;
}
