/*
 * Mirrors the calls of compiled and interpreted routines in a host-side array, so that a return
 * landing on a recorded S value can be matched to the frame it belongs to. push_frame stores the
 * name and g_cpu.S in parallel slots, and resolve searches those slots downwards. Taking a
 * tail-call context alters the flags of the top frame, so it belongs after the push of the routine
 * concerned. Pushes past the cap are only counted, and pops use up that count first. A separate
 * table counts abandoned dispatch sites. Environment switches are cached on first use until
 * vezodo_stack_switches_reload.
 */
#include "core/vezodo_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/machine_switches.h"

int g_vezodo_stack_top = 0;
int g_vezodo_stack_dropped = 0;
// Parallel to s_frames: slot i holds S as it was when frame i was pushed, unless compiled code has
// rewritten it since.
u16 g_cpu_entry_s[VEZODO_STACK_CAP];
const char *g_last_vezodo_func = "(none)";

namespace {

struct StackFrame {
  const char *name;
  // 2 or 3 as found in host_return_valid at the push, otherwise 0; the post-return search adds it
  // to the entry S.
  u8 frame_size;
  // 0 makes resolve pass over the frame; interpreter pushes start that way.
  u8 entry_valid;
  // Set when the frame took over a tail-call context; resolve leaves it out of the skip count
  // unless it sits directly above the target.
  u8 tail;
};

StackFrame s_frames[VEZODO_STACK_CAP];
// Entry S of the top frame at the moment the first push was dropped: compiled
// prologues of dropped frames overwrite slot 63, which the matching pop undoes.
u16 s_dropped_saved_entry_s;
u32 s_interrupt_depth;
// Holds one pending context: a second inherit replaces it, and a successful take clears its valid
// flag.
CpuTailcallContext s_tail;

struct AbandonSite {
  u32 site;
  u64 hits;
  i32 first_frame;
  i32 last_frame;
  u8 last_size;
};
constexpr int ABANDON_SITES = 256;
AbandonSite s_abandon[ABANDON_SITES];
int s_abandon_count;
u64 s_abandon_total;
u64 s_abandon_overflowed;
bool s_legacy_warned;

// -1 unread, 0 count the overflowing pushes, 1 dump and abort; the variable counts as set even
// when its value is empty.
int s_stack_cap_abort = -1;

// Function-scope write log: the frame whose push opened the scope (-1 none).
int s_wlog_scope_owner = -1;
int s_wlog_scopes = -1;  // -1 unread, 0 off, 1 on
char s_wlog_prefix[80];
size_t s_wlog_prefix_len;

bool wlog_scopes_on() {
  if (s_wlog_scopes < 0) {
    const char *log = getenv("KORVANE_WLOG");
    s_wlog_scopes = log && *log ? 1 : 0;
    const char *p = getenv("KORVANE_WLOG_FUNC_PREFIX");
    // A prefix longer than 79 characters is cut to the buffer, and an empty one matches every
    // non-null name.
    snprintf(s_wlog_prefix, sizeof s_wlog_prefix, "%s", p ? p : "vram_payload_handler_M");
    s_wlog_prefix_len = strlen(s_wlog_prefix);
  }
  return s_wlog_scopes == 1;
}

// One scope is open at a time: while a frame owns it, nested frames with matching names open
// nothing.
void wlog_scope_maybe_open(const char *name, int frame) {
  if (s_wlog_scope_owner >= 0 || !name || !wlog_scope_available()) return;
  if (strncmp(name, s_wlog_prefix, s_wlog_prefix_len) != 0) return;
  s_wlog_scope_owner = frame;
  wlog_scope_enter(name);
}

// `top` is the depth after frames were removed, so an owner at index `top` or higher is gone. With
// owner 5, a pop to depth 5 closes the scope, while a pop to depth 6 leaves it open.
void wlog_scope_close_from(int top) {
  if (s_wlog_scope_owner >= 0 && s_wlog_scope_owner >= top) {
    s_wlog_scope_owner = -1;
    wlog_scope_exit();
  }
}

void push_frame(const char *name, bool entry_valid) {
  if (g_vezodo_stack_top >= VEZODO_STACK_CAP) {
    if (s_stack_cap_abort < 0) {
      const char *v = getenv("KORVANE_STACK_CAP_ABORT");
      s_stack_cap_abort = v ? 1 : 0;
    }
    if (s_stack_cap_abort) {
      fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
              g_vezodo_stack_top);
      VezodoStackDump();
      fflush(stderr);
      abort();
    }
    if (g_vezodo_stack_dropped == 0) s_dropped_saved_entry_s = g_cpu_entry_s[VEZODO_STACK_CAP - 1];
    g_vezodo_stack_dropped++;
    g_last_vezodo_func = name;
    return;
  }
  StackFrame &f = s_frames[g_vezodo_stack_top];
  f.name = name;
  f.frame_size =
      (g_cpu.host_return_valid == 2 || g_cpu.host_return_valid == 3) ? g_cpu.host_return_valid : 0;
  f.entry_valid = entry_valid ? 1 : 0;
  f.tail = 0;
  g_cpu_entry_s[g_vezodo_stack_top] = g_cpu.S;
  g_vezodo_stack_top++;
  g_last_vezodo_func = name;
  // Once the switch is known to be off, the first test spares the call on every push.
  if (s_wlog_scopes != 0 && wlog_scopes_on()) wlog_scope_maybe_open(name, g_vezodo_stack_top - 1);
}

