// The launcher's own pictures as the build puts them beside the program
// (build/assets/img): each decodes, the pad pictures carry their own
// transparency, the flag sheet is accepted and holds the drawn flags, and the
// Japanese font the launcher finds has kana and kanji.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "launcher/launcher_platform.h"
#include "ui_base/emoji_raster.h"
#include "launcher_ui/launcher_fonts.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string img(const char *name) {
  return std::string(TWK_ASSETS_DIR) + "/img/" + name;
}

struct Pixels {
  int w = 0, h = 0;
  u8 *px = nullptr;
  explicit Pixels(const std::string &path) { px = launcher_image_load_rgba(path.c_str(), &w, &h); }
  ~Pixels() { launcher_image_free(px); }
  u8 alpha(int x, int y) const { return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]; }
};

TEST(LauncherAssets, EveryPictureDecodes) {
  const struct {
    const char *name;
    int w, h;
  } kPictures[] = {
      {"pad.tga", 360, 234},        {"pad_analog.tga", 360, 234},    {"pad_digital.tga", 360, 234},
      {"brand_mark.tga", 132, 99},  {"boxart.tga", 480, 640},        {"verdict_ok.tga", 96, 96},
      {"verdict_warn.tga", 96, 96}, {"verdict_bad.tga", 96, 96},     {"verdict_none.tga", 96, 96},
      {"memcard.tga", 90, 100},     {"flags.png", 26 * 36, 26 * 24},
  };
  for (const auto &p : kPictures) {
    SCOPED_TRACE(p.name);
    Pixels pic(img(p.name));
    ASSERT_NE(pic.px, nullptr);
    EXPECT_EQ(pic.w, p.w);
    EXPECT_EQ(pic.h, p.h);
  }
  // The box art is a whole picture; the icons stand on transparency.
  Pixels box(img("boxart.tga"));
  ASSERT_NE(box.px, nullptr);
  EXPECT_EQ(box.alpha(0, 0), 255);
  EXPECT_EQ(box.alpha(box.w - 1, box.h - 1), 255);
  Pixels ok(img("verdict_ok.tga"));
  ASSERT_NE(ok.px, nullptr);
  EXPECT_EQ(ok.alpha(0, 0), 0);
  EXPECT_EQ(ok.alpha(48, 48), 255);
}

TEST(LauncherAssets, PadPicturesKeepTheirOwnTransparency) {
  for (const char *name : {"pad.tga", "pad_analog.tga", "pad_digital.tga"}) {
    SCOPED_TRACE(name);
    // 32 bits per pixel: the frame loop loads them without a colour key.
    EXPECT_TRUE(launcher_tga_has_alpha(img(name).c_str()));
    Pixels pad(img(name));
    ASSERT_NE(pad.px, nullptr);
    EXPECT_EQ(pad.alpha(0, 0), 0);
    EXPECT_EQ(pad.alpha(pad.w - 1, pad.h - 1), 0);
    EXPECT_EQ(pad.alpha(pad.w / 2, pad.h / 2), 255);
  }
}

TEST(LauncherAssets, FlagSheetIsAcceptedWithItsFlags) {
  ASSERT_EQ(vezodo_emoji_flags_load(img("flags.png").c_str()), 1);
  for (const char *code : {"JP", "us", "FR", "DE", "GB", "BR", "SE", "KR", "CA"})
    EXPECT_EQ(vezodo_emoji_flags_has(code[0], code[1]), 1) << code;
  // Flags with emblems or script are left to the emoji font.
  for (const char *code : {"SA", "ZZ", "AA"})
    EXPECT_EQ(vezodo_emoji_flags_has(code[0], code[1]), 0) << code;
  // Japan at 30 pixels: 3:2, white with a red disc.
  VezodoEmojiBitmap bm = {};
  ASSERT_EQ(vezodo_emoji_flags_render('J', 'P', 30, &bm), 1);
  EXPECT_EQ(bm.width, 45);
  EXPECT_EQ(bm.height, 30);
  const u8 *centre = bm.pixels + (size_t(15) * 45 + 22) * 4;
  const u8 *corner = bm.pixels + (size_t(1) * 45 + 1) * 4;
  EXPECT_GT(centre[0], 150);
  EXPECT_LT(centre[1], 60);
  EXPECT_GT(corner[1], 230);
  vezodo_emoji_free(&bm);
}

