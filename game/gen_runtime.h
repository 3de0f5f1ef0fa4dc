// The shared steps of the generated entry functions: prologue, assumption
// checks, per-instruction charging, sync points, hand-over, calls and the
// return decision. Each entry function of the compiled program is a
// straight-line sequence of these steps for its guest instructions.
#pragma once

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/types.h"
#include "core/vezodo_stack.h"

// The game layer's sprite observer; absent in machines built without it.
void TwkObserveSprites(CpuState *cpu, u32 site) __attribute__((weak));

u8 cpu_mirrors_to_p(CpuState *cpu);
void cpu_p_to_mirrors(CpuState *cpu);

namespace gen {

// One activation of an entry function.
class Activation {
 public:
  Activation(CpuState *cpu, u8 bank, const char *name) : cpu_(cpu), bank_(bank), name_(name) {}

  // Prologue steps 1-10. Returns true when the function must return `*r` at
  // once (a yield, or a denied entry that ran in the interpreter).
  bool prologue(u16 entry, bool scheduler_yielding, bool observe, int *r) {
    g_last_vezodo_func = name_;
    VezodoStackPush(name_);
    cpu_dbg_funcname(name_);
    if (interp_bridge_lle_master_deadline_reached(cpu_) ||
        (scheduler_yielding && interp_bridge_in_lle_scheduler()))
      return yield(entry, r);
    E_ = cpu_->S;
    F_ = cpu_->host_return_valid;
    if (cpu_take_tailcall_return_context(&E_, &F_)) cpu_->host_return_valid = F_;
    if (rtl_aot_node_denied(addr(entry))) {
      VezodoStackPop();
      *r = interp_tier_dispatch_balanced(cpu_, site(entry), addr(entry), E_, F_, 0);
      return true;
    }
    if (F_ == 2 || F_ == 3) {
      u8 lo = cpu_read8(cpu_, 0, (u16)(E_ + 1));
      u8 hi = cpu_read8(cpu_, 0, (u16)(E_ + 2));
      u8 bank = F_ == 3 ? cpu_read8(cpu_, 0, (u16)(E_ + 3)) : cpu_->PB;
      expected_ = ((u32)bank << 16) | (u16)((hi << 8 | lo) + 1);
      has_expected_ = true;
    }
    if (g_vezodo_stack_top > 0) g_cpu_entry_s[g_vezodo_stack_top - 1] = E_;
    WatchdogCheck();
    if (interp_bridge_lle_master_deadline_reached(cpu_)) return yield(entry, r);
    if (observe && TwkObserveSprites) TwkObserveSprites(cpu_, addr(entry));
    cpu_->sync_master = cpu_->master_cycles;
    return false;
  }

  // Sync point before the instruction at `next`; true when it yielded.
  bool sync(u16 next, bool observe, int *r) {
    WatchdogCheck();
    if (interp_bridge_lle_master_deadline_reached(cpu_)) return yield(next, r);
    if (observe && TwkObserveSprites) TwkObserveSprites(cpu_, addr(next));
    cpu_->sync_master = cpu_->master_cycles;
    return false;
  }

  // The interpreter continues the routine at `at`.
  int handover(u16 at) {
    VezodoStackPop();
    return interp_tier_dispatch_tail_ex(cpu_, site(at), addr(at), E_, F_, 0);
  }

  // Assumption checks.
  bool native() const { return cpu_->emulation == 0; }
  bool data_bank_ram() const { return cpu_->DB == 0x7E || cpu_->DB == 0x7F; }
  bool direct_page_ok(u8 operand, u8 width) const {
    return (cpu_->D & 0xFF) == 0 && (u32)cpu_->D + operand + width <= 0x2000;
  }

  // Charges: the instruction's cycles, the speed of each of its bytes at
  // PB:offset, and `internal` internal operations of 6 master clocks.
  void charge(u16 at, u8 length, u32 cycles, u32 internal = 0) {
    cpu_->cpu_cycles += cycles;
    u64 m = 6ull * internal;
    for (u8 i = 0; i < length; i++) m += cpu_region_speed(site((u16)(at + i)));
    cpu_->master_cycles += m;
  }
  void charge_data(u8 bank, u16 offset, u8 width) {
    for (u8 i = 0; i < width; i++)
      cpu_->master_cycles += cpu_region_speed(((u32)bank << 16) | (u16)(offset + i));
  }

