// Coverage capture: for one run, where compiled code handed over to the
// interpreter and what came of it, which work-RAM routines were reached, and
// how many instructions the interpreter executed per address. Written as a
// JSON manifest (rewritten whole at checkpoints, through a temporary file) and
// a journal of JSON lines. Off unless a setting turns it on; while off every
// entry point returns at once and nothing is allocated or written.
#pragma once

#include <cstdio>

#include "base/types.h"

using Tier2EntryProbe = const char *(*)(u32 target, u8 mode);
using Tier2CheckpointHook = void (*)();

// Non-zero while coverage capture is on; read directly by the bridge core and
// the SA-1 before they sample.
extern u8 g_tier2_capture_active;

// Site kinds of a record.
constexpr u8 TIER2_KIND_INDIRECT_DISPATCH = 0;
constexpr u8 TIER2_KIND_INDIRECT_GOTO = 1;
constexpr u8 TIER2_KIND_BANK_MISS = 2;
constexpr u8 TIER2_KIND_CALL_GAP = 3;
constexpr u8 TIER2_KIND_GOTO_GAP = 4;
// Outcomes of a hand-over.
constexpr int TIER2_OUTCOME_BAIL = 0;
constexpr int TIER2_OUTCOME_COMPLETED = 1;
constexpr int TIER2_OUTCOME_OBSERVED = 2;
constexpr int TIER2_OUTCOME_YIELDED = 3;

// ---- Setting ----
// The host: after its command line (config -1) and again with the configured
// value. config and launch: 0 off, 1 on, negative not given.
void tier2_capture_configure(bool exposed, int config, int launch);
// The mods runtime's engine coverage feature.
void tier2_capture_set_selection(bool selected);
// The game's default (RtlRegisterGame).
void tier2_capture_set_default_enabled(bool enabled);
bool tier2_capture_enabled();
bool tier2_capture_exposed();
// "environment", "journal environment", "config", "mod", "default" or "launch".
const char *tier2_capture_setting_source();
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);
const char *tier2_capture_entry_reason(u32 target, u8 mode);

// ---- Identity and files ----
void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id,
                                const char *program_digest, const char *mapper);
void tier2_capture_set_build_digest(const char *digest);
bool tier2_capture_has_identity();
// Prepare the paths (once per identity) and return them; empty on failure.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);
// The journal, opened for appending on first use; null while capture is off,
// after a journal failure or when it cannot be opened.
FILE *tier2_capture_journal(const char *title);
void tier2_capture_flush();
void tier2_capture_close();
void tier2_capture_write_header(FILE *f, const char *title, bool discovery);
u64 tier2_capture_next_sequence();
bool tier2_capture_journal_failed();
u64 tier2_capture_dropped_costs();
// One interpreted-instruction cost sample: processor 0 the S-CPU, 1 the SA-1;
// mx = m << 1 | x at the instruction's entry.
void tier2_capture_cpu_instruction(u8 processor, u32 pc24, u8 mx, u8 emulation, u32 cycles);
// The S-CPU's sample; false when the sample was dropped or capture is off.
bool tier2_capture_instruction(u32 pc24, u8 mx, u8 emulation, u32 cycles);
void tier2_capture_write_costs(FILE *f);
bool tier2_capture_write_cost_checkpoint(const char *title);
void tier2_capture_append_discovery(const char *title, u32 site, u32 target, const char *mode,
                                    const char *kind, int length, int first_frame);

// ---- Recording (tier dispatch and bridge core) ----
// mode = e << 2 | m << 1 | x. Record index, or -1 when nothing was recorded.
int tier2_discover(u32 site, u32 target, u8 mode, u8 kind, bool at_dispatch);
void tier2_record(u32 site, u32 target, u8 mode, u8 kind, int outcome);
// An interpreted call or indirect jump to a target without compiled code.
void tier2_observe_gap(u32 site, u32 target, u8 mode, u8 kind);
void tier2_journal_row(int record);
void ram_routine_note(u32 target, u32 caller, u8 mode);
// The bridge calls this after every 16,384th instruction it interprets while
// capture is on: the wall-clock flush and checkpoint rule.
void tier2_capture_checkpoint_clock();

// Once per frame, after the frame counter advanced.
void Tier2CoverageTick();
// Machine creation, before the new identity is set.
void Tier2CoverageReset();
bool Tier2CoverageWriteManifest(const char *path, const char *title);
void Tier2CoverageWriteDefaultManifest(const char *title);
// The "tier2_coverage" member of a crash report.
void Tier2CoverageDumpJson(FILE *f);
void interp_tier2_stats(int *count, u64 *completed_total, u64 *bail_total);

// Test access: forget the setting, the identity, the paths and everything recorded.
void tier2_capture_reset_for_test();
