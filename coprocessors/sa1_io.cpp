// SA-1 registers ($2200-$23FF) and the units they drive: DMA, the two kinds
// of character conversion, the arithmetic unit and the variable-length bit
// reader.
#include <cstring>

#include "coprocessors/sa1_internal.h"
#include "interp816/interp816.h"

// Decodes register accesses from both processors and carries out the work they trigger. Many
// writes just store fields in Sa1Regs, but some act at once: releasing reset starts the core, the
// high byte of MB runs the arithmetic, and a byte of DDA starts a DMA, so operands and settings
// must be written before the trigger. Both processors reach the conversion and DMA address
// registers through sa1_io_write_shared. Type-2 conversion works row by row as BRF fills, while
// type-1 is only armed by a write and does its work during later S-CPU reads; both leave their
// characters in I-RAM.
static inline void set_lo(u16 &reg, u8 v) {
  reg = u16((reg & 0xFF00) | v);
}
static inline void set_hi(u16 &reg, u8 v) {
  reg = u16((reg & 0x00FF) | v << 8);
}
// `index` is 0 to 2, and the result stays within 24 bits: byte 1 of 0x123456 replaced by 0xAB
// gives 0x12AB56.
static inline void set_byte24(u32 &reg, int index, u8 v) {
  const int shift = index * 8;
  reg = (reg & ~(0xFFu << shift) & 0xFFFFFF) | u32(v) << shift;
}

// ---------------------------------------------------------------------------
// S-CPU side.

// CCNT with bit 5 clear while RESB is set starts the SA-1 at CRV.
static void start_core(Sa1 *sa1) {
  Interp816 *c = sa1->core;
  interp816_reset(c);
  // Set after interp816_reset so that CRV decides where execution begins. CRV must therefore be
  // written before reset is released.
  c->PC = sa1->r.crv;
  c->PB = 0;
  c->DB = 0;
  c->waiting = 0;
  c->stopped = 0;
  // The SA-1 cannot write I-RAM until its program opens pages.
  sa1->r.ciwp = 0;
}

static void write_ccnt(Sa1 *sa1, u8 v) {
  Sa1Regs &r = sa1->r;
  // Compares the old reset state with the new bit, so it has to precede the update of resb.
  // Writing 0x20 and then 0x00 starts the core once; another 0x00 does not restart it.
  if (r.resb && !(v & 0x20)) start_core(sa1);
  r.ccnt7 = (v >> 7) & 1;
  r.rdyb = (v >> 6) & 1;
  r.resb = (v >> 5) & 1;
  r.ccnt4 = (v >> 4) & 1;
  r.smeg = v & 0x0F;
  // A one raises the request and a zero leaves it pending; the SA-1 withdraws it through $220B.
  if (v & 0x80) r.cfr_sirq = 1;
  if (v & 0x10) {
    // Sampled before the flag changes, so that sa1_nmi_update can tell a newly arisen condition
    // from one that already held.
    const bool held = sa1_nmi_condition(sa1);
    r.cfr_nmi = 1;
    sa1_nmi_update(sa1, held);
  }
}

u8 sa1_cpu_io_read(Sa1 *sa1, u16 addr, u8 open_bus) {
  if (addr != 0x2300) return open_bus;
  const Sa1Regs &r = sa1->r;
  // With message 5, ivsw and sfr_irq set, the result is 0x05 | 0x40 | 0x80 = 0xC5.
  return u8(r.cmeg | r.nvsw << 4 | r.chdma << 5 | r.ivsw << 6 | r.sfr_irq << 7);
}

void sa1_cpu_io_write(Sa1 *sa1, u16 addr, u8 v) {
  Sa1Regs &r = sa1->r;
  switch (addr) {
    case 0x2200:
      write_ccnt(sa1, v);
      break;
    case 0x2201:
      r.sie_irq = (v >> 7) & 1;
      r.sie_chdma = (v >> 5) & 1;
      break;
    case 0x2202:
      // Ones acknowledge and zeros leave the flags alone, so one request can be cleared without
      // losing the other.
      if (v & 0x80) r.sfr_irq = 0;
      if (v & 0x20) r.chdma = 0;
      break;
    case 0x2203:
      set_lo(r.crv, v);
      break;
    case 0x2204:
      set_hi(r.crv, v);
      break;
    case 0x2205:
      set_lo(r.cnv, v);
      break;
    case 0x2206:
      set_hi(r.cnv, v);
      break;
    case 0x2207:
      set_lo(r.civ, v);
      break;
    case 0x2208:
      set_hi(r.civ, v);
      break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      // Each register serves one 1 MiB group: 0x85 written to $2221 selects block 5 for group 1
      // and turns on its remapping in the low banks.
      r.bank_block[addr - 0x2220] = v & 7;
      r.bank_remap[addr - 0x2220] = (v >> 7) & 1;
      break;
    case 0x2224:
      r.bmaps = v & 0x1F;
      break;
    case 0x2226:
      r.sbwe = (v >> 7) & 1;
      break;
    case 0x2228:
      r.bwpa = v & 0x0F;
      break;
    case 0x2229:
      r.siwp = v;
      break;
    default:
      if (addr >= 0x2231 && addr <= 0x2237) sa1_io_write_shared(sa1, addr, v);
      break;
  }
}

