// The desktop program end to end under a virtual X server: scripted runs with
// frame dumps for each renderer, the work RAM against the headless runner for
// the same ROM and input, and a screenshot of the window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/test_dir.h"
#include "tests/support/rom_builder.h"

namespace {

const std::string kRom =
    std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/8x8BG1Map2BPP32x328PAL.sfc";
const char kXvfb[] = "xvfb-run -a -s '-screen 0 1280x1024x24' ";

bool have_xvfb() {
  static int state = -1;
  if (state < 0)
    state = system("xvfb-run -a -s '-screen 0 320x240x24' true >/dev/null 2>&1") == 0 ? 1 : 0;
  return state == 1;
}

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel
  unsigned px(int x, int y) const {
    const unsigned char *p = &rgb[(size_t(y) * w + x) * 3];
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  }
};

bool read_ppm(const std::string &path, Image *img) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  int maxv;
  bool ok = fscanf(f, "P6 %d %d %d", &img->w, &img->h, &maxv) == 3 && fgetc(f) != EOF;
  if (ok) {
    img->rgb.resize(size_t(img->w) * img->h * 3);
    ok = fread(img->rgb.data(), 1, img->rgb.size(), f) == img->rgb.size();
  }
  fclose(f);
  return ok;
}

// A 32-bit top-down BMP as the frame dumper writes it.
bool read_bmp(const std::string &path, Image *img) {
  std::string data = read_text(path);
  if (data.size() < 54 || data[0] != 'B') return false;
  auto u32at = [&](size_t o) {
    return unsigned(u_char(data[o])) | unsigned(u_char(data[o + 1])) << 8 |
           unsigned(u_char(data[o + 2])) << 16 | unsigned(u_char(data[o + 3])) << 24;
  };
  img->w = int(u32at(18));
  img->h = -int(u32at(22));
  if (img->w <= 0 || img->h <= 0 || data.size() != 54 + size_t(img->w) * img->h * 4) return false;
  img->rgb.resize(size_t(img->w) * img->h * 3);
  for (size_t i = 0; i < size_t(img->w) * img->h; i++) {
    img->rgb[i * 3] = u_char(data[54 + i * 4 + 2]);
    img->rgb[i * 3 + 1] = u_char(data[54 + i * 4 + 1]);
    img->rgb[i * 3 + 2] = u_char(data[54 + i * 4]);
  }
  return true;
}

class DesktopE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_xvfb()) GTEST_SKIP() << "no X server could be started (xvfb-run failed)";
    // A scratch copy: the program writes config.ini and keybinds.ini beside itself.
    std::filesystem::copy_file(TWK_DESKTOP_HOST, dir_.file("host"));
  }
  void config(const std::string &text) { write_text(dir_.file("config.ini"), text); }
  // Runs a shell script in the scratch directory inside a virtual X server.
  int run_in_x(const std::string &env, const std::string &script) {
    write_text(dir_.file("run.sh"), script + "\n");
    std::string cmd = "cd '" + dir_.path() + "' && " + env + " " + kXvfb + "sh run.sh > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  int run(const std::string &env, const std::string &args) {
    return run_in_x(env, "./host --no-launcher " + args);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  ScratchDir dir_;
};