  // Instruction effects (operand widths as compiled).
  void load_a(u16 v, bool wide) {
    if (cpu_->m_flag)
      cpu_->A = (u16)((cpu_->A & 0xFF00) | (v & 0xFF));
    else
      cpu_->A = v;
    set_nz(v, wide);
  }
  void load_x(u16 v, bool wide) {
    cpu_->X = cpu_->x_flag ? (u16)(v & 0xFF) : v;
    set_nz(v, wide);
  }
  void load_y(u16 v, bool wide) {
    cpu_->Y = cpu_->x_flag ? (u16)(v & 0xFF) : v;
    set_nz(v, wide);
  }
  void set_nz(u16 v, bool wide) {
    u16 value = wide ? v : (u16)(v & 0xFF);
    cpu_->flag_z = value == 0;
    cpu_->flag_n = wide ? (u8)(value >> 15) : (u8)(value >> 7);
    cpu_->P = (u8)((cpu_->P & ~0x82) | (cpu_->flag_z ? 0x02 : 0) | (cpu_->flag_n ? 0x80 : 0));
  }
  // REP/SEP written in place (before the body's first call).
  void rep_sep_in_place(u8 bits, bool set) {
    if (bits & 0x20) cpu_->m_flag = set;
    if (bits & 0x10) cpu_->x_flag = set;
    cpu_mirrors_to_p(cpu_);
    if (cpu_->x_flag) {
      cpu_->X &= 0xFF;
      cpu_->Y &= 0xFF;
    }
  }
  // REP/SEP through the packed status (after the body's first call).
  void rep_sep_packed(u8 bits, bool set) {
    cpu_mirrors_to_p(cpu_);
    cpu_->P = set ? (u8)(cpu_->P | bits) : (u8)(cpu_->P & ~bits);
    cpu_p_to_mirrors(cpu_);
  }

  // One instruction each. With `check`, the instruction's assumptions are
  // tested first and a failure hands over at it (the result is then true and
  // *r holds the function's result). Blocks of scheduler-yielding entries
  // test the union once and pass check = false.
  bool load_imm(u16 at, char reg, u16 v, bool wide, int *r, bool check = true) {
    if (check && !native()) return hand(at, r);
    charge(at, wide ? 3 : 2, wide ? 3 : 2);
    if (reg == 'A')
      load_a(v, wide);
    else if (reg == 'X')
      load_x(v, wide);
    else
      load_y(v, wide);
    return false;
  }
  bool store_abs(u16 at, u16 operand, u16 value, bool wide, int *r, bool check = true) {
    if (check && (!native() || !data_bank_ram())) return hand(at, r);
    charge(at, 3, wide ? 5 : 4);
    charge_data(cpu_->DB, operand, wide ? 2 : 1);
    if (wide)
      cpu_write16(cpu_, cpu_->DB, operand, value);
    else
      cpu_write8(cpu_, cpu_->DB, operand, (u8)value);
    return false;
  }
  bool load_a_abs(u16 at, u16 operand, bool wide, int *r, bool check = true) {
    if (check && (!native() || !data_bank_ram())) return hand(at, r);
    charge(at, 3, wide ? 5 : 4);
    charge_data(cpu_->DB, operand, wide ? 2 : 1);
    u16 v = wide ? cpu_read16(cpu_, cpu_->DB, operand) : cpu_read8(cpu_, cpu_->DB, operand);
    load_a(v, wide);
    return false;
  }
  bool rep_sep(u16 at, u8 bits, bool set, bool packed, int *r, bool check = true) {
    if (check && !native()) return hand(at, r);
    charge(at, 2, 3, 1);
    if (packed)
      rep_sep_packed(bits, set);
    else
      rep_sep_in_place(bits, set);
    return false;
  }
  bool ldx_dp(u16 at, u8 operand, bool wide, int *r, bool check = true) {
    if (check && (!native() || !direct_page_ok(operand, wide ? 2 : 1))) return hand(at, r);
    charge(at, 2, wide ? 4 : 3);
    u16 a = (u16)(cpu_->D + operand);
    charge_data(0, a, wide ? 2 : 1);
    load_x(wide ? cpu_read16(cpu_, 0, a) : cpu_read8(cpu_, 0, a), wide);
    return false;
  }
  bool cpx_dp(u16 at, u8 operand, int *r, bool check = true) {
    if (check && (!native() || !direct_page_ok(operand, 2))) return hand(at, r);
    charge(at, 2, 4);
    u16 a = (u16)(cpu_->D + operand);
    charge_data(0, a, 2);
    u16 m = cpu_read16(cpu_, 0, a);
    cpu_->flag_c = cpu_->X >= m;
    cpu_->flag_z = cpu_->X == m;
    cpu_->flag_n = (u8)((u16)(cpu_->X - m) >> 15);
    return false;
  }
  // A conditional branch; returns whether it is taken (after charging).
  bool branch(u16 at, bool taken) {
    charge(at, 2, 2);
    if (taken) {
      cpu_->cpu_cycles += 1;
      cpu_->master_cycles += 6;
    }
    return taken;
  }

