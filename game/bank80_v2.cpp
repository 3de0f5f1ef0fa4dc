// Compiled entry functions of guest bank $80, their void aliases, and the
// two status-byte helpers of compiled bodies.
#include "game/compiled_steps.h"

// The flag bytes are the source here, so whatever P held before is overwritten. After a direct
// change to P, call cpu_p_to_mirrors first, or that change is lost.
u8 cpu_mirrors_to_p(CpuState *cpu) {
  cpu->P = aot::pack_p(cpu);
  return cpu->P;
}

// Gives each flag its own byte of 0 or 1 and leaves P as it was. For example, P = 0x31 sets
// flag_c, x_flag and m_flag and clears the other five.
void cpu_p_to_mirrors(CpuState *cpu) {
  u8 p = cpu->P;
  cpu->flag_c = p & 0x01 ? 1 : 0;
  cpu->flag_z = p & 0x02 ? 1 : 0;
  cpu->flag_i = p & 0x04 ? 1 : 0;
  cpu->flag_d = p & 0x08 ? 1 : 0;
  cpu->x_flag = p & 0x10 ? 1 : 0;
  cpu->m_flag = p & 0x20 ? 1 : 0;
  cpu->flag_v = p & 0x40 ? 1 : 0;
  cpu->flag_n = p & 0x80 ? 1 : 0;
  // Index registers of the 65816 have a zero high byte while x is set, so X = 0x1234 becomes
  // 0x0034, and clearing x later does not bring the 0x12 back. A is left whole because the m flag
  // only hides its high byte.
  if (cpu->x_flag) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

// --- prologue-only entries ---

AOT_PROLOGUE_ONLY(bank_80_85EC_M0X0, 0x8085EC, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8696_M0X0, 0x808696, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_86E6_M0X0, 0x8086E6, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_8B02_M0X0, 0x808B02, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B09_M0X0, 0x808B09, ORDINARY, true)
AOT_PROLOGUE_ONLY(bank_80_8B22_M0X0, 0x808B22, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B39_M0X0, 0x808B39, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B50_M0X0, 0x808B50, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B67_M0X0, 0x808B67, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B7E_M0X0, 0x808B7E, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8B95_M0X0, 0x808B95, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8BAC_M0X0, 0x808BAC, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8BC3_M0X0, 0x808BC3, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8BDA_M0X0, 0x808BDA, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_8BF1_M0X0, 0x808BF1, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_9EBD_M0X0, 0x809EBD, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_80_9F18_M0X0, 0x809F18, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_AA28_M0X0, 0x80AA28, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_B651_M0X0, 0x80B651, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_B6F1_M0X0, 0x80B6F1, SCHEDULER_YIELDING, false)
AOT_PROLOGUE_ONLY(bank_80_CA9C_M0X0, 0x80CA9C, SCHEDULER_YIELDING, false)

// --- leading entries ---

// $80:8000 (M1X1): STZ $4200 (8-bit), then $8003.
int bank_80_8000_M1X1(CpuState *c) {
  aot::Act a{c, "bank_80_8000_M1X1", 0x808000};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  // Absolute addressing takes its bank from the data bank register, so the data bank condition
  // accompanies the absolute loads and stores. Immediate loads go without it, and direct-page
  // loads have a condition on the direct page instead.
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x8000);
  // The final false makes this a one-byte store, so $4201 is not touched. STZ absolute is three
  // bytes long, which puts the next instruction at $8003.
  aot::store_abs(c, 0x8000, 0x4200, 0, false);
  AOT_SYNC(0x8003);
  return aot::hand_over(a, 0x8003);
}

// $80:B5D6: LDA #$0000, then $B5D9.
int bank_80_B5D6_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_B5D6_M0X0", 0x80B5D6};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xB5D6);
  // An immediate load is three bytes long only while A is 16 bits wide, giving $B5D6 + 3 = $B5D9.
  // With an 8-bit A it would be two bytes and the next instruction would start elsewhere, so width
  // and offsets must agree.
  aot::lda_imm(c, 0xB5D6, 0x0000, true);
  AOT_SYNC(0xB5D9);
  return aot::hand_over(a, 0xB5D9);
}

