// Compiled entries of guest bank $80, and the two status-flag functions.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

u8 cpu_mirrors_to_p(CpuState *cpu) {
  cpu->P = (u8)((cpu->flag_c ? 0x01 : 0) | (cpu->flag_z ? 0x02 : 0) | (cpu->flag_i ? 0x04 : 0) |
                (cpu->flag_d ? 0x08 : 0) | (cpu->x_flag ? 0x10 : 0) | (cpu->m_flag ? 0x20 : 0) |
                (cpu->flag_v ? 0x40 : 0) | (cpu->flag_n ? 0x80 : 0));
  return cpu->P;
}

void cpu_p_to_mirrors(CpuState *cpu) {
  u8 p = cpu->P;
  cpu->flag_c = p & 1;
  cpu->flag_z = (p >> 1) & 1;
  cpu->flag_i = (p >> 2) & 1;
  cpu->flag_d = (p >> 3) & 1;
  cpu->x_flag = (p >> 4) & 1;
  cpu->m_flag = (p >> 5) & 1;
  cpu->flag_v = (p >> 6) & 1;
  cpu->flag_n = (p >> 7) & 1;
  if (cpu->x_flag) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

// $80:8000 (M1X1): STZ $4200 (8-bit), to $8003.
int bank_80_8000_M1X1(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8000_M1X1");
  int r;
  if (g.prologue(0x8000, false, false, &r)) return r;
  if (g.store_abs(0x8000, 0x4200, 0, false, &r)) return r;
  if (g.sync(0x8003, false, &r)) return r;
  return g.handover(0x8003);
}

GEN_PROLOGUE_ONLY(bank_80_85EC_M0X0, 0x80, 0x85EC, false, false)
GEN_PROLOGUE_ONLY(bank_80_8696_M0X0, 0x80, 0x8696, true, false)
GEN_PROLOGUE_ONLY(bank_80_86E6_M0X0, 0x80, 0x86E6, true, false)

// $80:8823: eight pointer words, ten cleared slot words, RTL.
int bank_80_8823_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8823_M0X0");
  int r;
  if (g.prologue(0x8823, false, true, &r)) return r;
  static const u16 kPointers[5][2] = {
      {0x0600, 0x002C}, {0x0800, 0x002E}, {0x0800, 0x0032}, {0x0820, 0x0034}, {0x8000, 0x0030}};
  u16 at = 0x8823;
  for (const auto &p : kPointers) {
    if (g.load_imm(at, 'X', p[0], true, &r)) return r;
    if (g.sync((u16)(at + 3), false, &r)) return r;
    if (g.store_abs((u16)(at + 3), p[1], cpu->X, true, &r)) return r;
    at = (u16)(at + 6);
    if (g.sync(at, at == 0x8841, &r)) return r;
  }
  for (int k = 0; k < 10; k++) {
    if (g.store_abs(at, (u16)(0x2A04 + k * 0x0182), 0, true, &r)) return r;
    at = (u16)(at + 3);
    if (g.sync(at, false, &r)) return r;
  }
  return g.ret(0x885F, 3);
}

// $80:8860 (scheduler-yielding): REP #$20 and JSL $80:8823 in one block.
int bank_80_8860_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8860_M0X0");
  int r;
  if (g.prologue(0x8860, true, false, &r)) return r;
  if (!g.native() || (u16)(cpu->S - 2) > 0x1FFD) return g.handover(0x8860);
  g.rep_sep(0x8860, 0x20, false, false, &r, false);
  if (g.jsl(0x8862, 0x808823, bank_80_8823_M0X0, &r)) return r;
  if (g.sync(0x8866, false, &r)) return r;
  return g.handover(0x8866);
}

