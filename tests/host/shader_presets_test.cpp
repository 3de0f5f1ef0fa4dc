// The shader presets the build puts beside the program (build/assets/shaders):
// each preset reads, names passes whose sources exist outside the hidden
// "_passes" folder the launcher's list skips, and declares its parameters.
// The end-to-end tests compile them on OpenGL.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/glsl_shader.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace {

struct BundledPreset {
  const char *file;
  int passes;
  const char *parameter;
};

TEST(BundledShaderPresets, ReadWithTheirPassesAndParameters) {
  const BundledPreset kPresets[] = {
      {"sharp-pixels.glslp", 1, "SHARP_EDGE"},
      {"scanlines.glslp", 1, "SCANLINE_DARK"},
      {"crt-soft.glslp", 2, "GRILLE_STRENGTH"},
  };
  const std::string root = std::string(TWK_ASSETS_DIR) + "/shaders/";
  for (const BundledPreset &p : kPresets) {
    SCOPED_TRACE(p.file);
    GlslShader s;
    std::string err =
        capture_stderr([&] { EXPECT_TRUE(glsl_preset_load(&s, (root + p.file).c_str())); });
    EXPECT_EQ(err, "");
    ASSERT_EQ(s.n_pass, p.passes);
    std::string sources;
    for (int i = 1; i <= s.n_pass; i++) {
      const GlslPass &pass = s.pass[size_t(i)];
      EXPECT_EQ(pass.path.rfind("_passes/", 0), 0u) << pass.path;
      // The first pass reads the game's picture through linear filtering.
      EXPECT_EQ(pass.filter, i == 1 ? kFilterLinear : kFilterNearest) << i;
      EXPECT_EQ(pass.scale_type_x, kScaleViewport);
      std::string text;
      EXPECT_TRUE(GlslShader_ReadShaderFile(&s, (s.dir + pass.path).c_str(), &text));
      EXPECT_NE(text.find("#if defined(VERTEX)"), std::string::npos);
      EXPECT_NE(text.find("#elif defined(FRAGMENT)"), std::string::npos);
      // The parameter lines are taken out of the source.
      EXPECT_EQ(text.find("#pragma parameter"), std::string::npos);
      sources += text;
    }
    bool declared = false;
    for (const GlslParam &param : s.params)
      declared |= param.name == p.parameter && param.maximum > param.minimum;
    EXPECT_TRUE(declared) << p.parameter;
  }
}

