// Included by every test that builds a launcher model.
#pragma once

#include "launcher/launcher_util.h"
#include "tests/support/scratch_dir.h"

// The launcher keeps its sidecar files beside the executable. Every test
// binary sits in one folder and ctest runs their cases side by side, so each
// test process keeps them in a scratch folder of its own instead; otherwise
// one case's chosen ROM shows up in another case's fresh launcher.
inline const bool kSidecarsInScratch = [] {
  static ScratchDir dir("sidecars");
  lm_set_sidecar_dir_for_test(dir.c_str());
  return true;
}();