// Finds the nearest frame below the top whose S matches and returns how many levels to skip to
// reach it, or -1. The top frame itself is no candidate, hence the start at depth - 2. At depth 5
// with a match at k = 1, i visits 3 and 4, so n is 3, or 2 if one of those two is a tail frame.
int resolve(u16 s, bool post_return) {
  int depth = g_vezodo_stack_top;
  if (depth < 2 || depth > VEZODO_STACK_CAP) return -1;
  for (int k = depth - 2; k >= 0; k--) {
    const StackFrame &f = s_frames[k];
    if (!f.entry_valid) continue;
    // After a return the frame's own return address is off the stack too: entry S $1FF0 with size
    // 3 is matched by $1FF3. The cast keeps the sum in 16 bits.
    u16 want = post_return ? (u16)(g_cpu_entry_s[k] + f.frame_size) : g_cpu_entry_s[k];
    if (want != s) continue;
    int n = 1;
    for (int i = k + 2; i < depth; i++)
      if (!s_frames[i].tail) n++;
    return n;
  }
  return -1;
}

}  // namespace

void VezodoStackPush(const char *name) {
  push_frame(name, true);
}
void VezodoStackPushInterpreter(const char *name) {
  push_frame(name, false);
}

const char *VezodoStackPop() {
  if (g_vezodo_stack_dropped > 0) {
    // The matching push was never stored: nothing to remove.
    g_vezodo_stack_dropped--;
    if (g_vezodo_stack_dropped == 0) g_cpu_entry_s[VEZODO_STACK_CAP - 1] = s_dropped_saved_entry_s;
    g_last_vezodo_func = s_frames[VEZODO_STACK_CAP - 1].name;
    return g_last_vezodo_func;
  }
  if (g_vezodo_stack_top <= 0) return "(none)";
  g_vezodo_stack_top--;
  if (s_wlog_scope_owner >= 0) wlog_scope_close_from(g_vezodo_stack_top);
  g_last_vezodo_func = g_vezodo_stack_top > 0 ? s_frames[g_vezodo_stack_top - 1].name : "(none)";
  return g_last_vezodo_func;
}

const char *VezodoStackPopYield() {
  return VezodoStackPop();
}

void VezodoStackReset() {
  // A threshold of 0 closes the scope whichever frame owns it.
  wlog_scope_close_from(0);
  g_vezodo_stack_top = 0;
  g_vezodo_stack_dropped = 0;
}

const char *vezodo_stack_name_at(int i) {
  return (i >= 0 && i < g_vezodo_stack_top) ? s_frames[i].name : nullptr;
}

void cpu_interrupt_context_enter() {
  s_interrupt_depth++;
}
u32 cpu_interrupt_context_leave() {
  // An unmatched leave stays at 0 instead of wrapping the unsigned depth.
  if (s_interrupt_depth > 0) s_interrupt_depth--;
  return s_interrupt_depth;
}
int cpu_interrupt_context_active() {
  return s_interrupt_depth > 0;
}
void cpu_interrupt_context_reset() {
  s_interrupt_depth = 0;
}

