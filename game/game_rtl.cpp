/*
 * Runs and draws the game's frames and adds the game's own tail to save states. The tail follows
 * the execution state as a raster snapshot, the records F, H, N, P and S, and a record C when a
 * frame is open; saving, loading and the preflight must agree on that order. Loading takes two
 * steps: GameLoadExtra checks the tail and holds it in the saved_ buffers, and GameStateLoaded
 * copies it into the machine. The preflight checks a whole snapshot in memory without touching
 * those buffers.
 */
#include "game/game_rtl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "audio/spc.h"
#include "base/bytes.h"
#include "base/host_services.h"
#include "base/text.h"
#include "core/beam_frame_driver.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/course_sprites.h"
#include "game/course_view.h"
#include "game/dev_start.h"
#include "ppu/ppu.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_widescreen.h"
#include "ppu/ws_shadow.h"

namespace {

int initialized = 0;
FILE *apu_state_log = nullptr;
FILE *frame_log = nullptr;
FILE *bounce_log = nullptr;

u8 saved_raster[PPU_RASTER_SNAPSHOT_BYTES];
u8 saved_cgram[PPU_RASTER_CGRAM_MAX_BYTES];
u32 saved_cgram_size = 0;  // 0: no record C
u8 saved_field_state[TWK_TAIL_F_SIZE];
u8 saved_hdma_state[TWK_TAIL_H_SIZE];
u8 saved_late_nmi_state[TWK_TAIL_N_SIZE];
u8 saved_ppu2_bus_state[TWK_TAIL_P_SIZE];
u32 saved_beam_pc = 0;
u8 saved_beam_wai = 0;
bool saved_beam_valid = false;

// Returns null when the variable is unset or empty, which leaves that log off. The message must
// hold exactly one %s, for the path. An existing file is emptied.
FILE *open_log(const char *variable, const char *message) {
  const char *path = getenv(variable);
  if (!path || !*path) return nullptr;
  FILE *f = fopen(path, "w");
  if (!f) fprintf(stderr, message, terminal_escaped(path).c_str());
  return f;
}

void observe_bounce(u32 target, bool m, bool x) {
  if (bounce_log) fprintf(bounce_log, "%d %06x %d %d\n", snes_frame_counter, target, m, x);
}

}  // namespace

// Stored little-endian, the tag reads letter, K, W, T in the file: F is 0x54574B46, written as 46
// 4B 57 54.
u32 twk_tail_tag(char letter) {
  return u32('T') << 24 | u32('W') << 16 | u32('K') << 8 | u8(letter);
}

// The record checks shared by the preflight and the tail load.
bool twk_tail_records_valid(const u8 *f, const u8 *h, const u8 *n, const u8 *p, const u8 *s) {
  if (get_le32(f) != twk_tail_tag('F') || get_le32(f + 4) > 1 || get_le32(f + 8) > 1) return false;
  if (get_le32(h) != twk_tail_tag('H')) return false;
  if (get_le32(n) != twk_tail_tag('N') || get_le32(n + 4) > 1) return false;
  // The writer stores time 0 when no NMI is pending, so any other time marks a damaged record.
  if (get_le32(n + 4) == 0 && get_le64(n + 8) != 0) return false;
  // The limits are the field widths that GameSaveExtra writes: a byte of open bus, two nine-bit
  // counters and three flag bits.
  if (get_le32(p) != twk_tail_tag('P') || get_le32(p + 4) > 255 || get_le32(p + 8) > 511 ||
      get_le32(p + 12) > 511 || get_le32(p + 16) > 7)
    return false;
  if (get_le32(s) != twk_tail_tag('S') || get_le32(s + 4) > 0xFFFFFF || get_le32(s + 8) > 1)
    return false;
  return true;
}

bool twk_resume_address_valid(u32 pc, u32 wai) {
  if (wai > 1) return false;
  // Address 0 stands for no resume point, so a waiting CPU cannot go with it.
  if (pc == 0) return wai == 0;
  const u8 bank = u8(pc >> 16);
  const u16 offset = u16(pc);
  // Work RAM banks pass in full, and so do offsets up to $1FFF in every bank, before the rules
  // below are tried.
  if (bank == 0x7E || bank == 0x7F || offset <= 0x1FFF) return true;
  const bool system_bank = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  // In the system banks $2000 to $5FFF is the hardware register area, not a place to resume code
  // from.
  if (system_bank && offset >= 0x2000 && offset <= 0x5FFF) return false;
  // The CPU vectors start at $FFE0: $80:FFE0 is refused, while $81:FFE0 passes.
  if ((bank == 0x00 || bank == 0x80) && offset > 0xFFDF) return false;
  return true;
}

