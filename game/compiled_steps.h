// The runtime steps that every compiled entry function is made of: the
// prologue, the entry-assumption checks, the per-instruction charges and
// effects, the sync point, the hand-over to the interpreter, the guest call
// (JSL) and the guest return (RTL/RTS). Only the bank source units
// include this header.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/types.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/vezodo_stack.h"
#include "game/compiled_program.h"

namespace aot {

constexpr u32 NO_RETURN_ADDRESS = 0xFFFFFFFF;

// One activation of an entry function.
struct Act {
  CpuState *c;
  const char *name;
  u32 entry;  // compile-time 24-bit entry address
  u16 E = 0;  // entry S
  u8 F = 0;   // entry frame size
  u32 expect = NO_RETURN_ADDRESS;
  u32 observed = NO_RETURN_ADDRESS;  // the last address given to the observer

  u8 bank() const { return (u8)(entry >> 16); }
  // Compile-time address of an offset in this routine's bank.
  u32 at(u16 off) const { return (entry & 0xFF0000) | off; }
};

enum EntryKind : u8 {
  ORDINARY = 0,
  SCHEDULER_YIELDING = 1,
};

inline u32 site(const CpuState *c, u16 off) {
  return ((u32)c->PB << 16) | off;
}

inline int yield_at(CpuState *c, u32 resume24) {
  VezodoStackPopYield();
  return (int)interp_bridge_lle_yield_unwind(c, resume24);
}

// --- entry assumptions -----------------------------------------------------

inline bool native(const CpuState *c) {
  return c->emulation == 0;
}
inline bool data_bank_in_wram(const CpuState *c) {
  return c->DB == 0x7E || c->DB == 0x7F;
}
// The whole direct-page access lies in $0000-$1FFF of bank $00.
inline bool direct_page_in_low_wram(const CpuState *c, u8 operand, u32 width) {
  return (c->D & 0xFF) == 0 && (u32)c->D + operand + width <= 0x2000;
}
inline bool jsl_stack_ok(const CpuState *c) {
  return (u16)(c->S - 2) <= 0x1FFD;
}

// --- charges ---------------------------------------------------------------

// Opcode and operand bytes at PB:off onward.
inline void charge_fetch(CpuState *c, u16 off, u32 bytes) {
  for (u32 i = 0; i < bytes; i++)
    c->master_cycles += cpu_region_speed(((u32)c->PB << 16) | (u16)(off + i));
}
inline void charge_data(CpuState *c, u8 bank, u16 addr, u32 bytes) {
  for (u32 i = 0; i < bytes; i++)
    c->master_cycles += cpu_region_speed(((u32)bank << 16) | (u16)(addr + i));
}
inline void charge_internal(CpuState *c, u32 ops) {
  c->master_cycles += 6ull * ops;
}

// --- flags -----------------------------------------------------------------

inline u8 pack_p(const CpuState *c) {
  return (u8)((c->flag_c ? 0x01 : 0) | (c->flag_z ? 0x02 : 0) | (c->flag_i ? 0x04 : 0) |
              (c->flag_d ? 0x08 : 0) | (c->x_flag ? 0x10 : 0) | (c->m_flag ? 0x20 : 0) |
              (c->flag_v ? 0x40 : 0) | (c->flag_n ? 0x80 : 0));
}

inline void set_nz(CpuState *c, u16 v, bool wide) {
  c->flag_z = wide ? (v == 0) : ((v & 0xFF) == 0);
  c->flag_n = wide ? (u8)(v >> 15) : (u8)((v >> 7) & 1);
  c->P = (u8)((c->P & ~0x82) | (c->flag_n << 7) | (c->flag_z << 1));
}

inline void load_a(CpuState *c, u16 v, bool wide) {
  c->A = c->m_flag ? (u16)((c->A & 0xFF00) | (v & 0xFF)) : v;
  set_nz(c, v, wide);
}
inline void load_index(CpuState *c, u16 *reg, u16 v, bool wide) {
  *reg = c->x_flag ? (u16)(v & 0xFF) : v;
  set_nz(c, v, wide);
}

// --- instructions (checks are the caller's) --------------------------------

// LDA #imm
inline void lda_imm(CpuState *c, u16 off, u16 v, bool wide) {
  c->cpu_cycles += wide ? 3 : 2;
  charge_fetch(c, off, wide ? 3 : 2);
  load_a(c, v, wide);
}
// LDX #imm / LDY #imm
inline void ldx_imm(CpuState *c, u16 off, u16 v, bool wide) {
  c->cpu_cycles += wide ? 3 : 2;
  charge_fetch(c, off, wide ? 3 : 2);
  load_index(c, &c->X, v, wide);
}
inline void ldy_imm(CpuState *c, u16 off, u16 v, bool wide) {
  c->cpu_cycles += wide ? 3 : 2;
  charge_fetch(c, off, wide ? 3 : 2);
  load_index(c, &c->Y, v, wide);
}
// LDA abs (data bank)
inline void lda_abs(CpuState *c, u16 off, u16 addr, bool wide) {
  c->cpu_cycles += wide ? 5 : 4;
  charge_fetch(c, off, 3);
  charge_data(c, c->DB, addr, wide ? 2 : 1);
  u16 v = wide ? cpu_read16(c, c->DB, addr) : cpu_read8(c, c->DB, addr);
  load_a(c, v, wide);
}
// STA / STX / STZ abs (data bank): stores `value` with the known width.
inline void store_abs(CpuState *c, u16 off, u16 addr, u16 value, bool wide) {
  c->cpu_cycles += wide ? 5 : 4;
  charge_fetch(c, off, 3);
  charge_data(c, c->DB, addr, wide ? 2 : 1);
  if (wide)
    cpu_write16(c, c->DB, addr, value);
  else
    cpu_write8(c, c->DB, addr, (u8)value);
}
inline u16 read_dp(CpuState *c, u16 off, u8 dp, bool wide) {
  c->cpu_cycles += wide ? 4 : 3;
  charge_fetch(c, off, 2);
  u16 addr = (u16)(c->D + dp);
  charge_data(c, 0, addr, wide ? 2 : 1);
  return wide ? cpu_read16(c, 0, addr) : cpu_read8(c, 0, addr);
}
// LDX dp
inline void ldx_dp(CpuState *c, u16 off, u8 dp, bool wide) {
  load_index(c, &c->X, read_dp(c, off, dp, wide), wide);
}
// CPX dp (16-bit): P is not updated.
inline void cpx_dp(CpuState *c, u16 off, u8 dp) {
  u16 m = read_dp(c, off, dp, true);
  c->flag_c = c->X >= m;
  c->flag_z = c->X == m;
  c->flag_n = (u8)(((u16)(c->X - m)) >> 15);
}

// REP/SEP before the body's first call: the flag bytes are changed in place.
inline void rep_sep_in_place(CpuState *c, u16 off, u8 mask, bool set) {
  c->cpu_cycles += 3;
  charge_fetch(c, off, 2);
  charge_internal(c, 1);
  u8 p = pack_p(c);
  p = set ? (u8)(p | mask) : (u8)(p & ~mask);
  if (mask & 0x01) c->flag_c = p & 0x01 ? 1 : 0;
  if (mask & 0x02) c->flag_z = p & 0x02 ? 1 : 0;
  if (mask & 0x04) c->flag_i = p & 0x04 ? 1 : 0;
  if (mask & 0x08) c->flag_d = p & 0x08 ? 1 : 0;
  if (mask & 0x10) c->x_flag = p & 0x10 ? 1 : 0;
  if (mask & 0x20) c->m_flag = p & 0x20 ? 1 : 0;
  if (mask & 0x40) c->flag_v = p & 0x40 ? 1 : 0;
  if (mask & 0x80) c->flag_n = p & 0x80 ? 1 : 0;
  c->P = pack_p(c);
  if (c->x_flag) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}
// REP/SEP after a call, when the flags are no longer known at compile time.
inline void rep_sep_through_p(CpuState *c, u16 off, u8 mask, bool set) {
  c->cpu_cycles += 3;
  charge_fetch(c, off, 2);
  charge_internal(c, 1);
  cpu_mirrors_to_p(c);
  c->P = set ? (u8)(c->P | mask) : (u8)(c->P & ~mask);
  cpu_p_to_mirrors(c);
}
// Conditional branch: charges and returns whether it is taken.
inline bool branch(CpuState *c, u16 off, bool taken) {
  c->cpu_cycles += 2;
  charge_fetch(c, off, 2);
  if (taken) {
    c->cpu_cycles += 1;
    charge_internal(c, 1);
  }
  return taken;
}

// --- control ---------------------------------------------------------------

// Continues the routine in the interpreter at off. An instruction the
// observer has already seen is not observed again by the interpreter's hooks.
inline int hand_over(Act &a, u16 off) {
  if (a.observed == a.at(off)) interp_bridge_pre_opcode_hooks_ran(a.at(off));
  VezodoStackPop();
  return interp_tier_dispatch_tail_ex(a.c, site(a.c, off), a.at(off), a.E, a.F, 0);
}

// Sync point before the instruction at next. True with *out set when the
// function must return (a yield).
inline bool sync(Act &a, u16 next, int *out, bool observe = false) {
  CpuState *c = a.c;
  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(c)) {
    *out = yield_at(c, site(c, next));
    return true;
  }
  if (observe) {
    a.observed = a.at(next);
    g_program_sprite_observer(c, a.observed);
  }
  c->sync_master = c->master_cycles;
  return false;
}

