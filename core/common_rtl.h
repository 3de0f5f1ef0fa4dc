// Runtime entry points of the machine: the frame timeline that the audio
// port path stamps port accesses with, the APU port path itself, and machine
// creation with the watchdog and the DRAM-refresh charge.
#pragma once

#include <csetjmp>

#include "base/machine_clock.h"
#include "base/types.h"
#include "core/snes.h"

struct Snes;
struct CpuState;
struct RtlGameInfo;

// ---- Frame run ----
extern bool g_extended_frame_timing;
extern bool g_apu_frame_time_valid;
extern u64 g_apu_frame_start_master;
// [0] master clock at frame start, [1] APU target at frame start, [2] APU
// target of this frame's boundary, [3] = [2] - [1], [4] remainder carried in,
// [5] remainder left after the boundary.
extern u64 g_apu_frame_clock[6];
extern jmp_buf g_watchdog_jmp;

int RtlRunFrame(u32 input);
void RtlEnableExtendedFrameTiming();

// ---- Frames stopped part-way ----
// RtlSetFrameStop asks the frame driver to stop the running frame at the
// first point at or after a CPU master-clock time where it can resume from
// (for the beam frame driver: between two of its scheduler passes). The frame
// is then open: RtlRunFrame returns without the frame's end steps, a snapshot
// taken now carries the open frame in its execution state, and the next
// RtlRunFrame (here or after loading that snapshot) continues the frame where
// it stopped, without its start steps and without taking a new input word.
// Frame drivers that cannot stop ignore the request. The open frame travels
// in the execution-state record, so only snapshots whose game tail carries
// that record (RtlSaveExecutionState) resume it; loading any other snapshot
// closes it.
struct RtlOpenFrame {
  u64 end;           // CPU master clock at which the frame ends
  u32 passes;        // scheduler passes the frame has used
  bool short_frame;  // the frame is the short one of a non-interlaced field
};
// beyond one frame: damaged
constexpr u32 RTL_OPEN_FRAME_MAX_LENGTH = SNES_FRAME_CLOCKS + SNES_LINE_CLOCKS;

void RtlSetFrameStop(u64 master_clock);  // 0: none
bool RtlFrameOpen();
// For frame drivers and the execution-state record.
u64 rtl_frame_stop_at();
const RtlOpenFrame *rtl_open_frame();            // null when no frame is open
void rtl_frame_open(const RtlOpenFrame &frame);  // also clears the stop request
void rtl_frame_close();
void rtl_reset_host_pacing();

// ---- APU port path ----
constexpr u32 APU_SYNC_BUDGET = 1048576;
// What a stretch of master clocks adds to the sound unit's catch-up account:
// 17088 of its cycles to a frame.
inline double rtl_apu_catchup_of_master(u64 master) {
  return double(master) * 17088.0 / double(SNES_FRAME_CLOCKS);
}

extern u64 g_apu_last_sync_cycles;
extern u64 g_apu_last_sync_master;
extern int g_interp_apu_driving;
// Whether run-ahead runs speculative frames on top of every frame; the
// wall-clock pacing of the APU port path then stands aside. Installed by the
// run-ahead feature; null means never.
extern int (*g_rtl_runahead_active)();

using ApuPortWriteObserver = int (*)(u16 adr, u8 value);
using ApuPortReadObserver = int (*)(u16 adr, u8 *value);

// APU cycle time of a CPU master clock on the current frame timeline.
u64 rtl_apu_time_of_master(u64 master);
void RtlApuWrite(u16 adr, u8 value);
void rtl_sync_apu_to_cpu_locked();
void rtl_accumulate_apu_catchup();
u8 rtl_apu_port_observers_read(u16 adr, u8 value);
int rtl_apu_port_observers_filter(u16 adr, u8 value);
int RtlAddApuPortObserver(ApuPortWriteObserver fn);
void RtlRemoveApuPortObserver(ApuPortWriteObserver fn);
int RtlAddApuPortReadObserver(ApuPortReadObserver fn);
void RtlRemoveApuPortReadObserver(ApuPortReadObserver fn);
int RtlUploadSpcImageFromDp(CpuState *cpu);
int RtlUploadSpcImageFromDpLive(CpuState *cpu);
int RtlHandleSpcUpload(CpuState *cpu);
void RtlNetplayAudioReset();
// Clears the catch-up counters and the wall-clock pacing state.
void rtl_apu_pacing_reset();
// Catch-ups in batches. The interpreter's periodic catch-ups (every 1,024
// master clocks of CPU time, and after its writes) change nothing anyone can
// see until the APU is looked at: such a catch-up may only count the cycles
// the APU owes, and the APU runs them all at once when something looks at it
// (a port access, any other catch-up or sync, the end of the interpreter's
// run). rtl_apu_count_catchup counts the catch-up of `debt` master clocks at
// CPU clock `master` exactly as the interpreter's catch-up would run it (its
// catch-up account, the sync to the frame timeline, the statistics); false,
// with nothing counted, when it has to run now instead (no frame timeline, a
// queued port write due by then, a test's stand-in audio unit, a sync of a
// frame or more).
bool rtl_apu_count_catchup(u64 master, u64 debt);
// Runs the cycles counted so far; every path that looks at the APU calls it.
void rtl_apu_settle();

