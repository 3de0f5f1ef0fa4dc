/*
 * Runs the sound processor one instruction at a time against the APU's memory and registers. The
 * caller makes a processor with spc_init, loads its start address with spc_reset, then calls
 * spc_runOpcode repeatedly; that fetches an opcode, looks up its base time and passes it to
 * spc_doOpcode. Operand helpers work out addresses, ALU helpers set the flags, and data goes
 * through rd and wr, which also step busCycle. Two clocks run side by side: cycles comes from the
 * table and is the returned time, while busCycle counts bus steps within the current instruction.
 * The optional trace is kept in file-wide variables, not in the processor.
 */
#include "audio/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu_bus.h"

// Not-taken cycle counts; taken conditional branches add 2. EI ($A0) and DI
// ($C0) take 3 cycles on the chip.
const u8 spcCyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6,  8,  // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4,  6,  // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5,  4,  // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3,  8,  // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6,  6,  // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4,  3,  // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5,  5,  // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  6,  // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4,  5,  // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4,  4,  // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  4,  // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4,  9,  // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6,  3,  // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4,  3,  // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4,  3,  // Fx
};

// Instruction trace (KORVANE_SPC_TRACE): the switch is read at the first
// instruction of each new processor; any value, even an empty one, turns it on.
static int s_spc_trace_on = -1;
// The trace is a ring held in two parallel arrays: slot k of one has the address and slot k of the
// other the opcode. The head is the next slot to write, and the count stops at the ring size.
static u16 *s_spc_trace_pc;
static u8 *s_spc_trace_op;
static u32 s_spc_trace_head;
static u32 s_spc_trace_count;
// Must stay a power of two, because the ring indexes wrap with a mask of SPC_TRACE_SIZE - 1.
constexpr u32 SPC_TRACE_SIZE = 65536;

static void spc_trace_init() {
  s_spc_trace_on = getenv("KORVANE_SPC_TRACE") != nullptr ? 1 : 0;
  if (s_spc_trace_on) {
    s_spc_trace_pc = static_cast<u16 *>(calloc(SPC_TRACE_SIZE, sizeof(u16)));
    s_spc_trace_op = static_cast<u8 *>(calloc(SPC_TRACE_SIZE, 1));
    // Both arrays or neither: if one allocation fails the other is released and tracing is turned
    // off, so spc_trace_record can index them without a null test.
    if (!s_spc_trace_pc || !s_spc_trace_op) {
      free(s_spc_trace_pc);
      free(s_spc_trace_op);
      s_spc_trace_pc = nullptr;
      s_spc_trace_op = nullptr;
      s_spc_trace_on = 0;
    }
  }
}

// Overwrites the oldest entry once the ring is full. Call it only while s_spc_trace_on is 1, since
// the arrays are null otherwise.
static void spc_trace_record(u16 pc, u8 op) {
  s_spc_trace_pc[s_spc_trace_head] = pc;
  s_spc_trace_op[s_spc_trace_head] = op;
  s_spc_trace_head = (s_spc_trace_head + 1) & (SPC_TRACE_SIZE - 1);
  if (s_spc_trace_count < SPC_TRACE_SIZE) s_spc_trace_count++;
}

static void spc_trace_halt_report(u16 pc, u8 op) {
  // $EF and $FF are the two opcodes that set the halted flag in spc_doOpcode.
  const char *kind = op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other";
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, op, kind,
          s_spc_trace_count);
  // Finds the oldest entry by stepping back from the head. With head 10 and count 2 it starts at
  // slot 8; with a full ring, count 65536 masks to 0 and the oldest entry is at the head itself.
  u32 start = (s_spc_trace_head - s_spc_trace_count) & (SPC_TRACE_SIZE - 1);
  for (u32 k = 0; k < s_spc_trace_count; k++) {
    u32 slot = (start + k) & (SPC_TRACE_SIZE - 1);
    fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[slot], s_spc_trace_op[slot]);
  }
  // Emptying the count keeps a later report from repeating these entries; the head can stay where
  // it is because the start is worked out from both.
  s_spc_trace_count = 0;
}

// Puts the trace back to its unread state (-1), so the next instruction looks at the environment
// again. free accepts null, so this also works when tracing was never on.
static void spc_trace_rearm() {
  free(s_spc_trace_pc);
  free(s_spc_trace_op);
  s_spc_trace_pc = nullptr;
  s_spc_trace_op = nullptr;
  s_spc_trace_head = 0;
  s_spc_trace_count = 0;
  s_spc_trace_on = -1;
}

// Returns a zeroed processor, or null when memory runs out. It has no start address until
// spc_reset reads one. Because the trace is shared, making a second processor also drops what the
// first one had recorded.
Spc *spc_init(Apu *apu) {
  spc_trace_rearm();
  Spc *spc = static_cast<Spc *>(calloc(1, sizeof(Spc)));
  if (spc) spc->apu = apu;
  return spc;
}

// Releases the processor alone; the Apu it points to belongs to the caller, and the trace buffers
// stay until the next spc_init.
void spc_free(Spc *spc) {
  free(spc);
}

// Every bus cycle, access or not, moves the instruction's cycle count on.
static inline u8 rd(Spc *spc, u16 adr) {
  // The access comes before the count moves, so during it busCycle holds the number of cycles
  // already finished in this instruction.
  const u8 v = apu_bus_read(spc->apu, adr);
  spc->busCycle++;
  return v;
}
static inline void wr(Spc *spc, u16 adr, u8 val) {
  apu_bus_write(spc->apu, adr, val);
  spc->busCycle++;
}
// A cycle without a data access (the hardware reads something that has no
// side effect).
static inline void idle(Spc *spc, int n = 1) {
  spc->busCycle = (u8)(spc->busCycle + n);
}

