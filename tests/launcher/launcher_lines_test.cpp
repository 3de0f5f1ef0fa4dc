// The lines the launcher core prints without a window, word for word and each
// on its stream: the key bindings file and a gamepad taken; and the picture
// that does not decode and the mouse button a key file cannot keep, which say
// nothing there (the SNES page's status line says the second; the Game Boy's
// store refuses it without a word). (The window's own
// lines are in the window tests.)
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <regex>
#include <string>

#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_platform.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/virtual_pad.h"

namespace {

// Polls with SDL's virtual pad attached; the pad is let go after.
void poll_a_pad() {
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return;
  const int index = attach_virtual_pad("virtual test pad");
  LauncherPadInfo rows[8];
  launcher_input_poll(rows, 8, false);
  launcher_input_shutdown();
  if (index >= 0) SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

// A mouse button bound to a key of the given platform's first player: the
// status line the page then shows.
void bind_a_mouse_button(const char *platform, const char *status) {
  SnesDescriptor desc;
  desc.d.platform_name = platform;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, "config.ini", "keybinds.ini");
  launcher_binds_set_button(m, 1, 4, 513);
  EXPECT_STREQ(m->status_text, status) << platform;
}

TEST(LauncherLines, EachLineOnItsStream) {
  ScratchCwd dir;
  write_text("junk.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
  struct Case {
    const char *what;
    std::function<void()> run;
    const char *out, *err;  // the whole streams, as regular expressions
  } kCases[] = {
      {"keybinds written", [] { pravik_keybinds_init(nullptr); },
       R"(\[Keybinds\] Wrote keybinds\.ini\n)", ""},
      {"keybinds read", [] { pravik_keybinds_init(nullptr); },
       R"(\[Keybinds\] Loaded keybinds\.ini\n)", ""},
      {"gamepad taken", poll_a_pad, "",
       R"(\[launcher\] gamepad opened: id=[0-9]+ name="virtual test pad" guid=[0-9a-f]{32} mapping=".*"\n)"},
      {"picture that does not decode",
       [] {
         int w = 0, h = 0;
         EXPECT_EQ(launcher_image_load_rgba("junk.png", &w, &h), nullptr);
       },
       "", ""},
      {"a mouse button on an SNES key",
       [] {
         bind_a_mouse_button("SUPER NINTENDO",
                             "Mouse buttons cannot be bound here; the key stays as it was.");
       },
       R"([\s\S]*)", ""},
      // The Game Boy's store refuses the code itself, without a word.
      {"a mouse button on a Game Boy key", [] { bind_a_mouse_button("GAME BOY", ""); },
       R"([\s\S]*)", ""},
  };
  for (const Case &c : kCases) {
    std::string err;
    const std::string out = capture_stdout([&] { err = capture_stderr(c.run); });
    EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << c.what << ": " << out;
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << c.what << ": " << err;
  }
}

}  // namespace
