// Widescreen settings: margins, HUD, hints, per-layer margin policies,
// capture surfaces, and the per-sprite side history.
#include "ppu/ppu_widescreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu_render.h"

namespace {

// Both margin setters end with this reset, so layer policies have to be set after the margins or
// they are lost. HUD lines, OAM bands, hints, layer_mask, bg3_widen_line and the capture state are
// left as they were.
void per_frame_reset(Ppu *ppu) {
  ppu->clamp_mask = ppu->mirror_mask = ppu->repeat_mask = 0;
  memset(ppu->clamp_band_start, 0, sizeof(ppu->clamp_band_start));
  memset(ppu->clamp_band_end, 0, sizeof(ppu->clamp_band_end));
  memset(ppu->repeat_band_start, 0, sizeof(ppu->repeat_band_start));
  memset(ppu->repeat_band_end, 0, sizeof(ppu->repeat_band_end));
  memset(ppu->stretch_band_start, 0, sizeof(ppu->stretch_band_start));
  memset(ppu->stretch_band_end, 0, sizeof(ppu->stretch_band_end));
  memset(ppu->anchor_band_start, 0, sizeof(ppu->anchor_band_start));
  memset(ppu->anchor_band_end, 0, sizeof(ppu->anchor_band_end));
  memset(ppu->anchor_band_a, 0, sizeof(ppu->anchor_band_a));
  memset(ppu->anchor_band_b, 0, sizeof(ppu->anchor_band_b));
  memset(ppu->margin_gap_a, 0, sizeof(ppu->margin_gap_a));
  memset(ppu->margin_gap_b, 0, sizeof(ppu->margin_gap_b));
  memset(ppu->world_mirror_start, 0, sizeof(ppu->world_mirror_start));
  memset(ppu->world_mirror_end, 0, sizeof(ppu->world_mirror_end));
  memset(ppu->world_mirror_x0, 0, sizeof(ppu->world_mirror_x0));
  memset(ppu->world_mirror_x1, 0, sizeof(ppu->world_mirror_x1));
  memset(ppu->elastic_start, 0, sizeof(ppu->elastic_start));
  memset(ppu->elastic_end, 0, sizeof(ppu->elastic_end));
  memset(ppu->elastic_count, 0, sizeof(ppu->elastic_count));
  memset(ppu->elastic_segments, 0, sizeof(ppu->elastic_segments));
  memset(ppu->viewport_inset_a, 0, sizeof(ppu->viewport_inset_a));
  memset(ppu->viewport_inset_b, 0, sizeof(ppu->viewport_inset_b));
  ppu->window_expand = 0;
  ppu->window_expand_mode = 0;
}

// A null source switches the hints off, which is not the same as an empty set: with right hints on
// and no bits set, ppu_sprite_x wraps every X above 255 to the left.
void set_hints(u8 *on, u8 *bits, const u64 *src) {
  if (!src) {
    *on = 0;
    memset(bits, 0, 16);
    return;
  }
  *on = 1;
  // Splits two 64-bit words into bytes, lowest first, so that bit n stays sprite n for in_set.
  // Sprite 70 is bit 6 of src[1] and lands in bits[8], bit 6.
  for (int i = 0; i < 16; i++) bits[i] = (u8)(src[i >> 3] >> ((i & 7) * 8));
}

void set_band(u8 *start, u8 *end, Ppu *ppu, u32 layer, u8 s, u8 e) {
  if (!ppu || layer > 3) return;
  start[layer] = s;
  end[layer] = e;
}

// Slot and layer are not checked here; callers must have done so.
void clear_elastic(Ppu *ppu, u32 slot, u32 layer) {
  ppu->elastic_start[slot][layer] = 0;
  ppu->elastic_end[slot][layer] = 0;
  ppu->elastic_count[slot][layer] = 0;
  memset(ppu->elastic_segments[slot][layer], 0, sizeof(ppu->elastic_segments[slot][layer]));
}

}  // namespace

void PpuSetExtraSpace(Ppu *ppu, u16 space) {
  // extra_space is also the ceiling that PpuSetExtraSideSpace clamps each side to later.
  const u16 s = std::min<u16>(space, PPU_EXTRA_MAX);
  ppu->extra_left = ppu->extra_right = ppu->extra_space = s;
  per_frame_reset(ppu);
}

