// The S-DD1 on its own record: streams of every header type made by the test
// encoder decode to the original bytes through both byte sources; the tables
// and a hand-worked stream pin the decoder; registers, bank mapping, DMA
// interception, decompressing reads and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/state_stream.h"
#include "coprocessors/sdd1.h"
#include "tests/support/sdd1_encoder.h"

namespace {

using sdd1_test::encode;

// Data patterns a game's graphics and the worst case look like.
std::vector<u8> pattern(int kind, size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) {
    switch (kind) {
      case 0:
        v[i] = u8(rng());
        break;  // incompressible
      case 1:
        v[i] = 0;
        break;  // empty
      case 2:
        v[i] = 0xFF;
        break;  // solid
      case 3:
        v[i] = (rng() % 16 == 0) ? u8(rng()) : 0;
        break;  // sparse
      case 4:
        v[i] = u8((i / 2) % 8 < 4 ? 0x3C : 0xC3);
        break;  // tile stripes
      default:
        v[i] = u8(i * 37 ^ (i >> 3));
        break;  // gradient
    }
  }
  return v;
}

std::vector<u8> decode_buffer(const std::vector<u8> &stream, size_t n) {
  std::vector<u8> out(n ? n : 0x10000, 0xA5);
  sdd1_decompress(out.data(), stream.data(), u32(stream.size()), u16(n));
  return out;
}

TEST(Sdd1Decoder, EveryHeaderTypeRoundTrips) {
  const size_t lengths[] = {1, 2, 3, 17, 256, 1023, 4096};
  int cases = 0;
  for (int type = 0; type < 4; type++) {
    for (int ctx = 0; ctx < 4; ctx++) {
      const u8 header = u8(type << 6 | ctx << 4);
      for (int kind = 0; kind < 6; kind++) {
        for (size_t n : lengths) {
          const std::vector<u8> data = pattern(kind, n, u32(header * 131 + kind * 7 + n));
          const std::vector<u8> stream = encode(data, header);
          ASSERT_EQ(decode_buffer(stream, n), data)
              << "header " << std::hex << int(header) << std::dec << " pattern " << kind
              << " length " << n;
          cases++;
        }
      }
    }
  }
  EXPECT_EQ(cases, 16 * 6 * 7);
}

TEST(Sdd1Decoder, LengthZeroIs65536Bytes) {
  for (u8 header : {u8(0x00), u8(0xD0)}) {
    const std::vector<u8> data = pattern(3, 0x10000, header);
    EXPECT_EQ(decode_buffer(encode(data, header), 0), data);
  }
}

TEST(Sdd1Decoder, CompressesWhatIsRegular) {
  // Not a property the decoder needs, but a check that the encoder's runs are
  // the scheme's: a blank screen is a few bytes.
  EXPECT_LT(encode(std::vector<u8>(4096, 0), 0x00).size(), 64u);
}

TEST(Sdd1Decoder, Tables) {
  const u8 first[9] = {0, 0, 1, 0, 3, 1, 2, 0, 7};
  for (int i = 0; i < 9; i++) EXPECT_EQ(run_count_table[i], first[i]) << i;
  EXPECT_EQ(run_count_table[0x80], 127);
  EXPECT_EQ(run_count_table[0xFF], 0);
  for (u32 i = 1; i < 256; i++) {
    u32 n = 0;
    while ((i >> (n + 1)) != 0) n++;
    EXPECT_EQ(run_count_table[i], sdd1_test::run_length_of(n, i & ((1u << n) - 1))) << i;
  }
  for (int s = 0; s < 33; s++) {
    EXPECT_EQ(evolution_table[s].code_num, sdd1_test::kEvolution[s].order) << s;
    EXPECT_EQ(evolution_table[s].next_mps, sdd1_test::kEvolution[s].next_mps) << s;
    EXPECT_EQ(evolution_table[s].next_lps, sdd1_test::kEvolution[s].next_lps) << s;
  }
  EXPECT_EQ(evolution_table[24].next_mps, 24);
  EXPECT_EQ(evolution_table[0].next_mps, 25);
  EXPECT_EQ(evolution_table[0].next_lps, 25);
}

