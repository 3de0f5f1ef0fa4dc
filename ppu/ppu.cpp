#include "ppu/ppu.h"

#include <cstdlib>
#include <cstring>

#include "base/state_stream.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_registers.h"
#include "ppu/ppu_wlog.h"
#include "ppu/ws_shadow.h"

Ppu *g_ppu = nullptr;
u8 g_snes_ppu_dbg_layer_mask = 255;

static PpuVramWriteLogHook s_vram_write_log_hook = nullptr;
static PpuVramWordHook s_vram_word_hook = nullptr;

// The machine's picture unit and its beam position.
static const Ppu *s_machine_ppu = nullptr;
static const u16 *s_machine_hpos = nullptr;
static const u16 *s_machine_vpos = nullptr;

void ppu_set_machine_beam(const Ppu *ppu, const u16 *hpos, const u16 *vpos) {
  s_machine_ppu = ppu;
  s_machine_hpos = hpos;
  s_machine_vpos = vpos;
}

void ppu_set_vram_word_hook(PpuVramWordHook hook) {
  s_vram_word_hook = hook;
}

static inline bool is_machine_ppu(const Ppu *ppu) {
  return s_machine_vpos && s_machine_ppu == ppu;
}

// The console's video memory is busy while the picture is drawn: a data write
// made with the display on, from line 0 to the last visible line, is lost
// (the address still steps). Plain ROMs run every instruction at the console's
// timing and get that rule. The game's compiled routines charge their own
// time, so the beam stands only roughly where the console's would: none of
// them writes VRAM, but the interpreted code between them, which does, runs
// on that beam too, and an upload timed for the vertical blank could land in
// what this beam takes for the picture. With them the writes are kept, as
// they always were.
static bool s_vram_display_lock = true;

void ppu_set_vram_display_lock(bool on) {
  s_vram_display_lock = on;
}

bool ppu_vram_display_lock() {
  return s_vram_display_lock;
}

static inline bool vram_busy(const Ppu *ppu) {
  return s_vram_display_lock && is_machine_ppu(ppu) && !(ppu->inidisp & PPU_INIDISP_FORCE_BLANK) &&
         *s_machine_vpos <= PPU_VISIBLE_LINES;
}

