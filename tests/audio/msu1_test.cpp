// MSU-1: configuration from KORVANE_MSU1, pack detection, the data file,
// track loading with and without the "MSU1" header, status bits and mixing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/audio_trace.h"
#include "audio/msu1.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class Msu1Test : public ::testing::Test {
 protected:
  void SetUp() override { RtlSetAudioOutputRate(44100); }
  void TearDown() override {
    env_.unset("KORVANE_MSU1");
    msu1_init();
  }
  void write_file(const std::string &name, const std::vector<u8> &bytes) {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // A track whose frame k holds (k, -k).
  void write_track(const std::string &name, int frames, bool header, u32 loop) {
    std::vector<u8> b;
    if (header) {
      b = {'M', 'S', 'U', '1', (u8)loop, (u8)(loop >> 8), (u8)(loop >> 16), (u8)(loop >> 24)};
    }
    for (int k = 0; k < frames; k++) {
      const i16 l = (i16)k, r = (i16)-k;
      b.push_back((u8)l);
      b.push_back((u8)(l >> 8));
      b.push_back((u8)r);
      b.push_back((u8)(r >> 8));
    }
    write_file(name, b);
  }
  void start(const std::string &value) {
    env_.set("KORVANE_MSU1", value);
    msu1_init();
  }
  void load_track(u16 n) {
    msu1_write(0x2004, n & 0xFF);
    msu1_write(0x2005, n >> 8);
  }
  std::vector<i16> mix(int frames) {
    std::vector<i16> b(2 * frames, 0);
    msu1_mix(b.data(), frames);
    return b;
  }
  EnvGuard env_;
  ScratchDir scratch_{"msu1"};
  const std::string dir = scratch_.path();
};

TEST_F(Msu1Test, OffWithoutTheSwitch) {
  env_.unset("KORVANE_MSU1");
  msu1_init();
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(msu1_read(0x2002), 0);
  msu1_write(0x2007, 1);  // ignored
  env_.set("KORVANE_MSU1", "");
  msu1_init();
  EXPECT_FALSE(msu1_enabled());
}

TEST_F(Msu1Test, AutoModeWaitsForTheRomPath) {
  for (const char *v : {"ON", "1", "true", "Auto"}) {
    start(v);
    EXPECT_FALSE(msu1_enabled()) << v;
    msu1_set_rom_path((dir + "/game.v1/rom.sfc").c_str());
    EXPECT_TRUE(msu1_enabled()) << v;
  }
  // Only the extension after the last separator is removed.
  start("on");
  write_file("game.msu", {0x42});
  msu1_set_rom_path((dir + "/game.sfc").c_str());
  EXPECT_EQ(msu1_read(0x2001), 0x42);
}

TEST_F(Msu1Test, OtherValuesArePaths) {
  for (const char *v : {"1 ", "10"}) {
    start(v);
    EXPECT_TRUE(msu1_enabled()) << v;
  }
}

