// The launcher screens' decisions that need no window: asset paths, text and
// picture fitting, the panel registry, why PLAY is refused, shader presets,
// cover artwork, file pick requests and the built-in file browser. The ImGui
// pages draw what these return, so the rules are tested without a display.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

struct LauncherModel;
struct LauncherPanel;
struct LauncherTexture;

// ---- Asset paths ----

// Where a launcher file lives: backslashes become slashes; an absolute path
// (or a drive path) is returned as is; anything else is appended to exe_dir
// (a slash added when needed). An empty exe_dir returns the path unchanged.
std::string launcher_asset_path(const char *exe_dir, const char *path);
// The same with the running program's directory.
std::string asset(const char *path);

// ---- Pictures the frame loop loads ----

// The files of the run's pictures, each resolved by asset(); empty where
// nothing is loaded. Box art: the host's path, else "assets/img/boxart.tga".
// Pad: the profile's pad picture ("pad.tga" when it names none), with its
// analog and digital pictures when it names them. Brand mark: the profile's,
// "brand_mark.tga" without a profile or a name, none for an empty name.
struct LauncherPictureFiles {
  std::string boxart, pad, pad_analog, pad_digital, brand, wordmark;
  // The cart and transfer pak pictures: the model has pak ports.
  bool paks = false;
};
LauncherPictureFiles launcher_picture_files(const LauncherModel *m);
// Whether a TGA file carries its own transparency: 32 in its header's pixel
// depth byte (offset 16). False for a missing file or one shorter than the
// 18-byte header; such pad pictures are colour-keyed.
bool launcher_tga_has_alpha(const char *path);

// ---- Display size ----

// What the frame loop gives ImGui when the window's pixels are not its
// logical units (pixel_ratio not 1): the logical size with the UI scale as
// framebuffer scale, or 0 x 0 for a minimised window. apply is false when
// the back end's own values stand (ratio 1, or no logical size yet).
struct LauncherDisplayOverride {
  bool apply;
  float width, height;
  float framebuffer_scale;
};
LauncherDisplayOverride launcher_display_override(float pixel_ratio, int logical_w, int logical_h,
                                                  float ui_scale, bool minimised);

// The platform back end reads the pointer in window pixels; the screens work
// in logical units. Where the video driver lets the global pointer be read
// (its name begins with "windows", "cocoa", "x11", "DIVE" or "VMAN") and the
// window has the focus, the position is (global - window origin) / ratio;
// apply is false when the back end's value stands (ratio 1, another driver,
// no focus).
struct LauncherLogicalPointer {
  bool apply;
  float x, y;
};
LauncherLogicalPointer launcher_logical_pointer(float pixel_ratio, const char *video_driver,
                                                bool focused, int global_x, int global_y,
                                                int window_x, int window_y);

// ---- Text and picture fitting ----

// Width of a text in the caller's font.
using LauncherMeasure = std::function<float(const char *text)>;
// The text when it fits; otherwise the shortest "…" + tail (dropping whole
// leading bytes, never splitting a UTF-8 sequence) that fits; "…" when none.
void elide_left_measured(const char *text, float width, const LauncherMeasure &measure, char *out,
                         size_t out_size);
// The largest size of a tw x th picture that fits w x h (it may grow);
// false (0 x 0) when the picture has no size.
bool image_fit_size(int tw, int th, float w, float h, float *out_w, float *out_h);

// ---- Panel registry ----

enum LauncherPanelDraw {
  kPanelDrawGame,
  kPanelDrawController,
  kPanelDrawIdentity,
  kPanelDrawSave,
  kPanelDrawTpak,
  kPanelDrawVideo,
  kPanelDrawAudio,
  kPanelDrawInput,
  kPanelDrawSystem,
  kPanelDrawSolar,
  kPanelDrawHotkeys,
  kPanelDrawControllerConfig,
};

struct LauncherPanelRow {
  const char *id;
  int page;                                   // 0 dashboard, 1 settings, 2 controller
  int column;                                 // 0..2
  bool (*available)(const LauncherModel *m);  // null: always
  LauncherPanelDraw draw;
};

// The registry; its last row has a null id.
const LauncherPanelRow *launcher_panels_all();
const LauncherPanelRow *launcher_panel_find(const char *id);
int launcher_panel_available(const LauncherPanelRow *row, const LauncherModel *m);
// The row of id when the profile's list names it (and shows it), the
// registry has it and it applies to the model; null otherwise.
const LauncherPanelRow *find_composed(const LauncherPanel *list, int count, const char *id,
                                      const LauncherModel *m);
