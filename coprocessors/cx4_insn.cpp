// HG51B S169 instruction set as the Cx4 runs it: the register file with its
// constants, the flag rules, data-RAM folding and the data-ROM read.
#include <cstdio>

#include "coprocessors/cx4.h"

namespace {

// Executes one 16-bit word: the top six bits choose the group, and the group decides how the rest
// is read. Operands come through cx4_read_register, where reading 0x2E or 0x2F starts a bus
// transfer, so an operand must be read just once. The transfer ends later inside cx4_step, which
// also charges the extra cycles of jumps, returns and skips. The caller has already moved PC on
// and paid the first cycle.
constexpr u32 kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
constexpr int kShift[4] = {0, 1, 8, 16};

inline u32 fold(u32 o) {
  // Keeps a 12-bit offset inside the 3 KiB of RAM: 0xC00 becomes 0x800 and 0xFFF becomes 0xBFF.
  return o > 0xBFF ? o - 0x400 : o;
}

inline i64 sext24(u32 v) {
  // Moves bit 23 to the sign bit and back, so 0xFFFFFF becomes -1.
  return i64(i32(v << 8) >> 8);
}

void set_nz(Cx4 *c, u32 r) {
  c->n = (r >> 23) & 1;
  c->z = (r & 0xFFFFFF) == 0;
}

u32 add_flags(Cx4 *c, u32 x, u32 y) {
  // Both operands must be within 24 bits; the sum then fits in 25, and carry is simply a value
  // above 0xFFFFFF. 0x7FFFFF + 1 gives 0x800000 with N and V set.
  const u32 z = x + y;
  c->n = (z >> 23) & 1;
  c->z = (z & 0xFFFFFF) == 0;
  c->c = z > 0xFFFFFF;
  c->v = ((~(x ^ y) & (x ^ z)) >> 23) & 1;
  return z & 0xFFFFFF;
}

// Minuend m, subtrahend t. V uses the addition's expression, as the chip
// does, not the usual (m ^ t) & (m ^ z).
u32 sub_flags(Cx4 *c, u32 m, u32 t) {
  const u32 z = m - t;
  c->n = (z >> 23) & 1;
  c->z = (z & 0xFFFFFF) == 0;
  // C means no borrow: 5 - 3 sets it, while 3 - 5 gives 0xFFFFFE and clears it.
  c->c = m >= t;
  c->v = ((~(m ^ t) & (m ^ z)) >> 23) & 1;
  return z & 0xFFFFFF;
}

// Starts one direction only: a transfer of the other direction still pending
// completes with it (the read first, so a write then stores the byte read).
void start_bus(Cx4 *c, bool write, u32 wait) {
  c->bus_enable = 1;
  if (write)
    c->bus_writing = 1;
  else
    c->bus_reading = 1;
  c->bus_pending = u8(wait + 1);
  // The address is taken now, so MAR may change while the transfer is pending.
  c->bus_address = c->mar;
}

void jump(Cx4 *c, u16 w) {
  // Bit 9 makes the jump a far one, to the page number in P. The page itself is loaded when the
  // next instruction is fetched.
  if ((w >> 9) & 1) c->pb = c->p;
  c->pc = u8(w);
  cx4_step(c, 2);
}

void call(Cx4 *c, u16 w) {
  // The stack holds eight entries; a ninth nested call silently pushes out the oldest.
  for (int k = 7; k > 0; k--) c->stack[k] = c->stack[k - 1];
  // PC already points past the call, so this is the return address.
  c->stack[0] = (u32(c->pb) << 8 | c->pc) & 0x7FFFFF;
  jump(c, w);
}

void rdrom(Cx4 *c, u32 i) {
  // Ten bits index the table, so callers may pass all of A or the whole instruction word.
  i &= 0x3FF;
  c->rdrom_reads++;
  c->rdrom_map[i >> 3] |= u8(1 << (i & 7));
  c->rdrom_blocks[i >> 8]++;
  if (!c->rdrom_range_valid) {
    c->rdrom_low = c->rdrom_high = i;
    c->rdrom_range_valid = 1;
  } else {
    if (i < c->rdrom_low) c->rdrom_low = i;
    if (i > c->rdrom_high) c->rdrom_high = i;
  }
  if (!c->data_rom_ready && !c->rdrom_warned) {
    c->rdrom_warned = 1;
    fputs(
        "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
        "[cx4] every result derived from it will be wrong (reading zeros).\n"
        "[cx4] Call cx4_load_firmware() during cartridge initialization.\n",
        stderr);
  }
  c->rom_latch = c->data_rom[i] & 0xFFFFFF;
}

bool flag_of(const Cx4 *c, int which) {
  // Order Z, C, N, V, which the conditional jumps and calls rely on when they subtract their first
  // group number.
  switch (which) {
    case 0:
      return c->z;
    case 1:
      return c->c;
    case 2:
      return c->n;
    default:
      return c->v;
  }
}

u32 shift_count(const Cx4 *c, u16 w, bool reg_form) {
  // Counts run from 0 to 31. The cast is needed because a register read can start a bus transfer.
  return (reg_form ? cx4_read_register(const_cast<Cx4 *>(c), w & 0x7F) : w) & 0x1F;
}

}  // namespace

