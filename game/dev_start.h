// Developer start options: start a chosen hole of the game directly. The
// options are taken out of the command line before the host parses it.
#pragma once

#include "core/types.h"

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
void TwkDevReset();
void TwkDevStateLoaded();
const TwkDevSelection *TwkDevGetSelection();
bool TwkDevPending();

extern const char kTwkDevHelp[];
