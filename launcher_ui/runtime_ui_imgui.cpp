/*
 * Draws the in-game settings menu and its toast with Dear ImGui, rebuilding both each frame from
 * the VezodoRuntimeUi model. The entry point at the end loads the theme, then draws the window and
 * the toast independently. The window splits into a body, which shows sections and items in one or
 * two panes, and a footer. Clicks and hovers are written straight back into the model's section,
 * row and in_section fields or passed to its functions, so later drawing in the same frame already
 * sees them. Layout state is not kept between frames.
 */
#include "launcher_ui/runtime_ui_imgui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/launcher_theme.h"
#include "launcher_ui/vezodo_runtime_ui.h"

namespace {

// The scale multiplies the colour's own alpha, so a colour that is already translucent becomes
// fainter still.
ImVec4 col(const LauncherColor &c, float alpha_scale = 1.0f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// Packed form for draw-list calls. Unlike widget colours it ignores the style's alpha, so text
// drawn with it is not faded by BeginDisabled and has to be dimmed by its caller.
ImU32 col32(const LauncherColor &c, float alpha_scale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(col(c, alpha_scale));
}

// Metrics 1..6 of the theme, in the order the record keeps them.
float &metric(LauncherTheme &th, int n) {
  // Index 0 is the smallest gap, which the scaling loops over 1..6 leave as it is. The result
  // refers into th, so writing to it changes the caller's theme; n is not checked and must stay
  // within 0..6.
  float *m[] = {&th.gap_xs,         &th.gap_s,           &th.gap_m,     &th.window_pad,
                &th.frame_rounding, &th.window_rounding, &th.row_height};
  return *m[n];
}

// In one pane a click enters the section, while a hover only moves the highlight. In two panes
// both merely switch the section, since its items are visible alongside.
void draw_sections(VezodoRuntimeUi *ui, const LauncherTheme &th, bool one_pane) {
  for (size_t i = 0; i < ui->section_count; i++) {
    const int index = (int)i;
    ImGui::PushID(index);
    // The zero width lets the row fill the pane. Its ID comes from the index pushed above, so two
    // sections with the same name stay distinct.
    bool clicked =
        ImGui::Selectable(ui->sections[i], index == ui->section, 0, ImVec2(0, th.row_height));
    bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (one_pane) {
      // The list is drawn whole this frame; the page follows on the next.
      if (clicked)
        vezodo_runtime_ui_enter_section(ui, index);
      else if (hovered && index != ui->section)
        ui->section = index;
    } else if ((clicked || hovered) && index != ui->section) {
      // The right pane follows the pointer.
      ui->section = index;
    }
  }
}

// Writes the text shown at the right of a row. The order of the tests matters: actions and texts
// are handled before the integer read, and its failure is handled before the remaining kinds use
// v. A choice without labels falls through to the plain number.
void value_text(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item, char *out,
                size_t size) {
  int v = 0;
  if (item->kind == VEZODO_RUNTIME_UI_ACTION) {
    snprintf(out, size, "OPEN");
  } else if (item->kind == VEZODO_RUNTIME_UI_TEXT) {
    vezodo_runtime_ui_current_text(ui, item, out, size);
    if (!out[0]) snprintf(out, size, "(not set)");
  } else if (!vezodo_runtime_ui_current_value(ui, item, &v)) {
    snprintf(out, size, "Unavailable");
  } else if (item->kind == VEZODO_RUNTIME_UI_TOGGLE) {
    snprintf(out, size, "%s", v ? "On" : "Off");
  } else if (item->kind == VEZODO_RUNTIME_UI_CHOICE && item->choice_labels) {
    vezodo_runtime_ui_item_value_text(ui, item, out, size);
    // A lone question mark is taken as the model having no label for the current value, and gets
    // the same wording as a failed read.
    if (strcmp(out, "?") == 0) snprintf(out, size, "Unavailable");
  } else if (item->key && strcmp(item->key, "input.gyro_sensitivity") == 0) {
    // This setting is held in hundredths: 125 is shown as "1.25x".
    snprintf(out, size, "%.2fx", v / 100.0);
  } else {
    snprintf(out, size, "%d", v);
  }
}

// The text editor of the current text item; ends editing on Enter (after
// committing), Escape, or another item taking the input. Losing the input
// otherwise (a click on empty space) does not end it: the editor takes the
// focus back.
void draw_editor(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item, ImVec2 row_min,
                 ImVec2 row_max, float h, float bh, bool large, float m2) {
  float row_w = row_max.x - row_min.x;
  // In the large layout the field takes 42% of the row within limits: a 1000-unit row gives 420, a
  // 400-unit row is raised to 240.
  float w = large ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - m2 - w, row_min.y + (h - bh) / 2));
  ImGui::SetNextItemWidth(w);
  // Focus is requested for the next item, the field below, and only while nothing is active. That
  // starts typing without a click and regains a lost focus, but does not pull the input from
  // another widget in use.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  bool enter =
      ImGui::InputText("##edit", ui->edit_buffer, sizeof ui->edit_buffer,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  if (enter) {
    vezodo_runtime_ui_commit_text(ui, item, ui->edit_buffer);
    ui->editing_text = 0;
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
             (ImGui::IsAnyItemActive() && !ImGui::IsItemActive())) {
    ui->editing_text = 0;
  }
}

// Draws the rows of the current page, folders and settings alike. Each setting is one full-width
// selectable with its label, value, help and controls laid over it by screen position, so the
// cursor must be put back at the end of every row.
void draw_items(VezodoRuntimeUi *ui, const LauncherTheme &th, bool large) {
  const float m1 = th.gap_s, m2 = th.gap_m, m6 = th.row_height;
  const int rows = vezodo_runtime_ui_page_entry_count(ui);
  for (int r = 0; r < rows; r++) {
    char name[96];
    const VezodoRuntimeUiItem *item = vezodo_runtime_ui_page_entry(ui, r, name, sizeof name);
    const bool selected = ui->in_section && ui->row == r;
    ImGui::PushID(r);
    // No item means that the entry is a folder, and name holds its title.
    if (!item) {
      char label[112];
      snprintf(label, sizeof label, "%s  >", name);
      bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, m6));
      if (ImGui::IsItemHovered() || clicked) {
        ui->row = r;
        ui->in_section = 1;
      }
      ImGui::PopID();
      if (clicked) {
        vezodo_runtime_ui_enter_folder(ui, r);
        // Entering the folder changes the page, so the row count and the remaining indices no
        // longer apply. The ID is popped before leaving to keep the stack balanced.
        return;
      }
      continue;
    }