void cpu_tailcall_inherit_return_context(u16 entry_s, u8 frame_size) {
  s_tail.valid = 1;
  s_tail.entry_s = entry_s;
  s_tail.frame_size = frame_size;
}

// Hands out the pending context once. With entry_s_out the top frame is marked as a tail frame,
// and nothing changes when no context is pending. With a null entry_s_out the top frame stops
// being a target for resolve, even when the result is 0.
int cpu_take_tailcall_return_context(u16 *entry_s_out, u8 *frame_size_out) {
  if (entry_s_out) {
    if (!s_tail.valid) return 0;
    *entry_s_out = s_tail.entry_s;
    if (frame_size_out) *frame_size_out = s_tail.frame_size;
    s_tail.valid = 0;
    if (g_vezodo_stack_top > 0) s_frames[g_vezodo_stack_top - 1].tail = 1;
    return 1;
  }
  if (g_vezodo_stack_top > 0) s_frames[g_vezodo_stack_top - 1].entry_valid = 0;
  if (!s_tail.valid) return 0;
  if (frame_size_out) *frame_size_out = s_tail.frame_size;
  s_tail.valid = 0;
  return 1;
}

void cpu_tailcall_context_save(CpuTailcallContext *rec) {
  if (rec) *rec = s_tail;
}
void cpu_tailcall_context_restore(const CpuTailcallContext *rec) {
  if (rec) s_tail = *rec;
}
void cpu_tailcall_context_reset() {
  s_tail = CpuTailcallContext{};
}

namespace {

struct AncestorTrap {
  bool loaded = false;
  std::vector<std::string> items;
  bool ranged = false;
  int lo = 0, hi = 0;
};
AncestorTrap s_trap;

void ancestor_trap(u16 arg, int result) {
  if (!s_trap.loaded) {
    s_trap.loaded = true;
    const char *v = getenv("KORVANE_TRAP_ANCESTOR");
    if (v) {
      const char *p = v;
      while (*p) {
        const char *comma = strchr(p, ',');
        size_t n = comma ? (size_t)(comma - p) : strlen(p);
        // Empty items are dropped, so "a,,b" gives two, and an item is cut to 63 characters.
        if (n > 0) s_trap.items.emplace_back(p, n > 63 ? 63 : n);
        if (!comma) break;
        p = comma + 1;
      }
    }
    const char *r = getenv("KORVANE_TRAP_ANCESTOR_FRAMES");
    // Both numbers must parse, as in "100-200", and both bounds are inclusive; otherwise no frame
    // range applies.
    if (r && sscanf(r, "%d-%d", &s_trap.lo, &s_trap.hi) == 2) s_trap.ranged = true;
  }
  if (s_trap.items.empty()) return;
  if (s_trap.ranged && (snes_frame_counter < s_trap.lo || snes_frame_counter > s_trap.hi)) return;
  bool hit = false;
  for (int i = 0; i < g_vezodo_stack_top && !hit; i++)
    for (const std::string &item : s_trap.items)
      if (s_frames[i].name && strstr(s_frames[i].name, item.c_str())) {
        hit = true;
        break;
      }
  if (!hit) return;
  fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter, arg,
          g_vezodo_stack_top, result);
  vezodo_dump_frame_array(stderr, arg);
}

}  // namespace

int cpu_resolve_ancestor_skip(u16 popped_s) {
  int r = resolve(popped_s, false);
  // Reporting only: the trap sees the result, including -1, but cannot change it.
  ancestor_trap(popped_s, r);
  return r;
}

int cpu_resolve_post_return_skip(u16 s_after_return) {
  return resolve(s_after_return, true);
}

