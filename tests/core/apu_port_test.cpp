// The APU port path: catch-up before the frame timeline, stamped queue after,
// observers and wall-clock pacing.
#include <gtest/gtest.h>

#include "audio/audio_trace.h"
#include "core/audio_unit.h"
#include "core/common_cpu_infra.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/capture_output.h"

using namespace twk_test;

namespace {

class ApuPortTest : public MachineTest {
 protected:
  void SetUp() override {
    load(lorom_image());
    g_apu_frame_time_valid = false;
    g_extended_frame_timing = false;
    memset(g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
    snes_frame_counter = 0;
  }
  void TearDown() override {
    g_apu_frame_time_valid = false;
    g_extended_frame_timing = false;
    snes_frame_counter = 0;
  }
};

TEST_F(ApuPortTest, BeforeFirstFrameWritesApplyAtOnce) {
  cpu_write8(&g_cpu, 0x00, 0x2140, 0x11);
  cpu_write8(&g_cpu, 0x00, 0x2140, 0x22);
  EXPECT_EQ(g_fake_apu.write_now_calls, 2);
  EXPECT_EQ(g_fake_apu.schedule_calls, 0);
  EXPECT_EQ(snes->apu->inPorts[0], 0x22);
  // Two touches owe 2 x 512/7 APU cycles, paid by the catch-up.
  EXPECT_EQ(g_fake_apu.cycles_run_total, u64(73 + 73));
}

TEST_F(ApuPortTest, TimelineStampsWrites) {
  g_apu_frame_time_valid = true;
  g_apu_frame_start_master = 1000000;
  snes_frame_counter = 3;
  struct Case {
    u64 master;
    u64 apu_time;
  };
  const Case cases[] = {
      {1000000, 3 * 17060},
      {1000000 + 357368 / 2, 3 * 17060 + 8530},
      {1000000 + 400000, 3 * 17060 + 357367ull * 17060 / 357368},  // clamped to the frame
      {999999, 3 * 17060},
  };
  for (const Case &c : cases) {
    g_cpu.master_cycles = c.master;
    snes->master_clock = 0;
    RtlApuWrite(0x2141, 0x5A);
    EXPECT_EQ(g_fake_apu.last_schedule_time, c.apu_time);
  }
  EXPECT_EQ(g_fake_apu.write_now_calls, 0);
}

TEST_F(ApuPortTest, ExtendedTimingFormula) {
  g_apu_frame_time_valid = true;
  g_extended_frame_timing = true;
  g_apu_frame_clock[0] = 5000;
  g_apu_frame_clock[1] = 170600;
  g_apu_frame_clock[4] = 357368 * 3 + 5;
  g_cpu.master_cycles = 5000;
  RtlApuWrite(0x2140, 1);
  EXPECT_EQ(g_fake_apu.last_schedule_time, 170600u + 3u);
  g_cpu.master_cycles = 5000 + 357368;
  RtlApuWrite(0x2140, 1);
  EXPECT_EQ(g_fake_apu.last_schedule_time, 170600u + 3u + 17060u);
}

TEST_F(ApuPortTest, FullQueueRunsTheApu) {
  g_apu_frame_time_valid = true;
  g_apu_frame_start_master = 0;
  g_cpu.master_cycles = 357368 / 2;  // APU time 8,530: reachable
  for (u32 i = 0; i < APU_PORT_QUEUE_SIZE; i++) RtlApuWrite(0x2140, u8(i));
  EXPECT_EQ(apu_portQueueDepth(snes->apu), APU_PORT_QUEUE_SIZE);
  RtlApuWrite(0x2140, 0xEE);  // drains one step at a time until it fits
  EXPECT_LE(apu_portQueueDepth(snes->apu), APU_PORT_QUEUE_SIZE);
  EXPECT_GT(snes->apu->cycles, 0u);
}

TEST_F(ApuPortTest, ReadsSyncTheApuToTheirTime) {
  g_apu_frame_time_valid = true;
  g_apu_frame_start_master = 0;
  g_cpu.master_cycles = 357368 / 4;
  fake_apu_set_out_ports(snes->apu, 9, 8, 7, 6);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2142), 7);
  EXPECT_EQ(g_fake_apu.last_run_to_target, 17060u / 4);
  EXPECT_GE(snes->apu->apuClock, 17060u / 4);
}