    char value[128];
    // Formatted before the input is handled, so a value changed by this frame's click is seen on
    // the next frame.
    value_text(ui, item, value, sizeof value);
    const bool enabled = vezodo_runtime_ui_item_enabled(ui, item);
    const bool integer = item->kind == VEZODO_RUNTIME_UI_INTEGER;
    const bool text = item->kind == VEZODO_RUNTIME_UI_TEXT;
    const bool has_help = item->help && item->help[0];
    const float h = m6 + (has_help ? m1 : 0.0f);
    const float bw = large ? std::max(76.0f, 0.9f * h) : 38.0f;
    const float a = large ? 12.0f : 6.0f;
    const float bh = large ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();

    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Selectable("##setting", selected, 0, ImVec2(0, h));
    // Lets the buttons or the editor, submitted later over the same area, receive the pointer
    // instead of the row beneath them.
    if (integer || text) ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 row_min = ImGui::GetItemRectMin(), row_max = ImGui::GetItemRectMax();
    // Saved before the controls move the cursor; the next row starts from here.
    const ImVec2 next_row = ImGui::GetCursorScreenPos();
    if (clicked) {
      ui->row = r;
      ui->in_section = 1;
      // A click on an integer row only selects it, as it gives no direction; the two buttons do
      // the changing. The row fields are set first because the call receives no row and works on
      // the current one.
      if (!integer) vezodo_runtime_ui_adjust_current(ui, 1, true, false);
    } else if (hovered) {
      ui->row = r;
    }

    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The selectable's own label is hidden, so the text is painted over it. Painting does not move
    // the cursor, and a null label becomes an empty text.
    dl->AddText(ImVec2(row_min.x + m2, row_min.y + m1),
                enabled ? col32(th.text) : col32(th.text_dim, 0.65f),
                item->label ? item->label : "");
    // Evaluated after the click above, so an edit begun by it replaces the value with the editor
    // in this same frame.
    const bool editing = text && ui->editing_text && ui->in_section && ui->row == r && enabled;
    if (!editing) {
      // Room for both buttons, the gap between them and the right margin, which leaves the value
      // m2 to the left of the minus button. Disabled integer rows reserve it too, so their values
      // stay in the same column.
      float o = integer ? 2 * bw + a + m1 : 0.0f;
      float vw = ImGui::CalcTextSize(value).x;
      bool lit = ui->in_section && ui->row == r && enabled;
      dl->AddText(ImVec2(row_max.x - m2 - vw - o, row_min.y + m1),
                  lit ? col32(th.link) : col32(th.text_dim), value);
    }
    if (has_help)
      dl->AddText(ImVec2(row_min.x + m2, row_min.y + m1 + ImGui::GetTextLineHeight() + 2),
                  col32(th.text_dim), item->help);
    if (editing) draw_editor(ui, item, row_min, row_max, h, bh, large, m2);
    if (integer && enabled) {
      float y = row_min.y + (h - bh) / 2;
      float x = row_max.x - m1 - 2 * bw - a;
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      if (ImGui::Button("-", ImVec2(bw, bh))) {
        ui->row = r;
        ui->in_section = 1;
        vezodo_runtime_ui_adjust_current(ui, -1, true, false);
      }
      ImGui::SetCursorScreenPos(ImVec2(x + bw + a, y));
      if (ImGui::Button("+", ImVec2(bw, bh))) {
        ui->row = r;
        ui->in_section = 1;
        vezodo_runtime_ui_adjust_current(ui, 1, true, false);
      }
    }
    ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(next_row);
    // An empty item after the cursor move makes Dear ImGui count the position as part of the
    // scrollable content.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
  }
}

