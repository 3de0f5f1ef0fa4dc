// Emoji in launcher text: the element scanner's grammar as a table, the flag
// sheet's cells and box filter on a generated sheet, the colour font path,
// and the glyph cache (display, restore, the input callback, its limits)
// over a stub rasteriser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stb/stb_image_write.h>

#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/emoji_scan.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"
#include "ui_base/launcher_emoji.h"

namespace fs = std::filesystem;

namespace {

std::string u8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | cp >> 6), s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | cp >> 12), s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | cp >> 18), s += char(0x80 | (cp >> 12 & 0x3F));
    s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string cps(std::initializer_list<uint32_t> list) {
  std::string s;
  for (uint32_t c : list) s += u8(c);
  return s;
}

struct Found {
  size_t offset, length;
};

std::vector<Found> scan_all(const std::string &text, size_t start = 0) {
  std::vector<Found> out;
  size_t pos = start, off = 0, len = 0;
  while (vezodo_emoji_scan(text.data(), text.size(), pos, &off, &len)) {
    out.push_back({off, len});
    pos = off + len;
  }
  return out;
}

// ---- Scanner ----

TEST(EmojiScan, ElementsAsTheGrammarCutsThem) {
  const uint32_t kTag = 0xE0067, kCancel = 0xE007F;
  struct Case {
    const char *what;
    std::string text;
    size_t start;
    std::vector<std::pair<size_t, size_t>> want;  // offset, length
  } cases[] = {
      {"hash alone", "#", 0, {}},
      {"hash and VS16 only", cps({'#', 0xFE0F}), 0, {}},
      {"keycap", cps({'#', 0x20E3}), 0, {{0, 4}}},
      {"keycap with VS16", cps({'#', 0xFE0F, 0x20E3}), 0, {{0, 7}}},
      {"digit keycap after text", "a" + cps({'7', 0x20E3}), 0, {{1, 4}}},
      {"text presentation alone", cps({0x263A}), 0, {}},
      {"text presentation with VS16", cps({0x263A, 0xFE0F}), 0, {{0, 6}}},
      {"text presentation, VS16, tone", cps({0x263A, 0xFE0F, 0x1F3FD}), 0, {{0, 10}}},
      {"text presentation takes no tag run", cps({0x2764, 0xFE0F, kTag, kCancel}), 0, {{0, 6}}},
      {"emoji with tone", cps({0x1F44D, 0x1F3FD}), 0, {{0, 8}}},
      {"two tones in a row", cps({0x1F3FB, 0x1F3FC}), 0, {{0, 4}, {4, 4}}},
      {"emoji, VS16 and tone", cps({0x1F44D, 0xFE0F, 0x1F3FD}), 0, {{0, 11}}},
      {"tag flag", cps({0x1F3F4, kTag, kTag, kTag, kTag, kTag, kCancel}), 0, {{0, 28}}},
      {"tag run without cancel", cps({0x1F3F4, kTag, kTag, 'x'}), 0, {{0, 4}}},
      {"tag run at the end", cps({0x1F3F4, kTag, kTag}), 0, {{0, 4}}},
      {"cancel tag alone is not taken", cps({0x1F3F4, kCancel}), 0, {{0, 4}}},
      {"flag pair", cps({0x1F1EF, 0x1F1F5}), 0, {{0, 8}}},
      {"three indicators", cps({0x1F1EF, 0x1F1F5, 0x1F1FA}), 0, {{0, 8}, {8, 4}}},
      {"lone indicator at the end", "x" + cps({0x1F1FA}), 0, {{1, 4}}},
      {"family chain", cps({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 0, {{0, 18}}},
      {"joiner then letter", cps({0x1F468, 0x200D, 'a'}), 0, {{0, 4}}},
      {"double joiner", cps({0x1F468, 0x200D, 0x200D, 0x1F469}), 0, {{0, 4}, {10, 4}}},
      {"joiner at the end", cps({0x1F468, 0x200D}), 0, {{0, 4}}},
      {"joined heart without VS16",
       cps({0x1F469, 0x200D, 0x2764, 0x200D, 0x1F468}),
       0,
       {{0, 4}, {13, 4}}},
      {"joined heart with VS16",
       cps({0x1F469, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F468}),
       0,
       {{0, 20}}},
      {"broken sequence before emoji", "\xE2\x28\xA1" + cps({0x1F600}), 0, {{3, 4}}},
      {"stray continuation bytes", "\x80\xBF" + cps({0x1F600}), 0, {{2, 4}}},
      {"truncated lead at the end", cps({0x1F600}) + "\xF0\x9F", 0, {{0, 4}}},
      {"start inside an emoji", cps({0x1F600, 0x1F601}), 1, {{4, 4}}},
      {"start past the end", cps({0x1F600}), 9, {}},
      {"plain text", "hello, world", 0, {}},
      {"copyright sign alone", cps({0xA9}), 0, {}},
      {"BMP emoji", cps({0x231A, 0x2B50}), 0, {{0, 3}, {3, 3}}},
  };
  for (const Case &c : cases) {
    std::vector<Found> got = scan_all(c.text, c.start);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].offset, c.want[i].first) << c.what << " #" << i;
      EXPECT_EQ(got[i].length, c.want[i].second) << c.what << " #" << i;
    }
  }
}

