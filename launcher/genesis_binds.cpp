// The Genesis runtime's input sections in its settings file: per player one
// key and one pad control for each of the six-button pad's twelve buttons.
// Only the keys of one player's section are rewritten; every other line of
// the runtime's settings stays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/console_binds.h"
#include "launcher/launcher_util.h"

namespace {

struct Pad {
  int kind, code, sign;
};

const char *const kGenKeyName[12] = {"Up", "Down",  "Left", "Right", "A", "B",
                                     "C",  "Start", "X",    "Y",     "Z", "Mode"};
constexpr int kGenDefaultPadButton[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
constexpr int kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};

int s_key[4][12];
Pad s_pad[4][12];
int s_init;

// Names keep their case; a '[' line without ']' changes no section; lines,
// keys and values lose spaces and tabs (a line also its carriage returns),
// no other white space.
constexpr IniRules kGenesisRules{.exact_sections = true,
                                 .exact_keys = true,
                                 .open_header = IniOpenHeader::kNotAHeader,
                                 .blanks = " \t"};

const char *file(const char *path) {
  return path && *path ? path : "settings.ini";
}

void default_player(int p) {
  for (int b = 0; b < 12; b++) {
    s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
    s_pad[p][b] = {1, kGenDefaultPadButton[b], 0};
  }
}

void load(const char *path) {
  for (int p = 0; p < 4; p++) default_player(p);
  s_init = 1;
  bool missing = false;
  IniText ini;
  if (!lm_read_store_ini(file(path), "Genesis controls", &missing, &ini, kGenesisRules)) return;
  for (const IniLine &line : ini.lines) {
    const char *name = line.section.c_str();
    if (line.kind != IniLineKind::kEntry || strncmp(name, "input.p", 7) != 0 || name[7] < '1' ||
        name[7] > '4' || name[8])
      continue;
    const int player = name[7] - '1';
    const char *key = line.name.c_str(), *value = line.value.c_str();
    for (int b = 0; b < 12; b++) {
      if (!strncmp(key, "key.", 4) && !strcmp(key + 4, kGenKeyName[b])) {
        s_key[player][b] = atoi(value);
      } else if (!strncmp(key, "pad.", 4) && !strcmp(key + 4, kGenKeyName[b])) {
        Pad pad = {0, 0, 0};
        if (!strncmp(value, "button:", 7)) {
          pad = {1, atoi(value + 7), 0};
        } else if (!strncmp(value, "axis:", 5)) {
          const char *last = strrchr(value, ':');
          pad = {2, atoi(value + 5), last[1] == '-' ? -1 : 1};
        }
        s_pad[player][b] = pad;
      }
    }
  }
}

void ensure(const char *path) {
  if (!s_init) load(path);
}

void gen_write_player(const char *path, int p) {
  std::vector<std::pair<std::string, std::string>> lines;
  char buf[64];
  for (int b = 0; b < 12; b++) {
    snprintf(buf, sizeof buf, "key.%s = %d", kGenKeyName[b], s_key[p][b]);
    lines.push_back({std::string("key.") + kGenKeyName[b], buf});
  }
  for (int b = 0; b < 12; b++) {
    const Pad &pad = s_pad[p][b];
    if (pad.kind == 1)
      snprintf(buf, sizeof buf, "pad.%s = button:%d", kGenKeyName[b], pad.code);
    else if (pad.kind == 2)
      snprintf(buf, sizeof buf, "pad.%s = axis:%d:%c", kGenKeyName[b], pad.code,
               pad.sign < 0 ? '-' : '+');
    else
      snprintf(buf, sizeof buf, "pad.%s = none", kGenKeyName[b]);
    lines.push_back({std::string("pad.") + kGenKeyName[b], buf});
  }
  char header[32];
  snprintf(header, sizeof header, "[input.p%d]", p + 1);
  std::string text;
  if (!lm_read_for_edit(file(path), &text)) return;  // left as it is
  std::vector<std::string> file_lines = lm_split_lines(text);
  for (std::string &line : file_lines)
    while (!line.empty() && line.back() == '\r') line.pop_back();
  const auto after_blanks = [](const std::string &line) {
    return std::string_view(line).substr(std::min(line.find_first_not_of(" \t"), line.size()));
  };
  size_t head = 0;
  while (head < file_lines.size() &&
         after_blanks(file_lines[head]).substr(0, strlen(header)) != header)
    head++;
  if (head == file_lines.size()) {
    if (!file_lines.empty() && !file_lines.back().empty()) file_lines.push_back("");
    file_lines.push_back(header);
    for (auto &l : lines) file_lines.push_back(l.second);
  } else {
    // The body runs to the next header the reader takes as one: a '[' line
    // without ']' opens no section for the reader, so it ends none here.
    size_t end = head + 1;
    for (; end < file_lines.size(); end++) {
      const std::string_view line = after_blanks(file_lines[end]);
      if (!line.empty() && line[0] == '[' && line.find(']') != std::string_view::npos) break;
    }
    for (auto &l : lines) {
      size_t at = head + 1;
      while (at < end && !lm_line_sets_key(file_lines[at], l.first)) at++;
      if (at < end) {
        file_lines[at] = l.second;
        continue;
      }
      size_t last = end;
      while (last > head + 1 && after_blanks(file_lines[last - 1]).find_first_not_of(" \t\r") ==
                                    std::string_view::npos)
        last--;
      file_lines.insert(file_lines.begin() + long(last), l.second);
      end++;
    }
  }
  lm_write_store(file(path), lm_join_lines(file_lines));
}

bool valid(int player, int button) {
  return player >= 0 && player < 4 && button >= 0 && button < 12;
}

}  // namespace

void prv_genesis_binds_init(const char *path) {
  load(path);
}

int prv_genesis_binds_get_key(const char *path, int player, int button) {
  if (!valid(player, button)) return 0;
  ensure(path);
  return s_key[player][button];
}

void prv_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out,
                               int *code_out, int *sign_out) {
  Pad pad = {0, 0, 0};
  if (valid(player, button)) {
    ensure(path);
    pad = s_pad[player][button];
  }
  if (kind_out) *kind_out = pad.kind;
  if (code_out) *code_out = pad.code;
  if (sign_out) *sign_out = pad.sign;
}

void prv_genesis_binds_set_key(const char *path, int player, int button, int code) {
  if (!valid(player, button)) return;
  ensure(path);
  s_key[player][button] = code;
  gen_write_player(path, player);
}

void prv_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code,
                               int direction) {
  if (!valid(player, button)) return;
  ensure(path);
  s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

void prv_genesis_binds_reset(const char *path, int player) {
  if (player < 0 || player > 3) return;
  ensure(path);
  default_player(player);
  gen_write_player(path, player);
}

void prv_genesis_binds_reset_for_test() {
  s_init = 0;
}
