// Machine creation, the per-frame watchdog and the DRAM-refresh charge.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio/apu.h"
#include "base/host_services.h"
#include "base/sha256.h"
#include "core/audio_unit.h"
#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/game_info.h"
#include "base/hex.h"
#include "interp816/interp816.h"
#include "core/interp_bridge.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "core/tier2_capture.h"
#include "core/vezodo_stack.h"
#include "core/machine_switches.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"

const RtlGameInfo *g_rtl_game_info = nullptr;
u8 *g_rom = nullptr;
Dma *g_dma = nullptr;

int RtlRegisterGame(const RtlGameInfo *info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info && info->coverage_default != 0);
  return g_audio->msu1_init();
}

const char *rtl_game_title() {
  return (g_rtl_game_info && g_rtl_game_info->name) ? g_rtl_game_info->name : "unknown";
}

void rtl_write_tier2_coverage_manifest() {
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
}

static void exit_manifest_writer() {
  rtl_write_tier2_coverage_manifest();
}

u64 rtl_snes_charge_master_cycles(Snes *snes, u64 cycles) {
  g_cpu.master_cycles += cycles;
  // Inside an interpreted instruction the beam already stands at the access
  // that started the stall (a register write takes effect at its own time),
  // so the stall runs from there rather than from the instruction's start.
  if (snes) snes_sync_master_clock(snes, interp_bridge_bus_master(&g_cpu));
  return g_cpu.master_cycles;
}

void snes_beam_probe_for_audio_trace(int *line, int *dot, int) {
  if (line) *line = g_snes ? g_snes->vpos : 0;
  if (dot) *dot = g_snes ? g_snes->hpos : 0;
}

void SnesEnterNativeMode() {
  if (!g_snes || !g_snes->cpu) return;
  Cpu *cpu = g_snes->cpu;
  cpu->e = 0;
  cpu->sp = 0x01FF;
  cpu->dp = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = 0;
  cpu->mf = 0;
}

u8 *SnesRomPtr(u32 addr24) {
  return RomPtr(addr24);
}

u8 *IndirPtrDB(u8 dp_offset, u16 index) {
  const u8 db = (g_snes && g_snes->cpu) ? g_snes->cpu->db : g_cpu.DB;
  // The word's high byte at offset $FF is the one at $100: the word is read
  // as it lies in work RAM, not wrapped inside the page.
  const u16 ptr = u16(g_ram[dp_offset] | g_ram[dp_offset + 1] << 8);
  const u32 addr = ((u32(db) << 16) + ptr + index) & 0xFFFFFF;
  if (((addr >> 16) & 0xFE) == 0x7E || u16(addr) < 0x2000) return g_ram + (addr & 0x1FFFF);
  return RomPtr(addr);
}

void machine_switches_reload() {
  interp_bridge_reload_switches();
  interp816_switches_reload();
  vezodo_stack_switches_reload();
  cpu_state_switches_reload();
  rtl_switches_reload();
  rtl_apu_switches_reload();
  dma_switches_reload();
  snes_switches_reload();
  cpu_infra_switches_reload();
}

Snes *SnesInit(const u8 *rom, i32 size) {
  if (size > 0 && !rom) return nullptr;
  machine_switches_reload();
  Snes *snes = g_snes;
  if (!snes) {
    snes = snes_init(g_ram);
    if (!snes) return nullptr;
    snes_set_current(snes);
  }
  // The new machine counts frames from 0 again, so an earlier machine's
  // entries would pass for its own. Emptying the ring also writes all of it
  // once now: otherwise its 1.5 MB become resident only as the writes first
  // fill it, which looks like a slow leak over the first minutes of a run.
  ppu_wlog_clear();
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);

  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(snes->cart, &g_cpu.sync_master);

  g_dma = snes->dma;
  g_ppu = snes->ppu;
  g_audio->audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);

  if (size > 0) {
    if (!snes_loadRom(snes, rom, size)) return nullptr;
    g_rom = snes->cart->rom;

    static bool s_exit_registered = false;
    tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
    tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
    if (!s_exit_registered) {
      s_exit_registered = true;
      atexit(exit_manifest_writer);
    }
    Tier2CoverageReset();

    u8 digest[32];
    char digest_hex[65];
    sha256_compute(snes->cart->rom, snes->cart->rom_image_size, digest);
    hex_lower(digest, 32, digest_hex);

    const SnesProgramModule *module = snes_program_module_active();
    if (!module) module = snes_program_module_find("main");
    const char *mapper = cart_mapper_name(snes->cart->type);
    if (module) {
      tier2_capture_set_identity(digest_hex, module->id, module->program_digest, mapper);
      tier2_capture_set_build_digest(module->build_digest ? module->build_digest : "");
    } else {
      tier2_capture_set_identity(digest_hex, "main", "", mapper);
      tier2_capture_set_build_digest("");
    }

    if (g_rtl_game_info && g_rtl_game_info->on_machine_init) g_rtl_game_info->on_machine_init();

    snes_reset(snes, true);
    rtl_reset_host_pacing();
    snes->master_clock = g_cpu.master_cycles;
    SnesEnterNativeMode();
  } else {
    cart_load(snes->cart, CART_NONE, nullptr, 0, 2048);
    g_rom = snes->cart->rom;  // none: a ROM of an earlier machine is gone
    if (g_rtl_game_info && g_rtl_game_info->on_machine_init) g_rtl_game_info->on_machine_init();
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  }
  g_sram = snes->cart->sram;
  g_sram_size = snes->cart->sram_size;
  return snes;
}

