// Picture and DMA trace hooks. They are empty in this system.
#pragma once

#include "core/types.h"

void ppudma_frame_snapshot(u32 frame);
void ppudma_record_dma(int channel, int direction, u8 a_bank, u16 a_adr, u8 b_adr, u32 count);
void ppudma_note_interrupt();
