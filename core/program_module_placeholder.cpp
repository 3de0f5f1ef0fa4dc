// Program modules: placeholder until the dispatch table is built. A small
// registry without ROM checks; no entry is ever available.
#include <cstring>

#include "core/program_module.h"

static constexpr u32 kMaxModules = 16;
static const SnesProgramModule *s_modules[kMaxModules];
static u32 s_count = 0;
static const SnesProgramModule *s_active = nullptr;

// Refuses a null module, a null id, a full registry or an id already present, each with a plain 0
// and no message. The pointer is stored as given, so the module must outlive its use here.
int snes_program_module_register(const SnesProgramModule *module) {
  if (!module || !module->id || s_count >= kMaxModules) return 0;
  if (snes_program_module_find(module->id)) return 0;
  s_modules[s_count++] = module;
  return 1;
}

u32 snes_program_module_count() {
  return s_count;
}

const SnesProgramModule *snes_program_module_at(u32 index) {
  return index < s_count ? s_modules[index] : nullptr;
}

const SnesProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (u32 i = 0; i < s_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

// Only remembers the pointer, null included; no dispatch table is installed, so selecting changes
// nothing but the answer of snes_program_module_active().
void snes_program_module_select(const SnesProgramModule *module) {
  s_active = module;
}

const SnesProgramModule *snes_program_module_active() {
  return s_active;
}

// Ignores the address and the variant, whichever module is selected.
const char *cpu_dispatch_entry_reason(u32, u8) {
  return "missing_entry";
}
