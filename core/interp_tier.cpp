/*
 * Hands guest code to the interpreter bridge and turns the result of the run into the value the
 * calling dispatch returns. An entry that runs code counts a hit, notes the hand-over for coverage
 * capture, calls interp_bridge_run_ex and reports the outcome. An active unwind becomes the yield
 * code, a result of 2 or more carries a value offset by 2, 1 is an ordinary stop and 0 a run that
 * did not finish, for which several entries repair the stack. The tail and rewritten-return
 * entries may yield to an active bounce's owner without running anything. A sorted list of
 * interpret-only addresses, loaded on first use, is kept here too.
 */
#include "core/interp_tier.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/file_replace.h"
#include "core/vezodo_stack.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/tier2_capture.h"

namespace {

u32 s_tier_hits;

// Interpret-only list: sorted 24-bit addresses.
u32 *s_deny = nullptr;
size_t s_deny_count = 0;
bool s_deny_loaded = false;

// All ones means not resolved yet; a real target is masked to 24 bits and can't equal it.
u32 s_wlog_target = 0xFFFFFFFF;

u32 wlog_target() {
  if (s_wlog_target == 0xFFFFFFFF) {
    s_wlog_target = 0xBB8CB5;
    if (const char *v = getenv("KORVANE_WLOG_INTERP_TARGET"))
      if (*v) s_wlog_target = (u32)strtoul(v, nullptr, 16) & 0xFFFFFF;
  }
  return s_wlog_target;
}

// Replaces the list. A missing path or a file that does not open leaves it empty, not as it was.
void load_deny_from(const char *path) {
  free(s_deny);
  s_deny = nullptr;
  s_deny_count = 0;
  if (!path || !*path) return;
  // A regular file only, opened without waiting: a pipe would hold the run.
  FILE *f = rtl_open_regular(path);
  if (!f) return;
  size_t cap = 256;
  s_deny = (u32 *)malloc(cap * sizeof(u32));
  char line[64];
  while (s_deny && fgets(line, sizeof line, f)) {
    char *end = nullptr;
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Reads one hexadecimal address per line and ignores what follows it; a line with no number at
    // its start is skipped.
    unsigned long v = strtoul(p, &end, 16);
    if (end == p) continue;
    if (s_deny_count == cap) {
      u32 *grown = (u32 *)realloc(s_deny, cap * 2 * sizeof(u32));
      // A failed realloc leaves the old block valid, so the addresses read so far are kept and
      // still sorted below.
      if (!grown) break;
      s_deny = grown;
      cap *= 2;
    }
    s_deny[s_deny_count++] = (u32)v & 0xFFFFFF;
  }
  fclose(f);
  // rtl_aot_node_denied uses a binary search, which needs this order.
  if (s_deny) std::sort(s_deny, s_deny + s_deny_count);
}

// Packs emulation, m and x into bits 2, 1 and 0: native mode with m set and x clear gives 2, all
// three set give 7.
u8 mode_byte(const CpuState *cpu) {
  return (u8)(((cpu->emulation ? 1 : 0) << 2) | ((cpu->m_flag ? 1 : 0) << 1) |
              (cpu->x_flag ? 1 : 0));
}

// A hand-over as coverage capture sees it: noted at dispatch, its outcome
// reported after the run.
struct Handover {
  u32 site, target;
  u8 mode, kind;
  bool on;
};

// Must be called before the run, since the mode is taken from the registers at entry. The capture
// switch is latched in the record, so a hand-over begun with capture off reports no outcome. With
// at_dispatch false, discovery is left out.
Handover note_dispatch(const CpuState *cpu, u32 site, u32 target, u8 kind,
                       bool at_dispatch = true) {
  Handover h{site & 0xFFFFFF, target & 0xFFFFFF, mode_byte(cpu), kind, g_tier2_capture_active != 0};
  if (h.on && at_dispatch) tier2_discover(h.site, h.target, h.mode, h.kind, true);
  return h;
}

void note_outcome(const Handover &h, u32 r) {
  if (!h.on) return;
  int outcome = TIER2_OUTCOME_BAIL;
  // Yields are tested before r, because a run that stopped for one may also return a nonzero
  // result and would pass for completed.
  if (interp_bridge_unwind_active() || interp_bridge_lle_wai_pending())
    outcome = TIER2_OUTCOME_YIELDED;
  else if (r != 0)
    outcome = TIER2_OUTCOME_COMPLETED;
  tier2_record(h.site, h.target, h.mode, h.kind, outcome);
}

// Result mapping shared by the dispatches: returns true with *out set when
// the run's result decides the entry result on its own.
bool common_result(u32 r, int *out) {
  // The unwind wins over r, so a yield reaches the bounce owner whatever the run returned.
  // Otherwise r = 2 gives 0 and r = 5 gives 3.
  if (interp_bridge_unwind_active()) {
    *out = (int)INTERP_BRIDGE_YIELD;
    return true;
  }
  if (r >= 2) {
    *out = (int)(r - 2);
    return true;
  }
  return false;
}

// Asks how many frames a return that left the stack at s skips; zero or less means no answer, and
// the caller's fallback is used.
int skip_or(u16 s, int fallback) {
  int n = cpu_resolve_post_return_skip(s);
  return n > 0 ? n : fallback;
}

}  // namespace

