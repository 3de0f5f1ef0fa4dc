/*
 * Models the SNES DMA controller: general DMA, which moves one byte per step, and HDMA, which
 * moves a few bytes per scanline from tables. Register writes fill the eight channels, and
 * dma_startDma then marks channels pending or active. From there dma_cycle, dma_doDma or
 * dma_run_to_end drive general DMA through dma_step, while dma_initHdmaCounted loads the HDMA
 * tables and dma_doHdmaCounted serves one line per call. Both kinds share the channel fields and
 * the A-bus helpers. Time is handed back as step debt for general DMA and as returned cycle counts
 * for HDMA.
 */
#include "core/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "core/machine_switches.h"
#include "coprocessors/sdd1.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"

// Bytes one HDMA line moves in each mode. General DMA does not use this table; it runs until the
// channel's size reaches 0.
const u8 kDmaTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// B-bus offset of each byte in a four-byte cycle, by mode. Mode 1 with bAdr $18 writes $18, $19,
// $18, $19. Modes that move fewer bytes per line repeat their pattern, so general DMA can step
// through all four entries whatever the mode.
const u8 kDmaBAdrOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                  {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};

static DmaVramNotifyHook g_vram_notify_hook = nullptr;

// -1 means the environment has not been read yet; dma_switches_reload returns to that state so the
// next query reads it again.
static int s_dma_debug = -1;

static bool dma_debug_on() {
  if (s_dma_debug < 0) s_dma_debug = getenv("KORVANE_DMA_DEBUG") ? 1 : 0;
  return s_dma_debug == 1;
}

void dma_switches_reload() {
  s_dma_debug = -1;
}

// The channels start zeroed, not in the register state that dma_reset sets up. The Snes pointer is
// borrowed: dma_free releases the Dma alone.
Dma *dma_init(Snes *snes) {
  Dma *dma = static_cast<Dma *>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) {
  free(dma);
}

void dma_reset(Dma *dma) {
  if (!dma) return;
  for (DmaChannel &ch : dma->channels) {
    // Clears the run-time state as well as the registers. The settings below make $43x0 to $43xB
    // read back as $FF.
    ch = DmaChannel{};
    ch.bAdr = 0xFF;
    ch.aAdr = 0xFFFF;
    ch.aBank = 0xFF;
    ch.size = 0xFFFF;
    ch.indBank = 0xFF;
    ch.tablePtr = 0xFFFF;
    ch.lineCounter = 0xFF;
    ch.spareByte = 0xFF;
    ch.mode = 7;
    ch.fixed = 1;
    ch.dec = 1;
    ch.indirect = 1;
    ch.fromB = 1;
    ch.spareBit = 1;
  }
  dma->hdma_pending_init = 0;
  dma->step_debt = 0;
  dma->running = 0;
}

u8 dma_read(Dma *dma, u16 adr) {
  // Bits 4 to 6 pick the channel and the low four bits the register, so $4325 is the low size byte
  // of channel 2.
  const DmaChannel &ch = dma->channels[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return u8(ch.mode | ch.fixed << 3 | ch.dec << 4 | ch.spareBit << 5 | ch.indirect << 6 |
                ch.fromB << 7);
    case 0x1:
      return ch.bAdr;
    case 0x2:
      return u8(ch.aAdr);
    case 0x3:
      return u8(ch.aAdr >> 8);
    case 0x4:
      return ch.aBank;
    case 0x5:
      return u8(ch.size);
    case 0x6:
      return u8(ch.size >> 8);
    case 0x7:
      return ch.indBank;
    case 0x8:
      return u8(ch.tablePtr);
    case 0x9:
      return u8(ch.tablePtr >> 8);
    case 0xA:
      return ch.lineCounter;
    case 0xB:
    case 0xF:
      return ch.spareByte;
    default:
      return 0;
  }
}

