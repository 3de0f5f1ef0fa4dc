// SA-1 coprocessor: a second 65816 at half the master clock with 2 KiB of
// I-RAM, banked ROM, BW-RAM (also as a packed-pixel bitmap), a timer, DMA with
// character conversion, an arithmetic unit and a variable-length bit reader.
//
// The chip never runs ahead of the S-CPU: the cartridge catches it up to the
// master clock before every S-CPU access of an SA-1 board. Its program runs on
// the machine's own 65816 interpreter, in an instance of its own whose bus
// callbacks are sa1_bus_read / sa1_bus_write. A null record turns every call
// into a no-op (reads give the open-bus value passed in).
#pragma once

#include <cstddef>

#include "base/state_stream.h"
#include "base/types.h"

struct Interp816;

// The register file: every programmable register and flag of the chip. It is
// saved byte for byte, so its layout is a file format (little-endian; single
// flags hold 0 or 1).
struct Sa1Regs {
  u8 ccnt7;           // 0: CCNT bit 7 as last written
  u8 rdyb;            // 1: SA-1 halted (CCNT bit 6)
  u8 resb;            // 2: SA-1 held in reset (CCNT bit 5)
  u8 ccnt4;           // 3: CCNT bit 4 as last written
  u8 smeg;            // 4: message to the SA-1 (CCNT bits 3-0)
  u8 sie_irq;         // 5: SIE bit 7, IRQ to the S-CPU enabled
  u8 sie_chdma;       // 6: SIE bit 5, character-conversion IRQ to the S-CPU enabled
  u8 reserved7;       // 7
  u16 crv;            // 8: SA-1 reset vector
  u16 cnv;            // 10: SA-1 NMI vector
  u16 civ;            // 12: SA-1 IRQ vector
  u8 scnt7;           // 14: SCNT bit 7 as last written
  u8 ivsw;            // 15: S-CPU IRQ vector replaced by SIV
  u8 nvsw;            // 16: S-CPU NMI vector replaced by SNV
  u8 cmeg;            // 17: message to the S-CPU (SCNT bits 3-0)
  u8 cie_sirq;        // 18: CIE bit 7, IRQ from the S-CPU enabled
  u8 cie_timer;       // 19: CIE bit 6
  u8 cie_dma;         // 20: CIE bit 5
  u8 cie_nmi;         // 21: CIE bit 4
  u16 snv;            // 22
  u16 siv;            // 24
  u8 tmc_linear;      // 26: TMC bit 7
  u8 ven;             // 27: TMC bit 1
  u8 hen;             // 28: TMC bit 0
  u8 reserved29;      // 29
  u16 hcnt;           // 30
  u16 vcnt;           // 32
  u8 bank_remap[4];   // 34: bit 7 of CXB, DXB, EXB, FXB
  u8 bank_block[4];   // 38: 1 MiB block of CXB, DXB, EXB, FXB (3 bits)
  u8 bmaps;           // 42: S-CPU BW-RAM block (5 bits)
  u8 sw46;            // 43: SA-1 $6000-$7FFF shows the bitmap (BMAP bit 7)
  u8 bmap;            // 44: SA-1 BW-RAM block (7 bits)
  u8 sbwe;            // 45
  u8 cbwe;            // 46
  u8 bwpa;            // 47: protected area (4 bits)
  u8 siwp;            // 48: S-CPU I-RAM write enables, one bit per 256-byte page
  u8 ciwp;            // 49: SA-1 I-RAM write enables
  u8 dmaen;           // 50: DCNT bit 7
  u8 dprio;           // 51: DCNT bit 6, kept only
  u8 cden;            // 52: DCNT bit 5, character conversion
  u8 cdsel;           // 53: DCNT bit 4, 1 type 1, 0 type 2
  u8 dd;              // 54: DMA destination, 0 I-RAM, 1 BW-RAM
  u8 sd;              // 55: DMA source, 0 ROM, 1 BW-RAM, 2 I-RAM
  u8 cdma7;           // 56: CDMA bit 7 as last written
  u8 chr_width;       // 57: virtual VRAM width w (0-5): 1 << w characters per line
  u8 chr_depth;       // 58: colour depth d (0-2): 8, 4 or 2 bits per pixel
  u8 reserved59;      // 59
  u32 sda;            // 60: DMA source address (24 bits)
  u32 dda;            // 64: DMA destination address (24 bits)
  u16 dtc;            // 68: DMA byte count, 0 = 65,536
  u8 bbf;             // 70: 1 4-colour bitmap, 0 16-colour bitmap
  u8 brf[16];         // 71: bitmap register file
  u8 acm;             // 87: MCNT bit 1, accumulate
  u8 md;              // 88: MCNT bit 0, divide
  u8 reserved89;      // 89
  u16 ma;             // 90
  u16 mb;             // 92
  u8 reserved94[2];   // 94
  u64 mr;             // 96: result, 40 bits used
  u8 of;              // 104: accumulation overflow
  u8 vbd_auto;        // 105: VBD bit 7, auto-increment
  u8 vbd_len;         // 106: 1-16
  u8 vbd_pos;         // 107: bit position 0-7
  u32 vda;            // 108: bit reader address (24 bits)
  u8 sfr_irq;         // 112: IRQ from the SA-1 to the S-CPU
  u8 chdma;           // 113: character-conversion IRQ to the S-CPU
  u8 cfr_sirq;        // 114: IRQ from the S-CPU
  u8 cfr_timer;       // 115
  u8 cfr_dma;         // 116
  u8 cfr_nmi;         // 117
  u16 hcr;            // 118: H counter latch
  u16 vcr;            // 120: V counter latch
  u8 reserved122[6];  // 122
};
static_assert(sizeof(Sa1Regs) == 128);
static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, snv) == 22 &&
              offsetof(Sa1Regs, hcnt) == 30 && offsetof(Sa1Regs, bank_block) == 38 &&
              offsetof(Sa1Regs, dmaen) == 50 && offsetof(Sa1Regs, sda) == 60 &&
              offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, ma) == 90 &&
              offsetof(Sa1Regs, mr) == 96 && offsetof(Sa1Regs, vda) == 108 &&
              offsetof(Sa1Regs, sfr_irq) == 112 && offsetof(Sa1Regs, vcr) == 120);