bool rtl_aot_node_denied(u32 addr) {
  if (!s_deny_loaded) {
    // Set before loading, so an unset variable or unreadable file is not tried again at each
    // lookup.
    s_deny_loaded = true;
    load_deny_from(getenv("KORVANE_LLE_INTERP_TARGET_FILE"));
  }
  if (s_deny_count == 0) return false;
  return std::binary_search(s_deny, s_deny + s_deny_count, addr & 0xFFFFFF);
}

bool interp_tier_load_deny_list(const char *path) {
  // Marks the list as loaded so that the environment's file does not replace it at the next
  // lookup.
  s_deny_loaded = true;
  load_deny_from(path);
  return s_deny_count > 0;
}

u32 interp_tier_hit_count() {
  return s_tier_hits;
}
void interp_tier_reset_hits() {
  s_tier_hits = 0;
}

// Runs code whose frame lies at entry_s and checks that it was popped. With a site kind, run_addr
// is the site and the real target is known only from the first address the run reports, so it is
// filled in before the outcome is recorded.
int interp_tier_dispatch_balanced(CpuState *cpu, u32 run_addr, u32 func_addr, u16 entry_s,
                                  u8 frame_size, u8 site_kind) {
  run_addr &= 0xFFFFFF;
  func_addr &= 0xFFFFFF;
  s_tier_hits++;
  Handover h = site_kind ? note_dispatch(cpu, run_addr, run_addr, site_kind, false)
                         : note_dispatch(cpu, func_addr, run_addr, 0);
  bool scoped = run_addr == wlog_target();
  if (scoped) wlog_scope_enter("interp:scoped_target");
  u32 first = 0;
  u32 r = interp_bridge_run_ex(cpu, run_addr, entry_s, false, &first, nullptr);
  if (scoped) wlog_scope_exit();
  if (site_kind) h.target = first & 0xFFFFFF;
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  if (r == 1) {
    // Entry 0x1FF0 with a 3-byte frame must end at 0x1FF3. The cast keeps the sum in 16 bits, so
    // 0xFFFE plus 3 matches 0x0001.
    if (cpu->S == (u16)(entry_s + frame_size)) return 0;
    return skip_or(cpu->S, 0);
  }
  return cpu_unresolved_abandon_balanced(cpu, site_kind ? run_addr : func_addr, entry_s,
                                         frame_size);
}

int interp_tier_dispatch_tail_ex(CpuState *cpu, u32 run_addr, u32 site, u16 entry_s, u8 frame_size,
                                 u8 site_kind) {
  // An active bounce has an owner already interpreting, so control goes back to it with the
  // address instead of nesting another run.
  if (interp_bridge_bounce_owner_depth() > 0)
    return (int)interp_bridge_lle_yield_unwind(cpu, run_addr);
  // No frame to pop inside an interrupt context means the run ends as an interrupt handler does.
  if (frame_size == 0 && cpu_interrupt_context_active())
    return interp_tier_dispatch_interrupt(cpu, run_addr);
  return interp_tier_dispatch_balanced(cpu, run_addr, site, entry_s, frame_size, site_kind);
}

