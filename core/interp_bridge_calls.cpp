// The interpreter bridge's yield-point rules (cooperative yields of the
// scheduler's runs) and its calls: the bounces into compiled code and their
// yield unwinds.
#include <cstdio>

#include "core/common_cpu_infra.h"
#include "core/interp_bridge_state.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/tier2_capture.h"
#include "core/vezodo_stack.h"

using namespace bridge;

namespace {

// A code byte for the pattern checks, read without moving an epoch: ROM and
// work RAM straight, I/O registers not at all (code does not run there).
u8 peek_code(CpuState *cpu, u32 addr) {
  addr &= 0xFFFFFF;
  if (const u8 *p = rom_byte_ptr(addr)) return *p;
  const u8 bank = (u8)(addr >> 16);
  const u16 off = (u16)addr;
  if ((bank & 0xFE) == 0x7E) return cpu->ram[(bank & 1u) * 0x10000u + off];
  if (!(bank & 0x40) && off < 0x2000) return cpu->ram[off];
  // Covers $2000-$7FFF of the low banks, where a real read could have side effects on registers.
  if (!(bank & 0x40) && off < 0x8000) return cpu->open_bus;
  // cpu_read8 may change the open bus value; putting it back keeps the peek invisible to the
  // program.
  const u8 ob = cpu->open_bus;
  const u8 v = cpu_read8(cpu, bank, off);
  cpu->open_bus = ob;
  return v;
}

// Ends a run at a cooperative yield: the yield-point run resumes at `resume`
// later; a run nested in it hands the address up through a non-deadline
// unwind owned by the run one level up.
u32 cooperative_yield(Interp816 &in, CpuState *cpu, bool yield_point, u32 resume, u8 site) {
  // The registers must be in CpuState before the run ends, as whoever resumes it starts from
  // there.
  sync_interp_to_cpu(in, cpu);
  note_resume(site, resume, yield_point ? RESUME_SET : RESUME_UNWIND_ARM);
  if (yield_point) {
    s_lle_resume_pc24 = resume & 0xFFFFFF;
  } else {
    s_lle_unwind_active = 1;
    s_lle_unwind_pc24 = resume & 0xFFFFFF;
    // A run at depth 2 names depth 1 as owner. handle_call at that depth recognises itself and
    // carries on at the address; deeper runs just pass the unwind up.
    s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
    s_lle_unwind_is_deadline = 0;
  }
  bridge_apu_flush(cpu);
  return 1;
}

// The joypad wait LDA $4218; BNE +5; LDA $4219; BEQ back, at its BEQ.
bool joypad_wait_at(CpuState *cpu, u32 pc, u32 *target) {
  static const u8 pattern[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
  if (peek_code(cpu, pc) != 0xF0) return false;
  const u8 offset = peek_code(cpu, (pc & 0xFF0000) | (u16)(pc + 1));
  // Only a backward branch is a wait. An offset of $F6 is -10, so the target is pc + 2 - 10 = pc -
  // 8, the first LDA.
  if (!(offset & 0x80)) return false;
  for (int i = 0; i < 8; i++)
    if (peek_code(cpu, (pc & 0xFF0000) | (u16)(pc - 8 + i)) != pattern[i]) return false;
  *target = (pc & 0xFF0000) | (u16)(pc + 2 + (i8)offset);
  return true;
}

// The flag-wait loop LDA flag; BNE -5 on the yield point's flag address.
bool flag_wait_loop_at(CpuState *cpu, u32 pc, u16 flag_addr) {
  // The operand bytes are fetched within the bank, so the low 16 bits wrap as the program counter
  // does. The final $FB is -5, which leads from pc + 5 back to pc.
  const u32 bank = pc & 0xFF0000;
  return peek_code(cpu, pc) == 0xAD && peek_code(cpu, bank | (u16)(pc + 1)) == (u8)flag_addr &&
         peek_code(cpu, bank | (u16)(pc + 2)) == (u8)(flag_addr >> 8) &&
         peek_code(cpu, bank | (u16)(pc + 3)) == 0xD0 &&
         peek_code(cpu, bank | (u16)(pc + 4)) == 0xFB;
}

// Finds a loop that cannot end by itself: it comes back to the same address with the same
// registers while nothing was written and nothing volatile was read in between.
bool poll_gate(PollGate &g, Interp816 &in, CpuState *cpu, bool yield_point, u32 cur, u32 prev_pc,
               i32 step_no, u32 *result) {
  if (step_no > 0 && (prev_pc >> 16) == (cur >> 16)) {
    const i32 back = (i32)(prev_pc & 0xFFFF) - (i32)(cur & 0xFFFF);
    // Going from $808010 to $808008 gives 8 and is a candidate. A jump to itself gives 0 and is
    // not.
    if (back >= 1 && back <= 64) {
      const StateKey key = state_key(in);
      const int n = g.count < 4 ? g.count : 4;
      for (int i = 0; i < n; i++) {
        const PollGate::Entry &e = g.e[i];
        // Both epochs have to match, since a write or a volatile read could change the outcome of
        // the next pass. The step limit discards sightings that are too old.
        if (e.pc == cur && e.key == key && e.write_epoch == g_interp_bridge_write_epoch &&
            e.volatile_epoch == volatile_read_epoch && step_no - e.step <= 256) {
          *result = cooperative_yield(in, cpu, yield_point, cur, RESUME_STABLE_POLL);
          return true;
        }
      }
      // The four latest candidates are kept and the oldest is overwritten, so a loop with several
      // backward jumps can still be recognised.
      g.e[g.count++ & 3] = {cur, key, g_interp_bridge_write_epoch, volatile_read_epoch, step_no};
    }
  }
  u32 target;
  // With Z set the BEQ is about to be taken, meaning no button was seen. The run resumes at the
  // branch target, so both pad registers are read afresh.
  if (in.flag_z && joypad_wait_at(cpu, cur, &target)) {
    *result = cooperative_yield(in, cpu, yield_point, target, RESUME_JOYPAD_WAIT);
    return true;
  }
  return false;
}

int s_yield_diag_lines;

}  // namespace

bool bridge::yield_point_rules(PollGate &g, Interp816 &in, CpuState *cpu, bool yield_point, u32 cur,
                               u32 prev_pc, i32 step_no, const RunTrace *trace, u32 *result) {
  // Bit 23 is ignored, so $808123 and its mirror $008123 are the same yield point.
  if ((cur & 0x7FFFFF) == (s_sched_yield_pc & 0x7FFFFF)) {
    const u8 flag = peek_code(cpu, s_sched_yield_flag_addr);
    if (flag == s_sched_yield_flag_value) {
      // The yield-point run stops here itself. A nested one cannot, and arms an unwind for the run
      // above it instead.
      if (yield_point) {
        *result = sched_stop(in, cpu, s_sched_yield_pc, RESUME_YIELD_FLAG);
        return true;
      }
      // A run nested in the yield-point run reached the yield point.
      s_lle_unwind_active = 1;
      s_lle_unwind_pc24 = cur;
      s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
      s_lle_unwind_is_deadline = 0;
      note_resume(RESUME_NESTED_HANDOFF, cur, RESUME_UNWIND_ARM);
      if (trace && trace->watch)
        fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n",
                cur, in.S, flag, s_lle_unwind_owner_depth);
      sync_interp_to_cpu(in, cpu);
      *result = 1;
      return true;
    }
    if (yield_point) {
      if (s_sw.yield_diag && step_no > 16 && s_yield_diag_lines < 64) {
        s_yield_diag_lines++;
        fprintf(stderr,
                "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
                "z=%u\n",
                cur, flag, s_sched_yield_flag_value, in.m_flag, in.x_flag, in.DB, in.S, in.A,
                in.flag_z);
      }
      if (flag_wait_loop_at(cpu, cur, s_sched_yield_flag_addr)) {
        // The wait reads the flag byte in bank $00 with an 8-bit load.
        in.m_flag = 1;
        in.DB = in.PB;
        // A run may have been resumed right at this wait, so the first 16 steps are let through
        // before the loop ends it.
        if (step_no > 16) {
          *result = stop_run(in, cpu);
          return true;
        }
      }
    }
  }
  // Comes last, so the yield flag takes precedence over the general loop detection.
  return !s_sw.no_pollgate && poll_gate(g, in, cpu, yield_point, cur, prev_pc, step_no, result);
}

