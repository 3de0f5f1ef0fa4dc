// Bridge diagnostics: the always-on history rings of the interpreter bridge
// (recent steps, control transfers, resume-address changes), their dumps, the
// per-run traces that environment switches turn on, and the bridge's members
// of the crash report. None of it changes guest behaviour.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/machine_clock.h"
#include "base/types.h"

struct CpuState;
struct Interp816;

// One interpreted step as the dump shows it.
struct InterpRecentStep {
  u32 addr;
  u32 frame;
  u16 s;
  u8 op;
  u8 zero;
};
static_assert(sizeof(InterpRecentStep) == 12);

struct InterpEdge {
  u32 from;
  u32 to;
  u32 first_frame;
  u32 last_frame;
  u32 count;
  u16 s;
  u8 kind;
  u8 op;
};
static_assert(sizeof(InterpEdge) == 24);

struct InterpResumeChange {
  u32 prev;
  u32 next;
  u32 frame;
  u16 s;
  u8 site;
  u8 kind;
  u8 depth;
  u8 sched;
};
static_assert(sizeof(InterpResumeChange) == 20);

constexpr int INTERP_RECENT_STEPS = 8192;
constexpr int INTERP_EDGES = 16384;
constexpr int INTERP_RESUME_CHANGES = 1024;

enum InterpEdgeKind : u8 {
  EDGE_BRANCH = 1,
  EDGE_JUMP = 2,
  EDGE_CALL = 3,
  EDGE_RETURN = 4,
  EDGE_VECTOR = 5,
  EDGE_EXTERNAL = 6,
  EDGE_AOT_CALL = 7,
  EDGE_ENTRY = 8,
};

enum InterpResumeSite : u8 {
  RESUME_IRQ_PENDING = 0,
  RESUME_DEADLINE = 1,
  RESUME_D9_IRQ = 2,
  RESUME_D9_DEADLINE = 3,
  RESUME_QUIESCENT = 4,
  RESUME_STABLE_POLL = 5,
  RESUME_JOYPAD_WAIT = 6,
  RESUME_NESTED_HANDOFF = 7,
  RESUME_YIELD_FLAG = 8,
  RESUME_WAI = 9,
  RESUME_DEADLINE_UNWIND = 10,
  RESUME_YIELD_UNWIND = 11,
  RESUME_YIELD_PRIMITIVE = 12,
  RESUME_STEP_CAP = 13,
  RESUME_EXTERNAL = 14,
  RESUME_ROLLBACK = 15,
  // Stops of this bridge beyond the list above.
  RESUME_STP = 16,
  RESUME_HDMA_ENABLE = 17,
};

enum InterpResumeKind : u8 {
  RESUME_SET = 0,
  RESUME_UNWIND_ARM = 1,
  RESUME_UNWIND_CONSUME = 2,
  RESUME_RESTORE = 3,
};

// ---- Rings ----
// Print the last entries, oldest first, to out (the error stream when null):
// min(total, capacity, n); n <= 0 means every entry still in the ring.
void interp_bridge_dump_recent_steps(int n, FILE *out);
// Step i of the running total, while it is still in the ring.
bool interp_bridge_step_get(u64 i, InterpRecentStep *out);
void interp_bridge_dump_recent_edges(int n, FILE *out);
void interp_bridge_dump_resume_ring(int n, FILE *out);
// Steps (n), edges (n when n < 4, else n / 4) and the last 64 resume changes.
void interp_bridge_dump_recent(int n, FILE *out);

u64 interp_bridge_step_total();
u64 interp_bridge_edge_total();
int interp_bridge_edge_capacity();
bool interp_bridge_edge_get(u64 i, InterpEdge *out);
const char *interp_bridge_edge_kind_name(int kind);
u64 interp_bridge_resume_total();
int interp_bridge_resume_capacity();
bool interp_bridge_resume_get(u64 i, InterpResumeChange *out);
const char *interp_bridge_resume_site_name(int site);
const char *interp_bridge_resume_kind_name(int kind);
// Empties the three rings (tests).
void interp_bridge_rings_clear();
// The rings record unless switched off: KORVANE_INTERP_HISTORY=0 (read once,
// with the bridge's other switches) or this setter. Off, the interpreter's
// step loop carries none of their work and the dumps show what was recorded
// while they were on. Crash reports do not read the rings.
bool interp_bridge_history_enabled();
void interp_bridge_set_history_enabled(bool on);

// The trace dump of one run: its entry, its first steps and the last steps of
// its trace ring (256 entries indexed by step count).
void itrace_dump(u32 entry, const u32 *head_pc, const u8 *head_op, int head_count,
                 const u32 *ring_pc, const u8 *ring_op, long total_steps, FILE *out);
// Installs interp_bridge_dump_recent as the process-wide history dump hook
// (g_interp_recent_dump_hook); done before main.
void itrace_install_dump_hook();

// ---- Crash-report members ----
struct InterpExecutionShare {
  i32 frame;
  u64 interp_insns;
  u64 interp_cycles;
  u64 cpu_cycles;
  u64 master_cycles;
  double interp_cycle_pct;
  double aot_cycle_pct;
};
void InterpExecutionShareGet(InterpExecutionShare *out);
void InterpExecutionShareDumpJson(FILE *f);