// Prologue steps 1-10. True with *out set when the function must return.
inline bool prologue(Act &a, EntryKind kind, bool has_return, bool observe, int *out) {
  CpuState *c = a.c;
  u16 off = (u16)a.entry;
  g_last_vezodo_func = a.name;
  VezodoStackPush(a.name);
  cpu_dbg_funcname(a.name);
  if (interp_bridge_lle_master_deadline_reached(c) ||
      (kind == SCHEDULER_YIELDING && interp_bridge_in_lle_scheduler())) {
    *out = yield_at(c, site(c, off));
    return true;
  }
  a.E = c->S;
  a.F = c->host_return_valid;
  if (cpu_take_tailcall_return_context(&a.E, &a.F)) c->host_return_valid = a.F;
  if (rtl_aot_node_denied(a.entry)) {
    VezodoStackPop();
    *out = interp_tier_dispatch_balanced(c, site(c, off), a.entry, a.E, a.F, 0);
    return true;
  }
  if (a.F == 2 || a.F == 3) {
    u8 lo = cpu_read8(c, 0, (u16)(a.E + 1));
    u8 hi = cpu_read8(c, 0, (u16)(a.E + 2));
    u8 bank = a.F == 3 ? cpu_read8(c, 0, (u16)(a.E + 3)) : c->PB;
    if (has_return) a.expect = ((u32)bank << 16) | (u16)(((hi << 8) | lo) + 1);
  }
  if (g_vezodo_stack_top > 0) g_cpu_entry_s[g_vezodo_stack_top - 1] = a.E;
  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(c)) {
    *out = yield_at(c, site(c, off));
    return true;
  }
  if (observe) {
    a.observed = a.entry;
    g_program_sprite_observer(c, a.entry);
  }
  c->sync_master = c->master_cycles;
  return false;
}

