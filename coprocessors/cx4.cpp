// Cx4 record, the S-CPU's window, the chip's own view of the cartridge bus
// with its wait states, the instruction cache, DMA, the suspend and lock
// states, the interrupt line, the catch-up loop and the snapshot part.
#include "coprocessors/cx4.h"
#include "base/bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the chip by catch-up: cx4_sync turns elapsed master clocks into a debt of chip cycles, and
// its loop spends the debt on one state per pass, be it a lock, a suspend, a cache fill, a DMA, a
// halt or an instruction. Chip time passes in cx4_step, which also finishes a pending bus transfer
// when its cycles are up. The S-CPU's window and the chip's own bus share io_read and io_write, so
// a register acts alike from either side. Those window calls do not sync; they act on the state
// the last cx4_sync left.
bool s_guard_reported;

enum class Region { None, Rom, CartRam, DataRam, Io };

struct Decoded {
  Region region;
  u32 offset;
};

// The region is told by the address alone; a missing ROM or cartridge RAM
// still has its region (and its waits), and reads 0.
Decoded decode(const Cx4 *c, u32 a) {
  a &= 0xFFFFFF;
  // ROM answers in the upper half of banks $00-$3F and $80-$BF, and in the whole of $C0-$FF.
  if ((a & 0x408000) == 0x008000 || (a & 0xC00000) == 0xC00000) {
    const u32 off = c->board_mapping ? (a & 0x3FFFFF) : (((a >> 1) & 0x1F8000) | (a & 0x7FFF));
    return {Region::Rom, c->rom_size ? off % c->rom_size : 0};
  }
  // Cartridge RAM sits at $6000-$7FFF of banks $30-$3F (and $B0-$BF) with the board mapping,
  // otherwise in the lower half of banks $70-$77.
  const bool ram = c->board_mapping ? (a & 0x70E000) == 0x306000 : (a & 0xF88000) == 0x700000;
  if (ram) {
    // Joins the 8 KiB windows of successive banks: $31:6000 gives offset 0x2000. The other mapping
    // joins 32 KiB windows, so $71:0000 gives 0x8000.
    const u32 off = c->board_mapping ? (((a >> 3) & 0x1E000) | (a & 0x1FFF))
                                     : (((a >> 1) & 0x38000) | (a & 0x7FFF));
    return {Region::CartRam, c->cart_ram_size ? off % c->cart_ram_size : 0};
  }
  const bool bank_ok = !c->board_mapping || (a & 0x300000) != 0x300000;
  // Bit 12 is left out of both this test and the I/O test, so each area shows at $6xxx and again
  // at $7xxx. The RAM offset still carries bit 12 out through the 0xFFF mask.
  if ((a & 0x40E000) == 0x006000 && (a & 0x0C00) != 0x0C00 && bank_ok)
    return {Region::DataRam, a & 0xFFF};
  if ((a & 0x40EC00) == 0x006C00 && bank_ok) return {Region::Io, a & 0x3FF};
  return {Region::None, 0};
}

// A running program alone does not count as busy; only work that holds the bus does.
bool busy(const Cx4 *c) {
  return c->cache_enable || c->dma_enable || c->bus_pending;
}

u8 status(const Cx4 *c) {
  // A halted chip with a DMA waiting reads 0xC0, since bit 6 covers running or busy and bit 7 busy
  // alone; a halted, idle one with its interrupt flag up reads 0x02.
  return u8((c->suspend_enable ? 0x01 : 0) | (c->i ? 0x02 : 0) |
            ((!c->halt || busy(c)) ? 0x40 : 0) | (busy(c) ? 0x80 : 0));
}

u8 byte_of(u32 v, int n) {
  return u8(v >> (8 * n));
}
// Replaces byte n (0 to 2) and keeps the value within 24 bits: byte 1 of 0x123456 set to 0xAB
// gives 0x12AB56.
void set_byte(u32 &v, int n, u8 b) {
  v = (v & ~(0xFFu << (8 * n))) | u32(b) << (8 * n);
  v &= 0xFFFFFF;
}

