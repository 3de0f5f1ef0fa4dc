// The interpreter's two sampling diagnostics, switched on through the
// environment. The switches are read once per process at the first step, so
// every test of this program turns both on before it steps.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "interp816/interp816.h"
#include "tests/support/env_guard.h"

namespace {

struct Bus {
  std::unique_ptr<u8[]> mem{new u8[0x10000]()};
  static u8 read(void *user, u32 a) { return static_cast<Bus *>(user)->mem[a & 0xFFFF]; }
  static void write(void *user, u32 a, u8 v) { static_cast<Bus *>(user)->mem[a & 0xFFFF] = v; }
};

class Interp816Sampling : public testing::Test {
 protected:
  void SetUp() override {
    env_.set("KORVANE_PHASE_MS", "");  // present, even empty, means on
    env_.set("KORVANE_INTERP_OPCODE_HIST", "1");
    interp816_switches_reload();
    cpu = interp816_init(&bus, Bus::read, Bus::write);
    ASSERT_NE(cpu, nullptr);
    // $8000: BRA $8000, so that every sample sees the same PC.
    bus.mem[0x8000] = 0x80;
    bus.mem[0x8001] = 0xFE;
    cpu->PC = 0x8000;
    // Start both tables empty.
    testing::internal::CaptureStderr();
    interp816_perf_dump();
    interp816_opcode_hist_dump();
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override { interp816_free(cpu); }

  EnvGuard env_;
  Bus bus;
  Interp816 *cpu = nullptr;
};

TEST_F(Interp816Sampling, OneStepInEightIsSampled) {
  for (int i = 0; i < 16; i++) interp816_runOpcode(cpu);
  // Idle steps are sampled too.
  cpu->waiting = 1;
  for (int i = 0; i < 8; i++) interp816_runOpcode(cpu);
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[phase] top interp PCs (sampled 3):\n"
            "  $008000  3 (100.0%)\n");
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

// The sampling counters are process-wide, so the tests count whole periods:
// any 8 consecutive steps hold one sample, any 128 instructions two timings.
TEST_F(Interp816Sampling, OneInstructionInSixtyFourIsTimed) {
  for (int i = 0; i < 128; i++) interp816_runOpcode(cpu);
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.starts_with("[opcode_hist] samples=2 totalhost_ns=")) << out;
  EXPECT_NE(out.find("\n  op=80 cnt=2 tot_ns="), std::string::npos) << out;
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[opcode_hist] samples=0 totalhost_ns=0\n");
}

}  // namespace
