// Header scoring, board detection, copier headers, mirroring and the
// cartridge's ROM and SRAM windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/core/machine_fixture.h"
#include "tests/support/capture_output.h"

using namespace twk_test;

namespace {

// One row of the board table. `image` is the file as a user would have it, copier header included;
// `rom_size` is the mapped size after mirroring and `image_size` the size of the ROM data itself,
// so an image of 0x300000 bytes maps as 0x400000. When `loads` is false the loader must return
// null and the remaining fields are not checked.
struct BoardCase {
  const char *name;
  std::vector<u8> image;
  bool loads;
  u8 type;
  u32 rom_size;
  u32 image_size;
  u32 sram_size;
};

std::vector<BoardCase> board_cases() {
  std::vector<BoardCase> c;
  c.push_back({"lorom_32k", RomBuilder(RomMap::LoRom, 0x8000).build(), true, CART_LOROM, 0x8000,
               0x8000, 0});
  // RAM size code n stands for 0x400 << n bytes: 3 gives 0x2000 here, and the rows with 1 and 5
  // give 0x800 and 0x8000.
  c.push_back({"lorom_sram", RomBuilder(RomMap::LoRom, 0x20000).chipset(2).ram_size(3).build(),
               true, CART_LOROM, 0x20000, 0x20000, 0x2000});
  c.push_back({"hirom_64k", RomBuilder(RomMap::HiRom, 0x10000).build(), true, CART_HIROM, 0x10000,
               0x10000, 0});
  c.push_back({"hirom_sram", RomBuilder(RomMap::HiRom, 0x40000).chipset(2).ram_size(1).build(),
               true, CART_HIROM, 0x40000, 0x40000, 0x800});
  // The 512 bytes of a copier header count in neither size: both must come out as the 0x100000
  // given to the builder.
  c.push_back({"lorom_copier", RomBuilder(RomMap::LoRom, 0x100000).copier_header(true).build(),
               true, CART_LOROM, 0x100000, 0x100000, 0});
  c.push_back({"hirom_copier", RomBuilder(RomMap::HiRom, 0x20000).copier_header(true).build(), true,
               CART_HIROM, 0x20000, 0x20000, 0});
  // 3 MiB mirrors to 4 MiB.
  c.push_back({"lorom_3mib", RomBuilder(RomMap::LoRom, 0x300000).build(), true, CART_LOROM,
               0x400000, 0x300000, 0});
  // 0x77800 is not a power of two, so the mapping rounds up to 0x80000 while the image size stays
  // as it was.
  c.push_back({"lorom_odd_size", RomBuilder(RomMap::LoRom, 0x77800).build(), true, CART_LOROM,
               0x80000, 0x77800, 0});
  c.push_back({"superfx", RomBuilder(RomMap::LoRom, 0x20000).chipset(0x14).ram_size(5).build(),
               true, CART_SUPERFX, 0x20000, 0x20000, 0x8000});
  c.push_back({"sa1", RomBuilder(RomMap::LoRom, 0x20000).map_mode(0x23).chipset(0x35).build(), true,
               CART_SA1, 0x20000, 0x20000, 0});
  c.push_back({"cx4",
               RomBuilder(RomMap::LoRom, 0x20000).chipset(0xF3).subtype(0x10).maker(0x33).build(),
               true, CART_CX4, 0x20000, 0x20000, 0});
  c.push_back({"dsp1_lorom", RomBuilder(RomMap::LoRom, 0x20000).chipset(0x03).build(), true,
               CART_DSP1, 0x20000, 0x20000, 0});
  // This row and the next share map mode 0x31, chipset 0x05 and length, and differ only in title
  // and RAM size. This one must load as a DSP-1 board and the next must be refused, so a change to
  // the detection has to keep the two apart.
  c.push_back({"dsp1_hirom_kart",
               RomBuilder(RomMap::HiRom, 0x20000)
                   .title("SUPER MARIO KART")
                   .map_mode(0x31)
                   .chipset(0x05)
                   .ram_size(1)
                   .build(),
               true, CART_DSP1_HIROM, 0x20000, 0x20000, 0x800});
  c.push_back({"unsupported_dsp",
               RomBuilder(RomMap::HiRom, 0x20000).map_mode(0x31).chipset(0x05).build(), false, 0, 0,
               0, 0});
  // Two ways to the same board: this row sets nothing but the title, the next nothing but the
  // chipset and maker bytes.
  c.push_back({"sdd1_title", RomBuilder(RomMap::LoRom, 0x20000).title("STAR OCEAN").build(), true,
               CART_SDD1, 0x20000, 0x20000, 0});
  c.push_back({"sdd1_mark", RomBuilder(RomMap::LoRom, 0x20000).chipset(0x43).maker(0x33).build(),
               true, CART_SDD1, 0x20000, 0x20000, 0});
  c.push_back({"unknown_custom_chip",
               RomBuilder(RomMap::LoRom, 0x20000).chipset(0xF5).subtype(0x02).maker(0x33).build(),
               true, CART_LOROM, 0x20000, 0x20000, 0x400});
  // A header that asks for 2 GiB of RAM gets a bounded buffer.
  c.push_back({"huge_ram_request",
               RomBuilder(RomMap::LoRom, 0x20000).chipset(2).ram_size(21).build(), true, CART_LOROM,
               0x20000, 0x20000, 0x80000});
  // One byte short of 32 KiB, the smallest image that loads in this table.
  c.push_back({"too_small", std::vector<u8>(0x7FFF, 0xEA), false, 0, 0, 0, 0});
  c.push_back({"empty_but_sized", std::vector<u8>(1, 0), false, 0, 0, 0, 0});
  return c;
}

}  // namespace