int g_observer_a(u16, u8) {
  return 0;
}
int g_observer_b(u16, u8) {
  return 0;
}

TEST_F(ApuPortTest, ObserverLists) {
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  EXPECT_EQ(RtlAddApuPortObserver(g_observer_a), 1);
  EXPECT_EQ(RtlAddApuPortObserver(g_observer_a), 1);  // no duplicate
  ApuPortWriteObserver extra[7] = {[](u16, u8) { return 0; }, [](u16, u8) { return 1; },
                                   [](u16, u8) { return 0; }, [](u16, u8) { return 0; },
                                   [](u16, u8) { return 0; }, [](u16, u8) { return 0; },
                                   [](u16, u8) { return 0; }};
  for (auto *fn : extra) EXPECT_EQ(RtlAddApuPortObserver(fn), 1);
  EXPECT_EQ(RtlAddApuPortObserver(g_observer_b), 0);  // a ninth is refused
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 0), 1);
  cpu_write8(&g_cpu, 0x00, 0x2140, 0x77);  // consumed by extra[1]
  EXPECT_EQ(g_fake_apu.write_now_calls, 0);
  for (auto *fn : extra) RtlRemoveApuPortObserver(fn);
  RtlRemoveApuPortObserver(g_observer_a);
  RtlRemoveApuPortObserver(g_observer_a);  // absent: nothing happens
  EXPECT_EQ(RtlAddApuPortObserver(g_observer_b), 1);
  RtlRemoveApuPortObserver(g_observer_b);
}

TEST_F(ApuPortTest, ReadObserverMayChangeTheByte) {
  auto obs = [](u16 adr, u8 *v) {
    if (adr != 0x2141) return 0;
    *v = 0xEE;
    return 1;
  };
  ASSERT_EQ(RtlAddApuPortReadObserver(obs), 1);
  fake_apu_set_out_ports(snes->apu, 1, 2, 3, 4);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0xEE01);
  RtlRemoveApuPortReadObserver(obs);
}

TEST_F(ApuPortTest, WallClockPacingIsCapped) {
  fake_apu_set_wall_ms(1000);
  rtl_accumulate_apu_catchup();  // first look: only notes the time
  snes->apu_catchup_cycles = 0;
  fake_apu_set_wall_ms(1000 + 500);  // audio consumer stopped for 500 ms
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 32.0 * 1024);
  snes->apu_catchup_cycles = 0;
  fake_apu_set_wall_ms(1000 + 505);
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 5.0 * 1024);
  g_interp_apu_driving = 1;  // the bridge drives the APU: nothing accumulates
  snes->apu_catchup_cycles = 0;
  fake_apu_set_wall_ms(1000 + 600);
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.0);
  g_interp_apu_driving = 0;
}

TEST_F(ApuPortTest, WallClockPacingWaitsWhileTheConsumerReads) {
  fake_apu_set_wall_ms(1000);
  rtl_accumulate_apu_catchup();
  // While the consumer drains the ring, no wall-clock cycles are added.
  snes->apu_catchup_cycles = 0;
  fake_apu_set_wall_ms(1100);
  fake_apu_set_ring_read(snes->apu, 512);
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.0);
  fake_apu_set_wall_ms(1400);
  fake_apu_set_ring_read(snes->apu, 1024);
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.0);
  fake_apu_set_wall_ms(1600);  // no read for 200 ms: still live
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.0);
  fake_apu_set_wall_ms(1660);  // 260 ms since the last read: paced again
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 32.0 * 1024);
}

