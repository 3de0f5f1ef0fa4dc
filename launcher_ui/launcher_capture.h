// Binding capture routing of the frame loop.
#pragma once

#include "base/types.h"

union SDL_Event;
struct LauncherModel;

// A binding, hotkey or camera capture is waiting for its input.
bool launcher_capture_running(const LauncherModel *m);
// Whether gamepad navigation may run this frame: armed by a pad press seen
// outside any capture, and neither a capture nor an auto map run (which waits
// between its captures for the pad to come to rest) nor other busy work
// (a commit, the desktop dialog) is under way.
bool launcher_pad_nav_allowed(const LauncherModel *m, bool armed, bool busy);
// Hands a key, mouse button or pad event to the running capture: Escape
// cancels every capture (so does the pad's B in a capture that binds no pad
// input), Backspace (not its auto-repeat) stores an unbound
// value, any other key, mouse button or pad input is stored through the
// model (host-kept bindings, assist entries) or the binding facade, and the
// capture ends (or a guided run advances). An input the store cannot keep
// leaves a note in the model and the capture waiting.
void launcher_try_capture(LauncherModel *m, const SDL_Event *event);
// Whether the screens must not see the mouse buttons this frame: true while
// a button a capture swallowed is still down (buttons_down: SDL's mouse
// state), so a click that bound a button or was swallowed never presses a
// control when the capture ends.
bool launcher_capture_holds_mouse(u32 buttons_down);
// True once after Escape cancelled a binding capture (a guided run that
// started the capture ends with it).
bool launcher_capture_take_cancel();
// Once per frame after the pads were polled: a pad capture that waits for
// the player's pad to come back to rest stops waiting once it has.
void launcher_capture_frame_step(LauncherModel *m);
// Whether the player has a pad, and its instance id: the stored id when it is
// not 0, else, for a gamepad source, the first polled pad with the player's
// GUID.
bool launcher_capture_player_pad(const LauncherModel *m, int player, unsigned *id);
