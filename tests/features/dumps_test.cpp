// State dump sets and the frame dumps' video files, read back by parsers of
// their formats and compared with the machine's memories; refused names and
// folders that cannot be written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "audio/audio_trace.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/text.h"
#include "coprocessors/superfx.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "features/framedump.h"
#include "features/state_dump.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/coproc_carts.h"

namespace {

using ordered = nlohmann::ordered_json;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> keys(const ordered &o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

u32 le32(const std::string &b, size_t at) {
  return get_le32(reinterpret_cast<const u8 *>(b.data()) + at);
}

std::string le16_bytes(const u16 *words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; i++) {
    out.push_back(char(u8(words[i])));
    out.push_back(char(u8(words[i] >> 8)));
  }
  return out;
}

// A Super FX cartridge (with cartridge RAM and a busy GSU) after a few frames,
// and a widened picture: the machine of a full 13-file dump set.
class StateDumpTest : public ::testing::Test {
 protected:
  static constexpr int kMargin = 96;
  static constexpr int kWidth = 256 + 2 * kMargin;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(headless_machine_load(superfx_busy_cart(), &error)) << error;
    for (int i = 0; i < 4; i++) headless_run_frame(0);
    Ppu *ppu = g_snes->ppu;
    for (int i = 0; i < 32768; i++) ppu->vram[i] = u16(i * 7 + 3);
    for (int i = 0; i < 256; i++) ppu->cgram[i] = u16(i * 129);
    for (int i = 0; i < 256; i++) ppu->oam[i] = u16(0xA000 + i);
    for (int i = 0; i < 32; i++) ppu->oam_high_table[i] = u8(0x40 + i);
    ppu->bgsc[2] = 0x21;
    ppu->m7b = -5;
    ppu->m7vofs = 0xFFF0;
    ppu->w34sel = 0x33;
    for (u32 i = 0; i < g_snes->cart->sram_size; i++) g_snes->cart->sram[i] = u8(i * 13);
    pixels.resize(size_t(kWidth) * 224);
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < kWidth; x++) pixels[size_t(y) * kWidth + x] = u32(x << 12 | y);
  }
  // In a child process (under a file-size limit unless 0): the set "set"
  // dumped into `dir` with the error stream in dir/err.txt, then one frame
  // run. True when the dump was partial (-1) and the frame ran.
  bool partial_dump_then_a_frame(const ScratchCwd &dir, rlim_t file_limit = 0) {
    return in_child(
        [&] {
          FILE *err = freopen(dir.file("err.txt").c_str(), "w", stderr);
          const int r = snes_state_dump(dir.path().c_str(), "set", pixels.data(), kWidth * 4,
                                        kMargin, 224, 1);
          const i32 before = snes_frame_counter;
          headless_run_frame(0);
          fflush(err);
          return r == -1 && snes_frame_counter == before + 1;
        },
        file_limit);
  }
  std::vector<u32> pixels;
};

// The picture, native columns only: raw rows top down, a 24-bit BMP bottom up.
void check_picture(const std::string &bgrx, const std::string &bmp, const std::vector<u32> &pixels,
                   int width, int margin) {
  ASSERT_EQ(bgrx.size(), 224u * 1024);
  ASSERT_EQ(bmp.size(), 54u + 768 * 224);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(bmp, 2), 54u + 768 * 224);
  EXPECT_EQ(le32(bmp, 10), 54u);
  EXPECT_EQ(le32(bmp, 14), 40u);
  EXPECT_EQ(le32(bmp, 18), 256u);
  EXPECT_EQ(le32(bmp, 22), 224u);
  EXPECT_EQ(u8(bmp[26]) | u8(bmp[27]) << 8, 1);
  EXPECT_EQ(u8(bmp[28]) | u8(bmp[29]) << 8, 24);
  EXPECT_EQ(le32(bmp, 34), 768u * 224);
  for (int y = 0; y < 224; y += 37)
    for (int x = 0; x < 256; x += 17) {
      const u32 want = pixels[size_t(y) * width + margin + x];
      EXPECT_EQ(le32(bgrx, size_t(y) * 1024 + size_t(x) * 4), want);
      const size_t at = 54 + size_t(223 - y) * 768 + size_t(x) * 3;
      EXPECT_EQ(u32(u8(bmp[at])) | u32(u8(bmp[at + 1])) << 8 | u32(u8(bmp[at + 2])) << 16,
                want & 0xFFFFFF);
    }
}