TEST(EmojiScan, LengthBoundsAndNullArguments) {
  std::string s = cps({0x1F44D, 0x1F3FD});
  size_t off = 77, len = 77;
  // The element never reaches past the given length.
  ASSERT_EQ(vezodo_emoji_scan(s.data(), 4, 0, &off, &len), 1);
  EXPECT_EQ(len, 4u);
  // A length cutting the emoji itself leaves nothing to find.
  off = len = 77;
  EXPECT_EQ(vezodo_emoji_scan(s.data(), 3, 0, &off, &len), 0);
  EXPECT_EQ(vezodo_emoji_scan(nullptr, 8, 0, &off, &len), 0);
  EXPECT_EQ(vezodo_emoji_scan(s.data(), 8, 0, nullptr, &len), 0);
  EXPECT_EQ(vezodo_emoji_scan(s.data(), 8, 0, &off, nullptr), 0);
  EXPECT_EQ(off, 77u);
  EXPECT_EQ(len, 77u);
}

TEST(EmojiScan, Utf8DecodeForms) {
  struct Case {
    const char *bytes;
    size_t left;
    int used;
    uint32_t cp;
  } cases[] = {
      {"A", 1, 1, 'A'},
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xC3\xA9", 1, 1, 0xFFFD},      // not enough bytes
      {"\xE2\x28\xA1", 3, 1, 0xFFFD},  // bad continuation
      {"\xED\xA0\x80", 3, 3, 0xD800},  // surrogate passes as a value
      {"\xC0\xAF", 2, 2, 0x2F},        // overlong passes as a value
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"\xF8\x88\x80\x80", 4, 1, 0xFFFD},  // no 5-byte forms
      {"\x80", 1, 1, 0xFFFD},
  };
  for (const Case &c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(utf8_decode(reinterpret_cast<const unsigned char *>(c.bytes), c.left, &cp), c.used)
        << c.bytes;
    EXPECT_EQ(cp, c.cp) << c.bytes;
  }
}

// ---- Pixels ----

TEST(EmojiRaster, PremultipliedBgraBecomesStraightRgba) {
  uint8_t px[] = {
      10,  20, 64,  128,  // half alpha: red 64 * 255 / 128 = 127
      1,   2,  3,   255,  // opaque: blue and red swap only
      9,   9,  9,   0,    // transparent: swap only
      200, 0,  200, 100,  // over-bright values saturate
  };
  vezodo_emoji_unpremultiply_bgra(px, 4);
  const uint8_t want[] = {127, 39, 19, 128, 3, 2, 1, 255, 9, 9, 9, 0, 255, 0, 255, 100};
  EXPECT_EQ(0, memcmp(px, want, sizeof want));
}

