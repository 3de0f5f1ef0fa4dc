// The keyboard binding stores of the other consoles' runtimes: the PSX
// keyboard file (two keys per input, five players), the N64 input
// configuration, the NES binds with the light gun and camera keys, the
// Genesis settings sections and the GB preferences. Each keeps its table in
// memory, loaded on first use, and writes its file on every change.
#pragma once

#include "base/types.h"

// PSX keyboard binds: players 0..4, inputs 0..23, slot 0 first key, 1 second.
void prv_psx_binds_init(const char *path);
int prv_psx_binds_get(const char *path, int player, int index);
int prv_psx_binds_get_slot(const char *path, int player, int index, int slot);
void prv_psx_binds_set(const char *path, int player, int index, int code);
void prv_psx_binds_set_slot(const char *path, int player, int index, int slot, int code);
void prv_psx_binds_save(const char *path);
void prv_psx_binds_reset(const char *path, int player);

// N64 input configuration: devices 0 keyboard, 1 controller; inputs 0..17;
// slots 0..1; kinds 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-.
void prv_n64_binds_init(const char *path);
void prv_n64_binds_get(const char *path, int device, int input, int slot, int *kind_out,
                       int *code_out);
void prv_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code);
void prv_n64_binds_reset_device(const char *path, int device);
void prv_n64_binds_label(int kind, int code, char *out, int size);

// NES binds: players 0..3, buttons 0..7, camera actions 0..11.
void prv_nes_binds_init(const char *path);
int prv_nes_binds_get(const char *path, int player, int button);
void prv_nes_binds_set(const char *path, int player, int button, int code);
void prv_nes_binds_reset(const char *path, int player);
void prv_nes_zapper_get(const char *path, int *mouse_out, int *crosshair_out);
void prv_nes_zapper_set(const char *path, int mouse, int crosshair);
int prv_nes_camera_bind_get(const char *path, int action);
void prv_nes_camera_bind_set(const char *path, int action, int code);
void prv_nes_camera_bind_reset(const char *path);

// Genesis binds: players 0..3, buttons 0..11; pad kinds 0 none, 1 button,
// 2 axis with sign.
void prv_genesis_binds_init(const char *path);
int prv_genesis_binds_get_key(const char *path, int player, int button);
void prv_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out,
                               int *code_out, int *sign_out);
void prv_genesis_binds_set_key(const char *path, int player, int button, int code);
void prv_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code,
                               int direction);
void prv_genesis_binds_reset(const char *path, int player);

// GB binds: buttons 0..7, slots 0..1; a null path uses no file.
void prv_gb_binds_init(const char *path);
int prv_gb_binds_get(const char *path, int button);
int prv_gb_binds_get_slot(const char *path, int button, int slot);
void prv_gb_binds_set_slot(const char *path, int button, int slot, int code);
void prv_gb_binds_set(const char *path, int button, int code);
void prv_gb_binds_reset(const char *path);

// Test access: every store back to its not-yet-loaded state.
void prv_console_binds_reset_for_test();
