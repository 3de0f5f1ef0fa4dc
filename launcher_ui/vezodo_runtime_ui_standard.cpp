// The standard pages: fixed items chosen by a flags word, in an order that
// also fixes the order of the sections.
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "launcher_ui/vezodo_runtime_ui.h"

namespace {

// Builds a settings menu from a fixed table. vezodo_runtime_ui_create_standard copies the rows of
// kStandardItems whose bit is set in the flags into a heap array, replaces some limits and choices
// with the host's, appends the host's extra items and passes the result to
// vezodo_runtime_ui_create. Until that call succeeds the function owns its arrays and frees them
// on every failure; afterwards they belong to the new record. Texts are never copied, only pointed
// to.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
// With min 0 and no choice_values in the row, the position is the value: "Linear" is 1. Reordering
// the names would change what the host receives.
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Tells the builder which field of a row the host's descriptor replaces; Fixed rows are used as
// they stand.
enum class Range { Fixed, WindowScale, ResolutionScale, StateSlots, ViewMode };

struct StandardItem {
  // A bit number, not a mask; the builder shifts it. Two rows may share one, as both rows for bit
  // 19 do.
  int bit;
  const char *key, *section, *label;
  i32 kind, min, max, step;
  Range range;
  const char *const *choices;
  // Written by hand, so it must match the length of the array in `choices`.
  u64 choice_count;
  // Prompt text for actions that need a second press; null elsewhere.
  const char *confirm;
  const char *help;
};

constexpr i32 T = VEZODO_RUNTIME_UI_TOGGLE, I = VEZODO_RUNTIME_UI_INTEGER,
              C = VEZODO_RUNTIME_UI_CHOICE, A = VEZODO_RUNTIME_UI_ACTION;

// In rows with a WindowScale, ResolutionScale or StateSlots range the max here is only a
// placeholder, since the builder always overwrites it.
const StandardItem kStandardItems[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, Range::Fixed, kFullscreenChoices,
     3, nullptr, "Choose windowed or fullscreen output."},
    {1, "display.window_scale", "Display", "Window scale", I, 1, 8, 1, Range::WindowScale, nullptr,
     0, nullptr, "Resize the window in native-size steps."},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, Range::ViewMode, nullptr, 0,
     nullptr, "Native, fixed widescreen, or live window aspect."},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, Range::Fixed, nullptr, 0,
     nullptr, "Anchor status groups to widescreen edges."},
    {19, "display.menu_dim", "Display", "Game dimming", I, 0, 100, 10, Range::Fixed, nullptr, 0,
     nullptr, "How dark the game gets behind a menu."},
    {19, "display.menu_opacity", "Display", "Menu opacity", I, 0, 100, 10, Range::Fixed, nullptr, 0,
     nullptr, "How solid the menus' backgrounds are."},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, Range::Fixed, nullptr,
     0, nullptr, "Snap output to whole native-pixel multiples."},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, Range::Fixed, nullptr, 0,
     nullptr, "Smooth the final game image."},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, Range::Fixed,
     kTextureFilterChoices, 2, nullptr, "Choose nearest or linear sampling."},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, Range::Fixed,
     kFmvFilterChoices, 4, nullptr, "Choose how full-motion video is scaled up."},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", I, 1, 8, 1,
     Range::ResolutionScale, nullptr, 0, nullptr, "Set the internal rendering resolution."},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, Range::Fixed,
     nullptr, 0, nullptr, "Use display-aware handheld color correction."},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, Range::Fixed, nullptr, 0,
     nullptr, "Simulate the original LCD response."},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, Range::Fixed, nullptr, 0, nullptr,
     "Enable or mute game audio output."},
    {11, "audio.volume", "Audio", "Volume", I, 0, 100, 5, Range::Fixed, nullptr, 0, nullptr,
     "Set the in-game mixer volume."},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 0, Range::Fixed, nullptr, 0, nullptr,
     "Close settings and return to the game."},
    {21, "system.state_slot", "System", "State slot", I, 1, 10, 1, Range::StateSlots, nullptr, 0,
     nullptr, "The slot Save state and Load state use."},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 0, Range::Fixed, nullptr, 0, nullptr,
     "Save the current state."},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 0, Range::Fixed, nullptr, 0, nullptr,
     "Load the current state slot."},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, Range::Fixed, nullptr, 0,
     nullptr, "Hold the game while a menu is open."},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 0, Range::Fixed, nullptr, 0, nullptr,
     "Reset the emulated machine."},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, Range::Fixed,
     nullptr, 0, "Press again for the launcher", "Close the game, open the launcher. Press twice."},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 0, Range::Fixed, nullptr, 0,
     "Press again to quit", "Close the game. Press twice."},
};

// True when at least one bit of the mask is set, not all of them; the confirmation test below
// passes two bits and relies on this.
bool has(u64 flags, u64 bit) {
  return (flags & bit) != 0;
}

}  // namespace

