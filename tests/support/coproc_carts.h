// Synthetic cartridges that keep their coprocessor busy through every frame,
// for machine tests and benchmarks. Each S-CPU program loops forever and
// counts its rounds in work RAM ($0200-$0202).
#pragma once

#include <vector>

#include "core/types.h"

// S-CPU: start a GSU job at $8800 and wait for it, over and over, keeping its
// R0 and a count in work RAM. GSU: 20,000 rounds of INC R0 and PLOT, more
// than a frame's time.
std::vector<u8> superfx_busy_cart();
// S-CPU: start the Cx4 at PB 4 and wait for it to halt, over and over. Cx4:
// count A up to $10000 (six cycles a round, more than a frame), keep it in
// general register 0 and halt.
std::vector<u8> cx4_busy_cart();
// S-CPU: hand the DSP-1 a word, wait for its answer and hand that back, over
// and over (run it with dsp1_echo_firmware).
std::vector<u8> dsp1_busy_cart();
// DSP-1 firmware that waits for a word, adds one and hands it back, as an
// 8,192-byte image (little-endian words).
std::vector<u8> dsp1_echo_firmware();
