/*
 * Turns the --dev-hole options into one selection and plays it into the game's start-up code.
 * Parsing fills s_selection and arms s_pending; once the hooks are registered, Observe writes the
 * players, course and map words as the interpreter reaches each site. The map site disarms
 * s_pending, so later holes start normally. A reset arms the same selection again, while a loaded
 * state disarms it. Parsing must come before TwkDevInitialize, which registers nothing without a
 * selection.
 */
#include "game/dev_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/cpu_state.h"
#include "core/interp_bridge.h"

// The start hooks write the selection into work RAM at three points of the
// game's start-up code and skip its menus; they run as interpreter
// pre-opcode hooks.

const char kTwkDevHelp[] =
    "Developer hole start (course/hole numbers are 1-based):\n"
    "  --dev-hole normal:COURSE:HOLE       Courses 1-8, holes 1-8\n"
    "  --dev-hole extra:COURSE:HOLE        Extra courses 1-8\n"
    "  --dev-hole multi:COURSE:HOLE        Two-player courses 1-4\n"
    "  --dev-hole multi-extra:COURSE:HOLE  Extra two-player courses 1-4\n"
    "  --dev-hole demo:NUMBER              Attract-mode holes 1-4 (playable)\n"
    "  --dev-hole map:ID                   Raw ROM map slot 0-255\n"
    "  --dev-two-player                    Two players with map:ID\n"
    "  --dev-hole-list                     Show this help\n"
    "Raw slots include demo/unused data and aliases; some may be incomplete.\n"
    "Use an isolated saves directory for developer sessions.";

namespace {

TwkDevSelection s_selection;
u32 s_pending;

// Map slots for demo 1 to 4, split into slot / 8 and slot & 7: entry 4 is 77, which gives course
// code 9 and hole index 5.
const u8 kDemoSlots[4] = {0, 42, 44, 77};

// Hook sites; the bridge matches them in bank $00 as well.
constexpr u32 kSiteMode = 0x80F0FF;    // players and extra flag
constexpr u32 kSiteCourse = 0x80F1DF;  // course and hole
constexpr u32 kSiteMap = 0x80C168;     // map slot, and the start line
constexpr u32 kResumeAfterMode = 0x80F1DB;
constexpr u32 kResumeAfterCourse = 0x80F256;

// Low byte first, as the 65816 reads a 16-bit word.
void store_word(CpuState *cpu, u32 offset, u32 value) {
  cpu->ram[offset] = u8(value);
  cpu->ram[offset + 1] = u8(value >> 8);
}

// Reads an unsigned decimal number of at most 255; advances *p.
bool read_number(const char **p, u32 *out) {
  const char *s = *p;
  if (*s < '0' || *s > '9') return false;
  u32 v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + u32(*s - '0');
    // Checking after each digit keeps v at 2559 or less, so a long digit string is refused before
    // it can overflow.
    if (v > 255) return false;
    s++;
  }
  *p = s;
  *out = v;
  return true;
}

bool parse_value(const char *value, TwkDevSelection *sel) {
  const char *colon = strchr(value, ':');
  if (!colon) return false;
  size_t kind_len = size_t(colon - value);
  auto kind_is = [&](const char *k) {
    // Comparing the lengths as well keeps "multi" from matching the start of "multi-extra".
    return strlen(k) == kind_len && !strncmp(value, k, kind_len);
  };
  const char *p = colon + 1;
  u32 a, b;
  if (kind_is("map")) {
    // A raw slot is kept as given, with hole index 0: map:77 gives course code 9 and map slot 77,
    // and raw_map makes Observe write the slot itself.
    if (!read_number(&p, &a) || *p) return false;
    *sel = {a / 8, 0, a, 1, 1, 0, 0};
    return true;
  }
  if (kind_is("demo")) {
    if (!read_number(&p, &a) || *p || a < 1 || a > 4) return false;
    u32 slot = kDemoSlots[a - 1];
    *sel = {slot / 8, slot & 7, slot, 1, 0, 0, slot >= 64 ? 1u : 0u};
    return true;
  }
  struct Kind {
    const char *name;
    u32 max_course;
    u32 code_base;  // course code = COURSE + base - 1
    u32 two_players, extra;
  } kinds[] = {{"normal", 8, 0, 0, 0},
               {"extra", 8, 8, 0, 1},
               {"multi", 4, 16, 1, 0},
               {"multi-extra", 4, 24, 1, 1}};
  for (const Kind &k : kinds) {
    if (!kind_is(k.name)) continue;
    if (!read_number(&p, &a) || *p != ':') return false;
    p++;
    if (!read_number(&p, &b) || *p) return false;
    if (a < 1 || a > k.max_course || b < 1 || b > 8) return false;
    // For example, multi:2:3 gives code 2 - 1 + 16 = 17, hole index 2 and map slot 17 * 8 + 2 =
    // 138.
    u32 code = a - 1 + k.code_base;
    *sel = {code, b - 1, code * 8 + b - 1, 1, 0, k.two_players, k.extra};
    return true;
  }
  return false;
}

}  // namespace