// Reserves the space but leaves both sides closed until PpuSetExtraSideSpace opens them.
void PpuSetExtraSpaceCentered(Ppu *ppu, u16 space) {
  ppu->extra_space = std::min<u16>(space, PPU_EXTRA_MAX);
  ppu->extra_left = ppu->extra_right = 0;
  per_frame_reset(ppu);
}

// Needs extra_space set first, and keeps the layer policies. With extra_space 64, a left of 80
// becomes 64 and a right of -5 becomes 0.
void PpuSetExtraSideSpace(Ppu *ppu, i32 left, i32 right, i32 side_margin) {
  ppu->extra_left = (u16)std::clamp<i32>(left, 0, ppu->extra_space);
  ppu->extra_right = (u16)std::clamp<i32>(right, 0, ppu->extra_space);
  ppu->obj_side_margin = (u8)std::clamp<i32>(side_margin, 0, 16);
}

// The environment is read once, on the first call. Unset or empty gives -1, while text that is not
// a number gives 0 through atoi.
i32 PpuWsExtraOverride() {
  static const i32 value = [] {
    const char *v = getenv("KORVANE_WS_EXTRA");
    if (!v || !*v) return -1;
    return std::min(atoi(v), PPU_EXTRA_MAX);
  }();
  return value;
}

void PpuSetWidescreenHudSplit(Ppu *ppu, u8 line, u8 left_x, u8 right_x) {
  // Without 0 < left_x < right_x the line becomes 0, which turns off the HUD handling in hud_band.
  // Only seven bits of the line are kept, since bit 7 of hud_split holds the always-visible flag.
  const u8 d = (left_x != 0 && left_x < right_x) ? (u8)(line & 0x7F) : 0;
  ppu->hud_obj_line = d;
  ppu->hud_left_x = left_x;
  ppu->hud_right_x = right_x;
  ppu->hud_split = (u8)((ppu->hud_split & 0x80) | d);
}

// With the flag set, HUD sprites are placed by extra_space instead of the current side margins, so
// they keep to the outer edges when the sides are narrowed.
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on) {
  ppu->hud_split = (u8)((ppu->hud_split & 0x7F) | (on ? 0x80 : 0));
}

// Writes the same three fields as PpuSetWidescreenHudSplit, so the later call wins, but takes all
// eight bits of the line and leaves hud_split alone.
void PpuSetWsHudOamBand(Ppu *ppu, u8 line, u8 left_x, u8 right_x) {
  ppu->hud_left_x = left_x;
  ppu->hud_right_x = right_x;
  ppu->hud_obj_line = (left_x != 0 && left_x < right_x) ? line : 0;
}

// Shares band 1 with PpuSetWsHudOamShiftRange; a count of 0 switches that band off.
void PpuSetWsHudOamShift(Ppu *ppu, u8 n) {
  ppu->oam_band1_first = 0;
  ppu->oam_band1_count = std::min<u8>(n, 128);
}

// Trims the band to the 128 sprites: first 120 with count 20 keeps 8. A first of 128 or more, or a
// zero count, empties it.
static void set_oam_band(u8 *first, u8 *count, u8 f, u8 c) {
  if (f >= 128 || c == 0) {
    *first = *count = 0;
    return;
  }
  *first = f;
  *count = (u8)std::min<int>(c, 128 - f);
}

void PpuSetWsHudOamShiftRange(Ppu *ppu, u8 first, u8 count) {
  set_oam_band(&ppu->oam_band1_first, &ppu->oam_band1_count, first, count);
}

void PpuSetWsHudOamShiftRange2(Ppu *ppu, u8 first, u8 count) {
  set_oam_band(&ppu->oam_band2_first, &ppu->oam_band2_count, first, count);
}

void PpuSetWidescreenBg3Widen(Ppu *ppu, u8 line) {
  ppu->bg3_widen_line = line;
}

// While on, a sprite lying wholly in the left margin is listed only if it has its bit here or the
// side history still holds it; HUD sprites at X >= hud_left_x skip the test.
void PpuWsSetOamLeftHints(Ppu *ppu, const u64 *bits) {
  set_hints(&ppu->left_hints_on, ppu->left_hints, bits);
}

