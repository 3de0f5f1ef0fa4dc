// Native plugin hooks and the error boundary: registration rules, activation
// of the committed plugins, the frame tick and the audio-port write filter
// with throwing callbacks, and the save-RAM request.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mods/mod_catalog.h"
#include "mods/mod_plugins.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// One log shared by the callbacks and the tests. Tests compare the whole vector, so they clear it
// after set-up: activation itself can add entries, such as "reset".
std::vector<std::string> s_calls;
// -1 matches no callback number, so nothing throws. The value outlives a test, so a test that sets
// it has to put it back.
int s_throw_in = -1;  // frame callback number that throws

void plugin_f() {
  s_calls.push_back("f");
}
void plugin_g() {
  s_calls.push_back("g");
}
void reset_one() {
  s_calls.push_back("reset");
}
// A frame callback takes no arguments, so its number is a template parameter: each N is a separate
// function with its own address to register.
template <int N>
void frame_cb() {
  s_calls.push_back("frame" + std::to_string(N));
  // The call is logged before the throw, so a failing callback still shows in s_calls.
  if (N == s_throw_in) throw std::runtime_error("frame callback broke");
}
// Returning 0 passes the write on to the next filter.
i32 filter_pass(u16, u8) {
  s_calls.push_back("pass");
  return 0;
}
// Returning 1 swallows the write, and later filters are not asked. The address is logged in
// decimal: 0x2141 appears as 8513.
i32 filter_eat(u16 address, u8 value) {
  s_calls.push_back("eat " + std::to_string(address) + "=" + std::to_string(value));
  return 1;
}
// Throws an int, which carries no message, so the boundary can only report "unknown exception".
i32 filter_throw(u16, u8) {
  throw 42;
}

// An initialised runtime over an empty root with these plugins committed.
void committed(const ScratchDir &s, std::vector<ResolvedPlugin> plugins) {
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // The list is set directly, with no packages or selection behind it; activation then runs it as
  // the committed plan.
  state().applied_validation.plugins = std::move(plugins);
}

}  // namespace

TEST(ModPlugins, RegistrationRules) {
  for (const char *bad : {"Upper", "", "a b"})
    EXPECT_EQ(snes_mod_register_activation_plugin(bad, plugin_f), 0) << bad;
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, plugin_f), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("twk.rules", nullptr), 0);
  EXPECT_EQ(snes_mod_register_presentation_plugin("Upper", plugin_f), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("twk.rules", plugin_f), 1);
  // An id belongs to the first function registered for it: another function is refused and the
  // entry keeps plugin_f, while repeating the same pair succeeds.
  EXPECT_EQ(snes_mod_register_activation_plugin("twk.rules", plugin_g), 0);
  EXPECT_EQ(registered_plugins().at("twk.rules").activate, &plugin_f);
  EXPECT_EQ(snes_mod_register_activation_plugin("twk.rules", plugin_f), 1);
  EXPECT_EQ(snes_mod_register_presentation_plugin("twk.rules", plugin_f), 1);
  EXPECT_TRUE(registered_plugins().at("twk.rules").presentation);
  EXPECT_EQ(snes_mod_register_activation_plugin("twk.rules", plugin_f), 1);
  EXPECT_TRUE(registered_plugins().at("twk.rules").presentation);  // never cleared

  // Counted as a difference, because the list may already hold callbacks. Registering reset_one
  // twice reports success both times but adds one entry.
  size_t before = reset_callbacks().size();
  EXPECT_EQ(snes_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_reset_callback(reset_one), 1);
  EXPECT_EQ(snes_mod_register_reset_callback(reset_one), 1);
  EXPECT_EQ(reset_callbacks().size(), before + 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_apu_write_callback(filter_pass), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(filter_pass), 1);
  EXPECT_EQ(apu_write_callbacks().size(), 1u);
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
}