int TwkDevParseArgs(int *argc, char **argv) {
  s_selection = {};
  if (!argc || !argv) return 0;
  if (*argc < 2) {
    // Only an existing terminator slot is written.
    if (*argc == 1) argv[1] = nullptr;
    s_pending = 0;
    return 0;
  }
  bool two_player = false;
  bool have_hole = false;
  bool invalid = false;
  TwkDevSelection sel = {};
  // kept does not pass i, so the arguments that stay move down in place without overwriting one
  // still to be read.
  int kept = 1;
  int count = *argc;
  for (int i = 1; i < count && !invalid; i++) {
    char *a = argv[i];
    if (a && !strcmp(a, "--dev-hole-list")) {
      printf("%s\n", kTwkDevHelp);
      return 1;
    }
    if (a && !strcmp(a, "--dev-two-player")) {
      if (two_player) invalid = true;
      two_player = true;
      continue;
    }
    if (a && !strcmp(a, "--dev-hole")) {
      if (have_hole || i + 1 >= count || !argv[i + 1] || !parse_value(argv[i + 1], &sel))
        invalid = true;
      have_hole = true;
      i++;
      continue;
    }
    argv[kept++] = a;
  }
  if (!invalid && two_player) {
    if (!have_hole || !sel.raw_map)
      invalid = true;
    else {
      sel.two_players = 1;
      // Code 16 is what multi:1 yields in the kinds table; the raw map slot stays as chosen.
      sel.course_code = 16;
    }
  }
  if (invalid) {
    fputs("Invalid developer hole selection. Use --dev-hole-list for syntax.\n", stderr);
    return -1;
  }
  // kept is at most the old count, so this write stays within the vector and its terminator slot.
  argv[kept] = nullptr;
  *argc = kept;
  s_selection = sel;
  s_pending = s_selection.selected;
  return 0;
}

void TwkDevReset() {
  s_pending = s_selection.selected;
}
// Without this, a hook reached after a load would write the selection over the restored work RAM.
void TwkDevStateLoaded() {
  s_pending = 0;
}
const TwkDevSelection *TwkDevGetSelection() {
  return &s_selection;
}
bool TwkDevPending() {
  return s_pending != 0;
}

void Observe(CpuState *cpu, u32 pc) {
  if (!s_pending || !cpu || !cpu->ram) return;
  const TwkDevSelection &sel = s_selection;
  // Dropping the top address bit makes $00:F0FF and $80:F0FF take the same case.
  switch (pc & 0x7FFFFF) {
    case kSiteMode & 0x7FFFFF:
      store_word(cpu, 0x17FF, sel.two_players);
      store_word(cpu, 0xEAB9, sel.extra);
      interp_bridge_pre_opcode_redirect(kResumeAfterMode);
      break;
    case kSiteCourse & 0x7FFFFF:
      store_word(cpu, 0x6A5A, sel.course_code);
      store_word(cpu, 0x6A5C, sel.course_code * 2);
      store_word(cpu, 0x6A5E, sel.hole_index);
      store_word(cpu, 0x6A60, sel.hole_index * 2);
      interp_bridge_pre_opcode_redirect(kResumeAfterCourse);
      break;
    case kSiteMap & 0x7FFFFF:
      // Only a raw slot is written here; other selections leave these words as the game has them.
      // There is no redirect, so the game's own code at this site still runs.
      if (sel.raw_map) {
        store_word(cpu, 0xABB2, sel.map_slot);
        store_word(cpu, 0xABB4, sel.map_slot * 2);
        store_word(cpu, 0xABB6, sel.map_slot * 3);
      }
      fprintf(stderr, "Developer start: map %u, %s, hole %u\n", sel.map_slot,
              sel.two_players ? "two players" : "one player", sel.hole_index + 1);
      s_pending = 0;
      break;
  }
}

void TwkDevInitialize() {
  if (!s_selection.selected) return;
  for (u32 site : {kSiteMode, kSiteCourse, kSiteMap}) {
    if (!interp_bridge_add_pre_opcode_hook(site, Observe)) {
      // The selection cannot be honoured without its hooks.
      fputs("Unable to register developer hole start\n", stderr);
      fflush(stderr);
      abort();
    }
  }
}
