/*
 * Routes guest bus accesses to ROM, cartridge RAM or a coprocessor according to the board type
 * that cart_load stored. cart_init comes first, then cart_load, which builds the chip on top of
 * the cartridge's own ROM and RAM buffers. For boards with a chip other than the Super FX, reads
 * and writes first bring the chip up to the current master clock, so the CPU sees its state as of
 * that moment. Saving, sizing and checking a snapshot all walk one layout: cartridge RAM, then the
 * chip's block.
 */
#include "core/cart.h"

#include <cstdlib>
#include <cstring>

#include "base/state_stream.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "core/dma.h"
#include "core/snes.h"
#include "core/tier2_capture.h"

// Indexed by CartType, so the order must follow the enum; cart_mapper_name turns any type above
// CART_SDD1 into "unknown" instead of reading past the end.
static const char *const kMapperNames[] = {"unknown", "lorom",      "hirom", "superfx", "cx4",
                                           "dsp1",    "dsp1_hirom", "sa1",   "sdd1"};

const char *cart_mapper_name(u8 type) {
  return type <= CART_SDD1 ? kMapperNames[type] : "unknown";
}

// The zeroed allocation matters: type starts as CART_NONE, and the buffers and chip pointers start
// null, so the first cart_load can release the old contents without a special case. The clock
// pointer refers into the Snes object, which must outlive its use here.
Cart *cart_init(Snes *snes) {
  Cart *cart = static_cast<Cart *>(calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->master_clock_source = snes ? &snes->master_clock : nullptr;
  return cart;
}

// Clears the pointers as well, because the other functions test them to learn which chip is
// present, and cart_load creates at most one afterwards.
static void destroy_coprocessors(Cart *cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

// The chips go before the ROM and RAM, since some of them were created with pointers to those
// buffers.
void cart_free(Cart *cart) {
  if (!cart) return;
  destroy_coprocessors(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

// Resets only the chip; ROM, cartridge RAM and the last bus address keep their contents.
void cart_reset(Cart *cart) {
  if (!cart) return;
  if (cart->superfx) superfx_reset(cart->superfx);
  if (cart->cx4) cx4_reset(cart->cx4);
  if (cart->dsp1) dsp1_reset(cart->dsp1);
  if (cart->sa1) sa1_reset(cart->sa1);
  if (cart->sdd1) sdd1_reset(cart->sdd1);
}

// Replaces whatever was loaded before. The image is copied, so the caller keeps its own buffer.
// rom_size and sram_size must be powers of two, because the address helpers wrap with size - 1 as
// a mask. If an allocation fails, the matching size stays 0 and the cartridge behaves as though it
// had no such memory.
void cart_load(Cart *cart, u8 type, const u8 *rom, i32 rom_size, u32 sram_size) {
  destroy_coprocessors(cart);
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = 0;
  cart->rom_image_size = 0;
  cart->sram_size = 0;
  cart->type = type;
  if (rom && rom_size > 0) {
    cart->rom = static_cast<u8 *>(malloc(size_t(rom_size)));
    if (cart->rom) {
      memcpy(cart->rom, rom, size_t(rom_size));
      cart->rom_size = u32(rom_size);
      cart->rom_image_size = u32(rom_size);
    }
  }
  // The signed comparison turns away 0 and also sizes of 0x80000000 and above.
  if (i32(sram_size) > 0) {
    cart->sram = static_cast<u8 *>(calloc(1, sram_size));
    if (cart->sram) cart->sram_size = sram_size;
  }
  // Runs after the buffers are set up because the chips take their pointers and sizes; plain LoROM
  // and HiROM boards get no chip.
  switch (type) {
    case CART_SUPERFX:
      cart->superfx = superfx_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      break;
    case CART_CX4:
      cart->cx4 = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      if (cart->cx4) cx4_load_firmware(cart->cx4, nullptr);
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      cart->dsp1 = dsp1_create();
      if (cart->dsp1) dsp1_load_firmware(cart->dsp1, nullptr);
      break;
    case CART_SA1:
      cart->sa1 = sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      sa1_set_cost_sampler(cart->sa1, &g_tier2_capture_active, tier2_capture_cpu_instruction);
      break;
    case CART_SDD1:
      cart->sdd1 = sdd1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      break;
    default:
      break;
  }
}

// Each bank supplies 32 KiB and address bit 15 is dropped: $02:8010 becomes 0x10010. Bank bit 7 is
// ignored, so $82:8010 gives the same offset.
static inline u32 lorom_offset(u8 bank, u16 offset) {
  return (u32(bank & 0x7F) << 15) | (offset & 0x7FFF);
}
// Each bank supplies a full 64 KiB: $C1:2345 becomes 0x12345, as does $41:2345.
static inline u32 hirom_offset(u8 bank, u16 offset) {
  return (u32(bank & 0x3F) << 16) | offset;
}

// Matches $7E and $7F only; their mirrors $FE and $FF keep bit 7 and still reach the cartridge.
static inline bool is_wram_bank(u8 bank) {
  return (bank & 0xFE) == 0x7E;
}

// The mask repeats a small ROM through the address space: with 0x80000 bytes, offset 0x90000 reads
// 0x10000. An empty ROM reads as 0.
static inline u8 rom_byte(const Cart *cart, u32 off) {
  return cart->rom_size ? cart->rom[off & (cart->rom_size - 1)] : 0;
}
// Has no check for an empty ROM; cart_getRomPtr rejects that before calling it.
static inline u8 *rom_ptr(const Cart *cart, u32 off) {
  return cart->rom + (off & (cart->rom_size - 1));
}

// Banks with bit 6 set show ROM at all offsets, the others only from $8000 up.
static inline bool lorom_maps_rom(u8 bank, u16 offset) {
  return !is_wram_bank(bank) && ((bank & 0x40) || offset >= 0x8000);
}
static inline bool hirom_maps_rom(u8 bank, u16 offset) {
  return !is_wram_bank(bank) && ((bank & 0x40) || offset >= 0x8000);
}

static inline u8 lorom_read(const Cart *cart, u8 bank, u16 offset) {
  return lorom_maps_rom(bank, offset) ? rom_byte(cart, lorom_offset(bank, offset)) : 0;
}
static inline u8 hirom_read(const Cart *cart, u8 bank, u16 offset) {
  return hirom_maps_rom(bank, offset) ? rom_byte(cart, hirom_offset(bank, offset)) : 0;
}

// LoROM cartridge RAM: banks $70-$7D and $F0-$FF, offsets $0000-$7FFF.
static inline bool lorom_sram_bank(u8 bank) {
  return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0;
}
// The low four bank bits choose a 32 KiB block, and the mask then wraps it to the RAM size:
// $71:0010 is 0x8010, which in 8 KiB of RAM is byte 0x10. The index is written only when the
// result is true.
static inline bool lorom_sram_window(const Cart *cart, u8 bank, u16 offset, u32 *index) {
  if (!cart->sram_size || offset >= 0x8000 || !lorom_sram_bank(bank)) return false;
  *index = ((u32(bank & 0x0F) << 15) | offset) & (cart->sram_size - 1);
  return true;
}
// Bank $F0 is read-only.
static inline bool lorom_sram_write_window(const Cart *cart, u8 bank, u16 offset, u32 *index) {
  return bank != 0xF0 && lorom_sram_window(cart, bank, offset, index);
}
// Each bank with bit 6 clear shows 8 KiB at $6000-$7FFF: $21:6004 gives 0x42004, which in 8 KiB of
// RAM wraps to byte 4. The index is written only when the result is true.
static inline bool hirom_sram_window(const Cart *cart, u8 bank, u16 offset, u32 *index) {
  if (!cart->sram_size || (bank & 0x40) || offset < 0x6000 || offset >= 0x8000) return false;
  *index = ((u32(bank & 0x7F) << 13) | (offset & 0x1FFF)) & (cart->sram_size - 1);
  return true;
}

static inline u64 clock_now(const Cart *cart) {
  return cart->master_clock_source ? *cart->master_clock_source : 0;
}

// RAM has to be tried first, since lorom_maps_rom also claims the lower halves of the RAM banks.
// Without RAM those addresses show ROM.
static u8 lorom_or_sram_read(const Cart *cart, u8 bank, u16 offset) {
  u32 idx;
  if (lorom_sram_window(cart, bank, offset, &idx)) return cart->sram[idx];
  return lorom_read(cart, bank, offset);
}

// The first switch serves the boards that need no synchronisation here; the rest are brought up to
// date and decoded in the second. Where the decoding here finds nothing mapped, the result is 0.
u8 cart_read(Cart *cart, u8 bank, u16 offset) {
  if (!cart) return 0;
  u32 idx;
  switch (cart->type) {
    case CART_LOROM:
      return lorom_or_sram_read(cart, bank, offset);
    case CART_HIROM:
      if (hirom_sram_window(cart, bank, offset, &idx)) return cart->sram[idx];
      return hirom_read(cart, bank, offset);
    case CART_SUPERFX:
      // Matches $70, $71, $F0 and $F1, and must precede the bit 6 test, which would otherwise
      // treat them as ROM. Bank bit 0 selects the 64 KiB half.
      if ((bank & 0x7E) == 0x70)
        return superfx_cpu_read_ram(cart->superfx, u32(bank & 1) << 16 | offset);
      if (bank & 0x40) {
        if (is_wram_bank(bank)) return 0;
        // These banks map linearly from $40: $41:2345 becomes ROM offset 0x12345.
        return superfx_cpu_read_rom(cart->superfx, u32((bank & 0x7F) - 0x40) << 16 | offset);
      }
      if (offset >= 0x3000 && offset < 0x3300) return superfx_cpu_read_io(cart->superfx, offset);
      if (offset >= 0x6000 && offset < 0x8000)
        return cart->superfx ? superfx_cpu_read_ram(cart->superfx, offset & 0x1FFF) : 0;
      if (offset >= 0x8000) return superfx_cpu_read_rom(cart->superfx, lorom_offset(bank, offset));
      return 0;
    default:
      break;
  }
  if (cart->type == CART_NONE || cart->type > CART_SDD1) return 0;

  // The chip must catch up before the access, or the CPU would read results from an earlier time.
  cart_sync_coprocessors(cart, clock_now(cart));
  switch (cart->type) {
    case CART_CX4:
      if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000 && cart->cx4)
        return cx4_read(cart->cx4, offset);
      // While the chip owns the bus, $FFC0-$FFFF in banks $00 and $80 come from it instead of ROM.
      if (cart->cx4 && cx4_owns_bus(cart->cx4) && (bank & 0x7F) == 0 && offset >= 0xFFC0)
        return cx4_read_vector_override(cart->cx4, offset);
      return lorom_or_sram_read(cart, bank, offset);
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if (offset >= 0x6000 && offset < 0x8000) {
        // Address bit 12 picks the port: $6000-$6FFF is 0 and $7000-$7FFF is 1, in banks $00-$1F
        // and $80-$9F.
        if ((bank & 0x60) == 0 && cart->dsp1) return dsp1_read(cart->dsp1, (offset >> 12) & 1);
        if (cart->sram_size && (bank & 0x60) == 0x20)
          return cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)];
      }
      if (cart->type == CART_DSP1) return lorom_or_sram_read(cart, bank, offset);
      return hirom_read(cart, bank, offset);
    case CART_SA1:
      return sa1_cpu_read(cart->sa1, bank, offset, 0xFF);
    case CART_SDD1: {
      if (!(bank & 0x40) && offset >= 0x4800 && offset < 0x4808)
        return sdd1_read(cart->sdd1, offset & 0x0F);
      // The upper half of these banks is offered to the chip first; when it declines, the byte
      // comes through its bank mapping.
      if (bank >= 0xC0 && cart->sdd1) {
        u8 value;
        const u32 addr = u32(bank) << 16 | offset;
        if (offset >= 0x8000 && sdd1_cpu_read(cart->sdd1, addr, &value)) return value;
        return sdd1_mmc_read(cart->sdd1, addr);
      }
      // With a chip present only banks below $C0 get here, so the $F0-$FF RAM mirror is not
      // reachable for reads.
      if (lorom_sram_window(cart, bank, offset, &idx)) return cart->sram[idx];
      if (bank >= 0xC0) {
        const i64 off = sdd1_mmc_offset(cart->sdd1, u32(bank) << 16 | offset);
        return off < 0 ? 0 : rom_byte(cart, u32(off));
      }
      // A negative offset means the chip does not remap this address, and the plain LoROM layout
      // applies.
      const i64 off = sdd1_lorom_window_offset(cart->sdd1, bank, offset);
      if (off >= 0) return rom_byte(cart, u32(off));
      return lorom_read(cart, bank, offset);
    }
    default:
      return 0;
  }
}

// Uses the same two stages as cart_read. A write that hits neither RAM nor a chip is dropped, so
// ROM stays unchanged.
void cart_write(Cart *cart, u8 bank, u16 offset, u8 value) {
  if (!cart) return;
  u32 idx;
  switch (cart->type) {
    case CART_LOROM:
      if (lorom_sram_write_window(cart, bank, offset, &idx)) cart->sram[idx] = value;
      return;
    case CART_HIROM:
      if (hirom_sram_window(cart, bank, offset, &idx)) cart->sram[idx] = value;
      return;
    case CART_SUPERFX:
      if ((bank & 0x7E) == 0x70) {
        superfx_cpu_write_ram(cart->superfx, u32(bank & 1) << 16 | offset, value);
      } else if (!(bank & 0x40)) {
        if (offset >= 0x3000 && offset < 0x3300)
          superfx_cpu_write_io(cart->superfx, offset, value);
        else if (offset >= 0x6000 && offset < 0x8000)
          superfx_cpu_write_ram(cart->superfx, offset & 0x1FFF, value);
      }
      return;
    case CART_NONE:
      return;
    default:
      break;
  }
  if (cart->type > CART_SDD1) return;

  // The chip first runs up to now with its old state, so the new value affects only later time.
  cart_sync_coprocessors(cart, clock_now(cart));
  switch (cart->type) {
    case CART_CX4:
      if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000) {
        if (cart->cx4) cx4_write(cart->cx4, offset, value);
      } else if (lorom_sram_write_window(cart, bank, offset, &idx)) {
        cart->sram[idx] = value;
      }
      return;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if (offset >= 0x6000 && offset < 0x8000) {
        // Returns even without a chip, so a write to these banks cannot fall through to the RAM
        // decoding.
        if ((bank & 0x60) == 0) {
          if (cart->dsp1) dsp1_write(cart->dsp1, (offset >> 12) & 1, value);
          return;
        }
        if (cart->sram_size && (bank & 0x60) == 0x20) {
          cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)] = value;
          return;
        }
      }
      if (cart->type == CART_DSP1 && lorom_sram_write_window(cart, bank, offset, &idx))
        cart->sram[idx] = value;
      return;
    case CART_SA1:
      sa1_cpu_write(cart->sa1, bank, offset, value);
      return;
    case CART_SDD1:
      if (!(bank & 0x40) && offset >= 0x4800 && offset < 0x4808) {
        sdd1_write(cart->sdd1, offset, value);
      } else if (lorom_sram_write_window(cart, bank, offset, &idx)) {
        cart->sram[idx] = value;
      }
      return;
    default:
      return;
  }
}