class ApuUploadTest : public ApuPortTest {
 protected:
  // A sound program at $00:9000, the direct page pointing at it.
  void load_upload_stream(const std::vector<u8> &stream) {
    load(RomBuilder(RomMap::LoRom, 0x20000).bytes(0x009000, stream).build());
    g_cpu.D = 0x0010;
    g_ram[0x10] = 0x00;
    g_ram[0x11] = 0x90;
    g_ram[0x12] = 0x00;
  }
};

// The fake unit with some of its calls replaced, for the life of the scope.
class UnitOverride {
 public:
  explicit UnitOverride(void (*edit)(AudioUnit *)) : unit_(*g_audio) {
    edit(&unit_);
    previous_ = audio_unit_install(&unit_);
  }
  ~UnitOverride() { audio_unit_install(previous_); }
  UnitOverride(const UnitOverride &) = delete;
  UnitOverride &operator=(const UnitOverride &) = delete;

 private:
  AudioUnit unit_;
  const AudioUnit *previous_ = nullptr;
};

TEST_F(ApuUploadTest, StartsTheProgram) {
  // One block of 3 bytes to $0200, then the terminator with start $0200.
  load_upload_stream({3, 0, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0, 0, 0x00, 0x02});
  Spc *spc = snes->apu->spc;
  ASSERT_EQ(spc->pc, 0xFFC0);
  spc->a = 0x11;
  spc->x = 0x22;
  spc->y = 0x33;
  spc->sp = 0;
  snes->apu->inPorts[1] = 0x01;
  snes->apu->outPorts[0] = 0xBB;
  snes->apu->cpuCyclesLeft = 3;
  g_cpu.A = 0x1234;
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(snes->apu->ram[0x200], 0xAA);
  EXPECT_EQ(snes->apu->ram[0x202], 0xCC);
  EXPECT_EQ(snes->apu->romReadable, 0);
  EXPECT_EQ(snes->apu->inPorts[1], 0);
  EXPECT_EQ(snes->apu->outPorts[0], 0);
  EXPECT_EQ(snes->apu->cpuCyclesLeft, 0);
  // The SPC700 starts the uploaded program.
  EXPECT_EQ(spc->pc, 0x0200);
  EXPECT_EQ(spc->a, 0);
  EXPECT_EQ(spc->x, 0);
  EXPECT_EQ(spc->y, 0);
  EXPECT_EQ(spc->sp, 0xEF);
  // The guest CPU is left as the upload routine leaves it.
  EXPECT_EQ(g_cpu.A, 0x1200);
  EXPECT_EQ(g_cpu.flag_z, 1);
}