TEST(ModPlugins, ActivationClearsRunsResetsThenPluginsInListOrder) {
  ScratchDir s;
  // A fresh Runtime is uninitialised. The frame callback registered next is a marker: it survives
  // the ignored activation and is gone after the real one.
  state() = Runtime{};
  s_calls.clear();
  snes_mod_register_frame_callback(frame_cb<1>);
  snes_mod_runtime_activate_plugins_c();  // not initialised: nothing happens
  EXPECT_TRUE(s_calls.empty());
  EXPECT_FALSE(frame_callbacks().empty());

  snes_mod_register_reset_callback(reset_one);
  // The ids are deliberately not in alphabetical order, so the expected "g", "f" proves list
  // order; the entry with a null function is skipped.
  committed(s, {{"g", "p", "f", plugin_g}, {"none", "p", "f", nullptr}, {"f", "p", "f", plugin_f}});
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"reset", "g", "f"}));
  EXPECT_TRUE(frame_callbacks().empty());
  EXPECT_TRUE(apu_write_callbacks().empty());
}

TEST(ModPlugins, FrameTickStopsAtAThrowAndStartsOverNextFrame) {
  ScratchDir s;
  committed(s, {});
  // Activation empties the callback lists, so the frame callbacks must be registered after it.
  snes_mod_runtime_activate_plugins_c();
  snes_mod_register_frame_callback(frame_cb<1>);
  snes_mod_register_frame_callback(frame_cb<2>);
  snes_mod_register_frame_callback(frame_cb<3>);
  s_calls.clear();
  s_throw_in = 2;
  std::string err = capture_stderr([] { snes_mod_runtime_frame_tick_c(); });
  EXPECT_EQ(err, "mods: snes_mod_runtime_frame_tick_c failed: frame callback broke\n");
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()),
            "Mods are unavailable: frame callback broke");
  EXPECT_EQ(s_calls, (std::vector<std::string>{"frame1", "frame2"}));
  s_calls.clear();
  s_throw_in = -1;
  // The throw removed no callback and left no resume point: the tick runs from frame1 through all
  // three.
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"frame1", "frame2", "frame3"}));
}

TEST(ModPlugins, WriteFilterOrderSwallowAndThrow) {
  ScratchDir s;
  committed(s, {});
  snes_mod_runtime_activate_plugins_c();
  s_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);  // no filter
  snes_mod_register_apu_write_callback(filter_pass);
  snes_mod_register_apu_write_callback(filter_eat);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 1);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"pass", "eat 8513=7"}));
  // Activating again drops both filters, so they can be registered in the opposite order.
  snes_mod_runtime_activate_plugins_c();
  snes_mod_register_apu_write_callback(filter_eat);
  snes_mod_register_apu_write_callback(filter_pass);
  s_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 2), 1);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"eat 8514=2"}));  // the second is not asked
  snes_mod_runtime_activate_plugins_c();
  snes_mod_register_apu_write_callback(filter_throw);
  snes_mod_register_apu_write_callback(filter_eat);
  s_calls.clear();
  std::string err;
  // Starts at a value the filter is not expected to return, so the 0 below must come from the
  // call.
  int result = -1;
  err = capture_stderr([&] { result = snes_mod_runtime_filter_apu_write_c(0x2143, 3); });
  EXPECT_EQ(result, 0);  // the write reaches the audio unit
  // filter_throw logs nothing, so an empty log shows that filter_eat was not asked after the
  // throw.
  EXPECT_TRUE(s_calls.empty());
  EXPECT_EQ(err, "mods: snes_mod_runtime_filter_apu_write_c failed: unknown exception\n");
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()),
            "Mods are unavailable: unknown exception");
}

TEST(ModPlugins, SyntheticSaveRamRequest) {
  ScratchDir s;
  committed(s, {});
  snes_mod_runtime_activate_plugins_c();
  // 1023 and 1536 are not powers of two, and 0x40000 is twice the largest size accepted below,
  // 0x20000.
  for (u32 bad : {1023u, 1536u, 0u, 0x40000u}) EXPECT_EQ(snes_mod_request_synthetic_sram_c(bad), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  // The first accepted size holds until the next activation: 4096 is refused after 2048, while
  // asking for 2048 again succeeds.
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(4096), 0);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048u);
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(0x20000), 1);
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1024), 1);
  // Clears the last request so that it does not carry over into another test.
  snes_mod_runtime_activate_plugins_c();
}
