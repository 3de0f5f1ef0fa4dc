/*
 * Checks that one field-by-field routine can measure, save, load and dry-run a record, with the
 * stream it is handed deciding which. A writing stream without a buffer only counts, so its final
 * position sizes the buffer for the real save, and a reading stream over the same bytes then
 * restores the fields. Errors collect in the stream's failed flag, which callers test once after
 * the whole record instead of after each field. The remaining tests cover looking ahead, direct
 * access to the buffer, recording a field's position, and the same round trip through a stdio
 * file.
 */
#include "base/state_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Sample {
  u32 a = 0;
  u16 b = 0;
  u8 c[3] = {};
};

// The call order is the stored layout: a at offset 0, b at 4, c at 6, 9 bytes in all with no
// struct padding. The record is taken by non-const reference because a loading stream writes into
// it.
void sample_saveload(Sample &v, StateStream *s) {
  state_sli(s, v.a);
  state_sli(s, v.b);
  s->transfer(s, v.c, sizeof v.c);
}

TEST(StateStream, MeasureSaveLoadRoundTrip) {
  Sample in{0x11223344, 0xBEEF, {1, 2, 3}};
  StateStream measure = state_stream_memory(nullptr, 0, true);
  sample_saveload(in, &measure);
  ASSERT_FALSE(measure.failed);
  ASSERT_EQ(measure.position, 9u);

  std::vector<u8> buf(measure.position);
  StateStream save = state_stream_memory(buf.data(), buf.size(), true);
  sample_saveload(in, &save);
  ASSERT_FALSE(save.failed);
  EXPECT_EQ(buf[0], 0x44);  // little-endian

  Sample out;
  StateStream load = state_stream_memory(buf.data(), buf.size(), false);
  sample_saveload(out, &load);
  ASSERT_FALSE(load.failed);
  EXPECT_EQ(out.a, in.a);
  EXPECT_EQ(out.b, in.b);
  EXPECT_EQ(out.c[2], 3);
}

TEST(StateStream, ShortBufferFailsAndStaysFailed) {
  u8 buf[5] = {};
  Sample out;
  StateStream load = state_stream_memory(buf, sizeof buf, false);
  // Of the 5 bytes, a takes 4; b needs 2 with only 1 left, so the stream fails there and c moves
  // nothing.
  sample_saveload(out, &load);
  EXPECT_TRUE(load.failed);
  EXPECT_EQ(load.position, 4u);  // the u32 fit, the rest was ignored
}

TEST(StateStream, LoadingWithoutBufferFails) {
  Sample out;
  StateStream load = state_stream_memory(nullptr, 0, false);
  sample_saveload(out, &load);
  EXPECT_TRUE(load.failed);
}

TEST(StateStream, DryRunMovesNoBytes) {
  u8 buf[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  Sample out;
  StateStream check = state_stream_check(buf, sizeof buf);
  sample_saveload(out, &check);
  EXPECT_FALSE(check.failed);
  EXPECT_EQ(out.a, 0u);
  // One byte short: a and b use 6 of the 8, leaving 2 for the 3 bytes of c.
  StateStream short_check = state_stream_check(buf, 8);
  sample_saveload(out, &short_check);
  EXPECT_TRUE(short_check.failed);
}

TEST(StateStream, PeekDoesNotMoveAndRespectsBounds) {
  u8 buf[6] = {'P', 'P', 'U', '0', 1, 2};
  StateStream load = state_stream_memory(buf, sizeof buf, false);
  u8 tag[4];
  ASSERT_TRUE(load.peek(&load, 0, tag, 4));
  EXPECT_EQ(tag[3], '0');
  EXPECT_EQ(load.position, 0u);
  // Four bytes from offset 4 would end at 8, past the 6 in the buffer.
  EXPECT_FALSE(load.peek(&load, 4, tag, 4));
  EXPECT_EQ(RtlStateBytesRemaining(&load), 6);
}

// Blocks read and written in place: only a memory stream of the right
// direction with room gives a place; every other form says to transfer.
TEST(StateStream, ViewAndReserveOnlyInMemoryWithRoom) {
  std::vector<u8> buf = {1, 2, 3, 4, 5, 6};
  StateStream load = state_stream_memory(buf.data(), buf.size(), false);
  u8 first[2];
  load.transfer(&load, first, 2);
  EXPECT_EQ(state_stream_view(&load, 4), buf.data() + 2);
  EXPECT_EQ(load.position, 2u);  // a view does not move the stream
  EXPECT_EQ(state_stream_view(&load, 5), nullptr);
  EXPECT_EQ(state_stream_reserve(&load, 1), nullptr);

  StateStream save = state_stream_memory(buf.data(), buf.size(), true);
  save.transfer(&save, first, 2);
  // Unlike a view, a reservation advances the stream, here from 2 to 5, so the caller must fill
  // those bytes itself. A refused one leaves the position alone.
  u8 *at = state_stream_reserve(&save, 3);
  ASSERT_EQ(at, buf.data() + 2);
  EXPECT_EQ(save.position, 5u);
  EXPECT_EQ(state_stream_reserve(&save, 2), nullptr);  // one byte left
  EXPECT_EQ(save.position, 5u);
  EXPECT_EQ(state_stream_view(&save, 1), nullptr);

  StateStream measure = state_stream_memory(nullptr, 0, true);
  EXPECT_EQ(state_stream_reserve(&measure, 1), nullptr);
  StateStream check = state_stream_check(buf.data(), buf.size());
  EXPECT_EQ(state_stream_view(&check, 1), nullptr);
  StateStream failed = state_stream_memory(buf.data(), buf.size(), false);
  // Six bytes are available and the direction is right, so only the flag can cause the refusal.
  failed.failed = 1;
  EXPECT_EQ(state_stream_view(&failed, 1), nullptr);
}

TEST(StateStream, CaptureRecordsPositionOfOneBuffer) {
  Sample in{1, 2, {3, 4, 5}};
  u64 where = 0;
  StateStream measure = state_stream_memory(nullptr, 0, true);
  // The routine takes the record by reference, so the address given here is the very one it later
  // passes to transfer for c, after 4 + 2 bytes.
  measure.capture_buf = in.c;
  measure.capture_len = sizeof in.c;
  measure.capture_out = &where;
  sample_saveload(in, &measure);
  EXPECT_EQ(where, 6u);
}

TEST(StateStream, FileFormRoundTripAndShortRead) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  Sample in{7, 8, {9, 10, 11}};
  StateStream save = state_stream_file(f, true);
  sample_saveload(in, &save);
  ASSERT_FALSE(save.failed);
  // C requires a reposition between writing and reading the same FILE, and the load has to start
  // at the first byte.
  rewind(f);
  StateStream load = state_stream_file(f, false);
  EXPECT_EQ(RtlStateBytesRemaining(&load), 9);
  Sample out;
  sample_saveload(out, &load);
  EXPECT_FALSE(load.failed);
  EXPECT_EQ(out.c[1], 10);
  sample_saveload(out, &load);  // past the end
  EXPECT_TRUE(load.failed);
  fclose(f);
}

}  // namespace
