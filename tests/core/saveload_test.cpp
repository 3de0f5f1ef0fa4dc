// Per-chip snapshot parts: save, load into a fresh record, save again,
// compare bytes; sizes as the format fixes them; out-of-range values are
// kept in range on load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "core/snapshot.h"
#include "ppu/ppu.h"
#include "tests/core/machine_fixture.h"

using namespace twk_test;

namespace {

// Runs the callback twice. The first pass goes to a stream with no buffer and serves only to count
// bytes in position; the second writes into a buffer of exactly that size. The callback must
// therefore produce the same number of bytes on both runs, or the second stream fails or leaves a
// tail of zeros.
template <typename Fn>
std::vector<u8> save_bytes(Fn &&saveload) {
  StateStream m = state_stream_memory(nullptr, 0, true);
  saveload(&m);
  std::vector<u8> buf(m.position);
  StateStream s = state_stream_memory(buf.data(), buf.size(), true);
  saveload(&s);
  EXPECT_FALSE(s.failed);
  return buf;
}

// The final position check matters as much as the failure flag: a layout that reads too little
// would otherwise pass and leave the rest unread.
template <typename Fn>
void load_bytes(std::vector<u8> &buf, Fn &&saveload) {
  StateStream l = state_stream_memory(buf.data(), buf.size(), false);
  // Lets a loader look at coming bytes without consuming them, which the DMA part needs to tell
  // its two layouts apart.
  l.peek = memory_sli_peek;
  saveload(&l);
  EXPECT_FALSE(l.failed);
  EXPECT_EQ(l.position, buf.size());
}

}  // namespace

// Cases here drive one chip's saveload at a time, with no cartridge loaded.
class Saveload : public FakeApuTest {};

TEST_F(Saveload, CpuRegisterRecord) {
  Cpu *a = cpu_init();
  cpu_reset(a);
  a->a = 0x1234;
  a->pc = 0x8000;
  a->k = 0x80;
  a->n = 1;
  a->e = 1;
  auto bytes = save_bytes([&](StateStream *s) { cpu_saveload(a, s); });
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[12], 0x80);
  EXPECT_EQ(bytes[17], 1);
  Cpu *b = cpu_init();
  load_bytes(bytes, [&](StateStream *s) { cpu_saveload(b, s); });
  EXPECT_EQ(save_bytes([&](StateStream *s) { cpu_saveload(b, s); }), bytes);
  // Only 0x80 comes from the n set above; 0x04, 0x10 and 0x20 are the flags as they stood after
  // cpu_reset, so they must travel through the record too.
  EXPECT_EQ(cpu_getFlags(b), 0x80 | 0x04 | 0x10 | 0x20);
  cpu_free(a);
  cpu_free(b);
}

TEST_F(Saveload, DmaPartCurrentAndOlderLayout) {
  Dma *a = dma_init(nullptr);
  dma_reset(a);
  for (int c = 0; c < 8; c++) {
    // The mode is the low three bits of this value: channel 0 gets 0x41, mode 1, and channel 3
    // gets 0x44, mode 4, which is what the checks below expect.
    dma_write(a, u16(0x4300 + c * 16), u8(0x41 + c));
    dma_write(a, u16(0x4302 + c * 16), u8(c));
    dma_write(a, u16(0x430A + c * 16), 0x83);
  }
  // Needs more than 16 bits, so a field stored too narrow would show.
  a->step_debt = 0x12345;
  a->running = 1;
  auto bytes = save_bytes([&](StateStream *s) { dma_saveload(a, s); });
  ASSERT_EQ(bytes.size(), DMA_SNAPSHOT_SIZE);
  EXPECT_EQ(bytes[16], 1);  // channel 0 mode
  Dma *b = dma_init(nullptr);
  load_bytes(bytes, [&](StateStream *s) { dma_saveload(b, s); });
  EXPECT_EQ(save_bytes([&](StateStream *s) { dma_saveload(b, s); }), bytes);
  EXPECT_EQ(b->step_debt, 0x12345u);

  // Older layout: 216 bytes, recognised by the picture unit's chunk after it.
  std::vector<u8> old(216 + 8, 0);
  // The eight channel records, 26 bytes each (8 * 26 = 208), are the same in both layouts. The
  // older one ends with a 4-byte debt at 208, the running byte at 212 and three bytes of padding.
  memcpy(old.data(), bytes.data(), 208);
  const u32 debt = 77;
  memcpy(old.data() + 208, &debt, 4);
  old[212] = 1;
  memcpy(old.data() + 216, "PPU0", 4);
  const u32 len = PPU_CHUNK_LENGTH;
  memcpy(old.data() + 220, &len, 4);
  Dma *c = dma_init(nullptr);
  // load_bytes does not fit here: it expects the whole buffer to be consumed, while this load has
  // to stop at 216 of 224 bytes and leave the chunk header for the picture unit's own load.
  StateStream l = state_stream_memory(old.data(), old.size(), false);
  l.peek = memory_sli_peek;
  dma_saveload(c, &l);
  EXPECT_EQ(l.position, 216u);
  EXPECT_EQ(c->step_debt, 77u);
  EXPECT_EQ(c->running, 1);
  EXPECT_EQ(c->channels[3].mode, 4);
  dma_free(a);
  dma_free(b);
  dma_free(c);
}

