// The picture unit's record: registers $2100-$2133, the read ports
// $2134-$213F with their latches, video, colour and object RAM, and the state
// of the line renderer and of the widescreen extension. The guest reaches it
// only through the B bus (ppu_write / ppu_read with the register's low byte).
#pragma once

#include <cstddef>

#include "core/state_stream.h"
#include "core/types.h"

constexpr int PPU_LINE_WIDTH = 800;  // x = -272 .. 527, index = x + 272
constexpr int PPU_LINE_ORIGIN = 272;
constexpr u32 PPU_VRAM_WORDS = 0x8000;
constexpr size_t PPU_REG_BLOCK_SIZE = 64;
constexpr size_t PPU_MEMORY_BLOCK_SIZE = 512 + 512 + 32 + 65536;              // 66,592
constexpr u32 PPU_CHUNK_LENGTH = PPU_REG_BLOCK_SIZE + PPU_MEMORY_BLOCK_SIZE;  // 66,656
constexpr size_t PPU_SNAPSHOT_SIZE = 8 + PPU_CHUNK_LENGTH;                    // 66,664

// Register bits named by the hardware.
constexpr u8 PPU_INIDISP_FORCE_BLANK = 0x80;
constexpr u8 PPU_VMAIN_INCR_ON_HIGH = 0x80;
constexpr u8 PPU_SETINI_INTERLACE = 0x01;
constexpr u8 PPU_SETINI_OVERSCAN = 0x04;
constexpr u32 PPU_RENDER_PER_LINE = 1u << 0;
constexpr u32 PPU_RENDER_NO_SPRITE_LIMIT = 1u << 3;

struct Ppu;
struct PpuExtraObject;
using PpuExtraObjectProvider = void (*)(Ppu *ppu, int line, void *context);
using PpuLineEnhancer = void (*)(Ppu *ppu, int line, int screen, void *context);
using PpuVramWriteLogHook = void (*)(u32 byte_addr, u8 value);

struct PpuOverlayCapture {
  i16 x0, x1, y0, y1;
  u8 exclusive;
  u8 oam_first;
  u8 oam_count;
};

struct Ppu {
  // Register block: 64 bytes, copied as one unit by the snapshot chunk and
  // the raster recorder.
  u8 inidisp;
  u8 obsel;
  u8 oamaddl;
  u8 oamaddh;
  u8 bgmode;
  u8 mosaic;
  u8 bgsc[4];
  u8 bg12nba;
  u8 bg34nba;
  u8 m7sel;
  u8 setini;
  u16 bg_hofs[4];
  u16 bg_vofs[4];
  i16 m7a, m7b, m7c, m7d;
  u16 m7x, m7y;
  u16 m7hofs, m7vofs;
  u16 coldata;
  u8 w12sel;
  u8 w34sel;
  u8 wobjsel;
  u8 reg_reserved;
  u8 wh[4];
  u8 wbglog;
  u8 wobjlog;
  u8 tm;
  u8 ts;
  u8 tmw;
  u8 tsw;
  u8 cgadsub;
  u8 cgwsel;

  // Port and latch state.
  u16 vram_addr;
  u8 vram_incr_on_high;
  u8 vram_remap;
  u8 vram_incr;
  u16 vram_prefetch;
  u8 cgram_addr;
  u8 cgram_second;
  u8 cgram_low;
  u8 oam_addr;
  u8 oam_high;
  u8 oam_second;
  u8 oam_low;
  u8 obj_time_over;
  u8 obj_range_over;
  u8 scroll_latch;
  u8 hscroll_latch;
  u8 mosaic_start_line;
  u8 m7_latch;
  i32 m7_line_x, m7_line_y;
  u8 field;
  u8 overscan;
  u8 interlace;
  u16 hcount_latched, vcount_latched;
  u8 hcount_second, vcount_second;
  u8 counters_latched;

  // Widescreen settings.
  u16 extra_left, extra_right, extra_space;
  u8 obj_side_margin;
  u8 hud_split;
  u8 hud_left_x;
  u8 hud_right_x;
  u8 oam_band1_first;
  u8 oam_band1_count;
  u8 hud_obj_line;
  u8 oam_band2_first;
  u8 oam_band2_count;
  u8 bg3_widen_line;
  u8 layer_mask;
  u8 mode2_capture;
  u8 mode2_capture_pixels[224 * 256];
  u8 mode2_capture_bg1[224 * 256];
  // Sprite side history.
  u8 oam_history_on;
  u8 left_hints_on;
  u8 left_hints[16];
  u8 right_hints_on;
  u8 right_hints[16];
  i16 history_line;
  i16 history_x[128];
  u32 history_sig[128];
  u8 history_seen[16];
  u8 history_hold[128];

  // Line-job state.
  u8 cached_mosaic_size;
  u8 cached_brightness;
  u8 line_has_objects;
  u32 render_flags;

  // Line buffers.
  u16 main_line[PPU_LINE_WIDTH];
  u16 sub_line[PPU_LINE_WIDTH];
  u16 obj_line[PPU_LINE_WIDTH];

  // Host-drawn objects.
  PpuExtraObjectProvider extra_object_provider;
  void *extra_object_context;
  u8 extra_object_margins;
  const PpuExtraObject *extra_objects;
  size_t extra_object_count;
  u16 extra_color_line[PPU_LINE_WIDTH];
  u64 extra_key_line[PPU_LINE_WIDTH];

  // Overlay capture.
  u16 overlay_lines[5][PPU_LINE_WIDTH];
  PpuOverlayCapture overlay_capture[5];

  // Output binding (the PpuOutputFrame) and bound surfaces.
  u32 out_pitch;
  u32 *out_pixels;
  u32 *m7hd_pixels;
  u64 m7hd_pitch;
  u32 m7hd_width, m7hd_height, m7hd_scale;
  u16 *vram_view;
  u32 overlay_pitch[5];
  u32 *overlay_pixels[5];

  // Colour and mosaic tables.
  u8 bright_table[63];
  u8 half_table[64];
  u8 mosaic_table[256];
  PpuLineEnhancer line_enhancer;
  void *line_enhancer_context;
  u32 vram_write_count;
  u32 oam_write_count;

  // Video memory, contiguous: the snapshot moves it as one block.
  u16 cgram[256];
  u16 oam[256];
  u8 oam_high_table[32];
  u16 vram[PPU_VRAM_WORDS];
  u8 ppu2_open_bus;
};
static_assert(offsetof(Ppu, bg_hofs) == 14);
static_assert(offsetof(Ppu, m7a) == 30);
static_assert(offsetof(Ppu, coldata) == 46);
static_assert(offsetof(Ppu, wh) == 52);
static_assert(offsetof(Ppu, cgwsel) == 63);
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512);
static_assert(offsetof(Ppu, oam_high_table) == offsetof(Ppu, oam) + 512);
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, oam_high_table) + 32);

extern Ppu *g_ppu;
extern u8 g_snes_ppu_dbg_layer_mask;

Ppu *ppu_init();
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, StateStream *s);
u8 ppu_read(Ppu *ppu, u8 reg);
void ppu_write(Ppu *ppu, u8 reg, u8 value);
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void PpuBeginDrawing(Ppu *ppu, u32 *pixels, u32 pitch, u32 render_flags);

// VRAM word address after VMAIN remapping (modes 0-3), before the 15-bit mask.
u16 ppu_vram_remap(u8 mode, u16 adr);