// $80:B6B4 (scheduler-yielding): one block of SEP #$10 and LDX $A4 (8-bit).
int bank_80_B6B4_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_B6B4_M0X0", 0x80B6B4};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::SCHEDULER_YIELDING, false, false, &r));
  // The condition is tested once for both instructions, so it already includes the direct-page
  // byte that the second one reads. Its size is 1 because X is 8 bits wide by then.
  AOT_NEED(aot::native(c) && aot::direct_page_in_low_wram(c, 0xA4, 1), 0xB6B4);
  // SEP has to come before the load: it narrows the index registers, so LDX reads $A4 alone and
  // not $A5 as well.
  aot::rep_sep_in_place(c, 0xB6B4, 0x10, true);
  aot::ldx_dp(c, 0xB6B6, 0xA4, false);
  AOT_SYNC(0xB6B8);
  return aot::hand_over(a, 0xB6B8);
}

// --- bodies ---

// $80:8823: sets five direct-page words and clears ten table words; RTL.
int bank_80_8823_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_8823_M0X0", 0x808823};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, true, true, &r));
  // The pairs stand in guest instruction order, with $0030 last, not in address order. The loop
  // derives guest offsets from a pair's position, so reordering the table would attach stores to
  // the wrong instructions.
  static constexpr struct {
    u16 value, addr;
  } kWords[] = {
      {0x0600, 0x002C}, {0x0800, 0x002E}, {0x0800, 0x0032}, {0x0820, 0x0034}, {0x8000, 0x0030}};
  // Follows the guest address of the current instruction. Five pairs of a three-byte LDX and a
  // three-byte STX lead from $8823 to $8841, and ten three-byte STZ lead on to $885F, the address
  // of the RTL below.
  u16 off = 0x8823;
  for (const auto &w : kWords) {
    AOT_NEED(aot::native(c), off);
    aot::ldx_imm(c, off, w.value, true);
    AOT_SYNC((u16)(off + 3));
    off = (u16)(off + 3);
    AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), off);
    aot::store_abs(c, off, w.addr, c->X, true);
    off = (u16)(off + 3);
    // True only after the fifth pair; the earlier passes end at $8829, $882F, $8835 and $883B.
    // Adding or removing a pair would move this boundary.
    if (off == 0x8841) {
      AOT_SYNC_OBSERVE(off);
    } else {
      AOT_SYNC(off);
    }
  }
  for (u16 k = 0; k < 10; k++) {
    AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), off);
    // The addresses are 0x0182 apart: $2A04, $2B86 and so on up to $3796 for k = 9. STZ changes
    // neither registers nor flags, so X still holds 0x8000 from the last pair when the routine
    // returns.
    aot::store_abs(c, off, (u16)(0x2A04 + k * 0x0182), 0, true);
    off = (u16)(off + 3);
    AOT_SYNC(off);
  }
  // The 3 is the number of bytes RTL pulls, a 16-bit address and a bank; routines that end in RTS
  // pass 2.
  return aot::ret(a, 0x885F, 3);
}

// $80:8860 (scheduler-yielding): REP #$20 and JSL $80:8823 in one block.
int bank_80_8860_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_8860_M0X0", 0x808860};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::SCHEDULER_YIELDING, false, false, &r));
  // Covers the REP and the JSL together, so the stack condition for the call is tested before the
  // REP changes the width.
  AOT_NEED(aot::native(c) && aot::jsl_stack_ok(c), 0x8860);
  // Makes A 16 bits wide before the call, as the M0X0 entry of $80:8823 expects. The two-byte REP
  // puts the JSL at $8862, and the four-byte JSL puts the return point at $8866.
  aot::rep_sep_in_place(c, 0x8860, 0x20, false);
  AOT_RETURN_IF(aot::jsl(a, 0x8862, 0x808823, bank_80_8823_M0X0, &r));
  AOT_SYNC(0x8866);
  return aot::hand_over(a, 0x8866);
}

// $80:8C08 (scheduler-yielding): REP #$30, LDA $2882, BMI $8C12 in one block.
int bank_80_8C08_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_8C08_M0X0", 0x808C08};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::SCHEDULER_YIELDING, false, false, &r));
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x8C08);
  aot::rep_sep_in_place(c, 0x8C08, 0x30, false);
  // Relies on the REP above: with a 16-bit A the load reads $2882 and $2883, and N is bit 15 of
  // that word. So 0x8000 takes the branch to $8C12, while 0x7FFF and 0x0080 fall through to $8C0F.
  aot::lda_abs(c, 0x8C0A, 0x2882, true);
  if (aot::branch(c, 0x8C0D, c->flag_n != 0)) {
    AOT_SYNC_OBSERVE(0x8C12);
    return aot::hand_over(a, 0x8C12);
  }
  AOT_SYNC(0x8C0F);
  return aot::hand_over(a, 0x8C0F);
}