// The register summary: JSON, members in order.
void check_registers(const std::string &json, u32 frame) {
  const Ppu *ppu = g_snes->ppu;
  const ordered regs = ordered::parse(json);
  EXPECT_EQ(keys(regs),
            (std::vector<std::string>{
                "frame",       "inidisp",   "obsel",     "bgmode",  "mosaic",      "bgsc",
                "bg_tile_adr", "hscroll",   "vscroll",   "m7sel",   "setini",      "m7matrix",
                "fixed_color", "windowsel", "wbgobjlog", "window",  "tm",          "ts",
                "tmw",         "tsw",       "cgwsel",    "cgadsub", "hdmaen_last", "dma"}));
  EXPECT_EQ(regs["frame"], frame);
  EXPECT_EQ(regs["bgsc"][2], 0x21);
  EXPECT_EQ(regs["bg_tile_adr"], ppu->bg12nba | ppu->bg34nba << 8);
  EXPECT_EQ(regs["m7matrix"][1], -5);
  EXPECT_EQ(regs["m7matrix"][7], -16);
  EXPECT_EQ(regs["windowsel"], ppu->w12sel | 0x33 << 8 | ppu->wobjsel << 16);
  ASSERT_EQ(regs["dma"].size(), 8u);
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel &c = g_snes->dma->channels[ch];
    const ordered &j = regs["dma"][ch];
    EXPECT_EQ(keys(j), (std::vector<std::string>{"ch", "mode", "indirect", "fromB", "bAdr", "aBank",
                                                 "aAdr", "indBank", "size", "hdmaActive"}));
    EXPECT_EQ(j["ch"], ch);
    EXPECT_EQ(j["aAdr"], c.aAdr);
    EXPECT_EQ(j["size"], c.size);
  }
}

// The register writes of the frame, as the write log holds them.
void check_write_log(const std::string &tsv, u32 frame) {
  std::vector<PpuWriteLogEntry> log(65536);
  u32 lost = 0;
  log.resize(size_t(ppu_wlog_collect(frame, log.data(), 65536, &lost)));
  const std::vector<std::string> ppuw = lines_of(tsv);
  ASSERT_EQ(ppuw.size(), log.size() + 1);
  EXPECT_EQ(ppuw[0], std::string("# frame\tline\taddr\tvalue\tsource") +
                         (lost ? "\t(ring evicted part of this frame)" : ""));
  static const char *const kSources[4] = {"cpu", "dma", "hdma", "replay"};
  for (size_t i = 0; i < log.size(); i++) {
    unsigned f, addr, value;
    int line;
    char source[16];
    ASSERT_EQ(sscanf(ppuw[i + 1].c_str(), "%u\t%d\t%x\t%x\t%15s", &f, &line, &addr, &value, source),
              5);
    EXPECT_EQ(f, u32(log[i].frame));
    EXPECT_EQ(line, log[i].line);
    EXPECT_EQ(addr, log[i].address);
    EXPECT_EQ(value, log[i].value);
    EXPECT_STREQ(source, kSources[log[i].source & 3]);
  }
}

// The Super FX jobs.
void check_gsu_jobs(const std::string &tsv) {
  std::vector<SuperFxJob> jobs(4096);
  jobs.resize(size_t(superfx_job_log(jobs.data(), 4096)));
  ASSERT_FALSE(jobs.empty());
  const std::vector<std::string> gsu = lines_of(tsv);
  ASSERT_EQ(gsu.size(), jobs.size() + 1);
  EXPECT_EQ(gsu[0], "# start_master\tstop_master\tclocks\tpc24");
  for (size_t i = 0; i < jobs.size(); i++) {
    unsigned long long start, stop;
    long long clocks;
    unsigned pc;
    ASSERT_EQ(sscanf(gsu[i + 1].c_str(), "%llu\t%llu\t%lld\t%x", &start, &stop, &clocks, &pc), 4);
    EXPECT_EQ(start, jobs[i].start);
    EXPECT_EQ(stop, jobs[i].stop);
    EXPECT_EQ(clocks, jobs[i].stop ? (long long)(jobs[i].stop - jobs[i].start) : -1);
    EXPECT_EQ(pc, jobs[i].pc & 0xFFFFFF);
  }
}

