// In-game settings menu: a host describes its settings as a flat array of
// items whose paths ("Display/Advanced") place them in sections and folders;
// the model keeps the navigation state and turns the host's button events
// into value changes through the host's callbacks. It draws nothing: a
// software renderer (ARGB pictures, below) and an ImGui renderer
// (launcher_ui/runtime_ui_imgui.h) read it. Every function accepts a null
// record and then does nothing.
#pragma once

#include <cstddef>

#include "base/types.h"

enum : i32 {
  VEZODO_RUNTIME_UI_TOGGLE = 0,
  VEZODO_RUNTIME_UI_INTEGER = 1,
  VEZODO_RUNTIME_UI_CHOICE = 2,
  VEZODO_RUNTIME_UI_ACTION = 3,
  VEZODO_RUNTIME_UI_TEXT = 4,
};

enum : int {
  VEZODO_RUNTIME_UI_EVENT_MENU = 0,
  VEZODO_RUNTIME_UI_EVENT_BACK = 1,
  VEZODO_RUNTIME_UI_EVENT_UP = 2,
  VEZODO_RUNTIME_UI_EVENT_DOWN = 3,
  VEZODO_RUNTIME_UI_EVENT_LEFT = 4,
  VEZODO_RUNTIME_UI_EVENT_RIGHT = 5,
  VEZODO_RUNTIME_UI_EVENT_ACCEPT = 6,
};

constexpr i32 VEZODO_RUNTIME_UI_RENDER_LARGE = 1 << 0;       // touch-friendly ImGui layout
constexpr i32 VEZODO_RUNTIME_UI_NAV_SKIP_DISABLED = 1 << 0;  // rows the host disables are skipped

constexpr int VEZODO_RUNTIME_UI_MAX_FOLDER_DEPTH = 8;
constexpr size_t VEZODO_RUNTIME_UI_FOLDER_MAX = 191;
constexpr int VEZODO_RUNTIME_UI_STATUS_FRAMES = 180;  // 3 s at 60 Hz
constexpr int VEZODO_RUNTIME_UI_SAVED_FRAMES = 90;

// The host owns the array and its texts.
struct VezodoRuntimeUiItem {
  const char *key;   // "display.fullscreen"; identity of the item for the host
  const char *path;  // section, then folders after "/"; null or "" = "Settings"
  const char *label;
  const char *help;  // one footer line
  i32 kind;          // VEZODO_RUNTIME_UI_TOGGLE ... _TEXT
  i32 min, max, step;
  const char *const *choice_labels;  // choices only, may be null
  u64 choice_count;
  const i32 *choice_values;  // may be null: choice i stands for min + i
};
static_assert(sizeof(VezodoRuntimeUiItem) == 72);

// Callbacks are optional; every int result is non-zero on success.
struct VezodoRuntimeUiDesc {
  const char *title;  // null shows "Settings"
  const char *subtitle;
  const VezodoRuntimeUiItem *items;
  u64 item_count;
  void *user;
  int (*get_value)(void *user, const VezodoRuntimeUiItem *item, int *out);
  int (*set_value)(void *user, const VezodoRuntimeUiItem *item, int value);
  int (*run_action)(void *user, const VezodoRuntimeUiItem *item);
  int (*is_enabled)(void *user, const VezodoRuntimeUiItem *item);  // missing = enabled
  void (*on_saved)(void *user);
  void (*on_open_changed)(void *user, int open);
  int (*get_text)(void *user, const VezodoRuntimeUiItem *item, char *buffer, size_t size);
  int (*commit_text)(void *user, const VezodoRuntimeUiItem *item, const char *text);
  const char *console;      // picks the renderers' palette or theme
  const char *select_name;  // null shows "Select"
  const char *back_name;    // null shows "Back"
  i32 render_flags;         // VEZODO_RUNTIME_UI_RENDER_*
  i32 nav_flags;            // VEZODO_RUNTIME_UI_NAV_*
};
static_assert(sizeof(VezodoRuntimeUiDesc) == 136);