  // JSL to a compiled routine at `target` from the JSL at `at` (4 bytes).
  // Returns true when the caller must return `*r` (hand-over or non-zero).
  bool jsl(u16 at, u32 target, CpuEntryFn callee, int *r) {
    if (!native() || (u16)(cpu_->S - 2) > 0x1FFD) {
      *r = handover(at);
      return true;
    }
    cpu_->cpu_cycles += 8;
    u64 m = 6;
    for (u8 i = 0; i < 4; i++) m += cpu_region_speed(site((u16)(at + i)));
    for (u8 i = 0; i < 3; i++) m += cpu_region_speed((u16)(cpu_->S - i));
    cpu_->master_cycles += m;
    u16 ret = (u16)(at + 3);
    cpu_write8(cpu_, 0, cpu_->S, cpu_->PB);
    cpu_write8(cpu_, 0, (u16)(cpu_->S - 1), (u8)(ret >> 8));
    cpu_write8(cpu_, 0, (u16)(cpu_->S - 2), (u8)ret);
    cpu_->S = (u16)(cpu_->S - 3);
    u8 kept = cpu_->PB;
    cpu_->PB = (u8)(target >> 16);
    cpu_->host_return_valid = 3;
    int res = (!cpu_->m_flag && !cpu_->x_flag)
                  ? callee(cpu_)
                  : interp_tier_run_call_frame(cpu_, target, addr(at), 3, nullptr);
    cpu_->PB = kept;
    if (res != 0) {
      VezodoStackPop();
      *r = res - 1;
      return true;
    }
    return false;
  }

  // RTL (k = 3) or RTS (k = 2) at `at`: the return decision.
  int ret(u16 at, u8 k) {
    if (!native() || cpu_->S > (k == 3 ? 0x1FFC : 0x1FFD)) return handover(at);
    cpu_->cpu_cycles += 6;
    u64 m = (k == 3 ? 12 : 18) + cpu_region_speed(site(at));
    for (u8 i = 1; i <= k; i++) m += cpu_region_speed((u16)(cpu_->S + i));
    cpu_->master_cycles += m;
    u16 sr = cpu_->S;
    u8 b[3] = {};
    for (u8 i = 0; i < k; i++) {
      cpu_->S = (u16)(cpu_->S + 1);
      b[i] = cpu_read8(cpu_, 0, cpu_->S);
    }
    u8 bank = k == 3 ? b[2] : cpu_->PB;
    u32 t = ((u32)bank << 16) | (u16)(((b[1] << 8) | b[0]) + 1);
    auto above = [&](u16 x) { return (i16)(u16)(x - E_) > 0; };
    auto below = [&](u16 x) { return (i16)(u16)(E_ - x) > 0; };
    if (F_ == k && sr == E_) {
      if (has_expected_ && t == expected_) {
        VezodoStackPop();
        return 0;
      }
      if (!cpu_dispatch_has_entry(cpu_, t)) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(cpu_, t, addr(at));
      }
      return dispatch_from(t, k, at);
    }
    if (sr == E_) return dispatch_from(t, k, at);
    int n = cpu_resolve_ancestor_skip(sr);
    if (n >= 0) {
      VezodoStackPop();
      return n;
    }
    if (F_ == k && has_expected_ && t == expected_ && above(sr)) {
      VezodoStackPop();
      return 0;
    }
    if (interp_bridge_return_targets_owner(sr, cpu_->S)) {
      VezodoStackPopYield();
      return (int)interp_bridge_lle_yield_unwind(cpu_, t);
    }
    if (above(sr)) {
      if (interp_bridge_has_direct_paired_bounce()) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(cpu_, t, addr(at));
      }
      return dispatch_from(t, k, at);
    }
    if (below(sr)) {
      if (interp_bridge_has_direct_paired_bounce() || above(cpu_->S)) {
        VezodoStackPop();
        return interp_tier_dispatch_rewritten_return(cpu_, t, addr(at));
      }
      if (!cpu_dispatch_has_entry(cpu_, t)) {
        VezodoStackPop();
        return interp_tier_dispatch_popped_return(cpu_, t, addr(at), (u16)(E_ + k));
      }
    }
    return dispatch_from(t, k, at);
  }

  CpuState *cpu() const { return cpu_; }
  // 24-bit address of an offset: with the running PB (site) and with the
  // compile-time bank (addr).
  u32 site(u16 offset) const { return ((u32)cpu_->PB << 16) | offset; }
  u32 addr(u16 offset) const { return ((u32)bank_ << 16) | offset; }

 private:
  bool hand(u16 at, int *r) {
    *r = handover(at);
    return true;
  }
  bool yield(u16 at, int *r) {
    VezodoStackPopYield();
    *r = (int)interp_bridge_lle_yield_unwind(cpu_, site(at));
    return true;
  }
  int dispatch_from(u32 t, u8 k, u16 at) {
    VezodoStackPop();
    return cpu_dispatch_pc_from(cpu_, t, (u16)(E_ + k), addr(at));
  }

  CpuState *cpu_;
  u8 bank_;
  const char *name_;
  u16 E_ = 0;
  u8 F_ = 0;
  u32 expected_ = 0;
  bool has_expected_ = false;
};

// Void alias: runs the routine through its variant or the interpreter; any
// result but 0 is fatal.
void void_alias(CpuState *cpu, CpuEntryFn variant, bool variant_matches, u32 addr,
                const char *alias_name);

}  // namespace gen