TEST_F(Msu1Test, IdentificationAndDataFile) {
  write_file("pack.msu", {1, 2, 3, 4, 5});
  start(dir + "/pack");
  const char id[] = "S-MSU1";
  for (int k = 0; k < 6; k++) EXPECT_EQ(msu1_read(0x2002 + k), (u8)id[k]);
  EXPECT_EQ(msu1_read(0x2001), 1);
  EXPECT_EQ(msu1_read(0x2001), 2);
  msu1_write(0x2000, 4);
  msu1_write(0x2001, 0);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 5);
  EXPECT_EQ(msu1_read(0x2001), 0);  // end of file
  msu1_write(0x2000, 0x00);
  msu1_write(0x2001, 0x10);
  msu1_write(0x2003, 0x00);  // past the end
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1Test, MissingDataFileReadsZero) {
  start(dir + "/nothing");
  EXPECT_EQ(msu1_read(0x2001), 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1Test, MissingTrackSetsStatusAndNeverPlays) {
  start(dir + "/pack");
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  load_track(7);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  std::vector<i16> b = mix(100);
  for (i16 s : b) EXPECT_EQ(s, 0);
  msu1_write(0x2007, 3);
  EXPECT_EQ(msu1_read(0x2000), 0x29);  // repeat, still missing, not playing
}

// A track or data file that is not a regular file (a pipe, a folder) counts
// as missing: nothing waits for a writer that never comes.
TEST_F(Msu1Test, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo((dir + "/pipe-1.pcm").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.msu").c_str(), 0600), 0);
  fs::create_directory(dir + "/pipe-2.pcm");
  EXPECT_EXIT(
      {
        alarm(20);  // a wait on a pipe ends the check instead of the test run
        start(dir + "/pipe");
        bool ok = msu1_read(0x2001) == 0;
        for (u16 track : {1, 2}) {
          load_track(track);
          msu1_write(0x2007, 1);
          ok &= msu1_read(0x2000) == 0x09;
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Msu1Test, RawTrackPlaysAndStops) {
  write_track("pack-3.pcm", 30, false, 0);
  start(dir + "/pack");
  load_track(3);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  std::vector<i16> a = mix(10);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(a[2 * i], i);
    EXPECT_EQ(a[2 * i + 1], -i);
  }
  std::vector<i16> b = mix(10);  // continues where the last block stopped
  EXPECT_EQ(b[0], 10);
  std::vector<i16> c = mix(20);  // runs out: stops with silence
  EXPECT_EQ(c[2 * 9], 29);
  EXPECT_EQ(c[2 * 12], 0);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST_F(Msu1Test, HeaderedTrackLoopsAtItsLoopFrame) {
  write_track("pack-258.pcm", 6, true, 2);
  start(dir + "/pack");
  load_track(258);
  msu1_write(0x2007, 3);  // play with repeat
  std::vector<i16> a = mix(8);
  const int expect[] = {0, 1, 2, 3, 4, 5, 2, 3};
  for (int i = 0; i < 8; i++) EXPECT_EQ(a[2 * i], expect[i]) << i;
  EXPECT_EQ(msu1_read(0x2000), 0x31);
  std::vector<i16> b = mix(3);  // the carried frame first, then a second loop
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[2], 5);
  EXPECT_EQ(b[4], 2);
  // The file is rewound once per call: a block longer than the loop stops it.
  std::vector<i16> c = mix(20);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST_F(Msu1Test, HeaderOnlyTrackStopsAfterOneCall) {
  write_track("pack-1.pcm", 0, true, 0);
  write_track("pack-2.pcm", 0, true, 0);
  start(dir + "/pack");
  for (u8 ctl : {3, 1}) {
    load_track(ctl == 3 ? 1 : 2);
    msu1_write(0x2007, ctl);
    std::vector<i16> a = mix(50);
    for (i16 s : a) EXPECT_EQ(s, 0);
    EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
  }
}

TEST_F(Msu1Test, VolumeScalesAndZeroStillConsumes) {
  write_track("pack-1.pcm", 100, false, 0);
  start(dir + "/pack");
  load_track(1);
  msu1_write(0x2006, 0);
  msu1_write(0x2007, 1);
  std::vector<i16> a = mix(20);
  for (i16 s : a) EXPECT_EQ(s, 0);
  msu1_write(0x2006, 128);
  std::vector<i16> b = mix(10);
  EXPECT_EQ(b[0], 128 * 20 / 255);
}

TEST_F(Msu1Test, ResamplesToTheDeviceRate) {
  write_track("pack-1.pcm", 2000, false, 0);
  start(dir + "/pack");
  load_track(1);
  msu1_write(0x2007, 1);
  RtlSetAudioOutputRate(48000);
  std::vector<i16> a = mix(100);
  const double step = 44100.0 / 48000.0;
  EXPECT_DOUBLE_EQ(step, 0.91875);
  for (int i = 0; i < 100; i += 9) EXPECT_EQ(a[2 * i], (int)(i * step)) << i;
}

TEST_F(Msu1Test, PackDirectoryPicksThePrefixWithMostTracks) {
  write_track("alpha-1.pcm", 1, false, 0);
  write_track("alpha-2.pcm", 1, false, 0);
  write_track("beta-1.PCM", 1, false, 0);
  write_file("notes.txt", {1});
  write_file("x.pcm", {1});
  testing::internal::CaptureStdout();
  start(dir + "/");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[MSU-1] pack base auto-detected: " + dir + "/alpha (2 tracks)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[MSU-1] enabled: base='" + dir + "/alpha'"), std::string::npos) << out;
  load_track(2);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x11);
}

// A base longer than 1,023 characters is kept whole, whether it is the
// variable's value, a pack found in a folder or the ROM path's: the data file
// and the tracks are those beside it, not files at the base cut to 1,023
// characters (planted here, each with other contents).
TEST_F(Msu1Test, ALongBaseIsKeptWhole) {
  const std::string folder = folder_of_length(dir, 1000).substr(dir.size() + 1);
  const std::string name = folder + "/" + std::string(30, 't');
  const std::string base = dir + "/" + name;
  const std::string cut = base.substr(0, 1023).substr(dir.size() + 1);
  write_file(name + ".msu", {0x42});
  write_track(name + "-1.pcm", 10, false, 0);
  write_track(name + "-2.pcm", 10, false, 0);  // the pack's prefix has the most tracks
  write_file(cut + ".msu", {0x24});
  write_file(cut + "-1.pcm", std::vector<u8>(40, 0x11));
  const struct {
    const char *what;
    std::function<void()> run;
    std::string line;
  } cases[] = {
      {"a base", [&] { start(base); }, "[MSU-1] enabled: base='" + base + "'\n"},
      {"a pack folder", [&] { start(dir + "/" + folder); },
       "[MSU-1] enabled: base='" + base + "'\n"},
      {"a ROM path",
       [&] {
         start("auto");
         msu1_set_rom_path((base + ".sfc").c_str());
       },
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    c.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(msu1_read(0x2001), 0x42);
    load_track(1);
    msu1_write(0x2007, 1);
    EXPECT_EQ(msu1_read(0x2000), 0x11);
    const std::vector<i16> b = mix(8);
    EXPECT_EQ(b[2 * 5], 5);
    EXPECT_EQ(b[2 * 5 + 1], -5);
  }
}

// A base or a file name with a control byte in it is printed with the byte
// escaped: the pack's lines and the sound trace's dump.
TEST_F(Msu1Test, PathsArePrintedWithControlBytesEscaped) {
  fs::create_directory(dir + "/p\x01");
  write_track("p\x01/alpha-1.pcm", 1, false, 0);
  const std::string shown = dir + "/p\\u0001";
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string out, err;
  } cases[] = {
      {"a pack folder", [&] { start(dir + "/p\x01"); },
       "[MSU-1] pack base auto-detected: " + shown + "/alpha (1 tracks)\n[MSU-1] enabled: base='" +
           shown + "/alpha'\n",
       ""},
      {"a base", [&] { start(dir + "/b\x02"); }, "[MSU-1] enabled: base='" + dir + "/b\\u0002'\n",
       ""},
      {"a sound dump",
       [&] {
         u64 first = 0, count = 0;
         audio_trace_dump_wav((dir + "/gone\x03/x.wav").c_str(), 0, 0, &first, &count);
       },
       "", "audio_trace_dump_wav: cannot open " + dir + "/gone\\u0003/x.wav\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
}

bool resolve_fixed(void *ctx, const char *base, u16 track, char *name, size_t size) {
  (void)base;
  if (track == 9) return false;
  snprintf(name, size, "%s", static_cast<const char *>(ctx));
  return true;
}

TEST_F(Msu1Test, TrackResolver) {
  write_track("custom.raw", 10, false, 0);
  start(dir + "/pack");
  const std::string path = dir + "/custom.raw";
  msu1_set_track_resolver(resolve_fixed, (void *)path.c_str());
  load_track(4);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0);
  load_track(9);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0x08);
  msu1_set_track_resolver(nullptr, nullptr);
}

}  // namespace