void GameRunOneFrame() {
  // One-time setup on the first frame. It must come before the driver runs, so that the start
  // hooks are in place when the start-up code executes.
  if (!initialized) {
    initialized = 1;
    TwkInitializeSprites();
    TwkDevInitialize();
    apu_state_log = open_log("TWK_APU_STATE_LOG", "Unable to open APU state log: %s\n");
    frame_log = open_log("TWK_FRAME_LOG", "Unable to open frame log: %s\n");
    bounce_log = open_log("TWK_BOUNCE_LOG", "Unable to open bounce log: %s\n");
    if (bounce_log) g_interp_bridge_bounce_hook = observe_bounce;
  }
  snes_beam_frame_driver_run_frame();
  if (apu_state_log && g_snes && g_snes->apu) {
    // The fields are read under the APU lock so that one log line shows one moment.
    RtlApuLock();
    const Apu *apu = g_snes->apu;
    const Spc *spc = apu->spc;
    fprintf(apu_state_log, "%d %llu %04x %02x %02x %02x %02x %02x %02x %02x %02x %u\n",
            snes_frame_counter, (unsigned long long)apu->cycles, spc->pc, spc->a, spc->x, spc->y,
            spc->sp, apu->inPorts[0], apu->inPorts[1], apu->outPorts[0], apu->outPorts[1],
            unsigned(apu->cpuCyclesLeft & 0x7F));
    RtlApuUnlock();
  }
  if (frame_log) {
    fprintf(frame_log, "%d %llu %llu %06x %04x %04x %04x %04x %d %d\n", snes_frame_counter,
            (unsigned long long)g_cpu.master_cycles, (unsigned long long)g_cpu.cpu_cycles,
            interp_bridge_lle_resume_pc(), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.m_flag,
            g_cpu.x_flag);
  }
}

void GameDrawPpuFrame() {
  if (!g_snes || !g_snes->ppu) return;
  Ppu *ppu = g_snes->ppu;
  // The extra space, course view and sprites are all prepared from the same g_ws_extra before the
  // draw call. The sprite report follows it because it concerns the frame just drawn.
  PpuSetExtraSpace(ppu, u16(g_ws_extra));
  TwkPrepareCourseView(ppu, g_ram, g_ws_extra);
  TwkPrepareSprites(ppu, g_ram, g_ws_extra);
  snes_beam_frame_driver_draw_ppu_frame();
  TwkReportSprites(snes_frame_counter);
}

void GameSessionReset() {
  snes_beam_frame_driver_reset();
  WsShadowReset();
  TwkResetSprites(g_snes ? g_snes->ppu : nullptr);
  // Arms the developer selection again, so a restarted game goes through the start hooks as it did
  // at first.
  TwkDevReset();
}

void GameSaveExtra(StateStream *s) {
  RtlSaveExecutionState(s);
  static u8 raster[PPU_RASTER_SNAPSHOT_BYTES];
  if (!ppu_rasterSnapshotCapture(raster)) {
    RtlStateStreamFail(s);
    return;
  }
  s->transfer(s, raster, sizeof raster);
  const Ppu *ppu = g_snes ? g_snes->ppu : nullptr;
  u8 f[TWK_TAIL_F_SIZE], h[TWK_TAIL_H_SIZE], n[TWK_TAIL_N_SIZE], p[TWK_TAIL_P_SIZE],
      st[TWK_TAIL_S_SIZE];
  put_le32(f, twk_tail_tag('F'));
  // Each flag is reduced to 0 or 1, because twk_tail_records_valid refuses any larger value.
  put_le32(f + 4, ppu && ppu->field ? 1 : 0);
  put_le32(f + 8, ppu && ppu->interlace ? 1 : 0);
  put_le32(h, twk_tail_tag('H'));
  put_le64(h + 4, snes_beam_frame_driver_get_hdma_event());
  const bool pending = g_snes && g_snes->nmi_pending;
  put_le32(n, twk_tail_tag('N'));
  put_le32(n + 4, pending ? 1 : 0);
  put_le64(n + 8, pending ? g_snes->nmi_pending_at : 0);
  put_le32(p, twk_tail_tag('P'));
  put_le32(p + 4, ppu ? ppu->ppu2_open_bus : 0);
  put_le32(p + 8, ppu ? ppu->hcount_latched & 0x1FF : 0);
  put_le32(p + 12, ppu ? ppu->vcount_latched & 0x1FF : 0);
  // Bit 0 is hcount_second, bit 1 vcount_second and bit 2 counters_latched: the first and last set
  // give 1 + 4 = 5.
  put_le32(p + 16, ppu ? ((ppu->hcount_second ? 1 : 0) | (ppu->vcount_second ? 2 : 0) |
                          (ppu->counters_latched ? 4 : 0))
                       : 0);
  u32 resume = 0;
  u8 wai = 0;
  snes_beam_frame_driver_get_state(&resume, &wai);
  put_le32(st, twk_tail_tag('S'));
  put_le32(st + 4, resume & 0xFFFFFF);
  put_le32(st + 8, wai ? 1 : 0);
  s->transfer(s, f, sizeof f);
  s->transfer(s, h, sizeof h);
  s->transfer(s, n, sizeof n);
  s->transfer(s, p, sizeof p);
  s->transfer(s, st, sizeof st);
  if (RtlFrameOpen()) {
    static u8 cgram[PPU_RASTER_CGRAM_MAX_BYTES];
    const u32 size = ppu_rasterCgramCapture(cgram, sizeof cgram);
    u8 tag[TWK_TAIL_C_HEADER_SIZE];
    put_le32(tag, twk_tail_tag('C'));
    s->transfer(s, tag, sizeof tag);
    // The tag is already in the stream by now, so an empty capture must fail the save; otherwise
    // record C would have a tag and no body.
    if (!size) {
      RtlStateStreamFail(s);
      return;
    }
    s->transfer(s, cgram, size);
  }
}

