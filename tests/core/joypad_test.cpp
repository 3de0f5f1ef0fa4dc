// Joypad serial reads, automatic read and multitap wiring.
#include <gtest/gtest.h>

#include "base/state_stream.h"
#include "core/joypad.h"
#include "tests/core/machine_fixture.h"

using namespace twk_test;

namespace {

// Joypad settings and state are reached through free functions that take no machine, so they
// outlive a test's ROM load. The fixture therefore clears both multitaps and resets the state on
// both sides of each test, and a test that wants a multitap switches it on itself and then resets.
class JoypadTest : public MachineTest {
 protected:
  void SetUp() override {
    load(lorom_image());
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
  }
  void TearDown() override {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
  }
  void strobe() {
    snes_writeReg(snes, 0x4016, 1);
    snes_writeReg(snes, 0x4016, 0);
  }
  u16 read_word(int port) {
    u16 w = 0;
    for (int i = 0; i < 16; i++) w |= u16((snes_readReg(snes, u16(0x4016 + port)) & 1) << i);
    return w;
  }
};

TEST_F(JoypadTest, SerialReadsAndSeventeenth) {
  snes->pad_input[0] = 0x0A05;
  snes->pad_input[1] = 0x0003;
  strobe();
  EXPECT_EQ(read_word(0), 0x0A05);
  EXPECT_EQ(read_word(1), 0x0003);
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);  // 17th and later read 1
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);
  // Port 0 has been read 18 times by now: the count stops at 16 instead of running on.
  EXPECT_EQ(snes->pad_read_count[0], 16);
  EXPECT_EQ(snes->pad_latch[0], 0x0A05);
}

TEST_F(JoypadTest, BothStrobeEdgesLatch) {
  snes->pad_input[0] = 0x0001;
  snes_writeReg(snes, 0x4016, 1);
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);  // strobe high: live B button
  snes->pad_input[0] = 0x0002;               // changed between the two writes
  snes_writeReg(snes, 0x4016, 0);
  EXPECT_EQ(read_word(0), 0x0002);
}

TEST_F(JoypadTest, MultitapWiringTable) {
  struct Case {
    const char *name;
    bool mt0, mt1;
    u8 wrio;
    int port;
    int seat_a, seat_b;  // -1: no second pad
  };
  // With a multitap, bit 6 of $4201 picks the seat pair on port 1 and bit 7 the pair on port 2:
  // high gives the first pair, low the second. Port 2's seats follow those of port 1, so they
  // start at 1, or at 4 behind a multitap. The last row sets bit 6 alone to show that port 2
  // ignores it.
  const Case cases[] = {
      {"none_p1", false, false, 0xC0, 0, 0, -1},  {"none_p2", false, false, 0xC0, 1, 1, -1},
      {"p1_high", true, false, 0x40, 0, 0, 1},    {"p1_low", true, false, 0x00, 0, 2, 3},
      {"p1_port2", true, false, 0x00, 1, 4, -1},  {"p2_port1", false, true, 0x00, 0, 0, -1},
      {"p2_high", false, true, 0x80, 1, 1, 2},    {"p2_low", false, true, 0x00, 1, 3, 4},
      {"both_p1_low", true, true, 0x00, 0, 2, 3}, {"both_p2_high", true, true, 0x80, 1, 4, 5},
      {"both_p2_low", true, true, 0x40, 1, 6, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    joypad_set_multitap(0, c.mt0);
    joypad_set_multitap(1, c.mt1);
    joypad_reset_state();
    for (int seat = 0; seat < 8; seat++) joypad_set_pad(seat, u16(0x100 + seat));
    // A port without a multitap takes its word from pad_input, so seats 0 and 1 get the same words
    // there as through joypad_set_pad.
    snes->pad_input[0] = 0x100;
    snes->pad_input[1] = 0x101;
    snes_writeReg(snes, 0x4201, c.wrio);
    strobe();
    u16 a = 0, b = 0;
    // One read carries a bit of both pads. For seats 2 and 3 (0x102 and 0x103) the first read is 2
    // and the second 3.
    for (int i = 0; i < 16; i++) {
      const u8 v = snes_readReg(snes, u16(0x4016 + c.port));
      a |= u16((v & 1) << i);
      b |= u16(((v >> 1) & 1) << i);
    }
    EXPECT_EQ(a, 0x100 + c.seat_a);
    EXPECT_EQ(b, c.seat_b < 0 ? 0 : 0x100 + c.seat_b);
    if (c.seat_b >= 0) {
      EXPECT_EQ(snes_readReg(snes, u16(0x4016 + c.port)), 3);  // 17th: both connected
      EXPECT_EQ(snes_readReg(snes, u16(0x4016 + c.port)), 3);
    }
  }
}

TEST_F(JoypadTest, MultitapStrobeAndConnectedFlags) {
  joypad_set_multitap(0, true);
  joypad_reset_state();
  EXPECT_EQ(joypad_player_count(), 5);
  joypad_set_connected(1, false);
  snes_writeReg(snes, 0x4201, 0x40);
  snes_writeReg(snes, 0x4016, 1);
  EXPECT_EQ(snes_readReg(snes, 0x4016), 2);  // strobed multitap port
  snes_writeReg(snes, 0x4016, 0);
  // Uses up the 16 data bits, so that the next read shows the connected flags: bit 0 for seat 0,
  // bit 1 for seat 1.
  for (int i = 0; i < 16; i++) snes_readReg(snes, 0x4016);
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);  // seat 1 unplugged
  // Switching the multitap off keeps the flags of seats 2-7 until the next reset.
  joypad_set_connected(4, false);
  joypad_set_multitap(0, false);
  EXPECT_FALSE(joypad_get_connected(4));
  EXPECT_EQ(joypad_player_count(), 2);
  // The reset sets the flags anew for the two seats now in use, so seat 1, unplugged above, is
  // connected again.
  joypad_reset_state();
  EXPECT_FALSE(joypad_get_connected(4));
  EXPECT_TRUE(joypad_get_connected(1));
}

