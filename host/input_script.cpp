#include "host/input_script.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "features/state_dump.h"
#include "host/desktop.h"
#include "host/game_host.h"

ScriptEntry *g_script_entries;
int g_script_count;
int g_script_index;
int g_script_phase;
i32 g_script_counter;
bool g_script_quit;
bool g_script_failed;
u32 g_script_controllers;
ScriptForcePoke *g_script_force_pokes;
int g_script_force_poke_count;
static int s_script_cap;
static int s_force_poke_cap;

namespace {

constexpr u32 kWramSize = 0x20000;
// The save slots a script may name: the twelve numbered slots, the quick
// slot (12) and three more files beside them.
constexpr i32 kScriptSlots = 16;
// The longest line read in one piece; a longer one is refused, not split.
constexpr size_t kScriptLineMax = 255;

std::string s_failure;

struct ButtonName {
  const char *name;
  u32 bits;
};
constexpr ButtonName kButtons[] = {{"b", 0x001},     {"y", 0x002},     {"select", 0x004},
                                   {"start", 0x008}, {"up", 0x010},    {"down", 0x020},
                                   {"left", 0x040},  {"right", 0x080}, {"a", 0x100},
                                   {"x", 0x200},     {"l", 0x400},     {"r", 0x800}};

bool is_separator(char c) {
  return c == '+' || c == ',' || c == '|';
}

// One button name with an optional "p1:" or "p2:"; false when unknown.
bool button_bits(const char *name, u32 *bits) {
  int shift = 0;
  const char *n = name;
  if (!strncmp(n, "p1:", 3)) {
    n += 3;
  } else if (!strncmp(n, "p2:", 3)) {
    n += 3;
    shift = 12;
  }
  for (const auto &b : kButtons)
    if (!strcmp(n, b.name)) {
      *bits = b.bits << shift;
      return true;
    }
  return false;
}

u32 one_button(const char *name) {
  u32 bits = 0;
  if (button_bits(name, &bits)) return bits;
  fprintf(stderr, "script: unknown button '%s'\n", terminal_escaped(name).c_str());
  return 0;
}

// The buttons of a press line, every part checked; false with the first
// part that names no button (empty when a part is empty).
bool script_buttons(const std::string &text, u32 *mask, std::string *why) {
  *mask = 0;
  size_t at = 0;
  for (;;) {
    size_t end = at;
    while (end < text.size() && !is_separator(text[end])) end++;
    const std::string part = text.substr(at, end - at);
    u32 bits = 0;
    if (part.empty() || !button_bits(part.c_str(), &bits)) {
      *why = part;
      return false;
    }
    *mask |= bits;
    if (end == text.size()) return true;
    at = end + 1;
    if (at == text.size()) return true;  // a single trailing separator ends the text
  }
}

ScriptEntry *new_entry(ScriptKind kind, i32 *pending_wait, int line) {
  if (g_script_count == s_script_cap) {
    int cap = s_script_cap ? s_script_cap * 2 : 64;
    auto *grown = (ScriptEntry *)realloc(g_script_entries, sizeof(ScriptEntry) * size_t(cap));
    if (!grown) return nullptr;
    g_script_entries = grown;
    s_script_cap = cap;
  }
  ScriptEntry *e = &g_script_entries[g_script_count++];
  memset(e, 0, sizeof *e);
  e->kind = kind;
  e->line = line;
  e->frames = 1;
  e->wait = *pending_wait;
  *pending_wait = 0;
  return e;
}

// A decimal number of a script line (an optional sign and digits only), kept
// within i32: a script may say anything, and a wait of 2147483647 twice must
// not wrap round.
bool script_int(const std::string &s, i32 *out) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); k++)
    if (s[k] < '0' || s[k] > '9') return false;
  const long long v = strtoll(s.c_str(), nullptr, 10);
  *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : i32(v);
  return true;
}

i32 add_clamped(i32 a, i32 b) {
  const long long sum = (long long)a + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : i32(sum);
}

bool all_hex(const std::string &s) {
  for (char c : s)
    if (!isxdigit((unsigned char)c)) return false;
  return !s.empty();
}

