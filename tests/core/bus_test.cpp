// The compiled-code bus and the register bus: access times, open bus, word
// wraps, and the end-to-end read of a synthetic ROM through every mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/common_cpu_infra.h"
#include "core/dma.h"
#include "tests/core/machine_fixture.h"

using namespace twk_test;

class BusSpeed : public FakeApuTest {};

TEST_F(BusSpeed, AccessTimeTable) {
  struct Case {
    u32 addr;
    u8 memsel;
    u32 speed;
  };
  const Case cases[] = {
      {0x400000, 0, 8},  {0x7FFFFF, 1, 8}, {0xC00000, 0, 8}, {0xC00000, 1, 6}, {0xFFFFFF, 1, 6},
      {0x000000, 1, 8},  {0x001FFF, 0, 8}, {0x002000, 0, 6}, {0x003FFF, 1, 6}, {0x004000, 0, 12},
      {0x0041FF, 1, 12}, {0x004200, 0, 6}, {0x005FFF, 0, 6}, {0x006000, 1, 8}, {0x007FFF, 0, 8},
      {0x008000, 1, 8},  {0x3FFFFF, 1, 8}, {0x808000, 0, 8}, {0x808000, 1, 6}, {0xBFFFFF, 1, 6},
      {0x804000, 1, 12}, {0x801000, 1, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr << " memsel " << int(c.memsel));
    g_memsel = c.memsel;
    EXPECT_EQ(cpu_region_speed(c.addr), c.speed);
  }
  g_memsel = 0;
}

class BusTest : public MachineTest {};

TEST_F(BusTest, CpuStateInit) {
  load(lorom_image());
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.P, 0x34);
  EXPECT_EQ(g_cpu.m_flag, 1);
  EXPECT_EQ(g_cpu.x_flag, 1);
  EXPECT_EQ(g_cpu.emulation, 1);
  EXPECT_EQ(g_cpu.flag_i, 1);
  EXPECT_EQ(g_cpu.ram, g_ram);
  EXPECT_EQ(g_cpu.master_cycles, 0u);
  // Machine creation leaves the system's CPU register record in native mode.
  EXPECT_EQ(snes->cpu->e, 0);
  EXPECT_EQ(snes->cpu->sp, 0x01FF);
  EXPECT_EQ(snes->cpu->mf, 0);
}

TEST_F(BusTest, LoRomOpenBusHoleKeepsOpenBus) {
  load(RomBuilder(RomMap::LoRom, 0x20000).fill_pattern().build());  // no SRAM
  g_cpu.open_bus = 0x42;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x42);
  EXPECT_EQ(g_cpu.open_bus, 0x42);
  // A word over the hole: low from open bus, high from ROM at $00:8000.
  g_cpu.open_bus = 0x17;
  const u16 w = cpu_read16(&g_cpu, 0x00, 0x7FFF);
  EXPECT_EQ(w & 0xFF, 0x17);
  EXPECT_EQ(w >> 8, snes->cart->rom[0]);
}

TEST_F(BusTest, LowMirrorWordCrossesIntoIo) {
  load(lorom_image());
  g_ram[0x1FFF] = 0xAB;
  g_cpu.open_bus = 0;
  // $2000 answers nobody: its byte is open bus, which the low byte just set.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0xABAB);
  const u64 before = g_main_cpu_cycles_estimate;
  g_cpu.open_bus = 0;
  cpu_read16(&g_cpu, 0x80, 0x1FFF);
  EXPECT_EQ(g_main_cpu_cycles_estimate - before, 256u);
}

TEST_F(BusTest, WorkRamBankWraps) {
  load(lorom_image());
  cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0x1234);
  EXPECT_EQ(g_ram[0xFFFF], 0x34);
  EXPECT_EQ(g_ram[0x0000], 0x12);
  EXPECT_NE(g_ram[0x10000], 0x12);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0x1234);
  cpu_write16(&g_cpu, 0x7F, 0xFFFF, 0xBEEF);
  EXPECT_EQ(g_ram[0x1FFFF], 0xEF);
  EXPECT_EQ(g_ram[0x10000], 0xBE);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7F, 0xFFFF), 0xBEEF);
  cpu_write16(&g_cpu, 0x00, 0x1FFE, 0x5566);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0x1FFE), 0x5566);
  EXPECT_EQ(g_cpu.open_bus, 0x55);
}