void dma_write(Dma *dma, u16 adr, u8 value) {
  const int c = (adr >> 4) & 7;
  DmaChannel &ch = dma->channels[c];
  // These line limits are shared by all eight channels and last for the whole run.
  static int s_lo_lines = 0, s_hi_lines = 0, s_bank_lines = 0;
  switch (adr & 0xF) {
    case 0x0:
      ch.mode = value & 7;
      ch.fixed = (value >> 3) & 1;
      ch.dec = (value >> 4) & 1;
      ch.spareBit = (value >> 5) & 1;
      ch.indirect = (value >> 6) & 1;
      ch.fromB = (value >> 7) & 1;
      break;
    case 0x1:
      ch.bAdr = value;
      break;
    case 0x2:
      ch.aAdr = u16((ch.aAdr & 0xFF00) | value);
      if (dma_debug_on() && s_lo_lines < 40) {
        s_lo_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", c, adr & 0xF,
                value, ch.aAdr);
      }
      break;
    case 0x3:
      ch.aAdr = u16((ch.aAdr & 0x00FF) | (value << 8));
      if (dma_debug_on() && s_hi_lines < 40) {
        s_hi_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", c, adr & 0xF,
                value, ch.aAdr);
      }
      break;
    case 0x4: {
      const u8 was = ch.aBank;
      ch.aBank = value;
      if (dma_debug_on() && s_bank_lines < 40) {
        s_bank_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", c,
                adr & 0xF, value, was, value, ch.aAdr);
      }
      break;
    }
    case 0x5:
      ch.size = u16((ch.size & 0xFF00) | value);
      break;
    case 0x6:
      ch.size = u16((ch.size & 0x00FF) | (value << 8));
      break;
    case 0x7:
      ch.indBank = value;
      break;
    case 0x8:
      ch.tablePtr = u16((ch.tablePtr & 0xFF00) | value);
      break;
    case 0x9:
      ch.tablePtr = u16((ch.tablePtr & 0x00FF) | (value << 8));
      break;
    case 0xA:
      ch.lineCounter = value;
      break;
    case 0xB:
    case 0xF:
      ch.spareByte = value;
      break;
    default:
      break;
  }
}

bool dma_source_is_offmap(u8 cart_type, u8 from_b, u8 bank, u16 adr) {
  // Applies to A-to-B transfers alone, since a B-to-A transfer may target such an address as a
  // destination. The result here only triggers a warning; the transfer still runs.
  return !from_b && (cart_type == CART_LOROM || cart_type == CART_DSP1) && bank >= 0x80 &&
         adr < 0x8000;
}

static Sdd1 *dma_sdd1(Dma *dma) {
  Cart *cart = dma->snes ? dma->snes->cart : nullptr;
  return (cart && cart->type == CART_SDD1) ? cart->sdd1 : nullptr;
}