// $80:8D89: LDX $2C; CPX $32; BCC $8DB9; RTS.
int bank_80_8D89_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_8D89_M0X0", 0x808D89};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, true, false, &r));
  AOT_NEED(aot::native(c) && aot::direct_page_in_low_wram(c, 0x2C, 2), 0x8D89);
  aot::ldx_dp(c, 0x8D89, 0x2C, true);
  AOT_SYNC(0x8D8B);
  AOT_NEED(aot::native(c) && aot::direct_page_in_low_wram(c, 0x32, 2), 0x8D8B);
  // CPX compares unsigned and sets carry when X is greater or equal, so equal words fall through
  // to the RTS. With the values bank_80_8823_M0X0 stores and a direct page of zero, 0x0600 against
  // 0x0800 clears carry and the branch to $8DB9 is taken.
  aot::cpx_dp(c, 0x8D8B, 0x32);
  AOT_SYNC(0x8D8D);
  AOT_NEED(aot::native(c), 0x8D8D);
  if (aot::branch(c, 0x8D8D, c->flag_c == 0)) {
    AOT_SYNC(0x8DB9);
    return aot::hand_over(a, 0x8DB9);
  }
  AOT_SYNC(0x8D8F);
  return aot::ret(a, 0x8D8F, 2);
}

// $80:8ED8: JSL $81:9FC3; RTS.
int bank_80_8ED8_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_8ED8_M0X0", 0x808ED8};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, true, false, &r));
  AOT_NEED(aot::native(c) && aot::jsl_stack_ok(c), 0x8ED8);
  // JSL pushes a three-byte return address, while this routine returns with an RTS that pulls two.
  // The call therefore cannot become a plain jump to $81:9FC3; control has to come back to $8EDC
  // first.
  AOT_RETURN_IF(aot::jsl(a, 0x8ED8, 0x819FC3, bank_81_9FC3_M0X0, &r));
  AOT_SYNC(0x8EDC);
  return aot::ret(a, 0x8EDC, 2);
}

// $80:933C: six instructions, then $934E.
int bank_80_933C_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_933C_M0X0", 0x80933C};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0x933C);
  aot::lda_imm(c, 0x933C, 0x9F0B, true);
  AOT_SYNC(0x933F);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x933F);
  aot::store_abs(c, 0x933F, 0x087A, c->A, true);
  AOT_SYNC(0x9342);
  AOT_NEED(aot::native(c), 0x9342);
  aot::lda_imm(c, 0x9342, 0x9DA8, true);
  AOT_SYNC(0x9345);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x9345);
  // Together with the store before it, this fills the four adjacent bytes $087A to $087D, low byte
  // first: 0B 9F A8 9D.
  aot::store_abs(c, 0x9345, 0x087C, c->A, true);
  AOT_SYNC(0x9348);
  AOT_NEED(aot::native(c), 0x9348);
  aot::ldx_imm(c, 0x9348, 0x001F, true);
  AOT_SYNC(0x934B);
  AOT_NEED(aot::native(c), 0x934B);
  // A = 0xFFFF and X = 0x001F are not stored here but stay in the registers for $934E. As this
  // load comes last, N is set and Z is clear at that point.
  aot::lda_imm(c, 0x934B, 0xFFFF, true);
  AOT_SYNC(0x934E);
  return aot::hand_over(a, 0x934E);
}

// $80:B5F1: LDA #$00FF; SEP #$20; STA $1003 (8-bit); then $B5F9.
int bank_80_B5F1_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_B5F1_M0X0", 0x80B5F1};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xB5F1);
  // Loading while A is still 16 bits wide also zeroes its high byte. An 8-bit load after the SEP
  // would set the low byte to 0xFF but leave an old high byte behind.
  aot::lda_imm(c, 0xB5F1, 0x00FF, true);
  AOT_SYNC(0xB5F4);
  AOT_NEED(aot::native(c), 0xB5F4);
  aot::rep_sep_in_place(c, 0xB5F4, 0x20, true);
  AOT_SYNC(0xB5F6);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xB5F6);
  // A is passed whole, but the false width limits the store to its low byte: $1003 receives 0xFF
  // and $1004 keeps its value.
  aot::store_abs(c, 0xB5F6, 0x1003, c->A, false);
  AOT_SYNC(0xB5F9);
  return aot::hand_over(a, 0xB5F9);
}

