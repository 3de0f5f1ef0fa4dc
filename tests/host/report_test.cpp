#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/file_replace.h"
#include "host/host_report.h"
#include "host/platform.h"
#include "host/post_mortem.h"
#include "host/signal_writer.h"
#include "tests/host/report_ring.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

using nlohmann::json;

// The host sections alone are object members: wrap them to parse.
json host_sections() {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  host_report_dump_json(f);
  fclose(f);
  std::string text = std::string("{\n") + buf + "  \"end\": 0\n}\n";
  free(buf);
  return json::parse(text);
}

std::string crash_copy() {
  for (auto &e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("crash_report_", 0) == 0) return e.path().string();
  return "";
}

// The two writers of the report, each run in a child that ends as it would:
// the report at exit, and the crash handler's on a fault.
struct ReportWriter {
  const char *name;
  void (*run)();
  int status;
  const char *reason;  // the report's "reason"
};
const ReportWriter kReportWriters[] = {
    {"at exit",
     [] {
       vezodo_post_mortem_dump("atexit", nullptr);
       _exit(0);
     },
     0, "atexit"},
    {"in the crash handler",
     [] {
       post_mortem_install();
       raise(SIGSEGV);
     },
     128 + SIGSEGV, "seh"},
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Die's error box would wait for a click on a desktop session.
    platform_set_message_box_hook([](PlatformMessageKind, const char *, const char *) {});
  }
  void TearDown() override { platform_set_message_box_hook(nullptr); }
  ReportRingGuard ring_;
  ScratchCwd dir_;
};

TEST_F(ReportTest, RingKeepsTheLast160Oldest) {
  capture_stderr([] {
    for (int i = 1; i <= 200; i++) host_report_breadcrumb("crumb %d", i);
  });
  json j = host_sections();
  EXPECT_EQ(j["breadcrumbs"]["write_idx"], 200);
  auto &events = j["breadcrumbs"]["events"];
  ASSERT_EQ(events.size(), 160u);
  EXPECT_EQ(events[0]["msg"], "crumb 41");
  EXPECT_EQ(events[159]["msg"], "crumb 200");
  EXPECT_FALSE(j.contains("fatal"));
  EXPECT_EQ(j["os"]["platform"], "linux");
  EXPECT_TRUE(j["sdl"]["compiled"].is_string());
  EXPECT_GT(j["modules"].size(), 0u);
}

// The modules are what the loader loaded, the program first: a file mapped
// into memory that is no module (locale data, a cache, shared memory) is
// not one of them.
TEST_F(ReportTest, ModulesAreTheLoadedObjectsOnly) {
  write_text("mapped.bin", std::string(8192, 'm'));
  const int fd = open("mapped.bin", O_RDONLY);
  ASSERT_GE(fd, 0);
  void *map = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(map, MAP_FAILED);
  const json modules = host_sections()["modules"];
  munmap(map, 8192);
  ASSERT_GT(modules.size(), 1u);
  EXPECT_EQ(modules[0]["path"], std::filesystem::read_symlink("/proc/self/exe").string());
  bool libc = false;
  for (const json &m : modules) {
    const std::string path = m["path"];
    EXPECT_EQ(path.find("mapped.bin"), std::string::npos) << path;
    EXPECT_EQ(read_text(path).compare(0, 4,
                                      "\x7f"
                                      "ELF"),
              0)
        << path;
    EXPECT_GT(m["size"], 0u) << path;
    if (path.find("/libc.so") != std::string::npos) libc = true;
  }
  EXPECT_TRUE(libc) << modules.dump();
}

