/*
 * Drawing pieces shared by the launcher's screens: fonts and style, the CRT backdrop, the PLAY
 * button, status marks, artwork, modals and panels. The frame loop sets g_th first and calls
 * apply_scale between frames, which rebuilds the font atlas and then installs the style. The
 * screens then call the drawing helpers inside an ImGui frame, and these take their colours from
 * g_th. Begin and end functions come in pairs, and panels also keep a small stack of open windows
 * so that content can ask for its width.
 */
#include "launcher_ui/launcher_kit.h"

#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include <imgui_internal.h>
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_fonts.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "ui_base/launcher_emoji.h"

// Set by launcher_backend_run and cleared again in close_backend. metric() tolerates null, while
// the drawing helpers read it directly and so need it set.
const LauncherTheme *g_th;

namespace {

// First and last code point of each range, both inclusive, closed by a zero. ImGui keeps the
// pointer rather than a copy until the atlas is built, so these tables must have static lifetime.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                 0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// The theme's sizes are read as an array starting at gap_xs, so an index is a position in the
// struct. Reordering or inserting fields there changes what every index below means.
const float *metrics(const LauncherTheme *th) {
  return &th->gap_xs;
}

// Adds the checked bytes of a font file, which the atlas owns and frees, or
// nothing when the file cannot be loaded.
ImFont *add_font_file(const std::string &path, float px, const ImFontConfig &cfg,
                      const ImWchar *ranges) {
  int size = 0;
  unsigned char *bytes = launcher_font_file(path, ranges, &size);
  if (!bytes) return nullptr;
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(bytes, size, px, &cfg, ranges);
}

}  // namespace

// The text font at px with the fallbacks merged in. A file that is not a
// font, or whose glyphs do not all load, is skipped: the built-in font stands
// in for the main one. The monochrome emoji font has no glyph a 16-bit
// character reaches (emoji start at U+1F300): it adds nothing, and colour
// emoji come as sprites.
void launcher_add_fonts(const LauncherFontFiles &files, float px) {
  ImGuiIO &io = ImGui::GetIO();
  // The builder has to be chosen before the atlas is built, which apply_scale does later.
  io.Fonts->FontBuilderIO = launcher_font_builder();
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  // This size serves the built-in font; a font file gets px as an argument instead.
  cfg.SizePixels = px;
  ImFont *main = add_font_file(files.path[kFontMain], px, cfg, kRanges);
  // Some font must exist at this point, because the merged fonts below add their glyphs to the one
  // before them.
  if (!main) io.Fonts->AddFontDefault(&cfg);
  ImFontConfig m;
  m.MergeMode = true;
  m.OversampleH = m.OversampleV = 2;
  add_font_file(files.path[kFontCjk], px, m, io.Fonts->GetGlyphRangesJapanese());
  // Set after the CJK font was added, so just the symbols are snapped to whole pixels; the atlas
  // has already copied the earlier settings.
  m.PixelSnapH = true;
  add_font_file(files.path[kFontSymbols], px, m, kSymbolRanges);
}

// Index 10 is the last valid one. An index outside the range, or a call before the theme is set,
// gives 8.
float metric(int i) {
  return g_th && i >= 0 && i < 11 ? metrics(g_th)[i] : 8.0f;
}

