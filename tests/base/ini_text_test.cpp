// The "[Section] key = value" parse and editor: how lines read, and where an
// edit puts a key under each policy.
#include "base/ini_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One line of a parse as "kind|section|name|value|commented key".
std::string describe(const IniLine &l) {
  static const char *const kKinds[] = {"blank", "comment", "section", "entry", "other"};
  return std::string(kKinds[int(l.kind)]) + "|" + l.section + "|" + l.name + "|" + l.value + "|" +
         l.commented_key;
}

std::string describe_all(const IniText &ini) {
  std::string out;
  for (const IniLine &l : ini.lines) out += describe(l) + "\n";
  return out;
}

TEST(IniText, ParseTable) {
  struct Case {
    const char *name, *text, *lines;
  };
  const Case cases[] = {
      {"Empty", "", ""},
      {"KeysBeforeAnySection", "a = 1\n[S]\nb=2", "entry||a|1|\nsection|S|S||\nentry|S|b|2|\n"},
      {"CommentsAndBlanks", "  # x = 1\n; y = 2\n\n \t\n",
       "comment||||x\ncomment||||\nblank||||\nblank||||\n"},
      {"CrlfAndNoFinalNewline", "[S]\r\nk = v\r\nlast = 1",
       "section|S|S||\nentry|S|k|v|\nentry|S|last|1|\n"},
      {"DuplicateKeysStayInOrder", "[S]\nk = 1\nk = 2\n",
       "section|S|S||\nentry|S|k|1|\nentry|S|k|2|\n"},
      {"HeaderNamesAsWritten", "[ A ] ; note\n[B\n  [C]x=1\n",
       "section| A | A ||\nsection|B|B||\nsection|C|C||\n"},
      // Without a ']' the name is the rest of the trimmed line.
      {"UnclosedHeaderTrimmed", "[player3   \n[ mapping \t\r\n",
       "section|player3|player3||\nsection| mapping| mapping||\n"},
      {"ValueKeepsLaterEquals", "[S]\nk == a=b # c\n", "section|S|S||\nentry|S|k|= a=b # c|\n"},
      {"NoEqualsIsOther", "[S]\njust words\n", "section|S|S||\nother|S|||\n"},
      {"EmptyKey", "= v\n", "entry|||v|\n"},
  };
  for (const Case &c : cases) {
    const IniText ini = ini_text_parse(c.text);
    EXPECT_EQ(describe_all(ini), c.lines) << c.name;
  }
  // A commented key is read from '#' lines only: ';' is a plain comment.
  EXPECT_EQ(describe(ini_text_parse("# Controls = A").lines[0]), "comment||||Controls");
  EXPECT_EQ(describe(ini_text_parse("; Controls = A").lines[0]), "comment||||");
}

TEST(IniText, RulesChangeCommentsAndCase) {
  IniRules hash_only;
  hash_only.comments = "#";
  EXPECT_EQ(ini_text_parse("; k = v", hash_only).lines[0].kind, IniLineKind::kEntry);
  const IniText loose = ini_text_parse("[Graphics]\nWindowScale = 2\n");
  ASSERT_NE(ini_text_find(loose, "graphics", "WINDOWSCALE"), nullptr);
  EXPECT_EQ(ini_text_find(loose, "graphics", "WINDOWSCALE")->value, "2");
  IniRules exact;
  exact.exact_sections = exact.exact_keys = true;
  const IniText strict = ini_text_parse("[input.p1]\nkey.A = 4\n", exact);
  EXPECT_EQ(ini_text_find(strict, "input.P1", "key.A"), nullptr);
  EXPECT_EQ(ini_text_find(strict, "input.p1", "key.a"), nullptr);
  ASSERT_NE(ini_text_find(strict, "input.p1", "key.A"), nullptr);
}