TEST_F(ReportTest, EchoCutAndEscape) {
  std::string err = capture_stderr([] { host_report_breadcrumb("first"); });
  EXPECT_EQ(err, "[host +0.000s] first\n");
  std::string long_text(300, 'x');
  err = capture_stderr([&] { host_report_breadcrumb("%s", long_text.c_str()); });
  EXPECT_NE(err.find(std::string(191, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(err.find(std::string(192, 'x')), std::string::npos);
  capture_stderr([] { host_report_breadcrumb("say \"hi\"\tnow\x01"); });
  json j = host_sections();
  auto &events = j["breadcrumbs"]["events"];
  EXPECT_EQ(events.back()["msg"], "say \"hi\"\tnow\x01");
  char out[64];
  json_escape("a\"b\\c\n\t", out, sizeof out);
  EXPECT_STREQ(out, "a\\\"b\\\\c\\n\\t");
  char tiny[8];
  json_escape("abcdefghij", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "ab");  // adds only while fewer than size - 6 bytes are written
  json_escape("a\xC3\xA9", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "a\xC3\xA9");  // a character goes in whole, never half
}

// A message that is not UTF-8 (a file name in another encoding) still leaves
// a report that reads as JSON, in the file and from the crash handler.
TEST_F(ReportTest, BytesThatAreNotUtf8StillGiveValidJson) {
  capture_stderr([] { host_report_breadcrumb("open /tmp/caf\xE9.sfc: \xC3\xA9 ok"); });
  EXPECT_EQ(host_sections()["breadcrumbs"]["events"].back()["msg"],
            "open /tmp/caf\xEF\xBF\xBD.sfc: \xC3\xA9 ok");
  EXPECT_EXIT(
      {
        post_mortem_install();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), "CRASH");
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["breadcrumbs"]["events"].back()["msg"], "open /tmp/caf\xEF\xBF\xBD.sfc: \xC3\xA9 ok");
}

// Every breadcrumb is echoed, the fatal one among them; a note goes to the
// ring only.
TEST_F(ReportTest, BreadcrumbsEchoNotesDoNot) {
  const std::string echo = capture_stderr([] { host_report_breadcrumb("entering main loop"); });
  EXPECT_EQ(echo.rfind("[host +", 0), 0u) << echo;
  EXPECT_NE(echo.find("s] entering main loop\n"), std::string::npos) << echo;
  EXPECT_NE(capture_stderr([] { host_report_fatal("no disk"); }).find("] FATAL: no disk\n"),
            std::string::npos);
  EXPECT_EQ(capture_stderr([] { host_report_note("mods: plan committed"); }), "");
  EXPECT_EQ(host_sections()["breadcrumbs"]["events"].back()["msg"], "mods: plan committed");
}

TEST_F(ReportTest, FatalSlotAndReportFile) {
  capture_stderr([] { host_report_fatal("disk \"full\""); });
  EXPECT_TRUE(host_report_has_fatal());
  json j = host_sections();
  EXPECT_EQ(j["fatal"], "disk \"full\"");
  capture_stderr([] { vezodo_post_mortem_dump("atexit", nullptr); });
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["reason"], "atexit");
  EXPECT_TRUE(r["seh"].is_null());
  EXPECT_EQ(r["fatal"], "disk \"full\"");
  EXPECT_EQ(r["wram"]["init_sig_7F8000"].size(), 4u);
  ASSERT_EQ(r["threads"].size(), 1u);
  // The stack pointer lies below the frame address, with the writer's locals.
  EXPECT_LT(r["threads"][0]["rsp"], r["threads"][0]["rbp"]);
  // The frames carry their symbols; the source file is not known.
  EXPECT_GT(r["threads"][0]["frames"].size(), 0u);
  for (const json &frame : r["threads"][0]["frames"]) EXPECT_EQ(frame["file"], "?");
  EXPECT_NE(crash_copy(), "");  // a stored fatal message preserves a copy
}

TEST_F(ReportTest, NormalExitLeavesReportWithoutCopy) {
  EXPECT_EXIT(
      {
        post_mortem_install();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["reason"], "atexit");
  EXPECT_TRUE(r["seh"].is_null());
  EXPECT_EQ(crash_copy(), "");
}

// The box comes before the line; a stop request while the box is open (the
// window system's stop handler only notes it) still ends through the
// fatal path, with its line, status and report.
TEST_F(ReportTest, DieExitsOneWithFatalMemberAndCopy) {
  EXPECT_EXIT(
      {
        umask(002);  // a shared group's: the copy is still its owner's alone to write
        post_mortem_install();
        signal(SIGTERM, [](int) {});
        snprintf(g_window_title, sizeof g_window_title, "Tumblewick test");
        platform_set_message_box_hook(
            [](PlatformMessageKind kind, const char *title, const char *text) {
              fprintf(stderr, "box %d %s: %s\n", int(kind == PLATFORM_MESSAGE_ERROR), title, text);
              raise(SIGTERM);
            });
        Die("unable to load rom");
      },
      ::testing::ExitedWithCode(1),
      "\\] FATAL: unable to load rom\nbox 1 Tumblewick test: unable to load rom\n"
      "Error: unable to load rom\n");
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["reason"], "atexit");
  EXPECT_EQ(r["fatal"], "unable to load rom");
  std::string copy = crash_copy();
  ASSERT_NE(copy, "");
  EXPECT_EQ(json::parse(read_text(copy))["fatal"], "unable to load rom");
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A hardware fault is reported as the exception it is: its line, the reason
// "seh" and the exception member with the signal as its code.
TEST_F(ReportTest, HardwareFaultsWriteTheExceptionReport) {
  const struct {
    int signo;
    void (*fault)();
    const char *line;
    bool access;  // an access violation: a bad address the system faulted on
  } cases[] = {
      {SIGSEGV,
       [] {
         void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *(volatile int *)page = 1;
       },
       "code=0x0000000B", true},
      {SIGSEGV, [] { raise(SIGSEGV); }, "code=0x0000000B", false},
      {SIGBUS, [] { raise(SIGBUS); }, "code=0x00000007", false},
      {SIGILL, [] { raise(SIGILL); }, "code=0x00000004", false},
      {SIGFPE, [] { raise(SIGFPE); }, "code=0x00000008", false},
  };
  for (const auto &c : cases) {
    for (auto &e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    const std::string line = std::string("\n\\*\\*\\* SEH CRASH ") + c.line +
                             " at 0x[0-9a-f]+, last recomp func: [^ ]+ \\*\\*\\*\n";
    EXPECT_EXIT(
        {
          post_mortem_install();
          c.fault();
        },
        ::testing::ExitedWithCode(128 + c.signo), line)
        << c.line;
    json r = json::parse(read_text("last_run_report.json"));
    EXPECT_EQ(r["reason"], "seh") << c.line;
    EXPECT_EQ(r["seh"]["code"], c.signo) << c.line;
    EXPECT_GT(r["seh"]["address"], 0u) << c.line;
    EXPECT_EQ(r["seh"].contains("access"), c.access) << c.line;
    EXPECT_EQ(r["seh"].contains("fault_addr"), c.access) << c.line;
    // The stack walk starts at the instruction the signal interrupted.
    const json &thread = r["threads"][0];
    EXPECT_EQ(thread["rip"], r["seh"]["address"]) << c.line;
    ASSERT_GT(thread["frames"].size(), 1u) << c.line;
    EXPECT_EQ(thread["frames"][0]["pc"], r["seh"]["address"]) << c.line;
    std::string copy = crash_copy();
    ASSERT_NE(copy, "") << c.line;
    EXPECT_EQ(json::parse(read_text(copy))["reason"], "seh") << c.line;
  }
}

TEST_F(ReportTest, AWriteFaultNamesItsAccess) {
#if defined(__x86_64__)
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  char at[32];
  snprintf(at, sizeof at, "%llX", (unsigned long long)(uintptr_t)page);
  EXPECT_EXIT(
      {
        post_mortem_install();
        *(volatile int *)page = 1;
      },
      ::testing::ExitedWithCode(128 + SIGSEGV),
      std::string(" \\*\\*\\*\n    access violation: write at 0x") + at + "\n  CpuState: ");
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["seh"]["access"], "write");
  EXPECT_EQ(r["seh"]["fault_addr"], (unsigned long long)(uintptr_t)page);
  munmap(page, 4096);
#endif
}

// A report that cannot be written whole (a full disk, here a file size
// limit) leaves the previous report as it was and no temporary file beside
// it, at exit and in the crash handler alike.
TEST_F(ReportTest, AReportThatCannotBeWrittenWholeLeavesTheLastOne) {
  const std::string old = "{\"reason\": \"atexit\", \"kept\": true}\n";
  for (const ReportWriter &c : kReportWriters) {
    write_text("last_run_report.json", old);
    EXPECT_EXIT(
        {
          const FileSizeLimit limit(1024);
          c.run();
        },
        ::testing::ExitedWithCode(c.status),
        "\\[post_mortem\\] cannot write last_run_report.json: File too large\n")
        << c.name;
    EXPECT_EQ(read_text("last_run_report.json"), old) << c.name;
    for (auto &e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename(), "last_run_report.json") << c.name;
  }
  // With room again the next report replaces it.
  capture_stderr([] { vezodo_post_mortem_dump("atexit", nullptr); });
  EXPECT_FALSE(json::parse(read_text("last_run_report.json")).contains("kept"));
}

// A report that cannot be written says why in the system's words: a folder
// at its name "Is a directory", at exit and in the crash handler.
TEST_F(ReportTest, AReportThatCannotBeWrittenSaysTheSystemsReason) {
  std::filesystem::create_directory("last_run_report.json");
  const char kLine[] = "[post_mortem] cannot write last_run_report.json: Is a directory\n";
  EXPECT_EQ(capture_stderr([] { vezodo_post_mortem_dump("atexit", nullptr); }), kLine);
  EXPECT_EXIT(
      {
        post_mortem_install();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV),
      "\\[post_mortem\\] cannot write last_run_report.json: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory("last_run_report.json"));
}

// The report at exit and the crash handler's write it alike where it cannot
// be replaced by rename: a link at its name keeps pointing at the file it
// names, which gets the report, a link to nothing gets its file where it
// points, and a report in a folder that takes no new file (or another
// owner's report in a shared folder with the sticky bit, as root only) is
// written where it stands.
TEST_F(ReportTest, BothWritersFollowLinksAndWriteWhereNoRenameCanBeMade) {
  enum Kind { kLinkToNothing, kLinkToAFile, kLockedFolder, kSharedFolder };
  const struct {
    const char *what;
    Kind kind;
    const char *file;  // where the report lands
  } cases[] = {
      {"a link to nothing", kLinkToNothing, "elsewhere/report.json"},
      {"a link to a file", kLinkToAFile, "elsewhere/report.json"},
      {"a locked folder", kLockedFolder, "last_run_report.json"},
      {"another owner's report", kSharedFolder, "shared/last_run_report.json"},
  };
  for (const ReportWriter &w : kReportWriters) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.what);
      for (auto &e : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(e.path());
      std::filesystem::create_directory("elsewhere");
      const bool shared = c.kind == kSharedFolder;
      if (shared) {
        if (!plant_others_file_in_sticky_folder("shared", "last_run_report.json", "old")) continue;
        ASSERT_EQ(chdir("shared"), 0);
      } else if (c.kind == kLockedFolder) {
        write_text("last_run_report.json", "old");
      } else {
        if (c.kind == kLinkToAFile) write_text("elsewhere/report.json", "old");
        std::filesystem::create_symlink("elsewhere/report.json", "last_run_report.json");
      }
      if (c.kind == kLockedFolder) std::filesystem::permissions(".", std::filesystem::perms(0555));
      EXPECT_EXIT(
          {
            const PermissionsBind bind(shared);  // root too
            w.run();
          },
          ::testing::ExitedWithCode(w.status), "");
      if (shared) {
        ASSERT_EQ(chdir(".."), 0);
      }
      std::filesystem::permissions(".", std::filesystem::perms::owner_all);
      const std::string text = read_text(c.file);
      EXPECT_TRUE(json::accept(text) && json::parse(text)["reason"] == w.reason) << text;
      EXPECT_EQ(std::filesystem::is_symlink("last_run_report.json"),
                c.kind == kLinkToNothing || c.kind == kLinkToAFile);
      for (const char *folder : {".", "elsewhere"})
        EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << folder;
    }
  }
}

// What the report at exit never replaces, the crash handler leaves as it is
// too: a pipe, a device (as root only: the system's null device would be
// replaced) or a report its owner made read-only, at the report's name or
// where a link there leads. Both writers say the system's reason, make no
// crash copy and leave no temporary file.
TEST_F(ReportTest, NeitherWriterReplacesAPipeADeviceOrAReadOnlyReport) {
  enum Kind { kPipe, kDevice, kReadOnly };
  const struct {
    const char *what;
    Kind kind;
  } kinds[] = {{"a pipe", kPipe}, {"a device", kDevice}, {"a read-only report", kReadOnly}};
  for (const ReportWriter &w : kReportWriters) {
    for (const auto &k : kinds) {
      for (const bool linked : {false, true}) {
        SCOPED_TRACE(std::string(w.name) + ", " + k.what + (linked ? " behind a link" : ""));
        for (auto &e : std::filesystem::directory_iterator("."))
          std::filesystem::remove_all(e.path());
        std::filesystem::create_directory("elsewhere");
        const std::string file = linked ? "elsewhere/report.json" : "last_run_report.json";
        if (k.kind == kPipe) {
          ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        if (k.kind == kDevice && mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
          continue;  // only root makes a device
        if (k.kind == kReadOnly) {
          write_text(file, "old");
          ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        }
        if (linked) std::filesystem::create_symlink(file, "last_run_report.json");
        struct stat before, after;
        ASSERT_EQ(lstat(file.c_str(), &before), 0);
        EXPECT_EXIT(w.run(), ::testing::ExitedWithCode(w.status),
                    "\\[post_mortem\\] cannot write last_run_report.json: Permission denied\n");
        ASSERT_EQ(lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (k.kind == kReadOnly) {
          EXPECT_EQ(read_text(file), "old");
        }
        EXPECT_EQ(std::filesystem::is_symlink("last_run_report.json"), linked);
        EXPECT_EQ(crash_copy(), "");
        for (const char *folder : {".", "elsewhere"})
          EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << folder;
      }
    }
  }
}

// A pipe at the crash copy's name never holds the crashing program (a stuck
// child ends by its alarm): the report is written, the copy is not, and the
// pipe stays as it is.
TEST_F(ReportTest, APipeAtTheCrashCopysNameNeverHoldsTheCrash) {
  // The copy is named by the second it is made: a pipe for each second of
  // the minute to come.
  const time_t now = time(nullptr);
  std::vector<std::string> pipes;
  for (time_t t = now; t <= now + 60; t++) {
    char stamp[21];
    signal_safe_stamp(t, 1, stamp);
    pipes.push_back(std::string("crash_report_") + stamp + ".json");
    ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
  }
  EXPECT_EXIT(
      {
        alarm(10);
        post_mortem_install();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), "");
  EXPECT_EQ(json::parse(read_text("last_run_report.json"))["reason"], "seh");
  for (const std::string &pipe : pipes) {
    struct stat st;
    EXPECT_TRUE(lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << pipe;
  }
}

// The crash handler's report escapes the breadcrumbs and the fatal message
// into the room the report at exit gives them (384 and 1,024 bytes): 150
// control bytes, six bytes each escaped, keep 63 of them.
TEST_F(ReportTest, TheCrashHandlerCutsItsTextsAsTheReportAtExit) {
  capture_stderr([] {
    host_report_breadcrumb("%s", std::string(150, '\x01').c_str());
    host_report_fatal(std::string(600, '\x02').c_str());
  });
  const auto texts = [](const json &report) {
    std::string crumb;
    for (const json &e : report["breadcrumbs"]["events"])
      if (e["msg"].get<std::string>().rfind("\x01", 0) == 0) crumb = e["msg"];
    return std::make_pair(crumb, report["fatal"].get<std::string>());
  };
  const auto at_exit = texts(host_sections());
  EXPECT_EQ(at_exit.first, std::string(63, '\x01'));
  EXPECT_EQ(at_exit.second, std::string(170, '\x02'));
  EXPECT_EXIT(
      {
        post_mortem_install();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), "CRASH");
  EXPECT_EQ(texts(json::parse(read_text("last_run_report.json"))), at_exit);
}

// Where no box can show (no zenity, a display nobody answers), Die's message
// is said once, by its own line.
TEST_F(ReportTest, DieSaysItsMessageOnceWhereNoBoxCanShow) {
  std::filesystem::create_directory("empty");
  const std::string empty = std::filesystem::absolute("empty").string();
  EXPECT_EXIT(
      {
        platform_set_message_box_hook(nullptr);
        platform_set_message_boxes(true);
        setenv("DISPLAY", ":4093", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("PATH", empty.c_str(), 1);
        snprintf(g_window_title, sizeof g_window_title, "Tumblewick test");
        Die("unable to load rom");
      },
      ::testing::ExitedWithCode(1), "\\] FATAL: unable to load rom\nError: unable to load rom\n");
}

// Die's line escapes the control bytes of its message, as every line does.
TEST_F(ReportTest, DiesLineEscapesControlBytes) {
  EXPECT_EXIT(
      {
        platform_set_message_box_hook(nullptr);
        platform_set_message_boxes(false);
        Die("bad\x1b"
            "c rom");
      },
      ::testing::ExitedWithCode(1), "\nError: bad\\\\u001bc rom\n");
}

// The crash copy's folder is kept whole or not at all: a name too long to
// keep (past 511 characters) is refused and the copy goes where it went
// before, never into a folder of a cut name.
TEST_F(ReportTest, AnOutputFolderTooLongToKeepIsRefusedWhole) {
  const std::string fits = folder_of_length(dir_.file("a"), 511);
  const std::string over = folder_of_length(dir_.file("b"), 512);
  write_text("report.json", "{}\n");
  struct Restore {
    ~Restore() { host_report_set_output_directory("."); }
  } restore;
  for (const std::string &folder : {fits, over}) {
    SCOPED_TRACE(folder.size());
    host_report_set_output_directory(folder.c_str());
    const char *copy = host_report_preserve_crash_copy("report.json");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(rtl_folder_of(copy), fits);
  }
}

TEST_F(ReportTest, AbortExitsWithSignalStatusAndOneReport) {
  EXPECT_EXIT(
      {
        post_mortem_install();
        abort();
      },
      ::testing::ExitedWithCode(128 + SIGABRT), "CRASH \\(signal 6\\)");
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["reason"], "signal");  // the at-exit writer did not run after it
  EXPECT_TRUE(r["seh"].is_null());   // an abort is no exception
}

TEST_F(ReportTest, CrashDrillDies) {
  EnvGuard env;
  EXPECT_EXIT(
      {
        env.set("KORVANE_CRASH_TEST", "die");
        post_mortem_install();
        for (int i = 0; i < 119; i++) host_report_crash_test_tick();
        fprintf(stderr, "survived 119\n");
        host_report_crash_test_tick();
        exit(0);
      },
      ::testing::ExitedWithCode(1), "survived 119(.|\n)*KORVANE_CRASH_TEST=die drill");
  EXPECT_NE(crash_copy(), "");
}

// A machine view with a deep compiled-call stack.
const char *stack_name(i32 i) {
  static char names[80][16];
  snprintf(names[i], sizeof names[i], "fn_%d", i);
  return names[i];
}

TEST_F(ReportTest, MachineMembersFromTheMachineView) {
  static u8 wram[0x20000];
  wram[0x0100] = 7;
  wram[0x18000] = 0xAB;
  static const PostMortemMachine machine = {
      [](PostMortemCpu *c) {
        *c = {};
        c->A = 0x1234;
        c->PB = 0x80;
        return true;
      },
      []() -> const u8 * { return wram; },
      []() -> i32 { return 42; },
      []() -> u64 { return 123456789; },
      []() -> const char * { return "bank_80_8000_M0X0"; },
      []() -> i32 { return 70; },
      stack_name,
      nullptr,
      [](FILE *f) { fputs("  \"machine_extra\": {\"ok\": true},\n", f); },
  };
  vezodo_post_mortem_set_machine(&machine);
  capture_stderr([] { vezodo_post_mortem_dump("atexit", nullptr); });
  vezodo_post_mortem_set_machine(nullptr);
  json r = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(r["cpu"]["A"], 0x1234);
  EXPECT_EQ(r["cpu"]["PB"], 0x80);
  EXPECT_EQ(r["status"]["frame"], 42);
  EXPECT_EQ(r["status"]["main_cycles"], 123456789);
  EXPECT_EQ(r["wram"]["GameMode_0100"][0], 7);
  EXPECT_EQ(r["wram"]["init_sig_7F8000"][0], 0xAB);
  EXPECT_EQ(r["vezodo_stack"]["top"], 70);
  EXPECT_EQ(r["vezodo_stack"]["last_func"], "bank_80_8000_M0X0");
  ASSERT_EQ(r["vezodo_stack"]["frames"].size(), 64u);
  EXPECT_EQ(r["vezodo_stack"]["frames"][0], "fn_69");
  EXPECT_TRUE(r["machine_extra"]["ok"]);
  EXPECT_TRUE(r["px_tripwire"]["disabled"]);
}

}  // namespace
