// Margin tiles: the game's tile provider, and the accessors of the world
// shadow (a world-sized tilemap copy that no part of this program starts, so
// its slots stay inactive and every lookup answers the default entry).
#pragma once

#include "core/types.h"

// (layer 0-2, screen x of the tile's first column, tilemap y, horizontal scroll,
//  default tilemap entry, context) -> tilemap entry to draw.
using WsShadowTileProvider = u16 (*)(u32 layer, i32 x, i32 y, u16 hscroll, u16 default_entry,
                                     void *context);

int WsShadowSetTileProvider(u32 layer_mask, WsShadowTileProvider provider, void *context);
bool WsShadowHasTileProvider(u32 layer);
u16 WsShadowResolveTile8x8(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry);
int WsShadowReset();
void WsShadowOnVramWrite(u16 word_address, u16 word);
u16 WsShadowTile(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry);

int WsShadowLayerActive(u32 slot);
i32 WsShadowWorldX(u32 slot);
i32 WsShadowWorldY(u32 slot);
i32 WsShadowPresentWorldY(u32 slot);
i32 WsShadowScrollX(u32 slot);
i32 WsShadowScrollY(u32 slot);
void WsShadowGetMarginStats(u32 slot, u64 out[12]);