// ---------------------------------------------------------------------------
// SA-1 side.

static void run_arithmetic(Sa1 *sa1) {
  Sa1Regs &r = sa1->r;
  const i32 a = i16(r.ma);
  // Accumulation takes precedence over division when both mode bits are set. Multiplying and
  // accumulating keep MA, so a series with one factor only needs new MB values; a division clears
  // both operands.
  if (r.acm) {
    // The signed product is widened before the addition, so negative terms subtract: 5 plus -2
    // wraps round to 3. The sum is cut to 40 bits after the overflow test.
    const u64 sum = r.mr + u64(i64(a * i32(i16(r.mb))));
    r.of = sum > 0xFFFFFFFFFFull ? 1 : 0;
    r.mr = sum & 0xFFFFFFFFFFull;
    r.mb = 0;
  } else if (r.md) {
    // A zero divisor yields a zero result and must not reach the remainder operation, which is
    // undefined for it.
    if (r.mb == 0) {
      r.mr = 0;
    } else {
      // The dividend is signed and the divisor unsigned. C++ gives the remainder the dividend's
      // sign, so it is moved into 0..b-1 before the quotient is formed: -7 by 2 gives remainder 1
      // and quotient -4, stored as 0x0001FFFC.
      const i32 b = r.mb;
      i32 rem = a % b;
      if (rem < 0) rem += b;
      const i32 quot = (a - rem) / b;
      r.mr = u64(u32(rem) & 0xFFFF) << 16 | (u32(quot) & 0xFFFF);
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    // The 32-bit product is not sign-extended into the fifth result byte: -2 times 3 leaves
    // 0xFFFFFFFA, and $230A reads 0.
    r.mr = u32(a * i32(i16(r.mb)));
    r.mb = 0;
  }
}

// Advances the bit reader by n bits.
static void vbd_advance(Sa1 *sa1, u32 n) {
  Sa1Regs &r = sa1->r;
  // Whole bytes carry into the address: from bit position 6, advancing by 5 gives 11, so the
  // position becomes 3 and vda grows by one.
  const u32 sum = r.vbd_pos + n;
  r.vbd_pos = sum & 7;
  r.vda = (r.vda + (sum >> 3)) & 0xFFFFFF;
}

static u32 vbd_window(const Sa1 *sa1) {
  // Three bytes are needed because 16 bits starting at position 7 reach up to bit 22.
  const u32 a = sa1->r.vda;
  const u32 v = sa1_variable_read(sa1, a) | sa1_variable_read(sa1, (a + 1) & 0xFFFFFF) << 8 |
                sa1_variable_read(sa1, (a + 2) & 0xFFFFFF) << 16;
  return v >> sa1->r.vbd_pos;
}

// The bit reader has its own memory map. It reads ROM without vector replacement, its $6000-$7FFF
// window follows bmaps rather than bmap, and it adds no wait cycles.
u8 sa1_variable_read(const Sa1 *sa1, u32 addr24) {
  const u8 bank = u8(addr24 >> 16);
  const u16 addr = u16(addr24);
  if (!(bank & 0x40)) {
    if (addr >= 0x8000) return sa1_rom_read(sa1, bank, addr, sa1->open_bus, false);
    if (addr < 0x0800 || (addr >= 0x3000 && addr < 0x3800)) return sa1->iram[addr & 0x7FF];
    if (addr >= 0x6000)
      return sa1_bwram_byte(sa1, u32(sa1->r.bmaps & 0x1F) << 13 | (addr & 0x1FFF), sa1->open_bus);
    return 0xFF;
  }
  if (bank >= 0xC0) return sa1_rom_read(sa1, bank, addr, sa1->open_bus, false);
  if (bank <= 0x4F) return sa1_bwram_byte(sa1, u32(bank - 0x40) << 16 | addr, sa1->open_bus);
  return 0xFF;
}

// Type-2 conversion of one pixel row written into BRF.
static void chr_type2_row(Sa1 *sa1) {
  Sa1Regs &r = sa1->r;
  const u32 d = r.chr_depth;
  const u32 planes = 2u << (2 - d);
  // BRF holds two rows of eight pixels: even rows use the first half and odd rows the second, so
  // one can be filled after the other.
  const u8 *src = r.brf + ((sa1->chr_row & 1) ? 8 : 0);
  // The destination is aligned down to a buffer of two characters, 128 >> d bytes. Rows 8-15 go to
  // the second character: at 4 bits per pixel, row 10 lands at 32 + 4 = 36 bytes from the base.
  const u32 base = (r.dda & 0x7FF) & ~((1u << (7 - d)) - 1);
  const u32 dst = base + (sa1->chr_row & 8) * planes + (sa1->chr_row & 7) * 2;
  for (u32 p = 0; p < planes; p++) {
    u8 out = 0;
    for (int k = 0; k < 8; k++) out |= u8(((src[k] >> p) & 1) << (7 - k));
    // Planes are stored in pairs, 16 bytes apart, with the two bytes of a pair adjacent: plane 3
    // goes to dst + 17. The first pixel ends up in bit 7.
    sa1->iram[(dst + (p & 6) * 8 + (p & 1)) & 0x7FF] = out;
  }
  sa1->chr_row = (sa1->chr_row + 1) & 15;
}

u8 sa1_io_read(Sa1 *sa1, u16 addr) {
  Sa1Regs &r = sa1->r;
  switch (addr) {
    case 0x2301:
      return u8(r.smeg | r.cfr_nmi << 4 | r.cfr_dma << 5 | r.cfr_timer << 6 | r.cfr_sirq << 7);
    case 0x2302:
      // Reading $2302 latches both counters, so it must come first; $2303-$2305 then return parts
      // of that same moment.
      r.hcr = u16(sa1->h_counter >> 2);
      r.vcr = sa1->v_counter;
      return u8(r.hcr);
    case 0x2303:
      return u8(r.hcr >> 8);
    case 0x2304:
      return u8(r.vcr);
    case 0x2305:
      return u8(r.vcr >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
      // The lowest byte comes first. After a division $2306-$2307 hold the quotient and
      // $2308-$2309 the remainder.
      return u8(r.mr >> ((addr - 0x2306) * 8));
    case 0x230B:
      return u8(r.of << 7);
    case 0x230C:
      return u8(vbd_window(sa1));
    case 0x230D: {
      // The value is taken before the automatic advance. Reading $230C never advances, so the low
      // byte has to be read before this one.
      const u8 v = u8(vbd_window(sa1) >> 8);
      if (r.vbd_auto) vbd_advance(sa1, r.vbd_len);
      return v;
    }
    default:
      return 0xFF;
  }
}

namespace {

// The SNES side's control, interrupt, vector and timer registers ($2209-$2215).
void write_control(Sa1 *sa1, u16 addr, u8 v) {
  Sa1Regs &r = sa1->r;
  switch (addr) {
    case 0x2209:
      r.cmeg = v & 0x0F;
      r.nvsw = (v >> 4) & 1;
      r.ivsw = (v >> 6) & 1;
      r.scnt7 = (v >> 7) & 1;
      if (v & 0x80) r.sfr_irq = 1;
      break;
    case 0x220A: {
      const bool held = sa1_nmi_condition(sa1);
      r.cie_sirq = (v >> 7) & 1;
      r.cie_timer = (v >> 6) & 1;
      r.cie_dma = (v >> 5) & 1;
      r.cie_nmi = (v >> 4) & 1;
      sa1_nmi_update(sa1, held);
      break;
    }
    case 0x220B: {
      const bool held = sa1_nmi_condition(sa1);
      if (v & 0x80) r.cfr_sirq = 0;
      if (v & 0x40) r.cfr_timer = 0;
      if (v & 0x20) r.cfr_dma = 0;
      if (v & 0x10) r.cfr_nmi = 0;
      sa1_nmi_update(sa1, held);
      break;
    }
    case 0x220C:
      set_lo(r.snv, v);
      break;
    case 0x220D:
      set_hi(r.snv, v);
      break;
    case 0x220E:
      set_lo(r.siv, v);
      break;
    case 0x220F:
      set_hi(r.siv, v);
      break;
    case 0x2210:
      r.tmc_linear = (v >> 7) & 1;
      r.ven = (v >> 1) & 1;
      r.hen = v & 1;
      break;
    case 0x2211:
      sa1->h_counter = 0;
      sa1->v_counter = 0;
      break;
    case 0x2212:
      set_lo(r.hcnt, v);
      break;
    case 0x2213:
      set_hi(r.hcnt, v);
      break;
    case 0x2214:
      set_lo(r.vcnt, v);
      break;
    case 0x2215:
      set_hi(r.vcnt, v);
      break;
    default:
      break;
  }
}

// The arithmetic unit and the variable-length bit reader ($2250-$225B).
void write_arithmetic_and_bitstream(Sa1 *sa1, u16 addr, u8 v) {
  Sa1Regs &r = sa1->r;
  switch (addr) {
    case 0x2250:
      r.md = v & 1;
      r.acm = (v >> 1) & 1;
      // Selecting accumulation starts a new sum at zero; the overflow flag keeps its value until
      // the next accumulation.
      if (v & 2) r.mr = 0;
      break;
    case 0x2251:
      set_lo(r.ma, v);
      break;
    case 0x2252:
      set_hi(r.ma, v);
      break;
    case 0x2253:
      set_lo(r.mb, v);
      break;
    case 0x2254:
      set_hi(r.mb, v);
      // The high byte is the trigger, so MA and the low byte of MB must already be in place.
      run_arithmetic(sa1);
      break;
    case 0x2258: {
      const u8 len = v & 0x0F;
      // A length field of 0 means 16 bits. With bit 7 clear the reader advances right here;
      // otherwise it waits for a read of $230D.
      r.vbd_len = len ? len : 16;
      r.vbd_auto = (v >> 7) & 1;
      if (!(v & 0x80)) vbd_advance(sa1, r.vbd_len);
      break;
    }
    case 0x2259:
      r.vda = (r.vda & 0xFFFF00) | v;
      break;
    case 0x225A:
      r.vda = (r.vda & 0xFF00FF) | u32(v) << 8;
      break;
    case 0x225B:
      r.vda = (r.vda & 0x00FFFF) | u32(v) << 16;
      // The top address byte restarts at bit 0, so any earlier bit position is dropped.
      r.vbd_pos = 0;
      break;
    default:
      break;
  }
}

}  // namespace

void sa1_io_write(Sa1 *sa1, u16 addr, u8 v) {
  Sa1Regs &r = sa1->r;
  if (addr >= 0x2209 && addr <= 0x2215) {
    write_control(sa1, addr, v);
    return;
  }
  if (addr >= 0x2250 && addr <= 0x225B) {
    write_arithmetic_and_bitstream(sa1, addr, v);
    return;
  }
  switch (addr) {
    case 0x2225:
      r.sw46 = (v >> 7) & 1;
      r.bmap = v & 0x7F;
      break;
    case 0x2227:
      r.cbwe = (v >> 7) & 1;
      break;
    case 0x222A:
      r.ciwp = v;
      break;
    case 0x2230:
      r.dmaen = (v >> 7) & 1;
      r.dprio = (v >> 6) & 1;
      r.cden = (v >> 5) & 1;
      r.cdsel = (v >> 4) & 1;
      r.dd = (v >> 2) & 1;
      r.sd = v & 3;
      // Turning DMA off restarts type-2 conversion at the first row of the first character.
      if (!(v & 0x80)) sa1->chr_row = 0;
      break;
    case 0x2238:
      set_lo(r.dtc, v);
      break;
    case 0x2239:
      set_hi(r.dtc, v);
      break;
    case 0x223F:
      r.bbf = (v >> 7) & 1;
      break;
    default:
      if (addr >= 0x2231 && addr <= 0x2237) {
        sa1_io_write_shared(sa1, addr, v);
      } else if (addr >= 0x2240 && addr <= 0x224F) {
        r.brf[addr - 0x2240] = v;
        // The last byte of either BRF half completes a row, so the other seven pixels must be
        // written before it.
        if ((addr == 0x2247 || addr == 0x224F) && r.dmaen && r.cden && !r.cdsel) chr_type2_row(sa1);
      }
      break;
  }
}

void sa1_io_write_shared(Sa1 *sa1, u16 addr, u8 v) {
  Sa1Regs &r = sa1->r;
  switch (addr) {
    case 0x2231: {
      const u8 depth = v & 3;
      const u8 width = (v >> 2) & 7;
      // Clamped because depth and width are used as shift counts: a depth of 3 would make the
      // shift 2 - d in chr_type2_row negative.
      r.chr_depth = depth > 2 ? 2 : depth;
      r.chr_width = width > 5 ? 5 : width;
      r.cdma7 = (v >> 7) & 1;
      if (v & 0x80) sa1->chr_type1_active = 0;
      break;
    }
    case 0x2232:
    case 0x2233:
    case 0x2234:
      set_byte24(r.sda, addr - 0x2232, v);
      break;
    case 0x2235:
      set_byte24(r.dda, 0, v);
      break;
    case 0x2236:
      set_byte24(r.dda, 1, v);
      // An I-RAM address is complete with two bytes, so its DMA starts here; a BW-RAM destination
      // waits for the third byte at $2237.
      if (r.dmaen) {
        if (r.cden && r.cdsel) {
          // No data moves yet. The flag tells the S-CPU that it may begin reading, and the mode
          // lasts until CDMA is written with bit 7 set.
          sa1->chr_type1_active = 1;
          r.chdma = 1;
        } else if (!r.cden && r.dd == 0) {
          sa1_dma_normal(sa1);
        }
      }
      break;
    case 0x2237:
      set_byte24(r.dda, 2, v);
      if (r.dmaen && !r.cden && r.dd == 1) sa1_dma_normal(sa1);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// DMA.

void sa1_dma_normal(Sa1 *sa1) {
  Sa1Regs &r = sa1->r;
  const u32 n = r.dtc ? r.dtc : 0x10000;
  // ROM to I-RAM costs one cycle per byte; every other combination costs two.
  const u32 cost = r.sd != 0 ? 2 : r.dd + 1u;
  for (u32 i = 0; i < n; i++) {
    u8 v;
    switch (r.sd) {
      case 0:
        v = sa1_rom_read(sa1, u8(r.sda >> 16), u16(r.sda), sa1->open_bus, true);
        break;
      case 1:
        v = sa1_bwram_byte(sa1, r.sda, sa1->open_bus);
        break;
      case 2:
        v = sa1->iram[r.sda & 0x7FF];
        break;
      default:
        v = sa1->open_bus;
        break;
    }
    if (r.dd == 0)
      sa1->iram[r.dda & 0x7FF] = v;
    else
      sa1_bwram_write_protected(sa1, r.dda, v);
    // The whole copy happens within the triggering register write, and its duration is only
    // charged here.
    sa1->wait_cycles += cost;
    r.sda = (r.sda + 1) & 0xFFFFFF;
    r.dda = (r.dda + 1) & 0xFFFFFF;
  }
  r.cfr_dma = 1;
  // The count is used up, so triggering again without a new one copies 65,536 bytes. The addresses
  // are left just past the last byte.
  r.dtc = 0;
}

// ---------------------------------------------------------------------------
// Type-1 character conversion.

u8 sa1_chr_type1_read(Sa1 *sa1, u32 x, u8 open_bus) {
  Sa1Regs &r = sa1->r;
  const u32 d = r.chr_depth;
  const u32 w = r.chr_width;
  const u32 size = 64u >> d;
  const u32 f = x & (size - 1);
  // A character is converted only when its first byte is read; the other offsets return what I-RAM
  // already holds. The S-CPU must therefore start each character at offset 0.
  if (f == 0) {
    const u32 bpp = 8u >> d;  // also the bytes per pixel row and the planes
    const u32 line_bytes = (8u << w) >> d;
    // The distance from the source start is wrapped to the BW-RAM size, since x may come from a
    // mirror. The zero test avoids a division by zero.
    const u32 rel = sa1->bwram_size ? (x - r.sda) % sa1->bwram_size : x - r.sda;
    const u32 t = rel >> (6 - d);
    const u32 column = t & ((1u << w) - 1);
    const u32 line = t >> w;
    u32 source = r.sda + line * 8 * line_bytes + column * bpp;
    for (u32 row = 0; row < 8; row++) {
      u64 bits = 0;
      for (u32 i = 0; i < bpp; i++)
        bits |= u64(sa1_bwram_byte(sa1, source + i, open_bus)) << (8 * i);
      for (u32 p = 0; p < bpp; p++) {
        u8 out = 0;
        for (u32 k = 0; k < 8; k++) {
          // Pixels are packed from the lowest bits up, whereas the planar output wants the first
          // one in bit 7.
          const u32 pixel = u32(bits >> (k * bpp)) & ((1u << bpp) - 1);
          out |= u8(((pixel >> p) & 1) << (7 - k));
        }
        sa1->iram[(r.dda + (p & 6) * 8 + (p & 1) + 2 * row) & 0x7FF] = out;
      }
      source += line_bytes;
    }
  }
  return sa1->iram[(r.dda + f) & 0x7FF];
}