class CartLoad : public FakeApuTest {};

TEST_F(CartLoad, BoardTable) {
  for (const BoardCase &bc : board_cases()) {
    SCOPED_TRACE(bc.name);
    RtlRegisterGame(&kTestGameInfo);
    Snes *snes = SnesInit(bc.image.data(), i32(bc.image.size()));
    // A refused image leaves no cartridge to inspect, so the row ends here.
    if (!bc.loads) {
      EXPECT_EQ(snes, nullptr);
      continue;
    }
    // ASSERT leaves the whole test, so a null machine here also skips the rows after it; the
    // EXPECT lines below let the table go on.
    ASSERT_NE(snes, nullptr);
    EXPECT_EQ(snes->cart->type, bc.type);
    EXPECT_EQ(snes->cart->rom_size, bc.rom_size);
    EXPECT_EQ(snes->cart->rom_image_size, bc.image_size);
    EXPECT_EQ(snes->cart->sram_size, bc.sram_size);
    // The global size has to agree with the cartridge's own, also when it is 0.
    EXPECT_EQ(g_sram_size, bc.sram_size);
  }
}

// Scores raw images with readHeader alone; no machine is created. Each row after the first changes
// one thing in the good image, so its distance from 47 is the weight of that thing. STP at the
// reset target gives 35: the 6 points for SEI become a penalty of 6. A long jump gives 44, so it
// still earns 3. A reset vector of $4000 loses 28, more than the 8 + 6 it could have earned, so it
// is penalised as well.
TEST_F(CartLoad, ScoreTable) {
  struct ScoreCase {
    const char *name;
    std::vector<u8> image;
    u32 pos;
    int score;
  };
  // A LoROM header built by the builder: map $20 (+10), +8, region 1 (+7),
  // checksum pair (+8), reset $8000 (+8), SEI at the target (+6) = 47.
  const std::vector<ScoreCase> cases = {
      {"good_lorom", RomBuilder(RomMap::LoRom, 0x8000).build(), 0x7FC0, 47},
      {"bad_checksum", RomBuilder(RomMap::LoRom, 0x8000).bad_checksum(true).build(), 0x7FC0, 33},
      {"low_reset_vector", RomBuilder(RomMap::LoRom, 0x8000).reset_vector(0x4000).build(), 0x7FC0,
       19},
      {"stp_at_reset", RomBuilder(RomMap::LoRom, 0x8000).bytes(0x008000, {0xDB}).build(), 0x7FC0,
       35},
      {"jmp_at_reset", RomBuilder(RomMap::LoRom, 0x8000).bytes(0x008000, {0x5C}).build(), 0x7FC0,
       44},
      {"coproc_6", RomBuilder(RomMap::LoRom, 0x8000).chipset(0x60).build(), 0x7FC0, 40},
      {"chips_7", RomBuilder(RomMap::LoRom, 0x8000).chipset(0x07).build(), 0x7FC0, 40},
      {"region_21", RomBuilder(RomMap::LoRom, 0x8000).region(21).build(), 0x7FC0, 40},
      {"odd_map", RomBuilder(RomMap::LoRom, 0x8000).map_mode(0x4C).build(), 0x7FC0, 31},
  };
  for (const ScoreCase &sc : cases) {
    SCOPED_TRACE(sc.name);
    CartHeader h;
    readHeader(sc.image.data(), u32(sc.image.size()), sc.pos, &h);
    EXPECT_EQ(h.score, sc.score);
  }
}

