/*
 * Moves rows from one producer thread to a second thread that appends them to numbered files.
 * Write copies a four-byte length and the row into a ring, then publishes write_pos; writer_main
 * copies them out, publishes read_pos and writes to the current segment, opening the next once the
 * limit is reached. An error latched on either side makes Write refuse further rows. Close must be
 * the last call, since it joins the thread and frees the writer.
 */
#include "features/trace_writer.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "features/byte_ring.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

namespace {

enum : u32 { kErrNone = 0, kErrQueueFull = 1, kErrRow = 2, kErrFile = 3 };

const char *const kErrorText[4] = {nullptr, "disk writer fell behind; bounded queue full",
                                   "diagnostic row exceeds its bounded buffer",
                                   "cannot write diagnostic file"};

constexpr u32 kRingMask = SNES_TRACE_RING_BYTES - 1;
// A segment's stdio buffer.
constexpr size_t kSegmentBufferBytes = 64 * 1024;
// Masking wraps a position correctly only when the ring size is a power of two.
static_assert((SNES_TRACE_RING_BYTES & kRingMask) == 0);

using Clock = std::chrono::steady_clock;

}  // namespace

struct SnesTraceWriter {
  std::thread thread;
  std::atomic<u32> stop{0};
  std::atomic<u32> error{0};
  // Byte offsets into the ring, already wrapped. Only the writer thread stores read_pos and only
  // the producer stores write_pos; equal values mean an empty ring.
  std::atomic<u32> read_pos{0};
  std::atomic<u32> write_pos{0};
  u32 producer_pos = 0;
  char base_path[2048] = {};
  std::string header;
  u64 segment_limit = 0;
  u32 segments_kept = 0;
  u8 ring[SNES_TRACE_RING_BYTES];

  // Writer-thread state.
  u8 row[SNES_TRACE_ROW_MAX];
  FILE *segment = nullptr;
  u32 segment_number = 0;
  u64 segment_size = 0;
  // The segment's own buffer: stdio takes a size only with its buffer.
  char segment_buffer[kSegmentBufferBytes];
};

