// Margin tile provider and the (inactive) world shadow.
#include "ppu/ws_shadow.h"

#include <cstring>

namespace {

WsShadowTileProvider s_tileProvider;
void *s_tileProviderContext;
u8 s_tileProviderMask;

// World-shadow slot state. Only the frame step activates a slot and nothing in
// this program runs it, so the slots carry no map.
struct WsShadowLayer {
  u8 requested;
  u8 active;
  u8 periodic_fold;
  i32 world_x, world_y;
  i32 scroll_x, scroll_y;
  u8 retain_history;
};
WsShadowLayer s_layers[2];
u64 s_marginStats[2][12];

}  // namespace

int WsShadowSetTileProvider(u32 layer_mask, WsShadowTileProvider provider, void *context) {
  s_tileProvider = provider;
  s_tileProviderContext = provider ? context : nullptr;
  s_tileProviderMask = provider ? (u8)(layer_mask & 7) : 0;
  return 0;
}

bool WsShadowHasTileProvider(u32 layer) {
  return layer <= 2 && s_tileProvider && (s_tileProviderMask >> layer & 1);
}

u16 WsShadowResolveTile8x8(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry) {
  if (layer > 2) return default_entry;
  if (WsShadowHasTileProvider(layer)) {
    // Only tiles wholly left of column 0 or starting right of column 255.
    if (x <= 255 && x - ((x + hscroll) & 7) + 8 > 0) return default_entry;
    return s_tileProvider(layer, x, y, hscroll, default_entry, s_tileProviderContext);
  }
  if (layer == 2) return default_entry;
  return WsShadowTile(layer, x, y, hscroll, hint, default_entry);
}

u16 WsShadowTile(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry) {
  // No slot is ever active: every lookup answers the default.
  return default_entry;
}

int WsShadowReset() {
  WsShadowSetTileProvider(0, nullptr, nullptr);
  memset(s_layers, 0, sizeof(s_layers));
  return 0;
}

void WsShadowOnVramWrite(u16 word_address, u16 word) {
  // Captures only into active slots; none is active.
}

int WsShadowLayerActive(u32 slot) {
  return slot < 2 ? s_layers[slot].active : 0;
}
i32 WsShadowWorldX(u32 slot) {
  return slot < 2 ? s_layers[slot].world_x : 0;
}
i32 WsShadowWorldY(u32 slot) {
  return slot < 2 ? s_layers[slot].world_y : 0;
}
i32 WsShadowPresentWorldY(u32 slot) {
  if (slot >= 2) return 0;
  return s_layers[slot].retain_history ? s_layers[slot].scroll_y : s_layers[slot].world_y;
}
i32 WsShadowScrollX(u32 slot) {
  return slot < 2 ? s_layers[slot].scroll_x : 0;
}
i32 WsShadowScrollY(u32 slot) {
  return slot < 2 ? s_layers[slot].scroll_y : 0;
}

void WsShadowGetMarginStats(u32 slot, u64 out[12]) {
  if (!out) return;
  if (slot < 2)
    memcpy(out, s_marginStats[slot], sizeof(s_marginStats[slot]));
  else
    memset(out, 0, sizeof(u64) * 12);
}