// Gives direct access to the bytes behind an address, or null when there is no plain memory to
// point at, as with chip registers. Super FX boards get null for all addresses. No synchronisation
// happens here, and a pointer into the ROM dies with the next cart_load or cart_free.
u8 *cart_getRomPtr(Cart *cart, u8 bank, u16 offset) {
  if (!cart || !cart->rom || !cart->rom_size || is_wram_bank(bank)) return nullptr;
  switch (cart->type) {
    case CART_LOROM:
      // The lower half of these banks belongs to cartridge RAM when there is some, and to ROM
      // otherwise, matching lorom_or_sram_read.
      if (lorom_sram_bank(bank)) {
        if (offset >= 0x8000 || !cart->sram_size) return rom_ptr(cart, lorom_offset(bank, offset));
        return nullptr;
      }
      return lorom_maps_rom(bank, offset) ? rom_ptr(cart, lorom_offset(bank, offset)) : nullptr;
    case CART_CX4:
      return lorom_maps_rom(bank, offset) ? rom_ptr(cart, lorom_offset(bank, offset)) : nullptr;
    case CART_DSP1:
    case CART_DSP1_HIROM: {
      const bool lo = cart->type == CART_DSP1;
      const u32 off = lo ? lorom_offset(bank, offset) : hirom_offset(bank, offset);
      const bool maps = lo ? lorom_maps_rom(bank, offset) : hirom_maps_rom(bank, offset);
      if (offset >= 0x6000 && offset < 0x8000) {
        // The DSP-1 ports answer here, so there is no memory to point at.
        if ((bank & 0x60) == 0) return nullptr;
        if (cart->sram_size) return (bank & 0x60) == 0x20 ? nullptr : rom_ptr(cart, off);
      }
      return maps ? rom_ptr(cart, off) : nullptr;
    }
    case CART_HIROM:
      return hirom_maps_rom(bank, offset) ? rom_ptr(cart, hirom_offset(bank, offset)) : nullptr;
    case CART_SA1:
      return sa1_cpu_memory_ptr(cart->sa1, bank, offset);
    case CART_SDD1: {
      if (!(bank & 0x40) && offset >= 0x4800 && offset < 0x4808) return nullptr;
      if (bank < 0xC0) {
        const i64 off = sdd1_lorom_window_offset(cart->sdd1, bank, offset);
        if (off >= 0) return rom_ptr(cart, u32(off));
        return lorom_maps_rom(bank, offset) ? rom_ptr(cart, lorom_offset(bank, offset)) : nullptr;
      }
      if (!cart->sdd1) return nullptr;
      const i64 off = sdd1_mmc_offset(cart->sdd1, u32(bank) << 16 | offset);
      return off >= 0 ? rom_ptr(cart, u32(off)) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Absent chips are skipped, so this may be called for any board type.
void cart_sync_coprocessors(Cart *cart, u64 master) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, master);
  if (cart->cx4) cx4_sync(cart->cx4, master);
  if (cart->dsp1) dsp1_sync(cart->dsp1, master);
  if (cart->sdd1) sdd1_sync(cart->sdd1, master);
  if (cart->sa1) {
    // The SA-1 must have the CPU's latest bus address before it runs, so this precedes sa1_sync.
    sa1_set_cpu_bus_address(cart->sa1, cart->last_cpu_bus_addr);
    sa1_sync(cart->sa1, master);
  }
}

// Keeps the pointer and reads through it at each access, so the source must stay valid. With null,
// the time counts as 0.
void cart_set_master_clock_source(Cart *cart, const u64 *source) {
  if (cart) cart->master_clock_source = source;
}

// Packs the address into 24 bits: $12:3456 is stored as 0x123456. The next synchronisation hands
// it to the SA-1.
void cart_note_cpu_bus(Cart *cart, u8 bank, u16 offset) {
  if (cart) cart->last_cpu_bus_addr = u32(bank) << 16 | offset;
}

// The S-DD1's read-channel table is not in its snapshot block; it mirrors the
// DMA registers, which the machine's part (loaded before the cartridge's)
// holds.
static void sdd1_reload_read_channels(Cart *cart) {
  const Dma *dma = cart->snes ? cart->snes->dma : nullptr;
  if (!dma) return;
  for (int c = 0; c < 8; c++) {
    const DmaChannel &ch = dma->channels[c];
    // Each channel's registers lie 16 bytes apart: channel 3 starts at $4330. Offsets 2 to 4 hold
    // the source address, 5 and 6 the transfer size.
    const u16 base = u16(0x4300 | c << 4);
    sdd1_dma_channel_write(cart->sdd1, base + 2, u8(ch.aAdr));
    sdd1_dma_channel_write(cart->sdd1, base + 3, u8(ch.aAdr >> 8));
    sdd1_dma_channel_write(cart->sdd1, base + 4, ch.aBank);
    sdd1_dma_channel_write(cart->sdd1, base + 5, u8(ch.size));
    sdd1_dma_channel_write(cart->sdd1, base + 6, u8(ch.size >> 8));
  }
}

// The snapshot dry run moves no bytes and must leave the chips as they are:
// it only steps over their parts (cart_snapshot_part_damaged checks them).
static void skip_part(StateStream *s, u32 size) {
  // Sized for the Cx4 block, so no other size passed in may be larger.
  static u8 scratch[CX4_SNAPSHOT_SIZE];
  s->transfer(s, scratch, size);
}

// Serves saving, loading and the dry run alike. The order of the parts is the snapshot format, and
// cart_snapshot_part_damaged repeats it, so both must change together.
void cart_saveload(Cart *cart, StateStream *s) {
  const bool dry_run = state_stream_is_dry_run(s);
  if (cart->sram_size) s->transfer(s, cart->sram, cart->sram_size);
  // Snapshots below version 9 carry no Super FX block, so reading one would shift everything after
  // it.
  if (cart->superfx && snes_saveload_get_version() >= 9) {
    if (dry_run)
      skip_part(s, SUPERFX_SNAPSHOT_SIZE);
    else
      superfx_saveload(cart->superfx, s);
  }
  if (cart->cx4) {
    if (dry_run)
      skip_part(s, CX4_SNAPSHOT_SIZE);
    else
      cx4_saveload(cart->cx4, s);
  }
  if (cart->dsp1) {
    if (dry_run)
      skip_part(s, DSP1_SNAPSHOT_SIZE);
    else
      dsp1_saveload(cart->dsp1, s);
  }
  if (cart->sdd1) {
    if (dry_run) {
      skip_part(s, SDD1_STATE_BYTES);
    } else {
      sdd1_saveload(cart->sdd1, s);
      // Only a successful load rebuilds the table; saving must not disturb the chip, and a failed
      // load has no complete state to match.
      if (!s->writing && !s->failed) sdd1_reload_read_channels(cart);
    }
  }
  if (cart->sa1) {
    if (dry_run) {
      // The extra 4 bytes stand for the last bus address, which is stored ahead of the SA-1 block.
      skip_part(s, 4 + SA1_STATE_BYTES);
    } else {
      state_sli(s, cart->last_cpu_bus_addr);
      sa1_saveload(cart->sa1, s);
    }
  }
}

// Runs cart_saveload on a stream without a buffer and takes the final position, so the size
// follows the format by itself. Returns 0 for no cartridge or a failed stream.
u64 cart_snapshot_part_size(Cart *cart) {
  if (!cart) return 0;
  StateStream m = state_stream_memory(nullptr, 0, true);
  cart_saveload(cart, &m);
  return m.failed ? 0 : m.position;
}

const char *cart_snapshot_part_damaged(const Cart *cart, const u8 *part, u64 length) {
  if (!cart) return nullptr;
  // Cartridge RAM comes first in the part and is not checked, as any byte is valid there.
  u64 at = cart->sram_size;
  // The length is tested before the validator runs, so it never gets a block that ends beyond the
  // part. A part that is too short is therefore reported under the chip's name.
  auto check = [&](u32 size, bool (*valid)(const u8 *)) {
    const bool ok = at + size <= length && valid(part + at);
    at += size;
    return ok;
  };
  if (cart->superfx && snes_saveload_get_version() >= 9 &&
      !check(SUPERFX_SNAPSHOT_SIZE, superfx_snapshot_block_valid))
    return "Super FX";
  if (cart->cx4 && !check(CX4_SNAPSHOT_SIZE, cx4_snapshot_block_valid)) return "Cx4";
  if (cart->dsp1 && !check(DSP1_SNAPSHOT_SIZE, dsp1_snapshot_block_valid)) return "DSP-1";
  if (cart->sdd1) at += SDD1_STATE_BYTES;  // every value of it loads as saved
  if (cart->sa1) {
    at += 4;  // the S-CPU's last bus address
    if (!check(SA1_STATE_BYTES, sa1_snapshot_block_valid)) return "SA-1";
  }
  return nullptr;
}
