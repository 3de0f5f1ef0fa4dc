// The diagnostic write logs of the compiled-code bus. Each case runs in a
// fresh process because the switches are read once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

using namespace twk_test;

namespace {

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<u8> small_rom() {
  return RomBuilder(RomMap::LoRom, 0x8000).build();
}

class WriteLogDeathTest : public FakeApuTest {};

// The log's path is fixed (the death test's child runs the test again from
// its start and must write where the parent reads); the test removes it.
TEST_F(WriteLogDeathTest, AddressWatchLogsAndHalts) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "twk_wlog_addr.txt";
  remove(path.c_str());
  EXPECT_EXIT(
      {
        env.set("KORVANE_WLOG_ADDR", ("10:20:" + path).c_str());
        env.set("KORVANE_WLOG_ADDR_HALT", "15:80");
        make_machine(small_rom());
        cpu_write8(&g_cpu, 0x7E, 0x0009, 0x01);     // outside the range: not logged
        cpu_write16(&g_cpu, 0x7E, 0x0010, 0x1234);  // logged, width 2
        cpu_write8(&g_cpu, 0x00, 0x0015, 0x7F);     // below the halt minimum
        snes_write(g_snes, 0x7E0012, 0x55);         // direct write, tagged
        cpu_write8(&g_cpu, 0x80, 0x0015, 0x80);     // halt
        exit(0);
      },
      testing::ExitedWithCode(42), "HALT: write of 80 to g_ram\\[0015\\]");
  const std::string log = read_file(path);
  EXPECT_NE(log.find("7E:0010=1234 w2"), std::string::npos) << log;
  EXPECT_NE(log.find("00:0015=7F w1"), std::string::npos) << log;
  EXPECT_NE(log.find("7E:0012=55 w1 ? via=snes_write"), std::string::npos) << log;
  EXPECT_EQ(log.find("0009"), std::string::npos) << log;
  remove(path.c_str());
}

// The watch log's name is the rest of the switch, taken whole however long:
// a name cut short would be another file.
TEST_F(WriteLogDeathTest, AddressWatchLogNameIsTakenWhole) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = folder_of_length(testing::TempDir() + "twk_wlog_long", 600);
  const std::string path = folder + "/watch.txt";
  remove(path.c_str());
  EXPECT_EXIT(
      {
        env.set("KORVANE_WLOG_ADDR", ("10:20:" + path).c_str());
        env.set("KORVANE_WLOG_ADDR_HALT", "15:80");
        make_machine(small_rom());
        cpu_write8(&g_cpu, 0x80, 0x0015, 0x80);  // logged, then the halt
        exit(0);
      },
      testing::ExitedWithCode(42), "HALT");
  EXPECT_NE(read_file(path).find(":0015=80 w1"), std::string::npos) << path.size();
  std::filesystem::remove_all(testing::TempDir() + "twk_wlog_long");
}

TEST_F(WriteLogDeathTest, FunctionScopeLog) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "twk_wlog_scope.txt";
  remove(path.c_str());
  EXPECT_EXIT(
      {
        env.set("KORVANE_WLOG", path.c_str());
        env.set("KORVANE_WLOG_MAXCALLS", "1");
        make_machine(small_rom());
        g_cpu.A = 0x00AB;
        wlog_scope_enter("vram_payload_handler_M0X0");
        cpu_write8(&g_cpu, 0x7E, 0x0100, 0x42);
        wlog_scope_exit();
        wlog_scope_enter("second");  // the maximum is reached: nothing opens
        cpu_write8(&g_cpu, 0x7E, 0x0101, 0x43);
        wlog_scope_exit();
        exit(wlog_scope_available() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  const std::string log = read_file(path);
  EXPECT_NE(log.find("# CALL 0 vram_payload_handler_M0X0 A=00AB"), std::string::npos) << log;
  EXPECT_NE(log.find("7E:0100=42 w1"), std::string::npos) << log;
  EXPECT_NE(log.find("# EXIT 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("0101"), std::string::npos) << log;
  remove(path.c_str());
}

TEST_F(WriteLogDeathTest, PaceLogLine) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        env.set("KORVANE_PACELOG", "1");
        make_machine(small_rom());
        cpu_read8_paced(&g_cpu, 0x00, 0x4016);
        exit(0);
      },
      testing::ExitedWithCode(0), "\\[pace\\] f=0 r8 b=\\$00 a=\\$4016 sp=12");
}

TEST_F(WriteLogDeathTest, OffRailsReportOnce) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        env.set("KORVANE_OFFRAILS_STDERR", "1");
        make_machine(small_rom());
        g_cpu.PB = 0x80;
        RomPtr(0x7E1234);
        RomPtr(0x7E5678);  // reported once per process
        fprintf(stderr, "second=%s\n", g_fail ? "failed" : "?");
        exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[off-rails-romptr\\] addr=\\$7E1234 PB=\\$80 DB=\\$00 S=\\$01FF func=<none> "
      "interp=\\$000000\n"
      "second=failed");
}

TEST_F(WriteLogDeathTest, RegisterTraceLines) {
  EnvGuard env;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        env.set("KORVANE_REG_TRACE", "1");
        make_machine(small_rom());
        cpu_write8(&g_cpu, 0x00, 0x4200, 0x81);
        cpu_write8(&g_cpu, 0x00, 0x4305, 0x02);
        cpu_write8(&g_cpu, 0x00, 0x4301, 0x80);
        cpu_write8(&g_cpu, 0x00, 0x420B, 0x01);
        exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[CPU_W\\] \\$4200=\\$81 \\(NMI=1 IRQ_h=0 IRQ_v=0 AJR=1\\)\n"
      "\\[DMA_TRIG\\] ch0 bAdr=\\$80 src=FF:FFFF size=\\$FF02");
}

}  // namespace
