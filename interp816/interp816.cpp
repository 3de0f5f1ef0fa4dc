/*
 * Interprets 65816 machine code one instruction per call, with memory reached through callbacks
 * stored in the instance. A step handles pending interrupts, fetches an opcode, loads its base
 * cost into cycles_used and enters one large switch; there an addressing routine turns operand
 * bytes into a low and a high address, and an operation routine reads or writes them and sets the
 * flags. Those routines add their extra cycles to cycles_used, which the step returns. Statistics
 * and the two environment-controlled samplers are file-wide and shared by all instances. A new
 * instance needs interp816_reset before its first step.
 */
#include "interp816/interp816.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/state_stream.h"

#define INTERP816_UNLIKELY(x) __builtin_expect(!!(x), 0)
// Helpers of the instruction dispatch are forced inline so that one opcode is
// one straight path through the switch.
#define INTERP816_INLINE __attribute__((always_inline)) inline

// Full 24-bit address of the instruction in progress. run_instruction sets it before executing, so
// bus callbacks made for operands and data can see who caused them; while runOpcode reads the
// opcode byte itself, it still holds the previous instruction's address.
u32 g_interp816_cur_pc = 0;

// BRK reports printed so far; a guest that keeps running into BRK would flood the error stream.
static int s_brk_reports = 0;
// The cap counts for the whole process, not per instance.
static constexpr int kBrkReportCap = 8;

// ---------------------------------------------------------------------------
// Statistics shared by every instance.

static u64 s_interp816_insns = 0;
// Only run_instruction adds to these totals and nothing clears them, so a caller wanting a rate
// takes the difference of two readings. Interrupt entries and idle steps are not counted.
static u64 s_interp816_cycles = 0;
// Per code page: executed instructions and their cycles, side by side so that
// counting touches one cache line.
struct PageCounters {
  // Number of instructions whose opcode byte lies in this page.
  u64 insns;
  u64 cycles;
};
// Indexed by the bank and the high byte of PC, that is pc24 >> 8. An instruction at $018234 counts
// in entry 0x0182.
static PageCounters s_interp_pages[65536];
// Tri-state like s_oh_on: -1 means the environment has not been read yet, 0 off, 1 on.
static int s_phase_ms = -1;
static u32 s_pc_sample_skip = 0;
// Hashed sample counts. Addresses that share a bucket also share its count, and s_pc24 names the
// one sampled last.
static u32 s_pc_buckets[4096];
static u32 s_pc24[4096];
static u32 s_pc_bucket_total = 0;
static int s_oh_on = -1;
// Counts instructions only while the histogram is on; its low six bits choose which are timed.
static u32 s_oh_sample = 0;
static u32 s_oh_count[256];
// Summed host nanoseconds per opcode, covering the timed instructions only.
static u32 s_oh_tot[256];
// State of the host clock: negative before the first probe, 0 when no usable clock exists, 1 when
// nanoseconds can be read.
static double s_scale = -1.0;
// 1 while either sampling switch is on or not yet read: the step's one test
// for both diagnostics.
static u8 s_diag_active = 1;

// Must run after either switch changes. An unread switch (-1) counts as active, because the first
// step has to enter the diagnostic path to read the environment at all.
static void interp816_update_diag_active() {
  s_diag_active = (s_phase_ms != 0 || s_oh_on != 0) ? 1 : 0;
}

// Marks both switches unread, so the next executed instruction looks at the environment again.
// Collected samples are kept.
void interp816_switches_reload() {
  s_phase_ms = -1;
  s_oh_on = -1;
  s_diag_active = 1;
}

// clang-format off
const u32 cyclesPerOpcode[256] = {
  7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
  6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
  6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
  2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
  6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
  3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
  2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
  2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
  2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
  2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};
// clang-format on

u64 korvane_host_now_ns() {
  // The probe runs once and its outcome stays in s_scale, so a host without the clock pays for no
  // further system calls.
  if (s_scale < 0.0) {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0 || (res.tv_sec == 0 && res.tv_nsec == 0)) {
      s_scale = 0.0;
      return 0;
    }
    // The monotonic clock counts nanoseconds directly.
    s_scale = 1.0;
  }
  // Callers get 0 rather than an error when time is unavailable; a difference of two such readings
  // is 0.
  if (s_scale == 0.0) return 0;
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return (u64)now.tv_sec * 1000000000ull + (u64)now.tv_nsec;
}

u64 interp816_insns_total() {
  return s_interp816_insns;
}
u64 interp816_cycles_total() {
  return s_interp816_cycles;
}
u64 interp816_page_insns(u32 page) {
  // Page numbers past the table read as zero, so callers may pass any value.
  return page > 0xFFFF ? 0 : s_interp_pages[page].insns;
}
u64 interp816_page_cycles(u32 page) {
  return page > 0xFFFF ? 0 : s_interp_pages[page].cycles;
}
u32 interp816_page_count() {
  return 65536;
}

// Records where the guest is, on every eighth step. runOpcode calls this before it looks at
// interrupts, so steps spent waiting or stopped are sampled as well and show up at the address
// where the CPU rests.
static void interp816_sample_pc(const Interp816 *c) {
  if (s_phase_ms < 0) {
    // Presence of the variable is enough here, whatever its value; the opcode histogram switch
    // looks at the value too.
    s_phase_ms = getenv("KORVANE_PHASE_MS") ? 1 : 0;
    interp816_update_diag_active();
  }
  if (!s_phase_ms) return;
  // Seven calls return here and the eighth goes on to take a sample.
  if (++s_pc_sample_skip <= 7) return;
  s_pc_sample_skip = 0;
  u32 key = (u32)c->PB << 16 | c->PC;
  // The product keeps its low 32 bits, and the top 12 of those index the 4096 buckets, which
  // spreads neighbouring addresses apart.
  u32 bucket = (u32)(key * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket]++;
  s_pc24[bucket] = key;
  s_pc_bucket_total++;
}

static int interp816_opcode_hist_switch() {
  const char *v = getenv("KORVANE_INTERP_OPCODE_HIST");
  // Off when the variable is missing, empty or starts with the character 0, so a value of 0
  // disables it.
  return (v && v[0] && v[0] != '0') ? 1 : 0;
}

// Prints the 16 fullest buckets and starts a new sampling period by clearing them. The order table
// is static to keep 8 KB off the stack, which means two threads must not dump at once.
void interp816_perf_dump() {
  static u16 order[4096];
  for (u32 i = 0; i < 4096; i++) order[i] = (u16)i;
  // Sorting indices leaves the counters in place, and the stable sort lists equal counts in bucket
  // order.
  std::stable_sort(order, order + 4096,
                   [](u16 a, u16 b) { return s_pc_buckets[a] > s_pc_buckets[b]; });
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int i = 0; i < 16; i++) {
    u32 n = s_pc_buckets[order[i]];
    // Counts are in descending order, so the first zero ends the list. It also keeps the
    // percentage from dividing by a zero total.
    if (n == 0) break;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[order[i]], n,
            (double)n * 100.0 / (double)s_pc_bucket_total);
  }
  memset(s_pc_buckets, 0, sizeof(s_pc_buckets));
  memset(s_pc24, 0, sizeof(s_pc24));
  s_pc_bucket_total = 0;
}

// Ranks opcodes by total time rather than by count, prints at most 24 of them and then clears the
// tables for the next period.
void interp816_opcode_hist_dump() {
  u16 order[256];
  for (u32 i = 0; i < 256; i++) order[i] = (u16)i;
  std::stable_sort(order, order + 256, [](u16 a, u16 b) { return s_oh_tot[a] > s_oh_tot[b]; });
  int samples = 0;
  u64 total = 0;
  for (int i = 0; i < 256; i++) {
    samples += (int)s_oh_count[i];
    total += s_oh_tot[i];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", samples,
          (unsigned long long)total);
  for (int i = 0; i < 24; i++) {
    u16 op = order[i];
    // Also guards the average below against division by zero.
    if (s_oh_count[op] == 0) break;
    // The total can be 0 even with samples present, when no clock is available.
    double pct = total ? (double)s_oh_tot[op] * 100.0 / (double)total : 0.0;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, s_oh_count[op],
            s_oh_tot[op], (unsigned long long)(s_oh_tot[op] / s_oh_count[op]), pct);
  }
  memset(s_oh_count, 0, sizeof(s_oh_count));
  memset(s_oh_tot, 0, sizeof(s_oh_tot));
}

// ---------------------------------------------------------------------------
// Bus, stack and flag helpers.

