// Pasting text with emoji into a field drawn headless: the system clipboard
// is `board`, reached through the emoji clipboard hooks as the launcher
// reaches it, Ctrl+V is the key kV, and display characters get square blank
// pictures (the glyph cache needs pictures). Built with the ImGui context
// standing; the picture source and the emoji cache are put back when it goes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui_base/launcher_emoji.h"

// Square blank pictures of the asked height.
inline int blank_emoji_picture(const char *, size_t, int px, VezodoEmojiBitmap *out) {
  *out = VezodoEmojiBitmap{};
  out->width = out->height = px;
  out->pixels = static_cast<uint8_t *>(calloc(size_t(px) * px, 4));
  return 1;
}

class PastedEmoji {
 public:
  static constexpr int kV = 'V';

  PastedEmoji() {
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_V] = kV;
    io.ClipboardUserData = &board;
    io.GetClipboardTextFn = [](void *b) { return static_cast<std::string *>(b)->c_str(); };
    io.SetClipboardTextFn = [](void *b, const char *text) {
      *static_cast<std::string *>(b) = text;
    };
    emoji_install_clipboard_hooks();
    emoji_set_renderer(blank_emoji_picture);
    emoji_rerender(16);
  }
  ~PastedEmoji() {
    if (ImGui::GetCurrentContext()) {
      ImGuiIO &io = ImGui::GetIO();
      io.GetClipboardTextFn = nullptr;
      io.SetClipboardTextFn = nullptr;
      io.ClipboardUserData = nullptr;
    }
    emoji_cache_reset();
    emoji_set_renderer(nullptr);
  }
  PastedEmoji(const PastedEmoji &) = delete;
  PastedEmoji &operator=(const PastedEmoji &) = delete;

  std::string board;
};
