// The APU port path: stamps every guest port access with its APU-cycle time
// and brings the audio processor there (or, before the first frame, pays it
// the cycles owed by port touches).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "audio/spc.h"
#include "base/host_services.h"
#include "core/audio_unit.h"
#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/machine_hooks.h"
#include "core/machine_switches.h"
#include "core/snes.h"

u64 g_apu_last_sync_cycles = 0;
u64 g_apu_last_sync_master = 0;
int g_interp_apu_driving = 0;

static constexpr int kMaxObservers = 8;
static ApuPortWriteObserver s_write_observers[kMaxObservers];
static int s_write_observer_count = 0;
static ApuPortReadObserver s_read_observers[kMaxObservers];
static int s_read_observer_count = 0;

// Wall-clock pacing keeps the APU moving when nothing drains its output: the
// consumer counts as live while the S-DSP output ring's read cursor moves (or
// moved less than 250 ms ago).
struct WallPacing {
  u32 last_read_cursor = 0;
  u64 consumer_seen_ms = 0;
  u64 last_accumulate_ms = 0;
};
static WallPacing s_pacing;

static double s_touch_scale = -1.0;

static double touch_scale() {
  if (s_touch_scale < 0) {
    s_touch_scale = 1.0;
    const char *v = getenv("KORVANE_APU_TOUCH_CYCLES");
    if (v && *v) {
      const double d = strtod(v, nullptr);
      if (d > 0) s_touch_scale = d / 256.0;
    }
  }
  return s_touch_scale;
}

void rtl_apu_switches_reload() {
  s_touch_scale = -1.0;
}

// APU cycles counted by rtl_apu_count_catchup and not yet run.
static u64 s_owed_cycles;

void rtl_apu_settle() {
  if (!s_owed_cycles) return;
  u64 n = s_owed_cycles;
  s_owed_cycles = 0;
  Snes *snes = g_snes;
  if (!snes || !snes->apu) return;
  RtlApuLock();
  g_audio->audio_trace_set_producer(1);
  while (n) {
    const int k = n > (1u << 30) ? int(1u << 30) : int(n);
    g_audio->apu_runCycles(snes->apu, k);
    n -= u64(k);
  }
  g_audio->audio_trace_set_producer(0);
  RtlApuUnlock();
}

// rtl_apu_time_of_master on the regular frame timeline.
static inline u64 regular_time_of_master(u64 m) {
  u64 into = m >= g_apu_frame_start_master ? m - g_apu_frame_start_master : 0;
  if (into > SNES_FRAME_CLOCKS - 1) into = SNES_FRAME_CLOCKS - 1;
  return into * 17060ull / SNES_FRAME_CLOCKS + u64(i64(snes_frame_counter) * 17060);
}

bool rtl_apu_count_catchup(u64 master, u64 debt) {
  Snes *snes = g_snes;
  if (!snes || !snes->apu || g_audio != &kAudioUnitReal || !g_apu_frame_time_valid ||
      g_extended_frame_timing)
    return false;
  if (snes->cart && snes->cart->type == 7 && snes->cart->sa1) return false;
  const Apu *apu = snes->apu;
  // A queued port write is applied by the cycles that reach its time; the
  // count stays short of the first one.
  u64 next_write = ~0ull;
  if (apu->queueWrite != apu->queueRead)
    next_write = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)].time;
  // The catch-up: what snes_catchupApu would take off the account, worked
  // out on a copy of it that is kept only when the count goes ahead.
  const double account = snes->apu_catchup_cycles + rtl_apu_catchup_of_master(debt);
  const double owed = account > 10000.0 ? 10000.0 : account;
  const int whole = owed > 0 ? int(owed) : 0;
  const u64 ran = u64(whole);
  // The sync: apu_runToGuestCycle runs up to the frame timeline's time of
  // the CPU clock (past the port-write anchor) when the APU is behind it.
  const u64 at = apu->apuClock + s_owed_cycles + ran;
  u64 target = regular_time_of_master(master);
  u64 synced = 0;
  if (!apu->anchorValid || target >= apu->anchorGuest) {
    if (apu->anchorValid) target = target + apu->anchorApu - apu->anchorGuest;
    if (target > at) synced = target - at;
  }
  if (synced > APU_CYCLES_PER_FRAME || next_write <= at + synced || next_write <= target)
    return false;
  // snes_takeApuCatchup on the account: its whole cycles go, its fraction stays.
  g_snes_catchup_calls++;
  g_snes_catchup_cycles += ran;
  snes->apu_catchup_cycles = owed - whole > 0 ? owed - whole : 0;
  g_apu_last_sync_master = master;
  if (synced) g_audio->audio_trace_on_guest_sync(0, synced);
  s_owed_cycles += ran + synced;
  return true;
}

void rtl_apu_pacing_reset() {
  s_owed_cycles = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  g_apu_last_sync_master = 0;
  g_main_cpu_cycles_estimate = 0;
  s_pacing = WallPacing{};
}