namespace {

INTERP816_INLINE u8 rd(Interp816 *c, u32 a) {
  return c->read(c->user, a);
}
INTERP816_INLINE void wr(Interp816 *c, u32 a, u8 v) {
  c->write(c->user, a, v);
}

// PC is 16 bits wide, so fetching past $FFFF continues at $0000 of the same bank; PB does not
// change.
INTERP816_INLINE u8 fetch8(Interp816 *c) {
  u8 v = rd(c, (u32)c->PB << 16 | c->PC);
  c->PC++;
  return v;
}
INTERP816_INLINE u16 fetch16(Interp816 *c) {
  // The low byte is read in a statement of its own because C++ does not fix the evaluation order
  // of the operands of |. Merged into one expression, the two fetches could swap.
  u16 lo = fetch8(c);
  return (u16)(lo | fetch8(c) << 8);
}
INTERP816_INLINE u32 fetch24(Interp816 *c) {
  u32 lo = fetch16(c);
  return lo | (u32)fetch8(c) << 16;
}

// Two bytes at independent addresses: the owner's word callback first.
INTERP816_INLINE u16 rd_pair(Interp816 *c, u32 lo, u32 hi) {
  // The callback may be null or may decline by returning false; either way the bytes are then read
  // singly, low address first. The addresses are passed separately because the pair need not be
  // adjacent: it may wrap at the end of a bank.
  u16 v;
  if (c->read_word && c->read_word(c->user, lo, hi, &v)) return v;
  u16 l = rd(c, lo);
  return (u16)(l | rd(c, hi) << 8);
}
// high_first gives the order of the two byte writes, which matters where a write has side effects.
// Read-modify-write instructions ask for high first, plain stores for low first. The word callback
// is told the order so that it can keep to it.
INTERP816_INLINE void wr_pair(Interp816 *c, u32 lo, u32 hi, u16 v, bool high_first) {
  if (c->write_word && c->write_word(c->user, lo, hi, v, high_first)) return;
  if (high_first) {
    wr(c, hi, (u8)(v >> 8));
    wr(c, lo, (u8)v);
  } else {
    wr(c, lo, (u8)v);
    wr(c, hi, (u8)(v >> 8));
  }
}
// Operand data costs one cycle more at 16 bits. Pointer and vector reads go straight to rd_pair,
// since the opcode table already includes them.
INTERP816_INLINE u16 rd_data16(Interp816 *c, u32 lo, u32 hi) {
  c->cycles_used++;
  return rd_pair(c, lo, hi);
}
INTERP816_INLINE void wr_data16(Interp816 *c, u32 lo, u32 hi, u16 v) {
  c->cycles_used++;
  wr_pair(c, lo, hi, v, false);
}

// Every push and pull keeps S in page 1 while `emulation` is 1, the 65816's
// own stack instructions (PEA, PEI, PER, PHD, PLD, PLB, JSL, RTL) included.
INTERP816_INLINE void push8(Interp816 *c, u8 v) {
  // Writes first and moves S afterwards, so S points at the next free byte. In emulation mode a
  // push at $0100 leaves S at $01FF.
  wr(c, c->S, v);
  c->S = c->emulation ? (u16)(0x100 | (u8)(c->S - 1)) : (u16)(c->S - 1);
}
INTERP816_INLINE u8 pull8(Interp816 *c) {
  // Mirror of push8: S moves first, then the byte is read. In emulation mode S goes from $01FF to
  // $0100.
  c->S = c->emulation ? (u16)(0x100 | (u8)(c->S + 1)) : (u16)(c->S + 1);
  return rd(c, c->S);
}
INTERP816_INLINE void push16(Interp816 *c, u16 v) {
  // High byte first leaves the word little-endian in memory. Pushing $1234 with S at $01FF puts
  // $12 at $01FF and $34 at $01FE.
  push8(c, (u8)(v >> 8));
  push8(c, (u8)v);
}
INTERP816_INLINE u16 pull16(Interp816 *c) {
  u16 lo = pull8(c);
  return (u16)(lo | pull8(c) << 8);
}

// Flags are kept as separate bytes holding exactly 0 or 1. pack_p shifts them without masking, so
// any other value would spill into neighbouring bits.
INTERP816_INLINE void nz8(Interp816 *c, u8 v) {
  c->flag_z = v == 0;
  c->flag_n = v >> 7;
}
INTERP816_INLINE void nz16(Interp816 *c, u16 v) {
  c->flag_z = v == 0;
  c->flag_n = (u8)(v >> 15);
}

// Builds the status byte from the flag bytes. With C, I, X and M set and the rest clear, the
// result is 1 + 4 + 16 + 32 = $35.
INTERP816_INLINE u8 pack_p(const Interp816 *c) {
  return (u8)(c->flag_c | c->flag_z << 1 | c->flag_i << 2 | c->flag_d << 3 | c->x_flag << 4 |
              c->m_flag << 5 | c->flag_v << 6 | c->flag_n << 7);
}
// Every change of the status byte as a whole goes through here, because the width flags carry side
// effects. Emulation mode forces M and X to 1 and S into page 1. Whenever X ends up set, the high
// bytes of both index registers are lost and do not return when X is cleared. The high byte of A
// is left alone.
INTERP816_INLINE void unpack_p(Interp816 *c, u8 p) {
  c->flag_n = (p >> 7) & 1;
  c->flag_v = (p >> 6) & 1;
  c->m_flag = (p >> 5) & 1;
  c->x_flag = (p >> 4) & 1;
  c->flag_d = (p >> 3) & 1;
  c->flag_i = (p >> 2) & 1;
  c->flag_z = (p >> 1) & 1;
  c->flag_c = p & 1;
  if (c->emulation) {
    c->m_flag = 1;
    c->x_flag = 1;
    c->S = (u16)(0x100 | (c->S & 0xFF));
    c->X &= 0xFF;
    c->Y &= 0xFF;
  } else if (c->x_flag) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

INTERP816_INLINE void dp_penalty(Interp816 *c) {
  // Direct-page addressing costs one cycle more when D does not start on a page boundary.
  if (c->D & 0xFF) c->cycles_used++;
}

// Direct-page address of offset `off` (operand plus index plus byte number).
// It wraps at 16 bits only, in emulation mode too: the compiled program forms
// its direct-page addresses the same way, so both tiers read the same bytes.
INTERP816_INLINE u32 dp_addr(const Interp816 *c, u32 off) {
  // With D at $FFF0 an offset of $20 gives $0010; the result stays in bank $00.
  return (c->D + off) & 0xFFFF;
}

// Used for data addresses, which run on into the next bank: $7EFFFF is followed by $7F0000. next16
// serves direct page and stack, where $FFFF is followed by $0000.
INTERP816_INLINE u32 next24(u32 a) {
  return (a + 1) & 0xFFFFFF;
}
INTERP816_INLINE u32 next16(u32 a) {
  return (a + 1) & 0xFFFF;
}

// Data pointer for (d).
INTERP816_INLINE u16 dp_pointer(Interp816 *c, u32 off) {
  // The second byte gets its own dp_addr call, so a pointer at $FFFF takes its high byte from
  // $0000.
  return rd_pair(c, dp_addr(c, off), dp_addr(c, off + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Addressing routines.

static INTERP816_INLINE u32 adrAbl_impl(Interp816 *c, u32 *low) {
  *low = fetch24(c);
  // The addressing routines share one convention: the low byte's address goes out through the
  // pointer and the high byte's address is returned. Both are computed even if the operation then
  // uses just the low one.
  return next24(*low);
}

static INTERP816_INLINE u32 adrAlx_impl(Interp816 *c, u32 *low) {
  *low = (fetch24(c) + c->X) & 0xFFFFFF;
  return next24(*low);
}

// Absolute address plus index. A read costs one cycle more if the index registers are 16 bits wide
// or the sum leaves the page: $12F0 + $20 = $1310 moves from page $12 to $13. Stores and memory
// shifts pass no_penalty because their table entry already holds that cycle.
static INTERP816_INLINE u32 indexed_abs(Interp816 *c, u32 *low, u16 index, bool no_penalty) {
  u16 a = fetch16(c);
  if (!no_penalty && (!c->x_flag || (u32)((a + index) >> 8) != (u32)(a >> 8))) c->cycles_used++;
  *low = (((u32)c->DB << 16 | a) + index) & 0xFFFFFF;
  // The index was added to the full 24-bit address, so it can carry into the bank: DB $7E, operand
  // $FFF0 and index $20 give $7F0010.
  return next24(*low);
}

static INTERP816_INLINE u32 adrAbx_impl(Interp816 *c, u32 *low, bool no_penalty) {
  return indexed_abs(c, low, c->X, no_penalty);
}

static INTERP816_INLINE u32 adrAby_impl(Interp816 *c, u32 *low, bool no_penalty) {
  return indexed_abs(c, low, c->Y, no_penalty);
}

// The pointer is read from the direct page in bank $00, and the data it points to lies in the data
// bank.
static INTERP816_INLINE u32 adrIdp_impl(Interp816 *c, u32 *low) {
  u8 d = fetch8(c);
  dp_penalty(c);
  *low = (u32)c->DB << 16 | dp_pointer(c, d);
  return next24(*low);
}

static INTERP816_INLINE u32 adrIdx_impl(Interp816 *c, u32 *low) {
  u8 d = fetch8(c);
  dp_penalty(c);
  *low = (u32)c->DB << 16 | dp_pointer(c, (u32)d + c->X);
  return next24(*low);
}

static INTERP816_INLINE u32 adrIdy_impl(Interp816 *c, u32 *low, bool no_penalty) {
  u8 d = fetch8(c);
  dp_penalty(c);
  u16 ptr = dp_pointer(c, d);
  // Here Y is added after the pointer is read, under the same cycle rule as indexed_abs. A pointer
  // of $80F0 with Y at $20 gives $8110, which crosses a page.
  if (!no_penalty && (!c->x_flag || (u32)((ptr + c->Y) >> 8) != (u32)(ptr >> 8))) c->cycles_used++;
  *low = (((u32)c->DB << 16 | ptr) + c->Y) & 0xFFFFFF;
  return next24(*low);
}

// Reads a three-byte pointer from the direct page, bank byte last. The pointer supplies its own
// bank, so DB plays no part, and each of its three addresses wraps within bank $00.
static INTERP816_INLINE u32 long_pointer(Interp816 *c) {
  u8 d = fetch8(c);
  dp_penalty(c);
  u32 a = (c->D + d) & 0xFFFF;
  u32 ptr = rd_pair(c, a, next16(a));
  return ptr | (u32)rd(c, (a + 2) & 0xFFFF) << 16;
}

static INTERP816_INLINE u32 adrIdl_impl(Interp816 *c, u32 *low) {
  *low = long_pointer(c);
  return next24(*low);
}

static INTERP816_INLINE u32 adrIly_impl(Interp816 *c, u32 *low) {
  *low = (long_pointer(c) + c->Y) & 0xFFFFFF;
  return next24(*low);
}

// The operand picks a pointer on the stack relative to S; Y is then added to its target in the
// data bank. D is not involved, so there is no direct-page penalty.
static INTERP816_INLINE u32 adrIsy_impl(Interp816 *c, u32 *low) {
  u8 d = fetch8(c);
  u32 a = (c->S + d) & 0xFFFF;
  u16 ptr = rd_pair(c, a, next16(a));
  *low = (((u32)c->DB << 16 | ptr) + c->Y) & 0xFFFFFF;
  return next24(*low);
}

// The jump table is read from the program bank, not the data bank, and both the indexed address
// and its second byte wrap within that bank.
static INTERP816_INLINE u16 adrIax_impl(Interp816 *c) {
  u16 a = fetch16(c);
  u32 bank = (u32)c->PB << 16;
  u16 p = (u16)(a + c->X);
  return rd_pair(c, bank | p, bank | (u16)(p + 1));
}

// Inline forms.
namespace {

// Immediate operand sized by a width flag (1 = 8-bit).
INTERP816_INLINE u32 adr_imm(Interp816 *c, u32 *low, u8 narrow) {
  *low = (u32)c->PB << 16 | c->PC;
  // An immediate operand is not fetched here. The routine hands out the operand's own address, so
  // the operation reads it like any other memory, and moves PC past it. The width flag must match
  // the register the operation uses, or PC would land inside the operand.
  u32 high = (u32)c->PB << 16 | (u16)(c->PC + 1);
  c->PC += narrow ? 1 : 2;
  return high;
}
INTERP816_INLINE u32 adr_dp(Interp816 *c, u32 *low) {
  u8 d = fetch8(c);
  dp_penalty(c);
  *low = dp_addr(c, d);
  return next16(*low);
}
INTERP816_INLINE u32 adr_dp_indexed(Interp816 *c, u32 *low, u16 index) {
  // Takes the index at full width and reduces the sum to 16 bits, so in emulation mode too an
  // index can reach beyond the 256 bytes after D.
  u8 d = fetch8(c);
  dp_penalty(c);
  *low = dp_addr(c, (u32)d + index);
  return next16(*low);
}
// S points at the next free byte, so offset 1 addresses the byte pushed last.
INTERP816_INLINE u32 adr_sr(Interp816 *c, u32 *low) {
  u8 d = fetch8(c);
  *low = (c->S + d) & 0xFFFF;
  return next16(*low);
}
INTERP816_INLINE u32 adr_abs(Interp816 *c, u32 *low) {
  *low = (u32)c->DB << 16 | fetch16(c);
  return next24(*low);
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations.

static INTERP816_INLINE void op_lda_impl(Interp816 *c, u32 lo, u32 hi) {
  if (c->m_flag) {
    u8 v = rd(c, lo);
    // An 8-bit load keeps the upper half of A, which XBA can bring back. Index registers behave
    // differently: in 8-bit mode their high byte is zero.
    c->A = (u16)((c->A & 0xFF00) | v);
    nz8(c, v);
  } else {
    c->A = rd_data16(c, lo, hi);
    nz16(c, c->A);
  }
}

static INTERP816_INLINE void op_ldx_impl(Interp816 *c, u32 lo, u32 hi) {
  if (c->x_flag) {
    c->X = rd(c, lo);
    nz8(c, (u8)c->X);
  } else {
    c->X = rd_data16(c, lo, hi);
    nz16(c, c->X);
  }
}

static INTERP816_INLINE void op_ldy_impl(Interp816 *c, u32 lo, u32 hi) {
  if (c->x_flag) {
    c->Y = rd(c, lo);
    nz8(c, (u8)c->Y);
  } else {
    c->Y = rd_data16(c, lo, hi);
    nz16(c, c->Y);
  }
}

// The M flag sizes stores of A and zero, the X flag those of X and Y. An 8-bit store touches the
// low address alone. No flags change.
static INTERP816_INLINE void store_m(Interp816 *c, u32 lo, u32 hi, u16 v) {
  if (c->m_flag)
    wr(c, lo, (u8)v);
  else
    wr_data16(c, lo, hi, v);
}
static INTERP816_INLINE void store_x(Interp816 *c, u32 lo, u32 hi, u16 v) {
  if (c->x_flag)
    wr(c, lo, (u8)v);
  else
    wr_data16(c, lo, hi, v);
}

static INTERP816_INLINE void op_sta_impl(Interp816 *c, u32 lo, u32 hi) {
  store_m(c, lo, hi, c->A);
}
static INTERP816_INLINE void op_stz_impl(Interp816 *c, u32 lo, u32 hi) {
  store_m(c, lo, hi, 0);
}
static INTERP816_INLINE void op_stx_impl(Interp816 *c, u32 lo, u32 hi) {
  store_x(c, lo, hi, c->X);
}
static INTERP816_INLINE void op_sty_impl(Interp816 *c, u32 lo, u32 hi) {
  store_x(c, lo, hi, c->Y);
}

// Fetches the second operand at the current width, zero-extended when narrow. The extra cycle for
// 16 bits is charged inside rd_data16.
static INTERP816_INLINE u16 read_m(Interp816 *c, u32 lo, u32 hi) {
  return c->m_flag ? rd(c, lo) : rd_data16(c, lo, hi);
}
static INTERP816_INLINE u16 read_x(Interp816 *c, u32 lo, u32 hi) {
  return c->x_flag ? rd(c, lo) : rd_data16(c, lo, hi);
}

// Callers may combine the whole of A with a zero-extended operand. In 8-bit mode the unwanted
// upper half of the result is dropped here and A's own upper half is kept.
static INTERP816_INLINE void logic_result(Interp816 *c, u16 r) {
  if (c->m_flag) {
    c->A = (u16)((c->A & 0xFF00) | (r & 0xFF));
    nz8(c, (u8)r);
  } else {
    c->A = r;
    nz16(c, r);
  }
}

static INTERP816_INLINE void op_ora_impl(Interp816 *c, u32 lo, u32 hi) {
  logic_result(c, c->A | read_m(c, lo, hi));
}
static INTERP816_INLINE void op_and_impl(Interp816 *c, u32 lo, u32 hi) {
  logic_result(c, c->A & read_m(c, lo, hi));
}
static INTERP816_INLINE void op_eor_impl(Interp816 *c, u32 lo, u32 hi) {
  logic_result(c, c->A ^ read_m(c, lo, hi));
}

// Kept out of line: the decimal paths are long and binary ADC/SBC are rare
// enough per instruction mix that one shared copy serves every addressing mode.
__attribute__((noinline)) static void adc_value(Interp816 *c, u16 m) {
  if (c->m_flag) {
    u32 al = c->A & 0xFF;
    // Needed for subtraction, which passes the complement of its operand with the high byte
    // filled: $01 arrives as $FFFE and must count as $FE.
    m &= 0xFF;
    int r;
    if (!c->flag_d) {
      r = (int)(al + m + c->flag_c);
    } else {
      // Decimal mode corrects digit by digit. For $58 + $46 with carry set, the low digits give
      // 15, which becomes $15; adding $50 and $40 makes $A5. That exceeds $9F, so $60 is added:
      // $105, meaning A = $05 with carry set.
      int lo = (int)((al & 0x0F) + (m & 0x0F) + c->flag_c);
      if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
      r = (int)((al & 0xF0) + (m & 0xF0)) + lo;
    }
    // Overflow is set when both operands have the same sign and the result's differs. In decimal
    // mode it is taken before the top digit is corrected, so this line must stay ahead of the next
    // one.
    c->flag_v = (u8)((~(al ^ m) & (al ^ (u32)r) & 0x80) >> 7);
    if (c->flag_d && r > 0x9F) r += 0x60;
    c->flag_c = r > 0xFF;
    c->A = (u16)((c->A & 0xFF00) | (r & 0xFF));
    nz8(c, (u8)r);
  } else {
    u32 a = c->A;
    int r;
    if (!c->flag_d) {
      r = (int)(a + m + c->flag_c);
    } else {
      // Same method with four digits. Each corrected sum carries its overflow in the bit above its
      // own digit, which the following line adds in; the top digit is corrected after V has been
      // taken.
      int r0 = (int)((a & 0x000F) + (m & 0x000F) + c->flag_c);
      if (r0 >= 0x000A) r0 = ((r0 + 0x0006) & 0x000F) + 0x0010;
      int r1 = (int)((a & 0x00F0) + (m & 0x00F0)) + r0;
      if (r1 >= 0x00A0) r1 = ((r1 + 0x0060) & 0x00FF) + 0x0100;
      int r2 = (int)((a & 0x0F00) + (m & 0x0F00)) + r1;
      if (r2 >= 0x0A00) r2 = ((r2 + 0x0600) & 0x0FFF) + 0x1000;
      r = (int)((a & 0xF000) + (m & 0xF000)) + r2;
    }
    c->flag_v = (u8)((~(a ^ m) & (a ^ (u32)r) & 0x8000) >> 15);
    if (c->flag_d && r > 0x9FFF) r += 0x6000;
    c->flag_c = r > 0xFFFF;
    c->A = (u16)r;
    nz16(c, c->A);
  }
}

// Subtracts by adding the complement of the operand, with carry set meaning no borrow. Only
// decimal mode needs separate digit corrections.
__attribute__((noinline)) static void sbc_value(Interp816 *c, u16 m) {
  if (!c->flag_d) {
    // $10 - $01 with carry set becomes $10 + $FE + 1 = $10F: the result is $0F, and the carry out
    // says that no borrow happened.
    adc_value(c, (u16)~m);
    return;
  }
  if (c->m_flag) {
    u32 al = c->A & 0xFF;
    u32 mc = (u32)(m ^ 0xFF) & 0xFF;
    int lo = (int)((al & 0x0F) + (mc & 0x0F) + c->flag_c);
    // A sum without a carry out of the digit means a borrow, so 6 is taken off. Example: $42 - $15
    // with carry set adds the complement $EA; the low digits give 13, corrected to 7, and the
    // total $127 leaves $27 with carry set. The mask uses the value of lo before the subtraction
    // and keeps a negative result inside one digit.
    if (lo <= 0x0F) lo = (lo - 6) & (lo <= 5 ? 0x0F : 0x1F);
    int r = (int)((al & 0xF0) + (mc & 0xF0)) + lo;
    c->flag_v = (u8)((~(al ^ mc) & (al ^ (u32)r) & 0x80) >> 7);
    // No carry out of the top digit means the whole subtraction borrowed. $10 - $20 with carry set
    // reaches $F0 here, becomes $90 and clears the carry.
    if (r < 0x100) r -= 0x60;
    c->flag_c = r > 0xFF;
    c->A = (u16)((c->A & 0xFF00) | (r & 0xFF));
    nz8(c, (u8)r);
  } else {
    u32 a = c->A;
    u32 mc = (u32)(m ^ 0xFFFF);
    int r0 = (int)((a & 0x000F) + (mc & 0x000F) + c->flag_c);
    // The 16-bit version repeats the correction per digit, each with limits shifted by four bits.
    // The order is fixed because every digit takes in the carry of the one below.
    if (r0 <= 0x000F) r0 = (r0 - 0x0006) & (r0 <= 0x0005 ? 0x000F : 0x001F);
    int r1 = (int)((a & 0x00F0) + (mc & 0x00F0)) + r0;
    if (r1 <= 0x00FF) r1 = (r1 - 0x0060) & (r1 <= 0x005F ? 0x00FF : 0x01FF);
    int r2 = (int)((a & 0x0F00) + (mc & 0x0F00)) + r1;
    if (r2 <= 0x0FFF) r2 = (r2 - 0x0600) & (r2 <= 0x05FF ? 0x0FFF : 0x1FFF);
    int r = (int)((a & 0xF000) + (mc & 0xF000)) + r2;
    c->flag_v = (u8)((~(a ^ mc) & (a ^ (u32)r) & 0x8000) >> 15);
    if (r < 0x10000) r -= 0x6000;
    c->flag_c = r > 0xFFFF;
    c->A = (u16)r;
    nz16(c, c->A);
  }
}

static INTERP816_INLINE void op_adc_impl(Interp816 *c, u32 lo, u32 hi) {
  adc_value(c, read_m(c, lo, hi));
}
static INTERP816_INLINE void op_sbc_impl(Interp816 *c, u32 lo, u32 hi) {
  sbc_value(c, read_m(c, lo, hi));
}

// An unsigned comparison that sets C when the register is at least the operand and leaves V and
// the register unchanged. Comparing $10 with $20 clears C and sets N, from the difference $F0.
static INTERP816_INLINE void compare(Interp816 *c, u16 reg, u16 m, u8 narrow) {
  if (narrow) {
    u8 r8 = reg & 0xFF, m8 = m & 0xFF;
    c->flag_c = r8 >= m8;
    nz8(c, (u8)(r8 - m8));
  } else {
    c->flag_c = reg >= m;
    nz16(c, (u16)(reg - m));
  }
}

static INTERP816_INLINE void op_cmp_impl(Interp816 *c, u32 lo, u32 hi) {
  compare(c, c->A, read_m(c, lo, hi), c->m_flag);
}
static INTERP816_INLINE void op_cpx_impl(Interp816 *c, u32 lo, u32 hi) {
  compare(c, c->X, read_x(c, lo, hi), c->x_flag);
}
static INTERP816_INLINE void op_cpy_impl(Interp816 *c, u32 lo, u32 hi) {
  compare(c, c->Y, read_x(c, lo, hi), c->x_flag);
}

static INTERP816_INLINE void op_bit_impl(Interp816 *c, u32 lo, u32 hi) {
  if (c->m_flag) {
    u8 v = rd(c, lo);
    // Z comes from the AND with A, but N and V are copied from the operand's two top bits,
    // whatever A holds. A is not modified.
    c->flag_z = (c->A & v & 0xFF) == 0;
    c->flag_n = v >> 7;
    c->flag_v = (v >> 6) & 1;
  } else {
    u16 v = rd_data16(c, lo, hi);
    c->flag_z = (c->A & v) == 0;
    c->flag_n = (u8)(v >> 15);
    c->flag_v = (v >> 14) & 1;
  }
}

// Read-modify-write on memory; `op` maps the operand to the result and sets
// the flags for the width given.
template <typename Op>
static INTERP816_INLINE void rmw(Interp816 *c, u32 lo, u32 hi, Op op) {
  // The operation runs between the read and the write and sets the flags itself. At 16 bits it
  // costs two more cycles, one for each extra access, and writes the high byte first.
  if (c->m_flag) {
    u8 v = rd(c, lo);
    wr(c, lo, (u8)op(v, true));
  } else {
    c->cycles_used += 2;
    u16 v = rd_pair(c, lo, hi);
    wr_pair(c, lo, hi, op(v, false), true);
  }
}

namespace {

// All shift and step helpers take the width as an argument so that memory and accumulator forms
// can share them. Narrow callers pass a zero-extended byte.
INTERP816_INLINE u16 op_asl(Interp816 *c, u16 v, bool narrow) {
  if (narrow) {
    c->flag_c = (v >> 7) & 1;
    u8 r = (u8)(v << 1);
    nz8(c, r);
    return r;
  }
  c->flag_c = v >> 15;
  u16 r = (u16)(v << 1);
  nz16(c, r);
  return r;
}
INTERP816_INLINE u16 op_lsr(Interp816 *c, u16 v, bool narrow) {
  c->flag_c = v & 1;
  // Relies on that zero-extended byte: a stray bit 8 would slide into bit 7 of a narrow result.
  u16 r = (u16)(v >> 1);
  if (narrow)
    nz8(c, (u8)r);
  else
    nz16(c, r);
  return r;
}
INTERP816_INLINE u16 op_rol(Interp816 *c, u16 v, bool narrow) {
  // The old carry must be saved before the shifted-out bit replaces it. Rotating $80 left with
  // carry set gives $01 and sets carry again.
  u8 carry_in = c->flag_c;
  if (narrow) {
    c->flag_c = (v >> 7) & 1;
    u8 r = (u8)(v << 1 | carry_in);
    nz8(c, r);
    return r;
  }
  c->flag_c = v >> 15;
  u16 r = (u16)(v << 1 | carry_in);
  nz16(c, r);
  return r;
}
INTERP816_INLINE u16 op_ror(Interp816 *c, u16 v, bool narrow) {
  u8 carry_in = c->flag_c;
  c->flag_c = v & 1;
  if (narrow) {
    // The old carry enters at the top bit of the current width: $01 with carry set becomes $80,
    // and the bit shifted out sets carry again.
    u8 r = (u8)((v & 0xFF) >> 1 | carry_in << 7);
    nz8(c, r);
    return r;
  }
  u16 r = (u16)(v >> 1 | carry_in << 15);
  nz16(c, r);
  return r;
}
// Wraps at the current width, $FF to $00 when narrow, and leaves C and V alone, as op_dec does.
INTERP816_INLINE u16 op_inc(Interp816 *c, u16 v, bool narrow) {
  if (narrow) {
    u8 r = (u8)(v + 1);
    nz8(c, r);
    return r;
  }
  u16 r = (u16)(v + 1);
  nz16(c, r);
  return r;
}
INTERP816_INLINE u16 op_dec(Interp816 *c, u16 v, bool narrow) {
  if (narrow) {
    u8 r = (u8)(v - 1);
    nz8(c, r);
    return r;
  }
  u16 r = (u16)(v - 1);
  nz16(c, r);
  return r;
}

}  // namespace

static INTERP816_INLINE void op_asl_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_asl(c, v, n); });
}
static INTERP816_INLINE void op_lsr_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_lsr(c, v, n); });
}
static INTERP816_INLINE void op_rol_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_rol(c, v, n); });
}
static INTERP816_INLINE void op_ror_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_ror(c, v, n); });
}
static INTERP816_INLINE void op_inc_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_inc(c, v, n); });
}
static INTERP816_INLINE void op_dec_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) { return op_dec(c, v, n); });
}
static INTERP816_INLINE void op_tsb_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) {
    u16 a = n ? (c->A & 0xFF) : c->A;
    // Z reports whether A and the old memory value share any bits, so it is taken before they are
    // merged. N is not affected. TRB tests the same way and then clears the bits instead.
    c->flag_z = (a & v) == 0;
    return (u16)(v | a);
  });
}
static INTERP816_INLINE void op_trb_impl(Interp816 *c, u32 lo, u32 hi) {
  rmw(c, lo, hi, [c](u16 v, bool n) {
    u16 a = n ? (c->A & 0xFF) : c->A;
    c->flag_z = (a & v) == 0;
    return (u16)(v & ~a);
  });
}

