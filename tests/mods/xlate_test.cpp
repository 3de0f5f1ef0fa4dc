// Text translation: the table's line rules and value readers, and the ROM,
// work-RAM and video-memory passes on a machine made of plain buffers, with
// the identity, the statistics line and shutdown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

#include "core/cart.h"
#include "core/snes.h"
#include "mods/snes_text_xlate.h"
#include "mods/snes_text_xlate_table.h"
#include "ppu/ppu.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane::xlate;
using namespace mods_test;

namespace {

// An empty result means success, which works because each failure is expected to bring a text. The
// State keeps whatever was read, also after a failure.
std::string parse(const std::string &text, State &st) {
  std::string error;
  return parse_table_text(text, st, error) ? "" : error;
}

// A null command asks for the statistics, just as "stats" does. The length check holds only while
// the reply fits in 1023 characters.
std::string stats() {
  char buf[1024];
  int n = snes_text_xlate_debug_json_c(nullptr, buf, sizeof buf);
  EXPECT_EQ(n, int(strlen(buf)));
  return buf;
}

// The buffer starts filled with x so that a call which wrote nothing, or left out the terminator,
// would show. The size passed may be smaller than the buffer but must not exceed its 64 bytes.
std::string identity(int size = 64) {
  char buf[64] = "xxxxxxxx";
  snes_text_xlate_identity_c(buf, size);
  return buf;
}

// A machine of plain buffers: a 64 KiB ROM image, work RAM and video memory.
class XlateMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vectors get their size before cart_ and snes_ take their addresses. Resizing them later
    // could move the storage and leave those pointers dangling.
    rom_.assign(0x10000, 0);
    wram_.assign(0x20000, 0);
    cart_ = Cart{};
    cart_.rom = rom_.data();
    cart_.rom_size = u32(rom_.size());
    snes_ = Snes{};
    snes_.cart = &cart_;
    snes_.wram = wram_.data();
    ppu_ = std::make_unique<Ppu>();
    // Video memory is cleared so that guards and sources are absent until a test puts them there.
    memset(ppu_->vram, 0, sizeof ppu_->vram);
    g_snes = &snes_;
    g_ppu = ppu_.get();
  }
  void TearDown() override {
    // The translation state is global and outlives a test, so it is shut down here, before the
    // machine pointers go, and the next test starts without a table and with the language off.
    snes_text_xlate_shutdown_c();
    g_snes = nullptr;
    g_ppu = nullptr;
  }
  bool start(const std::string &table, const char *language) {
    write_file(dir_ / "table.toml", table);
    return snes_text_xlate_init_c((dir_ / "table.toml").c_str(), language);
  }
  // There is no range check, so the caller keeps the offset and length inside the buffer. Bytes
  // given as a plain literal end at the first zero byte.
  void put(std::vector<u8> &mem, u32 at, const std::string &bytes) {
    memcpy(mem.data() + at, bytes.data(), bytes.size());
  }
  std::string at(const std::vector<u8> &mem, u32 where, size_t n) {
    return std::string((const char *)mem.data() + where, n);
  }
  // Video memory is an array of 16-bit words while the tables use byte addresses. An even address
  // is the low half of a word and an odd one the high half: 0x11 is the high half of word 8.
  u8 vram(u32 a) { return a & 1 ? u8(ppu_->vram[a >> 1] >> 8) : u8(ppu_->vram[a >> 1]); }
  void vram_put(u32 a, const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
      // Only the addressed half is replaced and the other is kept, so neighbouring bytes written
      // earlier survive. Writing 55 01 at 0x10 makes word 8 equal to 0x0155.
      u16 &w = ppu_->vram[(a + i) >> 1];
      w = (a + i) & 1 ? u16((w & 0xFF) | u8(bytes[i]) << 8) : u16((w & 0xFF00) | u8(bytes[i]));
    }
  }
  ScratchDir dir_;
  std::vector<u8> rom_, wram_;
  Cart cart_;
  Snes snes_;
  std::unique_ptr<Ppu> ppu_;
};

// Glyphs: A-C as 0x80-0x82, "é" as two bytes, "ß" as one.
const char kGlyphs[] =
    "[[glyph]]\nchar = \"A\"\nhex = \"80\"\n[[glyph]]\nchar = \"B\"\nhex = \"81\"\n"
    "[[glyph]]\nchar = \"C\"\nhex = \"82\"\n[[glyph]]\nutf8 = \"\xC3\xA9\"\nbytes_hex = \"90 91\"\n"
    "[[glyph]]\nchar = \"\xC3\x9F\"\nhex = \"92\"\n";

}  // namespace