u8 io_read(Cx4 *c, u32 o) {
  o &= 0x3FF;
  if (o >= 0x340 && o <= 0x342) return byte_of(c->dma_source, int(o - 0x340));
  if (o == 0x343) return u8(c->dma_length);
  if (o == 0x344) return u8(c->dma_length >> 8);
  if (o >= 0x345 && o <= 0x347) return byte_of(c->dma_target, int(o - 0x345));
  if (o == 0x348) return c->cache_page;
  if (o >= 0x349 && o <= 0x34B) return byte_of(c->cache_base, int(o - 0x349));
  if (o == 0x34C) return u8(c->page_lock[0] | c->page_lock[1] << 1);
  if (o == 0x34D) return u8(c->cache_pb);
  if (o == 0x34E) return u8(c->cache_pb >> 8);
  if (o == 0x34F) return c->cache_pc;
  if (o == 0x350) return u8(c->rom_wait << 4 | c->ram_wait);
  if (o == 0x351) return c->irq_disable;
  if (o == 0x352) return c->rom_count;
  // Has to come before the status range below, which would otherwise answer for these two.
  if (o == 0x358 || o == 0x35A) return 0;
  if (o >= 0x353 && o <= 0x35F) return status(c);
  if (o >= 0x360 && o <= 0x37F) return c->vectors[o & 0x1F];
  // Sixteen registers of three bytes fill 0x30 addresses and show twice. Offset 0x3C5 gives r = 5,
  // which is byte 2 of gpr[1].
  if ((o >= 0x380 && o <= 0x3AF) || (o >= 0x3C0 && o <= 0x3EF)) {
    const u32 r = o & 0x3F;
    return byte_of(c->gpr[r / 3], int(r % 3));
  }
  return 0;
}

void start_run(Cx4 *c) {
  c->halt = 0;
  c->pb = c->cache_pb;
  c->pc = c->cache_pc;
  // The mask needs a ring size that is a power of two; slots then stay in step even when the
  // 32-bit count wraps.
  Cx4RunEntry &e = c->run_ring[c->run_ring_count & (CX4_RUN_RING_SIZE - 1)];
  e = {c->run_ring_count, c->pb, c->pc, 0, c->cache_base};
  c->run_ring_count++;
}

void io_write(Cx4 *c, u32 o, u8 v) {
  o &= 0x3FF;
  if (o >= 0x340 && o <= 0x342) {
    set_byte(c->dma_source, int(o - 0x340), v);
  } else if (o == 0x343) {
    c->dma_length = u16((c->dma_length & 0xFF00) | v);
  } else if (o == 0x344) {
    c->dma_length = u16((c->dma_length & 0x00FF) | v << 8);
  } else if (o >= 0x345 && o <= 0x347) {
    set_byte(c->dma_target, int(o - 0x345), v);
    // The top target byte is the trigger, so source, length and the lower target bytes must be
    // written first. A running chip takes the value but starts nothing.
    if (o == 0x347 && c->halt) c->dma_enable = 1;
  } else if (o == 0x348) {
    c->cache_page = v & 1;
    // Only asks for the fill; the loop in cx4_sync carries it out.
    if (c->halt) c->cache_enable = 1;
  } else if (o >= 0x349 && o <= 0x34B) {
    set_byte(c->cache_base, int(o - 0x349), v);
  } else if (o == 0x34C) {
    c->page_lock[0] = v & 1;
    c->page_lock[1] = (v >> 1) & 1;
  } else if (o == 0x34D) {
    c->cache_pb = u16((c->cache_pb & 0x7F00) | v);
  } else if (o == 0x34E) {
    c->cache_pb = u16(((v & 0x7F) << 8) | (c->cache_pb & 0xFF));
  } else if (o == 0x34F) {
    c->cache_pc = v;
    // Starts from the PB and PC written here, so $7F4D and $7F4E have to be set before this
    // register.
    if (c->halt) start_run(c);
  } else if (o == 0x350) {
    c->ram_wait = v & 7;
    c->rom_wait = (v >> 4) & 7;
  } else if (o == 0x351) {
    c->irq_disable = v & 1;
    // Disabling also withdraws an interrupt already raised.
    if (c->irq_disable) {
      c->i = 0;
      c->irq_line = 0;
    }
  } else if (o == 0x352) {
    c->rom_count = v & 1;
  } else if (o == 0x353) {
    // Ends a lock and stops the program without the interrupt that cx4_halt would raise.
    c->lock = 0;
    c->halt = 1;
  } else if (o >= 0x355 && o <= 0x35C) {
    c->suspend_enable = 1;
    // Offset 0x355 gives 0, a suspend with no end of its own; 0x356 gives 32 cycles and 0x35C
    // gives 224.
    c->suspend_duration = u8((o - 0x355) * 32);
  } else if (o == 0x35D) {
    c->suspend_enable = 0;
  } else if (o == 0x35E) {
    // Drops the flag that status shows; the line to the S-CPU is a separate field, cleared by
    // cx4_irq_acknowledge.
    c->i = 0;
  } else if (o >= 0x360 && o <= 0x37F) {
    c->vectors[o & 0x1F] = v;
  } else if ((o >= 0x380 && o <= 0x3AF) || (o >= 0x3C0 && o <= 0x3EF)) {
    const u32 r = o & 0x3F;
    set_byte(c->gpr[r / 3], int(r % 3), v);
  }
}