u64 rtl_apu_time_of_master(u64 m) {
  if (g_extended_frame_timing) {
    const u64 since = m >= g_apu_frame_clock[0] ? (m - g_apu_frame_clock[0]) * 17060ull : 0;
    return g_apu_frame_clock[1] + (since + g_apu_frame_clock[4]) / SNES_FRAME_CLOCKS;
  }
  return regular_time_of_master(m);
}

void rtl_accumulate_apu_catchup() {
  if (g_interp_apu_driving || !g_snes) return;
  Snes *snes = g_snes;
  const u64 d = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  snes->apu_catchup_cycles += 2.0 * double(u64(double(d) * touch_scale())) / 7.0;
  g_apu_last_sync_master = g_cpu.master_cycles;

  const u64 now = g_audio->audio_trace_wall_ms();
  if (g_machine_hooks.runahead_active && g_machine_hooks.runahead_active()) {
    s_pacing.last_accumulate_ms = now;
    g_audio->audio_trace_on_pace(1, 0);
    return;
  }
  const Dsp *dsp = snes->apu ? snes->apu->dsp : nullptr;
  const u32 cursor = dsp ? dsp->ring.read : s_pacing.last_read_cursor;
  bool live = false;
  if (cursor != s_pacing.last_read_cursor && now != 0) {
    s_pacing.consumer_seen_ms = now;
    live = true;
  } else if (s_pacing.consumer_seen_ms && now - s_pacing.consumer_seen_ms < 250) {
    live = true;
  }
  s_pacing.last_read_cursor = cursor;
  if (live) {
    g_audio->audio_trace_on_pace(1, 0);
  } else if (s_pacing.last_accumulate_ms) {
    u64 ms = now - s_pacing.last_accumulate_ms;
    if (ms > 32) ms = 32;
    snes->apu_catchup_cycles += double(ms * 1024);
    g_audio->audio_trace_on_pace(0, ms * 1024);
  } else {
    g_audio->audio_trace_on_pace(0, 0);
  }
  s_pacing.last_accumulate_ms = now;
}

// Runs the APU to APU time t in slices, releasing the lock between slices.
static bool run_apu_to(Apu *apu, u64 t) {
  u64 budget = APU_SYNC_BUDGET;
  while (budget) {
    const u64 slice = budget < APU_CYCLES_PER_FRAME ? budget : APU_CYCLES_PER_FRAME;
    if (g_audio->apu_runToGuestCycle(apu, t, int(slice))) return true;
    budget -= slice;
    RtlApuUnlock();
    RtlApuLock();
  }
  return false;
}

void rtl_sync_apu_to_cpu_locked() {
  Snes *snes = g_snes;
  if (!snes || !snes->apu) return;
  rtl_apu_settle();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(snes);
    return;
  }
  Apu *apu = snes->apu;
  g_audio->audio_trace_set_producer(1);
  const u64 before = apu->cycles;
  const u64 t = rtl_apu_time_of_master(g_cpu.master_cycles);
  const bool reached = run_apu_to(apu, t);
  g_audio->audio_trace_on_guest_sync(0, u64(u32(apu->cycles - before)));
  g_audio->audio_trace_set_producer(0);
  if (!reached) fputs("[apu] CPU-port guest-clock sync timed out\n", stderr);
}

void RtlApuWrite(u16 adr, u8 value) {
  rtl_apu_settle();
  if (rtl_apu_port_observers_filter(adr, value)) return;
  Snes *snes = g_snes;
  if (!snes || !snes->apu) return;
  Apu *apu = snes->apu;
  RtlApuLock();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(snes);
  }
  g_audio->audio_trace_on_cpu_port_write(adr & 3, value);
  if (g_apu_frame_time_valid) {
    const u64 t = rtl_apu_time_of_master(g_cpu.master_cycles);
    while (!g_audio->apu_schedulePortWrite(apu, adr & 3, value, t)) g_audio->apu_cycle(apu);
  } else {
    g_audio->apu_writePortNow(apu, adr & 3, value);
  }
  RtlApuUnlock();
}

u8 rtl_apu_port_observers_read(u16 adr, u8 value) {
  for (int i = 0; i < s_read_observer_count; i++)
    if (s_read_observers[i](adr, &value)) break;
  return value;
}

int rtl_apu_port_observers_filter(u16 adr, u8 value) {
  int consumed = 0;
  for (int i = 0; i < s_write_observer_count; i++)
    if (s_write_observers[i](adr, value)) consumed = 1;
  return consumed;
}

template <typename Fn>
static int observer_add(Fn *list, int &count, Fn fn) {
  if (!fn) return 0;
  for (int i = 0; i < count; i++)
    if (list[i] == fn) return 1;
  if (count >= kMaxObservers) return 0;
  list[count++] = fn;
  return 1;
}

template <typename Fn>
static void observer_remove(Fn *list, int &count, Fn fn) {
  for (int i = 0; i < count; i++) {
    if (list[i] != fn) continue;
    memmove(list + i, list + i + 1, sizeof(Fn) * size_t(count - i - 1));
    count--;
    return;
  }
}