TEST_F(CartLoad, HeaderFieldsAndFiltering) {
  // The title is split into two literals because a hex escape takes every hex digit that follows:
  // written as one string, the C and D would become part of the escape.
  std::vector<u8> img = RomBuilder(RomMap::LoRom, 0x8000)
                            .title(
                                "AB\x01"
                                "CD")
                            .maker(0x33)
                            .subtype(0x10)
                            .chipset(0x25)
                            .build();
  CartHeader h;
  readHeader(img.data(), u32(img.size()), 0x7FC0, &h);
  EXPECT_EQ(h.kind, 3);
  // The control byte 0x01 must come back as a dot. Only the first five characters are compared, so
  // whatever follows them in the name field does not matter.
  EXPECT_STREQ(std::string(h.name, 5).c_str(), "AB.CD");
  // Chipset byte 0x25 splits into its nibbles: the high one is the coprocessor, 2, and the low one
  // the chips, 5.
  EXPECT_EQ(h.coproc, 2);
  EXPECT_EQ(h.chips, 5);
  EXPECT_EQ(h.subtype, 0x10);
  EXPECT_EQ(h.guess_type, 1);
  // The header is reused on purpose of nothing but its score: 0xFFC0 lies past the 0x8000-byte
  // image, and the score must be replaced by -50 instead of keeping the one from the read above.
  readHeader(img.data(), u32(img.size()), 0xFFC0, &h);  // beyond the image: not read
  EXPECT_EQ(h.score, -50);
}

TEST_F(CartLoad, LoadRomRefusesEmptyAndNullImages) {
  RtlRegisterGame(&kTestGameInfo);
  // Size 0 with no data gives a machine without a cartridge ROM, which the calls below then try to
  // load into.
  Snes *snes = SnesInit(nullptr, 0);
  ASSERT_NE(snes, nullptr);
  // A real address, so that the calls using it with length 0 or -1 can only be refused for the
  // length.
  const u8 byte = 0;
  EXPECT_FALSE(snes_loadRom(snes, &byte, 0));
  EXPECT_FALSE(snes_loadRom(snes, nullptr, 0x8000));
  EXPECT_FALSE(snes_loadRom(snes, &byte, -1));
  EXPECT_FALSE(snes_loadRom(nullptr, &byte, 1));
  EXPECT_EQ(snes->cart->type, CART_NONE);  // the cartridge is untouched
  EXPECT_EQ(g_rom, nullptr);
  // Without a ROM the bus reads open bus where ROM would be.
  g_cpu.open_bus = 0x3C;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x8000), 0x3C);
  // Both halves of the word are open bus, so 0x3C appears twice.
  EXPECT_EQ(cpu_read16(&g_cpu, 0xC0, 0x0000), 0x3C3C);
}