// Reads the start address through the bus, so the Apu must already be able to answer reads at
// $FFFE and $FFFF.
void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->halted = 0;
  spc->cycles = 0;
  spc->pc = rd(spc, 0xFFFE) | (rd(spc, 0xFFFF) << 8);
  // Cleared last because the two vector reads above raised it, and the first instruction has to
  // start from 0.
  spc->busCycle = 0;
}

// Packs the flags into one byte, N in bit 7 down to C in bit 0. Nothing is masked here, so each
// flag field must hold exactly 0 or 1; a larger value would spill into its neighbours. N, Z and C
// set give $83.
u8 spc_get_psw(const Spc *spc) {
  return (spc->n << 7) | (spc->v << 6) | (spc->p << 5) | (spc->b << 4) | (spc->h << 3) |
         (spc->i << 2) | (spc->z << 1) | spc->c;
}

void spc_set_psw(Spc *spc, u8 psw) {
  spc->n = (psw >> 7) & 1;
  spc->v = (psw >> 6) & 1;
  spc->p = (psw >> 5) & 1;
  spc->b = (psw >> 4) & 1;
  spc->h = (psw >> 3) & 1;
  spc->i = (psw >> 2) & 1;
  spc->z = (psw >> 1) & 1;
  spc->c = psw & 1;
}

// ---- operand helpers -------------------------------------------------------

static inline u8 fetch(Spc *spc) {
  return rd(spc, spc->pc++);
}
static inline u16 fetch16(Spc *spc) {
  // The low byte gets its own statement because C++ does not fix the order in which the two sides
  // of | are evaluated, and each fetch moves the program counter.
  u8 lo = fetch(spc);
  return lo | (fetch(spc) << 8);
}
// The P flag picks the direct page: offset $20 is $0020 with P = 0 and $0120 with P = 1.
static inline u16 dp(Spc *spc, u8 off) {
  return (spc->p << 8) | off;
}
static inline u16 adr_dp(Spc *spc) {
  return dp(spc, fetch(spc));
}
// The indexed forms spend a cycle adding the index.
static inline u16 adr_dpx(Spc *spc) {
  const u8 off = fetch(spc);
  idle(spc);
  // The sum is cut to 8 bits, so indexing wraps inside the direct page: offset $F0 with X = $20
  // gives offset $10, not the next page.
  return dp(spc, (u8)(off + spc->x));
}
static inline u16 adr_dpy(Spc *spc) {
  const u8 off = fetch(spc);
  idle(spc);
  return dp(spc, (u8)(off + spc->y));
}
static inline u16 adr_abs(Spc *spc) {
  return fetch16(spc);
}
static inline u16 adr_absx(Spc *spc) {
  const u16 base = fetch16(spc);
  idle(spc);
  // Unlike the direct page forms, this index carries into the high byte and wraps only at 64 KB.
  return (u16)(base + spc->x);
}
static inline u16 adr_absy(Spc *spc) {
  const u16 base = fetch16(spc);
  idle(spc);
  return (u16)(base + spc->y);
}
static inline u16 adr_indx(Spc *spc) {  // (X)
  idle(spc);
  return dp(spc, spc->x);
}
static inline u16 adr_idx(Spc *spc) {  // [dp+X]
  // X is added before the pointer is read, so it selects which pointer to use. The pointer's
  // second byte wraps too: a pointer at offset $FF takes its high byte from offset $00 of the same
  // page.
  u8 off = (u8)(fetch(spc) + spc->x);
  idle(spc);
  u8 lo = rd(spc, dp(spc, off));
  return lo | (rd(spc, dp(spc, (u8)(off + 1))) << 8);
}
static inline u16 adr_idy(Spc *spc) {  // [dp]+Y
  u8 off = fetch(spc);
  u8 lo = rd(spc, dp(spc, off));
  u16 base = lo | (rd(spc, dp(spc, (u8)(off + 1))) << 8);
  idle(spc);
  // Y is added after the pointer is read, with a full 16-bit carry: pointer $12F0 with Y = $20
  // gives $1310.
  return (u16)(base + spc->y);
}

static inline void set_zn(Spc *spc, u8 val) {
  spc->z = val == 0;
  spc->n = val >> 7;
}

// PUSH and POP; the calls, returns and BRK place their own idle cycles.
static inline void push(Spc *spc, u8 val) {
  wr(spc, 0x100 | spc->sp, val);
  spc->sp--;
}
static inline u8 pop(Spc *spc) {
  spc->sp++;
  return rd(spc, 0x100 | spc->sp);
}

static inline void branch(Spc *spc, bool taken) {
  // The offset is fetched even when the branch is not taken, so that the program counter passes
  // it. It is signed and counts from the following instruction: with the counter at $0210 after
  // the fetch, $FE (-2) leads to $020E.
  i8 rel = (i8)fetch(spc);
  if (taken) {
    spc->pc = (u16)(spc->pc + rel);
    // A taken branch adds its two extra cycles to both clocks: cycles for the returned time and
    // busCycle for the position in the instruction.
    spc->cycles += 2;
    idle(spc, 2);
  }
}

// ---- ALU -------------------------------------------------------------------

