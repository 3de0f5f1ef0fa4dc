// The shader presets the build puts beside the program (build/assets/shaders):
// each preset reads, names passes whose sources exist outside the hidden
// "_passes" folder the launcher's list skips, and declares its parameters.
// The end-to-end tests compile them on OpenGL.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/glsl_shader.h"
#include "tests/support/capture_output.h"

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

}  // namespace