bool avail_save(const LauncherModel *m);
bool avail_tpak(const LauncherModel *m);
bool avail_input(const LauncherModel *m);
bool avail_system(const LauncherModel *m);
bool avail_solar(const LauncherModel *m);
bool avail_identity(const LauncherModel *m);

// ---- Dashboard ----

// How the dashboard arranges its panels in a window `width` wide whose body
// has `avail_h` of height: one column below 820; otherwise the game panel
// fills its column's height unless a save panel is listed; with a save
// panel and three or more players the player cards scroll in a box
// `players_h` tall (at least 100) so the save panel keeps `save_h` (300, or
// more when the saves measured that they need more) at the bottom.
struct DashboardLayout {
  bool narrow;
  bool game_fill;
  bool scrolling_players;
  float players_h;
};
DashboardLayout launcher_dashboard_layout(float width, float avail_h, bool save, int players,
                                          float gap, float save_h = 300);

// ---- Footer ----

// Why PLAY is refused: the first rule's words, or empty when PLAY may be
// pressed or when the headline and the verification note explain it.
std::string launcher_play_refusal(const LauncherModel *m);

// ---- Page body ----

// Height of the page body from the height available under the divider: 92
// units stay for the footer, and the body keeps at least 80.
float launcher_body_height(float available);

// ---- Settings page ----

// Two columns when the body is wide enough for both at their minimum width.
bool settings_two_columns(float body_width);
// Columns of the hotkey table: one per 280 units, 1 to 3.
int hotkey_columns(float width);
// Hotkey indices the profile shows (its mask, "Open launcher" only when
// offered), in order.
std::vector<int> launcher_hotkeys_shown(const LauncherModel *m);

// ---- Shader presets ----

struct ShaderPresetEntry {
  std::string name;
  std::string path;
};
// Presets under root (recursive; .glsl/.glslp; hidden "_"/"." components
// skipped), named from their relative path and sorted by name in byte order.
std::vector<ShaderPresetEntry> scan_shader_presets(const std::string &root);
// The process-wide list for the screens, rescanned on every call.
const std::vector<ShaderPresetEntry> &refresh_shader_presets();
// Whether a stored setting names this preset (same file, directly or as a
// path relative to base_dir).
bool shader_path_matches(const std::string &preset, const char *stored, const char *base_dir);
// The value stored when a preset is chosen: "assets/shaders/<relative>" for the
// SNES profile, else the path relative to the working folder.
std::string shader_value_for(const ShaderPresetEntry &e, const std::string &root, bool snes);

// ---- Cover artwork ----

namespace launcher_artwork {
constexpr u64 kMaxFileBytes = 33554432;
constexpr u64 kMaxPixels = 33554432;
bool valid_name(const char *name);
int rank(const std::string &path);
std::vector<std::string> scan(const std::string &folder, const char *name);
// The gallery's pictures of `files`, in order: each one that loads while the
// running pixel total stays within kMaxPixels. `load_one` is given the pixels the
// budget has left (it may refuse a larger picture from its header); a picture
// that loads but would pass the total goes to `release`, and a later, smaller
// one can still fit.
using TextureLoad = void (*)(LauncherTexture *out, const char *path, u64 max_pixels);
using TextureRelease = void (*)(LauncherTexture *t);
std::vector<LauncherTexture> load(const std::vector<std::string> &files, TextureLoad load_one,
                                  TextureRelease release);
}  // namespace launcher_artwork

// The gallery key of the selected disc: its media id (empty when the host
// did not identify it).
std::string launcher_artwork_key(const LauncherModel *m);
// The folder holding a folder of cover pictures per game: the host's when it
// names one, else "artwork" beside the program.
std::string launcher_artwork_dir(const LauncherModel *m);

// ---- File pick requests ----

struct PickRequest {
  i32 kind = 0;  // 0 open, 1 save, 2 folder
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start;
  bool embedded = false;
  std::function<void(const char *path)> on_pick;
};

