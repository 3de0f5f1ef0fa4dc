// Margin tiles for layers drawn into the widescreen margins, where video
// memory usually does not hold what the game world shows: the console keeps
// only the tiles around the native screen.
//
// Two sources: the game layer's tile provider (asked for tiles lying wholly
// outside the native screen), and the world shadow, which for BG1 and BG2
// copies every tilemap write into a world-sized map (4,096 x 512 tiles per
// slot) so that tiles the game wrote earlier can be shown again in a margin.
// A slot captures and answers only while active; WsShadowSetWorld (or
// WsShadowSetPeriodicFold) requests it and the per-frame step WsShadowFrame
// activates it.
#pragma once

#include "base/types.h"

struct Ppu;

constexpr u32 WS_SHADOW_COLS = 4096;
constexpr u32 WS_SHADOW_ROWS = 512;

// (layer 0-2, screen x of the tile's first column, tilemap y, horizontal scroll,
//  default tilemap entry, context) -> tilemap entry to draw.
using WsShadowTileProvider = u16 (*)(u32 layer, i32 x, i32 y, u16 hscroll, u16 default_entry,
                                     void *context);

// Tile provider (mask bits 0-2 for BG1-BG3; cut to 3 bits, 0 without provider).
int WsShadowSetTileProvider(u32 layer_mask, WsShadowTileProvider provider, void *context);
bool WsShadowHasTileProvider(u32 layer);
// Entry for the 8-pixel tile column starting at screen x on tilemap row y;
// hint is the VRAM word address of the live tilemap entry.
u16 WsShadowResolveTile8x8(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry);
// Removes the provider and empties both slots (their memory is kept).
int WsShadowReset();
// Every VRAM word written; captured by active slots whose tilemap it hits.
void WsShadowOnVramWrite(u16 word_address, u16 word);
// World-shadow lookup for BG1 and BG2 (layers 0-1; others get the default).
u16 WsShadowTile(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry);

int WsShadowLayerActive(u32 slot);
i32 WsShadowWorldX(u32 slot);
i32 WsShadowWorldY(u32 slot);
i32 WsShadowPresentWorldY(u32 slot);
i32 WsShadowScrollX(u32 slot);
i32 WsShadowScrollY(u32 slot);
// Counters per slot: map hits, map misses, fold answers, blank-tile answers,
// default answers (each left margin, then right margin: indices 0-9), then
// new prefills (10) and prefill overwrites (11).
void WsShadowGetMarginStats(u32 slot, u64 out[12]);

// World-shadow setters (slot 0 serves BG1, slot 1 BG2; other slots are ignored).
// World position: pixels of the native screen's left and top edge.
void WsShadowSetWorld(u32 slot, i32 x, i32 y);
void WsShadowSetPeriodicFold(u32 slot);
void WsShadowSetScroll(u32 slot, i32 x, i32 y);
// Entry answered for absent margin tiles (entries above 0xFFFF: none).
void WsShadowSetBlankTile(u32 slot, u32 entry);
void WsShadowSetRetainHistory(u32 slot, u8 on);
void WsShadowSetCaptureCols(u32 slot, i32 cols);
void WsShadowSetRejectEastEcho(u32 slot, u8 on);
void WsShadowSetWestKeep(u32 slot, i32 cols);
void WsShadowSetEastKeep(u32 slot, i32 cols);
void WsShadowSetRespectGameWrites(u32 slot, i32 frames);
void WsShadowPrefillTile(u32 slot, u32 col, u32 row, u16 entry);
void WsShadowForceTile(u32 slot, u32 col, u32 row, u16 entry);
void WsShadowForceWestViewportTile(u32 slot, u32 col, u32 row, u16 entry);
void WsShadowPrefillWestViewportTile(u32 slot, u32 col, u32 row, u16 entry);
void WsShadowInvalidateTile(u32 slot, u32 col, u32 row);
// 1 and the entry when known, else 0.
int WsShadowLookupWorldTile(u32 slot, u32 col, u32 row, u16 *out);
// 1 known, 2 known and still a prefill, 0 absent.
int WsShadowDebugCell(u32 slot, u32 col, u32 row, u16 *out);
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();
// The per-frame step: activates requested slots, follows the layers'
// tilemap base and tile size, captures the live tilemap around the view into
// the world map and corrects the world's vertical position from the live
// tilemap.
void WsShadowFrame(const Ppu *ppu);
