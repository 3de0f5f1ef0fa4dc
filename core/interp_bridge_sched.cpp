// The interpreter bridge's controls and questions for the scheduler and the
// game layer: deadlines, resume addresses and yields, the active bounce,
// hooks, the nesting state and the rollback block.
#include <cstdio>
#include <cstring>

#include "core/interp_bridge_state.h"
#include "core/vezodo_stack.h"

using namespace bridge;

namespace {
// Latches once the full hook table has been reported, so a caller that keeps trying to register
// prints one line, not one per attempt.
bool s_hook_full_reported;
}  // namespace

// --- scheduler control -----------------------------------------------------

void interp_bridge_set_master_deadline(u64 master) {
  // Zero means no deadline: the test below needs a nonzero value before it compares cycles.
  s_lle_master_deadline = master;
}
u64 interp_bridge_master_deadline() {
  return s_lle_master_deadline;
}

// True when compiled code running under a scheduler's bounce should stop. A due NMI counts as well
// as a passed deadline, so this can be true with no deadline set. Outside a scheduler run, or with
// no bounce to unwind to, the answer is false even past the deadline.
bool interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  if (!cpu) return false;
  load_switches();
  bool passed = s_lle_master_deadline && cpu->master_cycles >= s_lle_master_deadline;
  if (s_lle_sched_depth <= 0 || s_interp_bounce_owner_depth <= 0) {
    static int s_suppressed;
    if (passed && s_sw.deadline_diag && s_suppressed < 8) {
      s_suppressed++;
      fprintf(stderr,
              "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
              "master=%llu deadline=%llu\n",
              s_lle_sched_depth, s_interp_bounce_owner_depth,
              (unsigned long long)cpu->master_cycles, (unsigned long long)s_lle_master_deadline);
    }
    return false;
  }
  if (!passed && !nmi_due(cpu)) return false;
  // Labels the unwind that is expected to follow. interp_bridge_lle_yield_unwind copies the mark
  // into the unwind record and clears it, so a later yield for another reason is not taken for a
  // deadline.
  s_lle_next_unwind_is_deadline = 1;
  static int s_fired;
  if (s_sw.deadline_diag && s_fired < 4) {
    s_fired++;
    fprintf(stderr,
            "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X "
            "Y=%04X DB=%02X D=%04X PB=%02X m=%u x=%u\n",
            (unsigned long long)cpu->master_cycles, (unsigned long long)s_lle_master_deadline,
            s_lle_sched_depth, s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D,
            cpu->PB, cpu->m_flag, cpu->x_flag);
  }
  return true;
}

// Arms an unwind to the bounce owner and returns the yield code for the caller to pass up. Nothing
// jumps here: the record holds the resume address, the owner's depth and whether a deadline caused
// it.
u32 interp_bridge_lle_yield_unwind(CpuState *cpu, u32 resume_pc) {
  load_switches();
  resume_pc &= 0xFFFFFF;
  if (s_sw.trap_yield && resume_pc >= s_sw.trap_yield_lo && resume_pc <= s_sw.trap_yield_hi) {
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
            snes_frame_counter, resume_pc, cpu ? cpu->S : 0,
            g_last_vezodo_func ? g_last_vezodo_func : "?", s_lle_next_unwind_is_deadline,
            s_interp_bridge_depth);
    fflush(stderr);
  }
  cpu_take_tailcall_return_context(nullptr, nullptr);
  // Must come before the record is written, because note_resume reads the old unwind address and
  // active flag for its "previous" value.
  note_resume(RESUME_YIELD_PRIMITIVE, resume_pc, RESUME_UNWIND_ARM);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = resume_pc;
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  s_lle_next_unwind_is_deadline = 0;
  return INTERP_BRIDGE_YIELD;
}

bool interp_bridge_in_lle_scheduler() {
  return s_lle_sched_depth > 0;
}
u32 interp_bridge_lle_resume_pc() {
  return s_lle_resume_pc24;
}

