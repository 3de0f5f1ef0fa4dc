// Gamepad seats, controller input and the pad gestures.
#pragma once

#include "base/types.h"

union SDL_Event;
struct _SDL_Joystick;

struct GamepadSeat {
  u32 held;         // bit b: gamepad button b (0..14), 15 left trigger, 16 right trigger
  i32 instance_id;  // -1: empty
  _SDL_Joystick *raw;
  bool is_raw;
  u8 seat;
  u8 stick_dpad;  // PadState direction bits from the left stick
  u16 captured[17];
  i16 stick_x, stick_y;
};
extern GamepadSeat g_gamepad[8];
extern u32 g_seat_instance[8];  // pinned device: instance id + 1, 0 = any

struct PadGesture {
  u16 pad_mask;
  u32 stick_mask;
  bool enabled;
  bool latched;
};
extern PadGesture g_rewind_gesture, g_launcher_gesture;

// Pure parts.
u8 gamepad_stick_dpad(int x, int y, int deadzone);
int PadGestureParse(const char *text, u16 *pad_mask, u32 *stick_mask, const char *tag,
                    const char *key);
void PadGestureConfigure(PadGesture *g, const char *text, const char *fallback, const char *tag,
                         const char *key);
// True once per completed hold.
bool pad_gesture_fired(PadGesture *g, u32 pad_word, u32 held_buttons);
void HandleGamepadInput(int seat, int button, bool pressed);
void HandleGamepadAxisInput(int seat, int axis, int value);
void gamepad_reset_seats();

// SDL devices.
void OpenAllGamepads();
void OpenOneGamepad(int device_index);
void OpenOneJoystick(int device_index);
bool HandleDeviceEvent(const SDL_Event *event);