GEN_PROLOGUE_ONLY(bank_80_8B02_M0X0, 0x80, 0x8B02, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B09_M0X0, 0x80, 0x8B09, false, true)
GEN_PROLOGUE_ONLY(bank_80_8B22_M0X0, 0x80, 0x8B22, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B39_M0X0, 0x80, 0x8B39, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B50_M0X0, 0x80, 0x8B50, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B67_M0X0, 0x80, 0x8B67, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B7E_M0X0, 0x80, 0x8B7E, false, false)
GEN_PROLOGUE_ONLY(bank_80_8B95_M0X0, 0x80, 0x8B95, false, false)
GEN_PROLOGUE_ONLY(bank_80_8BAC_M0X0, 0x80, 0x8BAC, false, false)
GEN_PROLOGUE_ONLY(bank_80_8BC3_M0X0, 0x80, 0x8BC3, false, false)
GEN_PROLOGUE_ONLY(bank_80_8BDA_M0X0, 0x80, 0x8BDA, false, false)
GEN_PROLOGUE_ONLY(bank_80_8BF1_M0X0, 0x80, 0x8BF1, false, false)

// $80:8C08 (scheduler-yielding): REP #$30, LDA $2882, BMI $8C12 in one block.
int bank_80_8C08_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8C08_M0X0");
  int r;
  if (g.prologue(0x8C08, true, false, &r)) return r;
  if (!g.native() || !g.data_bank_ram()) return g.handover(0x8C08);
  g.rep_sep(0x8C08, 0x30, false, false, &r, false);
  g.load_a_abs(0x8C0A, 0x2882, true, &r, false);
  if (g.branch(0x8C0D, cpu->flag_n != 0)) {
    if (g.sync(0x8C12, true, &r)) return r;
    return g.handover(0x8C12);
  }
  if (g.sync(0x8C0F, false, &r)) return r;
  return g.handover(0x8C0F);
}

// $80:8D89: LDX $2C; CPX $32; BCC $8DB9; RTS.
int bank_80_8D89_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8D89_M0X0");
  int r;
  if (g.prologue(0x8D89, false, false, &r)) return r;
  if (g.ldx_dp(0x8D89, 0x2C, true, &r)) return r;
  if (g.sync(0x8D8B, false, &r)) return r;
  if (g.cpx_dp(0x8D8B, 0x32, &r)) return r;
  if (g.sync(0x8D8D, false, &r)) return r;
  if (!g.native()) return g.handover(0x8D8D);
  if (g.branch(0x8D8D, cpu->flag_c == 0)) {
    if (g.sync(0x8DB9, false, &r)) return r;
    return g.handover(0x8DB9);
  }
  if (g.sync(0x8D8F, false, &r)) return r;
  return g.ret(0x8D8F, 2);
}

// $80:8ED8: JSL $81:9FC3; RTS.
int bank_80_8ED8_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_8ED8_M0X0");
  int r;
  if (g.prologue(0x8ED8, false, false, &r)) return r;
  if (g.jsl(0x8ED8, 0x819FC3, bank_81_9FC3_M0X0, &r)) return r;
  if (g.sync(0x8EDC, false, &r)) return r;
  return g.ret(0x8EDC, 2);
}

// $80:933C: six instructions, to $934E.
int bank_80_933C_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_933C_M0X0");
  int r;
  if (g.prologue(0x933C, false, false, &r)) return r;
  if (g.load_imm(0x933C, 'A', 0x9F0B, true, &r) || g.sync(0x933F, false, &r)) return r;
  if (g.store_abs(0x933F, 0x087A, cpu->A, true, &r) || g.sync(0x9342, false, &r)) return r;
  if (g.load_imm(0x9342, 'A', 0x9DA8, true, &r) || g.sync(0x9345, false, &r)) return r;
  if (g.store_abs(0x9345, 0x087C, cpu->A, true, &r) || g.sync(0x9348, false, &r)) return r;
  if (g.load_imm(0x9348, 'X', 0x001F, true, &r) || g.sync(0x934B, false, &r)) return r;
  if (g.load_imm(0x934B, 'A', 0xFFFF, true, &r) || g.sync(0x934E, false, &r)) return r;
  return g.handover(0x934E);
}

GEN_PROLOGUE_ONLY(bank_80_9EBD_M0X0, 0x80, 0x9EBD, false, false)
GEN_PROLOGUE_ONLY(bank_80_9F18_M0X0, 0x80, 0x9F18, true, false)
GEN_PROLOGUE_ONLY(bank_80_AA28_M0X0, 0x80, 0xAA28, true, false)

