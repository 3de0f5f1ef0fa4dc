// The in-game settings menu (launcher_ui/vezodo_runtime_ui.h) drawn with Dear
// ImGui inside a host's ImGui frame: a centred window with the section list
// and the current page, pointer and touch input on top of the model's event
// navigation, a text editor for text items, and the toast. The look comes
// from the launcher theme of the descriptor's console.
#pragma once

struct VezodoRuntimeUi;

// Nothing without a model or a current ImGui context; a closed menu draws
// only its toast.
void vezodo_runtime_ui_render_imgui(VezodoRuntimeUi *ui);
