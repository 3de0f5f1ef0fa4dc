// 65816 interpreter: one guest instruction per step on an Interp816 record.
//
// The record knows nothing of the machine around it. Every guest memory access
// goes through the owner's callbacks; interrupts arrive as request bytes that
// the owner sets between steps. Two owners use it: the interpreter bridge of the
// main CPU (which embeds a record and fills the callbacks itself) and the SA-1
// (which creates its own instance with interp816_init).
#pragma once

#include "base/types.h"

struct StateStream;

// Reads one byte at a 24-bit guest address (bank in bits 16-23). Bank-$00
// addresses (stack, direct page, vectors, indirect jump pointers) are passed as
// the bare 16-bit offset.
using Interp816ReadFn = u8 (*)(void *user, u32 address);
using Interp816WriteFn = void (*)(void *user, u32 address, u8 value);
// Optional 16-bit forms: the low byte lies at `low`, the high byte at `high`.
// Returning false declines, and the interpreter falls back to byte accesses
// (reads low then high; writes low then high, or high then low when
// `high_first` is set, which read-modify-write instructions do).
using Interp816ReadWordFn = bool (*)(void *user, u32 low, u32 high, u16 *out);
using Interp816WriteWordFn = bool (*)(void *user, u32 low, u32 high, u16 value, bool high_first);

struct Interp816 {
  void *user;
  Interp816ReadFn read;
  Interp816WriteFn write;
  Interp816ReadWordFn read_word;    // may be null
  Interp816WriteWordFn write_word;  // may be null
  u16 A;                            // low byte A, high byte B
  u16 X;
  u16 Y;
  u16 S;  // the stack lies in bank $00
  u16 PC;
  u16 D;
  u8 PB;
  u8 DB;
  u8 flag_c;
  u8 flag_z;
  u8 flag_v;
  u8 flag_n;
  u8 flag_i;
  u8 flag_d;
  u8 x_flag;  // 1: 8-bit X and Y
  u8 m_flag;  // 1: 8-bit accumulator and memory
  u8 emulation;
  u8 irq_wanted;  // set by the owner, cleared by the step that takes the IRQ
  u8 nmi_wanted;  // set by the owner, cleared by the step that takes the NMI
  u8 waiting;     // set by WAI
  u8 stopped;     // set by STP
  u8 brk_hook_enabled;
  u8 cycles_used;  // CPU cycles of the step under way
  // 1: a plain 65816 without the rule of the game this system runs (PEA
  // $C2AE clearing Y). The SA-1's instance sets it; the main CPU's records
  // are zero-filled and keep the rule.
  u8 no_game_rules;
};
// Invariants kept by every instruction and by interp816_setFlags, and expected
// of owners that write fields directly: while `emulation` is 1, `m_flag` and
// `x_flag` are 1 and the high byte of S is $01; while `x_flag` is 1, the high
// bytes of X and Y are 0.
//
// An owner may embed the record instead of calling interp816_init: it fills
// `user` and the callbacks (the word callbacks may stay null), sets
// `brk_hook_enabled` to 1, clears the requests, `waiting`, `stopped` and
// `cycles_used`, and copies the registers and flags in (interp816_setFlags
// unpacks a status byte and restores the invariants). Between steps it may read
// and write any register, flag, request or state byte.
//
// Interrupts in emulation mode use the processor's three-byte frame (PC, then
// P with the break bit clear) and the emulation vectors: NMI $FFFA, IRQ and BRK
// $FFFE, COP $FFF4; they cost 7 cycles. In native mode: NMI $FFEA, IRQ $FFEE,
// BRK $FFE6, COP $FFE4, four-byte frame, 8 cycles.

// Status byte bits.
inline constexpr u8 INTERP816_P_C = 0x01;
inline constexpr u8 INTERP816_P_Z = 0x02;
inline constexpr u8 INTERP816_P_I = 0x04;
inline constexpr u8 INTERP816_P_D = 0x08;
inline constexpr u8 INTERP816_P_X = 0x10;
inline constexpr u8 INTERP816_P_M = 0x20;
inline constexpr u8 INTERP816_P_V = 0x40;
inline constexpr u8 INTERP816_P_N = 0x80;

// Size of the register block that interp816_saveload moves.
inline constexpr size_t INTERP816_STATE_BYTES = 28;

// Operand of PEA that clears Y before the push (a rule of the game this system
// runs, not of the processor; records with `no_game_rules` set skip it).
inline constexpr u16 INTERP816_PEA_CLEARS_Y = 0xC2AE;

// 24-bit address of the opcode most recently fetched by any instance.
extern u32 g_interp816_cur_pc;
// Base cycles per opcode (8-bit registers, page-aligned direct page, no page
// crossing); the step adds or takes the adjustments while it executes.
extern const u32 cyclesPerOpcode[256];

// Life cycle. interp816_init returns null when the allocation fails; the record
// is not reset (every field zero, `brk_hook_enabled` 1).
Interp816 *interp816_init(void *user, Interp816ReadFn read, Interp816WriteFn write);
void interp816_free(Interp816 *interp);
void interp816_reset(Interp816 *interp);
void interp816_set_brk_hook_enabled(Interp816 *interp, int enabled);
// Moves the 28-byte register block (A through brk_hook_enabled, little-endian)
// through the stream, in whichever direction the stream goes.
void interp816_saveload(Interp816 *interp, StateStream *stream);