TEST_F(CartLoad, AllCandidatesNegativeSelectsFirst) {
  // Filled with 0xFF, the image has no usable header at any candidate position. It must still
  // load, as LoROM, and not be refused.
  std::vector<u8> img(0x20000, 0xFF);
  RtlRegisterGame(&kTestGameInfo);
  Snes *snes = SnesInit(img.data(), i32(img.size()));
  ASSERT_NE(snes, nullptr);
  EXPECT_EQ(snes->cart->type, CART_LOROM);
  EXPECT_EQ(snes->cart->rom_image_size, 0x20000u);
}

TEST_F(CartLoad, MirroringRepeatsTail) {
  // 3 MiB: the third MiB is repeated as the fourth.
  RomBuilder b(RomMap::LoRom, 0x300000);
  // Patterned contents make the comparison below mean something; in a blank image a wrongly placed
  // copy would look the same.
  b.fill_pattern();
  std::vector<u8> img = b.build();
  RtlRegisterGame(&kTestGameInfo);
  Snes *snes = SnesInit(img.data(), i32(img.size()));
  ASSERT_NE(snes, nullptr);
  const Cart *cart = snes->cart;
  ASSERT_EQ(cart->rom_size, 0x400000u);
  // First, inner and last byte of the repeated MiB: the last compares rom[0x3FFFFF] with
  // img[0x2FFFFF]. The ASSERT on the mapped size above keeps these indexes inside the buffer.
  for (u32 off : {0u, 0x1234u, 0xFFFFFu}) EXPECT_EQ(cart->rom[0x300000 + off], img[0x200000 + off]);
  EXPECT_EQ(cart->rom[0x2FFFFF], img[0x2FFFFF]);
}

TEST_F(CartLoad, NullAndNegativeInputs) {
  RtlRegisterGame(&kTestGameInfo);
  // A refusal is the null result alone: nothing of its own is printed.
  EXPECT_EQ(capture_stderr([] { EXPECT_EQ(SnesInit(nullptr, 0x8000), nullptr); }), "");
  // A null pointer is an error only together with a positive size, as in the call above; with a
  // size of zero or less it asks for a machine without a ROM.
  EXPECT_EQ(SnesInit(nullptr, -5) != nullptr, true);  // no ROM: placeholder machine
  // 16 MiB plus one 32 KiB bank, which must be refused for its size.
  std::vector<u8> big(size_t(0x1000000) + 0x8000, 0);
  EXPECT_EQ(SnesInit(big.data(), i32(big.size())), nullptr);
}

// The blargg SPC test ROMs have blank headers (map byte $20 only) and sizes
// that are not powers of two: they must load as LoROM and mirror.
TEST_F(CartLoad, BlarggSpcRomsFallBackToLoRom) {
  const std::string dir = std::string(TWK_TESTDATA_DIR) + "/roms/spc/blargg/";
  const struct {
    const char *file;
    u32 size;
    u32 mapped;
  } roms[] = {{"spc_dsp6.sfc", 489472, 0x80000},
              {"spc_smp.sfc", 137216, 0x40000},
              {"spc_timer.sfc", 67584, 0x20000},
              {"spc_mem_access_times.sfc", 69632, 0x20000}};
  for (const auto &r : roms) {
    SCOPED_TRACE(r.file);
    std::ifstream f(dir + r.file, std::ios::binary);
    ASSERT_TRUE(f.good());
    std::vector<u8> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(img.size(), r.size);
    RtlRegisterGame(&kTestGameInfo);
    Snes *snes = SnesInit(img.data(), i32(img.size()));
    ASSERT_NE(snes, nullptr);
    EXPECT_EQ(snes->cart->type, CART_LOROM);
    EXPECT_EQ(snes->cart->rom_size, r.mapped);
    EXPECT_EQ(snes->cart->rom_image_size, r.size);
    // The reset vector reads through the mapping: $806A.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFFC), 0x806A);
    // Mirrored tail equals the bytes it repeats.
    const u32 tail = r.size;
    // Two's complement isolates the bit. For 489472 (0x77800) it is 0x800, so the byte at 0x77800
    // must equal the one at 0x77000. No size in the table is a power of two, so `tail` is always
    // below the mapped size.
    u32 low = tail & (~tail + 1);  // lowest set bit
    EXPECT_EQ(snes->cart->rom[tail], snes->cart->rom[tail - low]);
  }
}