// Must run outside an ImGui frame, since the atlas is locked between NewFrame and Render. Clearing
// it frees the old fonts, so no ImFont pointer may be kept across this call.
void apply_scale(const LauncherTheme *th, float scale) {
  // Written as a negation so that NaN falls back to 1 as well as zero and negative scales.
  if (!(scale > 0)) scale = 1;
  ImGuiIO &io = ImGui::GetIO();
  float px = th ? th->font_size : 18.0f;
  io.Fonts->Clear();
  // Glyphs are rasterised at the display's scale and shown at logical size.
  launcher_add_fonts(launcher_find_fonts(), px * scale);
  // Colour emoji become custom glyphs of the main font.
  emoji_rerender(int(px * scale + 0.5f));
  // The main font is entry 0 because it is added first, and merged fonts create no entry of their
  // own.
  ImFont *main_font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
  float main_px = px * scale;
  emoji_add_glyphs(&main_font, &main_px, 1);
  // Undoes the enlarged rasterising: an 18 unit font at scale 1.5 is built at 27 pixels and shown
  // at 27 / 1.5 = 18 units.
  io.FontGlobalScale = 1.0f / scale;
  // The emoji glyphs are registered before the build so that it reserves room for them; their
  // pixels can be copied in once the atlas has its final layout.
  io.Fonts->Build();
  emoji_copy_into_atlas(io.Fonts);
  // apply_scale runs again whenever the scale or the emoji atlas changes, but the back end is
  // reported once per process.
  static bool s_emoji_reported;
  if (!s_emoji_reported) {
    s_emoji_reported = true;
    fprintf(stderr, "[prv] color emoji backend: %s; flags: %s\n", vezodo_emoji_backend_name(),
            vezodo_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  // The GPU still holds the previous atlas, whose glyph positions no longer match, so the texture
  // is replaced.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  apply_style(th);
}

// Starts from a fresh style and replaces the current one whole, so repeated calls do not
// accumulate. Sizes stay in logical units, and colours not set here keep ImGui's dark defaults.
void apply_style(const LauncherTheme *th) {
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  const float *mt = metrics(th);
  s.WindowPadding = ImVec2(mt[3], mt[3]);
  s.WindowRounding = s.ChildRounding = mt[5];
  s.ChildBorderSize = s.FrameBorderSize = 1;
  s.FramePadding = ImVec2(mt[2], mt[1]);
  s.ItemSpacing = ImVec2(mt[2], mt[1]);
  s.FrameRounding = s.GrabRounding = mt[4];
  ImVec4 *c = s.Colors;
  c[ImGuiCol_Text] = col(th->text);
  c[ImGuiCol_TextDisabled] = col(th->text_dim);
  c[ImGuiCol_WindowBg] = col(th->bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = col(th->panel);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = col(th->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = col(th->control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] =
      c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] =
          col(th->control_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = col(th->accent);
  c[ImGuiCol_NavHighlight] = col(th->focus);
  ImGui::GetStyle() = s;
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  // The two gradients meet at 42% of the height, so a 720 unit window has its band at 302.4.
  float mid = pos.y + size.y * 0.42f;
  ImU32 bg = col32(g_th->bg), band = col32(g_th->bg_low);
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, mid), bg, bg, band, band);
  dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(pos.x + size.x, pos.y + size.y), band,
                              band, bg, bg);
  ImU32 glow = col32(g_th->accent, 0.1f), clear = col32(g_th->accent, 0.0f);
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90), glow, glow, clear, clear);
  if (g_th->scanlines) {
    // The foreground list is drawn after the windows, so the scanlines also cover the pages and
    // modals.
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    ImU32 line = col32(g_th->scanline);
    for (float y = pos.y; y < pos.y + size.y; y += 3)
      fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1.0f);
  }
}

// An invisible button handles input and everything visible goes straight to the draw list. That
// adds no further item, so the caller can still ask about hover, focus or the rectangle of the
// button afterwards, as the footer does for PLAY.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::InvisibleButton(id, size);
  bool hovered = enabled && ImGui::IsItemHovered();
  bool focused = ImGui::IsItemFocused();
  ImGui::EndDisabled();
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float r = metric(4);
  float dim = enabled ? 1.0f : 0.35f;
  // Six stacked layers form the glow. The outermost reaches 12 units out at a sixth of the base
  // alpha, the innermost 2 units at full base alpha, and the overlap brightens it towards the
  // edge.
  for (int n = 6; n >= 1; n--) {
    float alpha = float(7 - n) / 6.0f * (hovered ? 0.16f : 0.1f) * dim;
    dl->AddRectFilled(ImVec2(a.x - 2 * n, a.y - 2 * n), ImVec2(b.x + 2 * n, b.y + 2 * n),
                      col32(g_th->accent, alpha), r + 2 * n);
  }
  dl->AddRectFilled(a, b, col32(g_th->accent_deep, dim), r);
  // A multi-colour fill cannot have rounded corners, so it is clipped one unit inside the rounded
  // fill beneath.
  dl->PushClipRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), true);
  dl->AddRectFilledMultiColor(a, b, col32(g_th->accent, dim), col32(g_th->accent, dim),
                              col32(g_th->accent_deep, dim), col32(g_th->accent_deep, dim));
  dl->PopClipRect();
  dl->AddRect(a, b, col32(g_th->accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col32(g_th->focus), r + 2, 0,
                metric(10));
  ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
  // The arrow takes 11 units plus a gap of 10. A 60 unit label on a 210 unit button totals 81, so
  // the arrow starts at 64.5 and the text at 85.5.
  float total = ts.x + (arrow ? 21.0f : 0.0f);
  float x = a.x + (size.x - total) * 0.5f;
  float cy = (a.y + b.y) * 0.5f;
  ImU32 on = col32(g_th->on_accent, enabled ? 1.0f : 0.6f);
  if (arrow) {
    float hh = 0.55f * 11.0f;
    dl->AddTriangleFilled(ImVec2(x, cy - hh), ImVec2(x, cy + hh), ImVec2(x + 11, cy), on);
    x += 21;
  }
  // Stops at any "##" suffix, matching the width measured above.
  dl->AddText(ImVec2(x, cy - ts.y * 0.5f), on, label, ImGui::FindRenderedTextEnd(label));
  return pressed && enabled;
}

