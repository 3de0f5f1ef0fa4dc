// A Dear ImGui context for drawing screens without a window: frames laid out
// at the given size, one frame per 60th of a second, the built-in font baked
// into the atlas. The test ends it with ImGui::DestroyContext().
#pragma once

#include <imgui.h>

inline ImGuiIO &headless_imgui_context(ImVec2 display) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60;
  io.Fonts->AddFontDefault();
  unsigned char *px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return io;
}