// JSL at off to a compiled routine (charges, pushes, calls). True with *out
// set when the caller must return (a non-zero callee result). The caller has
// checked native mode and the push test.
inline bool jsl(Act &a, u16 off, u32 target, CpuEntryFn callee, int *out) {
  CpuState *c = a.c;
  c->cpu_cycles += 8;
  charge_internal(c, 1);
  charge_fetch(c, off, 4);
  charge_data(c, 0, c->S, 1);
  charge_data(c, 0, (u16)(c->S - 1), 1);
  charge_data(c, 0, (u16)(c->S - 2), 1);
  u16 ret = (u16)(off + 3);
  cpu_write8(c, 0, c->S, c->PB);
  cpu_write8(c, 0, (u16)(c->S - 1), (u8)(ret >> 8));
  cpu_write8(c, 0, (u16)(c->S - 2), (u8)ret);
  c->S = (u16)(c->S - 3);
  u8 kept_pb = c->PB;
  c->PB = (u8)(target >> 16);
  c->host_return_valid = 3;
  // Every callee of this program has only its M0X0 variant.
  int r = (!c->m_flag && !c->x_flag) ? callee(c)
                                     : interp_tier_run_call_frame(c, target, a.at(off), 3, nullptr);
  c->PB = kept_pb;
  if (r != 0) {
    VezodoStackPop();
    *out = r - 1;
    return true;
  }
  return false;
}

