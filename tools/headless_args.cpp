/*
 * Turns the command line into a HeadlessArgs, a request for help or an error message.
 * headless_args_parse walks the words once, looks each up in kValueOptions and hands the word
 * after it to that row's parser, or stores it in that row's path field. Once the words are used up
 * it sorts the pad changes and runs check_together for the rules that span several options.
 * headless_args_check_outputs is a separate second step on the parsed result.
 */
#include "tools/headless_args.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output_file.h"
#include "base/text.h"

const char kHeadlessUsage[] =
    "usage: snes-headless ROM [--frames N] [--pad-at FRAME:MASK]... [--dump-wram FILE]\n"
    "                     [--dump-vram FILE] [--dump-frame FRAME:FILE.png]... [--draw]\n"
    "                     [--widescreen M] [--load FILE] [--save-at FRAME[+CLOCKS]:FILE]...\n"
    "                     [--wav FILE [--wav-rate HZ]] [--dsp-raw FILE]\n"
    "                     [--idle-poll auto|ADDR[,ADDR]...]\n";

const char kHeadlessHelp[] =
    "\n"
    "Runs ROM for N frames (600) on the machine, without a window or sound device.\n"
    "\n"
    "  --frames N            frames to run.\n"
    "  --pad-at FRAME:MASK   from FRAME on, pad 1 holds the buttons of MASK, a\n"
    "                        12-bit number (hex with 0x): bit 0 B, 1 Y, 2 Select,\n"
    "                        3 Start, 4 Up, 5 Down, 6 Left, 7 Right, 8 A, 9 X,\n"
    "                        10 L, 11 R. Repeat it for later changes; 0 lets go.\n"
    "  --dump-wram FILE      after the last frame, the 128 KiB of work RAM.\n"
    "  --dump-vram FILE      after the last frame, the 64 KiB of video RAM\n"
    "                        (little-endian words).\n"
    "  --dump-frame F:FILE   the picture after frame F (1..N) as a PNG; repeatable.\n"
    "  --draw                draw every frame, as the window does (counts in the\n"
    "                        frame rate); otherwise only dumped frames are drawn.\n"
    "  --widescreen M        M extra columns on each side of drawn pictures\n"
    "                        (0..272; the PNG is 256 + 2M wide).\n"
    "  --load FILE           load a snapshot before the first frame.\n"
    "  --save-at F[+C]:FILE  write a snapshot after frame F (0: right after the\n"
    "                        load), or C master clocks into frame F + 1.\n"
    "  --wav FILE            the sound output as a 16-bit stereo WAV file, at\n"
    "                        48,000 Hz or the rate of --wav-rate HZ.\n"
    "  --dsp-raw FILE        the sound chip's own 32,040 Hz output, raw 16-bit\n"
    "                        stereo (not with --wav).\n"
    "  --idle-poll auto|ADDR replay polling loops from their recorded costs (auto:\n"
    "                        the loops found; or up to 8 hex addresses).\n"
    "  --help, -h            this text.\n"
    "\n"
    "Every output file is checked before the run; the exit status is 0 when the\n"
    "run and every output succeeded.\n";

