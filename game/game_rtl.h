// The game's hook table, registered with the machine by the desktop host, and
// the hooks behind it: frames on the beam frame driver, drawing with the
// course-screen widescreen help, reset, and the game's snapshot tail.
//
// Snapshot tail after the machine body: the execution-state block, the raster
// recorder's snapshot "PPSR", then records F (field, interlace), H (last HDMA
// event), N (pending late NMI), P (PPU2 open bus and counter latches) and S
// (beam driver resume address and WAI flag), each starting with its tag.
// A snapshot taken with the frame stopped part-way (its execution state marks
// the frame open) ends with record C: tag "TWKC", then the palette stores of
// the field being recorded (ppu_rasterCgramCapture), which the drawing of the
// rest of that frame needs.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "core/game_info.h"

extern const RtlGameInfo kGameInfo;

constexpr size_t TWK_TAIL_F_SIZE = 12;
constexpr size_t TWK_TAIL_H_SIZE = 12;
constexpr size_t TWK_TAIL_N_SIZE = 16;
constexpr size_t TWK_TAIL_P_SIZE = 20;
constexpr size_t TWK_TAIL_S_SIZE = 12;
// Bytes of the tail after the execution-state block (without record C).
constexpr size_t TWK_TAIL_AFTER_EXEC_STATE = 49396;
constexpr size_t TWK_TAIL_C_HEADER_SIZE = 4;

// Identity of this game's snapshot envelope.
const char *GameSnapshotIdentity();

void GameRunOneFrame();
void GameDrawPpuFrame();
void GameSessionReset();
void GameSaveExtra(StateStream *s);
void GameLoadExtra(StateStream *s, u32 version);
void GameStateLoaded(u32 version);
bool GameSnapshotPreflight(const u8 *bytes, size_t length);

// A tail record tag: the letters T, W, K and the record's letter, T the most
// significant byte.
u32 twk_tail_tag(char letter);
// The record checks of the preflight and the tail load (each pointer at the
// start of its record).
bool twk_tail_records_valid(const u8 *f, const u8 *h, const u8 *n, const u8 *p, const u8 *s);
// Whether the beam driver may resume at this address with this WAI flag.
bool twk_resume_address_valid(u32 pc, u32 wai);
