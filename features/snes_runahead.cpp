/*
 * Carries out one host step as a real frame followed by speculative ones that are undone from a
 * snapshot buffer owned here. Each step that runs the real frame makes one capture call with
 * render 1, whether or not speculation was possible. Some failures set s_frames to 0, after which
 * steps decline and the host runs its own frames.
 */
#include "features/snes_runahead.h"

#include <cstdio>
#include <cstdlib>

#include "audio/audio_output.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/snapshot.h"
#include "core/snes.h"

namespace {

int s_frames;
SnesRunaheadCapture s_capture;
void *s_capture_ctx;
u8 *s_blob;
u64 s_cap;
int s_unrewindable;
bool s_warned;

void capture(int render) {
  s_capture(s_capture_ctx, render);
}

// Enlarges the rollback buffer to the bound; false when there is none.
bool ensure_buffer() {
  const u64 bound = RtlRollbackSnapshotBound();
  if (!bound) return false;
  if (s_blob && s_cap >= bound) return true;
  u8 *grown = (u8 *)realloc(s_blob, bound);
  // A failed realloc leaves the old block allocated, so s_blob changes only on success.
  if (!grown) return false;
  s_blob = grown;
  s_cap = bound;
  fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", size_t(s_cap));
  return true;
}

}  // namespace

void snes_runahead_set_frames(int frames) {
  const int clamped = frames < 0 ? 0 : frames > 4 ? 4 : frames;
  if (clamped == s_frames) return;
  s_frames = clamped;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", clamped, frames <= 0 ? " (off)" : "");
}

void snes_runahead_configure() {
  const char *v = getenv("KORVANE_RUNAHEAD");
  if (!v || !*v) return;
  // Clamped whole: a value past the range of int is no other depth.
  snes_runahead_set_frames(text_int_clamped(v, 0, 4));
}

int snes_runahead_frames() {
  return s_frames;
}

int snes_runahead_active() {
  return s_frames > 0 && g_snes ? 1 : 0;
}

void snes_runahead_set_capture(SnesRunaheadCapture fn, void *context) {
  s_capture = fn;
  s_capture_ctx = context;
}

int snes_runahead_run_frame(u32 input) {
  // Declining is possible only before RtlRunFrame; afterwards the result has to be 1, or the host
  // would run the frame twice.
  if (s_frames <= 0 || !g_snes) return 0;
  if (!s_capture) {
    if (!s_warned)
      fputs("[runahead] host provided no frame capture; disabling run-ahead\n", stderr);
    s_warned = true;
    s_frames = 0;
    return 0;
  }
  RtlRunFrame(input);

  const RtlGameInfo *gi = g_rtl_game_info;
  if (gi && gi->rollback_extra_bound && gi->rollback_extra_bound() == 0) {
    // Counts consecutive steps only: one step that gets past this test starts again from 0.
    if (++s_unrewindable >= 120) {
      fputs(
          "[runahead] this build cannot rewind the game's execution position; disabling "
          "run-ahead\n",
          stderr);
      s_frames = 0;
    }
    capture(1);
    return 1;
  }
  s_unrewindable = 0;
  if (!ensure_buffer()) {
    if (!s_warned) fputs("[runahead] no snapshot buffer; running normally\n", stderr);
    s_warned = true;
    capture(1);
    return 1;
  }
  capture(0);
  const u64 length = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (!length) {
    capture(1);
    return 1;
  }

  // These three are put back by hand after speculation, separately from the snapshot load.
  const u8 skip_render = g_snes->skip_render;
  const i32 frame_counter = snes_frame_counter;
  const u32 producer = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  for (int i = 1; i <= s_frames; i++) {
    // Only the last frame draws: at depth 3, frames 1 and 2 skip rendering.
    g_snes->skip_render = i < s_frames;
    RtlRunFrame(input);
  }
  g_snes->skip_render = skip_render;
  capture(1);
  RtlAudioRewindProducer(producer);
  const int depth = s_frames;
  if (!RtlRollbackLoadFromMemory(s_blob, length)) {
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d "
            "extra frame(s))\n",
            depth);
    s_frames = 0;
  }
  snes_frame_counter = frame_counter;
  // Set again after the load, so the host's value holds whatever the load wrote.
  g_snes->skip_render = skip_render;
  RtlSetSpeculativeFrame(false);
  return 1;
}

void snes_runahead_shutdown() {
  free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
}