TEST_F(BusTest, RomWritesOnlyChangeOpenBus) {
  load(lorom_image());
  const u8 before = snes->cart->rom[0x10];
  cpu_write8(&g_cpu, 0x00, 0x8010, 0x99);
  EXPECT_EQ(snes->cart->rom[0x10], before);
  EXPECT_EQ(g_cpu.open_bus, 0x99);
  cpu_write16(&g_cpu, 0xC0, 0x0010, 0x7788);
  EXPECT_EQ(snes->cart->rom[0x10], before);
  EXPECT_EQ(g_cpu.open_bus, 0x77);
}

TEST_F(BusTest, RomWordAtLastByteWrapsInsideImage) {
  load(lorom_image());
  const Cart *cart = snes->cart;
  // $FF:FFFF is the last byte of the mapped image on a LoROM board.
  const u16 w = cpu_read16(&g_cpu, 0xFF, 0xFFFF);
  EXPECT_EQ(w & 0xFF, cart->rom[cart->rom_size - 1]);
  EXPECT_EQ(w >> 8, cart->rom[0]);
  load(hirom_image());
  const u16 h = cpu_read16(&g_cpu, 0xFF, 0xFFFF);
  EXPECT_EQ(h & 0xFF, snes->cart->rom[snes->cart->rom_size - 1]);
  EXPECT_EQ(h >> 8, snes->cart->rom[0]);
}

TEST_F(BusTest, ApuPortWordTouchesCountersOnce) {
  load(lorom_image());
  fake_apu_set_out_ports(snes->apu, 0x11, 0x22, 0x33, 0x44);
  const u64 io = g_main_cpu_cycles_estimate, apu = g_apu_pace_cycles_estimate;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0x2211);
  EXPECT_EQ(g_main_cpu_cycles_estimate - io, 256u);
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu, 256u);
  EXPECT_EQ(g_cpu.open_bus, 0x22);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2143), 0x1144);  // pair wraps within the four ports
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x217E), 0x33);     // mirrors up to $217F
}

TEST_F(BusTest, PacedAccessesChargeTheTable) {
  load(lorom_image());
  g_cpu.master_cycles = 0;
  cpu_read8_paced(&g_cpu, 0x00, 0x8000);
  EXPECT_EQ(g_cpu.master_cycles, 8u);
  g_memsel = 1;
  cpu_read8_paced(&g_cpu, 0x80, 0x8000);
  EXPECT_EQ(g_cpu.master_cycles, 14u);
  cpu_read16_paced(&g_cpu, 0x00, 0x41FF);  // 12 + 6 across the boundary
  EXPECT_EQ(g_cpu.master_cycles, 32u);
  cpu_write16_paced(&g_cpu, 0x7E, 0xFFFF, 0);
  EXPECT_EQ(g_cpu.master_cycles, 48u);
  cpu_write8_paced(&g_cpu, 0x00, 0x4016, 0);
  EXPECT_EQ(g_cpu.master_cycles, 60u);
  g_memsel = 0;
}