namespace {

void segment_name(const SnesTraceWriter *w, u32 k, char *out, size_t size) {
  snprintf(out, size, "%s-%03u.csv", w->base_path, k);
}

// Deletes the segment that falls out of the window before opening the new one: with 3 kept,
// opening 4 removes 001 and leaves 002 to 004. A file already gone is no error. The segment fields
// change only when everything succeeded.
bool open_segment(SnesTraceWriter *w, u32 k) {
  char path[2100];
  if (k > w->segments_kept) {
    segment_name(w, k - w->segments_kept, path, sizeof path);
    if (remove(path) != 0 && errno != ENOENT) return false;
  }
  segment_name(w, k, path, sizeof path);
  // A regular file only, opened without waiting: a pipe at the name would
  // hold the thread, and the close that waits for it, for good.
  FILE *f = rtl_open_regular_for_writing(path, "wb");
  if (!f) return false;
  // setvbuf has to come before the first write. The buffer is part of the writer, so the file must
  // be closed before the writer is freed; Close joins the thread first.
  setvbuf(f, w->segment_buffer, _IOFBF, sizeof w->segment_buffer);
  if (!w->header.empty() && fwrite(w->header.data(), 1, w->header.size(), f) != w->header.size()) {
    fclose(f);
    return false;
  }
  w->segment = f;
  w->segment_number = k;
  w->segment_size = w->header.size();
  return true;
}

// Creates one level only and ignores mkdir's result: the folder may well exist already, and a real
// failure shows when open_segment cannot open its file.
void make_parent_dir(const char *base) {
  const char *slash = strrchr(base, '/');
  const char *back = strrchr(base, '\\');
  if (back > slash) slash = back;
  if (!slash || slash == base) return;
  std::string dir(base, size_t(slash - base));
  mkdir(dir.c_str(), 0777);
}

void writer_main(SnesTraceWriter *w) {
  // "snes-trace-writer" cut to the 15 characters a Linux thread name holds.
  pthread_setname_np(pthread_self(), "snes-trace-writ");
  make_parent_dir(w->base_path);
  if (!open_segment(w, 1)) {
    error_latch(w->error, kErrFile);
    return;
  }
  u8 *const row = w->row;
  auto last_flush = Clock::now();
  bool unflushed = false;
  for (;;) {
    u32 rd = w->read_pos.load(std::memory_order_relaxed);
    bool leave = false;
    // This acquire load pairs with the release store in SnesTraceWriterWrite, so a row's bytes are
    // visible before the position that covers them.
    while (rd != w->write_pos.load(std::memory_order_acquire)) {
      u8 len_bytes[4];
      byte_ring_copy_out(w->ring, SNES_TRACE_RING_BYTES, rd, len_bytes, 4);
      const u32 len = get_le32(len_bytes);
      if (len == 0 || len > SNES_TRACE_ROW_MAX) {
        error_latch(w->error, kErrRow);
        leave = true;
        break;
      }
      byte_ring_copy_out(w->ring, SNES_TRACE_RING_BYTES, (rd + 4) & kRingMask, row, len);
      rd = (rd + 4 + len) & kRingMask;
      // Published once the row is copied out, before the slow disk write, so that the producer
      // gets the space back early.
      w->read_pos.store(rd, std::memory_order_release);
      // Checked before the write, so a row is never split and a segment may pass its limit by part
      // of one row: with limit 1000 and size 990, a 50-byte row still goes in and the next row
      // starts a new file.
      if (w->segment_size >= w->segment_limit) {
        const bool closed = fclose(w->segment) == 0;
        w->segment = nullptr;
        if (!closed || !open_segment(w, w->segment_number + 1)) {
          error_latch(w->error, kErrFile);
          return;
        }
      }
      if (fwrite(row, 1, len, w->segment) != len) {
        error_latch(w->error, kErrFile);
        fclose(w->segment);
        w->segment = nullptr;
        return;
      }
      w->segment_size += len;
      unflushed = true;
      if (Clock::now() - last_flush >= std::chrono::milliseconds(1000)) {
        if (fflush(w->segment) != 0) {
          error_latch(w->error, kErrFile);
          leave = true;
          break;
        }
        last_flush = Clock::now();
        unflushed = false;
      }
    }
    if (leave) break;
    // An error latched by the producer, such as a full queue, also ends the thread, but only after
    // the ring is drained.
    if (w->stop.load(std::memory_order_acquire) || w->error.load(std::memory_order_acquire)) {
      // Rows published before the stop are all drained by now.
      if (w->read_pos.load() == w->write_pos.load(std::memory_order_acquire)) break;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Covers the time when rows stop coming, as the flush check in the inner loop runs only after
    // a row.
    if (unflushed && Clock::now() - last_flush >= std::chrono::milliseconds(1000)) {
      if (fflush(w->segment) != 0) {
        error_latch(w->error, kErrFile);
        break;
      }
      last_flush = Clock::now();
      unflushed = false;
    }
  }
  if (w->segment && fclose(w->segment) != 0) error_latch(w->error, kErrFile);
  w->segment = nullptr;
}

}  // namespace

SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header,
                                     u64 segment_limit_bytes, u32 segments_kept) {
  if (!base_path || !header || segment_limit_bytes == 0 || segments_kept == 0) return nullptr;
  if (strlen(base_path) >= sizeof(SnesTraceWriter::base_path)) return nullptr;
  SnesTraceWriter *w = new (std::nothrow) SnesTraceWriter;
  if (!w) return nullptr;
  snprintf(w->base_path, sizeof w->base_path, "%s", base_path);
  try {
    w->header = header;
    w->segment_limit = segment_limit_bytes;
    w->segments_kept = segments_kept;
    // Started last, because the thread reads the path, header and limits without any lock.
    w->thread = std::thread(writer_main, w);
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

int SnesTraceWriterWrite(SnesTraceWriter *w, const void *row, u32 length) {
  if (!w) return 0;
  if (w->error.load(std::memory_order_relaxed) || w->stop.load(std::memory_order_relaxed)) return 0;
  if (!row || length == 0 || length > SNES_TRACE_ROW_MAX) {
    error_latch(w->error, kErrRow);
    return 0;
  }
  const u32 rd = w->read_pos.load(std::memory_order_acquire);
  // One byte always stays free, so that a full ring differs from an empty one: with both positions
  // equal, room is 4,194,303.
  const u32 room = (rd - w->producer_pos - 1) & kRingMask;
  if (room < length + 4) {
    error_latch(w->error, kErrQueueFull);
    return 0;
  }
  const u8 len_bytes[4] = {u8(length), u8(length >> 8), u8(length >> 16), u8(length >> 24)};
  byte_ring_copy_in(w->ring, SNES_TRACE_RING_BYTES, w->producer_pos, len_bytes, 4);
  byte_ring_copy_in(w->ring, SNES_TRACE_RING_BYTES, (w->producer_pos + 4) & kRingMask, row, length);
  w->producer_pos = (w->producer_pos + 4 + length) & kRingMask;
  w->write_pos.store(w->producer_pos, std::memory_order_release);
  return 1;
}

const char *SnesTraceWriterError(const SnesTraceWriter *w) {
  if (!w) return nullptr;
  const u32 e = w->error.load();
  return e < 4 ? kErrorText[e] : nullptr;
}

const char *SnesTraceWriterClose(SnesTraceWriter *w) {
  if (!w) return nullptr;
  w->stop.store(1, std::memory_order_release);
  if (w->thread.joinable()) w->thread.join();
  const char *text = SnesTraceWriterError(w);
  delete w;
  return text;
}