// The audio-port events still held.
void check_port_events(const std::string &tsv) {
  std::vector<AudioPortEvent> events(65536);
  u64 oldest = 0, next = 0;
  events.resize(size_t(audio_trace_copy_port_events(0, 65536, events.data(), &oldest, &next)));
  const std::vector<std::string> apu = lines_of(tsv);
  ASSERT_EQ(apu.size(), events.size() + 1);
  EXPECT_EQ(apu[0], "# frame\tscanline\thclock\tevent\tport\tvalue\tsample");
  for (size_t i = 0; i < events.size(); i++) {
    unsigned f, line, dot, port, value;
    unsigned long long sample;
    char name[16];
    ASSERT_EQ(sscanf(apu[i + 1].c_str(), "%u\t%u\t%u\t%15s\t%u\t%x\t%llu", &f, &line, &dot, name,
                     &port, &value, &sample),
              7);
    EXPECT_EQ(f, events[i].frame);
    EXPECT_EQ(port, events[i].port);
    EXPECT_EQ(value, events[i].value);
    EXPECT_EQ(sample, events[i].sample);
  }
}

TEST_F(StateDumpTest, WritesTheThirteenFilesInTheirFormats) {
  ScratchCwd dir;
  const u32 frame = (u32)snes_frame_counter - 1;
  ASSERT_EQ(
      snes_state_dump(dir.path().c_str(), "set", pixels.data(), kWidth * 4, kMargin, 224, frame),
      0);
  auto file = [&](const char *suffix) { return read_text(dir.file(std::string("set") + suffix)); };
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 13);

  // The picture.
  ASSERT_NO_FATAL_FAILURE(
      check_picture(file(".fb.bgrx"), file(".fb.bmp"), pixels, kWidth, kMargin));

  // The memories.
  const Ppu *ppu = g_snes->ppu;
  EXPECT_EQ(file(".wram.bin"), std::string((const char *)g_ram, WRAM_SIZE));
  EXPECT_EQ(file(".vram.bin"), le16_bytes(ppu->vram, 32768));
  EXPECT_EQ(file(".cgram.bin"), le16_bytes(ppu->cgram, 256));
  EXPECT_EQ(file(".oam.bin"),
            le16_bytes(ppu->oam, 256) + std::string((const char *)ppu->oam_high_table, 32));
  const Cart *cart = g_snes->cart;
  ASSERT_GT(cart->sram_size, 0u);
  EXPECT_EQ(file(".sram.bin"), std::string((const char *)cart->sram, cart->sram_size));

  ASSERT_NO_FATAL_FAILURE(check_registers(file(".regs.json"), frame));
  ASSERT_NO_FATAL_FAILURE(check_write_log(file(".ppuw.tsv"), frame));
  EXPECT_EQ(file(".dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  ASSERT_NO_FATAL_FAILURE(check_gsu_jobs(file(".gsu.tsv")));
  ASSERT_NO_FATAL_FAILURE(check_port_events(file(".apu.tsv")));

  // The information record.
  const ordered info = ordered::parse(file(".info.json"));
  EXPECT_EQ(keys(info),
            (std::vector<std::string>{"frame", "fb_width", "fb_height", "pixel_format", "source",
                                      "layer_mask", "sram_size", "master_clock", "vpos", "hpos"}));
  EXPECT_EQ(info["fb_height"], 224);
  EXPECT_EQ(info["pixel_format"], "BGRX8888");
  EXPECT_EQ(info["sram_size"], cart->sram_size);
  EXPECT_EQ(info["master_clock"], g_cpu.master_cycles);
  EXPECT_EQ(info["vpos"], g_snes->vpos);
}

TEST_F(StateDumpTest, WithoutAPictureOrAFolder) {
  ScratchCwd dir;
  EXPECT_EQ(snes_state_dump("", "plain", nullptr, 0, 0, 224, 3), 0);
  EXPECT_FALSE(file_exists("plain.fb.bgrx"));
  EXPECT_FALSE(file_exists("plain.fb.bmp"));
  EXPECT_TRUE(file_exists("plain.wram.bin"));
  EXPECT_EQ(ordered::parse(read_text("plain.info.json"))["fb_height"], 0);
  EXPECT_EQ(snes_state_dump(nullptr, "plain2", nullptr, 0, 0, 0, 3), 0);
  EXPECT_TRUE(file_exists("plain2.regs.json"));
}

// A picture whose 256 columns from the first column do not lie inside the
// pitch is not read: its files are skipped, the set is partial, and the
// information record carries the height it was given. The check holds for
// first columns whose byte offset does not fit 32 bits.
TEST_F(StateDumpTest, APictureOutsideItsRowsIsSkippedAndTheSetIsPartial) {
  ScratchCwd dir;
  const struct {
    i64 pitch;
    i32 first;
  } cases[] = {{kWidth * 4, kWidth - 255},
               {kWidth * 4, -1},
               {1020, 0},
               {kWidth * 4, 536870656},
               {kWidth * 4, INT_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(snes_state_dump(dir.path().c_str(), "set", pixels.data(), c.pitch, c.first, 224, 1),
              -1);
    EXPECT_FALSE(file_exists(dir.file("set.fb.bgrx")));
    EXPECT_FALSE(file_exists(dir.file("set.fb.bmp")));
    EXPECT_TRUE(file_exists(dir.file("set.wram.bin")));
    EXPECT_EQ(ordered::parse(read_text(dir.file("set.info.json")))["fb_height"], 224);
  }
  // The last column at the end of the row is inside.
  EXPECT_EQ(
      snes_state_dump(dir.path().c_str(), "set", pixels.data(), kWidth * 4, kWidth - 256, 224, 1),
      0);
  EXPECT_TRUE(file_exists(dir.file("set.fb.bgrx")));
}

TEST_F(StateDumpTest, NamesThatWouldLeaveTheFolderAreRefused) {
  ScratchCwd dir;
  std::filesystem::create_directory(dir.file("dumps"));
  // The line shows the name as the terminal's lines show any text: a control
  // byte in it is never sent to the terminal.
  for (const char *name : {"../escape", "a/b", "/abs", "a/\x1b[2J", "../"}) {
    const std::string err = capture_stderr([&] {
      EXPECT_EQ(snes_state_dump(dir.file("dumps").c_str(), name, nullptr, 0, 0, 0, 1), -1);
    });
    EXPECT_EQ(
        err, "state_dump: refusing name '" + terminal_escaped(name) + "': not a plain file name\n");
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(snes_state_dump(dir.file("dumps").c_str(), nullptr, nullptr, 0, 0, 0, 1), -1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dumps")));
  EXPECT_FALSE(file_exists(dir.file("escape.wram.bin")));
  // Names that keep the set in its folder are written, control bytes and all:
  // a suffix always follows the name, so ".." writes "...wram.bin" there.
  for (const char *kept : {"a\x01z", "tab\there", ".", "", "..", "x\\y", "\\"}) {
    SCOPED_TRACE(kept);
    EXPECT_EQ(snes_state_dump(dir.file("dumps").c_str(), kept, nullptr, 0, 0, 0, 1), 0);
    EXPECT_TRUE(file_exists(dir.file("dumps/" + std::string(kept) + ".wram.bin")));
  }
}

// However long the folder's name, every file of the set has its own whole
// name: none is cut into another's.
TEST_F(StateDumpTest, ALongFolderKeepsEveryNameWhole) {
  ScratchCwd dir;
  const std::string folder = folder_of_length(dir.path(), 1190);
  EXPECT_EQ(snes_state_dump(folder.c_str(), "set", pixels.data(), kWidth * 4, kMargin, 224, 1), 0);
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "set.fb.bgrx"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "set.fb.bmp"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "set.info.json"), names.end());
  for (const std::string &n : names) EXPECT_EQ(n.rfind("set.", 0), 0u) << n;
  EXPECT_EQ(read_text(folder + "/set.fb.bgrx").size(), 256u * 224 * 4);
}

// Every file of the set that cannot be opened is named, in the order the set
// is written, and the game goes on.
TEST_F(StateDumpTest, EveryFileThatCannotBeOpenedIsNamedAndTheGameGoesOn) {
  ScratchCwd dir;
  write_text(dir.file("file"), "x");
  const std::string folder = dir.file("file/dumps");  // under a plain file: no folder there
  const std::string err = capture_stderr([&] {
    EXPECT_EQ(snes_state_dump(folder.c_str(), "set", pixels.data(), kWidth * 4, kMargin, 224, 1),
              -1);
  });
  std::string expect;
  for (const char *suffix :
       {".fb.bgrx", ".fb.bmp", ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin",
        ".regs.json", ".ppuw.tsv", ".dma.tsv", ".gsu.tsv", ".apu.tsv", ".info.json"})
    expect += "state_dump: cannot open '" + folder + "/set" + suffix + "'\n";
  EXPECT_EQ(err, expect);
  // One file that cannot be opened (a folder in its place): only it is named,
  // and every other file of the set is still written.
  std::filesystem::create_directory(dir.file("set.regs.json"));
  const std::string one = capture_stderr([&] {
    EXPECT_EQ(
        snes_state_dump(dir.path().c_str(), "set", pixels.data(), kWidth * 4, kMargin, 224, 1), 0);
  });
  EXPECT_EQ(one, "state_dump: cannot open '" + dir.file("set.regs.json") + "'\n");
  for (const char *suffix : {".fb.bmp", ".sram.bin", ".ppuw.tsv", ".info.json"})
    EXPECT_TRUE(file_exists(dir.file(std::string("set") + suffix))) << suffix;
  const i32 before = snes_frame_counter;
  headless_run_frame(0);
  EXPECT_EQ(snes_frame_counter, before + 1);
}

// A pipe at a file's name (nobody reading it) is refused as a file that
// cannot be opened, never waited on: a memory file's pipe makes the set
// partial, a log's only names it, and the game goes on (a stuck child ends by
// its alarm).
TEST_F(StateDumpTest, APipeAtAFileNameIsNamedAndNeverHoldsTheGame) {
  ScratchCwd dir;
  ASSERT_EQ(mkfifo(dir.file("set.wram.bin").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("set.apu.tsv").c_str(), 0600), 0);
  EXPECT_TRUE(partial_dump_then_a_frame(dir));
  EXPECT_EQ(read_text(dir.file("err.txt")), "state_dump: cannot open '" + dir.file("set.wram.bin") +
                                                "'\nstate_dump: cannot open '" +
                                                dir.file("set.apu.tsv") + "'\n");
  for (const char *suffix : {".fb.bmp", ".vram.bin", ".sram.bin", ".dma.tsv", ".info.json"})
    EXPECT_TRUE(file_exists(dir.file(std::string("set") + suffix))) << suffix;
}

// The disk fills up (a file-size limit of 64 KiB in a child process): the
// memory files come out short, the dump is partial, and the child carries on.
TEST_F(StateDumpTest, AFullDiskMakesTheDumpPartialAndTheGameGoesOn) {
  ScratchCwd dir;
  EXPECT_TRUE(partial_dump_then_a_frame(dir, 65536));
  // Every file opened: the short writes show in the result only.
  EXPECT_EQ(read_text(dir.file("err.txt")), "");
  EXPECT_EQ(std::filesystem::file_size(dir.file("set.fb.bgrx")), 65536u);
  EXPECT_TRUE(file_exists(dir.file("set.info.json")));
}

TEST(FrameDumpVideo, WritesVideoMemoriesAndRegistersOnlyWithPicturesAndVideoOn) {
  EnvGuard env;
  ScratchCwd dir;
  std::string error;
  std::vector<u8> image;
  const std::string rom = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/RotZoom.sfc";
  ASSERT_TRUE(headless_read_file(rom.c_str(), &image, &error)) << error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  for (int i = 0; i < 10; i++) headless_run_frame(0);
  const Ppu *ppu = g_snes->ppu;
  env.set("KORVANE_FRAMEDUMP_VIDEO", "1");
  env.unset("KORVANE_FRAMEDUMP_PIXELS");  // pictures off
  capture_stderr([&] { FrameDump_Init(dir.file("fd").c_str()); });
  FrameDump_Ppu(9, ppu);
  EXPECT_FALSE(file_exists(dir.file("fd/frame_000009_vram.bin")));
  env.set("KORVANE_FRAMEDUMP_PIXELS", "1");
  capture_stderr([&] { FrameDump_Init(dir.file("fd").c_str()); });
  env.set("KORVANE_FRAMEDUMP_VIDEO", "0");
  FrameDump_Ppu(9, ppu);
  EXPECT_FALSE(file_exists(dir.file("fd/frame_000009_vram.bin")));
  env.set("KORVANE_FRAMEDUMP_VIDEO", "1");
  FrameDump_Ppu(9, ppu);
  EXPECT_EQ(read_text(dir.file("fd/frame_000009_vram.bin")), le16_bytes(ppu->vram, 32768));
  EXPECT_EQ(read_text(dir.file("fd/frame_000009_cgram.bin")), le16_bytes(ppu->cgram, 256));
  const std::string text = read_text(dir.file("fd/frame_000009_ppu.json"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const ordered j = ordered::parse(text);
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"frame", "bgmode", "bg_tile_address", "bg_maps", "hscroll",
                                      "vscroll", "screen_enabled", "screen_windowed", "cgadsub",
                                      "cgwsel", "fixed_color", "windowsel", "window_positions"}));
  EXPECT_EQ(j["frame"], 9);
  EXPECT_EQ(j["bgmode"], ppu->bgmode);
  EXPECT_EQ(j["bg_tile_address"], ppu->bg12nba | ppu->bg34nba << 8);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(j["bg_maps"][i], ppu->bgsc[i]);
    EXPECT_EQ(j["hscroll"][i], ppu->bg_hofs[i]);
    EXPECT_EQ(j["vscroll"][i], ppu->bg_vofs[i]);
    EXPECT_EQ(j["window_positions"][i], ppu->wh[i]);
  }
  EXPECT_EQ(j["screen_enabled"][0], ppu->tm);
  EXPECT_EQ(j["screen_enabled"][1], ppu->ts);
  EXPECT_EQ(j["fixed_color"], ppu->coldata);
  // Outside the frame range: nothing.
  env.set("KORVANE_FRAMEDUMP_START", "20");
  capture_stderr([&] { FrameDump_Init(dir.file("fd").c_str()); });
  FrameDump_Ppu(10, ppu);
  EXPECT_FALSE(file_exists(dir.file("fd/frame_000010_vram.bin")));
  env.unset("KORVANE_FRAMEDUMP_START");
  env.unset("KORVANE_FRAMEDUMP_PIXELS");
  env.unset("KORVANE_FRAMEDUMP_VIDEO");
}