void dma_startDma(Dma *dma, u8 value, bool hdma) {
  if (hdma) {
    for (int c = 0; c < 8; c++) {
      DmaChannel &ch = dma->channels[c];
      const u8 bit = u8(1 << c);
      // Compares with the old hdmaActive, so it must come before the assignment below. With
      // channel 0 already active, writing $03 marks just channel 1 for a table load; channel 0
      // carries on where it was. Clearing a bit also cancels a table load still waiting.
      if (!(value & bit))
        dma->hdma_pending_init &= u8(~bit);
      else if (!ch.hdmaActive)
        dma->hdma_pending_init |= bit;
      ch.hdmaActive = (value & bit) ? 1 : 0;
    }
    return;
  }
  Snes *snes = dma->snes;
  Cart *cart = snes ? snes->cart : nullptr;
  static bool s_offmap_warned = false;
  if (!s_offmap_warned && cart && (cart->type == CART_LOROM || cart->type == CART_DSP1)) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channels[c];
      if (!(value & (1 << c)) || !dma_source_is_offmap(cart->type, ch.fromB, ch.aBank, ch.aAdr))
        continue;
      fprintf(stderr,
              "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u "
              "bytes to $21%02X)\n",
              c, ch.aBank, ch.aAdr, ch.size ? u32(ch.size) : 0x10000u, ch.bAdr);
      s_offmap_warned = true;
      break;
    }
  }
  // Replaces the pending set and does not add to it: a channel still pending from before is
  // dropped if its bit is clear.
  for (int c = 0; c < 8; c++) dma->channels[c].dmaPending = (value >> c) & 1;
  dma->running = value != 0;
  // Start-up cost. dma_step works debt off two at a time, so the 16 take eight steps before the
  // first byte moves.
  if (value) dma->step_debt += 16;

  Sdd1 *sdd1 = dma_sdd1(dma);
  if (dma_debug_on() && cart && cart->type == CART_SDD1) {
    static int s_lines = 0;
    for (int c = 0; c < 8 && s_lines < 20; c++) {
      if (!(value & (1 << c))) continue;
      const DmaChannel &ch = dma->channels[c];
      s_lines++;
      fprintf(stderr,
              "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X "
              "r4801=$%02X\n",
              c, ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, sdd1_read(sdd1, 0),
              sdd1_read(sdd1, 1));
    }
  }
  // Arms the decompressor for A-to-B channels whose source bank is $C0 or higher. This has to
  // precede the first step, because read_source_byte asks per byte whether the channel is armed.
  if (sdd1) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = dma->channels[c];
      if ((value & (1 << c)) && !ch.fromB && ch.aBank >= 0xC0)
        sdd1_dma_init(sdd1, u8(c), u32(ch.aBank) << 16 | ch.aAdr, ch.size);
    }
  }
  Ppu *ppu = snes ? snes->ppu : nullptr;
  if (value && ppu) {
    static int s_lines = 0;
    for (int c = 0; c < 8; c++) {
      if (!(value & (1 << c))) continue;
      const DmaChannel &ch = dma->channels[c];
      // Called before any byte has moved, so vram_addr and aAdr are still the starting values. A
      // size of 0 is reported as 65536.
      if ((ch.bAdr == 0x18 || ch.bAdr == 0x19) && g_vram_notify_hook)
        g_vram_notify_hook(ch.aBank, ch.aAdr, ppu->vram_addr, ch.size ? ch.size : 0x10000u);
      if (dma_debug_on() && s_lines < 50 &&
          (ch.bAdr == 0x18 || ch.bAdr == 0x19 || ch.bAdr == 0x21 || ch.bAdr == 0x22)) {
        s_lines++;
        fprintf(stderr,
                "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d "
                "dec=%d fromB=%d\n",
                c, ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, ppu->vram_addr, ch.fixed, ch.dec,
                ch.fromB);
      }
    }
  }
}

bool dma_a_bus_reaches(u32 addr24) {
  if (addr24 & 0x400000) return true;  // banks $40-$7F and $C0-$FF hold no registers
  const u16 a = u16(addr24);
  // In the remaining banks this excludes $2100-$21FF, $4000-$41FF, $4200-$421F and $4300-$437F.
  return (a & 0xFF00) != 0x2100 && (a & 0xFE00) != 0x4000 && (a & 0xFFE0) != 0x4200 &&
         (a & 0xFF80) != 0x4300;
}

// The controller's A bus does not reach the B bus or the CPU's own registers:
// reads there see open bus and writes go nowhere. So a transfer can never
// start another one through $420B or rewrite its own channel registers.
static u8 read_a_bus(Snes *snes, u32 addr24) {
  return dma_a_bus_reaches(addr24) ? snes_read(snes, addr24) : g_cpu.open_bus;
}

static void write_a_bus(Snes *snes, u32 addr24, u8 value) {
  if (dma_a_bus_reaches(addr24)) snes_write(snes, addr24, value);
}

// One A->B byte: from the S-DD1 decompressor when it is armed for the channel.
static u8 read_source_byte(Dma *dma, int c, u32 addr24) {
  Sdd1 *sdd1 = dma_sdd1(dma);
  if (sdd1 && sdd1_dma_active(sdd1, u8(c))) {
    // addr24 plays no part here; the bytes come from the decompressor, though dma_step still
    // advances aAdr and size as usual.
    const u8 v = sdd1_dma_get_byte(sdd1, u8(c));
    static int s_lines = 0;
    if (dma_debug_on() && s_lines < 30) {
      s_lines++;
      fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", c, dma->channels[c].bAdr, v);
    }
    return v;
  }
  return read_a_bus(dma->snes, addr24);
}

