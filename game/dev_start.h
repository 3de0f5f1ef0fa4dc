// Developer start options: start a chosen hole of the game directly. The
// options are taken out of the command line before the host parses it.
#pragma once

#include "base/types.h"

struct CpuState;

struct TwkDevSelection {
  u32 course_code;
  u32 hole_index;
  u32 map_slot;
  u32 selected;
  u32 raw_map;
  u32 two_players;
  u32 extra;
};

// 1 after printing the help, -1 after an invalid selection, else 0; removes
// every developer option (and the value of --dev-hole) from the vector.
int TwkDevParseArgs(int *argc, char **argv);
// Registers the start hooks when a selection was made (the game's first frame).
void TwkDevInitialize();
// The start hooks: an interpreter pre-opcode hook at each hook site.
void Observe(CpuState *cpu, u32 pc);
void TwkDevReset();
void TwkDevStateLoaded();
const TwkDevSelection *TwkDevGetSelection();
bool TwkDevPending();

extern const char kTwkDevHelp[];