VezodoRuntimeUi *vezodo_runtime_ui_create_standard(const VezodoRuntimeUiStandardDesc *in) {
  if (!in) return nullptr;
  u64 flags = in->flags;
  // Without an array the host's count is ignored.
  u64 extra = in->extra_items ? in->extra_item_count : 0;
  // An upper bound: every set flag counts once, even one without a table row, and the backdrop
  // flag once more for its second row. Giving another bit a second row needs the same addition
  // here, or the fill loop runs past the array.
  u64 capacity =
      (u64)std::popcount(flags) + (has(flags, VEZODO_RUNTIME_UI_STD_MENU_BACKDROP) ? 1 : 0);
  // Dividing and subtracting keeps the test itself from wrapping. At this point capacity is at
  // most 65, and passing the test means that neither the sum nor the byte size overflows.
  if (extra > SIZE_MAX / sizeof(VezodoRuntimeUiItem) - capacity) return nullptr;
  capacity += extra;
  if (capacity == 0) return nullptr;

  // Zeroed memory matters: choice_values is set only for the view mode row and must be null in the
  // other table rows.
  VezodoRuntimeUiItem *items = (VezodoRuntimeUiItem *)calloc(capacity, sizeof *items);
  const char **confirm = nullptr;
  const char **view_labels = nullptr;
  i32 *view_values = nullptr;
  // Captures by reference, so it frees whatever has been allocated when it is called; blocks not
  // yet allocated are null, which free ignores.
  auto fail = [&]() -> VezodoRuntimeUi * {
    free(items);
    free(confirm);
    free(view_labels);
    free(view_values);
    return nullptr;
  };
  if (!items) return fail();
  if (has(flags, VEZODO_RUNTIME_UI_STD_RETURN_TO_LAUNCHER | VEZODO_RUNTIME_UI_STD_QUIT)) {
    // As long as the item array because both share one index; entries without a prompt stay null.
    confirm = (const char **)calloc(capacity, sizeof *confirm);
    if (!confirm) return fail();
  }
  u64 view_count = 0;
  if (has(flags, VEZODO_RUNTIME_UI_STD_VIEW_MODE)) {
    // The native view is always offered, so there are one to three choices.
    view_count = 1 + (in->view_flags & VEZODO_RUNTIME_UI_VIEW_FIXED ? 1 : 0) +
                 (in->view_flags & VEZODO_RUNTIME_UI_VIEW_ADAPTIVE ? 1 : 0);
    view_labels = (const char **)calloc(view_count, sizeof *view_labels);
    view_values = (i32 *)calloc(view_count, sizeof *view_values);
    if (!view_labels || !view_values) return fail();
    u64 n = 0;
    view_labels[n] = in->view_native_label ? in->view_native_label : "Native";
    view_values[n++] = 0;
    if (in->view_flags & VEZODO_RUNTIME_UI_VIEW_FIXED) {
      view_labels[n] = in->view_fixed_label ? in->view_fixed_label : "16:9 fixed";
      view_values[n++] = 1;
    }
    // Values stay tied to the view, not to the position: with only the adaptive flag the lists are
    // "Native", "Adaptive" and 0, 2, so the second choice still reports 2.
    if (in->view_flags & VEZODO_RUNTIME_UI_VIEW_ADAPTIVE) {
      view_labels[n] = in->view_adaptive_label ? in->view_adaptive_label : "Adaptive";
      view_values[n++] = 2;
    }
  }

  u64 count = 0;
  for (const StandardItem &s : kStandardItems) {
    if (!has(flags, 1ull << s.bit)) continue;
    VezodoRuntimeUiItem &item = items[count];
    item.key = s.key;
    item.path = s.section;
    item.label = s.label;
    item.help = s.help;
    item.kind = s.kind;
    item.min = s.min;
    item.max = s.max;
    item.step = s.step;
    item.choice_labels = s.choices;
    item.choice_count = s.choice_count;
    // Runs after the plain copy so that the host's limits win over the table's. Zero or negative
    // limits fall back to the defaults.
    switch (s.range) {
      case Range::WindowScale:
        item.max = in->max_window_scale > 0 ? in->max_window_scale : 8;
        break;
      case Range::ResolutionScale:
        item.max = in->max_resolution_scale > 0 ? in->max_resolution_scale : 8;
        break;
      case Range::StateSlots:
        item.max = in->state_slot_count > 0 ? in->state_slot_count : 10;
        break;
      case Range::ViewMode:
        item.choice_labels = view_labels;
        item.choice_values = view_values;
        item.choice_count = view_count;
        break;
      case Range::Fixed:
        break;
    }
    // Must come before count++, so that the prompt gets the index of the item just written.
    if (s.confirm && confirm) confirm[count] = s.confirm;
    count++;
  }
  // The structs are copied, but their texts and choice arrays stay the host's and must outlive the
  // menu. These items get no prompt.
  for (u64 i = 0; i < extra; i++) items[count++] = in->extra_items[i];
  // Reached when only flags without a table row are set, for example 1 << 40: capacity is 1, yet
  // nothing was written.
  if (count == 0) return fail();

  // Works on a copy, so the caller's descriptor keeps its own items and item_count.
  VezodoRuntimeUiDesc desc = in->desc;
  desc.items = items;
  desc.item_count = count;
  VezodoRuntimeUi *ui = vezodo_runtime_ui_create(&desc);
  if (!ui) return fail();
  // Ownership moves only now, after the last possible failure; calling fail() after this point
  // would leave the record with freed arrays.
  ui->owned_items = items;
  ui->owned_choice_labels = view_labels;
  ui->owned_choice_values = view_values;
  ui->confirm_texts = confirm;
  return ui;
}