void interp_bridge_set_lle_resume_pc(u32 pc) {
  // Noted before the store, since note_resume takes the previous address from s_lle_resume_pc24.
  note_resume(RESUME_EXTERNAL, pc);
  s_lle_resume_pc24 = pc & 0xFFFFFF;
}

// Only looks at the yield; interp_bridge_lle_took_wai reads and clears it. Coverage reporting uses
// this one so that the scheduler still finds the yield afterwards.
u32 interp_bridge_lle_wai_pending() {
  return (u32)s_lle_wai_yield;
}

u32 interp_bridge_lle_took_wai() {
  u32 v = (u32)s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

u32 interp_bridge_lle_took_quiescent() {
  u32 v = (u32)s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

u32 interp_bridge_lle_took_stp() {
  u32 v = (u32)s_lle_stp_yield;
  s_lle_stp_yield = 0;
  return v;
}

void interp_bridge_set_stop_on_hdma_enable(bool on) {
  s_stop_on_hdma_enable = on;
}

int interp_bridge_set_scheduler_aot_policy(int policy) {
  // Folds the policy to three values: -5 gives -1, 0 stays 0 and 7 gives 1.
  s_scheduler_aot_policy = policy < 0 ? -1 : (policy ? 1 : 0);
  return s_scheduler_aot_policy;
}

int interp_bridge_set_lle_bounce_exclusions(const u32 *addrs, int count) {
  // A null list or negative count empties the exclusions. More than 16 addresses are cut to the
  // first 16, and the returned count shows how many were kept: 20 gives 16.
  if (!addrs || count < 0) count = 0;
  if (count > 16) count = 16;
  for (int i = 0; i < count; i++) s_lle_bounce_exclusions[i] = addrs[i] & 0xFFFFFF;
  s_lle_bounce_exclusion_count = count;
  return count;
}

// --- questions about the active bounce -------------------------------------

static bool frames_above_base_share_entry_s() {
  int base = s_interp_bounce_vezodo_base;
  if (base < 0 || base >= VEZODO_STACK_CAP) return true;
  for (int i = base + 1; i < g_vezodo_stack_top; i++)
    if (g_cpu_entry_s[i] != g_cpu_entry_s[base]) return false;
  return true;
}

bool interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return false;
  if (s_interp_bounce_vezodo_base < 0) return true;
  if (s_interp_bounce_vezodo_base + 1 >= g_vezodo_stack_top) return true;
  return frames_above_base_share_entry_s();
}

// Decides whether a return that popped to popped_s leaves the bounced frame itself and so belongs
// to the bounce's owner.
bool interp_bridge_return_targets_owner(u16 popped_s, u16 s) {
  int base = s_interp_bounce_vezodo_base;
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || !s_interp_owner_exit_valid) return false;
  if (base >= g_vezodo_stack_top || base >= VEZODO_STACK_CAP) return false;
  // The 16-bit difference is read as signed, so the order survives a stack wrap: popped 0x0001
  // against entry 0xFFFF gives 2, which is above the entry. Zero or less means the return is still
  // inside the bounced frame.
  if ((i16)(u16)(popped_s - g_cpu_entry_s[base]) <= 0) return false;
  // A scheduler owner accepts any such return. Another owner accepts it only while s has not risen
  // above its exit level.
  return s_interp_owner_is_scheduler || (i16)(u16)(s - s_interp_owner_exit_s) <= 0;
}

