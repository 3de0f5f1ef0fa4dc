// Synthetic cartridges that keep their coprocessor busy through every frame,
// for machine tests and benchmarks. Each S-CPU program loops forever and
// counts its rounds in work RAM ($0200-$0202).
#pragma once

#include <vector>

#include "base/types.h"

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
// S-CPU: start the SA-1 at $9000 and poll I-RAM for ever, keeping what it
// reads at $0200 and a count at $0201. SA-1: a workload of 8/16-bit loads,
// stores and arithmetic, indexed, indirect and long addressing over I-RAM,
// ROM and BW-RAM, stack and calls, for ever.
std::vector<u8> sa1_busy_cart();
// S-DD1: at reset, bank-register and LoROM-window reads into $0100-$0103
// (ROM offsets $10, $100010, 0 and $100000) and a plain 256-byte DMA from
// $C2:0000 through $4804 = 1 (ROM offset $120000) into VRAM word $7000; then
// every NMI a decompressing DMA of block (count & 3), one header type each,
// into VRAM word (count & 3) * $400, counting NMIs at $0200.
std::vector<u8> sdd1_busy_cart();
// The 2,048 bytes of decompressed block k (0-3) of sdd1_busy_cart.
std::vector<u8> sdd1_busy_cart_block(int k);
