#include "host/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include "base/run_program.h"
#include "base/text.h"

static PlatformMessageBoxHook s_message_box_hook;
static bool s_message_boxes = true;

bool platform_has_display() {
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void platform_set_message_box_hook(PlatformMessageBoxHook hook) {
  s_message_box_hook = hook;
}

void platform_set_message_boxes(bool on) {
  s_message_boxes = on;
}

namespace {

// The box as zenity draws it, which is what SDL starts for a box without a
// window too; started here, a stop signal closes it with the program, where
// SDL's own wait would leave it open behind a program that ended. False when
// zenity could not show it (not installed, or it failed): SDL's box then.
bool zenity_message_box(PlatformMessageKind kind, const char *title, const char *text) {
  std::string output;
  int code = 0;
  const RtlProgramState state = rtl_run_dialog(
      {"zenity", kind == PLATFORM_MESSAGE_ERROR ? "--error" : "--warning", "--no-markup",
       std::string("--title=") + (title ? title : ""), std::string("--text=") + (text ? text : "")},
      &output, &code);
  // 0 closed with OK, 1 closed otherwise, 5 timed out; from 128 on it failed
  // (SDL draws the line at the same place). `running`: a stop request closed it.
  return state == RtlProgramState::running ||
         (state == RtlProgramState::exited && code >= 0 && code < 128);
}

constexpr size_t kSdlBoxColumns = 80;

struct SdlBox {
  Uint32 flags;
  const char *title, *text;
};

// SDL's own box, for a desktop without zenity. SDL draws it from a process
// it forks and waits for; shown from a child of ours that leads its own
// process group, a stop signal ends SDL's process too, where SDL's wait in
// the program itself would leave the box open behind a program that ended.
// The child calls SDL without exec, which is what SDL itself does with its
// drawing process (Xlib and malloc in a fork of a program that may have
// threads; glibc keeps malloc and stdio usable across fork), and the box
// opens a display connection of its own. A box after SDL's video has
// started (a fatal error: the program ends after it) may have the child
// send SDL's cursor and raise requests on the window's connection, which
// the program does not use again.
// SDL's box does not wrap its text: a long message (a path, the identity
// check's explanation) would make it wider than the screen, with its button
// out of reach, so the lines are broken here.
bool sdl_message_box(PlatformMessageKind kind, const char *title, const char *text) {
  const std::string wrapped = text_wrapped(text ? text : "", kSdlBoxColumns);
  SdlBox box = {kind == PLATFORM_MESSAGE_ERROR ? Uint32(SDL_MESSAGEBOX_ERROR)
                                               : Uint32(SDL_MESSAGEBOX_WARNING),
                title, wrapped.c_str()};
  int code = 0;
  const RtlProgramState state = rtl_run_dialog_child(
      [](void *arg) {
        const SdlBox *b = static_cast<const SdlBox *>(arg);
        return SDL_ShowSimpleMessageBox(b->flags, b->title, b->text, nullptr) == 0 ? 0 : 1;
      },
      &box, &code);
  return state == RtlProgramState::running || (state == RtlProgramState::exited && code == 0);
}

}  // namespace

bool platform_message_box(PlatformMessageKind kind, const char *title, const char *text) {
  if (s_message_box_hook) {
    s_message_box_hook(kind, title, text);
    return true;
  }
  if (!s_message_boxes || !platform_has_display()) return false;
  // What was said before the box is on the terminal while the box waits.
  fflush(stdout);
  fflush(stderr);
  return zenity_message_box(kind, title, text) || sdl_message_box(kind, title, text);
}

i32 platform_key_from_name(const char *name) {
  if (!name || !*name) return 0;
  return (i32)SDL_GetKeyFromName(name);
}

i32 platform_scancode_from_name(const char *name) {
  if (!name || !*name) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  return sc == SDL_SCANCODE_UNKNOWN ? 0 : (i32)sc;
}

const char *platform_key_name(i32 keycode) {
  return keycode ? SDL_GetKeyName((SDL_Keycode)keycode) : "";
}

const char *platform_scancode_name(i32 scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  return SDL_GetScancodeName((SDL_Scancode)scancode);
}

void platform_sdl_info(char compiled[16], char linked[16], char video[64], char audio[64]) {
  SDL_version c;
  SDL_VERSION(&c);
  SDL_version l;
  SDL_GetVersion(&l);
  snprintf(compiled, 16, "%u.%u.%u", c.major, c.minor, c.patch);
  snprintf(linked, 16, "%u.%u.%u", l.major, l.minor, l.patch);
  const char *v = SDL_GetCurrentVideoDriver();
  const char *a = SDL_GetCurrentAudioDriver();
  snprintf(video, 64, "%s", v ? v : "(none)");
  snprintf(audio, 64, "%s", a ? a : "(none)");
}