void GameLoadExtra(StateStream *s, u32 version) {
  (void)version;
  // Cleared first and set again only at the very end, so that an early return below leaves nothing
  // for GameStateLoaded to apply.
  saved_beam_valid = false;
  if (!RtlLoadExecutionState(s)) {
    RtlStateStreamFail(s);
    return;
  }
  s->transfer(s, saved_raster, sizeof saved_raster);
  if (s->failed || !ppu_rasterSnapshotValidate(saved_raster)) {
    RtlStateStreamFail(s);
    return;
  }
  s->transfer(s, saved_field_state, sizeof saved_field_state);
  s->transfer(s, saved_hdma_state, sizeof saved_hdma_state);
  s->transfer(s, saved_late_nmi_state, sizeof saved_late_nmi_state);
  s->transfer(s, saved_ppu2_bus_state, sizeof saved_ppu2_bus_state);
  u8 st[TWK_TAIL_S_SIZE];
  s->transfer(s, st, sizeof st);
  if (s->failed || !twk_tail_records_valid(saved_field_state, saved_hdma_state,
                                           saved_late_nmi_state, saved_ppu2_bus_state, st)) {
    RtlStateStreamFail(s);
    return;
  }
  saved_cgram_size = 0;
  if (rtl_loaded_execution_state_opens_frame()) {
    if (get_le32(st + 4) == 0) {
      RtlStateStreamFail(s);
      return;
    }
    u8 tag[TWK_TAIL_C_HEADER_SIZE];
    s->transfer(s, tag, sizeof tag);
    // The header is read alone because its second word gives the entry count. The count is bounded
    // before it sets the length of the second read into saved_cgram.
    s->transfer(s, saved_cgram, PPU_RASTER_CGRAM_HEADER_BYTES);
    const u32 count = get_le32(saved_cgram + 4);
    if (s->failed || get_le32(tag) != twk_tail_tag('C') || count > PPU_RASTER_CGRAM_MAX_ENTRIES) {
      RtlStateStreamFail(s);
      return;
    }
    const u32 size = PPU_RASTER_CGRAM_HEADER_BYTES + count * PPU_RASTER_CGRAM_ENTRY_BYTES;
    s->transfer(s, saved_cgram + PPU_RASTER_CGRAM_HEADER_BYTES,
                size - PPU_RASTER_CGRAM_HEADER_BYTES);
    if (s->failed || ppu_rasterCgramValidate(saved_cgram, size) != size) {
      RtlStateStreamFail(s);
      return;
    }
    saved_cgram_size = size;
  }
  saved_beam_pc = get_le32(st + 4);
  saved_beam_wai = u8(get_le32(st + 8));
  saved_beam_valid = true;
}

void GameStateLoaded(u32 version) {
  (void)version;
  TwkDevStateLoaded();
  Ppu *ppu = g_snes ? g_snes->ppu : nullptr;
  TwkResetSprites(ppu);
  // The execution state is applied before the tail, so the tail values written afterwards stand.
  RtlApplyExecutionState();
  if (saved_beam_valid) {
    ppu_rasterSnapshotRestore(saved_raster);
    if (saved_cgram_size) ppu_rasterCgramRestore(saved_cgram, saved_cgram_size);
    if (ppu) {
      ppu->field = get_le32(saved_field_state + 4) ? 1 : 0;
      ppu->interlace = get_le32(saved_field_state + 8) ? 1 : 0;
    }
    snes_beam_frame_driver_set_state(saved_beam_pc, saved_beam_wai);
    snes_beam_frame_driver_set_hdma_event(get_le64(saved_hdma_state + 4));
    if (g_snes) {
      g_snes->nmi_pending = get_le32(saved_late_nmi_state + 4) ? 1 : 0;
      g_snes->nmi_pending_at = get_le64(saved_late_nmi_state + 8);
    }
    if (ppu) {
      const u8 *p = saved_ppu2_bus_state;
      ppu->ppu2_open_bus = u8(get_le32(p + 4));
      ppu->hcount_latched = u16(get_le32(p + 8));
      ppu->vcount_latched = u16(get_le32(p + 12));
      const u32 flags = get_le32(p + 16);
      ppu->hcount_second = flags & 1;
      ppu->vcount_second = (flags >> 1) & 1;
      ppu->counters_latched = (flags >> 2) & 1;
    }
  }
  // Each loaded tail is applied once; a later call without a new load finds nothing to restore.
  saved_beam_valid = false;
  saved_cgram_size = 0;
}

