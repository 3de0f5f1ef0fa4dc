/*
 * Runs a guest frame from input to end-of-frame work and keeps the timeline that ties the APU to
 * the CPU's master clock. RtlRunFrame takes the input and anchors the frame clock, lets the game's
 * frame driver run under a setjmp watchdog, then brings the APU up to the frame's target. A frame
 * stopped part-way skips the start steps when continued, and its end steps wait until it finishes.
 * RtlReset and rtl_reset_host_pacing share pacing_reset, which drops the open frame and restarts
 * the clocks together. The dump files and the frame-rate line depend on environment variables
 * cached until rtl_switches_reload.
 */
#include "core/common_rtl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio/apu.h"
#include "base/host_services.h"
#include "base/text.h"
#include "core/audio_unit.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/interp_bridge.h"
#include "core/joypad.h"
#include "core/machine_hooks.h"
#include "core/snes.h"
#include "core/tier2_capture.h"
#include "core/machine_switches.h"
#include "core/vezodo_stack.h"
#include "ppu/ppu.h"

bool g_extended_frame_timing;
bool g_apu_frame_time_valid;
u64 g_apu_frame_start_master;
u64 g_apu_frame_clock[6];
jmp_buf g_watchdog_jmp;
FramedumpCallback g_framedump_callback;

namespace {

constexpr u64 APU_FRAME_CYCLES = 17060;
// Shared by the slices of one boundary: 61 slices of 17060 and a last one of 7916. It bounds the
// wait when the target cannot be reached.
constexpr int BOUNDARY_BUDGET = 1048576;

u64 s_state_generation;
u64 s_frame_stop_at;
bool s_frame_open;
RtlOpenFrame s_open_frame;
bool s_multitap_done;
bool s_watchdog_tripped;
u64 s_boundary_count, s_boundary_ns;

int s_fps_switch = -1;
int s_fps_tally;
time_t s_fps_second;
bool s_fps_second_noted;

// A text dump of a byte range: first frame everything, later frames changes.
struct TextDump {
  const char *env;
  int state = -1;  // -1 unread, 0 off, 1 on
  FILE *file = nullptr;
  bool primed = false;
  u32 frames = 0;
  u8 *copy = nullptr;
};
TextDump s_wram_dump{"KORVANE_WRAM_TRACE_FILE"};
TextDump s_apuram_dump{"KORVANE_APURAM_TRACE_FILE"};
TextDump s_dspreg_dump{"KORVANE_DSPREG_TRACE_FILE"};

// Raw S-DSP output: the stereo frames the ring received since the last frame.
struct DspOutDump {
  int state = -1;  // -1 unread, 0 off, 1 on
  FILE *file = nullptr;
  bool primed = false;
  u32 cursor = 0;  // free-running write cursor at the last frame
};
DspOutDump s_dspout;

void text_dump_close(TextDump &d) {
  if (d.file) fclose(d.file);
  free(d.copy);
  // Only the variable's name survives, so the next run reads the environment again and starts with
  // a full dump.
  d = TextDump{d.env};
}

void run_text_dump(TextDump &d, const u8 *bytes, size_t size) {
  if (d.state < 0) {
    const char *path = getenv(d.env);
    // Set to off first, so a missing path, a failed open or a failed allocation is not retried
    // every frame.
    d.state = 0;
    if (path && *path) {
      d.file = fopen(path, "a");
      // The copy gets the size of this first call, so a dump must be run with the same size every
      // time.
      d.copy = d.file ? (u8 *)calloc(size, 1) : nullptr;
      d.state = d.file && d.copy ? 1 : 0;
    }
  }
  if (d.state != 1 || !bytes) return;
  d.frames++;
  for (size_t i = 0; i < size; i++) {
    if (d.primed && bytes[i] == d.copy[i]) continue;
    fprintf(d.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
            d.frames, (unsigned)i, d.primed ? d.copy[i] : 0, bytes[i]);
    d.copy[i] = bytes[i];
  }
  if (d.primed && d.frames % 30 == 0) fflush(d.file);
  d.primed = true;
}

void run_dspout_dump(const Dsp *dsp) {
  DspOutDump &d = s_dspout;
  if (d.state < 0) {
    const char *path = getenv("KORVANE_DSPOUT");
    d.file = path && *path ? fopen(path, "wb") : nullptr;
    d.state = d.file ? 1 : 0;
  }
  if (d.state != 1) return;
  // The lock keeps the ring still while its frames are copied out.
  RtlApuLock();
  const u32 write = dsp->ring.write;
  // The first call only records the cursor, so the file begins with the sound of the following
  // frame.
  if (d.primed) {
    // Unsigned subtraction survives the wrap of the cursor: write = 5 and cursor = $FFFFFFFE give
    // 7 frames.
    u32 count = write - d.cursor;
    u32 from = d.cursor;
    // Frames beyond the ring's size are already overwritten, so only the newest full ring is
    // written and the older ones are missing from the file.
    if (count > DSP_OUTPUT_RING_FRAMES) {
      from = write - DSP_OUTPUT_RING_FRAMES;
      count = DSP_OUTPUT_RING_FRAMES;
    }
    for (u32 i = 0; i < count; i++) {
      const u32 at = (from + i) % DSP_OUTPUT_RING_FRAMES;
      u8 b[4];
      for (int c = 0; c < 2; c++) {
        const u16 v = (u16)dsp->ring.frames[at * 2 + c];
        // Low byte first on any host: $FFFE is stored as FE FF.
        b[c * 2] = (u8)v;
        b[c * 2 + 1] = (u8)(v >> 8);
      }
      fwrite(b, 1, sizeof b, d.file);
    }
  }
  d.primed = true;
  d.cursor = write;
  RtlApuUnlock();
}

void run_frame_dumps() {
  run_text_dump(s_wram_dump, g_ram, 8192);
  const Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu) run_text_dump(s_apuram_dump, apu->ram, 65536);
  if (apu && apu->dsp) {
    run_text_dump(s_dspreg_dump, apu->dsp->regs, sizeof apu->dsp->regs);
    run_dspout_dump(apu->dsp);
  }
}