void apply_reset_values(Cx4 *c) {
  c->halt = 1;
  c->rom_count = 1;
  c->rom_wait = 3;
  c->ram_wait = 3;
}

// A page of 256 instruction words from cache base + PB * 512.
bool load_page(Cx4 *c) {
  // With cache base 0x008000 and PB 3 the page starts at 0x008600. This address is also the tag
  // that tells whether a page is already held, and a hit costs no cycles.
  const u32 address = (c->cache_base + u32(c->pb) * 512) & 0xFFFFFF;
  if (c->page_address[c->cache_page] == address) return true;
  const int other = c->cache_page ^ 1;
  if (c->page_address[other] == address) {
    c->cache_page = u8(other);
    return true;
  }
  int target;
  // The page not in use is replaced first. With both locked nothing can be filled, and the caller
  // decides what that means.
  if (!c->page_lock[other])
    target = other;
  else if (!c->page_lock[c->cache_page])
    target = c->cache_page;
  else
    return false;
  c->page_address[target] = address;
  c->cache_page = u8(target);
  for (u32 w = 0; w < 256; w++) {
    const u32 at = (address + 2 * w) & 0xFFFFFF;
    // One wait is paid per word, not per byte: at the reset ROM wait of 3 that is 4 cycles, or
    // 1,024 for a page. A bus write finishing in this step may change cache_page, which is why the
    // words go to the local target.
    cx4_step(c, cx4_wait(c, at));
    const u8 lo = cx4_bus_read(c, at);
    const u8 hi = cx4_bus_read(c, (at + 1) & 0xFFFFFF);
    c->cache[target][w] = u16(lo | hi << 8);
  }
  return true;
}

// The page for PB made present. Cache enable is cleared at the end, in every
// outcome: a bus write to $7F48 that the fill's steps finish sets it again.
bool page_present(Cx4 *c) {
  const bool present = load_page(c);
  c->cache_enable = 0;
  return present;
}

void dma_transfer(Cx4 *c) {
  // The whole transfer runs in one call and may push the debt far below zero; later syncs then
  // wait until it is made up. ROM to data RAM at wait 3 costs 4 + 1 cycles a byte.
  for (u32 k = 0; k < c->dma_length; k++) {
    const u32 s = (c->dma_source + k) & 0xFFFFFF;
    const u32 t = (c->dma_target + k) & 0xFFFFFF;
    const Region rs = decode(c, s).region, rt = decode(c, t).region;
    // Two ends on the same cartridge memory lock the chip. The test is made per byte, so bytes
    // before the clash have already been copied, and DMA enable stays set.
    if ((rs == Region::Rom && rt == Region::Rom) ||
        (rs == Region::CartRam && rt == Region::CartRam)) {
      c->lock = 1;
      return;
    }
    cx4_step(c, cx4_wait(c, s));
    const u8 v = cx4_bus_read(c, s);
    cx4_step(c, cx4_wait(c, t));
    cx4_bus_write(c, t, v);
  }
  c->dma_enable = 0;
}

