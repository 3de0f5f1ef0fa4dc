// The desktop program for plain test ROMs with a mods catalog: the
// descriptor names a mods game id, so start-up opens "mods/preloaded",
// commits the selection for the ROM and activates the plugins. The target
// ROM digest comes from TWKTEST_ROM_SHA256.
//
// TWKTEST_VARIANTS=1 registers three builtin content variants of one
// selector group, shown while work RAM $1F000 holds 0, and runs the variant
// selector from player 1's pad: the strip is drawn over every frame, and a
// requested switch is carried out with snes_variant_prepare.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/game_info.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "host/game_host.h"
#include "host/host_main.h"
#include "mods/content_variant.h"
#include "mods/variant_selector.h"

namespace {

constexpr u32 kSelectorWram = 0x1F000;

RtlGameInfo s_game_info;
const u8 *s_rom;
u32 s_rom_size;

bool filter_input(u32 *input) {
  if (g_snes) *input = snes_variant_selector_filter_input(*input, g_snes->wram);
  return true;
}

void rom_loaded(const u8 *rom, u32 size) {
  s_rom = rom;
  s_rom_size = size;
  headless_machine_prepare();
  if (!getenv("TWKTEST_VARIANTS")) return;
  // The builtin variants run the test ROM on the same hook table.
  snes_variant_bind_game_info("main", &s_game_info);
  snes_variant_register_builtin("stock", "Stock game", nullptr, "demo", 0, 1, kSelectorWram, 0);
  snes_variant_register_builtin("remix", "Remixed stage", nullptr, "demo", 1, 1, kSelectorWram, 0);
  snes_variant_register_builtin("hard", "Hard mode", nullptr, "demo", 2, 1, kSelectorWram, 0);
  snes_variant_selector_sync();
}

void post_draw(u32 *pixels, u32) {
  SnesVariant *v = nullptr;
  int profile = 1;
  if (snes_variant_selector_take_switch(&v, &profile)) {
    u8 *image = nullptr;
    size_t size = 0;
    int owned = 0;
    char error[160];
    if (!snes_variant_prepare(v->id, profile, s_rom, s_rom_size, &image, &size, &owned, error,
                              sizeof error))
      fprintf(stderr, "variant switch refused: %s\n", error);
    snes_variant_selector_sync();
  }
  snes_variant_selector_draw(pixels, 256 * 4, 256, 224);
}

}  // namespace

int main(int argc, char **argv) {
  s_game_info = kHeadlessGameInfo;
  s_game_info.input_filter = filter_input;
  static GameHost host = {
      .display_name = "Mods Test",
      .mods_game_id = "twk-test",
      .env_prefix = "TWKTEST",
      .default_config = "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n",
      .game_info = &s_game_info,
      .pad_seats = 2,
      .rom_loaded = rom_loaded,
      .post_draw = post_draw,
  };
  host.rom_sha256 = getenv("TWKTEST_ROM_SHA256");
  return korvane_desktop_main(&host, argc, argv);
}
