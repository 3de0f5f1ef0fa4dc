// Self-checking 65816 test ROMs run on the interpreter inside a minimal console:
// LoROM/HiROM mapping, work RAM, a video-memory port with general DMA (enough
// to capture the text the ROMs print), a frame clock with the vblank flags and
// NMI, and the joypad registers. The verdict is read from the printed text.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp816/interp816.h"
#include "tests/support/cputest_exclusions.h"

namespace {

// CPU cycles per frame and the first cycle of vblank (line 225 of 262).
constexpr u64 FRAME_CYCLES = 59561;
// Multiplied before dividing so the fraction is lost only once: 59561 * 225 / 262 = 51149.
constexpr u64 VBLANK_START = FRAME_CYCLES * 225 / 262;

// The CPU's callbacks hold a pointer to this object once load has run, so it must stay at its
// address from then on.
struct MiniConsole {
  std::vector<u8> rom;
  bool hirom = false;
  std::unique_ptr<u8[]> wram{new u8[0x20000]()};
  std::unique_ptr<u8[]> sram{new u8[0x8000]()};
  std::unique_ptr<u16[]> vram{new u16[0x8000]()};
  u16 vaddr = 0;
  u8 vmain = 0;
  u8 dma[8][16] = {};
  u8 nmitimen = 0;
  // Raised as a frame enters vblank and cleared by a read of $4210.
  bool nmi_flag = false;
  u16 joy1 = 0;
  u8 open_bus = 0;
  u64 cycles = 0;
  Interp816 cpu{};

  bool load(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    u8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) rom.insert(rom.end(), buf, buf + n);
    fclose(f);
    // Also keeps rom from being empty, which rom_at relies on for its modulo.
    if (rom.size() < 0x8000) return false;
    // HiROM when the header at $FFC0 names map mode $21/$31.
    hirom = rom.size() >= 0x10000 && (rom[0xFFD5] & 0xEF) == 0x21;
    cpu.user = this;
    cpu.read = [](void *u, u32 a) { return static_cast<MiniConsole *>(u)->read(a); };
    cpu.write = [](void *u, u32 a, u8 v) { static_cast<MiniConsole *>(u)->write(a, v); };
    cpu.brk_hook_enabled = 0;
    interp816_reset(&cpu);
    return true;
  }

  // The modulo repeats a small ROM through the whole address space: in a 32 KB image, offset $8000
  // reads byte 0 again.
  u8 rom_at(u32 offset) const { return rom[offset % rom.size()]; }

  // Reads return the byte last driven on the data bus where nothing answers,
  // as the console does; BIT $4210 therefore sees bit 6 of the operand's $42.
  u8 read(u32 a) {
    // read_mapped still sees the previous bus value while it runs; only then does its result
    // replace it.
    open_bus = read_mapped(a);
    return open_bus;
  }

  u8 read_mapped(u32 a) {
    u8 bank = (u8)(a >> 16);
    u16 off = (u16)a;
    // The bank's low bit picks the 64 KB half: $7F0010 is wram[0x10010]. This test comes first
    // because both banks would also match the cartridge ranges below.
    if (bank == 0x7E || bank == 0x7F) return wram[(bank & 1) << 16 | off];
    if ((bank & 0x40) == 0) {  // system banks $00-$3F, $80-$BF
      // The first 8 KB of work RAM show up in each system bank, so $000010 and $7E0010 are the
      // same byte.
      if (off < 0x2000) return wram[off];
      if (off < 0x6000) return read_io(off);
      if (off < 0x8000) {
        if (hirom && (bank & 0x7F) >= 0x20) return sram[off & 0x1FFF];
        return open_bus;
      }
      if (hirom) return rom_at((u32)(bank & 0x3F) << 16 | off);
      // LoROM packs 32 KB per bank: $018000 becomes offset $8000. Dropping bank bit 7 makes $80
      // and up repeat the banks from $00.
      return rom_at((u32)(bank & 0x7F) << 15 | (off & 0x7FFF));
    }
    if (hirom) return rom_at((u32)(bank & 0x3F) << 16 | off);
    // The bank is not part of the index, so these banks share one 32 KB block of save RAM.
    if ((bank & 0x7F) >= 0x70 && off < 0x8000) return sram[off & 0x7FFF];
    return rom_at((u32)(bank & 0x7F) << 15 | (off & 0x7FFF));
  }

