// The native plugin registries: process-wide, created empty on first use
// (before any static initialisation of a linked plugin registers) and
// released at process exit. They live outside the catalog record, so a new
// initialisation of the runtime does not clear them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"

namespace Korvane {

struct RegisteredPlugin {
  SnesModActivationFn activate = nullptr;  // never null once registered
  bool presentation = false;               // classified as changing only what is shown
};

std::map<std::string, RegisteredPlugin> &registered_plugins();
std::vector<SnesModResetCallback> &reset_callbacks();
std::vector<SnesModFrameCallback> &frame_callbacks();
std::vector<SnesModApuWriteCallback> &apu_write_callbacks();

void mod_runtime_activate_plugins();

}  // namespace Korvane
