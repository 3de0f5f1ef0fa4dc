// Host-drawn objects: direct-colour pictures layered among the sprites.
#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"

// Keeps a host-supplied list of pictures on the Ppu and merges them into one line of the sprite
// buffer. The list is held by pointer, not copied, so it must outlive the lines drawn from it;
// installing a provider empties it. Composition writes a sprite entry, a colour and a sort key
// together wherever a picture's key is lower than the one already in that column.
int PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *list, size_t count) {
  ppu->extra_objects = list;
  ppu->extra_object_count = list ? count : 0;
  return 0;
}

void PpuSetExtraObjectProvider(Ppu *ppu, PpuExtraObjectProvider provider, void *context) {
  ppu->extra_object_provider = provider;
  ppu->extra_object_context = context;
  ppu->extra_object_margins = 0;
  ppu->extra_objects = nullptr;
  ppu->extra_object_count = 0;
}

void PpuSetExtraObjectMargins(Ppu *ppu, u8 flag) {
  ppu->extra_object_margins = flag;
}

bool PpuComposeExtraObjects(const PpuExtraObject *list, size_t count, i32 line, i64 origin_x,
                            i64 width, u32 rotation_base, u16 *obj_line, u16 *color_line,
                            u64 *key_line) {
  if (!list) return false;
  bool wrote = false;
  for (size_t n = 0; n < count; n++) {
    const PpuExtraObject &o = list[n];
    if (!o.pixels || o.key == 0 || o.priority > 3 || o.level < 0 || o.stride < o.width ||
        line < o.y || (i64)line - o.y >= o.height)
      continue;
    const i64 r = (i64)line - o.y;
    const i64 left = (i64)o.x - origin_x;
    const i64 from = std::max<i64>(left, 0);
    const i64 to = std::min<i64>(left + o.width, width);
    if (from >= to) continue;
    const u16 entry = (u16)((o.priority << 14) | (o.color_math ? 0x24C0 : 0x2680));
    // The lowest key wins and a tie keeps the earlier writer. Levels count from the rotation base
    // modulo 128: with base 5, level 5 becomes 0 and level 2 becomes 125.
    const u64 key = (u64)(((u32)o.level - rotation_base) & 0x7F) << 32 | o.key;
    const u16 *src = o.pixels + r * o.stride;
    for (i64 i = from; i < to; i++) {
      const u16 p = src[i - left];
      if (!(p & 0x8000) || key >= key_line[i]) continue;
      obj_line[i] = entry;
      color_line[i] = p;
      key_line[i] = key;
      wrote = true;
    }
  }
  return wrote;
}