namespace {

// True when a call should stay in the interpreter: a target chosen by switch, an excluded one, a
// denied one, or one without a compiled entry. The first two comparisons ignore bit 23.
bool target_interpreted(u32 target) {
  if (s_sw.interp_target_set && (target & 0x7FFFFF) == (s_sw.interp_target & 0x7FFFFF)) return true;
  for (int i = 0; i < s_lle_bounce_exclusion_count; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == (target & 0x7FFFFF)) return true;
  if (rtl_aot_node_denied(target)) return true;
  return !cpu_dispatch_has_entry(&g_cpu, target);
}

int s_nlr_reports;

u8 cpu_mode_byte(const CpuState *cpu) {
  // Emulation is 4, m is 2 and x is 1, so native mode with 8-bit A and 16-bit index registers
  // gives 2.
  return (u8)((cpu->emulation ? 4 : 0) | (cpu->m_flag ? 2 : 0) | (cpu->x_flag ? 1 : 0));
}

// A call that the run interprets: the target becomes part of the run.
void interpreted_call(CpuState *cpu, u32 call_pc, u32 target, u8 op, const RunTrace *trace) {
  if (trace && trace->watch)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op,
            call_pc, target, cpu->S);
  // A target that has a compiled entry but was kept out by choice is no gap and is not reported.
  if (g_tier2_capture_active && !cpu_dispatch_has_entry(cpu, target))
    tier2_observe_gap(call_pc, target, cpu_mode_byte(cpu), TIER2_KIND_CALL_GAP);
}

}  // namespace