// $80:B70A: STZ $2142; STZ $2140; LDA $2140; then $B713.
int bank_80_B70A_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_B70A_M0X0", 0x80B70A};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xB70A);
  // A word store clears $2142 and $2143, and the next one clears $2140 and $2141. The upper pair
  // is written first, an order to keep.
  aot::store_abs(c, 0xB70A, 0x2142, 0, true);
  AOT_SYNC(0xB70D);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xB70D);
  aot::store_abs(c, 0xB70D, 0x2140, 0, true);
  AOT_SYNC(0xB710);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xB710);
  // A comes from a fresh read of $2140 and $2141, not from the zero just stored, and that read
  // also decides N and Z for $B713.
  aot::lda_abs(c, 0xB710, 0x2140, true);
  AOT_SYNC(0xB713);
  return aot::hand_over(a, 0xB713);
}

// $80:BF90: initialises a block of state, calls $80:AA28 and, unless the word
// at $0006 is zero, $82:F8E4; RTL.
int bank_80_BF90_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_BF90_M0X0", 0x80BF90};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, true, false, &r));
  AOT_NEED(aot::native(c), 0xBF90);
  // The word loads and stores up to the first call depend on this REP. It also fixes the length of
  // each LDA immediate at three bytes, which the offsets below count on.
  aot::rep_sep_in_place(c, 0xBF90, 0x20, false);
  AOT_SYNC(0xBF92);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBF92);
  aot::store_abs(c, 0xBF92, 0x00A0, 0, true);
  AOT_SYNC(0xBF95);
  AOT_NEED(aot::native(c), 0xBF95);
  aot::lda_imm(c, 0xBF95, 0x0001, true);
  AOT_SYNC(0xBF98);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBF98);
  aot::store_abs(c, 0xBF98, 0x007B, c->A, true);
  AOT_SYNC(0xBF9B);
  AOT_NEED(aot::native(c), 0xBF9B);
  aot::lda_imm(c, 0xBF9B, 0x0701, true);
  AOT_SYNC(0xBF9E);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBF9E);
  aot::store_abs(c, 0xBF9E, 0x0079, c->A, true);
  AOT_SYNC(0xBFA1);
  AOT_NEED(aot::native(c), 0xBFA1);
  aot::lda_imm(c, 0xBFA1, 0x0008, true);
  AOT_SYNC(0xBFA4);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFA4);
  aot::store_abs(c, 0xBFA4, 0x0075, c->A, true);
  AOT_SYNC(0xBFA7);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFA7);
  // A still holds 0x0008, since a store leaves it alone, so $0075 and $0077 get the same word from
  // one load.
  aot::store_abs(c, 0xBFA7, 0x0077, c->A, true);
  AOT_SYNC(0xBFAA);
  AOT_NEED(aot::native(c) && aot::jsl_stack_ok(c), 0xBFAA);
  // The callee may leave other values in the registers, so nothing below relies on the A of before
  // the call: it is loaded again before it is next stored.
  AOT_RETURN_IF(aot::jsl(a, 0xBFAA, 0x80AA28, bank_80_AA28_M0X0, &r));
  AOT_SYNC(0xBFAE);
  AOT_NEED(aot::native(c), 0xBFAE);
  // Narrows A for the next three instructions. The immediate load then takes two bytes, $BFB0 to
  // $BFB2, and the two stores write one byte each: 0xFF to $1016 and 0 to $1017.
  aot::rep_sep_through_p(c, 0xBFAE, 0x20, true);
  AOT_SYNC(0xBFB0);
  AOT_NEED(aot::native(c), 0xBFB0);
  aot::lda_imm(c, 0xBFB0, 0xFF, false);
  AOT_SYNC(0xBFB2);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFB2);
  aot::store_abs(c, 0xBFB2, 0x1016, c->A, false);
  AOT_SYNC(0xBFB5);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFB5);
  aot::store_abs(c, 0xBFB5, 0x1017, 0, false);
  AOT_SYNC(0xBFB8);
  AOT_NEED(aot::native(c), 0xBFB8);
  // Back to a 16-bit A before the load at $BFBA. Without this the constant 0x0001 and the word
  // stores after it would have the wrong width.
  aot::rep_sep_through_p(c, 0xBFB8, 0x20, false);
  AOT_SYNC(0xBFBA);
  AOT_NEED(aot::native(c), 0xBFBA);
  aot::lda_imm(c, 0xBFBA, 0x0001, true);
  AOT_SYNC(0xBFBD);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFBD);
  aot::store_abs(c, 0xBFBD, 0x6A66, c->A, true);
  AOT_SYNC(0xBFC0);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFC0);
  aot::store_abs(c, 0xBFC0, 0xECE5, 0, true);
  AOT_SYNC(0xBFC3);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFC3);
  aot::store_abs(c, 0xBFC3, 0x1801, 0, true);
  AOT_SYNC(0xBFC6);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFC6);
  // Follows on from the word at $1801, so the two stores clear $1801 to $1804 without overlap.
  aot::store_abs(c, 0xBFC6, 0x1803, 0, true);
  AOT_SYNC(0xBFC9);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xBFC9);
  aot::lda_abs(c, 0xBFC9, 0x0006, true);
  AOT_SYNC(0xBFCC);
  AOT_NEED(aot::native(c), 0xBFCC);
  // Z reflects the whole word at $0006, so 0x0100 still leads to the call although its low byte is
  // zero.
  if (!aot::branch(c, 0xBFCC, c->flag_z != 0)) {
    AOT_SYNC(0xBFCE);
    AOT_NEED(aot::native(c) && aot::jsl_stack_ok(c), 0xBFCE);
    AOT_RETURN_IF(aot::jsl(a, 0xBFCE, 0x82F8E4, bank_82_F8E4_M0X0, &r));
  }
  // Both paths meet here: the branch jumps to $BFD2, and the four-byte JSL at $BFCE returns to it.
  AOT_SYNC(0xBFD2);
  return aot::ret(a, 0xBFD2, 3);
}

