// The settings page: one or two columns of the panels the console profile
// lists, every row a muted label on the left and its control flush right.
// Controls change the live settings record through the model at once; the
// record goes back to the host when the launcher ends.
#include "launcher_ui/launcher_settings_panels.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "ui_base/launcher_emoji.h"

// Set by draw_settings before it draws a panel, and read by panel_video_draw and panel_audio_draw:
// in two columns a short panel fills its column's fixed height, otherwise it grows with its
// content.
bool g_settings_two_col = true;
// The column count the hotkey table used when it was last drawn; draw_hotkey_table writes it every
// time.
int g_settings_hotkey_columns;

namespace {

// Borrowed, not owned: whoever passes a list to settings_set_row_log must keep it alive until
// another pointer or null replaces it. Null, the normal state, turns the log off.
std::vector<std::string> *s_row_log;

// Rows are logged under their untranslated label, so the log reads the same in every interface
// language.
void log_row(const char *label) {
  if (s_row_log) s_row_log->push_back(label);
}

// The rows' room: each panel is a child window, so its own content region.
float region_avail() {
  return ImGui::GetContentRegionAvail().x;
}

// Moves the cursor so a control of width w ends at the region's right edge:
// never left of where the cursor stands, unless `over_row` (a row too narrow
// for the control then has it over its own end, not past the region's edge).
void flush_right(float w, bool over_row = false) {
  // With the cursor at 100 and 300 units left, the edge is at 400, so a control 78 wide starts at
  // 322. One 350 wide would start at 50: it stays at 100 and runs past the edge, unless over_row
  // lets it start at 50.
  ImVec2 p = ImGui::GetCursorScreenPos();
  float right = p.x + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(over_row ? right - w : std::max(p.x, right - w), p.y));
}

// ImGui wants the wrap position in window coordinates, while the edge is known in screen
// coordinates, so the window's position comes off and its scroll goes back on. The caller owes one
// PopTextWrapPos.
void push_wrap_at_edge() {
  float right = ImGui::GetCursorScreenPos().x + region_avail();
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x + ImGui::GetScrollX());
}

// One entry of a fixed combo: the number kept in the settings record and the English label, which
// is translated when it is drawn.
struct Choice {
  int value;
  const char *label;
};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                    {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The stored numbers do not follow the order on screen: 2 is off, 1 is on and 3 is adaptive. Code
// that tests the setting has to compare with 2 for off, not with 0.
constexpr Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

// The label is the key: settings_help_text compares it byte for byte with a row's untranslated
// label.
struct HelpText {
  const char *label, *text;
};
// These reach the screen through row_label_right, so rows drawn with row_label show no text from
// here. Changing a row's label without changing it here too makes its tooltip disappear without
// any error.
constexpr HelpText kHelpTexts[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU",
     "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game "
     "simulation speed."},
    {"Renderer",
     "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution",
     "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering",
     "Choose how original video frames are scaled. This does not add video detail."},
    {"Language",
     "Select the launcher interface language. The game's own language may be selected "
     "separately."},
};

// Measures the translated labels in the current font, so a combo's width follows the interface
// language.
template <size_t N>
float widest_choice(const Choice (&choices)[N]) {
  float w = 0;
  for (const Choice &c : choices) w = std::max(w, ImGui::CalcTextSize(t(c.label)).x);
  return w;
}

// A value that is not in the table gives an empty string, which leaves the combo's preview blank
// instead of showing a wrong choice.
template <size_t N>
const char *choice_label(const Choice (&choices)[N], int value) {
  for (const Choice &c : choices)
    if (c.value == value) return c.label;
  return "";
}

// The text goes through "%s", so a percent sign in a path or in a host's text is drawn and not
// read as a format.
void muted_text(const char *text) {
  ImGui::TextColored(col(g_th->text_dim), "%s", text);
}

