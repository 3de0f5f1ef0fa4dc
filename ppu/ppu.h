// The picture unit record: registers, ports, video memory, the line
// renderer's working state and the widescreen settings.
//
// ppu.cpp (register ports, life cycle, "PPU0" chunk) and the renderer files
// (ppu_bg, ppu_layers, ppu_window, ppu_sprites, ppu_line, ppu_legacy,
// ppu_policy, ppu_widescreen, ppu_extra_objects) share this record.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base/types.h"
#include "ppu/ppu_registers.h"

struct Ppu;
struct StateStream;

// Line buffers span the widened line: entry i is screen column i - 272.
constexpr int PPU_LINE_WIDTH = 800;
constexpr int PPU_LINE_ORIGIN = 272;
constexpr int PPU_EXTRA_MAX = 272;
constexpr int PPU_VISIBLE_LINES = 224;
// Master clock of a line at which its first visible pixel (dot 22) is output.
constexpr u32 PPU_FIRST_VISIBLE_HPOS = 88;

// Pixel word of the line buffers: level bits 12-15, layer code 8-11, CGRAM index 0-7.
constexpr u16 PPU_PIXEL_BACKDROP = 0x0500;
constexpr int PPU_CODE_OBJ_MATH = 4;
constexpr int PPU_CODE_BACKDROP = 5;
constexpr int PPU_CODE_OBJ_NO_MATH = 6;

constexpr u8 PPU_INIDISP_FORCE_BLANK = 0x80;
constexpr u8 PPU_OAMADDH_PRIORITY_ROTATION = 0x80;
constexpr u8 PPU_BGMODE_BG3_PRIORITY = 0x08;
constexpr u8 PPU_SETINI_INTERLACE = 0x01;
constexpr u8 PPU_SETINI_OBJ_INTERLACE = 0x02;
constexpr u8 PPU_SETINI_EXTBG = 0x40;
constexpr u8 PPU_CGWSEL_DIRECT_COLOR = 0x01;
constexpr u8 PPU_CGWSEL_ADD_SUBSCREEN = 0x02;
constexpr u8 PPU_CGADSUB_HALF = 0x40;
constexpr u8 PPU_CGADSUB_SUBTRACT = 0x80;

// render_flags bits (PpuBeginDrawing).
constexpr u32 PPU_RENDER_PER_LINE = 1u << 0;
constexpr u32 PPU_RENDER_NO_SPRITE_LIMITS = 1u << 3;

// One host-drawn object, layered among the sprites by (level, key).
struct PpuExtraObject {
  i32 x;
  i32 y;
  u16 width;
  u16 height;
  u16 stride;
  u8 priority;
  u8 color_math;
  i8 level;
  u32 key;
  const u16 *pixels;  // bit 15 opaque, bits 0-14 BGR555
};

using PpuExtraObjectProvider = void (*)(Ppu *ppu, int line, void *context);
using PpuLineEnhancer = void (*)(Ppu *ppu, int line, int screen, void *context);

struct PpuElasticSegment {
  i16 src_x0, src_x1, dst_x0, dst_x1;
};

struct PpuOverlayCapture {
  i16 x0, x1, y0, y1;
  u8 exclusive;
  u8 oam_first;
  u8 oam_count;
};

struct Ppu {
  // Register block: 64 bytes in this exact order (snapshot and raster recorder copy it whole).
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
  u8 reserved_51;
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
  u8 hscroll_latch;  // the byte last written to a BGnHOFS register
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
  // Per-layer margin policies (cleared by the extra-space setters every frame).
  u8 clamp_mask;
  u8 mirror_mask;
  u8 repeat_mask;
  u8 clamp_band_start[4], clamp_band_end[4];
  u8 repeat_band_start[4], repeat_band_end[4];
  u8 stretch_band_start[4], stretch_band_end[4];
  u8 anchor_band_start[2][4], anchor_band_end[2][4], anchor_band_a[2][4], anchor_band_b[2][4];
  u8 margin_gap_a[4], margin_gap_b[4];
  u8 world_mirror_start[2][4], world_mirror_end[2][4];
  u16 world_mirror_x0[2][4], world_mirror_x1[2][4];
  u8 elastic_start[6][4], elastic_end[6][4], elastic_count[6][4];
  PpuElasticSegment elastic_segments[6][4][8];
  u8 viewport_inset_a[4], viewport_inset_b[4];
  u8 window_expand;
  u8 window_expand_mode;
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
  // Vertical mosaic per BG layer: the line the layer's current block repeats
  // and the lines left in the block (0: not started this frame).
  u8 mosaic_line[4];
  u8 mosaic_countdown[4];
  u8 cached_brightness;
  u8 line_has_objects;
  u32 render_flags;

