// The interpreter bridge's history rings and traces, and its crash-report
// members.
#include "core/interp_bridge_diag.h"

#include <cstdlib>
#include <cstring>

#include "coprocessors/sdd1.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "interp816/interp816.h"

namespace bridge {

// Records what the interpreter did in three rings, for steps, control transfers and resume-address
// changes, and prints them on request or from a dump hook. Entry i of a ring lives at i modulo its
// size and is readable until the running total passes it by more than that size. Writers obey
// history_on; readers do not, so old entries stay available after recording stops. Separate traces
// are chosen by environment variables, loaded once, and print around each instruction between
// run_trace_begin and run_trace_dump. The end of the code works out how much of the CPU time was
// interpreted.
bool history_on = true;
// One step per word: address in bits 0-23, opcode in 24-31, stack pointer in 32-47. The frame is
// not stored; frame_of_step finds it from the marks.
u64 recent_step_words[INTERP_RECENT_STEPS];
u64 recent_step_total;
// This start value means no frame has been marked yet.
u32 recent_step_frame = 0xFFFFFFFF;

namespace {
// Where each frame's steps began: (step total, frame), newest last; as many
// as the steps ring can span.
struct FrameMark {
  u64 first_step;
  u32 frame;
};
// Indexed with a mask of size minus 1, like the other rings, so the sizes have to be powers of
// two.
FrameMark s_frame_marks[INTERP_RECENT_STEPS];
u64 s_frame_mark_total;
}  // namespace

void note_step_frame_slow(u32 frame) {
  recent_step_frame = frame;
  // A frame whose runs recorded no step needs no mark: the next one takes its
  // place, so marks of frames without steps never push out those with some.
  if (s_frame_mark_total) {
    FrameMark &last = s_frame_marks[(s_frame_mark_total - 1) & (INTERP_RECENT_STEPS - 1)];
    // No step since the last mark, so that mark is renamed instead of adding another.
    if (last.first_step == recent_step_total) {
      last.frame = frame;
      return;
    }
  }
  s_frame_marks[s_frame_mark_total & (INTERP_RECENT_STEPS - 1)] = {recent_step_total, frame};
  s_frame_mark_total++;
}

// The frame of step i: that of the newest mark at or before it.
static u32 frame_of_step(u64 i) {
  const u64 kept =
      s_frame_mark_total < INTERP_RECENT_STEPS ? s_frame_mark_total : INTERP_RECENT_STEPS;
  u64 lo = s_frame_mark_total - kept, hi = s_frame_mark_total;  // marks [lo, hi)
  if (hi == lo) return 0;
  // Binary search with the answer kept in [lo, hi). With marks at steps 0, 50 and 90, step 60
  // first moves lo to the mark at 50, then hi to the one at 90, and the frame of 50 is returned.
  while (hi - lo > 1) {
    const u64 mid = lo + (hi - lo) / 2;
    if (s_frame_marks[mid & (INTERP_RECENT_STEPS - 1)].first_step <= i)
      lo = mid;
    else
      hi = mid;
  }
  return s_frame_marks[lo & (INTERP_RECENT_STEPS - 1)].frame;
}

InterpEdge edge_ring[INTERP_EDGES];
u64 edge_total;
u64 edge_last_pos;
// Tells note_edge_redirected at which step total the last edge was counted; all ones means none.
u64 edge_last_step = ~0ull;

namespace {

InterpEdge *const s_edges = edge_ring;
u64 &s_edge_total = edge_total;
// (from, to, kind) of the newest 8 entries, by position & 7: the duplicate
// check compares one word per entry.
u64 s_recent_edge_keys[8];
InterpResumeChange s_resume[INTERP_RESUME_CHANGES];
u64 s_resume_total;
TraceSwitches s_trace;

}  // namespace

// (from, to, kind) as one word; no edge has kind 0, so 0 matches none.
static u64 edge_key(u32 from, u32 to, u8 kind) {
  // Two 24-bit addresses and the kind in bits 48-55 fit side by side, so equal words mean equal
  // edges.
  return u64(from & 0xFFFFFF) | u64(to & 0xFFFFFF) << 24 | u64(kind) << 48;
}

// Appends a transfer, or raises the count of an equal one among the newest eight. This way a loop
// of a few branches does not flood the ring. A repeated edge keeps the stack pointer and opcode of
// its first sighting.
void note_edge_slow(u32 from, u32 to, u16 s, u8 kind, u8 op) {
  to &= 0xFFFFFF;
  const u64 key = edge_key(from, to, kind);
  const u32 frame = (u32)snes_frame_counter;
  const u64 back = s_edge_total < 8 ? s_edge_total : 8;
  for (u64 i = 1; i <= back; i++) {
    const u64 pos = s_edge_total - i;
    if (s_recent_edge_keys[pos & 7] != key) continue;
    InterpEdge &e = s_edges[pos & (INTERP_EDGES - 1)];
    e.count++;
    e.last_frame = frame;
    note_edge_counted(pos);
    return;
  }
  s_edges[s_edge_total & (INTERP_EDGES - 1)] = {from, to, frame, frame, 1, s, kind, op};
  // Must be written together with the entry, since the search trusts the key at the same position.
  s_recent_edge_keys[s_edge_total & 7] = key;
  // Called before the total goes up, so it receives the new entry's position.
  note_edge_counted(s_edge_total);
  s_edge_total++;
}

// Corrects an edge when control left prev for `to` instead of cur: one count of prev -> cur is
// taken back and prev -> to recorded.
void note_edge_redirected(u32 prev, u32 cur, u32 to, u16 s, u8 prev_op) {
  if (!history_on) return;
  const u8 kind = edge_kind_after(prev_op);
  // Only a count the previous instruction's step made (no step since) and
  // that is still in the ring.
  const u64 pos = edge_last_pos;
  if (edge_last_step == recent_step_total && pos < s_edge_total &&
      s_edge_total - pos <= INTERP_EDGES) {
    InterpEdge &e = s_edges[pos & (INTERP_EDGES - 1)];
    if (e.from == (prev & 0xFFFFFF) && e.to == (cur & 0xFFFFFF) && e.kind == kind) {
      // A repeated edge loses one count; a single one can be removed just by shortening the ring,
      // so that is done when it is the newest.
      if (e.count > 1) {
        e.count--;
      } else if (pos == s_edge_total - 1) {
        s_edge_total--;
        // Its key slot is the entry eight back's again: left as it was, a
        // later note of the taken-back edge would count that entry.
        const InterpEdge &back = s_edges[(pos - 8) & (INTERP_EDGES - 1)];
        s_recent_edge_keys[pos & 7] = pos >= 8 ? edge_key(back.from, back.to, back.kind) : 0;
      }
    }
  }
  note_edge_slow(prev & 0xFFFFFF, to, s, kind, prev_op);
}

// Depths are stored in one byte and clamped to fit, so -1 is kept as 0 and 300 as 255.
void note_resume(u8 site, u8 kind, u32 prev, u32 next, u16 s, int depth, int sched_depth) {
  if (!history_on) return;
  InterpResumeChange &e = s_resume[s_resume_total & (INTERP_RESUME_CHANGES - 1)];
  e = {prev & 0xFFFFFF,
       next & 0xFFFFFF,
       (u32)snes_frame_counter,
       s,
       site,
       kind,
       (u8)(depth < 0     ? 0
            : depth > 255 ? 255
                          : depth),
       (u8)(sched_depth < 0     ? 0
            : sched_depth > 255 ? 255
                                : sched_depth)};
  s_resume_total++;
}

// ---- traces ----

namespace {

bool env_set(const char *name) {
  return getenv(name) != nullptr;
}

void load_trace_switches() {
  TraceSwitches &t = s_trace;
  // Starting from a blank set means a reload also turns off what is no longer in the environment.
  t = TraceSwitches{};
  t.loaded = true;
  t.interp_trace = env_set("KORVANE_INTERP_TRACE");
  if (const char *w = getenv("KORVANE_IBRWATCH")) {
    unsigned long lo, hi;
    // Both ends are hexadecimal without a prefix, joined by a dash, and belong to the range.
    // Anything else leaves the watch off, and its frame filter unread.
    if (sscanf(w, "%lx-%lx", &lo, &hi) == 2) {
      t.ibrwatch = true;
      t.ibr_lo = (u32)lo;
      t.ibr_hi = (u32)hi;
      if (const char *f = getenv("KORVANE_IBRWATCH_FRAME")) {
        char *end = nullptr;
        long v = strtol(f, &end, 0);
        // If no number was found the frame filter stays off, so each frame matches.
        if (end != f) {
          t.ibr_frame_set = true;
          t.ibr_frame = (i32)v;
        }
      }
    }
  }
  if (const char *p = getenv("KORVANE_INTERP_PCTRACE")) {
    char *end = nullptr;
    long n = strtol(p, &end, 10);
    // The whole text must be a positive decimal number; run_trace_pre later divides by it, so 0
    // must not get through.
    if (end != p && *end == 0 && n > 0) t.pctrace = n;
  }
  t.dtrace = env_set("KORVANE_INTERP_DTRACE");
  t.xce = env_set("KORVANE_XCE_TRACE");
  t.c2watch = env_set("KORVANE_C2WATCH");
  if (const char *c = getenv("KORVANE_CYC_WATCH")) {
    unsigned long lo, hi;
    if (sscanf(c, "%lx-%lx", &lo, &hi) == 2) {
      t.cyc_watch = true;
      t.cyc_lo = (u32)lo;
      t.cyc_hi = (u32)hi;
    }
  }
  t.wlog_state = env_set("KORVANE_WLOG_STATE");
  // One flag for whether any trace is on at all.
  t.any = t.interp_trace || t.ibrwatch || t.pctrace > 0 || t.dtrace || t.xce || t.c2watch ||
          t.cyc_watch || t.wlog_state;
}

// Each report stops after a fixed number of lines to keep the log readable.
int s_low_exec_reports;
int s_cop_reports;
int s_c2_reports;

// Up to `count` steps before the current one, from the run's trace ring.
void print_prior(const RunTrace *t, long step, int count) {
  long first = step - count;
  if (first < 0) first = 0;
  // The trace ring holds 256 steps, so no more than that can be shown. At step 300 a count of 64
  // prints steps 236 to 299.
  if (step - first > 256) first = step - 256;
  for (long i = first; i < step; i++)
    fprintf(stderr, " $%06X/%02X", t->ring_pc[i & 255], t->ring_op[i & 255]);
}

}  // namespace

const TraceSwitches &trace_switches() {
  if (!s_trace.loaded) load_trace_switches();
  return s_trace;
}

void trace_switches_reload() {
  load_trace_switches();
}

// Decides once, from the entry address and the frame, whether this run is watched; the later trace
// lines of the run rely on that choice.
void run_trace_begin(RunTrace *t, u32 entry, u16 exit_s, u16 s) {
  const TraceSwitches &sw = trace_switches();
  t->entry = entry;
  t->steps = 0;
  t->prev_pc = 0xFFFFFFFF;
  t->watch = sw.ibrwatch && entry >= sw.ibr_lo && entry <= sw.ibr_hi &&
             (!sw.ibr_frame_set || sw.ibr_frame == snes_frame_counter);
  if (t->watch)
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", snes_frame_counter,
            entry, exit_s, s);
}