// ---- Machine creation, watchdog and refresh ----
constexpr u32 SNES_REFRESH_PERIOD = 1364;
constexpr u32 SNES_REFRESH_CLOCKS = 40;
constexpr u64 SNES_REFRESH_INVALID = ~u64(0);

extern u8 *g_rom;

int RtlRegisterGame(const RtlGameInfo *info);
const char *rtl_game_title();
void rtl_write_tier2_coverage_manifest();
Snes *SnesInit(const u8 *rom, i32 size);
u64 rtl_snes_charge_master_cycles(Snes *snes, u64 cycles);
void snes_beam_probe_for_audio_trace(int *line, int *dot, int frame);
void SnesEnterNativeMode();
u8 *SnesRomPtr(u32 addr24);
u8 *IndirPtrDB(u8 dp_offset, u16 index);
void WatchdogFrameStart();
void WatchdogCheck();
// DRAM refresh accounting: the clock charged up to (valid once set) and the
// clocks since the last refresh. snes_refresh_charge_within_period is the
// step loop's inline share of snes_refresh_charge.
struct RefreshState {
  bool valid = false;
  u64 charged_up_to = 0;
  u64 phase = 0;
};
extern RefreshState g_refresh;
void snes_refresh_charge();
// snes_refresh_charge for a clock that has not passed a refresh since the
// last charge (the usual case after one instruction); the rest take the
// whole path.
[[gnu::always_inline]] inline void snes_refresh_charge_within_period(u64 m) {
  RefreshState &r = g_refresh;
  if (r.valid && m >= r.charged_up_to) {
    const u64 phase = r.phase + (m - r.charged_up_to);
    if (phase < SNES_REFRESH_PERIOD) {
      r.phase = phase;
      r.charged_up_to = m;
      return;
    }
  }
  snes_refresh_charge();
}
void snes_refresh_exempt();
void snes_refresh_state_get(u64 *phase, u64 *charged_up_to);
void snes_refresh_state_set(u64 phase, u64 charged_up_to);
// Wall-clock seconds the watchdog allows one frame.
constexpr double WATCHDOG_FRAME_SECONDS = 5.0;
// Test seam: moves the watchdog's frame start back by the given seconds.
void watchdog_test_age_frame(double seconds);

// ---- Frame run: pads, reset, state generation, frame timing ----
using FramedumpCallback = void (*)(u32 frame, const u8 *wram);
extern FramedumpCallback g_framedump_callback;

void RtlReset(u32 flags);
// The game host's SPC player: an object whose third pointer-sized field is its
// start operation, called with the object. Starting keeps the player, so that
// RtlReset can start it again; null forgets the kept one.
void RtlStartSpcPlayer(void *player);
void RtlSetPadState(i32 seat, u32 buttons);
u32 RtlGetPadState(i32 seat);
void RtlSetPadConnected(i32 seat, bool on);
bool RtlGetPadConnected(i32 seat);
void RtlSetMultitap(i32 port, bool on);
bool RtlGetMultitap(i32 port);
int RtlPlayerCount();
u64 RtlStateGeneration();
// Advances the state generation (snapshot loads).
void RtlBumpStateGeneration();
double RtlLastFramePeriods();
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void rtl_apu_snapshot_pacing(u64 *start_master, bool *valid);
void rtl_apu_restore_pacing(u64 start_master, bool valid);
void rtl_apu_perf_snapshot(u64 *nanoseconds, u64 *count);
// Whether the last frame's guest work was cut short by the watchdog.
bool rtl_last_frame_watchdog_tripped();