// RTL (k = 3) or RTS (k = 2) at off: the return decision.
inline int ret(Act &a, u16 off, u8 k) {
  CpuState *c = a.c;
  if (!native(c) || c->S > (k == 3 ? 0x1FFC : 0x1FFD)) return hand_over(a, off);
  c->cpu_cycles += 6;
  c->master_cycles += k == 3 ? 12 : 18;
  charge_fetch(c, off, 1);
  for (u8 i = 1; i <= k; i++) charge_data(c, 0, (u16)(c->S + i), 1);
  u16 sr = c->S;
  c->S = (u16)(c->S + 1);
  u8 lo = cpu_read8(c, 0, c->S);
  c->S = (u16)(c->S + 1);
  u8 hi = cpu_read8(c, 0, c->S);
  u8 bank = c->PB;
  if (k == 3) {
    c->S = (u16)(c->S + 1);
    bank = cpu_read8(c, 0, c->S);
  }
  u32 t = ((u32)bank << 16) | (u16)(((hi << 8) | lo) + 1);
  u32 at = a.at(off);
  bool above = (i16)(u16)(sr - a.E) > 0;
  bool below = (i16)(u16)(a.E - sr) > 0;

  if (sr == a.E) {
    if (a.F == k) {
      if (t == a.expect) {
        VezodoStackPop();
        return 0;
      }
      if (!cpu_dispatch_has_entry(c, t)) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(c, t, at);
      }
    }
  } else {
    int n = cpu_resolve_ancestor_skip(sr);
    if (n >= 0) {
      VezodoStackPop();
      return n;
    }
    if (a.F == k && t == a.expect && above) {
      VezodoStackPop();
      return 0;
    }
    if (interp_bridge_return_targets_owner(sr, c->S)) return yield_at(c, t);
    if (above) {
      if (interp_bridge_has_direct_paired_bounce()) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(c, t, at);
      }
    } else if (below) {
      if (interp_bridge_has_direct_paired_bounce() || (i16)(u16)(c->S - a.E) > 0) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(c, t, at);
      }
      if (!cpu_dispatch_has_entry(c, t)) {
        VezodoStackPop();
        return interp_tier_dispatch_popped_return(c, t, at, (u16)(a.E + k));
      }
    }
  }
  VezodoStackPop();
  return cpu_dispatch_pc_from(c, t, (u16)(a.E + k), at);
}

// Void alias: runs the variant when m and x select it, else the interpreter;
// a non-zero result here can never be honoured.
inline void void_alias(CpuState *c, CpuEntryFn fn, bool m, bool x, u32 addr24, const char *name) {
  bool match = (c->m_flag != 0) == m && (c->x_flag != 0) == x;
  int r = match ? fn(c) : interp_tier_dispatch(c, addr24);
  if (r == 0) return;
  fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", r, name);
  fflush(stderr);
  abort();
}

}  // namespace aot

// Shorthands of the compiled bodies. `a` is the activation, `r` the result.
#define AOT_RETURN_IF(expr) \
  do {                      \
    if (expr) return r;     \
  } while (0)
#define AOT_NEED(cond, off)                     \
  do {                                          \
    if (!(cond)) return aot::hand_over(a, off); \
  } while (0)
#define AOT_SYNC(next) AOT_RETURN_IF(aot::sync(a, next, &r))
#define AOT_SYNC_OBSERVE(next) AOT_RETURN_IF(aot::sync(a, next, &r, true))

// A prologue-only entry: named frame, deny-list check, deadline test, then
// the interpreter continues at the entry.
#define AOT_PROLOGUE_ONLY(fn, addr, kind, observe)                  \
  int fn(CpuState *c) {                                             \
    aot::Act a{c, #fn, addr};                                       \
    int r;                                                          \
    AOT_RETURN_IF(aot::prologue(a, aot::kind, false, observe, &r)); \
    return aot::hand_over(a, (u16)(addr));                          \
  }

#define AOT_VOID_ALIAS(alias, fn, m, x, addr)   \
  void alias(CpuState *c) {                     \
    aot::void_alias(c, fn, m, x, addr, #alias); \
  }