TEST(LauncherAssets, JapaneseFontHasKanaAndKanji) {
  LauncherFontFiles files = launcher_find_fonts();
  const std::string &path = files.path[kFontCjk];
  ASSERT_FALSE(path.empty()) << "no Japanese font (tools/setup-deps.sh installs fonts-noto-cjk)";
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Face face = nullptr;
  // Face 0 of a collection, as the font atlas loads it.
  ASSERT_EQ(FT_New_Face(ft, path.c_str(), 0, &face), 0) << path;
  for (FT_ULong cp : {0x30BFul /* ta */, 0x3042ul /* a */, 0x5192ul /* bou */})
    EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << cp;
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

// The fonts the launcher finds, whole, load; the same files cut short do
// not, wherever the cut falls (inside the directory or inside a table), so the
// atlas is never built from bytes past a file's end.
TEST(LauncherFonts, AFontCutShortIsRefused) {
  const LauncherFontFiles files = launcher_find_fonts();
  ScratchDir dir("fonts");
  int checked = 0;
  for (int role : {kFontMain, kFontCjk, kFontSymbols}) {
    const std::string &path = files.path[role];
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    const std::string whole = read_text(path);
    ASSERT_GT(whole.size(), 65536u * 2);
    EXPECT_TRUE(launcher_font_file_loads(path));
    for (size_t cut :
         {size_t(0), size_t(20), size_t(200), size_t(4096), size_t(65536), whole.size() / 2}) {
      SCOPED_TRACE(cut);
      const std::string name =
          dir.path() + "/" + std::to_string(role) + "_" + std::to_string(cut) + ".ttf";
      write_text(name, whole.substr(0, cut));
      EXPECT_FALSE(launcher_font_file_loads(name));
    }
    checked++;
  }
  EXPECT_EQ(checked, 3) << "tools/setup-deps.sh installs the Lato, Noto CJK and symbol fonts";
}

// A font is used only with a line height to scale its glyphs to and at least
// one glyph of those the launcher asks it for: anything else would leave the
// launcher's font without glyphs, or scaled by an infinite factor.
TEST(LauncherFonts, AFontWithoutLineHeightOrTheGlyphsAskedForIsRefused) {
  const std::string lato = launcher_find_fonts().path[kFontMain];
  ASSERT_FALSE(lato.empty()) << "tools/setup-deps.sh installs the Lato font";
  static const ImWchar kCapitals[] = {0x0041, 0x005A, 0};
  static const ImWchar kKana[] = {0x3041, 0x3096, 0};
  EXPECT_TRUE(launcher_font_file_loads(lato, kCapitals));
  EXPECT_FALSE(launcher_font_file_loads(lato, kKana));
  // The horizontal header's ascent and descent (at 4 and 6 in the table)
  // set to zero.
  std::string flat = read_text(lato);
  const auto u16 = [&flat](size_t at) { return size_t(u8(flat[at])) << 8 | u8(flat[at + 1]); };
  const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  size_t hhea = 0;
  for (size_t i = 0; i < u16(4) && !hhea; i++)
    if (flat.compare(12 + 16 * i, 4, "hhea") == 0) hhea = u32(12 + 16 * i + 8);
  ASSERT_NE(hhea, 0u);
  flat.replace(hhea + 4, 4, 4, '\0');
  ScratchDir dir("fonts");
  write_text(dir.file("flat.ttf"), flat);
  EXPECT_FALSE(launcher_font_file_loads(dir.file("flat.ttf"), kCapitals));
}

}  // namespace