// A hexadecimal number of at most eight digits, with or without "0x".
bool script_hex(const std::string &s, u32 *out) {
  const std::string digits =
      s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? s.substr(2) : s;
  if (!all_hex(digits) || digits.size() > 8) return false;
  *out = u32(strtoul(digits.c_str(), nullptr, 16));
  return true;
}

void advance() {
  g_script_index++;
  g_script_phase = 1;
  g_script_counter = g_script_index < g_script_count ? g_script_entries[g_script_index].wait : 0;
}

// Ends the run as failed; the reason goes into the exit line of the run.
void fail_run(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void fail_run(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  s_failure = text_vformat(fmt, ap);
  va_end(ap);
  g_script_failed = g_script_quit = true;
}

void write_wram(u32 address, const u8 *bytes, u32 length) {
  if (bytes && length > 0 && u64(address) + length <= kWramSize)
    memcpy(g_ram + address, bytes, length);
}

// One line's reader: its words, and the refusal of a line that cannot run.
struct LineReader {
  int number;
  std::string text;
  std::vector<std::string> words;
  bool ok = true;

  // A line of a known command that is malformed.
  void refuse() { refuse_with("script: bad " + words[0] + " line: " + text); }
  void refuse_with(const std::string &message) {
    fprintf(stderr, "%s\n", terminal_escaped(message).c_str());
    ok = false;
  }
  // Refuses a line with fewer than `min` or more than `max` words after the command.
  bool arity(size_t min, size_t max) {
    const size_t n = words.size() - 1;
    if (n >= min && n <= max) return true;
    refuse();
    return false;
  }
};

// The address and bytes of a poke line: words [1] and [2], the bytes one
// word of hex digit pairs ("AABB").
u8 *poke_bytes(LineReader *r, u32 *address, u32 *length) {
  u8 *bytes = nullptr;
  if (script_hex(r->words[1], address) && *address < kWramSize)
    bytes = ParseHexBytes(*address, r->words[2].c_str(), length);
  if (!bytes) r->refuse();
  return bytes;
}

void parse_poke(LineReader *r, i32 *pending_wait) {
  const std::string &cmd = r->words[0];
  const bool pokefor = cmd == "pokefor", force = cmd == "forcepoke";
  if (!r->arity(pokefor ? 3 : 2, pokefor ? 3 : 2)) return;
  i32 frames = 1;
  if (pokefor && (!script_int(r->words[3], &frames) || frames < 0)) return r->refuse();
  u32 address = 0, length = 0;
  u8 *bytes = poke_bytes(r, &address, &length);
  if (!bytes) return;
  ScriptEntry *e = new_entry(force ? kScriptForcePoke : kScriptPoke, pending_wait, r->number);
  if (!e) {
    free(bytes);
    r->refuse();
    return;
  }
  e->address = address;
  e->bytes = bytes;
  e->length = length;
  e->frames = frames < 1 ? 1 : frames;
}

void parse_until(LineReader *r, i32 *pending_wait) {
  const std::string &cmd = r->words[0];
  const u8 width = cmd == "until16" ? 2 : 1;
  if (!r->arity(3, 4)) return;
  u32 address = 0, value = 0;
  i32 timeout = 36000;
  const std::string &op = r->words[2];
  if (!script_hex(r->words[1], &address) || u64(address) + width > kWramSize ||
      (op != "==" && op != "!=") || !script_hex(r->words[3], &value) ||
      value > (width == 2 ? 0xFFFFu : 0xFFu) ||
      (r->words.size() == 5 && (!script_int(r->words[4], &timeout) || timeout < 0)))
    return r->refuse();
  ScriptEntry *e = new_entry(kScriptUntil, pending_wait, r->number);
  if (!e) return r->refuse();
  e->address = address;
  e->width = width;
  e->negate = op[0] == '!';
  e->value = u16(value);
  e->timeout = timeout;
}

void parse_line(LineReader *r, i32 *pending_wait) {
  const std::string &cmd = r->words[0];
  const auto &w = r->words;
  if (cmd == "wait") {
    i32 n = 0;
    if (!r->arity(1, 1)) return;
    if (!script_int(w[1], &n)) return r->refuse();
    *pending_wait = add_clamped(*pending_wait, n);
  } else if (cmd == "press") {
    if (!r->arity(1, 2)) return;
    u32 mask = 0;
    i32 frames = 1;
    std::string part;
    if (!script_buttons(w[1], &mask, &part))
      return part.empty() ? r->refuse() : r->refuse_with("script: unknown button '" + part + "'");
    if (w.size() == 3 && (!script_int(w[2], &frames) || frames < 0)) return r->refuse();
    ScriptEntry *e = new_entry(kScriptPress, pending_wait, r->number);
    if (!e) return r->refuse();
    e->buttons = mask;
    e->frames = frames;
    if (mask & 0xFFF) g_script_controllers |= 1;
    if (mask & 0xFFF000) g_script_controllers |= 2;
  } else if (cmd == "turbo") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
      return r->refuse_with("script: expected 'turbo on' or 'turbo off': " + r->text);
    ScriptEntry *e = new_entry(kScriptTurbo, pending_wait, r->number);
    if (!e) return r->refuse();
    e->turbo_on = w[1] == "on";
  } else if (cmd == "renderer") {
    if (w.size() != 2 || w[1] != "toggle")
      return r->refuse_with("script: expected 'renderer toggle': " + r->text);
    ScriptEntry *e = new_entry(kScriptCommand, pending_wait, r->number);
    if (!e) return r->refuse();
    e->command = kCmdToggleRenderer;
  } else if (cmd == "savestate" || cmd == "loadstate") {
    if (!r->arity(0, 1)) return;
    i32 slot = 0;
    if (w.size() == 2 && (!script_int(w[1], &slot) || slot < 0 || slot >= kScriptSlots))
      return r->refuse();
    ScriptEntry *e = new_entry(cmd == "savestate" ? kScriptSaveState : kScriptLoadState,
                               pending_wait, r->number);
    if (!e) return r->refuse();
    e->slot = u8(slot);
  } else if (cmd == "reset" || cmd == "quit") {
    if (!r->arity(0, 0)) return;
    if (!new_entry(cmd == "reset" ? kScriptReset : kScriptQuit, pending_wait, r->number))
      r->refuse();
  } else if (cmd == "poke" || cmd == "pokefor" || cmd == "forcepoke") {
    parse_poke(r, pending_wait);
  } else if (cmd == "until" || cmd == "until16") {
    parse_until(r, pending_wait);
  } else if (cmd == "dump") {
    if (!r->arity(1, 1)) return;
    // A NUL byte would end the name early: the set would go by another name.
    if (w[1].size() >= sizeof(ScriptEntry::name) || w[1].find('\0') != std::string::npos ||
        !state_dump_name_valid(w[1].c_str()))
      return r->refuse();
    ScriptEntry *e = new_entry(kScriptDump, pending_wait, r->number);
    if (!e) return r->refuse();
    snprintf(e->name, sizeof e->name, "%s", w[1].c_str());
  } else {
    r->refuse_with("script: unknown command '" + cmd + "'");
  }
}

