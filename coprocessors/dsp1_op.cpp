// uPD77C25 instruction set as the DSP-1 runs it: OP and RT words through the
// ALU, jumps, loads, the status register and the multiplier. The serial port
// is not connected: SI reads 0 and the serial acknowledge flags never rise.
#include "coprocessors/dsp1.h"

namespace {

// Executes one instruction word on the Dsp1 record. dsp1_execute splits words by their top two
// bits into operations, jumps and loads. dsp1_op fetches a bus value through read_source, lets alu
// work on an accumulator, stores the bus value through write_destination and then moves the
// pointers, so memory accesses in a word use the old DP and RP. Source 8 and destination 6 both
// raise rqm, which jumps can test. M and N are refreshed separately by dsp1_update_multiplier.
u16 read_source(Dsp1 *d, int src) {
  switch (src) {
    case 0:
      return d->trb;
    case 1:
      return d->a;
    case 2:
      return d->b;
    case 3:
      return d->tr;
    case 4:
      return d->dp;
    case 5:
      return d->rp;
    case 6:
      return d->data_rom[d->rp];
    case 7:
      // Gives the saturation value after A overflows: 0x7FFF + 1 wraps to 0x8000 with s1 set, and
      // this source then reads 0x7FFF.
      return d->fa.s1 ? 0x7FFF : 0x8000;
    case 8:
      d->rqm = 1;
      return d->dr;
    case 9:
      return d->dr;
    case 10:
      return dsp1_status_register(d);
    case 11:
    case 12:
      return d->si;
    case 13:
      return d->k;
    case 14:
      return d->l;
    default:
      return d->data_ram[d->dp];
  }
}

// DP and RP are masked to 8 and 10 bits here because they index memory directly. Destinations 11
// and 12 fill both multiplier operands at once, one from the bus and one from memory; 12 forces
// bit 6 of the RAM address, so dp 0x05 reads 0x45.
void write_destination(Dsp1 *d, int dst, u16 v) {
  switch (dst) {
    case 0:
      break;
    case 1:
      d->a = v;
      break;
    case 2:
      d->b = v;
      break;
    case 3:
      d->tr = v;
      break;
    case 4:
      d->dp = v & 0xFF;
      break;
    case 5:
      d->rp = v & 0x3FF;
      break;
    case 6:
      d->dr = v;
      d->rqm = 1;
      break;
    case 7:
      dsp1_write_status_register(d, v);
      break;
    case 8:
    case 9:
      d->so = v;
      break;
    case 10:
      d->k = v;
      break;
    case 11:
      d->k = v;
      d->l = d->data_rom[d->rp];
      break;
    case 12:
      d->l = v;
      d->k = d->data_ram[d->dp | 0x40];
      break;
    case 13:
      d->l = v;
      break;
    case 14:
      d->trb = v;
      break;
    default:
      d->data_ram[d->dp] = v;
      break;
  }
}

// op must not be 0, which dsp1_op filters out, since the default branch is the byte swap of op 15.
// Carry-in comes from the other accumulator's flags, so a 32-bit sum can add its low words in A
// with op 5 and its high words in B with op 7.
void alu(Dsp1 *d, int op, int pselect, bool on_b, u16 idb) {
  u16 &acc = on_b ? d->b : d->a;
  Dsp1Flags &f = on_b ? d->fb : d->fa;
  const u8 c_other = on_b ? d->fa.c : d->fb.c;
  u16 p;
  switch (pselect) {
    case 0:
      p = d->data_ram[d->dp];
      break;
    case 1:
      p = idb;
      break;
    case 2:
      p = d->m;
      break;
    default:
      p = d->n;
      break;
  }
  const u16 q = acc;
  u16 r = 0;
  bool arithmetic = false, subtract = false;
  u8 carry = 0;
  switch (op) {
    case 1:
      r = p | q;
      break;
    case 2:
      r = p & q;
      break;
    case 3:
      r = p ^ q;
      break;
    case 4:
      r = u16(q - p);
      arithmetic = subtract = true;
      break;
    case 5:
      r = u16(q + p);
      arithmetic = true;
      break;
    case 6:
      r = u16(q - p - c_other);
      arithmetic = subtract = true;
      break;
    case 7:
      r = u16(q + p + c_other);
      arithmetic = true;
      break;
    case 8:
      // p takes the real operand so that the overflow and carry formulas below hold for a step of
      // one.
      p = 1;
      r = u16(q - 1);
      arithmetic = subtract = true;
      break;
    case 9:
      p = 1;
      r = u16(q + 1);
      arithmetic = true;
      break;
    case 10:
      r = u16(~q);
      break;
    case 11:
      r = u16((q & 0x8000) | q >> 1);
      carry = q & 1;
      break;
    case 12:
      r = u16(q << 1 | c_other);
      carry = q >> 15;
      break;
    case 13:
      r = u16(q << 2 | 3);
      break;
    case 14:
      r = u16(q << 4 | 15);
      break;
    default:
      r = u16(q << 8 | q >> 8);
      break;
  }
  // Both are kept because ov1 may change before s1 is worked out from its former value.
  const u8 old_ov1 = f.ov1, old_s1 = f.s1;
  f.z = (op == 13 || op == 14) ? 0 : (r == 0);
  f.s0 = r >> 15;
  if (arithmetic) {
    const u16 vec = subtract ? u16((q ^ p) & (q ^ r)) : u16((r ^ p) & (r ^ q));
    f.ov0 = vec >> 15;
    // p ^ q ^ r exposes the carry or borrow into bit 15, and the overflow bit turns it into the
    // one out: 0xFFFF + 1 gives c = 1 and ov0 = 0.
    f.c = u16(vec ^ p ^ q ^ r) >> 15;
    // A second overflow in the opposite direction cancels the first: 0x7FFF + 1 sets ov1 and s1,
    // then 0x8000 - 1 overflows with s0 = 0 and clears ov1.
    if (f.ov0) f.ov1 = old_ov1 ? (old_s1 == f.s0) : 1;
  } else {
    f.c = carry;
    f.ov0 = 0;
    f.ov1 = 0;
  }
  f.s1 = old_ov1 ? old_s1 : f.s0;
  acc = r;
}

// Flag tests come in pairs: a code asks for the flag clear, and the code two higher for it set. An
// unlisted code is never taken, so execution falls through.
bool jump_condition(const Dsp1 *d, u32 cond) {
  switch (cond) {
    case 0x080:
      return !d->fa.c;
    case 0x082:
      return d->fa.c;
    case 0x084:
      return !d->fb.c;
    case 0x086:
      return d->fb.c;
    case 0x088:
      return !d->fa.z;
    case 0x08A:
      return d->fa.z;
    case 0x08C:
      return !d->fb.z;
    case 0x08E:
      return d->fb.z;
    case 0x090:
      return !d->fa.ov0;
    case 0x092:
      return d->fa.ov0;
    case 0x094:
      return !d->fb.ov0;
    case 0x096:
      return d->fb.ov0;
    case 0x098:
      return !d->fa.ov1;
    case 0x09A:
      return d->fa.ov1;
    case 0x09C:
      return !d->fb.ov1;
    case 0x09E:
      return d->fb.ov1;
    case 0x0A0:
      return !d->fa.s0;
    case 0x0A2:
      return d->fa.s0;
    case 0x0A4:
      return !d->fb.s0;
    case 0x0A6:
      return d->fb.s0;
    case 0x0A8:
      return !d->fa.s1;
    case 0x0AA:
      return d->fa.s1;
    case 0x0AC:
      return !d->fb.s1;
    case 0x0AE:
      return d->fb.s1;
    case 0x0B0:
      return (d->dp & 0xF) == 0;
    case 0x0B1:
      return (d->dp & 0xF) != 0;
    case 0x0B2:
      return (d->dp & 0xF) == 0xF;
    case 0x0B3:
      return (d->dp & 0xF) != 0xF;
    case 0x0B4:
      return !d->siack;
    case 0x0B6:
      return d->siack;
    case 0x0B8:
      return !d->soack;
    case 0x0BA:
      return d->soack;
    case 0x0BC:
      return !d->rqm;
    case 0x0BE:
      return d->rqm;
    case 0x100:
    case 0x101:
      return true;
    default:
      return false;
  }
}

void jump(Dsp1 *d, u32 word) {
  const u32 cond = (word >> 13) & 0x1FF;
  const u16 target = (word >> 2) & 0x7FF;
  if (cond == 0x000) {
    d->pc = d->so & 0x7FF;
    return;
  }
  if (cond == 0x140 || cond == 0x141) {
    // The stack pointer wraps at 16 entries, so a seventeenth nested call overwrites the oldest
    // return address.
    d->stack[d->sp] = d->pc;
    d->sp = (d->sp + 1) & 0xF;
    d->pc = target;
    return;
  }
  if (jump_condition(d, cond)) d->pc = target;
}

}  // namespace