int RtlAddApuPortObserver(ApuPortWriteObserver fn) {
  return observer_add(s_write_observers, s_write_observer_count, fn);
}
void RtlRemoveApuPortObserver(ApuPortWriteObserver fn) {
  observer_remove(s_write_observers, s_write_observer_count, fn);
}
int RtlAddApuPortReadObserver(ApuPortReadObserver fn) {
  return observer_add(s_read_observers, s_read_observer_count, fn);
}
void RtlRemoveApuPortReadObserver(ApuPortReadObserver fn) {
  observer_remove(s_read_observers, s_read_observer_count, fn);
}

void RtlNetplayAudioReset() {}

// ---------------------------------------------------------------------------
// Upload shortcut: feeds a sound program straight into the APU's RAM in place
// of the guest routine that uploads it through the boot loader's handshake.

enum UploadForm { kUploadPlain, kUploadLive, kUploadReturn };

static int upload_spc_image(CpuState *cpu, UploadForm form) {
  Snes *snes = g_snes;
  if (!snes || !snes->apu || !cpu || !cpu->ram) return 0;
  Apu *apu = snes->apu;
  const u16 d = cpu->D;
  const u32 addr =
      u32(cpu->ram[d]) | u32(cpu->ram[u16(d + 1)]) << 8 | u32(cpu->ram[u16(d + 2)]) << 16;
  const u8 *stream = RomPtr(addr);
  if (!stream) return 0;

  RtlApuLock();
  rtl_apu_settle();
  if (!g_audio->apu_runUntilPortQueueEmpty(apu, 4194304)) {
    fputs("[apu] queued port events did not reach upload boundary\n", stderr);
    RtlApuUnlock();
    return 0;
  }
  const bool boot_rom_mapped = apu->romReadable != 0;
  if (!boot_rom_mapped && form == kUploadLive) {
    if (!g_audio->apu_waitForTransferReady(apu, 1, apu->inPorts[1], 1048576)) {
      fprintf(stderr,
              "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x "
              "edge=%02x%02x buf=%02x%02x\n",
              apu->spc ? apu->spc->pc : 0, apu->spc ? apu->spc->halted : 0, apu->inPorts[1],
              apu->inPorts[0], apu->outPorts[1], apu->outPorts[0], 0, 0, 0, 0);
      RtlApuUnlock();
      return 0;
    }
  }
  g_audio->apu_clearPortQueue(apu);

  // The stream is read through RomPtr byte by byte so it may cross banks.
  u32 pos = addr;
  auto next = [&]() {
    const u8 *p = RomPtr(pos);
    pos = (pos & 0xFF0000) | u16(pos + 1);
    return p ? *p : u8(0);
  };
  bool terminated = false;
  u16 start = 0;
  for (int block = 0; block < 513; block++) {
    const u16 len = u16(next() | next() << 8);
    const u16 dest = u16(next() | next() << 8);
    if (len == 0) {
      terminated = true;
      start = dest;
      break;
    }
    for (u32 i = 0; i < len; i++) apu->ram[u16(dest + i)] = next();
  }
  if (!terminated) {
    fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", addr >> 16, addr & 0xFFFF);
    RtlApuUnlock();
    return 0;
  }
  if (boot_rom_mapped) {
    // The boot loader's last read of port 1 is the SPC700's; it also takes
    // the CPU's last write to that port as seen.
    g_audio->audio_trace_on_spc_port_read(1, apu->inPorts[1]);
    memset(apu->inPorts, 0, 4);
    memset(apu->outPorts, 0, 4);
    apu->romReadable = 0;
    snes->apu_catchup_cycles = 0;
    apu->cpuCyclesLeft = 0;
    // The boot loader's last act: it jumps to the start address with A, X
    // and Y cleared.
    if (start != 0 && apu->spc) {
      Spc *spc = apu->spc;
      spc->a = spc->x = spc->y = 0;
      if (spc->sp == 0) spc->sp = 0xEF;
      spc->pc = start;
    }
  } else if (form != kUploadLive) {
    memset(apu->inPorts, 0, 4);
    memset(apu->outPorts, 0, 4);
  } else if (!g_audio->apu_finishHleTransfer(apu, start, 1048576)) {
    fputs("[apu] SPC transfer terminator timed out\n", stderr);
    RtlApuUnlock();
    return 0;
  }
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = cpu->master_cycles;
  RtlApuUnlock();

  if (form == kUploadReturn) {
    cpu->A &= 0xFF00;
    cpu->X = 0;
    cpu->Y = 0;
    cpu->flag_z = 1;
    cpu->flag_n = 0;
    cpu->P = u8((cpu->P | 0x02) & ~0x80);
  }
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState *cpu) {
  return upload_spc_image(cpu, kUploadPlain);
}
int RtlUploadSpcImageFromDpLive(CpuState *cpu) {
  return upload_spc_image(cpu, kUploadLive);
}
int RtlHandleSpcUpload(CpuState *cpu) {
  return upload_spc_image(cpu, kUploadReturn);
}