TEST_F(ApuUploadTest, TerminatorAloneStartsAtItsAddress) {
  load_upload_stream({0, 0, 0x00, 0x04});
  Spc *spc = snes->apu->spc;
  spc->sp = 0x80;
  ASSERT_NE(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_EQ(spc->pc, 0x0400);
  EXPECT_EQ(spc->sp, 0x80);  // a stack pointer already set is kept
  EXPECT_EQ(snes->apu->romReadable, 0);
}

TEST_F(ApuUploadTest, StartZeroLeavesTheRegisters) {
  load_upload_stream({0, 0, 0x00, 0x00});
  Spc *spc = snes->apu->spc;
  spc->a = 0x44;
  ASSERT_NE(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_EQ(spc->pc, 0xFFC0);
  EXPECT_EQ(spc->a, 0x44);
}

TEST_F(ApuUploadTest, RefusesAStreamWithoutTerminator) {
  // 513 blocks of one byte each, none of length 0.
  std::vector<u8> stream;
  for (int i = 0; i < 513; i++) {
    const std::vector<u8> block = {1, 0, u8(i), 0x03, 0x5A};
    stream.insert(stream.end(), block.begin(), block.end());
  }
  load_upload_stream(stream);
  std::string err = capture_stderr([] { EXPECT_EQ(RtlHandleSpcUpload(&g_cpu), 0); });
  EXPECT_EQ(err, "[apu] bad SPC upload stream at 00:9000\n");
  EXPECT_EQ(snes->apu->spc->pc, 0xFFC0);
  EXPECT_EQ(snes->apu->romReadable, 1);
}

TEST_F(ApuUploadTest, HandOffIsTheSpcReadingPort1) {
  load_upload_stream({0, 0, 0x00, 0x04});
  snes->apu->inPorts[1] = 0x07;
  ASSERT_NE(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_EQ(g_fake_apu.spc_port_reads_traced, 1);
  EXPECT_EQ(g_fake_apu.port_reads_traced, 0);  // not a read of the guest CPU
  EXPECT_EQ(g_fake_apu.last_spc_port_read.port, 1);
  EXPECT_EQ(g_fake_apu.last_spc_port_read.value, 0x07);
}

TEST_F(ApuUploadTest, HandOffTakesThePendingWriteAsRead) {
  // The real trace sees the hand-off: the CPU's write to port 1 counts as
  // read, so the next write is no overwrite of an unread one.
  UnitOverride real_trace(
      [](AudioUnit *u) { u->audio_trace_on_spc_port_read = audio_trace_on_spc_port_read; });
  load_upload_stream({0, 0, 0x00, 0x04});
  snes->apu->inPorts[1] = 0x07;
  u64 oldest = 0, next = 0;
  audio_trace_copy_port_events(~0ull, 0, nullptr, &oldest, &next);
  audio_trace_on_cpu_port_apply(1, 0x07);
  AudioStats before;
  audio_trace_get_stats(&before);
  ASSERT_NE(RtlUploadSpcImageFromDp(&g_cpu), 0);
  audio_trace_on_cpu_port_apply(1, 0x08);
  AudioStats after;
  audio_trace_get_stats(&after);
  EXPECT_EQ(after.overwritten_before_read[1], before.overwritten_before_read[1]);
  EXPECT_EQ(after.spc_port_reads - before.spc_port_reads, 1u);
  AudioPortEvent ev[3];
  ASSERT_EQ(audio_trace_copy_port_events(next, 3, ev, &oldest, &next), 3);
  EXPECT_EQ(ev[1].kind, AUDIO_EV_SPC_PORT_READ);
  EXPECT_EQ(ev[1].port, 1);
  EXPECT_EQ(ev[1].value, 0x07);
}

TEST_F(ApuUploadTest, RefusesWhenQueuedWritesNeverComeDue) {
  load_upload_stream({0, 0, 0x00, 0x04});
  // A write stamped far beyond the budget the upload gives the queue.
  ASSERT_TRUE(g_audio->apu_schedulePortWrite(snes->apu, 0, 0x55, u64(1) << 40));
  std::string err = capture_stderr([] { EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0); });
  EXPECT_EQ(err, "[apu] queued port events did not reach upload boundary\n");
  EXPECT_EQ(snes->apu->romReadable, 1);
  EXPECT_EQ(snes->apu->spc->pc, 0xFFC0);
  EXPECT_EQ(g_fake_apu.spc_port_reads_traced, 0);
}

TEST_F(ApuUploadTest, RefusesWhenTheBootLoaderNeverEndsTheTransfer) {
  UnitOverride stuck(
      [](AudioUnit *u) { u->apu_finishHleTransfer = [](Apu *, u16, int) { return false; }; });
  load_upload_stream({2, 0, 0x00, 0x03, 0x12, 0x34, 0, 0, 0x00, 0x03});
  snes->apu->romReadable = 0;  // the program's own loader runs, not the boot ROM
  std::string err = capture_stderr([] { EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0); });
  EXPECT_EQ(err, "[apu] SPC transfer terminator timed out\n");
  EXPECT_EQ(snes->apu->ram[0x300], 0x12);  // the blocks were written before the end
}

}  // namespace