// ImGui has no letter spacing, so each character is drawn and advanced by itself. The label is
// walked byte by byte and must therefore be ASCII.
void eyebrow_tracked(const char *label) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float lh = ImGui::GetTextLineHeight();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImU32 c = col32(g_th->link);
  dl->AddRectFilled(ImVec2(p.x, p.y + lh * 0.12f), ImVec2(p.x + 3, p.y + lh * 0.9f), c, 1.5f);
  float x = p.x + 10;
  char one[2] = {0, 0};
  for (const char *s = label; *s; s++) {
    one[0] = *s;
    dl->AddText(ImVec2(x, p.y), c, one);
    x += ImGui::CalcTextSize(one).x + 2.2f;
  }
  // Draw list text takes no layout space; this reserves the bar, the letters and their spacing.
  ImGui::Dummy(ImVec2(x - p.x, lh));
  ImGui::Spacing();
}

void state_mark(bool ok) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float s = ImGui::GetTextLineHeight();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Maps fractions of a square one line high to screen positions, so the mark follows the text
  // size.
  auto at = [&](float x, float y) { return ImVec2(p.x + s * x, p.y + s * y); };
  if (ok) {
    ImVec2 pts[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
    dl->AddPolyline(pts, 3, col32(g_th->ok), 0, 2.0f);
  } else {
    dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), col32(g_th->warn), 2.0f);
    dl->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), col32(g_th->warn), 2.0f);
  }
  ImGui::Dummy(ImVec2(s, s));
}

// Needs an open table with three columns. The key is translated here, while the value is shown as
// given.
void kv_row(const char *key, const char *value, bool show_mark, bool ok) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextColored(col(g_th->text_dim), "%s", launcher_i18n_text(key));
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(value);
  ImGui::TableNextColumn();
  if (show_mark) state_mark(ok);
}

// end_container must follow whatever this returns, because the child has to be ended and the
// pushed colour stays in force until then.
bool begin_container(const char *id, ImVec2 size, bool border) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  return ImGui::BeginChild(id, size, border);
}

void end_container() {
  launcher_imgui_end_child();
  ImGui::PopStyleColor();
}

// Measures with the font and window scale current at the call, so the result fits only text drawn
// under the same ones.
void elide_left(const char *text, float width, char *out, size_t out_size) {
  elide_left_measured(
      text, width, [](const char *t) { return ImGui::CalcTextSize(t).x; }, out, out_size);
}

// A drawn picture occupies its fitted size, whereas a missing one reserves the whole box.
void image_fit(const LauncherTexture &t, float width, float height) {
  float w, h;
  if (t.name && image_fit_size(t.width, t.height, width, height, &w, &h))
    ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(t.name)), ImVec2(w, h));
  else
    ImGui::Dummy(ImVec2(width, height));
}

void hero_boxart_centered(const LauncherTexture &t, float max_h, float width) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (t.name && t.width > 0 && t.height > 0) {
    // Width the picture would have at full height. A 400 x 300 picture with max_h 200 gives 266.7;
    // if just 240 is available, it is shown at 240 x 180.
    float f = max_h / float(t.height) * float(t.width);
    ImVec2 size =
        width < f ? ImVec2(width, width / float(t.width) * float(t.height)) : ImVec2(f, max_h);
    ImVec2 a(p.x + (width - size.x) * 0.5f, p.y);
    ImVec2 b(a.x + size.x, a.y + size.y);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(uintptr_t(t.name)), a, b, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(a, b, col32(g_th->border), 4.0f);
    ImGui::Dummy(ImVec2(width, size.y));
    return;
  }
  // Without a picture, a cartridge shape is drawn from fractions of the frame's width, and it
  // reserves the full max_h.
  float bw = std::min(0.72f * max_h, width);
  ImVec2 a(p.x + (width - bw) * 0.5f, p.y), b(a.x + bw, a.y + max_h);
  dl->AddRectFilled(a, b, col32(g_th->panel_hover), 6.0f);
  dl->AddRect(a, b, col32(g_th->border), 6.0f, 0, 1.0f);
  float k = 0.52f * bw;
  ImVec2 body(k, 1.04f * k);
  ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  ImVec2 ba(c.x - body.x * 0.5f, c.y - body.y * 0.5f), bb(c.x + body.x * 0.5f, c.y + body.y * 0.5f);
  dl->AddRectFilled(ba, bb, col32(g_th->accent_deep), 0.1f * k);
  // Bars start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide, leaving an equal 0.2
  // at both sides.
  for (int i = 0; i < 3; i++) {
    float x = ba.x + (0.2f + 0.24f * float(i)) * k;
    dl->AddRectFilled(ImVec2(x, ba.y - 0.05f * body.y),
                      ImVec2(x + 0.12f * body.x, ba.y + 0.1f * body.y), col32(g_th->accent),
                      0.03f * k);
  }
  dl->AddRectFilled(ImVec2(ba.x + 0.16f * body.x, ba.y + 0.3f * body.y),
                    ImVec2(bb.x - 0.16f * body.x, bb.y - 0.16f * body.y), col32(g_th->panel),
                    0.04f * k);
  ImGui::Dummy(ImVec2(width, max_h));
}