Ppu *ppu_init() {
  Ppu *ppu = static_cast<Ppu *>(calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  ppu->oam_history_on = 1;
  ppu->history_line = -1;
  return ppu;
}

void ppu_free(Ppu *ppu) {
  free(ppu);
}

void ppu_reset(Ppu *ppu) {
  // Host bindings survive a reset; everything else starts from zero.
  const u32 out_pitch = ppu->out_pitch;
  u32 *const out_pixels = ppu->out_pixels;
  const u32 render_flags = ppu->render_flags;
  u32 *const m7hd_pixels = ppu->m7hd_pixels;
  const u64 m7hd_pitch = ppu->m7hd_pitch;
  const u32 m7hd_width = ppu->m7hd_width, m7hd_height = ppu->m7hd_height;
  const u32 m7hd_scale = ppu->m7hd_scale;
  u32 overlay_pitch[5];
  u32 *overlay_pixels[5];
  memcpy(overlay_pitch, ppu->overlay_pitch, sizeof(overlay_pitch));
  memcpy(overlay_pixels, ppu->overlay_pixels, sizeof(overlay_pixels));

  memset(ppu, 0, sizeof(*ppu));

  ppu->out_pitch = out_pitch;
  ppu->out_pixels = out_pixels;
  ppu->render_flags = render_flags;
  ppu->m7hd_pixels = m7hd_pixels;
  ppu->m7hd_pitch = m7hd_pitch;
  ppu->m7hd_width = m7hd_width;
  ppu->m7hd_height = m7hd_height;
  ppu->m7hd_scale = m7hd_scale;
  memcpy(ppu->overlay_pitch, overlay_pitch, sizeof(overlay_pitch));
  memcpy(ppu->overlay_pixels, overlay_pixels, sizeof(overlay_pixels));
  ppu->vram_incr = 1;
  ppu->oam_history_on = 1;
  ppu->history_line = -1;
  // The console comes out of reset with the display forced blank, so that a
  // program may fill video memory before it ever writes INIDISP.
  ppu->inidisp = PPU_INIDISP_FORCE_BLANK;
}

u16 ppu_vram_remap(u8 mode, u16 a) {
  switch (mode & 3) {
    case 1:
      return (a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7);
    case 2:
      return (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7);
    case 3:
      return (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7);
    default:
      return a;
  }
}

static inline u16 vram_word_index(const Ppu *ppu) {
  return ppu_vram_remap(ppu->vram_remap, ppu->vram_addr) & 0x7FFF;
}

static void vram_data_write(Ppu *ppu, u8 value, bool high) {
  const bool steps = (ppu->vram_incr_on_high != 0) == high;
  if (vram_busy(ppu)) {
    if (steps) ppu->vram_addr += ppu->vram_incr;
    return;
  }
  const u16 w = vram_word_index(ppu);
  u16 &word = ppu->vram[w];
  word = high ? u16((word & 0x00FF) | (value << 8)) : u16((word & 0xFF00) | value);
  ppu->vram_write_count++;
  if (s_vram_write_log_hook) s_vram_write_log_hook(2u * w + (high ? 1 : 0), value);
  if (s_vram_word_hook) s_vram_word_hook(w);
  WsShadowOnVramWrite(w, word);
  if (steps) ppu->vram_addr += ppu->vram_incr;
}

static void oam_data_write(Ppu *ppu, u8 value) {
  const u8 a = ppu->oam_addr;
  if (ppu->oam_high) {
    ppu->oam_high_table[((2 * a) & 0x1E) | ppu->oam_second] = value;
    ppu->oam_write_count++;
    if (ppu->oam_second) {
      ppu->oam_addr++;
      if (ppu->oam_addr == 0) ppu->oam_high = 0;
    }
    ppu->oam_second ^= 1;
  } else if (!ppu->oam_second) {
    ppu->oam_low = value;
    ppu->oam_second = 1;
  } else {
    ppu->oam[a] = u16(value << 8 | ppu->oam_low);
    ppu->oam_write_count++;
    ppu->oam_addr++;
    if (ppu->oam_addr == 0) ppu->oam_high = 1;
    ppu->oam_second = 0;
  }
}

// A horizontal scroll write takes the coarse bits from the previous byte
// written to any scroll register and the fine scroll from the previous byte
// written to any horizontal one; both latches then hold the new byte.
static void write_hofs(Ppu *ppu, int n, u8 v) {
  ppu->bg_hofs[n] = ((v << 8) | (ppu->scroll_latch & 0xF8) | (ppu->hscroll_latch & 7)) & 0x3FF;
  ppu->scroll_latch = v;
  ppu->hscroll_latch = v;
}

static void write_vofs(Ppu *ppu, int n, u8 v) {
  ppu->bg_vofs[n] = ((v << 8) | ppu->scroll_latch) & 0x3FF;
  ppu->scroll_latch = v;
}

// The line a picture-register write made now takes effect for, as the raster
// recorder stamps it: a write in a visible line before its first visible dot
// (dot 22) already shapes that line, so it is stamped with the line before
// (replay applies a line's writes before the next line is drawn).
static u16 raster_line_now() {
  const u16 v = *s_machine_vpos;
  const u16 h = s_machine_hpos ? *s_machine_hpos : PPU_FIRST_VISIBLE_HPOS;
  if (v >= 1 && v <= PPU_VISIBLE_LINES && h < PPU_FIRST_VISIBLE_HPOS) return v - 1;
  return v;
}

// INIDISP, OBSEL and the OAM port.
static inline void write_display_and_oam(Ppu *ppu, u8 r, u8 v) {
  switch (r) {
    case PPU_INIDISP:
      ppu->inidisp = v;
      break;
    case PPU_OBSEL:
      ppu->obsel = v;
      break;
    case PPU_OAMADDL:
      ppu->oamaddl = v;
      ppu->oam_addr = v;
      ppu->oam_high = ppu->oamaddh & 1;
      ppu->oam_second = 0;
      break;
    case PPU_OAMADDH:
      ppu->oamaddh = v;
      ppu->oam_addr = ppu->oamaddl;
      ppu->oam_high = v & 1;
      ppu->oam_second = 0;
      break;
    case PPU_OAMDATA:
      oam_data_write(ppu, v);
      break;
  }
}

// BGMODE through BG4VOFS. BG1's scroll registers double as mode 7's, each
// with its own write latch.
static inline void write_background(Ppu *ppu, u8 r, u8 v) {
  switch (r) {
    case PPU_BGMODE:
      ppu->bgmode = v;
      break;
    case PPU_MOSAIC:
      ppu->mosaic = v;
      ppu->mosaic_start_line = 0;
      break;
    case PPU_BG1SC:
    case PPU_BG2SC:
    case PPU_BG3SC:
    case PPU_BG4SC:
      ppu->bgsc[r - PPU_BG1SC] = v;
      break;
    case PPU_BG12NBA:
      ppu->bg12nba = v;
      break;
    case PPU_BG34NBA:
      ppu->bg34nba = v;
      break;
    case PPU_BG1HOFS:
      ppu->m7hofs = ((v << 8) | ppu->m7_latch) & 0x1FFF;
      ppu->m7_latch = v;
      write_hofs(ppu, 0, v);
      break;
    case PPU_BG1VOFS:
      ppu->m7vofs = ((v << 8) | ppu->m7_latch) & 0x1FFF;
      ppu->m7_latch = v;
      write_vofs(ppu, 0, v);
      break;
    case PPU_BG2HOFS:
    case PPU_BG3HOFS:
    case PPU_BG4HOFS:
      write_hofs(ppu, (r - PPU_BG1HOFS) >> 1, v);
      break;
    case PPU_BG2VOFS:
    case PPU_BG3VOFS:
    case PPU_BG4VOFS:
      write_vofs(ppu, (r - PPU_BG1VOFS) >> 1, v);
      break;
  }
}

// VMAIN, the VRAM address and the data port.
static inline void write_vram_port(Ppu *ppu, u8 r, u8 v) {
  switch (r) {
    case PPU_VMAIN: {
      static constexpr u8 kIncr[4] = {1, 32, 128, 128};
      ppu->vram_incr_on_high = (v & PPU_VMAIN_INCR_ON_HIGH) ? 1 : 0;
      ppu->vram_remap = (v >> 2) & 3;
      ppu->vram_incr = kIncr[v & 3];
      break;
    }
    case PPU_VMADDL:
    case PPU_VMADDH:
      ppu->vram_addr = r == PPU_VMADDL ? u16((ppu->vram_addr & 0xFF00) | v)
                                       : u16((ppu->vram_addr & 0x00FF) | (v << 8));
      ppu->vram_prefetch = ppu->vram[vram_word_index(ppu)];
      break;
    case PPU_VMDATAL:
      vram_data_write(ppu, v, false);
      break;
    case PPU_VMDATAH:
      vram_data_write(ppu, v, true);
      break;
  }
}

// M7SEL, the matrix and the centre, written low byte first through the
// shared mode-7 latch.
static inline void write_mode7(Ppu *ppu, u8 r, u8 v) {
  if (r == PPU_M7SEL) {
    ppu->m7sel = v;
    return;
  }
  const u16 word = u16(v << 8 | ppu->m7_latch);
  ppu->m7_latch = v;
  switch (r) {
    case PPU_M7A:
      ppu->m7a = i16(word);
      break;
    case PPU_M7B:
      ppu->m7b = i16(word);
      break;
    case PPU_M7C:
      ppu->m7c = i16(word);
      break;
    case PPU_M7D:
      ppu->m7d = i16(word);
      break;
    case PPU_M7X:
      ppu->m7x = word & 0x1FFF;
      break;
    case PPU_M7Y:
      ppu->m7y = word & 0x1FFF;
      break;
  }
}

// CGADD and the palette data port (two writes per colour).
static inline void write_cgram_port(Ppu *ppu, u8 r, u8 v) {
  if (r == PPU_CGADD) {
    ppu->cgram_addr = v;
    ppu->cgram_second = 0;
    return;
  }
  if (!ppu->cgram_second) {
    ppu->cgram_low = v;
  } else {
    ppu->cgram[ppu->cgram_addr] = u16(v << 8 | ppu->cgram_low);
    if (is_machine_ppu(ppu))
      ppu_rasterRecordCgram(ppu->cgram_addr, ppu->cgram[ppu->cgram_addr], raster_line_now());
    ppu->cgram_addr++;
  }
  ppu->cgram_second ^= 1;
}

// W12SEL through WOBJLOG: the windows' layer settings, edges and logic.
static inline void write_window(Ppu *ppu, u8 r, u8 v) {
  switch (r) {
    case PPU_W12SEL:
      ppu->w12sel = v;
      break;
    case PPU_W34SEL:
      ppu->w34sel = v;
      break;
    case PPU_WOBJSEL:
      ppu->wobjsel = v;
      break;
    case PPU_WH0:
    case PPU_WH1:
    case PPU_WH2:
    case PPU_WH3:
      ppu->wh[r - PPU_WH0] = v;
      break;
    case PPU_WBGLOG:
      ppu->wbglog = v;
      break;
    case PPU_WOBJLOG:
      ppu->wobjlog = v;
      break;
  }
}

// TM through SETINI: main and sub screen layers and their window masks,
// colour math and the screen mode.
static inline void write_screens_and_colour_math(Ppu *ppu, u8 r, u8 v) {
  switch (r) {
    case PPU_TM:
      ppu->tm = v;
      break;
    case PPU_TS:
      ppu->ts = v;
      break;
    case PPU_TMW:
      ppu->tmw = v;
      break;
    case PPU_TSW:
      ppu->tsw = v;
      break;
    case PPU_CGWSEL:
      ppu->cgwsel = v;
      break;
    case PPU_CGADSUB:
      ppu->cgadsub = v;
      break;
    case PPU_COLDATA:
      // Bits 5-7 pick the components (red, green, blue) that take the value.
      if (v & 0x80) ppu->coldata = u16((ppu->coldata & ~(0x1F << 10)) | ((v & 0x1F) << 10));
      if (v & 0x40) ppu->coldata = u16((ppu->coldata & ~(0x1F << 5)) | ((v & 0x1F) << 5));
      if (v & 0x20) ppu->coldata = u16((ppu->coldata & ~0x1F) | (v & 0x1F));
      break;
    case PPU_SETINI:
      ppu->setini = v;
      break;
  }
}

void ppu_write(Ppu *ppu, u8 r, u8 v) {
  if (ppu_wlog_logs_register(r)) ppu_wlog_note_reg(ppu_port_address(PpuRegister(r)), v);
  if (is_machine_ppu(ppu)) ppu_rasterRecord(u16(0x2100 + r), raster_line_now(), v);

  if (r <= PPU_OAMDATA)
    write_display_and_oam(ppu, r, v);
  else if (r <= PPU_BG4VOFS)
    write_background(ppu, r, v);
  else if (r <= PPU_VMDATAH)
    write_vram_port(ppu, r, v);
  else if (r <= PPU_M7Y)
    write_mode7(ppu, r, v);
  else if (r <= PPU_CGDATA)
    write_cgram_port(ppu, r, v);
  else if (r <= PPU_WOBJLOG)
    write_window(ppu, r, v);
  else if (r <= PPU_SETINI)
    write_screens_and_colour_math(ppu, r, v);
}

static u8 vram_port_read(Ppu *ppu, bool high) {
  const u16 old = ppu->vram_prefetch;
  if ((ppu->vram_incr_on_high != 0) == high) {
    ppu->vram_prefetch = ppu->vram[vram_word_index(ppu)];
    ppu->vram_addr += ppu->vram_incr;
  }
  return high ? u8(old >> 8) : u8(old);
}

static u8 oam_data_read(Ppu *ppu) {
  const u8 a = ppu->oam_addr;
  u8 result;
  if (ppu->oam_high) {
    result = ppu->oam_high_table[((2 * a) & 0x1E) | ppu->oam_second];
    if (ppu->oam_second) {
      ppu->oam_addr++;
      if (ppu->oam_addr == 0) ppu->oam_high = 0;
    }
  } else if (!ppu->oam_second) {
    result = u8(ppu->oam[a]);
  } else {
    result = u8(ppu->oam[a] >> 8);
    ppu->oam_addr++;
    if (ppu->oam_addr == 0) ppu->oam_high = 1;
  }
  ppu->oam_second ^= 1;
  return result;
}

u8 ppu_read(Ppu *ppu, u8 r) {
  switch (r) {
    case PPU_MPYL:
    case PPU_MPYM:
    case PPU_MPYH: {
      const i32 product = i32(ppu->m7a) * i32(i8(u16(ppu->m7b) >> 8));
      return u8(u32(product) >> (8 * (r - PPU_MPYL)));
    }
    case PPU_SLHV:
      if (s_machine_hpos) {
        ppu->hcount_latched = *s_machine_hpos / 4;
        ppu->vcount_latched = *s_machine_vpos;
      }
      ppu->hcount_second = 0;
      ppu->vcount_second = 0;
      ppu->counters_latched = 1;
      return 0;
    case PPU_RDOAM:
      return oam_data_read(ppu);
    case PPU_RDVRAML:
      return vram_port_read(ppu, false);
    case PPU_RDVRAMH:
      return vram_port_read(ppu, true);
    case PPU_RDCGRAM: {
      const u16 colour = ppu->cgram[ppu->cgram_addr];
      u8 result;
      if (!ppu->cgram_second) {
        result = u8(colour);
      } else {
        result = u8(((colour >> 8) & 0x7F) | (ppu->ppu2_open_bus & 0x80));
        ppu->cgram_addr++;
      }
      ppu->ppu2_open_bus = result;
      ppu->cgram_second ^= 1;
      return result;
    }
    case PPU_OPHCT:
    case PPU_OPVCT: {
      const u16 count = r == PPU_OPHCT ? ppu->hcount_latched : ppu->vcount_latched;
      u8 &second = r == PPU_OPHCT ? ppu->hcount_second : ppu->vcount_second;
      const u8 result = second ? u8((ppu->ppu2_open_bus & 0xFE) | ((count >> 8) & 1)) : u8(count);
      ppu->ppu2_open_bus = result;
      second ^= 1;
      return result;
    }
    case PPU_STAT77:
      return u8(ppu->obj_time_over << 7 | ppu->obj_range_over << 6 | 1);
    case PPU_STAT78: {
      const u8 result =
          u8((ppu->field << 7) | (ppu->counters_latched << 6) | (ppu->ppu2_open_bus & 0x20) | 3);
      ppu->counters_latched = 0;
      ppu->hcount_second = 0;
      ppu->vcount_second = 0;
      ppu->ppu2_open_bus = result;
      return result;
    }
    default:
      return 0;
  }
}

void ppu_checkOverscan(Ppu *ppu) {
  ppu->overscan = (ppu->setini & PPU_SETINI_OVERSCAN) ? 1 : 0;
}

void ppu_handleVblank(Ppu *ppu) {
  if (!(ppu->inidisp & PPU_INIDISP_FORCE_BLANK)) {
    ppu->oam_addr = ppu->oamaddl;
    ppu->oam_high = ppu->oamaddh & 1;
    ppu->oam_second = 0;
  }
  ppu->interlace = (ppu->setini & PPU_SETINI_INTERLACE) ? 1 : 0;
}

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook) {
  s_vram_write_log_hook = hook;
}

