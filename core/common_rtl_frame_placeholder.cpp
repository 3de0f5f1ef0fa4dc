// Frame run: the frame timeline, the pacing reset and a minimal RtlRunFrame.
// The full frame run (audio boundary, dumps, pads, run-ahead hooks) is
// completed with the frame drivers; the names here stay.
#include <csetjmp>
#include <cstring>

#include "audio/apu.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snes.h"

i32 snes_frame_counter = 0;
bool g_rtl_speculative_frame = false;
bool g_extended_frame_timing = false;
bool g_apu_frame_time_valid = false;
u64 g_apu_frame_start_master = 0;
u64 g_apu_frame_clock[6] = {};
jmp_buf g_watchdog_jmp;

void RtlEnableExtendedFrameTiming() {
  g_extended_frame_timing = true;
}

void rtl_reset_host_pacing() {
  g_apu_frame_time_valid = false;
  rtl_apu_pacing_reset();
  snes_frame_counter = 0;
  memset(g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
  g_apu_frame_start_master = g_cpu.master_cycles;
  g_apu_last_sync_master = g_cpu.master_cycles;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(826, g_cpu.master_cycles);
}

int RtlRunFrame(u32 input) {
  Snes *snes = g_snes;
  if (!snes || !g_rtl_game_info || !g_rtl_game_info->run_one_frame) return 0;
  snes->pad_input[0] = u16(input & 0xFFF);
  snes->pad_input[1] = u16((input >> 12) & 0xFFF);
  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) == 0) g_rtl_game_info->run_one_frame();
  snes_frame_counter++;
  return 0;
}
