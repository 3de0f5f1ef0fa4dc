/*
 * Runs snes-headless command lines through headless_args_parse and compares the result, the filled
 * fields and the whole error text. parse() builds an argv as main would receive it and returns
 * everything in one Parsed value. Accepted lines are checked field by field, refused ones against
 * exact messages, and the help for its content and line width. The last test hands parsed
 * arguments on to headless_args_check_outputs, which looks at the file system.
 */
#include "tools/headless_args.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Parsed {
  HeadlessParse result;
  HeadlessArgs args;
  std::string error;
};

// Parses "snes-headless" followed by `words`.
Parsed parse(const std::vector<std::string> &words) {
  std::vector<const char *> argv = {"snes-headless"};
  // The pointers borrow from `words`, which has to outlive the call; Parsed holds its own
  // std::string copies and may be kept longer.
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  Parsed p;
  // The closing null is not counted: {"rom.sfc"} gives three pointers and an argc of 2.
  p.result = headless_args_parse(int(argv.size() - 1), argv.data(), &p.args, &p.error);
  return p;
}

// One long line that is accepted as a whole, so its values also have to agree with each other:
// nothing lies past frame 120, and --dsp-raw is absent because it cannot stand beside --wav.
TEST(HeadlessArgs, EveryOptionReachesItsField) {
  const std::pair<const char *, const char *> options[] = {
      {"--frames", "120"},
      {"--pad-at", "30:0x800"},
      {"--pad-at", "10:0200"},
      {"--dump-wram", "w.bin"},
      {"--dump-vram", "v.bin"},
      {"--dump-frame", "120:last.png"},
      {"--dump-frame", "1:a:b.png"},
      {"--widescreen", "272"},
      {"--load", "in.snap"},
      {"--save-at", "0:start.snap"},
      {"--save-at", "7+357367:in.snap"},
      {"--wav", "out.wav"},
      {"--wav-rate", "8000"},
      {"--idle-poll", "7e8000,C0FFEE"},
      {"--idle-poll", "auto"},
  };
  std::vector<std::string> words = {"rom.sfc", "--draw"};
  for (const auto &o : options) words.insert(words.end(), {o.first, o.second});
  const Parsed p = parse(words);
  ASSERT_EQ(p.result, HeadlessParse::Run) << p.error;
  const HeadlessArgs &a = p.args;
  EXPECT_EQ(a.rom_path, "rom.sfc");
  EXPECT_EQ(a.frames, 120);
  // In frame order; the mask is read as C reads a number (hexadecimal, octal).
  ASSERT_EQ(a.pads.size(), 2u);
  // Given as 30 then 10, stored as 10 then 30. 0200 is octal for 128, bit 7 (Right); 0x800 is bit
  // 11 (R).
  EXPECT_EQ(a.pads[0].frame, 10);
  EXPECT_EQ(a.pads[0].mask, 0200);
  EXPECT_EQ(a.pads[1].frame, 30);
  EXPECT_EQ(a.pads[1].mask, 0x800);
  EXPECT_EQ(a.dump_wram, "w.bin");
  EXPECT_EQ(a.dump_vram, "v.bin");
  ASSERT_EQ(a.dumps.size(), 2u);
  // Dumps, unlike pad changes, stay in the order given: 120 before 1.
  EXPECT_EQ(a.dumps[0].frame, 120);
  EXPECT_EQ(a.dumps[0].path, "last.png");
  EXPECT_EQ(a.dumps[1].path, "a:b.png");  // only the first colon separates
  EXPECT_TRUE(a.draw_every_frame);
  EXPECT_EQ(a.margin, 272);
  EXPECT_EQ(a.load_path, "in.snap");
  ASSERT_EQ(a.saves.size(), 2u);
  EXPECT_EQ(a.saves[0].frame, 0);
  // Without "+CLOCKS" the count stays 0, which means a stop between frames.
  EXPECT_EQ(a.saves[0].clocks, 0);
  EXPECT_EQ(a.saves[0].path, "start.snap");
  EXPECT_EQ(a.saves[1].frame, 7);
  EXPECT_EQ(a.saves[1].clocks, kHeadlessMaxStopClocks);
  EXPECT_EQ(a.wav_path, "out.wav");
  EXPECT_EQ(a.wav_rate, 8000);
  EXPECT_TRUE(a.dsp_raw_path.empty());
  EXPECT_TRUE(a.idle_poll_auto);
  // Both letter cases are read as hexadecimal, and the later "auto" sets its flag without emptying
  // the list.
  EXPECT_EQ(a.idle_polls, (std::vector<u32>{0x7E8000, 0xC0FFEE}));
}