  // Line buffers, index = x + 272.
  u16 main_line[PPU_LINE_WIDTH];
  u16 sub_line[PPU_LINE_WIDTH];
  u16 obj_line[PPU_LINE_WIDTH];
  // Palette bits of BG1's 8-bit pixels per column of the main and sub line:
  // direct colour (mode 3) takes them beside the pixel value.
  u8 bg1_palette_line[2][PPU_LINE_WIDTH];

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

  // Video memory, contiguous (the snapshot writes it as one block).
  u16 cgram[256];
  u16 oam[256];
  u8 oam_high_table[32];
  u16 vram[32768];
  u8 ppu2_open_bus;
};

static_assert(std::is_standard_layout_v<Ppu>);
static_assert(offsetof(Ppu, inidisp) == 0);
static_assert(offsetof(Ppu, bg_hofs) == 14);
static_assert(offsetof(Ppu, m7a) == 30);
static_assert(offsetof(Ppu, coldata) == 46);
static_assert(offsetof(Ppu, wh) == 52);
static_assert(offsetof(Ppu, cgwsel) == 63);
static_assert(offsetof(Ppu, vram_addr) == 64);
static_assert(offsetof(Ppu, oam) - offsetof(Ppu, cgram) == 512);
static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 1056);

constexpr size_t PPU_REGISTER_BLOCK_SIZE = 64;
constexpr size_t PPU_REG_BLOCK_SIZE = PPU_REGISTER_BLOCK_SIZE;
constexpr u32 PPU_VRAM_WORDS = 0x8000;
constexpr size_t PPU_MEMORY_BLOCK_SIZE = 512 + 512 + 32 + 65536;              // 66,592
constexpr u32 PPU_CHUNK_LENGTH = PPU_REG_BLOCK_SIZE + PPU_MEMORY_BLOCK_SIZE;  // 66,656
constexpr size_t PPU_SNAPSHOT_SIZE = 8 + PPU_CHUNK_LENGTH;                    // 66,664
// The port block: the state between the two halves of a port transfer
// (VMAIN, the VRAM address and read prefetch, the CGRAM and OAM addresses and
// latches, the scroll and mode-7 write latches); snapshot versions 11 and up.
constexpr size_t PPU_PORT_BLOCK_SIZE = 32;

constexpr u8 PPU_VMAIN_INCR_ON_HIGH = 0x80;
constexpr u8 PPU_SETINI_OVERSCAN = 0x04;

using PpuVramWriteLogHook = void (*)(u32 byte_addr, u8 value);
// Told the word index of every video-memory data write (text translation).
using PpuVramWordHook = void (*)(u16 vram_word_addr);

extern Ppu *g_ppu;

// Debug mask of drawn layers (bit n = BG n+1, bit 4 = objects), default 255.
extern u8 g_snes_ppu_dbg_layer_mask;

// Life cycle and ports, ppu.cpp.
Ppu *ppu_init();
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, StateStream *s);
void ppu_ports_saveload(Ppu *ppu, StateStream *s);
u8 ppu_read(Ppu *ppu, u8 reg);
void ppu_write(Ppu *ppu, u8 reg, u8 value);
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void ppu_set_vram_word_hook(PpuVramWordHook hook);
// The system record that owns the machine's picture unit names it and its beam
// position here (null: no machine). Register writes to that unit land in the
// raster recording at the beam's line, and $2137 latches the beam's counters.
void ppu_set_machine_beam(const Ppu *ppu, const u16 *hpos, const u16 *vpos);
// Whether the machine's picture unit drops VRAM data writes made while the
// picture is drawn (display on, beam on lines 0-224), as the console's video
// memory does; the VRAM address steps all the same. On (the default) for a
// machine that runs every instruction at the console's timing; the core
// turns it off while a program with compiled routines is selected, whose
// timing the beam follows only roughly (ppu.cpp says why).
void ppu_set_vram_display_lock(bool on);
bool ppu_vram_display_lock();
void PpuBeginDrawing(Ppu *ppu, u32 *pixels, u32 pitch, u32 render_flags);

// VRAM word address after VMAIN remapping (modes 0-3), before the 15-bit mask.
u16 ppu_vram_remap(u8 mode, u16 adr);
