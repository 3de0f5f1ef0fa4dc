// The Genesis runtime's input sections in its settings file: per player one
// key and one pad control for each of the six-button pad's twelve buttons.
// Only the keys of one player's section are rewritten; every other line of
// the runtime's settings stays.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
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

const char *file(const char *path) {
  return path && *path ? path : "settings.ini";
}

void default_player(int p) {
  for (int b = 0; b < 12; b++) {
    s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
    s_pad[p][b] = {1, kGenDefaultPadButton[b], 0};
  }
}

void strip_end(char *s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
    s[--n] = 0;
}

char *skip_blanks(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

void load(const char *path) {
  for (int p = 0; p < 4; p++) default_player(p);
  s_init = 1;
  bool missing = false;
  FILE *f = lm_open_store_file(file(path), "Genesis controls", &missing);
  if (!f) return;
  char buf[512];
  int player = -1;
  while (fgets(buf, sizeof buf, f)) {
    strip_end(buf);
    char *line = skip_blanks(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char *close = strchr(line, ']');
      if (!close) continue;
      *close = 0;
      const char *name = line + 1;
      player = -1;
      if (!strncmp(name, "input.p", 7) && name[7] >= '1' && name[7] <= '4' && !name[8])
        player = name[7] - '1';
      continue;
    }
    char *eq = strchr(line, '=');
    if (!eq || player < 0) continue;
    *eq = 0;
    char *key = line;
    strip_end(key);
    char *value = skip_blanks(eq + 1);
    strip_end(value);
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
  fclose(f);
}

void ensure(const char *path) {
  if (!s_init) load(path);
}

// The key of a line ("key.A" or "pad.A"), then optional blanks and "=".
bool sets(const std::string &line, const std::string &key) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  if (line.compare(i, key.size(), key) != 0) return false;
  i += key.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i < line.size() && line[i] == '=';
}

bool blank(const std::string &line) {
  return line.find_first_not_of(" \t") == std::string::npos;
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
  std::vector<std::string> file_lines;
  if (!lm_read_for_edit(file(path), &text)) return;  // left as it is
  {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? text.size() : nl + 1;
      while (!line.empty() && line.back() == '\r') line.pop_back();
      file_lines.push_back(line);
    }
  }
  size_t start = file_lines.size();
  for (size_t i = 0; i < file_lines.size(); i++) {
    size_t b = file_lines[i].find_first_not_of(" \t");
    if (b != std::string::npos && file_lines[i].compare(b, strlen(header), header) == 0) {
      start = i;
      break;
    }
  }
  if (start == file_lines.size()) {
    if (!file_lines.empty() && !file_lines.back().empty()) file_lines.push_back("");
    file_lines.push_back(header);
    for (auto &l : lines) file_lines.push_back(l.second);
  } else {
    for (auto &l : lines) {
      size_t end = start + 1;
      while (end < file_lines.size()) {
        size_t b = file_lines[end].find_first_not_of(" \t");
        if (b != std::string::npos && file_lines[end][b] == '[') break;
        end++;
      }
      bool done = false;
      for (size_t i = start + 1; i < end && !done; i++)
        if (sets(file_lines[i], l.first)) {
          file_lines[i] = l.second;
          done = true;
        }
      if (done) continue;
      size_t insert = start + 1;
      for (size_t i = start + 1; i < end; i++)
        if (!blank(file_lines[i])) insert = i + 1;
      file_lines.insert(file_lines.begin() + long(insert), l.second);
    }
  }
  std::string out;
  for (const std::string &line : file_lines) out += line + "\n";
  rtl_replace_file(file(path), out.data(), out.size());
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