u32 cx4_read_register(Cx4 *c, int r) {
  switch (r) {
    case 0x01:
      return u32(c->product >> 24) & 0xFFFFFF;
    case 0x02:
      return u32(c->product) & 0xFFFFFF;
    case 0x03:
      return c->mdr;
    case 0x08:
      return c->rom_latch;
    case 0x0C:
      return c->ram_latch;
    case 0x13:
      return c->mar;
    case 0x1C:
      return c->dpr;
    case 0x20:
      return c->pc;
    case 0x28:
      return c->p;
    case 0x2E:
      // Returns 0 at once; the byte reaches mdr when the wait is over.
      start_bus(c, false, c->rom_wait);
      return 0;
    case 0x2F:
      start_bus(c, false, c->ram_wait);
      return 0;
    default:
      if (r >= 0x50 && r <= 0x5F) return kConstants[r & 0xF];
      if (r >= 0x60 && r <= 0x7F) return c->gpr[r & 0xF];
      return 0;
  }
}

void cx4_write_register(Cx4 *c, int r, u32 v) {
  v &= 0xFFFFFF;
  switch (r) {
    case 0x01:
      c->product = (c->product & 0xFFFFFF) | u64(v) << 24;
      break;
    case 0x02:
      c->product = (c->product & 0xFFFFFF000000ull) | v;
      break;
    case 0x03:
      c->mdr = v;
      break;
    case 0x08:
      c->rom_latch = v;
      break;
    case 0x0C:
      c->ram_latch = v;
      break;
    case 0x13:
      c->mar = v;
      break;
    case 0x1C:
      c->dpr = v;
      break;
    case 0x20:
      c->pc = u8(v);
      break;
    case 0x28:
      c->p = u16(v & 0x7FFF);
      break;
    case 0x2E:
      // The byte stored is the low byte of mdr at the end of the wait, so a program must leave mdr
      // alone until then.
      start_bus(c, true, c->rom_wait);
      break;
    case 0x2F:
      start_bus(c, true, c->ram_wait);
      break;
    default:
      if (r >= 0x60 && r <= 0x7F) c->gpr[r & 0xF] = v;
      break;
  }
}