u64 now_ns() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

// SNES_MULTITAP, on the first frame of each machine (a bad value is reported
// once per machine).
void apply_multitap_env() {
  if (s_multitap_done) return;
  s_multitap_done = true;
  const char *v = getenv("SNES_MULTITAP");
  // Unset or empty leaves the ports as they are, whereas off, none or 0 switches both off.
  if (!v || !*v) return;
  int p1, p2;
  if (!strcmp(v, "off") || !strcmp(v, "none") || !strcmp(v, "0")) {
    p1 = 0, p2 = 0;
  } else if (!strcmp(v, "port1") || !strcmp(v, "1")) {
    p1 = 1, p2 = 0;
  } else if (!strcmp(v, "port2") || !strcmp(v, "2")) {
    p1 = 0, p2 = 1;
  } else if (!strcmp(v, "both") || !strcmp(v, "8")) {
    p1 = 1, p2 = 1;
  } else {
    fprintf(stderr,
            "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n",
            terminal_escaped(v).c_str());
    return;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  fprintf(stderr, "korvane: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0),
          joypad_get_multitap(1), joypad_player_count());
}

u32 clear_opposites(u32 w) {
  // Bits 4 to 7 belong to the first pad and bits 16 to 19 to the second, 12 bits higher. When both
  // bits of a pair are set, both are dropped: $30 becomes 0, while $10 stays.
  const int pairs[4][2] = {{4, 5}, {6, 7}, {16, 17}, {18, 19}};
  for (auto &p : pairs) {
    u32 m = (1u << p[0]) | (1u << p[1]);
    if ((w & m) == m) w &= ~m;
  }
  return w;
}

void audio_boundary() {
  bool phase = getenv("KORVANE_PHASE_MS") != nullptr;
  u64 t0 = phase ? now_ns() : 0;
  RtlApuLock();
  // Cycles counted but not yet run are run first, so cycles_before leaves them out of this
  // boundary's figure.
  rtl_apu_settle();
  g_audio->audio_trace_set_producer(1);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  u32 cycles_before = apu ? apu->cycles : 0;
  u64 target;
  if (!g_extended_frame_timing) {
    // The frame counter has already been advanced, so the first frame ends at 17060 and the second
    // at 34120.
    target = (u64)(i64)snes_frame_counter * APU_FRAME_CYCLES;
  } else {
    u64 master = g_cpu.master_cycles;
    // Scaling comes before the division by SNES_FRAME_CLOCKS so that the remainder is not lost. A
    // clock behind the frame start counts as no time instead of wrapping to a huge value.
    u64 e = master >= g_apu_frame_clock[0] ? (master - g_apu_frame_clock[0]) * APU_FRAME_CYCLES : 0;
    u64 s = e + g_apu_frame_clock[4];
    if (getenv("KORVANE_APU_BEAM_ELAPSED")) {
      u64 q = s / SNES_FRAME_CLOCKS;
      target = g_apu_frame_clock[1] + q;
      g_apu_frame_clock[2] = target;
      g_apu_frame_clock[3] = q;
      // The remainder is carried into the next frame, so fractions of a cycle do not add up to
      // drift. Half a frame with no carry gives q = 8530 and leaves 0.
      g_apu_frame_clock[5] = s - q * SNES_FRAME_CLOCKS;
    } else {
      target = g_apu_frame_clock[1] + s / SNES_FRAME_CLOCKS;
      // Here a frame advances the target by at least 17060: half a frame's 8530 is raised to that,
      // while one and a half frames keep 25590.
      if (target < g_apu_frame_clock[1] + APU_FRAME_CYCLES)
        target = g_apu_frame_clock[1] + APU_FRAME_CYCLES;
      g_apu_frame_clock[2] = target;
      g_apu_frame_clock[3] = target - g_apu_frame_clock[1];
    }
  }
  // Stays true when there is no APU, so that case prints no timeout.
  bool reached = true;
  if (apu) {
    reached = false;
    int budget = BOUNDARY_BUDGET;
    while (budget > 0) {
      int slice = budget < (int)APU_FRAME_CYCLES ? budget : (int)APU_FRAME_CYCLES;
      reached = g_audio->apu_runToGuestCycle(apu, target, slice);
      budget -= slice;
      // Leaving before the unlock keeps the lock held for the trace calls below. Between slices it
      // is released briefly, so another thread waiting for it can get in.
      if (reached || budget <= 0) break;
      RtlApuUnlock();
      RtlApuLock();
    }
  }
  // The difference is taken in 32 bits, so it stays right when the cycle counter wraps.
  g_audio->audio_trace_on_guest_sync(1, apu ? (u64)(u32)(apu->cycles - cycles_before) : 0);
  g_audio->audio_trace_set_producer(0);
  if (!reached) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  RtlApuUnlock();
  if (phase) {
    s_boundary_count++;
    s_boundary_ns += now_ns() - t0;
  }
}

void fps_line() {
  // Only the presence of the variable counts, so even a value of 0 turns the line on.
  if (s_fps_switch < 0) s_fps_switch = getenv("KORVANE_FPS") ? 1 : 0;
  if (!s_fps_switch) return;
  time_t now = time(nullptr);
  s_fps_tally++;
  if (!s_fps_second_noted) {
    s_fps_second_noted = true;
    s_fps_second = now;
  } else if (now != s_fps_second) {
    // Printed when the wall-clock second changes. The first figure may cover only part of a
    // second, and a pause of several seconds still gives one line.
    fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps_tally, snes_frame_counter);
    s_fps_tally = 0;
    s_fps_second = now;
  }
}