// The renderers read this record; hosts change it only through the functions.
struct VezodoRuntimeUi {
  VezodoRuntimeUiDesc desc;
  char **sections;  // heap names in order of first appearance
  size_t section_count;
  int section;
  int row;
  int open;
  int in_section;  // 0: the section list, 1: a section's page
  char folder[VEZODO_RUNTIME_UI_FOLDER_MAX + 1];
  int folder_depth;
  int folder_rows[VEZODO_RUNTIME_UI_MAX_FOLDER_DEPTH];  // rows to return to
  int status_frames;
  float status_accum;  // fractional 60 Hz frames carried between renders
  char status_text[48];
  // Set only by vezodo_runtime_ui_create_standard; freed with the record.
  VezodoRuntimeUiItem *owned_items;
  const char **owned_choice_labels;
  i32 *owned_choice_values;
  const char **confirm_texts;  // one per item (same index) or null
  const VezodoRuntimeUiItem *confirm_pending;
  int editing_text;
  char edit_buffer[128];
  float backdrop_dim;      // 0..1
  float backdrop_opacity;  // 0..1
  char toast_title[96];
  char toast_body[320];
};

struct VezodoRuntimeUiViewRow {
  const VezodoRuntimeUiItem *item;  // null for section and folder rows
  char label[96];
  char value[96];
  i32 enabled;
};

// Life.
VezodoRuntimeUi *vezodo_runtime_ui_create(const VezodoRuntimeUiDesc *desc);
void vezodo_runtime_ui_destroy(VezodoRuntimeUi *ui);
bool vezodo_runtime_ui_is_open(const VezodoRuntimeUi *ui);
bool vezodo_runtime_ui_wants_text_input(const VezodoRuntimeUi *ui);
bool vezodo_runtime_ui_toast_visible(const VezodoRuntimeUi *ui);
void vezodo_runtime_ui_open(VezodoRuntimeUi *ui);
void vezodo_runtime_ui_close(VezodoRuntimeUi *ui);

// Sections and pages.
void vezodo_runtime_ui_enter_section(VezodoRuntimeUi *ui, int index);
bool vezodo_runtime_ui_open_section(VezodoRuntimeUi *ui, const char *name);
void vezodo_runtime_ui_leave_section(VezodoRuntimeUi *ui);
bool vezodo_runtime_ui_enter_folder(VezodoRuntimeUi *ui, int row);
bool vezodo_runtime_ui_leave_folder(VezodoRuntimeUi *ui);
void vezodo_runtime_ui_page_title(const VezodoRuntimeUi *ui, char *out, size_t size);
int vezodo_runtime_ui_page_entry_count(const VezodoRuntimeUi *ui);
// The item of a row; null for a folder row (its name goes to `name`) or a
// row out of range.
const VezodoRuntimeUiItem *vezodo_runtime_ui_page_entry(const VezodoRuntimeUi *ui, int row,
                                                        char *name, size_t size);
int vezodo_runtime_ui_section_item_count(const VezodoRuntimeUi *ui, int index);
const VezodoRuntimeUiItem *vezodo_runtime_ui_section_item(const VezodoRuntimeUi *ui, int index,
                                                          int n);

// Values.
bool vezodo_runtime_ui_item_enabled(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item);
bool vezodo_runtime_ui_current_value(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                     int *out);
void vezodo_runtime_ui_current_text(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                    char *buffer, size_t size);
bool vezodo_runtime_ui_commit_text(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                   const char *text);
// The row's value as the list shows it: ">" for actions, "?" when unknown.
void vezodo_runtime_ui_item_value_text(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                       char *out, size_t size);
// One value step on the current row (direction -1 or +1).
void vezodo_runtime_ui_adjust_current(VezodoRuntimeUi *ui, int direction, bool accept, bool repeat);

// Status line, confirmation, toast, backdrop.
void vezodo_runtime_ui_set_status(VezodoRuntimeUi *ui, const char *text);
// True on the second press for the same item while the first one's prompt
// still shows.
bool vezodo_runtime_ui_confirm(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                               const char *prompt);
void vezodo_runtime_ui_set_toast(VezodoRuntimeUi *ui, const char *title, const char *body);
void vezodo_runtime_ui_set_backdrop(VezodoRuntimeUi *ui, float dim, float opacity);

