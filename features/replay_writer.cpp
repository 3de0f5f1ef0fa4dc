/*
 * Moves replay output from the calling thread to a writer thread, so that the caller does not wait
 * for the disk. Each public call checks its arguments, then enqueue copies a header and payload
 * into a ring; writer_main takes the commands out in order and execute carries them out on the
 * open files. The threads share the ring, its two positions and the stop and error flags. Once an
 * error is set, further calls return 0. Begin must come before the snapshots, lines and frames of
 * a replay, and Destroy joins the thread before reporting the error.
 */
#include "features/replay_writer.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/fnv1a.h"
#include "features/byte_ring.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

enum : u32 { kErrNone = 0, kErrQueueFull = 1, kErrCommand = 2, kErrFile = 3 };
// Indexed by the error codes above, so both lists must keep the same order.
const char *const kErrorText[4] = {nullptr, "replay disk writer fell behind; bounded queue full",
                                   "invalid or oversized replay write", "replay file write failed"};

enum : u32 { kBegin = 0, kSnapshot = 1, kLine = 2, kFrame = 3, kRemove = 4, kEnd = 5 };

// Replaces a modulo, which works only while the ring size is a power of two.
constexpr u32 kRingMask = SNES_REPLAY_RING_BYTES - 1;
constexpr u32 kHeaderBytes = 28;
constexpr u32 kPayloadLimit = 16777215;  // length + header, at most

// Begin payload layout.
constexpr size_t kBeginPath = 0, kBeginPathSize = 1280;
constexpr size_t kBeginHeader = 1280, kBeginHeaderSize = 512;
constexpr size_t kBeginConfig = 1792, kBeginConfigSize = 1200;
constexpr size_t kBeginMods = 2992, kBeginModsSize = 1200;
constexpr size_t kBeginText = 4192, kBeginTextSize = 16384;
// The offsets are running sums: 1280 + 512 = 1792, + 1200 = 2992, + 1200 = 4192, + 16384 = 20576.
// Resizing one field moves all that follow it.
constexpr size_t kBeginSize = 20576;
static_assert(kBeginText + kBeginTextSize == kBeginSize);
constexpr size_t kRemovePathMax = 1400;
// The replay file's and the ".sav" file's stdio buffers.
constexpr size_t kFileBufferBytes = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Borrowed memory; it has to stay valid only until enqueue returns.
struct Piece {
  const void *data;
  u32 length;
};

}  // namespace

struct SnesReplayWriter {
  std::thread thread;
  std::atomic<u32> stop{0};
  std::atomic<u32> error{0};
  // The writer thread alone stores read_pos and the caller alone stores write_pos. Equal positions
  // mean an empty ring.
  std::atomic<u32> read_pos{0};
  std::atomic<u32> write_pos{0};
  // The caller's plain copy of write_pos. It is not atomic, so only one thread at a time may queue
  // commands.
  u32 producer_pos = 0;
  u8 ring[SNES_REPLAY_RING_BYTES];

  // Writer-thread state.
  FILE *replay = nullptr;
  FILE *sav = nullptr;
  u64 sav_offset = 0;
  // The files' own buffers: stdio takes a size only with its buffer.
  char replay_buffer[kFileBufferBytes];
  // stdio uses these buffers until fclose, so the files must be closed before the object is
  // deleted; writer_main does that before it ends.
  char sav_buffer[kFileBufferBytes];
};

u32 snes_replay_fnv1a(const void *bytes, size_t length) {
  return fnv1a32(bytes, length);
}

