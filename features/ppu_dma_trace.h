// Picture and DMA trace hooks the machine calls on DMA transfers, interrupts
// and frame ends. Tracing is compiled out of this system: the hooks do
// nothing and report empty, disabled traces.
#pragma once

#include <cstdio>

#include "base/types.h"

// One DMA transfer as the trace keeps it (20 bytes).
struct PpuDmaEvent {
  i32 frame;
  i16 line;
  u8 phase;  // 0 "cpu", 1 "raster"
  u8 channel;
  u8 direction;  // 0 A to B, 1 B to A
  u8 a_bank;
  u16 a_adr;
  u8 b_adr;
  u8 reserved;
  u16 dest;
  u32 size;
};
static_assert(sizeof(PpuDmaEvent) == 20);

void ppudma_frame_snapshot(u32 frame);
void ppudma_record_dma(int channel, int direction, u8 a_bank, u16 a_adr, u8 b_adr, u32 count);
void ppudma_note_interrupt();
void ppudma_set_frame_phase(int phase);
int ppudma_frame_at(int index);
int ppudma_frame_count();
int ppudma_dma_at(int index);
int ppudma_dma_count();
// Copies a frame's DMA events (none here); *evicted becomes 0.
int ppudma_dma_collect(u32 frame, PpuDmaEvent *events, int capacity, int *evicted);
// The three members of the crash report that describe the traces.
void ppudma_dump_json(FILE *f);