static void transfer_byte(Dma *dma, int c, u8 b_adr, u32 addr24) {
  DmaChannel &ch = dma->channels[c];
  Snes *snes = dma->snes;
  // Tags PPU log entries made during this byte as DMA. The old tag is put back afterwards so that
  // a transfer inside another context does not relabel what follows.
  const u8 saved_src = g_ppu_wlog_src;
  g_ppu_wlog_src = PPU_WLOG_SRC_DMA;
  if (ch.fromB) {
    write_a_bus(snes, addr24, snes_readBBus(snes, b_adr));
  } else {
    const u8 v = read_source_byte(dma, c, addr24);
    static int s_lines = 0;
    if (dma_debug_on() && s_lines < 30 && (b_adr == 0x21 || b_adr == 0x22)) {
      s_lines++;
      fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", c,
              b_adr, v, ch.aBank, ch.aAdr, addr24);
    }
    snes_writeBBus(snes, b_adr, v);
  }
  g_ppu_wlog_src = saved_src;
}

// One step of general DMA: idles through the step debt or moves one byte.
// False when no channel is pending.
static bool dma_step(Dma *dma) {
  // An idle step moves nothing yet returns true, since work may still be pending.
  if (dma->step_debt > 0) {
    dma->step_debt = dma->step_debt > 2 ? dma->step_debt - 2 : 0;
    return true;
  }
  // The search restarts at channel 0 on each step, so the lowest pending channel finishes before
  // the next one begins.
  int c = 0;
  while (c < 8 && !dma->channels[c].dmaPending) c++;
  if (c == 8) return false;
  DmaChannel &ch = dma->channels[c];
  // The sum is cut to eight bits, so the target stays on the $21xx page: bAdr $FF with offset 1
  // gives $00.
  const u8 b_adr = u8(ch.bAdr + kDmaBAdrOffsets[ch.mode & 7][ch.unitPos & 3]);
  ch.unitPos = (ch.unitPos + 1) & 3;
  transfer_byte(dma, c, b_adr, u32(ch.aBank) << 16 | ch.aAdr);
  dma->step_debt += 6;
  // The address wraps at 16 bits and the bank stays put: $7E:FFFF is followed by $7E:0000.
  if (!ch.fixed) ch.aAdr = u16(ch.dec ? ch.aAdr - 1 : ch.aAdr + 1);
  // Decrementing before the test makes a size of 0 mean 65536 bytes: the first byte takes it to
  // $FFFF.
  ch.size--;
  if (ch.size == 0) {
    // A size need not be a multiple of four. Three bytes in mode 1 leave unitPos at 3, and the
    // next transfer would start on the wrong register without this.
    ch.unitPos = 0;
    ch.dmaPending = 0;
    dma->step_debt += 8;
  }
  return true;
}

bool dma_cycle(Dma *dma) {
  if (!dma->running) return false;
  // The call that finds nothing pending still returns true; false comes from the following call
  // on.
  if (!dma_step(dma)) dma->running = 0;
  return true;
}

void dma_run_to_end(Dma *dma) {
  // The step debt only paces dma_cycle and dma_doDma; run at once, it ends at
  // 0 after the same transfers in the same order. No transfer can reach the
  // channel registers, so eight full channels are the most there can be; the
  // bound keeps that true whatever a hook or coprocessor does to them.
  constexpr u32 kMostBytes = 8u * 0x10000u;
  for (u32 moved = 0; dma->running; moved++) {
    dma->step_debt = 0;
    // Eight full channels use passes 0 to 524287, and pass 524288 finds nothing pending and ends
    // the loop. The count therefore trips only if channels were armed again meanwhile, and
    // clearing the pending flags then stops a later step from resuming them.
    if (moved > kMostBytes || !dma_step(dma)) {
      dma->running = 0;
      for (DmaChannel &ch : dma->channels) ch.dmaPending = 0;
    }
  }
}

u32 dma_doDma(Dma *dma) {
  if (!dma_step(dma)) dma->running = 0;
  // This is the debt left, not the cost of the step. The first call after arming returns 14, and a
  // moved byte returns 6, or 14 if it was the channel's last. A 0 can be the end of an idle
  // stretch, so it does not mean that the transfer is over.
  return dma->step_debt;
}

