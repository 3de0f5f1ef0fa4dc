// Coverage capture as machine creation uses it.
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