// Accumulator forms of the shifts and INC/DEC.
template <typename Op>
static INTERP816_INLINE void on_accumulator(Interp816 *c, Op op) {
  // In 8-bit mode the helper sees the low byte alone, and the upper half of A is put back
  // afterwards.
  if (c->m_flag)
    c->A = (u16)((c->A & 0xFF00) | (op(c, c->A & 0xFF, true) & 0xFF));
  else
    c->A = op(c, c->A, false);
}

// ---------------------------------------------------------------------------
// Life cycle, status byte, snapshot block.

Interp816 *interp816_init(void *user, Interp816ReadFn read, Interp816WriteFn write) {
  // Zeroed memory leaves the word callbacks null, so accesses are split into bytes until the owner
  // sets them, and leaves no_game_rules at 0, so the game rule applies by default. The caller owns
  // the instance and gets null if the allocation fails.
  Interp816 *c = static_cast<Interp816 *>(calloc(1, sizeof(Interp816)));
  if (!c) return nullptr;
  c->user = user;
  c->read = read;
  c->write = write;
  c->brk_hook_enabled = 1;
  return c;
}

void interp816_free(Interp816 *interp) {
  free(interp);
}

// Enters emulation mode with 8-bit registers and interrupts masked, then starts at the address
// stored in $00FFFC. The read callback must therefore work before this call. Pending requests and
// the waiting and stopped states are dropped; callbacks and the BRK report setting survive.
void interp816_reset(Interp816 *c) {
  c->A = c->X = c->Y = 0;
  c->S = 0x0100;
  u16 lo = rd(c, 0xFFFC);
  u16 vec = (u16)(lo | rd(c, 0xFFFD) << 8);
  c->D = 0;
  c->PB = c->DB = 0;
  c->flag_c = c->flag_z = c->flag_v = c->flag_n = 0;
  c->flag_i = 1;
  c->flag_d = 0;
  c->x_flag = c->m_flag = c->emulation = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->PC = vec;
  c->cycles_used = 0;
}