// Splits the snapshot into a guest body of g bytes, an execution state of n bytes, the fixed tail
// and the rest, which is record C or nothing. The lengths are unsigned and would wrap, so each is
// checked before the subtraction that relies on it.
bool GameSnapshotPreflight(const u8 *bytes, size_t length) {
  u32 version = 0;
  u64 g = RtlSnapshotGuestSize(&version);
  // The body version is read from bytes 4 to 7, so at least 8 bytes are needed to go on.
  if (!bytes || !g || length < 8) return false;
  // A version-10 body is the current one without the picture unit's port
  // block at its end; the tail after it is the same.
  static_assert(SNAPSHOT_VERSION == 11, "say which older bodies the tail follows");
  if (get_le32(bytes + 4) == 10)
    g -= PPU_PORT_BLOCK_SIZE;
  else if (get_le32(bytes + 4) != version)
    return false;
  if (length < g + 12) return false;
  const u64 n = RtlValidateExecutionState(bytes + g, length - g);
  if (!n || length - g - n < TWK_TAIL_AFTER_EXEC_STATE) return false;
  // Record C follows exactly when the execution state has a frame open.
  const u64 rest = length - g - n - TWK_TAIL_AFTER_EXEC_STATE;
  if (bytes[g + 4 + exec_state::kOpenFrame] & exec_state::kOpenFrameFlag) {
    // rest reaches to the end of the snapshot, so c is the first byte after record S.
    const u8 *c = bytes + length - rest;
    if (rest < TWK_TAIL_C_HEADER_SIZE || get_le32(c) != twk_tail_tag('C')) return false;
    const u64 size = rest - TWK_TAIL_C_HEADER_SIZE;
    // Record C must fill the remainder exactly; trailing bytes make the two sizes differ.
    if (ppu_rasterCgramValidate(c + TWK_TAIL_C_HEADER_SIZE, size) != size) return false;
    // A frame is open only after one has started, so the driver has an
    // address to resume from.
    if (get_le32(bytes + g + n + PPU_RASTER_SNAPSHOT_BYTES + TWK_TAIL_F_SIZE + TWK_TAIL_H_SIZE +
                 TWK_TAIL_N_SIZE + TWK_TAIL_P_SIZE + 4) == 0)
      return false;
  } else if (rest != 0) {
    return false;
  }
  const u8 *t = bytes + g + n;
  static u8 raster[PPU_RASTER_SNAPSHOT_BYTES];
  memcpy(raster, t, sizeof raster);
  if (!ppu_rasterSnapshotValidate(raster)) return false;
  const u8 *f = t + PPU_RASTER_SNAPSHOT_BYTES;
  const u8 *h = f + TWK_TAIL_F_SIZE;
  const u8 *nn = h + TWK_TAIL_H_SIZE;
  const u8 *p = nn + TWK_TAIL_N_SIZE;
  const u8 *s = p + TWK_TAIL_P_SIZE;
  if (!twk_tail_records_valid(f, h, nn, p, s)) return false;
  return twk_resume_address_valid(get_le32(s + 4), get_le32(s + 8));
}

const char *GameSnapshotIdentity() {
  return "orbly-spc-d4-phase-v1";
}

// load_extra and state_loaded work as a pair, since GameStateLoaded applies what GameLoadExtra has
// staged. A variant start and a reset share one routine.
const RtlGameInfo kGameInfo = {
    .name = "tumblewick",
    .on_machine_init = nullptr,
    .run_one_frame = GameRunOneFrame,
    .draw_ppu_frame = GameDrawPpuFrame,
    .save_prefix = "save",
    .save_extra = GameSaveExtra,
    .load_extra = GameLoadExtra,
    .state_loaded = GameStateLoaded,
    .on_variant_start = GameSessionReset,
    .reset = GameSessionReset,
    .coverage_default = 0,
    .min_snapshot_version = 0,
    .rollback_extra_bound = nullptr,
    .rollback_save_extra = nullptr,
    .rollback_load_extra = nullptr,
    .snapshot_identity = GameSnapshotIdentity,
    .snapshot_preflight = GameSnapshotPreflight,
    .snapshot_gate = nullptr,
    .input_filter = nullptr,
    .post_frame = nullptr,
};