  // Mirrors the decoding in read_mapped, and the two must change together. A write that matches no
  // branch, such as one to ROM, is dropped.
  void write(u32 a, u8 v) {
    u8 bank = (u8)(a >> 16);
    u16 off = (u16)a;
    if (bank == 0x7E || bank == 0x7F) {
      wram[(bank & 1) << 16 | off] = v;
    } else if ((bank & 0x40) == 0) {
      if (off < 0x2000)
        wram[off] = v;
      else if (off < 0x6000)
        write_io(off, v);
      else if (off < 0x8000 && hirom && (bank & 0x7F) >= 0x20)
        sram[off & 0x1FFF] = v;
    } else if (!hirom && (bank & 0x7F) >= 0x70 && off < 0x8000) {
      sram[off & 0x7FFF] = v;
    }
  }

  bool in_vblank() const { return cycles % FRAME_CYCLES >= VBLANK_START; }

  u8 read_io(u16 off) {
    switch (off) {
      case 0x4210: {
        u8 v = (u8)((nmi_flag ? 0x80 : 0) | (open_bus & 0x70) | 0x02);
        // Reading acknowledges the flag, so a ROM polling this register sees each vblank once.
        nmi_flag = false;
        return v;
      }
      case 0x4212:
        // Bits 1 to 5 come from the bus; bit 6 (hblank) and bit 0 (joypad being read) stay 0, so a
        // wait for the joypad read to finish ends at once.
        return (u8)((in_vblank() ? 0x80 : 0x00) | (open_bus & 0x3E));
      case 0x4218:
        return (u8)joy1;
      case 0x4219:
        return (u8)(joy1 >> 8);
      case 0x2139:
        return (u8)vram[vaddr & 0x7FFF];
      case 0x213A:
        return (u8)(vram[vaddr & 0x7FFF] >> 8);
    }
    // The middle digit is the channel and the last the register: $4325 is dma[2][5].
    if (off >= 0x4300 && off < 0x4380) return dma[(off >> 4) & 7][off & 0xF];
    return open_bus;
  }

  void vram_step() {
    static const u16 steps[4] = {1, 32, 128, 128};
    vaddr = (u16)(vaddr + steps[vmain & 3]);
  }

  void write_io(u16 off, u8 v) {
    switch (off) {
      case 0x2115:
        vmain = v;
        return;
      case 0x2116:
        vaddr = (u16)((vaddr & 0xFF00) | v);
        return;
      case 0x2117:
        vaddr = (u16)((vaddr & 0x00FF) | v << 8);
        return;
      case 0x2118:
        vram[vaddr & 0x7FFF] = (u16)((vram[vaddr & 0x7FFF] & 0xFF00) | v);
        // Bit 7 of vmain chooses which half moves the address on. A ROM that writes low then high
        // byte sets it, so both halves land in one word before the step after $2119.
        if (!(vmain & 0x80)) vram_step();
        return;
      case 0x2119:
        vram[vaddr & 0x7FFF] = (u16)((vram[vaddr & 0x7FFF] & 0x00FF) | v << 8);
        if (vmain & 0x80) vram_step();
        return;
      case 0x4200:
        nmitimen = v;
        return;
      case 0x420B:
        // The whole transfer happens inside this write and adds nothing to cycles.
        run_dma(v);
        return;
    }
    if (off >= 0x4300 && off < 0x4380) dma[(off >> 4) & 7][off & 0xF] = v;
  }