static void load_descriptor(Dma *dma, DmaChannel &ch) {
  Snes *snes = dma->snes;
  // Reads the next table entry: a line-count byte, then for indirect channels a two-byte data
  // address. A zero count ends the table, and no address is read after it.
  ch.lineCounter = read_a_bus(snes, u32(ch.aBank) << 16 | ch.tablePtr);
  ch.tablePtr++;
  ch.tableEnded = ch.lineCounter == 0;
  if (ch.indirect && !ch.tableEnded) {
    const u8 lo = read_a_bus(snes, u32(ch.aBank) << 16 | ch.tablePtr);
    ch.tablePtr++;
    const u8 hi = read_a_bus(snes, u32(ch.aBank) << 16 | ch.tablePtr);
    ch.tablePtr++;
    // Indirect HDMA keeps its running data address in size, the same field general DMA counts
    // down.
    ch.size = u16(lo | hi << 8);
  }
  // The first line of an entry transfers whether or not bit 7 of its count is set.
  ch.lineTransfer = !ch.tableEnded;
}

// Cost of an indirect channel's address fetch: 16, or 8 when its table ended
// and no higher-numbered channel in `set` is active.
static u32 indirect_cost(const Dma *dma, int c, u8 set) {
  const DmaChannel &ch = dma->channels[c];
  if (!ch.indirect) return 0;
  // Reads tableEnded, so the entry must be loaded first. With set $05, an ended channel 2 costs 8,
  // while an ended channel 0 costs 16 because channel 2 follows it.
  if (ch.tableEnded && (set >> (c + 1)) == 0) return 8;
  return 16;
}

u32 dma_initHdmaCounted(Dma *dma) {
  if (!dma) return 0;
  // The full mask is gathered before any table is read, because indirect_cost has to know about
  // higher channels. One direct and one indirect channel with live tables cost 18 + 8 + 8 + 16 =
  // 50.
  u8 active = 0;
  for (int c = 0; c < 8; c++)
    if (dma->channels[c].hdmaActive) active |= u8(1 << c);
  u32 cost = active ? 18 : 0;
  Snes *snes = dma->snes;
  for (int c = 0; c < 8; c++) {
    DmaChannel &ch = dma->channels[c];
    if (!ch.hdmaActive) continue;
    // The table is loaded right here, so a waiting load is cancelled; otherwise the next line
    // would restart the table.
    dma->hdma_pending_init &= u8(~(1 << c));
    ch.lineCounter = read_a_bus(snes, u32(ch.aBank) << 16 | ch.aAdr);
    // aAdr keeps the table's start and tablePtr does the walking, so each call begins the table
    // afresh.
    ch.tablePtr = u16(ch.aAdr + 1);
    ch.tableEnded = ch.lineCounter == 0;
    if (ch.indirect && !ch.tableEnded) {
      const u8 lo = read_a_bus(snes, u32(ch.aBank) << 16 | ch.tablePtr);
      const u8 hi = read_a_bus(snes, u32(ch.aBank) << 16 | u16(ch.tablePtr + 1));
      ch.size = u16(lo | hi << 8);
      ch.tablePtr = u16(ch.tablePtr + 2);
    }
    ch.lineTransfer = !ch.tableEnded;
    ch.unitPos = 0;
    cost += 8 + indirect_cost(dma, c, active);
  }
  return cost;
}

void dma_initHdma(Dma *dma) {
  dma_initHdmaCounted(dma);
}