// Pictures (and with them the video files) only for exactly "1"; the work
// RAM of every frame in range either way, and the start line is the same.
TEST(FrameDumpPictures, OnlyWhenTheSwitchIsExactlyOne) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_FRAMEDUMP_VIDEO", "1");
  std::vector<u8> wram(131072);
  std::vector<u32> px(16 * 8, 0x00FF00u);
  auto ppu = std::make_unique<Ppu>();
  const struct {
    const char *value;  // null: unset
    bool pictures;
  } cases[] = {{nullptr, false}, {"", false},   {"0", false},  {"yes", false}, {"true", false},
               {"01", false},    {"1 ", false}, {" 1", false}, {"2", false},   {"1", true}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : std::string("unset"));
    if (c.value)
      env.set("KORVANE_FRAMEDUMP_PIXELS", c.value);
    else
      env.unset("KORVANE_FRAMEDUMP_PIXELS");
    const std::string fd = dir.file("fd" + std::to_string(n++));
    const std::string err = capture_stderr([&] { FrameDump_Init(fd.c_str()); });
    EXPECT_EQ(err, "framedump: writing to '" + fd + "' frames 0..4294967295\n");
    framedump_callback(7, wram.data());
    FrameDump_Present(7, px.data(), 16 * 4, 16, 8);
    FrameDump_Ppu(7, ppu.get());
    EXPECT_TRUE(file_exists(fd + "/frame_000007_wram.bin"));
    EXPECT_EQ(file_exists(fd + "/frame_000007.bmp"), c.pictures);
    EXPECT_EQ(file_exists(fd + "/frame_000007_vram.bin"), c.pictures);
  }
  g_framedump_callback = nullptr;
}

