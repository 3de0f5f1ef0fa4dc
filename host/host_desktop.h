// The desktop part of start-up (from the resolved ROM on), the main loop and
// shutdown.
#pragma once

#include "base/types.h"

struct GameHost;
struct HostArgs;

// Continues korvane_desktop_main after ROM resolution; the exit code.
int host_desktop_run(const GameHost *game, const HostArgs *args);

// SDL turns SIGINT and SIGTERM into an SDL_QUIT event, which a window of its
// own (the in-game launcher) reads as its close. The host remembers the
// signal, so that the program ends whichever loop took the event: the reason
// to record ("SIGTERM", "SIGINT"), or null while none came.
void host_install_stop_signals();
const char *host_stop_signal_reason();

// Battery save of the cartridge: RtlReadSram / RtlWriteSram (tests may replace them).
extern void (*g_host_read_sram)();
extern void (*g_host_write_sram)();

// Writes the settings record into the configuration file (null = "config.ini");
// a file the program could not read is kept, and a toast says the change was
// not saved (the error stream has the whole reason).
bool host_save_config(const char *path);
// A setting changed during play (a hotkey's fullscreen, VSync, window scale)
// is saved when the game ends; when the configuration file is one the program
// refused to read, the first such change says at once, with a toast, that it
// will not be saved. Called once a frame.
void host_tell_unsaved_config_change();

// Settings interface for in-game menus, game layers and plugins.
i32 korvane_desktop_frame_width();
i32 korvane_desktop_frame_height();
void korvane_desktop_request_clock_reset();
bool korvane_host_frame_is_live();
void korvane_request_exit();
void korvane_desktop_set_widescreen(i32 on);
void korvane_set_fullscreen(i32 mode);
i32 korvane_get_fullscreen();
i32 korvane_get_vsync();
void korvane_set_frame_blend(i32 on);
i32 korvane_get_frame_blend();
void korvane_set_run_ahead(i32 frames);
i32 korvane_get_run_ahead();
void korvane_set_window_scale(i32 scale);
i32 korvane_get_window_scale();
bool korvane_desktop_new_renderer();
void korvane_desktop_set_new_renderer(i32 on);
