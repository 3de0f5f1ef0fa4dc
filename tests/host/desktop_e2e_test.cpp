// The desktop program end to end under a virtual X server: scripted runs with
// frame dumps for each renderer, the work RAM against the headless runner for
// the same ROM and input, and a screenshot of the window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STBI_ONLY_PNG

#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"
#include "tests/support/script_run.h"
#include "tests/support/shell_wait.h"

namespace {

const std::string kRom =
    std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/8x8BG1Map2BPP32x328PAL.sfc";
// Plays a tune on the S-DSP.
const std::string kSoundRom = std::string(TWK_TESTDATA_DIR) + "/roms/spc/peterlemon/SPC700ADC.sfc";
// Its HDMA wave moves every frame.
const std::string kAnimatedRom =
    std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";

const char kInvertShader[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 tex;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; tex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 tex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
    "void main() { vec4 c = texture(Texture, tex); FragColor = vec4(1.0 - c.rgb, 1.0); }\n"
    "#endif\n";

const char kTintShader[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 tex;\nuniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; tex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "#pragma parameter Gain \"gain\" 5.0 0.0 1.0\n"
    "in vec2 tex;\nout vec4 FragColor;\nuniform sampler2D Texture;\nuniform sampler2D Tint;\n"
    "uniform float Gain;\n"
    "void main() { FragColor = texture(Texture, tex) * texture(Tint, vec2(0.5)) * Gain; }\n"
    "#endif\n";

// A 2 x 2 PNG of one colour (stored, not compressed), written by hand.
std::string solid_png(unsigned char r, unsigned char g, unsigned char b) {
  auto crc = [](const std::string &s) {
    unsigned c = 0xFFFFFFFFu;
    for (unsigned char ch : s) {
      c ^= ch;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  auto be32 = [](unsigned v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string &type, const std::string &data) {
    return be32(unsigned(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  for (int y = 0; y < 2; y++) {
    raw += char(0);
    for (int x = 0; x < 2; x++) raw += std::string{char(r), char(g), char(b)};
  }
  unsigned a = 1, bsum = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    bsum = (bsum + a) % 65521;
  }
  std::string z = std::string{char(0x78), char(0x01), char(0x01)};
  z += char(raw.size() & 0xFF);
  z += char(raw.size() >> 8);
  z += char(~raw.size() & 0xFF);
  z += char((~raw.size() >> 8) & 0xFF);
  z += raw + be32(bsum << 16 | a);
  std::string ihdr = be32(2) + be32(2) + std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
         chunk("IEND", "");
}

// A 2 x 2 BMP of one colour: 24 bits, bottom-up, rows padded to 4 bytes.
std::string solid_bmp(unsigned char r, unsigned char g, unsigned char b) {
  auto le = [](unsigned v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char(v >> (8 * i));
    return s;
  };
  std::string pixels;
  for (int y = 0; y < 2; y++)
    pixels += std::string{char(b), char(g), char(r), char(b), char(g), char(r)} + std::string(2, 0);
  return "BM" + le(54 + unsigned(pixels.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) +
         le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(unsigned(pixels.size()), 4) +
         std::string(16, 0) + pixels;
}

std::string frame_name(int frame, const char *suffix) {
  char name[64];
  snprintf(name, sizeof name, "fd/frame_%06d%s", frame, suffix);
  return name;
}

// The picture of the still test ROM is on screen from frame 150 on; once
// frame 155 has been dumped, the frames before it have been presented.
const char kDumpFrames150To155[] = "KORVANE_FRAMEDUMP_START=150 KORVANE_FRAMEDUMP_END=155";
const std::string kAfterFrame150 = shell_wait_for_file("fd/frame_000155.bmp");

class DesktopE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    // A scratch copy: the program writes config.ini and keybinds.ini beside itself.
    std::filesystem::copy_file(TWK_DESKTOP_HOST, dir_.file("host"));
  }
  // Runs the game program (build/tumblewick) in place of the test host. It is
  // given public test ROMs here, which it plays only with TWK_PLAIN_ROMS=1.
  void use_game_program() {
    std::filesystem::remove(dir_.file("host"));
    std::filesystem::copy_file(TWK_TUMBLEWICK, dir_.file("host"));
    plain_roms_ = true;
  }
  // A two-pass preset: the picture inverted, then multiplied by a magenta
  // lookup texture.
  void write_preset_files() {
    write_text(dir_.file("invert.glsl"), kInvertShader);
    write_text(dir_.file("tint.glsl"), kTintShader);
    write_text(dir_.file("tint.png"), solid_png(255, 0, 255));
    write_text(dir_.file("two.glslp"),
               "shaders = 2\nshader0 = invert.glsl\nshader1 = tint.glsl\n"
               "textures = Tint\nTint = tint.png\nparameters = Gain\n");
  }
  void config(const std::string &text) { write_text(dir_.file("config.ini"), text); }
  // Runs a shell script in the scratch directory inside a virtual X server.
  int run_in_x(const std::string &env, const std::string &script) {
    write_text(dir_.file("run.sh"), script + "\n");
    return run_in_xvfb(
        dir_.path(), std::string(plain_roms_ ? "TWK_PLAIN_ROMS=1 " : "") + env + " sh run.sh", 300);
  }
  // A run that hangs (a script that never ends) is stopped after two minutes.
  int run(const std::string &env, const std::string &args) {
    return run_in_x(env, "timeout -k 5 120 ./host --no-launcher " + args);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // A shell line: a key pressed or released in the test host's window.
  static std::string key_in_window(const std::string &key_and_what) {
    return std::string(TWK_X11_KEY) + " 'Desktop Test' " + key_and_what + "\n";
  }
  // Holds Ctrl+Right (the frame-rate hotkey here) for 20 frames, then runs
  // the shell lines `let_go`, which let go of the chord and press Right alone
  // ($HOST is the program's process), and releases Right 20 frames later: no
  // frame run while the chord was held may see Right, and a later frame must.
  void chord_then_right_alone(const std::string &let_go);
  ScratchCwd dir_;
  bool plain_roms_ = false;
};

struct RendererCase {
  const char *name;
  const char *graphics;     // [Graphics] lines
  const char *initialized;  // the renderer breadcrumb
};
class RendererRun : public DesktopE2ETest, public ::testing::WithParamInterface<RendererCase> {};

// The game program itself, given a plain test ROM, runs it on the
// interpreter; its frame dumps hold the emulated picture whatever the
// renderer or shader shows, so every dumped frame equals the headless
// runner's picture after the same frames with the same input. The ROM's
// picture changes every frame, so an off-by-one frame shows too.
TEST_P(RendererRun, TheGameProgramRunsATestRomFrameForFrameWithTheHeadlessRunner) {
  use_game_program();
  write_preset_files();
  std::string graphics = GetParam().graphics;
  size_t preset = graphics.find("two.glslp");
  if (preset != std::string::npos) graphics.replace(preset, 9, dir_.file("two.glslp"));
  config("[Graphics]\n" + graphics + "WindowScale = 2\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 5\npress a 3\nwait 20\nquit\n");
  ASSERT_EQ(
      run("KORVANE_FRAMEDUMP_PIXELS=1", "--script s.txt --framedump fd '" + kAnimatedRom + "'"), 0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("[main] Not the Tumblewick image: running it as a plain SNES ROM"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("exit: script quit after 29 frames"), std::string::npos) << o;
  EXPECT_NE(o.find(std::string("renderer initialized: ") + GetParam().initialized + "\n"),
            std::string::npos)
      << o;
  EXPECT_EQ(o.find("not loaded"), std::string::npos) << o;
  // A pressed on frames 5, 6 and 7 of 29, as the headless runner takes it;
  // the dump numbered f holds the picture after f + 1 frames.
  const int kFrames[] = {1, 6, 9, 10, 17, 18, 28, 29};
  std::string cmd = std::string(TWK_SNES_HEADLESS) + " '" + kAnimatedRom +
                    "' --frames 29 --pad-at 5:0x100 --pad-at 8:0 --dump-wram '" +
                    dir_.file("headless_wram.bin") + "'";
  for (int f : kFrames)
    cmd += " --dump-frame " + std::to_string(f) + ":h" + std::to_string(f) + ".png";
  ASSERT_EQ(system(("cd '" + dir_.path() + "' && " + cmd + " > /dev/null").c_str()), 0);
  std::string wram = read_text(dir_.file("fd/frame_000028_wram.bin"));
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_TRUE(wram == read_text(dir_.file("headless_wram.bin")));
  Picture previous;
  for (int f : kFrames) {
    Picture dumped, headless;
    ASSERT_TRUE(load_bmp(dir_.file(frame_name(f - 1, ".bmp")), &dumped)) << f;
    ASSERT_TRUE(load_png(dir_.file("h" + std::to_string(f) + ".png"), &headless)) << f;
    ASSERT_EQ(dumped.w, 256);
    ASSERT_EQ(dumped.h, 224);
    EXPECT_TRUE(dumped.px == headless.px) << "frame " << f;
    if (f >= 9) {  // the wave starts moving after the first frames
      EXPECT_FALSE(dumped.px == previous.px) << "frame " << f << " did not change";
    }
    previous = dumped;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, RendererRun,
    ::testing::Values(RendererCase{"SDL", "OutputMethod = SDL\n", "sdl"},
                      RendererCase{"SDLSoftware", "OutputMethod = SDL-Software\n", "sdl-software"},
                      RendererCase{"OpenGL", "OutputMethod = OpenGL\n", "opengl"},
                      RendererCase{"OpenGLTwoPassPreset",
                                   "OutputMethod = OpenGL\nShader = two.glslp\n", "opengl"}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain ROM's snapshots are the headless runner's: the game program
// resumes one and goes on frame for frame, its dump numbers going on from the
// snapshot's frame.
TEST_F(DesktopE2ETest, TheGameProgramResumesAHeadlessSnapshot) {
  use_game_program();
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 4\nquit\n");
  std::string cmd = "cd '" + dir_.path() + "' && " + TWK_SNES_HEADLESS + " '" + kAnimatedRom +
                    "' --frames 14 --save-at 10:resume.sav --dump-frame 11:h11.png "
                    "--dump-frame 14:h14.png > /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  ASSERT_EQ(
      run("KORVANE_FRAMEDUMP_PIXELS=1", "--script s.txt --framedump fd --resume-state '" +
                                            dir_.file("resume.sav") + "' '" + kAnimatedRom + "'"),
      0)
      << out();
  EXPECT_NE(out().find("resume state loaded: "), std::string::npos) << out();
  EXPECT_FALSE(file_exists(dir_.file("resume.sav")));  // deleted once loaded
  for (int f : {11, 14}) {
    Picture dumped, headless;
    ASSERT_TRUE(load_bmp(dir_.file(frame_name(f - 1, ".bmp")), &dumped)) << f << out();
    ASSERT_TRUE(load_png(dir_.file("h" + std::to_string(f) + ".png"), &headless)) << f;
    EXPECT_TRUE(dumped.px == headless.px) << "frame " << f;
  }
}

TEST_F(DesktopE2ETest, WindowShowsThePictureFittedAtTheWindowScale) {
  // Scale 2 of a 320 x 240 base: a 640 x 480 window; 8:7 fits 549 x 480 at x = 45.
  config("[Graphics]\nWindowScale = 2\nDisplayAspect = 8:7\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 600\nquit\n");
  std::string grab = std::string(TWK_X11_GRAB) + " 'Desktop Test' win.ppm";
  ASSERT_EQ(run_in_x(std::string("KORVANE_FRAMEDUMP_PIXELS=1 ") + kDumpFrames150To155,
                     "./host --no-launcher --script s.txt --framedump fd '" + kRom + "' &\n" +
                         kAfterFrame150 + grab + "\nwait"),
            0)
      << out();
  Picture win, frame;
  ASSERT_TRUE(load_ppm(dir_.file("win.ppm"), &win)) << out();
  ASSERT_TRUE(load_bmp(dir_.file("fd/frame_000150.bmp"), &frame)) << out();
  ASSERT_EQ(win.w, 640);
  ASSERT_EQ(win.h, 480);
  // Borders left and right are black; inside, each window pixel shows the
  // frame pixel it maps to (checked away from source pixel edges).
  for (int y = 0; y < 480; y += 7) {
    EXPECT_EQ(win.at(10, y), 0u) << y;
    EXPECT_EQ(win.at(630, y), 0u) << y;
  }
  int checked = 0, wrong = 0;
  for (int y = 1; y < 479; y += 3)
    for (int x = 46; x < 593; x += 3) {
      double sx = (x + 0.5 - 45) * 256.0 / 549, sy = (y + 0.5) * 224.0 / 480;
      if (sx - int(sx) < 0.2 || sx - int(sx) > 0.8 || sy - int(sy) < 0.2 || sy - int(sy) > 0.8)
        continue;
      checked++;
      if (win.at(x, y) != frame.at(int(sx), int(sy))) wrong++;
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
                       0x80, 0xF2});                                    // BRA
  return rom.build();
}

// A LoROM in native mode that echoes $4218/$4219 to work RAM $0000/$0001
// forever and counts NMIs (one a frame) in $0002/$0003, which its reset code
// clears.
std::vector<u8> pad_counter_rom() {
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("PAD COUNTER").reset_vector(0x8000).nmi_vector(0x8030);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB,                          // SEI CLC XCE
                       0x64, 0x02, 0x64, 0x03,                    // STZ $02 STZ $03
                       0xA9, 0x81, 0x8D, 0x00, 0x42,              // $4200 = NMI + pad read
                       0xAD, 0x18, 0x42, 0x85, 0x00,              // LDA $4218 STA $00
                       0xAD, 0x19, 0x42, 0x85, 0x01,              // LDA $4219 STA $01
                       0x80, 0xF4});                              // BRA
  rom.bytes(0x008030, {0x48, 0xE6, 0x02, 0xD0, 0x02, 0xE6, 0x03,  // PHA; 16-bit INC $02
                       0xAD, 0x10, 0x42, 0x68, 0x40});            // LDA $4210 PLA RTI
  return rom.build();
}

// A virtual gamepad (SDL's virtual joystick, plugged in by the test program)
// through the real event pump: buttons and the stick reach the guest's pad
// registers, unplugging and plugging in again reseats it, and pad buttons
// bound in [GamepadMap] save and load a slot, reset, pause and turn the
// volume down.
TEST_F(DesktopE2ETest, VirtualGamepadButtonsAndHotkeysEndToEnd) {
  std::vector<u8> image = pad_counter_rom();
  write_text(dir_.file("pad.sfc"), std::string(image.begin(), image.end()));
  config(
      "[Sound]\nEnableAudio = 0\nVolume = 100\n[GamepadMap]\nSave = L3\nLoad = R3\n"
      "Reset = Guide\nPause = L2\nVolumeDown = R2\n");
  write_text(dir_.file("s.txt"), "wait 66\nquit\n");
  // Buttons 1 east (SNES A), 5 guide, 7 and 8 the stick clicks; axes 0 the
  // left stick's x, 4 and 5 the triggers (a raw -32768 is a released trigger).
  const char *pad =
      "attach@0 b1=1@5 b1=0@10 a0=30000@12 a0=0@14 b7=1@20 b7=0@21 b8=1@30 b8=0@31 "
      "a5=32767@44 a5=-32768@45 "
      "a4=32767@50 a4=-32768@50:paused a4=32767@50:paused a4=-32768@50:resumed "
      "detach@55 attach@58 b1=1@60 b5=1@62 b5=0@63";
  ASSERT_EQ(run(std::string("TWKTEST_PAD='") + pad + "'", "--script s.txt --framedump fd pad.sfc"),
            0)
      << out();
  std::string o = out();
  // The machine numbers its frames from 0 again after a reset, so the three
  // frames after the reset (the last hotkey) are dumped as 0, 1 and 2.
  std::vector<std::string> wram(63);
  for (int f = 0; f < 63; f++) {
    wram[f] = read_text(dir_.file(frame_name(f, "_wram.bin")));
    ASSERT_EQ(wram[f].size(), 131072u) << f << o;
  }
  auto pad_low = [&](int f) { return int(u_char(wram[f][0])); };
  auto pad_high = [&](int f) { return int(u_char(wram[f][1])); };
  auto count = [&](int f) { return int(u_char(wram[f][2]) | u_char(wram[f][3]) << 8); };
  // A change at frame F shows from frame F + 1 on.
  for (int f = 4; f < 20; f++) {
    EXPECT_EQ(pad_low(f), f >= 6 && f <= 10 ? 0x80 : 0) << f;    // A
    EXPECT_EQ(pad_high(f), f >= 13 && f <= 14 ? 0x01 : 0) << f;  // Right
    EXPECT_EQ(count(f), count(f - 1) + 1) << f;
  }
  // Saved before frame 21 ran, loaded before frame 31 ran.
  EXPECT_NE(o.find("savestate save: saves/headless_save0.sav"), std::string::npos) << o;
  EXPECT_NE(o.find("savestate load: saves/headless_save0.sav"), std::string::npos) << o;
  EXPECT_EQ(count(30), count(20) + 10);
  EXPECT_EQ(count(31), count(20) + 1);
  // Unplugged at 55, plugged in again at 58, A held from 61 on.
  size_t seated = o.find("Found controller 'virtual test pad' assigning to player 1");
  ASSERT_NE(seated, std::string::npos) << o;
  EXPECT_NE(o.find("Found controller 'virtual test pad' assigning to player 1", seated + 1),
            std::string::npos)
      << o;
  for (int f = 56; f < 63; f++) EXPECT_EQ(pad_low(f), f >= 61 ? 0x80 : 0) << f;
  // Reset before frame 63: the reset code cleared the counter; A still held.
  EXPECT_NE(o.find("console reset"), std::string::npos) << o;
  EXPECT_GT(count(62), 40);
  for (int f = 0; f < 3; f++) {
    // The pads are read again from the first frame's end on.
    EXPECT_EQ(pad_low(f), f ? 0x80 : 0) << f;
    EXPECT_LE(count(f), f + 1) << f;
  }
  EXPECT_EQ(count(2), count(0) + 2);
  // L2 pressed at frame 50 pauses before frame 51 runs. Once the pause shows
  // in the breadcrumbs L2 is released, and pressed again once the host has
  // taken the release: still no frame has run since the pause. The press
  // resumes.
  const std::string held = "TWKTEST_PAD: 'paused' after frame 51\n";
  size_t first = o.find(held);
  ASSERT_NE(first, std::string::npos) << o;
  EXPECT_NE(o.find(held, first + 1), std::string::npos) << o;
  size_t resumed = o.find("TWKTEST_PAD: 'resumed' after frame");
  EXPECT_NE(resumed, std::string::npos) << o;
  EXPECT_GT(resumed, first) << o;
  EXPECT_EQ(count(51), count(50) + 1);  // no frame lost or run while paused
  // One VolumeDown from 100, written back at exit.
  EXPECT_NE(read_text(dir_.file("config.ini")).find("Volume = 95"), std::string::npos)
      << read_text(dir_.file("config.ini"));
}

TEST_F(DesktopE2ETest, KeyboardThroughKeybindsReachesThePadRegisters) {
  std::vector<u8> image = pad_echo_rom();
  write_text(dir_.file("pad.sfc"), std::string(image.begin(), image.end()));
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("keybinds.ini"), "[player1]\nA = K\nB = J\n");
  // The run lasts until the ROM has seen B ($4219 bit 7, echoed to $0001)
  // pressed and released again, a minute at most for each, however slow the
  // machine is to deliver the keys.
  write_text(dir_.file("s.txt"), "until 1 == 80 3600\nuntil 1 == 0 3600\nwait 5\nquit\n");
  std::string key = std::string(TWK_X11_KEY) + " 'Desktop Test' ";
  ASSERT_EQ(run_in_x("KORVANE_FRAMEDUMP_PIXELS=0",
                     // Keys go in once the main loop runs: a key pressed while the
                     // renderer still sets the window up can be lost with its focus.
                     "./host --no-launcher --script s.txt --framedump fd pad.sfc &\n" +
                         shell_wait_for_file("fd/frame_000001_wram.bin") + key + "k press\n" + key +
                         "j press\n" +
                         // J is held until ten more frames are out, however slow the machine.
                         shell_wait_for_more_files("fd", 20) + key + "j release\nwait"),
            0)
      << out();
  const int frames = script_frames_run(out());
  ASSERT_GT(frames, 5) << out();
  std::string wram = read_text(dir_.file(frame_dump_name("fd", frames - 1, "_wram.bin")));
  ASSERT_EQ(wram.size(), 131072u) << out();
  // $4218 bit 7 is A (held); $4219 bit 7 is B (released again).
  EXPECT_EQ(u_char(wram[0]), 0x80) << out();
  EXPECT_EQ(u_char(wram[1]), 0x00);
  // While both were held, some frame saw A and B together.
  bool saw_both = false;
  for (int f = 0; f < frames && !saw_both; f++) {
    std::string w = read_text(dir_.file(frame_dump_name("fd", f, "_wram.bin")));
    saw_both = w.size() > 1 && u_char(w[0]) == 0x80 && (u_char(w[1]) & 0x80);
  }
  EXPECT_TRUE(saw_both);
}

void DesktopE2ETest::chord_then_right_alone(const std::string &let_go) {
  std::vector<u8> image = pad_echo_rom();
  write_text(dir_.file("pad.sfc"), std::string(image.begin(), image.end()));
  config("[KeyMap]\nDisplayPerf = Ctrl+Right\n[Sound]\nEnableAudio = 0\n");
  // The run lasts until the ROM sees Right ($4219 bit 0, echoed to $0001) and
  // Right is let go again, a minute at most for each: a chord that leaked
  // Right ends it early, and the frames show it.
  write_text(dir_.file("s.txt"), "until 1 == 1 3600\nuntil 1 == 0 3600\nwait 5\nquit\n");
  ASSERT_EQ(
      run_in_x("KORVANE_FRAMEDUMP_PIXELS=0",
               "./host --no-launcher --script s.txt --framedump fd pad.sfc &\nHOST=$!\n" +
                   shell_wait_for_file("fd/frame_000001_wram.bin") +
                   key_in_window("Control_L press") + key_in_window("Right press") +
                   shell_wait_for_more_files("fd", 20) +
                   // The last frame run with the chord held.
                   shell_newest_frame("fd", "chord.txt") + let_go +
                   shell_wait_for_more_files("fd", 20) + key_in_window("Right release") + "wait"),
      0)
      << out();
  unsigned chord_last = 0;
  ASSERT_EQ(sscanf(read_text(dir_.file("chord.txt")).c_str(), "%u", &chord_last), 1);
  ASSERT_GT(chord_last, 10u);
  const int frames = script_frames_run(out());
  ASSERT_GT(frames, 5) << out();
  bool right_after = false;
  for (unsigned f = 0; f < unsigned(frames); f++) {
    const std::string name = frame_dump_name("fd", int(f), "_wram.bin");
    const std::string w = read_text(dir_.file(name));
    ASSERT_EQ(w.size(), 131072u) << name;
    const bool right = u_char(w[1]) & 0x01;  // $4219 bit 0
    if (f <= chord_last)
      EXPECT_FALSE(right) << "frame " << f << " saw Right while Ctrl+Right was held";
    else
      right_after |= right;
  }
  EXPECT_TRUE(right_after) << out();
}

// Ctrl+Right runs the frame-rate hotkey and presses no Right on the pad while
// it is held; Right alone then does.
TEST_F(DesktopE2ETest, AHotkeyChordsKeyDoesNotReachThePad) {
  chord_then_right_alone(key_in_window("Right release") + key_in_window("Control_L release") +
                         key_in_window("Right press"));
}

// The same when the three keys come while the program is busy (stopped for
// them), as quick typing during a slow frame: it takes them all between two
// frames, its keyboard state never showing Right up, and Right's release must
// still end the chord.
TEST_F(DesktopE2ETest, AChordsKeyTappedAgainAtOnceReachesThePad) {
  chord_then_right_alone("kill -STOP $HOST\n" + key_in_window("Right release") +
                         key_in_window("Control_L release") + key_in_window("Right press") +
                         "kill -CONT $HOST\n");
}

}  // namespace

namespace {

class OpenGLWindowTest : public DesktopE2ETest {
 protected:
  // Runs 400 frames with the window grabbed once frame 150 is out; false when the grab or
  // the frame dump is missing.
  bool run_and_grab(const std::string &graphics, Picture *win, Picture *frame) {
    config(
        "[Graphics]\nOutputMethod = OpenGL\nWindowScale = 2\nDisplayAspect = 8:7\n"
        "LinearFiltering = 0\n" +
        graphics + "[Sound]\nEnableAudio = 0\n");
    write_text(dir_.file("s.txt"), "wait 400\nquit\n");
    std::string grab = std::string(TWK_X11_GRAB) + " 'Desktop Test' win.ppm";
    int rc = run_in_x(std::string("KORVANE_FRAMEDUMP_PIXELS=1 ") + kDumpFrames150To155,
                      "./host --no-launcher --script s.txt --framedump fd '" + kRom + "' &\n" +
                          kAfterFrame150 + grab + "\nwait");
    return rc == 0 && load_ppm(dir_.file("win.ppm"), win) &&
           load_bmp(dir_.file("fd/frame_000150.bmp"), frame);
  }
  // Share of sampled picture pixels where expect(frame pixel) differs from the
  // window by more than 2 per channel.
  double mismatch(const Picture &win, const Picture &frame, unsigned (*expect)(unsigned)) {
    int checked = 0, wrong = 0;
    for (int y = 1; y < 479; y += 3)
      for (int x = 46; x < 593; x += 3) {
        double sx = (x + 0.5 - 45) * 256.0 / 549, sy = (y + 0.5) * 224.0 / 480;
        if (sx - int(sx) < 0.2 || sx - int(sx) > 0.8 || sy - int(sy) < 0.2 || sy - int(sy) > 0.8)
          continue;
        checked++;
        unsigned want = expect(frame.at(int(sx), int(sy))), got = win.at(x, y);
        for (int sh = 0; sh < 24; sh += 8) {
          int d = int((want >> sh) & 0xFF) - int((got >> sh) & 0xFF);
          if (d > 2 || d < -2) {
            wrong++;
            break;
          }
        }
      }
    return checked ? double(wrong) / checked : 1.0;
  }
};

TEST_F(OpenGLWindowTest, PlainPictureFitted) {
  Picture win, frame;
  ASSERT_TRUE(run_and_grab("", &win, &frame)) << out();
  ASSERT_EQ(win.w, 640);
  ASSERT_EQ(win.h, 480);
  EXPECT_EQ(win.at(10, 240), 0u);
  EXPECT_EQ(win.at(630, 240), 0u);
  EXPECT_LT(mismatch(win, frame, [](unsigned p) { return p; }), 0.01);
}

TEST_F(OpenGLWindowTest, TwoPassPresetWithLookupTexture) {
  write_preset_files();
  Picture win, frame;
  ASSERT_TRUE(run_and_grab("Shader = " + dir_.file("two.glslp") + "\n", &win, &frame)) << out();
  EXPECT_EQ(out().find("not loaded"), std::string::npos) << out();
  // Inverted, green removed by the lookup colour; Gain 5.0 is clamped to 1.0.
  EXPECT_LT(mismatch(win, frame, [](unsigned p) { return (~p & 0xFF00FF); }), 0.01) << out();
}

// A BMP lookup image tints as the PNG of its colour does.
TEST_F(OpenGLWindowTest, ABmpLookupImageLoads) {
  write_preset_files();
  write_text(dir_.file("tint.bmp"), solid_bmp(255, 0, 255));
  write_text(dir_.file("bmp.glslp"),
             "shaders = 2\nshader0 = invert.glsl\nshader1 = tint.glsl\n"
             "textures = Tint\nTint = tint.bmp\nparameters = Gain\n");
  Picture win, frame;
  ASSERT_TRUE(run_and_grab("Shader = " + dir_.file("bmp.glslp") + "\n", &win, &frame)) << out();
  EXPECT_EQ(out().find("not loaded"), std::string::npos) << out();
  EXPECT_EQ(out().find("Unable to read"), std::string::npos) << out();
  EXPECT_LT(mismatch(win, frame, [](unsigned p) { return (~p & 0xFF00FF); }), 0.01) << out();
}

// A lookup image that does not load (missing, or hostile to decoders that
// trust its Huffman tables), or that the preset gives no file, leaves an
// empty texture, which samples as black: the preset still loads and draws.
// A file that does not load is named by its path; no file, nothing.
TEST_F(OpenGLWindowTest, LookupImagesThatDoNotLoadLeaveAnEmptyTexture) {
  write_preset_files();
  write_text(dir_.file("hostile.jpg"),
             read_text(TWK_FUZZ_CORPUS_DIR "/picture/jpeg_huffman_257_codes.jpg"));
  for (const char *image : {"missing.png", "hostile.jpg", ""}) {
    SCOPED_TRACE(image);
    std::string preset =
        "shaders = 2\nshader0 = invert.glsl\nshader1 = tint.glsl\n"
        "textures = Tint\nparameters = Gain\n";
    if (*image) preset += std::string("Tint = ") + image + "\n";
    write_text(dir_.file("p.glslp"), preset);
    Picture win, frame;
    ASSERT_TRUE(run_and_grab("Shader = " + dir_.file("p.glslp") + "\n", &win, &frame)) << out();
    const std::string o = out();
    EXPECT_EQ(o.find("not loaded"), std::string::npos) << o;
    const std::string says = "Unable to read PNG '" + dir_.file(image) + "'\n";
    if (*image) {
      ASSERT_NE(o.find(says), std::string::npos) << o;
      EXPECT_EQ(o.find("Unable to read"), o.rfind("Unable to read")) << o;
    } else {
      EXPECT_EQ(o.find("Unable to read"), std::string::npos) << o;
    }
    EXPECT_LT(mismatch(win, frame, [](unsigned) { return 0u; }), 0.01) << o;
  }
}

// A pass that the window's size makes larger than the GL's largest texture
// (a viewport scale of 100: 54,900 pixels wide here), or less than a pixel
// (a source scale of 0.001), is not drawn: the plain picture shows, and the
// preset's line is named once, not every frame.
TEST_F(OpenGLWindowTest, APassTooLargeOrTooSmallForTheWindowLeavesThePlainPicture) {
  write_preset_files();
  const struct {
    const char *scale;
    const char *says;
  } kCases[] = {
      {"scale_type0 = viewport\nscale0 = 100\n",
       ":4: pass 0 would be 54900x48000 pixels for a 549x480 picture, more than the largest "
       "texture ("},
      {"scale_type0 = source\nscale0 = 0.001\n",
       ":4: pass 0 would be 0x0 pixels for a 549x480 picture, which draws nothing; drawing the "
       "plain picture\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.scale);
    write_text(dir_.file("odd.glslp"),
               std::string("shaders = 2\nshader0 = invert.glsl\n") + c.scale +
                   "shader1 = tint.glsl\ntextures = Tint\nTint = tint.png\n");
    Picture win, frame;
    ASSERT_TRUE(run_and_grab("Shader = " + dir_.file("odd.glslp") + "\n", &win, &frame)) << out();
    const std::string o = out();
    const size_t first = o.find("[video] " + dir_.file("odd.glslp") + c.says);
    ASSERT_NE(first, std::string::npos) << o;
    const size_t end = o.find('\n', first);
    const std::string tail = "; drawing the plain picture";
    EXPECT_EQ(o.substr(end - tail.size(), tail.size()), tail) << o;
    EXPECT_EQ(o.find("would be", end), std::string::npos) << o;
    EXPECT_EQ(o.find("not loaded"), std::string::npos) << o;
    EXPECT_LT(mismatch(win, frame, [](unsigned p) { return p; }), 0.01);
  }
}

// The presets the build puts beside the program compile on OpenGL and
// change the picture as they should: sharp pixels keep every source pixel's
// colour at its centre; scanlines darken the picture between its lines.
struct BundledPreset {
  const char *name;
  const char *file;
  bool sharp;
};
class BundledPresetTest : public OpenGLWindowTest,
                          public ::testing::WithParamInterface<BundledPreset> {};

TEST_P(BundledPresetTest, CompilesAndDraws) {
  Picture win, frame;
  std::string preset = std::string(TWK_ASSETS_DIR) + "/shaders/" + GetParam().file;
  ASSERT_TRUE(run_and_grab("Shader = " + preset + "\n", &win, &frame)) << out();
  EXPECT_EQ(out().find("not loaded"), std::string::npos) << out();
  EXPECT_EQ(out().find("Error"), std::string::npos) << out();
  ASSERT_EQ(win.w, 640);
  if (GetParam().sharp) {
    EXPECT_LT(mismatch(win, frame, [](unsigned p) { return p; }), 0.02);
    return;
  }
  // Window rows near a source line's edge against rows on its centre, as a
  // share of the frame's own brightness (lit source pixels only).
  double edge = 0, centre = 0;
  int edges = 0, centres = 0;
  for (int y = 0; y < 480; y++) {
    double sy = (y + 0.5) * 224.0 / 480, f = sy - int(sy);
    bool near_edge = f < 0.15 || f > 0.85, on_centre = f > 0.35 && f < 0.65;
    if (!near_edge && !on_centre) continue;
    for (int x = 60; x < 580; x += 5) {
      double sx = (x + 0.5 - 45) * 256.0 / 549;
      u32 src = frame.at(int(sx), int(sy)), got = win.at(x, y);
      int lit = red_of(src) + green_of(src) + blue_of(src);
      if (lit < 120) continue;
      double share = double(red_of(got) + green_of(got) + blue_of(got)) / lit;
      (near_edge ? edge : centre) += share;
      (near_edge ? edges : centres)++;
    }
  }
  ASSERT_GT(edges, 50);
  ASSERT_GT(centres, 50);
  EXPECT_LT(edge / edges, 0.9 * (centre / centres)) << edge / edges << " vs " << centre / centres;
}

INSTANTIATE_TEST_SUITE_P(Assets, BundledPresetTest,
                         ::testing::Values(BundledPreset{"SharpPixels", "sharp-pixels.glslp", true},
                                           BundledPreset{"Scanlines", "scanlines.glslp", false},
                                           BundledPreset{"CrtSoft", "crt-soft.glslp", false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct BrokenPreset {
  const char *name;
  const char *preset;
  const char *message;
  const char *also = "";  // a second message the output holds
};
class BrokenPresetTest : public OpenGLWindowTest,
                         public ::testing::WithParamInterface<BrokenPreset> {};

TEST_P(BrokenPresetTest, FallsBackToThePlainPicture) {
  write_text(dir_.file("invert.glsl"), kInvertShader);
  write_text(dir_.file("tint.glsl"), kTintShader);
  write_text(dir_.file("bad.glsl"), "#if defined(FRAGMENT)\nthis is not glsl\n#endif\n");
  write_text(dir_.file("both.glsl"),
             "#if defined(VERTEX)\nnot a vertex shader\n#elif defined(FRAGMENT)\n"
             "not a fragment shader\n#endif\n");
  write_text(dir_.file("loop.glsl"), "#include \"loop.inc\"\n");
  write_text(dir_.file("loop.inc"), "// again\n#include \"loop.inc\"\n");
  write_text(dir_.file("quote.glsl"), "#if defined(FRAGMENT)\n#error \x1b]0;pwned\x07\n#endif\n");
  write_text(dir_.file("p.glslp"), GetParam().preset);
  Picture win, frame;
  ASSERT_TRUE(run_and_grab("Shader = " + dir_.file("p.glslp") + "\n", &win, &frame)) << out();
  std::string o = out();
  EXPECT_NE(o.find(GetParam().message), std::string::npos) << o;
  EXPECT_NE(o.find(GetParam().also), std::string::npos) << o;
  // The load's own lines say what failed; nothing more is printed of it.
  EXPECT_EQ(o.find("not loaded"), std::string::npos) << o;
  EXPECT_LT(mismatch(win, frame, [](unsigned p) { return p; }), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, BrokenPresetTest,
    ::testing::Values(BrokenPreset{"CompileError", "shaders = 1\nshader0 = bad.glsl\n",
                                   "shader in file 'bad.glsl'"},
                      // Both stages are compiled and both are named.
                      BrokenPreset{"BothStagesFail", "shaders = 1\nshader0 = both.glsl\n",
                                   "Error compiling vertex shader in file 'both.glsl':\n",
                                   "Error compiling fragment shader in file 'both.glsl':\n"},
                      // The driver's log quotes the shader's line: it is escaped.
                      BrokenPreset{"QuotedLog", "shaders = 1\nshader0 = quote.glsl\n",
                                   "Error compiling fragment shader in file 'quote.glsl':\n",
                                   "\\u001b]0;pwned\\u0007"},
                      BrokenPreset{"IncludeLoop", "shaders = 1\nshader0 = loop.glsl\n",
                                   "an #include loop?"},
                      BrokenPreset{"TooManyPasses", "shaders = 21\n", "Unable to read file"},
                      // Larger than any software GL's largest texture, though 16 bits hold it.
                      BrokenPreset{"AbsoluteScaleLargerThanTheLargestTexture",
                                   "shaders = 2\nshader0 = invert.glsl\nscale_type0 = absolute\n"
                                   "scale0 = 40000\nshader1 = tint.glsl\n",
                                   "p.glslp:4: pass 0 would be 40000 pixels wide, more than the "
                                   "largest texture ("}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// PauseDimmed with the SDL renderer leaves the last picture in the window
// under black at alpha 159, and nothing over it.
TEST_F(DesktopE2ETest, PauseDimmedDimsTheLastPicture) {
  config("[Graphics]\nOutputMethod = SDL\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n");
  const std::string grab = std::string(TWK_X11_GRAB) + " 'Desktop Test' ";
  ASSERT_EQ(
      run_in_x(std::string("KORVANE_FRAMEDUMP_PIXELS=1 TWKTEST_RING=1 ") + kDumpFrames150To155,
               "./host --no-launcher --framedump fd '" + kRom + "' &\nHOST=$!\n" + kAfterFrame150 +
                   grab + "before.ppm\n" + key_in_window("p press") + key_in_window("p release") +
                   shell_wait_for_line("out.txt", "TWKTEST ring: paused", 1, "$HOST") + grab +
                   "after.ppm\nkill -TERM $HOST\nwait $HOST"),
      0)
      << out();
  Picture before, after;
  ASSERT_TRUE(load_ppm(dir_.file("before.ppm"), &before)) << out();
  ASSERT_TRUE(load_ppm(dir_.file("after.ppm"), &after)) << out();
  ASSERT_EQ(after.w, before.w);
  ASSERT_EQ(after.h, before.h);
  int lit = 0, wrong = 0;
  for (int y = 0; y < before.h; y += 2)
    for (int x = 0; x < before.w; x += 2) {
      const u32 was = before.at(x, y), now = after.at(x, y);
      lit += red_of(was) + green_of(was) + blue_of(was) > 150;
      for (int sh = 0; sh < 24; sh += 8) {
        const int want = int((was >> sh) & 0xFF) * 96 / 255, got = int((now >> sh) & 0xFF);
        if (got < want - 2 || got > want + 2) {
          wrong++;
          break;
        }
      }
    }
  EXPECT_GT(lit, 1000);
  EXPECT_EQ(wrong, 0) << out();
}

TEST_F(DesktopE2ETest, TurboPresentsOneFrameInSixteen) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "turbo on\nwait 64\nquit\n");
  ASSERT_EQ(run("KORVANE_FRAMEDUMP_PIXELS=1", "--script s.txt --framedump fd '" + kRom + "'"), 0)
      << out();
  EXPECT_NE(out().find("video totals: simulations=64 presentations=4 "), std::string::npos)
      << out();
  for (int f = 0; f < 64; f++) {
    char name[64];
    snprintf(name, sizeof name, "fd/frame_%06d.bmp", f);
    EXPECT_EQ(file_exists(dir_.file(name)), f % 16 == 15) << f;
    snprintf(name, sizeof name, "fd/frame_%06d_wram.bin", f);
    EXPECT_TRUE(file_exists(dir_.file(name))) << f;  // every frame still runs
  }
}

TEST_F(DesktopE2ETest, ScriptWaitTimeoutExitsWithThree) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "until 0 == 5A 3\nquit\n");
  EXPECT_EQ(run("", "--script s.txt '" + kRom + "'"), 3) << out();
  EXPECT_NE(out().find("exit: script until timed out"), std::string::npos) << out();
}

}  // namespace

namespace {

std::vector<short> read_s16(const std::string &path, size_t skip) {
  std::string bytes = read_text(path);
  std::vector<short> s(bytes.size() > skip ? (bytes.size() - skip) / 2 : 0);
  for (size_t i = 0; i < s.size(); i++)
    s[i] = short(u_char(bytes[skip + 2 * i]) | u_char(bytes[skip + 2 * i + 1]) << 8);
  return s;
}

// First stereo frame with sound, or the frame count.
size_t first_sound(const std::vector<short> &s) {
  for (size_t i = 0; i < s.size(); i++)
    if (s[i]) return i / 2;
  return s.size() / 2;
}

double energy(const std::vector<short> &s, size_t frame, size_t frames) {
  double e = 0;
  for (size_t i = 2 * frame; i < 2 * (frame + frames); i++) e += double(s[i]) * s[i];
  return e;
}

// Normalised correlation of two stereo stretches, and b's energy over a's.
double correlation(const std::vector<short> &a, size_t at, const std::vector<short> &b, size_t bt,
                   size_t frames, double *ratio) {
  double ab = 0;
  for (size_t i = 0; i < 2 * frames; i++) ab += double(a[2 * at + i]) * b[2 * bt + i];
  double ea = energy(a, at, frames), eb = energy(b, bt, frames);
  *ratio = ea > 0 ? eb / ea : 0;
  return ea > 0 && eb > 0 ? ab / std::sqrt(ea * eb) : 0;
}

// Best correlation of a headless window with an equally loud stretch of the
// device stream (within 2 dB) over a range of lags; the lag found in *lag.
double best_match(const std::vector<short> &headless, size_t h, const std::vector<short> &device,
                  long from, long to, size_t frames, long *lag) {
  double best = -2;
  for (long l = from; l <= to; l++) {
    if (long(h) + l < 0) continue;
    if (long(h) + l + long(frames) > long(device.size() / 2)) break;
    double ratio;
    double c = correlation(headless, h, device, size_t(long(h) + l), frames, &ratio);
    if (ratio > 0.64 && ratio < 1.56 && c > best) best = c, *lag = l;
  }
  return best;
}

// The stream without its runs of at least 128 silent frames (every sample
// within 2 of 0); the number of runs taken out in *runs.
std::vector<short> without_silence(const std::vector<short> &s, int *runs) {
  std::vector<short> out;
  size_t frames = s.size() / 2;
  *runs = 0;
  auto quiet = [&](size_t f) { return std::abs(s[2 * f]) <= 2 && std::abs(s[2 * f + 1]) <= 2; };
  for (size_t f = 0; f < frames;) {
    size_t g = f;
    while (g < frames && quiet(g)) g++;
    if (g - f >= 128)
      (*runs)++;
    else
      out.insert(out.end(), s.begin() + 2 * f, s.begin() + 2 * g);
    if (g < frames) out.insert(out.end(), s.begin() + 2 * g, s.begin() + 2 * g + 2);
    f = g + 1;
  }
  return out;
}

// The device stream cannot equal the headless runner's samples: both resample
// the S-DSP's 32,040 Hz output to the device rate, but the resampler steers
// its step by up to 0.5 % from how full the output ring is when each block is
// asked for, and the device asks on its own clock while the headless runner
// asks after every frame. So the device stream is the same sound, starting
// later by the device's start-up and ring priming, and drifting against the
// headless one by a few frames per block. When the machine runs slower than
// the device plays (a loaded machine, a sanitizer build), the ring runs dry:
// the device fades out, plays silence, primes again and goes on where it
// stopped, later still. The test takes the silences out of both streams,
// follows the drift window by window, and asks nearly every window of sound
// to match the headless runner's in shape (correlation) at the same loudness.
TEST_F(DesktopE2ETest, DiskAudioIsTheHeadlessRunnersSound) {
  use_game_program();
  config("[Sound]\nEnableAudio = 1\nAudioFreq = 48000\nAudioSamples = 1024\n");
  write_text(dir_.file("s.txt"), "wait 240\nquit\n");
  ASSERT_EQ(
      run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw", "--script s.txt '" + kSoundRom + "'"),
      0)
      << out();
  std::string cmd = std::string(TWK_SNES_HEADLESS) + " '" + kSoundRom + "' --frames 240 --wav '" +
                    dir_.file("h.wav") + "' --wav-rate 48000 > /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<short> device_raw = read_s16(dir_.file("audio.raw"), 0);
  std::vector<short> headless_raw = read_s16(dir_.file("h.wav"), 44);
  size_t df = first_sound(device_raw), hf = first_sound(headless_raw);
  ASSERT_LT(hf, headless_raw.size() / 2) << "the ROM made no sound";
  ASSERT_LT(df, device_raw.size() / 2) << "the device got no sound";
  // The device starts with the first frame and primes as the headless runner
  // does, so its sound never comes first.
  EXPECT_GE(long(df) - long(hf), -2400);
  // Both without their silences, the lead-in and the gaps of the device
  // among them, the two streams line up from their first frames on.
  int device_runs = 0, headless_runs = 0;
  std::vector<short> device = without_silence(device_raw, &device_runs);
  std::vector<short> headless = without_silence(headless_raw, &headless_runs);
  int gaps = std::max(device_runs - headless_runs, 0);
  // Short windows, so that the two streams' slightly different steps hardly
  // stretch one against the other inside a window.
  constexpr size_t kWindow = 256;
  constexpr long kTrack = 32;    // the drift allowed from one window to the next
  constexpr long kRefind = 256;  // how far a gap's fades may move the sound
  int windows = 0, matched = 0;
  long lag = 0;
  double sum = 0;
  for (size_t h = 0; h + kWindow <= headless.size() / 2; h += kWindow) {
    if (long(h) + lag + kRefind + long(kWindow) > long(device.size() / 2)) break;
    double eh = energy(headless, h, kWindow);
    if (eh < 900.0 * 2 * kWindow) continue;  // an rms under 30 (about -60 dBFS): nothing to compare
    windows++;
    long l = lag;
    double best = best_match(headless, h, device, lag - kTrack, lag + kTrack, kWindow, &l);
    if (best < 0.9)
      best = best_match(headless, h, device, lag - kRefind, lag + kRefind, kWindow, &l);
    if (best < 0.9) continue;  // a window across a gap's fades
    lag = l;
    matched++;
    sum += best;
  }
  SCOPED_TRACE(testing::Message() << windows << " windows of sound, " << matched << " matched, "
                                  << gaps << " gaps in the device stream");
  EXPECT_GE(windows, 400);
  // Each gap's fades spoil up to three windows.
  EXPECT_GE(matched, windows * 19 / 20 - 3 * gaps);
  EXPECT_GT(sum / std::max(matched, 1), 0.96);
}

TEST_F(DesktopE2ETest, DiskAudioDriverReceivesTheDeviceBlocks) {
  config("[Sound]\nEnableAudio = 1\nAudioFreq = 48000\nAudioSamples = 1024\n");
  write_text(dir_.file("s.txt"), "wait 120\nquit\n");
  ASSERT_EQ(
      run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw", "--script s.txt '" + kRom + "'"), 0)
      << out();
  EXPECT_NE(out().find("audio device opened: freq=48000 (want 48000) ch=2 samples=1024 "
                       "frames_per_block=800"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("first audio callback (len=4096)"), std::string::npos) << out();
  // Two seconds of stereo s16 at 48 kHz, give or take the device's start.
  size_t bytes = read_text(dir_.file("audio.raw")).size();
  EXPECT_GT(bytes, 48000u * 4);
  EXPECT_EQ(bytes % 4096, 0u);
}

}  // namespace

namespace {

TEST_F(DesktopE2ETest, ScriptSavesAndLoadsASlot) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"),
             "wait 10\npoke 100 AB\nsavestate 3\npoke 100 CD\nwait 3\nloadstate 3\nwait 2\nquit\n");
  ASSERT_EQ(run("", "--script s.txt --framedump fd '" + kRom + "'"), 0) << out();
  auto wram_at = [&](int frame) {
    char name[64];
    snprintf(name, sizeof name, "fd/frame_%06d_wram.bin", frame);
    std::string w = read_text(dir_.file(name));
    return w.size() > 0x100 ? int(u_char(w[0x100])) : -1;
  };
  EXPECT_EQ(wram_at(10), 0xAB);  // poked
  EXPECT_EQ(wram_at(14), 0xCD);  // poked after the save
  EXPECT_EQ(wram_at(19), 0xAB);  // the slot brought the saved byte back
  EXPECT_EQ(wram_at(22), 0xAB);
}

}  // namespace

namespace {

TEST_F(DesktopE2ETest, DiagnosticSwitches) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 20\nquit\n");
  ASSERT_EQ(run("KORVANE_KEYMAP_DUMP=1 KORVANE_FRAME_TIMING=ft.csv KORVANE_STATE_TRACE=trace.csv "
                "KORVANE_STATE_TRACE_START_FRAME=5",
                "--script s.txt '" + kRom + "'"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("[keymap] VolumeUp = Keypad +\n"), std::string::npos) << o;
  EXPECT_NE(o.find("[keymap] Reset = Ctrl+R\n"), std::string::npos) << o;
  EXPECT_NE(o.find("video profile: stage=guest count=20 "), std::string::npos) << o;
  std::string ft = read_text(dir_.file("ft.csv"));
  EXPECT_EQ(ft.rfind("frame,present_seconds,guest_periods,guest_ms,", 0), 0u);
  EXPECT_EQ(std::count(ft.begin(), ft.end(), '\n'), 21);  // header and 20 presents
  std::string trace = read_text(dir_.file("trace.csv"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 16);  // frames 5..20
  EXPECT_EQ(trace.rfind("5,", 0), 0u) << trace;
}

TEST_F(DesktopE2ETest, RunFramesLimitEndsTheLoop) {
  config("[Sound]\nEnableAudio = 0\n");
  EXPECT_EQ(run("KORVANE_RUN_FRAMES=12", "'" + kRom + "'"), 0) << out();
  EXPECT_NE(out().find("exit: RUN_FRAMES reached after 12 frames"), std::string::npos) << out();
}

}  // namespace