// Shown at the top centre whether or not the menu is open. It takes no input, navigation or focus,
// so play continues underneath.
void draw_toast(const VezodoRuntimeUi *ui, const LauncherTheme &th) {
  const ImGuiIO &io = ImGui::GetIO();
  if (io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
  // The pivot of one half and zero centres the window on the point horizontally and hangs it from
  // its top edge, whatever size the text gives it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, th.window_pad), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->backdrop_opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(th.window_pad, th.gap_m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, col(th.link, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) {
      ImGui::TextColored(col(th.link), "%s", ui->toast_title);
      if (ui->toast_body[0]) ImGui::Separator();
    }
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  // End and the pops run even when Begin returns false, as Dear ImGui requires; the counts match
  // the three colours and three variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// Counts the status line down by elapsed time, so that it lasts as long at
// any frame rate.
void count_down_status(VezodoRuntimeUi *ui) {
  // The counter is in sixtieths of a second, with the fraction carried over. At 30 frames per
  // second each frame takes off 2; at 144 it adds about 0.42, so the third frame reaches 1.25,
  // takes off 1 and keeps 0.25.
  float f = 60.0f * ImGui::GetIO().DeltaTime + ui->status_accum;
  if (f >= (float)ui->status_frames) {
    // The remainder is cleared as well, so the next message does not start with time already used.
    ui->status_frames = 0;
    ui->status_accum = 0.0f;
  } else {
    int whole = (int)f;
    ui->status_frames -= whole;
    ui->status_accum = f - (float)whole;
  }
}

// The window's rounding, padding and spacing; the number of values pushed.
int push_window_style(const LauncherTheme &th, bool large) {
  // Counted in the lambda so that the caller's pop matches: 5 values, or 7 with the wider
  // scrollbar and grab of the large layout.
  int vars = 0;
  auto var = [&](ImGuiStyleVar v, auto value) {
    ImGui::PushStyleVar(v, value);
    vars++;
  };
  var(ImGuiStyleVar_WindowRounding, th.window_rounding);
  var(ImGuiStyleVar_ChildRounding, th.frame_rounding);
  var(ImGuiStyleVar_FrameRounding, th.frame_rounding);
  var(ImGuiStyleVar_WindowPadding, ImVec2(th.window_pad, th.window_pad));
  var(ImGuiStyleVar_ItemSpacing, ImVec2(th.gap_s, th.gap_s));
  if (large) {
    var(ImGuiStyleVar_ScrollbarSize, std::max(30.0f, 1.5f * th.window_pad));
    var(ImGuiStyleVar_GrabMinSize, std::max(30.0f, 1.5f * th.window_pad));
  }
  return vars;
}

// The window's colours at the backdrop's opacity; the number pushed.
int push_window_colours(const LauncherTheme &th, float opacity) {
  // Only the two backgrounds follow the opacity; text, borders and controls keep the theme's alpha
  // and stay readable over the game.
  const struct {
    ImGuiCol idx;
    ImVec4 c;
  } colours[] = {
      {ImGuiCol_WindowBg, col(th.bg, 0.98f * opacity)},
      {ImGuiCol_ChildBg, col(th.panel, 0.96f * opacity)},
      {ImGuiCol_Border, col(th.border)},
      {ImGuiCol_Text, col(th.text)},
      {ImGuiCol_TextDisabled, col(th.text_dim)},
      {ImGuiCol_Header, col(th.control_hover)},
      {ImGuiCol_HeaderHovered, col(th.panel_hover)},
      {ImGuiCol_HeaderActive, col(th.accent_deep)},
      {ImGuiCol_Button, col(th.control)},
      {ImGuiCol_ButtonHovered, col(th.control_hover)},
      {ImGuiCol_ButtonActive, col(th.accent_deep)},
  };
  for (const auto &c : colours) ImGui::PushStyleColor(c.idx, c.c);
  return (int)(sizeof colours / sizeof colours[0]);
}

// Sections beside the settings on a wide window; one or the other, with a
// way back, on a narrow one.
void draw_body(VezodoRuntimeUi *ui, const LauncherTheme &th, bool large, bool wide, float body_h,
               float window_w) {
  char page_title[256];
  // Copied before the Back button can change the page, so the old title remains for the frame of
  // that click.
  vezodo_runtime_ui_page_title(ui, page_title, sizeof page_title);
  if (wide) {
    float sections_w = large ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
    ImGui::BeginChild("##sections", ImVec2(sections_w, body_h), true);
    draw_sections(ui, th, false);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0, body_h), true);
    // Back is needed only inside a folder here, because the section list stays in view.
    if (ui->folder[0]) {
      if (ImGui::SmallButton("< Back")) vezodo_runtime_ui_leave_folder(ui);
      ImGui::SameLine();
      ImGui::TextColored(col(th.link), "%s", page_title);
      ImGui::Separator();
    }
    draw_items(ui, th, large);
    ImGui::EndChild();
  } else {
    ImGui::BeginChild("##content", ImVec2(0, body_h), true);
    if (ui->in_section) {
      if (ImGui::SmallButton("< Back")) {
        // Goes up one level per click: the section is left only when there was no folder to leave.
        if (!vezodo_runtime_ui_leave_folder(ui)) vezodo_runtime_ui_leave_section(ui);
      }
      ImGui::SameLine();
      ImGui::TextColored(col(th.link), "%s", page_title);
      ImGui::Separator();
      draw_items(ui, th, large);
    } else {
      draw_sections(ui, th, true);
    }
    ImGui::EndChild();
  }
}