TEST(HeadlessArgs, DefaultsAndLaterFilesWin) {
  Parsed p = parse({"rom.sfc"});
  ASSERT_EQ(p.result, HeadlessParse::Run) << p.error;
  EXPECT_EQ(p.args.frames, 600);
  EXPECT_EQ(p.args.margin, 0);
  EXPECT_EQ(p.args.wav_rate, 48000);
  EXPECT_FALSE(p.args.draw_every_frame);
  EXPECT_FALSE(p.args.idle_poll_auto);
  EXPECT_TRUE(p.args.pads.empty() && p.args.dumps.empty() && p.args.saves.empty());
  EXPECT_TRUE(p.args.dump_wram.empty() && p.args.load_path.empty() && p.args.wav_path.empty());

  // A lone "-" is a file name; a file option given twice keeps the last;
  // pad changes on one frame keep their order; equal stops in one frame
  // are one stop.
  p = parse({"--dsp-raw", "a.raw",     "-",       "--dsp-raw", "b.raw", "--pad-at",
             "5:1",       "--pad-at",  "2:3",     "--pad-at",  "5:2",   "--save-at",
             "4+100:x",   "--save-at", "4+100:y", "--frames",  "5",     "--dump-frame",
             "5:f.png",   "--save-at", "5:z"});
  // --frames 5 follows 4+100 but still governs it, as limits are checked after the last word.
  // 4+100 lies inside frame 5 and 5:z at its end, so both fit.
  ASSERT_EQ(p.result, HeadlessParse::Run) << p.error;
  EXPECT_EQ(p.args.rom_path, "-");
  EXPECT_EQ(p.args.dsp_raw_path, "b.raw");
  ASSERT_EQ(p.args.pads.size(), 3u);
  // 5:1, 2:3, 5:2 sort to 2:3, 5:1, 5:2, hence the masks 3, 1, 2; an unstable sort could swap the
  // last two.
  EXPECT_EQ(p.args.pads[0].mask, 3);
  EXPECT_EQ(p.args.pads[1].mask, 1);
  EXPECT_EQ(p.args.pads[2].mask, 2);
  EXPECT_EQ(p.args.saves.size(), 3u);
}

// Words are handled from left to right and help ends the parse at once, so what counts is whether
// the mistake comes before or after it.
TEST(HeadlessArgs, HelpUnlessAnEarlierArgumentIsWrong) {
  EXPECT_EQ(parse({"--help"}).result, HeadlessParse::Help);
  EXPECT_EQ(parse({"-h", "--frames", "x"}).result, HeadlessParse::Help);
  // --wav beside --dsp-raw is a mistake found after the loop over the words, which -h leaves
  // early.
  EXPECT_EQ(parse({"rom.sfc", "--wav", "a", "--dsp-raw", "b", "-h"}).result, HeadlessParse::Help);
  const Parsed p = parse({"--frames", "x", "--help"});
  EXPECT_EQ(p.result, HeadlessParse::Error);
  EXPECT_EQ(p.error, "snes-headless: --frames needs a non-negative number\n");
}

// --help explains every option the parser takes, the pad mask's bits among
// them, not only their names.
TEST(HeadlessArgs, HelpExplainsEveryOption) {
  const std::string help = kHeadlessHelp;
  for (const char *option :
       {"--frames N", "--pad-at FRAME:MASK", "--dump-wram FILE", "--dump-vram FILE",
        "--dump-frame F:FILE", "--draw", "--widescreen M", "--load FILE", "--save-at F[+C]:FILE",
        "--wav FILE", "--wav-rate HZ", "--dsp-raw FILE", "--idle-poll auto|ADDR", "--help, -h"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // The line breaks and the 24-space indent are part of the match, so re-wrapping this paragraph
  // means changing it here as well.
  EXPECT_NE(help.find("bit 0 B, 1 Y, 2 Select,\n                        3 Start, 4 Up, 5 Down, "
                      "6 Left, 7 Right, 8 A, 9 X,\n                        10 L, 11 R"),
            std::string::npos)
      << help;
  // `at` is the start of a line and `end` its newline, so end - at is the width without the
  // newline: 80 passes and 81 fails. The last line is measured too because the text ends in a
  // newline.
  for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
}

TEST(HeadlessArgs, UsageWhenThereIsNoRom) {
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{}, std::vector<std::string>{"--frames", "3", "--draw"}}) {
    const Parsed p = parse(words);
    EXPECT_EQ(p.result, HeadlessParse::Error);
    EXPECT_EQ(p.error, kHeadlessUsage);
  }
  // rfind with start 0 can match at position 0 or nowhere, so this tests how the text begins.
  EXPECT_EQ(std::string(kHeadlessUsage).rfind("usage: snes-headless ROM [--frames N]", 0), 0u);
}

