// Super FX program-address hooks and the two enhancement replays: the
// widescreen replay re-runs a drawing job on a copy of the chip with the
// game's horizontal bounds widened, into a virtual screen up to 800 pixels
// wide; the presentation replay re-runs a chosen job on a private copy and
// hands the finished copy to a callback. With no hook and mode 0 nothing here
// runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/superfx.h"
#include "coprocessors/superfx_internal.h"

using namespace superfx_detail;

namespace {

// Both hook counters are 16-bit, which sets the upper bound. Doubling from 8 reaches 32768, and
// the next step, 65536, is refused, so the live table stops growing there. A table passed in for
// one replay may hold up to 65535.
constexpr u16 HOOK_TABLE_FIRST = 8;
constexpr u32 HOOK_TABLE_MAX = 65535;

void clear_widescreen_flags(SuperFx *s) {
  s->ws_replay_pending = 0;
  s->ws_render_now = 0;
  s->ws_capture = 0;
  s->ws_frame_valid = 0;
  s->ws_rendered = 0;
}

// Clearing the pointers after the frees makes widescreen_allocated report false and keeps a later
// superfx_destroy from freeing the same blocks twice.
void release_widescreen(SuperFx *s) {
  free(s->ws_back_color);
  free(s->ws_back_mask);
  free(s->ws_front_color);
  free(s->ws_front_mask);
  free(s->ws_start_state);
  free(s->ws_start_ram);
  s->ws_back_color = s->ws_back_mask = s->ws_front_color = s->ws_front_mask = nullptr;
  s->ws_start_state = nullptr;
  s->ws_start_ram = nullptr;
}

// The six buffers count only as a set: a partly allocated set is treated as none.
bool widescreen_allocated(const SuperFx *s) {
  return s->ws_back_color && s->ws_back_mask && s->ws_front_color && s->ws_front_mask &&
         s->ws_start_state && s->ws_start_ram;
}

// Little-endian word at an offset from the start of cartridge RAM, whatever RAMBR holds. The sum
// offset + 1 is not cut to 16 bits: at 0xFFFF the high byte comes from 0x10000 & mask, which is 0
// with 64 KB and the next bank with 128 KB.
u16 ram_word(const u8 *ram, u32 mask, u16 offset) {
  return u16(ram[offset & mask] | ram[u32(offset + 1) & mask] << 8);
}

void put_ram_word(u8 *ram, u32 mask, u16 offset, u16 v) {
  ram[offset & mask] = u8(v);
  ram[u32(offset + 1) & mask] = u8(v >> 8);
}

// A copy of a record that runs on its own: no owned buffers, no hooks, no
// replays of its own.
void detach_copy(SuperFx *copy) {
  copy->hooks = nullptr;
  copy->hook_count = 0;
  copy->hook_capacity = 0;
  copy->redirect_requested = 0;
  copy->presentation = nullptr;
  copy->ws_back_color = copy->ws_back_mask = nullptr;
  copy->ws_front_color = copy->ws_front_mask = nullptr;
  copy->ws_start_state = nullptr;
  copy->ws_start_ram = nullptr;
}

// The pixel at (x, y) as the screen layout stores it, read without cost.
u8 read_pixel(const SuperFx *s, const u8 *ram, u8 x, u8 y) {
  static constexpr u8 kPlanes[4] = {2, 4, 4, 8};
  const u32 row = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  u8 color = 0;
  for (int p = 0; p < kPlanes[s->scmr & 3]; p++) {
    // Planes come in pairs of adjacent bytes, 16 bytes from one pair to the next: plane 5 is at
    // row + 2 * 16 + 1 = row + 33. Planes outside banks $70 and $71 count as 0.
    const u32 a = row + (p >> 1) * 16 + (p & 1);
    if (((a >> 16) == 0x70 || (a >> 16) == 0x71) && (ram[a & s->ram_mask] >> (7 - (x & 7)) & 1))
      color |= u8(1 << p);
  }
  return color;
}

// Replays the triggering job into the back screens; 1 when it finished.
u8 render_widescreen(SuperFx *live) {
  if (!live->ram_size || !widescreen_allocated(live)) return 0;
  u8 *scratch = static_cast<u8 *>(malloc(live->ram_size));
  if (!scratch) return 0;
  memcpy(scratch, live->ws_start_ram, live->ram_size);
  SuperFx *r = static_cast<SuperFx *>(malloc(sizeof(SuperFx)));
  if (!r) {
    free(scratch);
    return 0;
  }
  *r = *live->ws_start_state;
  detach_copy(r);
  r->ram = scratch;
  r->ws_width = live->ws_width;
  r->ws_lines = live->ws_lines;
  r->ws_margin = live->ws_margin;
  r->ws_replay_pending = 0;
  // Together with mode 1 and the borrowed back screens, this flag makes widescreen_capture_active
  // true for the copy. The live record never has it set.
  r->ws_capture = 1;
  r->ws_back_color = live->ws_back_color;
  r->ws_back_mask = live->ws_back_mask;
  r->ws_left_value = live->ws_left_value;
  r->enhancement_mode = 1;

  for (int i = 0; i < live->ws_zero_count; i++) {
    const u32 o = live->ws_zero_words[i];
    // Offsets that do not leave room for both bytes are skipped, not wrapped. Only the scratch RAM
    // is cleared, so the live game keeps its values.
    if (o + 1 < live->ram_size) scratch[o] = scratch[o + 1] = 0;
  }
  // Pixels still waiting in the two caches belong to the picture from before the job. They must
  // reach scratch RAM before read_pixel copies that picture, secondary cache first.
  superfx_flush_pixel(r, 1);
  superfx_flush_pixel(r, 0);
  const u32 width = live->ws_width, margin = live->ws_margin;
  // The existing picture goes in shifted right by the margin, so that widescreen_rpix finds it.
  // The mask stays 0 here: it marks only what the replay itself plots.
  for (u32 y = 0; y < live->ws_lines; y++)
    for (u32 x = 0; x <= live->ws_right_value; x++)
      live->ws_back_color[y * width + x + margin] = read_pixel(r, scratch, u8(x), u8(y));
  // Bounds are changed only in scratch RAM. With margin 48, a left word of 0 becomes 48 and a
  // right word of 255 becomes 351, the last column of a 352-pixel row.
  put_ram_word(scratch, r->ram_mask, live->ws_left_offset, u16(live->ws_left_value + margin));
  put_ram_word(scratch, r->ram_mask, live->ws_right_offset, u16(live->ws_right_value + 2 * margin));
  const bool stopped = run_until_stopped(r, SUPERFX_REPLAY_STEP_LIMIT);
  if (!stopped) fputs("[superfx] widescreen replay exceeded guard\n", stderr);
  free(r);
  free(scratch);
  return stopped ? 1 : 0;
}

void widescreen_trigger(SuperFx *s) {
  if (!s->ws_margin || s->pbr != s->ws_trigger_pbr || s->regs[15].value != s->ws_trigger_r15 ||
      !widescreen_allocated(s) || !s->ram_size)
    return;
  const u16 left = ram_word(s->ram, s->ram_mask, s->ws_left_offset);
  const u16 right = ram_word(s->ram, s->ram_mask, s->ws_right_offset);
  // Computed in 32 bits so a large right bound cannot wrap past the check. At the largest margin,
  // 288, the width is right + 577, so a right bound above 223 gets no replay.
  const u32 width = u32(right) + 2u * s->ws_margin + 1;
  if (width > SUPERFX_WS_MAX_WIDTH || right < left) return;
  s->ws_left_value = left;
  s->ws_right_value = right;
  s->ws_width = u16(width);
  *s->ws_start_state = *s;
  memcpy(s->ws_start_ram, s->ram, s->ram_size);
  s->ws_replay_pending = 1;
}

void presentation_trigger(SuperFx *s) {
  SuperFxPresentation *p = s->presentation;
  if (!p || !p->setup || s->pbr != p->trigger_pbr || s->regs[15].value != p->trigger_r15) return;
  // The image is complete before setup runs, so changes setup makes to the live registers or RAM
  // do not reach it. A nonzero return from setup arms the replay.
  p->image = *s;
  detach_copy(&p->image);
  if (s->ram_size) memcpy(p->ram_copy, s->ram, s->ram_size);
  p->image.ram = p->ram_copy;
  p->image.enhancement_mode = 0;
  p->image.ws_replay_pending = p->image.ws_render_now = p->image.ws_capture = 0;
  p->image.ws_frame_valid = p->image.ws_rendered = 0;
  p->armed = p->setup(p->user, s);
  p->run_pending = 0;
}

void presentation_run(SuperFx *s) {
  SuperFxPresentation *p = s->presentation;
  // Cleared before running, or superfx_sync would start the same replay again after the next step.
  p->run_pending = 0;
  bool stopped = true;
  if (p->image.sfr & SFX_SFR_GO) stopped = run_until_stopped(&p->image, SUPERFX_REPLAY_STEP_LIMIT);
  if (p->done) p->done(p->user, stopped ? &p->image : nullptr);
}

// Starts from the chip's present state. The contents of ram_copy are used as they stand, so the
// caller must fill it beforehand and give it at least ram_size bytes.
int replay_copy(SuperFx *s, u8 *ram_copy, SuperFx *out, SuperFxPcHook *hooks, u16 count) {
  *out = *s;
  detach_copy(out);
  out->ram = ram_copy;
  out->enhancement_mode = 0;
  out->ws_replay_pending = out->ws_render_now = out->ws_capture = 0;
  out->ws_frame_valid = out->ws_rendered = 0;
  out->hooks = hooks;
  out->hook_count = count;
  out->hook_capacity = count;
  const bool stopped =
      !(out->sfr & SFX_SFR_GO) || run_until_stopped(out, SUPERFX_REPLAY_STEP_LIMIT);
  // The table belongs to the caller, which frees it after this returns, so out must not keep the
  // pointer.
  out->hooks = nullptr;
  out->hook_count = out->hook_capacity = 0;
  return stopped ? 1 : 0;
}

// Running in the live record or on its RAM would alter the game, so both are refused. The callers
// test s for null first.
bool replay_refused(const SuperFx *s, const u8 *ram_copy, const SuperFx *out) {
  return !ram_copy || !out || out == s || ram_copy == s->ram || s->enhancement_mode != 2;
}

}  // namespace