TEST(XlateTable, LineRules) {
  struct Case {
    const char *name;
    std::string text;
    std::string error;
  } cases[] = {
      {"empty", "", ""},
      {"comments and blanks", "# c\n\n   \n# d", ""},
      {"single brackets", "# one\n\n[section]\n", "invalid translation line 3"},
      {"two brackets open, one closed", "[[glyph]\n", "invalid translation line 1"},
      {"byte order mark before a header", "\xEF\xBB\xBF[[glyph]]\n", "invalid translation line 1"},
      {"carriage returns", "[[glyph]]\r\nchar = \"A\"\r\nhex = \"80\"\r\n", ""},
  };
  for (const Case &c : cases) {
    // Each case gets a State of its own, since a parse adds to what is already there.
    State st;
    EXPECT_EQ(parse(c.text, st), c.error) << c.name;
  }
  State st;
  ASSERT_EQ(parse("", st), "");
  EXPECT_EQ(st.default_language, "en");
  EXPECT_TRUE(st.fallbacks.empty() && st.glyphs.empty() && st.rom_patches.empty());
  State crlf;
  parse("[[glyph]]\r\nchar = \"A\"\r\nhex = \"80\"\r\n", crlf);
  ASSERT_EQ(crlf.glyphs.size(), 1u);
  // One byte and no more: the carriage return was removed before the value was read.
  EXPECT_EQ(crlf.glyphs[0].bytes, "\x80");
}

TEST(XlateTable, SectionsKeysAndPrecedence) {
  State st;
  ASSERT_EQ(parse("\xEF\xBB\xBF"
                  "default_lang = \"fr\"\n"      // the mark joins the key: ignored
                  "address = 5\nchar = \"Z\"\n"  // section keys at the top: ignored
                  "fallback_de = \"en\"\nes_fallback = \"fr\"\nfallback_de = \"fr\"\n"
                  "fallback_ = \"de\"\n_fallback = \"de\"\n"  // an empty name; too short
                  "[[glyph]] # a comment after a header\nchar = \"#\"\nhex = \"23\"\n"
                  "[[glyph]]\nchar = \"#\"\nhex = \"24\"\n"
                  "[[glyph]]\nchar = \"X\"\n"  // no bytes: removed
                  "[[rom_patch]]\naddress = \"quoted\"\naddr = 0x10\naddress = 16\n"
                  "src_hex = \"01 02\"\nsource_hex = \"0a-0b:0c_0d\"\n"
                  "fr_hex = \"11 22 33 44\"\nde_hex = \"not hex\"\n_hex = \"lonely\"\n"
                  "en = \"ABCD\"\nweird = 42\n"
                  "[[unknown]]\naddress = 99\n"
                  "[[entry]]\nadd = 1\n[[glyph_label]]\n[[ram_patch]]\n[[vram_patch]]\n"
                  "guard_address = 0x20\nguard_hex = \"aa\"\n"
                  "[[  ]]\ndefault_lang = \"it\"\n",
                  st),
            "");
  // The value comes from the last line of the table. A header with a blank name leads back to the
  // keys of the top level, so the language is set there.
  EXPECT_EQ(st.default_language, "it");
  // The later fallback_de replaces the earlier one, and es_fallback is the same setting spelled
  // the other way round. The empty name is kept as a key, while "_fallback" adds nothing.
  EXPECT_EQ(st.fallbacks,
            (std::map<std::string, std::string>{{"", "de"}, {"de", "fr"}, {"es", "fr"}}));
  ASSERT_EQ(st.glyphs.size(), 2u);  // both "#" glyphs stay, in file order
  EXPECT_EQ(st.glyphs[0].bytes, "\x23");
  ASSERT_EQ(st.rom_patches.size(), 1u);
  const Patch &p = st.rom_patches[0];
  EXPECT_EQ(p.section, "rom_patch");
  // The quoted address is not a number, so it ends up below as a text for a language called
  // "address". The two numeric spellings both give 16.
  EXPECT_EQ(p.address, 16u);
  // source_hex comes after src_hex and replaces it. Hyphen, colon and underscore separate bytes
  // just as blanks do.
  EXPECT_EQ(p.source, std::string("\x0a\x0b\x0c\x0d", 4));
  EXPECT_EQ(p.bytes_by_language.at("fr"), std::string("\x11\x22\x33\x44", 4));
  EXPECT_EQ(p.text_by_language.at("address"), "quoted");
  // A value that cannot be read as hex is not an error: it is kept as text under the whole key,
  // suffix included, and not under "de".
  EXPECT_EQ(p.text_by_language.at("de_hex"), "not hex");
  EXPECT_EQ(p.text_by_language.at("_hex"), "lonely");
  EXPECT_EQ(p.text_by_language.at("en"), "ABCD");
  // An unquoted value under an unknown key is neither bytes nor text and is dropped.
  EXPECT_EQ(p.text_by_language.count("weird"), 0u);
  // The entry, glyph_label and ram_patch sections share one list in file order, and the section
  // name is what tells them apart later. The unknown section adds to none of the lists.
  ASSERT_EQ(st.ram_patches.size(), 3u);
  EXPECT_EQ(st.ram_patches[0].section, "entry");
  EXPECT_EQ(st.ram_patches[1].section, "glyph_label");
  ASSERT_EQ(st.vram_patches.size(), 1u);
  EXPECT_EQ(st.vram_patches[0].guard_address, 0x20u);

  // A failure keeps what the lines before it made, glyph without bytes too.
  State partial;
  // Blank lines and comments count, so the bad line is number 5. The glyph still has no bytes at
  // that point: such glyphs are removed at the end of a complete parse, which this one does not
  // reach.
  EXPECT_EQ(parse("[[glyph]]\nchar = \"A\"\n\n# c\noops\n", partial), "invalid translation line 5");
  ASSERT_EQ(partial.glyphs.size(), 1u);
  EXPECT_EQ(partial.glyphs[0].text, "A");
  std::string error;
  // Only a regular file opens: a folder or a device is not read as an empty
  // table, a pipe is not waited on.
  ScratchDir dir;
  const fs::path pipe = dir / "pipe.toml";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a parser
  // that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string &path : {std::string("/nonexistent/table.toml"), dir.path(),
                                  std::string("/dev/null"), pipe.string()}) {
    EXPECT_FALSE(parse_table(path, partial, error)) << path;
    EXPECT_EQ(error, "cannot open translation table: " + path);
  }
}

