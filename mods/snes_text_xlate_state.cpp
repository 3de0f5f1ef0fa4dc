// The translation state and the picture unit's video-memory notice: below the
// picture unit, which calls the notice on every data-port write.
#include "mods/snes_text_xlate.h"
#include "mods/snes_text_xlate_table.h"

namespace Korvane::xlate {

State &state() {
  static State s_state;
  return s_state;
}

}  // namespace Korvane::xlate

void snes_text_xlate_on_vram_write_c(u16) {
  Korvane::xlate::State &st = Korvane::xlate::state();
  if (st.enabled) st.vram_dirty = true;
}