// While on, a sprite without its bit has any X above 255 read as negative, so 300 becomes -212.
void PpuWsSetOamRightHints(Ppu *ppu, const u64 *bits) {
  set_hints(&ppu->right_hints_on, ppu->right_hints, bits);
}

// Also switches the history on. With all holds at zero, only the left hints vouch for a sprite
// until later updates see it move.
void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (!ppu) return;
  ppu->oam_history_on = 1;
  ppu->history_line = -1;
  memset(ppu->history_x, 0, sizeof(ppu->history_x));
  memset(ppu->history_sig, 0, sizeof(ppu->history_sig));
  memset(ppu->history_seen, 0, sizeof(ppu->history_seen));
  memset(ppu->history_hold, 0, sizeof(ppu->history_hold));
}

void PpuSetWidescreenLayerMask(Ppu *ppu, u8 mask) {
  ppu->layer_mask = mask & 0xF;
}
void PpuSetWidescreenLayerClamp(Ppu *ppu, u8 mask) {
  ppu->clamp_mask = mask;
}
void PpuSetWidescreenLayerMirror(Ppu *ppu, u8 mask) {
  ppu->mirror_mask = mask;
}
void PpuSetWidescreenLayerRepeat(Ppu *ppu, u8 mask) {
  ppu->repeat_mask = mask;
}

void PpuSetWidescreenLayerClampBand(Ppu *ppu, u32 layer, u8 start, u8 end) {
  set_band(ppu->clamp_band_start, ppu->clamp_band_end, ppu, layer, start, end);
}
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, u32 layer, u8 start, u8 end) {
  set_band(ppu->repeat_band_start, ppu->repeat_band_end, ppu, layer, start, end);
}
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, u32 layer, u8 start, u8 end) {
  set_band(ppu->stretch_band_start, ppu->stretch_band_end, ppu, layer, start, end);
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end, u8 a,
                                         u8 b) {
  if (slot > 1 || layer > 3) return;
  // Bad arguments store zeros, so they remove the slot's previous band instead of leaving it in
  // force.
  const bool valid = a != 0 && a < b && start < end;
  ppu->anchor_band_start[slot][layer] = valid ? start : 0;
  ppu->anchor_band_end[slot][layer] = valid ? end : 0;
  ppu->anchor_band_a[slot][layer] = valid ? a : 0;
  ppu->anchor_band_b[slot][layer] = valid ? b : 0;
}

void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, u32 layer, u8 start, u8 end, u8 a, u8 b) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, start, end, a, b);
}

void PpuSetWidescreenLayerMarginGap(Ppu *ppu, u32 layer, u8 a, u8 b) {
  if (layer > 3) return;
  ppu->margin_gap_a[layer] = a;
  ppu->margin_gap_b[layer] = b;
}

void PpuSetWidescreenLayerViewportInset(Ppu *ppu, u32 layer, u8 a, u8 b) {
  if (layer > 3) return;
  ppu->viewport_inset_a[layer] = a;
  ppu->viewport_inset_b[layer] = b;
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                              u16 x0, u16 x1) {
  if (slot > 1 || layer > 3) return;
  const bool valid = start < end && x0 < x1;
  ppu->world_mirror_start[slot][layer] = valid ? start : 0;
  ppu->world_mirror_end[slot][layer] = valid ? end : 0;
  ppu->world_mirror_x0[slot][layer] = valid ? x0 : 0;
  ppu->world_mirror_x1[slot][layer] = valid ? x1 : 0;
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, u32 layer, u8 start, u8 end, u16 x0, u16 x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, start, end, x0, x1);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                          const PpuElasticSegment *segments, u8 count) {
  if (slot > 5 || layer > 3) return;
  bool valid = count >= 1 && count <= 8 && segments && start < end;
  for (int i = 0; valid && i < count; i++) {
    const PpuElasticSegment &g = segments[i];
    // Source spans must lie within 0..256, and destination spans must be non-empty and in
    // ascending order. Gaps between them are accepted, overlaps are not.
    valid = g.src_x0 < g.src_x1 && g.src_x0 >= 0 && g.src_x1 <= 256 && g.dst_x0 < g.dst_x1 &&
            (i == 0 || g.dst_x0 >= segments[i - 1].dst_x1);
  }
  // Cleared before the validity check acts, so a rejected list also removes the old band.
  clear_elastic(ppu, slot, layer);
  if (!valid) return;
  ppu->elastic_start[slot][layer] = start;
  ppu->elastic_end[slot][layer] = end;
  ppu->elastic_count[slot][layer] = count;
  // The segments are copied, which lets the split-band setter pass a local array.
  memcpy(ppu->elastic_segments[slot][layer], segments, sizeof(PpuElasticSegment) * count);
}