struct RendererCase {
  const char *output_method;  // [Graphics] OutputMethod
  const char *initialized;    // the renderer breadcrumb
};
class RendererRun : public DesktopE2ETest, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(RendererRun, ScriptedFramesMatchTheHeadlessRunner) {
  config(std::string("[Graphics]\nOutputMethod = ") + GetParam().output_method +
         "\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 5\npress a 3\nwait 20\nquit\n");
  ASSERT_EQ(run("KORVANE_FRAMEDUMP_PIXELS=1", "--script s.txt --framedump fd '" + kRom + "'"), 0)
      << out();
  EXPECT_NE(out().find("exit: script quit after 29 frames"), std::string::npos) << out();
  EXPECT_NE(out().find(std::string("renderer initialized: ") + GetParam().initialized + "\n"),
            std::string::npos)
      << out();
  // A pressed on frames 5, 6 and 7 of 29, as the headless runner takes it.
  std::string cmd = std::string(TWK_SNES_HEADLESS) + " '" + kRom +
                    "' --frames 29 --pad-at 5:0x100 --pad-at 8:0 --dump-wram '" +
                    dir_.file("headless_wram.bin") + "' > /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string wram = read_text(dir_.file("fd/frame_000028_wram.bin"));
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_TRUE(wram == read_text(dir_.file("headless_wram.bin")));
  for (int f = 0; f < 29; f++) {
    char name[64];
    snprintf(name, sizeof name, "fd/frame_%06d.bmp", f);
    Image img;
    ASSERT_TRUE(read_bmp(dir_.file(name), &img)) << name;
    EXPECT_EQ(img.w, 256);
    EXPECT_EQ(img.h, 224);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererRun,
                         ::testing::Values(RendererCase{"SDL", "sdl"},
                                           RendererCase{"SDL-Software", "sdl-software"},
                                           RendererCase{"OpenGL", "opengl"}),
                         [](const auto &info) {
                           std::string name = info.param.initialized;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST_F(DesktopE2ETest, WindowShowsThePictureFittedAtTheWindowScale) {
  // Scale 2 of a 320 x 240 base: a 640 x 480 window; 8:7 fits 549 x 480 at x = 45.
  config("[Graphics]\nWindowScale = 2\nDisplayAspect = 8:7\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 600\nquit\n");
  std::string grab = std::string(TWK_X11_GRAB) + " 'Desktop Test' win.ppm";
  ASSERT_EQ(run_in_x("KORVANE_FRAMEDUMP_PIXELS=1 KORVANE_FRAMEDUMP_START=150 "
                     "KORVANE_FRAMEDUMP_END=150",
                     "./host --no-launcher --script s.txt --framedump fd '" + kRom +
                         "' &\nsleep 5\n" + grab + "\nwait"),
            0)
      << out();
  Image win, frame;
  ASSERT_TRUE(read_ppm(dir_.file("win.ppm"), &win)) << out();
  ASSERT_TRUE(read_bmp(dir_.file("fd/frame_000150.bmp"), &frame)) << out();
  ASSERT_EQ(win.w, 640);
  ASSERT_EQ(win.h, 480);
  // Borders left and right are black; inside, each window pixel shows the
  // frame pixel it maps to (checked away from source pixel edges).
  for (int y = 0; y < 480; y += 7) {
    EXPECT_EQ(win.px(10, y), 0u) << y;
    EXPECT_EQ(win.px(630, y), 0u) << y;
  }
  int checked = 0, wrong = 0;
  for (int y = 1; y < 479; y += 3)
    for (int x = 46; x < 593; x += 3) {
      double sx = (x + 0.5 - 45) * 256.0 / 549, sy = (y + 0.5) * 224.0 / 480;
      if (sx - int(sx) < 0.2 || sx - int(sx) > 0.8 || sy - int(sy) < 0.2 || sy - int(sy) > 0.8)
        continue;
      checked++;
      if (win.px(x, y) != frame.px(int(sx), int(sy))) wrong++;
    }
  EXPECT_GT(checked, 1000);
  EXPECT_LT(wrong, checked / 100) << wrong << " of " << checked;
}

}  // namespace

namespace {

// A LoROM that turns on the automatic pad read and copies $4218/$4219 to work
// RAM $0000/$0001 forever.
std::vector<u8> pad_echo_rom() {
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("PAD ECHO").reset_vector(0x8000);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x01, 0x8D, 0x00, 0x42,  // SEI CLC XCE; $4200 = 1
                       0xAD, 0x18, 0x42, 0x8D, 0x00, 0x00,              // LDA $4218 STA $0000
                       0xAD, 0x19, 0x42, 0x8D, 0x01, 0x00,              // LDA $4219 STA $0001
                       0x80, 0xF2});                                     // BRA
  return rom.build();
}

TEST_F(DesktopE2ETest, KeyboardThroughKeybindsReachesThePadRegisters) {
  std::vector<u8> image = pad_echo_rom();
  write_text(dir_.file("pad.sfc"), std::string(image.begin(), image.end()));
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("keybinds.ini"), "[player1]\nA = K\nB = J\n");
  write_text(dir_.file("s.txt"), "wait 400\nquit\n");
  std::string key = std::string(TWK_X11_KEY) + " 'Desktop Test' ";
  ASSERT_EQ(run_in_x("KORVANE_FRAMEDUMP_PIXELS=0",
                     "./host --no-launcher --script s.txt --framedump fd pad.sfc &\nsleep 3\n" +
                         key + "k press\n" + key + "j press\nsleep 1\n" + key +
                         "j release\nwait"),
            0)
      << out();
  std::string wram = read_text(dir_.file("fd/frame_000399_wram.bin"));
  ASSERT_EQ(wram.size(), 131072u) << out();
  // $4218 bit 7 is A (held); $4219 bit 7 is B (released again).
  EXPECT_EQ(u_char(wram[0]), 0x80) << out();
  EXPECT_EQ(u_char(wram[1]), 0x00);
  // While both were held, some frame saw B too.
  bool saw_b = false;
  for (int f = 0; f < 400 && !saw_b; f++) {
    char name[64];
    snprintf(name, sizeof name, "fd/frame_%06d_wram.bin", f);
    std::string w = read_text(dir_.file(name));
    saw_b = w.size() > 1 && (u_char(w[1]) & 0x80);
  }
  EXPECT_TRUE(saw_b);
}

}  // namespace