// The frame counter, the APU targets and the master-clock anchors must restart together, or the
// next boundary would mix old and new timelines. RtlReset asks for a new state generation;
// rtl_reset_host_pacing does not.
void pacing_reset(bool bump_generation) {
  g_apu_frame_time_valid = false;
  rtl_frame_close();
  s_frame_stop_at = 0;
  rtl_apu_pacing_reset();
  if (bump_generation) s_state_generation++;
  snes_frame_counter = 0;
  memset(g_apu_frame_clock, 0, sizeof g_apu_frame_clock);
  g_apu_frame_start_master = g_cpu.master_cycles;
  g_apu_last_sync_master = g_cpu.master_cycles;
  g_audio->snes_mod_audio_stop_all();
  snes_refresh_state_set(826, g_cpu.master_cycles);
}

}  // namespace

// If the variables still name the files, the next completed frame reopens them: the text dumps
// append, while the raw sound file starts again from empty.
void rtl_switches_reload() {
  text_dump_close(s_wram_dump);
  text_dump_close(s_apuram_dump);
  text_dump_close(s_dspreg_dump);
  if (s_dspout.file) fclose(s_dspout.file);
  s_dspout = DspOutDump{};
  s_multitap_done = false;
  s_fps_switch = -1;
}

void RtlSetFrameStop(u64 master_clock) {
  s_frame_stop_at = master_clock;
}

u64 rtl_frame_stop_at() {
  return s_frame_stop_at;
}