TEST(HeadlessArgs, Refusals) {
  const std::string frames = "--frames needs a non-negative number";
  const std::string pad = "--pad-at needs FRAME:MASK with a 12-bit mask";
  const std::string dump = "--dump-frame needs FRAME:FILE.png with FRAME >= 1";
  const std::string wide = "--widescreen needs a margin of 0 to 272 columns";
  const std::string save = "--save-at needs FRAME:FILE or FRAME+CLOCKS:FILE (CLOCKS 1 to 357367)";
  const std::string rate = "--wav-rate needs a rate from 8000 to 192000";
  const std::string idle = "--idle-poll needs \"auto\" or up to 8 hexadecimal addresses";
  // Many rows sit just outside a limit: mask 0x1000 is 4096 where 0xFFF is the largest, 357368
  // clocks is one too many, and address 1000000 is read as hexadecimal, one past 0xFFFFFF. "1,"
  // and "1,,2" fail on an empty item, and nine addresses fail whether they come in one --idle-poll
  // or two. 3+1 with three frames would stop inside a fourth.
  const struct {
    std::vector<std::string> words;
    std::string message;  // after "snes-headless: "
  } cases[] = {
      // Values that are missing at the end of the line.
      {{"r", "--frames"}, "--frames needs a value"},
      {{"r", "--pad-at"}, "--pad-at needs a value"},
      {{"r", "--dump-wram"}, "--dump-wram needs a value"},
      {{"r", "--dump-vram"}, "--dump-vram needs a value"},
      {{"r", "--dump-frame"}, "--dump-frame needs a value"},
      {{"r", "--widescreen"}, "--widescreen needs a value"},
      {{"r", "--load"}, "--load needs a value"},
      {{"r", "--save-at"}, "--save-at needs a value"},
      {{"r", "--wav"}, "--wav needs a value"},
      {{"r", "--dsp-raw"}, "--dsp-raw needs a value"},
      {{"r", "--wav-rate"}, "--wav-rate needs a value"},
      {{"r", "--idle-poll"}, "--idle-poll needs a value"},
      // Empty file names.
      {{"r", "--wav", ""}, "--wav needs a file name"},
      {{"r", "--load", ""}, "--load needs a file name"},
      {{""}, "the ROM's file name is empty"},
      // Numbers.
      {{"r", "--frames", ""}, frames},
      {{"r", "--frames", "-1"}, frames},
      {{"r", "--frames", "12x"}, frames},
      {{"r", "--frames", "99999999999999999999999"}, frames},
      {{"r", "--pad-at", "5"}, pad},
      {{"r", "--pad-at", ":1"}, pad},
      {{"r", "--pad-at", "x:1"}, pad},
      {{"r", "--pad-at", "1:"}, pad},
      {{"r", "--pad-at", "1:0x1000"}, pad},
      {{"r", "--pad-at", "-1:1"}, pad},
      {{"r", "--dump-frame", "0:f.png"}, dump},
      {{"r", "--dump-frame", "3:"}, dump},
      {{"r", "--dump-frame", "f.png"}, dump},
      {{"r", "--widescreen", "273"}, wide},
      {{"r", "--widescreen", "-2"}, wide},
      {{"r", "--save-at", "1+0:f"}, save},
      {{"r", "--save-at", "1+357368:f"}, save},
      {{"r", "--save-at", "1+:f"}, save},
      {{"r", "--save-at", "+5:f"}, save},
      {{"r", "--save-at", "1:"}, save},
      {{"r", "--save-at", "f"}, save},
      {{"r", "--wav-rate", "7999"}, rate},
      {{"r", "--wav-rate", "192001"}, rate},
      {{"r", "--idle-poll", ""}, idle},
      {{"r", "--idle-poll", "zz"}, idle},
      {{"r", "--idle-poll", "1000000"}, idle},
      {{"r", "--idle-poll", "1,,2"}, idle},
      {{"r", "--idle-poll", "1,"}, idle},
      {{"r", "--idle-poll", "1,2,3,4,5,6,7,8,9"}, idle},
      {{"r", "--idle-poll", "1,2,3,4,5", "--idle-poll", "6,7,8,9"}, idle},
      // Arguments that are not options of this program.
      {{"r", "s"}, "more than one ROM given"},
      // Options that cannot go together.
      {{"r", "--wav", "a.wav", "--dsp-raw", "b.raw"}, "--wav and --dsp-raw cannot be combined"},
      {{"r", "--frames", "3", "--dump-frame", "4:f.png"},
       "--dump-frame 4 is past the last frame (3)"},
      {{"r", "--dump-frame", "601:f.png"}, "--dump-frame 601 is past the last frame (600)"},
      {{"r", "--frames", "3", "--save-at", "4:s"}, "--save-at 4 is past the last frame (3)"},
      {{"r", "--frames", "3", "--save-at", "3+1:s"},
       "--save-at 3+CLOCKS is past the last frame (3)"},
      {{"r", "--save-at", "2+10:a", "--save-at", "2+20:b"},
       "--save-at 2+CLOCKS is given with two clock counts; a frame stops once"},
  };
  // The error is compared whole, prefix and newline included.
  for (const auto &c : cases) {
    const Parsed p = parse(c.words);
    EXPECT_EQ(p.result, HeadlessParse::Error) << c.message;
    EXPECT_EQ(p.error, "snes-headless: " + c.message + "\n");
  }
}