// Rules of the rewritten-return dispatch while a bounce is active: returns
// true and sets *yield when the dispatch must yield instead of interpreting.
bool interp_bridge_rewritten_return_yields() {
  if (s_interp_bounce_owner_depth <= 0) return false;
  int base = s_interp_bounce_vezodo_base;
  if (base < 0) return true;
  // A frame entered at another stack level means real calls lie between here and the owner, so the
  // return is interpreted in place.
  if (!frames_above_base_share_entry_s()) return false;
  if (base == 0 || !s_interp_owner_exit_valid || s_interp_owner_is_scheduler) return true;
  // With S at 0x1FF0 and the exit level at 0x1FF3 the difference is -3, so the dispatch yields; at
  // 0x1FF5 it is 2 and the code is interpreted here.
  return (i16)(u16)(g_cpu.S - s_interp_owner_exit_s) <= 0;
}

// --- hooks -----------------------------------------------------------------

bool interp_bridge_add_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) return false;
  // Dropping bit 23 gives mirrored banks one key: $808000 and $008000 both become $008000.
  // Different functions may share an address, while an identical pair is accepted without a second
  // entry.
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].addr == pc && s_pre_opcode_hooks[i].fn == fn) return true;
  if (s_pre_opcode_hook_count >= PRE_OPCODE_HOOK_MAX) return false;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc, fn};
  return true;
}

// Unlike the add call, this replaces the function of the first entry at the address. A null
// function empties the whole table, whatever pc is.
void interp_bridge_set_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  u32 key = pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].addr == key) {
      s_pre_opcode_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= PRE_OPCODE_HOOK_MAX) {
    if (!s_hook_full_reported) {
      s_hook_full_reported = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
              PRE_OPCODE_HOOK_MAX, pc & 0xFFFFFF);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, fn};
}

void interp_bridge_pre_opcode_redirect(u32 pc24) {
  // Keeps all 24 bits, unlike the hook keys, because this is an address to go on from and its bank
  // matters.
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
  s_pre_opcode_redirect_valid = true;
}

void interp_bridge_pre_opcode_hooks_ran(u32 pc24) {
  s_pre_opcode_ran_pc = pc24 & 0x7FFFFF;
  s_pre_opcode_ran_valid = true;
  // Stores the interrupt nesting with the address, so the mark can be told from one made at the
  // same address at another interrupt level.
  s_pre_opcode_ran_interrupts = s_interrupt_runs;
}

void interp_bridge_set_interrupt_boundary_hook(InterpBoundaryHook fn) {
  s_interrupt_boundary_hook = fn;
}
void interp_bridge_set_interrupt_event_hook(InterpEventHook fn) {
  s_interrupt_event_hook = fn;
}

int interp816_opcode_hook() {
  return 0;
}

bool interp_bridge_set_idle_poll(u32 pc) {
  // Uses the same 23-bit key as idle_poll_registered, which masks the address it looks up. The
  // table holds 8 addresses; a repeat succeeds even when it is full.
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc) return true;
  if (s_idle_poll_count >= 8) return false;
  s_idle_poll_pcs[s_idle_poll_count++] = pc;
  update_volatile_tracking();
  return true;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  idle_poll_now = false;
  // Tracking is derived from the count and the auto switch, so it must be recomputed after either
  // changes. It stays on here if auto detection is on.
  update_volatile_tracking();
}

void interp_bridge_set_idle_poll_auto(bool on) {
  s_idle_poll_auto = on;
  update_volatile_tracking();
}

int interp_bridge_idle_poll_count() {
  return s_idle_poll_count;
}

// --- nesting state ---------------------------------------------------------

void interp_bridge_reset_nesting() {
  s_interp_bridge_depth = 0;
  s_lle_sched_depth = 0;
  s_interp_owner_is_scheduler = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_exit_s = 0;
  s_interp_bounce_owner_depth = 0;
  // The base is an index into the compiled-call stack where 0 is a real frame, so "none" has to be
  // -1.
  s_interp_bounce_vezodo_base = -1;
  s_sched_yield_set = 0;
  s_lle_next_unwind_is_deadline = 0;
  clear_unwind();
  s_lle_master_deadline = 0;
  s_interrupt_boundary_hook = nullptr;
  s_interrupt_event_hook = nullptr;
  s_stop_on_hdma_enable = false;
  s_pre_opcode_redirect_valid = false;
  s_pre_opcode_ran_valid = false;
  s_interrupt_runs = 0;
  g_interp_apu_driving = 0;
  g_interp_wlog_pc24 = 0;
  bus_timing_active = 0;
  bus_cycles = 0;
  bus_master = 0;
  idle_poll_now = false;
  beam_catch_up(&g_cpu);
}