// A scale is read whole or refused with the preset's line: a value that is
// not a positive number, or an absolute size of less than a pixel or larger
// than the largest texture (set from the GL once it exists, 16 bits' worth
// without one), fails the load instead of turning into some other size. An
// absolute size is cut to its whole part.
TEST(ShaderPresetScales, AreReadWholeOrRefusedWithTheirLine) {
  const struct {
    const char *body;  // after "shaders = 1\nshader0 = a.glsl\n"
    int max_side;
    const char *says;  // empty: loads
  } cases[] = {
      {"scale_type0 = absolute\nscale0 = 70000\n", kGlslMaxPassSide,
       "p.glslp:4: pass 0 would be 70000 pixels wide, more than the largest texture (65535 "
       "pixels)\n"},
      {"scale_x0 = 20000\nscale_type_x0 = absolute\n", 16384,
       "p.glslp:3: pass 0 would be 20000 pixels wide, more than the largest texture (16384 "
       "pixels)\n"},
      {"scale_type0 = absolute\nscale_x0 = 300\nscale_y0 = 16385\n", 16384,
       "p.glslp:5: pass 0 would be 16385 pixels high, more than the largest texture (16384 "
       "pixels)\n"},
      {"scale_type0 = absolute\nscale0 = 256.5\n", 16384, ""},
      {"scale_type0 = absolute\nscale0 = 0.5\n", 16384,
       "p.glslp:4: pass 0 would be 0 pixels wide, which draws nothing\n"},
      {"scale_type_y0 = absolute\nscale_y0 = 0.999\n", 16384,
       "p.glslp:4: pass 0 would be 0 pixels high, which draws nothing\n"},
      {"scale_type0 = absolute\nscale0 = 16384.9\n", 16384, ""},
      {"scale_type0 = absolute\nscale_y0 = 16385.5\n", 16384,
       "p.glslp:4: pass 0 would be 16385 pixels high, more than the largest texture (16384 "
       "pixels)\n"},
      {"scale0 = wide\n", 16384, "p.glslp:3: scale0 = 'wide' is not a scale (a positive number)\n"},
      {"scale_x0 = 2x\n", 16384, "p.glslp:3: scale_x0 = '2x' is not a scale (a positive number)\n"},
      {"scale_y0 = 0\n", 16384, "p.glslp:3: scale_y0 = '0' is not a scale (a positive number)\n"},
      {"scale0 = -2\n", 16384, "p.glslp:3: scale0 = '-2' is not a scale (a positive number)\n"},
      {"scale0 = 1e39\n", 16384, "p.glslp:3: scale0 = '1e39' is not a scale (a positive number)\n"},
      {"scale0 = nan\n", 16384, "p.glslp:3: scale0 = 'nan' is not a scale (a positive number)\n"},
      {"scale0 = inf\n", 16384, "p.glslp:3: scale0 = 'inf' is not a scale (a positive number)\n"},
      {"scale_type0 = absolute\nscale0 = 16384\n", 16384, ""},
      {"scale_type0 = viewport\nscale0 = 4.0\n", 16384, ""},
      // Only the render knows the size a source scale gives.
      {"scale_type0 = source\nscale0 = 100000\n", 16384, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    GlslShader s;
    s.max_side = c.max_side;
    bool loaded = false;
    const std::string text = std::string("shaders = 1\nshader0 = a.glsl\n") + c.body;
    const std::string err =
        capture_stderr([&] { loaded = glsl_preset_parse(&s, "p.glslp", text.c_str()); });
    EXPECT_EQ(err, c.says);
    EXPECT_EQ(loaded, !*c.says);
  }
  GlslShader s;
  capture_stderr([&] {
    ASSERT_TRUE(glsl_preset_parse(
        &s, "p.glslp", "shaders = 1\nscale_type0 = absolute\nscale0 = 65535\nscale_y0 = 7\n"));
  });
  EXPECT_EQ(s.pass[1].scale_x, 65535.0f);
  EXPECT_EQ(s.pass[1].scale_y, 7.0f);
  EXPECT_EQ(s.pass[1].scale_x_line, 3);
  EXPECT_EQ(s.pass[1].scale_y_line, 4);
}

// The pass count is read whole: one past the int range is out of range, as
// 0 and 21 are, and the preset loads nothing; never a count it wraps to. A
// frame count modulus is read whole too, and a negative one is none.
TEST(ShaderPresetKeys, NumbersAreReadWhole) {
  const struct {
    const char *shaders;
    int passes;  // 0: nothing loads
  } kCounts[] = {
      {"1", 1},          {"20", 20},         {"0020", 20},
      {"0", 0},          {"21", 0},          {"4294967297", 0},
      {"4294967316", 0}, {"-4294967295", 0}, {"99999999999999999999", 0},
  };
  for (const auto &c : kCounts) {
    SCOPED_TRACE(c.shaders);
    GlslShader s;
    bool loaded = false;
    const std::string text = std::string("shaders = ") + c.shaders + "\nshader0 = a.glsl\n";
    const std::string err =
        capture_stderr([&] { loaded = glsl_preset_parse(&s, "p.glslp", text.c_str()); });
    EXPECT_EQ(loaded, c.passes > 0);
    EXPECT_EQ(s.n_pass, c.passes);
    EXPECT_EQ(err, c.passes ? "" : "Unable to read file 'p.glslp'\n");
  }
  const struct {
    const char *mod;
    u32 value;
  } kMods[] = {
      {"60", 60}, {"0", 0}, {"-5", 0}, {"4294967297", u32(INT_MAX)}, {"-4294967297", 0},
  };
  for (const auto &c : kMods) {
    SCOPED_TRACE(c.mod);
    GlslShader s;
    const std::string text =
        std::string("shaders = 1\nshader0 = a.glsl\nframe_count_mod0 = ") + c.mod + "\n";
    capture_stderr([&] { EXPECT_TRUE(glsl_preset_parse(&s, "p.glslp", text.c_str())); });
    EXPECT_EQ(s.pass[1].frame_count_mod, c.value);
  }
}

// A pass key is its name and the pass number in as many digits as written;
// a number past the passes falls through to the preset-wide keys.
TEST(ShaderPresetKeys, PassNumbersOfAnyLength) {
  GlslShader s;
  const std::string err = capture_stderr([&] {
    EXPECT_TRUE(glsl_preset_parse(&s, "p.glslp",
                                  "shaders = 2\nshader0000 = a.glsl\nshader0001 = b.glsl\n"
                                  "scale_type0001 = viewport\nscale0001 = 2\n"
                                  "shader99999999999999999999 = c.glsl\nshader0002 = d.glsl\n"));
  });
  EXPECT_EQ(err,
            "p.glslp:6: Unknown key 'shader99999999999999999999'\n"
            "p.glslp:7: Unknown key 'shader0002'\n");
  ASSERT_EQ(s.n_pass, 2);
  EXPECT_EQ(s.pass[1].path, "a.glsl");
  EXPECT_EQ(s.pass[2].path, "b.glsl");
  EXPECT_EQ(s.pass[2].scale_type_x, kScaleViewport);
  EXPECT_EQ(s.pass[2].scale_x, 2.0f);
}

// Only regular files are read: a pipe named as the preset, as a pass's
// source or in an #include is refused at once with the reader's line (it
// would hold the program up at start), and so is a folder.
TEST(ShaderPresetFiles, APipeOrAFolderIsRefusedWithoutWaiting) {
  ScratchDir dir("shader");
  const std::string fifo = dir.file("pipe.glslp"), folder = dir.file("folder.glslp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(dir.file("pass.glsl").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::ofstream(dir.file("outer.glsl")) << "#include \"pass.glsl\"\nvoid main() {}\n";
  for (const std::string &preset : {fifo, folder}) {
    SCOPED_TRACE(preset);
    EXPECT_TRUE(in_child([&] {
      GlslShader s;
      bool loaded = true;
      const std::string err =
          capture_stderr([&] { loaded = glsl_preset_load(&s, preset.c_str()); });
      return !loaded && err == "Unable to read file '" + preset + "'\n";
    }));
  }
  EXPECT_TRUE(in_child([&] {
    GlslShader s;
    std::string text;
    bool read = false;
    const std::string source = dir.file("pass.glsl");
    const std::string err =
        capture_stderr([&] { read = GlslShader_ReadShaderFile(&s, source.c_str(), &text); });
    return read && text.empty() && err == "Unable to read file '" + source + "'\n";
  }));
  EXPECT_TRUE(in_child([&] {
    GlslShader s;
    std::string text;
    bool read = false;
    const std::string outer = dir.file("outer.glsl");
    const std::string err =
        capture_stderr([&] { read = GlslShader_ReadShaderFile(&s, outer.c_str(), &text); });
    return read && text == "void main() {}\n" &&
           err == "Unable to read file '" + dir.file("pass.glsl") + "'\n";
  }));
}

}  // namespace