// $80:B5D6: LDA #$0000, to $B5D9.
int bank_80_B5D6_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_B5D6_M0X0");
  int r;
  if (g.prologue(0xB5D6, false, false, &r)) return r;
  if (g.load_imm(0xB5D6, 'A', 0x0000, true, &r) || g.sync(0xB5D9, false, &r)) return r;
  return g.handover(0xB5D9);
}

// $80:B5F1: LDA #$00FF; SEP #$20; STA $1003 (8-bit), to $B5F9.
int bank_80_B5F1_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_B5F1_M0X0");
  int r;
  if (g.prologue(0xB5F1, false, false, &r)) return r;
  if (g.load_imm(0xB5F1, 'A', 0x00FF, true, &r) || g.sync(0xB5F4, false, &r)) return r;
  if (g.rep_sep(0xB5F4, 0x20, true, false, &r) || g.sync(0xB5F6, false, &r)) return r;
  if (g.store_abs(0xB5F6, 0x1003, cpu->A, false, &r) || g.sync(0xB5F9, false, &r)) return r;
  return g.handover(0xB5F9);
}

GEN_PROLOGUE_ONLY(bank_80_B651_M0X0, 0x80, 0xB651, true, false)

// $80:B6B4 (scheduler-yielding): SEP #$10 and LDX $A4 (8-bit) in one block.
int bank_80_B6B4_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_B6B4_M0X0");
  int r;
  if (g.prologue(0xB6B4, true, false, &r)) return r;
  if (!g.native() || !g.direct_page_ok(0xA4, 1)) return g.handover(0xB6B4);
  g.rep_sep(0xB6B4, 0x10, true, false, &r, false);
  g.ldx_dp(0xB6B6, 0xA4, false, &r, false);
  if (g.sync(0xB6B8, false, &r)) return r;
  return g.handover(0xB6B8);
}

GEN_PROLOGUE_ONLY(bank_80_B6F1_M0X0, 0x80, 0xB6F1, true, false)

// $80:B70A: STZ $2142; STZ $2140; LDA $2140, to $B713.
int bank_80_B70A_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_B70A_M0X0");
  int r;
  if (g.prologue(0xB70A, false, false, &r)) return r;
  if (g.store_abs(0xB70A, 0x2142, 0, true, &r) || g.sync(0xB70D, false, &r)) return r;
  if (g.store_abs(0xB70D, 0x2140, 0, true, &r) || g.sync(0xB710, false, &r)) return r;
  if (g.load_a_abs(0xB710, 0x2140, true, &r) || g.sync(0xB713, false, &r)) return r;
  return g.handover(0xB713);
}