// One step: interrupt service, idle states or one instruction. Returns the
// step's CPU cycles, at least 1.
int interp816_runOpcode(Interp816 *interp);
// Whether the next step is an instruction: no interrupt request, wait or stop
// is pending.
inline bool interp816_next_is_instruction(const Interp816 *interp) {
  return !(interp->irq_wanted | interp->nmi_wanted | interp->waiting | interp->stopped);
}
// The same step for an owner that has made the opcode fetch at PB:PC itself
// (its bus access and its effects) and read `opcode` there; only while
// interp816_next_is_instruction holds.
int interp816_runFetchedOpcode(Interp816 *interp, u8 opcode);
// Interrupt entry (irq 1: IRQ vector, 0: NMI vector); called by the step.
void interp816_doInterrupt(Interp816 *interp, int irq);
u8 interp816_getFlags(const Interp816 *interp);
void interp816_setFlags(Interp816 *interp, u8 p);

// Executes one fetched opcode: PC points past it and cycles_used holds its
// table value.
void interp816_doOpcode(Interp816 *interp, u8 opcode);

// Addressing routines: fetch the operand at PB:PC, store the low address of the
// data in *low and return its high address. `no_penalty` is 1 for stores and
// read-modify-write instructions, whose table value already holds the indexing
// cycle. interp816_adrIax returns the jump target instead.
u32 interp816_adrAbl(Interp816 *interp, u32 *low);
u32 interp816_adrAlx(Interp816 *interp, u32 *low);
u32 interp816_adrAbx(Interp816 *interp, u32 *low, bool no_penalty);
u32 interp816_adrAby(Interp816 *interp, u32 *low, bool no_penalty);
u32 interp816_adrIdp(Interp816 *interp, u32 *low);
u32 interp816_adrIdx(Interp816 *interp, u32 *low);
u32 interp816_adrIdy(Interp816 *interp, u32 *low, bool no_penalty);
u32 interp816_adrIdl(Interp816 *interp, u32 *low);
u32 interp816_adrIly(Interp816 *interp, u32 *low);
u32 interp816_adrIsy(Interp816 *interp, u32 *low);
u16 interp816_adrIax(Interp816 *interp);

// Operations on a data operand named by its low and high addresses; 16-bit
// when the governing width flag (m_flag, or x_flag for the X/Y forms) is 0.
void interp816_lda(Interp816 *interp, u32 low, u32 high);
void interp816_sta(Interp816 *interp, u32 low, u32 high);
void interp816_stz(Interp816 *interp, u32 low, u32 high);
void interp816_ora(Interp816 *interp, u32 low, u32 high);
void interp816_and(Interp816 *interp, u32 low, u32 high);
void interp816_eor(Interp816 *interp, u32 low, u32 high);
void interp816_adc(Interp816 *interp, u32 low, u32 high);
void interp816_sbc(Interp816 *interp, u32 low, u32 high);
void interp816_cmp(Interp816 *interp, u32 low, u32 high);
void interp816_bit(Interp816 *interp, u32 low, u32 high);
void interp816_tsb(Interp816 *interp, u32 low, u32 high);
void interp816_trb(Interp816 *interp, u32 low, u32 high);
void interp816_asl(Interp816 *interp, u32 low, u32 high);
void interp816_lsr(Interp816 *interp, u32 low, u32 high);
void interp816_rol(Interp816 *interp, u32 low, u32 high);
void interp816_ror(Interp816 *interp, u32 low, u32 high);
void interp816_inc(Interp816 *interp, u32 low, u32 high);
void interp816_dec(Interp816 *interp, u32 low, u32 high);
void interp816_ldx(Interp816 *interp, u32 low, u32 high);
void interp816_ldy(Interp816 *interp, u32 low, u32 high);
void interp816_stx(Interp816 *interp, u32 low, u32 high);
void interp816_sty(Interp816 *interp, u32 low, u32 high);
void interp816_cpx(Interp816 *interp, u32 low, u32 high);
void interp816_cpy(Interp816 *interp, u32 low, u32 high);

// Statistics shared by every instance (never cleared, except the two sampling
// diagnostics by their dumps).
u64 interp816_insns_total();
u64 interp816_cycles_total();
u64 interp816_page_insns(u32 page);  // page = 24-bit opcode address >> 8; 0 above $FFFF
u64 interp816_page_cycles(u32 page);
u32 interp816_page_count();
// PC-sample report (KORVANE_PHASE_MS) and opcode-time report
// (KORVANE_INTERP_OPCODE_HIST) to the error stream; each clears its table.
void interp816_perf_dump();
// KORVANE_PHASE_MS and KORVANE_INTERP_OPCODE_HIST are read again at the next
// step (a new machine calls this).
void interp816_switches_reload();
void interp816_opcode_hist_dump();

// Monotonic host nanoseconds; 0 when the host has no monotonic clock.
u64 korvane_host_now_ns();