// The controls hint, the status line and the Resume button.
void draw_footer(VezodoRuntimeUi *ui, const LauncherTheme &th, bool large, float window_w) {
  const ImGuiStyle &style = ImGui::GetStyle();
  const float m3 = th.window_pad, m6 = th.row_height;
  float resume_w = 2 * m3 + ImGui::CalcTextSize("Resume").x;
  // Zero lets Dear ImGui choose the button's natural height; only the large layout sets one.
  float resume_h = 0.0f;
  if (large) {
    resume_w = std::max(resume_w, 320.0f);
    resume_h = std::max(0.82f * m6, ImGui::GetFrameHeight());
  }
  // Measured from the window's left edge, so that the button ends at the right padding.
  const float resume_x = window_w - style.WindowPadding.x - resume_w;
  if (large) {
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    const char *select = ui->desc.select_name ? ui->desc.select_name : "Select";
    const char *back = ui->desc.back_name ? ui->desc.back_name : "Back";
    char hint[256];
    snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate", select, back);
    ImGui::TextDisabled("%s", hint);
  }
  if (ui->status_frames > 0) {
    ImGui::SameLine();
    ImGui::TextColored(col(th.link), "%s", ui->status_text);
    // Runs once per drawn footer, so a message does not run down while the menu is closed.
    count_down_status(ui);
  }
  ImGui::SameLine(resume_x);
  if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) vezodo_runtime_ui_close(ui);
}