TEST_F(Saveload, DmaLoadKeepsTableIndicesInRange) {
  // With every byte 0xFF each field arrives at its largest value, so a mode of 255 has to come out
  // as 7 or less. No PPU0 tag can appear, so the data is read in the current layout.
  std::vector<u8> bytes(DMA_SNAPSHOT_SIZE, 0xFF);
  Dma *d = dma_init(nullptr);
  load_bytes(bytes, [&](StateStream *s) { dma_saveload(d, s); });
  for (const DmaChannel &ch : d->channels) {
    EXPECT_LE(ch.mode, 7);
    EXPECT_LE(ch.unitPos, 3);
    EXPECT_LE(ch.fromB, 1);
  }
  dma_free(d);
}

TEST_F(Saveload, JoypadBlob) {
  joypad_reset_state();
  joypad_set_pad(3, 0xABC);
  joypad_set_multitap(0, true);
  auto bytes = save_bytes([](StateStream *s) { joypad_saveload(s); });
  ASSERT_EQ(bytes.size(), JOYPAD_BLOB_SIZE);
  EXPECT_EQ(bytes[24], 1);
  // The joypad state is global, so there is no second object to load into. It is cleared here
  // instead, so the values checked below can only come from the blob.
  joypad_set_multitap(0, false);
  joypad_reset_state();
  load_bytes(bytes, [](StateStream *s) { joypad_saveload(s); });
  EXPECT_EQ(joypad_get_pad(3), 0xABC);
  EXPECT_TRUE(joypad_get_multitap(0));
  EXPECT_EQ(save_bytes([](StateStream *s) { joypad_saveload(s); }), bytes);
  // Put back for later tests in the same process, which share this state.
  joypad_set_multitap(0, false);
  joypad_reset_state();
}

// Cases here work on the whole machine, so each loads a ROM before touching snes.
class MachineSaveload : public MachineTest {};

TEST_F(MachineSaveload, SystemBlockLayout) {
  load(RomBuilder(RomMap::LoRom, 0x20000).build());
  snes->hpos = 0x123;
  snes->vpos = 0x45;
  // 12.5 has an exact binary form, so the comparison after the round trip can be for equality.
  snes->apu_catchup_cycles = 12.5;
  snes->htime = 0x101;
  snes->irq_count = 0xDEADBEEF;
  snes->quotient = 0x4321;
  auto bytes = save_bytes([&](StateStream *s) { snes_block_saveload(snes, s); });
  ASSERT_EQ(bytes.size(), SNES_BLOCK_SIZE);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x123);
  EXPECT_EQ(bytes[2], 0x45);
  double d;
  memcpy(&d, bytes.data() + 8, 8);
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(bytes[20] | bytes[21] << 8, 0x101);
  u32 count;
  memcpy(&count, bytes.data() + 28, 4);
  EXPECT_EQ(count, 0xDEADBEEFu);
  EXPECT_EQ(bytes[92] | bytes[93] << 8, 0x4321);
  for (int i = 60; i < 80; i++) EXPECT_EQ(bytes[i], 0);
}