// Another process waits for a frame's file and reads it at once: every dump
// file is written under another name and takes its own name only whole, so
// nobody ever sees it half written.
std::string s_watched;
int s_writes, s_seen_early;
// Called while the bytes go out and once more just before the name is taken.
void watch_name(u64, u64) {
  s_writes++;
  if (file_exists(s_watched)) s_seen_early++;
}

TEST(FrameDumpFiles, AppearOnlyWhole) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_FRAMEDUMP_PIXELS", "1");
  std::vector<u8> wram(131072, 0x5A);
  std::vector<u32> px(256 * 224, 0x123456);
  capture_stderr([&] { FrameDump_Init(dir.file("fd").c_str()); });
  rtl_set_write_progress_hook(&watch_name);
  s_writes = s_seen_early = 0;
  s_watched = dir.file("fd/frame_000003_wram.bin");
  framedump_callback(3, wram.data());
  s_watched = dir.file("fd/frame_000003.bmp");
  FrameDump_Present(3, px.data(), 1024, 256, 224);
  rtl_set_write_progress_hook(nullptr);
  g_framedump_callback = nullptr;
  EXPECT_GT(s_writes, 0);
  EXPECT_EQ(s_seen_early, 0);
  EXPECT_EQ(read_text(dir.file("fd/frame_000003_wram.bin")), std::string(131072, 0x5A));
  EXPECT_EQ(read_text(dir.file("fd/frame_000003.bmp")).size(), 54u + 256 * 224 * 4);
  // No temporary file is left beside them.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.file("fd")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000003.bmp", "frame_000003.json",
                                             "frame_000003_wram.bin"}));
}

