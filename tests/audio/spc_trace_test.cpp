// KORVANE_SPC_TRACE: the instruction ring and the halt report. The switch is
// read at the first instruction of a new processor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/apu.h"
#include "audio/spc.h"
#include "tests/support/env_guard.h"

TEST(SpcTrace, HaltReportListsTracedInstructions) {
  const EnvGuard env("KORVANE_SPC_TRACE", "");  // any value, even empty, turns it on
  Apu *apu = apu_init();
  apu_reset(apu);
  apu->romReadable = 0;
  const u8 prog[] = {0xE8, 0x01, 0xBC, 0xFF};  // MOV A, #1; INC A; STOP
  for (int k = 0; k < 4; k++) apu->ram[0x0200 + k] = prog[k];
  apu->spc->pc = 0x0200;
  testing::internal::CaptureStderr();
  for (int k = 0; k < 4; k++) spc_runOpcode(apu->spc);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[spc] HALT at pc=0203 opcode=ff (STOP) after 3 traced insns\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[spc] 0200: e8\n[spc] 0202: bc\n[spc] 0203: ff\n"), std::string::npos) << err;
  apu_free(apu);
}