// $80:DF81: LDX #$0000; six STX; LDA #$FFFF; STA $681E; then $DF9C.
int bank_80_DF81_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_DF81_M0X0", 0x80DF81};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xDF81);
  aot::ldx_imm(c, 0xDF81, 0x0000, true);
  AOT_SYNC(0xDF84);
  // The stores follow guest order, which is not ascending. $681E is missing from the run $681C to
  // $6824 because it receives 0xFFFF further down instead of zero.
  static constexpr u16 kTargets[] = {0x1ED0, 0x1ED2, 0x6822, 0x6824, 0x6820, 0x681C};
  u16 off = 0xDF84;
  for (u16 addr : kTargets) {
    AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), off);
    aot::store_abs(c, off, addr, c->X, true);
    off = (u16)(off + 3);
    AOT_SYNC(off);
  }
  // This fixed offset is where the loop ends: $DF84 plus six stores of three bytes is $DF96.
  // Changing the number of targets would break the match.
  AOT_NEED(aot::native(c), 0xDF96);
  aot::lda_imm(c, 0xDF96, 0xFFFF, true);
  AOT_SYNC(0xDF99);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xDF99);
  aot::store_abs(c, 0xDF99, 0x681E, c->A, true);
  AOT_SYNC(0xDF9C);
  return aot::hand_over(a, 0xDF9C);
}

// $80:E67F: LDA #$0017; LDX #$E732; LDY #$1018; then $E688.
int bank_80_E67F_M0X0(CpuState *c) {
  aot::Act a{c, "bank_80_E67F_M0X0", 0x80E67F};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xE67F);
  aot::lda_imm(c, 0xE67F, 0x0017, true);
  AOT_SYNC(0xE682);
  AOT_NEED(aot::native(c), 0xE682);
  aot::ldx_imm(c, 0xE682, 0xE732, true);
  AOT_SYNC(0xE685);
  AOT_NEED(aot::native(c), 0xE685);
  // Being the last of the three loads, this one decides the flags: 0x1018 leaves N and Z clear,
  // although 0xE732 in X had just set N. The routine touches no memory, so native mode is the only
  // condition.
  aot::ldy_imm(c, 0xE685, 0x1018, true);
  AOT_SYNC(0xE688);
  return aot::hand_over(a, 0xE688);
}

// --- void aliases ---