u32 dma_doHdmaCounted(Dma *dma) {
  if (!dma) return 0;
  u8 served = 0;
  for (int c = 0; c < 8; c++) {
    const DmaChannel &ch = dma->channels[c];
    // A channel whose table has ended is still served if a load is waiting, since that load
    // restarts it.
    if (ch.hdmaActive && (!ch.tableEnded || (dma->hdma_pending_init & (1 << c))))
      served |= u8(1 << c);
  }
  if (!served) return 0;
  u32 cost = 18;
  Snes *snes = dma->snes;
  for (int c = 0; c < 8; c++) {
    if (!(served & (1 << c))) continue;
    DmaChannel &ch = dma->channels[c];
    cost += 8;
    // A channel switched on after the tables were set up spends this line loading its first entry;
    // its data starts with the next call.
    if (dma->hdma_pending_init & (1 << c)) {
      dma->hdma_pending_init &= u8(~(1 << c));
      ch.tablePtr = ch.aAdr;
      load_descriptor(dma, ch);
      cost += indirect_cost(dma, c, served);
      ch.unitPos = 0;
      continue;
    }
    if (ch.lineTransfer) {
      const int len = kDmaTransferLength[ch.mode & 7];
      for (int k = 0; k < len; k++) {
        const u8 b_adr = u8(ch.bAdr + kDmaBAdrOffsets[ch.mode & 7][k]);
        u32 src;
        // Either pointer wraps at 16 bits and leaves its bank unchanged.
        if (ch.indirect)
          src = u32(ch.indBank) << 16 | ch.size++;
        else
          src = u32(ch.aBank) << 16 | ch.tablePtr++;
        const u8 saved_src = g_ppu_wlog_src;
        g_ppu_wlog_src = PPU_WLOG_SRC_HDMA;
        snes_writeBBus(snes, b_adr, read_source_byte(dma, c, src));
        g_ppu_wlog_src = saved_src;
        cost += 8;
      }
    }
    // Bit 7 of the count means transfer on every line. Count $03 transfers once, then idles for
    // two lines as it falls to $00. Count $83 transfers on all three lines and reloads at $80.
    // Count $80 drops to $7F, so it transfers once and lasts 128 lines.
    ch.lineCounter--;
    ch.lineTransfer = (ch.lineCounter >> 7) & 1;
    // Must follow the lineTransfer update, because load_descriptor overrides it for the new
    // entry's first line.
    if ((ch.lineCounter & 0x7F) == 0) {
      load_descriptor(dma, ch);
      cost += indirect_cost(dma, c, served);
    }
  }
  return cost;
}

void dma_doHdma(Dma *dma) {
  dma_doHdmaCounted(dma);
}

void dma_primeHdmaFirstLine(Dma *dma) {
  for (int c = 0; c < 8; c++) {
    DmaChannel &ch = dma->channels[c];
    if (!ch.hdmaActive || ch.tableEnded || !ch.lineTransfer) continue;
    // Writes the first line's data early, then restores the channel so that dma_doHdmaCounted
    // sends the same line again. The tables must already be loaded by dma_initHdma. Bytes come
    // straight from the A bus, so none are drawn from the decompressor.
    const DmaChannel saved = ch;
    const int len = kDmaTransferLength[ch.mode & 7];
    for (int k = 0; k < len; k++) {
      const u8 b_adr = u8(ch.bAdr + kDmaBAdrOffsets[ch.mode & 7][k]);
      const u32 src =
          ch.indirect ? (u32(ch.indBank) << 16 | ch.size++) : (u32(ch.aBank) << 16 | ch.tablePtr++);
      const u8 saved_src = g_ppu_wlog_src;
      g_ppu_wlog_src = PPU_WLOG_SRC_HDMA;
      snes_writeBBus(dma->snes, b_adr, read_a_bus(dma->snes, src));
      g_ppu_wlog_src = saved_src;
    }
    ch = saved;
  }
}

u32 dma_hdmaMasterEstimate(Dma *dma) {
  u32 per_line = 0;
  bool any = false;
  for (const DmaChannel &ch : dma->channels) {
    if (!ch.hdmaActive) continue;
    any = true;
    // A rough figure: it charges the indirect fetch on each line, not just when an entry loads,
    // and ignores ended tables. One direct mode 1 channel gives 8 + 16 = 24 per line, or 224 * 24
    // + 4160 = 9536.
    per_line += 8 + 8 * kDmaTransferLength[ch.mode & 7] + (ch.indirect ? 16 : 0);
  }
  return any ? 224 * per_line + 4160 : 0;
}