namespace {

bool refused(SnesReplayWriter *w) {
  return !w || w->error.load(std::memory_order_relaxed) || w->stop.load(std::memory_order_relaxed);
}

int enqueue(SnesReplayWriter *w, u32 kind, u32 frame, const u32 sections[4], const Piece *pieces,
            int count) {
  u64 payload = 0;
  for (int i = 0; i < count; i++) payload += pieces[i].length;
  // Pairs with the release store in writer_main: space seen as free has already been copied out,
  // so it can be overwritten.
  const u32 rd = w->read_pos.load(std::memory_order_acquire);
  // One byte stays unused, since a full ring would otherwise look empty. In a ring of 16 with read
  // at 4 and write at 10, six bytes are taken and (4 - 10 - 1) & 15 = 9 are offered.
  const u32 room = (rd - w->producer_pos - 1) & kRingMask;
  // Fails at once instead of waiting for the disk. The error is latched because a replay with one
  // command left out would have a gap.
  if (u64(room) < kHeaderBytes + payload) {
    error_latch(w->error, kErrQueueFull);
    return 0;
  }
  u8 header[kHeaderBytes];
  const u32 words[7] = {kind,        u32(payload), frame,      sections[0],
                        sections[1], sections[2],  sections[3]};
  for (int i = 0; i < 7; i++) put_le32(header + i * 4, words[i]);
  u32 pos = w->producer_pos;
  byte_ring_copy_in(w->ring, SNES_REPLAY_RING_BYTES, pos, header, kHeaderBytes);
  pos = (pos + kHeaderBytes) & kRingMask;
  for (int i = 0; i < count; i++) {
    if (pieces[i].length)
      byte_ring_copy_in(w->ring, SNES_REPLAY_RING_BYTES, pos, pieces[i].data, pieces[i].length);
    pos = (pos + pieces[i].length) & kRingMask;
  }
  w->producer_pos = pos;
  // Published only after the whole command is in the ring, so the writer cannot see half of one.
  w->write_pos.store(pos, std::memory_order_release);
  return 1;
}

// ---- writer thread ----

bool close_replay(SnesReplayWriter *w) {
  bool ok = true;
  if (w->sav) ok &= fclose(w->sav) == 0;
  if (w->replay) ok &= fclose(w->replay) == 0;
  w->sav = w->replay = nullptr;
  return ok;
}

// The replay's files, like every file it writes, are regular files only,
// opened without waiting: a pipe at a name is a file error, never a writer
// held for good.
FILE *create_buffered(const std::string &path, char *buffer) {
  FILE *f = rtl_open_regular_for_writing(path.c_str(), "wb");
  // Must come before the first write to the file.
  if (f) setvbuf(f, buffer, _IOFBF, kFileBufferBytes);
  return f;
}

// Whether a path's failure says that no file is there: nothing at the name,
// a plain file where a folder of the path should be, or a name part longer
// than any file's name can be.
bool names_no_file(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// A source that does not exist counts as copied; only a regular file is
// read, opened without waiting (a pipe would hold the writer).
bool copy_file(const char *from, const std::string &to) {
  FILE *in = rtl_open_regular(from);
  if (!in) return names_no_file(errno) || !*from;
  FILE *out = rtl_open_regular_for_writing(to.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char chunk[8192];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, n, out) == n;
  // fread returns 0 both at the end and on an error; this tells them apart.
  ok &= !ferror(in);
  fclose(in);
  ok &= fclose(out) == 0;
  return ok;
}

// False ends the thread.
bool run_begin(SnesReplayWriter *w, const u8 *p) {
  // Begin closes a replay still open, so a preceding End is not required. This failure ends the
  // thread, while those further down are latched and let it carry on.
  if (!close_replay(w)) {
    error_latch(w->error, kErrFile);
    return false;
  }
  const std::string path((const char *)p + kBeginPath);
  const char *header = (const char *)p + kBeginHeader;
  const char *config = (const char *)p + kBeginConfig;
  const char *mods = (const char *)p + kBeginMods;
  const char *text = (const char *)p + kBeginText;
  w->replay = create_buffered(path, w->replay_buffer);
  w->sav = create_buffered(path + ".sav", w->sav_buffer);
  bool ok = w->replay && w->sav;
  const size_t header_len = strlen(header);
  if (ok) ok = fwrite(header, 1, header_len, w->replay) == header_len;
  ok &= copy_file(config, path + ".config.ini");
  ok &= copy_file(mods, path + ".mods.toml");
  if (FILE *t = rtl_open_regular_for_writing((path + ".mods.txt").c_str(), "wb")) {
    const size_t n = strlen(text);
    ok &= fwrite(text, 1, n, t) == n;
    ok &= fclose(t) == 0;
  } else {
    ok = false;
  }
  // Offsets in the S lines count from the start of this replay's own ".sav" file.
  w->sav_offset = 0;
  if (!ok) error_latch(w->error, kErrFile);
  return true;
}

// Executes one command; false ends the thread.
bool execute(SnesReplayWriter *w, const u32 words[7], const u8 *p) {
  const u32 kind = words[0], len = words[1];
  switch (kind) {
    case kBegin:
      return run_begin(w, p);
    // The bytes are appended to the ".sav" file, and the S line records where they start, their
    // length and hash. Snapshots of 1000 and then 500 bytes give "S 0 1000" and "S 1000 500", each
    // followed by its hash.
    case kSnapshot: {
      if (!w->sav || !w->replay) {
        error_latch(w->error, kErrFile);
        return true;
      }
      bool ok = fwrite(p, 1, len, w->sav) == len;
      ok &= fprintf(w->replay, "S %zu %u %08x\n", size_t(w->sav_offset), len,
                    snes_replay_fnv1a(p, len)) > 0;
      w->sav_offset += len;
      if (!ok) error_latch(w->error, kErrFile);
      return true;
    }
    case kLine:
      // Written exactly as given; the caller supplies the newline.
      if (!w->replay || fwrite(p, 1, len, w->replay) != len) error_latch(w->error, kErrFile);
      return true;
    case kFrame: {
      if (!w->replay) {
        error_latch(w->error, kErrFile);
        return true;
      }
      u32 h[4];
      u32 at = 0;
      // The four sections lie back to back in the payload. Lengths 10, 20, 0 and 5 start at 0, 10,
      // 30 and 30. Only their hashes reach the file, and they are computed here to spare the
      // calling thread.
      for (int i = 0; i < 4; i++) {
        h[i] = snes_replay_fnv1a(p + at, words[3 + i]);
        at += words[3 + i];
      }
      if (fprintf(w->replay, "H %u %08x %08x %08x %08x\n", words[2], h[0], h[1], h[2], h[3]) <= 0)
        error_latch(w->error, kErrFile);
      return true;
    }
    case kRemove: {
      // A file, never a folder; one already gone is what was asked for.
      const std::string path((const char *)p, strnlen((const char *)p, len));
      if (unlink(path.c_str()) != 0 && !names_no_file(errno)) error_latch(w->error, kErrFile);
      return true;
    }
    case kEnd:
      if (!close_replay(w)) error_latch(w->error, kErrFile);
      return true;
  }
  error_latch(w->error, kErrCommand);
  return true;
}

bool flush_open(SnesReplayWriter *w) {
  bool ok = true;
  if (w->replay) ok &= fflush(w->replay) == 0;
  if (w->sav) ok &= fflush(w->sav) == 0;
  return ok;
}

void writer_main(SnesReplayWriter *w) {
  // "snes-replay-writer" cut to the 15 characters a Linux thread name holds.
  pthread_setname_np(pthread_self(), "snes-replay-wri");
  std::vector<u8> payload;
  auto last_flush = Clock::now();
  bool pending_flush = false;
  bool running = true;
  while (running) {
    u32 rd = w->read_pos.load(std::memory_order_relaxed);
    if (rd != w->write_pos.load(std::memory_order_acquire)) {
      u8 header[kHeaderBytes];
      byte_ring_copy_out(w->ring, SNES_REPLAY_RING_BYTES, rd, header, kHeaderBytes);
      u32 words[7];
      for (int i = 0; i < 7; i++) words[i] = get_le32(header + i * 4);
      // The extra byte holds a zero, so text read from the payload ends inside it.
      payload.resize(size_t(words[1]) + 1);
      byte_ring_copy_out(w->ring, SNES_REPLAY_RING_BYTES, (rd + kHeaderBytes) & kRingMask,
                         payload.data(), words[1]);
      payload[words[1]] = 0;
      running = execute(w, words, payload.data());
      // The space is given back only after the command has run, so a slow write keeps counting
      // against the room enqueue sees.
      w->read_pos.store((rd + kHeaderBytes + words[1]) & kRingMask, std::memory_order_release);
      pending_flush = true;
    } else {
      if (w->stop.load(std::memory_order_acquire) || w->error.load(std::memory_order_acquire))
        break;
      // Polling spares the caller any lock or wake-up call when it queues a command.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Flushes at most every 100 ms, which limits what a crash can lose without a disk write per
    // command. pending_flush keeps an idle loop from flushing again.
    if (running && pending_flush && Clock::now() - last_flush >= std::chrono::milliseconds(100)) {
      if (!flush_open(w)) {
        error_latch(w->error, kErrFile);
        break;
      }
      last_flush = Clock::now();
      pending_flush = false;
    }
  }
  if (!close_replay(w)) error_latch(w->error, kErrFile);
}

// Strictly less, to leave room for the terminating zero; null does not fit.
bool text_fits(const char *s, size_t limit) {
  return s && strlen(s) < limit;
}

// Copies no terminator, so the destination must already be zeroed.
void put_text(u8 *dst, const char *s) {
  memcpy(dst, s, strlen(s));
}

}  // namespace

SnesReplayWriter *SnesReplayWriterCreate() {
  // The ring and file buffers are left uninitialised; they are written before they are read.
  SnesReplayWriter *w = new (std::nothrow) SnesReplayWriter;
  if (!w) return nullptr;
  // std::thread throws when no thread can be started; the caller gets null instead.
  try {
    w->thread = std::thread(writer_main, w);
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

int SnesReplayWriterBegin(SnesReplayWriter *w, const char *replay_path, const char *header,
                          const char *config_path, const char *mods_path, const char *mods_text) {
  if (refused(w)) return 0;
  if (!text_fits(replay_path, kBeginPathSize) || !text_fits(header, kBeginHeaderSize) ||
      !text_fits(config_path, kBeginConfigSize) || !text_fits(mods_path, kBeginModsSize) ||
      !text_fits(mods_text, kBeginTextSize)) {
    error_latch(w->error, kErrCommand);
    return 0;
  }
  // Keeps some 20 KB off the stack. It can be reused by the next call because enqueue copies it.
  static thread_local u8 payload[kBeginSize];
  memset(payload, 0, sizeof payload);
  put_text(payload + kBeginPath, replay_path);
  put_text(payload + kBeginHeader, header);
  put_text(payload + kBeginConfig, config_path);
  put_text(payload + kBeginMods, mods_path);
  put_text(payload + kBeginText, mods_text);
  const u32 sections[4] = {u32(kBeginSize), 0, 0, 0};
  const Piece piece = {payload, u32(kBeginSize)};
  return enqueue(w, kBegin, 0, sections, &piece, 1);
}

int SnesReplayWriterSnapshot(SnesReplayWriter *w, const void *bytes, u32 length) {
  if (refused(w)) return 0;
  if ((!bytes && length) || u64(length) + kHeaderBytes > kPayloadLimit) {
    error_latch(w->error, kErrCommand);
    return 0;
  }
  const u32 sections[4] = {length, 0, 0, 0};
  const Piece piece = {bytes, length};
  return enqueue(w, kSnapshot, 0, sections, &piece, 1);
}

// Null text is refused without latching an error, unlike the null arguments of the other calls.
int SnesReplayWriterLine(SnesReplayWriter *w, const char *text) {
  if (refused(w) || !text) return 0;
  const size_t n = strlen(text);
  if (n + kHeaderBytes > kPayloadLimit) {
    error_latch(w->error, kErrCommand);
    return 0;
  }
  const u32 sections[4] = {u32(n), 0, 0, 0};
  const Piece piece = {text, u32(n)};
  return enqueue(w, kLine, 0, sections, &piece, 1);
}

int SnesReplayWriterFrame(SnesReplayWriter *w, u32 frame, const void *a, u32 a_len, const void *b,
                          u32 b_len, const void *c, u32 c_len, const void *d, u32 d_len) {
  if (refused(w)) return 0;
  const Piece pieces[4] = {{a, a_len}, {b, b_len}, {c, c_len}, {d, d_len}};
  u64 sum = 0;
  for (const Piece &p : pieces) {
    // A null section is accepted when its length is 0.
    if ((p.length && !p.data) || p.length > kPayloadLimit) {
      error_latch(w->error, kErrCommand);
      return 0;
    }
    sum += p.length;
  }
  if (sum + kHeaderBytes > kPayloadLimit) {
    error_latch(w->error, kErrCommand);
    return 0;
  }
  const u32 sections[4] = {a_len, b_len, c_len, d_len};
  return enqueue(w, kFrame, frame, sections, pieces, 4);
}

int SnesReplayWriterRemove(SnesReplayWriter *w, const char *path) {
  if (refused(w)) return 0;
  if (!text_fits(path, kRemovePathMax)) {
    error_latch(w->error, kErrCommand);
    return 0;
  }
  const u32 n = u32(strlen(path)) + 1;
  const u32 sections[4] = {n, 0, 0, 0};
  const Piece piece = {path, n};
  return enqueue(w, kRemove, 0, sections, &piece, 1);
}

// Closes the files but leaves the thread running, so another Begin may follow.
int SnesReplayWriterEnd(SnesReplayWriter *w) {
  if (refused(w)) return 0;
  const u32 sections[4] = {0, 0, 0, 0};
  return enqueue(w, kEnd, 0, sections, nullptr, 0);
}

const char *SnesReplayWriterError(const SnesReplayWriter *w) {
  if (!w) return nullptr;
  const u32 e = w->error.load();
  return e < 4 ? kErrorText[e] : nullptr;
}

const char *SnesReplayWriterDestroy(SnesReplayWriter *w) {
  if (!w) return nullptr;
  w->stop.store(1, std::memory_order_release);
  // Joining first means that an error from the final close is included in the text. That text is a
  // static string and outlives the writer.
  if (w->thread.joinable()) w->thread.join();
  const char *text = SnesReplayWriterError(w);
  delete w;
  return text;
}