// What a line is trimmed of: the C locale's white space, or the rules'
// blanks (and a line's carriage returns at its end), no other byte.
TEST(IniText, BlanksAreTheRules) {
  const std::string text = "\f[input.p3]\n\t[input.p1] \r\r\nkey.A\f = 4\v\n \t\r\n";
  EXPECT_EQ(describe_all(ini_text_parse(text)),
            "section|input.p3|input.p3||\nsection|input.p1|input.p1||\n"
            "entry|input.p1|key.A|4|\nblank|input.p1|||\n");
  const IniRules blanks{.blanks = " \t"};
  // The game's configuration files, and the launcher's reading of them,
  // take spaces and tabs for blanks.
  for (const IniRules &rules : {blanks, kIniRulesGameConfig, kIniRulesLauncherConfig})
    EXPECT_EQ(describe_all(ini_text_parse(text, rules)),
              "other||||\nsection|input.p1|input.p1||\nentry|input.p1|key.A\f|4\v|\n"
              "blank|input.p1|||\n");
  EXPECT_EQ(ini_trim(blanks, " \tx\v\r \t", true), "x\v");
  EXPECT_EQ(ini_trim(blanks, " \tx\v\r \t"), "x\v\r");
  // Other blanks at the end than at the start: a line and a value lose
  // spaces and tabs before them, a key, a value and a line all white space
  // after them.
  const IniRules ends{.blanks = " \t", .end_blanks = " \t\n\v\f\r"};
  EXPECT_EQ(describe_all(ini_text_parse("\vk = 1\nk\v =\fv\f\n \tk = v \v\r\n\f\n", ends)),
            "entry||\vk|1|\nentry||k|\fv|\nentry||k|v|\nblank||||\n");
  EXPECT_EQ(ini_trim(ends, "\t\vx \f\r\t"), "\vx");
}

// A header in the game's sense is the line's whole content; a header of the
// Genesis runtime's needs its ']', and a '[' line without one is no header.
TEST(IniText, HeaderRules) {
  const std::string text = "[Sound]  \n[Sound] x\n[Sound\nk = 1\n[a]b]\n";
  IniRules whole;
  whole.open_header = IniOpenHeader::kWholeLine;
  EXPECT_EQ(describe_all(ini_text_parse(text, whole)),
            "section|Sound|Sound||\nsection||||\nsection||||\nentry||k|1|\n"
            "section|a]b|a]b||\n");
  IniRules not_a_header;
  not_a_header.open_header = IniOpenHeader::kNotAHeader;
  EXPECT_EQ(describe_all(ini_text_parse(text, not_a_header)),
            "section|Sound|Sound||\nsection|Sound|Sound||\nother|Sound|||\n"
            "entry|Sound|k|1|\nsection|a|a||\n");
  EXPECT_EQ(describe(ini_text_parse("[x=1", not_a_header).lines[0]), "entry||[x|1|");
}

TEST(IniText, AnInlineCommentEndsTheContent) {
  const IniRules rules{.inline_comment = '#'};
  const IniText ini =
      ini_text_parse("[Sound] # the mixer\nVolume = 5 # loud\nMute # = 1\n  # alone\n", rules);
  EXPECT_EQ(describe_all(ini),
            "section|Sound|Sound||\nentry|Sound|Volume|5|\nother|Sound|||\ncomment|Sound|||\n");
  EXPECT_EQ(ini_line_content(rules, ini.lines[0]), "[Sound]");
  EXPECT_EQ(ini_line_content(rules, ini.lines[1]), "Volume = 5");
  EXPECT_EQ(ini_line_content(IniRules{}, ini.lines[1]), "Volume = 5 # loud");
  // The text stays whole for an editor.
  EXPECT_EQ(ini_text_render(ini),
            "[Sound] # the mixer\nVolume = 5 # loud\nMute # = 1\n  # alone\n");
}

TEST(IniText, FindTakesTheFirstEntryOfAnySectionOfThatName) {
  const IniText ini = ini_text_parse("[S]\n# k = 0\n[T]\nk = 1\n[S]\nk = 2\nk = 3\n");
  ASSERT_NE(ini_text_find(ini, "S", "k"), nullptr);
  EXPECT_EQ(ini_text_find(ini, "S", "k")->value, "2");
  EXPECT_EQ(ini_text_find(ini, "S", "x"), nullptr);
  EXPECT_EQ(ini_text_find(ini, "U", "k"), nullptr);
}

TEST(IniText, RenderGivesBackEveryLine) {
  const std::string text = "# top\n\n[S]\n  k=v  \n[ odd\nno equals\n";
  EXPECT_EQ(ini_text_render(ini_text_parse(text)), text);
  EXPECT_EQ(ini_text_render(ini_text_parse("[S]\r\nk = v")), "[S]\nk = v\n");
  // Only the one carriage return of a CRLF ending goes.
  EXPECT_EQ(ini_text_render(ini_text_parse("k = v\r\r\n")), "k = v\r\n");
}