void PpuSetWidescreenLayerElasticBand(Ppu *ppu, u32 layer, u8 start, u8 end,
                                      const PpuElasticSegment *segments, u8 count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, start, end, segments, count);
}

bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, u32 slot, u32 layer, u8 start, u8 end,
                                               u16 l, u16 m, u16 o, u16 t) {
  if (slot > 5 || layer > 3) return false;
  // The margins are baked into the segments now, so a later PpuSetExtraSideSpace call does not
  // move them; set the band again after it.
  const i16 el = (i16)ppu->extra_left, er = (i16)ppu->extra_right;
  PpuElasticSegment seg[5];
  int n = 0;
  // Both stretch spans are empty or reversed: one segment maps the picture onto itself.
  if (l >= m && o >= t) {
    seg[n++] = {0, 256, 0, 256};
  } else if (!(l < m && m <= o && o < t && t <= 256)) {
    clear_elastic(ppu, slot, layer);
    return false;
  } else {
    // With margins of 48 and l, m, o, t of 16, 100, 156, 240: 0..16 moves to -48..-32, 16..100
    // stretches to -32..100, 100..156 stays, 156..240 stretches to 156..288 and 240..256 moves to
    // 288..304. Empty pieces are left out because the slot setter would reject the whole list.
    const i16 L = (i16)l, M = (i16)m, O = (i16)o, T = (i16)t;
    if (l > 0) seg[n++] = {0, L, (i16)-el, (i16)(L - el)};
    seg[n++] = {L, M, (i16)(L - el), M};
    if (m < o) seg[n++] = {M, O, M, O};
    seg[n++] = {O, T, O, (i16)(T + er)};
    if (t != 256) seg[n++] = {T, 256, (i16)(T + er), (i16)(256 + er)};
  }
  PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, start, end, seg, (u8)n);
  // If the setter refused the band, as for start >= end, the count is 0 and this returns false.
  return ppu->elastic_count[slot][layer] == n;
}

void PpuSetWidescreenWindowExpansion(Ppu *ppu, u8 mask, u8 mode) {
  ppu->window_expand = mask & 0x3F;
  ppu->window_expand_mode = mode & 3;
}

u8 PpuSetMode2LayerCapture(Ppu *ppu, u32 layer) {
  // Stored as layer + 1 so that 0 can mean off; a layer above 1 switches the capture off.
  ppu->mode2_capture = layer <= 1 ? (u8)(layer + 1) : 0;
  return ppu->mode2_capture;
}

const u8 *PpuGetMode2LayerCapture(const Ppu *ppu) {
  return ppu->mode2_capture ? ppu->mode2_capture_pixels : nullptr;
}

const u8 *PpuGetMode2Bg1Palette(const Ppu *ppu) {
  return ppu->mode2_capture_bg1;
}

bool PpuBindOverlaySurface(Ppu *ppu, u32 index, u32 *pixels, u64 pitch) {
  if (index > 4) return false;
  // Unbinding also drops the slot's capture rectangle.
  if (!pixels) {
    ppu->overlay_pixels[index] = nullptr;
    ppu->overlay_pitch[index] = 0;
    ppu->overlay_capture[index] = PpuOverlayCapture{};
    return true;
  }
  // Pitch is in bytes: 256 to 800 four-byte pixels. A refusal keeps the earlier binding.
  if (pitch % 4 != 0 || pitch < 1024 || pitch > 3200) return false;
  ppu->overlay_pixels[index] = pixels;
  ppu->overlay_pitch[index] = (u32)pitch;
  return true;
}

