// A Dear ImGui context for drawing screens without a window: frames laid out
// at the given size, one frame per 60th of a second, the built-in font baked
// into the atlas. The test ends it with ImGui::DestroyContext().
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// A key held over one of the caller's frames and released over the next,
// with Ctrl held along when `ctrl` (Ctrl+V pastes).
inline void headless_imgui_press_key(int key, bool ctrl, const std::function<void()> &frame) {
  ImGuiIO &io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeysDown[key] = true;
  frame();
  io.KeysDown[key] = false;
  io.KeyCtrl = false;
  frame();
}

// The tooltip window drawn in the last frame (a drag preview is one), or null.
inline ImGuiWindow *headless_imgui_shown_tooltip() {
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && std::string(w->Name).rfind("##Tooltip_", 0) == 0) return w;
  return nullptr;
}

// The modals standing open after the last frame, bottom first.
inline std::vector<std::string> headless_imgui_open_modals() {
  std::vector<std::string> names;
  for (const ImGuiPopupData &p : GImGui->OpenPopupStack)
    names.push_back(p.Window ? p.Window->Name : "(not drawn yet)");
  return names;
}

// Escape, or the pad's cancel button (B), held over one of the caller's
// frames and released over the next, with keyboard and pad navigation on.
inline void headless_imgui_press_cancel(bool from_pad, const std::function<void()> &frame) {
  constexpr int kEscapeKey = 27, kSpaceKey = 32;
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
  io.KeyMap[ImGuiKey_Space] = kSpaceKey;  // keyboard navigation needs it mapped
  for (bool down : {true, false}) {
    if (from_pad)
      io.NavInputs[ImGuiNavInput_Cancel] = down ? 1.0f : 0.0f;
    else
      io.KeysDown[kEscapeKey] = down;
    frame();
  }
}

// The glyphs of a frame in drawing order (spaces draw nothing, characters
// the default font lacks read "?"), with the colour and top-left corner of
// each.
struct DrawnText {
  std::string chars;
  std::vector<ImU32> colours;
  std::vector<ImVec2> at;

  static std::string normal(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
      const unsigned char c = (unsigned char)text[i];
      if (c == ' ' || c == '\n') continue;
      if (c >= 0x80) {
        while (i + 1 < text.size() && ((unsigned char)text[i + 1] & 0xC0) == 0x80) i++;
        out += '?';
      } else {
        out += char(c);
      }
    }
    return out;
  }
  int find(const std::string &text, int from = 0) const {
    size_t pos = chars.find(normal(text), size_t(from));
    return pos == std::string::npos ? -1 : int(pos);
  }
  bool has(const std::string &text) const { return find(text) >= 0; }
  ImU32 colour_of(const std::string &text) const {
    int pos = find(text);
    return pos < 0 ? 0 : colours[size_t(pos)];
  }
};

// Reads the last rendered frame's glyphs back through the first font's
// atlas: a glyph is a quad whose first and third corners sit on the
// corners of one glyph's texture rectangle.
inline DrawnText headless_imgui_drawn_text() {
  struct GlyphEnd {
    float u1, v1;
    char c;
  };
  std::map<std::pair<float, float>, GlyphEnd> glyphs;
  for (const ImFontGlyph &g : ImGui::GetIO().Fonts->Fonts[0]->Glyphs)
    if (g.Visible) glyphs[{g.U0, g.V0}] = {g.U1, g.V1, g.Codepoint < 128 ? char(g.Codepoint) : '?'};
  DrawnText out;
  ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; l++) {
    const ImVector<ImDrawVert> &v = dd->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
      auto g = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (g != glyphs.end() && v[i + 2].uv.x == g->second.u1 && v[i + 2].uv.y == g->second.v1) {
        out.chars += g->second.c;
        out.colours.push_back(v[i].col);
        out.at.push_back(v[i].pos);
        i += 4;
      } else {
        i++;
      }
    }
  }
  return out;
}

// The child window drawn in the last frame under the id `id` (at any depth),
// or null.
inline const ImGuiWindow *headless_imgui_drawn_child(const char *id) {
  const std::string key = std::string("/") + id + "_";
  for (const ImGuiWindow *w : GImGui->Windows)
    if (w->Active && std::string(w->Name).find(key) != std::string::npos) return w;
  return nullptr;
}

// Whether the window w is outer or lies inside it.
inline bool headless_imgui_inside(const ImGuiWindow *w, const ImGuiWindow *outer) {
  for (; w; w = w->ParentWindow)
    if (w == outer) return true;
  return false;
}
