#include "host/input_script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_services.h"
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

bool is_separator(char c) {
  return c == '+' || c == ',' || c == '|';
}

u32 one_button(const char *name) {
  static const struct {
    const char *name;
    u32 bits;
  } kButtons[] = {{"b", 0x001},  {"y", 0x002},    {"select", 0x004}, {"start", 0x008},
                  {"up", 0x010}, {"down", 0x020}, {"left", 0x040},   {"right", 0x080},
                  {"a", 0x100},  {"x", 0x200},    {"l", 0x400},      {"r", 0x800}};
  int shift = 0;
  const char *n = name;
  if (!strncmp(n, "p1:", 3)) {
    n += 3;
  } else if (!strncmp(n, "p2:", 3)) {
    n += 3;
    shift = 12;
  }
  for (const auto &b : kButtons)
    if (!strcmp(n, b.name)) return b.bits << shift;
  fprintf(stderr, "script: unknown button '%s'\n", name);
  return 0;
}

ScriptEntry *new_entry(ScriptKind kind, i32 *pending_wait) {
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
  e->frames = 1;
  e->wait = *pending_wait;
  *pending_wait = 0;
  return e;
}

// A decimal number of a script line, kept within i32 (a script may say
// anything: a wait of 2147483647 twice must not wrap round).
i32 script_int(const char *s) {
  const long long v = strtoll(s, nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : i32(v);
}

i32 add_clamped(i32 a, i32 b) {
  const long long sum = (long long)a + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : i32(sum);
}

bool parse_hex_u32(const char *s, u32 *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  unsigned long v = strtoul(s, &end, 16);
  if (*end) return false;
  *out = u32(v);
  return true;
}

void advance() {
  g_script_index++;
  g_script_phase = 1;
  g_script_counter = g_script_index < g_script_count ? g_script_entries[g_script_index].wait : 0;
}

void write_wram(u32 address, const u8 *bytes, u32 length) {
  if (bytes && length > 0 && u64(address) + length <= kWramSize)
    memcpy(g_ram + address, bytes, length);
}

void parse_line(char *line, i32 *pending_wait) {
  if (char *hash = strchr(line, '#')) *hash = 0;
  char cmd[64], a[256], b[256], c[256], d[256];
  a[0] = b[0] = c[0] = d[0] = 0;
  int n = sscanf(line, "%63s %255s %255s %255s %255s", cmd, a, b, c, d);
  if (n < 1) return;
  int fields = n - 1;
  // The full text for messages, without the line end.
  line[strcspn(line, "\r\n")] = 0;
  if (!strcmp(cmd, "wait")) {
    if (fields >= 1) *pending_wait = add_clamped(*pending_wait, script_int(a));
  } else if (!strcmp(cmd, "press")) {
    ScriptEntry *e = new_entry(kScriptPress, pending_wait);
    if (!e) return;
    e->buttons = fields >= 1 ? ParseButtonMask(a) : 0;
    e->frames = fields >= 2 ? script_int(b) : 1;
    if (e->buttons & 0xFFF) g_script_controllers |= 1;
    if (e->buttons & 0xFFF000) g_script_controllers |= 2;
  } else if (!strcmp(cmd, "turbo")) {
    if (fields >= 1 && (!strcmp(a, "on") || !strcmp(a, "off"))) {
      ScriptEntry *e = new_entry(kScriptTurbo, pending_wait);
      if (e) e->turbo_on = !strcmp(a, "on");
    } else {
      fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line);
      g_script_failed = g_script_quit = true;
    }
  } else if (!strcmp(cmd, "renderer")) {
    if (fields >= 1 && !strcmp(a, "toggle")) {
      ScriptEntry *e = new_entry(kScriptCommand, pending_wait);
      if (e) e->command = kCmdToggleRenderer;
    } else {
      fprintf(stderr, "script: expected 'renderer toggle': %s\n", line);
      g_script_failed = g_script_quit = true;
    }
  } else if (!strcmp(cmd, "savestate") || !strcmp(cmd, "loadstate")) {
    ScriptEntry *e = new_entry(cmd[0] == 's' ? kScriptSaveState : kScriptLoadState, pending_wait);
    if (e) e->slot = u8(((fields >= 1 ? script_int(a) : 0) % 16 + 16) % 16);
  } else if (!strcmp(cmd, "reset")) {
    new_entry(kScriptReset, pending_wait);
  } else if (!strcmp(cmd, "poke") || !strcmp(cmd, "pokefor") || !strcmp(cmd, "forcepoke")) {
    bool pokefor = !strcmp(cmd, "pokefor"), force = !strcmp(cmd, "forcepoke");
    if (fields < (pokefor ? 3 : 2) || (force && fields != 2)) return;
    u32 address, length = 0;
    if (!parse_hex_u32(a, &address)) return;
    u8 *bytes = ParseHexBytes(address, b, &length);
    if (!bytes) return;
    ScriptEntry *e = new_entry(force ? kScriptForcePoke : kScriptPoke, pending_wait);
    if (!e) {
      free(bytes);
      return;
    }
    e->address = address;
    e->bytes = bytes;
    e->length = length;
    if (pokefor) e->frames = script_int(c) < 1 ? 1 : script_int(c);
  } else if (!strcmp(cmd, "until") || !strcmp(cmd, "until16")) {
    u8 width = cmd[5] ? 2 : 1;
    u32 address, value;
    bool ok = fields >= 3 && parse_hex_u32(a, &address) && u64(address) + width <= kWramSize &&
              (!strcmp(b, "==") || !strcmp(b, "!=")) && parse_hex_u32(c, &value);
    if (!ok) {
      fprintf(stderr, "script: bad %s line: %s\n", cmd, line);
      return;
    }
    ScriptEntry *e = new_entry(kScriptUntil, pending_wait);
    if (!e) return;
    e->address = address;
    e->width = width;
    e->negate = b[0] == '!';
    e->value = u16(value);
    e->timeout = fields >= 4 ? script_int(d) : 36000;
  } else if (!strcmp(cmd, "dump")) {
    if (fields < 1) return;
    ScriptEntry *e = new_entry(kScriptDump, pending_wait);
    if (e) snprintf(e->name, sizeof e->name, "%s", a);
  } else if (!strcmp(cmd, "quit")) {
    new_entry(kScriptQuit, pending_wait);
  } else {
    fprintf(stderr, "script: unknown command '%s'\n", cmd);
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
}

void LoadInputScript(const char *path) {
  FILE *f = path ? fopen(path, "r") : nullptr;
  if (!f) {
    fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return;
  }
  host_script_load_stream(f, path);
  fclose(f);
}

void host_script_load_stream(FILE *f, const char *name) {
  char line[256];
  i32 pending_wait = 0;
  while (fgets(line, sizeof line, f)) parse_line(line, &pending_wait);
  if (g_script_count > 0) {
    g_script_index = 0;
    g_script_phase = 1;
    g_script_counter = g_script_entries[0].wait;
    fprintf(stderr, "script: loaded %d entries from '%s'\n", g_script_count, name);
  }
}

void host_script_apply_force_pokes() {
  for (int i = 0; i < g_script_force_poke_count; i++) {
    const ScriptForcePoke &p = g_script_force_pokes[i];
    write_wram(p.address, p.bytes, p.length);
  }
}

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
      case kScriptUntil: {
        u32 v = g_ram[e->address];
        if (e->width == 2) v |= u32(g_ram[e->address + 1]) << 8;
        if ((v == e->value) != e->negate) {
          fprintf(stderr, "script f=%u until %05X ok after %d frames\n", f, e->address, e->waited);
          break;
        }
        if (e->waited < INT32_MAX) e->waited++;
        if (e->waited > e->timeout) {
          fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", f, e->address,
                  e->timeout);
          g_script_failed = g_script_quit = true;
        }
        return 0;
      }
      case kScriptDump: {
        const char *dir = getenv("KORVANE_DUMP_DIR");
        i64 pitch = g_game && g_game->widescreen ? i64(g_snes_width) * 4 : 1024;
        int r = snes_state_dump(dir ? dir : "", e->name, g_my_pixels, pitch, g_ws_extra,
                                g_snes_height, f);
        fprintf(stderr, "script f=%u dump %s %s\n", f, e->name, r ? "partial" : "ok");
        break;
      }
      case kScriptCommand:
        if (e->command >= 1 && e->command <= 24)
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
      default: {
        if (g_script_counter <= 0) {
          advance();
          return 0;
        }
        g_script_counter--;
        switch (e->kind) {
          case kScriptSaveState:
            host_saveload(kSaveLoadSave, e->slot);
            return 0;
          case kScriptLoadState:
            host_saveload(kSaveLoadLoad, e->slot);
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
          case kScriptForcePoke: {
            if (!e->bytes) return 0;  // already handed to the forced pokes
            if (g_script_force_poke_count == s_force_poke_cap) {
              int cap = s_force_poke_cap ? s_force_poke_cap * 2 : 8;
              auto *grown = (ScriptForcePoke *)realloc(g_script_force_pokes,
                                                       sizeof(ScriptForcePoke) * size_t(cap));
              if (!grown) return 0;
              g_script_force_pokes = grown;
              s_force_poke_cap = cap;
            }
            // The forced poke now owns the bytes.
            g_script_force_pokes[g_script_force_poke_count++] = {e->address, e->bytes, e->length};
            e->bytes = nullptr;
            return 0;
          }
          default:
            return e->buttons;
        }
      }
    }
    // An instant entry completed: the next one starts in this same call.
    advance();
    if (g_script_quit) return 0;
  }
}