TEST_F(JoypadTest, AutoReadRegisters) {
  EXPECT_EQ(snes_readReg(snes, 0x4218), 0);  // before the first automatic read
  snes->pad_input[0] = 0x0001 | 0x0100;      // B and A
  joypad_auto_read(snes);
  // The registers hold the word in reversed bit order: bits 0 and 8 of 0x0101 become bits 15 and
  // 7, giving 0x8080.
  EXPECT_EQ(snes_readReg(snes, 0x4219), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x4218), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x421C), 0);
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);  // serial continues with read 16
  EXPECT_EQ(joypad_auto_read_word(0x0001), 0x8000);
  EXPECT_EQ(joypad_auto_read_reg(0x0001, true), 0x80);
}

TEST_F(JoypadTest, AutoReadPort2MultitapFollowsSelectLine) {
  joypad_set_multitap(1, true);
  joypad_reset_state();
  // One distinct bit per seat, so each JOY word tells which seat it came from.
  for (int seat = 0; seat < 8; seat++) joypad_set_pad(seat, u16(1 << seat));
  snes_writeReg(snes, 0x4201, 0x80);
  joypad_auto_read(snes);
  EXPECT_EQ(g_jp.joy[1], joypad_auto_read_word(1 << 1));  // JOY2 seat 1
  EXPECT_EQ(g_jp.joy[3], joypad_auto_read_word(1 << 2));  // JOY4 seat 2
  snes_writeReg(snes, 0x4201, 0x00);
  joypad_auto_read(snes);
  EXPECT_EQ(g_jp.joy[1], joypad_auto_read_word(1 << 3));
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0x00);
}

// A loaded blob is taken as its bytes: flags, pad words and the padding
// byte are not rewritten.
TEST_F(JoypadTest, ALoadedBlobIsTakenAsItsBytes) {
  std::vector<u8> blob(JOYPAD_BLOB_SIZE);
  // The step of 3 gives flag bytes other than 0 and 1 and pad words wider than 12 bits, which any
  // clean-up on load would change.
  for (size_t i = 0; i < blob.size(); i++) blob[i] = u8(0xA0 + i * 3);
  StateStream in = state_stream_memory(blob.data(), blob.size(), false);
  joypad_saveload(&in);
  ASSERT_FALSE(in.failed);
  std::vector<u8> out(JOYPAD_BLOB_SIZE);
  StateStream back = state_stream_memory(out.data(), out.size(), true);
  joypad_saveload(&back);
  EXPECT_EQ(out, blob);
  joypad_reset_state();
}

TEST_F(JoypadTest, SeatRangeChecks) {
  joypad_set_pad(8, 0xFFF);
  joypad_set_pad(-1, 0xFFF);
  EXPECT_EQ(joypad_get_pad(8), 0);
  joypad_set_pad(2, 0xFFFF);
  // Pad words are cut to their low 12 bits.
  EXPECT_EQ(joypad_get_pad(2), 0xFFF);
  EXPECT_FALSE(joypad_get_connected(9));
  joypad_set_multitap(2, true);
  EXPECT_FALSE(joypad_get_multitap(2));
  EXPECT_EQ(joypad_read_port(snes, 2), 1);
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
}

}  // namespace