void bridge::indirect_jump(CpuState *cpu, u32 site, u32 target) {
  if (!cpu_dispatch_has_entry(cpu, target))
    tier2_observe_gap(site, target, cpu_mode_byte(cpu), TIER2_KIND_GOTO_GAP);
}
namespace {
u32 s_coverage_instructions;
}  // namespace

void bridge::coverage_step(u32 pc, u8 mx, u8 e, int cycles) {
  tier2_capture_instruction(pc, mx, e, (u32)cycles);
  // Runs once every 16384 instructions.
  if ((++s_coverage_instructions & 16383) == 0) tier2_capture_checkpoint_clock();
}

void bridge::block_enter(Interp816 &in, CpuState *cpu, u32 pc) {
  sync_interp_to_cpu(in, cpu);
  g_debug_on_block_enter(pc, cpu->A, cpu->X, cpu->Y);
  // The hook may change registers, which are copied back below, but the interpreter's own PC has
  // to survive that copy.
  const u16 pc16 = in.PC;
  sync_cpu_to_interp(cpu, in);
  in.PC = pc16;
}

// Runs after the call instruction has executed, so in.PC is already the target and the return
// address is on the stack. It either leaves the target to the interpreter or bounces into compiled
// code, then works out from the return code and any armed unwind where the run goes on.
CallOutcome bridge::handle_call(Interp816 &in, CpuState *cpu, const RunArgs &a, u32 call_pc, u8 op,
                                u32 *result, const RunTrace *trace, bool *bounced) {
  *bounced = false;
  sync_interp_to_cpu(in, cpu);
  u32 target = pc24(in);
  bool bounce = true;
  if (is_scheduler(a)) {
    int policy = s_scheduler_aot_policy;
    // A negative policy leaves the choice to the environment switch, 0 interprets, and any other
    // value bounces.
    if (policy < 0) policy = s_sw.bounce_env ? 1 : 0;
    if (policy == 0) bounce = false;
  }
  // A boundary hook can act only between interpreted instructions, so interrupt runs are not
  // bounced while one is set.
  if (bounce && a.interrupt && s_interrupt_boundary_hook) bounce = false;
  if (!bounce || target_interpreted(target)) {
    interpreted_call(cpu, call_pc, target, op, trace);
    return CallOutcome::Continue;
  }
  note_edge(call_pc, target, cpu->S, EDGE_AOT_CALL, op);
  const u16 sp_pre = in.S;

  // JSL ($22) pushed three bytes of return address, the other calls two.
  u8 frame = op == 0x22 ? 3 : 2;
  if (s_sw.apu_handoff || apu_pending_master >= apu_flush_threshold()) bridge_apu_flush(cpu);
  g_interp_bridge_bounces++;
  u64 master_before = cpu->master_cycles;
  u64 sync_before = g_apu_last_sync_master;
  u64 pace_before = g_apu_pace_cycles_estimate;
  // These three globals describe the innermost bounce. They are saved because bounces nest, and
  // restored before any of the exits below.
  i32 saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  i32 saved_base = s_interp_bounce_vezodo_base;
  i32 saved_owner = s_interp_bounce_owner_depth;
  s_interp_bounce_vezodo_base = g_vezodo_stack_top;
  s_interp_bounce_owner_depth = s_interp_bridge_depth;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, cpu->m_flag, cpu->x_flag);
  s_lle_next_unwind_is_deadline = 0;
  g_interp_wlog_pc24 = 0;
  beam_catch_up(cpu);
  int r = cpu_dispatch_pc_paired(cpu, target, frame);
  // No sync mark moved, so the callee's time was not given to the APU; it becomes debt here. The
  // larger value is kept so that time the callee already added is not counted twice.
  if (s_sw.apu_handoff && g_apu_last_sync_master == sync_before &&
      g_apu_pace_cycles_estimate == pace_before && cpu->sync_master == master_before) {
    u64 took = cpu->master_cycles - master_before;
    if (took > apu_pending_master) apu_pending_master = took;
  }
  s_interp_bounce_owner_depth = saved_owner;
  s_interp_bounce_vezodo_base = saved_base;
  g_interp_apu_driving = saved_driving;
  sync_cpu_to_interp(cpu, in);
  if (trace && trace->watch)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
            op, call_pc, target, sp_pre, r, in.S);
  u8 inline_bytes = cpu_dispatch_inline_arg_bytes(target);
  // A JSL at $808000 with two inline argument bytes returns to $808006. The 16-bit cast wraps
  // within the bank.
  u16 ret_pc = (u16)(call_pc + (op == 0x22 ? 4 : 3) + inline_bytes);
  u8 ret_pb = (u8)(call_pc >> 16);

  if (!s_lle_unwind_active) {
    if (r == 0) {
      set_pc24(in, ((u32)ret_pb << 16) | ret_pc);
      *bounced = true;
      return CallOutcome::Continue;
    }
    // The stack now lies above the level at which the owning run exits, so the callee has popped
    // more than its own frame. The signed 16-bit difference keeps the test right across a wrap.
    bool beyond = s_interp_owner_exit_valid && !is_scheduler(a) &&
                  (i16)(u16)(in.S - s_interp_owner_exit_s) > 0;
    if (r == 1 && !beyond) {
      set_pc24(in, ((u32)ret_pb << 16) | ret_pc);
      *bounced = true;
      return CallOutcome::Continue;
    }
    if (is_scheduler(a)) {
      if (s_nlr_reports < 8) {
        s_nlr_reports++;
        fprintf(stderr,
                "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                r, target, frame, call_pc, sp_pre, in.S, a.exit_s);
      }
      // The yield-point run keeps such an exit to itself and reports 0, with the debt paid.
      sync_interp_to_cpu(in, cpu);
      bridge_apu_flush(cpu);
      *result = 0;
      return CallOutcome::End;
    }
    sync_interp_to_cpu(in, cpu);
    *result = s_interp_bridge_depth > 1 ? (u32)r + 2 : 1;
    return CallOutcome::End;
  }
  if (!s_lle_unwind_is_deadline) {
    // Not the owner: leave the unwind armed and end, so the next run up can check for itself.
    if (s_interp_bridge_depth != s_lle_unwind_owner_depth) {
      sync_interp_to_cpu(in, cpu);
      *result = 1;
      return CallOutcome::End;
    }
    if (s_sw.yield_stack_diag && snes_frame_counter > 5389)
      fprintf(stderr,
              "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
              snes_frame_counter, target, sp_pre, cpu->S, s_lle_unwind_pc24);
    // Taken before clear_unwind, which ends the unwind this address belongs to.
    u32 resume = s_lle_unwind_pc24;
    if (trace && trace->watch)
      fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
              resume, cpu->S, s_sched_yield_pc, s_lle_sched_depth, s_interp_bridge_depth);
    note_resume(RESUME_YIELD_UNWIND, 0, RESUME_UNWIND_CONSUME);
    clear_unwind();
    sync_cpu_to_interp(cpu, in);
    set_pc24(in, resume);
    note_edge(call_pc, resume, in.S, EDGE_EXTERNAL, op);
    return CallOutcome::Continue;
  }
  // A deadline unwind is consumed by the scheduler's run, which saves the address for its next
  // start; other runs hand it on still armed.
  if (is_scheduler(a)) {
    u32 resume = s_lle_unwind_pc24;
    clear_unwind();
    set_pc24(in, resume);
    note_resume(RESUME_DEADLINE_UNWIND, resume);
    s_lle_resume_pc24 = resume;
    *result = stop_run(in, cpu);
    return CallOutcome::End;
  }
  sync_interp_to_cpu(in, cpu);
  *result = 1;
  return CallOutcome::End;
}
