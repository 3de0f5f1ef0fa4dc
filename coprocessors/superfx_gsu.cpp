// GSU instruction set: prefixes and flags, the fetch pipeline with its code
// cache, the ROM and RAM buffers, pixel plotting through two pixel caches, and
// what every access costs in master clocks.
#include <cstring>

#include "coprocessors/superfx.h"
#include "coprocessors/superfx_internal.h"

using namespace superfx_detail;

namespace {

// Bit planes per pixel, indexed by the low two bits of SCMR; modes 1 and 2 both use four.
constexpr u8 kPlanes[4] = {2, 4, 4, 8};

inline u16 reg(const SuperFx *s, int n) {
  return s->regs[n].value;
}
// Raises modified along with the value. operand() moves R15 without raising it, so a jump stays
// distinguishable from stepping over an operand byte.
inline void set_reg(SuperFx *s, int n, u16 v) {
  s->regs[n].value = v;
  s->regs[n].modified = 1;
}
inline u16 rs(const SuperFx *s) {
  return s->regs[s->sreg].value;
}
inline void set_rd(SuperFx *s, u16 v) {
  set_reg(s, s->dreg, v);
}
inline bool alt1(const SuperFx *s) {
  return s->sfr & SFX_SFR_ALT1;
}
inline bool alt2(const SuperFx *s) {
  return s->sfr & SFX_SFR_ALT2;
}
inline void set_flag(SuperFx *s, u16 flag, bool on) {
  s->sfr = on ? u16(s->sfr | flag) : u16(s->sfr & ~flag);
}
inline bool flag(const SuperFx *s, u16 f) {
  return s->sfr & f;
}
// S is bit 15 here; instructions with a byte result set S from bit 7 themselves.
inline void set_sz(SuperFx *s, u16 r) {
  set_flag(s, SFX_SFR_S, r & 0x8000);
  set_flag(s, SFX_SFR_Z, r == 0);
}
// Ends every instruction except the prefixes and the branches.
inline void end_prefixes(SuperFx *s) {
  s->sfr &= u16(~(SFX_SFR_ALT1 | SFX_SFR_ALT2 | SFX_SFR_B));
  s->sreg = 0;
  s->dreg = 0;
}

// The operand byte that follows the opcode; R15 moves on. The byte fetched
// in its place is the next instruction, so current_pc follows it: hooks and
// debuggers see the address of the instruction about to run also after an
// instruction with operand bytes (and for a branch's delay slot).
inline u8 operand(SuperFx *s) {
  const u8 v = s->pipeline;
  s->regs[15].value++;
  s->current_pc = u32(s->pbr) << 16 | s->regs[15].value;
  s->pipeline = superfx_read_opcode(s, s->regs[15].value);
  return v;
}

// Steps exactly the clocks still owed, so the pending load has landed in rom_buffer_data on
// return; an idle buffer costs nothing. The same clocks also advance a pending RAM write.
inline void wait_rom_buffer(SuperFx *s) {
  if (s->rom_buffer_clocks) superfx_step_clocks(s, s->rom_buffer_clocks);
}
inline void wait_ram_buffer(SuperFx *s) {
  if (s->ram_buffer_clocks) superfx_step_clocks(s, s->ram_buffer_clocks);
}

// RAMBR picks bank 0x70 or 0x71 and the mask folds the address into the RAM present. With a mask
// of 0x1FFFF, bank 1 and address 0x1234 give 0x711234, then index 0x11234.
inline u32 data_index(const SuperFx *s, u16 address) {
  return (0x700000u + (u32(s->rambr) << 16) + address) & s->ram_mask;
}

// A data byte from RAM after the pending RAM write has landed.
u8 read_ram_buffer(SuperFx *s, u16 address) {
  wait_ram_buffer(s);
  return s->ram_size ? s->ram[data_index(s, address)] : 0;
}

// The high byte comes from a ^ 1, not a + 1: a word at 0x1001 takes its low byte from 0x1001 and
// its high byte from 0x1000. ram_addr keeps the address for opcode 0x90, which stores back to it.
u16 load_word(SuperFx *s, u16 a) {
  s->ram_addr = a;
  const u8 lo = read_ram_buffer(s, a);
  const u8 hi = read_ram_buffer(s, a ^ 1);
  return u16(lo | hi << 8);
}

u8 load_byte(SuperFx *s, u16 a) {
  s->ram_addr = a;
  return read_ram_buffer(s, a);
}

// The buffer holds one byte, so a caller must let the previous write land first or it is lost. RAM
// changes when superfx_step_clocks has counted these clocks down.
void put_ram_buffer(SuperFx *s, u16 a, u8 v) {
  s->ram_buffer_addr = a;
  s->ram_buffer_data = v;
  s->ram_buffer_clocks = access_clocks(s);
}

void store_word(SuperFx *s, u16 a, u16 v) {
  wait_ram_buffer(s);
  put_ram_buffer(s, a, u8(v));
  // Exactly the clocks just set for the low byte, so it lands before the high byte takes the
  // buffer. The high byte is still pending on return.
  superfx_step_clocks(s, access_clocks(s));
  put_ram_buffer(s, a ^ 1, u8(v >> 8));
}

void store_byte(SuperFx *s, u16 a, u8 v) {
  wait_ram_buffer(s);
  put_ram_buffer(s, a, v);
}

// POR bit 2 takes precedence over bit 3. With COLR 0x3C and v 0xA5, bit 2 gives 0x3A, bit 3 gives
// 0x35 and neither gives 0xA5.
void color_rule(SuperFx *s, u8 v) {
  if (s->por & 0x04)
    s->colr = u8((s->colr & 0xF0) | (v >> 4));
  else if (s->por & 0x08)
    s->colr = u8((s->colr & 0xF0) | (v & 0x0F));
  else
    s->colr = v;
}

// A high SCBR can put the screen past bank 0x71 (0xFF * 1024 already reaches 0x73FC00); such
// pixels are dropped on writing and read as 0.
bool pixel_in_ram(u32 address) {
  return (address >> 16) == 0x70 || (address >> 16) == 0x71;
}

// Whether a pixel of colour register value colr is drawn at all.
bool transparent(const SuperFx *s) {
  // POR bit 0 turns the transparency test off, so colour 0 is drawn too.
  if (s->por & 0x01) return false;
  if ((s->scmr & 3) == 3) return (s->por & 0x08) ? (s->colr & 0xF) == 0 : s->colr == 0;
  return (s->colr & 0xF) == 0;
}

// Dithering picks a nibble of COLR by the parity of x ^ y: with 0x5A, odd pixels get 5 and even
// ones 0xA. The 8-plane mode needs the whole byte and skips it.
u8 dithered(const SuperFx *s, int parity) {
  if ((s->por & 0x02) && (s->scmr & 3) != 3) return u8((parity & 1 ? s->colr >> 4 : s->colr) & 0xF);
  return s->colr;
}

// The secondary cache must reach RAM first, or its older pixels would be lost. The primary keeps
// its contents, so the caller has to clear its bitpend.
void copy_primary_to_secondary(SuperFx *s) {
  if (s->pixel_cache[1].bitpend) superfx_flush_pixel(s, 1);
  s->pixel_cache[1] = s->pixel_cache[0];
}

void plot(SuperFx *s) {
  if (widescreen_capture_active(s)) {
    widescreen_plot(s);
    return;
  }
  const u8 x = u8(reg(s, 1)), y = u8(reg(s, 2));
  if (!transparent(s)) {
    const u8 color = dithered(s, x ^ y);
    // Names a row of eight pixels: x 9, y 2 gives 2 * 32 + 1 = 65. A pixel with another offset
    // pushes the current row out.
    const u16 offset = u16(y << 5 | x >> 3);
    SuperFxPixelCache &p = s->pixel_cache[0];
    if (offset != p.offset) {
      copy_primary_to_secondary(s);
      p.offset = offset;
      p.bitpend = 0;
    }
    // Bit 7 is the leftmost pixel, matching the bit order of the plane bytes that
    // superfx_flush_pixel builds.
    const int bit = 7 - (x & 7);
    p.data[bit] = color;
    p.bitpend |= u8(1 << bit);
    // A full row moves on at once; superfx_flush_pixel can then write it without reading RAM
    // first.
    if (p.bitpend == 0xFF) {
      copy_primary_to_secondary(s);
      p.bitpend = 0;
    }
  }
  // R1 moves on for a transparent pixel as well.
  set_reg(s, 1, u16(reg(s, 1) + 1));
}

void rpix(SuperFx *s) {
  if (widescreen_capture_active(s)) {
    widescreen_rpix(s);
    return;
  }
  u16 result = 0;
  // Both caches must be in RAM before the read. The secondary goes first because it is older: if
  // both hold the same row, the primary's pixels must win.
  if (s->pixel_cache[1].bitpend) superfx_flush_pixel(s, 1);
  if (s->pixel_cache[0].bitpend) superfx_flush_pixel(s, 0);
  const u8 x = u8(reg(s, 1)), y = u8(reg(s, 2));
  const u32 row = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = kPlanes[s->scmr & 3];
  for (int p = 0; p < planes; p++) {
    // Planes come in pairs of interleaved bytes, 16 bytes per pair: planes 0 to 3 sit at row + 0,
    // 1, 16 and 17.
    const u32 a = row + (p >> 1) * 16 + (p & 1);
    superfx_step_clocks(s, access_clocks(s));
    if (pixel_in_ram(a) && s->ram_size && (s->ram[a & s->ram_mask] >> (7 - (x & 7)) & 1))
      result |= u16(1 << p);
  }
  set_rd(s, result);
  set_flag(s, SFX_SFR_S, false);
  set_flag(s, SFX_SFR_Z, result == 0);
}

void stop(SuperFx *s) {
  enhancement_stop(s);
  // CFGR bit 7 masks the interrupt: neither the status flag nor the line is raised.
  if (!(s->cfgr & 0x80)) {
    s->sfr |= SFX_SFR_IRQ;
    s->irq_line = 1;
  }
  job_log_stop(s);
  s->sfr &= u16(~SFX_SFR_GO);
  // Opcode 1 does nothing, so the byte waiting in the pipeline is harmless when the chip next
  // runs.
  s->pipeline = 1;
  s->current_pc = SUPERFX_NO_PC;
}

// OV means both operands had the same sign and the result has the other: 0x7FFF + 1 = 0x8000 sets
// it. r must be the unclipped sum, or the carry out of bit 15 is lost.
void add_flags(SuperFx *s, u16 a, u16 b, u32 r) {
  const u16 r16 = u16(r);
  set_flag(s, SFX_SFR_OV, ~(a ^ b) & (a ^ r16) & 0x8000);
  set_flag(s, SFX_SFR_CY, r > 0xFFFF);
  set_sz(s, r16);
}

// CY means no borrow, so r must be the signed difference before clipping: 3 - 5 = -2 clears CY and
// sets S. OV needs operands of different sign, as in 0x8000 - 1 = 0x7FFF.
void sub_flags(SuperFx *s, u16 a, u16 b, i32 r) {
  const u16 r16 = u16(r);
  set_flag(s, SFX_SFR_OV, (a ^ b) & (a ^ r16) & 0x8000);
  set_flag(s, SFX_SFR_CY, r >= 0);
  set_sz(s, r16);
}

// S == OV means the last subtraction was signed greater or equal, even when it overflowed. The
// caller passes 0x05 to 0x0F, so default is 0x0F.
bool branch_taken(const SuperFx *s, u8 opcode) {
  const bool sf = flag(s, SFX_SFR_S), ov = flag(s, SFX_SFR_OV);
  switch (opcode) {
    case 0x05:
      return true;
    case 0x06:
      return sf == ov;
    case 0x07:
      return sf != ov;
    case 0x08:
      return !flag(s, SFX_SFR_Z);
    case 0x09:
      return flag(s, SFX_SFR_Z);
    case 0x0A:
      return !sf;
    case 0x0B:
      return sf;
    case 0x0C:
      return !flag(s, SFX_SFR_CY);
    case 0x0D:
      return flag(s, SFX_SFR_CY);
    case 0x0E:
      return !ov;
    default:
      return ov;
  }
}

}  // namespace

