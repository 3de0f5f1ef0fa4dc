// Fuzz entries for the file formats a player or a download can hand the
// programs: ROM images (header checks, identity, the machine's loader and a
// first frame), the configuration with its includes, keybinds.ini, input
// scripts, shader presets and sources, and rom.cfg. The libFuzzer programs
// and the regression test that replays their seed corpora share them.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

struct ParserFuzzTarget {
  const char *name;  // also the corpus folder under tests/fuzz/corpus
  void (*one)(const u8 *data, size_t size);
};

// Every target, in a fixed order; null when there is no such name.
extern const ParserFuzzTarget kParserFuzzTargets[];
extern const int kParserFuzzTargetCount;
const ParserFuzzTarget *twk_parser_fuzz_target(const char *name);

// Seeds that are built rather than checked in (ROM images made with the ROM
// builder) go into `dir`; false when they cannot be written.
bool twk_parser_fuzz_write_seeds(const char *name, const std::string &dir);