namespace {

constexpr const char *kPrefix = "snes-headless: ";
// At 272 a picture is 256 + 2 * 272 = 800 columns wide. The number is repeated in the --widescreen
// message and in the help.
constexpr long kMaxMargin = 272;
constexpr size_t kMaxIdlePolls = 8;

// A whole non-negative number; a number too large for a long is refused
// rather than clamped.
bool parse_count(const char *s, long *out, int base = 10) {
  // strtol would read an empty string as 0 with nothing left over, so it is refused here.
  if (!s || !*s) return false;
  char *end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  const long v = strtol(s, &end, base);
  // *end is the first unread character: "12x" stops at x and is refused. *out is written on
  // success only.
  if (*end || v < 0 || errno == ERANGE) return false;
  *out = v;
  return true;
}

// "FRAME:REST": the frame text before the first colon and what follows it;
// false without a colon.
bool split_at_colon(const char *value, std::string *frame, const char **rest) {
  // For "1:a:b.png" this leaves "1" in *frame and *rest at "a:b.png". *rest points into `value`
  // and is not a copy.
  const char *colon = strchr(value, ':');
  if (!colon) return false;
  frame->assign(value, size_t(colon - value));
  *rest = colon + 1;
  return true;
}

// Each option's value parser: false with the reason (without the prefix).
using ValueParser = bool (*)(const char *value, HeadlessArgs *args, std::string *why);

bool parse_frames(const char *v, HeadlessArgs *args, std::string *why) {
  if (parse_count(v, &args->frames)) return true;
  *why = "--frames needs a non-negative number";
  return false;
}

bool parse_pad_at(const char *v, HeadlessArgs *args, std::string *why) {
  std::string frame_text;
  const char *mask_text = nullptr;
  long frame = 0, mask = 0;
  // The order matters: mask_text is null until the split succeeds. Base 0 lets the same mask be
  // written as 2048, 0x800 or 04000.
  if (!split_at_colon(v, &frame_text, &mask_text) || !parse_count(frame_text.c_str(), &frame) ||
      !parse_count(mask_text, &mask, 0) || mask > 0xFFF) {
    *why = "--pad-at needs FRAME:MASK with a 12-bit mask";
    return false;
  }
  args->pads.push_back({frame, u16(mask)});
  return true;
}

bool parse_dump_frame(const char *v, HeadlessArgs *args, std::string *why) {
  std::string frame_text;
  const char *path = nullptr;
  long frame = 0;
  if (!split_at_colon(v, &frame_text, &path) || !parse_count(frame_text.c_str(), &frame) ||
      frame < 1 || !*path) {
    *why = "--dump-frame needs FRAME:FILE.png with FRAME >= 1";
    return false;
  }
  args->dumps.push_back({frame, path});
  return true;
}

bool parse_widescreen(const char *v, HeadlessArgs *args, std::string *why) {
  // The margin is stored before its limit is tested, so args->margin can hold a refused value when
  // the parse ends in Error.
  if (parse_count(v, &args->margin) && args->margin <= kMaxMargin) return true;
  *why = "--widescreen needs a margin of 0 to 272 columns";
  return false;
}

bool parse_save_at(const char *v, HeadlessArgs *args, std::string *why) {
  std::string frame_text;
  const char *path = nullptr;
  long frame = 0, clocks = 0;
  // No early return is needed: after a failed split frame_text is empty, the search finds no plus,
  // and `ok` being false leads to the message.
  bool ok = split_at_colon(v, &frame_text, &path) && *path;
  const size_t plus = frame_text.find('+');
  if (ok && plus != std::string::npos) {
    // For "7+357367" plus is 1, clocks becomes 357367 and frame_text is then cut to "7". An
    // explicit +0 is refused; a stop between frames is written by leaving the part out.
    ok = parse_count(frame_text.c_str() + plus + 1, &clocks) && clocks >= 1 &&
         clocks <= kHeadlessMaxStopClocks;
    frame_text.resize(plus);
  }
  if (!ok || !parse_count(frame_text.c_str(), &frame)) {
    *why = "--save-at needs FRAME:FILE or FRAME+CLOCKS:FILE (CLOCKS 1 to 357367)";
    return false;
  }
  args->saves.push_back({frame, clocks, path});
  return true;
}

bool parse_wav_rate(const char *v, HeadlessArgs *args, std::string *why) {
  if (parse_count(v, &args->wav_rate) && args->wav_rate >= 8000 && args->wav_rate <= 192000)
    return true;
  *why = "--wav-rate needs a rate from 8000 to 192000";
  return false;
}

// "auto", or a comma-separated list of hexadecimal 24-bit addresses; the
// addresses of every --idle-poll count towards the limit.
bool parse_idle_poll(const char *v, HeadlessArgs *args, std::string *why) {
  if (!strcmp(v, "auto")) {
    args->idle_poll_auto = true;
    return true;
  }
  const std::string list = v;
  // With <= an empty list and the empty item after a trailing comma are looked at and refused: for
  // "1," `at` reaches 2, the size. After a last item `at` is size + 1, which ends the loop.
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    char *stop = nullptr;
    const unsigned long addr = strtoul(item.c_str(), &stop, 16);
    // A number too large for an unsigned long comes back as ULONG_MAX and fails the 24-bit test,
    // so errno is not needed. With eight addresses held, a ninth is refused before it is added.
    if (item.empty() || *stop || addr > 0xFFFFFF || args->idle_polls.size() >= kMaxIdlePolls) {
      *why = "--idle-poll needs \"auto\" or up to 8 hexadecimal addresses";
      return false;
    }
    args->idle_polls.push_back(u32(addr));
    at = end + 1;
  }
  return true;
}

// A file option (the last one given counts) has no parser, only its field.
struct ValueOption {
  const char *name;
  // In each row exactly one of `parse` and `path` is set; headless_args_parse tests `path` first.
  ValueParser parse;
  std::string HeadlessArgs::*path;
};

// An option with a value needs a row here and no change to the loop; --draw and --help take none
// and are matched there by hand.
const ValueOption kValueOptions[] = {
    {"--frames", parse_frames, nullptr},
    {"--pad-at", parse_pad_at, nullptr},
    {"--dump-wram", nullptr, &HeadlessArgs::dump_wram},
    {"--dump-vram", nullptr, &HeadlessArgs::dump_vram},
    {"--dump-frame", parse_dump_frame, nullptr},
    {"--widescreen", parse_widescreen, nullptr},
    {"--load", nullptr, &HeadlessArgs::load_path},
    {"--save-at", parse_save_at, nullptr},
    {"--wav", nullptr, &HeadlessArgs::wav_path},
    {"--dsp-raw", nullptr, &HeadlessArgs::dsp_raw_path},
    {"--wav-rate", parse_wav_rate, nullptr},
    {"--idle-poll", parse_idle_poll, nullptr},
};

HeadlessParse fail(std::string *error, const std::string &why) {
  *error = kPrefix + why + "\n";
  return HeadlessParse::Error;
}