AOT_VOID_ALIAS(bank_80_8000, bank_80_8000_M1X1, true, true, 0x808000)
AOT_VOID_ALIAS(bank_80_85EC, bank_80_85EC_M0X0, false, false, 0x8085EC)
AOT_VOID_ALIAS(bank_80_8696, bank_80_8696_M0X0, false, false, 0x808696)
AOT_VOID_ALIAS(bank_80_86E6, bank_80_86E6_M0X0, false, false, 0x8086E6)
AOT_VOID_ALIAS(bank_80_8823, bank_80_8823_M0X0, false, false, 0x808823)
AOT_VOID_ALIAS(bank_80_8860, bank_80_8860_M0X0, false, false, 0x808860)
AOT_VOID_ALIAS(bank_80_8B02, bank_80_8B02_M0X0, false, false, 0x808B02)
AOT_VOID_ALIAS(bank_80_8B09, bank_80_8B09_M0X0, false, false, 0x808B09)
AOT_VOID_ALIAS(bank_80_8B22, bank_80_8B22_M0X0, false, false, 0x808B22)
AOT_VOID_ALIAS(bank_80_8B39, bank_80_8B39_M0X0, false, false, 0x808B39)
AOT_VOID_ALIAS(bank_80_8B50, bank_80_8B50_M0X0, false, false, 0x808B50)
AOT_VOID_ALIAS(bank_80_8B67, bank_80_8B67_M0X0, false, false, 0x808B67)
AOT_VOID_ALIAS(bank_80_8B7E, bank_80_8B7E_M0X0, false, false, 0x808B7E)
AOT_VOID_ALIAS(bank_80_8B95, bank_80_8B95_M0X0, false, false, 0x808B95)
AOT_VOID_ALIAS(bank_80_8BAC, bank_80_8BAC_M0X0, false, false, 0x808BAC)
AOT_VOID_ALIAS(bank_80_8BC3, bank_80_8BC3_M0X0, false, false, 0x808BC3)
AOT_VOID_ALIAS(bank_80_8BDA, bank_80_8BDA_M0X0, false, false, 0x808BDA)
AOT_VOID_ALIAS(bank_80_8BF1, bank_80_8BF1_M0X0, false, false, 0x808BF1)
AOT_VOID_ALIAS(bank_80_8C08, bank_80_8C08_M0X0, false, false, 0x808C08)
AOT_VOID_ALIAS(bank_80_8D89, bank_80_8D89_M0X0, false, false, 0x808D89)
AOT_VOID_ALIAS(bank_80_8ED8, bank_80_8ED8_M0X0, false, false, 0x808ED8)
AOT_VOID_ALIAS(bank_80_933C, bank_80_933C_M0X0, false, false, 0x80933C)
AOT_VOID_ALIAS(bank_80_9EBD, bank_80_9EBD_M0X0, false, false, 0x809EBD)
AOT_VOID_ALIAS(bank_80_9F18, bank_80_9F18_M0X0, false, false, 0x809F18)
AOT_VOID_ALIAS(bank_80_AA28, bank_80_AA28_M0X0, false, false, 0x80AA28)
AOT_VOID_ALIAS(bank_80_B5D6, bank_80_B5D6_M0X0, false, false, 0x80B5D6)
AOT_VOID_ALIAS(bank_80_B5F1, bank_80_B5F1_M0X0, false, false, 0x80B5F1)
AOT_VOID_ALIAS(bank_80_B651, bank_80_B651_M0X0, false, false, 0x80B651)
AOT_VOID_ALIAS(bank_80_B6B4, bank_80_B6B4_M0X0, false, false, 0x80B6B4)
AOT_VOID_ALIAS(bank_80_B6F1, bank_80_B6F1_M0X0, false, false, 0x80B6F1)
AOT_VOID_ALIAS(bank_80_B70A, bank_80_B70A_M0X0, false, false, 0x80B70A)
AOT_VOID_ALIAS(bank_80_BF90, bank_80_BF90_M0X0, false, false, 0x80BF90)
AOT_VOID_ALIAS(bank_80_CA9C, bank_80_CA9C_M0X0, false, false, 0x80CA9C)
AOT_VOID_ALIAS(bank_80_DF81, bank_80_DF81_M0X0, false, false, 0x80DF81)
AOT_VOID_ALIAS(bank_80_E67F, bank_80_E67F_M0X0, false, false, 0x80E67F)