// End to end: every mapping of a synthetic ROM read through the compiled-code
// bus, and compared with the system bus and the cartridge pointer.
TEST_F(BusTest, LoRomEveryMapping) {
  const std::vector<u8> img = lorom_image(0x80000);
  load(img);
  const Cart *cart = snes->cart;
  struct Case {
    u32 addr;
    u32 file;
  };
  const Case cases[] = {
      {0x008000, 0x000000}, {0x00FFFF, 0x007FFF}, {0x018000, 0x008000}, {0x3FFFFF, 0x1FFFFF},
      {0x808000, 0x000000}, {0x9F8123, 0x0F8123}, {0xBFFFFF, 0x1FFFFF}, {0x400000, 0x000000},
      {0x407FFF, 0x007FFF}, {0x5DABCD, 0x0EABCD}, {0xC00000, 0x000000}, {0xEFFFFF, 0x37FFFF},
      {0xC18000, 0x008000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    const u8 expect = img[c.file % img.size()];
    EXPECT_EQ(cpu_read8(&g_cpu, u8(c.addr >> 16), u16(c.addr)), expect);
    EXPECT_EQ(snes_read(snes, c.addr), expect);
    EXPECT_EQ(*RomPtr(c.addr), expect);
    EXPECT_EQ(cart->rom[(c.file) & (cart->rom_size - 1)], expect);
  }
  // Work RAM: $7E/$7F and the low mirror in every low bank.
  for (u32 bank : {0x00u, 0x3Fu, 0x80u, 0xBFu}) {
    cpu_write8(&g_cpu, u8(bank), 0x0123, u8(bank));
    EXPECT_EQ(g_ram[0x0123], u8(bank));
    EXPECT_EQ(snes_read(snes, 0x7E0123), u8(bank));
  }
  g_ram[0x10005] = 0x6C;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x7F, 0x0005), 0x6C);
  EXPECT_EQ(snes_read(snes, 0x7F0005), 0x6C);
  // Cartridge RAM: banks $70-$7D and $F0-$FF on both buses.
  cpu_write8(&g_cpu, 0x70, 0x0010, 0xA1);
  EXPECT_EQ(cart->sram[0x10], 0xA1);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xF0, 0x0010), 0xA1);
  EXPECT_EQ(snes_read(snes, 0xFE0010), 0xA1);
  cpu_write8(&g_cpu, 0xF0, 0x0010, 0xB2);  // read-only bank on both buses
  EXPECT_EQ(cart->sram[0x10], 0xA1);
  cpu_write16(&g_cpu, 0x7D, 0x1FFF, 0xC3D4);
  EXPECT_EQ(cart->sram[0x1FFF], 0xD4);
  EXPECT_EQ(cart->sram[0x0000], 0xC3);
  EXPECT_EQ(cpu_sram_offset(0x7E, 0x0000), CPU_SRAM_NONE);
  EXPECT_EQ(cpu_sram_offset(0x71, 0x0004), 0x0004u);
}

TEST_F(BusTest, HiRomEveryMapping) {
  const std::vector<u8> img = hirom_image(0x80000);
  load(img);
  const Cart *cart = snes->cart;
  struct Case {
    u32 addr;
    u32 file;
  };
  const Case cases[] = {
      {0x008000, 0x008000}, {0x00FFFF, 0x00FFFF}, {0x3F8000, 0x3F8000}, {0x808000, 0x008000},
      {0xA5ABCD, 0x25ABCD}, {0x400000, 0x000000}, {0x450123, 0x050123}, {0x7D0000, 0x3D0000},
      {0xC00000, 0x000000}, {0xC7FFFF, 0x07FFFF}, {0xFFFFFF, 0x3FFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    const u8 expect = img[c.file % img.size()];
    EXPECT_EQ(cpu_read8(&g_cpu, u8(c.addr >> 16), u16(c.addr)), expect);
    EXPECT_EQ(snes_read(snes, c.addr), expect);
    EXPECT_EQ(cart->rom[c.file & (cart->rom_size - 1)], expect);
  }
  cpu_write8(&g_cpu, 0x20, 0x6000, 0x44);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xA0, 0x6000), 0x44);  // $80-$BF mirror $00-$3F
  EXPECT_EQ(snes_read(snes, 0x206000), 0x44);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x40, 0x6000), img[0x6000]);
}

