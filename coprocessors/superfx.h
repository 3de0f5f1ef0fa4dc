// Super FX (GSU): the RISC graphics coprocessor of Super FX boards. It runs
// its program from ROM, its 512-byte code cache or cartridge RAM, plots pixels
// into cartridge RAM as SNES characters and raises the S-CPU's IRQ line when
// it stops. The cartridge owns the one record; a null record turns every call
// into a no-op that returns 0.
//
// Time is a master-clock budget: each catch-up adds the elapsed master clocks,
// every step spends what its memory accesses cost, and what is left over
// (positive or negative) carries into the next catch-up.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct SuperFx;

// SFR bits.
constexpr u16 SFX_SFR_Z = 1 << 1;
constexpr u16 SFX_SFR_CY = 1 << 2;
constexpr u16 SFX_SFR_S = 1 << 3;
constexpr u16 SFX_SFR_OV = 1 << 4;
constexpr u16 SFX_SFR_GO = 1 << 5;
constexpr u16 SFX_SFR_R = 1 << 6;
constexpr u16 SFX_SFR_ALT1 = 1 << 8;
constexpr u16 SFX_SFR_ALT2 = 1 << 9;
constexpr u16 SFX_SFR_B = 1 << 12;
constexpr u16 SFX_SFR_IRQ = 1 << 15;

constexpr u32 SUPERFX_SNAPSHOT_SIZE = 696;
constexpr u32 SUPERFX_JOB_LOG_SIZE = 4096;
constexpr u32 SUPERFX_TRACE_SIZE = 256;
constexpr u32 SUPERFX_NO_PC = 0xFFFFFFFFu;
// Virtual screen of the widescreen replay.
constexpr u32 SUPERFX_WS_MAX_WIDTH = 800;
constexpr u32 SUPERFX_WS_MAX_LINES = 192;
constexpr u32 SUPERFX_WS_MAX_MARGIN = 288;
constexpr u32 SUPERFX_WS_SCREEN_BYTES = SUPERFX_WS_MAX_WIDTH * SUPERFX_WS_MAX_LINES;
// Steps a replay may take before it is abandoned.
constexpr u32 SUPERFX_REPLAY_STEP_LIMIT = 20000000;

struct SuperFxReg {
  u16 value;
  u8 modified;
  u8 reserved;
};

struct SuperFxPixelCache {
  u16 offset;  // (y << 5) | (x >> 3); 0xFFFF when unused
  u8 bitpend;  // bit 7 - (x & 7) set for each pixel written
  u8 data[8];  // data[7 - (x & 7)]: the pixel's colour
};

struct SuperFxTraceEntry {
  u64 step;
  u32 sfr_r15;  // SFR << 16 | R15
  u16 op_pbr;   // opcode << 8 | PBR
};

struct SuperFxJob {
  u64 start;  // master clock at the job's start
  u64 stop;   // master clock at STOP, 0 while running
  u32 pc;     // PBR << 16 | R15 at the start
};

struct SuperFxPcHook;
using SuperFxPcHookFn = void (*)(SuperFx *sfx, u32 address, void *user, SuperFxPcHook *hook);
struct SuperFxPcHook {
  u32 address;  // 24 bits
  SuperFxPcHookFn callback;
  void *user;
};

// Presentation replay callbacks: setup decides at a trigger whether the job
// is replayed; done receives the finished private copy, or null when the copy
// did not stop within the step limit.
using SuperFxPresentationSetupFn = u8 (*)(void *user, SuperFx *live);
using SuperFxPresentationDoneFn = void (*)(void *user, SuperFx *image);
struct SuperFxPresentation;

struct SuperFx {
  const u8 *rom;
  u32 rom_size, rom_mask;
  u8 *ram;
  u32 ram_size, ram_mask;
  SuperFxReg regs[16];
  u16 sfr;
  u8 pbr, rombr, rambr;
  u16 cbr;
  u8 scbr, scmr, colr, por;
  u8 bramr, vcr, cfgr, clsr;
  u8 pipeline;
  u16 ram_addr;
  u8 sreg, dreg;
  u32 rom_buffer_clocks;
  u8 rom_buffer_data;
  u32 ram_buffer_clocks;
  u16 ram_buffer_addr;
  u8 ram_buffer_data;
  u8 cache[512];
  u8 cache_valid[32];
  SuperFxPixelCache pixel_cache[2];  // primary, secondary
  u64 sync_clock;
  i64 budget;
  u8 irq_line;
  u64 step_count;
  SuperFxTraceEntry trace[SUPERFX_TRACE_SIZE];
  u32 current_pc;

  // Program-address hooks.
  SuperFxPcHook *hooks;
  u16 hook_count, hook_capacity;
  u8 redirect_requested;
  u16 redirect_pc;
  u32 enhancement_mode;  // 0 off, 1 widescreen replay, 2 presentation replay