// A 520 x 390 sheet (20 x 15 cells): JP is a red/white cell, US is half
// transparent, ZZ is empty.
class EmojiFlags : public ::testing::Test {
 protected:
  static constexpr int kW = 520, kH = 390, kCw = 20, kCh = 15;
  ScratchDir scratch_{"emoji"};
  const fs::path dir_ = scratch_.path();
  std::vector<uint8_t> px_ = std::vector<uint8_t>(size_t(kW) * kH * 4, 0);

  void fill_cell(char a, char b, uint8_t r, uint8_t g, uint8_t bl, uint8_t al) {
    int row = a - 'A', col = b - 'A';
    for (int y = 0; y < kCh; y++)
      for (int x = 0; x < kCw; x++) {
        uint8_t *p = &px_[((size_t(row) * kCh + y) * kW + size_t(col) * kCw + x) * 4];
        p[0] = r, p[1] = g, p[2] = bl, p[3] = al;
      }
  }
  std::string write(const char *name, int w, int h, const std::vector<uint8_t> &px) {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
    return path;
  }
  void SetUp() override {
    fill_cell('J', 'P', 255, 255, 255, 255);
    // The JP cell's left half red: the downscale must keep the split.
    for (int y = 0; y < kCh; y++)
      for (int x = 0; x < kCw / 2; x++) {
        uint8_t *p = &px_[((size_t('J' - 'A') * kCh + y) * kW + size_t('P' - 'A') * kCw + x) * 4];
        p[1] = p[2] = 0;
      }
    fill_cell('U', 'S', 0, 0, 255, 128);
  }
};

TEST_F(EmojiFlags, SheetCellsLettersAndBoxFilter) {
  ASSERT_EQ(vezodo_emoji_flags_load(write("flags.png", kW, kH, px_).c_str()), 1);
  EXPECT_EQ(vezodo_emoji_flags_available(), 1);
  EXPECT_EQ(vezodo_emoji_flags_has('J', 'P'), 1);
  EXPECT_EQ(vezodo_emoji_flags_has('j', 'p'), 1);  // lower case names the same cell
  EXPECT_EQ(vezodo_emoji_flags_has('Z', 'Z'), 0);  // fully transparent: absent
  EXPECT_EQ(vezodo_emoji_flags_has('1', 'P'), 0);

  char a = 0, b = 0;
  std::string jp = cps({0x1F1EF, 0x1F1F5});
  ASSERT_EQ(vezodo_emoji_flags_code(jp.data(), jp.size(), &a, &b), 1);
  EXPECT_EQ(a, 'J');
  EXPECT_EQ(b, 'P');
  std::string one = cps({0x1F1EF});
  EXPECT_EQ(vezodo_emoji_flags_code(one.data(), one.size(), &a, &b), 0);

  VezodoEmojiBitmap bm{};
  ASSERT_EQ(vezodo_emoji_flags_render('J', 'P', 30, &bm), 1);
  EXPECT_EQ(bm.width, 40);
  EXPECT_EQ(bm.height, 30);
  const uint8_t *left = bm.pixels + (10 * 40 + 5) * 4, *right = bm.pixels + (10 * 40 + 35) * 4;
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(right[1], 255);
  vezodo_emoji_free(&bm);
  EXPECT_EQ(bm.pixels, nullptr);

  // Downscaled to 10 rows: each output pixel covers a 1.5 x 2 box of the cell.
  ASSERT_EQ(vezodo_emoji_render(jp.data(), jp.size(), 10, &bm), 1);
  EXPECT_EQ(bm.width, 13);  // (int)(20 * 10 / 15 + 0.5)
  vezodo_emoji_free(&bm);
  ASSERT_EQ(vezodo_emoji_flags_render('u', 's', 15, &bm), 1);
  EXPECT_EQ(bm.pixels[2], 255);
  EXPECT_EQ(bm.pixels[3], 128);  // alpha is the box's mean
  vezodo_emoji_free(&bm);

  EXPECT_EQ(vezodo_emoji_flags_render('Z', 'Z', 30, &bm), 0);
  EXPECT_EQ(vezodo_emoji_flags_render('J', 'P', 0, &bm), 0);
  EXPECT_EQ(bm.pixels, nullptr);
}