std::vector<std::string> split_words(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && isspace((unsigned char)text[at])) at++;
    if (at == text.size()) return out;
    size_t end = at;
    while (end < text.size() && !isspace((unsigned char)text[end])) end++;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace

u32 ParseButtonMask(const char *text) {
  if (!text) return 0;
  if (!strpbrk(text, "+,|")) return one_button(text);
  u32 mask = 0;
  const char *p = text;
  while (*p) {
    const char *end = p;
    while (*end && !is_separator(*end)) end++;
    size_t len = size_t(end - p);
    if (len == 0 || len > 31) return 0;
    char part[32];
    memcpy(part, p, len);
    part[len] = 0;
    mask |= one_button(part);
    if (!*end) break;
    p = end + 1;  // a single trailing separator ends the text
  }
  return mask;
}

u8 *ParseHexBytes(u32 address, const char *text, u32 *length) {
  if (length) *length = 0;
  if (!text) return nullptr;
  size_t digits = strlen(text);
  if (digits < 2 || digits % 2) return nullptr;
  for (size_t i = 0; i < digits; i++)
    if (!strchr("0123456789abcdefABCDEF", text[i])) return nullptr;
  u32 n = u32(digits / 2);
  if (u64(address) + n > kWramSize) return nullptr;
  u8 *out = (u8 *)malloc(n);
  if (!out) return nullptr;
  for (u32 i = 0; i < n; i++) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    out[i] = u8(strtoul(pair, nullptr, 16));
  }
  if (length) *length = n;
  return out;
}