void interp816_set_brk_hook_enabled(Interp816 *interp, int enabled) {
  if (interp) interp->brk_hook_enabled = enabled ? 1 : 0;
}

u8 interp816_getFlags(const Interp816 *interp) {
  return pack_p(interp);
}
// Goes through unpack_p, so setting X also cuts the index registers, and in emulation mode M and X
// stay set whatever p says.
void interp816_setFlags(Interp816 *interp, u8 p) {
  unpack_p(interp, p);
}

// One routine saves and loads. The block is filled from the live state, passed to the stream, and
// copied back only after a successful read, so a failed load leaves the CPU untouched. Layout: six
// little-endian words, then sixteen single bytes. Reordering either list changes the snapshot
// format. Callbacks, cycles_used and no_game_rules are not part of it.
void interp816_saveload(Interp816 *c, StateStream *s) {
  u8 b[INTERP816_STATE_BYTES];
  const u16 words[6] = {c->A, c->X, c->Y, c->S, c->PC, c->D};
  for (int i = 0; i < 6; i++) {
    b[i * 2] = (u8)words[i];
    b[i * 2 + 1] = (u8)(words[i] >> 8);
  }
  u8 *bytes[16] = {&c->PB,         &c->DB,      &c->flag_c,    &c->flag_z,
                   &c->flag_v,     &c->flag_n,  &c->flag_i,    &c->flag_d,
                   &c->x_flag,     &c->m_flag,  &c->emulation, &c->irq_wanted,
                   &c->nmi_wanted, &c->waiting, &c->stopped,   &c->brk_hook_enabled};
  for (int i = 0; i < 16; i++) b[12 + i] = *bytes[i];
  s->transfer(s, b, sizeof(b));
  if (s->writing || s->failed) return;
  u16 *dst[6] = {&c->A, &c->X, &c->Y, &c->S, &c->PC, &c->D};
  for (int i = 0; i < 6; i++) *dst[i] = (u16)(b[i * 2] | b[i * 2 + 1] << 8);
  // Restored as raw bytes without unpack_p, so the block itself must hold a consistent set of
  // flags and registers.
  for (int i = 0; i < 16; i++) *bytes[i] = b[12 + i];
}