// ---- Bridge-side recording (interp_bridge.cpp) ----
namespace bridge {

// Whether the rings record (interp_bridge_set_history_enabled). The step
// loop reads it once per run; the recorders outside it test it each time.
extern bool history_on;

// The steps ring holds one word per step: address (24 bits), opcode and S.
// The frame counter changes only between runs, so runs note it instead
// (note_step_frame), as the step total at which a frame began.
extern u64 recent_step_words[INTERP_RECENT_STEPS];
extern u64 recent_step_total;

inline void note_step(u32 addr, u16 s, u8 op) {
  recent_step_words[recent_step_total & (INTERP_RECENT_STEPS - 1)] =
      u64(addr) | u64(op) << 24 | u64(s) << 32;
  recent_step_total++;
}
void note_step_frame_slow(u32 frame);
extern u32 recent_step_frame;
inline void note_step_frame() {
  if (history_on && (u32)snes_frame_counter != recent_step_frame)
    note_step_frame_slow((u32)snes_frame_counter);
}

// Kind of the edge into the next instruction, from the previous opcode.
inline constexpr std::array<u8, 256> k_edge_kind_after = [] {
  std::array<u8, 256> t{};
  for (auto &k : t) k = EDGE_EXTERNAL;
  for (u8 op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0}) t[op] = EDGE_BRANCH;
  for (u8 op : {0x4C, 0x5C, 0x6C, 0x7C, 0xDC}) t[op] = EDGE_JUMP;
  for (u8 op : {0x20, 0x22, 0xFC}) t[op] = EDGE_CALL;
  for (u8 op : {0x40, 0x60, 0x6B}) t[op] = EDGE_RETURN;
  t[0x00] = t[0x02] = EDGE_VECTOR;
  return t;
}();
inline u8 edge_kind_after(u8 prev_op) {
  return k_edge_kind_after[prev_op];
}

extern InterpEdge edge_ring[INTERP_EDGES];
extern u64 edge_total;
// The ring position the last edge note counted (a new entry or a repeat) and
// the step total when it did: a hook's redirect takes back that count.
extern u64 edge_last_pos;
extern u64 edge_last_step;
inline void note_edge_counted(u64 pos) {
  edge_last_pos = pos;
  edge_last_step = recent_step_total;
}
void note_edge_slow(u32 from, u32 to, u16 s, u8 kind, u8 op);
// A loop notes the same edges again and again: the two newest entries (a
// loop of one or two transfers) are tried here, the rest of the eight out of
// line.
inline bool note_edge_again(InterpEdge &e, u32 from, u32 to, u8 kind) {
  if (e.from != from || e.to != to || e.kind != kind) return false;
  e.count++;
  e.last_frame = (u32)snes_frame_counter;
  return true;
}
// An edge note for a caller that has checked history_on already.
inline void note_edge_recorded(u32 from, u32 to, u16 s, u8 kind, u8 op) {
  if (edge_total >= 2) {
    for (u64 back = 1; back <= 2; back++) {
      if (note_edge_again(edge_ring[(edge_total - back) & (INTERP_EDGES - 1)], from, to, kind)) {
        note_edge_counted(edge_total - back);
        return;
      }
    }
  }
  note_edge_slow(from, to & 0xFFFFFF, s, kind, op);
}
inline void note_edge(u32 from, u32 to, u16 s, u8 kind, u8 op) {
  if (history_on) note_edge_recorded(from, to, s, kind, op);
}
// A pre-opcode hook sent the interpreter from `cur` to `to` before the
// instruction at `cur` ran: the transfer is the previous instruction's, one
// edge from it. The count that instruction has just noted for an edge to
// `cur` is taken back.
void note_edge_redirected(u32 prev, u32 cur, u32 to, u16 s, u8 prev_op);
void note_resume(u8 site, u8 kind, u32 prev, u32 next, u16 s, int depth, int sched_depth);

// Per-run traces switched on by KORVANE_INTERP_TRACE, KORVANE_IBRWATCH,
// KORVANE_INTERP_PCTRACE, KORVANE_INTERP_DTRACE, KORVANE_XCE_TRACE,
// KORVANE_C2WATCH, KORVANE_CYC_WATCH and KORVANE_WLOG_STATE.
struct TraceSwitches {
  bool loaded;
  bool any;  // some per-step trace is on
  bool interp_trace;
  bool ibrwatch;
  u32 ibr_lo, ibr_hi;
  bool ibr_frame_set;
  i32 ibr_frame;
  long pctrace;
  bool dtrace;
  bool xce;
  bool c2watch;
  bool cyc_watch;
  u32 cyc_lo, cyc_hi;
  bool wlog_state;
};
const TraceSwitches &trace_switches();
void trace_switches_reload();

// One run's trace state; lives in the run's stack frame.
struct RunTrace {
  u32 entry;
  bool watch;  // KORVANE_IBRWATCH matched this run
  u32 ring_pc[256];
  u8 ring_op[256];
  long steps;  // steps recorded into the ring
  u32 prev_pc;
  u16 d_before, s_before;
  u8 e_before;
};
void run_trace_begin(RunTrace *t, u32 entry, u16 exit_s, u16 s);
// Before and after executing the instruction at pc.
void run_trace_pre(RunTrace *t, CpuState *cpu, const Interp816 &in, u32 pc, u8 op, long step);
void run_trace_post(RunTrace *t, const Interp816 &in, u32 pc, u8 op, long step, int cycles,
                    u32 bus_accesses, u64 bus_master, u64 delta);
// Step-cap exit and the BADPB trap: the run's trace and the recent history.
void run_trace_dump(const RunTrace *t, const u32 *head_pc, const u8 *head_op, int head_count);

}  // namespace bridge