TEST_F(MachineSaveload, BodySizeAndRoundTrip) {
  load(RomBuilder(RomMap::LoRom, 0x20000).build());  // no SRAM, no coprocessor
  // 31 is odd, so the pattern runs through all 256 byte values before repeating; index 1234 holds
  // 38254 mod 256 = 110.
  for (u32 i = 0; i < WRAM_SIZE; i++) g_ram[i] = u8(i * 31);
  snes->ppu->vram[100] = 0x5555;
  // A 17-bit address: bit 16 would be lost in a 16-bit field.
  snes->wram_port_addr = 0x1ABCD;
  snes->vblank_nmi_latch = 1;
  snes->cpu->e = 1;
  auto bytes = save_bytes([&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(bytes.size(), 297707u);
  EXPECT_EQ(snes->cpu->e, 0);  // cleared after every transfer

  // Into a fresh machine.
  load(RomBuilder(RomMap::LoRom, 0x20000).build());
  memset(g_ram, 0, WRAM_SIZE);
  // The body carries no version number, so the loader has to be told which layout to expect. The
  // setting outlasts the call, so tests that choose an older one restore it at the end.
  snes_saveload_set_version(SNAPSHOT_VERSION);
  load_bytes(bytes, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(g_ram[1234], u8(1234 * 31));
  EXPECT_EQ(snes->ppu->vram[100], 0x5555);
  EXPECT_EQ(snes->wram_port_addr, 0x1ABCDu);
  EXPECT_EQ(snes->vblank_nmi_latch, 1);
  EXPECT_EQ(save_bytes([&](StateStream *s) { snes_saveload(snes, s); }), bytes);
}

TEST_F(MachineSaveload, OlderVersionsReadTheirLayout) {
  load(RomBuilder(RomMap::LoRom, 0x20000).build());
  snes->ppu->vram_addr = 0x1234;
  snes->ppu->cgram_second = 1;
  auto v11 = save_bytes([&](StateStream *s) { snes_saveload(snes, s); });
  // Version 10 lacks the picture unit's port block at the end: the ports keep
  // their state.
  std::vector<u8> v10(v11.begin(), v11.end() - PPU_PORT_BLOCK_SIZE);
  // Differs from what v11 holds, so a version 10 load that touched the ports would be noticed.
  snes->ppu->vram_addr = 0x0042;
  snes->ppu->cgram_second = 0;
  snes_saveload_set_version(10);
  load_bytes(v10, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(snes->ppu->vram_addr, 0x0042);
  EXPECT_EQ(snes->ppu->cgram_second, 0);
  snes_saveload_set_version(11);
  load_bytes(v11, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(snes->ppu->vram_addr, 0x1234);
  EXPECT_EQ(snes->ppu->cgram_second, 1);
  // Version 9 also lacks the byte before (vblank latch); version 7 also the joypad blob.
  std::vector<u8> v9(v10.begin(), v10.end() - 1);
  // Set to 1 first, so the 0 below shows that the load clears a missing latch, whereas missing
  // ports are left alone.
  snes->vblank_nmi_latch = 1;
  snes_saveload_set_version(9);
  load_bytes(v9, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(snes->vblank_nmi_latch, 0);
  // Nothing is compared after this load; the check is load_bytes finding that version 7 ends
  // exactly here, without the 58-byte blob and the latch byte.
  std::vector<u8> v7(v10.begin(), v10.end() - 1 - 58);
  snes_saveload_set_version(7);
  load_bytes(v7, [&](StateStream *s) { snes_saveload(snes, s); });
  // Version 6 also lacks the 7 bytes of pad state after the work-RAM port address, and the load
  // zeroes that state.
  std::vector<u8> v6(v10.begin(), v10.end() - 1 - 58 - 7);
  snes->pad_latch[0] = 0x111;
  snes_saveload_set_version(6);
  load_bytes(v6, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_EQ(snes->pad_latch[0], 0);
  snes_saveload_set_version(SNAPSHOT_VERSION);
}

TEST_F(MachineSaveload, LoadKeepsBeamInRange) {
  load(RomBuilder(RomMap::LoRom, 0x20000).build());
  auto bytes = save_bytes([&](StateStream *s) { snes_saveload(snes, s); });
  // The system block follows CPU, APU, DMA and PPU parts (no SRAM here).
  const size_t block = 24 + APU_SNAPSHOT_SIZE + DMA_SNAPSHOT_SIZE + PPU_SNAPSHOT_SIZE;
  bytes[block + 0] = 0xFF;  // hpos 0xFFFF
  bytes[block + 1] = 0xFF;
  bytes[block + 2] = 0x00;  // vpos 0x1000
  bytes[block + 3] = 0x10;
  bytes[block + 20] = 0xFF;  // htime 0xFFFF
  bytes[block + 21] = 0xFF;
  // snes_saveload itself brings the beam into range. RtlLoadSnapshotFromMemory is stricter and
  // refuses a snapshot with such a position.
  load_bytes(bytes, [&](StateStream *s) { snes_saveload(snes, s); });
  EXPECT_LT(snes->vpos, 262);
  EXPECT_LT(snes->hpos, 1364);
  EXPECT_EQ(snes->htime, 0xFFFF);  // taken as it stands: it names no IRQ point
  // The beam still steps after such a load.
  snes->master_clock = 0;
  // 262 lines of 1364 clocks are 357,368 clocks, a whole frame, so the beam has to wrap past the
  // last line wherever the load put it.
  snes_sync_master_clock(snes, 262 * 1364);
  EXPECT_LT(snes->vpos, 262);
}

TEST_F(MachineSaveload, Version7WithOlderDmaAndSystemBlock) {
  load(RomBuilder(RomMap::LoRom, 0x20000).build());
  // Live values that the older block has no place for; unless the load resets them they survive it
  // and fail the checks at the end.
  snes->irq_count = 99;
  snes->mul_a = 0x44;
  auto current = save_bytes([&](StateStream *s) { snes_saveload(snes, s); });
  const std::vector<u8> v10(current.begin(), current.end() - PPU_PORT_BLOCK_SIZE);
  const size_t dma_at = 24 + APU_SNAPSHOT_SIZE;
  const size_t ppu_at = dma_at + DMA_SNAPSHOT_SIZE;
  const size_t block_at = ppu_at + PPU_SNAPSHOT_SIZE;
  // The version 7 body is pieced together in stream order. OlderVersionsReadTheirLayout loads a
  // version 7 body with the current DMA and system blocks, so the version number alone does not
  // settle which layout these parts have.
  std::vector<u8> v7(v10.begin(), v10.begin() + dma_at);
  v7.insert(v7.end(), v10.begin() + dma_at, v10.begin() + dma_at + 208);  // channels
  v7.insert(v7.end(), 8, 0);                                              // debt, running, pad
  // Has to follow the 216 DMA bytes directly, since its tag is what marks them as the older
  // layout.
  v7.insert(v7.end(), v10.begin() + ppu_at, v10.begin() + block_at);      // PPU0 chunk
  // Every field of the older block at its own offset, each with a value of
  // its own.
  u8 old_block[SNES_OLD_BLOCK_SIZE] = {};
  // 0x210 is dot 528 and the line is 100, both within 1364 and 262, so the range limits leave them
  // unchanged.
  put_le16(old_block + 0, 0x210);  // hpos
  put_le16(old_block + 2, 100);    // vpos
  const double catchup = 12.5;
  memcpy(old_block + 8, &catchup, sizeof catchup);
  // The flags get 1, 2 and 3 rather than plain 1s, so two swapped offsets would show.
  old_block[16] = 1;                 // h_irq_enabled
  old_block[17] = 2;                 // v_irq_enabled
  old_block[18] = 3;                 // nmi_enabled
  put_le16(old_block + 20, 0x123);   // htime
  put_le16(old_block + 22, 0x0AB);   // vtime
  old_block[24] = 0x80;              // nmi_flag
  old_block[25] = 5;                 // irq_flag
  old_block[26] = 1;                 // in_vblank (taken as it stands)
  old_block[27] = 6;                 // auto_joypad_enabled
  put_le16(old_block + 28, 0x777);   // auto_joypad_busy
  put_le16(old_block + 32, 0x4321);  // mul_div_result
  put_le16(old_block + 34, 0x8765);  // dividend
  put_le16(old_block + 36, 0x0F0E);  // quotient
  snes->hdma_off_beam = 1;
  snes->wrio_latch_bit = 1;
  snes->vtime_late_last = 77;
  v7.insert(v7.end(), old_block, old_block + sizeof(old_block));
  // Skips the current system block and takes work RAM, the 4-byte port address and the 7 bytes of
  // pad state, where version 7 ends.
  v7.insert(v7.end(), v10.begin() + block_at + SNES_BLOCK_SIZE,
            v10.begin() + block_at + SNES_BLOCK_SIZE + WRAM_SIZE + 4 + 7);
  snes_saveload_set_version(7);
  load_bytes(v7, [&](StateStream *s) { snes_saveload(snes, s); });
  snes_saveload_set_version(SNAPSHOT_VERSION);
  EXPECT_EQ(snes->hpos, 0x210);
  EXPECT_EQ(snes->vpos, 100);
  EXPECT_EQ(snes->apu_catchup_cycles, 12.5);
  EXPECT_EQ(snes->h_irq_enabled, 1);
  EXPECT_EQ(snes->v_irq_enabled, 2);
  EXPECT_EQ(snes->nmi_enabled, 3);
  EXPECT_EQ(snes->htime, 0x123);
  EXPECT_EQ(snes->vtime, 0x0AB);
  EXPECT_EQ(snes->nmi_flag, 0x80);
  EXPECT_EQ(snes->irq_flag, 5);
  EXPECT_EQ(snes->in_vblank, 1);
  EXPECT_EQ(snes->auto_joypad_enabled, 6);
  EXPECT_EQ(snes->auto_joypad_busy, 0x777);
  EXPECT_EQ(snes->mul_div_result, 0x4321);
  EXPECT_EQ(snes->dividend, 0x8765);
  EXPECT_EQ(snes->quotient, 0x0F0E);
  // Fields the older block lacks become 0.
  EXPECT_EQ(snes->irq_count, 0u);
  EXPECT_EQ(snes->mul_a, 0);
  EXPECT_EQ(snes->hdma_off_beam, 0);
  EXPECT_EQ(snes->wrio_latch_bit, 0);
  EXPECT_EQ(snes->vtime_late_last, 0u);
}