// Worked by hand, type $C0 with context bits 0: bits of byte 0 come from
// planes 0-7, contexts 0 and 16 in turn.
//  plane 0, ctx 0, state 0 (order 0): codeword '1' (header bit 3): LPS -> 1;
//           MPS of ctx 0 becomes 1, state 25.
//  plane 1, ctx 16, state 0: '0' -> MPS 0; state 25.
//  plane 2, ctx 0, state 25 (order 0): '0' -> MPS, 1; state 26.
//  plane 3, ctx 16, state 25: '0' -> 0; state 26.
//  plane 4, ctx 0, state 26 (order 1): '0' from byte 1 -> run of 2 MPS: 1.
//  plane 5, ctx 16, state 26 (order 1): rest of that run: 0; run ends, state 27.
//  plane 6, ctx 0, state 26 (order 1): new run of 2: 1.
//  plane 7, ctx 16, state 27 (order 2): run of 4: 0.
TEST(Sdd1Decoder, HandWorkedStream) {
  const std::vector<u8> stream = {0xC8, 0x00, 0x00, 0x00};
  EXPECT_EQ(decode_buffer(stream, 1)[0], 0x55);
  // The same nibble with the first codeword '0' leaves every bit 0.
  EXPECT_EQ(decode_buffer({0xC0, 0x00, 0x00, 0x00}, 4), std::vector<u8>(4, 0x00));
}

TEST(Sdd1Decoder, OddLengthEndsWithAFirstOfPairByte) {
  const std::vector<u8> data = {0x12, 0x34, 0x56};
  std::vector<u8> out(4, 0xEE);
  const std::vector<u8> stream = encode(data, 0x00);
  sdd1_decompress(out.data(), stream.data(), u32(stream.size()), 3);
  EXPECT_EQ(out, (std::vector<u8>{0x12, 0x34, 0x56, 0xEE}));
}

TEST(Sdd1Decoder, ShortBufferReadsAsZeros) {
  // A stream cut short decodes on zeros instead of reading past its end.
  const std::vector<u8> data = pattern(0, 512, 9);
  std::vector<u8> stream = encode(data, 0x10);
  stream.resize(8);
  std::vector<u8> out(512);
  sdd1_decompress(out.data(), stream.data(), u32(stream.size()), 512);
  EXPECT_NE(out, data);
}

// ---------------------------------------------------------------------------
// The chip.

constexpr u32 ROM_SIZE = 0x400000;

class Sdd1Test : public ::testing::Test {
 protected:
  std::vector<u8> rom = std::vector<u8>(ROM_SIZE);
  Sdd1 *sdd1 = nullptr;

  void SetUp() override {
    for (u32 i = 0; i < ROM_SIZE; i++) rom[i] = u8(i ^ (i >> 8) ^ (i >> 16) * 3);
    sdd1 = sdd1_create(rom.data(), ROM_SIZE, nullptr, 0);
    ASSERT_NE(sdd1, nullptr);
    sdd1_reset(sdd1);
  }
  void TearDown() override { sdd1_destroy(sdd1); }

  void place(u32 rom_offset, const std::vector<u8> &bytes) {
    std::memcpy(rom.data() + rom_offset, bytes.data(), bytes.size());
  }
  void channel_regs(int ch, u32 source, u16 size) {
    const u16 base = u16(0x4300 | ch << 4);
    sdd1_dma_channel_write(sdd1, base + 2, u8(source));
    sdd1_dma_channel_write(sdd1, base + 3, u8(source >> 8));
    sdd1_dma_channel_write(sdd1, base + 4, u8(source >> 16));
    sdd1_dma_channel_write(sdd1, base + 5, u8(size));
    sdd1_dma_channel_write(sdd1, base + 6, u8(size >> 8));
  }
  std::vector<u8> dma_take(u8 ch, size_t n) {
    std::vector<u8> out;
    for (size_t i = 0; i < n && sdd1_dma_active(sdd1, ch); i++)
      out.push_back(sdd1_dma_get_byte(sdd1, ch));
    return out;
  }
};