// Takes the theme by value because the large layout rescales it; the caller's copy keeps the
// original metrics.
void draw_window(VezodoRuntimeUi *ui, LauncherTheme th) {
  const ImGuiIO &io = ImGui::GetIO();
  const ImVec2 display = io.DisplaySize;
  if (display.x <= 0 || display.y <= 0) return;
  const bool large = ui->desc.render_flags & VEZODO_RUNTIME_UI_RENDER_LARGE;

  // The background list lies behind every window, so this darkens the game but not the menu. A dim
  // of 0.5 gives an alpha of 128.
  ImGui::GetBackgroundDrawList()->AddRectFilled(
      ImVec2(0, 0), display, IM_COL32(0, 0, 0, (int)std::lround(255.0f * ui->backdrop_dim)));

  const float S = std::min(display.x, display.y);
  ImVec2 size;
  float threshold;
  if (large) {
    // Scales the metrics so that the row height lands on 8.5% of the shorter side, within 92 to
    // 124. A side of 1200 gives rows of 102, and the other metrics grow by the same ratio. The
    // factor is computed before the loop, which changes the row height itself.
    float k = std::clamp(0.085f * S, 92.0f, 124.0f) / th.row_height;
    for (int n = 1; n <= 6; n++) metric(th, n) *= k;
    float margin = std::max(20.0f, S * 0.025f);
    size = ImVec2(std::max(0.0f, display.x - 2 * margin), std::max(0.0f, display.y - 2 * margin));
    threshold = 900.0f;
  } else {
    size = ImVec2(std::min(display.x - 48, 780.0f), std::min(display.y - 48, 680.0f));
    // Keeps both sides positive on a tiny display, since Dear ImGui reads a zero size as a request
    // to fit the contents.
    size = ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    threshold = 640.0f;
  }
  const float m1 = th.gap_s, m3 = th.window_pad, m6 = th.row_height;

  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  const int vars = push_window_style(th, large);
  const int colours = push_window_colours(th, ui->backdrop_opacity);

  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  // The host steers through the model's events, except while a text is
  // being typed.
  if (!ui->editing_text) flags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
    if (large) {
      const ImFont *font = ImGui::GetFont();
      // The size before any window scale, so the factor below does not build on the previous
      // frame's. With a side of 1200 the wanted size is 43.2; a base of 18 gives a factor of 2.4.
      // Text is never shrunk, and a zero base falls back to 1.
      float base = font->FontSize * font->Scale * io.FontGlobalScale;
      float want = std::clamp(0.036f * S, 34.0f, 48.0f);
      ImGui::SetWindowFontScale(base > 0 ? std::clamp(want / base, 1.0f, 4.0f) : 1.0f);
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    const float window_w = ImGui::GetWindowWidth();

    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    ImGui::TextColored(col(th.link), "%s", title);
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      ImGui::SameLine(window_w - style.WindowPadding.x - ImGui::CalcTextSize(ui->desc.subtitle).x);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // The large case repeats the Resume button's height from draw_footer; the two must change
    // together or the footer no longer fits under the body.
    const float footer_h = large ? 2 * m1 + std::max(0.82f * m6, ImGui::GetFrameHeight())
                                 : ImGui::GetTextLineHeightWithSpacing() + m3 + 2;
    // At least 1, because a child height of zero or less would be measured from the space left
    // over instead.
    const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h);
    draw_body(ui, th, large, window_w >= threshold, body_h, window_w);

    ImGui::Separator();
    draw_footer(ui, th, large, window_w);
  }
  ImGui::End();
  ImGui::PopStyleColor(colours);
  ImGui::PopStyleVar(vars);
}

}  // namespace

// Does nothing without a model or a current Dear ImGui context. Otherwise it must be called
// between NewFrame and Render, once per frame, as drawing also advances the status countdown.
void vezodo_runtime_ui_render_imgui(VezodoRuntimeUi *ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  LauncherTheme th = {};
  launcher_theme_by_name(ui->desc.console, &th);
  if (ui->open) draw_window(ui, th);
  if (vezodo_runtime_ui_toast_visible(ui)) {
    // The toast follows the window's metrics (scaled in the large layout).
    if (ui->open && (ui->desc.render_flags & VEZODO_RUNTIME_UI_RENDER_LARGE)) {
      const ImVec2 d = ImGui::GetIO().DisplaySize;
      // The same factor as in draw_window, worked out again because that function scaled only its
      // own copy. With the menu closed the toast keeps the theme's plain metrics.
      float k = std::clamp(0.085f * std::min(d.x, d.y), 92.0f, 124.0f) / th.row_height;
      for (int n = 1; n <= 6; n++) metric(th, n) *= k;
    }
    draw_toast(ui, th);
  }
}