  // Widescreen replay.
  u8 *ws_back_color, *ws_back_mask, *ws_front_color, *ws_front_mask;
  SuperFx *ws_start_state;
  u8 *ws_start_ram;
  u16 ws_width, ws_margin;
  u8 ws_lines;
  u8 ws_replay_pending, ws_render_now, ws_capture, ws_frame_valid, ws_rendered;
  u8 ws_zero_count;
  u16 ws_zero_words[8];
  u16 ws_left_value, ws_right_value;
  u8 ws_trigger_pbr;
  u16 ws_trigger_r15;
  u16 ws_left_offset, ws_right_offset;

  SuperFxPresentation *presentation;
};

struct SuperFxPresentation {
  SuperFx image;
  u8 *ram_copy;
  u8 trigger_pbr;
  u16 trigger_r15;
  u8 armed, run_pending;
  SuperFxPresentationSetupFn setup;
  SuperFxPresentationDoneFn done;
  void *user;
};

// Life cycle and catch-up.
SuperFx *superfx_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void superfx_destroy(SuperFx *sfx);
void superfx_reset(SuperFx *sfx);
void superfx_sync(SuperFx *sfx, u64 target);

// The S-CPU's view: registers and cache window ($3000-$32FF), ROM (with the
// GSU's bus ownership), cartridge RAM.
u8 superfx_cpu_read_io(SuperFx *sfx, u16 address);
void superfx_cpu_write_io(SuperFx *sfx, u16 address, u8 value);
u8 superfx_cpu_read_rom(SuperFx *sfx, u32 offset);
u8 superfx_cpu_read_ram(SuperFx *sfx, u32 offset, u8 open_bus = 0);
void superfx_cpu_write_ram(SuperFx *sfx, u32 offset, u8 value);
bool superfx_irq_pending(const SuperFx *sfx);
bool superfx_is_running(const SuperFx *sfx);

// Job log shared by the whole process: copies the newest min(max, jobs
// started, 4,096) entries into out, oldest first; returns the count.
int superfx_job_log(SuperFxJob *out, int max);

// Debugger and hook accessors.
u16 superfx_reg(const SuperFx *sfx, int n);
void superfx_set_reg(SuperFx *sfx, int n, u16 value);
u8 superfx_ram_peek(const SuperFx *sfx, u16 address);

// The 696-byte snapshot block. A load takes its values as saved, but for the
// source and destination register numbers, which a damaged block could carry
// out of range and are brought back into it. superfx_snapshot_block_valid
// tells whether a block holds register numbers the chip has and a budget in
// range (the snapshot dry run refuses any other before anything is loaded).
void superfx_saveload(SuperFx *sfx, StateStream *s);
bool superfx_snapshot_block_valid(const u8 *block);

// Program-address hooks and enhancement replays (for a game layer).
int superfx_set_pc_hook(SuperFx *sfx, u32 address, SuperFxPcHookFn callback, void *user);
void superfx_clear_pc_hooks(SuperFx *sfx);
void superfx_hook_redirect(SuperFx *sfx, u16 r15);
void superfx_set_enhancement_mode(SuperFx *sfx, u32 mode);
u32 superfx_get_enhancement_mode(const SuperFx *sfx);
void superfx_set_widescreen(SuperFx *sfx, u16 margin, u8 trigger_pbr, u16 trigger_r15,
                            u16 left_offset, u16 right_offset, u16 lines);
void superfx_set_widescreen_replay_zero_words(SuperFx *sfx, const u16 *offsets, int count);
void superfx_latch_widescreen_frame(SuperFx *sfx);
int superfx_get_widescreen_frame(SuperFx *sfx, const u8 **color_out, const u8 **mask_out,
                                 u16 *width_out, u8 *lines_out);
int superfx_set_presentation_replay(SuperFx *sfx, u8 trigger_pbr, u16 trigger_r15,
                                    SuperFxPresentationSetupFn setup,
                                    SuperFxPresentationDoneFn done, void *user);
int superfx_replay_snapshot(SuperFx *sfx, u8 *ram_copy, SuperFx *out);
int superfx_replay_snapshot_with_hooks(SuperFx *sfx, u8 *ram_copy, SuperFx *out,
                                       const SuperFxPcHook *hooks, u32 count);

// Instruction set and memory timing (used by the chip's own modules and by
// tests that run byte programs).
void superfx_step(SuperFx *sfx);
void superfx_instruction(SuperFx *sfx, u8 opcode);
u8 superfx_read_opcode(SuperFx *sfx, u16 address);
void superfx_step_clocks(SuperFx *sfx, u32 clocks);
u32 superfx_pixel_address(u8 scbr, u8 scmr, u8 por, u8 x, u8 y);
void superfx_flush_pixel(SuperFx *sfx, int cache);
// Reads one byte through the GSU's own bus map (no cost).
u8 superfx_bus_read(const SuperFx *sfx, u32 address24);