TEST_F(Sdd1Test, RegistersAndBankMapping) {
  for (u32 r = 0; r < 4; r++) {
    const u32 addr = 0xC00000 + (r << 20);
    EXPECT_EQ(sdd1_mmc_offset(sdd1, addr), i64(r) << 20) << r;
    EXPECT_EQ(sdd1_mmc_read(sdd1, addr + 0x1234), rom[(r << 20) + 0x1234]);
  }
  sdd1_write(sdd1, 0x4804, 0xFF);
  EXPECT_EQ(sdd1_read(sdd1, 4), 0x8F);
  EXPECT_EQ(sdd1_mmc_offset(sdd1, 0xC00000), -1) << "15 MiB lies beyond a 4 MiB ROM";
  EXPECT_EQ(sdd1_mmc_read(sdd1, 0xC00000), 0);
  sdd1_write(sdd1, 0x4804, 0x02);
  EXPECT_EQ(sdd1_mmc_offset(sdd1, 0xCABCDE), 0x2ABCDE);
  // Registers 2, 3 and 8-15 read 0; writes with bit 3 set are ignored.
  sdd1_write(sdd1, 0x4800, 0x11);
  sdd1_write(sdd1, 0x4801, 0x22);
  sdd1_write(sdd1, 0x480C, 0x55);
  EXPECT_EQ(sdd1_read(sdd1, 0), 0x11);
  EXPECT_EQ(sdd1_read(sdd1, 1), 0x22);
  EXPECT_EQ(sdd1_read(sdd1, 2), 0);
  EXPECT_EQ(sdd1_read(sdd1, 4), 0x02);
  EXPECT_EQ(sdd1_read(sdd1, 9), 0);
  // The LoROM window: $20-$3F and $A0-$BF show the first MiB when bit 7 of
  // $4805 (banks below $80) or $4807 is set.
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0x20, 0x8000), 0x100000);
  sdd1_write(sdd1, 0x4805, 0x81);
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0x20, 0x8000),
            sdd1_lorom_window_offset(sdd1, 0x00, 0x8000));
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0xA0, 0x8000), 0x100000);
  sdd1_write(sdd1, 0x4807, 0x80);
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0xA0, 0x8123), 0x000123);
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0x00, 0x7FFF), -1);
  EXPECT_EQ(sdd1_lorom_window_offset(sdd1, 0x40, 0x8000), -1);
}

TEST_F(Sdd1Test, DmaInterception) {
  const std::vector<u8> data = pattern(4, 0x800, 1);
  place(0x150000, encode(data, 0x40));
  // Only $4800: not intercepted.
  sdd1_write(sdd1, 0x4800, 0x04);
  sdd1_dma_init(sdd1, 2, 0xD50000, 0x800);
  EXPECT_FALSE(sdd1_dma_active(sdd1, 2));
  // Both: the channel takes decompressed bytes and drops its $4801 bit.
  sdd1_write(sdd1, 0x4801, 0x04);
  sdd1_dma_init(sdd1, 2, 0xD50000, 0x800);
  EXPECT_TRUE(sdd1_dma_active(sdd1, 2));
  EXPECT_EQ(sdd1_dma_src_addr(sdd1, 2), 0xD50000u);
  EXPECT_EQ(dma_take(2, 0x1000), data);
  EXPECT_FALSE(sdd1_dma_active(sdd1, 2));
  EXPECT_EQ(sdd1_read(sdd1, 1), 0x00);
  // A transfer in two halves continues the stream where the first stopped.
  sdd1_write(sdd1, 0x4801, 0x04);
  sdd1_dma_init(sdd1, 2, 0xD50000, 0x800);
  EXPECT_EQ(dma_take(2, 0x400), std::vector<u8>(data.begin(), data.begin() + 0x400));
  EXPECT_EQ(dma_take(2, 0x400), std::vector<u8>(data.begin() + 0x400, data.end()));
  // Size 0: 65,536 bytes.
  const std::vector<u8> big = pattern(5, 0x10000, 2);
  place(0x200000, encode(big, 0x90));
  sdd1_write(sdd1, 0x4800, 0x80);
  sdd1_write(sdd1, 0x4801, 0x80);
  sdd1_dma_init(sdd1, 7, 0xE00000, 0);
  EXPECT_EQ(dma_take(7, 0x20000), big);
  EXPECT_EQ(sdd1_read(sdd1, 1), 0x00);
  // Channels above 7 and a missing ROM arm nothing.
  sdd1_dma_init(sdd1, 8, 0xE00000, 4);
  EXPECT_FALSE(sdd1_dma_active(sdd1, 8));
  EXPECT_EQ(sdd1_dma_get_byte(sdd1, 8), 0);
}

