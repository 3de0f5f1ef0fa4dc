// The command line of snes-headless, parsed and checked as a whole before the
// machine starts, so that a mistake never costs a run.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

// Seat 1's 12-bit pad word from `frame` on.
struct HeadlessPadChange {
  long frame;
  u16 mask;
};

// A snapshot written after `frame` frames, or with `clocks` > 0 inside frame
// `frame` + 1, at the first point the beam frame driver can resume from at
// least that many master clocks after the frame's start.
struct HeadlessSavePoint {
  long frame;
  long clocks;
  std::string path;
};

// The picture after `frame` frames (1..frames) as a PNG.
struct HeadlessFrameDump {
  long frame;
  std::string path;
};

// Every option of one run; an empty path means the output was not asked for.
struct HeadlessArgs {
  std::string rom_path;
  long frames = 600;
  std::vector<HeadlessPadChange> pads;  // in frame order; equal frames keep their order
  std::string dump_wram;
  std::string dump_vram;
  std::vector<HeadlessFrameDump> dumps;
  long margin = 0;  // widescreen columns on each side of drawn frames
  bool draw_every_frame = false;
  std::string load_path;
  std::vector<HeadlessSavePoint> saves;
  std::string wav_path;
  long wav_rate = 48000;
  std::string dsp_raw_path;
  bool idle_poll_auto = false;
  std::vector<u32> idle_polls;  // 24-bit instruction addresses, at most 8
};

// The longest master-clock offset of a save point inside a frame: one clock
// short of a whole frame.
constexpr long kHeadlessMaxStopClocks = 357367;

enum class HeadlessParse {
  Run,    // *args holds the run
  Help,   // --help or -h: print kHeadlessUsage and stop
  Error,  // *error holds everything to print on the standard error
};

// Parses argv[1] .. argv[argc - 1] into *args. Options are checked against
// each other (frames past the run, --wav with --dsp-raw) but no file is
// touched; headless_args_check_outputs does that.
HeadlessParse headless_args_parse(int argc, const char *const *argv, HeadlessArgs *args,
                                  std::string *error);

// Whether every output the run will write can be written, before any work is
// done for it; false with the message to print.
bool headless_args_check_outputs(const HeadlessArgs &args, std::string *error);

extern const char kHeadlessUsage[];
// What --help prints after the usage: every option explained.
extern const char kHeadlessHelp[];
