// The trace and replay writers: rows and commands queued without waiting for
// the disk, segments rotating at their limit with the kept count, drops
// counted, errors latched with their texts; and a replay that reproduces the
// run it recorded.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/snapshot.h"
#include "features/replay_writer.h"
#include "features/trace_writer.h"
#include "tests/features/feature_machine.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string row(int i, size_t size) {
  std::string r = "row " + std::to_string(i) + ",";
  r.resize(size - 1, 'x');
  return r + "\n";
}

// The id of the thread of this process that carries the name, waiting for a
// thread that names itself as it starts; 0 when none does.
pid_t thread_named_id(const std::string &name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      if (std::getline(comm, line) && line == name)
        return pid_t(std::stol(task.path().filename().string()));
    }
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

bool thread_named(const std::string &name) {
  return thread_named_id(name) != 0;
}

// Holds one thread of this process where it stands while the guard lives (a
// writer whose disk stands still): a signal sent to that thread alone runs a
// handler that waits until the guard goes. What the thread was doing goes on
// afterwards.
class ThreadPause {
 public:
  explicit ThreadPause(pid_t tid) {
    if (pipe(s_go) != 0 || pipe(s_held) != 0) abort();
    struct sigaction hold = {};
    hold.sa_handler = hold_here;
    hold.sa_flags = SA_RESTART;
    sigemptyset(&hold.sa_mask);
    sigaction(SIGUSR1, &hold, &before_);
    held_ = tid > 0 && syscall(SYS_tgkill, getpid(), tid, SIGUSR1) == 0 && take_byte();
  }
  ~ThreadPause() {
    // The handler says when it has left: its pipes are closed after that.
    if (held_ && write(s_go[1], "g", 1) == 1) take_byte();
    sigaction(SIGUSR1, &before_, nullptr);
    for (int fd : {s_go[0], s_go[1], s_held[0], s_held[1]}) close(fd);
  }
  ThreadPause(const ThreadPause &) = delete;
  ThreadPause &operator=(const ThreadPause &) = delete;
  bool held() const { return held_; }