namespace superfx_detail {

// Before a step, current_pc is the address of the opcode waiting in the pipeline, so a hook fires
// just before that instruction. True means the callback redirected and superfx_step must return
// without executing; false lets the instruction run. Only the first matching entry is called.
bool run_pc_hooks(SuperFx *s) {
  for (u16 i = 0; i < s->hook_count; i++) {
    if (s->hooks[i].address != s->current_pc) continue;
    s->redirect_requested = 0;
    // Called through a local copy because the callback may add or remove hooks, which can move the
    // table.
    const SuperFxPcHook hook = s->hooks[i];
    hook.callback(s, hook.address, hook.user, &s->hooks[i]);
    if (!s->redirect_requested) return false;
    s->redirect_requested = 0;
    const u16 pc = s->redirect_pc;
    // Rebuilds what an ordinary step leaves behind: for a redirect to $8000, the opcode there is
    // in the pipeline and R15 is $8001. The bank stays PBR.
    s->current_pc = u32(s->pbr) << 16 | pc;
    s->pipeline = superfx_read_opcode(s, pc);
    s->regs[15].value = u16(pc + 1);
    s->regs[15].modified = 0;
    return true;
  }
  return false;
}

void enhancement_job_start(SuperFx *s) {
  if (s->enhancement_mode == 1)
    widescreen_trigger(s);
  else if (s->enhancement_mode == 2)
    presentation_trigger(s);
}

// Only turns armed replays into due ones. superfx_sync runs them through enhancement_after_step
// once the current step has returned, so no replay runs in the middle of a live step.
void enhancement_stop(SuperFx *s) {
  if (s->presentation && s->presentation->armed) {
    s->presentation->armed = 0;
    s->presentation->run_pending = 1;
  }
  if (s->ws_replay_pending) {
    s->ws_replay_pending = 0;
    s->ws_render_now = 1;
  }
}

void enhancement_after_step(SuperFx *s) {
  if (s->presentation && s->presentation->run_pending) presentation_run(s);
  if (s->ws_render_now) {
    s->ws_render_now = 0;
    // After a latch the back screens hold an older frame, so both are wiped first. If the replay
    // fails, ws_rendered stays 0 and superfx_latch_widescreen_frame leaves the front screens
    // alone.
    if (s->ws_back_color) memset(s->ws_back_color, 0, SUPERFX_WS_SCREEN_BYTES);
    if (s->ws_back_mask) memset(s->ws_back_mask, 0, SUPERFX_WS_SCREEN_BYTES);
    s->ws_rendered = render_widescreen(s);
  }
}

bool widescreen_capture_active(const SuperFx *s) {
  return s->ws_capture && s->enhancement_mode == 1 && s->ws_back_color && s->ws_back_mask;
}

void widescreen_plot(SuperFx *s) {
  const u16 x = s->regs[1].value;
  const u8 y = u8(s->regs[2].value);
  // Decides on the undithered colour: outside eight-plane mode, with POR bit 0 clear, a COLR of
  // $30 is skipped even where dithering would pick the 3.
  bool skip;
  if (s->por & 0x01)
    skip = false;
  else if ((s->scmr & 3) == 3)
    skip = (s->por & 0x08) ? (s->colr & 0xF) == 0 : s->colr == 0;
  else
    skip = (s->colr & 0xF) == 0;
  if (!skip && x < s->ws_width && y < s->ws_lines) {
    u8 color = s->colr;
    if ((s->por & 0x02) && (s->scmr & 3) != 3) {
      // Taking the margin off keeps the dither pattern aligned with the original screen. With
      // margin 48, y 0 and COLR $53, x 48 gets 3 and x 49 gets 5.
      const int parity = (int(x) - int(s->ws_margin)) ^ y;
      color = u8(((parity & 1) ? s->colr >> 4 : s->colr) & 0xF);
    }
    const u32 i = u32(y) * s->ws_width + x;
    s->ws_back_color[i] = color;
    s->ws_back_mask[i] = color != 0;
  }
  // R1 advances even when the pixel was skipped or lies off the virtual screen.
  s->regs[1].value = u16(x + 1);
  s->regs[1].modified = 1;
}

void widescreen_rpix(SuperFx *s) {
  const u16 x = s->regs[1].value;
  const u8 y = u8(s->regs[2].value);
  u8 v = 0;
  if (x < s->ws_width && y < s->ws_lines) v = s->ws_back_color[u32(y) * s->ws_width + x];
  s->regs[s->dreg].value = v;
  // The mark lets superfx_step notice a result written to R14, which starts a ROM fetch, or to
  // R15, which must not be incremented.
  s->regs[s->dreg].modified = 1;
  s->sfr &= u16(~SFX_SFR_S);
  s->sfr = v ? u16(s->sfr & ~SFX_SFR_Z) : u16(s->sfr | SFX_SFR_Z);
}

bool run_until_stopped(SuperFx *s, u32 limit) {
  for (u32 i = 0; i < limit; i++) {
    if (!(s->sfr & SFX_SFR_GO)) return true;
    superfx_step(s);
  }
  // Catches a chip that stopped on the very last permitted step.
  return !(s->sfr & SFX_SFR_GO);
}

}  // namespace superfx_detail