TEST(HeadlessArgs, UnknownOptionsShowTheUsage) {
  // Options match as whole words: --frame is not short for --frames, and --draw=1 is not --draw.
  // "--" has no special meaning here.
  for (const char *option : {"-x", "--frame", "--draw=1", "--"}) {
    const Parsed p = parse({"rom.sfc", option});
    EXPECT_EQ(p.result, HeadlessParse::Error) << option;
    EXPECT_EQ(p.error,
              std::string("snes-headless: unknown option '") + option + "'\n" + kHeadlessUsage);
  }
  // The player's word is shown with its control bytes escaped.
  const Parsed p = parse({"rom.sfc", "-\x1b[2J"});
  EXPECT_EQ(p.error, std::string("snes-headless: unknown option '-\\u001b[2J'\n") + kHeadlessUsage);
}

// Outputs are checked before the run without creating anything.
TEST(HeadlessArgs, OutputsThatCannotBeWrittenAreNamed) {
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"r", "--dump-wram", "/nonexistent-twk-folder/w.bin"},
       "cannot write '/nonexistent-twk-folder/w.bin': its folder /nonexistent-twk-folder does not "
       "exist"},
      {{"r", "--wav", "/"}, "cannot write '/': it is a folder"},
      {{"r", "--dump-frame", "1:/dev/null"}, "cannot write '/dev/null': it is not a regular file"},
      {{"r", "--save-at", "1:/dev/null"}, "cannot write '/dev/null': it is not a regular file"},
      {{"r", "--dsp-raw", "/dev/null"}, "cannot write '/dev/null': it is not a regular file"},
      // A name's control bytes are escaped, in the reason too.
      {{"r", "--wav", "/nonexistent-twk-\x01/s.wav"},
       "cannot write '/nonexistent-twk-\\u0001/s.wav': its folder /nonexistent-twk-\\u0001 does "
       "not "
       "exist"},
  };
  for (const auto &c : cases) {
    const Parsed p = parse(c.words);
    // Parsing touches no file and accepts these lines; the refusal has to come from the output
    // check.
    ASSERT_EQ(p.result, HeadlessParse::Run) << p.error;
    std::string error;
    EXPECT_FALSE(headless_args_check_outputs(p.args, &error)) << c.message;
    EXPECT_EQ(error, "snes-headless: " + c.message + "\n");
  }
  // With no output asked for, the paths are empty and skipped, so the check succeeds.
  const Parsed none = parse({"r"});
  std::string error;
  EXPECT_TRUE(headless_args_check_outputs(none.args, &error)) << error;
}

}  // namespace