// `clocks` is text to put after the frame, not a number: ("--save-at", 3, "+CLOCKS", 3) gives
// "--save-at 3+CLOCKS is past the last frame (3)".
std::string past_the_end(const char *option, long frame, const char *clocks, long frames) {
  return std::string(option) + " " + std::to_string(frame) + clocks + " is past the last frame (" +
         std::to_string(frames) + ")";
}

// The checks that need every option: nothing past the last frame, one stop
// inside any frame, one sound output.
HeadlessParse check_together(const HeadlessArgs &args, std::string *error) {
  for (const HeadlessFrameDump &d : args.dumps)
    if (d.frame > args.frames)
      return fail(error, past_the_end("--dump-frame", d.frame, "", args.frames));
  // A stop with clocks lies inside the following frame, so with --frames 3 both 3 and 2+1 are
  // allowed, and 3+1 is not.
  for (const HeadlessSavePoint &sp : args.saves)
    if (sp.frame > args.frames || (sp.frame == args.frames && sp.clocks > 0))
      return fail(error,
                  past_the_end("--save-at", sp.frame, sp.clocks > 0 ? "+CLOCKS" : "", args.frames));
  // A frame stops once: of two clock counts in one frame, both snapshots
  // would be taken at the later one.
  for (size_t i = 0; i < args.saves.size(); i++)
    for (size_t j = 0; j < i; j++) {
      // Compares each pair once. 2+10 and 2+20 clash; 2+10 twice does not, nor does 2 beside 2+10,
      // as the plain 2 is taken between frames.
      const HeadlessSavePoint &a = args.saves[i], &b = args.saves[j];
      if (a.clocks > 0 && b.clocks > 0 && a.frame == b.frame && a.clocks != b.clocks)
        return fail(error, "--save-at " + std::to_string(a.frame) +
                               "+CLOCKS is given with two clock counts; a frame stops once");
    }
  if (!args.wav_path.empty() && !args.dsp_raw_path.empty())
    return fail(error, "--wav and --dsp-raw cannot be combined");
  return HeadlessParse::Run;
}

}  // namespace

// Both outputs are reset first, so nothing from an earlier call remains. On Help or Error *args
// may hold the options read so far.
HeadlessParse headless_args_parse(int argc, const char *const *argv, HeadlessArgs *args,
                                  std::string *error) {
  *args = HeadlessArgs();
  error->clear();
  bool have_rom = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const ValueOption *option = nullptr;
    for (const ValueOption &o : kValueOptions)
      if (!strcmp(a, o.name)) option = &o;
    if (option) {
      if (i + 1 >= argc) return fail(error, std::string(a) + " needs a value");
      // The next word is the value whatever it looks like, so "--frames -1" reaches parse_frames
      // and gets that option's own message.
      const char *value = argv[++i];
      std::string why;
      if (option->path) {
        // An empty name would silently mean "not asked for".
        if (!*value) return fail(error, std::string(a) + " needs a file name");
        args->*option->path = value;
      } else if (!option->parse(value, args, &why)) {
        return fail(error, why);
      }
    } else if (!strcmp(a, "--draw")) {
      args->draw_every_frame = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      return HeadlessParse::Help;
    } else if (a[0] == '-' && a[1]) {
      *error =
          std::string(kPrefix) + "unknown option '" + terminal_escaped(a) + "'\n" + kHeadlessUsage;
      // A lone "-" fails the a[1] test above and goes on to be taken as the ROM's name.
      return HeadlessParse::Error;
    } else if (have_rom) {
      return fail(error, "more than one ROM given");
    } else if (!*a) {
      return fail(error, "the ROM's file name is empty");
    } else {
      args->rom_path = a;
      have_rom = true;
    }
  }
  if (!have_rom) {
    *error = kHeadlessUsage;
    return HeadlessParse::Error;
  }
  std::stable_sort(
      args->pads.begin(), args->pads.end(),
      [](const HeadlessPadChange &x, const HeadlessPadChange &y) { return x.frame < y.frame; });
  // Runs after the loop because --frames may come after the options it limits.
  return check_together(*args, error);
}

bool headless_args_check_outputs(const HeadlessArgs &args, std::string *error) {
  // Pointers into `args`, used only during this call. load_path is left out because it is read,
  // not written.
  std::vector<const std::string *> outputs = {&args.dump_wram, &args.dump_vram, &args.wav_path,
                                              &args.dsp_raw_path};
  for (const HeadlessFrameDump &d : args.dumps) outputs.push_back(&d.path);
  for (const HeadlessSavePoint &sp : args.saves) outputs.push_back(&sp.path);
  for (const std::string *out : outputs) {
    std::string why;
    // The first path that fails ends the check. Its reason is escaped as well because it can
    // repeat the path.
    if (!out->empty() && !rtl_output_writable(out->c_str(), &why)) {
      *error = std::string(kPrefix) + "cannot write '" + terminal_escaped(*out) +
               "': " + terminal_escaped(why) + "\n";
      return false;
    }
  }
  return true;
}
