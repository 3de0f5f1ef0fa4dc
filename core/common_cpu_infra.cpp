/*
 * Routes CPU accesses in the register area to the chip that answers and turns guest addresses into
 * host pointers. Reads and writes each run down an ordered list of range tests in which the first
 * match wins, so the SA-1 windows are tested before the $3000 range they overlap. Coprocessors are
 * brought up to the CPU's master clock before they are touched. Word accesses are built from the
 * byte ones, except for APU port reads and VRAM data writes. A pointer lookup that fails sets
 * g_fail and yields the start of the ROM image.
 */
#include "core/common_cpu_infra.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "base/host_services.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "core/audio_unit.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interp_bridge.h"
#include "core/machine_hooks.h"
#include "core/snes.h"
#include "core/vezodo_stack.h"
#include "core/machine_switches.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"

bool g_fail = false;

static inline Cart *bus_cart() {
  return g_snes ? g_snes->cart : nullptr;
}

static inline bool sa1_window(const Cart *cart, u16 offset) {
  return cart && cart->type == CART_SA1 && cart->sa1 &&
         ((offset >= 0x2200 && offset < 0x2400) || (offset >= 0x3000 && offset < 0x3800));
}

u8 vezodo_read_internal_reg(u16 offset) {
  return g_snes ? snes_readReg(g_snes, offset) : 0;
}

void vezodo_write_internal_reg(u16 offset, u8 value) {
  if (g_snes) snes_writeReg(g_snes, offset, value);
}

// open_bus is the byte last left on the data bus: it is returned whole where nothing answers.
// Storing the new bus value in g_cpu.open_bus is left to the caller, as ReadRegWord does.
u8 ReadRegOpenBus(u16 offset, u8 open_bus) {
  Snes *snes = g_snes;
  Cart *cart = bus_cart();
  if (sa1_window(cart, offset)) {
    cart_sync_coprocessors(cart, g_cpu.master_cycles);
    return sa1_cpu_read(cart->sa1, 0, offset, open_bus);
  }
  if (offset >= 0x2000 && offset < 0x2008)
    return g_audio->msu1_enabled() ? g_audio->msu1_read(offset) : open_bus;
  // Both registers depend on the beam position, so the clock is first moved to the moment of this
  // bus sample. The latch port returns here, while $4212 goes on to the $4200 range below.
  if ((offset == ppu_port_address(PPU_SLHV) || offset == 0x4212) && snes) {
    snes_sync_master_clock(snes, interp_bridge_bus_sample_master(&g_cpu, offset));
    if (offset == ppu_port_address(PPU_SLHV)) return ppu_read(snes->ppu, PPU_SLHV);
  }
  if (offset >= 0x3000 && offset < 0x3300) {
    if (cart && cart->type == CART_SUPERFX) {
      cart_sync_coprocessors(cart, g_cpu.master_cycles);
      return cart_read(cart, 0, offset);
    }
    return open_bus;
  }
  if (!snes) return open_bus;
  if (offset >= 0x2100 && offset < 0x2140) return ppu_read(snes->ppu, u8(offset));
  if (offset >= 0x2140 && offset < 0x2180) return snes_read(snes, offset);
  if (offset == 0x2180) return snes_readBBus(snes, 0x80);
  if (offset == 0x4016 || offset == 0x4017) return snes_readReg(snes, offset);
  if (offset >= 0x4200 && offset < 0x4220) {
    const u8 v = vezodo_read_internal_reg(offset);
    // Bits the register does not drive come from the open bus: v = $82 with open_bus = $55 gives
    // $82 | $50 = $D2.
    if (offset == 0x4210) return v | (open_bus & 0x70);
    if (offset == 0x4211) return v | (open_bus & 0x7F);
    if (offset == 0x4212) return v | (open_bus & 0x3E);
    return v;
  }
  if (offset >= 0x4300 && offset < 0x4380) return dma_read(snes->dma, offset);
  if (offset >= 0x4800 && offset < 0x4808 && cart && cart->type == CART_SDD1) {
    cart_sync_coprocessors(cart, g_cpu.master_cycles);
    return cart_read(cart, 0, offset);
  }
  return open_bus;
}

