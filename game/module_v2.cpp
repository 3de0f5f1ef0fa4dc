// The game's program module "main", registered before main runs.
#include <cstring>

#include "core/program_module.h"

#ifndef TWK_EXPECTED_ROM_SHA256
#define TWK_EXPECTED_ROM_SHA256 ""
#endif

SnesProgramModule g_program_module;

namespace {

// Identities of the generated program and of the generator's build.
const char kProgramDigest[] = "9f4c2a7e1b3d5c8a0e6f2d4b7a9c1e3f5b7d9a2c4e6f8b0d2a4c6e8f0b2d4a6c";
const char kBuildDigest[] = "3b8e1f6a4c2d9e7b5a0c3f1e8d6b4a2c9e7f5d3b1a8c6e4f2d0b9a7c5e3f1d8b";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The expected ROM digest comes from the build configuration as 64 hex
// digits; anything else leaves the 32 bytes zero.
void digest_bytes(const char *hex, u8 out[32]) {
  memset(out, 0, 32);
  if (strlen(hex) != 64) return;
  for (int i = 0; i < 32; i++) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      memset(out, 0, 32);
      return;
    }
    out[i] = (u8)(hi << 4 | lo);
  }
}

}  // namespace

int snes_program_module_register_generated() {
  g_program_module.id = "main";
  g_program_module.label = "";
  g_program_module.dispatch = g_dispatch_table;
  g_program_module.dispatch_count = g_dispatch_table_count;
  g_program_module.guards = g_ram_routine_guards;
  g_program_module.guard_count = g_ram_routine_guard_count;
  g_program_module.rom_size = 0x100000;
  digest_bytes(TWK_EXPECTED_ROM_SHA256, g_program_module.rom_sha256);
  g_program_module.program_digest = kProgramDigest;
  g_program_module.build_digest = kBuildDigest;
  return snes_program_module_register(&g_program_module);
}

namespace {
[[maybe_unused]] const int s_registered = snes_program_module_register_generated();
}  // namespace
