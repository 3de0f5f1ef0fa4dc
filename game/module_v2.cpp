// The program module of the game's compiled program, registered at start-up.
#include <cstring>

#include "base/hex.h"
#include "game/course_sprites.h"
#include "game/compiled_program.h"

#ifndef TWK_EXPECTED_ROM_SHA256
#define TWK_EXPECTED_ROM_SHA256 ""
#endif

SnesProgramModule g_program_module;

ProgramSpriteObserver g_program_sprite_observer = TwkObserveSprites;

void program_v2_set_sprite_observer(ProgramSpriteObserver observer) {
  g_program_sprite_observer = observer ? observer : TwkObserveSprites;
}

namespace {

// The 32 raw bytes of a 64-digit hex text; all zero when the text is not one.
void digest_from_hex(const char *hex, u8 out[32]) {
  if (!hex_decode(hex, out, 32)) memset(out, 0, 32);
}

// Identities of this compiled program and of the compiler build that made it.
constexpr const char *PROGRAM_DIGEST =
    "5f3a9c0e71d24b86a0c39e1f4d7b2a6085e1c3f9b04d6a7e2c18f5b93a07d64e";
constexpr const char *BUILD_DIGEST =
    "b2e8d4061f9a3c57e0b14d92a6f3c8e17d05b9a2c4e6f1083d7a5b9c2e0f4a61";

}  // namespace

void program_v2_set_rom_sha256(const u8 digest[32]) {
  if (digest) memcpy(g_program_module.rom_sha256, digest, 32);
}

int snes_program_module_register_generated() {
  cpu_set_builtin_program(g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards,
                          g_ram_routine_guard_count);
  g_program_module.id = "main";
  g_program_module.label = "";
  g_program_module.dispatch = g_dispatch_table;
  g_program_module.dispatch_count = g_dispatch_table_count;
  g_program_module.guards = g_ram_routine_guards;
  g_program_module.guard_count = g_ram_routine_guard_count;
  g_program_module.rom_size = 0x100000;
  digest_from_hex(TWK_EXPECTED_ROM_SHA256, g_program_module.rom_sha256);
  g_program_module.program_digest = PROGRAM_DIGEST;
  g_program_module.build_digest = BUILD_DIGEST;
  return snes_program_module_register(&g_program_module);
}