// ---------------------------------------------------------------------------
// Interrupts.

// Vectors of the native and emulation-mode exception frames.
static constexpr u16 VEC_NATIVE_COP = 0xFFE4;
static constexpr u16 VEC_NATIVE_BRK = 0xFFE6;
static constexpr u16 VEC_NATIVE_NMI = 0xFFEA;
static constexpr u16 VEC_NATIVE_IRQ = 0xFFEE;
static constexpr u16 VEC_EMU_COP = 0xFFF4;
static constexpr u16 VEC_EMU_NMI = 0xFFFA;
static constexpr u16 VEC_EMU_IRQ_BRK = 0xFFFE;

// Pushes the exception frame (PB only in native mode, then PC and the status
// byte `p`), enters the handler state and loads PC from `vector`.
static void enter_exception(Interp816 *c, u8 p, u16 vector) {
  if (!c->emulation) {
    push8(c, c->PB);
    c->cycles_used++;
  }
  push16(c, c->PC);
  push8(c, p);
  c->PB = 0;
  c->flag_i = 1;
  c->flag_d = 0;
  // Vectors are read from bank $00, which is also where the handler starts.
  c->PC = rd_pair(c, vector, (u16)(vector + 1));
}

void interp816_doInterrupt(Interp816 *c, int irq) {
  if (!c->emulation) {
    enter_exception(c, pack_p(c), irq ? VEC_NATIVE_IRQ : VEC_NATIVE_NMI);
  } else {
    // The emulation-mode frame matches RTI: PC and P, with the break bit
    // clear for a hardware interrupt.
    enter_exception(c, (u8)(pack_p(c) & ~INTERP816_P_X), irq ? VEC_EMU_IRQ_BRK : VEC_EMU_NMI);
  }
}

static void brk_report(Interp816 *c) {
  // Reporting is purely diagnostic: when it is disabled or the cap is reached, the BRK itself
  // still executes.
  if (!c->brk_hook_enabled || s_brk_reports >= kBrkReportCap) return;
  s_brk_reports++;
  fprintf(stderr,
          "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
          "that reaches BRK is off the rails\n",
          c->PB, (u16)(c->PC - 1), c->m_flag, c->x_flag, c->emulation, c->S);
}

// ---------------------------------------------------------------------------
// One instruction.