void host_script_clear() {
  for (int i = 0; i < g_script_count; i++) free(g_script_entries[i].bytes);
  for (int i = 0; i < g_script_force_poke_count; i++) free(g_script_force_pokes[i].bytes);
  free(g_script_entries);
  free(g_script_force_pokes);
  g_script_entries = nullptr;
  g_script_force_pokes = nullptr;
  g_script_count = s_script_cap = g_script_force_poke_count = s_force_poke_cap = 0;
  g_script_index = g_script_phase = g_script_counter = 0;
  g_script_quit = g_script_failed = false;
  g_script_controllers = 0;
  s_failure.clear();
}

bool LoadInputScript(const char *path) {
  // A regular file only, opened without waiting: a pipe would hold the run.
  FILE *f = rtl_open_regular(path);
  if (!f) {
    fprintf(stderr, "script: cannot open '%s'\n", terminal_escaped(path ? path : "").c_str());
    return false;
  }
  const bool ok = host_script_load_stream(f, path);
  fclose(f);
  return ok;
}

bool host_script_load_stream(FILE *f, const char *name) {
  host_script_clear();
  i32 pending_wait = 0;
  int bad = 0, number = 0;
  std::string line;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    // A line past the limit is refused, so its tail need not be kept.
    while ((c = fgetc(f)) != EOF && c != '\n')
      if (line.size() <= kScriptLineMax) line += char(c);
    more = c != EOF;
    if (!more && line.empty()) break;
    number++;
    LineReader r{number, line, {}};
    if (!r.text.empty() && r.text.back() == '\r') r.text.pop_back();
    const size_t hash = r.text.find('#');
    r.words = split_words(hash == std::string::npos ? r.text : r.text.substr(0, hash));
    if (r.words.empty()) continue;
    if (r.text.size() > kScriptLineMax)
      r.refuse();  // read in one piece or not at all
    else
      parse_line(&r, &pending_wait);
    if (!r.ok) bad++;
  }
  if (ferror(f)) {
    fprintf(stderr, "script: cannot open '%s'\n", terminal_escaped(name).c_str());
    bad++;
  }
  // A script with a line that cannot run is not run at all.
  if (bad) {
    host_script_clear();
    return false;
  }
  if (g_script_count > 0) {
    g_script_index = 0;
    g_script_phase = 1;
    g_script_counter = g_script_entries[0].wait;
    fprintf(stderr, "script: loaded %d entries from '%s'\n", g_script_count,
            terminal_escaped(name).c_str());
  }
  return true;
}

const char *host_script_failure() {
  return s_failure.c_str();
}

void host_script_apply_force_pokes() {
  for (int i = 0; i < g_script_force_poke_count; i++) {
    const ScriptForcePoke &p = g_script_force_pokes[i];
    write_wram(p.address, p.bytes, p.length);
  }
}

namespace {

// An until entry: true once the watched value reads as wanted, false while it
// is still waited for (a wait past the timeout fails the run).
bool tick_until(ScriptEntry *e, u32 f) {
  u32 v = g_ram[e->address];
  if (e->width == 2) v |= u32(g_ram[e->address + 1]) << 8;
  if ((v == e->value) != e->negate) {
    fprintf(stderr, "script f=%u until %05X ok after %d frames\n", f, e->address, e->waited);
    return true;
  }
  if (e->waited < INT32_MAX) e->waited++;
  if (e->waited > e->timeout) {
    fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", f, e->address,
            e->timeout);
    fail_run("until timed out");
  }
  return false;
}

