// Native plugin hooks. The runtime loads no code from packages: code linked
// into the program registers plugins by id and callbacks that run at fixed
// points of the emulation; a feature names the plugins it needs, and the
// committed selection decides which of them activation runs.
#include "mods/mod_plugins.h"

#include "mods/mod_catalog.h"

namespace Korvane {

std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> s_plugins;
  return s_plugins;
}
std::vector<SnesModResetCallback> &reset_callbacks() {
  static std::vector<SnesModResetCallback> s_list;
  return s_list;
}
std::vector<SnesModFrameCallback> &frame_callbacks() {
  static std::vector<SnesModFrameCallback> s_list;
  return s_list;
}
std::vector<SnesModApuWriteCallback> &apu_write_callbacks() {
  static std::vector<SnesModApuWriteCallback> s_list;
  return s_list;
}

namespace {

// In bytes, and 0 while no size has been asked for. Activation sets it back to 0, so a granted
// request lasts until the next activation.
u32 s_synthetic_sram_size;

// Returns 1 for a new id and for a known id with the same function, so registering twice is
// harmless; 0 for a null argument, an invalid id or an id already bound to another function. The
// presentation mark can be raised later but not lowered: a plain registration of the same pair
// leaves it on.
i32 register_plugin(const char *id, SnesModActivationFn activate, bool presentation) {
  if (!id || !activate || !valid_id(id)) return 0;
  auto &plugins = registered_plugins();
  auto it = plugins.find(id);
  if (it != plugins.end() && it->second.activate != activate) return 0;
  RegisteredPlugin &entry = it != plugins.end() ? it->second : plugins[id];
  entry.activate = activate;
  if (presentation) entry.presentation = true;
  return 1;
}

// Callbacks keep the order in which they were appended. A repeated one reports success without a
// second entry, so it runs once per pass.
template <typename Fn>
i32 append_once(std::vector<Fn> &list, Fn fn) {
  if (!fn) return 0;
  for (Fn f : list)
    if (f == fn) return 1;
  list.push_back(fn);
  return 1;
}

}  // namespace

void mod_runtime_activate_plugins() {
  Runtime &rt = state();
  if (!rt.initialized) return;
  // These two lists are emptied before the reset callbacks and the activation functions run, so
  // what those register stays for this activation, while hooks from an earlier one are gone. The
  // reset list is kept.
  frame_callbacks().clear();
  apu_write_callbacks().clear();
  s_synthetic_sram_size = 0;
  // Indexes, not iterators: a callback may register further callbacks.
  auto &resets = reset_callbacks();
  for (size_t i = 0; i < resets.size(); i++)
    if (resets[i]) resets[i]();
  // A copy, so the loop does not depend on the applied validation staying unchanged while plugin
  // code runs.
  std::vector<ResolvedPlugin> plugins = rt.applied_validation.plugins;
  for (const ResolvedPlugin &p : plugins)
    if (p.activate) p.activate();
}

}  // namespace Korvane

using namespace Korvane;

i32 snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivationFn activate) {
  return mod_boundary("snes_mod_register_activation_plugin", 0,
                      [&] { return register_plugin(plugin_id, activate, false); });
}

i32 snes_mod_register_presentation_plugin(const char *plugin_id, SnesModActivationFn activate) {
  return mod_boundary("snes_mod_register_presentation_plugin", 0,
                      [&] { return register_plugin(plugin_id, activate, true); });
}

i32 snes_mod_register_apu_write_callback(SnesModApuWriteCallback filter) {
  return mod_boundary("snes_mod_register_apu_write_callback", 0,
                      [&] { return append_once(apu_write_callbacks(), filter); });
}

i32 snes_mod_register_reset_callback(SnesModResetCallback callback) {
  return mod_boundary("snes_mod_register_reset_callback", 0,
                      [&] { return append_once(reset_callbacks(), callback); });
}

i32 snes_mod_register_frame_callback(SnesModFrameCallback callback) {
  return mod_boundary("snes_mod_register_frame_callback", 0,
                      [&] { return append_once(frame_callbacks(), callback); });
}

void snes_mod_runtime_activate_plugins_c() {
  mod_boundary_void("snes_mod_runtime_activate_plugins_c", [] { mod_runtime_activate_plugins(); });
}

void snes_mod_runtime_frame_tick_c() {
  auto &list = frame_callbacks();
  if (list.empty()) return;
  mod_boundary_void("snes_mod_runtime_frame_tick_c", [&] {
    for (size_t i = 0; i < list.size(); i++)
      if (list[i]) list[i]();
  });
}

// The first callback to return non-zero ends the walk with 1, and those after it do not see the
// write.
int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value) {
  auto &list = apu_write_callbacks();
  if (list.empty()) return 0;
  return mod_boundary("snes_mod_runtime_filter_apu_write_c", 0, [&] {
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] && list[i](address, value) != 0) return 1;
    return 0;
  });
}

i32 snes_mod_request_synthetic_sram_c(u32 size) {
  // A power of two from 1 KiB to 128 KiB: 0x2000 & 0x1FFF is 0 and passes, 3000 & 2999 is 2992 and
  // is refused.
  if (size < 1024 || size > 0x20000 || (size & (size - 1)) != 0) return 0;
  if (s_synthetic_sram_size != 0 && s_synthetic_sram_size != size) return 0;
  s_synthetic_sram_size = size;
  return 1;
}

u32 snes_mod_runtime_synthetic_sram_size_c() {
  return s_synthetic_sram_size;
}