TEST_F(Sdd1Test, DecompressingReads) {
  const std::vector<u8> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
  place(0x030000, encode(data, 0x20));
  channel_regs(3, 0xC30000, 4);
  sdd1_write(sdd1, 0x4800, 0x08);
  sdd1_write(sdd1, 0x4801, 0x08);
  u8 v = 0;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(sdd1_cpu_read(sdd1, 0xC30000, &v)) << i;
    EXPECT_EQ(v, data[size_t(i)]);
  }
  EXPECT_EQ(sdd1_read(sdd1, 1), 0x00) << "the last byte drops the channel";
  EXPECT_FALSE(sdd1_cpu_read(sdd1, 0xC30000, &v)) << "a fifth read is the plain ROM byte";
  // Other addresses never answer; clearing $4801 drops a half-read buffer and
  // setting it again decodes from the start.
  sdd1_write(sdd1, 0x4801, 0x08);
  EXPECT_FALSE(sdd1_cpu_read(sdd1, 0xC30001, &v));
  ASSERT_TRUE(sdd1_cpu_read(sdd1, 0xC30000, &v));
  EXPECT_EQ(v, 0xDE);
  sdd1_write(sdd1, 0x4801, 0x00);
  EXPECT_EQ(sdd1->read_channels[3].buffer, nullptr);
  sdd1_write(sdd1, 0x4801, 0x08);
  ASSERT_TRUE(sdd1_cpu_read(sdd1, 0xC30000, &v));
  EXPECT_EQ(v, 0xDE);
  // Only writes of $43x2-$43x6 reach the table.
  sdd1_dma_channel_write(sdd1, 0x4332, 0x99);
  sdd1_dma_channel_write(sdd1, 0x4230, 0x77);
  EXPECT_EQ(sdd1->read_channels[3].source, 0xC30099u);
}

