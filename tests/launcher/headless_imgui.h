// A Dear ImGui context for drawing screens without a window: frames laid out
// at the given size, one frame per 60th of a second, the built-in font baked
// into the atlas. The test ends it with ImGui::DestroyContext().
#pragma once

#include <imgui.h>

#include <functional>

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

// One frame of body() in an undecorated window that covers the display.
inline void headless_imgui_frame(const std::function<void()> &body, const char *window = "##root") {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
  ImGui::Render();
}

// A left click at `at` over three of the caller's frames: the pointer comes
// over the point, the button goes down, the button comes up.
inline void headless_imgui_click(ImVec2 at, const std::function<void()> &frame) {
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = at;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
}