// Where no rename can give a dump its name, it is written as a plain write
// would write it: a name that is a link to nothing gets its file where the
// link points, and another owner's file that anyone may write, in a shared
// folder with the sticky bit (as root only), is written where it stands.
// No failure is reported and no temporary file is left.
TEST(FrameDumpFiles, AreWrittenWhereNoRenameCanBeMade) {
  EnvGuard env;
  ScratchCwd dir;
  env.unset("KORVANE_FRAMEDUMP_START");
  env.unset("KORVANE_FRAMEDUMP_END");
  const std::string fd = dir.file("fd"), wram_file = fd + "/frame_000002_wram.bin";
  const bool shared = plant_others_file_in_sticky_folder(fd, "frame_000002_wram.bin", "old");
  if (!shared) std::filesystem::create_directory(fd);
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::filesystem::create_symlink("../elsewhere/frame.json", fd + "/frame_000002.json");
  const std::vector<u8> wram(131072, 0x5A);
  std::string err;
  {
    const PermissionsBind bind(shared);  // the sticky bit binds root too
    err = capture_stderr([&] {
      FrameDump_Init(fd.c_str());
      framedump_callback(2, wram.data());
    });
  }
  g_framedump_callback = nullptr;
  EXPECT_EQ(err, "framedump: writing to '" + fd + "' frames 0..4294967295\n");
  EXPECT_TRUE(std::filesystem::is_symlink(fd + "/frame_000002.json"));
  const std::string json = read_text(dir.file("elsewhere/frame.json"));
  EXPECT_TRUE(ordered::accept(json) && ordered::parse(json)["frame"] == 2) << json;
  EXPECT_EQ(read_text(wram_file), std::string(131072, 0x5A));
  if (shared) {
    struct stat st;
    ASSERT_EQ(stat(wram_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);  // written where it stands
  }
  EXPECT_EQ(temporaries_in(fd), std::vector<std::string>{});
  EXPECT_EQ(temporaries_in(dir.file("elsewhere")), std::vector<std::string>{});
}

TEST(FrameDumpVideo, AnUnwritableFolderIsOneLineForTheWholeRun) {
  EnvGuard env;
  ScratchCwd dir;
  write_text(dir.file("file"), "x");
  env.set("KORVANE_FRAMEDUMP_PIXELS", "1");
  const std::string folder = dir.file("file/fd");
  std::vector<u8> wram(131072);
  std::vector<u32> px(256 * 224);
  const std::string err = capture_stderr([&] {
    FrameDump_Init(folder.c_str());
    for (u32 f = 0; f < 5; f++) {
      framedump_callback(f, wram.data());
      FrameDump_Present(f, px.data(), 1024, 256, 224);
    }
  });
  EXPECT_EQ(err, "framedump: writing to '" + folder +
                     "' frames 0..4294967295\nframedump: cannot write '" + folder +
                     "/frame_000000.json': Not a directory (further failures are not reported)\n");
  g_framedump_callback = nullptr;
  env.unset("KORVANE_FRAMEDUMP_PIXELS");
}

// A folder with a control byte in its name is printed with the byte escaped,
// in the reason a write failed too.
TEST(FrameDumpVideo, AFolderWithAControlByteIsNamedEscaped) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_FRAMEDUMP_PIXELS", "1");
  const std::string folder = dir.file("gone\x01/fd");
  const std::string shown = dir.file("gone\\u0001/fd");
  std::vector<u8> wram(131072);
  std::vector<u32> px(256 * 224);
  const std::string err = capture_stderr([&] {
    FrameDump_Init(folder.c_str());
    framedump_callback(0, wram.data());
  });
  EXPECT_EQ(err, "framedump: writing to '" + shown +
                     "' frames 0..4294967295\nframedump: cannot write '" + shown +
                     "/frame_000000.json': cannot create a temporary file in " + shown +
                     ": No such file or directory (further failures are not reported)\n");
  g_framedump_callback = nullptr;
  env.unset("KORVANE_FRAMEDUMP_PIXELS");
}

}  // namespace