// $80:BF90: set-up stores, JSL $80:AA28, flag bytes, JSL $82:F8E4 unless the
// word at $0006 is zero, RTL.
int bank_80_BF90_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_BF90_M0X0");
  int r;
  if (g.prologue(0xBF90, false, false, &r)) return r;
  if (g.rep_sep(0xBF90, 0x20, false, false, &r) || g.sync(0xBF92, false, &r)) return r;
  if (g.store_abs(0xBF92, 0x00A0, 0, true, &r) || g.sync(0xBF95, false, &r)) return r;
  if (g.load_imm(0xBF95, 'A', 0x0001, true, &r) || g.sync(0xBF98, false, &r)) return r;
  if (g.store_abs(0xBF98, 0x007B, cpu->A, true, &r) || g.sync(0xBF9B, false, &r)) return r;
  if (g.load_imm(0xBF9B, 'A', 0x0701, true, &r) || g.sync(0xBF9E, false, &r)) return r;
  if (g.store_abs(0xBF9E, 0x0079, cpu->A, true, &r) || g.sync(0xBFA1, false, &r)) return r;
  if (g.load_imm(0xBFA1, 'A', 0x0008, true, &r) || g.sync(0xBFA4, false, &r)) return r;
  if (g.store_abs(0xBFA4, 0x0075, cpu->A, true, &r) || g.sync(0xBFA7, false, &r)) return r;
  if (g.store_abs(0xBFA7, 0x0077, cpu->A, true, &r) || g.sync(0xBFAA, false, &r)) return r;
  if (g.jsl(0xBFAA, 0x80AA28, bank_80_AA28_M0X0, &r) || g.sync(0xBFAE, false, &r)) return r;
  if (g.rep_sep(0xBFAE, 0x20, true, true, &r) || g.sync(0xBFB0, false, &r)) return r;
  if (g.load_imm(0xBFB0, 'A', 0xFF, false, &r) || g.sync(0xBFB2, false, &r)) return r;
  if (g.store_abs(0xBFB2, 0x1016, cpu->A, false, &r) || g.sync(0xBFB5, false, &r)) return r;
  if (g.store_abs(0xBFB5, 0x1017, 0, false, &r) || g.sync(0xBFB8, false, &r)) return r;
  if (g.rep_sep(0xBFB8, 0x20, false, true, &r) || g.sync(0xBFBA, false, &r)) return r;
  if (g.load_imm(0xBFBA, 'A', 0x0001, true, &r) || g.sync(0xBFBD, false, &r)) return r;
  if (g.store_abs(0xBFBD, 0x6A66, cpu->A, true, &r) || g.sync(0xBFC0, false, &r)) return r;
  if (g.store_abs(0xBFC0, 0xECE5, 0, true, &r) || g.sync(0xBFC3, false, &r)) return r;
  if (g.store_abs(0xBFC3, 0x1801, 0, true, &r) || g.sync(0xBFC6, false, &r)) return r;
  if (g.store_abs(0xBFC6, 0x1803, 0, true, &r) || g.sync(0xBFC9, false, &r)) return r;
  if (g.load_a_abs(0xBFC9, 0x0006, true, &r) || g.sync(0xBFCC, false, &r)) return r;
  if (!g.native()) return g.handover(0xBFCC);
  if (!g.branch(0xBFCC, cpu->flag_z != 0)) {
    if (g.sync(0xBFCE, false, &r)) return r;
    if (g.jsl(0xBFCE, 0x82F8E4, bank_82_F8E4_M0X0, &r)) return r;
  }
  if (g.sync(0xBFD2, false, &r)) return r;
  return g.ret(0xBFD2, 3);
}

GEN_PROLOGUE_ONLY(bank_80_CA9C_M0X0, 0x80, 0xCA9C, true, false)

// $80:DF81: LDX #$0000, six STX, LDA #$FFFF, STA $681E, to $DF9C.
int bank_80_DF81_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_DF81_M0X0");
  int r;
  if (g.prologue(0xDF81, false, false, &r)) return r;
  if (g.load_imm(0xDF81, 'X', 0x0000, true, &r) || g.sync(0xDF84, false, &r)) return r;
  static const u16 kTargets[6] = {0x1ED0, 0x1ED2, 0x6822, 0x6824, 0x6820, 0x681C};
  u16 at = 0xDF84;
  for (u16 t : kTargets) {
    if (g.store_abs(at, t, cpu->X, true, &r) || g.sync((u16)(at + 3), false, &r)) return r;
    at = (u16)(at + 3);
  }
  if (g.load_imm(0xDF96, 'A', 0xFFFF, true, &r) || g.sync(0xDF99, false, &r)) return r;
  if (g.store_abs(0xDF99, 0x681E, cpu->A, true, &r) || g.sync(0xDF9C, false, &r)) return r;
  return g.handover(0xDF9C);
}

// $80:E67F: LDA #$0017; LDX #$E732; LDY #$1018, to $E688.
int bank_80_E67F_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x80, "bank_80_E67F_M0X0");
  int r;
  if (g.prologue(0xE67F, false, false, &r)) return r;
  if (g.load_imm(0xE67F, 'A', 0x0017, true, &r) || g.sync(0xE682, false, &r)) return r;
  if (g.load_imm(0xE682, 'X', 0xE732, true, &r) || g.sync(0xE685, false, &r)) return r;
  if (g.load_imm(0xE685, 'Y', 0x1018, true, &r) || g.sync(0xE688, false, &r)) return r;
  return g.handover(0xE688);
}