// ---------------------------------------------------------------------------
// DRAM refresh: 40 master clocks stolen from every 1,364.

RefreshState g_refresh;
static constexpr u64 kRefreshGapLimit = 5588307;  // 4,097 periods: longer gaps are not charged

void snes_refresh_charge() {
  u64 m = g_cpu.master_cycles;
  if (!g_refresh.valid || m < g_refresh.charged_up_to) {
    g_refresh.valid = true;
    g_refresh.charged_up_to = m;
    return;
  }
  g_refresh.phase += m - g_refresh.charged_up_to;
  if (g_refresh.phase > kRefreshGapLimit) {
    g_refresh.phase = 0;
  } else {
    while (g_refresh.phase > SNES_REFRESH_PERIOD - 1) {
      const u64 n = g_refresh.phase / SNES_REFRESH_PERIOD;
      m += SNES_REFRESH_CLOCKS * n;
      g_refresh.phase -= (SNES_REFRESH_PERIOD - SNES_REFRESH_CLOCKS) * n;
    }
    g_cpu.master_cycles = m;
  }
  g_refresh.charged_up_to = m;
}

void snes_refresh_exempt() {
  const u64 m = g_cpu.master_cycles;
  if (g_refresh.valid && m >= g_refresh.charged_up_to) {
    g_refresh.phase = ((g_refresh.phase % SNES_REFRESH_PERIOD) +
                       ((m - g_refresh.charged_up_to) % SNES_REFRESH_PERIOD)) %
                      SNES_REFRESH_PERIOD;
  }
  g_refresh.charged_up_to = m;
  g_refresh.valid = true;
}

void snes_refresh_state_get(u64 *phase, u64 *charged_up_to) {
  if (phase) *phase = g_refresh.phase;
  if (charged_up_to)
    *charged_up_to = g_refresh.valid ? g_refresh.charged_up_to : SNES_REFRESH_INVALID;
}

void snes_refresh_state_set(u64 phase, u64 charged_up_to) {
  g_refresh.phase = phase;
  if (charged_up_to == SNES_REFRESH_INVALID) {
    g_refresh.valid = false;
    g_refresh.charged_up_to = 0;
  } else {
    g_refresh.valid = true;
    g_refresh.charged_up_to = charged_up_to;
  }
}

// ---------------------------------------------------------------------------
// Watchdog. Wall time from the monotonic clock, so neither process CPU time
// (other threads included) nor an int counter's range decides a trip.

static bool s_watchdog_enabled = false;
static int s_watchdog_calls = 0;
static u64 s_watchdog_checks_this_frame = 0;
static u64 s_watchdog_frame_start_ns = 0;

static u64 monotonic_ns() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return u64(ts.tv_sec) * 1000000000ull + u64(ts.tv_nsec);
}

void WatchdogFrameStart() {
  s_watchdog_frame_start_ns = monotonic_ns();
  s_watchdog_enabled = true;
  s_watchdog_calls = 0;
  s_watchdog_checks_this_frame = 0;
  vezodo_stack_frame_reset();
}

void WatchdogCheck() {
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !s_watchdog_enabled) return;
  s_watchdog_checks_this_frame++;
  if (++s_watchdog_calls < 10000) return;
  s_watchdog_calls = 0;
  const u64 now = monotonic_ns();
  const double elapsed = double(now - s_watchdog_frame_start_ns) / 1e9;
  if (elapsed <= WATCHDOG_FRAME_SECONDS) return;

  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
          "Call stack (most recent first):\n",
          snes_frame_counter, elapsed, g_ram[0x100], int(s_watchdog_checks_this_frame));
  const int depth = vezodo_stack_depth();
  if (depth == 0) {
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n",
            g_last_vezodo_func ? g_last_vezodo_func : "(none)");
  }
  for (int i = 0; i < depth; i++) fprintf(stderr, "  [%d] %s\n", i, vezodo_stack_name(i));
  fputc('\n', stderr);
  VezodoStackBalDumpStderr();
  fflush(stderr);
  s_watchdog_enabled = false;
  longjmp(g_watchdog_jmp, 1);
}

// Test seam: frame start time in the past, so the next check trips.
void watchdog_test_age_frame(double seconds) {
  s_watchdog_frame_start_ns -= u64(seconds * 1e9);
}
