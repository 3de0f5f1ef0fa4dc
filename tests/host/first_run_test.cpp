// A new user's first hour with the programs, run as a user runs them: the game
// program (build/tumblewick) and the headless runner started from a folder
// of the user's, inside a virtual X server where a window is needed. Each test
// is one thing that once went wrong on a first run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"
#include "tests/support/script_run.h"
#include "tests/support/shell_wait.h"
#include "tests/support/terminal_text.h"

namespace {

namespace fs = std::filesystem;

const std::string kRom =
    std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/8x8BG1Map2BPP32x328PAL.sfc";
const std::string kOtherRom = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";

std::string quoted(const std::string &s) {
  return "'" + s + "'";
}

void write_rom(const std::string &path, const std::vector<u8> &image) {
  write_text(path, std::string(image.begin(), image.end()));
}

// A LoROM that turns on the automatic pad read and copies $4218/$4219 to work
// RAM $0000/$0001 forever.
std::vector<u8> pad_echo_rom() {
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("PAD ECHO").reset_vector(0x8000);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x01, 0x8D, 0x00, 0x42,  // SEI CLC XCE; $4200 = 1
                       0xAD, 0x18, 0x42, 0x8D, 0x00, 0x00,              // LDA $4218 STA $0000
                       0xAD, 0x19, 0x42, 0x8D, 0x01, 0x00,              // LDA $4219 STA $0001
                       0x80, 0xF2});                                    // BRA
  return rom.build();
}

// A program that executes BRK on purpose, over and over (its BRK handler
// returns at once).
std::vector<u8> brk_rom() {
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("BRK ON PURPOSE").reset_vector(0x8000);
  rom.bytes(0x008000, {0x78, 0x00, 0xEA, 0x80, 0xFB});  // SEI; loop: BRK #$EA; BRA loop
  rom.bytes(0x00FFFE, {0x10, 0x80});                    // emulation BRK/IRQ vector: $8010
  rom.bytes(0x008010, {0x40});                          // RTI
  return rom.build();
}

