// The few operating-system and SDL services the host's file and start-up code
// needs, behind plain functions so that everything else stays free of SDL.
// platform_sdl.cpp implements the SDL-backed ones; the others are POSIX.
#pragma once

#include <cstddef>

#include "base/types.h"

enum PlatformMessageKind { PLATFORM_MESSAGE_ERROR, PLATFORM_MESSAGE_WARNING };

// True when a graphical display is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool platform_has_display();

// A message box when a display exists; false when none could show (nothing
// is printed then: the caller's own line says it). The standard streams are
// flushed before the box waits, and a SIGINT or SIGTERM that comes while it
// waits closes the box before it reaches the program (zenity's box, or SDL's
// where zenity cannot show one).
bool platform_message_box(PlatformMessageKind kind, const char *title, const char *text);

// Unattended runs (a script, frame dumps, a frame limit) turn the boxes off:
// the message then goes to the error stream only, and nothing waits for an
// answer nobody gives.
void platform_set_message_boxes(bool on);

// Replaces platform_message_box (tests); null restores it.
using PlatformMessageBoxHook = void (*)(PlatformMessageKind kind, const char *title,
                                        const char *text);
void platform_set_message_box_hook(PlatformMessageBoxHook hook);

// SDL key and scancode names; they need no initialised video subsystem.
i32 platform_key_from_name(const char *name);       // SDL keycode, 0 when unknown
i32 platform_scancode_from_name(const char *name);  // 0 when unknown
const char *platform_scancode_name(i32 scancode);   // "" when unnamed
const char *platform_key_name(i32 keycode);         // "" when unnamed

// SDL versions ("%u.%u.%u") and current drivers ("(none)" when not started).
void platform_sdl_info(char compiled[16], char linked[16], char video[64], char audio[64]);