// Call before the instruction executes: it prints the state going in and saves what run_trace_post
// compares with.
void run_trace_pre(RunTrace *t, CpuState *cpu, const Interp816 &in, u32 pc, u8 op, long step) {
  const TraceSwitches &sw = trace_switches();
  if (sw.interp_trace) {
    // Reports execution moving from the upper half of a bank to the lower half, which often marks
    // a jump gone astray. The first instruction of a run has no predecessor and is left out.
    if ((pc & 0xFFFF) < 0x8000 && t->prev_pc != 0xFFFFFFFF && (t->prev_pc & 0xFFFF) >= 0x8000 &&
        s_low_exec_reports < 8) {
      s_low_exec_reports++;
      fprintf(stderr,
              "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
              "prior:",
              t->prev_pc, t->ring_op[(t->steps - 1) & 255], pc, in.m_flag, in.x_flag, in.DB, in.S,
              in.A);
      // The current instruction is not in the ring yet, so the list ends with the one that led
      // here.
      print_prior(t, t->steps, 64);
      fputc('\n', stderr);
    }
    // Opcode $02 is COP, the software interrupt.
    if (op == 0x02 && s_cop_reports < 8) {
      s_cop_reports++;
      fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc,
              in.m_flag, in.x_flag, in.DB, in.S, in.A);
      print_prior(t, t->steps, 16);
      fputc('\n', stderr);
    }
    t->ring_pc[t->steps & 255] = pc;
    t->ring_op[t->steps & 255] = op;
    t->steps++;
  }
  // Updated after the check above, which still needs the previous address.
  t->prev_pc = pc;
  if (sw.pctrace > 0) {
    if (step % sw.pctrace == 0)
      fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", step, pc, op);
    if (step < 4) fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step, pc);
  }
  // Opcode $FB is XCE, which swaps carry and emulation. Since it has not run yet, the carry is the
  // mode about to take effect.
  if (sw.xce && op == 0xFB)
    fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc, in.emulation,
            in.flag_c, in.S);
  if (sw.c2watch && pc >= 0xC2FC40 && pc <= 0xC2FF00 && s_c2_reports < 3000) {
    s_c2_reports++;
    // Fetching the code bytes for the log goes over the CPU bus; restoring the open bus value
    // keeps the program from seeing it.
    const u8 saved = cpu->open_bus;
    u8 b[4];
    for (int i = 0; i < 4; i++) b[i] = cpu_read8(cpu, u8(pc >> 16), u16(pc + i));
    cpu->open_bus = saved;
    Sdd1 *sdd1 = (g_snes && g_snes->cart) ? g_snes->cart->sdd1 : nullptr;
    u8 r[4];
    // Without an S-DD1 the four values print as FF.
    for (int i = 0; i < 4; i++) r[i] = sdd1 ? sdd1_read(sdd1, u8(4 + i)) : 255;
    fprintf(stderr,
            "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
            "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
            snes_frame_counter, pc, in.m_flag, in.x_flag, in.emulation, in.DB, in.S, in.A, b[0],
            b[1], b[2], b[3], r[0], r[1], r[2], r[3]);
  }
  t->d_before = in.D;
  t->s_before = in.S;
  t->e_before = in.emulation;
  if (sw.wlog_state) {
    // The write logs print CpuState; keep it current for this instruction.
    cpu->A = in.A, cpu->X = in.X, cpu->Y = in.Y, cpu->S = in.S, cpu->D = in.D;
    cpu->DB = in.DB, cpu->PB = in.PB;
    cpu->m_flag = in.m_flag, cpu->x_flag = in.x_flag, cpu->emulation = in.emulation;
  }
}