// dma_saveload does not carry this mask, so a caller that needs it across a save has to store it
// through this pair.
u8 dma_hdma_pending_init_get(Dma *dma) {
  return dma ? dma->hdma_pending_init : 0;
}
void dma_hdma_pending_init_set(Dma *dma, u8 mask) {
  if (dma) dma->hdma_pending_init = mask;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook fn) {
  g_vram_notify_hook = fn;
}

static void channel_to_image(const DmaChannel &ch, u8 *img) {
  // Zeroing first gives the unused gaps at 1, 5 and 9 a fixed value, so equal channels produce
  // equal images.
  memset(img, 0, DMA_CHANNEL_IMAGE_SIZE);
  img[0] = ch.bAdr;
  memcpy(img + 2, &ch.aAdr, 2);
  img[4] = ch.aBank;
  memcpy(img + 6, &ch.size, 2);
  img[8] = ch.indBank;
  memcpy(img + 10, &ch.tablePtr, 2);
  img[12] = ch.lineCounter;
  img[13] = ch.spareByte;
  img[14] = ch.dmaPending;
  img[15] = ch.hdmaActive;
  img[16] = ch.mode;
  img[17] = ch.fixed;
  img[18] = ch.dec;
  img[19] = ch.indirect;
  img[20] = ch.fromB;
  img[21] = ch.spareBit;
  img[22] = ch.lineTransfer;
  img[23] = ch.tableEnded;
  img[24] = ch.unitPos;
}

// Loaded channel images are kept in range: mode and unit position index the
// transfer tables, the flags are single bits.
static void image_to_channel(const u8 *img, DmaChannel &ch) {
  ch.bAdr = img[0];
  memcpy(&ch.aAdr, img + 2, 2);
  ch.aBank = img[4];
  memcpy(&ch.size, img + 6, 2);
  ch.indBank = img[8];
  memcpy(&ch.tablePtr, img + 10, 2);
  ch.lineCounter = img[12];
  ch.spareByte = img[13];
  ch.dmaPending = img[14] ? 1 : 0;
  ch.hdmaActive = img[15] ? 1 : 0;
  ch.mode = img[16] & 7;
  ch.fixed = img[17] ? 1 : 0;
  ch.dec = img[18] ? 1 : 0;
  ch.indirect = img[19] ? 1 : 0;
  ch.fromB = img[20] ? 1 : 0;
  ch.spareBit = img[21] ? 1 : 0;
  ch.lineTransfer = img[22] ? 1 : 0;
  ch.tableEnded = img[23] ? 1 : 0;
  ch.unitPos = img[24] & 3;
}

void dma_saveload(Dma *dma, StateStream *s) {
  u8 image[DMA_SNAPSHOT_SIZE] = {};
  size_t size = DMA_SNAPSHOT_SIZE;
  // Offset of step_debt, with running four bytes after it. It is 210 in the current layout and 208
  // in the older, shorter one.
  size_t tail = 210;
  if (s->writing) {
    for (int c = 0; c < 8; c++)
      channel_to_image(dma->channels[c], image + c * DMA_CHANNEL_IMAGE_SIZE);
    memcpy(image + 210, &dma->step_debt, 4);
    image[214] = dma->running;
  } else if (s->peek) {
    u8 probe[8];
    u32 len = 0;
    // Tells the layouts apart by looking ahead: if a PPU0 chunk header with the expected length
    // sits where the old image would end, the old size is used. Without peek, the current layout
    // is assumed.
    if (s->peek(s, DMA_OLD_SNAPSHOT_SIZE, probe, sizeof(probe))) {
      memcpy(&len, probe + 4, 4);
      if (memcmp(probe, "PPU0", 4) == 0 && len == PPU_CHUNK_LENGTH) {
        size = DMA_OLD_SNAPSHOT_SIZE;
        tail = 208;
      }
    }
  }
  s->transfer(s, image, size);
  // The channels are filled in only after this check, so a save, or a load that yields no values,
  // leaves the controller as it was.
  if (!state_stream_loaded_values(s)) return;
  for (int c = 0; c < 8; c++)
    image_to_channel(image + c * DMA_CHANNEL_IMAGE_SIZE, dma->channels[c]);
  memcpy(&dma->step_debt, image + tail, 4);
  dma->running = image[tail + 4] ? 1 : 0;
}