void cx4_execute(Cx4 *c, u16 w) {
  const int group = w >> 10;
  const int sel = w >> 8;
  const u32 imm = w & 0xFF;
  const int reg = w & 0x7F;
  // Bits 8 and 9 shift A left by 0, 1, 8 or 16 first: A = 0x012345 with selector 2 gives 0x234500.
  const u32 x = (c->a << kShift[(w >> 8) & 3]) & 0xFFFFFF;
  switch (group) {
    case 0x02:
      jump(c, w);
      break;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      if (flag_of(c, group - 0x03)) jump(c, w);
      break;
    case 0x07:
      // Steps exactly the cycles still pending, which completes the transfer.
      if (c->bus_enable) cx4_step(c, c->bus_pending);
      break;
    case 0x09:
      if (sel >= 0x24 && sel <= 0x27) {
        static constexpr int kSkipFlag[4] = {3, 1, 0, 2};  // V, C, Z, N
        // Bit 0 is the wanted flag value: word 0x2501 skips the next instruction when C is set.
        if (flag_of(c, kSkipFlag[sel - 0x24]) == bool(w & 1)) {
          // Goes through the page logic, so a skip at the end of a page moves to the next one or
          // halts.
          cx4_advance_pc(c);
          cx4_step(c, 1);
        }
      }
      break;
    case 0x0A:
      call(c, w);
      break;
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
      if (flag_of(c, group - 0x0B)) call(c, w);
      break;
    case 0x0F:
      c->pc = u8(c->stack[0]);
      c->pb = u16((c->stack[0] >> 8) & 0x7FFF);
      for (int k = 0; k < 7; k++) c->stack[k] = c->stack[k + 1];
      c->stack[7] = 0;
      cx4_step(c, 2);
      break;
    case 0x10:
      c->mar = (c->mar + 1) & 0xFFFFFF;
      break;
    case 0x12:
      // Groups 0x12 to 0x15 only compare: the difference is dropped and the flags stay. The first
      // two subtract x from the operand, the last two the operand from x.
      sub_flags(c, cx4_read_register(c, reg), x);
      break;
    case 0x13:
      sub_flags(c, imm, x);
      break;
    case 0x14:
      sub_flags(c, x, cx4_read_register(c, reg));
      break;
    case 0x15:
      sub_flags(c, x, imm);
      break;
    case 0x16:
      if (sel == 0x59 || sel == 0x5A) {
        const int bits = sel == 0x59 ? 8 : 16;
        const u32 sign = 1u << (bits - 1);
        u32 v = c->a & ((1u << bits) - 1);
        // Fills the bits above the sign: the low byte 0x80 becomes 0xFFFF80.
        if (v & sign) v |= 0xFFFFFF & ~((1u << bits) - 1);
        c->a = v;
        c->n = (v & sign) ? 1 : 0;
        c->z = v == 0;
      }
      break;
    case 0x18:
      if (sel == 0x60)
        c->a = cx4_read_register(c, reg);
      else if (sel == 0x61)
        c->mdr = cx4_read_register(c, reg);
      else if (sel == 0x62)
        c->mar = cx4_read_register(c, reg);
      else if (sel == 0x63)
        c->p = u16(c->gpr[w & 0xF] & 0x7FFF);
      break;
    case 0x19:
      if (sel == 0x64)
        c->a = imm;
      else if (sel == 0x65)
        c->mdr = imm;
      else if (sel == 0x66)
        c->mar = imm;
      else
        c->p = u16(imm);
      break;
    case 0x1A:
    case 0x1B:
      // Selector 0 to 2 names the byte of ram_latch to load; the other two bytes keep their
      // values, and selector 3 does nothing.
      if ((sel & 3) != 3) {
        const u32 o = group == 0x1A ? (c->a & 0xFFF) : ((c->dpr + imm) & 0xFFF);
        const int byte = sel & 3;
        c->ram_latch = (c->ram_latch & ~(0xFFu << (8 * byte))) | u32(c->ram[fold(o)]) << (8 * byte);
      }
      break;
    case 0x1C:
      rdrom(c, c->a);
      break;
    case 0x1D:
      rdrom(c, w);
      break;
    case 0x1F:
      // Two words build a full P: 0x7C34 then 0x7D12 give 0x1234.
      if (sel == 0x7C)
        c->p = u16((c->p & 0x7F00) | imm);
      else if (sel == 0x7D)
        c->p = u16(((imm & 0x7F) << 8) | (c->p & 0xFF));
      break;
    case 0x20:
      c->a = add_flags(c, x, cx4_read_register(c, reg));
      break;
    case 0x21:
      c->a = add_flags(c, x, imm);
      break;
    case 0x22:
      c->a = sub_flags(c, cx4_read_register(c, reg), x);
      break;
    case 0x23:
      c->a = sub_flags(c, imm, x);
      break;
    case 0x24:
      c->a = sub_flags(c, x, cx4_read_register(c, reg));
      break;
    case 0x25:
      c->a = sub_flags(c, x, imm);
      break;
    case 0x26:
      // Signed product cut to 48 bits, with flags untouched: 0xFFFFFF times 2 gives
      // 0xFFFFFFFFFFFE.
      c->product = u64(sext24(c->a) * sext24(cx4_read_register(c, reg))) & 0xFFFFFFFFFFFFull;
      break;
    case 0x27:
      // The immediate is unsigned, 0 to 255, while A is signed.
      c->product = u64(i64(imm) * sext24(c->a)) & 0xFFFFFFFFFFFFull;
      break;
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F: {
      // Odd groups take the immediate, even ones the register.
      const u32 y = (group & 1) ? imm : cx4_read_register(c, reg);
      u32 r;
      switch (group >> 1) {
        case 0x14:
          r = ~(x ^ y);
          break;
        case 0x15:
          r = x ^ y;
          break;
        case 0x16:
          r = x & y;
          break;
        default:
          r = x | y;
          break;
      }
      c->a = r & 0xFFFFFF;
      set_nz(c, c->a);
      break;
    }
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37: {
      const u32 n = shift_count(c, w, !(group & 1));
      const u32 a = c->a;
      switch (group >> 1) {
        case 0x18:
          c->a = n > 24 ? a : a >> n;
          break;
        case 0x19:
          // A count of 24 leaves only copies of the sign bit; counts above 24 leave A as it was,
          // here and in the plain shifts.
          if (n > 24)
            c->a = a;
          else if (n == 24)
            c->a = (a & 0x800000) ? 0xFFFFFF : 0;
          else
            c->a = u32(sext24(a) >> n) & 0xFFFFFF;
          break;
        case 0x1A:
          // Rotates within 24 bits, so 0x000001 by 1 gives 0x800000. The guard also keeps 24 - n
          // from going negative.
          if (n == 0 || n >= 24)
            c->a = a;
          else
            c->a = ((a >> n) | (a << (24 - n))) & 0xFFFFFF;
          break;
        default:
          c->a = n > 24 ? a : (a << n) & 0xFFFFFF;
          break;
      }
      set_nz(c, c->a);
      break;
    }
    case 0x38:
      // Writing register 0x2E or 0x2F here starts a bus write.
      if (sel == 0xE0)
        cx4_write_register(c, reg, c->a);
      else if (sel == 0xE1)
        cx4_write_register(c, reg, c->mdr);
      break;
    case 0x3A:
    case 0x3B:
      if ((sel & 3) != 3) {
        const u32 o = group == 0x3A ? (c->a & 0xFFF) : ((c->dpr + imm) & 0xFFF);
        c->ram[fold(o)] = u8(c->ram_latch >> (8 * (sel & 3)));
      }
      break;
    case 0x3C: {
      const u32 t = c->a;
      c->a = c->gpr[w & 0xF];
      c->gpr[w & 0xF] = t;
      break;
    }
    case 0x3E:
      c->a = 0;
      c->p = 0;
      c->ram_latch = 0;
      c->dpr = 0;
      break;
    case 0x3F:
      cx4_halt(c);
      break;
    // Any other group does nothing beyond the cycle already paid.
    default:
      break;
  }
}