void run_one_instruction(Cx4 *c) {
  if (!page_present(c)) {
    cx4_halt(c);
    return;
  }
  // Read only after page_present, which may have switched cache_page to the page that holds PB.
  const u16 word = c->cache[c->cache_page][c->pc];
  // PC moves on before execution, so a call saves the address after itself and a jump simply
  // overwrites PC. If this step halts the chip at the end of a page, the word already fetched
  // still executes.
  cx4_advance_pc(c);
  // This cycle may finish a bus read, so the instruction sees its byte in mdr.
  cx4_step(c, 1);
  c->instructions++;
  cx4_execute(c, word);
}

// The snapshot part's fields at their offsets, for both directions; bytes no
// field covers are zero.
template <typename At>
void block_layout(Cx4 *c, At &&at) {
  // The offsets are the saved format, so moving one breaks existing snapshots. The data ROM,
  // cartridge bindings, run ring and statistics are not in it.
  at(0, c->cache);
  at(1024, c->ram);
  at(4096, c->pb);
  at(4098, c->pc);
  at(4099, c->n);
  at(4100, c->z);
  at(4101, c->c);
  at(4102, c->v);
  at(4103, c->i);
  at(4104, c->a);
  at(4108, c->p);
  at(4112, c->product);
  at(4120, c->mdr);
  at(4124, c->rom_latch);
  at(4128, c->ram_latch);
  at(4132, c->mar);
  at(4136, c->dpr);
  at(4140, c->gpr);
  at(4208, c->lock);
  at(4209, c->halt);
  at(4210, c->irq_disable);
  at(4211, c->rom_count);
  at(4212, c->vectors);
  at(4244, c->rom_wait);
  at(4245, c->ram_wait);
  at(4246, c->suspend_enable);
  at(4247, c->suspend_duration);
  at(4248, c->cache_enable);
  // cx4_snapshot_block_valid reads this byte, and the debt at 4325, by bare offset; all must
  // change together.
  at(4249, c->cache_page);
  at(4250, c->page_lock);
  at(4252, c->page_address);
  at(4260, c->cache_base);
  at(4264, c->cache_pb);
  at(4266, c->cache_pc);
  at(4268, c->dma_enable);
  at(4272, c->dma_source);
  at(4276, c->dma_target);
  at(4280, c->dma_length);
  at(4284, c->bus_enable);
  at(4285, c->bus_reading);
  at(4286, c->bus_writing);
  at(4287, c->bus_pending);
  at(4288, c->bus_address);
  at(4292, c->stack);
  at(4324, c->irq_line);
  at(4325, c->debt);
  at(4333, c->remainder);
}

// A block loads as saved but for the cache page, which picks one of the two
// pages (and their addresses and locks) by index: a damaged one is cut to a
// page the chip has.
void clamp_loaded_block(Cx4 *c) {
  c->cache_page &= 1;
}

// The most a snapshot part can owe: one second of the chip's cycles. The
// catch-up runs a pass per owed cycle and starts its guard above the debt.
constexpr i64 MAX_DEBT = i64(CX4_CLOCK_HZ);

}  // namespace