bool RtlFrameOpen() {
  return s_frame_open;
}

const RtlOpenFrame *rtl_open_frame() {
  return s_frame_open ? &s_open_frame : nullptr;
}

void rtl_frame_open(const RtlOpenFrame &frame) {
  s_open_frame = frame;
  s_frame_open = true;
  // A stop time that has already passed would stop the continued frame again at once.
  s_frame_stop_at = 0;
}

void rtl_frame_close() {
  s_frame_open = false;
  s_open_frame = {};
}

int RtlRunFrame(u32 input) {
  const RtlGameInfo *gi = g_rtl_game_info;
  // An open frame already took its input and anchored its frame clock.
  if (!s_frame_open) {
    // A filter that returns 0 drops the call: no guest code runs and no counter moves. It may
    // change the input, so opposite directions are cleared after it.
    if (gi->input_filter && !gi->input_filter(&input)) return 0;
    input = clear_opposites(input);
    apply_multitap_env();
    if (g_snes) {
      // The word packs two pads of 12 bits: $123456 gives $456 to pad 0 and $123 to pad 1.
      g_snes->pad_input[1] = (u16)((input >> 12) & 0xFFF);
      g_snes->pad_input[0] = (u16)(input & 0xFFF);
    }
    joypad_set_pad(0, input & 0xFFF);
    joypad_set_pad(1, (input >> 12) & 0xFFF);

    g_apu_frame_time_valid = true;
    g_apu_frame_start_master = g_cpu.master_cycles;
    g_apu_frame_clock[0] = g_cpu.master_cycles;
    // The last boundary's target becomes this frame's start and its remainder the carry, so frames
    // join without a gap.
    g_apu_frame_clock[1] = g_apu_frame_clock[2];
    g_apu_frame_clock[4] = g_apu_frame_clock[5];
  }

  WatchdogFrameStart();
  s_watchdog_tripped = false;
  // A trip jumps back here with a nonzero result. The jump buffer is usable only while this call
  // of RtlRunFrame is still on the stack.
  if (setjmp(g_watchdog_jmp) == 0) {
    gi->run_one_frame();
  } else {
    // The trip left interpreter runs and compiled frames without unwinding
    // them: put the bridge's nesting and ownership state back.
    s_watchdog_tripped = true;
    interp_bridge_reset_nesting();
    VezodoStackReset();
    cpu_interrupt_context_reset();
    // Closing the frame sends the cut-off frame through the end steps below instead of leaving it
    // to be continued.
    rtl_frame_close();
  }
  // Stopped part-way: the frame's end steps run when it is continued.
  if (s_frame_open) return 0;

  if (g_framedump_callback) g_framedump_callback((u32)snes_frame_counter, g_ram);
  if (g_machine_hooks.ppudma_frame_snapshot)
    g_machine_hooks.ppudma_frame_snapshot(snes_frame_counter);
  run_frame_dumps();

  // The dumps and the snapshot hook above see the number of the frame just run; audio_boundary
  // needs the count that includes it.
  snes_frame_counter++;
  Tier2CoverageTick();
  // Speculative frames leave out the APU boundary and the mod tick but still count, dump and call
  // post_frame.
  if (!g_audio->RtlSpeculativeFrame()) {
    audio_boundary();
    if (g_machine_hooks.mod_frame_tick) g_machine_hooks.mod_frame_tick();
  }
  fps_line();
  if (gi->post_frame) gi->post_frame();
  return 0;
}

bool rtl_last_frame_watchdog_tripped() {
  return s_watchdog_tripped;
}

// Borrowed, not owned: RtlReset calls into it, so it must stay alive until it is replaced or
// cleared with null.
static void *s_spc_player;

static void spc_player_start(void *player) {
  using Start = void (*)(void *);
  Start start = nullptr;
  // Copies the third pointer-sized field, at byte 16 on a 64-bit host. A null start operation is
  // skipped.
  memcpy(&start, (const char *)player + 2 * sizeof(void *), sizeof start);
  if (start) start(player);
}

void RtlStartSpcPlayer(void *player) {
  s_spc_player = player;
  if (player) spc_player_start(player);
}