// Passes n clocks: both buffers count down side by side, and one that runs out completes its
// access here. Other code must go through this function to spend time, or pending accesses would
// not land.
void superfx_step_clocks(SuperFx *s, u32 n) {
  if (s->rom_buffer_clocks) {
    if (n >= s->rom_buffer_clocks) {
      s->rom_buffer_clocks = 0;
      s->sfr &= u16(~SFX_SFR_R);
      // The bank and R14 are read when the load completes, not when it started, so changing ROMBR
      // while a load is pending would change the byte fetched.
      s->rom_buffer_data = superfx_bus_read(s, u32(s->rombr) << 16 | reg(s, 14));
    } else {
      s->rom_buffer_clocks -= n;
    }
  }
  if (s->ram_buffer_clocks) {
    if (n >= s->ram_buffer_clocks) {
      s->ram_buffer_clocks = 0;
      if (s->ram_size) s->ram[data_index(s, s->ram_buffer_addr)] = s->ram_buffer_data;
    } else {
      s->ram_buffer_clocks -= n;
    }
  }
  // The budget may go below zero, since an access is charged whole.
  s->budget -= i64(n);
}

u8 superfx_bus_read(const SuperFx *s, u32 a) {
  const u32 bank = (a >> 16) & 0xFF;
  if (bank <= 0x3F) {
    if (!s->rom_size) return 0;
    // Banks 0x00 to 0x3F show ROM in 32 KiB pieces, ignoring address bit 15: 0x018000 becomes
    // offset 0x8000. Banks 0x40 to 0x5F below are linear.
    return s->rom[((bank & 0x3F) << 15 | (a & 0x7FFF)) & s->rom_mask];
  }
  if (bank <= 0x5F) return s->rom_size ? s->rom[a & s->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return s->ram_size ? s->ram[a & s->ram_mask] : 0;
  return 0;
}

// The cache covers the 512 bytes from CBR in 32 lines of 16. An address below CBR wraps to a large
// d and so counts as outside.
u8 superfx_read_opcode(SuperFx *s, u16 address) {
  const u16 d = u16(address - s->cbr);
  if (d < 512) {
    if (s->cache_valid[d >> 4]) {
      superfx_step_clocks(s, cache_clocks(s));
      return s->cache[d];
    }
    // A miss loads the whole line and pays 16 memory accesses, 80 clocks at the fast clock. With
    // CBR 0x8000, address 0x8023 fills cache bytes 0x20 to 0x2F from 0x8020 and returns byte 0x23.
    const u16 line = u16(d & ~0xF);
    const u16 from = u16((s->cbr + line) & 0xFFF0);
    for (int i = 0; i < 16; i++) {
      superfx_step_clocks(s, access_clocks(s));
      s->cache[line + i] = superfx_bus_read(s, u32(s->pbr) << 16 | u16(from + i));
    }
    s->cache_valid[d >> 4] = 1;
    return s->cache[d];
  }
  // An uncached fetch shares the memory with the buffer on that side, so it first waits for the
  // pending access there: ROM for banks below 0x60, RAM above.
  if (s->pbr < 0x60)
    wait_rom_buffer(s);
  else
    wait_ram_buffer(s);
  superfx_step_clocks(s, access_clocks(s));
  return superfx_bus_read(s, u32(s->pbr) << 16 | address);
}

// Tiles run down the columns, 16, 20 or 24 per column by height; height 3 or POR bit 4 selects the
// layout of four 16 by 16 tile blocks instead. With 4 planes, height 0, SCBR 0, x 17 and y 10, the
// tile is 1 + 2 * 16 = 33 and the address 0x700000 + 33 * 32 + 2 * 2 = 0x700424.
u32 superfx_pixel_address(u8 scbr, u8 scmr, u8 por, u8 x, u8 y) {
  const u32 planes = kPlanes[scmr & 3];
  const int height = ((scmr >> 5) & 1) << 1 | ((scmr >> 2) & 1);
  u32 ch;
  if ((por & 0x10) || height == 3) {
    ch = u32(((y >> 3) & 0xF) << 4 | ((x >> 3) & 0xF) | ((x >> 7) & 1) << 8 | ((y >> 7) & 1) << 9);
  } else {
    static constexpr u32 kColumn[3] = {16, 20, 24};
    ch = u32(y >> 3) + u32(x >> 3) * kColumn[height];
  }
  return 0x700000u + u32(scbr) * 1024 + ch * planes * 8 + u32(y & 7) * 2;
}

// Turns eight colour values into plane bytes. Address and depth come from the registers as they
// stand now, not as they were when the pixels were plotted.
void superfx_flush_pixel(SuperFx *s, int which) {
  SuperFxPixelCache &c = s->pixel_cache[which];
  if (!c.bitpend) return;
  const u8 x = u8((c.offset & 0x1F) << 3);
  const u8 y = u8(c.offset >> 5);
  const u32 row = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = kPlanes[s->scmr & 3];
  const u32 cost = access_clocks(s);
  for (int p = 0; p < planes; p++) {
    u8 plane = 0;
    for (int k = 0; k < 8; k++) plane |= u8(((c.data[k] >> p) & 1) << k);
    const u32 a = row + (p >> 1) * 16 + (p & 1);
    const bool in_ram = pixel_in_ram(a) && s->ram_size;
    // A partial row must keep the pixels not plotted, so each plane byte is read and merged first.
    // That doubles the cost: four planes at the fast clock take 40 clocks instead of 20.
    if (c.bitpend != 0xFF) {
      superfx_step_clocks(s, cost);
      const u8 old = in_ram ? s->ram[a & s->ram_mask] : 0;
      plane = u8((plane & c.bitpend) | (old & ~c.bitpend));
    }
    superfx_step_clocks(s, cost);
    if (in_ram) s->ram[a & s->ram_mask] = plane;
  }
  c.bitpend = 0;
}

// Executes one opcode whose successor is already in the pipeline, with R15 at that successor's
// address. Prefixes return early to keep their state for the next opcode; other instructions
// finish through end_prefixes, apart from the branches.
void superfx_instruction(SuperFx *s, u8 op) {
  const int n = op & 15;
  switch (op >> 4) {
    case 0x0:
      if (op >= 0x05) {
        // Read even when the branch is not taken, since R15 must pass it. The displacement counts
        // from the byte after it: with that byte at 0x8002, a displacement of 0x10 leads to
        // 0x8012.
        const i8 disp = i8(operand(s));
        if (branch_taken(s, op)) set_reg(s, 15, u16(reg(s, 15) + disp));
        return;  // branches keep the prefixes
      }
      switch (op) {
        case 0x00:
          stop(s);
          break;
        case 0x01:
          break;
        case 0x02:
          // An unchanged base keeps the cached lines, so a loop that runs this again does not
          // reload its code.
          if ((reg(s, 15) & 0xFFF0) != s->cbr) {
            s->cbr = reg(s, 15) & 0xFFF0;
            invalidate_cache(s);
          }
          break;
        case 0x03: {
          const u16 v = rs(s);
          const u16 r = v >> 1;
          set_rd(s, r);
          set_flag(s, SFX_SFR_CY, v & 1);
          set_sz(s, r);
          break;
        }
        case 0x04: {
          const u16 v = rs(s);
          // The old carry enters bit 0 here, before bit 15 of the source replaces it below.
          const u16 r = u16(v << 1 | (flag(s, SFX_SFR_CY) ? 1 : 0));
          set_rd(s, r);
          set_flag(s, SFX_SFR_CY, v & 0x8000);
          set_sz(s, r);
          break;
        }
      }
      end_prefixes(s);
      return;
    case 0x1:
      // After opcode 0x2n the same byte is a register move, which leaves the flags alone;
      // otherwise it just selects the destination.
      if (s->sfr & SFX_SFR_B) {
        set_reg(s, n, rs(s));
        end_prefixes(s);
      } else {
        s->dreg = u8(n);
      }
      return;
    case 0x2:
      s->sreg = s->dreg = u8(n);
      s->sfr |= SFX_SFR_B;
      return;
    case 0x3:
      if (n <= 11) {
        if (alt1(s))
          store_byte(s, reg(s, n), u8(rs(s)));
        else
          store_word(s, reg(s, n), rs(s));
        s->ram_addr = reg(s, n);
      } else if (n == 12) {
        // Loop step: R12 counts down and R13 holds the target. Starting from 0, R12 wraps to
        // 0xFFFF and the jump is taken.
        const u16 r = u16(reg(s, 12) - 1);
        set_reg(s, 12, r);
        set_sz(s, r);
        if (r != 0) set_reg(s, 15, reg(s, 13));
      } else {
        // ALT1, ALT2, ALT3: the prefixes keep each other and clear B.
        s->sfr &= u16(~SFX_SFR_B);
        if (n == 13 || n == 15) s->sfr |= SFX_SFR_ALT1;
        if (n == 14 || n == 15) s->sfr |= SFX_SFR_ALT2;
        return;
      }
      end_prefixes(s);
      return;
    case 0x4:
      if (n <= 11) {
        set_rd(s, alt1(s) ? load_byte(s, reg(s, n)) : load_word(s, reg(s, n)));
      } else if (n == 12) {
        if (alt1(s))
          rpix(s);
        else
          plot(s);
      } else if (n == 13) {
        const u16 v = rs(s);
        const u16 r = u16(v >> 8 | v << 8);
        set_rd(s, r);
        set_sz(s, r);
      } else if (n == 14) {
        if (alt1(s))
          s->por = rs(s) & 0x1F;
        else
          color_rule(s, u8(rs(s)));
      } else {
        const u16 r = u16(~rs(s));
        set_rd(s, r);
        set_sz(s, r);
      }
      end_prefixes(s);
      return;
    case 0x5: {
      // ALT2 replaces the register by the number n and ALT1 adds the carry; both may apply
      // together. 0xFFFF + 1 gives 0 with CY and Z set.
      const u16 a = rs(s);
      const u16 b = alt2(s) ? u16(n) : reg(s, n);
      const u32 r = u32(a) + b + (alt1(s) && flag(s, SFX_SFR_CY) ? 1 : 0);
      set_rd(s, u16(r));
      add_flags(s, a, b, r);
      end_prefixes(s);
      return;
    }
    case 0x6: {
      const u16 a = rs(s);
      // Both prefixes together mean compare: a register operand, no borrow, and flags without a
      // result.
      const bool cmp = alt1(s) && alt2(s);
      const u16 b = (alt2(s) && !cmp) ? u16(n) : reg(s, n);
      const int borrow = (alt1(s) && !cmp && !flag(s, SFX_SFR_CY)) ? 1 : 0;
      const i32 r = i32(a) - i32(b) - borrow;
      if (!cmp) set_rd(s, u16(r));
      sub_flags(s, a, b, r);
      end_prefixes(s);
      return;
    }
    case 0x7: {
      if (n == 0) {
        // Joins the high bytes of R7 and R8. The flags test the top bits of both bytes, and Z is
        // set when the masked bits are not zero: 0x1200 sets Z but leaves CY, S and OV clear.
        const u16 r = u16((reg(s, 7) & 0xFF00) | reg(s, 8) >> 8);
        set_rd(s, r);
        set_flag(s, SFX_SFR_OV, r & 0xC0C0);
        set_flag(s, SFX_SFR_S, r & 0x8080);
        set_flag(s, SFX_SFR_CY, r & 0xE0E0);
        set_flag(s, SFX_SFR_Z, r & 0xF0F0);
      } else {
        const u16 b = alt2(s) ? u16(n) : reg(s, n);
        const u16 r = alt1(s) ? u16(rs(s) & ~b) : u16(rs(s) & b);
        set_rd(s, r);
        set_sz(s, r);
      }
      end_prefixes(s);
      return;
    }
    case 0x8: {
      const u16 b = alt2(s) ? u16(n) : reg(s, n);
      u16 r;
      if (alt1(s))
        r = u16(u8(rs(s)) * u8(b));
      else
        r = u16(i8(rs(s)) * i8(b));
      set_rd(s, r);
      set_sz(s, r);
      // The extra clocks fall away when CFGR bit 5 selects the fast multiplier.
      if (!(s->cfgr & 0x20)) superfx_step_clocks(s, cache_clocks(s));
      end_prefixes(s);
      return;
    }
    case 0x9:
      if (n == 0) {
        store_word(s, s->ram_addr, rs(s));
      } else if (n <= 4) {
        set_reg(s, 11, u16(reg(s, 15) + n));
      } else if (n == 5) {
        const u16 r = u16(i16(i8(rs(s))));
        set_rd(s, r);
        set_sz(s, r);
      } else if (n == 6) {
        const u16 v = rs(s);
        // The arithmetic shift rounds down, so -3 becomes -2; with ALT1, -1 gives 0 instead of
        // staying -1.
        const u16 r = (alt1(s) && v == 0xFFFF) ? 0 : u16(i16(v) >> 1);
        set_rd(s, r);
        set_flag(s, SFX_SFR_CY, v & 1);
        set_sz(s, r);
      } else if (n == 7) {
        const u16 v = rs(s);
        const u16 r = u16((flag(s, SFX_SFR_CY) ? 0x8000 : 0) | v >> 1);
        set_rd(s, r);
        set_flag(s, SFX_SFR_CY, v & 1);
        set_sz(s, r);
      } else if (n <= 13) {
        if (alt1(s)) {
          // A far jump changes the code bank, and cache lines carry no bank of their own, so they
          // have to be dropped.
          s->pbr = reg(s, n) & 0x7F;
          set_reg(s, 15, rs(s));
          s->cbr = rs(s) & 0xFFF0;
          invalidate_cache(s);
        } else {
          set_reg(s, 15, reg(s, n));
        }
      } else if (n == 14) {
        const u16 r = rs(s) & 0xFF;
        set_rd(s, r);
        set_flag(s, SFX_SFR_S, r & 0x80);
        set_flag(s, SFX_SFR_Z, r == 0);
      } else {
        const u32 p = u32(i32(i16(rs(s))) * i32(i16(reg(s, 6))));
        // R4 takes the low half before the destination is written, so a destination of R4 ends up
        // with the high half. CY keeps bit 15 of the product.
        if (alt1(s)) set_reg(s, 4, u16(p));
        set_rd(s, u16(p >> 16));
        set_flag(s, SFX_SFR_CY, p & 0x8000);
        set_sz(s, u16(p >> 16));
        // 3 or 7 extra clocks at the fast clock, doubled to 6 or 14 at the slow one.
        const u32 extra = (s->cfgr & 0x20) ? 3 : 7;
        superfx_step_clocks(s, s->clsr ? extra : extra * 2);
      }
      end_prefixes(s);
      return;
    case 0xA: {
      // The byte is a word index for RAM but a signed number otherwise: 0x80 means address 0x100
      // or the value 0xFF80. ALT1 wins when both prefixes are set.
      const u8 imm = operand(s);
      if (alt2(s) && !alt1(s)) {
        store_word(s, u16(imm << 1), reg(s, n));
        s->ram_addr = u16(imm << 1);
      } else if (alt1(s)) {
        set_reg(s, n, load_word(s, u16(imm << 1)));
      } else {
        set_reg(s, n, u16(i16(i8(imm))));
      }
      end_prefixes(s);
      return;
    }
    case 0xB:
      // After opcode 0x2n this is a move that sets flags, with OV taken from bit 7; otherwise it
      // selects the source.
      if (s->sfr & SFX_SFR_B) {
        const u16 v = reg(s, n);
        set_rd(s, v);
        set_flag(s, SFX_SFR_OV, v & 0x80);
        set_sz(s, v);
        end_prefixes(s);
      } else {
        s->sreg = u8(n);
      }
      return;
    case 0xC: {
      u16 r;
      if (n == 0) {
        r = rs(s) >> 8;
        set_rd(s, r);
        set_flag(s, SFX_SFR_S, r & 0x80);
        set_flag(s, SFX_SFR_Z, r == 0);
      } else {
        const u16 b = alt2(s) ? u16(n) : reg(s, n);
        r = alt1(s) ? u16(rs(s) ^ b) : u16(rs(s) | b);
        set_rd(s, r);
        set_sz(s, r);
      }
      end_prefixes(s);
      return;
    }
    case 0xD:
      if (n <= 14) {
        const u16 r = u16(reg(s, n) + 1);
        set_reg(s, n, r);
        set_sz(s, r);
      } else if (alt2(s)) {
        if (alt1(s)) {
          // The pending load reads ROMBR when it lands, so it must finish under the old bank. The
          // RAMBR change below waits for the pending write for the same reason.
          wait_rom_buffer(s);
          s->rombr = rs(s) & 0x7F;
        } else {
          wait_ram_buffer(s);
          s->rambr = rs(s) & 1;
        }
      } else {
        wait_rom_buffer(s);
        color_rule(s, s->rom_buffer_data);
      }
      end_prefixes(s);
      return;
    case 0xE:
      if (n <= 14) {
        const u16 r = u16(reg(s, n) - 1);
        set_reg(s, n, r);
        set_sz(s, r);
      } else {
        wait_rom_buffer(s);
        const u8 d = s->rom_buffer_data;
        const u16 v = rs(s);
        u16 r;
        // With buffer byte 0x85 and source 0x1234, both prefixes give 0xFF85, ALT1 gives 0x8534,
        // ALT2 gives 0x1285 and none gives 0x0085. The flags stay as they were.
        if (alt1(s) && alt2(s))
          r = u16(i16(i8(d)));
        else if (alt1(s))
          r = u16(d << 8 | (v & 0xFF));
        else if (alt2(s))
          r = u16((v & 0xFF00) | d);
        else
          r = d;
        set_rd(s, r);
      }
      end_prefixes(s);
      return;
    default: {
      // Low byte first. Both operands are taken before register n is read or written, so a load
      // into R15 is not disturbed by their increments.
      const u8 lo = operand(s);
      const u8 hi = operand(s);
      const u16 word = u16(lo | hi << 8);
      if (alt2(s) && !alt1(s)) {
        store_word(s, word, reg(s, n));
        s->ram_addr = word;
      } else if (alt1(s)) {
        set_reg(s, n, load_word(s, word));
      } else {
        set_reg(s, n, word);
      }
      end_prefixes(s);
      return;
    }
  }
}
