// The Genesis runtime's input sections in its settings file: per player one
// key and one pad control for each of the six-button pad's twelve buttons.
// Only the keys of one player's section are rewritten; every other line of
// the runtime's settings stays.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
  if (!lm_read_store_ini(file(path), &missing, &ini, kGenesisRules)) return;
  for (const IniLine &line : ini.lines) {
    // Names whole, as the writer finds them: "input.p1\0x" is no player's
    // section, and "key.A\0x" no button's key.
    const std::string &name = line.section;
    if (line.kind != IniLineKind::kEntry || name.size() != 8 ||
        name.compare(0, 7, "input.p") != 0 || name[7] < '1' || name[7] > '4')
      continue;
    const int player = name[7] - '1';
    const std::string_view key = line.name;
    const char *value = line.value.c_str();
    // Numbers by decimal conversion (no number gives 0); a line whose
    // number lies past the int range sets nothing.
    int number = 0;
    for (int b = 0; b < 12; b++) {
      if (key.substr(0, 4) == "key." && key.substr(4) == kGenKeyName[b]) {
        if (lm_leading_int(value, &number) != LeadingInt::kPastRange) s_key[player][b] = number;
      } else if (key.substr(0, 4) == "pad." && key.substr(4) == kGenKeyName[b]) {
        Pad pad = {0, 0, 0};
        if (!strncmp(value, "button:", 7)) {
          if (lm_leading_int(value + 7, &number) == LeadingInt::kPastRange) continue;
          pad = {1, number, 0};
        } else if (!strncmp(value, "axis:", 5)) {
          if (lm_leading_int(value + 5, &number) == LeadingInt::kPastRange) continue;
          const size_t last = line.value.rfind(':');
          pad = {2, number, value[last + 1] == '-' ? -1 : 1};
        }
        s_pad[player][b] = pad;
      }
    }
  }
}

void ensure(const char *path) {
  if (!s_init) load(path);
}

// Each of the player's 24 lines replaces the line the reader takes for its
// key (the last, in any of the player's sections), else goes after the last
// line of the player's first section, which is added when missing.
void gen_write_player(const char *path, int p) {
  std::string text;
  if (!lm_read_for_edit(file(path), &text)) return;  // left as it is
  // Carriage returns are no part of a line the reader sees; the file comes
  // back with line feeds alone.
  IniText ini = ini_text_parse(text, kGenesisRules);
  for (IniLine &line : ini.lines)
    while (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  const std::string section = "input.p" + std::to_string(p + 1);
  constexpr IniEditPolicy kPlayerLines{IniKeyMissing::kAfterLastLine,
                                       IniSectionMissing::kBlankLineBetween, IniCommented::kKeep,
                                       IniLiveLine::kLast};
  char key[32], value[32];
  for (int b = 0; b < 12; b++) {
    snprintf(key, sizeof key, "key.%s", kGenKeyName[b]);
    snprintf(value, sizeof value, "%d", s_key[p][b]);
    ini_text_set(&ini, section, key, ini_entry_line(key, value), kPlayerLines);
  }
  for (int b = 0; b < 12; b++) {
    const Pad &pad = s_pad[p][b];
    if (pad.kind == 1)
      snprintf(value, sizeof value, "button:%d", pad.code);
    else if (pad.kind == 2)
      snprintf(value, sizeof value, "axis:%d:%c", pad.code, pad.sign < 0 ? '-' : '+');
    else
      snprintf(value, sizeof value, "none");
    snprintf(key, sizeof key, "pad.%s", kGenKeyName[b]);
    ini_text_set(&ini, section, key, ini_entry_line(key, value), kPlayerLines);
  }
  lm_write_store(file(path), ini_text_render(ini));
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
