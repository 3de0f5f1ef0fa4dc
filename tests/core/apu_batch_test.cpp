// APU catch-ups in batches: the interpreter's periodic catch-ups only count
// the cycles the APU owes, and running them later (at a port access, another
// catch-up or the end of the run) leaves the machine byte for byte where
// running each catch-up at once leaves it. Runs on the real audio unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_trace.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_internal.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "tests/support/rom_builder.h"

namespace {

enum class Flush { AtOnce, Counted };

struct Outcome {
  std::vector<u8> snapshot;
  u64 reg_sync_cycles = 0;     // the statistics of the syncs to the frame timeline
  u64 apu_moved = 0;           // APU cycles run before the settle
  u64 apu_clock = 0;           // the APU's clock after the settle
  double catchup_account = 0;  // the catch-up account after the debts
};

std::vector<u8> save_snapshot() {
  std::vector<u8> buf(16u << 20);
  const u64 n = RtlSaveSnapshotToMemory(buf.data(), buf.size());
  EXPECT_GT(n, 0u);
  buf.resize(n);
  return buf;
}

class ApuBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The APU runs its boot program; two frames in, the frame timeline is on.
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.bytes(0x008000, {0x80, 0xFE});  // BRA * (emulation mode after reset)
    std::string error;
    ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
    headless_run_frame(0);
    headless_run_frame(0);
    ASSERT_TRUE(g_apu_frame_time_valid);
    start_ = save_snapshot();
    // The port schedule (the APU's clock and its queue) is not in the
    // snapshot; each run starts from the same one.
    schedule_.resize(16440);
    apu_port_sched_save(g_snes->apu, schedule_.data());
  }
  void TearDown() override {
    rtl_apu_settle();
    bridge::apu_pending_master = 0;
  }

  // From the saved start, charges each debt (the CPU clock moving with it)
  // and settles it the given way; `port_write_after` names the debt after
  // which the CPU writes an APU port (a queued write; the port path itself,
  // without the bus's beam sync), -1 for none.
  Outcome charge(const std::vector<u64> &debts, Flush how, int port_write_after = -1) {
    restart();
    AudioStats before;
    audio_trace_get_stats(&before);
    const u64 apu_start = g_snes->apu->cycles;
    for (size_t i = 0; i < debts.size(); i++) {
      g_cpu.master_cycles += debts[i];
      bridge::apu_pending_master += debts[i];
      if (how == Flush::AtOnce)
        bridge_apu_flush(&g_cpu);
      else
        bridge::apu_flush_counted(&g_cpu);
      if ((int)i == port_write_after) RtlApuWrite(0x2141, 0x5A);
    }
    Outcome o;
    o.apu_moved = g_snes->apu->cycles - apu_start;
    o.catchup_account = g_snes->apu_catchup_cycles;
    rtl_apu_settle();
    o.apu_clock = g_snes->apu->apuClock;
    AudioStats after;
    audio_trace_get_stats(&after);
    o.reg_sync_cycles = after.reg_sync_cycles - before.reg_sync_cycles;
    o.snapshot = save_snapshot();
    return o;
  }

  void restart() {
    EXPECT_TRUE(RtlLoadSnapshotFromMemory(start_.data(), start_.size()));
    apu_port_sched_restore(g_snes->apu, schedule_.data());
    bridge::apu_pending_master = 0;
  }

  std::vector<u8> start_, schedule_;
};

TEST_F(ApuBatchTest, CountedCatchUpsEndWhereImmediateOnesEnd) {
  std::vector<u64> periodic(300, 1024);  // the step loop's threshold
  std::vector<u64> uneven;               // write steps and odd debts
  for (u64 i = 0; i < 400; i++) uneven.push_back(6 + (i * 37) % 1100);
  // Sums across the points where the catch-up account reaches whole cycles
  // exactly (every 44,671 master clocks).
  const std::vector<u64> exact = {44671, 44671, 1, 44670, 89342, 3, 5};
  struct Case {
    const char *name;
    const std::vector<u64> *debts;
    int port_write_after;
  };
  const Case cases[] = {
      {"periodic", &periodic, -1},
      {"uneven", &uneven, -1},
      {"whole-cycle points", &exact, -1},
      {"port write in between", &uneven, 150},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome now = charge(*c.debts, Flush::AtOnce, c.port_write_after);
    const Outcome later = charge(*c.debts, Flush::Counted, c.port_write_after);
    EXPECT_GT(now.apu_moved, 0u);
    EXPECT_EQ(now.catchup_account, later.catchup_account);
    EXPECT_EQ(now.reg_sync_cycles, later.reg_sync_cycles);
    EXPECT_EQ(now.apu_clock, later.apu_clock);
    EXPECT_TRUE(now.snapshot == later.snapshot);
    if (c.port_write_after < 0) {
      // Nothing looked at the APU: it ran nothing until the settle.
      EXPECT_EQ(later.apu_moved, 0u);
    } else {
      // The port write ran it up to the write.
      EXPECT_GT(later.apu_moved, 0u);
    }
  }
}

TEST_F(ApuBatchTest, LongDebtsAndPortReadsSettleTheCount) {
  // A debt past the frame's end (the catch-up capped, the sync clamped to
  // the frame) ends where running it at once ends.
  Outcome now = charge({1024, 1024, 400000, 1024}, Flush::AtOnce);
  Outcome later = charge({1024, 1024, 400000, 1024}, Flush::Counted);
  EXPECT_EQ(now.catchup_account, later.catchup_account);
  EXPECT_EQ(now.reg_sync_cycles, later.reg_sync_cycles);
  EXPECT_EQ(now.apu_clock, later.apu_clock);
  EXPECT_TRUE(now.snapshot == later.snapshot);

  // A port read brings the APU up to the read.
  restart();
  const u64 apu_start = g_snes->apu->cycles;
  g_cpu.master_cycles += 5000;
  bridge::apu_pending_master += 5000;
  bridge::apu_flush_counted(&g_cpu);
  EXPECT_EQ(g_snes->apu->cycles, apu_start);
  (void)cpu_read8(&g_cpu, 0x00, 0x2140);
  EXPECT_GT(g_snes->apu->cycles, apu_start);
}

}  // namespace
