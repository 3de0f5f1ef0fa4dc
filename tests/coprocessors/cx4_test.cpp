// Cx4: the computed data ROM and its cross-check file, the instruction set's
// flag rules and registers, the I/O window, the cache, the catch-up loop and
// the snapshot part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/state_stream.h"
#include "coprocessors/cx4.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace {

struct Cx4Deleter {
  void operator()(Cx4 *c) const { cx4_destroy(c); }
};

constexpr u32 kRomSize = 0x20000;

// A Cx4 over a 128 KiB ROM whose first page (ROM offset 0, bus $00:8000)
// holds the program, and 8 KiB of cartridge RAM.
struct Chip {
  std::vector<u8> rom = std::vector<u8>(kRomSize, 0);
  std::vector<u8> ram = std::vector<u8>(0x2000, 0);
  std::unique_ptr<Cx4, Cx4Deleter> chip;
  Cx4 *c = nullptr;
  u64 clock = 1000;

  Chip() {
    chip.reset(cx4_create(rom.data(), kRomSize, ram.data(), u32(ram.size())));
    c = chip.get();
    cx4_synthesize_data_rom(c);
  }
  // Instruction words at a ROM offset.
  void program(u32 offset, std::initializer_list<u16> words) {
    for (u16 w : words) {
      rom[offset++] = u8(w);
      rom[offset++] = u8(w >> 8);
    }
  }
  void set_base(u32 base = 0x008000) {
    cx4_write(c, 0x7F49, u8(base));
    cx4_write(c, 0x7F4A, u8(base >> 8));
    cx4_write(c, 0x7F4B, u8(base >> 16));
  }
  void start(u16 pb = 0, u8 pc = 0, u32 base = 0x008000) {
    set_base(base);
    cx4_write(c, 0x7F4D, u8(pb));
    cx4_write(c, 0x7F4E, u8(pb >> 8));
    cx4_write(c, 0x7F4F, pc);
  }
  void run_for(u64 master) { cx4_sync(c, clock += master); }
  // A bus write of MDR's low byte (0) to `address`, `cycles` from its end,
  // as an instruction leaves it.
  void pend_bus_write(u32 address, u8 cycles) {
    c->bus_enable = 1;
    c->bus_writing = 1;
    c->bus_pending = cycles;
    c->bus_address = address;
    c->mdr = 0;
  }
};

// Instruction words: group << 10 | low ten bits.
constexpr u16 insn(u16 group, u16 low = 0) {
  return u16(group << 10 | low);
}
constexpr u16 LD_A_IMM(u8 v) {
  return insn(0x19, 0x000 | v);
}
constexpr u16 HALT = insn(0x3F);

// --- data ROM ------------------------------------------------------------------

TEST(Cx4DataRom, ClosedFormsGiveTheKnownEntries) {
  u32 t[CX4_DATA_ROM_ENTRIES];
  cx4_compute_data_rom(t);
  const struct {
    u32 index, value;
  } spots[] = {{0, 0xFFFFFF},   {1, 0x800000},   {3, 0x2AAAAA},   {255, 0x8080},   {256, 0},
               {257, 0x100000}, {511, 0xFF7FDF}, {512, 0},        {576, 0xB504F3}, {704, 0x2AAAAA},
               {768, 0},        {832, 0x010000}, {896, 0xFFFFFF}, {960, 0xB504F3}};
  for (const auto &s : spots) EXPECT_EQ(t[s.index], s.value) << "entry " << s.index;
  for (u32 v : t) ASSERT_LE(v, 0xFFFFFFu);
}

class Cx4Files : public testing::Test {
 protected:
  void SetUp() override { env_.unset("KORVANE_CX4_ROM"); }
  EnvGuard env_;
  std::string write_table(const std::string &name, const u32 *t, size_t bytes) {
    std::vector<u8> b(bytes, 0xEE);
    for (size_t i = 0; i < CX4_DATA_ROM_ENTRIES && 3 * i + 2 < bytes; i++) {
      b[3 * i] = u8(t[i]);
      b[3 * i + 1] = u8(t[i] >> 8);
      b[3 * i + 2] = u8(t[i] >> 16);
    }
    const std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
  }
  ScratchDir scratch_{"cx4"};
  const std::string dir_ = scratch_.path();
};