TEST_F(CartLoad, EveryTestRomLoadsWithoutCrash) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TWK_TESTDATA_DIR) / "roms";
  int loaded = 0, refused = 0;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".sfc" && ext != ".smc") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream f(entry.path(), std::ios::binary);
    std::vector<u8> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    RtlRegisterGame(&kTestGameInfo);
    Snes *snes = SnesInit(img.data(), i32(img.size()));
    if (!snes) {
      // Refusals are counted and not asserted on the spot, so one bad file does not hide the ones
      // after it.
      refused++;
      continue;
    }
    loaded++;
    EXPECT_GT(snes->cart->type, 0);
    // A power of two has no bit in common with itself minus one. Offsets are wrapped with rom_size
    // - 1 as a mask, which works only for such sizes.
    EXPECT_EQ(snes->cart->rom_size & (snes->cart->rom_size - 1), 0u);
    // Read through every bank once; nothing may read outside the image.
    for (u32 bank = 0; bank < 256; bank += 3) {
      // The values are thrown away; the reads matter for the addresses they touch. Steps of 3 from
      // 0 end exactly on bank $FF, whose word at $FFFF runs over the end of the address space.
      cpu_read16(&g_cpu, u8(bank), 0xFFFF);
      cpu_read8(&g_cpu, u8(bank), 0x8000);
      snes_read(snes, bank << 16 | 0x6000);
    }
  }
  // Without a lower bound, a test data tree with hardly any ROMs in it would pass with nothing
  // checked.
  EXPECT_GT(loaded, 100);
  EXPECT_EQ(refused, 0);
}

TEST_F(CartLoad, CopierHeaderRomsInTestData) {
  const std::string file = std::string(TWK_TESTDATA_DIR) + "/roms/timing/hdma_midframe/demo.smc";
  std::ifstream f(file, std::ios::binary);
  ASSERT_TRUE(f.good());
  std::vector<u8> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(img.size(), 131584u);
  RtlRegisterGame(&kTestGameInfo);
  Snes *snes = SnesInit(img.data(), i32(img.size()));
  ASSERT_NE(snes, nullptr);
  // 131584 - 131072 = 512: the copier header is gone from the image size.
  EXPECT_EQ(snes->cart->rom_image_size, 131072u);
}

// Calls the cartridge's read and write functions directly, without the bus in front, so banks the
// bus would answer from work RAM reach the cartridge too.
class CartWindows : public MachineTest {};

TEST_F(CartWindows, LoRomSramWindow) {
  load(lorom_image());
  Cart *cart = snes->cart;
  // The mirror check below depends on this size: offset 0x2000 wraps to 0 only in 8 KiB of SRAM.
  ASSERT_EQ(cart->sram_size, 0x2000u);
  cart_write(cart, 0x70, 0x0000, 0x11);
  EXPECT_EQ(cart_read(cart, 0x70, 0x2000), 0x11);  // 8 KiB mirrors
  EXPECT_EQ(cart_read(cart, 0xF0, 0x0000), 0x11);  // $F0 reads SRAM
  cart_write(cart, 0xF0, 0x0000, 0x22);            // ... but is read-only
  EXPECT_EQ(cart_read(cart, 0x70, 0x0000), 0x11);
  cart_write(cart, 0xFF, 0x0001, 0x33);  // $FE/$FF are part of the window
  EXPECT_EQ(cart_read(cart, 0x70, 0x0001), 0x33);
  EXPECT_EQ(cart_read(cart, 0x00, 0x4000), 0);  // LoROM below $8000 of low banks
  EXPECT_EQ(cart_read(cart, 0x7E, 0x8000), 0);  // work-RAM banks never reach ROM
}