void PpuBeginDrawing(Ppu *ppu, u32 *pixels, u32 pitch, u32 render_flags) {
  static bool s_mask_read = false;
  if (!s_mask_read) {
    s_mask_read = true;
    const char *mask = getenv("KORVANE_LAYER_MASK");
    if (mask && *mask) g_snes_ppu_dbg_layer_mask = u8(strtoul(mask, nullptr, 0));
  }
  ppu->out_pixels = pixels;
  ppu->out_pitch = pitch;
  ppu->render_flags = render_flags;
}

// Fixed offsets of the port block; bytes 20-31 are reserved (zero).
void ppu_ports_saveload(Ppu *ppu, StateStream *s) {
  u8 b[PPU_PORT_BLOCK_SIZE] = {};
  if (s->writing) {
    memcpy(b + 0, &ppu->vram_addr, 2);
    b[2] = ppu->vram_incr_on_high;
    b[3] = ppu->vram_remap;
    b[4] = ppu->vram_incr;
    memcpy(b + 6, &ppu->vram_prefetch, 2);
    b[8] = ppu->cgram_addr;
    b[9] = ppu->cgram_second;
    b[10] = ppu->cgram_low;
    b[11] = ppu->oam_addr;
    b[12] = ppu->oam_high;
    b[13] = ppu->oam_second;
    b[14] = ppu->oam_low;
    b[15] = ppu->scroll_latch;
    b[16] = ppu->hscroll_latch;
    b[17] = ppu->m7_latch;
    b[18] = ppu->obj_time_over;
    b[19] = ppu->obj_range_over;
  }
  s->transfer(s, b, sizeof(b));
  if (!state_stream_loaded_values(s)) return;
  // The flags and the step are cut to what VMAIN, the pair toggles and the
  // table select can hold: the port writers index with them.
  memcpy(&ppu->vram_addr, b + 0, 2);
  ppu->vram_incr_on_high = b[2] ? 1 : 0;
  ppu->vram_remap = b[3] & 3;
  ppu->vram_incr = (b[4] == 1 || b[4] == 32 || b[4] == 128) ? b[4] : 1;
  memcpy(&ppu->vram_prefetch, b + 6, 2);
  ppu->cgram_addr = b[8];
  ppu->cgram_second = b[9] & 1;
  ppu->cgram_low = b[10];
  ppu->oam_addr = b[11];
  ppu->oam_high = b[12] & 1;
  ppu->oam_second = b[13] & 1;
  ppu->oam_low = b[14];
  ppu->scroll_latch = b[15];
  ppu->hscroll_latch = b[16];
  ppu->m7_latch = b[17];
  ppu->obj_time_over = b[18] ? 1 : 0;
  ppu->obj_range_over = b[19] ? 1 : 0;
}

