/*
 * Discards frame, DMA and interrupt notices without keeping any state.
 */
#include "features/ppudma.h"

void ppudma_frame_snapshot(u32) {}
void ppudma_record_dma(int, int, u8, u16, u8, u32) {}
void ppudma_note_interrupt() {}