TEST_F(EmojiFlags, BadSheetsLeaveTheEarlierOne) {
  ASSERT_EQ(vezodo_emoji_flags_load(write("flags.png", kW, kH, px_).c_str()), 1);
  std::vector<uint8_t> odd(size_t(530) * 390 * 4, 255);
  EXPECT_EQ(vezodo_emoji_flags_load(write("odd.png", 530, 390, odd).c_str()), 0);
  std::vector<uint8_t> tiny(size_t(13) * 26 * 4, 255);
  EXPECT_EQ(vezodo_emoji_flags_load(write("tiny.png", 13, 26, tiny).c_str()), 0);
  std::ofstream((dir_ / "junk.png").string()) << "not a picture";
  EXPECT_EQ(vezodo_emoji_flags_load((dir_ / "junk.png").string().c_str()), 0);
  EXPECT_EQ(vezodo_emoji_flags_load(""), 0);
  EXPECT_EQ(vezodo_emoji_flags_load(nullptr), 0);
  // A pipe under the sheet's name is refused, not waited on.
  std::string pipe = (dir_ / "pipe.png").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(vezodo_emoji_flags_load(pipe.c_str()), 0);
  // The earlier sheet still answers.
  EXPECT_EQ(vezodo_emoji_flags_has('J', 'P'), 1);
  EXPECT_EQ(vezodo_emoji_flags_has('U', 'S'), 1);
}

// ---- Colour font ----