// Leaves S as if the skipped routine had returned: entry_s $1FF0 with frame_size 3 gives $1FF3.
// The hit is recorded under the 24-bit site, and the result is 0 in every case.
int cpu_unresolved_abandon_balanced(CpuState *cpu, u32 site, u16 entry_s, u8 frame_size) {
  site &= 0xFFFFFF;
  if (frame_size == 1) {
    if (!s_legacy_warned) {
      s_legacy_warned = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) — a "
              "host_return_valid setter still writes boolean 1; frame size unknown, restoring "
              "entry baseline only\n",
              site, cpu ? cpu->S : 0, entry_s);
    }
    // Size 1 says nothing about the real frame, so S goes back to entry_s itself.
    frame_size = 0;
  }
  s_abandon_total++;
  AbandonSite *rec = nullptr;
  for (int i = 0; i < s_abandon_count; i++)
    if (s_abandon[i].site == site) rec = &s_abandon[i];
  if (!rec) {
    if (s_abandon_count < ABANDON_SITES) {
      rec = &s_abandon[s_abandon_count++];
      rec->site = site;
      rec->hits = 0;
      rec->first_frame = snes_frame_counter;
      fprintf(stderr,
              "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler "
              "side effects SKIPPED — authorize this dispatch)\n",
              site, snes_frame_counter, entry_s, frame_size);
    } else {
      // The hit is still part of s_abandon_total but gets no record of its own.
      s_abandon_overflowed++;
    }
  }
  if (rec) {
    rec->hits++;
    rec->last_frame = snes_frame_counter;
    rec->last_size = frame_size;
  }
  if (cpu) cpu->S = (u16)(entry_s + frame_size);
  return 0;
}

u64 cpu_unresolved_abandon_total() {
  return s_abandon_total;
}

void VezodoStackDump() {
  fprintf(stderr, "Vezodo call stack (%d deep):\n", g_vezodo_stack_top);
  // n numbers the frames from the innermost as 0, unlike vezodo_dump_frame_array, which prints
  // slot numbers.
  for (int i = g_vezodo_stack_top - 1, n = 0; i >= 0 && n < VEZODO_STACK_CAP; i--, n++)
    fprintf(stderr, "  [%d] %s\n", n, s_frames[i].name ? s_frames[i].name : "?");
}

// A highlight_s of 0 marks no frame.
void vezodo_dump_frame_array(FILE *f, u16 highlight_s) {
  for (int i = g_vezodo_stack_top - 1; i >= 0; i--) {
    fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i],
            s_frames[i].frame_size, s_frames[i].name ? s_frames[i].name : "?",
            s_frames[i].tail ? " (tail)" : "", i == g_vezodo_stack_top - 1 ? "   <- innermost" : "",
            (highlight_s != 0 && highlight_s == g_cpu_entry_s[i]) ? "   <== MATCH" : "");
  }
  fflush(f);
}

// Writes one object member with a trailing comma, so the caller must already be inside an object
// and write another member after it.
void CpuUnresolvedAbandonDumpJson(FILE *f) {
  fprintf(f,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_hits\": %llu,\n    \"sites\": [",
          (unsigned long long)s_abandon_total, s_abandon_count,
          (unsigned long long)s_abandon_overflowed);
  for (int i = 0; i < s_abandon_count; i++) {
    const AbandonSite &a = s_abandon[i];
    fprintf(f,
            "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, "
            "\"last_frame\": %d, \"last_hrv\": %u}",
            i ? "," : "", a.site, (unsigned long long)a.hits, a.first_frame, a.last_frame,
            a.last_size);
  }
  fprintf(f, "\n    ]\n  },\n");
}

void VezodoStackBalDumpStderr() {
  fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  fflush(stderr);
}

void VezodoStackBalDumpJson(FILE *f) {
  fprintf(f, "  \"stack_balance\": [],\n");
  fprintf(f, "  \"stack_balance_disabled\": true,\n");
}

const void *vezodo_snap_lookup() {
  return nullptr;
}

void vezodo_stack_frame_reset() {
  VezodoStackReset();
  cpu_interrupt_context_reset();
  cpu_tailcall_context_reset();
}

int vezodo_stack_depth() {
  return g_vezodo_stack_top;
}

const char *vezodo_stack_name(int from_top) {
  return vezodo_stack_name_at(g_vezodo_stack_top - 1 - from_top);
}

// The next use of each switch reads the environment again; a write-log scope that is open keeps
// its owner.
void vezodo_stack_switches_reload() {
  s_stack_cap_abort = -1;
  s_wlog_scopes = -1;
  s_trap = AncestorTrap{};
}