// Call after the instruction with the same pc, op and step as run_trace_pre, whose saved D and S
// it uses.
void run_trace_post(RunTrace *t, const Interp816 &in, u32 pc, u8 op, long step, int cycles,
                    u32 bus_accesses, u64 bus_master, u64 delta) {
  const TraceSwitches &sw = trace_switches();
  if (sw.pctrace > 0 && step < 4)
    fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step, cycles, in.PB,
            in.PC);
  if (sw.dtrace && in.D != t->d_before)
    fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
            snes_frame_counter, pc, op, t->d_before, in.D, t->s_before, in.S);
  if (sw.cyc_watch && pc >= sw.cyc_lo && pc <= sw.cyc_hi) {
    // Cycles that used no bus: 5 cycles with 3 accesses leave 2. The test stops the unsigned
    // difference from wrapping.
    const u32 internal = (u32)cycles > bus_accesses ? (u32)cycles - bus_accesses : 0;
    fprintf(stderr,
            "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
            "master_delta=%llu\n",
            snes_frame_counter, pc, op, cycles, bus_accesses, (unsigned long long)bus_master,
            internal, (unsigned long long)delta);
  }
}

void run_trace_dump(const RunTrace *t, const u32 *head_pc, const u8 *head_op, int head_count) {
  // The step ring is filled just under this switch, so without it there would be nothing to print.
  if (!trace_switches().interp_trace) return;
  itrace_dump(t->entry, head_pc, head_op, head_count, t->ring_pc, t->ring_op, t->steps, stderr);
  interp_bridge_dump_recent_edges(64, stderr);
  interp_bridge_dump_resume_ring(32, stderr);
}

}  // namespace bridge