// The user's folder: the program is copied into bin/ of it (the program
// writes config.ini and keybinds.ini beside itself) and started from it.
class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("bin"));
    fs::copy_file(TWK_TUMBLEWICK, dir_.file("bin/tumblewick"));
    config("[Sound]\nEnableAudio = 0\n");
  }
  void config(const std::string &text) { write_text(dir_.file("bin/config.ini"), text); }
  // Runs a shell script in the user's folder, in a virtual X server unless
  // `x` is false; its exit status. Output in out(). The user here tries the
  // program with public and made-up test ROMs, which it plays only when plain
  // ROMs are asked for.
  int sh(const std::string &script, bool x = true) {
    write_text(dir_.file("run.sh"), script + "\n");
    const std::string command = "TWK_PLAIN_ROMS=1 sh run.sh";
    if (x) return run_in_xvfb(dir_.path(), command, 300);
    std::string cmd = "cd " + quoted(dir_.path()) + " && ASAN_OPTIONS=detect_leaks=0 " + command +
                      " > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The game program by the relative path a user types, stopped after two
  // minutes if it hangs.
  int run(const std::string &env, const std::string &args, bool x = true) {
    return sh(env + " timeout -k 5 120 bin/tumblewick --no-launcher " + args, x);
  }
  int headless(const std::string &args) {
    return sh(std::string(TWK_SNES_HEADLESS) + " " + args, false);
  }
  // The headless runner started from the user's folder with `args` under a
  // file-size limit of `limit` bytes (ulimit -f), as a shell starts it (the
  // signal of the limit at its default); its exit status, or 128 + the
  // signal that ended it. Output in out().
  int headless_limited(const std::vector<std::string> &args, rlim_t limit) {
    const std::string out = dir_.file("out.txt"), folder = dir_.path();
    std::vector<char *> argv = {(char *)TWK_SNES_HEADLESS};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(126);
      const struct rlimit l = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(126);
      signal(SIGXFSZ, SIG_DFL);
      execv(TWK_SNES_HEADLESS, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // The pad echo ROM with K on player 1's A, run until the ROM sees A ($4218
  // bit 7, echoed to $0000), `frames` frames at most however slow the machine
  // is to deliver the key. K goes in once the main loop runs (its first frame
  // dump is out): a key pressed while the window is still being set up can be
  // lost with its focus.
  int press_a_by_key(int frames) {
    write_rom(dir_.file("pad.sfc"), pad_echo_rom());
    write_text(dir_.file("bin/keybinds.ini"), "[player1]\nA = K\n");
    write_text(dir_.file("s.txt"), "until 0 == 80 " + std::to_string(frames) + "\nwait 5\nquit\n");
    return sh(
        "KORVANE_FRAMEDUMP_PIXELS=0 timeout -k 5 120 bin/tumblewick --no-launcher "
        "--script s.txt --framedump fd pad.sfc &\n" +
        shell_wait_for_file("fd/frame_000001_wram.bin") + TWK_X11_KEY +
        " 'Tumblewick' k press\nwait");
  }
  // $0000 of the last frame a script run that ended well ran; -1 otherwise.
  int echoed_pad_low() {
    const int frames = script_frames_run(out());
    if (frames <= 5) return -1;
    const std::string wram = read_text(dir_.file(frame_dump_name("fd", frames - 1, "_wram.bin")));
    return wram.size() == 131072u ? u_char(wram[0]) : -1;
  }
  std::string report() { return read_text(dir_.file("bin/last_run_report.json")); }
  ScratchCwd dir_;
};

#define NEED_X() TWK_NEED_XVFB()

// Started as bin/tumblewick from the folder above (as tools/run.sh starts
// build/tumblewick), the program anchors its files beside itself and still
// reads the keybinds.ini there: a remapped key reaches the pad.
TEST_F(FirstRun, ARelativeProgramPathReadsItsKeybinds) {
  NEED_X();
  ASSERT_EQ(press_a_by_key(3600), 0) << out();
  EXPECT_NE(out().find("[Keybinds] Loaded " + dir_.file("bin/keybinds.ini")), std::string::npos)
      << out();
  EXPECT_EQ(echoed_pad_low(), 0x80) << out();  // $4218 bit 7: A, held through K
}

// Player 1 set to a pad that is not connected plays on the keyboard until
// it comes, and the run notes so in its report: the key reaches the ROM.
TEST_F(FirstRun, PlayerOneWithoutTheirPadPlaysOnTheKeyboard) {
  NEED_X();
  config("[Sound]\nEnableAudio = 0\n[Controller]\nSourceP1 = 2\n");
  ASSERT_EQ(press_a_by_key(900), 0) << out();
  EXPECT_NE(report().find("player 1's pad is not connected: the keyboard plays for player 1"),
            std::string::npos)
      << report();
  EXPECT_EQ(echoed_pad_low(), 0x80) << out();
}

// The first start says what it writes: the configuration in the folder it
// anchored to, the key bindings file by its path.
TEST_F(FirstRun, TheFirstStartSaysWhatItWrites) {
  NEED_X();
  write_rom(dir_.file("pad.sfc"), pad_echo_rom());
  fs::remove(dir_.file("bin/config.ini"));
  ASSERT_EQ(run("SDL_AUDIODRIVER=dummy KORVANE_RUN_FRAMES=2", "pad.sfc"), 0) << out();
  EXPECT_NE(out().find("[config.ini] Generated config.ini in the anchored directory\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("[Keybinds] Wrote " + dir_.file("bin/keybinds.ini") + "\n"),
            std::string::npos)
      << out();
  EXPECT_TRUE(file_exists(dir_.file("bin/config.ini")));
}

// Without sound the game does not start unless the settings say to run
// silent: no sound system at all ends start-up as SDL failing to start, the
// system's sound library finding no device (AUDIODEV names a device that
// does not exist, so the library complains on any machine) as the device
// failing to open, each with exit code 1 and its line on the standard
// output; EnableAudio = 0 runs without a sound system. The sound library's
// own complaints stay out of the terminal.
TEST_F(FirstRun, WithoutSoundOnlyASilentRunStarts) {
  NEED_X();
  const struct {
    const char *enable, *env;
    int status;
    const char *line;
  } kCases[] = {
      {"1", "SDL_AUDIODRIVER=nosuchdriver", 1, "Failed to init SDL: "},
      {"1", "SDL_AUDIODRIVER=alsa AUDIODEV=nosuchpcm", 1, "Failed to open audio device: "},
      {"0", "SDL_AUDIODRIVER=nosuchdriver", 0, "exit: RUN_FRAMES reached after 10 frames"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.enable) + " " + c.env);
    config(std::string("[Sound]\nEnableAudio = ") + c.enable + "\n");
    ASSERT_EQ(
        run(std::string("TWK_PLAIN_ROMS=1 ") + c.env + " KORVANE_RUN_FRAMES=10", quoted(kRom)),
        c.status)
        << out();
    const std::string o = out();
    EXPECT_NE(o.find(c.line), std::string::npos) << o;
    EXPECT_EQ(o.find("ALSA lib"), std::string::npos) << o;
    EXPECT_EQ(o.find("No sound"), std::string::npos) << o;
    if (c.status) {
      EXPECT_EQ(o.find("first frame simulated"), std::string::npos) << o;
    }
  }
  const std::string r = report();
  EXPECT_NE(r.find("audio disabled in config"), std::string::npos) << r;
}

// rom.cfg remembers a ROM only once the game started from it; a file that
// is refused never replaces it, and a remembered ROM that is refused is
// forgotten, so the next start asks again instead of failing the same way.
TEST_F(FirstRun, OnlyARomThatStartedIsRemembered) {
  NEED_X();
  const std::string cache = dir_.file("bin/rom.cfg");
  write_text(dir_.file("notes.txt"), "not a ROM\n");
  EXPECT_EQ(run("", "notes.txt"), 1) << out();
  EXPECT_FALSE(file_exists(cache));
  ASSERT_EQ(run("KORVANE_RUN_FRAMES=3", quoted(kRom)), 0) << out();
  EXPECT_EQ(read_text(cache), kRom + "\n");
  fs::create_directory(dir_.file("folder.sfc"));
  for (const char *refused : {"notes.txt", "folder.sfc", "missing.sfc"}) {
    EXPECT_EQ(run("", refused), 1) << out();
    EXPECT_EQ(read_text(cache), kRom + "\n") << refused;
  }
  // Remembered by an older build, now refused: forgotten, with a word why (an
  // unattended run, which opens no dialog after it). A build that names the
  // game's digest refuses it by the identity check; one that names none, by
  // the game's own check, which ends the run.
  write_text(cache, dir_.file("notes.txt") + "\n");
  EXPECT_EQ(run("KORVANE_RUN_FRAMES=3", ""), 1) << out();
  const std::string notes = dir_.file("notes.txt");
  EXPECT_NE(out().find(*TWK_EXPECTED_ROM_SHA256
                           ? "[Launcher] ROM not recognized: '" + notes + "'\n"
                           : "ROM refused: '" + notes + "': not a ROM image (10 bytes"),
            std::string::npos)
      << out();
  EXPECT_EQ(out().find("remembered in rom.cfg"), std::string::npos) << out();
  EXPECT_EQ(out().find("rom.cfg no longer remembers it"), std::string::npos) << out();
  EXPECT_NE(report().find("rom.cfg no longer remembers it"), std::string::npos) << report();
  EXPECT_FALSE(file_exists(cache));
  EXPECT_EQ(run("KORVANE_RUN_FRAMES=3", ""), 1) << out();
  EXPECT_EQ(out().find("file dialog"), std::string::npos) << out();
  EXPECT_NE(report().find("an unattended run opens no file dialog"), std::string::npos) << report();
}

// Every ROM a run starts from is remembered, a scripted or dumping run's
// too. rom.cfg is the program's, beside it: a run with a configuration file
// of its own (--config) remembers its ROM there too, never in the working
// folder or the file's folder.
TEST_F(FirstRun, ScriptedRunsRememberTheirRomAndAConfigFolderSharesIt) {
  NEED_X();
  const std::string cache = dir_.file("bin/rom.cfg");
  write_text(dir_.file("s.txt"), "wait 3\nquit\n");
  for (const char *how : {"--script s.txt", "--framedump fd"}) {
    ASSERT_EQ(run("KORVANE_RUN_FRAMES=3", quoted(kRom)), 0) << out();
    ASSERT_EQ(read_text(cache), kRom + "\n");
    ASSERT_EQ(run("KORVANE_RUN_FRAMES=3", std::string(how) + " " + quoted(kOtherRom)), 0) << out();
    EXPECT_EQ(read_text(cache), kOtherRom + "\n") << how;
  }
  ASSERT_EQ(run("KORVANE_RUN_FRAMES=3", quoted(kRom)), 0) << out();
  fs::create_directory(dir_.file("other"));
  const std::string other = "--config " + quoted(dir_.file("other/config.ini"));
  ASSERT_EQ(run("KORVANE_RUN_FRAMES=3", other + " " + quoted(kOtherRom)), 0) << out();
  EXPECT_EQ(read_text(cache), kOtherRom + "\n");
  EXPECT_FALSE(file_exists(dir_.file("other/rom.cfg")));
  EXPECT_FALSE(file_exists(dir_.file("rom.cfg")));
}

// A snapshot carries the identity of the ROM it was made from: one of another
// ROM, or a damaged one, is refused with its reason by both programs, and the
// desktop never deletes a resume state it did not load.
TEST_F(FirstRun, SnapshotsOfAnotherRomOrDamagedOnesAreRefusedAndKept) {
  NEED_X();
  ASSERT_EQ(headless(quoted(kOtherRom) + " --frames 5 --save-at 5:other.sav"), 0) << out();
  ASSERT_EQ(headless(quoted(kRom) + " --frames 5 --save-at 5:mine.sav"), 0) << out();
  std::string damaged = read_text(dir_.file("mine.sav"));
  ASSERT_GT(damaged.size(), 300000u);
  damaged[damaged.size() / 2] ^= 0x10;
  write_text(dir_.file("damaged.sav"), damaged);

  EXPECT_EQ(headless(quoted(kRom) + " --frames 1 --load other.sav"), 1) << out();
  EXPECT_NE(out().find("belongs to \"rom-"), std::string::npos) << out();
  EXPECT_EQ(headless(quoted(kRom) + " --frames 1 --load damaged.sav"), 1) << out();
  EXPECT_NE(out().find("damaged: its CRC-32 does not match"), std::string::npos) << out();
  EXPECT_EQ(headless(quoted(kRom) + " --frames 1 --load mine.sav"), 0) << out();

  write_text(dir_.file("s.txt"), "wait 3\nquit\n");
  for (const char *state : {"other.sav", "damaged.sav"}) {
    ASSERT_EQ(run("", "--script s.txt --resume-state " + std::string(state) + " " + quoted(kRom)),
              0)
        << out();
    EXPECT_EQ(out().find("not loaded"), std::string::npos) << out();
    EXPECT_NE(report().find("resume state '" + dir_.file(state) + "' not loaded: snapshot "),
              std::string::npos)
        << report();
    EXPECT_TRUE(file_exists(dir_.file(state))) << state;
  }
  ASSERT_EQ(run("", "--script s.txt --resume-state mine.sav " + quoted(kRom)), 0) << out();
  EXPECT_NE(out().find("resume state loaded: "), std::string::npos) << out();
  EXPECT_FALSE(file_exists(dir_.file("mine.sav")));  // loaded, then deleted
}

// Frame dumps hold the pictures only when KORVANE_FRAMEDUMP_PIXELS is "1"; a
// folder that cannot be written is refused with its reason before anything
// runs.
TEST_F(FirstRun, FrameDumpsHoldPicturesWhenAskedOrRefuseTheirFolder) {
  NEED_X();
  write_text(dir_.file("s.txt"), "wait 3\nquit\n");
  ASSERT_EQ(run("", "--script s.txt --framedump fd " + quoted(kRom)), 0) << out();
  EXPECT_TRUE(file_exists(dir_.file("fd/frame_000002_wram.bin")));
  EXPECT_FALSE(file_exists(dir_.file("fd/frame_000002.bmp")));
  ASSERT_EQ(run("KORVANE_FRAMEDUMP_PIXELS=1", "--script s.txt --framedump fd2 " + quoted(kRom)), 0)
      << out();
  for (const char *f :
       {"fd2/frame_000000.bmp", "fd2/frame_000002.bmp", "fd2/frame_000002_wram.bin"})
    EXPECT_TRUE(file_exists(dir_.file(f))) << f;
  write_text(dir_.file("plain"), "a file");
  struct Case {
    const char *dir, *says;
  } cases[] = {{"missing/deeper", "No such file or directory"},
               {"plain", "it is not a folder"},
               {"plain/sub", "Not a directory"}};
  for (const Case &c : cases) {
    EXPECT_EQ(run("", "--script s.txt --framedump " + std::string(c.dir) + " " + quoted(kRom)), 1)
        << out();
    EXPECT_NE(out().find("framedump: cannot write to '" + dir_.file(c.dir) + "': " + c.says),
              std::string::npos)
        << out();
    EXPECT_EQ(out().find("window created"), std::string::npos) << out();
  }
}

// The headless runner checks every output before the run and reports a
// failed write with the system's reason; snapshots replace only regular
// files (a link keeps its file) and never name a frame past the run.
TEST_F(FirstRun, HeadlessOutputsAreCheckedBeforeTheRun) {
  const std::string rom = quoted(kRom) + " --frames 3 ";
  struct Case {
    std::string args, says;
  } cases[] = {
      {"--dump-frame 1:/dev/full", "cannot write '/dev/full': it is not a regular file"},
      {"--dump-wram nodir/w.bin", "cannot write 'nodir/w.bin': its folder nodir does not exist"},
      {"--save-at 2:/dev/null", "cannot write '/dev/null': it is not a regular file"},
      {"--save-at 4:late.sav", "--save-at 4 is past the last frame (3)"},
      {"--save-at 3+100:late.sav", "--save-at 3+CLOCKS is past the last frame (3)"},
      {"--wav .", "cannot write '.': it is a folder"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(headless(rom + c.args), 1) << c.args << "\n" << out();
    EXPECT_NE(out().find("snes-headless: " + c.says), std::string::npos) << out();
    EXPECT_EQ(out().find("frames="), std::string::npos) << "ran anyway: " << c.args;
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  write_text(dir_.file("real.sav"), "old");
  fs::create_symlink("real.sav", dir_.file("link.sav"));
  ASSERT_EQ(headless(rom + "--save-at 2:link.sav --dump-frame 3:f.png"), 0) << out();
  EXPECT_TRUE(fs::is_symlink(dir_.file("link.sav")));
  EXPECT_GT(read_text(dir_.file("real.sav")).size(), 300000u);
  EXPECT_TRUE(file_exists(dir_.file("f.png")));
}

// Under a file-size limit (ulimit -f) an output of the headless runner
// larger than the limit fails with its reason, named by its file, where the
// signal once ended the run without a word: the file keeps what it held and
// no temporary file is left.
TEST_F(FirstRun, HeadlessWritesOverAFileSizeLimitKeepTheOldFiles) {
  struct Case {
    std::vector<std::string> args;
    const char *file;
    const char *says;  // the start of the line that names the failure
  } cases[] = {
      {{"--save-at", "2:old.sav"}, "old.sav", "snes-headless: cannot write snapshot 'old.sav'"},
      {{"--dump-wram", "old.wram"}, "old.wram", "snes-headless: cannot write 'old.wram'"},
      {{"--dump-vram", "old.vram"}, "old.vram", "snes-headless: cannot write 'old.vram'"},
      {{"--wav", "old.wav"}, "old.wav", "snes-headless: cannot write 'old.wav'"},
      {{"--dsp-raw", "old.raw"}, "old.raw", "snes-headless: cannot write 'old.raw'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    write_text(dir_.file(c.file), "the old file");
    std::vector<std::string> args = {kRom, "--frames", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(headless_limited(args, 4096), 1) << out();
    const std::string o = out();
    const size_t line = o.find(c.says);
    ASSERT_NE(line, std::string::npos) << o;
    const std::string said = o.substr(line, o.find('\n', line) - line);
    EXPECT_NE(said.find(": File too large"), std::string::npos) << said;
    EXPECT_EQ(read_text(dir_.file(c.file)), "the old file");
    for (const auto &e : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  }
}

// The runners print the names the player gave them, and the reasons that
// carry them, with their control bytes escaped.
TEST_F(FirstRun, TheRunnersEscapeControlBytesInNames) {
  const std::string headless = std::string(TWK_SNES_HEADLESS) + " ";
  const std::string reference = std::string(TWK_SNES_REFERENCE) + " ";
  struct Case {
    std::string command, says;
  } cases[] = {
      {headless + "'no\x01.sfc'",
       "snes-headless: no\\u0001.sfc: cannot open 'no\\u0001.sfc': No such file or directory\n"},
      {headless + quoted(kRom) + " --load 's\x02.sav'",
       "snes-headless: cannot load snapshot 's\\u0002.sav': cannot open s\\u0002.sav\n"},
      {reference + "'no\x03.sfc'", "snes-reference: cannot read 'no\\u0003.sfc'\n"},
      {reference + quoted(kRom) + " '-\x04'", "snes-reference: unknown option '-\\u0004'\n"},
      {reference + quoted(kRom) + " --core './c\x05.so'",
       "snes-reference: cannot open ./c\\u0005.so: ./c\\u0005.so: "},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sh(c.command, false), 1) << c.command << "\n" << out();
    EXPECT_NE(out().find(c.says), std::string::npos) << out();
    EXPECT_FALSE(raw_control(out())) << out();
  }
}

// The reference runner reads its ROM and its core as regular files only, as
// the headless runner reads its ROM: a pipe given as either is refused with
// the reason, never waited on (the timeout only ends a runner that would).
TEST_F(FirstRun, ReferenceRefusesAPipeAsItsRomOrCore) {
  ASSERT_EQ(mkfifo(dir_.file("rom.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir_.file("core.fifo").c_str(), 0600), 0);
  const std::string reference = "timeout -k 5 60 " + std::string(TWK_SNES_REFERENCE) + " ";
  struct Case {
    std::string args, says;
  } cases[] = {
      {"rom.fifo", "snes-reference: cannot read 'rom.fifo': not a regular file\n"},
      {quoted(kRom) + " --core ./core.fifo",
       "snes-reference: cannot open ./core.fifo: not a regular file\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sh(reference + c.args, false), 1) << c.args << "\n" << out();
    EXPECT_EQ(out(), c.says);
  }
}

// The reference runner checks its outputs the same way, before it opens the
// reference emulator, and names the reason a write fails.
TEST_F(FirstRun, ReferenceOutputsAreCheckedBeforeTheRun) {
  const std::string rom = std::string(TWK_SNES_REFERENCE) + " " + quoted(kRom) + " --frames 3 ";
  struct Case {
    std::string args, says;
  } cases[] = {
      {"--dump-frame 1:/dev/full", "cannot write '/dev/full': it is not a regular file"},
      {"--dump-wram nodir/w.bin", "cannot write 'nodir/w.bin': its folder nodir does not exist"},
      {"--dump-wram .", "cannot write '.': it is a folder"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sh(rom + c.args, false), 1) << c.args << "\n" << out();
    EXPECT_NE(out().find("snes-reference: " + c.says), std::string::npos) << out();
    EXPECT_EQ(out().find("frames="), std::string::npos) << "ran anyway: " << c.args;
  }
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/libretro/bsnes_mercury_performance_libretro.so"))
    return;
  ASSERT_EQ(sh(rom + "--core performance --dump-frame 2:f.png --dump-wram w.bin", false), 0)
      << out();
  EXPECT_TRUE(file_exists(dir_.file("f.png")));
  EXPECT_EQ(read_text(dir_.file("w.bin")).size(), 131072u);
}

// --paused starts paused (no frame runs until the pause key), and --launcher
// opens the launcher window even with a ROM named. The paused loop shows it
// runs by taking Ctrl+R (its "console reset" breadcrumb) while no frame is
// dumped.
TEST_F(FirstRun, PausedStartsPausedAndTheLauncherOpensWhenAsked) {
  NEED_X();
  const std::string key = std::string(TWK_X11_KEY) + " 'Tumblewick' ";
  ASSERT_EQ(sh("KORVANE_FRAMEDUMP_PIXELS=0 timeout -k 5 120 "
               "bin/tumblewick --no-launcher --paused --framedump fd " +
               quoted(kRom) + " & pid=$!\n" + shell_wait_for_line("out.txt", "entering main loop") +
               key + "Control_L press\n" + key + "r press\n" + key + "r release\n" + key +
               "Control_L release\n" + shell_wait_for_line("out.txt", "console reset") +
               "ls fd > before.txt\n" + key + "p press\n" + key + "p release\n" +
               shell_wait_for_file("fd/frame_000005_wram.bin") + "kill -TERM $pid\nwait $pid"),
            0)
      << out();
  EXPECT_EQ(out().find("Started paused"), std::string::npos) << out();
  EXPECT_NE(out().find("console reset"), std::string::npos) << out();
  EXPECT_EQ(read_text(dir_.file("before.txt")), "") << "frames ran while paused";
  EXPECT_TRUE(file_exists(dir_.file("fd/frame_000005_wram.bin"))) << out();
  EXPECT_NE(out().find("exit: SDL_QUIT event"), std::string::npos) << out();

  ASSERT_EQ(run("KORVANE_RUN_FRAMES=2", "--launcher " + quoted(kRom)), 2) << out();
  EXPECT_NE(out().find("--launcher and --no-launcher are mutually exclusive"), std::string::npos);
  ASSERT_EQ(sh("LNG_SMOKE_FRAMES=3 timeout -k 5 120 bin/tumblewick --launcher " + quoted(kRom)), 0)
      << out();
  EXPECT_NE(out().find("launcher: opening GUI"), std::string::npos) << out();
}

// The game window names the ROM that runs (a plain ROM by its header's
// title), also when the game starts paused, and the launcher's title is UTF-8
// in both X properties, never mojibake.
TEST_F(FirstRun, WindowTitles) {
  NEED_X();
  config("[Graphics]\nWindowScale = 3\n[Sound]\nEnableAudio = 0\n");
  write_rom(dir_.file("pad.sfc"), pad_echo_rom());
  const std::string title = std::string(TWK_X11_TITLE) + " 'Tumblewick' > ";
  ASSERT_EQ(sh("timeout -k 5 120 bin/tumblewick --no-launcher --paused pad.sfc & pid=$!\n" + title +
               "game.txt\n"
               "kill -TERM $pid\nwait $pid\n"
               "LNG_SCRIPT='wait:3000' timeout -k 5 120 bin/tumblewick --launcher pad.sfc & "
               "pid=$!\n" +
               title + "launcher.txt\nkill -TERM $pid\nwait $pid || true"),
            0)
      << out();
  EXPECT_EQ(read_text(dir_.file("game.txt")),
            "WM_NAME=Tumblewick - PAD ECHO\n_NET_WM_NAME=Tumblewick - PAD ECHO\n");
  EXPECT_EQ(read_text(dir_.file("launcher.txt")),
            "WM_NAME=Tumblewick \u2014 Launcher\n_NET_WM_NAME=Tumblewick \u2014 Launcher\n");
  EXPECT_EQ(out().find("Started paused"), std::string::npos) << out();
}

// Without a display the program says so and quits, unless the run is
// unattended (a script) or headless by the user's choice.
TEST_F(FirstRun, WithoutADisplayItQuitsUnlessUnattended) {
  const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
  EXPECT_EQ(run(no_display, quoted(kRom), false), 1) << out();
  EXPECT_NE(out().find("No display found"), std::string::npos) << out();
  EXPECT_EQ(out().find("window created"), std::string::npos) << out();
  write_text(dir_.file("s.txt"), "wait 3\nquit\n");
  EXPECT_EQ(run(no_display, "--script s.txt " + quoted(kRom), false), 0) << out();
  EXPECT_NE(out().find("exit: script quit"), std::string::npos) << out();
  EXPECT_EQ(run(no_display + "SDL_VIDEODRIVER=dummy KORVANE_RUN_FRAMES=3", quoted(kRom), false), 0)
      << out();
}

// --config names the configuration file alone: nothing is anchored, looked
// for or generated, and the saves and key bindings stay in the working
// folder. A file that cannot be read is said, the defaults apply, and it is
// not created; one that can is read as it is and left as it was.
TEST_F(FirstRun, AConfigFileOfItsOwnLeavesTheWorkingFolderAsItIs) {
  NEED_X();
  fs::create_directory(dir_.file("profile"));
  write_text(dir_.file("s.txt"), "wait 3\nsavestate 1\nwait 2\nquit\n");
  const std::string config = dir_.file("profile/my.ini");
  ASSERT_EQ(run("", "--config profile/my.ini --script s.txt " + quoted(kRom)), 0) << out();
  EXPECT_NE(out().find("Warning: Unable to read config file " + config + "\n"), std::string::npos)
      << out();
  EXPECT_EQ(out().find("config dir anchored"), std::string::npos) << out();
  EXPECT_EQ(out().find("[config.ini] Generated"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(config));
  EXPECT_TRUE(file_exists(dir_.file("keybinds.ini")));
  EXPECT_FALSE(fs::exists(dir_.file("profile/keybinds.ini")));
  EXPECT_FALSE(fs::exists(dir_.file("profile/saves")));
  EXPECT_FALSE(fs::exists(dir_.file("bin/saves")));
  // The slots of a plain ROM are named as the game's slots are; a save from
  // a script or a slot key leaves the thumbnail the save-state browser shows.
  EXPECT_NE(out().find("savestate save: saves/rom-24c8adc7/save1.sav"), std::string::npos) << out();
  EXPECT_TRUE(file_exists(dir_.file("saves/rom-24c8adc7/save1.sav")));
  EXPECT_EQ(read_text(dir_.file("saves/rom-24c8adc7/save1.sav.thumb")).size(), 57356u);

  const std::string mine = "[Graphics]\nWindowScale = 1\n[Sound]\nEnableAudio = 0\n";
  write_text(config, mine);
  ASSERT_EQ(run("", "--config profile/my.ini --script s.txt " + quoted(kRom)), 0) << out();
  EXPECT_EQ(out().find("Unable to read"), std::string::npos) << out();
  EXPECT_NE(out().find("config parsed: output=0 new_renderer=0 scale=1 fullscreen=0 audio=0 "),
            std::string::npos)
      << out();
  EXPECT_EQ(read_text(config), mine);
  EXPECT_FALSE(fs::exists(dir_.file("profile/saves")));
}

// Sizes a screen cannot show are brought down to it, noted in the run report.
TEST_F(FirstRun, OversizedWindowsAreBroughtToTheScreen) {
  NEED_X();
  for (const char *graphics : {"WindowScale = 100\n", "WindowSize = 16384x16384\n"}) {
    config(std::string("[Graphics]\n") + graphics + "[Sound]\nEnableAudio = 0\n");
    ASSERT_EQ(run("KORVANE_RUN_FRAMES=2", quoted(kRom)), 0) << out();
    const std::string o = out();
    EXPECT_EQ(o.find("does not fit"), std::string::npos) << o;
    EXPECT_NE(report().find("does not fit the 1280x"), std::string::npos) << report();
    int w = 0, h = 0;
    const size_t at = o.find("window created: ");
    ASSERT_NE(at, std::string::npos) << o;
    ASSERT_EQ(sscanf(o.c_str() + at, "window created: %dx%d", &w, &h), 2);
    EXPECT_LE(w, 1280) << graphics;
    EXPECT_LE(h, 1024) << graphics;
    EXPECT_GT(w, 0);
  }
  // The value itself is read as it stands: the reader says nothing of it.
  config("[Graphics]\nWindowScale = 100\n[Sound]\nEnableAudio = 0\n");
  run("KORVANE_RUN_FRAMES=1", quoted(kRom));
  EXPECT_EQ(out().find("WindowScale"), std::string::npos) << out();
}

// A run of a ROM that uses BRK on purpose, past the first heartbeat and a
// slot save, says on the terminal what the program prints: its breadcrumbs,
// the loader's line, the controllers found, the BRK, the slot and the
// rewind ring; what it only notes stays in the run report.
TEST_F(FirstRun, TheTerminalSaysWhatTheProgramPrints) {
  NEED_X();
  write_rom(dir_.file("brk.sfc"), brk_rom());
  config("[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 2\nsavestate 0\nwait 3601\nquit\n");
  ASSERT_EQ(run("", "--script s.txt brk.sfc"), 0) << out();
  const std::string o = out();
  for (const char *line :
       {"[snes_load] name=BRK ON PURPOSE", "[brk] architectural BRK at $00:8001",
        "[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or "
        "check that XInput drivers are installed.\n",
        "] heartbeat: frame=3600\n", "[snes_rewind] 60 snapshots every 6 frames",
        "*** Saving slot 0: saves/", "] savestate save: saves/", "] entering main loop\n",
        "] SDL init ok", "script: loaded 2 entries from '", "script f=", " quit\n"})
    EXPECT_NE(o.find(line), std::string::npos) << line << "\n" << o;
  EXPECT_NE(report().find("entering main loop"), std::string::npos);
}

// Fatal errors of an unattended run print their line and end the process,
// even with a display: no message box waits for an answer nobody gives. A
// board that is not modelled, and a driver below OpenGL 3.3 for the OpenGL
// output, each end through that path.
TEST_F(FirstRun, FatalErrorsOfUnattendedRunsPrintAndExit) {
  NEED_X();
  RomBuilder board(RomMap::LoRom, 0x8000);
  board.map_mode(0x30).chipset(0x03);  // a DSP board that is not modelled
  write_rom(dir_.file("board.sfc"), board.build());
  write_text(dir_.file("s.txt"), "wait 3\nquit\n");
  EXPECT_EQ(run("TWK_PLAIN_ROMS=1", "--script s.txt board.sfc"), 1) << out();
  EXPECT_NE(out().find("Error: unable to load rom"), std::string::npos) << out();
  // A driver below OpenGL 3.3 (Mesa told to offer 3.2) for the OpenGL output.
  config("[Graphics]\nOutputMethod = OpenGL\n[Sound]\nEnableAudio = 0\n");
  EXPECT_EQ(run("TWK_PLAIN_ROMS=1 MESA_GL_VERSION_OVERRIDE=3.2", "--script s.txt " + quoted(kRom)),
            1)
      << out();
  EXPECT_NE(out().find("Error: You need OpenGL 3.3\n"), std::string::npos) << out();
  EXPECT_NE(report().find("\"fatal\": \"You need OpenGL 3.3\""), std::string::npos) << report();
  EXPECT_EQ(out().find("first frame simulated"), std::string::npos) << out();
}

// A copy cut short still runs, with a warning; two ROMs are one too many.
TEST_F(FirstRun, TruncatedRomsWarnAndTwoRomsAreRefused) {
  NEED_X();
  const std::string image = read_text(kOtherRom);
  write_text(dir_.file("cut.sfc"), image.substr(0, image.size() - 1000));
  ASSERT_EQ(run("KORVANE_RUN_FRAMES=2", "cut.sfc"), 0) << out();
  EXPECT_NE(out().find("cut.sfc': the image is"), std::string::npos) << out();
  EXPECT_NE(out().find("it looks truncated"), std::string::npos) << out();
  EXPECT_EQ(run("", quoted(kRom) + " " + quoted(kOtherRom)), 2) << out();
  EXPECT_NE(out().find("more than one ROM given"), std::string::npos) << out();
}

}  // namespace