// Input (VEZODO_RUNTIME_UI_EVENT_*); true when the menu consumed the event.
bool vezodo_runtime_ui_handle_input(VezodoRuntimeUi *ui, int event, bool pressed, bool repeat);
int vezodo_runtime_ui_view_row_count(const VezodoRuntimeUi *ui);
int vezodo_runtime_ui_view_selected_row(const VezodoRuntimeUi *ui);
bool vezodo_runtime_ui_view_row(const VezodoRuntimeUi *ui, int index, VezodoRuntimeUiViewRow *out);

// The standard pages: one item per bit of `flags` (two for the menu backdrop
// bit), then the host's own items.
constexpr u64 VEZODO_RUNTIME_UI_STD_FULLSCREEN = 1ull << 0;
constexpr u64 VEZODO_RUNTIME_UI_STD_WINDOW_SCALE = 1ull << 1;
constexpr u64 VEZODO_RUNTIME_UI_STD_VIEW_MODE = 1ull << 2;
constexpr u64 VEZODO_RUNTIME_UI_STD_WIDESCREEN_HUD = 1ull << 3;
constexpr u64 VEZODO_RUNTIME_UI_STD_INTEGER_SCALE = 1ull << 4;
constexpr u64 VEZODO_RUNTIME_UI_STD_LINEAR_FILTER = 1ull << 5;
constexpr u64 VEZODO_RUNTIME_UI_STD_TEXTURE_FILTER = 1ull << 6;
constexpr u64 VEZODO_RUNTIME_UI_STD_RESOLUTION_SCALE = 1ull << 7;
constexpr u64 VEZODO_RUNTIME_UI_STD_COLOR_CORRECTION = 1ull << 8;
constexpr u64 VEZODO_RUNTIME_UI_STD_LCD_GHOSTING = 1ull << 9;
constexpr u64 VEZODO_RUNTIME_UI_STD_AUDIO = 1ull << 10;
constexpr u64 VEZODO_RUNTIME_UI_STD_VOLUME = 1ull << 11;
constexpr u64 VEZODO_RUNTIME_UI_STD_RESUME = 1ull << 12;
constexpr u64 VEZODO_RUNTIME_UI_STD_SAVE_STATE = 1ull << 13;
constexpr u64 VEZODO_RUNTIME_UI_STD_LOAD_STATE = 1ull << 14;
constexpr u64 VEZODO_RUNTIME_UI_STD_RESET = 1ull << 15;
constexpr u64 VEZODO_RUNTIME_UI_STD_FMV_FILTER = 1ull << 16;
constexpr u64 VEZODO_RUNTIME_UI_STD_RETURN_TO_LAUNCHER = 1ull << 17;
constexpr u64 VEZODO_RUNTIME_UI_STD_QUIT = 1ull << 18;
constexpr u64 VEZODO_RUNTIME_UI_STD_MENU_BACKDROP = 1ull << 19;
constexpr u64 VEZODO_RUNTIME_UI_STD_PAUSE_IN_MENU = 1ull << 20;
constexpr u64 VEZODO_RUNTIME_UI_STD_STATE_SLOT = 1ull << 21;

constexpr u32 VEZODO_RUNTIME_UI_VIEW_FIXED = 1u << 1;
constexpr u32 VEZODO_RUNTIME_UI_VIEW_ADAPTIVE = 1u << 2;

struct VezodoRuntimeUiStandardDesc {
  VezodoRuntimeUiDesc desc;         // items and item_count are replaced
  u64 flags;                        // VEZODO_RUNTIME_UI_STD_*
  u32 view_flags;                   // VEZODO_RUNTIME_UI_VIEW_*
  const char *view_native_label;    // null: "Native"
  const char *view_fixed_label;     // null: "16:9 fixed"
  const char *view_adaptive_label;  // null: "Adaptive"
  i32 max_window_scale;             // 0 or less: 8
  i32 max_resolution_scale;         // 0 or less: 8
  const VezodoRuntimeUiItem *extra_items;
  u64 extra_item_count;
  i32 state_slot_count;  // 0 or less: 10
};

VezodoRuntimeUi *vezodo_runtime_ui_create_standard(const VezodoRuntimeUiStandardDesc *desc);

// Draws the menu (when open) and the toast over a 0xAARRGGBB picture, rows
// `pitch` bytes apart, scaled by height / 224. Counts the status line down
// by one frame per call.
void vezodo_runtime_ui_render_argb8888(VezodoRuntimeUi *ui, u32 *pixels, int width, int height,
                                       int pitch);