TEST_F(BusTest, MappingChargesPerRegion) {
  load(lorom_image());
  struct Case {
    u32 addr;
    u8 memsel;
    u64 charge;
  };
  const Case cases[] = {{0x7E0000, 0, 8}, {0x000100, 0, 8}, {0x002100, 0, 6}, {0x004016, 0, 12},
                        {0x004210, 0, 6}, {0x706000, 0, 8}, {0x008000, 1, 8}, {0x808000, 1, 6},
                        {0xC08000, 1, 6}, {0x408000, 1, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    g_memsel = c.memsel;
    const u64 before = g_cpu.master_cycles;
    cpu_read8_paced(&g_cpu, u8(c.addr >> 16), u16(c.addr));
    EXPECT_EQ(g_cpu.master_cycles - before, c.charge);
  }
  g_memsel = 0;
}

TEST_F(BusTest, MemselWriteSetsFastRom) {
  load(lorom_image());
  cpu_write8(&g_cpu, 0x00, 0x420D, 0x01);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(cpu_region_speed(0x808000), 6u);
  cpu_write8(&g_cpu, 0x00, 0x420D, 0xFE);
  EXPECT_EQ(g_memsel, 0);
}

class RegBusTest : public MachineTest {};

TEST_F(RegBusTest, WramPortAndOpenBus) {
  load(lorom_image());
  g_ram[0x12345] = 0x77;
  WriteReg(0x2181, 0x45);
  WriteReg(0x2182, 0x23);
  WriteReg(0x2183, 0x01);
  EXPECT_EQ(ReadRegOpenBus(0x2180, 0x00), 0x77);
  EXPECT_EQ(snes->wram_port_addr, 0x12346u);
  EXPECT_EQ(ReadRegOpenBus(0x2181, 0x5C), 0x5C);
  EXPECT_EQ(ReadRegOpenBus(0x3000, 0x5D), 0x5D);  // no Super FX: open bus
  WriteReg(0x3000, 1);                            // dropped
  EXPECT_EQ(ReadRegOpenBus(0x2000, 0x66), 0x66);  // MSU-1 off
  EXPECT_EQ(ReadRegOpenBus(0x4100, 0x67), 0x67);
}

TEST_F(RegBusTest, InternalRegistersMergeOpenBus) {
  load(lorom_image());
  snes->vblank_nmi_latch = 0;
  snes->nmi_flag = 0;
  EXPECT_EQ(ReadRegOpenBus(0x4210, 0xFF), 0x72);
  snes->irq_flag = 1;
  EXPECT_EQ(ReadRegOpenBus(0x4211, 0xFF), 0xFF);
  EXPECT_EQ(ReadRegOpenBus(0x4211, 0x00), 0x00);
  EXPECT_EQ(ReadRegOpenBus(0x4212, 0xFF) & 0x3E, 0x3E);
  EXPECT_EQ(ReadRegOpenBus(0x4202, 0xFF), 0x00);  // write-only: the register's 0
}

namespace {
std::vector<std::pair<u16, u8>> g_port_writes;
int record_port_write(u16 adr, u8 value) {
  g_port_writes.push_back({adr, value});
  return 1;  // consumed: the fake APU never sees it
}
}  // namespace

TEST_F(RegBusTest, ApuWordWriteHighByteFirst) {
  load(lorom_image());
  g_port_writes.clear();
  ASSERT_EQ(RtlAddApuPortObserver(record_port_write), 1);
  WriteRegWord(0x2140, 0x1234);
  WriteRegWord(0x2142, 0xABCD);
  RtlRemoveApuPortObserver(record_port_write);
  const std::vector<std::pair<u16, u8>> expect = {
      {0x2141, 0x12}, {0x2140, 0x34}, {0x2143, 0xAB}, {0x2142, 0xCD}};
  EXPECT_EQ(g_port_writes, expect);
}

TEST_F(RegBusTest, VramWordWriteGoesStraightToVram) {
  load(lorom_image());
  Ppu *ppu = snes->ppu;
  WriteReg(0x2115, 0x00);  // step after the low byte, remap 0
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x10);
  WriteRegWord(0x2118, 0xBEEF);
  EXPECT_EQ(ppu->vram[0x1000], 0xBEEF);
  EXPECT_EQ(ppu->vram_addr, 0x1001);
  WriteReg(0x2115, 0x81);  // step 32 after the high byte
  WriteRegWord(0x2118, 0x1111);
  EXPECT_EQ(ppu->vram[0x1001], 0x1111);
  EXPECT_EQ(ppu->vram_addr, 0x1021);
}

TEST_F(RegBusTest, RomPtrOffRailsFallsBack) {
  load(lorom_image());
  EXPECT_EQ(RomPtr(0x7E1234), g_rom);  // the cartridge has no pointer there
  EXPECT_TRUE(g_fail);
  EXPECT_EQ(RomPtr(0x00FFFC), snes->cart->rom + 0x7FFC);
  u8 ptr[3] = {0x00, 0x80, 0x01};
  EXPECT_EQ(IndirPtr_Slow(ptr, 4), snes->cart->rom + 0x8004);
  u8 wram_ptr[3] = {0x10, 0x00, 0x7F};
  EXPECT_EQ(IndirPtr_Slow(wram_ptr, 1), g_ram + 0x10011);
}

