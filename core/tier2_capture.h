// Coverage capture as machine creation and the mods runtime use it.
#pragma once

#include "core/types.h"

using Tier2EntryProbe = const char *(*)(u32 target, u8 mode);
using Tier2CheckpointHook = void (*)();

void tier2_capture_set_default_enabled(bool enabled);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id,
                                const char *program_digest, const char *mapper);
void tier2_capture_set_build_digest(const char *digest);
void Tier2CoverageReset();
// Once per frame, after the frame counter advanced.
void Tier2CoverageTick();
void Tier2CoverageWriteDefaultManifest(const char *title);

// Non-zero while coverage capture is on.
extern u8 g_tier2_capture_active;
// One interpreted-instruction cost sample: processor 0 the S-CPU, 1 the SA-1;
// mx = m << 1 | x at the instruction's entry.
void tier2_capture_cpu_instruction(u8 processor, u32 pc24, u8 mx, u8 emulation, u32 cycles);

// The capture setting: the host's exposure and configured value (config and
// launch: negative means not given), the mods runtime's selection of the
// engine's coverage feature, and the game's default. Environment overrides
// (KORVANE_TIER2_CAPTURE, else KORVANE_TIER2; KORVANE_TIER2_JOURNAL) are read
// at every evaluation.
void tier2_capture_configure(bool exposed, int config, int launch);
void tier2_capture_set_selection(bool selected);
bool tier2_capture_enabled();
bool tier2_capture_exposed();
// Where the current value came from: "default", "mod", "config",
// "environment", "journal environment" or "launch".
const char *tier2_capture_setting_source();