u8 ReadReg(u16 offset) {
  return ReadRegOpenBus(offset, g_cpu.open_bus);
}

u16 ReadRegWord(u16 offset) {
  if (offset >= 0x2140 && offset < 0x2180 && g_snes && g_snes->apu) {
    // One lock and one sync cover both ports, so the two bytes belong to the same APU moment. Two
    // byte reads could let the APU run in between and return a torn word.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    u8 lo = g_snes->apu->outPorts[offset & 3];
    // The port number wraps within four: a word read at $2143 takes its high byte from port 0.
    u8 hi = g_snes->apu->outPorts[(offset + 1) & 3];
    lo = rtl_apu_port_observers_read(offset, lo);
    hi = rtl_apu_port_observers_read(u16(offset + 1), hi);
    RtlApuUnlock();
    g_cpu.open_bus = hi;
    return u16(lo | hi << 8);
  }
  const u8 lo = ReadRegOpenBus(offset, g_cpu.open_bus);
  // The low byte becomes the bus value for the second read, so two unmapped addresses return the
  // same old byte twice.
  g_cpu.open_bus = lo;
  const u8 hi = ReadRegOpenBus(u16(offset + 1), lo);
  g_cpu.open_bus = hi;
  return u16(lo | hi << 8);
}

void WriteReg(u16 offset, u8 value) {
  Snes *snes = g_snes;
  // The clock moves to the bus sample time before anything is changed, so the write takes effect
  // at the right beam position.
  if (snes) snes_sync_master_clock(snes, interp_bridge_bus_sample_master(&g_cpu, offset));
  Cart *cart = bus_cart();
  if (sa1_window(cart, offset)) {
    cart_sync_coprocessors(cart, g_cpu.master_cycles);
    cart_write(cart, 0, offset, value);
    return;
  }
  if (offset >= 0x2000 && offset < 0x2008) {
    if (g_audio->msu1_enabled()) g_audio->msu1_write(offset, value);
    return;
  }
  if (offset >= 0x3000 && offset < 0x3300) {
    if (cart && cart->type == CART_SUPERFX) {
      cart_sync_coprocessors(cart, g_cpu.master_cycles);
      cart_write(cart, 0, offset, value);
    }
    return;
  }
  if (!snes) return;
  if (offset >= 0x2100 && offset < 0x2140) {
    ppu_write(snes->ppu, u8(offset), value);
  } else if (offset >= 0x2140 && offset < 0x2180) {
    // A nonzero result from the hook consumes the write, and the APU does not see it.
    if (g_machine_hooks.mod_filter_apu_write && g_machine_hooks.mod_filter_apu_write(offset, value))
      return;
    RtlApuWrite(offset, value);
  } else if (offset >= 0x2180 && offset < 0x2184) {
    snes_writeBBus(snes, u8(offset), value);
  } else if (offset == 0x4016) {
    snes_writeReg(snes, 0x4016, value);
  } else if (offset >= 0x4200 && offset < 0x4220) {
    if (offset == 0x420C) g_korvane_last_hdmaen = value;
    if (offset == 0x420D) g_memsel = value & 1;
    vezodo_write_internal_reg(offset, value);
  } else if (offset >= 0x4300 && offset < 0x4380) {
    dma_write(snes->dma, offset, value);
    // The S-DD1 watches the DMA registers on the bus, whichever path wrote them.
    if (cart && cart->type == CART_SDD1) sdd1_dma_channel_write(cart->sdd1, offset, value);
  } else if (offset >= 0x4800 && offset < 0x4808 && cart && cart->type == CART_SDD1) {
    cart_sync_coprocessors(cart, g_cpu.master_cycles);
    cart_write(cart, 0, offset, value);
  }
}