using namespace bridge;

namespace {

// Whether entry i of a ring that has taken `total` entries is still there:
// recorded, and not yet written over by a newer one.
bool ring_holds(u64 i, u64 total, u64 capacity) {
  // With a capacity of 4 and 10 entries taken, 6 to 9 are still held. Testing i < total first
  // keeps the unsigned subtraction from wrapping.
  return i < total && total - i <= capacity;
}

// An n of 0 or less asks for everything the ring still holds.
u64 shown_count(u64 total, u64 capacity, int n) {
  u64 c = total < capacity ? total : capacity;
  if (n > 0 && (u64)n < c) c = (u64)n;
  return c;
}

const char *const k_edge_names[9] = {"?",      "branch",   "jump",     "call", "return",
                                     "vector", "external", "aot_call", "entry"};
// Indexed by the site number stored in a resume entry, so the order must follow the site
// constants; a new site also needs the bound in interp_bridge_resume_site_name raised.
const char *const k_site_names[18] = {
    "irq_pending",     "deadline",     "d9_irq",          "d9_deadline", "quiescent",
    "stable_poll",     "joypad_wait",  "nested_handoff",  "yield_flag",  "wai",
    "deadline_unwind", "yield_unwind", "yield_primitive", "step_cap",    "external",
    "rollback",        "stp",          "hdma_enable"};
const char *const k_kind_names[4] = {"set", "unwind_arm", "unwind_consume", "restore"};

}  // namespace