void RtlReset(u32 flags) {
  Snes *s = g_snes;
  static u8 s_vram_copy[0x10000];
  // Video memory survives the reset: it is saved here and put back after ppu_reset. The static
  // buffer keeps 64 KB off the stack but makes the function non-reentrant.
  memcpy(s_vram_copy, s->ppu->vram, sizeof s_vram_copy);
  pacing_reset(true);
  snes_reset(s, false);
  CpuState &c = g_cpu;
  // A reset puts the CPU in emulation mode with 8-bit registers, so the high bytes of X and Y are
  // lost.
  c.X &= 0xFF;
  c.Y &= 0xFF;
  c.m_flag = c.x_flag = c.emulation = c.flag_i = 1;
  c.flag_d = 0;
  c.D = 0;
  c.DB = 0;
  c.PB = 0;
  c.host_return_valid = 0;
  // The stack pointer drops by three within page 1, as in the 65816 reset sequence: $01FF becomes
  // $01FC and $0101 becomes $01FE.
  c.S = (u16)(0x0100 | ((c.S - 3) & 0xFF));
  c.P = (u8)((c.flag_n ? 0x80 : 0) | (c.flag_v ? 0x40 : 0) | 0x34 | (c.flag_z ? 0x02 : 0) |
             (c.flag_c ? 0x01 : 0));
  // The CPU clock is not rewound, so the machine clock is set to match it.
  s->master_clock = c.master_cycles;
  SnesEnterNativeMode();
  ppu_reset(s->ppu);
  memcpy(s->ppu->vram, s_vram_copy, sizeof s_vram_copy);
  // Bit 0 of flags preserves the cartridge RAM; without it, saved data there is wiped.
  if (!(flags & 1) && s->cart && s->cart->sram && s->cart->sram_size)
    memset(s->cart->sram, 0, s->cart->sram_size);
  RtlApuLock();
  g_audio->RtlAudioResetOutputStage();
  // Started after the output stage is reset, under the same lock, so that reset cannot undo what
  // the player sets up.
  if (s_spc_player) spc_player_start(s_spc_player);
  RtlApuUnlock();
  if (g_rtl_game_info->reset) g_rtl_game_info->reset();
}

void rtl_reset_host_pacing() {
  pacing_reset(false);
}

void RtlSetPadState(i32 seat, u32 buttons) {
  buttons = clear_opposites(buttons) & 0xFFF;
  joypad_set_pad(seat, buttons);
  // Seats 0 and 1 are mirrored for the machine's own pad reads. The next frame start overwrites
  // both with its input word.
  if (g_snes && (seat == 0 || seat == 1)) g_snes->pad_input[seat] = (u16)buttons;
}

u32 RtlGetPadState(i32 seat) {
  return joypad_get_pad(seat);
}
void RtlSetPadConnected(i32 seat, bool on) {
  joypad_set_connected(seat, on);
}
bool RtlGetPadConnected(i32 seat) {
  return joypad_get_connected(seat);
}
void RtlSetMultitap(i32 port, bool on) {
  joypad_set_multitap(port, on);
}
bool RtlGetMultitap(i32 port) {
  return joypad_get_multitap(port);
}
int RtlPlayerCount() {
  return joypad_player_count();
}

u64 RtlStateGeneration() {
  return s_state_generation;
}
void RtlBumpStateGeneration() {
  s_state_generation++;
}
void RtlEnableExtendedFrameTiming() {
  g_extended_frame_timing = true;
}

double RtlLastFramePeriods() {
  // Length of the last frame in units of 17060 cycles: 25590 gives 1.5. Simple timing, or no
  // boundary yet, gives 1.0.
  if (g_extended_frame_timing && g_apu_frame_clock[3] != 0)
    return (double)g_apu_frame_clock[3] / (double)APU_FRAME_CYCLES;
  return 1.0;
}

bool rtl_apu_frame_timeline_active() {
  return g_apu_frame_time_valid;
}
bool rtl_apu_extended_frame_timing() {
  return g_extended_frame_timing;
}

void rtl_apu_snapshot_pacing(u64 *start_master, bool *valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

// Restores only the anchor and its valid flag; the targets and remainders in g_apu_frame_clock are
// not part of this pair.
void rtl_apu_restore_pacing(u64 start_master, bool valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid;
}

// Running totals that grow only while KORVANE_PHASE_MS is set; nanoseconds divided by count is the
// mean time of a boundary.
void rtl_apu_perf_snapshot(u64 *nanoseconds, u64 *count) {
  if (nanoseconds) *nanoseconds = s_boundary_ns;
  if (count) *count = s_boundary_count;
}