// What the program-address observer receives, the values of that moment.
struct Sa1ObserverFrame {
  u32 pc24;
  u64 master_clock;
  const u8 *iram;
  const u8 *bwram;
  u64 iram_size;  // always 2,048
  u64 bwram_size;
  u16 x;
};
using Sa1ObserverFn = void (*)(void *user, const Sa1ObserverFrame *frame);

// Coverage capture's cost sample for one interpreted instruction (processor 1
// is the SA-1; mx = m << 1 | x).
using Sa1CostSampleFn = void (*)(u8 processor, u32 pc24, u8 mx, u8 emulation, u32 cycles);

inline constexpr u32 SA1_IRAM_SIZE = 2048;
inline constexpr size_t SA1_STATE_BYTES = 2238;

struct Sa1 {
  const u8 *rom;
  u32 rom_size;
  u8 *bwram;
  u32 bwram_size;
  u8 iram[SA1_IRAM_SIZE];
  Interp816 *core;
  Sa1Regs r;
  u64 clock;         // SA-1 time in master clocks
  u64 instructions;  // steps that ran the core
  u32 h_counter;     // timer position within a line, in master clocks
  u16 v_counter;     // timer line
  u8 chr_row;        // type-2 conversion row, 0-15
  u8 chr_type1_active;
  u8 open_bus;      // last byte on the chip's data bus
  u8 vector_kind;   // interrupt entered by the current step: 0 none, 1 NMI, 2 IRQ
  u32 wait_cycles;  // extra SA-1 cycles charged to the current step
  u32 cpu_bus_address;
  Sa1ObserverFn observer_fn;
  void *observer_user;
  u32 observer_pcs[4];
  u64 observer_count;
  const u8 *capture_active;  // coverage capture switch, read before every sample
  Sa1CostSampleFn cost_sample;
};

Sa1 *sa1_create(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_set_cpu_bus_address(Sa1 *sa1, u32 addr24);
// Runs the chip until its clock reaches `target` master clocks (it may pass it
// by up to one step; the surplus shortens the next catch-up).
void sa1_sync(Sa1 *sa1, u64 target);
// The chip's IRQ line to the S-CPU.
bool sa1_cpu_irq_pending(Sa1 *sa1);
u64 sa1_master_clock(const Sa1 *sa1);
u64 sa1_instructions_executed(const Sa1 *sa1);
// Installs a watch on up to 4 program addresses (fn null clears it). Returns
// false and keeps the old observer for a bad request.
bool sa1_set_observer(Sa1 *sa1, const u32 *pcs, u64 count, Sa1ObserverFn fn, void *user);
void sa1_set_cost_sampler(Sa1 *sa1, const u8 *active, Sa1CostSampleFn fn);
// The 2,238-byte snapshot block. A load takes its values as saved, but for
// the shift sizes (character width and depth, the bit reader's position),
// which a damaged block could carry out of range and are brought back into it.
void sa1_saveload(Sa1 *sa1, StateStream *s);
// Whether a saved block (SA1_STATE_BYTES at block) holds shift sizes the chip
// can hold; the snapshot loader's dry run refuses any other.
bool sa1_snapshot_block_valid(const u8 *block);

// The S-CPU's side. The cartridge passes 0xFF as the open-bus value.
u8 sa1_cpu_read(Sa1 *sa1, u8 bank, u16 offset, u8 open_bus);
void sa1_cpu_write(Sa1 *sa1, u8 bank, u16 offset, u8 value);
// Plain memory behind an S-CPU address (I-RAM, BW-RAM, ROM), or null. Reading
// through it bypasses character conversion and write protection.
u8 *sa1_cpu_memory_ptr(Sa1 *sa1, u8 bank, u16 offset);

// The SA-1's own bus: the callbacks of its interpreter instance.
u8 sa1_bus_read(void *sa1, u32 addr24);
void sa1_bus_write(void *sa1, u32 addr24, u8 value);