int interp_tier_dispatch_tail(CpuState *cpu, u32 run_addr, u32 site, u16 entry_s, u8 frame_size) {
  if (interp_bridge_bounce_owner_depth() > 0)
    return (int)interp_bridge_lle_yield_unwind(cpu, run_addr);
  if (frame_size == 0 && cpu_interrupt_context_active())
    return interp_tier_dispatch_interrupt(cpu, run_addr);
  return interp_tier_dispatch_balanced(cpu, run_addr, site, entry_s, frame_size, 0);
}

int interp_tier_dispatch_popped_return(CpuState *cpu, u32 ret_addr, u32 site, u16 restore_s) {
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, site, ret_addr, 0);
  u32 r = interp_bridge_run_ex(cpu, ret_addr & 0xFFFFFF, cpu->S, false, nullptr, nullptr);
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  if (r == 1) return 0;
  // The run did not finish, so the stack pointer goes back to the level the caller chose.
  cpu->S = restore_s;
  return 0;
}

int interp_tier_dispatch_rewritten_return(CpuState *cpu, u32 ret_addr, u32 site) {
  ret_addr &= 0xFFFFFF;
  // Tested before the hit count and capture note, so a yield is not recorded as a hand-over.
  if (interp_bridge_rewritten_return_yields())
    return (int)interp_bridge_lle_yield_unwind(cpu, ret_addr);
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, site, ret_addr, 0);
  u16 s_at_entry = cpu->S;
  u32 r = interp_bridge_run_ex(cpu, ret_addr, cpu->S, false, nullptr, nullptr);
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  // A stack level that resolves to no frame counts as one skipped, where the balanced dispatch
  // uses 0.
  if (r == 1) return skip_or(cpu->S, 1);
  cpu->S = s_at_entry;
  return 0;
}

int interp_tier_run_call_frame(CpuState *cpu, u32 target, u32 site, u8 frame_size,
                               u32 *exit_pc_out) {
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, site, target, 0);
  u16 e = cpu->S;
  u32 r = interp_bridge_run_ex(cpu, target & 0xFFFFFF, e, false, nullptr, exit_pc_out);
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  if (r == 1) {
    if (cpu->S == (u16)(e + frame_size)) return 0;
    return skip_or(cpu->S, 1);
  }
  // An unfinished call is treated as having returned: its frame is dropped, so 0x1FF0 with 2 bytes
  // becomes 0x1FF2, and the caller goes on.
  cpu->S = (u16)(e + frame_size);
  return 0;
}

int interp_tier_run_call(CpuState *cpu, u32 target, u32 site) {
  // The 2 is the return address a JSR pushes; calls with another frame size use
  // interp_tier_run_call_frame.
  return interp_tier_run_call_frame(cpu, target, site, 2, nullptr);
}

int interp_tier_dispatch(CpuState *cpu, u32 addr) {
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, addr, addr, 0);
  u32 r = interp_bridge_run_ex(cpu, addr & 0xFFFFFF, cpu->S, false, nullptr, nullptr);
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  return 0;
}

int interp_tier_dispatch_interrupt(CpuState *cpu, u32 handler) {
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, handler, handler, 0);
  // The context spans the whole run, so a frameless tail dispatch made inside it also takes the
  // interrupt path. Enter and leave must stay paired.
  cpu_interrupt_context_enter();
  u32 r = interp_bridge_run_ex(cpu, handler & 0xFFFFFF, cpu->S, true, nullptr, nullptr);
  cpu_interrupt_context_leave();
  note_outcome(h, r);
  if (r >= 2) return (int)(r - 2);
  if (interp_bridge_unwind_active()) return (int)INTERP_BRIDGE_YIELD;
  return 0;
}

int interp_tier_dispatch_bank_miss(CpuState *cpu, u32 site, u16 exit_s, u8 frame_size) {
  s_tier_hits++;
  const Handover h = note_dispatch(cpu, site, site, TIER2_KIND_BANK_MISS);
  // Ends against the caller's exit_s, not the current S, since the function was already under way
  // when the bank missed.
  u32 r = interp_bridge_run_ex(cpu, site & 0xFFFFFF, exit_s, false, nullptr, nullptr);
  note_outcome(h, r);
  int out;
  if (common_result(r, &out)) return out;
  if (r == 1) return 0;
  return cpu_unresolved_abandon_balanced(cpu, site, exit_s, frame_size);
}