// A dump entry: false when the dump could not be written completely (the run
// fails and the script moves on).
bool run_dump(const ScriptEntry *e, u32 f) {
  const char *dir = getenv("KORVANE_DUMP_DIR");
  i64 pitch = g_game && g_game->widescreen ? i64(g_snes_width) * 4 : 1024;
  int r =
      snes_state_dump(dir ? dir : "", e->name, g_my_pixels, pitch, g_ws_extra, g_snes_height, f);
  fprintf(stderr, "script f=%u dump %s %s\n", f, terminal_escaped(e->name).c_str(),
          r ? "partial" : "ok");
  if (r) {
    fail_run("line %d: dump '%s' could not be written completely into '%s'", e->line, e->name,
             dir && *dir ? dir : ".");
    advance();
    return false;
  }
  return true;
}

// Hands a forced poke's bytes to the list applied every frame.
void take_force_poke(ScriptEntry *e) {
  if (!e->bytes) return;  // already handed to the forced pokes
  if (g_script_force_poke_count == s_force_poke_cap) {
    int cap = s_force_poke_cap ? s_force_poke_cap * 2 : 8;
    auto *grown =
        (ScriptForcePoke *)realloc(g_script_force_pokes, sizeof(ScriptForcePoke) * size_t(cap));
    if (!grown) return;
    g_script_force_pokes = grown;
    s_force_poke_cap = cap;
  }
  // The forced poke now owns the bytes.
  g_script_force_pokes[g_script_force_poke_count++] = {e->address, e->bytes, e->length};
  e->bytes = nullptr;
}

// An entry that lasts its frames: one frame of it, and the buttons it holds.
u32 tick_timed_entry(ScriptEntry *e) {
  if (g_script_counter <= 0) {
    advance();
    return 0;
  }
  g_script_counter--;
  switch (e->kind) {
    case kScriptSaveState:
      if (!host_saveload(kSaveLoadSave, e->slot))
        fail_run("line %d: savestate %d failed", e->line, e->slot);
      return 0;
    case kScriptLoadState:
      if (!host_saveload(kSaveLoadLoad, e->slot))
        fail_run("line %d: loadstate %d failed", e->line, e->slot);
      host_after_state_change();
      return 0;
    case kScriptReset:
      host_report_breadcrumb("console reset");
      RtlReset(1);
      host_after_state_change();
      return 0;
    case kScriptPoke:
      write_wram(e->address, e->bytes, e->length);
      return 0;
    case kScriptForcePoke:
      take_force_poke(e);
      return 0;
    default:
      return e->buttons;
  }
}

}  // namespace

u32 TickScript() {
  host_script_apply_force_pokes();
  u32 f = u32(snes_frame_counter);
  for (;;) {
    if (g_script_count == 0 || g_script_index >= g_script_count) return 0;
    ScriptEntry *e = &g_script_entries[g_script_index];
    if (g_script_phase == 1) {
      if (g_script_counter > 0) {
        g_script_counter--;
        return 0;
      }
      g_script_phase = 0;
      g_script_counter = e->frames;
    }
    switch (e->kind) {
      case kScriptUntil:
        if (!tick_until(e, f)) return 0;
        break;
      case kScriptDump:
        if (!run_dump(e, f)) return 0;
        break;
      case kScriptCommand:
        if (CmdIsSeat12Button(e->command))
          host_apply_pad_command(&g_input_state, e->command, true);
        else
          HandleCommand(e->command, true);
        fprintf(stderr, "script f=%u renderer=%s\n", f,
                g_ppu_render_flags & 1 ? "new" : "reference");
        break;
      case kScriptTurbo:
        g_turbo = e->turbo_on;
        fprintf(stderr, "script f=%u turbo %s\n", f, e->turbo_on ? "on" : "off");
        break;
      case kScriptQuit:
        fprintf(stderr, "script f=%u quit\n", f);
        g_script_quit = true;
        advance();
        return 0;
      default:
        return tick_timed_entry(e);
    }
    // An instant entry completed: the next one starts in this same call.
    advance();
    if (g_script_quit) return 0;
  }
}