namespace {

// A frame-dump folder's name is kept whole up to 511 characters; a longer one
// is refused whole, before the run and at the start, and no dump goes to a
// folder of another name.
TEST(FrameDumpFolder, ANameLongerThan511CharactersIsRefusedWhole) {
  EnvGuard env;
  ScratchCwd dir;
  env.unset("KORVANE_FRAMEDUMP_START");
  env.unset("KORVANE_FRAMEDUMP_END");
  std::vector<u8> wram(131072);
  const std::string fits = folder_of_length(dir.path(), 511);
  std::string why;
  EXPECT_TRUE(FrameDump_PrepareDir(fits.c_str(), &why)) << why;
  EXPECT_EQ(capture_stderr([&] { FrameDump_Init(fits.c_str()); }),
            "framedump: writing to '" + fits + "' frames 0..4294967295\n");
  framedump_callback(4, wram.data());
  EXPECT_TRUE(file_exists(fits + "/frame_000004_wram.bin"));
  for (size_t length : {512, 1100}) {
    SCOPED_TRACE(length);
    const std::string parent = folder_of_length(dir.path(), length - 3);
    const std::string folder = parent + "/fd";
    why.clear();
    EXPECT_FALSE(FrameDump_PrepareDir(folder.c_str(), &why));
    EXPECT_EQ(why, "the name is longer than 511 characters");
    EXPECT_EQ(capture_stderr([&] { FrameDump_Init(folder.c_str()); }), "");
    EXPECT_EQ(g_framedump_callback, nullptr);
    framedump_callback(5, wram.data());
    EXPECT_TRUE(std::filesystem::is_empty(parent));
  }
  g_framedump_callback = nullptr;
}

// The folder's probe file is made under a fresh name each time: what stands
// at the probe's old fixed name is never followed (the file a link names
// keeps its bytes), waited on (a pipe) or removed (another user's probe in
// a shared folder with the sticky bit, which could not be removed, left the
// folder refused), and the probe leaves nothing of its own.
TEST(FrameDumpFolder, TheProbeFollowsNoLinkAndWaitsOnNoPipe) {
  enum Kind { kLink, kPipe, kOthersFile };
  const struct {
    const char *what;
    Kind kind;
  } cases[] = {
      {"a link to a file", kLink},
      {"a pipe", kPipe},
      {"another user's probe in a shared folder", kOthersFile},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchCwd dir;
    const std::string fd = dir.file("fd"), probe = fd + "/.framedump_probe";
    write_text(dir.file("kept.txt"), "kept");
    const bool shared = c.kind == kOthersFile;
    if (shared) {
      if (!plant_others_file_in_sticky_folder(fd, ".framedump_probe", "old"))
        continue;  // only root hands a file to another user
    } else {
      std::filesystem::create_directory(fd);
    }
    if (c.kind == kLink) std::filesystem::create_symlink(dir.file("kept.txt"), probe);
    if (c.kind == kPipe) {
      ASSERT_EQ(mkfifo(probe.c_str(), 0600), 0);
    }
    const auto status = std::filesystem::symlink_status(probe);
    // A stuck child ends by its alarm.
    EXPECT_TRUE(in_child([&] {
      const PermissionsBind bind(shared);  // the sticky bit binds root too
      std::string why;
      const bool ok = FrameDump_PrepareDir(fd.c_str(), &why);
      if (!ok) fprintf(stderr, "%s\n", why.c_str());
      return ok;
    }));
    EXPECT_EQ(read_text(dir.file("kept.txt")), "kept");
    EXPECT_EQ(std::filesystem::symlink_status(probe).type(), status.type());
    if (shared) {
      EXPECT_EQ(read_text(probe), "old");
    }
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(fd))
      names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".framedump_probe"});
  }
}

}  // namespace