int interp_bridge_depth() {
  return s_interp_bridge_depth;
}
int interp_bridge_sched_depth() {
  return s_lle_sched_depth;
}
int interp_bridge_bounce_owner_depth() {
  return s_interp_bounce_owner_depth;
}
int interp_bridge_bounce_vezodo_base() {
  return s_interp_bounce_vezodo_base;
}
bool interp_bridge_unwind_active() {
  return s_lle_unwind_active != 0;
}

// --- rollback block --------------------------------------------------------

namespace {
constexpr u32 SRBI_MAGIC = 0x49425253;

template <typename T>
T get(const u8 *base, size_t off) {
  // Copied bytewise because the block comes from the caller and need not be aligned for T.
  T v;
  memcpy(&v, base + off, sizeof v);
  return v;
}
}  // namespace

int interp_bridge_rb_state_size() {
  return INTERP_BRIDGE_RB_STATE_SIZE;
}

bool interp_bridge_rb_state_valid(const void *block) {
  return block && get<u32>((const u8 *)block, 0) == SRBI_MAGIC;
}

// The record's fields at their offsets, for both directions; bytes no field
// covers are zero.
template <typename At>
static void rb_state_layout(At &&at) {
  // Save and load both walk this list, so each offset is part of the block's format and cannot
  // move without making saved blocks unreadable.
  at(8, apu_pending_master);
  at(16, g_interp_bridge_write_epoch);
  at(24, continuous_read_epoch);
  at(32, dynamic_progress_epoch);
  at(40, bus_master);
  at(48, bus_cycles);
  at(52, bus_timing_active);
  at(56, s_lle_resume_pc24);
  at(60, s_lle_wai_yield);
  at(64, s_lle_master_deadline);
  // Each entry takes 8 bytes: entry 2 has its address at 88, value at 92 and valid flag at 93. The
  // last entry starts at 576.
  for (size_t i = 0; i < 64; i++) {
    at(72 + 8 * i, dynamic_values[i].addr);
    at(72 + 8 * i + 4, dynamic_values[i].value);
    at(72 + 8 * i + 5, dynamic_values[i].valid);
  }
}

void interp_bridge_rb_state_save(void *out) {
  if (!out) return;
  u8 *b = (u8 *)out;
  // The caller's buffer must hold the full state size. Clearing it first keeps gaps, such as bytes
  // 4 to 7, identical between saves of equal state.
  memset(b, 0, INTERP_BRIDGE_RB_STATE_SIZE);
  memcpy(b, &SRBI_MAGIC, 4);
  state_layout_copy(b, true, [](auto &&at) { rb_state_layout(at); });
}

void interp_bridge_rb_state_load(const void *in) {
  if (!interp_bridge_rb_state_valid(in)) return;
  const u8 *b = (const u8 *)in;
  // Reads the resume address ahead of the copy, which would overwrite the old one that note_resume
  // records. Offset 56 must match rb_state_layout.
  u32 resume = get<u32>(b, 56);
  if (resume != s_lle_resume_pc24) note_resume(RESUME_ROLLBACK, resume, RESUME_RESTORE);
  state_layout_copy(const_cast<u8 *>(b), false, [](auto &&at) { rb_state_layout(at); });
}

void interp_bridge_reload_switches() {
  // Restores every default, including loaded = false, so that a switch no longer set does not keep
  // its old value.
  s_sw = Switches{};
  load_switches();
  trace_switches_reload();
}