struct EditCase {
  const char *name, *before, *section, *key, *after;
  IniEditPolicy policy;
};

constexpr IniEditPolicy kLauncher{IniKeyMissing::kAfterLastLine,
                                  IniSectionMissing::kBlankLineBetween,
                                  IniCommented::kReviveWhenNoLiveLine};
constexpr IniEditPolicy kConfig{IniKeyMissing::kAtSectionEnd, IniSectionMissing::kBlankLineAlways,
                                IniCommented::kReviveWhenNoLiveLine};
constexpr IniEditPolicy kPlain{IniKeyMissing::kAfterLastLine, IniSectionMissing::kBlankLineBetween,
                               IniCommented::kKeep};
constexpr IniEditPolicy kFirst{IniKeyMissing::kAfterLastLine, IniSectionMissing::kBlankLineBetween,
                               IniCommented::kKeep, IniLiveLine::kFirst};

// Sets the key to "9" (or clears it) and compares the text; the edited lines
// also read as their text does.
void check_edit(const EditCase &c, bool clear) {
  IniText ini = ini_text_parse(c.before);
  if (clear)
    ini_text_clear(&ini, c.section, c.key, c.policy);
  else
    ini_text_set(&ini, c.section, c.key, ini_entry_line(c.key, "9"), c.policy);
  EXPECT_EQ(ini_text_render(ini), c.after) << c.name;
  EXPECT_EQ(describe_all(ini), describe_all(ini_text_parse(c.after))) << c.name;
}

TEST(IniText, SetTable) {
  const EditCase cases[] = {
      // The live line the reader takes, in whichever section of that name.
      {"ReplacesTheLastLiveLine", "[S]\nk = 1\nk = 2\n", "s", "K", "[S]\nk = 1\nK = 9\n", kConfig},
      {"ReplacesTheFirstLiveLine", "[S]\nk = 1\nk = 2\n", "s", "K", "[S]\nK = 9\nk = 2\n", kFirst},
      {"TheLastInALaterSectionOfThatName", "[S]\nk = 1\n[T]\nk = 5\n[s]\na = 1\nk = 2\n[S]\n", "S",
       "k", "[S]\nk = 1\n[T]\nk = 5\n[s]\na = 1\nk = 9\n[S]\n", kLauncher},
      {"TheFirstInALaterSectionOfThatName", "[S]\na = 1\n[S]\nk = 1\nk = 2\n", "S", "k",
       "[S]\na = 1\n[S]\nk = 9\nk = 2\n", kFirst},
      {"ACommentedLineBeforeALiveOneInALaterSection", "[S]\n# k = 0\n[S]\nk = 1\n", "S", "k",
       "[S]\n# k = 0\n[S]\nk = 9\n", kConfig},
      {"LiveLineBeatsAnEarlierCommentedOne", "[S]\n# k = 0\nk = 1\n", "S", "k",
       "[S]\n# k = 0\nk = 9\n", kLauncher},
      {"TheGamesWriterAlsoPrefersTheLiveLine", "[S]\n# k = 0\nk = 1\n", "S", "k",
       "[S]\n# k = 0\nk = 9\n", kConfig},
      {"ALiveLineBeforeACommentedOne", "[S]\nk = 1\n# k = 0\n", "S", "k", "[S]\nk = 9\n# k = 0\n",
       kConfig},
      {"UncommentsWhenNoLiveLine", "[S]\n  #  k = 0\nx = 1\n", "S", "k", "[S]\nk = 9\nx = 1\n",
       kLauncher},
      {"CommentStaysWhenKept", "[S]\n# k = 0\n", "S", "k", "[S]\n# k = 0\nk = 9\n", kPlain},
      {"PrefixIsNotTheKey", "[S]\nkk = 1\n", "S", "k", "[S]\nkk = 1\nk = 9\n", kPlain},
      {"MissingKeyAfterLastLine", "[S]\na = 1\n\n# c\n\n[T]\n", "S", "k",
       "[S]\na = 1\n\n# c\nk = 9\n\n[T]\n", kLauncher},
      {"MissingKeyAtSectionEnd", "[S]\na = 1\n\n[T]\n", "S", "k", "[S]\na = 1\n\nk = 9\n[T]\n",
       kConfig},
      {"MissingKeyInEmptySection", "[S]\n\n[T]\n", "S", "k", "[S]\nk = 9\n\n[T]\n", kLauncher},
      {"MissingSectionBlankBetween", "[T]\nx = 1", "S", "k", "[T]\nx = 1\n\n[S]\nk = 9\n",
       kLauncher},
      {"MissingSectionAfterBlank", "[T]\n\n", "S", "k", "[T]\n\n[S]\nk = 9\n", kLauncher},
      {"MissingSectionInEmptyFile", "", "S", "k", "[S]\nk = 9\n", kLauncher},
      {"MissingSectionBlankAlways", "[T]\n\n", "S", "k", "[T]\n\n\n[S]\nk = 9\n", kConfig},
      {"MissingSectionBlankAlwaysEmptyFile", "", "S", "k", "\n[S]\nk = 9\n", kConfig},
      {"SectionlessFileAppends", "a=1\nk=2\n[Later]\n", "", "b", "a=1\nk=2\nb = 9\n[Later]\n",
       kConfig},
      {"SectionlessEmptyFile", "", "", "k", "k = 9\n", kConfig},
      {"SectionlessFileReplaces", "a=1\nk=2\n", "", "k", "a=1\nk = 9\n", kPlain},
  };
  for (const EditCase &c : cases) check_edit(c, false);
}