TEST_F(CartWindows, HiRomSramWindow) {
  load(hirom_image());
  Cart *cart = snes->cart;
  cart_write(cart, 0x20, 0x6000, 0x5A);
  EXPECT_EQ(cart_read(cart, 0x20, 0x6000), 0x5A);
  // The same offset in bank $40 is ROM, so the SRAM window must depend on the bank as well as on
  // the address.
  EXPECT_EQ(cart_read(cart, 0x40, 0x6000), cart->rom[0x6000]);
  EXPECT_EQ(cart_getRomPtr(cart, 0x20, 0x6000), nullptr);
  // Bank $C1 is the second 64 KiB of the image, hence offset 0x10000 + 5.
  EXPECT_EQ(cart_getRomPtr(cart, 0xC1, 0x0005), cart->rom + 0x10005);
}

TEST_F(CartWindows, SaveloadRoundTrip) {
  load(lorom_image());
  // 13 is odd, so the byte pattern runs through all 256 values before it repeats, and misplaced
  // bytes show up.
  for (u32 i = 0; i < snes->cart->sram_size; i++) snes->cart->sram[i] = u8(i * 13);
  std::vector<u8> a(snes->cart->sram_size), b(snes->cart->sram_size);
  StateStream s = state_stream_memory(a.data(), a.size(), true);
  cart_saveload(snes->cart, &s);
  ASSERT_EQ(s.position, snes->cart->sram_size);
  // Cleared between save and load, so a load that restores nothing cannot pass.
  memset(snes->cart->sram, 0, snes->cart->sram_size);
  StateStream l = state_stream_memory(a.data(), a.size(), false);
  cart_saveload(snes->cart, &l);
  // The second save goes to its own buffer; comparing it with the first checks both directions at
  // once.
  StateStream s2 = state_stream_memory(b.data(), b.size(), true);
  cart_saveload(snes->cart, &s2);
  EXPECT_EQ(a, b);
}

class RomBuilderImages : public FakeApuTest {};

// The builder takes CPU addresses, so one recipe must work for both maps: $03:C000 lies at 0x1C000
// in a LoROM image and at 0x3C000 in a HiROM one, both inside the 0x40000 bytes.
TEST_F(RomBuilderImages, VectorsAndCodeThroughTheBus) {
  for (RomMap map : {RomMap::LoRom, RomMap::HiRom}) {
    SCOPED_TRACE(map == RomMap::LoRom ? "lorom" : "hirom");
    std::vector<u8> img = RomBuilder(map, 0x40000)
                              .fill_pattern()
                              .reset_vector(0x8100)
                              .nmi_vector(0x8200)
                              .irq_vector(0x8300)
                              .bytes(0x008100, {0x18, 0xFB})
                              .bytes(0x03C000, {0xDE, 0xAD})
                              .build();
    RtlRegisterGame(&kTestGameInfo);
    Snes *snes = SnesInit(img.data(), i32(img.size()));
    ASSERT_NE(snes, nullptr);
    EXPECT_EQ(snes->cart->type, map == RomMap::LoRom ? CART_LOROM : CART_HIROM);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFFC), 0x8100);
    // $FFEA and $FFEE are the native-mode NMI and IRQ vectors; the reset vector at $FFFC is shared
    // by both modes.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFEA), 0x8200);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFEE), 0x8300);
    // Read through bank $80, the mirror of bank 0 where the bytes were placed. Words are
    // little-endian, so 0x18, 0xFB reads as 0xFB18.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x80, 0x8100), 0xFB18);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x03, 0xC000), 0xADDE);
  }
}