u16 dsp1_status_register(const Dsp1 *d) {
  // drs shows only while drc is 0; otherwise bit 12 reads as 0.
  return u16(d->rqm << 15 | d->usf1 << 14 | d->usf0 << 13 | (d->drc ? 0 : d->drs << 12) |
             d->dma << 11 | d->drc << 10 | d->soc << 9 | d->sic << 8 | d->ei << 7 | d->p1 << 1 |
             d->p0);
}

void dsp1_write_status_register(Dsp1 *d, u16 value) {
  // rqm and drs cannot be set by the program: their bits come from the current register. As that
  // view hides drs while drc is 1, a write made then stores drs as 0.
  const u16 v = u16((dsp1_status_register(d) & 0x907C) | (value & 0x6F83));
  d->p0 = v & 1;
  d->p1 = (v >> 1) & 1;
  d->ei = (v >> 7) & 1;
  d->sic = (v >> 8) & 1;
  d->soc = (v >> 9) & 1;
  d->drc = (v >> 10) & 1;
  d->dma = (v >> 11) & 1;
  d->drs = (v >> 12) & 1;
  d->usf0 = (v >> 13) & 1;
  d->usf1 = (v >> 14) & 1;
  d->rqm = (v >> 15) & 1;
}

// M and N hold the doubled signed product: 0x4000 times 0x4000 gives M = 0x2000 and N = 0. dsp1_op
// does not call this, so a K or L it writes reaches M and N at the next call here.
void dsp1_update_multiplier(Dsp1 *d) {
  const i32 p = i32(i16(d->k)) * i32(i16(d->l));
  d->m = u16(p >> 15);
  d->n = u16(u32(p) << 1);
}