// A data ROM file's name with a control byte in it is printed with the byte
// escaped on each of its lines.
TEST_F(Cx4Files, NamesArePrintedWithControlBytesEscaped) {
  u32 t[CX4_DATA_ROM_ENTRIES];
  cx4_compute_data_rom(t);
  const std::string same = write_table("s\x01.rom", t, CX4_DATA_ROM_FILE_BYTES);
  const std::string short_file = write_table("h\x02.rom", t, 30);
  t[7] ^= 1;
  const std::string differs = write_table("d\x03.rom", t, CX4_DATA_ROM_FILE_BYTES);
  const struct {
    std::string path, line;
  } cases[] = {
      {same, "against " + dir_ + "/s\\u0001.rom (1024/1024)\n"},
      {short_file, "[cx4] " + dir_ + "/h\\u0002.rom is 30 bytes, expected 3072"},
      {differs, "1 of 1024 synthesized entries differ from " + dir_ + "/d\\u0003.rom (first at 7:"},
  };
  for (const auto &c : cases) {
    Chip chip;
    testing::internal::CaptureStderr();
    cx4_verify_against_file(chip.c, c.path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_FALSE(raw_control(err)) << err;
  }
}

TEST_F(Cx4Files, AnIdenticalDumpIsVerifiedAndADifferingOneWins) {
  u32 t[CX4_DATA_ROM_ENTRIES];
  cx4_compute_data_rom(t);
  Chip chip;
  const std::string same = write_table("same.rom", t, CX4_DATA_ROM_FILE_BYTES);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(chip.c, same.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VERIFIED bit-exact against " + same + " (1024/1024)"), std::string::npos);

  t[600] ^= 1;
  const std::string differs = write_table("differs.rom", t, CX4_DATA_ROM_FILE_BYTES + 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(chip.c, differs.c_str()), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SYNTHESIS MISMATCH"), std::string::npos);
  EXPECT_NE(err.find("1 of 1024 synthesized entries differ from " + differs + " (first at 600:"),
            std::string::npos)
      << err;
  EXPECT_EQ(chip.c->data_rom[600], t[600]);

  const std::string short_file = write_table("short.rom", t, CX4_DATA_ROM_FILE_BYTES - 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(chip.c, short_file.c_str()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is 3071 bytes, expected 3072"),
            std::string::npos);
}

TEST_F(Cx4Files, TheSearchSkipsUnreadableNamesAndNeverNeedsAFile) {
  EnvGuard env;
  Chip chip;
  env.set("KORVANE_CX4_ROM", (dir_ + "/missing.rom").c_str());
  const auto cwd = std::filesystem::current_path();
  u32 t[CX4_DATA_ROM_ENTRIES];
  cx4_compute_data_rom(t);
  t[0] = 0x123456;
  std::filesystem::current_path(dir_);
  // A dump beside the hint counts for a hint of up to 1,007 characters: one
  // character more and the folder is not looked at.
  std::filesystem::create_directory(dir_ + "/beside");
  write_table("beside/cx4.rom", t, CX4_DATA_ROM_FILE_BYTES);
  const std::string folder = dir_ + "/beside/";
  ASSERT_LT(folder.size(), 1000u);
  const std::string longest = folder + std::string(1007 - folder.size(), 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(chip.c, (longest + "x").c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("synthesized from closed forms"), std::string::npos) << err;
  EXPECT_EQ(chip.c->data_rom[0], 0xFFFFFFu);
  EXPECT_EQ(cx4_firmware_loaded(chip.c), 1u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(chip.c, longest.c_str()), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("differ from " + folder + "cx4.rom"), std::string::npos) << err;
  EXPECT_EQ(chip.c->data_rom[0], 0x123456u);
  // A dump in the working folder is the next candidate after the named one.
  write_table("cx4.rom", t, CX4_DATA_ROM_FILE_BYTES);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(chip.c, nullptr), 1);
  err = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(cwd);
  EXPECT_NE(err.find("1 of 1024 synthesized entries differ from cx4.rom (first at 0:"),
            std::string::npos)
      << err;
  EXPECT_EQ(chip.c->data_rom[0], 0x123456u);
}

// --- instruction set ------------------------------------------------------------

TEST(Cx4Flags, AdditionAndSubtractionFollowTheChipsRules) {
  Chip chip;
  Cx4 *c = chip.c;
  c->a = 0x7FFFFF;
  cx4_execute(c, insn(0x21, 1));  // A = A + 1
  EXPECT_EQ(c->a, 0x800000u);
  EXPECT_EQ(c->n + c->v * 2 + c->c * 4 + c->z * 8, 1 + 2);
  c->a = 0xFFFFFF;
  cx4_execute(c, insn(0x21, 1));
  EXPECT_EQ(c->a, 0u);
  EXPECT_EQ(c->z, 1);
  EXPECT_EQ(c->c, 1);
  // x - r with x = 5 and r = 7: N, no carry, and V as the chip computes it.
  c->a = 5;
  c->gpr[0] = 7;
  cx4_execute(c, insn(0x24, 0x60));
  EXPECT_EQ(c->a, 0xFFFFFEu);
  EXPECT_EQ(c->n, 1);
  EXPECT_EQ(c->c, 0);
  EXPECT_EQ(c->v, 1);
  // Compare leaves A.
  c->a = 9;
  cx4_execute(c, insn(0x15, 9));
  EXPECT_EQ(c->a, 9u);
  EXPECT_EQ(c->z, 1);
  EXPECT_EQ(c->c, 1);
}

TEST(Cx4Shifts, OperandShiftsAndShiftCounts) {
  Chip chip;
  Cx4 *c = chip.c;
  c->a = 0x0000FF;
  cx4_execute(c, insn(0x2F, 3 << 8 | 0x00));  // A = (A << 16) | 0
  EXPECT_EQ(c->a, 0xFF0000u);
  const struct {
    u16 group;
    u32 a, n, result;
  } shifts[] = {{0x31, 0x800000, 25, 0x800000}, {0x37, 0x000001, 30, 0x000001},
                {0x33, 0x800000, 24, 0xFFFFFF}, {0x33, 0x800000, 4, 0xF80000},
                {0x33, 0x123456, 26, 0x123456}, {0x35, 0x123456, 8, 0x561234},
                {0x35, 0x123456, 24, 0x123456}, {0x31, 0x123456, 4, 0x012345},
                {0x37, 0x123456, 4, 0x234560}};
  for (const auto &s : shifts) {
    c->a = s.a;
    cx4_execute(c, insn(s.group, u16(s.n)));
    EXPECT_EQ(c->a, s.result) << "group " << s.group << " by " << s.n;
  }
  c->a = 0;
  cx4_execute(c, insn(0x37, 1));
  EXPECT_EQ(c->z, 1);
}

TEST(Cx4Registers, ConstantsProductAndBusTransfers) {
  Chip chip;
  Cx4 *c = chip.c;
  c->a = 0xFFFFFF;
  cx4_execute(c, insn(0x26, 0x51));  // A * constant $FFFFFF: (-1) * (-1)
  EXPECT_EQ(cx4_read_register(c, 0x01), 0u);
  EXPECT_EQ(cx4_read_register(c, 0x02), 1u);
  EXPECT_EQ(cx4_read_register(c, 0x57), 0x7FFFFFu);
  EXPECT_EQ(cx4_read_register(c, 0x6F), c->gpr[15]);
  EXPECT_EQ(cx4_read_register(c, 0x30), 0u);
  cx4_write_register(c, 0x28, 0xFFFFFF);
  EXPECT_EQ(c->p, 0x7FFF);
  // Register $2E starts a ROM-timed read from MAR; WAIT finishes it.
  chip.rom[0x0123] = 0xAB;
  c->mar = 0x008123;
  c->debt = 0;
  EXPECT_EQ(cx4_read_register(c, 0x2E), 0u);
  EXPECT_EQ(c->bus_pending, c->rom_wait + 1);
  EXPECT_TRUE(cx4_owns_bus(c));
  cx4_execute(c, insn(0x07));
  EXPECT_EQ(c->debt, -(c->rom_wait + 1));
  EXPECT_EQ(c->mdr, 0xABu);
  EXPECT_FALSE(cx4_owns_bus(c));
}

// Registers $2E and $2F start one direction of a transfer each and leave
// the other pending: a read and a write started back to back both complete,
// the read first, so MDR takes the byte and the write stores it back.
TEST(Cx4Registers, ATransferStartLeavesTheOtherDirectionPending) {
  const struct {
    const char *what;
    u16 first, second;
  } cases[] = {
      {"read, then write", insn(0x18, 0x2F), insn(0x38, 0x100 | 0x2F)},  // A = $2F; $2F = MDR
      {"write, then read", insn(0x38, 0x100 | 0x2F), insn(0x18, 0x2F)},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.what);
    Chip chip;
    Cx4 *c = chip.c;
    chip.ram[0x10] = 0x5A;
    c->mar = 0x700010;  // cartridge RAM
    c->mdr = 0x33;
    c->debt = 0;
    cx4_execute(c, t.first);
    cx4_execute(c, t.second);
    EXPECT_EQ(c->bus_reading, 1);
    EXPECT_EQ(c->bus_writing, 1);
    EXPECT_EQ(c->bus_pending, c->ram_wait + 1);
    cx4_execute(c, insn(0x07));  // WAIT
    EXPECT_EQ(c->mdr, 0x5Au);
    EXPECT_EQ(chip.ram[0x10], 0x5A);
    EXPECT_FALSE(cx4_owns_bus(c));
  }
}

TEST(Cx4Memory, DataRamFoldingAndDataRomReads) {
  Chip chip;
  Cx4 *c = chip.c;
  c->ram[0x805] = 0x5A;
  c->a = 0xC05;
  cx4_execute(c, insn(0x1A, 0x100));  // RDRAM byte 1 of the latch
  EXPECT_EQ(c->ram_latch, 0x5A00u);
  c->ram_latch = 0x112233;
  c->dpr = 0x800;
  cx4_execute(c, insn(0x3B, 0x200 | 0x10));  // WRRAM byte 2 at DPR + $10
  EXPECT_EQ(c->ram[0x810], 0x11);
  cx4_execute(c, insn(0x1D, 576));
  EXPECT_EQ(c->rom_latch, 0xB504F3u);
  c->a = 257;
  cx4_execute(c, insn(0x1C));
  EXPECT_EQ(c->rom_latch, 0x100000u);
  u32 lo, hi;
  cx4_rdrom_index_range(c, &lo, &hi);
  EXPECT_EQ(lo, 257u);
  EXPECT_EQ(hi, 576u);
  EXPECT_EQ(cx4_rdrom_hits(c), 2u);
  EXPECT_EQ(cx4_rdrom_distinct(c), 2u);
  EXPECT_EQ(cx4_rdrom_block_hits(c, 2), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(c, 7), 0u);
}

TEST(Cx4Calls, TheReturnStackKeepsEightEntries) {
  Chip chip;
  Cx4 *c = chip.c;
  for (int i = 0; i < 9; i++) {
    c->pc = u8(i + 1);
    cx4_execute(c, insn(0x0A, 0x40));
  }
  EXPECT_EQ(c->stack[0], 9u);
  EXPECT_EQ(c->stack[7], 2u);  // the first return address was lost
  for (int i = 0; i < 8; i++) cx4_execute(c, insn(0x0F));
  cx4_execute(c, insn(0x0F));  // empty: PB 0, PC 0
  EXPECT_EQ(c->pc, 0);
  EXPECT_EQ(c->pb, 0);
}

// --- the S-CPU's window ----------------------------------------------------------

TEST(Cx4Window, RamRegistersAndStatus) {
  Chip chip;
  Cx4 *c = chip.c;
  cx4_write(c, 0x6BFF, 0x77);
  EXPECT_EQ(c->ram[0xBFF], 0x77);
  EXPECT_EQ(cx4_read(c, 0x7BFF), 0x77);
  EXPECT_EQ(cx4_ram_ptr(c, 0x6BFF), c->ram + 0xBFF);
  EXPECT_EQ(cx4_ram_ptr(c, 0x6C00), nullptr);
  cx4_write(c, 0x6F60, 0x42);  // vector 0 through the $6C00 mirror
  EXPECT_EQ(cx4_read(c, 0x7F60), 0x42);
  EXPECT_EQ(cx4_read_vector_override(c, 0xFFE0), 0x42);
  cx4_write(c, 0x7F81, 0x12);  // general register 0, byte 1
  EXPECT_EQ(c->gpr[0], 0x1200u);
  EXPECT_EQ(cx4_read(c, 0x7FC1), 0x12);
  EXPECT_EQ(cx4_read(c, 0x7F50), 0x33);
  EXPECT_EQ(cx4_read(c, 0x7F52), 1);
  EXPECT_EQ(cx4_read(c, 0x7F5E), 0x00);  // halted, idle
  EXPECT_EQ(cx4_read(c, 0x7F58), 0x00);
  cx4_write(c, 0x7F57, 0);  // suspend for 64 cycles
  EXPECT_EQ(c->suspend_duration, 64);
  EXPECT_EQ(cx4_read(c, 0x7F53) & 1, 1);
  // A pending transfer shows busy even while halted.
  c->bus_pending = 2;
  EXPECT_EQ(cx4_read(c, 0x7F5E) & 0xC0, 0xC0);
}

TEST(Cx4Window, InterruptFlagAndLine) {
  Chip chip;
  Cx4 *c = chip.c;
  cx4_halt(c);
  EXPECT_TRUE(cx4_irq_pending(c));
  cx4_write(c, 0x7F5E, 0);
  EXPECT_EQ(c->i, 0);
  EXPECT_TRUE(cx4_irq_pending(c));
  cx4_halt(c);
  cx4_write(c, 0x7F51, 1);
  EXPECT_EQ(c->i, 0);
  EXPECT_FALSE(cx4_irq_pending(c));
  cx4_halt(c);  // interrupts now disabled
  EXPECT_FALSE(cx4_irq_pending(c));
}

// --- catch-up ------------------------------------------------------------------------

TEST(Cx4Run, AHaltedChipOwesNothingAndStartsFromItsNewPc) {
  Chip chip;
  chip.program(0, {LD_A_IMM(0x11), insn(0x21, 0x22), HALT});
  chip.run_for(100000);
  EXPECT_EQ(chip.c->debt, 0);
  EXPECT_EQ(cx4_instructions_executed(chip.c), 0u);
  chip.start();
  EXPECT_EQ(cx4_run_ring_count(chip.c), 1u);
  chip.run_for(2000);  // the page load takes 256 words at wait 4
  EXPECT_EQ(chip.c->a, 0x33u);
  EXPECT_EQ(chip.c->halt, 1);
  EXPECT_EQ(cx4_instructions_executed(chip.c), 3u);
  EXPECT_TRUE(cx4_irq_pending(chip.c));
  Cx4RunEntry ring[4];
  ASSERT_EQ(cx4_run_ring_copy(chip.c, ring, 4), 1u);
  EXPECT_EQ(ring[0].cache_base, 0x008000u);
}

TEST(Cx4Run, CacheAndDmaRequestsOnlyStartWhileHalted) {
  Chip chip;
  Cx4 *c = chip.c;
  c->halt = 0;
  cx4_write(c, 0x7F47, 0);
  cx4_write(c, 0x7F48, 1);
  EXPECT_EQ(c->dma_enable, 0);
  EXPECT_EQ(c->cache_enable, 0);
  EXPECT_EQ(c->cache_page, 1);
  c->halt = 1;
  // DMA of 4 bytes from ROM into data RAM.
  chip.rom[0x10] = 1, chip.rom[0x11] = 2, chip.rom[0x12] = 3, chip.rom[0x13] = 4;
  for (auto [a, v] : {std::pair{0x7F40, 0x10},
                      {0x7F41, 0x80},
                      {0x7F42, 0x00},
                      {0x7F43, 4},
                      {0x7F44, 0},
                      {0x7F45, 0x00},
                      {0x7F46, 0x60}})
    cx4_write(c, u16(a), u8(v));
  cx4_write(c, 0x7F47, 0x00);
  EXPECT_EQ(c->dma_enable, 1);
  chip.run_for(100);
  EXPECT_EQ(c->dma_enable, 0);
  EXPECT_EQ(c->ram[3], 4);
  // ROM to ROM locks the chip until $7F53.
  cx4_write(c, 0x7F46, 0x80);
  cx4_write(c, 0x7F47, 0x00);
  chip.run_for(100);
  EXPECT_TRUE(cx4_locked(c));
  cx4_write(c, 0x7F53, 0);
  EXPECT_FALSE(cx4_locked(c));
}

// Without cartridge RAM (or ROM) its region is still told by the address: it
// reads 0, costs its waits, and a RAM-to-RAM DMA locks the chip.
TEST(Cx4Run, AMissingRamOrRomKeepsItsRegion) {
  std::vector<u8> rom(kRomSize, 0x5A);
  std::unique_ptr<Cx4, Cx4Deleter> no_ram(cx4_create(rom.data(), kRomSize, nullptr, 0));
  std::unique_ptr<Cx4, Cx4Deleter> no_rom(cx4_create(nullptr, 0, nullptr, 0));
  Cx4 *c = no_ram.get();
  EXPECT_EQ(cx4_wait(c, 0x700000), c->ram_wait + 1u);
  EXPECT_EQ(cx4_bus_read(c, 0x700000), 0);
  cx4_bus_write(c, 0x700000, 0x77);
  EXPECT_EQ(cx4_bus_read(c, 0x700000), 0);
  EXPECT_EQ(cx4_wait(no_rom.get(), 0x008000), no_rom->rom_wait + 1u);
  EXPECT_EQ(cx4_bus_read(no_rom.get(), 0x008000), 0);
  for (auto [a, v] : {std::pair{0x7F40, 0x00},
                      {0x7F41, 0x00},
                      {0x7F42, 0x70},
                      {0x7F43, 4},
                      {0x7F44, 0},
                      {0x7F45, 0x10},
                      {0x7F46, 0x00}})
    cx4_write(c, u16(a), u8(v));
  cx4_write(c, 0x7F47, 0x70);
  cx4_sync(c, 1000);
  cx4_sync(c, 2000);
  EXPECT_TRUE(cx4_locked(c));
}

TEST(Cx4Run, PagesFollowOnAndHalt) {
  Chip chip;
  Cx4 *c = chip.c;
  // PB 0 (ROM 0-511) sets P = 1 and adds 1 in its last word; PB 1 (ROM
  // 512-1023) adds 2 in its first.
  chip.program(0, {insn(0x19, 0x300 | 1)});
  chip.program(2 * 255, {insn(0x21, 1)});
  chip.program(512, {insn(0x21, 2)});
  // A cache request while halted loads PB 0 into the page other than the
  // current one: page 0 after selecting page 1. Locking it makes the
  // follow-on load go to page 1.
  chip.set_base();
  cx4_write(c, 0x7F48, 1);
  chip.run_for(2000);
  EXPECT_EQ(c->cache_page, 0);
  EXPECT_EQ(c->page_address[0], 0x008000u);
  cx4_write(c, 0x7F4C, 1);
  chip.start();
  chip.run_for(4000);
  EXPECT_EQ(c->halt, 1);  // ran off the end of page 1
  EXPECT_EQ(c->a, 3u);
  EXPECT_EQ(c->pb, 1);
  EXPECT_EQ(c->cache_page, 1);
  EXPECT_EQ(cx4_instructions_executed(c), 512u);
}

// A halted chip's pass goes no further than the end of a pending bus
// transfer: a transfer that writes $7F4F starts the chip, and the rest of the
// time runs its program (stepping the whole debt at once would leave the
// program for the next catch-up).
TEST(Cx4Run, AHaltedPassEndsWhereAPendingTransferEnds) {
  Chip chip;
  Cx4 *c = chip.c;
  chip.program(0, {LD_A_IMM(0x11), HALT});
  chip.set_base();
  chip.pend_bus_write(0x007F4F, 4);  // the transfer a HALT left behind: PC 0
  chip.run_for(4000);
  EXPECT_EQ(c->bus_enable, 0);
  EXPECT_EQ(c->a, 0x11u);
  EXPECT_EQ(cx4_instructions_executed(c), 2u);
  EXPECT_EQ(c->halt, 1);
}

// A cache load clears cache enable when it ends: a pending bus write to
// $7F48 that the fill's first step finishes (page 0, and cache enable while
// halted) asks for no second load.
TEST(Cx4Run, ACacheLoadClearsCacheEnableWhenItEnds) {
  Chip chip;
  Cx4 *c = chip.c;
  chip.set_base();
  cx4_write(c, 0x7F48, 0);  // page 0 current: the load goes to page 1
  ASSERT_EQ(c->cache_enable, 1);
  chip.pend_bus_write(0x007F48, 1);
  chip.run_for(4000);
  EXPECT_EQ(c->page_address[1], 0x008000u);
  EXPECT_EQ(c->cache_enable, 0);
  EXPECT_EQ(c->cache_page, 0);               // the page the bus write chose
  EXPECT_EQ(cx4_read(c, 0x7F5F) & 0x80, 0);  // not busy
}

TEST(Cx4Run, BothPagesLockedOnAMissHaltsWithoutCharging) {
  Chip chip;
  Cx4 *c = chip.c;
  c->page_lock[0] = c->page_lock[1] = 1;
  c->page_address[0] = 0x100000;
  c->page_address[1] = 0x200000;
  chip.start();
  chip.run_for(100);
  EXPECT_EQ(c->halt, 1);
  EXPECT_TRUE(cx4_irq_pending(c));
  EXPECT_EQ(cx4_instructions_executed(c), 0u);
}

// --- snapshot ---------------------------------------------------------------------------

std::vector<u8> save(Cx4 *c) {
  std::vector<u8> b(CX4_SNAPSHOT_SIZE + 4);
  StateStream s = state_stream_memory(b.data(), b.size(), true);
  cx4_saveload(c, &s);
  EXPECT_EQ(s.position, CX4_SNAPSHOT_SIZE);
  b.resize(s.position);
  return b;
}

TEST(Cx4Snapshot, ResumesMidProgram) {
  Chip a;
  // A long counting loop: A += 1; JMP 0.
  a.program(0, {insn(0x21, 1), insn(0x02, 0)});
  a.start();
  a.run_for(5000);
  ASSERT_EQ(a.c->halt, 0);
  const std::vector<u8> block = save(a.c);
  EXPECT_TRUE(cx4_snapshot_block_valid(block.data()));
  Chip b;
  b.rom = a.rom;
  std::vector<u8> copy = block;
  StateStream s = state_stream_memory(copy.data(), copy.size(), false);
  cx4_saveload(b.c, &s);
  EXPECT_EQ(save(b.c), block);
  u8 stamp[8];
  StateStream out = state_stream_memory(stamp, 8, true);
  cx4_saveload_clock(a.c, &out);
  StateStream in = state_stream_memory(stamp, 8, false);
  cx4_saveload_clock(b.c, &in);
  b.clock = a.clock;
  a.run_for(30000);
  b.run_for(30000);
  EXPECT_EQ(save(a.c), save(b.c));
  EXPECT_GT(a.c->a, 1000u);
}

// The dry run refuses a part only for the values that guard memory or a
// loop: the cache page indexes the two pages, and the debt bounds the
// catch-up's passes. A direct load cuts the page to one the chip has.
TEST(Cx4Snapshot, ValuesTheChipCannotHoldAreRefused) {
  Chip chip;
  const std::vector<u8> good = save(chip.c);
  ASSERT_TRUE(cx4_snapshot_block_valid(good.data()));
  const struct {
    size_t offset;
    u8 value;
  } damage[] = {{4249, 2}, {4249, 0xFF}, {4332, 0x40}, {4328, 0x02}};
  for (const auto &d : damage) {
    std::vector<u8> b = good;
    b[d.offset] = d.value;
    EXPECT_FALSE(cx4_snapshot_block_valid(b.data())) << "offset " << d.offset;
  }
  EXPECT_FALSE(cx4_snapshot_block_valid(nullptr));
  std::vector<u8> b = good;
  b[4249] = 3;
  StateStream s = state_stream_memory(b.data(), b.size(), false);
  cx4_saveload(chip.c, &s);
  EXPECT_EQ(chip.c->cache_page, 1);
}

// One byte of a saved part set to a value the chip's own writes never give.
struct Cx4Damage {
  const char *what;
  size_t offset;
  u8 value;
};

// A part of a chip that runs a counting loop, loaded into a fresh chip over
// the same ROM; the chip runs on from it.
std::vector<u8> load_and_run_on(const std::vector<u8> &block, const std::vector<u8> &rom) {
  Chip b;
  b.rom = rom;
  std::vector<u8> copy = block;
  StateStream s = state_stream_memory(copy.data(), copy.size(), false);
  cx4_saveload(b.c, &s);
  EXPECT_FALSE(s.failed);
  const std::vector<u8> back = save(b.c);
  b.run_for(40000);
  // Whatever the chip made of the loaded values, its own part stays one the
  // dry run takes.
  EXPECT_TRUE(cx4_snapshot_block_valid(save(b.c).data()));
  return back;
}

// Values that index nothing and bound no loop (flags above 1, widths beyond
// the chip's registers, waits, counts, a negative debt, the remainder) load
// as saved and save back byte for byte; reserved bytes are not read, so a
// part carrying them loads as if they were 0.
TEST(Cx4Snapshot, ValuesThatGuardNoMemoryLoadAsSaved) {
  Chip a;
  a.program(0, {insn(0x21, 1), insn(0x02, 0)});
  a.start();
  a.run_for(5000);
  ASSERT_EQ(a.c->halt, 0);
  const std::vector<u8> good = save(a.c);
  const Cx4Damage as_saved[] = {
      {"PB beyond 15 bits", 4097, 0x80},
      {"flag N 2", 4099, 2},
      {"flag I 0xFF", 4103, 0xFF},
      {"A beyond 24 bits", 4107, 1},
      {"P beyond 15 bits", 4109, 0x80},
      {"product beyond 48 bits", 4119, 1},
      {"MDR beyond 24 bits", 4123, 1},
      {"DPR beyond 24 bits", 4139, 1},
      {"general register beyond 24 bits", 4143, 0xFF},
      {"lock flag 2", 4208, 2},
      {"halt flag 2", 4209, 2},
      {"interrupt-disable flag 2", 4210, 2},
      {"ROM wait 8", 4244, 8},
      {"RAM wait 0xFF", 4245, 0xFF},
      {"suspend enable 2", 4246, 2},
      {"suspend duration 16", 4247, 0x10},
      {"cache enable 2", 4248, 2},
      {"page lock 2", 4250, 2},
      {"page address beyond 24 bits", 4255, 1},
      {"cache base beyond 24 bits", 4263, 1},
      {"cache PB beyond 15 bits", 4265, 0x80},
      {"DMA enable 2", 4268, 2},
      {"DMA source beyond 24 bits", 4275, 1},
      {"bus enable 2", 4284, 2},
      {"bus pending 9", 4287, 9},
      {"bus address beyond 24 bits", 4291, 1},
      {"return stack entry beyond 23 bits", 4295, 0x80},
      {"interrupt line 2", 4324, 2},
      {"negative debt", 4332, 0x80},
      {"remainder at the clock rate", 4336, 0x02},
  };
  for (const Cx4Damage &d : as_saved) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_TRUE(cx4_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad, a.rom), bad);
  }
  const Cx4Damage reserved[] = {{"after P", 4110, 1},
                                {"after the registers", 4207, 1},
                                {"after cache PC", 4267, 1},
                                {"after DMA enable", 4270, 1},
                                {"after DMA length", 4283, 1}};
  for (const Cx4Damage &d : reserved) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_TRUE(cx4_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad, a.rom), good);
  }
}

TEST(Cx4NullRecord, EveryCallIsANoOp) {
  cx4_sync(nullptr, 1);
  cx4_write(nullptr, 0x7F4F, 0);
  EXPECT_EQ(cx4_read(nullptr, 0x6000), 0);
  EXPECT_EQ(cx4_ram_ptr(nullptr, 0x6000), nullptr);
  EXPECT_FALSE(cx4_irq_pending(nullptr));
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  cx4_saveload(nullptr, nullptr);
  cx4_destroy(nullptr);
}

}  // namespace