TEST(IniText, SetKeepsInsertionOrderAcrossEdits) {
  IniText ini = ini_text_parse("[T]\nx = 1\n");
  for (const char *key : {"a", "b", "c"})
    ini_text_set(&ini, "S", key, ini_entry_line(key, "1", 3), kConfig);
  EXPECT_EQ(ini_text_render(ini), "[T]\nx = 1\n\n[S]\na   = 1\nb   = 1\nc   = 1\n");
}

// A '[' line without ']' names the section of the line's rest, or under
// rules that say so none: the lines below it are then in no section, not
// even the part before the first header, and setting a key of the section
// adds the section whole.
TEST(IniText, AnUnclosedHeader) {
  const std::string text = "a = 0\n[S\nk = 1\n";
  const IniText rest = ini_text_parse(text);
  EXPECT_EQ(describe_all(rest), "entry||a|0|\nsection|S|S||\nentry|S|k|1|\n");
  ASSERT_NE(ini_text_find(rest, "S", "k"), nullptr);
  EXPECT_TRUE(ini_text_has_section(rest, "S"));

  IniRules rules;
  rules.open_header = IniOpenHeader::kNoSection;
  IniText ini = ini_text_parse(text, rules);
  EXPECT_EQ(describe_all(ini), "entry||a|0|\nsection||||\nentry||k|1|\n");
  EXPECT_EQ(ini_text_find(ini, "S", "k"), nullptr);
  EXPECT_EQ(ini_text_find(ini, "", "k"), nullptr);
  ASSERT_NE(ini_text_find(ini, "", "a"), nullptr);
  EXPECT_FALSE(ini_text_has_section(ini, "S"));
  EXPECT_TRUE(ini_text_has_section(ini, ""));
  ini_text_clear(&ini, "", "k", kPlain);
  ini_text_set(&ini, "S", "k", ini_entry_line("k", "9"), kLauncher);
  EXPECT_EQ(ini_text_render(ini), text + "\n[S]\nk = 9\n");
}

TEST(IniText, ClearTable) {
  const EditCase cases[] = {
      {"EverySectionOfThatName", "[S]\nk = 1\n[T]\nk = 2\n[s]\n k=3\nx = 1\n", "S", "k",
       "[S]\n[T]\nk = 2\n[s]\nx = 1\n", kPlain},
      {"CommentedLinesGoUnlessKept", "[S]\n# k = 1\nk = 2\n; k = 3\n", "S", "k", "[S]\n; k = 3\n",
       kConfig},
      {"CommentedLinesStayOtherwise", "[S]\n# k = 1\nk = 2\n", "S", "k", "[S]\n# k = 1\n", kPlain},
      {"NothingToClear", "[S]\nx = 1\n", "S", "k", "[S]\nx = 1\n", kConfig},
  };
  for (const EditCase &c : cases) check_edit(c, true);
}

}  // namespace