// Refers to the item submitted last, so it has to be called before the row draws anything else.
void tooltip_now(const char *text) {
  if (ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", text);
}

// Whether the pointer has rested on the item `id` for the normal tooltip
// delay, timed here for items whose hover ImGui does not time (plain text
// has no id; a disabled item is never the hovered one). Call once a frame
// per item with whether it is hovered.
bool rested_on(ImGuiID id, bool hovered) {
  // One timer serves all callers, since the pointer rests on one item at a time: the item being
  // timed, the frame it was last seen in and the seconds it has been held.
  static ImGuiID s_id;
  static int s_frame = -1;
  static float s_held;
  const ImGuiContext &g = *GImGui;
  if (!hovered) {
    // Callers that are not hovered also come through here every frame, so only the item that owns
    // the timer may clear it; otherwise any other row would reset the wait.
    if (s_id == id) s_id = 0;
    return false;
  }
  // A new item starts from zero, and so does the same item after a frame in which it was not seen.
  // Last seen in frame 10, it continues in frame 11 (10 is not below 10) and starts again in frame
  // 12 (10 is below 11).
  if (s_id != id || s_frame < g.FrameCount - 1) {
    s_id = id;
    s_held = 0;
  } else if (s_frame != g.FrameCount) {
    // Time is added once per frame: a second call in the same frame finds s_frame equal to the
    // frame count and leaves the total alone.
    s_held += g.IO.DeltaTime;
  }
  s_frame = g.FrameCount;
  // Half a second. The first hovered frame counts as zero, so at 60 frames a second the tooltip
  // appears after about 30 more frames.
  return s_held >= 0.5f;
}

// A tooltip that also shows while the control is disabled; delayed, it
// waits for the normal delay in either state.
void tooltip_even_disabled(const char *text, bool delayed) {
  // Without this flag ImGui reports a disabled item as not hovered, and the text that explains why
  // it is greyed out would not show.
  bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // In the delayed case rested_on is called even when the item is not hovered, because that call
  // is what resets its timer.
  if (delayed ? rested_on(GImGui->LastItemData.ID, hovered) : hovered)
    launcher_imgui_tooltip("%s", text);
}

void wrapped_muted(const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
  push_wrap_at_edge();
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A label and an unlabeled checkbox at the right edge; true when clicked.
bool checkbox_row(const char *label, const char *id, bool on, float control_w = 0) {
  // With no width given, the room reserved is the frame height, which is the side of ImGui's
  // checkbox square.
  row_label_right(label, control_w > 0 ? control_w : ImGui::GetFrameHeight());
  // The checkbox works on a copy: it only reports the click, and the caller changes the setting
  // through the model.
  bool v = on;
  bool clicked = ImGui::Checkbox(id, &v);
  // Skips the leading "##", so the id must begin with those two characters: "##filter" is noted as
  // "filter".
  note_item(id + 2);
  return clicked;
}

// A label and a button stepping through the setting's values.
bool cycle_button_row(const LauncherModel *m, const char *label, const char *id,
                      LauncherCycleOp cycle, LauncherLabelOp label_of, bool enabled = true) {
  // The width comes from the widest label of the cycle, not the current one, so the button keeps
  // its size as the player steps through the values.
  float w = settings_cycle_w(m, label, cycle, label_of);
  row_label_right(label, w);
  char b[160];
  // The part after "##" is not drawn but counts towards the ImGui ID, so two buttons that both
  // read "Off" stay distinct.
  snprintf(b, sizeof b, "%s##%s", t(label_of(m)), id);
  launcher_imgui_begin_disabled(!enabled);
  bool pressed = ImGui::Button(b, ImVec2(w, 30));
  launcher_imgui_end_disabled();
  note_item(id);
  // Only reports the press; the caller does the step, using the same cycle operation it passed in
  // for measuring.
  return pressed && enabled;
}

// A combo over a fixed choice table; returns the chosen value or -1.
template <size_t N>
int choice_combo(const char *label, const char *id, const Choice (&choices)[N], int current,
                 const char *preview) {
  // Has to come before the label is drawn: settings_fit_w subtracts the label's width from the
  // whole row's room.
  float w = settings_fit_w(label, widest_choice(choices), true);
  row_label_right(label, w);
  ImGui::SetNextItemWidth(w);
  // Minus one means nothing was picked in this frame, because 0 is a real value in some tables,
  // such as Off for fullscreen.
  int chosen = -1;
  bool open = ImGui::BeginCombo(id, t(preview));
  note_item(id + 2);
  if (open) {
    for (const Choice &c : choices) {
      if (ImGui::Selectable(t(c.label), c.value == current)) chosen = c.value;
      // Gives each entry a name of its own for the scripted driver: "##window_scale" with value 3
      // becomes "window_scale_3".
      char item[48];
      snprintf(item, sizeof item, "%s_%d", id + 2, c.value);
      note_item(item);
    }
    ImGui::EndCombo();
  }
  return chosen;
}

// ---- Display rows ----

void row_window_scale(LauncherModel *m) {
  int v = m->settings.WindowScale;
  // Zero and negative values preview as "1x", matching the value stored at the end of this row; a
  // value above 6 has no label and previews blank.
  const char *cur = v <= 1 ? "1x" : choice_label(kScaleChoices, v);
  int chosen = choice_combo("Window scale", "##window_scale", kScaleChoices, v, cur);
  // Brings a stored value outside 1..6 back in range on the first frame.
  launcher_model_set_scale(m, chosen > 0 ? chosen : v <= 0 ? 1 : v);
}

void row_fullscreen(LauncherModel *m) {
  int chosen = choice_combo("Fullscreen", "##fullscreen", kFullscreenChoices,
                            m->settings.Fullscreen, launcher_model_fullscreen_label(m));
  // The test includes 0 because Off is stored as 0.
  if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel *m) {
  int v = m->settings.RunAhead;
  int chosen = choice_combo("Run-ahead", "##run_ahead", kRunAheadChoices, v,
                            choice_label(kRunAheadChoices, v));
  launcher_imgui_delayed_tooltip(
      "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. "
      "Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the "
      "runtime turns it off during netplay,\nwhere a peer's input cannot be predicted.");
  // Runs every frame, handing the current value back when nothing was picked, unlike the
  // fullscreen and VSync rows, which store only on a pick.
  launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : v);
}

void row_screen_layout(LauncherModel *m) {
  // The row exists only when the host supplied a list of layouts.
  if (m->desc.display_layout_count <= 0) return;
  ImGui::PushID("screen_layout");
  if (cycle_button_row(m, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                       launcher_model_display_layout_label))
    launcher_model_cycle_display_layout(m);
  ImGui::PopID();
}

void row_integer_scale(LauncherModel *m) {
  // The offer is tested first because checkbox_row also draws: the short circuit keeps the whole
  // row off the screen when the host does not offer it. Other rows in this code rely on the same
  // order.
  if (m->desc.offers_integer_scale &&
      checkbox_row("Integer scaling", "##intscale", m->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(m);
}

void row_linear_filter(LauncherModel *m) {
  // This flag works the other way round from the offers_ flags: the row is shown unless the host
  // hides it.
  if (m->desc.hide_linear_filter) return;
  if (checkbox_row("Linear filtering", "##filter", m->settings.LinearFiltering != 0))
    launcher_model_toggle_filter(m);
}

void row_scaling_filter(LauncherModel *m) {
  // Does not check whether the filter is offered; both display layouts test that first and draw
  // another filter row in its place.
  if (cycle_button_row(m, "Scaling filter", "scaling_filter", launcher_model_cycle_scaling_filter,
                       launcher_model_scaling_filter_label))
    launcher_model_cycle_scaling_filter(m);
}

void row_affine(LauncherModel *m) {
  if (m->desc.offers_affine_filter &&
      checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter))
    launcher_model_toggle_affine_filter(m);
}

void row_frame_blend(LauncherModel *m) {
  if (!m->desc.offers_frame_blend) return;
  bool clicked = checkbox_row("Frame blending", "##frame_blend", m->settings.FrameBlend != 0);
  launcher_imgui_delayed_tooltip(
      "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
      "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
  if (clicked) launcher_model_toggle_frame_blend(m);
}

// A switch with its folder beside it (shortened from the left) and a Browse
// button flush right that picks the folder.
struct FolderSwitchRow {
  const char *label;
  const char *item;         // the switch's name for the scripted driver
  const char *browse_id;    // the Browse button's label with its ImGui id
  const char *browse_item;  // the Browse button's name for the scripted driver
  const char *pick_title;
  // Plain function pointers, so the Browse callback can copy the one it needs and hold nothing of
  // the row itself.
  void (*toggle)(LauncherModel *);
  void (*set_dir)(LauncherModel *, const char *);
};

// A "(?)" in the accent colour whose tooltip holds a host's help text.
void help_marker(const char *help, const char *item) {
  // Lines the marker up with the framed checkbox it stands beside.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(g_th->accent), "(?)");
  note_item(item);
  if (ImGui::IsItemHovered()) launcher_imgui_tooltip_wrapped(360, "%s", help);
}

// help: the host's text behind a "(?)" after the switch (null or empty: none).
void folder_switch_row(LauncherModel *m, const FolderSwitchRow &row, bool on_now,
                       const char *folder, const char *help = nullptr) {
  // Logged here because the checkbox draws its own label, so neither row_label nor row_label_right
  // runs for this row.
  log_row(row.label);
  bool on = on_now;
  if (ImGui::Checkbox(t(row.label), &on)) row.toggle(m);
  note_item(row.item);
  if (help && *help) {
    ImGui::SameLine(0, 6);
    char item[48];
    snprintf(item, sizeof item, "%s_help", row.item);
    help_marker(help, item);
  }
  ImGui::SameLine(0, 14);
  // The folder must not be null; an empty one is replaced by the translated placeholder, while a
  // real path is shown untranslated.
  const char *dir = folder[0] ? folder : t("(not set)");
  char shown[192];
  // Leaves room for the 78 unit Browse button and one gap. With a gap of 8 and 400 units left the
  // text gets 314; with 100 left it would get 14, so it is held at 50 and the button covers its
  // end.
  float w = std::max(50.0f, region_avail() - 78 - metric(1));
  elide_left(dir, w, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  muted_text(shown);
  // The folder text is named after its switch: "msu1" gives "msu1_dir", as the help marker gives
  // "msu1_help".
  char dir_item[48];
  snprintf(dir_item, sizeof dir_item, "%s_dir", row.item);
  note_item(dir_item);
  ImGui::SameLine();
  // At the right edge also where the row is too narrow for it: over the end
  // of the folder rather than past the panel's edge.
  flush_right(78, true);
  if (ImGui::Button(row.browse_id, ImVec2(78, 30))) {
    // Copied out of the row so that the callback, which can run after this function has returned,
    // keeps no reference to it. The callback also holds the model, which therefore has to outlive
    // the pick. A null path is a cancelled pick and leaves the folder as it was.
    void (*set_dir)(LauncherModel *, const char *) = row.set_dir;
    ui_pick_folder(m, row.pick_title, [m, set_dir](const char *path) {
      if (path) set_dir(m, path);
    });
  }
  note_item(row.browse_item);
}

void row_hd_pack_compact(LauncherModel *m) {
  if (!m->desc.offers_hdpack) return;
  static const FolderSwitchRow kRow = {"HD texture pack",
                                       "hdpack",
                                       "Browse##hdpack",
                                       "hdpack_browse",
                                       "Select HD pack folder (contains hires.txt)",
                                       launcher_model_toggle_hdpack,
                                       launcher_model_set_hdpack_dir};
  folder_switch_row(m, kRow, m->settings.hdpack != 0, m->settings.hdpack_dir);
}

// The full layout's version has no Browse button: it shows the last part of the folder's path and
// gives the whole path as a tooltip.
void row_hd_pack_full(LauncherModel *m) {
  if (!m->desc.offers_hdpack) return;
  log_row("HD textures");
  bool on = m->settings.hdpack != 0;
  if (ImGui::Checkbox(t("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  note_item("hdpack");
  ImGui::SameLine(0, 14);
  std::string name = hd_pack_folder_name(m->settings.hdpack_dir);
  char shown[192];
  elide_left(name.empty() ? t("(none selected)") : name.c_str(), region_avail(), shown,
             sizeof shown);
  ImGui::AlignTextToFramePadding();
  muted_text(shown);
  note_item("hdpack_dir");
  // Without this test an empty tooltip would open over the placeholder text.
  if (m->settings.hdpack_dir[0]) tooltip_now(m->settings.hdpack_dir);
}

void row_vsync_combo(LauncherModel *m) {
  int chosen = choice_combo("VSync", "##vsync_mode", kVsyncChoices, m->settings.VSync,
                            launcher_model_vsync_label(m));
  launcher_imgui_delayed_tooltip(
      "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately "
      "\xE2\x80\x94 "
      "lowest display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when "
      "it drops below the refresh rate.\n\nThe runtime still paces frames to the console's own "
      "rate either way, so Off does not run the game fast.");
  if (chosen >= 0) launcher_model_set_vsync(m, chosen);
}

// On or off only: a click from Adaptive turns VSync off.
void row_vsync_checkbox(LauncherModel *m) {
  // Both On (1) and Adaptive (3) show as ticked, since only 2 means off.
  bool clicked = checkbox_row("VSync", "##vsync", m->settings.VSync != 2);
  launcher_imgui_delayed_tooltip(
      "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately "
      "\xE2\x80\x94 lowest display latency, may tear.\n\nThe runtime still paces frames to the "
      "console's own rate either way, so Off does not run the game fast.");
  if (clicked) launcher_model_toggle_vsync(m);
}

// A combo over the host's list (renderer, internal resolution).
void list_combo(LauncherModel *m, const char *label, const char *id, int count,
                const char *(*label_at)(const LauncherModel *, int), const char *current,
                int selected, void (*choose)(LauncherModel *, int)) {
  // Null and empty labels are left out of the measurement, just as they are left out of the list
  // below.
  float widest = 0;
  for (int i = 0; i < count; i++) {
    const char *s = label_at(m, i);
    if (s && *s) widest = std::max(widest, ImGui::CalcTextSize(t(s)).x);
  }
  float w = settings_fit_w(label, widest, true);
  row_label_right(label, w);
  ImGui::SetNextItemWidth(w);
  // A null current label becomes an empty preview, because the text goes on to the translation and
  // to ImGui.
  bool open = ImGui::BeginCombo(id, t(current ? current : ""));
  note_item(id + 2);
  if (open) {
    // The index is the position in the host's list, not on screen: with entry 1 skipped for having
    // no label, the second visible entry still gives 2. The choice is applied after the loop, so
    // the list cannot change while it is being drawn.
    int pick = -1;
    for (int i = 0; i < count; i++) {
      const char *s = label_at(m, i);
      if (!s || !*s) continue;
      // Two entries with the same text would otherwise share one ImGui ID.
      ImGui::PushID(i);
      if (ImGui::Selectable(t(s), i == selected)) pick = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
    if (pick >= 0) choose(m, pick);
  }
}

// The short display panel, used when settings_video_full_layout finds none of its features. The
// order of the calls is the order of the rows on screen.
void draw_display_compact(LauncherModel *m) {
  row_window_scale(m);
  if (launcher_model_render_pipeline_offered(m)) {
    // Three switches in one array: 0 the render thread, 1 the present thread, 2 smooth motion.
    // They are written straight into the settings record, with no model call in between.
    i32 *rp = m->settings.render_pipeline;
    bool v = rp[0] != 0;
    row_label_right("Render thread", 150);
    if (ImGui::Checkbox("##render_thread", &v)) rp[0] = v;
    launcher_imgui_delayed_tooltip(
        "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if "
        "you see stutter or glitches. Applies at next launch.");
    // Asked after the first checkbox was handled, so a click on it is already in the settings when
    // the answer is formed, and the two rows below can change state in the same frame.
    bool children = launcher_model_render_pipeline_children_enabled(m);
    launcher_imgui_begin_disabled(!children);
    // While disabled these checkboxes cannot be clicked, so the stored values of the two dependent
    // switches survive the render thread being turned off.
    v = rp[1] != 0;
    row_label_right("Present thread", 150);
    if (ImGui::Checkbox("##present_thread", &v)) rp[1] = v;
    note_item("present_thread");
    tooltip_even_disabled(
        "Shows finished frames from another thread so waiting for the display never stalls "
        "drawing.\nNeeds Render thread. Applies at next launch.",
        true);
    v = rp[2] != 0;
    row_label_right("Smooth motion", 150);
    if (ImGui::Checkbox("##frame_generation", &v)) rp[2] = v;
    note_item("frame_generation");
    tooltip_even_disabled(
        "Adds extra in-between frames up to your display's refresh rate, made from the "
        "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next launch.",
        true);
    launcher_imgui_end_disabled();
  }
  row_fullscreen(m);
  row_screen_layout(m);
  draw_aspect_row(m);
  row_integer_scale(m);
  // One filter row is drawn, not both: the scaling filter takes the place of the linear switch.
  if (m->desc.offers_scaling_filter)
    row_scaling_filter(m);
  else
    row_linear_filter(m);
  row_affine(m);
  row_frame_blend(m);
  if (m->desc.offers_run_ahead) row_run_ahead(m);
  // The overridden row draws itself and returns true when something forces VSync off; the normal
  // switch is then left out, so there are never two VSync rows.
  if (m->desc.offers_vsync && !draw_vsync_overridden_row(m)) row_vsync_checkbox(m);
  draw_shader_row(m);
  row_hd_pack_compact(m);
}

// Internal resolution where the renderer offers it, else supersampling.
void row_resolution(LauncherModel *m) {
  // The two rows exclude each other, and a host that offers neither gets no row at all.
  if (launcher_model_internal_resolution_offered(m)) {
    list_combo(m, "Internal resolution", "##internal_resolution",
               launcher_model_internal_resolution_count(m),
               launcher_model_internal_resolution_label_at,
               launcher_model_internal_resolution_label(m),
               launcher_model_internal_resolution_index(m), launcher_model_set_internal_resolution);
    launcher_imgui_delayed_tooltip(
        "Renders the game at this height, not an upscale.\nCost grows with the square of the "
        "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game "
        "starts.\nAuto renders at your monitor's resolution and steps down\nwhen the game would "
        "miss frames, then back up.\nNetplay: your view only; other players are unaffected.");
    // The note stands under the row as wrapped text, and a null or empty note takes no space.
    const char *note = launcher_model_internal_resolution_note(m);
    if (note && *note) wrapped_muted(note);
  } else if (m->desc.offers_internal_resolution) {
    ImGui::PushID("supersampling");
    bool pressed =
        cycle_button_row(m, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
                         launcher_model_supersampling_label);
    launcher_imgui_delayed_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
        "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    ImGui::PopID();
    if (pressed) launcher_model_cycle_supersampling(m);
  }
}

// How video is filtered; hard pixels while antialiasing is off.
void row_fmv_filter(LauncherModel *m) {
  // Measured before the two cases part, so the button has the same width whether it can be pressed
  // or not.
  float w = settings_cycle_w(m, "FMV filtering", launcher_model_cycle_fmv_filter,
                             launcher_model_fmv_filter_label);
  row_label_right("FMV filtering", w);
  ImGui::PushID("fmv_filter");
  // The filter can be changed when antialiasing is on, and also when the host has no antialiasing
  // setting, because then nothing could ever turn it on.
  if (!m->desc.offers_antialiasing || m->settings.antialiasing != 0) {
    char b[96];
    snprintf(b, sizeof b, "%s##fmv", t(launcher_model_fmv_filter_label(m)));
    if (ImGui::Button(b, ImVec2(w, 30))) launcher_model_cycle_fmv_filter(m);
  } else {
    launcher_imgui_begin_disabled(true);
    // Shows what applies while antialiasing is off; the stored filter is not touched and comes
    // back with antialiasing.
    ImGui::Button(t("Nearest"), ImVec2(w, 30));
    launcher_imgui_end_disabled();
    tooltip_even_disabled("Antialiasing is off, so video is presented with hard pixels.", false);
  }
  ImGui::PopID();
}

void rows_scanlines(LauncherModel *m) {
  row_label("Scanlines");
  bool on = m->settings.scanlines != 0;
  bool clicked = ImGui::Checkbox("##scanlines", &on);
  launcher_imgui_delayed_tooltip(
      "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own "
      "scanline pitch; cleanest when the\nwindow is at least twice the console's line count "
      "tall.");
  // Toggled before the strength row is considered, so that row appears or disappears in the same
  // frame as the click.
  if (clicked) launcher_model_toggle_scanlines(m);
  if (m->settings.scanlines) {
    row_label("Scanline strength");
    ImGui::PushID("scanline_strength");
    // A percentage copied out for the slider; the model is called only in a frame where the slider
    // changed it.
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
      launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
  }
}

// Rewind on or off, and how much history it keeps and how finely.
void rows_rewind(LauncherModel *m) {
  bool clicked = checkbox_row("Rewind", "##rewind_enabled", m->settings.RewindEnabled != 0);
  launcher_imgui_delayed_tooltip(
      "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off "
      "clears the stored history.");
  if (clicked) launcher_model_toggle_rewind_enabled(m);
  // Read after the toggle above, so the two buttons below are greyed out or enabled in the frame
  // of the click. They stay visible while rewind is off, and cycle_button_row then returns false.
  bool on = m->settings.RewindEnabled != 0;
  bool depth =
      cycle_button_row(m, "Rewind buffer", "rewind_depth", launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label, on);
  launcher_imgui_delayed_tooltip(
      "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history "
      "uses more memory.\nTakes effect on the next launch.");
  if (depth) launcher_model_cycle_rewind_depth(m);
  bool interval = cycle_button_row(m, "Rewind interval", "rewind_interval",
                                   launcher_model_cycle_rewind_interval,
                                   launcher_model_rewind_interval_label, on);
  launcher_imgui_delayed_tooltip(
      "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer "
      "control when choosing a moment.\nTakes effect on the next launch.");
  if (interval) launcher_model_cycle_rewind_interval(m);
}

// The long display panel, chosen as soon as the host offers one of the features in
// settings_video_full_layout. The rows appear in call order, and each is left out when its own
// offer is missing.
void draw_display_full(LauncherModel *m) {
  // A host with display controls gets a button that cycles window sizes; the others get the
  // integer window scale.
  if (m->desc.offers_display_controls) {
    if (cycle_button_row(m, "Window size", "window_size", launcher_model_cycle_window_size,
                         launcher_model_window_size_label))
      launcher_model_cycle_window_size(m);
  } else {
    row_window_scale(m);
  }
  row_integer_scale(m);
  if (launcher_model_renderer_offered(m)) {
    list_combo(m, "Renderer", "##renderer", launcher_model_renderer_count(m),
               launcher_model_renderer_label_at, launcher_model_renderer_label(m),
               m->settings.renderer_index, launcher_model_set_renderer);
    // The tooltip repeats the current renderer's name in full, for a combo too narrow to show all
    // of it.
    launcher_imgui_delayed_tooltip(t(launcher_model_renderer_label(m)));
    const char *note = launcher_model_renderer_note(m);
    if (note && *note) muted_text(note);
  }
  row_resolution(m);
  row_fullscreen(m);
  row_screen_layout(m);
  draw_aspect_row(m);
  // Exactly one filter row is drawn: the scaling filter first, then texture filtering, and the
  // linear switch when neither is offered.
  if (m->desc.offers_scaling_filter) {
    row_scaling_filter(m);
  } else if (m->desc.offers_texture_filter) {
    if (cycle_button_row(
            m, "Texture filtering", "texture_filter",
            [](LauncherModel *x) { launcher_model_toggle_texture_filter(x); },
            launcher_model_texture_filter_label))
      launcher_model_toggle_texture_filter(m);
  } else {
    row_linear_filter(m);
  }
  row_frame_blend(m);
  if (m->desc.offers_antialiasing) {
    ImGui::PushID("antialiasing");
    if (cycle_button_row(m, "Antialiasing", "antialiasing", launcher_model_cycle_aa,
                         launcher_model_aa_label))
      launcher_model_cycle_aa(m);
    ImGui::PopID();
  }
  if (m->desc.offers_fmv_filter) row_fmv_filter(m);
  row_affine(m);
  draw_shader_row(m);
  if (m->desc.offers_screen_kind &&
      cycle_button_row(m, "Screen model", "screen_kind", launcher_model_cycle_screen_kind,
                       launcher_model_screen_kind_label))
    launcher_model_cycle_screen_kind(m);
  if (m->desc.offers_scanlines) rows_scanlines(m);
  // Interpolation is left out for the first renderer in the list, index 0, whatever the host
  // offers.
  if (m->desc.offers_frame_interp && m->settings.renderer_index != 0) {
    if (checkbox_row("Frame interpolation", "##fi", m->settings.frame_interp != 0))
      launcher_model_toggle_frame_interp(m);
    // Tested after the toggle above, so the target row follows the switch within the same frame.
    if (m->settings.frame_interp &&
        cycle_button_row(m, "Presentation target", "interp_fps", launcher_model_cycle_interp_fps,
                         launcher_model_interp_fps_label))
      launcher_model_cycle_interp_fps(m);
  }
  // The same rule as in the compact panel, but with a combo, which can also choose Adaptive.
  if (m->desc.offers_vsync && !draw_vsync_overridden_row(m)) row_vsync_combo(m);
  if (m->desc.offers_skip_fmv && checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
    launcher_model_toggle_skip_fmv(m);
  if (m->desc.offers_rewind) rows_rewind(m);
  if (m->desc.offers_run_ahead) row_run_ahead(m);
  row_hd_pack_full(m);
}

// ---- Audio ----

bool sample_rate_shown(const LauncherModel *m) {
  // Hidden either by the host or by a console profile whose rate is fixed; with no profile only
  // the host's flag counts.
  return !m->desc.hide_sample_rate && !(m->system_profile && m->system_profile->fixed_sample_rate);
}

void draw_audio_controls(LauncherModel *m) {
  eyebrow_tracked("AUDIO");
  if (sample_rate_shown(m)) {
    if (cycle_button_row(m, "Sample rate", "freq", launcher_model_cycle_freq,
                         launcher_model_freq_label))
      launcher_model_cycle_freq(m);
    tooltip_now("Choose the host audio output sample rate. Game and music speed stay unchanged.");
  }
  // The room for the whole group: a 32 unit button, a gap of 6, a 74 unit field for the number,
  // another 6 and the second button, 150 in all.
  row_label_right("Volume", 32 + 6 + 74 + 6 + 32);
  // Keeps the short labels "-" and "+" from sharing an ID with a button of the same text elsewhere
  // in the panel.
  ImGui::PushID("vol");
  bool down = ImGui::Button("-", ImVec2(32, 30));
  note_item("volume_down");
  ImGui::SameLine(0, 6);
  // The left edge of the number's field; both the centred number and the plus button are placed
  // from it.
  float slot = ImGui::GetCursorPosX();
  char v[16];
  snprintf(v, sizeof v, "%d%s", m->settings.Volume, "%");
  // Centres the number in its 74 units: a text 30 wide starts 22 in.
  ImGui::SetCursorPosX(slot + (74 - ImGui::CalcTextSize(v).x) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(v);
  ImGui::SameLine(0, 0);
  // Placed from the field and not from the end of the text, so the plus button does not move when
  // the number goes from two digits to three.
  ImGui::SetCursorPosX(slot + 74 + 6);
  bool up = ImGui::Button("+", ImVec2(32, 30));
  note_item("volume_up");
  tooltip_now("Adjust the game's output volume.");
  ImGui::PopID();
  if (up)
    launcher_model_volume_delta(m, 5);
  else if (down)
    launcher_model_volume_delta(m, -5);
  // Both the count and the list are checked, since the loop below reads the list by index.
  if (m->desc.audio_device_count > 0 && m->desc.audio_devices) {
    row_label("Output device");
    ImGui::SetNextItemWidth(region_avail());
    bool open = whole_label_combo("##audiodev", t(launcher_model_audio_device_label(m)));
    note_item("audiodev");
    if (open) {
      // An empty stored name stands for the system default, and choosing it passes null to the
      // model instead of a name.
      if (ImGui::Selectable(t("(system default)"), !m->settings.audio_device[0]))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->desc.audio_device_count; i++) {
        // Device names come from the host and are shown untranslated; null and empty ones are
        // skipped.
        const char *d = m->desc.audio_devices[i];
        if (!d || !*d) continue;
        // Every entry uses the same "##device" suffix, so the index is what keeps their IDs apart.
        ImGui::PushID(i);
        // The current device is recognised by its name, so two devices with the same name are both
        // marked.
        if (whole_label_selectable(d, "##device", !strcmp(d, m->settings.audio_device)))
          launcher_model_set_audio_device(m, d);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->desc.offers_audio_option) {
    bool clicked = checkbox_row("High-quality SPU", "##spuhq", m->settings.spu_hq != 0);
    tooltip_now(
        "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the "
        "full original mix; other unsupported mixes fall back after verification. No extra delay "
        "is added.");
    if (clicked) launcher_model_toggle_spu_hq(m);
  }
  if (m->desc.offers_msu1) {
    static const FolderSwitchRow kRow = {"Enable MSU-1 music",
                                         "msu1",
                                         "Browse##msu1",
                                         "msu1_browse",
                                         "Select MSU-1 music folder",
                                         launcher_model_toggle_msu1,
                                         launcher_model_set_msu1_dir};
    folder_switch_row(m, kRow, m->settings.Msu1Enabled != 0, m->settings.Msu1Dir,
                      m->desc.msu1_help);
  }
  // One language is enough to bring up the row and its heading.
  if (m->desc.language_count >= 1) {
    vertical_gap(6);
    eyebrow_tracked("LOCALIZATION");
    if (cycle_button_row(m, "Language", "language", launcher_model_cycle_language,
                         launcher_model_language_label))
      launcher_model_cycle_language(m);
  }
}

// ---- System panel ----

char s_bios_title[160];
// Whether the postal code and country rows are being edited. File-wide because the page is redrawn
// each frame and the edit has to last across frames.
bool s_zip_editing, s_cc_editing;
// The drafts typed in those rows; the settings record does not change until the draft is saved.
// With the terminator they hold 15 and 7 bytes.
char s_zip_buf[16], s_cc_buf[8];

void pick_bios(LauncherModel *m, const char *title) {
  request_bios_picker(m, title, false);
}

// The BIOS row's value (the chosen file, or what happens without one, muted)
// elided to leave room for a button of `button_w` at the right edge, where
// the cursor is left.
void bios_value(const char *value, bool chosen, float button_w) {
  char shown[512];
  // The text gets what the button and one gap leave, but at least 50 units, and is shortened from
  // the left so the file name stays visible.
  elide_left(value, std::max(50.0f, region_avail() - button_w - metric(1)), shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  if (chosen)
    ImGui::TextUnformatted(shown);
  else
    muted_text(shown);
  // Keeps the cursor on this line, so the caller's next button lands at the right edge of the same
  // row.
  ImGui::SameLine();
  flush_right(button_w);
}

// A system that names the BIOS it needs: the file, Select, its status and a
// way back to finding it automatically.
void named_bios_row(LauncherModel *m, const char *named) {
  // Points into the live settings record; an empty path means the player chose no file.
  const char *bios = m->settings.bios_path;
  row_label("BIOS");
  // Three cases: the chosen path, no choice but a BIOS the model is content with, or none at all.
  // The last two are drawn muted because they are not paths.
  bios_value(bios[0]      ? bios
             : m->bios_ok ? t("Found automatically")
                          : t("Not selected"),
             bios[0] != 0, 120);
  if (ImGui::Button(t("Select BIOS..."), ImVec2(120, 34))) {
    snprintf(s_bios_title, sizeof s_bios_title, "Select %s", named);
    pick_bios(m, s_bios_title);
  }
  note_item("bios_select");
  char status[320];
  // The model's own words come first; without them the status is built from the name, ending in
  // "OK" or "required".
  if (m->bios_status_text[0])
    snprintf(status, sizeof status, "%s", m->bios_status_text);
  else
    snprintf(status, sizeof status, "%s %s", named, t(m->bios_ok ? "OK" : "required"));
  // A warning keeps the warning colour even when the BIOS is accepted, so green means accepted
  // with no reservation.
  ImGui::PushStyleColor(ImGuiCol_Text, col(!m->bios_ok || m->bios_warning ? g_th->warn : g_th->ok));
  push_wrap_at_edge();
  ImGui::TextUnformatted(status);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // With nothing chosen there is nothing to forget, so the button is left out. An empty path is
  // the request for automatic search.
  if (bios[0]) {
    if (ImGui::Button(t("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    note_item("bios_clear");
    char tip[256];
    snprintf(tip, sizeof tip,
             "Forget this file and look for %s automatically (beside the game, then in bios/).",
             named);
    tooltip_now(tip);
  }
}

// Training run and rebuild with profile-guided optimisation for video playback.
void pgo_button(LauncherModel *m) {
  vertical_gap(14);
  wrapped_muted(
      "Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
      "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
  vertical_gap(8);
  // Counts as no game: nothing selected, an empty path, or a size line of "--", which marks a file
  // that could not be read.
  bool no_game = !m->rom_selected || !m->rom_path[0] || !strcmp(m->rom_size_text, "--");
  bool off = no_game || m->job_running;
  launcher_imgui_begin_disabled(off);
  if (ImGui::Button(t("Optimize FMV Playback"), ImVec2(0, 34)))
    launcher_model_request_pgo_optimize(m);
  launcher_imgui_end_disabled();
  // The reason for a disabled button shows at once and even while it is disabled. If a job runs
  // and no game is selected, the running job is the reason given.
  if (off)
    tooltip_even_disabled(
        m->job_running ? "A build job is already running." : "Select a disc image first.", false);
  else
    tooltip_now(
        "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
        "existing generated C (no setup wizard).");
}

// A system with a bundled or optional BIOS: the file, Browse, and a way back
// to the bundled one.
void optional_bios_row(LauncherModel *m, const char *id) {
  const char *bios = m->settings.bios_path;
  // With no console profile the id is an empty string, so both are false and the general wording
  // is used.
  bool gba = !strcmp(id, "gba"), psx = !strcmp(id, "psx");
  row_label("BIOS");
  // Without a chosen file the GBA profile says that one is required, while the others name the
  // bundled BIOS.
  bios_value(bios[0] ? bios : gba ? t("Retail GBA BIOS required") : "OpenBIOS", bios[0] != 0, 96);
  if (ImGui::Button(t("Browse"), ImVec2(96, 34)))
    pick_bios(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file");
  note_item("bios_browse");
  // The second line is needed for a way back from a chosen file; the psx profile shows it even
  // without one, with the button greyed out.
  if (bios[0] || psx) {
    // Indents by the label's width and the gap that row_label adds, so the button lines up under
    // the value.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(t("BIOS")).x + metric(2));
    if (psx) {
      launcher_imgui_begin_disabled(!bios[0]);
      if (ImGui::Button(t("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      launcher_imgui_end_disabled();
      note_item("bios_openbios");
      tooltip_even_disabled(
          bios[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
          false);
      // Reached in the psx branch alone, and only when the host supports the rebuild job.
      if (m->desc.pgo_job) pgo_button(m);
    } else {
      if (ImGui::Button(t("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      note_item("bios_clear");
      tooltip_now(gba ? "Remove this selection. A retail GBA BIOS is required before the game "
                        "can launch."
                      : "Stop using this BIOS and go back to the one included with this build.");
    }
  }
}

void draw_system_controls(LauncherModel *m) {
  eyebrow_tracked("SYSTEM");
  // Taller buttons for this panel; the single pop at the end covers both kinds of BIOS row.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  const char *named = m->desc.required_bios_name;
  const char *id = m->system_profile ? m->system_profile->id : "";
  // A required BIOS name from the host decides the row, whichever console profile is active.
  if (named && *named) {
    named_bios_row(m, named);
  } else {
    optional_bios_row(m, id);
  }
  ImGui::PopStyleVar();
}

// ---- Input, solar and identity ----

void draw_input_controls(LauncherModel *m) {
  eyebrow_tracked("INPUT");
  // Counts the rows drawn so far: the first finds 0 and gets no gap, and each later one puts a gap
  // above itself. Rows that are not available neither draw nor count.
  int shown = 0;
  auto row = [&](const char *label, bool available, bool on, void (*toggle)(LauncherModel *),
                 const char *tip) {
    if (!available) return;
    if (shown++) vertical_gap(metric(1));
    log_row(label);
    bool v = on;
    // Toggles when the checkbox differs from the state passed in, so the model is not called in a
    // frame without a click.
    if (ImGui::Checkbox(label, &v) && v != on) toggle(m);
    if (tip) launcher_imgui_delayed_tooltip(tip, 320);
  };
  row("Multitap", launcher_model_multitap_available(m), launcher_model_multitap_enabled(m),
      launcher_model_toggle_multitap,
      "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
      "controller ports. Netplay lobbies with 3 or more players always use multitap.");
  // The arguments are evaluated after the Multitap row has run, so a click on that row is already
  // counted when this one asks whether it is available.
  row("Multitap analog (hack)", launcher_model_multitap_analog_available(m),
      launcher_model_multitap_analog_enabled(m), launcher_model_toggle_multitap_analog,
      "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
      "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the "
      "lobby.");
  row("Virtual Stylus", launcher_model_virtual_stylus_available(m),
      launcher_model_virtual_stylus_enabled(m), launcher_model_toggle_virtual_stylus, nullptr);
}

// One editable text row of the solar panel (postal code, country).
void solar_text_row(LauncherModel *m, const char *label, bool *editing, char *buf, size_t size,
                    const char *stored, const char *empty_text, bool empty_muted, float min_w,
                    const char *sfx, void (*store)(LauncherModel *, const char *)) {
  // A row with two states, showing the stored value with Edit, or the draft with Save and Cancel.
  // The suffix tells the rows apart: empty for the postal code, "##cc" for the country, where it
  // also separates the buttons' IDs.
  row_label(label);
  char id[32];
  if (*editing) {
    // The field takes what two 78 unit buttons and two gaps leave. With gaps of 8, a region of 400
    // gives 228; a region of 200 would give 28, so min_w applies, which is 80 for the postal code.
    float w = std::max(min_w, region_avail() - 156 - 2 * metric(1));
    ImGui::SetNextItemWidth(w);
    snprintf(id, sizeof id, "##solar%s", sfx[0] ? "cc" : "zip");
    // With this flag the call returns true on Enter and not on each keystroke; the typed text
    // still goes into the draft.
    bool enter = emoji_input_text(id, nullptr, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    note_item(sfx[0] ? "solar_country" : "solar_zip");
    ImGui::SameLine(0, metric(1));
    snprintf(id, sizeof id, "%s%s", t("Save"), sfx);
    bool save = ImGui::Button(id, ImVec2(78, 28));
    ImGui::SameLine(0, metric(1));
    snprintf(id, sizeof id, "%s%s", t("Cancel"), sfx);
    bool cancel = ImGui::Button(id, ImVec2(78, 28));
    // Enter and Save both store the draft. Cancel just ends the edit, so the stored value stays
    // and the draft is overwritten when Edit is next pressed.
    if (enter || save) {
      store(m, buf);
      *editing = false;
    } else if (cancel) {
      *editing = false;
    }
  } else {
    ImGui::AlignTextToFramePadding();
    if (stored[0])
      ImGui::TextUnformatted(stored);
    else if (empty_muted)
      muted_text(empty_text);
    else
      ImGui::TextUnformatted(empty_text);
    ImGui::SameLine();
    flush_right(78);
    snprintf(id, sizeof id, "%s%s", t("Edit"), sfx);
    if (ImGui::Button(id, ImVec2(78, 28))) {
      // Each edit starts from the stored value, cut to the draft's size if it is longer.
      snprintf(buf, size, "%s", stored);
      *editing = true;
    }
    note_item(sfx[0] ? "solar_country_edit" : "solar_zip_edit");
  }
}

// Changes the caller's number in place and reports nothing, so callers compare it with the old
// value to see whether to store it.
void slider_right(const char *id, int *v, int lo, int hi, const char *fmt) {
  flush_right(200);
  ImGui::SetNextItemWidth(200);
  ImGui::SliderInt(id, v, lo, hi, fmt);
}

void draw_solar_controls(LauncherModel *m) {
  eyebrow_tracked("SOLAR SENSOR");
  VezodoLauncherCSettings &s = m->settings;
  row_label("Light source");
  // Two buttons of 96 and the gap between them, placed as one group at the right edge.
  flush_right(192 + metric(1));
  // Taken before the buttons, so a click changes the rows below from the next frame on. Any source
  // other than 0 counts as fixed.
  bool live = s.solar_source == 0;
  if (ImGui::Button(live ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  tooltip_now("Read the current sunlight where you are.");
  ImGui::SameLine(0, metric(1));
  if (ImGui::Button(!live ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  tooltip_now("Hold a chosen level. Makes no network request.");
  vertical_gap(4);
  // A fixed level needs none of the location rows, so the panel ends after its slider.
  if (!live) {
    row_label("Level");
    int v = s.solar_manual_step;
    slider_right("##solarlevel", &v, 0, 8, "%d / 8");
    if (v != s.solar_manual_step) launcher_model_set_solar_manual_step(m, v);
    return;
  }
  solar_text_row(m, "Postal code", &s_zip_editing, s_zip_buf, sizeof s_zip_buf, s.solar_zip,
                 t("(not set \xE2\x80\x94 sensor stays dark)"), true, 80, "",
                 launcher_model_set_solar_zip);
  vertical_gap(4);
  solar_text_row(m, "Country", &s_cc_editing, s_cc_buf, sizeof s_cc_buf, s.solar_country, "us",
                 true, 60, "##cc", launcher_model_set_solar_country);
  vertical_gap(4);
  row_label("Full sun");
  // Zero or less means not set and is shown as 900. The default is not written back: with nothing
  // moved, full and before are both 900 and the setter is not called.
  int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
  int before = full;
  slider_right("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2");
  tooltip_now("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  if (full != before) launcher_model_set_solar_full_sun(m, full);
}

void draw_identity_controls(LauncherModel *m) {
  eyebrow_tracked("ONLINE");
  ImGui::TextUnformatted(t("Player name"));
  // The panel's width: on the dashboard no settings column bounds the row.
  float w = panel_inner_width();
  ImGui::SetNextItemWidth(w);
  // The name is typed straight into the settings record, with no model call, and the size of that
  // field limits it. The empty field shows the placeholder.
  emoji_input_text("##identity_name", t("console default"),
                   reinterpret_cast<char *>(m->settings.identity), sizeof m->settings.identity, 0);
  tooltip_now(
      "The name other players see online (the console nickname). Leave empty for the default.");
  note_item("identity_name");
  if (m->desc.identity_note && *m->desc.identity_note) {
    vertical_gap(4);
    // The wrap position is in window coordinates, so the panel's width is added to the cursor's
    // own x. This bounds the note to the same width as the field above it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    muted_text(m->desc.identity_note);
    ImGui::PopTextWrapPos();
    note_item("identity_note");
  }
}

// Called by launcher_model_each_cycle_label for each label. The user pointer is the caller's
// running maximum, a float that has to be set to 0 before the walk.
void settings_measure_label(const char *text, void *user) {
  float *widest = static_cast<float *>(user);
  *widest = std::max(*widest, ImGui::CalcTextSize(t(text)).x);
}

}  // namespace

// ---- Row helpers ----

const char *settings_help_text(const char *label) {
  if (!label) return nullptr;
  // Returns the English text, which row_label_right translates when it shows the tooltip; a label
  // that is not in the table gives null and no tooltip.
  for (const HelpText &h : kHelpTexts)
    if (!strcmp(h.label, label)) return h.text;
  return nullptr;
}

// Nothing here empties the list, so rows pile up with every frame drawn until the caller clears it
// or passes null.
void settings_set_row_log(std::vector<std::string> *log) {
  s_row_log = log;
}

// Decided by the platform's name and not by the profile's id. It governs the form in which a
// chosen shader is stored and the note shown while a game is running.
bool settings_snes_platform(const LauncherModel *m) {
  return lps_streq_ci(m->platform_name, "SUPER NINTENDO");
}

// For rows whose control follows its label directly: the cursor stays on the line, one gap after
// the text. row_label_right is the counterpart that puts the control at the right edge.
void row_label(const char *label) {
  log_row(label);
  ImGui::AlignTextToFramePadding();
  muted_text(t(label));
  ImGui::SameLine(0, metric(2));
}

void row_label_right(const char *label, float control_w) {
  log_row(label);
  ImGui::AlignTextToFramePadding();
  muted_text(t(label));
  const char *help = settings_help_text(label);
  // Has to come straight after the label's text, which is the item whose hover it tests.
  if (help) tooltip_now(t(help));
  ImGui::SameLine(0, 0);
  float avail = region_avail();
  // After a label of 120 in a row of 400, 280 are left; a control of 150 moves the cursor 130 on
  // and ends at the edge. When the control does not fit, the minimum gap is kept and the control
  // runs past the edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(metric(2), avail - control_w));
}

// Call this before the label is drawn, while the whole row is still free. With a padding of 8 and
// no arrow, content of 90 gives 106, raised to 150, and content of 200 gives 216. If the label
// leaves only 180, the 216 becomes 180; if it leaves 100, the control stays at 150.
float settings_fit_w(const char *label, float content_w, bool arrow) {
  const ImGuiStyle &st = ImGui::GetStyle();
  float w = content_w + 2 * st.FramePadding.x + (arrow ? ImGui::GetFrameHeight() : 0);
  w = std::max(150.0f, w);
  float room = region_avail() - ImGui::CalcTextSize(t(label)).x - metric(2);
  if (w > room) w = room > 150 ? room : 150;
  return w;
}

// Asks the model for every label the cycle can show and sizes the button for the widest, so it has
// the same width at each value.
float settings_cycle_w(const LauncherModel *m, const char *label, LauncherCycleOp cycle,
                       LauncherLabelOp label_of) {
  float widest = 0;
  launcher_model_each_cycle_label(m, cycle, label_of, settings_measure_label, &widest);
  return settings_fit_w(label, widest, false);
}

bool settings_page_two_columns(float avail) {
  float gap = metric(2);
  float half = (avail - gap) * 0.5f;
  // A column must hold this long label, a control of the minimum 150 units and three gaps. With a
  // label of 190 and a gap of 16 that is 388, so the page needs 792 units for two columns.
  float need = ImGui::CalcTextSize(t("Affine background smoothing")).x + 150 + 3 * gap;
  return half >= need;
}

// True when the host offers a row beyond the basic ones, so the panel grows with its content
// instead of taking the fixed height. It includes every condition of settings_video_full_layout,
// so the long layout never lands in the fixed column, whose panel does not scroll. An offer added
// there belongs here as well.
bool settings_video_tall(const LauncherModel *m) {
  return m->desc.offers_display_controls || launcher_model_renderer_offered(m) ||
         m->desc.offers_internal_resolution || m->desc.offers_antialiasing ||
         m->desc.offers_texture_filter || m->desc.offers_screen_kind || m->desc.offers_scanlines ||
         m->desc.offers_fmv_filter || m->desc.offers_frame_interp || m->desc.offers_skip_fmv ||
         m->desc.offers_rewind || (m->desc.aspect_list && m->desc.aspect_count > 0) ||
         m->desc.aspect_flags || m->desc.offers_shader || m->desc.offers_scaling_filter ||
         m->desc.offers_affine_filter || m->desc.offers_frame_blend || m->desc.offers_vsync ||
         m->desc.offers_run_ahead || m->desc.display_layout_count > 0 ||
         m->desc.offers_integer_scale || m->desc.offers_hdpack;
}

// The same decision for the audio panel: one of these rows is enough to make it grow with its
// content.
bool settings_audio_tall(const LauncherModel *m) {
  return m->desc.offers_audio_option || m->desc.language_count > 0 ||
         m->desc.audio_device_count > 0;
}

// One feature from this list switches the whole panel to the long layout. The offers that only
// settings_video_tall lists make the compact layout grow but do not change it.
bool settings_video_full_layout(const LauncherModel *m) {
  return m->desc.offers_display_controls || launcher_model_renderer_offered(m) ||
         m->desc.offers_internal_resolution || m->desc.offers_antialiasing ||
         m->desc.offers_texture_filter || m->desc.offers_screen_kind || m->desc.offers_scanlines ||
         m->desc.offers_fmv_filter || m->desc.offers_frame_interp || m->desc.offers_skip_fmv ||
         m->desc.offers_rewind;
}

std::string hd_pack_folder_name(const char *dir) {
  if (!dir || !*dir) return "";
  std::string s = dir;
  // The last separator followed by at least one character starts the name.
  size_t n = s.size();
  // Starts one character before the end, so a trailing separator is passed over but stays in the
  // result: "packs/forest" gives "forest" and "packs/forest/" gives "forest/". A name without
  // separators comes back whole. The string is not empty here, so n - 1 cannot wrap round.
  for (size_t i = n - 1; i > 0; i--) {
    size_t k = i - 1;
    if ((s[k] == '/' || s[k] == '\\') && k + 1 < n) return s.substr(k + 1);
  }
  return s;
}

bool draw_vsync_overridden_row(LauncherModel *m) {
  const char *by = launcher_model_vsync_forced_off_by(m);
  // False tells the caller that nothing was drawn and that its own VSync row is due.
  if (!by || !*by) return false;
  // The same three labels as the normal combo, so the control has the same width there and here.
  float widest = std::max({ImGui::CalcTextSize(t("Off")).x, ImGui::CalcTextSize(t("On")).x,
                           ImGui::CalcTextSize(t("Adaptive")).x});
  float w = settings_fit_w("VSync", widest, true);
  row_label_right("VSync", w);
  ImGui::SetNextItemWidth(w);
  launcher_imgui_begin_disabled(true);
  // A disabled combo does not open, but ImGui requires an EndCombo whenever BeginCombo returns
  // true, so the pair is kept. The stored VSync choice is left alone and applies again once the
  // override ends.
  if (ImGui::BeginCombo("##vsync_overridden", t("Off"))) ImGui::EndCombo();
  launcher_imgui_end_disabled();
  char line[256];
  snprintf(line, sizeof line, "%s %s", t("Off while this mod is on:"), by);
  wrapped_muted(line);
  return true;
}

void draw_aspect_row(LauncherModel *m) {
  // The choices come from the host's table or from its flags; with neither there is no row.
  bool table = m->desc.aspect_list && m->desc.aspect_count > 0;
  if (!table && !m->desc.aspect_flags) return;
  const char *label =
      m->desc.aspect_title && *m->desc.aspect_title ? m->desc.aspect_title : "Aspect ratio";
  float widest = 0;
  launcher_model_each_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label,
                                  settings_measure_label, &widest);
  // Adds one more pair of paddings to the one settings_fit_w already includes, which leaves extra
  // space around the label.
  float w = settings_fit_w(label, widest + 2 * ImGui::GetStyle().FramePadding.x, false);
  bool experimental = m->aspect_experimental != 0;
  // The tag and the 8 units before it count towards the control's width, so button and tag
  // together end at the right edge.
  float tag_w = experimental ? ImGui::CalcTextSize(t("EXPERIMENTAL")).x + 8 : 0;
  row_label_right(label, w + tag_w);
  ImGui::PushID("aspect_ratio");
  char b[128];
  snprintf(b, sizeof b, "%s##aspect", launcher_model_aspect_label(m));
  if (ImGui::Button(b, ImVec2(w, 30))) launcher_model_cycle_aspect(m);
  note_item("aspect");
  // Read right after the button, while the hover timer still refers to it; half a second is the
  // same wait that rested_on uses.
  bool rested = ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f;
  if (experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(g_th->warn), "%s", t("EXPERIMENTAL"));
    note_item("aspect_tag");
    // The tag is plain text, which ImGui keeps no hover time for.
    rested = rested_on(ImGui::GetID("tag"), ImGui::IsItemHovered());
  }
  if (rested && m->desc.aspect_help && *m->desc.aspect_help)
    launcher_imgui_tooltip("%s", m->desc.aspect_help);
  ImGui::PopID();
}

// ---- Shader preset row ----

void draw_shader_row(LauncherModel *m) {
  // The row shows the stored preset's name and offers four ways to change it: the list, a file
  // dialog, the presets folder and Clear.
  if (!m->desc.offers_shader) return;
  row_label("Shader");
  float b = metric(1);
  // The program's folder does not move while it runs: read once, not every
  // frame.
  static const std::string base_dir = lm_exe_dir();
  const char *base = base_dir.c_str();
  const char *stored = m->settings.Shader;
  std::string custom = t("Custom");
  // An empty setting means no shader. A setting that matches no preset keeps the word for custom,
  // and a match below replaces it.
  std::string preview = stored[0] ? custom : t("None");
  // A preset may itself be named "Custom": whether one matched is kept apart
  // from the text shown.
  bool matched = false;
  // The first match wins. The name is copied because the next call rescans the shared list, so no
  // reference to an entry should be kept across calls.
  for (const ShaderPresetEntry &e : refresh_shader_presets())
    if (shader_path_matches(e.path, stored, base)) {
      preview = e.name;
      matched = true;
      break;
    }
  // Leaves room for the three buttons of 78, 72 and 64 and their gaps: 600 units with a gap of 8
  // leave 362. Below 120 the combo stops shrinking.
  ImGui::SetNextItemWidth(std::max(120.0f, region_avail() - 78 - 72 - 64 - 3 * b));
  bool open = whole_label_combo("##shader_preset", preview.c_str());
  note_item("shader_preset");
  if (open) {
    if (ImGui::Selectable(t("None"), !stored[0])) launcher_model_clear_shader_path(m);
    bool snes = settings_snes_platform(m);
    std::string root = asset("assets/shaders");
    // One ID per preset: two can share a name (crt.glsl, crt.glslp), and one
    // can be named "None".
    int id = 0;
    for (const ShaderPresetEntry &e : refresh_shader_presets()) {
      ImGui::PushID(id++);
      if (whole_label_selectable(e.name.c_str(), "##preset",
                                 shader_path_matches(e.path, stored, base)))
        launcher_model_set_shader_path(m, shader_value_for(e, root, snes).c_str());
      launcher_imgui_delayed_tooltip(e.path.c_str());
      ImGui::PopID();
    }
    // A file that is not among the presets appears as a selected entry that cannot be picked, so
    // the open list still shows that something is set.
    if (stored[0] && !matched) {
      launcher_imgui_begin_disabled(true);
      ImGui::Selectable(custom.c_str(), true);
      launcher_imgui_end_disabled();
    }
    ImGui::EndCombo();
  } else if (stored[0]) {
    // With the list closed, the tooltip gives the stored value in full, which the preview does not
    // show.
    launcher_imgui_delayed_tooltip(stored);
  }
  ImGui::SameLine(0, b);
  if (ImGui::Button(t("Browse##shader"), ImVec2(78, 30)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char *path) {
                   if (path) launcher_model_set_shader_path(m, path);
                 });
  note_item("shader_browse");
  ImGui::SameLine(0, b);
  if (ImGui::Button(t("Folder##shader"), ImVec2(72, 30))) {
    std::string folder = asset("assets/shaders");
    std::error_code ec;
    // Creates the folder first so that there is something to open. The error code overload reports
    // a failure without throwing, and the result is not used.
    std::filesystem::create_directories(folder, ec);
    SDL_OpenURL(launcher_directory_path_url(folder).c_str());
  }
  note_item("shader_folder");
  launcher_imgui_delayed_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, b);
  // The stored text is read again from the settings record here, so a change made earlier in this
  // row already counts.
  launcher_imgui_begin_disabled(!stored[0]);
  if (ImGui::Button(t("Clear##shader"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  launcher_imgui_end_disabled();
  note_item("shader_clear");
}

// ---- Panels ----

namespace {

// A panel's bordered child window: as tall as its content, or filling the
// rest of its fixed-height column without scrolling.
void begin_panel_child(const char *id, bool auto_height) {
  // end_panel_child needs the same flag, because each of the two ways to begin has its own way to
  // end.
  if (auto_height)
    launcher_imgui_begin_auto_child(id, 0, true, 0);
  else
    ImGui::BeginChild(id, ImVec2(0, 0), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_panel_child(bool auto_height) {
  if (auto_height)
    launcher_imgui_end_auto_child();
  else
    launcher_imgui_end_child();
}

}  // namespace

void panel_video_draw(LauncherModel *m) {
  // Without the two column layout there is no fixed height to fill, so even a short panel grows.
  // This relies on draw_settings having set g_settings_two_col for the current frame.
  bool grow = settings_video_tall(m) || !g_settings_two_col;
  begin_panel_child("disp", grow);
  eyebrow_tracked("DISPLAY");
  if (settings_video_full_layout(m))
    draw_display_full(m);
  else
    draw_display_compact(m);
  end_panel_child(grow);
}

void panel_audio_draw(LauncherModel *m) {
  bool grow = settings_audio_tall(m) || !g_settings_two_col;
  begin_panel_child("audio", grow);
  draw_audio_controls(m);
  end_panel_child(grow);
}

namespace {

// The last refusal note shown under a hotkey's button.
std::string s_hotkey_note;

void draw_hotkey_table(LauncherModel *m) {
  eyebrow_tracked("HOTKEYS");
  std::vector<int> shown = launcher_hotkeys_shown(m);
  float d = 0;
  // The widest name among the hotkeys shown, taken before the table starts, because all the
  // buttons line up on it.
  for (int i : shown) d = std::max(d, ImGui::CalcTextSize(t(launcher_hotkey_name(i))).x);
  int cols = hotkey_columns(region_avail());
  g_settings_hotkey_columns = cols;
  // ImGui wants EndTable only after BeginTable returned true, so the early return has nothing to
  // close.
  if (!ImGui::BeginTable("hk", cols, 0, ImVec2(region_avail(), 0))) return;
  bool note_shown = false;
  for (int i : shown) {
    ImGui::TableNextColumn();
    ImGui::PushID(i);
    const char *name = t(launcher_hotkey_name(i));
    log_row(launcher_hotkey_name(i));
    ImGui::AlignTextToFramePadding();
    muted_text(name);
    // Every button of a column starts at the same x.
    ImGui::SameLine(0, d + 16 - ImGui::CalcTextSize(name).x);
    // Fixed for the rest of this row: the button below can start a capture, and the style colour
    // pushed before it must be popped by the same answer.
    bool wait = m->hk_capture_active && m->hk_capture_index == i;
    // A running capture hides the current binding, and a hotkey without a binding says so instead
    // of showing an empty button.
    const char *label = wait                     ? t("[ press... ]")
                        : m->hotkey_labels[i][0] ? m->hotkey_labels[i]
                                                 : t("(unbound)");
    if (wait) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
    if (whole_label_button(label, "##hk", ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
    // Taken before the note is drawn, because the note would then be the last item and its
    // rectangle the one returned.
    const float button_top = ImGui::GetItemRectMin().y;
    if (wait) ImGui::PopStyleColor();
    // A key another hotkey already runs was refused: the reason stands under
    // the button the player is looking at, and the capture still listens.
    if (wait && m->capture_note[0]) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(col(g_th->warn), "%s", m->capture_note);
      ImGui::PopTextWrapPos();
      note_item("hk_note");
      keep_note_in_view(&s_hotkey_note, m->capture_note, button_top);
      note_shown = true;
    }
    char id[16];
    snprintf(id, sizeof id, "hk%d", i);
    note_item(id);
    ImGui::PopID();
  }
  ImGui::EndTable();
  // Forgets the remembered note once a frame shows none.
  if (!note_shown) s_hotkey_note.clear();
}

}  // namespace

// This panel and the four after it size themselves to their content, so they work in a column or
// across the whole page.
void panel_hotkeys_draw(LauncherModel *m) {
  begin_panel_child("hotkeys", true);
  draw_hotkey_table(m);
  end_panel_child(true);
}

void panel_system_draw(LauncherModel *m) {
  begin_panel_child("system", true);
  draw_system_controls(m);
  end_panel_child(true);
}
void panel_input_draw(LauncherModel *m) {
  begin_panel_child("input", true);
  draw_input_controls(m);
  end_panel_child(true);
}
void panel_solar_draw(LauncherModel *m) {
  begin_panel_child("solar", true);
  draw_solar_controls(m);
  end_panel_child(true);
}
void panel_identity_draw(LauncherModel *m) {
  begin_panel_child("identity", true);
  draw_identity_controls(m);
  end_panel_child(true);
}

// ---- The page ----

namespace {

// A column of the page: a child window with a transparent background, of
// the fixed height h, or as tall as its content when h is 0.
void begin_column(const char *id, float w, float h) {
  // Transparent, because the panel inside draws its own background and border. The colour is
  // popped as soon as the child has begun, so that panel gets the normal one.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (h > 0)
    ImGui::BeginChild(id, ImVec2(w, h), false, 0);
  else
    launcher_imgui_begin_auto_child(id, w, false, 0);
  ImGui::PopStyleColor();
}

// Must be given the h that begin_column got, since the two kinds of child end differently.
void end_column(float h) {
  if (h > 0)
    launcher_imgui_end_child();
  else
    launcher_imgui_end_auto_child();
}

void draw_panel_body(const LauncherPanelRow *row, LauncherModel *m) {
  // Kinds that belong to other pages fall to the default and draw nothing.
  switch (row->draw) {
    case kPanelDrawVideo:
      panel_video_draw(m);
      break;
    case kPanelDrawAudio:
      panel_audio_draw(m);
      break;
    case kPanelDrawInput:
      panel_input_draw(m);
      break;
    case kPanelDrawSystem:
      panel_system_draw(m);
      break;
    case kPanelDrawSolar:
      panel_solar_draw(m);
      break;
    case kPanelDrawHotkeys:
      panel_hotkeys_draw(m);
      break;
    case kPanelDrawIdentity:
      panel_identity_draw(m);
      break;
    default:
      break;
  }
}

}  // namespace

void draw_settings(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  // Without a console profile or a panel list the page stays empty, and the rest can use both
  // unchecked.
  if (!p || !p->settings_panels) return;
  if (m->desc.in_game && settings_snes_platform(m)) {
    ImGui::TextDisabled("%s", t("Changes are saved when you press Play or close the launcher."));
    note_item("ingame_note");
    ImGui::Spacing();
  }
  // The model's status line, as the dashboard shows it: a pick made on this
  // page (the BIOS, a folder, a shader) that was refused says why here.
  if (m->status_text[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(col(launcher_status_colour()), "%s", m->status_text);
    ImGui::PopTextWrapPos();
    note_item("status_line");
    ImGui::Spacing();
  }
  float gap = metric(2);
  float avail = ImGui::GetContentRegionAvail().x;  // the page body
  bool two = settings_page_two_columns(avail);
  // Has to be set before any panel is drawn, since the video and audio panels read it to choose
  // between filling and growing.
  g_settings_two_col = two;
  float colw = two ? (avail - gap) * 0.5f : avail;
  const LauncherPanel *list = p->settings_panels;
  int count = p->settings_panel_count;
  // Null when the profile does not list the panel or it does not apply to the model; each later
  // step tests for that.
  const LauncherPanelRow *video = find_composed(list, count, "video", m);
  const LauncherPanelRow *audio = find_composed(list, count, "audio", m);
  const LauncherPanelRow *hot = find_composed(list, count, "hotkeys", m);
  // Decides where the hotkeys go: stacked in the right column for the psx profile, across the page
  // under both columns for the others.
  bool psx = !strcmp(p->id, "psx");
  ImVec2 origin = ImGui::GetCursorScreenPos();
  // Both start at the top of the page, so a column that is not drawn adds nothing when the lower
  // of the two is taken.
  float video_bottom = origin.y, right_bottom = origin.y;
  if (video) {
    // A short panel in two columns gets 240 units, the same as a short audio panel, so the two
    // boxes match. Zero means as tall as the content.
    float h = two && !settings_video_tall(m) ? 240 : 0;
    begin_column("set_l", colw, h);
    panel_video_draw(m);
    end_column(h);
    // Ending the child makes it the last item, so its lower edge is read here, before anything
    // else is drawn.
    video_bottom = ImGui::GetItemRectMax().y;
  }
  float right_x = origin.x;
  if (audio) {
    // Audio goes beside the video column, or one gap under it in a single column; with no video
    // panel it stays at the page's start.
    if (video && two)
      ImGui::SameLine(0, gap);
    else if (video)
      ImGui::SetCursorScreenPos(ImVec2(origin.x, video_bottom + gap));
    // The left edge wherever audio ended up, so the further panels stack under it in both
    // arrangements.
    right_x = ImGui::GetCursorScreenPos().x;
    float h = two && !settings_audio_tall(m) ? 240 : 0;
    begin_column("set_r", colw, h);
    panel_audio_draw(m);
    end_column(h);
    right_bottom = ImGui::GetItemRectMax().y;
  }
  int extra = 0;
  // The remaining panels follow in the order of the profile's list, each one gap under the one
  // before.
  for (int i = 0; i < count; i++) {
    const char *id = list[i].name;
    if (!id || !*id || !strcmp(id, "video") || !strcmp(id, "audio")) continue;
    bool is_hot = !strcmp(id, "hotkeys");
    // Left for the end of the page, where the hotkeys get the full width.
    if (is_hot && !psx) continue;
    const LauncherPanelRow *row = find_composed(list, count, id, m);
    // Accepts rows the registry puts in column 1, plus the hotkeys whatever their column; a listed
    // panel with another column is not drawn here.
    if (!row || (row->column != 1 && !is_hot)) continue;
    // Without an audio panel there is no right column to stack under, so the panel is drawn at the
    // cursor in the page's normal flow.
    if (audio) {
      char pid[48];
      snprintf(pid, sizeof pid, "set_r_%s", id);
      ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
      begin_column(pid, colw, 0);
      draw_panel_body(row, m);
      end_column(0);
      right_bottom = ImGui::GetItemRectMax().y;
    } else {
      draw_panel_body(row, m);
    }
    extra++;
  }
  if (hot && !psx) {
    // After stacking, the cursor is under the right column, which may end above the left one. With
    // bottoms of 700 and 520 and a gap of 16 the table starts at 716, clear of both. Without extra
    // panels ImGui's own flow has already moved below the taller column.
    if (extra > 0 && audio)
      ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(video_bottom, right_bottom) + gap));
    panel_hotkeys_draw(m);
  }
}