TEST(EmojiFont, ColourFontDrawsSequencesOrReportsNone) {
  const char *path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  vezodo_emoji_font_override(path);
  EXPECT_STREQ(vezodo_emoji_backend_name(), "freetype");
  VezodoEmojiBitmap bm{};
  std::string grin = cps({0x1F600});
  ASSERT_EQ(vezodo_emoji_render(grin.data(), grin.size(), 24, &bm), 1);
  EXPECT_EQ(bm.height, 24);
  EXPECT_GE(bm.width, 20);
  EXPECT_LE(bm.width, 32);
  // Opaque colour inside, something yellow-ish at the centre.
  const uint8_t *c = bm.pixels + (size_t(12) * bm.width + bm.width / 2) * 4;
  EXPECT_EQ(c[3], 255);
  EXPECT_GT(c[0], 150);
  vezodo_emoji_free(&bm);
  // A joined family is one picture, as wide as one emoji, not three.
  std::string family = cps({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  ASSERT_EQ(vezodo_emoji_render(family.data(), family.size(), 24, &bm), 1);
  EXPECT_LE(bm.width, 32);
  vezodo_emoji_free(&bm);
  // A character the font lacks stays text.
  std::string plain = "A";
  EXPECT_EQ(vezodo_emoji_render_freetype(plain.data(), 1, 24, &bm), 0);
  EXPECT_EQ(vezodo_emoji_render(grin.data(), grin.size(), 2000, &bm), 0);  // over 1,024 rows

  vezodo_emoji_font_override("");
  EXPECT_STREQ(vezodo_emoji_backend_name(), "none");
  EXPECT_EQ(vezodo_emoji_render(grin.data(), grin.size(), 24, &bm), 0);
  EXPECT_EQ(bm.pixels, nullptr);
  vezodo_emoji_font_override(path);
}

// A colour font that cannot be opened leaves emoji as text and prints
// nothing.
TEST(EmojiFont, AFontThatCannotBeOpenedSaysNothing) {
  ScratchDir dir("emoji_font");
  const std::string junk = dir.file("junk.ttf");
  std::ofstream(junk) << "not a font";
  const std::string before = vezodo_emoji_font_path();
  vezodo_emoji_font_override(junk.c_str());
  VezodoEmojiBitmap bm{};
  const std::string grin = cps({0x1F600});
  const std::string err =
      capture_stderr([&] { EXPECT_EQ(vezodo_emoji_render(grin.data(), grin.size(), 24, &bm), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(bm.pixels, nullptr);
  vezodo_emoji_font_override(before.c_str());
}

// ---- Glyph cache ----

int s_stub_calls;
// Square pictures of the asked height; "fails" for the pirate flag.
int stub_render(const char *element, size_t length, int px, VezodoEmojiBitmap *out) {
  s_stub_calls++;
  *out = VezodoEmojiBitmap{};
  if (std::string(element, length) == cps({0x1F3F4, 0x200D, 0x2620, 0xFE0F})) return 0;
  out->width = out->height = px;
  out->pixels = static_cast<uint8_t *>(calloc(size_t(px) * px, 4));
  return 1;
}

class EmojiCache : public ::testing::Test {
 protected:
  void SetUp() override {
    emoji_cache_reset();
    emoji_set_renderer(stub_render);
    s_stub_calls = 0;
  }
  void TearDown() override {
    emoji_cache_reset();
    emoji_set_renderer(nullptr);
  }
  static std::string show(const std::string &text, size_t size = 1024) {
    std::vector<char> out(size + 1, '#');
    char *end = emoji_display(text.c_str(), out.data(), size);
    EXPECT_EQ(*end, 0);
    return std::string(out.data());
  }
};

TEST_F(EmojiCache, DisplayRestoreAndCodePoints) {
  std::string grin = cps({0x1F600}), thumbs = cps({0x1F44D, 0x1F3FD});
  // Before the first font build texts stay as they are.
  EXPECT_EQ(show("hi " + grin), "hi " + grin);
  EXPECT_TRUE(g_emoji_sprites.empty());

  emoji_rerender(20);
  EXPECT_EQ(show("hi " + grin + "!"), "hi " + u8(0xE000) + "!");
  EXPECT_TRUE(g_emoji_atlas_dirty);
  EXPECT_EQ(show(thumbs + grin), u8(0xE001) + u8(0xE000));  // same emoji, same glyph
  EXPECT_EQ(g_emoji_sprite_bytes, 2u * 20 * 20 * 4);
  EXPECT_EQ(s_stub_calls, 2);

  // An emoji that does not render stays text and is not tried again.
  std::string pirate = cps({0x1F3F4, 0x200D, 0x2620, 0xFE0F});
  EXPECT_EQ(show("a" + pirate), "a" + pirate);
  EXPECT_EQ(show("b" + pirate), "b" + pirate);
  EXPECT_EQ(s_stub_calls, 3);

  char back[1024];
  emoji_restore((u8(0xE001) + " and " + u8(0xE000)).c_str(), back);
  EXPECT_EQ(std::string(back), thumbs + " and " + grin);
  // U+E005 while only 3 sprites exist stays as it is; so does U+E002 (kept,
  // not ready) turning back into its element.
  emoji_restore((u8(0xE005) + u8(0xE002)).c_str(), back);
  EXPECT_EQ(std::string(back), u8(0xE005) + pirate);

  // Sizes: the bounded forms never overrun and never cut a glyph.
  EXPECT_EQ(show("ab" + grin, 3), "ab");
  EXPECT_EQ(show(grin + "x", 3), "");
  EXPECT_EQ(show(grin, 4), u8(0xE000));
  EXPECT_EQ(show("abcdef", 4), "abc");
  emoji_restore(u8(0xE001).c_str(), back, 8);  // 8 bytes do not fit in 7
  EXPECT_EQ(std::string(back), "");
  emoji_restore("", back);
  EXPECT_EQ(std::string(back), "");

  // A new font size renders every sprite again.
  emoji_rerender(30);
  EXPECT_EQ(g_emoji_sprites[0].height, 30);
  EXPECT_FALSE(g_emoji_sprites[2].ready);
  EXPECT_EQ(g_emoji_sprite_bytes, 2u * 30 * 30 * 4);
}

TEST_F(EmojiCache, LimitsKeepLaterEmojiAsText) {
  emoji_rerender(2);  // 16 bytes a sprite: the count bound comes first
  std::string text;
  // 1,025 distinct elements: an animal or object with one of five skin tones.
  for (uint32_t i = 0; i < 1025; i++) text += u8(0x1F400 + i % 0x100) + u8(0x1F3FB + i / 0x100);
  std::string out = emoji_display_string(text.c_str());
  EXPECT_EQ(g_emoji_sprites.size(), 1024u);
  std::string last = u8(0x1F400) + u8(0x1F3FF);
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);  // the 1,025th stays text
  EXPECT_EQ(out.substr(out.size() - last.size() - 3, 3), u8(0xE000 + 1023));
  EXPECT_EQ(emoji_restore_string(out.c_str()), text);

  // The byte bound: 8 MiB of pictures stop new sprites.
  emoji_cache_reset();
  emoji_rerender(1024);  // 4 MiB a sprite
  std::string three = cps({0x1F600, 0x1F601, 0x1F602});
  std::string shown = emoji_display_string(three.c_str());
  EXPECT_EQ(shown, u8(0xE000) + u8(0xE001) + cps({0x1F602}));
  EXPECT_EQ(g_emoji_sprites.size(), 2u);
}

TEST_F(EmojiCache, InputCallbackKeepsTheCursorPlace) {
  emoji_rerender(16);
  std::string grin = cps({0x1F600}), wave = cps({0x1F44B});
  struct Case {
    const char *what;
    std::string buf;
    int cursor;
    std::string want;
    int want_cursor;
    int buf_size;
  } cases[] = {
      // The player pastes an emoji: it becomes its glyph, cursor behind it.
      {"pasted at the end", "hi " + grin, 7, "hi " + u8(0xE000), 6, 64},
      // Typing in front of an existing glyph keeps the cursor after the typing.
      {"typed before a glyph", "ab" + u8(0xE000) + wave, 2, "ab" + u8(0xE000) + u8(0xE001), 2, 64},
      {"cursor between two new emoji", grin + wave, 4, u8(0xE000) + u8(0xE001), 3, 64},
      {"already in display form", "x" + u8(0xE000), 4, "x" + u8(0xE000), 4, 64},
      {"emoji of three bytes", "a" + cps({0x2B50}), 4, "a" + u8(0xE002), 4, 64},
  };
  for (const Case &c : cases) {
    std::vector<char> buf(size_t(c.buf_size), 0);
    memcpy(buf.data(), c.buf.c_str(), c.buf.size() + 1);
    ImGuiInputTextCallbackData d{};
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf.data();
    d.BufSize = c.buf_size;
    d.BufTextLen = int(c.buf.size());
    d.CursorPos = d.SelectionStart = d.SelectionEnd = c.cursor;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_EQ(std::string(buf.data()), c.want) << c.what;
    EXPECT_EQ(d.BufTextLen, int(c.want.size())) << c.what;
    EXPECT_EQ(d.CursorPos, c.want_cursor) << c.what;
    EXPECT_EQ(d.SelectionStart, c.want_cursor) << c.what;
  }
  // Other events are left alone.
  std::string text = grin;
  std::vector<char> buf(text.begin(), text.end());
  buf.resize(32, 0);
  ImGuiInputTextCallbackData d{};
  d.EventFlag = ImGuiInputTextFlags_CallbackAlways;
  d.Buf = buf.data();
  d.BufSize = 32;
  d.BufTextLen = 4;
  emoji_input_callback(&d);
  EXPECT_EQ(std::string(buf.data()), grin);
}

TEST_F(EmojiCache, TypedAndPastedEmojiArriveAsGlyphs) {
  emoji_rerender(16);
  std::string grin = cps({0x1F600});
  // A text-input event of one emoji becomes its glyph in place.
  char typed[32];
  snprintf(typed, sizeof typed, "%s", grin.c_str());
  emoji_text_input_to_display(typed, sizeof typed);
  EXPECT_EQ(std::string(typed), u8(0xE000));

  // The clipboard: pasting gives display form, copying gives real emoji.
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  static std::string s_board;
  io.GetClipboardTextFn = [](void *) { return s_board.c_str(); };
  io.SetClipboardTextFn = [](void *, const char *text) { s_board = text; };
  emoji_install_clipboard_hooks();
  emoji_install_clipboard_hooks();  // a second call does not wrap twice
  s_board = "hi " + grin + cps({0x1F44B});
  EXPECT_EQ(std::string(io.GetClipboardTextFn(io.ClipboardUserData)),
            "hi " + u8(0xE000) + u8(0xE001));
  io.SetClipboardTextFn(io.ClipboardUserData, (u8(0xE001) + "!").c_str());
  EXPECT_EQ(s_board, cps({0x1F44B}) + "!");
  ImGui::DestroyContext();
}

// Typing goes through the frame loop's path: the event text is rewritten by
// emoji_typed_text, then handed to Dear ImGui, which drops private-use
// characters typed into a field; the field's callback puts the kept glyphs in.
TEST_F(EmojiCache, TypedEmojiReachOnlyTheActiveField) {
  emoji_rerender(16);
  std::string grin = cps({0x1F600}), wave = cps({0x1F44B});
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60;
  io.Fonts->AddFontDefault();
  unsigned char *pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  char a[16] = "", b[16] = "";
  bool focus_a = false, draw_fields = true;
  const ImGuiInputTextFlags flags =
      ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::Begin("fields");
    if (draw_fields) {
      if (focus_a) ImGui::SetKeyboardFocusHere();
      focus_a = false;
      ImGui::InputText("a", a, sizeof a, flags, emoji_input_callback);
      ImGui::InputText("b", b, sizeof b, flags, emoji_input_callback);
    }
    ImGui::End();
    ImGui::Render();
  };
  auto type = [&](const std::string &text) {
    char event[32];
    snprintf(event, sizeof event, "%s", text.c_str());
    emoji_typed_text(event, sizeof event);
    io.AddInputCharactersUTF8(event);
    return std::string(event);
  };
  focus_a = true;
  frame();
  frame();
  // Plain typing is handed on untouched; a raw private-use character is
  // dropped as the field would, never taken for a glyph.
  EXPECT_EQ(type("hi"), "hi");
  EXPECT_EQ(type(u8(0xE000)), "");
  frame();
  EXPECT_STREQ(a, "hi");
  // Emoji leave the event and land at the cursor, in the order typed.
  EXPECT_EQ(type(grin + "!"), "");
  EXPECT_EQ(type("?"), "") << "later typing of the frame follows the emoji";
  frame();
  EXPECT_EQ(emoji_restore_string(a), "hi" + grin + "!?");
  EXPECT_STREQ(b, "");
  // A selection is replaced; text that does not fit is cut at a character.
  ImGui::GetInputTextState(ImGui::GetActiveID())->SelectAll();
  type(wave + wave + "0123456789abcdef");
  frame();
  EXPECT_EQ(emoji_restore_string(a), wave + wave + "012345678");
  EXPECT_STREQ(b, "");
  // With no field drawn the emoji is dropped, not kept for a later field.
  ImGui::ClearActiveID();
  draw_fields = false;
  a[0] = 0;
  type(grin);
  frame();
  draw_fields = true;
  focus_a = true;
  frame();
  frame();
  EXPECT_STREQ(a, "");
  EXPECT_STREQ(b, "");
  ImGui::DestroyContext();
}

// A field without the glyph callback takes the plain characters of an event
// that also holds an emoji.
TEST_F(EmojiCache, AFieldWithoutTheCallbackKeepsTheTextAroundAnEmoji) {
  emoji_rerender(16);
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60;
  io.Fonts->AddFontDefault();
  unsigned char *pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  char plain[16] = "";
  bool focus = true;
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::Begin("fields");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("plain", plain, sizeof plain);
    ImGui::End();
    ImGui::Render();
  };
  frame();
  frame();
  char event[32];
  snprintf(event, sizeof event, "%sabc", cps({0x1F600}).c_str());
  emoji_typed_text(event, sizeof event);
  io.AddInputCharactersUTF8(event);
  frame();
  frame();
  EXPECT_STREQ(plain, "abc");
  ImGui::DestroyContext();
}

}  // namespace