TEST_F(Sdd1Test, TestEntriesDecodeFromRom) {
  const std::vector<u8> data = pattern(3, 300, 4);
  place(0x010000, encode(data, 0xF0));
  std::vector<u8> out(1000, 0);
  EXPECT_EQ(sdd1_decompress_to_buf(sdd1, 0xC10000, 300, out.data(), u32(out.size())), 300u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(sdd1_test_decompress(sdd1, 0xC10000, 5000, out.data(), 300), 300u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(sdd1_decompress_to_buf(sdd1, 0xC10000, 0, out.data(), 10), 0u);
  sdd1_write(sdd1, 0x4804, 0x0F);
  EXPECT_EQ(sdd1_test_decompress(sdd1, 0xC10000, 10, out.data(), 10), 0u);
}

TEST_F(Sdd1Test, SnapshotBlock) {
  sdd1_write(sdd1, 0x4800, 0x81);
  sdd1_write(sdd1, 0x4801, 0x01);
  sdd1_write(sdd1, 0x4806, 0x05);
  sdd1_dma_init(sdd1, 0, 0xC12345, 100);
  StateStream m = state_stream_memory(nullptr, 0, true);
  sdd1_saveload(sdd1, &m);
  ASSERT_EQ(m.position, SDD1_STATE_BYTES);
  std::vector<u8> block(SDD1_STATE_BYTES);
  StateStream s = state_stream_memory(block.data(), block.size(), true);
  sdd1_saveload(sdd1, &s);
  EXPECT_EQ(block[0], 0x81);
  EXPECT_EQ(block[4], 0x05);
  EXPECT_EQ(block[6], 1);  // channel 0 armed
  EXPECT_EQ(block[7], 0x45);

  Sdd1 *other = sdd1_create(rom.data(), ROM_SIZE, nullptr, 0);
  StateStream l = state_stream_memory(block.data(), block.size(), false);
  sdd1_saveload(other, &l);
  EXPECT_FALSE(l.failed);
  EXPECT_EQ(sdd1_read(other, 6), 0x05);
  EXPECT_TRUE(sdd1_dma_active(other, 0));
  EXPECT_EQ(other->read_channels[0].active, 1);
  std::vector<u8> again(SDD1_STATE_BYTES);
  StateStream s2 = state_stream_memory(again.data(), again.size(), true);
  sdd1_saveload(other, &s2);
  EXPECT_EQ(again, block);
  sdd1_destroy(other);

  // Values the chip's writes never give index nothing and bound no loop: they
  // load as saved and save back byte for byte, and the chip maps and decodes
  // as it does from the clean block.
  auto load = [&](std::vector<u8> bytes) {
    Sdd1 *loaded = sdd1_create(rom.data(), ROM_SIZE, nullptr, 0);
    StateStream in = state_stream_memory(bytes.data(), bytes.size(), false);
    sdd1_saveload(loaded, &in);
    EXPECT_FALSE(in.failed);
    return loaded;
  };
  Sdd1 *clean = load(block);
  const u8 first_byte = sdd1_dma_get_byte(clean, 0);
  sdd1_destroy(clean);
  const std::pair<size_t, u8> damages[] = {
      {2, 0x70},            // bank register bits 4-6
      {6, 2},               // armed
      {6 + 4, 1},           // source beyond 24 bits
      {6 + 8, 0xFF},        // stream beyond 24 bits
      {6 + 12, 2},          // remaining above 65,536
      {6 + 13, 2},          // decompressed
      {6 + 14 * 7 + 8, 1},  // stream of channel 7 beyond 24 bits
  };
  for (const auto &[offset, value] : damages) {
    SCOPED_TRACE(offset);
    std::vector<u8> bad = block;
    bad[offset] = value;
    Sdd1 *loaded = load(bad);
    std::vector<u8> out(SDD1_STATE_BYTES);
    StateStream back = state_stream_memory(out.data(), out.size(), true);
    sdd1_saveload(loaded, &back);
    EXPECT_EQ(out, bad);
    EXPECT_EQ(sdd1_mmc_offset(loaded, 0xC12345), 0x012345);
    if (offset != 6 + 13) {
      EXPECT_EQ(sdd1_dma_get_byte(loaded, 0), first_byte);
    }
    sdd1_destroy(loaded);
  }
}

TEST(Sdd1NullRecord, EveryCallIsANoOp) {
  u8 v = 0;
  EXPECT_EQ(sdd1_read(nullptr, 0), 0);
  sdd1_write(nullptr, 0x4800, 1);
  EXPECT_EQ(sdd1_mmc_read(nullptr, 0xC00000), 0);
  EXPECT_EQ(sdd1_mmc_offset(nullptr, 0xC00000), -1);
  EXPECT_EQ(sdd1_lorom_window_offset(nullptr, 0, 0x8000), -1);
  EXPECT_FALSE(sdd1_cpu_read(nullptr, 0xC00000, &v));
  EXPECT_FALSE(sdd1_dma_active(nullptr, 0));
  EXPECT_EQ(sdd1_dma_get_byte(nullptr, 0), 0);
  // Without ROM: nothing maps and nothing arms.
  Sdd1 *bare = sdd1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(bare, nullptr);
  sdd1_write(bare, 0x4800, 1);
  sdd1_write(bare, 0x4801, 1);
  sdd1_dma_init(bare, 0, 0xC00000, 4);
  EXPECT_FALSE(sdd1_dma_active(bare, 0));
  EXPECT_EQ(sdd1_mmc_offset(bare, 0xC00000), -1);
  sdd1_destroy(bare);
}

}  // namespace
