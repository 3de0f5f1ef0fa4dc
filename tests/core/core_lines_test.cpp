// The lines the machine core prints, word for word and each on its stream:
// the loader's choice, the slot save and load (of an empty slot and a
// damaged one too), the warning about a DMA armed
// from outside the ROM. A line printed once per process (the DMA warning) is
// caught in a process of its own.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/common_cpu_infra.h"
#include "core/save_files.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stream_lines.h"

using namespace twk_test;

namespace {

class CoreLines : public MachineTest {
 protected:
  void SetUp() override {
    FakeApuTest::SetUp();
    capture_stdout([&] { load(lorom_image()); });
  }
  ScratchCwd dir_;
};

std::string slot_path(int slot) {
  char path[128];
  RtlSaveSlotPath(slot, path, sizeof path);
  return path;
}

std::string quoted(const std::string &text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST_F(CoreLines, EachLineOnItsStream) {
  expect_stream_lines({
      {"loader", [&] { load(lorom_image()); },
       R"(\[snes_load\] name=.{21} coproc=0 chips=2 maker=[0-9a-f]{2} -> cartType=1\n)", "", false},
      // With the breadcrumb each leaves (the stand-in service echoes it).
      {"slot save", [] { RtlSaveLoad(1, 3); },
       R"(\*\*\* Saving slot 3: )" + quoted(slot_path(3)) + "\n",
       R"(\[breadcrumb\] savestate save: )" + quoted(slot_path(3)) + "\n", false},
      {"slot load", [] { RtlSaveLoad(0, 3); },
       R"(\*\*\* Loading slot 3: )" + quoted(slot_path(3)) + "\n",
       R"(\[breadcrumb\] savestate load: )" + quoted(slot_path(3)) + "\n", false},
      // A slot that does not load, with no file or a damaged one, prints
      // the one failure line.
      {"empty slot load", [] { RtlSaveLoad(0, 5); },
       R"(\*\*\* Loading slot 5: )" + quoted(slot_path(5)) + "\n",
       R"(\[breadcrumb\] savestate load: )" + quoted(slot_path(5)) +
           "\nFailed to load state: " + quoted(slot_path(5)) + "\n",
       false},
      {"damaged slot load",
       [] {
         write_text(slot_path(6), "not a snapshot");
         RtlSaveLoad(0, 6);
       },
       R"(\*\*\* Loading slot 6: )" + quoted(slot_path(6)) + "\n",
       R"(\[breadcrumb\] savestate load: )" + quoted(slot_path(6)) +
           "\nFailed to load state: " + quoted(slot_path(6)) + "\n",
       false},
      {"DMA from outside the ROM",
       [] {
         WriteReg(0x4300, 0x00);  // A to B
         WriteReg(0x4301, 0x18);
         WriteReg(0x4302, 0x00);
         WriteReg(0x4303, 0x10);
         WriteReg(0x4304, 0x80);  // $80:1000, below the ROM's half of the bank
         WriteReg(0x4305, 0x20);
         WriteReg(0x4306, 0x00);
         WriteReg(0x420B, 0x01);
       },
       "",
       R"(\[dma\] channel 0 armed from \$80:1000, which is not ROM on this cartridge \(32 bytes to \$2118\)\n)",
       true},
  });
}

}  // namespace