Cx4 *cx4_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size) {
  // Zeroed memory stands in for a full reset here. The data ROM stays empty until
  // cx4_load_firmware or cx4_synthesize_data_rom is called.
  Cx4 *c = static_cast<Cx4 *>(calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->rom = rom;
  // A null buffer forces its size to 0, and the size is what the bus functions test before they
  // touch the pointer.
  c->rom_size = rom ? rom_size : 0;
  c->cart_ram = ram;
  c->cart_ram_size = ram ? ram_size : 0;
  apply_reset_values(c);
  return c;
}

void cx4_destroy(Cx4 *c) {
  // The ROM and cartridge RAM are borrowed and stay with their owner.
  free(c);
}

// Clears registers, RAM and cache but keeps the bindings, board mapping, data ROM, run ring and
// statistics.
void cx4_reset(Cx4 *c) {
  if (!c) return;
  memset(c->cache, 0, sizeof c->cache);
  memset(c->ram, 0, sizeof c->ram);
  c->pb = 0;
  c->pc = 0;
  c->n = c->z = c->c = c->v = c->i = 0;
  c->a = 0;
  c->p = 0;
  c->product = 0;
  c->mdr = c->rom_latch = c->ram_latch = c->mar = c->dpr = 0;
  memset(c->gpr, 0, sizeof c->gpr);
  c->lock = c->halt = c->irq_disable = c->rom_count = 0;
  memset(c->vectors, 0, sizeof c->vectors);
  c->rom_wait = c->ram_wait = 0;
  c->suspend_enable = c->suspend_duration = 0;
  c->cache_enable = c->cache_page = 0;
  c->page_lock[0] = c->page_lock[1] = 0;
  c->page_address[0] = c->page_address[1] = 0;
  c->cache_base = 0;
  c->cache_pb = 0;
  c->cache_pc = 0;
  c->dma_enable = 0;
  c->dma_source = c->dma_target = 0;
  c->dma_length = 0;
  c->bus_enable = c->bus_reading = c->bus_writing = c->bus_pending = 0;
  c->bus_address = 0;
  memset(c->stack, 0, sizeof c->stack);
  c->irq_line = 0;
  c->debt = 0;
  c->remainder = 0;
  // The next sync counts from master clock 0; a chip still halted and idle drops that whole span
  // instead of running it.
  c->last_sync = 0;
  // Must come last, since the lines above zero the halt flag and the waits it sets.
  apply_reset_values(c);
}

u32 cx4_wait(const Cx4 *c, u32 address) {
  switch (decode(c, address).region) {
    case Region::Rom:
      return c->rom_wait + 1u;
    case Region::CartRam:
      return c->ram_wait + 1u;
    default:
      return 1;
  }
}

u8 cx4_bus_read(Cx4 *c, u32 address) {
  const Decoded d = decode(c, address);
  switch (d.region) {
    case Region::Rom:
      return c->rom_size ? c->rom[d.offset] : 0;
    case Region::CartRam:
      return c->cart_ram_size ? c->cart_ram[d.offset] : 0;
    case Region::DataRam:
      return d.offset < CX4_RAM_BYTES ? c->ram[d.offset] : 0;
    case Region::Io:
      return io_read(c, d.offset);
    default:
      return 0;
  }
}

void cx4_bus_write(Cx4 *c, u32 address, u8 value) {
  const Decoded d = decode(c, address);
  switch (d.region) {
    case Region::CartRam:
      if (c->cart_ram_size) c->cart_ram[d.offset] = value;
      break;
    case Region::DataRam:
      if (d.offset < CX4_RAM_BYTES) c->ram[d.offset] = value;
      break;
    case Region::Io:
      io_write(c, d.offset, value);
      break;
    default:
      break;
  }
}

void cx4_step(Cx4 *c, u32 n) {
  // May go below zero: the chip is then ahead and runs nothing until the master clock catches up.
  c->debt -= i64(n);
  if (!c->bus_enable) return;
  // With 5 cycles pending, a step of 2 leaves 3, while a step of 5 or more finishes the transfer.
  if (c->bus_pending > n) {
    c->bus_pending = u8(c->bus_pending - n);
    return;
  }
  // Cleared before the access, so a transfer that reads the chip's own status does not see itself
  // as busy.
  c->bus_enable = 0;
  c->bus_pending = 0;
  if (c->bus_reading) {
    c->bus_reading = 0;
    // The byte replaces the whole of mdr, so its upper 16 bits become 0.
    c->mdr = cx4_bus_read(c, c->bus_address);
  }
  if (c->bus_writing) {
    c->bus_writing = 0;
    cx4_bus_write(c, c->bus_address, u8(c->mdr));
  }
}

void cx4_halt(Cx4 *c) {
  c->halt = 1;
  if (!c->irq_disable) {
    c->i = 1;
    c->irq_line = 1;
  }
}

void cx4_advance_pc(Cx4 *c) {
  c->pc = u8(c->pc + 1);
  if (c->pc != 0) return;
  // A program runs from page 0 into page 1 and no further; the end of page 1 halts it.
  if (c->cache_page == 1) {
    cx4_halt(c);
    return;
  }
  c->cache_page = 1;
  if (c->page_lock[1]) {
    cx4_halt(c);
    return;
  }
  // The second page's bank comes from P, so a program must load P before it runs off the end of
  // the first.
  c->pb = c->p;
  if (!page_present(c)) cx4_halt(c);
}

// A pass of a locked or halted chip: the whole debt, but no further than the
// end of a pending bus transfer.
static u32 idle_step(const Cx4 *c) {
  // With a debt of 100 and 5 cycles pending, the first pass takes 5 and the next 95. The stop
  // matters because the finished write may hit an I/O register and start work that the remaining
  // time must pay for.
  const u32 rest = c->debt > i64(0xFFFFFFFF) ? 0xFFFFFFFFu : u32(c->debt);
  return c->bus_enable && c->bus_pending && c->bus_pending < rest ? c->bus_pending : rest;
}

void cx4_sync(Cx4 *c, u64 target) {
  if (!c || c->in_sync) return;
  const u64 old = c->last_sync;
  // Moved even when the target lies behind, as after a clock that went back: no time is owed then,
  // and counting restarts from there.
  c->last_sync = target;
  if (old >= target) return;
  // The remainder carries the fraction so no time drifts away: 1,000 master clocks give 931 chip
  // cycles and leave 4,659,768 for the next call.
  const u64 t = (target - old) * CX4_CLOCK_HZ + c->remainder;
  c->debt += i64(t / CX4_MASTER_HZ);
  c->remainder = u32(t % CX4_MASTER_HZ);
  if (c->debt <= 0) return;
  // Without this, idle time would pile up as debt and be charged to the next program started.
  if (!c->cache_enable && !c->dma_enable && !c->bus_pending && c->halt && !c->lock &&
      !c->suspend_enable) {
    // A halted, idle chip owes nothing.
    c->debt = 0;
    return;
  }
  c->in_sync = 1;
  i64 guard = c->debt + 4096;
  while (c->debt > 0) {
    // The order of these tests is the priority. Fills and DMA stand before the halt test because
    // they are requested while the chip is halted.
    if (c->lock) {
      // Nothing but the S-CPU ends a lock: the rest of the time passes at
      // once, up to the end of a pending bus transfer.
      cx4_step(c, idle_step(c));
    } else if (c->suspend_enable) {
      // An endless suspend goes cycle by cycle until a register write ends it.
      if (c->suspend_duration == 0) {
        cx4_step(c, 1);
      } else {
        cx4_step(c, c->suspend_duration);
        c->suspend_enable = 0;
        c->suspend_duration = 0;
      }
    } else if (c->cache_enable) {
      // The result is dropped: a requested fill that finds both pages locked just ends, with no
      // halt and no interrupt.
      page_present(c);
    } else if (c->dma_enable) {
      dma_transfer(c);
    } else if (c->halt) {
      cx4_step(c, idle_step(c));
    } else {
      run_one_instruction(c);
    }
    // Passes that cost a cycle are bounded by the debt; the extra 4,096 allow for free ones, such
    // as a page already held or a DMA of length 0.
    if (--guard <= 0 && c->debt > 0) {
      if (!s_guard_reported) {
        s_guard_reported = true;
        fputs("[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n", stderr);
      }
      c->debt = 0;
    }
  }
  c->in_sync = 0;
}

u8 cx4_read(Cx4 *c, u16 address) {
  if (!c) return 0;
  const u16 o = address & 0x1FFF;
  if (address < 0x6000 || address >= 0x8000) return 0;
  // $7F5E fails this test and reads I/O offset 0x35E, the status.
  if ((o & 0xFFF) < 0xC00) return c->ram[o & 0xFFF];
  return io_read(c, o & 0x3FF);
}

void cx4_write(Cx4 *c, u16 address, u8 value) {
  if (!c || address < 0x6000 || address >= 0x8000) return;
  const u16 o = address & 0xFFF;
  if (o < 0xC00)
    c->ram[o] = value;
  else
    io_write(c, o & 0x3FF, value);
}

// Points into the record itself, so it lasts until cx4_destroy. I/O addresses give null because
// they have no memory behind them.
u8 *cx4_ram_ptr(Cx4 *c, u16 address) {
  if (!c || address < 0x6000 || address >= 0x8000 || (address & 0xFFF) >= 0xC00) return nullptr;
  return c->ram + (address & 0xFFF);
}

bool cx4_owns_bus(const Cx4 *c) {
  return c && busy(c);
}

u8 cx4_read_vector_override(Cx4 *c, u16 address) {
  // Vector $FFEA maps to offset 0x36A, which is vectors[10]. Addresses whose low six bits are
  // under 0x20 would read control registers instead.
  return c ? io_read(c, 0x340 + (address & 0x3F)) : 0;
}

bool cx4_irq_pending(const Cx4 *c) {
  return c && c->irq_line;
}

void cx4_irq_acknowledge(Cx4 *c) {
  if (c) c->irq_line = 0;
}

void cx4_saveload(Cx4 *c, StateStream *s) {
  if (!c || !s) return;
  if (state_block<CX4_SNAPSHOT_SIZE>(s, [c](auto &&at) { block_layout(c, at); }))
    clamp_loaded_block(c);
}

// The clock position travels apart from the main block, whose layout has no last_sync.
void cx4_saveload_clock(Cx4 *c, StateStream *s) {
  if (!c || !s) return;
  u8 b[8];
  put_le64(b + 0, c->last_sync);
  s->transfer(s, b, sizeof b);
  if (!s->writing && !s->failed) c->last_sync = get_le64(b + 0);
}

bool cx4_snapshot_block_valid(const u8 *b) {
  if (!b) return false;
  // Only two values are checked: the cache page indexes the two pages, and
  // the debt bounds the catch-up's passes. Every other value indexes nothing
  // or is masked where it is used (addresses, banks, the stack's PB and PC),
  // and a negative debt only waits, so it loads as saved; reserved bytes are
  // not read.
  const i64 debt = i64(get_le64(b + 4325));
  return b[4249] <= 1 && debt <= MAX_DEBT;
}

u32 cx4_firmware_loaded(const Cx4 *c) {
  return c ? c->data_rom_ready : 0;
}
u32 cx4_locked(const Cx4 *c) {
  return c ? c->lock : 0;
}
u64 cx4_instructions_executed(const Cx4 *c) {
  return c ? c->instructions : 0;
}
u32 cx4_rdrom_hits(const Cx4 *c) {
  return c ? c->rdrom_reads : 0;
}
u32 cx4_rdrom_block_hits(const Cx4 *c, int block) {
  return (c && block >= 0 && block < 4) ? c->rdrom_blocks[block] : 0;
}
u32 cx4_rdrom_distinct(const Cx4 *c) {
  if (!c) return 0;
  // Each set bit marks one data ROM index read at least once.
  u32 n = 0;
  for (u8 bits : c->rdrom_map) n += u32(__builtin_popcount(bits));
  return n;
}
void cx4_rdrom_index_range(const Cx4 *c, u32 *lowest, u32 *highest) {
  // Before the first read both ends report 0, the same as after reading entry 0 alone.
  const bool valid = c && c->rdrom_range_valid;
  if (lowest) *lowest = valid ? c->rdrom_low : 0;
  if (highest) *highest = valid ? c->rdrom_high : 0;
}
u32 cx4_run_ring_count(const Cx4 *c) {
  return c ? c->run_ring_count : 0;
}
u32 cx4_run_ring_copy(const Cx4 *c, Cx4RunEntry *out, u32 capacity) {
  if (!c || !out || !capacity) return 0;
  // Copies the newest entries, oldest of them first: with 5,000 starts and room for 10, it returns
  // starts 4,990 to 4,999, beginning at slot 894.
  u32 n = c->run_ring_count < CX4_RUN_RING_SIZE ? c->run_ring_count : CX4_RUN_RING_SIZE;
  if (capacity < n) n = capacity;
  for (u32 k = 0; k < n; k++)
    out[k] = c->run_ring[(c->run_ring_count - n + k) & (CX4_RUN_RING_SIZE - 1)];
  return n;
}