void WriteRegWord(u16 offset, u16 value) {
  if (offset == 0x2118 && g_snes && g_snes->ppu) {
    Ppu *ppu = g_snes->ppu;
    // The mask wraps the address within 32K words: $8005 writes word $0005. This path bypasses
    // ppu_write, so it does the write count, the shadow update and the address step itself.
    const u16 w = ppu->vram_addr & 0x7FFF;
    ppu->vram[w] = value;
    ppu->vram_write_count++;
    WsShadowOnVramWrite(w, value);
    ppu->vram_addr += ppu->vram_incr;
    return;
  }
  if (offset >= 0x2140 && offset < 0x2180) {
    // The APU ports take the high byte first, so the upper port already holds its value when the
    // lower one changes.
    WriteReg(u16(offset + 1), u8(value >> 8));
    WriteReg(offset, u8(value));
    return;
  }
  WriteReg(offset, u8(value));
  WriteReg(u16(offset + 1), u8(value >> 8));
}

// -1 means the environment has not been read yet; 0 and 1 are the cached answer.
static int s_offrails_report = -1;

static bool offrails_report_on() {
  if (s_offrails_report < 0) {
    const char *v = getenv("KORVANE_OFFRAILS_STDERR");
    s_offrails_report = (v && *v && *v != '0') ? 1 : 0;
  }
  return s_offrails_report == 1;
}

void cpu_infra_switches_reload() {
  s_offrails_report = -1;
}

static void report_off_rails(u32 addr24) {
  // Only the first failure prints, since g_fail is set just below; it is set even when printing is
  // off.
  if (!g_fail && offrails_report_on()) {
    // The call stack names its empty state "(none)".
    const char *func = g_last_vezodo_func;
    if (!func || strcmp(func, "(none)") == 0) func = "<none>";
    fprintf(stderr,
            "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
            addr24, g_cpu.PB, g_cpu.DB, g_cpu.S, func, g_interp_wlog_pc24);
  }
  g_fail = true;
}

static u8 *cart_pointer(u8 bank, u16 offset) {
  Cart *cart = bus_cart();
  if (!cart) return nullptr;
  // Banks with bit 6 clear are $00-$3F and $80-$BF. If the Cx4 gives no pointer for the offset,
  // the cartridge mapping decides.
  if (cart->type == CART_CX4 && !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000 &&
      cart->cx4) {
    if (u8 *p = cx4_ram_ptr(cart->cx4, offset)) return p;
  }
  return cart_getRomPtr(cart, bank, offset);
}

u8 *RomPtr(u32 addr24) {
  const u8 bank = u8(addr24 >> 16);
  const u16 offset = u16(addr24);
  u8 *p = cart_pointer(bank, offset);
  // Banks $7E and $7F are work RAM, so they are reported even when the cartridge yields a pointer,
  // which is then still returned.
  if (!p || (bank & 0xFE) == 0x7E) {
    report_off_rails(addr24 & 0xFFFFFF);
    return p ? p : g_rom;
  }
  return p;
}

u8 *IndirPtr_Slow(const u8 *ptr, u16 offset) {
  // ptr must have three readable bytes, low byte first. The offset carries into the bank: FE FF 01
  // plus 3 gives $020001.
  const u32 addr = ((u32(ptr[0]) | u32(ptr[1]) << 8 | u32(ptr[2]) << 16) + offset) & 0xFFFFFF;
  const u8 bank = u8(addr >> 16);
  if ((bank & 0xFE) == 0x7E || u16(addr) < 0x2000) return g_ram + (addr & 0x1FFFF);
  if (u8 *p = cart_pointer(bank, u16(addr))) return p;
  report_off_rails(addr);
  return g_rom;
}

void MemCpy(void *dst, const void *src, i32 len) {
  // A negative length would turn into a huge size_t, so it copies nothing.
  if (len > 0) memcpy(dst, src, size_t(len));
}

// Execution continues after this call: it only prints, marks the last byte of work RAM and returns
// 0.
int Unreachable() {
  printf("Unreachable!\n");
  g_ram[0x1FFFF] = 1;
  return 0;
}