void interp_bridge_dump_recent_steps(int n, FILE *out) {
  if (!out) out = stderr;
  const u64 total = recent_step_total;
  const u64 c = shown_count(total, INTERP_RECENT_STEPS, n);
  fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", (int)c,
          (unsigned long long)total);
  for (u64 i = total - c; i < total; i++) {
    InterpRecentStep e{};
    if (!interp_bridge_step_get(i, &e)) continue;  // overwritten: nothing to show
    fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", (int)e.frame, e.addr, e.op, e.s);
  }
}

void interp_bridge_dump_recent_edges(int n, FILE *out) {
  if (!out) out = stderr;
  const u64 total = s_edge_total;
  const u64 c = shown_count(total, INTERP_EDGES, n);
  fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)c,
          (unsigned long long)total);
  // Cannot start below 0, because c is at most the total.
  for (u64 i = total - c; i < total; i++) {
    const InterpEdge &e = s_edges[i & (INTERP_EDGES - 1)];
    fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", (int)e.first_frame,
            (int)e.last_frame, interp_bridge_edge_kind_name(e.kind), e.from, e.to, e.op, e.s,
            e.count);
  }
}

void interp_bridge_dump_resume_ring(int n, FILE *out) {
  if (!out) out = stderr;
  const u64 total = s_resume_total;
  const u64 c = shown_count(total, INTERP_RESUME_CHANGES, n);
  fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)c,
          (unsigned long long)total);
  for (u64 i = total - c; i < total; i++) {
    const InterpResumeChange &e = s_resume[i & (INTERP_RESUME_CHANGES - 1)];
    fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)e.frame,
            interp_bridge_resume_site_name(e.site), interp_bridge_resume_kind_name(e.kind), e.prev,
            e.next, e.s, e.depth, e.sched);
  }
}

void interp_bridge_dump_recent(int n, FILE *out) {
  interp_bridge_dump_recent_steps(n, out);
  // Asks for a quarter as many edges as steps: 100 steps give 25. Small values pass unchanged,
  // since 3 / 4 would be 0 and print the whole ring.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, out);
  interp_bridge_dump_resume_ring(64, out);
}

u64 interp_bridge_step_total() {
  return recent_step_total;
}
// Unpacks the step: the word $01FF22808000 is opcode $22 at $808000 with the stack at $01FF. An
// index that is overwritten or not reached yet returns false and leaves `out` alone.
bool interp_bridge_step_get(u64 i, InterpRecentStep *out) {
  if (!out || !ring_holds(i, recent_step_total, INTERP_RECENT_STEPS)) return false;
  const u64 w = recent_step_words[i & (INTERP_RECENT_STEPS - 1)];
  *out = {u32(w & 0xFFFFFF), frame_of_step(i), u16(w >> 32), u8(w >> 24), 0};
  return true;
}
u64 interp_bridge_edge_total() {
  return s_edge_total;
}
int interp_bridge_edge_capacity() {
  return INTERP_EDGES;
}
bool interp_bridge_edge_get(u64 i, InterpEdge *out) {
  if (!out || !ring_holds(i, s_edge_total, INTERP_EDGES)) return false;
  *out = s_edges[i & (INTERP_EDGES - 1)];
  return true;
}
const char *interp_bridge_edge_kind_name(int kind) {
  // Kind 0 is not a recorded kind and shares the question mark with out-of-range numbers.
  return kind >= 1 && kind <= 8 ? k_edge_names[kind] : "?";
}
u64 interp_bridge_resume_total() {
  return s_resume_total;
}
int interp_bridge_resume_capacity() {
  return INTERP_RESUME_CHANGES;
}
bool interp_bridge_resume_get(u64 i, InterpResumeChange *out) {
  if (!out || !ring_holds(i, s_resume_total, INTERP_RESUME_CHANGES)) return false;
  *out = s_resume[i & (INTERP_RESUME_CHANGES - 1)];
  return true;
}
const char *interp_bridge_resume_site_name(int site) {
  return site >= 0 && site < 18 ? k_site_names[site] : "?";
}
const char *interp_bridge_resume_kind_name(int kind) {
  return kind >= 0 && kind < 4 ? k_kind_names[kind] : "?";
}