void ppu_saveload(Ppu *ppu, StateStream *s) {
  u8 tag[4] = {'P', 'P', 'U', '0'};
  u32 length = PPU_CHUNK_LENGTH;
  s->transfer(s, tag, sizeof(tag));
  state_sli(s, length);
  s->transfer(s, ppu, PPU_REG_BLOCK_SIZE);

  if (s->writing) {
    s->transfer(s, ppu->cgram, PPU_MEMORY_BLOCK_SIZE);
    return;
  }
  // Compare VRAM and OAM with what was there so the write counters notice a
  // load that changed them. A dry run moves nothing; a load from memory
  // compares with the bytes where they lie.
  const size_t oam_off = offsetof(Ppu, oam) - offsetof(Ppu, cgram);
  const size_t vram_off = offsetof(Ppu, vram) - offsetof(Ppu, cgram);
  const u8 *now = reinterpret_cast<const u8 *>(ppu->cgram);
  const u8 *incoming = state_stream_view(s, PPU_MEMORY_BLOCK_SIZE);
  u8 *before = nullptr;
  if (!incoming && !state_stream_is_dry_run(s)) {
    before = static_cast<u8 *>(malloc(PPU_MEMORY_BLOCK_SIZE));
    if (before) memcpy(before, ppu->cgram, PPU_MEMORY_BLOCK_SIZE);
  }
  bool vram_changed = false, oam_changed = false;
  if (incoming) {
    vram_changed = memcmp(incoming + vram_off, now + vram_off, sizeof(ppu->vram)) != 0;
    oam_changed = memcmp(incoming + oam_off, now + oam_off, vram_off - oam_off) != 0;
  }
  s->transfer(s, ppu->cgram, PPU_MEMORY_BLOCK_SIZE);
  if (before) {
    vram_changed = memcmp(before + vram_off, now + vram_off, sizeof(ppu->vram)) != 0;
    oam_changed = memcmp(before + oam_off, now + oam_off, vram_off - oam_off) != 0;
    free(before);
  }
  if (!s->failed) {
    if (vram_changed) ppu->vram_write_count++;
    if (oam_changed) ppu->oam_write_count++;
  }
}
