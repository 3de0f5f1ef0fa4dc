// Checks of the memory-card cells drawn in the last frame: every cell lies
// whole inside the window that holds them, each card inside its cell, and
// each card's buttons (or the Quick Mods list) inside its card, so nothing
// is cut where it can neither be seen nor pressed; and a mods table that
// puts a Quick Mods cell beside them.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_platform.h"
#include "mods/mod_provider_types.h"
#include "tests/launcher/headless_imgui.h"

// Whether the rectangle r lies inside o (within half a unit).
inline bool rect_within(const ImRect &r, const ImRect &o) {
  return r.Min.x >= o.Min.x - 0.5f && r.Min.y >= o.Min.y - 0.5f && r.Max.x <= o.Max.x + 0.5f &&
         r.Max.y <= o.Max.y + 0.5f;
}

inline ::testing::AssertionResult window_within(const ImGuiWindow *w, const ImRect &o) {
  if (!w) return ::testing::AssertionFailure() << "not drawn";
  const ImRect r = w->Rect();
  if (rect_within(r, o)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << w->Name << " (" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", " << r.Max.y
         << ") leaves (" << o.Min.x << ", " << o.Min.y << ")-(" << o.Max.x << ", " << o.Max.y
         << ")";
}

// `cells` cells ("mcc%d" holding "mcp%d"), the first `slots` memory cards,
// inside `room`.
inline void expect_save_cells_usable(const ImRect &room, int cells, int slots) {
  for (int i = 0; i < cells; i++) {
    SCOPED_TRACE(testing::Message() << "cell " << i);
    const std::string cell = "mcc" + std::to_string(i), card = "mcp" + std::to_string(i);
    const ImGuiWindow *container = headless_imgui_drawn_child(cell.c_str());
    const ImGuiWindow *inner = headless_imgui_drawn_child(card.c_str());
    ASSERT_TRUE(container && inner);
    EXPECT_TRUE(window_within(container, room));
    EXPECT_TRUE(window_within(inner, container->Rect()));
    if (i >= slots) {
      const ImGuiWindow *list = headless_imgui_drawn_child("##quick_mod_list");
      ASSERT_TRUE(list);
      EXPECT_TRUE(window_within(list, inner->InnerRect));
      EXPECT_GE(list->Size.y, ImGui::GetFrameHeight());
      continue;
    }
    for (const char *what : {"memcard_browse", "memcard_new", "memcard_enabled"}) {
      const std::string name = what + std::to_string(i + 1);
      float x, y, w, h;
      ASSERT_TRUE(launcher_debug_item_for_test(name.c_str(), &x, &y, &w, &h)) << name;
      EXPECT_TRUE(rect_within(ImRect(x, y, x + w, y + h), inner->InnerRect)) << name;
    }
  }
}

// A mods table of one feature shown in Quick Mods.
inline const VezodoLauncherCModProvider kOneQuickMod = [] {
  VezodoLauncherCModProvider p = {};
  p.feature_count = [](void *) -> i32 { return 1; };
  p.feature_get = [](void *, i32, VezodoLauncherCModFeature *row) -> i32 {
    snprintf(row->id, sizeof row->id, "hud");
    snprintf(row->package_id, sizeof row->package_id, "pkg");
    snprintf(row->name, sizeof row->name, "Compact HUD");
    row->quick_mod = 1;
    return 1;
  };
  p.feature_enable = [](void *, const char *, const char *, i32) -> i32 { return 1; };
  return p;
}();