static inline u8 op_adc(Spc *spc, u8 a, u8 b) {
  int r = a + b + spc->c;
  // V is set when both operands have the same sign and the result has the other. $7F + $01 with C
  // = 0 gives $80, so V = 1, H = 1 (the low digits sum to $10) and C = 0.
  spc->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
  spc->h = ((a & 0xF) + (b & 0xF) + spc->c) > 0xF;
  spc->c = r > 0xFF;
  set_zn(spc, (u8)r);
  return (u8)r;
}
static inline u8 op_sbc(Spc *spc, u8 a, u8 b) {
  // Subtracting is adding the complement, with C = 1 meaning no borrow. $10 - $01 with C = 1
  // becomes $10 + $FE + 1 = $10F: the result is $0F, C stays 1, and H = 0 marks the borrow from
  // the high digit.
  return op_adc(spc, a, b ^ 0xFF);
}
static inline void op_cmp(Spc *spc, u8 a, u8 b) {
  // Subtracts with a fixed carry in, so the old C has no effect, and V and H are left alone. Equal
  // operands give exactly $100, hence C = 1 and Z = 1; C is 1 whenever a >= b, unsigned.
  int r = a + (b ^ 0xFF) + 1;
  spc->c = r > 0xFF;
  set_zn(spc, (u8)r);
}
static inline u8 op_or(Spc *spc, u8 a, u8 b) {
  u8 r = a | b;
  set_zn(spc, r);
  return r;
}
static inline u8 op_and(Spc *spc, u8 a, u8 b) {
  u8 r = a & b;
  set_zn(spc, r);
  return r;
}
static inline u8 op_eor(Spc *spc, u8 a, u8 b) {
  u8 r = a ^ b;
  set_zn(spc, r);
  return r;
}
static inline u8 op_asl(Spc *spc, u8 v) {
  spc->c = v >> 7;
  u8 r = v << 1;
  set_zn(spc, r);
  return r;
}
static inline u8 op_lsr(Spc *spc, u8 v) {
  spc->c = v & 1;
  u8 r = v >> 1;
  set_zn(spc, r);
  return r;
}
static inline u8 op_rol(Spc *spc, u8 v) {
  // The old carry has to enter the result before the next line replaces it with the bit shifted
  // out.
  u8 r = (u8)((v << 1) | spc->c);
  spc->c = v >> 7;
  set_zn(spc, r);
  return r;
}
static inline u8 op_ror(Spc *spc, u8 v) {
  // As in op_rol, the old carry is used first; here it becomes bit 7.
  u8 r = (u8)((v >> 1) | (spc->c << 7));
  spc->c = v & 1;
  set_zn(spc, r);
  return r;
}
static inline u8 op_inc(Spc *spc, u8 v) {
  u8 r = v + 1;
  set_zn(spc, r);
  return r;
}
static inline u8 op_dec(Spc *spc, u8 v) {
  u8 r = v - 1;
  set_zn(spc, r);
  return r;
}

// Binary operation on A with an operand read from memory (or an immediate).
enum AluOp { ALU_OR, ALU_AND, ALU_EOR, ALU_CMP, ALU_ADC, ALU_SBC };

static inline u8 alu(Spc *spc, int op, u8 a, u8 b) {
  switch (op) {
    case ALU_OR:
      return op_or(spc, a, b);
    case ALU_AND:
      return op_and(spc, a, b);
    case ALU_EOR:
      return op_eor(spc, a, b);
    case ALU_CMP:
      op_cmp(spc, a, b);
      // Compare hands back its left operand unchanged, so callers can store the result into A
      // without treating compare as a special case.
      return a;
    case ALU_ADC:
      return op_adc(spc, a, b);
    default:
      return op_sbc(spc, a, b);
  }
}

// Memory-to-memory form: read source, read destination, write destination
// (compare spends the write cycle idle).
static inline void alu_mem(Spc *spc, int op, u16 dst, u8 src_val) {
  u8 d = rd(spc, dst);
  // The destination is the left operand, so SBC and CMP take the source away from the destination.
  u8 r = alu(spc, op, d, src_val);
  if (op != ALU_CMP)
    wr(spc, dst, r);
  else
    idle(spc);
}

// Takes full addresses, so the caller must already have applied the direct page. C takes part in
// the sum, and the three bus accesses leave busCycle raised by 3.
void spc_adcm(Spc *spc, u16 dst, u16 src) {
  u8 s = rd(spc, src);
  alu_mem(spc, ALU_ADC, dst, s);
}

void spc_sbcm(Spc *spc, u16 dst, u16 src) {
  u8 s = rd(spc, src);
  alu_mem(spc, ALU_SBC, dst, s);
}

// A word on the direct page; `gap` idle cycles between the two reads.
static inline u16 read_word_dp(Spc *spc, u8 off, int gap) {
  u8 lo = rd(spc, dp(spc, off));
  idle(spc, gap);
  // The high byte's offset wraps within the page, so a word at $FF continues at $00 of the same
  // direct page.
  u8 hi = rd(spc, dp(spc, (u8)(off + 1)));
  return lo | (hi << 8);
}

// The chip's divider: nine steps of a shift-and-subtract over a 17-bit
// register. For Y < 2X it gives the ordinary quotient and remainder; otherwise
// the results the real hardware shows (X = 0 included).
static void op_div(Spc *spc) {
  // Worked example, YA = 10 and X = 3, so x = 1536. Seven doublings bring ya to 1280, still below
  // x. The eighth gives 2560, which becomes 2561 and then 1025; the ninth gives 2050, then 2051,
  // then 515 = $203. The low byte is the quotient 3 and the bits from 9 up are the remainder 1.
  u32 ya = (spc->y << 8) | spc->a;
  u32 x = spc->x << 9;
  spc->h = (spc->y & 15) >= (spc->x & 15);
  for (int k = 0; k < 9; k++) {
    ya <<= 1;
    // Bit 17 rotates round into bit 0, which keeps the register at 17 bits. The next test flips
    // that bit, and it then decides whether x is subtracted.
    if (ya & 0x20000) ya = (ya & 0x1FFFF) | 1;
    if (ya >= x) ya ^= 1;
    if (ya & 1) ya = (ya - x) & 0x1FFFF;
  }
  // Bit 8 is the ninth quotient bit, so V tells that the quotient did not fit in A.
  spc->v = (ya & 0x100) != 0;
  spc->a = (u8)ya;
  spc->y = (u8)(ya >> 9);
  set_zn(spc, spc->a);
}

// ---- one instruction ---------------------------------------------------------