// The pointer word sits in work RAM at the direct-page offset and the one
// after it, also past $FF, and is read there whatever D holds; DB gives its
// bank. Banks $7E/$7F and offsets below $2000 are work RAM, the rest ROM.
TEST_F(RegBusTest, IndirPtrDBReadsTheWholePointerWord) {
  load(lorom_image());
  struct Case {
    u8 dp_offset;
    u16 word;
    u8 db;
    u16 index;
    bool wram;
    u32 at;  // offset into work RAM or the ROM image
  };
  const Case cases[] = {
      {0x10, 0x8000, 0x00, 0x0004, false, 0x0004},  // $00:8004
      {0xFE, 0x9000, 0x01, 0x0010, false, 0x9010},  // $01:9010
      {0xFF, 0x9000, 0x00, 0x0010, false, 0x1010},  // high byte at $100, not $00
      {0xFF, 0x1234, 0x7E, 0x0000, true, 0x01234},  // $7E:1234
      {0xFF, 0x1FFF, 0x80, 0x0000, true, 0x01FFF},  // below $2000: low RAM
      {0xFF, 0xFFFF, 0x7F, 0x0002, true, 0x00001},  // $7F:FFFF + 2 = $80:0001
      {0xFF, 0xFFFF, 0xFF, 0x0001, true, 0x00000},  // kept to 24 bits: $00:0000
  };
  const std::vector<u8> kept(g_ram, g_ram + 0x200);
  g_cpu.D = 0x1200;
  snes->cpu->dp = 0x1200;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset " << int(c.dp_offset) << " word "
                                    << c.word << " DB " << int(c.db));
    g_ram[0x00] = 0x5A;  // what a high byte wrapped inside the page would take
    g_ram[c.dp_offset] = u8(c.word);
    g_ram[c.dp_offset + 1] = u8(c.word >> 8);
    g_cpu.DB = c.db;
    snes->cpu->db = c.db;
    const u8 *expected = c.wram ? g_ram + c.at : snes->cart->rom + c.at;
    EXPECT_EQ(IndirPtrDB(c.dp_offset, c.index), expected);
  }
  std::copy(kept.begin(), kept.end(), g_ram);
}

TEST_F(RegBusTest, DmaRegistersThroughTheBus) {
  load(lorom_image());
  WriteReg(0x4375, 0x34);
  WriteReg(0x4376, 0x12);
  EXPECT_EQ(snes->dma->channels[7].size, 0x1234);
  EXPECT_EQ(ReadRegOpenBus(0x4376, 0), 0x12);
  WriteReg(0x420C, 0x81);
  EXPECT_EQ(g_korvane_last_hdmaen, 0x81);
}

TEST_F(RegBusTest, CounterLatchThroughTheBus) {
  load(lorom_image());
  snes->vpos = 0;
  snes->hpos = 0;
  snes->master_clock = 0;
  g_cpu.master_cycles = 1364 * 3 + 400;  // the read syncs the beam to its bus time first
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2137), 0x00);
  EXPECT_EQ(snes->vpos, 3);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x213C), 100);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x213D), 3);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x213F) & 0x40, 0x40);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x213F) & 0x40, 0x00);
}

TEST_F(RegBusTest, Msu1WindowOnlyWhenEnabled) {
  load(lorom_image());
  EXPECT_EQ(ReadRegOpenBus(0x2002, 0x11), 0x11);
  g_fake_apu.msu1_on = true;
  EXPECT_EQ(ReadRegOpenBus(0x2002, 0x11), 0x4D);
  g_fake_apu.msu1_on = false;
}

namespace {
std::vector<u32> g_stage_hits;
void stage_hook(u32 offset, u32) {
  g_stage_hits.push_back(offset);
}
}  // namespace

TEST_F(BusTest, StageWindowHook) {
  load(lorom_image());
  g_stage_hits.clear();
  cpu_set_stage_window_store_hook(stage_hook);
  cpu_write8(&g_cpu, 0x7E, 0x1E72, 1);
  cpu_write8(&g_cpu, 0x7F, 0x1E72, 1);  // bank $7F: no hook
  cpu_write8(&g_cpu, 0x00, 0x1E71, 1);  // below the window
  cpu_write16(&g_cpu, 0x00, 0x1E71, 1);
  cpu_write16(&g_cpu, 0x7E, 0x1E74, 1);
  cpu_write16(&g_cpu, 0x7E, 0x1E7A, 1);  // beyond the window
  cpu_set_stage_window_store_hook(nullptr);
  const std::vector<u32> expect = {0x1E72, 0x1E71, 0x1E75};
  EXPECT_EQ(g_stage_hits, expect);
}