// The desktop dialogs ui_pick may use; the real ones by default, fakes in tests.
struct LauncherNativePicker {
  bool (*available)();
  int (*pick_file)(const char *title, const char *const *patterns, int count,
                   const char *description, char *buf, size_t size);
  int (*pick_save)(const char *title, const char *const *patterns, int count,
                   const char *description, char *buf, size_t size);
  int (*pick_folder_in)(const char *title, const char *start, char *buf, size_t size);
  // Why the last answer 0 was a refused path rather than a cancel (the rule
  // for picked paths); empty or null for a cancel. May be null.
  const char *(*refusal)();
};
void launcher_set_native_picker(const LauncherNativePicker *p);  // null: the real dialogs
extern bool g_native_picker_failed;

// The most bytes of a picked path the launcher keeps: its path fields, and
// the buffer the desktop dialogs answer into, hold 512 with the terminator.
constexpr size_t kLauncherPickedPathMax = 511;

void ui_pick(LauncherModel *m, PickRequest request);
// True once after a desktop dialog ran (the frame loop then drops the
// input the player gave while it was open).
bool launcher_native_pick_ran();
void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> patterns,
                  const char *description, std::function<void(const char *)> on_pick);
void ui_pick_folder(LauncherModel *m, const char *title, std::function<void(const char *)> on_pick);
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns,
                             int count, const char *description, bool embedded);
// Selects a game file the player picked (a null path, a cancelled pick,
// changes nothing). One the model cannot read (a link to nothing, a FIFO, a
// folder, a file without read permission) keeps "--" as its size line and
// cannot start; nothing is printed.
void launcher_select_picked_game(LauncherModel *m, const char *path);
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, bool embedded);
// One disc of a set: the answer goes to that disc's slot.
void request_disc_slot_picker(LauncherModel *m, int slot, const char *title,
                              const char *const *patterns, int count, const char *description,
                              bool embedded);
// The BIOS image: the model's BIOS patterns (else .bin and .rom), opened at
// the BIOS chosen so far; the answer goes through the BIOS switch check.
PickRequest bios_pick_request(LauncherModel *m, const char *title, bool embedded);
void request_bios_picker(LauncherModel *m, const char *title, bool embedded);

// ---- Built-in file browser ----

struct PickerEntry {
  std::string path;
  bool is_dir;
};

struct BuiltinPickerState {
  bool open = false, embedded = false, focus_name = false;
  i32 kind = 0;
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char message[256] = "";
  bool confirm_overwrite = false;
  std::vector<std::string> patterns;
  std::string description;
  std::function<void(const char *)> on_pick;
};
extern BuiltinPickerState g_picker;

void open_builtin_picker(LauncherModel *m, PickRequest request);
// Shows a folder, or takes a file's name, whole: one longer than its field
// holds is refused with the reason in the message (cut, it would name
// another). True when taken.
bool builtin_picker_enter(const std::string &folder);
bool builtin_picker_choose(const std::string &file);
bool builtin_picker_matches(const char *path);
// Entries of the shown folder, filtered and sorted (folders first, then by
// lower-cased name); sets the message when the folder cannot be opened.
std::vector<PickerEntry> builtin_picker_list();
void builtin_picker_sort(std::vector<PickerEntry> &entries);
void builtin_picker_up();
void builtin_picker_home();
// The folder field's Enter: checks the typed folder.
void builtin_picker_check_folder();
// The main button: finishes with the answer, or leaves a message (and for
// save mode asks once before replacing a file; a path the rule for picked
// paths refuses is never handed on). True when it finished.
bool builtin_picker_accept();
void builtin_picker_finish(const char *path);
// The main button's label for the current state.
const char *builtin_picker_accept_label();
// The text a list entry is drawn with: its file name, after "[Folder] " for
// a folder.
std::string builtin_picker_entry_label(const PickerEntry &entry);

// The name the header shows: the game's title and region, or, for a file
// the host plays as a plain ROM, that ROM's own name and region from its
// header (read once per file). Null region: none to show.
struct LauncherHeaderName {
  std::string title, region;
};
LauncherHeaderName launcher_header_name(const LauncherModel *m);
// True when the host plays the selected file as a plain ROM: its mods are off.
bool launcher_rom_plays_plain(const LauncherModel *m);

std::string launcher_directory_path_url(const std::string &path);
bool launcher_directory_url(const char *text, std::string *url, std::string *error);
// An http or https link; anything else (file:, javascript:, a bare path) is
// refused so a manifest cannot make the launcher open local programs.
bool launcher_url_openable(const char *url);