int superfx_set_pc_hook(SuperFx *s, u32 address, SuperFxPcHookFn callback, void *user) {
  if (!s) return 0;
  address &= 0xFFFFFF;
  for (u16 i = 0; i < s->hook_count; i++) {
    if (s->hooks[i].address != address) continue;
    if (callback) {
      s->hooks[i].callback = callback;
      s->hooks[i].user = user;
    } else {
      // The last entry fills the gap, so order is not kept; addresses in this table are unique, so
      // it does not matter. Removing an address that has no hook also returns 1.
      s->hooks[i] = s->hooks[--s->hook_count];
    }
    return 1;
  }
  if (!callback) return 1;
  if (s->hook_count == s->hook_capacity) {
    const u32 grown = s->hook_capacity ? u32(s->hook_capacity) * 2 : HOOK_TABLE_FIRST;
    if (grown > HOOK_TABLE_MAX) return 0;
    // The result goes to a separate pointer so the old table survives a failed realloc.
    void *table = realloc(s->hooks, grown * sizeof(SuperFxPcHook));
    if (!table) return 0;
    s->hooks = static_cast<SuperFxPcHook *>(table);
    s->hook_capacity = u16(grown);
  }
  s->hooks[s->hook_count++] = {address, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx *s) {
  // The table stays allocated for reuse; superfx_destroy frees it.
  if (s) s->hook_count = 0;
}

// Works only from inside a hook callback: run_pc_hooks clears the request just before each call.
void superfx_hook_redirect(SuperFx *s, u16 r15) {
  if (!s) return;
  s->redirect_requested = 1;
  s->redirect_pc = r15;
}

void superfx_set_enhancement_mode(SuperFx *s, u32 mode) {
  if (!s) return;
  if (mode >= 3) mode = 0;
  if (mode == s->enhancement_mode) return;
  s->enhancement_mode = mode;
  if (s->presentation) {
    s->presentation->armed = 0;
    s->presentation->run_pending = 0;
  }
  // A real change of mode discards the widescreen settings, so superfx_set_widescreen must be
  // called again afterwards. The screens stay allocated, and setting the current mode again
  // changes nothing.
  s->ws_zero_count = 0;
  s->ws_width = 0;
  s->ws_margin = 0;
  s->ws_lines = 0;
  clear_widescreen_flags(s);
}

u32 superfx_get_enhancement_mode(const SuperFx *s) {
  return s ? s->enhancement_mode : 0;
}

void superfx_set_widescreen(SuperFx *s, u16 margin, u8 trigger_pbr, u16 trigger_r15,
                            u16 left_offset, u16 right_offset, u16 lines) {
  if (!s) return;
  if (s->enhancement_mode != 1) {
    s->ws_margin = 0;
    return;
  }
  if (margin > SUPERFX_WS_MAX_MARGIN) margin = SUPERFX_WS_MAX_MARGIN;
  if (lines > SUPERFX_WS_MAX_LINES) lines = SUPERFX_WS_MAX_LINES;
  if (margin == 0) {
    s->ws_trigger_pbr = trigger_pbr;
    s->ws_trigger_r15 = trigger_r15;
    s->ws_left_offset = left_offset;
    s->ws_right_offset = right_offset;
    s->ws_lines = u8(lines);
    s->ws_margin = 0;
    clear_widescreen_flags(s);
    return;
  }
  // A frame drawn with another margin has its picture at other columns, so it can no longer be
  // handed out.
  if (margin != s->ws_margin) s->ws_frame_valid = 0;
  s->ws_margin = margin;
  s->ws_trigger_pbr = trigger_pbr;
  s->ws_trigger_r15 = trigger_r15;
  s->ws_left_offset = left_offset;
  s->ws_right_offset = right_offset;
  s->ws_lines = u8(lines);
  if (widescreen_allocated(s)) return;
  release_widescreen(s);
  s->ws_back_color = static_cast<u8 *>(calloc(1, SUPERFX_WS_SCREEN_BYTES));
  s->ws_back_mask = static_cast<u8 *>(calloc(1, SUPERFX_WS_SCREEN_BYTES));
  s->ws_front_color = static_cast<u8 *>(calloc(1, SUPERFX_WS_SCREEN_BYTES));
  s->ws_front_mask = static_cast<u8 *>(calloc(1, SUPERFX_WS_SCREEN_BYTES));
  s->ws_start_state = static_cast<SuperFx *>(calloc(1, sizeof(SuperFx)));
  // At least one byte is requested because calloc may return null for size 0, which would look
  // like a failed allocation.
  s->ws_start_ram = static_cast<u8 *>(calloc(1, s->ram_size ? s->ram_size : 1));
  if (!widescreen_allocated(s)) {
    release_widescreen(s);
    // A zero margin keeps widescreen_trigger from firing without its buffers.
    s->ws_margin = 0;
  }
}

void superfx_set_widescreen_replay_zero_words(SuperFx *s, const u16 *offsets, int count) {
  if (!s) return;
  if (s->enhancement_mode != 1 || !offsets || count <= 0) {
    s->ws_zero_count = 0;
    return;
  }
  if (count > 8) count = 8;
  for (int i = 0; i < count; i++) s->ws_zero_words[i] = offsets[i];
  s->ws_zero_count = u8(count);
}

void superfx_latch_widescreen_frame(SuperFx *s) {
  if (!s || s->enhancement_mode != 1 || !s->ws_rendered) return;
  s->ws_frame_valid = 1;
  s->ws_rendered = 0;
  // Swapping pointers avoids copying the screens. Pointers handed out earlier by
  // superfx_get_widescreen_frame now name the back screens, which the next render wipes, so
  // callers must fetch them again after each latch.
  u8 *color = s->ws_back_color, *mask = s->ws_back_mask;
  s->ws_back_color = s->ws_front_color;
  s->ws_back_mask = s->ws_front_mask;
  s->ws_front_color = color;
  s->ws_front_mask = mask;
}

// The screens remain the chip's property. Rows are width bytes apart, and the original column 0
// sits at the margin.
int superfx_get_widescreen_frame(SuperFx *s, const u8 **color_out, const u8 **mask_out,
                                 u16 *width_out, u8 *lines_out) {
  if (!s || s->enhancement_mode != 1 || !s->ws_frame_valid || !s->ws_front_color ||
      !s->ws_front_mask)
    return 0;
  if (color_out) *color_out = s->ws_front_color;
  if (mask_out) *mask_out = s->ws_front_mask;
  if (width_out) *width_out = s->ws_width;
  if (lines_out) *lines_out = s->ws_lines;
  return 1;
}

int superfx_set_presentation_replay(SuperFx *s, u8 trigger_pbr, u16 trigger_r15,
                                    SuperFxPresentationSetupFn setup,
                                    SuperFxPresentationDoneFn done, void *user) {
  if (!s || s->enhancement_mode != 2) return 0;
  if (!s->presentation) {
    auto *p = static_cast<SuperFxPresentation *>(calloc(1, sizeof(SuperFxPresentation)));
    if (!p) return 0;
    p->ram_copy = static_cast<u8 *>(calloc(1, s->ram_size ? s->ram_size : 1));
    if (!p->ram_copy) {
      free(p);
      return 0;
    }
    s->presentation = p;
  }
  SuperFxPresentation *p = s->presentation;
  // A replay armed under other settings must not report to the new callback. Repeating the same
  // settings leaves a pending replay in place.
  if (p->trigger_pbr != trigger_pbr || p->trigger_r15 != trigger_r15 || p->setup != setup ||
      p->done != done || p->user != user) {
    p->armed = 0;
    p->run_pending = 0;
  }
  p->trigger_pbr = trigger_pbr;
  p->trigger_r15 = trigger_r15;
  p->setup = setup;
  p->done = done;
  p->user = user;
  return 1;
}

int superfx_replay_snapshot(SuperFx *s, u8 *ram_copy, SuperFx *out) {
  if (!s || replay_refused(s, ram_copy, out)) return 0;
  return replay_copy(s, ram_copy, out, nullptr, 0);
}

int superfx_replay_snapshot_with_hooks(SuperFx *s, u8 *ram_copy, SuperFx *out,
                                       const SuperFxPcHook *hooks, u32 count) {
  if (!s || replay_refused(s, ram_copy, out)) return 0;
  if (count > HOOK_TABLE_MAX || (count && !hooks)) return 0;
  // run_pc_hooks calls without testing for null, so a table with an empty callback is refused
  // whole.
  for (u32 i = 0; i < count; i++)
    if (!hooks[i].callback) return 0;
  SuperFxPcHook *copy = nullptr;
  if (count) {
    copy = static_cast<SuperFxPcHook *>(malloc(count * sizeof(SuperFxPcHook)));
    if (!copy) return 0;
    for (u32 i = 0; i < count; i++) {
      copy[i] = hooks[i];
      // Cut to 24 bits in a private copy, since run_pc_hooks compares whole values and the
      // caller's table is const.
      copy[i].address &= 0xFFFFFF;
    }
  }
  const int result = replay_copy(s, ram_copy, out, copy, u16(count));
  free(copy);
  return result;
}