void dsp1_op(Dsp1 *d, u32 word) {
  const int pselect = (word >> 20) & 3;
  const int op = (word >> 16) & 15;
  const bool on_b = (word >> 15) & 1;
  const int dpl = (word >> 13) & 3;
  const int dphm = (word >> 9) & 15;
  const bool rpdcr = (word >> 8) & 1;
  const int src = (word >> 4) & 15;
  const int dst = word & 15;
  // Read before the ALU runs, so a word that uses A as both source and accumulator passes on the
  // old A. A destination of A or B then overwrites the ALU result, while its flags stay.
  const u16 idb = read_source(d, src);
  if (op) alu(d, op, pselect, on_b, idb);
  write_destination(d, dst, idb);
  if (dst != 4) {
    u16 low = d->dp & 0xF;
    if (dpl == 1)
      low = (low + 1) & 0xF;
    else if (dpl == 2)
      low = (low - 1) & 0xF;
    else if (dpl == 3)
      low = 0;
    // The low digit steps without carrying into the high one, whose bits are flipped by dphm: 0x1F
    // with dpl 1 and dphm 2 becomes 0x30. A DP just loaded by dst 4 is left alone.
    d->dp = u16(((d->dp & 0xF0) | low) ^ (dphm << 4)) & 0xFF;
  }
  if (dst != 5 && rpdcr) d->rp = (d->rp - 1) & 0x3FF;
  // The comparison covers all bits above 21, so word must fit in 24 bits for a return to be
  // recognised.
  if ((word >> 22) == 1) {
    d->sp = (d->sp - 1) & 0xF;
    d->pc = d->stack[d->sp] & 0x7FF;
  }
}

void dsp1_execute(Dsp1 *d, u32 word) {
  switch ((word >> 22) & 3) {
    case 0:
    case 1:
      dsp1_op(d, word);
      break;
    case 2:
      jump(d, word);
      break;
    default:
      // The 16-bit constant sits in bits 6 to 21. A load goes through the same destinations as an
      // operation, side effects included, but steps no pointer.
      write_destination(d, word & 0xF, u16(word >> 6));
      break;
  }
}