namespace {

INTERP816_INLINE void branch(Interp816 *c, bool taken) {
  // The offset is signed and counts from the instruction after the branch. A branch at $8000 with
  // offset $FE goes to $8002 - 2 = $8000. The byte is fetched even if the branch is not taken, so
  // that PC moves past it.
  i8 off = (i8)fetch8(c);
  if (taken) {
    c->cycles_used++;
    c->PC = (u16)(c->PC + off);
  }
}

INTERP816_INLINE void push_reg(Interp816 *c, u16 v, u8 narrow) {
  if (narrow) {
    push8(c, (u8)v);
  } else {
    c->cycles_used++;
    push16(c, v);
  }
}

// Works on X or Y through the pointer. In 8-bit mode the assignment clears the register's high
// byte, as the rest of the code expects.
INTERP816_INLINE void pull_index(Interp816 *c, u16 *reg) {
  if (c->x_flag) {
    *reg = pull8(c);
    nz8(c, (u8)*reg);
  } else {
    c->cycles_used++;
    *reg = pull16(c);
    nz16(c, *reg);
  }
}

// Cuts the value to the index width, not to that of its source. TSX with S at $01FF and 8-bit
// indexes gives X = $FF and sets N.
INTERP816_INLINE void set_index(Interp816 *c, u16 *reg, u16 v) {
  if (c->x_flag) {
    *reg = v & 0xFF;
    nz8(c, (u8)*reg);
  } else {
    *reg = v;
    nz16(c, v);
  }
}

INTERP816_INLINE void set_accumulator(Interp816 *c, u16 v) {
  if (c->m_flag) {
    c->A = (u16)((c->A & 0xFF00) | (v & 0xFF));
    nz8(c, (u8)v);
  } else {
    c->A = v;
    nz16(c, v);
  }
}

INTERP816_INLINE void step_index(Interp816 *c, u16 *reg, int delta) {
  // Decrementing 0 gives $FFFF, which set_index cuts to $FF when the index is 8 bits wide.
  set_index(c, reg, (u16)(*reg + delta));
}

// Moves one byte, then steps PC back over the three instruction bytes so that the next step
// repeats it; interrupts can thus be taken between bytes. A holds the count minus one and is used
// at 16 bits whatever M says: A = 2 moves three bytes and ends at $FFFF.
INTERP816_INLINE void block_move(Interp816 *c, int delta) {
  u8 dst = fetch8(c);
  u8 src = fetch8(c);
  // The destination bank stays in DB after the move, and the operand bytes come destination first.
  c->DB = dst;
  u8 v = rd(c, (u32)src << 16 | c->X);
  wr(c, (u32)dst << 16 | c->Y, v);
  c->A--;
  c->X = (u16)(c->X + delta);
  c->Y = (u16)(c->Y + delta);
  if (c->A != 0xFFFF) c->PC -= 3;
  if (c->x_flag) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

// The game this system runs relies on PEA $C2AE leaving Y zero; the rule lives
// here and nowhere else, and only for the main CPU's program.
INTERP816_INLINE void pea_game_rule(Interp816 *c, u16 operand) {
  // The flags do not change, and the operand is still pushed as usual.
  if (operand == INTERP816_PEA_CLEARS_Y && !c->no_game_rules) c->Y = 0;
}

}  // namespace

// Operand-address forms used by the dispatch below; each yields (lo, hi).
#define A_IMM_M hi = adr_imm(c, &lo, c->m_flag)
#define A_IMM_X hi = adr_imm(c, &lo, c->x_flag)
#define A_DP hi = adr_dp(c, &lo)
#define A_DPX hi = adr_dp_indexed(c, &lo, c->X)
#define A_DPY hi = adr_dp_indexed(c, &lo, c->Y)
#define A_SR hi = adr_sr(c, &lo)
#define A_ABS hi = adr_abs(c, &lo)
// Forms ending in _R may charge the indexing cycle; those ending in _W never do, because their
// opcodes include it in the table.
#define A_ABX_R hi = adrAbx_impl(c, &lo, false)
#define A_ABX_W hi = adrAbx_impl(c, &lo, true)
#define A_ABY_R hi = adrAby_impl(c, &lo, false)
#define A_ABY_W hi = adrAby_impl(c, &lo, true)
#define A_ABL hi = adrAbl_impl(c, &lo)
#define A_ALX hi = adrAlx_impl(c, &lo)
#define A_IDP hi = adrIdp_impl(c, &lo)
#define A_IDX hi = adrIdx_impl(c, &lo)
#define A_IDY_R hi = adrIdy_impl(c, &lo, false)
#define A_IDY_W hi = adrIdy_impl(c, &lo, true)
#define A_IDL hi = adrIdl_impl(c, &lo)
#define A_ILY hi = adrIly_impl(c, &lo)
#define A_ISY hi = adrIsy_impl(c, &lo)

// The mode must run before fn: it consumes the operand bytes, moves PC and fills lo and hi. Each
// expansion is a complete case that returns from execute.
#define OP(code, mode, fn) \
  case code:               \
    mode;                  \
    fn(c, lo, hi);         \
    return;

// The eight modes shared by the ORA/AND/EOR/ADC/STA/LDA/CMP/SBC columns
// (x1, x3, x5, x7, x9, xD, xF, and their odd-row twins).
#define GROUP1(base, fn)     \
  OP(base + 0x01, A_IDX, fn) \
  OP(base + 0x03, A_SR, fn)  \
  OP(base + 0x05, A_DP, fn)  \
  OP(base + 0x07, A_IDL, fn) \
  OP(base + 0x0D, A_ABS, fn) \
  OP(base + 0x0F, A_ABL, fn) \
  OP(base + 0x12, A_IDP, fn) \
  OP(base + 0x13, A_ISY, fn) \
  OP(base + 0x15, A_DPX, fn) \
  OP(base + 0x17, A_ILY, fn) \
  OP(base + 0x1F, A_ALX, fn)

// Inlined into the step so that one instruction costs one call less.
__attribute__((always_inline)) static inline void execute(Interp816 *c, u8 opcode) {
  // On entry PC is already past the opcode byte and cycles_used holds the table value, to which
  // the cases below add.
  u32 lo = 0, hi = 0;
  switch (opcode) {
    // ORA, AND, EOR, ADC, CMP, SBC, LDA: read-only forms.
    GROUP1(0x00, op_ora_impl)
    OP(0x09, A_IMM_M, op_ora_impl)
    OP(0x11, A_IDY_R, op_ora_impl)
    OP(0x19, A_ABY_R, op_ora_impl)
    OP(0x1D, A_ABX_R, op_ora_impl)
    GROUP1(0x20, op_and_impl)
    OP(0x29, A_IMM_M, op_and_impl)
    OP(0x31, A_IDY_R, op_and_impl)
    OP(0x39, A_ABY_R, op_and_impl)
    OP(0x3D, A_ABX_R, op_and_impl)
    GROUP1(0x40, op_eor_impl)
    OP(0x49, A_IMM_M, op_eor_impl)
    OP(0x51, A_IDY_R, op_eor_impl)
    OP(0x59, A_ABY_R, op_eor_impl)
    OP(0x5D, A_ABX_R, op_eor_impl)
    GROUP1(0x60, op_adc_impl)
    OP(0x69, A_IMM_M, op_adc_impl)
    OP(0x71, A_IDY_R, op_adc_impl)
    OP(0x79, A_ABY_R, op_adc_impl)
    OP(0x7D, A_ABX_R, op_adc_impl)
    GROUP1(0xA0, op_lda_impl)
    OP(0xA9, A_IMM_M, op_lda_impl)
    OP(0xB1, A_IDY_R, op_lda_impl)
    OP(0xB9, A_ABY_R, op_lda_impl)
    OP(0xBD, A_ABX_R, op_lda_impl)
    GROUP1(0xC0, op_cmp_impl)
    OP(0xC9, A_IMM_M, op_cmp_impl)
    OP(0xD1, A_IDY_R, op_cmp_impl)
    OP(0xD9, A_ABY_R, op_cmp_impl)
    OP(0xDD, A_ABX_R, op_cmp_impl)
    GROUP1(0xE0, op_sbc_impl)
    OP(0xE9, A_IMM_M, op_sbc_impl)
    OP(0xF1, A_IDY_R, op_sbc_impl)
    OP(0xF9, A_ABY_R, op_sbc_impl)
    OP(0xFD, A_ABX_R, op_sbc_impl)
    // STA: the indexed forms carry their indexing cycle in the table.
    GROUP1(0x80, op_sta_impl)
    OP(0x91, A_IDY_W, op_sta_impl)
    OP(0x99, A_ABY_W, op_sta_impl)
    OP(0x9D, A_ABX_W, op_sta_impl)

    // LDX, LDY, STX, STY, STZ, CPX, CPY.
    OP(0xA2, A_IMM_X, op_ldx_impl)
    OP(0xA6, A_DP, op_ldx_impl)
    OP(0xAE, A_ABS, op_ldx_impl)
    OP(0xB6, A_DPY, op_ldx_impl)
    OP(0xBE, A_ABY_R, op_ldx_impl)
    OP(0xA0, A_IMM_X, op_ldy_impl)
    OP(0xA4, A_DP, op_ldy_impl)
    OP(0xAC, A_ABS, op_ldy_impl)
    OP(0xB4, A_DPX, op_ldy_impl)
    OP(0xBC, A_ABX_R, op_ldy_impl)
    OP(0x86, A_DP, op_stx_impl)
    OP(0x8E, A_ABS, op_stx_impl)
    OP(0x96, A_DPY, op_stx_impl)
    OP(0x84, A_DP, op_sty_impl)
    OP(0x8C, A_ABS, op_sty_impl)
    OP(0x94, A_DPX, op_sty_impl)
    OP(0x64, A_DP, op_stz_impl)
    OP(0x74, A_DPX, op_stz_impl)
    OP(0x9C, A_ABS, op_stz_impl)
    OP(0x9E, A_ABX_W, op_stz_impl)
    OP(0xE0, A_IMM_X, op_cpx_impl)
    OP(0xE4, A_DP, op_cpx_impl)
    OP(0xEC, A_ABS, op_cpx_impl)
    OP(0xC0, A_IMM_X, op_cpy_impl)
    OP(0xC4, A_DP, op_cpy_impl)
    OP(0xCC, A_ABS, op_cpy_impl)

    // BIT, TSB, TRB.
    OP(0x24, A_DP, op_bit_impl)
    OP(0x2C, A_ABS, op_bit_impl)
    OP(0x34, A_DPX, op_bit_impl)
    OP(0x3C, A_ABX_R, op_bit_impl)
    case 0x89: {  // BIT #: Z only; two byte reads in 16-bit mode
      // Fetches its operand itself rather than sharing op_bit_impl, which would also overwrite N
      // and V.
      if (c->m_flag) {
        c->flag_z = (c->A & fetch8(c) & 0xFF) == 0;
      } else {
        c->cycles_used++;
        c->flag_z = (c->A & fetch16(c)) == 0;
      }
      return;
    }
      OP(0x04, A_DP, op_tsb_impl)
      OP(0x0C, A_ABS, op_tsb_impl)
      OP(0x14, A_DP, op_trb_impl)
      OP(0x1C, A_ABS, op_trb_impl)

      // Shifts, rotates, INC, DEC on memory.
      OP(0x06, A_DP, op_asl_impl)
      OP(0x0E, A_ABS, op_asl_impl)
      OP(0x16, A_DPX, op_asl_impl)
      OP(0x1E, A_ABX_W, op_asl_impl)
      OP(0x26, A_DP, op_rol_impl)
      OP(0x2E, A_ABS, op_rol_impl)
      OP(0x36, A_DPX, op_rol_impl)
      OP(0x3E, A_ABX_W, op_rol_impl)
      OP(0x46, A_DP, op_lsr_impl)
      OP(0x4E, A_ABS, op_lsr_impl)
      OP(0x56, A_DPX, op_lsr_impl)
      OP(0x5E, A_ABX_W, op_lsr_impl)
      OP(0x66, A_DP, op_ror_impl)
      OP(0x6E, A_ABS, op_ror_impl)
      OP(0x76, A_DPX, op_ror_impl)
      OP(0x7E, A_ABX_W, op_ror_impl)
      OP(0xC6, A_DP, op_dec_impl)
      OP(0xCE, A_ABS, op_dec_impl)
      OP(0xD6, A_DPX, op_dec_impl)
      OP(0xDE, A_ABX_W, op_dec_impl)
      OP(0xE6, A_DP, op_inc_impl)
      OP(0xEE, A_ABS, op_inc_impl)
      OP(0xF6, A_DPX, op_inc_impl)
      OP(0xFE, A_ABX_W, op_inc_impl)

    // Accumulator forms.
    case 0x0A:
      on_accumulator(c, op_asl);
      return;
    case 0x2A:
      on_accumulator(c, op_rol);
      return;
    case 0x4A:
      on_accumulator(c, op_lsr);
      return;
    case 0x6A:
      on_accumulator(c, op_ror);
      return;
    case 0x1A:
      on_accumulator(c, op_inc);
      return;
    case 0x3A:
      on_accumulator(c, op_dec);
      return;

    // Index increments and decrements.
    case 0xE8:
      step_index(c, &c->X, 1);
      return;
    case 0xC8:
      step_index(c, &c->Y, 1);
      return;
    case 0xCA:
      step_index(c, &c->X, -1);
      return;
    case 0x88:
      step_index(c, &c->Y, -1);
      return;

    // Transfers.
    case 0xAA:
      set_index(c, &c->X, c->A);
      return;  // TAX
    case 0xA8:
      set_index(c, &c->Y, c->A);
      return;  // TAY
    case 0x9B:
      set_index(c, &c->Y, c->X);
      return;  // TXY
    case 0xBB:
      set_index(c, &c->X, c->Y);
      return;  // TYX
    case 0xBA:
      set_index(c, &c->X, c->S);
      return;  // TSX
    case 0x8A:
      set_accumulator(c, c->X);
      return;  // TXA
    case 0x98:
      set_accumulator(c, c->Y);
      return;   // TYA
    case 0x1B:  // TCS
      // Neither this transfer nor TXS sets flags. In emulation mode the high byte of S is fixed at
      // $01.
      c->S = c->emulation ? (u16)(0x100 | (c->A & 0xFF)) : c->A;
      return;
    case 0x9A:  // TXS
      c->S = c->emulation ? (u16)(0x100 | (c->X & 0xFF)) : c->X;
      return;
    case 0x3B:
      // Transfers among A, S and D use all 16 bits, whatever the M flag says.
      c->A = c->S;
      nz16(c, c->A);
      return;  // TSC
    case 0x7B:
      c->A = c->D;
      nz16(c, c->A);
      return;  // TDC
    case 0x5B:
      c->D = c->A;
      nz16(c, c->D);
      return;   // TCD
    case 0xEB:  // XBA
      c->A = (u16)(c->A >> 8 | c->A << 8);
      // N and Z describe the new low byte, even when A is 16 bits wide.
      nz8(c, (u8)c->A);
      return;

    // Flags.
    case 0x18:
      c->flag_c = 0;
      return;
    case 0x38:
      c->flag_c = 1;
      return;
    case 0x58:
      c->flag_i = 0;
      return;
    case 0x78:
      c->flag_i = 1;
      return;
    case 0xB8:
      c->flag_v = 0;
      return;
    case 0xD8:
      c->flag_d = 0;
      return;
    case 0xF8:
      c->flag_d = 1;
      return;
    case 0xC2:
      // In emulation mode unpack_p sets M and X again, so REP cannot widen the registers there.
      unpack_p(c, (u8)(pack_p(c) & ~fetch8(c)));
      return;  // REP
    case 0xE2:
      unpack_p(c, (u8)(pack_p(c) | fetch8(c)));
      return;     // SEP
    case 0xFB: {  // XCE
      // Swaps C with the mode bit. The repack afterwards applies the new mode's rules: entering
      // emulation forces 8-bit registers and a page 1 stack, while leaving it keeps M and X at 1
      // until the program clears them.
      u8 carry = c->flag_c;
      c->flag_c = c->emulation;
      c->emulation = carry;
      unpack_p(c, pack_p(c));
      return;
    }

    // Pushes and pulls.
    case 0x48:
      push_reg(c, c->A, c->m_flag);
      return;  // PHA
    case 0xDA:
      push_reg(c, c->X, c->x_flag);
      return;  // PHX
    case 0x5A:
      push_reg(c, c->Y, c->x_flag);
      return;   // PHY
    case 0x68:  // PLA
      if (c->m_flag) {
        u8 v = pull8(c);
        c->A = (u16)((c->A & 0xFF00) | v);
        nz8(c, v);
      } else {
        c->cycles_used++;
        c->A = pull16(c);
        nz16(c, c->A);
      }
      return;
    case 0xFA:
      pull_index(c, &c->X);
      return;  // PLX
    case 0x7A:
      pull_index(c, &c->Y);
      return;  // PLY
    case 0x08:
      push8(c, pack_p(c));
      return;  // PHP
    case 0x28:
      unpack_p(c, pull8(c));
      return;  // PLP
    case 0x8B:
      push8(c, c->DB);
      return;  // PHB
    case 0x4B:
      push8(c, c->PB);
      return;   // PHK
    case 0xAB:  // PLB
      c->DB = pull8(c);
      nz8(c, c->DB);
      return;
    case 0x0B:  // PHD
      push16(c, c->D);
      return;
    case 0x2B:  // PLD
      c->D = pull16(c);
      nz16(c, c->D);
      return;
    case 0xF4: {  // PEA
      u16 v = fetch16(c);
      pea_game_rule(c, v);
      push16(c, v);
      return;
    }
    case 0xD4: {  // PEI
      // Despite its name, the instruction pushes the word found at the direct-page address, not
      // that address.
      u8 d = fetch8(c);
      dp_penalty(c);
      push16(c, dp_pointer(c, d));
      return;
    }
    case 0x62: {  // PER
      u16 off = fetch16(c);
      // The offset counts from the next instruction, because the operand has been fetched by now.
      push16(c, (u16)(c->PC + off));
      return;
    }

    // Branches.
    case 0x10:
      branch(c, !c->flag_n);
      return;
    case 0x30:
      branch(c, c->flag_n);
      return;
    case 0x50:
      branch(c, !c->flag_v);
      return;
    case 0x70:
      branch(c, c->flag_v);
      return;
    case 0x90:
      branch(c, !c->flag_c);
      return;
    case 0xB0:
      branch(c, c->flag_c);
      return;
    case 0xD0:
      branch(c, !c->flag_z);
      return;
    case 0xF0:
      branch(c, c->flag_z);
      return;
    case 0x80: {  // BRA: the table value holds the taken cycle
      i8 off = (i8)fetch8(c);
      c->PC = (u16)(c->PC + off);
      return;
    }
    case 0x82: {  // BRL
      u16 off = fetch16(c);
      c->PC = (u16)(c->PC + off);
      return;
    }

    // Jumps, calls, returns.
    case 0x4C:
      c->PC = fetch16(c);
      return;     // JMP a
    case 0x5C: {  // JML al
      u32 t = fetch24(c);
      c->PC = (u16)t;
      c->PB = (u8)(t >> 16);
      return;
    }
    case 0x6C: {  // JMP (a): pointer in bank $00
      u16 a = fetch16(c);
      // The pointer's second byte wraps from $FFFF to $0000 of bank $00.
      c->PC = rd_pair(c, a, (u16)(a + 1));
      return;
    }
    case 0x7C:
      c->PC = adrIax_impl(c);
      return;     // JMP (a,X)
    case 0xDC: {  // JML [a]
      u16 a = fetch16(c);
      u16 t = rd_pair(c, a, (u16)(a + 1));
      c->PB = rd(c, (u16)(a + 2));
      c->PC = t;
      return;
    }
    case 0x20: {  // JSR a
      u16 t = fetch16(c);
      // Calls push the address of their own last byte, and returns add 1. JSR at $8000 has PC at
      // $8003 here, pushes $8002, and RTS resumes at $8003.
      push16(c, (u16)(c->PC - 1));
      c->PC = t;
      return;
    }
    case 0x22: {  // JSL al
      u32 t = fetch24(c);
      // The target is already fetched, and PB goes first because RTL pulls the address before the
      // bank.
      push8(c, c->PB);
      push16(c, (u16)(c->PC - 1));
      c->PC = (u16)t;
      c->PB = (u8)(t >> 16);
      return;
    }
    case 0xFC: {  // JSR (a,X)
      // The table address is formed with the current PB, and the call stays in that bank.
      u16 t = adrIax_impl(c);
      push16(c, (u16)(c->PC - 1));
      c->PC = t;
      return;
    }
    case 0x60:
      c->PC = (u16)(pull16(c) + 1);
      return;     // RTS
    case 0x6B: {  // RTL
      u16 t = pull16(c);
      c->PB = pull8(c);
      c->PC = (u16)(t + 1);
      return;
    }
    case 0x40:  // RTI
      // The status byte comes first, the reverse of the order in enter_exception. A frame made in
      // emulation mode has no bank byte, so none is pulled there.
      unpack_p(c, pull8(c));
      c->PC = pull16(c);
      if (!c->emulation) {
        c->PB = pull8(c);
        c->cycles_used++;
      }
      return;

    // Software interrupts.
    case 0x00:  // BRK
      brk_report(c);
      // Skips the byte after the opcode, so that RTI resumes behind it. The report above runs
      // first because it works out the BRK's address from PC.
      fetch8(c);
      // In emulation mode bit 4 of the pushed byte is the break flag.
      enter_exception(c, pack_p(c), c->emulation ? VEC_EMU_IRQ_BRK : VEC_NATIVE_BRK);
      return;
    case 0x02:  // COP
      fetch8(c);
      enter_exception(c, pack_p(c), c->emulation ? VEC_EMU_COP : VEC_NATIVE_COP);
      return;

    // Block moves: one byte per step.
    case 0x54:
      block_move(c, 1);
      return;  // MVN
    case 0x44:
      block_move(c, -1);
      return;  // MVP

    // The rest.
    case 0x42:
      fetch8(c);
      return;  // WDM
    case 0xEA:
      return;   // NOP
    case 0xCB:  // WAI
      c->waiting = 1;
      // Ends at 2 cycles. Later steps return 1 from runOpcode until an interrupt is requested.
      c->cycles_used--;
      return;
    case 0xDB:
      // Nothing in the stepping code clears this again, and interrupts do not either;
      // interp816_reset does.
      c->stopped = 1;
      return;  // STP
  }
}

#undef OP

// Runs the opcode without any bookkeeping: PC must already be past the opcode and cycles_used set,
// as run_instruction does it. The statistics are not updated.
void interp816_doOpcode(Interp816 *c, u8 opcode) {
  execute(c, opcode);
}

// Out-of-line entries of the addressing and operation routines.
void interp816_lda(Interp816 *c, u32 lo, u32 hi) {
  op_lda_impl(c, lo, hi);
}
void interp816_ldx(Interp816 *c, u32 lo, u32 hi) {
  op_ldx_impl(c, lo, hi);
}
void interp816_ldy(Interp816 *c, u32 lo, u32 hi) {
  op_ldy_impl(c, lo, hi);
}
void interp816_sta(Interp816 *c, u32 lo, u32 hi) {
  op_sta_impl(c, lo, hi);
}
void interp816_stz(Interp816 *c, u32 lo, u32 hi) {
  op_stz_impl(c, lo, hi);
}
void interp816_stx(Interp816 *c, u32 lo, u32 hi) {
  op_stx_impl(c, lo, hi);
}
void interp816_sty(Interp816 *c, u32 lo, u32 hi) {
  op_sty_impl(c, lo, hi);
}
void interp816_ora(Interp816 *c, u32 lo, u32 hi) {
  op_ora_impl(c, lo, hi);
}
void interp816_and(Interp816 *c, u32 lo, u32 hi) {
  op_and_impl(c, lo, hi);
}
void interp816_eor(Interp816 *c, u32 lo, u32 hi) {
  op_eor_impl(c, lo, hi);
}
void interp816_adc(Interp816 *c, u32 lo, u32 hi) {
  op_adc_impl(c, lo, hi);
}
void interp816_sbc(Interp816 *c, u32 lo, u32 hi) {
  op_sbc_impl(c, lo, hi);
}
void interp816_cmp(Interp816 *c, u32 lo, u32 hi) {
  op_cmp_impl(c, lo, hi);
}
void interp816_cpx(Interp816 *c, u32 lo, u32 hi) {
  op_cpx_impl(c, lo, hi);
}
void interp816_cpy(Interp816 *c, u32 lo, u32 hi) {
  op_cpy_impl(c, lo, hi);
}
void interp816_bit(Interp816 *c, u32 lo, u32 hi) {
  op_bit_impl(c, lo, hi);
}
void interp816_asl(Interp816 *c, u32 lo, u32 hi) {
  op_asl_impl(c, lo, hi);
}
void interp816_lsr(Interp816 *c, u32 lo, u32 hi) {
  op_lsr_impl(c, lo, hi);
}
void interp816_rol(Interp816 *c, u32 lo, u32 hi) {
  op_rol_impl(c, lo, hi);
}
void interp816_ror(Interp816 *c, u32 lo, u32 hi) {
  op_ror_impl(c, lo, hi);
}
void interp816_inc(Interp816 *c, u32 lo, u32 hi) {
  op_inc_impl(c, lo, hi);
}
void interp816_dec(Interp816 *c, u32 lo, u32 hi) {
  op_dec_impl(c, lo, hi);
}
void interp816_tsb(Interp816 *c, u32 lo, u32 hi) {
  op_tsb_impl(c, lo, hi);
}
void interp816_trb(Interp816 *c, u32 lo, u32 hi) {
  op_trb_impl(c, lo, hi);
}
// Like their inline versions, these address entries consume operand bytes at PC and may add to
// cycles_used, so each may be called once per instruction and before the operation.
u32 interp816_adrAbl(Interp816 *c, u32 *low) {
  return adrAbl_impl(c, low);
}
u32 interp816_adrAlx(Interp816 *c, u32 *low) {
  return adrAlx_impl(c, low);
}
u32 interp816_adrAbx(Interp816 *c, u32 *low, bool no_penalty) {
  return adrAbx_impl(c, low, no_penalty);
}
u32 interp816_adrAby(Interp816 *c, u32 *low, bool no_penalty) {
  return adrAby_impl(c, low, no_penalty);
}
u32 interp816_adrIdp(Interp816 *c, u32 *low) {
  return adrIdp_impl(c, low);
}
u32 interp816_adrIdx(Interp816 *c, u32 *low) {
  return adrIdx_impl(c, low);
}
u32 interp816_adrIdy(Interp816 *c, u32 *low, bool no_penalty) {
  return adrIdy_impl(c, low, no_penalty);
}
u32 interp816_adrIdl(Interp816 *c, u32 *low) {
  return adrIdl_impl(c, low);
}
u32 interp816_adrIly(Interp816 *c, u32 *low) {
  return adrIly_impl(c, low);
}
u32 interp816_adrIsy(Interp816 *c, u32 *low) {
  return adrIsy_impl(c, low);
}
u16 interp816_adrIax(Interp816 *c) {
  return adrIax_impl(c);
}
#undef GROUP1

// ---------------------------------------------------------------------------
// One step.

// Opcode timing while KORVANE_INTERP_OPCODE_HIST is on: the first executed
// instruction and every 64th after it are timed. Kept out of the step's own
// path, which executes through the inlined dispatch.
__attribute__((noinline)) static void execute_sampled(Interp816 *c, u8 opcode) {
  // The switch is read on first use. If it turns out off, the diagnostic flag is recomputed and
  // later steps can skip this function.
  if (s_oh_on < 0) {
    s_oh_on = interp816_opcode_hist_switch();
    interp816_update_diag_active();
  }
  // The counter moves only while the switch is on, because || stops at the first true operand.
  if (!s_oh_on || (s_oh_sample++ & 63) != 0) {
    interp816_doOpcode(c, opcode);
    return;
  }
  u64 t0 = korvane_host_now_ns();
  interp816_doOpcode(c, opcode);
  u64 delta = korvane_host_now_ns() - t0;
  s_oh_count[opcode]++;
  // One measurement is limited to 32 bits before it joins the sum.
  s_oh_tot[opcode] += (u32)(delta > 0xFFFFFFFFull ? 0xFFFFFFFFull : delta);
}

// The instruction whose opcode was just fetched at pc24.
static INTERP816_INLINE int run_instruction(Interp816 *c, u32 pc24, u8 opcode, bool diag) {
  // PC moves first because operand fetches, branch offsets and return addresses are all based on
  // the byte after the opcode.
  c->PC++;
  g_interp816_cur_pc = pc24;
  // The table holds the base cost, and the instruction adds to it for 16-bit data, page crossings,
  // an unaligned D or taken branches.
  c->cycles_used = (u8)cyclesPerOpcode[opcode];
  if (INTERP816_UNLIKELY(diag && s_oh_on != 0))
    execute_sampled(c, opcode);
  else
    execute(c, opcode);
  // Every instruction costs at least one cycle (WAI, the cheapest, ends at 2).
  u32 cycles = c->cycles_used;
  s_interp816_insns++;
  s_interp816_cycles += cycles;
  // The page comes from the starting address, so a jump is charged to the page it left.
  PageCounters &page = s_interp_pages[pc24 >> 8];
  page.insns++;
  page.cycles += cycles;
  return (int)cycles;
}

// Runs one instruction or enters one interrupt and returns the cycles used. Order of checks: a
// stopped CPU does nothing, NMI comes before IRQ, and an interrupt entry is a step of its own,
// with the handler's first instruction following on the next call.
int interp816_runOpcode(Interp816 *c) {
  const bool diag = INTERP816_UNLIKELY(s_diag_active != 0);
  if (diag) interp816_sample_pc(c);
  // The four request and state bytes are adjacent: one load tests them all.
  static_assert(offsetof(Interp816, nmi_wanted) == offsetof(Interp816, irq_wanted) + 1 &&
                offsetof(Interp816, waiting) == offsetof(Interp816, irq_wanted) + 2 &&
                offsetof(Interp816, stopped) == offsetof(Interp816, irq_wanted) + 3);
  u32 pending;
  // memcpy reads the four bytes as one word without breaking alignment or aliasing rules. Only
  // zero or nonzero matters, so byte order plays no part.
  memcpy(&pending, &c->irq_wanted, sizeof(pending));
  if (INTERP816_UNLIKELY(pending != 0)) {
    // Idle steps return 1 with no cycles of their own.
    c->cycles_used = 0;
    if (c->stopped) return 1;
    if (c->nmi_wanted) {
      c->waiting = 0;
      c->nmi_wanted = 0;
      // Set before the call because enter_exception adds to it: 8 cycles in native mode, 7 in
      // emulation mode.
      c->cycles_used = 7;
      interp816_doInterrupt(c, 0);
      return c->cycles_used;
    }
    if (c->irq_wanted) {
      c->waiting = 0;
      if (!c->flag_i) {
        c->irq_wanted = 0;
        c->cycles_used = 7;
        interp816_doInterrupt(c, 1);
        return c->cycles_used;
      }
    } else if (c->waiting) {
      return 1;
    }
  }
  const u32 pc24 = (u32)c->PB << 16 | c->PC;
  return run_instruction(c, pc24, rd(c, pc24), diag);
}

// For callers that have already read the opcode at PB:PC; PC must still point at it, since
// run_instruction advances it. Interrupt requests and the waiting and stopped states are not
// checked here, so the caller has to deal with them first.
int interp816_runFetchedOpcode(Interp816 *c, u8 opcode) {
  const bool diag = INTERP816_UNLIKELY(s_diag_active != 0);
  if (diag) interp816_sample_pc(c);
  return run_instruction(c, (u32)c->PB << 16 | c->PC, opcode, diag);
}