 private:
  static void hold_here(int) {
    const int saved = errno;
    char c = 'h';
    if (write(s_held[1], &c, 1) == 1)
      while (read(s_go[0], &c, 1) < 0 && errno == EINTR) {
      }
    (void)!write(s_held[1], &c, 1);
    errno = saved;
  }
  static bool take_byte() {
    char c;
    ssize_t n;
    while ((n = read(s_held[0], &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }
  inline static int s_go[2], s_held[2];
  struct sigaction before_ = {};
  bool held_ = false;
};

// Write calls this process has made so far, by all its threads (ended ones
// included); -1 where the system does not count them.
long long write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

// Expects `body` to succeed, run in a child where only the writer's thread
// writes, in fewer than `limit` write calls (the count is printed when it
// is not); skipped where the system does not count them.
template <typename Body>
void expect_fewer_write_calls(long long limit, Body body) {
  if (write_calls() < 0) GTEST_SKIP() << "the system does not count write calls";
  EXPECT_TRUE(in_child([&] {
    const long long before = write_calls();
    if (!body()) return false;
    const long long calls = write_calls() - before;
    if (calls < limit) return true;
    fprintf(stderr, "%lld write calls\n", calls);
    return false;
  }));
}

// ---- trace writer ----

// Each writer's thread carries its name, as long as Linux allows.
TEST(TraceWriter, WriterThreadsAreNamed) {
  ScratchCwd dir;
  SnesTraceWriter *t = SnesTraceWriterOpen(dir.file("named").c_str(), "", 1 << 20, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(thread_named("snes-trace-writ"));
  EXPECT_EQ(SnesTraceWriterClose(t), nullptr);
  SnesReplayWriter *r = SnesReplayWriterCreate();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(thread_named("snes-replay-wri"));
  EXPECT_EQ(SnesReplayWriterDestroy(r), nullptr);
}

TEST(TraceWriter, SegmentsRotateAtTheirLimitAndOnlyTheNewestAreKept) {
  ScratchCwd dir;
  SnesTraceWriter *w = SnesTraceWriterOpen(dir.file("t/trace").c_str(), "h1,h2\n", 100, 2);
  ASSERT_NE(w, nullptr);
  std::string all;
  for (int i = 0; i < 40; i++) {
    const std::string r = row(i, 30);
    ASSERT_EQ(SnesTraceWriterWrite(w, r.data(), u32(r.size())), 1);
    all += r;
  }
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  // Each segment: the header, then rows until its size reached 100 bytes:
  // 6 + 4 rows = 126 bytes; 40 rows make 10 segments, of which 2 stay.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.file("t")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"trace-009.csv", "trace-010.csv"}));
  const std::string tail =
      read_text(dir.file("t/trace-009.csv")) + read_text(dir.file("t/trace-010.csv"));
  EXPECT_EQ(tail, "h1,h2\n" + all.substr(all.size() - 8 * 30, 4 * 30) + "h1,h2\n" +
                      all.substr(all.size() - 4 * 30));
}

TEST(TraceWriter, RowsAreBoundedAndTheFirstErrorWins) {
  ScratchCwd dir;
  SnesTraceWriter *w = SnesTraceWriterOpen("trace", "", 1 << 20, 3);
  ASSERT_NE(w, nullptr);
  std::string big(SNES_TRACE_ROW_MAX, 'a');
  EXPECT_EQ(SnesTraceWriterWrite(w, big.data(), u32(big.size())), 1);
  big.push_back('b');
  EXPECT_EQ(SnesTraceWriterWrite(w, big.data(), u32(big.size())), 0);
  EXPECT_STREQ(SnesTraceWriterError(w), "diagnostic row exceeds its bounded buffer");
  EXPECT_EQ(SnesTraceWriterWrite(w, "ok\n", 3), 0);
  EXPECT_EQ(SnesTraceWriterWrite(w, nullptr, 3), 0);
  EXPECT_STREQ(SnesTraceWriterClose(w), "diagnostic row exceeds its bounded buffer");
  // Written into the working folder (no separator in the base path).
  EXPECT_EQ(read_text("trace-001.csv"), std::string(SNES_TRACE_ROW_MAX, 'a'));
  EXPECT_EQ(SnesTraceWriterOpen(nullptr, "", 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen("x", nullptr, 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen("x", "", 0, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen("x", "", 1, 0), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(std::string(2048, 'p').c_str(), "", 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterWrite(nullptr, "a", 1), 0);
  EXPECT_EQ(SnesTraceWriterClose(nullptr), nullptr);
}

// The disk stands still (the writer thread is held): the producer fills the
// ring and goes on without waiting; what did not fit is dropped; once the
// disk moves, every queued row arrives.
TEST(TraceWriter, AProducerFasterThanTheDiskNeverWaits) {
  ScratchCwd dir;
  SnesTraceWriter *w = SnesTraceWriterOpen(dir.file("slow").c_str(), "head\n", 1ull << 40, 4);
  ASSERT_NE(w, nullptr);
  std::string queued;
  {
    const ThreadPause pause(thread_named_id("snes-trace-writ"));
    ASSERT_TRUE(pause.held());
    int accepted = 0;
    for (int i = 0; i < 6000; i++) {
      const std::string r = row(i, 1000);
      if (SnesTraceWriterWrite(w, r.data(), u32(r.size()))) {
        accepted++;
        queued += r;
      }
    }
    // 4 MiB hold 4,190 rows of 1,000 bytes and their lengths.
    EXPECT_EQ(accepted, int((SNES_TRACE_RING_BYTES - 1) / 1004));
    EXPECT_STREQ(SnesTraceWriterError(w), "disk writer fell behind; bounded queue full");
  }
  EXPECT_STREQ(SnesTraceWriterClose(w), "disk writer fell behind; bounded queue full");
  EXPECT_EQ(read_text(dir.file("slow-001.csv")), "head\n" + queued);
}

// A segment is written only as a regular file, opened without waiting: a
// pipe at its name is the file error, never a thread (and a close) held for
// good (a stuck child ends by its alarm).
TEST(TraceWriter, APipeAtASegmentNameIsTheFileError) {
  ScratchCwd dir;
  ASSERT_EQ(mkfifo(dir.file("t-001.csv").c_str(), 0600), 0);
  EXPECT_TRUE(in_child([&] {
    SnesTraceWriter *w = SnesTraceWriterOpen(dir.file("t").c_str(), "head\n", 100, 2);
    SnesTraceWriterWrite(w, "a,b\n", 4);
    const char *error = SnesTraceWriterClose(w);
    return error && !strcmp(error, "cannot write diagnostic file");
  }));
}

// A segment goes to disk through its 64 KiB buffer: 2 MB of rows take a few
// dozen write calls, where 4 KiB pieces would take about 500 (counted in a
// child, where only the writer's thread writes).
TEST(TraceWriter, SegmentsGoToDiskIn64KiBWrites) {
  ScratchCwd dir;
  expect_fewer_write_calls(2000000 / 16384, [&] {
    SnesTraceWriter *w = SnesTraceWriterOpen(dir.file("big").c_str(), "", 1ull << 40, 1);
    for (int i = 0; i < 2000; i++) {
      const std::string r = row(i, 1000);
      if (!SnesTraceWriterWrite(w, r.data(), u32(r.size()))) return false;
    }
    return SnesTraceWriterClose(w) == nullptr;
  });
}

TEST(TraceWriter, AnUnwritableFolderLatchesTheFileError) {
  ScratchCwd dir;
  write_text(dir.file("file"), "x");
  SnesTraceWriter *w = SnesTraceWriterOpen(dir.file("file/trace").c_str(), "", 100, 1);
  ASSERT_NE(w, nullptr);
  // The thread fails at its first segment and latches the file error.
  EXPECT_STREQ(SnesTraceWriterClose(w), "cannot write diagnostic file");
}

// ---- replay writer ----

// Whether a replay begun at dir's "r.replay", copying dir's "config.ini" and
// `mods_state`, given a line and ended, ends with the file error (run in a
// child: an open that waits ends by its alarm).
bool replay_ends_with_the_file_error(const ScratchCwd &dir, const std::string &mods_state) {
  return in_child([&] {
    SnesReplayWriter *w = SnesReplayWriterCreate();
    if (SnesReplayWriterBegin(w, dir.file("r.replay").c_str(), "replay v1\n",
                              dir.file("config.ini").c_str(), mods_state.c_str(),
                              "mods: none") != 1)
      return false;
    SnesReplayWriterLine(w, "I 0 000\n");
    SnesReplayWriterEnd(w);
    const char *error = SnesReplayWriterDestroy(w);
    return error && !strcmp(error, "replay file write failed");
  });
}

TEST(ReplayWriter, SnapshotsFramesAndLinesGoIntoTheReplayFiles) {
  ScratchCwd dir;
  write_text(dir.file("config.ini"), "[General]\nAutosave = 0\n");
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  const std::string p = dir.file("r.replay");
  ASSERT_EQ(SnesReplayWriterBegin(w, p.c_str(), "replay v1\n", dir.file("config.ini").c_str(),
                                  dir.file("missing.toml").c_str(), "mods: none"),
            1);
  std::vector<u8> a(100), b(50);
  for (size_t i = 0; i < a.size(); i++) a[i] = u8(i);
  for (size_t i = 0; i < b.size(); i++) b[i] = u8(200 - i);
  ASSERT_EQ(SnesReplayWriterSnapshot(w, a.data(), 100), 1);
  ASSERT_EQ(SnesReplayWriterLine(w, "I 7 00000100\n"), 1);
  ASSERT_EQ(SnesReplayWriterFrame(w, 7, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
  ASSERT_EQ(SnesReplayWriterFrame(w, 8, a.data(), 3, nullptr, 0, b.data(), 1, nullptr, 0), 1);
  ASSERT_EQ(SnesReplayWriterSnapshot(w, b.data(), 50), 1);
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  char h1[9], h2[9], h3[9], h4[9];
  snprintf(h1, sizeof h1, "%08x", snes_replay_fnv1a(a.data(), 100));
  snprintf(h2, sizeof h2, "%08x", snes_replay_fnv1a(b.data(), 50));
  snprintf(h3, sizeof h3, "%08x", snes_replay_fnv1a(a.data(), 3));
  snprintf(h4, sizeof h4, "%08x", snes_replay_fnv1a(b.data(), 1));
  EXPECT_EQ(read_text(p), std::string("replay v1\nS 0 100 ") + h1 +
                              "\nI 7 00000100\nH 7 811c9dc5 811c9dc5 811c9dc5 811c9dc5\nH 8 " + h3 +
                              " 811c9dc5 " + h4 + " 811c9dc5\nS 100 50 " + h2 + "\n");
  const std::string sav = read_text(p + ".sav");
  EXPECT_EQ(sav, std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()));
  EXPECT_EQ(read_text(p + ".config.ini"), "[General]\nAutosave = 0\n");
  EXPECT_FALSE(file_exists(p + ".mods.toml"));
  EXPECT_EQ(read_text(p + ".mods.txt"), "mods: none");
  EXPECT_EQ(snes_replay_fnv1a("", 0), 0x811C9DC5u);
}

// The configuration and the mods selection copied beside a replay are read
// as regular files only, without waiting: a pipe at either name is a file
// the copy failed on, never one that holds the writer (a stuck child ends by
// its alarm).
TEST(ReplayWriter, APipeForTheCopiedFilesNeverHoldsTheWriter) {
  ScratchCwd dir;
  ASSERT_EQ(mkfifo(dir.file("config.ini").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("state.toml").c_str(), 0600), 0);
  EXPECT_TRUE(replay_ends_with_the_file_error(dir, dir.file("state.toml")));
}

// The replay's files are written only as regular files, opened without
// waiting: a pipe at any of their names is the file error, and Destroy
// returns (a stuck child ends by its alarm).
TEST(ReplayWriter, APipeAtAReplayFileIsTheFileError) {
  for (const char *name :
       {"r.replay", "r.replay.sav", "r.replay.config.ini", "r.replay.mods.txt"}) {
    SCOPED_TRACE(name);
    ScratchCwd dir;
    write_text(dir.file("config.ini"), "[General]\n");
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    EXPECT_TRUE(replay_ends_with_the_file_error(dir, ""));
  }
}

// A configuration or mods file whose path runs through a regular file
// ("plainfile/config.ini") does not exist: it is skipped, as a missing one is.
TEST(ReplayWriter, ACopiedFileUnderAPlainFileIsMissing) {
  ScratchCwd dir;
  write_text(dir.file("plainfile"), "x");
  const std::string p = dir.file("r.replay");
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_EQ(
      SnesReplayWriterBegin(w, p.c_str(), "replay v1\n", dir.file("plainfile/config.ini").c_str(),
                            dir.file("plainfile/state.toml").c_str(), "mods: none"),
      1);
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  EXPECT_EQ(read_text(p), "replay v1\n");
  EXPECT_FALSE(file_exists(p + ".config.ini"));
  EXPECT_FALSE(file_exists(p + ".mods.toml"));
}

// A path that names no file (nothing at the name, a plain file where a
// folder of the path should be, a name part longer than any file's name) is
// a file that is not there, for the removal and for the copies beside a
// replay alike: no error is latched and the commands after it still run.
TEST(ReplayWriter, APathThatNamesNoFileIsAFileNotThere) {
  ScratchCwd dir;
  write_text(dir.file("plainfile"), "x");
  const struct {
    const char *what;
    std::string path;
  } cases[] = {
      {"nothing at the name", dir.file("missing.ini")},
      {"a plain file on the way", dir.file("plainfile/config.ini")},
      {"a name part over 255 bytes", dir.file(std::string(256, 'n') + "/config.ini")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = dir.file("r.replay");
    SnesReplayWriter *w = SnesReplayWriterCreate();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SnesReplayWriterRemove(w, c.path.c_str()), 1);
    EXPECT_EQ(SnesReplayWriterBegin(w, p.c_str(), "replay v1\n", c.path.c_str(), c.path.c_str(),
                                    "mods: none"),
              1);
    EXPECT_EQ(SnesReplayWriterRemove(w, c.path.c_str()), 1);
    EXPECT_EQ(SnesReplayWriterLine(w, "I 0 000\n"), 1);
    EXPECT_EQ(SnesReplayWriterEnd(w), 1);
    EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
    EXPECT_EQ(read_text(p), "replay v1\nI 0 000\n");
    EXPECT_FALSE(file_exists(p + ".config.ini"));
    EXPECT_FALSE(file_exists(p + ".mods.toml"));
    EXPECT_EQ(read_text(dir.file("plainfile")), "x");
  }
}

// The replay file and its ".sav" go to disk through their 64 KiB buffers:
// 8 MB of lines and snapshots take a few hundred write calls at most, where
// 4 KiB pieces would take about 2,000 (counted in a child, where only the
// writer's thread writes).
TEST(ReplayWriter, TheReplayFilesGoToDiskIn64KiBWrites) {
  ScratchCwd dir;
  expect_fewer_write_calls(8000000 / 16384, [&] {
    SnesReplayWriter *w = SnesReplayWriterCreate();
    if (SnesReplayWriterBegin(w, dir.file("r.replay").c_str(), "", "", "", "") != 1) return false;
    const std::string line(255, 'l');
    const std::vector<u8> snap(256, 0x5A);
    for (int i = 0; i < 16384; i++) {
      if (!SnesReplayWriterSnapshot(w, snap.data(), u32(snap.size())) ||
          !SnesReplayWriterLine(w, (line + "\n").c_str()))
        return false;
    }
    SnesReplayWriterEnd(w);
    return SnesReplayWriterDestroy(w) == nullptr;
  });
}

TEST(ReplayWriter, CommandsAreCheckedAndRemoveDeletesTheNamedFile) {
  ScratchCwd dir;
  write_text(dir.file("other.txt"), "a file of no replay");
  SnesReplayWriter *w = SnesReplayWriterCreate();
  // A snapshot before any begin: nothing is open.
  ASSERT_EQ(SnesReplayWriterSnapshot(w, "x", 1), 1);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");

  w = SnesReplayWriterCreate();
  const std::string p = dir.file("a.replay");
  ASSERT_EQ(SnesReplayWriterBegin(w, p.c_str(), "", "", "", ""), 1);
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  ASSERT_EQ(SnesReplayWriterRemove(w, (p + ".mods.txt").c_str()), 1);
  ASSERT_EQ(SnesReplayWriterRemove(w, (p + ".config.ini").c_str()), 1);  // never there: fine
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  EXPECT_FALSE(file_exists(p + ".mods.txt"));
  EXPECT_TRUE(file_exists(p));

  // Any named file goes, begun by this writer or not; one that is not there
  // is no error.
  w = SnesReplayWriterCreate();
  ASSERT_EQ(SnesReplayWriterRemove(w, dir.file("other.txt").c_str()), 1);
  ASSERT_EQ(SnesReplayWriterRemove(w, dir.file("never.txt").c_str()), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  EXPECT_FALSE(file_exists(dir.file("other.txt")));
  // A folder is no file: it stays and the file error is latched.
  std::filesystem::create_directory(dir.file("folder"));
  w = SnesReplayWriterCreate();
  ASSERT_EQ(SnesReplayWriterRemove(w, dir.file("folder").c_str()), 1);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));

  // An empty replay path is queued; the file that cannot be made is the
  // thread's error.
  w = SnesReplayWriterCreate();
  EXPECT_EQ(SnesReplayWriterBegin(w, "", "", "", "", ""), 1);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");

  w = SnesReplayWriterCreate();
  EXPECT_EQ(SnesReplayWriterBegin(w, std::string(1280, 'p').c_str(), "", "", "", ""), 0);
  EXPECT_STREQ(SnesReplayWriterError(w), "invalid or oversized replay write");
  EXPECT_EQ(SnesReplayWriterLine(w, "late"), 0);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");

  w = SnesReplayWriterCreate();
  EXPECT_EQ(SnesReplayWriterLine(w, nullptr), 0);
  EXPECT_EQ(SnesReplayWriterError(w), nullptr);
  EXPECT_EQ(SnesReplayWriterFrame(w, 1, nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");
  EXPECT_EQ(SnesReplayWriterDestroy(nullptr), nullptr);
}

// The disk stands still (the writer thread is held) while the recording
// thread fills the ring: it is refused, never held.
TEST(ReplayWriter, AFullRingRefusesWithoutWaiting) {
  ScratchCwd dir;
  const std::string p = dir.file("slow.replay");
  SnesReplayWriter *w = SnesReplayWriterCreate();
  {
    const ThreadPause pause(thread_named_id("snes-replay-wri"));
    ASSERT_TRUE(pause.held());
    ASSERT_EQ(SnesReplayWriterBegin(w, p.c_str(), "hdr\n", "", "", ""), 1);
    std::vector<u8> snap(1 << 20, 0x5A);
    int accepted = 0;
    for (int i = 0; i < 20; i++)
      accepted += SnesReplayWriterSnapshot(w, snap.data(), u32(snap.size()));
    EXPECT_EQ(accepted, 15);  // 16 MiB less the begin command
    EXPECT_STREQ(SnesReplayWriterError(w), "replay disk writer fell behind; bounded queue full");
  }
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay disk writer fell behind; bounded queue full");
  const std::vector<std::string> l = lines_of(read_text(p));
  ASSERT_EQ(l.size(), 16u);
  EXPECT_EQ(l[0], "hdr");
  EXPECT_EQ(l[15].rfind("S 14680064 1048576 ", 0), 0u) << l[15];
  EXPECT_EQ(std::filesystem::file_size(p + ".sav"), 15u << 20);
}

// A replay of a test ROM: a snapshot, then each frame's input as a line and
// the hashes of its work RAM and picture. Loading the snapshot from the ".sav"
// and feeding the recorded inputs gives the same frames.
TEST(ReplayWriter, TheReplayAndItsSavReproduceTheRun) {
  ScratchCwd dir;
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom("cpu/gilyon/cputest.sfc", &error)) << error;
  for (int i = 0; i < 20; i++) headless_run_frame(0);
  const std::string p = dir.file("run.replay");
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_EQ(SnesReplayWriterBegin(w, p.c_str(), "# replay of cputest\n", "", "", ""), 1);
  std::vector<u8> snap(size_t(RtlSaveSnapshotToMemory(nullptr, 0)));
  snap.resize(size_t(RtlSaveSnapshotToMemory(snap.data(), snap.size())));
  ASSERT_FALSE(snap.empty());
  ASSERT_EQ(SnesReplayWriterSnapshot(w, snap.data(), u32(snap.size())), 1);
  for (int i = 0; i < 40; i++) {
    const u16 input = u16((i * 37) & 0xFFF);
    char line[64];
    snprintf(line, sizeof line, "I %d %03x\n", i, input);
    ASSERT_EQ(SnesReplayWriterLine(w, line), 1);
    headless_run_frame(input);
    const Picture pic = feature_draw();
    ASSERT_EQ(SnesReplayWriterFrame(w, u32(i), g_ram, WRAM_SIZE, pic.data(), u32(pic.size() * 4),
                                    &g_cpu.master_cycles, 8, nullptr, 0),
              1);
  }
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  ASSERT_EQ(SnesReplayWriterDestroy(w), nullptr);

  // Somewhere else entirely, then back through the replay.
  for (int i = 0; i < 7; i++) headless_run_frame(0x80);
  const std::string sav = read_text(p + ".sav");
  int frames = 0;
  u16 input = 0;
  for (const std::string &l : lines_of(read_text(p))) {
    if (l[0] == '#') continue;
    if (l[0] == 'S') {
      size_t offset;
      unsigned length, hash;
      ASSERT_EQ(sscanf(l.c_str(), "S %zu %u %x", &offset, &length, &hash), 3);
      ASSERT_LE(offset + length, sav.size());
      ASSERT_EQ(snes_replay_fnv1a(sav.data() + offset, length), hash);
      ASSERT_TRUE(RtlLoadSnapshotFromMemory((const u8 *)sav.data() + offset, length));
    } else if (l[0] == 'I') {
      int frame;
      unsigned word;
      ASSERT_EQ(sscanf(l.c_str(), "I %d %x", &frame, &word), 2);
      input = u16(word);
    } else if (l[0] == 'H') {
      unsigned frame, h[4];
      ASSERT_EQ(sscanf(l.c_str(), "H %u %x %x %x %x", &frame, &h[0], &h[1], &h[2], &h[3]), 5);
      headless_run_frame(input);
      const Picture pic = feature_draw();
      EXPECT_EQ(snes_replay_fnv1a(g_ram, WRAM_SIZE), h[0]) << "frame " << frame;
      EXPECT_EQ(snes_replay_fnv1a(pic.data(), pic.size() * 4), h[1]) << "frame " << frame;
      EXPECT_EQ(snes_replay_fnv1a(&g_cpu.master_cycles, 8), h[2]) << "frame " << frame;
      frames++;
    }
  }
  EXPECT_EQ(frames, 40);
}

}  // namespace
