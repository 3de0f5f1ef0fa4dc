// The generic frame driver: a simpler way to run a frame for a program module
// that has no game layer of its own (a content variant). It comes with its
// own hook table and a boot policy: pokes into memory and an entry address
// for the first frame after a reset of the driver.
#pragma once

#include "base/types.h"

struct RtlGameInfo;

constexpr u32 SNES_BOOT_POKES_MAX = 8;

struct SnesBootPoke {
  u32 address;  // 24-bit bus address
  u8 value;
};

struct SnesBootPolicy {
  SnesBootPoke pokes[SNES_BOOT_POKES_MAX];
  u32 poke_count;  // 0-8
  u32 entry;       // 24-bit start address of the first frame; 0: the reset vector
};

// The driver's hook table, named after `name` (at most 63 characters; a null
// or empty name keeps the previous title, "variant" at first).
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *name);
// The next frame starts from the reset vector (and applies the boot policy).
void snes_generic_frame_driver_reset();
// Copies the policy, limiting the poke count to 8; null clears it.
void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy *policy);
const SnesBootPolicy *snes_generic_frame_driver_boot_policy();
void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();

// --- simple HDMA ------------------------------------------------------------
// The driver's own line-by-line HDMA, run while it draws the picture: one
// state per DMA channel for the length of one draw. Tables are read through
// host pointers into work RAM or the ROM image; a pointer that leaves both
// ends its channel for the rest of the frame.

struct DmaChannel;

struct SimpleHdmaChannel {
  const u8 *table;     // null: the channel is off or finished
  const u8 *indirect;  // indirect data pointer
  u8 line_counter;     // bit 7: repeat
  u8 control;          // bit 6: indirect addressing; bits 0-2: transfer mode
  u8 b_reg;            // low byte of the B-bus register ($21xx)
  u8 ind_bank;
};

void SimpleHdma_Init(SimpleHdmaChannel *state, const DmaChannel *channel);
void SimpleHdma_DoLine(SimpleHdmaChannel *state);