// Void aliases.
GEN_VOID_ALIAS(bank_80_8000, bank_80_8000_M1X1, 1, 1, 0x808000)
GEN_VOID_ALIAS(bank_80_85EC, bank_80_85EC_M0X0, 0, 0, 0x8085EC)
GEN_VOID_ALIAS(bank_80_8696, bank_80_8696_M0X0, 0, 0, 0x808696)
GEN_VOID_ALIAS(bank_80_86E6, bank_80_86E6_M0X0, 0, 0, 0x8086E6)
GEN_VOID_ALIAS(bank_80_8823, bank_80_8823_M0X0, 0, 0, 0x808823)
GEN_VOID_ALIAS(bank_80_8860, bank_80_8860_M0X0, 0, 0, 0x808860)
GEN_VOID_ALIAS(bank_80_8B02, bank_80_8B02_M0X0, 0, 0, 0x808B02)
GEN_VOID_ALIAS(bank_80_8B09, bank_80_8B09_M0X0, 0, 0, 0x808B09)
GEN_VOID_ALIAS(bank_80_8B22, bank_80_8B22_M0X0, 0, 0, 0x808B22)
GEN_VOID_ALIAS(bank_80_8B39, bank_80_8B39_M0X0, 0, 0, 0x808B39)
GEN_VOID_ALIAS(bank_80_8B50, bank_80_8B50_M0X0, 0, 0, 0x808B50)
GEN_VOID_ALIAS(bank_80_8B67, bank_80_8B67_M0X0, 0, 0, 0x808B67)
GEN_VOID_ALIAS(bank_80_8B7E, bank_80_8B7E_M0X0, 0, 0, 0x808B7E)
GEN_VOID_ALIAS(bank_80_8B95, bank_80_8B95_M0X0, 0, 0, 0x808B95)
GEN_VOID_ALIAS(bank_80_8BAC, bank_80_8BAC_M0X0, 0, 0, 0x808BAC)
GEN_VOID_ALIAS(bank_80_8BC3, bank_80_8BC3_M0X0, 0, 0, 0x808BC3)
GEN_VOID_ALIAS(bank_80_8BDA, bank_80_8BDA_M0X0, 0, 0, 0x808BDA)
GEN_VOID_ALIAS(bank_80_8BF1, bank_80_8BF1_M0X0, 0, 0, 0x808BF1)
GEN_VOID_ALIAS(bank_80_8C08, bank_80_8C08_M0X0, 0, 0, 0x808C08)
GEN_VOID_ALIAS(bank_80_8D89, bank_80_8D89_M0X0, 0, 0, 0x808D89)
GEN_VOID_ALIAS(bank_80_8ED8, bank_80_8ED8_M0X0, 0, 0, 0x808ED8)
GEN_VOID_ALIAS(bank_80_933C, bank_80_933C_M0X0, 0, 0, 0x80933C)
GEN_VOID_ALIAS(bank_80_9EBD, bank_80_9EBD_M0X0, 0, 0, 0x809EBD)
GEN_VOID_ALIAS(bank_80_9F18, bank_80_9F18_M0X0, 0, 0, 0x809F18)
GEN_VOID_ALIAS(bank_80_AA28, bank_80_AA28_M0X0, 0, 0, 0x80AA28)
GEN_VOID_ALIAS(bank_80_B5D6, bank_80_B5D6_M0X0, 0, 0, 0x80B5D6)
GEN_VOID_ALIAS(bank_80_B5F1, bank_80_B5F1_M0X0, 0, 0, 0x80B5F1)
GEN_VOID_ALIAS(bank_80_B651, bank_80_B651_M0X0, 0, 0, 0x80B651)
GEN_VOID_ALIAS(bank_80_B6B4, bank_80_B6B4_M0X0, 0, 0, 0x80B6B4)
GEN_VOID_ALIAS(bank_80_B6F1, bank_80_B6F1_M0X0, 0, 0, 0x80B6F1)
GEN_VOID_ALIAS(bank_80_B70A, bank_80_B70A_M0X0, 0, 0, 0x80B70A)
GEN_VOID_ALIAS(bank_80_BF90, bank_80_BF90_M0X0, 0, 0, 0x80BF90)
GEN_VOID_ALIAS(bank_80_CA9C, bank_80_CA9C_M0X0, 0, 0, 0x80CA9C)
GEN_VOID_ALIAS(bank_80_DF81, bank_80_DF81_M0X0, 0, 0, 0x80DF81)
GEN_VOID_ALIAS(bank_80_E67F, bank_80_E67F_M0X0, 0, 0, 0x80E67F)