// Reads the rectangle of the last item, so it belongs right after the item it names.
void note_item(const char *name) {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  launcher_debug_note_item(name, a.x, a.y, b.x - a.x, b.y - a.y);
}

// Call it every frame, also with asked false, so that modal_in_turn learns when the request ends.
// It can return false while asked is true; EndPopup belongs only to a true result.
bool begin_modal_in_turn(const char *title, bool asked, float width) {
  modal_in_turn(title, asked);
  if (!asked) return false;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
  return ImGui::BeginPopupModal(
      title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// Call right after drawing the note, with top in screen coordinates. Each new text is scrolled to
// once, which leaves the player free to scroll away; the same text scrolls again only after the
// caller changes seen.
void keep_note_in_view(std::string *seen, const char *text, float top) {
  if (!seen || !text || *seen == text) return;
  // The rows scroll, not the columns: a rectangle without width.
  const float x = ImGui::GetItemRectMin().x;
  ImRect shown(ImVec2(x, std::min(top, ImGui::GetItemRectMin().y)),
               ImVec2(x, ImGui::GetItemRectMax().y));
  // A panel as tall as its content (a child that never scrolls) shows the
  // note from the next frame on; the window around it scrolls once it does.
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  const bool grows = (w->Flags & ImGuiWindowFlags_ChildWindow) &&
                     (w->Flags & ImGuiWindowFlags_NoScrollbar) && w->ParentWindow;
  // Returns without recording the text, so the next frame tries again once the panel has grown.
  if (grows && shown.Max.y > w->InnerRect.Max.y + 0.5f) return;
  // Climbs out of nested panels to the first window that can scroll.
  while ((w->Flags & ImGuiWindowFlags_ChildWindow) && (w->Flags & ImGuiWindowFlags_NoScrollbar) &&
         w->ParentWindow)
    w = w->ParentWindow;
  *seen = text;
  ImGui::ScrollToRect(w, shown, ImGuiScrollFlags_KeepVisibleEdgeY);
}

namespace {

constexpr int kPanelDepth = 8;
// The open panels' windows, outermost first. The depth keeps counting beyond the array, so begin
// and end stay balanced even when a deeper panel is not stored.
const ImGuiWindow *s_panels[kPanelDepth];
int s_panel_depth;

}  // namespace

// The theme's child style gives a bordered child the panel's fill, border,
// rounding and padding. Keys and pads enter a panel with a press. The
// content is a group, so a same-line offset counts from the padded edge.
void begin_panel(const char *id, float width, float min_h) {
  launcher_imgui_begin_auto_child(id, width, true, 0, min_h);
  if (s_panel_depth < kPanelDepth) s_panels[s_panel_depth] = ImGui::GetCurrentWindow();
  s_panel_depth++;
  ImGui::BeginGroup();
}

void end_panel() {
  // Closed in the reverse order of begin_panel: the group lives inside the child.
  ImGui::EndGroup();
  launcher_imgui_end_auto_child();
  if (s_panel_depth > 0) s_panel_depth--;
}

float panel_inner_width() {
  int d = s_panel_depth - 1;
  // Outside a panel, or deeper than the stack records, the remaining width at the cursor is used.
  if (d < 0 || d >= kPanelDepth) return ImGui::GetContentRegionAvail().x;
  const ImGuiWindow *w = s_panels[d];
  // Independent of the cursor: a 300 unit panel with 12 units of padding gives 276 anywhere in its
  // content.
  return w->Size.x - 2 * w->WindowPadding.x;
}

// The reference points into the current theme, so it is for use while the launcher's loop runs.
const LauncherColor &launcher_status_colour() {
  return g_th->warn;
}