int spc_runOpcode(Spc *spc) {
  spc->cycles = 0;
  // A halted processor uses one cycle per call and touches neither the bus nor the trace, so a
  // caller that waits for time to pass still makes progress.
  if (spc->halted) return 1;
  if (s_spc_trace_on < 0) spc_trace_init();
  // Kept before the fetch moves the counter, so trace and halt report show the address of the
  // opcode itself.
  u16 pc = spc->pc;
  u8 op = fetch(spc);
  if (s_spc_trace_on) spc_trace_record(pc, op);
  // The base time must be in place before the instruction runs, because a taken branch adds to it
  // and BRA subtracts from it.
  spc->cycles = spcCyclesPerOpcode[op];
  spc_doOpcode(spc, op);
  spc->busCycle = 0;
  if (spc->halted && s_spc_trace_on) spc_trace_halt_report(pc, op);
  return spc->cycles;
}

// Expects the opcode byte to be fetched already, with the program counter on the first operand
// byte. Operand fetches, idle steps and data accesses are issued in bus order, so moving one
// changes the cycle at which an access happens.
void spc_doOpcode(Spc *spc, u8 op) {
  const u8 col = op & 0x0F;
  const int row = op >> 4;
  // Columns 4-9 of rows 0-B share one pattern: OR, AND, EOR, CMP, ADC, SBC on
  // A (even rows) or on memory (some odd-row forms).
  if (row < 0xC && col >= 4 && col <= 9) {
    // Relies on the order of AluOp: each pair of rows is one operation. $A8 is row 10, so
    // operation 5 (SBC), and its even row makes it the immediate form; $75 is row 7, operation 3
    // (CMP), with absolute,X addressing.
    const int alu_op = row >> 1;
    const bool odd = row & 1;
    switch (col) {
      case 4:
        spc->a = alu(spc, alu_op, spc->a, rd(spc, odd ? adr_dpx(spc) : adr_dp(spc)));
        return;
      case 5:
        spc->a = alu(spc, alu_op, spc->a, rd(spc, odd ? adr_absx(spc) : adr_abs(spc)));
        return;
      case 6:
        spc->a = alu(spc, alu_op, spc->a, rd(spc, odd ? adr_absy(spc) : adr_indx(spc)));
        return;
      case 7:
        spc->a = alu(spc, alu_op, spc->a, rd(spc, odd ? adr_idy(spc) : adr_idx(spc)));
        return;
      case 8:
        if (!odd) {
          spc->a = alu(spc, alu_op, spc->a, fetch(spc));
        } else {  // op dp, #imm: immediate first, then the destination
          u8 imm = fetch(spc);
          alu_mem(spc, alu_op, adr_dp(spc), imm);
        }
        return;
      case 9:
        if (!odd) {  // op dd, ds: source first in the stream
          u8 s = rd(spc, adr_dp(spc));
          alu_mem(spc, alu_op, adr_dp(spc), s);
        } else {  // op (X), (Y)
          idle(spc);
          // Both register-indirect operands lie in the direct page selected by P, with Y pointing
          // to the source and X to the destination.
          u8 s = rd(spc, dp(spc, spc->y));
          alu_mem(spc, alu_op, dp(spc, spc->x), s);
        }
        return;
    }
  }

  switch (op) {
    // Column 0: flags and relative branches.
    case 0x00:
      idle(spc);
      break;  // NOP
    case 0x10:
      branch(spc, !spc->n);
      break;  // BPL
    case 0x20:
      spc->p = 0;
      idle(spc);
      break;  // CLRP
    case 0x30:
      branch(spc, spc->n);
      break;  // BMI
    case 0x40:
      spc->p = 1;
      idle(spc);
      break;  // SETP
    case 0x50:
      branch(spc, !spc->v);
      break;  // BVC
    case 0x60:
      spc->c = 0;
      idle(spc);
      break;  // CLRC
    case 0x70:
      branch(spc, spc->v);
      break;  // BVS
    case 0x80:
      spc->c = 1;
      idle(spc);
      break;  // SETC
    case 0x90:
      branch(spc, !spc->c);
      break;  // BCC
    case 0xA0:
      spc->i = 1;
      idle(spc, 2);
      break;  // EI
    case 0xB0:
      branch(spc, spc->c);
      break;  // BCS
    case 0xC0:
      spc->i = 0;
      idle(spc, 2);
      break;  // DI
    case 0xD0:
      branch(spc, !spc->z);
      break;  // BNE
    case 0xE0:
      spc->v = 0;
      spc->h = 0;
      idle(spc);
      break;  // CLRV
    case 0xF0:
      branch(spc, spc->z);
      break;  // BEQ

    // Column 1: TCALL n.
    case 0x01:
    case 0x11:
    case 0x21:
    case 0x31:
    case 0x41:
    case 0x51:
    case 0x61:
    case 0x71:
    case 0x81:
    case 0x91:
    case 0xA1:
    case 0xB1:
    case 0xC1:
    case 0xD1:
    case 0xE1:
    case 0xF1: {
      // Vectors run downwards from $FFDE, two bytes apiece: TCALL 0 uses $FFDE and TCALL 15 uses
      // $FFC0. BRK below jumps through the same vector as TCALL 0.
      u16 vec = 0xFFDE - 2 * (op >> 4);
      idle(spc, 2);
      push(spc, spc->pc >> 8);
      push(spc, spc->pc & 0xFF);
      idle(spc);
      u8 lo = rd(spc, vec);
      spc->pc = lo | (rd(spc, vec + 1) << 8);
      break;
    }

    // Column 2: SET1 / CLR1 dp.bit.
    case 0x02:
    case 0x12:
    case 0x22:
    case 0x32:
    case 0x42:
    case 0x52:
    case 0x62:
    case 0x72:
    case 0x82:
    case 0x92:
    case 0xA2:
    case 0xB2:
    case 0xC2:
    case 0xD2:
    case 0xE2:
    case 0xF2: {
      u16 adr = adr_dp(spc);
      u8 v = rd(spc, adr);
      // The top three opcode bits number the bit and bit 4 selects clearing: $B2 clears bit 5. No
      // flags change.
      u8 mask = 1 << (op >> 5);
      wr(spc, adr, (op & 0x10) ? (v & ~mask) : (v | mask));
      break;
    }

    // Column 3: BBS / BBC dp.bit, rel.
    case 0x03:
    case 0x13:
    case 0x23:
    case 0x33:
    case 0x43:
    case 0x53:
    case 0x63:
    case 0x73:
    case 0x83:
    case 0x93:
    case 0xA3:
    case 0xB3:
    case 0xC3:
    case 0xD3:
    case 0xE3:
    case 0xF3: {
      u8 v = rd(spc, adr_dp(spc));
      idle(spc);
      // Same encoding as SET1 / CLR1: $73 tests bit 3 and, having bit 4 set, branches when it is
      // clear.
      bool set = (v >> (op >> 5)) & 1;
      branch(spc, (op & 0x10) ? !set : set);
      break;
    }

    // Rows C-F of columns 4-9: moves.
    case 0xC4: {
      u16 a = adr_dp(spc);
      // Stores read their target first and drop the value. The read is a real bus access, so it
      // takes its cycle and triggers whatever a read of that address does. The other stores with
      // this unused rd follow the same pattern, and none of them changes flags.
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xD4: {
      u16 a = adr_dpx(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xE4:
      spc->a = rd(spc, adr_dp(spc));
      set_zn(spc, spc->a);
      break;
    case 0xF4:
      spc->a = rd(spc, adr_dpx(spc));
      set_zn(spc, spc->a);
      break;
    case 0xC5: {
      u16 a = adr_abs(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xD5: {
      u16 a = adr_absx(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xE5:
      spc->a = rd(spc, adr_abs(spc));
      set_zn(spc, spc->a);
      break;
    case 0xF5:
      spc->a = rd(spc, adr_absx(spc));
      set_zn(spc, spc->a);
      break;
    case 0xC6: {
      u16 a = adr_indx(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xD6: {
      u16 a = adr_absy(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xE6:
      spc->a = rd(spc, adr_indx(spc));
      set_zn(spc, spc->a);
      break;
    case 0xF6:
      spc->a = rd(spc, adr_absy(spc));
      set_zn(spc, spc->a);
      break;
    case 0xC7: {
      u16 a = adr_idx(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xD7: {
      u16 a = adr_idy(spc);
      rd(spc, a);
      wr(spc, a, spc->a);
      break;
    }
    case 0xE7:
      spc->a = rd(spc, adr_idx(spc));
      set_zn(spc, spc->a);
      break;
    case 0xF7:
      spc->a = rd(spc, adr_idy(spc));
      set_zn(spc, spc->a);
      break;
    case 0xC8:
      // X is the left operand, so C = 1 means X >= the immediate.
      op_cmp(spc, spc->x, fetch(spc));
      break;  // CMP X, #imm
    case 0xD8: {
      u16 a = adr_dp(spc);
      rd(spc, a);
      wr(spc, a, spc->x);
      break;
    }  // MOV dp, X
    case 0xE8:
      spc->a = fetch(spc);
      set_zn(spc, spc->a);
      break;  // MOV A, #imm
    case 0xF8:
      spc->x = rd(spc, adr_dp(spc));
      set_zn(spc, spc->x);
      break;  // MOV X, dp
    case 0xC9: {
      u16 a = adr_abs(spc);
      rd(spc, a);
      wr(spc, a, spc->x);
      break;
    }  // MOV !abs, X
    case 0xD9: {
      u16 a = adr_dpy(spc);
      rd(spc, a);
      wr(spc, a, spc->x);
      break;
    }  // MOV dp+Y, X
    case 0xE9:
      spc->x = rd(spc, adr_abs(spc));
      set_zn(spc, spc->x);
      break;  // MOV X, !abs
    case 0xF9:
      spc->x = rd(spc, adr_dpy(spc));
      set_zn(spc, spc->x);
      break;  // MOV X, dp+Y

    // Column A: bit operations and word operations.
    case 0x0A:
    case 0x2A:
    case 0x4A:
    case 0x6A:
    case 0x8A:
    case 0xAA: {
      u16 w = fetch16(spc);
      // The operand word packs a 13-bit address with a bit number in its top three bits: $6123
      // means bit 3 of address $0123. Only the first 8 KB can be reached this way.
      u8 bit = (rd(spc, w & 0x1FFF) >> (w >> 13)) & 1;
      switch (op) {
        case 0x0A:
          spc->c |= bit;
          idle(spc);
          break;  // OR1 C, m.b
        case 0x2A:
          spc->c |= bit ^ 1;
          idle(spc);
          break;  // OR1 C, /m.b
        case 0x4A:
          spc->c &= bit;
          break;  // AND1 C, m.b
        case 0x6A:
          spc->c &= bit ^ 1;
          break;  // AND1 C, /m.b
        case 0x8A:
          spc->c ^= bit;
          idle(spc);
          break;  // EOR1 C, m.b
        default:
          spc->c = bit;
          break;  // MOV1 C, m.b
      }
      break;
    }
    case 0xCA:
    case 0xEA: {  // MOV1 m.b, C / NOT1 m.b
      u16 w = fetch16(spc);
      u16 adr = w & 0x1FFF;
      u8 mask = 1 << (w >> 13);
      u8 v = rd(spc, adr);
      if (op == 0xEA) {
        v ^= mask;
      } else {
        v = spc->c ? (v | mask) : (v & ~mask);
        // The carry store spends one more cycle than NOT1, between its read and its write.
        idle(spc);
      }
      wr(spc, adr, v);
      break;
    }
    case 0x1A:
    case 0x3A: {  // DECW / INCW dp: low byte read and written, then the high byte
      const u8 off = fetch(spc);
      const u16 lo_adr = dp(spc, off);
      const u16 hi_adr = dp(spc, (u8)(off + 1));
      const int step = op == 0x3A ? 1 : -1;
      // Kept as a signed int so that the step can leave the byte range. DECW on $0100: lo = -1,
      // $FF is written, the carry is -1 and hi becomes 0, giving $00FF.
      const int lo = rd(spc, lo_adr) + step;
      wr(spc, lo_adr, (u8)lo);
      const int carry = lo >> 8;  // +1 on a carry out, -1 on a borrow
      const u8 hi = (u8)(rd(spc, hi_adr) + carry);
      wr(spc, hi_adr, hi);
      // Z needs both bytes to be zero, and N is bit 15 of the word. C is untouched, so it cannot
      // be used to detect a wrap.
      spc->z = (u8)lo == 0 && hi == 0;
      spc->n = hi >> 7;
      break;
    }
    case 0x5A: {  // CMPW YA, dp
      u16 w = read_word_dp(spc, fetch(spc), 0);
      u16 ya = (spc->y << 8) | spc->a;
      // Computed in int so that a borrow shows as a negative number. V and H are not changed, and
      // the word is read without the idle cycle that ADDW and SUBW have.
      int r = ya - w;
      spc->c = r >= 0;
      spc->z = (u16)r == 0;
      spc->n = ((u16)r) >> 15;
      break;
    }
    case 0x7A:
    case 0x9A: {  // ADDW / SUBW YA, dp
      u16 w = read_word_dp(spc, fetch(spc), 1);
      u16 ya = (spc->y << 8) | spc->a;
      u32 r;
      if (op == 0x7A) {
        r = ya + w;
        spc->c = r > 0xFFFF;
        // H is the carry out of bit 11, the half carry of the high byte: $0FFF + $0001 sets it.
        // The old C is not added in, unlike the 8-bit ADC.
        spc->h = ((ya & 0xFFF) + (w & 0xFFF)) > 0xFFF;
        spc->v = (~(ya ^ w) & (ya ^ r) & 0x8000) != 0;
      } else {
        r = (u32)(ya - w);
        // C and H mean "no borrow" here: $1000 - $0001 gives C = 1 but H = 0, because the low 12
        // bits had to borrow.
        spc->c = ya >= w;
        spc->h = (ya & 0xFFF) >= (w & 0xFFF);
        spc->v = ((ya ^ w) & (ya ^ r) & 0x8000) != 0;
      }
      u16 res = (u16)r;
      spc->a = res & 0xFF;
      spc->y = res >> 8;
      spc->z = res == 0;
      spc->n = res >> 15;
      break;
    }
    case 0xBA: {  // MOVW YA, dp
      u16 w = read_word_dp(spc, fetch(spc), 1);
      spc->a = w & 0xFF;
      spc->y = w >> 8;
      spc->z = w == 0;
      spc->n = w >> 15;
      break;
    }
    case 0xDA: {  // MOVW dp, YA: reads the low byte, then writes both
      u8 off = fetch(spc);
      u16 lo_adr = dp(spc, off);
      rd(spc, lo_adr);
      wr(spc, lo_adr, spc->a);
      wr(spc, dp(spc, (u8)(off + 1)), spc->y);
      break;
    }
    case 0xFA: {  // MOV dd, ds: no read of the destination
      // The source offset comes first in the instruction stream, so its read must finish before
      // the destination offset is fetched.
      u8 v = rd(spc, adr_dp(spc));
      wr(spc, adr_dp(spc), v);
      break;
    }

    // Column B: shifts, INC/DEC and Y moves on the direct page.
    case 0x0B:
    case 0x1B:
    case 0x2B:
    case 0x3B:
    case 0x4B:
    case 0x5B:
    case 0x6B:
    case 0x7B:
    case 0x8B:
    case 0x9B:
    case 0xAB:
    case 0xBB:
    case 0x0C:
    case 0x2C:
    case 0x4C:
    case 0x6C:
    case 0x8C:
    case 0xAC: {
      u16 adr;
      // Column C holds the absolute forms; in column B an odd row means dp+X. The row pair then
      // picks the operation, so $9B (row 9, pair 4) is DEC dp+X.
      if (col == 0xC)
        adr = adr_abs(spc);
      else
        adr = (row & 1) ? adr_dpx(spc) : adr_dp(spc);
      u8 v = rd(spc, adr);
      switch (row >> 1) {
        case 0:
          v = op_asl(spc, v);
          break;
        case 1:
          v = op_rol(spc, v);
          break;
        case 2:
          v = op_lsr(spc, v);
          break;
        case 3:
          v = op_ror(spc, v);
          break;
        case 4:
          v = op_dec(spc, v);
          break;
        default:
          v = op_inc(spc, v);
          break;
      }
      wr(spc, adr, v);
      break;
    }
    case 0xCB: {
      u16 a = adr_dp(spc);
      rd(spc, a);
      wr(spc, a, spc->y);
      break;
    }  // MOV dp, Y
    case 0xDB: {
      u16 a = adr_dpx(spc);
      rd(spc, a);
      wr(spc, a, spc->y);
      break;
    }  // MOV dp+X, Y
    case 0xEB:
      spc->y = rd(spc, adr_dp(spc));
      set_zn(spc, spc->y);
      break;  // MOV Y, dp
    case 0xFB:
      spc->y = rd(spc, adr_dpx(spc));
      set_zn(spc, spc->y);
      break;  // MOV Y, dp+X

    // Column C.
    case 0x1C:
      spc->a = op_asl(spc, spc->a);
      idle(spc);
      break;
    case 0x3C:
      spc->a = op_rol(spc, spc->a);
      idle(spc);
      break;
    case 0x5C:
      spc->a = op_lsr(spc, spc->a);
      idle(spc);
      break;
    case 0x7C:
      spc->a = op_ror(spc, spc->a);
      idle(spc);
      break;
    case 0x9C:
      spc->a = op_dec(spc, spc->a);
      idle(spc);
      break;
    case 0xBC:
      spc->a = op_inc(spc, spc->a);
      idle(spc);
      break;
    case 0xCC: {
      u16 a = adr_abs(spc);
      rd(spc, a);
      wr(spc, a, spc->y);
      break;
    }  // MOV !abs, Y
    case 0xDC:
      spc->y = op_dec(spc, spc->y);
      idle(spc);
      break;
    case 0xEC:
      spc->y = rd(spc, adr_abs(spc));
      set_zn(spc, spc->y);
      break;  // MOV Y, !abs
    case 0xFC:
      spc->y = op_inc(spc, spc->y);
      idle(spc);
      break;

    // Column D.
    case 0x0D:
      idle(spc);
      // The idle cycle before and after the write places it on the third of the instruction's four
      // cycles; the other register pushes use the same layout.
      push(spc, spc_get_psw(spc));
      idle(spc);
      break;
    case 0x1D:
      spc->x = op_dec(spc, spc->x);
      idle(spc);
      break;
    case 0x2D:
      idle(spc);
      push(spc, spc->a);
      idle(spc);
      break;
    case 0x3D:
      spc->x = op_inc(spc, spc->x);
      idle(spc);
      break;
    case 0x4D:
      idle(spc);
      push(spc, spc->x);
      idle(spc);
      break;
    case 0x5D:
      spc->x = spc->a;
      set_zn(spc, spc->x);
      idle(spc);
      break;
    case 0x6D:
      idle(spc);
      push(spc, spc->y);
      idle(spc);
      break;
    case 0x7D:
      spc->a = spc->x;
      set_zn(spc, spc->a);
      idle(spc);
      break;
    case 0x8D:
      spc->y = fetch(spc);
      set_zn(spc, spc->y);
      break;
    case 0x9D:
      spc->x = spc->sp;
      set_zn(spc, spc->x);
      idle(spc);
      break;
    case 0xAD:
      op_cmp(spc, spc->y, fetch(spc));
      break;
    case 0xBD:
      // Of the register-to-register moves, this one leaves Z and N alone.
      spc->sp = spc->x;
      idle(spc);
      break;
    case 0xCD:
      spc->x = fetch(spc);
      set_zn(spc, spc->x);
      break;
    case 0xDD:
      spc->a = spc->y;
      set_zn(spc, spc->a);
      idle(spc);
      break;
    case 0xED:
      spc->c ^= 1;
      idle(spc, 2);
      break;
    case 0xFD:
      spc->y = spc->a;
      set_zn(spc, spc->y);
      idle(spc);
      break;

    // Column E.
    case 0x0E:
    case 0x4E: {  // TSET1 / TCLR1 !abs
      u16 adr = adr_abs(spc);
      u8 m = rd(spc, adr);
      // Z and N come from A minus the old memory byte, as a compare would set them, not from the
      // stored result. C stays as it was, which is why op_cmp is not used.
      set_zn(spc, (u8)(spc->a - m));
      rd(spc, adr);
      wr(spc, adr, op == 0x0E ? (m | spc->a) : (m & ~spc->a));
      break;
    }
    case 0x1E:
      op_cmp(spc, spc->x, rd(spc, adr_abs(spc)));
      break;
    case 0x3E:
      op_cmp(spc, spc->x, rd(spc, adr_dp(spc)));
      break;
    case 0x5E:
      op_cmp(spc, spc->y, rd(spc, adr_abs(spc)));
      break;
    case 0x7E:
      op_cmp(spc, spc->y, rd(spc, adr_dp(spc)));
      break;
    case 0x2E: {  // CBNE dp, rel
      u8 v = rd(spc, adr_dp(spc));
      idle(spc);
      // Compares for equality only and sets no flags, so code after the branch still sees the
      // earlier ones.
      branch(spc, spc->a != v);
      break;
    }
    case 0xDE: {  // CBNE dp+X, rel
      u8 v = rd(spc, adr_dpx(spc));
      idle(spc);
      branch(spc, spc->a != v);
      break;
    }
    case 0x6E: {  // DBNZ dp, rel
      u16 adr = adr_dp(spc);
      // The 8-bit result wraps: a counter of 0 becomes $FF and the branch is taken, so starting at
      // 0 gives 256 passes. No flags change.
      u8 v = rd(spc, adr) - 1;
      wr(spc, adr, v);
      branch(spc, v != 0);
      break;
    }
    case 0xFE:
      spc->y--;
      idle(spc, 2);
      branch(spc, spc->y != 0);
      break;  // DBNZ Y, rel
    case 0x8E:
      idle(spc, 2);
      // Replaces all eight flags, P included, so the direct page may change for the next
      // instruction.
      spc_set_psw(spc, pop(spc));
      break;
    case 0xAE:
      idle(spc, 2);
      spc->a = pop(spc);
      break;
    case 0xCE:
      idle(spc, 2);
      spc->x = pop(spc);
      break;
    case 0xEE:
      idle(spc, 2);
      spc->y = pop(spc);
      break;
    case 0x9E:
      op_div(spc);
      // Together with the opcode fetch this makes the 12 cycles the table lists for DIV.
      idle(spc, 11);
      break;
    case 0xBE: {  // DAS
      // Corrects A after a decimal SBC, reading C and H as "no borrow". $42 - $13 leaves $2F with
      // C = 1 and H = 0; the high digit stands, the low one loses 6, and A becomes $29.
      if (spc->a > 0x99 || !spc->c) {
        spc->a -= 0x60;
        spc->c = 0;
      }
      // Testing A after the $60 correction is sound because that step does not alter the low
      // digit.
      if ((spc->a & 0x0F) > 9 || !spc->h) spc->a -= 6;
      set_zn(spc, spc->a);
      idle(spc, 2);
      break;
    }

    // Column F.
    case 0x0F: {  // BRK
      idle(spc);
      push(spc, spc->pc >> 8);
      push(spc, spc->pc & 0xFF);
      push(spc, spc_get_psw(spc));
      idle(spc);
      spc->i = 0;
      spc->b = 1;
      u8 lo = rd(spc, 0xFFDE);
      spc->pc = lo | (rd(spc, 0xFFDF) << 8);
      break;
    }
    case 0x1F: {  // JMP [!abs+X]
      u16 adr = adr_absx(spc);
      u8 lo = rd(spc, adr);
      spc->pc = lo | (rd(spc, (u16)(adr + 1)) << 8);
      break;
    }
    case 0x2F:
      branch(spc, true);
      // branch() adds two cycles for being taken, but the table entry of 4 already includes them.
      spc->cycles -= 2;
      break;      // BRA: the table holds its time
    case 0x3F: {  // CALL !abs
      // The target is fetched before the push, so the saved address is that of the next
      // instruction. High byte goes first, so that RET and RETI can pop the low byte first.
      u16 target = adr_abs(spc);
      idle(spc);
      push(spc, spc->pc >> 8);
      push(spc, spc->pc & 0xFF);
      idle(spc, 2);
      spc->pc = target;
      break;
    }
    case 0x4F: {  // PCALL up
      u8 u = fetch(spc);
      idle(spc);
      push(spc, spc->pc >> 8);
      push(spc, spc->pc & 0xFF);
      idle(spc);
      // The one-byte operand selects an address in the top page, $FF00-$FFFF.
      spc->pc = 0xFF00 | u;
      break;
    }
    case 0x5F:
      spc->pc = adr_abs(spc);
      break;
    case 0x6F: {  // RET
      idle(spc, 2);
      u8 lo = pop(spc);
      spc->pc = lo | (pop(spc) << 8);
      break;
    }
    case 0x7F: {  // RETI
      idle(spc, 2);
      spc_set_psw(spc, pop(spc));
      u8 lo = pop(spc);
      spc->pc = lo | (pop(spc) << 8);
      break;
    }
    case 0x8F: {  // MOV dp, #imm
      // The immediate comes before the direct page offset in the instruction stream.
      u8 imm = fetch(spc);
      u16 adr = adr_dp(spc);
      rd(spc, adr);
      wr(spc, adr, imm);
      break;
    }
    case 0x9F:
      spc->a = (spc->a >> 4) | (spc->a << 4);
      set_zn(spc, spc->a);
      idle(spc, 4);
      break;  // XCN
    case 0xAF:
      idle(spc, 2);
      // Unlike the other stores of A, this one has no read before the write; it idles for that
      // time instead. Neither the store nor the step of X affects flags.
      wr(spc, dp(spc, spc->x), spc->a);
      spc->x++;
      break;  // MOV (X)+, A
    case 0xBF:
      idle(spc);
      spc->a = rd(spc, dp(spc, spc->x));
      idle(spc);
      spc->x++;
      // The flags describe the loaded byte, not the raised X.
      set_zn(spc, spc->a);
      break;
    case 0xCF: {  // MUL YA
      u16 r = spc->y * spc->a;
      spc->a = r & 0xFF;
      spc->y = r >> 8;
      // Z and N look at the high byte only: Y = $10 times A = $08 is $0080, which leaves Y = 0 and
      // sets Z although the product is not zero.
      set_zn(spc, spc->y);
      idle(spc, 8);
      break;
    }
    case 0xDF: {  // DAA
      // Corrects A after a decimal ADC. $38 + $45 leaves $7D, and the low digit D adds 6 for $83.
      // $99 + $01 leaves $9A: adding $60 gives $FA with C = 1, then 6 more wraps to $00, so the
      // carry stands for the hundred. C is set here but never cleared.
      if (spc->a > 0x99 || spc->c) {
        spc->a += 0x60;
        spc->c = 1;
      }
      if ((spc->a & 0x0F) > 9 || spc->h) spc->a += 6;
      set_zn(spc, spc->a);
      idle(spc, 2);
      break;
    }
    case 0xEF:
    case 0xFF:
      // Both opcodes stop the processor in the same way: later calls to spc_runOpcode return at
      // once, and no instruction can clear the flag. spc_reset does.
      spc->halted = 1;
      idle(spc, 2);
      break;  // SLEEP / STOP
    default:
      break;
  }
}

// Passes the fields through the stream in a fixed order, which is the snapshot layout, so adding
// or moving one breaks older snapshots. Call it between instructions: cycles and busCycle are not
// stored, and the Apu pointer is not either.
void spc_saveload(Spc *spc, StateStream *s) {
  state_sli(s, spc->a);
  state_sli(s, spc->x);
  state_sli(s, spc->y);
  state_sli(s, spc->sp);
  state_sli(s, spc->pc);
  state_sli(s, spc->c);
  state_sli(s, spc->z);
  state_sli(s, spc->v);
  state_sli(s, spc->n);
  state_sli(s, spc->i);
  state_sli(s, spc->h);
  state_sli(s, spc->p);
  state_sli(s, spc->b);
  state_sli(s, spc->halted);
  // Flags are single bits; a damaged snapshot must not leave other values.
  u8 *flags[] = {&spc->c, &spc->z, &spc->v, &spc->n,     &spc->i,
                 &spc->h, &spc->p, &spc->b, &spc->halted};
  // Bit 0 is kept because code elsewhere uses the flags as numbers, such as the carry in op_adc
  // and the shifts in spc_get_psw. On values that are already 0 or 1 this changes nothing.
  for (u8 *f : flags) *f &= 1;
}