// Empties the three rings and the marks that go with them. Positions obtained earlier no longer
// refer to the same entries.
void interp_bridge_rings_clear() {
  recent_step_total = 0;
  s_edge_total = 0;
  s_resume_total = 0;
  memset(recent_step_words, 0, sizeof recent_step_words);
  s_frame_mark_total = 0;
  // Forgets the current frame, so the first step afterwards sets a new mark even within the same
  // frame.
  recent_step_frame = 0xFFFFFFFF;
  // Keeps a later redirect from taking back an edge that was just cleared.
  edge_last_step = ~0ull;
  memset(edge_ring, 0, sizeof edge_ring);
  // Stale keys would otherwise match new edges and count them in blank entries.
  memset(s_recent_edge_keys, 0, sizeof s_recent_edge_keys);
  memset(s_resume, 0, sizeof s_resume);
}

bool interp_bridge_history_enabled() {
  return history_on;
}

void interp_bridge_set_history_enabled(bool on) {
  // Affects recording from now on and erases nothing.
  history_on = on;
}

// Prints how a run began and how it ended. The caller's ring must have 256 entries and be indexed
// by step number; the head list is cut at 8.
void itrace_dump(u32 entry, const u32 *head_pc, const u8 *head_op, int head_count,
                 const u32 *ring_pc, const u8 *ring_op, long total_steps, FILE *out) {
  if (!out) out = stderr;
  fprintf(out, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry, total_steps);
  fprintf(out, "[interp_trace] entry path:\n");
  for (int i = 0; i < head_count && i < 8; i++)
    fprintf(out, "    [%d] $%06X op=$%02X\n", i, head_pc[i], head_op[i]);
  // The last 48 at most, well within the ring, so none of them has been overwritten.
  const long shown = total_steps < 48 ? total_steps : 48;
  fprintf(out, "[interp_trace] last %ld steps (the spin):\n", shown);
  for (long i = total_steps - shown; i < total_steps; i++)
    fprintf(out, "    $%06X op=$%02X\n", ring_pc[i & 255], ring_op[i & 255]);
}

void itrace_install_dump_hook() {
  g_interp_recent_dump_hook = interp_bridge_dump_recent;
}

namespace {
// Installed before main, as the process entry expects.
struct InstallDumpHook {
  // The constructor of this static object sets the hook during static initialisation, so a crash
  // early in main can already print the history.
  InstallDumpHook() { itrace_install_dump_hook(); }
} s_install_dump_hook;
}  // namespace

// Takes the totals since counting began, not those of one frame. A null pointer is ignored.
void InterpExecutionShareGet(InterpExecutionShare *out) {
  if (!out) return;
  out->frame = snes_frame_counter;
  out->interp_insns = interp816_insns_total();
  out->interp_cycles = interp816_cycles_total();
  out->cpu_cycles = g_cpu.cpu_cycles;
  out->master_cycles = g_cpu.master_cycles;
  // Before any CPU time has passed both shares are 0, which avoids dividing by zero.
  if (out->cpu_cycles == 0) {
    out->interp_cycle_pct = out->aot_cycle_pct = 0.0;
    return;
  }
  double pct = (double)out->interp_cycles * 100.0 / (double)out->cpu_cycles;
  // The two counters are kept apart and may not agree exactly; the cap keeps the compiled share
  // from going negative. With 250 of 1000 cycles interpreted the shares are 25 and 75.
  if (pct > 100.0) pct = 100.0;
  out->interp_cycle_pct = pct;
  out->aot_cycle_pct = 100.0 - pct;
}

void InterpExecutionShareDumpJson(FILE *f) {
  InterpExecutionShare s;
  InterpExecutionShareGet(&s);
  // Writes one member of a larger object with a comma at the end, so the caller has to open the
  // object and follow with another member.
  fprintf(f,
          "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
          "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, "
          "\"aot_cycle_pct\": %.4f},\n",
          s.frame, (unsigned long long)s.interp_insns, (unsigned long long)s.interp_cycles,
          (unsigned long long)s.cpu_cycles, (unsigned long long)s.master_cycles, s.interp_cycle_pct,
          s.aot_cycle_pct);
}