TEST(XlateTable, ValueReaders) {
  u32 n = 7;
  struct U32 {
    const char *text;
    bool ok;
    u32 value;
  } numbers[] = {{"0x10", true, 16},
                 {"0XfF", true, 255},
                 {"+5", true, 5},
                 {"-1", true, 0xFFFFFFFF},
                 {"4294967295", true, 0xFFFFFFFF},
                 {"4294967296", false, 0},
                 {"\"5\"", false, 0},
                 {"0x", false, 0},
                 {"", false, 0},
                 {"12a", false, 0},
                 {"-", false, 0}};
  // A minus sign wraps as in C, so -1 becomes 0xFFFFFFFF, but 4294967296 is refused as too large.
  // Quotes are refused too, which is why a quoted address in a table is taken as text.
  for (const U32 &c : numbers) {
    EXPECT_EQ(parse_u32(c.text, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
  std::string bytes;
  EXPECT_TRUE(parse_hex("\"01-02:03_04 05\"", bytes));
  EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04\x05", 5));
  EXPECT_TRUE(parse_hex("\"\"", bytes));
  EXPECT_TRUE(bytes.empty());
  // Digits must come in pairs, a 0x prefix is not taken, and the value has to be quoted; an empty
  // quoted value is valid and gives no bytes.
  EXPECT_FALSE(parse_hex("\"123\"", bytes));
  EXPECT_FALSE(parse_hex("\"0x10\"", bytes));
  EXPECT_FALSE(parse_hex("10", bytes));
}

TEST(XlateLanguages, ChainsAndEncoding) {
  State st;
  parse("fallback_a = \"b\"\nfallback_b = \"a\"\n" + std::string(kGlyphs), st);
  // The two languages name each other as fallback. The chain stops before it would repeat a name,
  // so a loop in the table cannot run on.
  EXPECT_EQ(language_chain(st, "a"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(language_chain(st, "off"), std::vector<std::string>{});
  // An empty language stands for the table's default, which is "en" when the table sets none.
  EXPECT_EQ(language_chain(st, ""), std::vector<std::string>{"en"});
  State ten;
  std::string links;
  for (int i = 0; i < 9; i++)
    links += "fallback_l" + std::to_string(i) + " = \"l" + std::to_string(i + 1) + "\"\n";
  parse(links, ten);
  // Nine links connect ten names, l0 to l9, but a chain holds at most eight, so it ends at l7 and
  // the last two are not tried.
  EXPECT_EQ(language_chain(ten, "l0").size(), 8u);
  EXPECT_EQ(language_chain(ten, "l0").back(), "l7");

  std::string out, error;
  // The two-byte character is matched as a whole and gives the two bytes 90 91, so the encoded
  // length need not equal the number of characters.
  ASSERT_TRUE(encode_text(st, "AB\xC3\xA9x", out, error));
  EXPECT_EQ(out, "\x80\x81\x90\x91x");  // ASCII without a glyph passes
  EXPECT_FALSE(encode_text(st, "A\xE2\x82\xAC", out, error));
  EXPECT_EQ(error, "missing glyph mapping for '\xE2\x82\xAC'");
  EXPECT_FALSE(encode_text(st, "\xC3", out, error));  // a lone lead byte
}

TEST_F(XlateMachine, StartRefusalsAndIdentity) {
  EXPECT_FALSE(snes_text_xlate_init_c(nullptr, "fr"));
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  // After the refusal the reply still says "ok" and shows the language as off, although "fr" was
  // asked for: "ok" speaks of the command and not of the table.
  EXPECT_EQ(stats(),
            "{\"ok\":true,\"language\":\"off\",\"effective_language\":\"off\",\"table\":\"\","
            "\"rom_patches\":0,\"ram_patches\":0,\"vram_patches\":0,\"glyphs\":0,"
            "\"language_fallbacks\":0,\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}");
  EXPECT_FALSE(start("bad line\n", "fr"));
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 1");
  EXPECT_EQ(identity(), "off");
  ASSERT_TRUE(start("", "french"));
  EXPECT_EQ(identity(), "french");
  // A size of 1 has room for the terminator alone, and a size of 4 for three characters.
  EXPECT_EQ(identity(1), "");
  EXPECT_EQ(identity(4), "fre");
  char buf[64];
  // Commands are compared with their case, so "STATS" is unknown. The empty command is unknown
  // too, unlike a null one, and 48 is the length of the error reply.
  EXPECT_EQ(snes_text_xlate_debug_json_c("STATS", buf, sizeof buf), 48);
  EXPECT_STREQ(buf, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
  EXPECT_EQ(snes_text_xlate_debug_json_c("", buf, sizeof buf), 48);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", nullptr, 10), 0);
  char ten[10];
  const std::string full = stats();
  // The full length is returned although only nine characters and the terminator fit, so a caller
  // can find out the size it needs.
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", ten, sizeof ten), int(full.size()));
  EXPECT_EQ(std::string(ten), full.substr(0, 9));
}

// Texts in the stats reply keep every byte but the escaped ones: bytes that
// are no UTF-8 and DEL as they stand, a quote, a backslash and the control
// bytes escaped.
TEST_F(XlateMachine, StatsKeepEveryOtherByteAsItStands) {
  // The folder does not exist, so the start fails, yet the path and the language are kept and
  // appear in the reply. That is how these bytes reach the JSON writer.
  EXPECT_FALSE(snes_text_xlate_init_c("no-such/\xFF\xFE\x7F\x01\"q\\\t\n\r.toml", "fr\xC3"));
  EXPECT_EQ(stats(),
            "{\"ok\":true,\"language\":\"fr\xC3\",\"effective_language\":\"fr\xC3\","
            "\"table\":\"no-such/\xFF\xFE\x7F\\u0001\\\"q\\\\\\t\\n\\r.toml\","
            "\"rom_patches\":0,\"ram_patches\":0,\"vram_patches\":0,\"glyphs\":0,"
            "\"language_fallbacks\":0,\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}");
}

TEST_F(XlateMachine, RomPassTranslatesAndPutsBack) {
  const std::string table =
      std::string(kGlyphs) +
      "[[rom_patch]]\naddress = 0x100\nsrc_hex = \"01 02 03\"\nfr = \"ABC\"\nde_hex = \"aa bb "
      "cc\"\n"
      "[[rom_patch]]\naddress = 0x200\nsrc_hex = \"05 06\"\nfr = \"x\"\n"    // wrong length
      "[[rom_patch]]\naddress = 0xFFFF\nsrc_hex = \"01 02\"\nfr = \"AB\"\n"  // beyond the image
      "[[rom_patch]]\naddress = 0x300\nsrc_hex = \"07 08\"\nfr = \"AB\"\nfr_hex = \"09 0a\"\n";
  // The sites hold their source bytes before the first frame, since a patch is written only where
  // the expected text is found.
  put(rom_, 0x100, "\x01\x02\x03");
  put(rom_, 0x200, "\x05\x06");
  put(rom_, 0x300, "\x07\x08");
  ASSERT_TRUE(start(table, "fr"));
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(at(rom_, 0x100, 3), "\x80\x81\x82");
  // Without a glyph "x" encodes to one byte, but the source has two. A text of another length is
  // not written at all, neither padded nor cut.
  EXPECT_EQ(at(rom_, 0x200, 2), "\x05\x06");
  EXPECT_EQ(at(rom_, 0x300, 2), "\x09\x0a");  // bytes win over a text of the same language
  // The ROM pass runs once for each language set, so the change takes effect at the next frame.
  snes_text_xlate_set_language_c("de");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(at(rom_, 0x100, 3), "\xaa\xbb\xcc");  // another language's text is replaced
  EXPECT_EQ(at(rom_, 0x300, 2), "\x07\x08");      // no "de": back to the source
  // A site that shows something else is left alone.
  put(rom_, 0x100, "zzz");
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(at(rom_, 0x100, 3), "zzz");
  nlohmann::json j = nlohmann::json::parse(stats());
  // The count covers sites written: two for "fr" (0x100 and 0x300) and two for "de", where putting
  // 0x300 back counts as well. "off" adds none, because 0x100 shows foreign bytes and 0x300
  // already holds its source.
  EXPECT_EQ(j["rom_applies"], 4);
  // The table size counts all four patches, including the one with the wrong length and the one
  // beyond the image, which were never written.
  EXPECT_EQ(j["rom_patches"], 4);
  EXPECT_EQ(j["glyphs"], 5);
  // Shutdown keeps the bytes written.
  snes_text_xlate_set_language_c("fr");
  // The source text is put back first, because the site held "zzz" and would have been passed
  // over.
  put(rom_, 0x100, "\x01\x02\x03");
  snes_text_xlate_on_frame_c();
  snes_text_xlate_shutdown_c();
  EXPECT_EQ(at(rom_, 0x100, 3), "\x80\x81\x82");
  EXPECT_EQ(identity(), "off");
}

TEST_F(XlateMachine, ARomPassBeforeTheMachineExistsWaitsForTheNextLanguage) {
  put(rom_, 0x10, "\x01");
  ASSERT_TRUE(start("[[rom_patch]]\naddress = 0x10\nsrc_hex = \"01\"\nfr_hex = \"02\"\n", "fr"));
  // The frame without a machine uses up the pending ROM pass. The next frame has the machine but
  // nothing left to do, until a language is set again, even the same one.
  g_snes = nullptr;
  snes_text_xlate_on_frame_c();
  g_snes = &snes_;
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(at(rom_, 0x10, 1), "\x01");
  snes_text_xlate_set_language_c("fr");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(at(rom_, 0x10, 1), "\x02");
}

TEST_F(XlateMachine, RamPassBanksAndLanguagesPassedOver) {
  const std::string table =
      "fallback_fr = \"en\"\n" + std::string(kGlyphs) +
      "[[ram_patch]]\naddress = 0x7E0010\nsrc_hex = \"01 02\"\nfr = \"A\xE2\x82\xAC\"\nen = "
      "\"AB\"\n"
      "[[entry]]\naddress = 0x010000\nsrc_hex = \"03\"\nfr_hex = \"04\"\n"
      "[[glyph_label]]\naddress = 0x020000\nsrc_hex = \"05\"\nfr_hex = \"06\"\n"
      "[[ram_patch]]\naddress = 0x20\nsrc_hex = \"07 08\"\nfr = \"\xC3\x9F\"\n"   // 1 byte encoded
      "[[ram_patch]]\naddress = 0x30\nsrc_hex = \"07 08\"\nfr = \"\xC3\xA9\"\n";  // 2 bytes encoded
  // Address 0x7E0010 in the table means offset 0x10 here. The glyph_label entry at 0x020000 would
  // lie just past the end of the 128 KiB buffer.
  put(wram_, 0x10, "\x01\x02");
  put(wram_, 0x10000, "\x03");
  put(wram_, 0x20, "\x07\x08");
  put(wram_, 0x30, "\x07\x08");
  ASSERT_TRUE(start(table, "fr"));
  snes_text_xlate_on_frame_c();
  // "fr" has no glyph for the euro sign: its fallback "en" is written.
  EXPECT_EQ(at(wram_, 0x10, 2), "\x80\x81");
  // The error of the language passed over stays readable even though the fallback was written.
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing glyph mapping for '\xE2\x82\xAC'");
  EXPECT_EQ(at(wram_, 0x10000, 1), "\x04");   // bank 0x01 reaches the upper 64 KiB
  // The one-byte glyph does not fill the two-byte source and is passed over, while the two-byte
  // glyph at 0x30 fits exactly.
  EXPECT_EQ(at(wram_, 0x20, 2), "\x07\x08");  // encoded length differs
  EXPECT_EQ(at(wram_, 0x30, 2), "\x90\x91");
  // The game writes the text again: the next frame replaces it again.
  put(wram_, 0x10, "\x01\x02");
  snes_text_xlate_on_frame_c();
  // No language was set in between: unlike the ROM pass, the work RAM pass runs on each frame,
  // because the game keeps rewriting its texts.
  EXPECT_EQ(at(wram_, 0x10, 2), "\x80\x81");
  // "off": work RAM is left as it is.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  // The ROM gets its source back when no translation applies; work RAM keeps the translated bytes
  // until the game writes there again.
  EXPECT_EQ(at(wram_, 0x10, 2), "\x80\x81");
}

TEST_F(XlateMachine, VramPassGuardsAndHalves) {
  const std::string table =
      "[[vram_patch]]\naddress = 0x11\nsrc_hex = \"01\"\nfr_hex = \"AB\"\n"  // odd: high half
      "[[vram_patch]]\naddress = 0xFFFF\nsrc_hex = \"01 02\"\nfr_hex = \"0304\"\n"  // beyond
      "[[vram_patch]]\naddress = 0xFFFE\nsrc_hex = \"05 06\"\nfr_hex = \"0708\"\n"
      "[[vram_patch]]\naddress = 0x40\nsrc_hex = \"09\"\nfr_hex = \"0A\"\n"
      "guard_address = 0x80\nguard_hex = \"C0 DE\"\n";
  // The source byte 01 lies at 0x11. The 55 below it shares the same word and must survive the
  // write.
  vram_put(0x10, "\x55\x01");
  // Two bytes at 0xFFFE end exactly at the 64 KiB limit and are written, while two bytes at 0xFFFF
  // would pass it.
  vram_put(0xFFFE, "\x05\x06");
  vram_put(0x40, "\x77");  // not a known form: only the guard counts
  ASSERT_TRUE(start(table, "fr"));
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram(0x10), 0x55);
  EXPECT_EQ(vram(0x11), 0xAB);
  EXPECT_EQ(vram(0xFFFE), 0x07);
  EXPECT_EQ(vram(0x40), 0x77);  // the guard is absent
  // This writes straight into the array, so the translation code is not told about it. The guard
  // is now in place, but the next frame does not look.
  vram_put(0x80, "\xC0\xDE");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram(0x40), 0x77);  // no video-memory write was noticed
  // The notice makes the next frame run the video-memory pass again. It names 0x40 although the
  // bytes that changed are the guard at 0x80. With the guard present the patch is written even
  // though 0x77 is not its source byte.
  snes_text_xlate_on_vram_write_c(0x40);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram(0x40), 0x0A);
}

TEST_F(XlateMachine, StatisticsStayValidJson) {
  // A file name may hold a control byte, a tab and quotes, and the reply shows the path as it was
  // given, so each of them has to be escaped.
  const std::string name = std::string("tab\x01le\t\"q\".toml");
  write_file(dir_ / name, "fallback_x = \"y\"\n");
  ASSERT_TRUE(snes_text_xlate_init_c((dir_ / name).c_str(), "x"));
  const std::string line = stats();
  // The parser throws on malformed JSON, so a missing escape would fail the test here, before any
  // value is compared.
  nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["table"], (dir_ / name).string());
  EXPECT_EQ(j["language"], "x");
  // "x" is the language set and "y" its fallback; the reply keeps the two apart.
  EXPECT_EQ(j["effective_language"], "y");
  EXPECT_EQ(j["language_fallbacks"], 1);
  // Parsing alone would accept several spellings of an escape. This pins the ones used: the
  // four-digit form for byte 01 and the short form for the tab.
  EXPECT_NE(line.find("tab\\u0001le\\t\\\"q\\\""), std::string::npos) << line;
}
