// Widescreen settings of the picture unit, the sprite side history and the
// host-drawn objects.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "ppu/ppu.h"

// Margins.
void PpuSetExtraSpace(Ppu *ppu, u16 space);
void PpuSetExtraSpaceCentered(Ppu *ppu, u16 space);
void PpuSetExtraSideSpace(Ppu *ppu, i32 left, i32 right, i32 side_margin);
i32 PpuWsExtraOverride();

// HUD and sprites.
void PpuSetWidescreenHudSplit(Ppu *ppu, u8 line, u8 left_x, u8 right_x);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on);
void PpuSetWsHudOamBand(Ppu *ppu, u8 line, u8 left_x, u8 right_x);
void PpuSetWsHudOamShift(Ppu *ppu, u8 n);
void PpuSetWsHudOamShiftRange(Ppu *ppu, u8 first, u8 count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, u8 first, u8 count);
void PpuSetWidescreenBg3Widen(Ppu *ppu, u8 line);
void PpuWsSetOamLeftHints(Ppu *ppu, const u64 *bits);
void PpuWsSetOamRightHints(Ppu *ppu, const u64 *bits);
void PpuResetWidescreenOamHistory(Ppu *ppu);

// Per-layer policies.
void PpuSetWidescreenLayerMask(Ppu *ppu, u8 mask);
void PpuSetWidescreenLayerClamp(Ppu *ppu, u8 mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, u8 mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, u8 mask);
void PpuSetWidescreenLayerClampBand(Ppu *ppu, u32 layer, u8 start, u8 end);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, u32 layer, u8 start, u8 end);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, u32 layer, u8 start, u8 end);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, u32 layer, u8 start, u8 end, u8 a, u8 b);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end, u8 a,
                                         u8 b);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, u32 layer, u8 a, u8 b);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, u32 layer, u8 a, u8 b);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, u32 layer, u8 start, u8 end, u16 x0, u16 x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                              u16 x0, u16 x1);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, u32 layer, u8 start, u8 end,
                                      const PpuElasticSegment *segments, u8 count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                          const PpuElasticSegment *segments, u8 count);
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                               u16 l, u16 m, u16 o, u16 t);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, u8 mask, u8 mode);

// Captures and surfaces.
u8 PpuSetMode2LayerCapture(Ppu *ppu, u32 layer);
const u8 *PpuGetMode2LayerCapture(const Ppu *ppu);
const u8 *PpuGetMode2Bg1Palette(const Ppu *ppu);
bool PpuBindOverlaySurface(Ppu *ppu, u32 index, u32 *pixels, u64 pitch);
bool PpuSetOverlayCapture(Ppu *ppu, u32 index, i32 x, i32 y, i32 w, i32 h, bool exclusive);
bool PpuSetOverlayOamRange(Ppu *ppu, u8 first, u8 count);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);
bool PpuBindMode7HdSurface(Ppu *ppu, u32 *pixels, u64 size, u64 pitch, u32 width, u32 height,
                           u32 scale);
// Renders (mode 7) or copies (anything else) the bound high-resolution
// surface's rows of one screen line; the line job calls it last on every
// drawn line while a surface is bound. Surface row (line - 1) x scale + s,
// screen column x at surface columns scale x (x + extra_space) onwards.
void PpuDrawMode7HdLine(Ppu *ppu, int line);
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancer enhancer, void *context);

// Sprite side history, run by the line job once per frame.
void ppu_update_sprite_history(Ppu *ppu);

// Host-drawn objects.
int PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *list, size_t count);
void PpuSetExtraObjectProvider(Ppu *ppu, PpuExtraObjectProvider provider, void *context);
void PpuSetExtraObjectMargins(Ppu *ppu, u8 flag);
bool PpuComposeExtraObjects(const PpuExtraObject *list, size_t count, i32 line, i64 origin_x,
                            i64 width, u32 rotation_base, u16 *obj_line, u16 *color_line,
                            u64 *key_line);
