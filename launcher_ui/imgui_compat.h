// The Dear ImGui we build against (Debian's 1.86) and the few helpers that
// stand in for calls of newer releases; every version difference stays here.
#pragma once

#include <imgui.h>

#include "ui_base/imgui_shared.h"

#define LAUNCHER_IMGUI_VERSION_BUILT "1.86"

// True when the headers and the linked library agree on the version and the
// layouts of the shared records.
inline bool launcher_imgui_check_version() {
  return ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle),
                                               sizeof(ImVec2), sizeof(ImVec4), sizeof(ImDrawVert),
                                               sizeof(ImDrawIdx));
}

// Newer releases take the item width from a begin-disabled scope; 1.86 has
// BeginDisabled too, so the screens call these two.
inline void launcher_imgui_begin_disabled(bool disabled) {
  ImGui::BeginDisabled(disabled);
}
inline void launcher_imgui_end_disabled() {
  ImGui::EndDisabled();
}

union SDL_Event;

// Newer releases take the mouse position from events; 1.86's SDL back end
// asks SDL for it and only while the window has the focus. The frame loop
// feeds every event here and calls the fix-up after the back end's new frame,
// so pointer events reach the screens the same way on either.
void launcher_imgui_note_event(const SDL_Event *e);
void launcher_imgui_after_platform_frame();

// A clickable link in the theme's link colour (newer releases' TextLink);
// true when pressed.
bool launcher_imgui_text_link(const char *label, ImU32 color);
// A tooltip shown only after the pointer rested on the last item for the
// normal delay (newer releases' ImGuiHoveredFlags_ForTooltip), wrapped at
// width units (0: at the window's edge).
void launcher_imgui_delayed_tooltip(const char *text, float width = 0);
// An endless progress bar (newer releases take a negative fraction).
void launcher_imgui_indeterminate_bar(ImVec2 size, float time_seconds);
// A child window as tall as its content (newer releases' AutoResizeY), and
// at least min_h; 1.86 measures the content of the previous frame. The child
// never scrolls (its height follows the content); flags are the window flags
// added to that. Keys and pads enter it with a press, as any child window.
bool launcher_imgui_begin_auto_child(const char *id, float width, bool border,
                                     ImGuiWindowFlags flags = 0, float min_h = 0);
void launcher_imgui_end_auto_child();
// Ends a child window (ImGui::EndChild). 1.86 skips the items of a child that
// lies wholly outside its parent's view, so it is no stop for keys and pads
// and the controls below the visible part of a page could never be reached;
// here such a child keeps a stop in its place, and moving to it scrolls it
// into view.
void launcher_imgui_end_child();

// The focus shortcut to the launch button: Backspace, or the pad's right
// face button or Start. 1.86 maps neither pad button to a key, so the frame
// loop's events are read here; true once per press.
bool launcher_imgui_take_focus_shortcut();
// Moves the keyboard/pad focus to the last item (1.86's SetKeyboardFocusHere
// only reaches text fields).
void launcher_imgui_focus_last_item();