bool PpuSetOverlayCapture(Ppu *ppu, u32 index, i32 x, i32 y, i32 w, i32 h, bool exclusive) {
  if (w <= 0 || h <= 0 || index > 4) return false;
  // Widened to 64 bits so x + w cannot overflow. An x of -300 with w 100 is cut to -272..-200.
  const i64 x0 = std::max<i64>(x, -272), x1 = std::min<i64>((i64)x + w, 528);
  const i64 y0 = std::max<i64>(y, 0), y1 = std::min<i64>((i64)y + h, 240);
  if (x0 >= x1 || y0 >= y1) return false;
  PpuOverlayCapture &c = ppu->overlay_capture[index];
  c.x0 = (i16)x0;
  c.x1 = (i16)x1;
  c.y0 = (i16)y0;
  c.y1 = (i16)y1;
  c.exclusive = exclusive ? 1 : 0;
  c.oam_first = 0;
  // Slot 4 starts with all 128 sprites, so PpuSetOverlayOamRange must follow this call, not
  // precede it.
  c.oam_count = index == 4 ? 128 : 0;
  return true;
}

bool PpuSetOverlayOamRange(Ppu *ppu, u8 first, u8 count) {
  PpuOverlayCapture &c = ppu->overlay_capture[4];
  if (first >= 128 || count == 0 || count > 128 - first) return false;
  if (!(c.x0 < c.x1 && c.y0 < c.y1)) return false;
  c.oam_first = first;
  c.oam_count = count;
  return true;
}

void PpuClearOverlayCaptures(Ppu *ppu) {
  for (auto &c : ppu->overlay_capture) c = PpuOverlayCapture{};
}

void PpuClearOverlayBindings(Ppu *ppu) {
  for (int i = 0; i < 5; i++) {
    ppu->overlay_pixels[i] = nullptr;
    ppu->overlay_pitch[i] = 0;
  }
  PpuClearOverlayCaptures(ppu);
}

bool PpuBindMode7HdSurface(Ppu *ppu, u32 *pixels, u64 size, u64 pitch, u32 width, u32 height,
                           u32 scale) {
  if (!ppu) return false;
  if (!pixels) {
    ppu->m7hd_pixels = nullptr;
    ppu->m7hd_pitch = 0;
    ppu->m7hd_width = ppu->m7hd_height = ppu->m7hd_scale = 0;
    return true;
  }
  if (width % 2 != 0 || width < 256 || width > 800 || height < 1 || height > 240 || scale < 1 ||
      scale > 4 || ((uintptr_t)pixels % 4) != 0 || pitch % 4 != 0 || pitch < (u64)width * scale * 4)
    return false;
  // The product is taken in 128 bits so a huge pitch cannot wrap past the size test. Height 224,
  // scale 2 and pitch 2048 need 917504 bytes.
  const unsigned __int128 total = (unsigned __int128)height * scale * pitch;
  if (total > size) return false;
  ppu->m7hd_pixels = pixels;
  ppu->m7hd_pitch = pitch;
  ppu->m7hd_width = width;
  ppu->m7hd_height = height;
  ppu->m7hd_scale = scale;
  return true;
}

void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancer enhancer, void *context) {
  ppu->line_enhancer = enhancer;
  ppu->line_enhancer_context = enhancer ? context : nullptr;
}

void ppu_update_sprite_history(Ppu *ppu) {
  for (int i = 0; i < 128; i++) {
    const int x = ppu_sprite_x(ppu, i);
    const u32 size_bit = (ppu->oam_high_table[i >> 2] >> (2 * (i & 3) + 1)) & 1;
    // Packs the size bit, the second OAM word and Y; a change in any of them counts as a different
    // sprite and ends the hold.
    const u32 sig = size_bit << 24 | (u32)ppu->oam[2 * i + 1] << 8 | (ppu->oam[2 * i] >> 8);
    const bool seen = (ppu->history_seen[i >> 3] >> (i & 7)) & 1;
    if (seen && sig == ppu->history_sig[i]) {
      const int d = std::abs(x - ppu->history_x[i]);
      // A step of 1 to 31 pixels renews the hold at 4. Standing still or jumping farther wears it
      // down by one per call, so a second call in the same frame would shorten it.
      if (d >= 1 && d <= 31)
        ppu->history_hold[i] = 4;
      else if (ppu->history_hold[i] != 0)
        ppu->history_hold[i]--;
    } else {
      ppu->history_hold[i] = 0;
      ppu->history_seen[i >> 3] |= (u8)(1u << (i & 7));
    }
    ppu->history_x[i] = (i16)x;
    ppu->history_sig[i] = sig;
  }
}
