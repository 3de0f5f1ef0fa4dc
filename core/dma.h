// The eight-channel DMA and HDMA controller ($4300-$437F, MDMAEN, HDMAEN).
// Bytes move through the system record's bus.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Snes;

struct DmaChannel {
  u8 bAdr;
  u16 aAdr;
  u8 aBank;
  u16 size;  // byte count (0 = 65,536); indirect HDMA: current indirect address
  u8 indBank;
  u16 tablePtr;
  u8 lineCounter;
  u8 spareByte;
  u8 dmaPending;
  u8 hdmaActive;
  u8 mode;
  u8 fixed;
  u8 dec;
  u8 indirect;
  u8 fromB;
  u8 spareBit;
  u8 lineTransfer;
  u8 tableEnded;
  u8 unitPos;
};

struct Dma {
  Snes *snes;
  u8 hdma_pending_init;
  DmaChannel channels[8];
  u32 step_debt;
  u8 running;
};

constexpr size_t DMA_CHANNEL_IMAGE_SIZE = 26;
constexpr size_t DMA_SNAPSHOT_SIZE = 222;
constexpr size_t DMA_OLD_SNAPSHOT_SIZE = 216;

extern Dma *g_dma;
extern const u8 kDmaTransferLength[8];
extern const u8 kDmaBAdrOffsets[8][4];

using DmaVramNotifyHook = void (*)(u8 a_bank, u16 a_adr, u16 vram_addr, u32 count);

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
u8 dma_read(Dma *dma, u16 adr);
void dma_write(Dma *dma, u16 adr, u8 value);
void dma_startDma(Dma *dma, u8 value, bool hdma);
bool dma_cycle(Dma *dma);
// Runs the general DMA started by dma_startDma to its end.
void dma_run_to_end(Dma *dma);
u32 dma_doDma(Dma *dma);
u32 dma_initHdmaCounted(Dma *dma);
void dma_initHdma(Dma *dma);
u32 dma_doHdmaCounted(Dma *dma);
void dma_doHdma(Dma *dma);
void dma_primeHdmaFirstLine(Dma *dma);
u32 dma_hdmaMasterEstimate(Dma *dma);
bool dma_source_is_offmap(u8 cart_type, u8 from_b, u8 bank, u16 adr);
// Whether the A bus of a transfer reaches this address: not the B bus
// ($2100-$21FF) nor the CPU registers ($4000-$41FF, $4200-$421F, $4300-$437F)
// of banks $00-$3F and $80-$BF.
bool dma_a_bus_reaches(u32 addr24);
u8 dma_hdma_pending_init_get(Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, u8 mask);
void dma_saveload(Dma *dma, StateStream *s);
void dma_set_vram_notify_hook(DmaVramNotifyHook fn);