  void run_dma(u8 channels) {
    // Added to the channel's target register for each byte in turn. Mode 1 with register $18
    // alternates between $2118 and $2119, which fills video memory word by word.
    static const u8 patterns[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                      {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
    for (int ch = 0; ch < 8; ch++) {
      if (!(channels & (1 << ch))) continue;
      u8 *r = dma[ch];
      u8 mode = r[0] & 7;
      u16 addr = (u16)(r[2] | r[3] << 8);
      u32 count = (u32)(r[5] | r[6] << 8);
      // A count of zero stands for the full 65536 bytes.
      if (count == 0) count = 0x10000;
      for (u32 i = 0; i < count; i++) {
        // The cast keeps the sum inside the $21xx page: $FF + 1 gives $2100. The source address
        // wraps in 16 bits too, so a transfer never leaves its bank.
        u16 b = (u16)(0x2100 | (u8)(r[1] + patterns[mode][i & 3]));
        u32 a = (u32)r[4] << 16 | addr;
        // Bit 7 turns the transfer round, from the port to memory.
        if (r[0] & 0x80)
          write(a, read_io(b));
        else
          write_io(b, read(a));
        // Bit 3 holds the address still, for filling with one byte; otherwise bit 4 chooses
        // between counting down and up.
        if (!(r[0] & 0x08)) addr = (u16)(addr + ((r[0] & 0x10) ? -1 : 1));
      }
      // The registers keep the end state: the address one step past the last byte, or unchanged if
      // fixed, and a count of zero. A ROM that starts the channel again must set the count first.
      r[2] = (u8)addr;
      r[3] = (u8)(addr >> 8);
      r[5] = r[6] = 0;
    }
  }

  // Runs until `cycles` passes `until`, raising vblank and NMI on the way.
  void run_until(u64 until) {
    // The last opcode may run past the limit. Callers pass absolute frame times, so the excess
    // does not add up from frame to frame.
    while (cycles < until) {
      u64 before = cycles;
      cycles += (u64)interp816_runOpcode(&cpu);
      u64 frame_start = before - before % FRAME_CYCLES;
      u64 vblank = frame_start + VBLANK_START;
      // Opcodes take several cycles, so the exact start of vblank may be jumped over. Comparing
      // both sides catches it once: from 51147 to 51151 crosses 51149, and the next opcode starts
      // beyond it.
      if (before < vblank && cycles >= vblank) {
        nmi_flag = true;
        // Looked at only on the crossing; switching NMI on later in the same vblank has no effect
        // until the next frame.
        if (nmitimen & 0x80) cpu.nmi_wanted = 1;
      }
    }
  }

  // Low bytes of `count` video-memory words from `word`, as text.
  std::string text(u16 word, u32 count) const {
    std::string s;
    for (u32 i = 0; i < count; i++) {
      // A tilemap word's low byte is taken as the character, which works because the ROMs' fonts
      // are laid out in ASCII order. The high byte is ignored, and other codes become blanks so
      // columns stay aligned.
      u8 ch = (u8)vram[(word + i) & 0x7FFF];
      s += (ch >= 0x20 && ch < 0x7F) ? (char)ch : ' ';
    }
    return s;
  }
};

size_t count_of(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    n++;
  return n;
}

std::string rom_path(const char *rel) {
  return std::string(TWK_TESTDATA_DIR "/roms/cpu/") + rel;
}

// Prints the tilemap rows that hold text, for the failure message.
std::string screen(const MiniConsole &m, u16 base) {
  std::string out;
  for (int row = 0; row < 32; row++) {
    std::string line = m.text((u16)(base + row * 32), 32);
    if (line.find_first_not_of(' ') != std::string::npos) out += "  |" + line + "|\n";
  }
  return out;
}

// After a failure the ROM waits for button A and goes on with the next test;
// the runner presses it so that one run lists every failing test.
TEST(Interp816Rom, GilyonCpuTestFailsOnlyTheListedWraps) {
  MiniConsole m;
  ASSERT_TRUE(m.load(rom_path("gilyon/cputest.sfc")));
  std::vector<u16> failed_tests;
  std::string first_failure_screen;
  bool success = false;
  // The failure branch below also advances frame, so the limit of 3000 covers the frames spent
  // pressing the button.
  for (int frame = 1; frame <= 3000 && !success; frame++) {
    m.run_until((u64)frame * FRAME_CYCLES);
    // Word $32 is row 1, column 18 of a 32-column tilemap.
    std::string result = m.text(0x0032, 7);
    success = result == "Success";
    if (result.starts_with("Failed")) {
      // The ROM keeps the running test's number in work RAM at $10, low byte first.
      u16 test_number = (u16)(m.wram[0x10] | m.wram[0x11] << 8);
      if (failed_tests.empty()) first_failure_screen = screen(m, 0x0000);
      // The message can still be on the screen after the press, so a number equal to the last one
      // is not entered twice.
      if (failed_tests.empty() || failed_tests.back() != test_number)
        failed_tests.push_back(test_number);
      // With this message the run cannot go on, so pressing the button would only use up the
      // frames.
      if (m.text(0x00A1, 18) == "Invalid test order") break;
      m.joy1 = 0x0080;  // A: press for two frames, then release
      frame++;
      m.run_until((u64)frame * FRAME_CYCLES);
      frame++;
      m.run_until((u64)frame * FRAME_CYCLES);
      m.joy1 = 0;
    }
  }
  // Turned into text so that a mismatch prints the test numbers in hex, as in " 001A 01F3".
  auto list = [](const std::vector<u16> &tests) {
    std::string out;
    for (u16 t : tests) {
      char buf[8];
      snprintf(buf, sizeof(buf), " %04X", t);
      out += buf;
    }
    return out;
  };
  EXPECT_EQ(list(failed_tests), list(cputest_excluded_tests())) << "first failure:\n"
                                                                << first_failure_screen;
  // Past the last failure the ROM runs to its end and prints "Success".
  EXPECT_TRUE(success) << "no verdict\n" << screen(m, 0x0000);
}

struct LemonCase {
  const char *file;
  // How many times PASS stands on the screen after the last frame, not how many checks ran.
  size_t final_passes;
};

class Interp816LemonRom : public testing::TestWithParam<LemonCase> {};

TEST_P(Interp816LemonRom, PrintsOnlyPass) {
  const LemonCase &k = GetParam();
  MiniConsole m;
  ASSERT_TRUE(m.load(rom_path("peterlemon/") + k.file));
  bool failed = false, reset_done = false;
  // There is no early end on success, because the passes are counted on the final screen. FAIL is
  // looked for after each frame, so one that is later overwritten still counts.
  for (int frame = 1; frame <= 300 && !failed; frame++) {
    m.run_until((u64)frame * FRAME_CYCLES);
    // $400 words are one 32 by 32 tilemap, here the last one in video memory.
    std::string page = m.text(0x7C00, 0x400);
    failed = page.find("FAIL") != std::string::npos;
    // The STP check asks for a soft reset, which keeps work RAM.
    if (!reset_done && page.find("Please Reset") != std::string::npos) {
      // The request may stay on the screen for some frames; without this flag the CPU would be
      // reset on each of them.
      reset_done = true;
      interp816_reset(&m.cpu);
    }
  }
  std::string page = m.text(0x7C00, 0x400);
  EXPECT_FALSE(failed) << screen(m, 0x7C00);
  EXPECT_EQ(count_of(page, "PASS"), k.final_passes) << screen(m, 0x7C00);
}

const LemonCase kLemonRoms[] = {
    {"CPUADC.sfc", 8}, {"CPUAND.sfc", 4}, {"CPUASL.sfc", 4}, {"CPUBIT.sfc", 4}, {"CPUBRA.sfc", 10},
    {"CPUCMP.sfc", 4}, {"CPUDEC.sfc", 4}, {"CPUEOR.sfc", 4}, {"CPUINC.sfc", 4}, {"CPUJMP.sfc", 8},
    {"CPULDR.sfc", 4}, {"CPULSR.sfc", 4}, {"CPUMOV.sfc", 4}, {"CPUMSC.sfc", 6}, {"CPUORA.sfc", 4},
    {"CPUPHL.sfc", 4}, {"CPUPSR.sfc", 9}, {"CPURET.sfc", 3}, {"CPUROL.sfc", 4}, {"CPUROR.sfc", 4},
    {"CPUSBC.sfc", 8}, {"CPUSTR.sfc", 2}, {"CPUTRN.sfc", 3},
};

INSTANTIATE_TEST_SUITE_P(PeterLemon, Interp816LemonRom, testing::ValuesIn(kLemonRoms),
                         [](const testing::TestParamInfo<LemonCase> &info) {
                           // Test names may not contain a dot, so the extension is cut: CPUADC.sfc
                           // runs as CPUADC.
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

class Interp816BlarggRom : public testing::TestWithParam<const char *> {};

TEST_P(Interp816BlarggRom, Passes) {
  MiniConsole m;
  ASSERT_TRUE(m.load(rom_path("blargg_adc_sbc/") + GetParam()));
  std::string verdict;
  // Ends at the first verdict. If none comes in 1500 frames the string stays empty, which fails
  // the comparison below and prints the screen.
  for (int frame = 1; frame <= 1500 && verdict.empty(); frame++) {
    m.run_until((u64)frame * FRAME_CYCLES);
    std::string map = m.text(0x0800, 0x400);
    if (map.find("Passed") != std::string::npos)
      verdict = "Passed";
    else if (map.find("Failed") != std::string::npos ||
             map.find("Internal error") != std::string::npos)
      verdict = "Failed";
  }
  EXPECT_EQ(verdict, "Passed") << screen(m, 0x0800);
}

INSTANTIATE_TEST_SUITE_P(Blargg, Interp816BlarggRom,
                         testing::Values("test_adc.smc", "test_sbc.smc", "test_adc_16.smc",
                                         "test_sbc_16.smc"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
