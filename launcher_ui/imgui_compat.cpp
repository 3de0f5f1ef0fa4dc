#include "launcher_ui/imgui_compat.h"

#include <SDL.h>

namespace {

bool s_have_pointer;
float s_pointer_x, s_pointer_y;

}  // namespace

void launcher_imgui_note_event(const SDL_Event *e) {
  if (e->type == SDL_MOUSEMOTION) {
    s_have_pointer = true;
    s_pointer_x = float(e->motion.x);
    s_pointer_y = float(e->motion.y);
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    s_have_pointer = true;
    s_pointer_x = float(e->button.x);
    s_pointer_y = float(e->button.y);
  }
}

void launcher_imgui_after_platform_frame() {
  ImGuiIO &io = ImGui::GetIO();
  // The back end found no focused window to ask: the last pointer event
  // stands in.
  if (s_have_pointer && !ImGui::IsMousePosValid(&io.MousePos))
    io.MousePos = ImVec2(s_pointer_x, s_pointer_y);
}
