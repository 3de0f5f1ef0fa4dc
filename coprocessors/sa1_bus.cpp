// SA-1 memory maps: the S-CPU's view of the cartridge and the SA-1's own bus.
#include "coprocessors/sa1_internal.h"

// Maps bank:address pairs from both processors onto I-RAM, BW-RAM, ROM and registers. S-CPU
// accesses enter at sa1_cpu_read and sa1_cpu_write, those of the SA-1's interpreter at
// sa1_bus_read and sa1_bus_write. Both sides use the same ROM mapping and protected BW-RAM writes,
// but each has its own BW-RAM block register and I-RAM write mask. They share the open_bus latch,
// and only the SA-1 side adds to wait_cycles. Its ROM charge depends on cpu_bus_address, which
// therefore has to be current before the SA-1 runs.
static inline bool low_bank(u8 bank) {
  return !(bank & 0x40);
}

// With size 0x40000, offset 0x41234 becomes 0x1234. A size of 0 passes the power-of-two test and
// leaves the offset unreduced, so a non-null memory needs a nonzero size.
static inline u32 reduce(u32 offset, u32 size) {
  // Boards carry power-of-two images; anything else wraps by remainder.
  return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

// ---------------------------------------------------------------------------
// ROM.

i64 sa1_rom_offset(const Sa1 *sa1, u8 bank, u16 addr) {
  if (low_bank(bank)) {
    if (addr < 0x8000) return -1;
    // Each bank supplies 32 KiB, and banks $80-$BF start 2 MiB in. $85:9234 gives 0x200000 |
    // 0x28000 | 0x1234 = 0x229234, which is group 2; if that group is remapped to block 5, the
    // result is 0x529234.
    u32 off = (bank >= 0x80 ? 0x200000u : 0u) | u32(bank & 0x7F) << 15 | (addr & 0x7FFF);
    const u32 group = off >> 20;
    if (sa1->r.bank_remap[group]) off = u32(sa1->r.bank_block[group] & 7) << 20 | (off & 0xFFFFF);
    return off;
  }
  // Here the block register applies whether or not the remap bit is set. $D2:3456 is linear offset
  // 0x123456, group 1; with block 6 it becomes 0x623456.
  if (bank >= 0xC0) {
    const u32 off = u32(bank - 0xC0) << 16 | addr;
    const u32 group = off >> 20;
    return i64(u32(sa1->r.bank_block[group] & 7) << 20 | (off & 0xFFFFF));
  }
  return -1;
}

// Even addresses take the low byte of the replacement and odd ones the high byte. `out` is written
// only when the result is true.
static inline bool replaced_vector(const Sa1 *sa1, u8 bank, u16 addr, u8 *out) {
  if ((bank & 0x7F) != 0 || addr < 0xFFE0 || addr > 0xFFEF) return false;
  if (sa1->r.nvsw && (addr == 0xFFEA || addr == 0xFFEB)) {
    *out = u8(sa1->r.snv >> ((addr & 1) * 8));
    return true;
  }
  if (sa1->r.ivsw && (addr == 0xFFEE || addr == 0xFFEF)) {
    *out = u8(sa1->r.siv >> ((addr & 1) * 8));
    return true;
  }
  return false;
}

u8 sa1_rom_read(const Sa1 *sa1, u8 bank, u16 addr, u8 open_bus, bool vectors) {
  u8 v;
  // Tested ahead of the ROM pointer, so a replaced vector is delivered even when no ROM is
  // present.
  if (vectors && replaced_vector(sa1, bank, addr, &v)) return v;
  if (!sa1->rom) return open_bus;
  const i64 off = sa1_rom_offset(sa1, bank, addr);
  if (off < 0) return open_bus;
  return sa1->rom[reduce(u32(off), sa1->rom_size)];
}

bool sa1_cpu_in_rom(const Sa1 *sa1) {
  const u32 a = sa1->cpu_bus_address;
  // The first test wants bank bit 6 clear and address bit 15 set ($00-$3F and $80-$BF, upper
  // half); the second accepts all of $C0-$FF.
  return (a & 0x408000) == 0x008000 || (a & 0xC00000) == 0xC00000;
}

// ---------------------------------------------------------------------------
// BW-RAM and its bitmap view.

u8 sa1_bwram_byte(const Sa1 *sa1, u32 x, u8 open_bus) {
  return sa1->bwram ? sa1->bwram[reduce(x, sa1->bwram_size)] : open_bus;
}

bool sa1_bwram_write_allowed(const Sa1 *sa1, u32 x) {
  // Either processor's enable lifts the protection for both. Otherwise the lowest 256 << bwpa
  // bytes of each 256 KiB are refused: bwpa 2 blocks offsets 0-0x3FF and accepts 0x400. From bwpa
  // 10 upward nothing passes.
  return sa1->r.sbwe || sa1->r.cbwe || (x & 0x3FFFF) >= (256u << (sa1->r.bwpa & 15));
}

void sa1_bwram_write_protected(Sa1 *sa1, u32 x, u8 value) {
  if (sa1->bwram && sa1_bwram_write_allowed(sa1, x)) sa1->bwram[reduce(x, sa1->bwram_size)] = value;
}

u8 sa1_bitmap_read(const Sa1 *sa1, u32 pixel, u8 open_bus) {
  // The lowest bits of a byte hold its first pixel. Pixel 5 is bits 2-3 of byte 1 with four
  // colours, and the high nibble of byte 2 with sixteen.
  if (sa1->r.bbf) {
    const u8 byte = sa1_bwram_byte(sa1, pixel >> 2, open_bus);
    return (byte >> ((pixel & 3) * 2)) & 3;
  }
  const u8 byte = sa1_bwram_byte(sa1, pixel >> 1, open_bus);
  return (byte >> ((pixel & 1) * 4)) & 15;
}

void sa1_bwram_write_bitmap(Sa1 *sa1, u32 pixel, u8 value) {
  if (!sa1->bwram) return;
  const u32 x = sa1->r.bbf ? pixel >> 2 : pixel >> 1;
  // Protection is judged on the byte offset, not the pixel number. The neighbouring pixels in that
  // byte are then kept by the masked merge below.
  if (!sa1_bwram_write_allowed(sa1, x)) return;
  u8 &byte = sa1->bwram[reduce(x, sa1->bwram_size)];
  if (sa1->r.bbf) {
    const int shift = (pixel & 3) * 2;
    byte = u8((byte & ~(3 << shift)) | (value & 3) << shift);
  } else {
    const int shift = (pixel & 1) * 4;
    byte = u8((byte & ~(15 << shift)) | (value & 15) << shift);
  }
}

// ---------------------------------------------------------------------------
// The S-CPU's view.

static u8 cpu_bwram_read(Sa1 *sa1, u32 x, u8 open_bus) {
  // While type-1 conversion is active, S-CPU reads of BW-RAM in both windows return converted
  // character data instead of the stored bytes.
  if (sa1->chr_type1_active) return sa1_chr_type1_read(sa1, x, open_bus);
  return sa1_bwram_byte(sa1, x, open_bus);
}

u8 sa1_cpu_read(Sa1 *sa1, u8 bank, u16 addr, u8 open_bus) {
  if (!sa1) return open_bus;
  sa1->open_bus = open_bus;
  u8 v;
  if (low_bank(bank)) {
    if (addr >= 0x2200 && addr < 0x2400)
      v = sa1_cpu_io_read(sa1, addr, open_bus);
    else if (addr >= 0x3000 && addr < 0x3800)
      v = sa1->iram[addr & 0x7FF];
    else if (addr >= 0x6000 && addr < 0x8000)
      v = cpu_bwram_read(sa1, u32(sa1->r.bmaps & 0x1F) << 13 | (addr & 0x1FFF), open_bus);
    else
      v = sa1_rom_read(sa1, bank, addr, open_bus, true);
  } else if (bank <= 0x4F) {
    v = cpu_bwram_read(sa1, u32(bank & 0x0F) << 16 | addr, open_bus);
  } else {
    v = sa1_rom_read(sa1, bank, addr, open_bus, true);
  }
  sa1->open_bus = v;
  return v;
}

void sa1_cpu_write(Sa1 *sa1, u8 bank, u16 addr, u8 value) {
  if (!sa1) return;
  sa1->open_bus = value;
  if (low_bank(bank)) {
    if (addr >= 0x2200 && addr < 0x2400) {
      sa1_cpu_io_write(sa1, addr, value);
    } else if (addr >= 0x3000 && addr < 0x3800) {
      // One enable bit covers each 256-byte page: $3512 is page 5 and needs bit 5 of siwp.
      if ((sa1->r.siwp >> ((addr >> 8) & 7)) & 1) sa1->iram[addr & 0x7FF] = value;
    } else if (addr >= 0x6000 && addr < 0x8000) {
      sa1_bwram_write_protected(sa1, u32(sa1->r.bmaps & 0x1F) << 13 | (addr & 0x1FFF), value);
    }
  } else if (bank <= 0x4F) {
    sa1_bwram_write_protected(sa1, u32(bank & 0x0F) << 16 | addr, value);
  }
}

u8 *sa1_cpu_memory_ptr(Sa1 *sa1, u8 bank, u16 addr) {
  if (!sa1) return nullptr;
  if (!low_bank(bank) && bank <= 0x4F) {
    if (!sa1->bwram) return nullptr;
    return sa1->bwram + reduce(u32(bank & 0x0F) << 16 | addr, sa1->bwram_size);
  }
  if (low_bank(bank)) {
    if (addr >= 0x3000 && addr < 0x3800) return sa1->iram + (addr & 0x7FF);
    if (addr >= 0x6000 && addr < 0x8000) {
      if (!sa1->bwram) return nullptr;
      return sa1->bwram + reduce(u32(sa1->r.bmaps & 0x1F) << 13 | (addr & 0x1FFF), sa1->bwram_size);
    }
  }
  u8 replaced;
  // A replaced vector lives in a register, so there is no memory byte to point at. Register
  // addresses also end in null, because sa1_rom_offset gives -1 for them.
  if (replaced_vector(sa1, bank, addr, &replaced)) return nullptr;
  if (!sa1->rom) return nullptr;
  const i64 off = sa1_rom_offset(sa1, bank, addr);
  if (off < 0) return nullptr;
  // The ROM is never written through this pointer.
  return const_cast<u8 *>(sa1->rom) + reduce(u32(off), sa1->rom_size);
}

// ---------------------------------------------------------------------------
// The SA-1's view: the callbacks of its interpreter instance.

static inline bool is_vector_address(u16 addr) {
  switch (addr) {
    case 0xFFEA:
    case 0xFFEB:
    case 0xFFEE:
    case 0xFFEF:
    case 0xFFFA:
    case 0xFFFB:
    case 0xFFFE:
    case 0xFFFF:
      return true;
    default:
      return false;
  }
}

static inline u8 rom_path_read(Sa1 *sa1, u8 bank, u16 addr) {
  if (sa1_cpu_in_rom(sa1)) sa1->wait_cycles++;
  return sa1_rom_read(sa1, bank, addr, sa1->open_bus, true);
}

static u8 bus_read(Sa1 *sa1, u32 addr24) {
  const u8 bank = u8(addr24 >> 16);
  const u16 addr = u16(addr24);
  // Only while an interrupt is being entered do CNV and CIV stand in for the vectors. At other
  // times a read of the same addresses takes the ROM path.
  if (bank == 0 && sa1->vector_kind && is_vector_address(addr)) {
    const u16 vec = sa1->vector_kind == 1 ? sa1->r.cnv : sa1->r.civ;
    return u8(vec >> ((addr & 1) * 8));
  }
  if (low_bank(bank)) {
    if (addr < 0x0800 || (addr >= 0x3000 && addr < 0x3800)) return sa1->iram[addr & 0x7FF];
    if (addr >= 0x2200 && addr < 0x2400) return sa1_io_read(sa1, addr);
    if (addr >= 0x6000 && addr < 0x8000) {
      sa1->wait_cycles++;
      // With sw46 set this is a pixel number, not a byte offset. With bmap 1, $6010 gives 0x2010,
      // which in sixteen-colour mode is the low nibble of byte 0x1008.
      const u32 x = u32(sa1->r.bmap & 0x7F) << 13 | (addr & 0x1FFF);
      return sa1->r.sw46 ? sa1_bitmap_read(sa1, x, sa1->open_bus)
                         : sa1_bwram_byte(sa1, x, sa1->open_bus);
    }
    return rom_path_read(sa1, bank, addr);
  }
  if (bank < 0x60) {
    sa1->wait_cycles++;
    return sa1_bwram_byte(sa1, u32(bank - 0x40) << 16 | addr, sa1->open_bus);
  }
  // In these banks each address is one pixel, so a 64 KiB bank covers 32 KiB of BW-RAM with
  // sixteen colours or 16 KiB with four.
  if (bank < 0x70) {
    sa1->wait_cycles++;
    return sa1_bitmap_read(sa1, u32(bank - 0x60) << 16 | addr, sa1->open_bus);
  }
  return rom_path_read(sa1, bank, addr);
}

u8 sa1_bus_read(void *user, u32 addr24) {
  Sa1 *sa1 = static_cast<Sa1 *>(user);
  const u8 v = bus_read(sa1, addr24);
  // Updated after the read, because an address with nothing behind it returns what the previous
  // transfer left here.
  sa1->open_bus = v;
  return v;
}

void sa1_bus_write(void *user, u32 addr24, u8 value) {
  Sa1 *sa1 = static_cast<Sa1 *>(user);
  const u8 bank = u8(addr24 >> 16);
  const u16 addr = u16(addr24);
  sa1->open_bus = value;
  if (low_bank(bank)) {
    if (addr >= 0x2200 && addr < 0x2400) {
      sa1_io_write(sa1, addr, value);
    } else if (addr < 0x0800 || (addr >= 0x3000 && addr < 0x3800)) {
      // Both windows lead to the same I-RAM and the same page bits: $0512 and $3512 both need bit
      // 5 of ciwp.
      if ((sa1->r.ciwp >> ((addr >> 8) & 7)) & 1) sa1->iram[addr & 0x7FF] = value;
    } else if (addr >= 0x6000 && addr < 0x8000) {
      sa1->wait_cycles++;
      const u32 x = u32(sa1->r.bmap & 0x7F) << 13 | (addr & 0x1FFF);
      if (sa1->r.sw46)
        sa1_bwram_write_bitmap(sa1, x, value);
      else
        sa1_bwram_write_protected(sa1, x, value);
    } else if (addr >= 0x8000) {
      // A write to ROM stores nothing but still pays for contention with the S-CPU.
      if (sa1_cpu_in_rom(sa1)) sa1->wait_cycles++;
    }
    return;
  }
  if (bank < 0x60) {
    sa1->wait_cycles++;
    sa1_bwram_write_protected(sa1, u32(bank - 0x40) << 16 | addr, value);
  } else if (bank < 0x70) {
    sa1->wait_cycles++;
    sa1_bwram_write_bitmap(sa1, u32(bank - 0x60) << 16 | addr, value);
  } else if (bank >= 0xC0) {
    if (sa1_cpu_in_rom(sa1)) sa1->wait_cycles++;
  }
}
