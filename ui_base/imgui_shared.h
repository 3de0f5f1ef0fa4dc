// What the launcher screens and the netplay pages draw alike: the gap between
// two items, tooltips that belong to the pointer and stay inside the window,
// modals that take turns and widgets that show a name whole. UI thread only.
#pragma once

#include <imgui.h>

union SDL_Event;

// A vertical gap of h units: the next item starts h under the bottom of
// the last one. The cursor already stands Dear ImGui's item spacing below
// that item; the gap takes it in instead of adding to it.
void vertical_gap(float h);

// Tooltips belong to the pointer: they show only while it is inside the
// window and was the last thing the player moved. A key or pad press moves
// the focus (which 1.86 reports as hovering) and hides them; a pointer that
// left the window, or never entered it, shows none. The frame loop feeds
// every event to the note, and null when a new window opens.
void launcher_imgui_note_hover_source(const SDL_Event *e);
bool launcher_imgui_pointer_owns_hover();
// A tooltip (printf format) whose lines wrap at the window's edge, however
// narrow the window is.
void launcher_imgui_tooltip(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same wrapped at `width` units, or at the window's edge where that
// comes first (a wider tooltip would be cut off there).
void launcher_imgui_tooltip_wrapped(float width, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Dear ImGui 1.86 keeps one popup per level: opening a modal where another
// stands closes that one, and two modals asked for at once close each other
// every frame. So a modal opens while it is asked for and no other popup
// stands at this level (the later one waits its turn).
void open_modal_in_turn(const char *name, bool asked);
// Closes a modal that stands open at this level though nothing asks for it
// any more, so it neither lingers undrawn nor holds the next one back.
void close_modal_not_asked(const char *name);
// Both: opens the modal in its turn while asked for, closes it once not.
void modal_in_turn(const char *name, bool asked);

// Dear ImGui shows a label only up to "##" and restarts its ID at "###", so
// a name from outside (a file, key, pad, player, lobby, mod or preset name)
// never goes into a label. These widgets take the name as text, drawn whole
// where the widget draws its label, at the same size, place and colour, and
// their ID apart: id is the whole ID text ("##hk", or "##" and a full path),
// hashed as Dear ImGui hashes it but never restarted inside, so the widget's
// ID is the one Dear ImGui gives that text wherever it holds no "###".
ImGuiID whole_id(const char *id);
bool whole_label_button(const char *text, const char *id, ImVec2 size = ImVec2(0, 0));
bool whole_label_selectable(const char *text, const char *id, bool selected,
                            ImGuiSelectableFlags flags = 0, ImVec2 size = ImVec2(0, 0));
bool whole_label_checkbox(const char *text, const char *id, bool *v);
// A combo (label as Dear ImGui takes it) whose face shows preview whole.
bool whole_label_combo(const char *label, const char *preview, ImGuiComboFlags flags = 0);
// A collapsing header with its own ID showing text whole.
bool whole_label_header(ImGuiID id, const char *text, ImGuiTreeNodeFlags flags = 0);
