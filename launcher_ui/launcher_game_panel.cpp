// The game panel, its cover gallery with the enlarge popup, the save row and
// the memory-card cells, the game-file pickers it starts, and the BIOS and
// rebuild confirmations that the BIOS line and PLAY raise.
#include "launcher_ui/launcher_game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"

#include <imgui_internal.h>
#include "launcher_ui/launcher_mods_pages.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "ui_base/launcher_emoji.h"

namespace {

// The three UTF-8 bytes of U+2026. save_name_fit sets aside four bytes of its buffer for them and
// the closing null, so a longer mark here needs a larger reserve there.
constexpr const char *kEllipsis = "\xE2\x80\xA6";
constexpr const char *kDash = "\xE2\x80\x94";

}  // namespace

// ---- Layout rules ----

float game_panel_reserve(const GameArtInputs &in) {
  // Adds up the height that everything below the artwork needs, so the picture gets only what is
  // left. A disc game starts from 372 and any other from 198, and each optional piece adds its
  // share: a disc game with two discs and the picker fallback reserves 372 + 62 + 84 = 518. A
  // piece added to or resized in draw_game_panel needs its share changed here too, or the panel
  // outgrows the visible height.
  float r = in.disc ? 372 : 198;
  if (in.disc_count > 1) r += 62;
  if (in.battery_save) r += 96;
  if (in.password) r += 96;
  if (in.bios_missing) r += 110;
  if (in.msu1_offer) r += 198;
  if (in.picker_fallback) r += 84;
  // The status line is wrapped text of varying height, so its measured height is added with one
  // item spacing instead of a fixed share.
  if (in.status_h > 0) r += in.status_h + in.spacing_y;
  // The note counts only for games that are not on disc, because draw_game_panel draws it only
  // beside their headline. The 40 is added on top of the measured text.
  if (!in.disc && in.note_h > 0) r += in.note_h + 40;
  return r;
}

// The artwork takes the visible height less both window paddings and the reserve, capped at 368.
// With 900 visible, a padding of 8 and a reserve of 518 it is 900 - 16 - 518 = 366. Below 96 the
// result is 0, which makes draw_game_panel leave the picture out.
float game_panel_art_height(const GameArtInputs &in, float visible_h, float window_pad_y) {
  float h = std::min(368.0f, visible_h - 2 * window_pad_y - game_panel_reserve(in));
  return h < 96 ? 0 : h;
}

// Writes the name into out, shortened with an ellipsis when it is wider than room as the callback
// measures it. A room of zero or less means no limit, a null name gives an empty string, and a
// null or zero-sized out is left alone. When not even one character fits beside the ellipsis, the
// ellipsis stands alone.
void save_name_fit(const char *name, float room, float (*measure)(const char *text, void *user),
                   void *user, char *out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = 0;
  if (!name) return;
  if (room <= 0 || measure(name, user) <= room) {
    snprintf(out, out_size, "%s", name);
    return;
  }
  // Longest prefix that fits with the ellipsis; never split a UTF-8 sequence.
  size_t len = strlen(name);
  // The search starts at 124 bytes at most: 124 of the name, 3 of the ellipsis and the null fill
  // the 128 exactly. A longer name is therefore shortened even where the room would take more of
  // it.
  char buf[128];
  for (size_t n = std::min(len, sizeof buf - 4); n > 0; n--) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. A cut just before one would leave
    // half a character, so the search steps back to the character's first byte.
    if ((u8(name[n]) & 0xC0) == 0x80) continue;
    snprintf(buf, sizeof buf, "%.*s%s", int(n), name, kEllipsis);
    if (measure(buf, user) <= room) {
      snprintf(out, out_size, "%s", buf);
      return;
    }
  }
  snprintf(out, out_size, "%s", kEllipsis);
}

// Finds how many cells of 300 fit side by side. Adding one gap to the width makes every cell cost
// 300 + gap, though the last has no gap after it: at a gap of 8, a width of 620 gives 628 / 308,
// so 2, and 600 gives 608 / 308, so 1. The result is never below 1, which panel_save_draw relies
// on when it divides by it.
int memcard_columns(int cells, float avail_w, float gap) {
  int fit = int((avail_w + gap) / (300 + gap));
  return std::max(1, std::min(cells, std::max(1, fit)));
}

// A single column may be narrower than 300 and shrinks to the width there is. Several columns
// exist only when memcard_columns found room for full cells, so they keep 300.
float memcard_cell_width(int columns, float avail_w) {
  return columns == 1 ? std::min(avail_w, 300.0f) : 300.0f;
}

// Zero for a null model, a missing profile or a save variant other than 2. Otherwise one or two
// card slots, any memcards value but 1 counting as two, plus one cell when the host asks for quick
// mods there. panel_save_draw takes the card slots to be the first cells and the quick mods the
// last.
int save_panel_cells(const LauncherModel *m) {
  const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
  if (!p || p->save_variant != 2) return 0;
  return (p->memcards == 1 ? 1 : 2) + (m->desc.quick_mods_in_saves ? 1 : 0);
}

// Counts the set bits among the lowest 15, one for each block of a card; higher bits are ignored.
// A mask of binary 1011 gives 3.
int memcard_used_count(unsigned mask) {
  int n = 0;
  for (int i = 0; i < 15; i++) n += (mask >> i) & 1;
  return n;
}

// Fills the checklist and returns how many rows it wrote, 4 or 5, so out must have room for 5. The
// value text is formatted into the row while the label is kept as a pointer, which is why labels
// are string literals. mark says whether the row carries a sign at all, ok which sign it is.
int disc_verdict_rows(const LauncherModel *m, VerdictRow *out) {
  auto row = [](VerdictRow &r, const char *label, const char *value, bool mark, bool ok) {
    r.label = label;
    snprintf(r.value, sizeof r.value, "%s", value);
    r.mark = mark;
    r.ok = ok;
  };
  // With nothing chosen there is nothing to judge, so the four rows show a dash and no mark.
  // Below, by contrast, a missing serial or region of a chosen disc shows a dash with a failing
  // mark.
  if (!m->rom_selected) {
    for (int i = 0; i < 4; i++)
      row(out[i],
          i == 0   ? "Serial"
          : i == 1 ? "Region"
          : i == 2 ? "ISO header"
                   : "SBI File",
          kDash, false, false);
    return 4;
  }
  bool serial = m->disc_serial[0] != 0, region = m->disc_region[0] != 0;
  row(out[0], "Serial", serial ? m->disc_serial : kDash, true, serial);
  row(out[1], "Region", region ? m->disc_region : kDash, true, region);
  row(out[2], "ISO header", m->disc_header_ok ? "OK" : "Mismatch", true, m->disc_header_ok != 0);
  // State 2 passes and state 1 is marked as failing. Any other value reads N/A without a mark, so
  // a game that needs no such file does not look faulty.
  int sbi = m->disc_sbi_state;
  row(out[3], "SBI File",
      sbi == 2   ? "OK"
      : sbi == 1 ? "Missing"
                 : "N/A",
      sbi == 1 || sbi == 2, sbi == 2);
  // The fifth row appears only with netplay enabled. A known track count is shown as a number;
  // without one, a disc message still brings the row with a dash; with neither, the row is left
  // out.
  if (!m->netplay_enabled) return 4;
  if (m->disc_track_count > 0) {
    char n[16];
    snprintf(n, sizeof n, "%d", m->disc_track_count);
    row(out[4], "Tracks", n, true, m->disc_tracks_ok != 0);
    return 5;
  }
  if (m->disc_message[0]) {
    row(out[4], "Tracks", kDash, true, m->disc_tracks_ok != 0);
    return 5;
  }
  return 4;
}

// Picks the file patterns for the game pickers: the host's own first, then those of the system
// profile. A source counts only with both a pattern pointer and a count above zero. When neither
// has any, the filter is returned as constructed.
RomFilter rom_filter(const LauncherModel *m) {
  RomFilter f;
  if (m->desc.rom_patterns && m->desc.rom_pattern_count > 0) {
    f.patterns = m->desc.rom_patterns;
    f.count = m->desc.rom_pattern_count;
    f.description = m->desc.rom_pattern_desc;
    return f;
  }
  const LauncherSystemProfile *p = m->system_profile;
  if (p && p->file_patterns && p->file_pattern_count > 0) {
    f.patterns = p->file_patterns;
    f.count = p->file_pattern_count;
    f.description = p->picker_description;
  }
  return f;
}

namespace {

// ---- Pictures of the panel ----

struct PanelPictures {
  // Set before the loads, not after them, so a picture that fails to load is not tried again on
  // later calls. launcher_artwork_release clears it.
  bool loaded = false;
  LauncherTexture ok = {}, warn = {}, bad = {}, none = {}, memcard = {};
};
// The verdict block and the memory-card cells both draw from this set. Each checks a texture's
// name before using it and has a fallback for a picture that did not load.
PanelPictures g_panel_tex;

void load_panel_pictures() {
  if (g_panel_tex.loaded) return;
  g_panel_tex.loaded = true;
  launcher_texture_load(&g_panel_tex.ok, asset("assets/img/verdict_ok.tga").c_str());
  launcher_texture_load(&g_panel_tex.warn, asset("assets/img/verdict_warn.tga").c_str());
  launcher_texture_load(&g_panel_tex.bad, asset("assets/img/verdict_bad.tga").c_str());
  launcher_texture_load(&g_panel_tex.none, asset("assets/img/verdict_none.tga").c_str());
  launcher_texture_load(&g_panel_tex.memcard, asset("assets/img/memcard.tga").c_str());
}

// The texture name is a number while ImGui's id is cast to like a pointer, so the name is first
// widened to pointer size.
ImTextureID tex_id(const LauncherTexture &tx) {
  return reinterpret_cast<ImTextureID>(uintptr_t(tx.name));
}

// ---- Cover artwork gallery ----

struct ArtworkCache {
  // The artwork key the files and textures below were loaded for. artwork_refresh compares it with
  // the model's current key to decide whether they still apply.
  std::string key;
  std::vector<std::string> files;
  std::vector<LauncherTexture> textures;
  // Position in textures of the picture shown. draw_gallery puts it back to 0 when it lies past
  // the end.
  unsigned index = 0;
  // Whether the enlarged view should be up. ImGui clears it through the popup's close box, the
  // Close button clears it by hand, and draw_gallery reopens the popup while it is set.
  bool popup_open = false;
};
ArtworkCache g_artwork;

// Runs on every frame that draws the gallery and works only when the key changed, so the folder is
// not scanned each frame. The old textures are freed before the cache is replaced, because their
// handles are lost with it. Replacing it also returns to the first picture and drops the enlarged
// view, which belonged to the previous game.
void artwork_refresh(const LauncherModel *m) {
  std::string key = launcher_artwork_key(m);
  if (key == g_artwork.key) return;
  for (LauncherTexture &tx : g_artwork.textures) launcher_texture_free(&tx);
  g_artwork = ArtworkCache();
  g_artwork.key = key;
  g_artwork.files = launcher_artwork::scan(launcher_artwork_dir(m), key.c_str());
  // A picture the budget cannot take is refused from its header, so a folder
  // of many large pictures costs no more than the budget.
  g_artwork.textures =
      launcher_artwork::load(g_artwork.files, launcher_texture_load_within, launcher_texture_free);
}

// The picture fitted into (w, h), centred in w, at the cursor.
ImVec2 fitted(const LauncherTexture &tx, float w, float h) {
  float fw = 0, fh = 0;
  image_fit_size(tx.width, tx.height, w, h, &fw, &fh);
  return ImVec2(fw, fh);
}

// Shows the picture enlarged in a modal window. Size and position are set only as it appears, so
// the player can move or resize it afterwards. It must be called each frame at the same id level
// as the OpenPopup calls in draw_gallery, or ImGui takes the name for a different popup.
void draw_cover_popup(const LauncherTexture &tx) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x * 0.8f, vp->Size.y * 0.85f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.popup_open,
                              ImGuiWindowFlags_NoSavedSettings))
    return;
  float cw = ImGui::GetContentRegionAvail().x;
  // Two rows of frame height are kept free below the picture for the Close button. In a very small
  // window the height stays at 1 instead of turning negative.
  float ch =
      std::max(1.0f, ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing());
  ImVec2 size = fitted(tx, cw, ch);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cw - size.x) / 2);
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The picture goes through the draw list, which takes no layout space, so an invisible button of
  // its size holds the place and gives note_item an item. ImGui refuses a button of zero size,
  // hence the minimum of 1.
  ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
  note_item("large_cover");
  if (tx.name && size.x > 0)
    ImGui::GetWindowDrawList()->AddImage(tex_id(tx), at, ImVec2(at.x + size.x, at.y + size.y));
  if (ImGui::Button(t("Close"), ImVec2(120, 0))) {
    // Both steps are needed: if the flag stayed set, draw_gallery would find the popup closed on
    // the next frame and open it again.
    g_artwork.popup_open = false;
    ImGui::CloseCurrentPopup();
  }
  note_item("cover_close");
  ImGui::EndPopup();
}

// A disc's picture: the pictures of its artwork folder (with arrows when
// there are several), else the box art, else the drawn placeholder. A real
// picture opens the enlarged view when clicked.
void draw_gallery(const LauncherModel *m, float w, float h) {
  // Must come before the reference below is taken and before the index is checked, since a changed
  // key replaces the whole list of textures.
  artwork_refresh(m);
  const std::vector<LauncherTexture> &tx = g_artwork.textures;
  unsigned n = unsigned(tx.size());
  if (n && g_artwork.index >= n) g_artwork.index = 0;
  const LauncherTexture *shown = n                   ? &tx[g_artwork.index]
                                 : g_tex.boxart.name ? &g_tex.boxart
                                                     : nullptr;
  // The placeholder has nothing to enlarge, so this path returns before the click area, the arrows
  // and the popup.
  if (!shown) {
    hero_boxart_centered(LauncherTexture(), h, w);
    ImGui::TextDisabled("%s", t("No readable cover images in this folder."));
    return;
  }
  // Room for an arrow on each side, a frame height wide and 4 from the picture. A single picture
  // has no arrows and uses the full width.
  float margin = n > 1 ? 4 + ImGui::GetFrameHeight() : 0;
  ImVec2 p = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(p.x + margin);
  float aw = std::max(1.0f, w - 2 * margin);
  ImVec2 at = ImGui::GetCursorScreenPos();
  hero_boxart_centered(*shown, h, aw);
  // Where the layout continues under the picture. The click area and the arrows are laid over the
  // picture by moving the cursor, and this height is restored once they are placed.
  ImVec2 after = ImGui::GetCursorPos();
  // The clickable area is the drawn picture, not the whole line.
  float pw = std::min(aw, h / float(shown->height) * float(shown->width));
  // The drawn size is worked out again for the click area. A picture of 600 by 800 in a space 400
  // wide and 368 high is 368 / 800 * 600 = 276 wide and 368 high, so the area starts (400 - 276) /
  // 2 = 62 from the left.
  float ph = pw / float(shown->width) * float(shown->height);
  ImGui::SetCursorScreenPos(ImVec2(at.x + (aw - pw) / 2, at.y));
  if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, pw), std::max(1.0f, ph)))) {
    g_artwork.popup_open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  note_item("cover");
  if (ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", t("Click to enlarge"));
  if (n > 1) {
    ImGui::SetCursorPos(ImVec2(p.x, p.y + h / 2));
    // The index is unsigned, so n is added before 1 is taken away. From picture 0 of 3 the step
    // gives (0 + 3 - 1) % 3 = 2, the last one.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
      g_artwork.index = (g_artwork.index + n - 1) % n;
    note_item("cover_previous");
    ImGui::SetCursorPos(ImVec2(p.x + w - ImGui::GetFrameHeight(), p.y + h / 2));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
      g_artwork.index = (g_artwork.index + 1) % n;
    note_item("cover_next");
  }
  ImGui::SetCursorPos(ImVec2(p.x, after.y));
  if (n > 1) ImGui::TextDisabled("%u / %u", g_artwork.index + 1, n);
  // OpenPopup is needed only once, but the flag may be set while ImGui has no such popup open. The
  // flag decides, and the popup is brought back.
  if (g_artwork.popup_open && !ImGui::IsPopupOpen("Cover gallery"))
    ImGui::OpenPopup("Cover gallery");
  // Indexes the list again instead of using shown, because an arrow pressed in this frame may
  // already have moved to another picture.
  draw_cover_popup(n ? tx[g_artwork.index] : *shown);
}

// ---- Game-file pickers ----

const char *media_noun(const LauncherModel *m) {
  return m->media_noun[0] ? m->media_noun : "ROM";
}

// The number to put in picker titles and button labels, or 0 when the game has a single disc and
// needs none.
int selected_disc_number(const LauncherModel *m) {
  if (launcher_model_disc_count(m) <= 1) return 0;
  return launcher_model_disc_number(m, launcher_model_disc_selected(m));
}

// Opens the game picker under a title that fits the game: with several discs it ends in the number
// of the selected one, such as "Select Disc 2", otherwise the SBI hint is added when the host
// resolves such files. Titles beyond 63 bytes are cut.
void pick_game(LauncherModel *m) {
  const char *noun = t(media_noun(m));
  int n = selected_disc_number(m);
  char title[64];
  if (n > 0)
    snprintf(title, sizeof title, "Select %s %d", noun, n);
  else
    snprintf(title, sizeof title, "Select %s%s", noun, m->desc.resolve_sbi ? " / SBI" : "");
  RomFilter f = rom_filter(m);
  request_rom_picker(m, title, f.patterns, f.count, f.description, false);
}

// Goes straight to the built-in picker, for when the desktop one is absent or failed. The callback
// keeps the model's pointer and runs later, so the model has to outlive the open picker.
void pick_game_builtin(LauncherModel *m) {
  char title[64];
  snprintf(title, sizeof title, "Select %s", t(media_noun(m)));
  RomFilter f = rom_filter(m);
  PickRequest r = rom_pick_request(m, title, f.patterns, f.count, f.description, false);
  r.on_pick = [m](const char *path) { launcher_select_picked_game(m, path); };
  open_builtin_picker(m, std::move(r));
}

// ---- Panel pieces ----

// The host keeps a battery save for its game (the row says when there is none yet).
bool has_battery_save(const LauncherModel *m) {
  return m->offers_save;
}

bool has_password(const LauncherModel *m) {
  return m->password_text_path[0] || m->password_save_path[0];
}

// Used both for the height reserve and for drawing, so the two agree. A null or empty BIOS name
// hides the line without asking the model.
bool bios_line_shown(const LauncherModel *m) {
  return m->desc.required_bios_name && *m->desc.required_bios_name &&
         launcher_model_bios_missing(m);
}

// Returns the reason to offer the built-in picker, or null when the desktop one is usable. A
// picker that failed to run is reported ahead of one that is not installed. The text is
// untranslated; draw_browse passes it through t().
const char *picker_problem() {
  if (g_native_picker_failed) return "The desktop file picker could not run.";
  if (!launcher_native_file_picker_available())
    return "No desktop file picker (zenity/kdialog) found.";
  return nullptr;
}

// A verification note worth showing: the detail of a file that did not pass.
bool verify_note_shown(const LauncherModel *m) {
  // The host's reason is shown for every file it judged, so the player sees
  // how the file will play and why; the launcher's own note only when the
  // file did not pass.
  return m->rom_selected && m->rom_detail[0] &&
         (!launcher_model_rom_verified(m) || m->rom_route != VEZODO_ROM_ROUTE_DEFAULT);
}

// Draws coloured text that wraps w to the right of the cursor. ImGui counts the wrap position from
// the window's left edge, so the cursor's own x is added. The text is not used as a format string,
// so a percent sign in a file detail is printed as it stands.
void wrapped(const LauncherColor &c, const char *text, float w) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// A rule across the panel's content only (a Separator inside a panel's group
// would run to the window's edge, past the panel's border).
void panel_rule(float w) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), col32(g_th->border), 1.0f);
  // A draw-list line takes no layout space. The dummy moves the cursor on, so the next item does
  // not land on the rule.
  ImGui::Dummy(ImVec2(w, 1));
}

void draw_headline(const LauncherModel *m, float w) {
  const bool verified = launcher_model_rom_verified(m);
  char headline[64];
  launcher_model_rom_headline(m, headline, sizeof headline);
  float lh = ImGui::GetTextLineHeight();
  // Width of the mark, taken as one text line, the gap of 6 and the words, used to centre them as
  // one. With w 300, a line height of 16 and words 128 wide, the total is 150 and the indent 75. A
  // headline wider than the panel starts at the left edge.
  float tw = 6 + lh + ImGui::CalcTextSize(headline).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - tw) / 2));
  state_mark(verified);
  ImGui::SameLine(0, 6);
  ImGui::TextColored(verified ? col(g_th->ok) : col(g_th->warn), "%s", headline);
  note_item("headline");
}

void draw_verify_note(LauncherModel *m, float w) {
  vertical_gap(4);
  wrapped(g_th->text_dim, m->rom_detail, w);
  if (ImGui::SmallButton(t("Copy details"))) {
    char report[2048];
    launcher_model_rom_report(m, report, sizeof report);
    ImGui::SetClipboardText(report);
  }
  note_item("copy_details");
  if (ImGui::IsItemHovered())
    launcher_imgui_tooltip("%s", t("Copy this file's checksums and the required ROM"));
}

void draw_meta(const LauncherModel *m, float w, bool disc) {
  // EndTable may be called only after BeginTable returned true, so a table ImGui declines to draw
  // leaves the function here.
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(w, 0))) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  auto row = [](const char *k, const char *v) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(col(g_th->text_dim), "%s", t(k));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(v);
  };
  // Disc games already have a Region row in their verdict checklist, so it is given here only for
  // the others.
  if (!disc && m->region_label[0]) {
    row("Region", m->region_label);
    note_item("region");
  }
  row("File", m->rom_selected ? m->rom_display_name : "(none)");
  note_item("file");
  ImGui::EndTable();
}

void draw_browse(LauncherModel *m, float w) {
  const char *noun = t(media_noun(m));
  // While the disc is locked this text takes the place of all the browse buttons, so no picker can
  // be started from the panel.
  if (m->media_locked) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextDisabled(
        "%s", "This disc was chosen before the game started. To change it, quit and start again.");
    ImGui::PopTextWrapPos();
    return;
  }
  char label[48];
  int n = selected_disc_number(m);
  if (n > 0)
    snprintf(label, sizeof label, "%s %s %d", t("Browse For"), noun, n);
  else
    snprintf(label, sizeof label, "%s %s", t("Browse For"), noun);
  if (m->desc.resolve_sbi) {
    size_t used = strlen(label);
    // Appends at the end of the label with only the space left there. The label was cut to 47
    // bytes at most, so at least one byte remains for the null.
    snprintf(label + used, sizeof label - used, " / SBI");
  }
  char id[96];
  // ImGui hides what follows ## but counts it in the item's id, which keeps this button apart from
  // the built-in picker's.
  snprintf(id, sizeof id, "%s##pick", label);
  if (ImGui::Button(id, ImVec2(w, 34))) pick_game(m);
  note_item("pick");
  // The main button stays even when the desktop picker has a problem; the reason and a second
  // button for the built-in picker are added below it.
  if (const char *why = picker_problem()) {
    wrapped(g_th->text_dim, t(why), w);
    char b[64];
    snprintf(b, sizeof b, "%s %s (built-in)", t("Browse For"), noun);
    snprintf(id, sizeof id, "%s##pick_builtin", b);
    if (ImGui::Button(id, ImVec2(w, 28))) pick_game_builtin(m);
    note_item("pick_builtin");
  }
}

void draw_bios_line(const LauncherModel *m, float w) {
  vertical_gap(10);
  char line[192];
  snprintf(line, sizeof line, "%s %s", m->desc.required_bios_name, t("required"));
  wrapped(g_th->warn, line, w);
  if (m->bios_status_text[0]) wrapped(g_th->text_dim, m->bios_status_text, w);
  wrapped(g_th->text_dim, t("Select it in Settings > System."), w);
}

void draw_msu1_offer(LauncherModel *m, float w) {
  vertical_gap(10);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, col(g_th->panel_hover));
  // Two colours are pushed before the block begins. The border is popped as soon as the child has
  // taken it, while the background is popped only after the child ends, so both pushes are matched
  // whether or not the block is open.
  ImGui::PushStyleColor(ImGuiCol_Border, col(g_th->warn));
  bool open = launcher_imgui_begin_auto_child("msu1_patch_block", w, true);
  // The warning border is the block's own, not its buttons'.
  ImGui::PopStyleColor();
  if (open) {
    float cw = ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(col(g_th->warn), "%s", t("MSU-1 patch available"));
    wrapped(g_th->text_dim,
            m->msu1_offer_text[0]
                ? t(m->msu1_offer_text)
                : t("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                    "original is never modified)?"),
            cw);
    vertical_gap(8);
    if (ImGui::Button(t("Patch ROM"), ImVec2(cw, 32))) launcher_model_apply_msu1_patch(m);
    note_item("msu1_patch");
    vertical_gap(metric(0));
    if (ImGui::Button(t("Skip (Play Unpatched)"), ImVec2(cw, 32)))
      launcher_model_skip_msu1_patch(m);
    note_item("msu1_skip");
  }
  launcher_imgui_end_auto_child();
  ImGui::PopStyleColor();
}

// Gives ImGui's text measure the signature save_name_fit expects; the user pointer is not needed.
// That function thus does no ImGui call of its own.
float measure_text(const char *text, void *) {
  return ImGui::CalcTextSize(text).x;
}

// Editing state of the password row, kept between frames. Edit copies the model's password into
// the buffer, typing changes only the buffer, and Save hands it to the model; Cancel just leaves
// editing, so the stored password is untouched.
bool s_pw_editing;
char s_pw_buf[128];

}  // namespace

// ---- Game panel ----

void draw_game_panel(LauncherModel *m, bool fill) {
  // Filling, the panel is a child window that takes all the space left; otherwise it grows with
  // its content. Each kind has its own end call, so the test at the bottom must match this one.
  if (fill)
    ImGui::BeginChild("game", ImVec2(0, 0), true);
  else
    launcher_imgui_begin_auto_child("game", 0, true);
  const float w = ImGui::GetContentRegionAvail().x;
  const LauncherSystemProfile *profile = m->system_profile;
  bool disc = profile && profile->disc_media;
  const ImGuiStyle &style = ImGui::GetStyle();
  // The artwork comes first but its height depends on everything under it, so the pieces below are
  // counted before anything is drawn. The same conditions decide here and at each draw call;
  // changing only one of them leaves a gap or pushes the panel past its visible height.
  GameArtInputs in;
  in.disc = disc;
  in.disc_count = launcher_model_disc_count(m);
  in.battery_save = has_battery_save(m);
  in.password = has_password(m);
  in.bios_missing = bios_line_shown(m);
  in.msu1_offer = m->msu1_offer_pending != 0;
  in.picker_fallback = picker_problem() != nullptr;
  // Measured with the wrap width the text will be drawn in, so a message of several lines reserves
  // all of them.
  if (m->status_text[0]) in.status_h = ImGui::CalcTextSize(m->status_text, nullptr, false, w).y;
  if (verify_note_shown(m)) in.note_h = ImGui::CalcTextSize(m->rom_detail, nullptr, false, w).y;
  in.spacing_y = style.ItemSpacing.y;
  const float art_h = game_panel_art_height(in, g_game_visible_h, style.WindowPadding.y);
  if (art_h > 0) {
    if (disc) {
      draw_gallery(m, w, art_h);
    } else {
      hero_boxart_centered(g_tex.boxart, art_h, w);
      note_item("boxart");
    }
    vertical_gap(10);
  }
  if (disc) {
    draw_verdict_block(m, w);
  } else {
    draw_headline(m, w);
    if (verify_note_shown(m)) draw_verify_note(m, w);
  }
  vertical_gap(10);
  draw_meta(m, w, disc);
  vertical_gap(12);
  draw_browse(m, w);
  if (bios_line_shown(m)) draw_bios_line(m, w);
  if (m->status_text[0]) {
    wrapped(launcher_status_colour(), m->status_text, w);
    note_item("status_line");
  }
  if (m->msu1_offer_pending) draw_msu1_offer(m, w);
  if (has_battery_save(m) || has_password(m)) {
    vertical_gap(8);
    panel_rule(w);
    vertical_gap(6);
    draw_save_row(m, w);
  }
  if (fill)
    launcher_imgui_end_child();
  else
    launcher_imgui_end_auto_child();
}

// ---- Disc verdict ----

void draw_verdict_block(LauncherModel *m, float width) {
  // The headline, its picture and its colour are chosen together: no disc first, whatever the
  // status still holds, then status 1, 2 and 3. Any other status of a chosen disc reads as not
  // recognized. The headline stays the untranslated literal until the choice is made.
  const char *headline;
  const LauncherTexture *pic;
  ImVec4 colour;
  if (!m->rom_selected) {
    headline = "No disc selected", pic = &g_panel_tex.none, colour = col(g_th->text_dim);
  } else if (m->disc_status == 1) {
    headline = "Disc verified", pic = &g_panel_tex.ok, colour = col(g_th->ok);
  } else if (m->disc_status == 2) {
    headline = "Disc verified (warnings)", pic = &g_panel_tex.warn, colour = col(g_th->warn);
  } else if (m->disc_status == 3) {
    headline = "Disc verification failed", pic = &g_panel_tex.bad;
    colour = ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
  } else {
    headline = "Disc not recognized", pic = &g_panel_tex.none, colour = col(g_th->warn);
  }
  headline = t(headline);
  float c = 1.35f * ImGui::GetTextLineHeight();
  // The picture is 1.35 text lines high and as wide as its proportions ask. Without a loaded
  // picture a square is assumed, which also keeps the division away from a zero height.
  float iw = pic->name && pic->height > 0 ? float(pic->width) / float(pic->height) * c : c;
  float line_w = iw + 6 + ImGui::CalcTextSize(headline).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - line_w) / 2));
  // A missing picture falls back to the drawn mark, passing only for status 1, so a disc with
  // warnings gets the failing one. With no disc chosen the space stays empty.
  if (pic->name) {
    ImGui::Image(tex_id(*pic), ImVec2(iw, c));
  } else if (m->rom_selected) {
    state_mark(m->disc_status == 1);
  } else {
    ImGui::Dummy(ImVec2(iw, c));
  }
  ImGui::SameLine(0, 6);
  ImGui::TextColored(colour, "%s", headline);
  note_item("verdict");
  vertical_gap(8);
  int discs = launcher_model_disc_count(m);
  // Offered only when there is a choice to make and the game has not fixed the disc already.
  if (!m->media_locked && discs > 1) {
    ImGui::TextColored(col(g_th->text_dim), "%s", t("Disc Selection"));
    vertical_gap(4);
    int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    if (whole_label_combo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
      for (int i = 0; i < discs; i++) {
        // The entries share the id ##disc, so the loop index keeps them apart, even when two
        // labels are the same.
        ImGui::PushID(i);
        if (whole_label_selectable(launcher_model_disc_label(m, i), "##disc", i == sel))
          launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    note_item("disc_selection");
    vertical_gap(10);
  }
  // Five is the most disc_verdict_rows writes.
  VerdictRow rows[5];
  int count = disc_verdict_rows(m, rows);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp,
                        ImVec2(width, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(t("ISO header")).x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    for (int i = 0; i < count; i++) kv_row(rows[i].label, rows[i].value, rows[i].mark, rows[i].ok);
    ImGui::EndTable();
  }
  // The message explains a failing Tracks row, so it needs netplay, a chosen disc and tracks that
  // did not pass.
  if (m->netplay_enabled && m->rom_selected && m->disc_message[0] && !m->disc_tracks_ok) {
    vertical_gap(4);
    wrapped(g_th->warn, m->disc_message, width);
  }
}

// ---- Save row ----

void draw_save_row(LauncherModel *m, float width) {
  // Offsets count from the row's own left edge, in a child window as in a
  // group.
  const float x0 = ImGui::GetCursorPosX();
  auto same_line_at = [x0](float x) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + x);
  };
  float g = metric(1);
  if (has_password(m)) {
    ImGui::PushID("password");
    ImGui::AlignTextToFramePadding();
    const char *caption = m->password_caption[0] ? m->password_caption
                          : m->password_name[0]  ? m->password_name
                                                 : "Password";
    ImGui::TextColored(col(g_th->text_dim), "%s", t(caption));
    ImGui::SameLine(0, metric(3));
    if (s_pw_editing) {
      // Leaves 168 for the two buttons of 84 and a gap before each. In a very narrow panel the
      // field keeps 80, so it can still be typed in.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * g));
      emoji_input_text("##pwedit", nullptr, s_pw_buf, sizeof s_pw_buf, 0);
      note_item("password_edit");
      ImGui::SameLine(0, g);
      if (ImGui::Button(t("Save"), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      note_item("password_save");
      ImGui::SameLine(0, g);
      if (ImGui::Button(t("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
      if (m->password[0])
        ImGui::TextUnformatted(m->password);
      else
        ImGui::TextColored(col(g_th->text_dim), "%s", t("(Not set)"));
      same_line_at(width - 84);
      if (ImGui::Button(t("Edit"), ImVec2(84, 30))) {
        safe_copy(s_pw_buf, sizeof s_pw_buf, m->password);
        s_pw_editing = true;
      }
      note_item("password_edit_start");
    }
    ImGui::PopID();
    // Without a battery save the row ends here, so no empty gap is left under the password.
    if (!has_battery_save(m)) return;
    vertical_gap(4);
  }
  if (!has_battery_save(m)) return;
  // Probed every frame, so a save the game writes meanwhile shows at once. A
  // regular file only, opened without waiting: a pipe there would hold the
  // frame, and a folder is no save that Clear could remove.
  bool present = false;
  if (FILE *f = m->save_path[0] ? rtl_open_regular(m->save_path) : nullptr) {
    // Any length counts, zero included: an empty save file is still a file that Clear can act on.
    present = fseek(f, 0, SEEK_END) == 0 && ftell(f) >= 0;
    fclose(f);
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(g_th->text_dim), "%s", t("Save"));
  same_line_at(76);
  if (!present) {
    ImGui::TextColored(col(g_th->text_dim), "%s", t("no save yet"));
  } else {
    // The name ends short of Import, or a narrow panel draws one over the other.
    char shown[128];
    // What the name may use: the width less the caption's 76, the two buttons of 84, the gap
    // between them and a margin before Import. With a width of 400, a gap of 8 and a margin of 12
    // that is 400 - 76 - 8 - 168 - 12 = 136.
    float room = width - 76 - g - 168 - metric(2);
    save_name_fit(lm_basename(m->save_path), room, measure_text, nullptr, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
  }
  note_item("save_name");
  // Import, the gap and Clear together are 168 + g wide, so starting here puts Clear's right edge
  // at the row's end.
  same_line_at(width - 168 - g);
  if (ImGui::Button(t("Import"), ImVec2(84, 30))) {
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                 [m](const char *path) {
                   if (path) launcher_model_import_sram(m, path);
                 });
  }
  note_item("save_import");
  ImGui::SameLine(0, g);
  // Clear is greyed out while there is no save. Import stays usable, since it can bring in the
  // first one.
  launcher_imgui_begin_disabled(!present);
  if (ImGui::Button(t("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  note_item("save_clear");
  launcher_imgui_end_disabled();
}

// ---- Saves panel and memory cards ----

namespace {
// Whether the save cells stretch to a given row height. panel_save_draw sets it before drawing the
// cells; draw_save_cell and draw_memcard_slot read it.
bool s_save_fill;
}

void draw_memcard_slot(LauncherModel *m, int slot) {
  // Both slots use the same button and checkbox labels, so the slot number is needed to keep their
  // ids apart.
  ImGui::PushID(slot);
  bool fill = s_save_fill;
  const float cell_w = ImGui::GetContentRegionAvail().x;
  const float room = ImGui::GetContentRegionAvail().y;
  float box_h = 108, box_w = 97.46f;
  if (fill) {
    // Filling, the picture may be half the cell wide at a shape of 37 to 41, but must leave 110 of
    // the height for the rest. A cell 300 wide with 400 of room gives 150 * 41 / 37 = 166, less
    // than 400 - 110 = 290, so it is 166 high and 150 wide. The height is held between 92 and 200.
    float v = std::min(cell_w * 0.5f * 41 / 37, room - 110);
    if (v < 92) {
      box_w = 83.02f, box_h = 92;
    } else {
      box_h = std::min(v, 200.0f);
      box_w = 0.902439f * box_h;
    }
  }
  ImVec2 top = ImGui::GetCursorPos();
  const LauncherTexture &pic = g_panel_tex.memcard;
  if (pic.name && pic.height > 0)
    ImGui::Image(tex_id(pic), ImVec2(box_h * float(pic.width) / float(pic.height), box_h));
  else
    ImGui::Dummy(ImVec2(box_w, box_h));
  // The item's edge is in screen coordinates and SetCursorPos wants window ones, so the window's
  // position is taken off. The text column begins 14 to the right of the picture.
  float right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 14;
  bool enabled = m->settings.memcard_on[slot] != 0;
  ImGui::SetCursorPos(ImVec2(right, top.y));
  // The checkbox works on a copy. The setting itself is changed through the model's toggle and not
  // written here.
  bool on = enabled;
  if (ImGui::Checkbox(t("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  note_item(slot ? "memcard_enabled2" : "memcard_enabled1");
  vertical_gap(10);
  ImGui::SetCursorPosX(right);
  char name[40];
  if (m->settings.memcard_path[slot][0])
    snprintf(name, sizeof name, "%s", lm_basename(m->settings.memcard_path[slot]));
  else
    snprintf(name, sizeof name, "%s %d", t("Memory Card"), slot + 1);
  ImGui::TextColored(enabled ? col(g_th->accent) : col(g_th->text_dim), "%s", name);
  u32 used = launcher_model_memcard_blocks_used(m, slot);
  vertical_gap(6);
  ImGui::SetCursorPosX(right);
  ImGui::TextColored(col(g_th->text_dim), "%d / 15", memcard_used_count(used));
  // The block strip under the picture.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + box_h + 14));
  // Fifteen squares with 14 gaps of 4 between them, 56 in all, must fit the cell: at a width of
  // 300 each is (300 - 56) / 15 = 16.3. They grow to 18 at most and never shrink below 2, so a
  // tiny cell does not give negative sizes.
  float d = std::min(18.0f, (cell_w - 56) / 15);
  d = std::max(d, 2.0f);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float alpha = enabled ? 1.0f : 0.4f;
  for (int i = 0; i < 15; i++) {
    ImVec2 a(p.x + float(i) * (d + 4), p.y), b(a.x + d, a.y + d);
    bool set = (used >> i) & 1;
    dl->AddRectFilled(a, b, col32(set ? g_th->accent : g_th->control, alpha), 3);
    dl->AddRect(a, b, col32(g_th->border, alpha), 3, 0, 1);
  }
  // The squares are only painted, so the layout is told their extent here: 15 steps of d + 4, less
  // the gap after the last.
  ImGui::Dummy(ImVec2(15 * (d + 4) - 4, d));
  // ImGui has already moved the cursor past the item by one spacing; taking it off gives the
  // strip's true lower edge.
  const float strip_end = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
  // Filling, the gap takes up the height left over, so the buttons of 32 sit at the bottom of the
  // cell. It stays at least 16 when there is little to spare.
  vertical_gap(fill ? std::max(16.0f, room - (strip_end - top.y) - 32) : 16);
  float g = metric(1);
  float bw = (cell_w - g) / 2;
  if (ImGui::Button(t("Browse"), ImVec2(bw, 32)))
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                 "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char *path) {
                   if (path) launcher_model_set_memcard_path(m, slot, path);
                 });
  note_item(slot ? "memcard_browse2" : "memcard_browse1");
  ImGui::SameLine(0, g);
  if (ImGui::Button(t("New"), ImVec2(bw, 32))) {
    PickRequest r;
    r.kind = 1;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.description = "PS1 memory card (.mcd)";
    // Runs after this frame, so it keeps the model's pointer and the slot by value. A null path
    // means nothing was chosen, and the card stays as it is.
    r.on_pick = [m, slot](const char *path) {
      if (path) launcher_model_new_memcard(m, slot, path);
    };
    ui_pick(m, std::move(r));
  }
  note_item(slot ? "memcard_new2" : "memcard_new1");
  ImGui::PopID();
}

namespace {

// One cell of the saves: a clear container of the cell's width holding the
// bordered card. A memory card is as tall as its content; the Quick Mods
// cell 250, its list scrolling inside; filling, each cell row_h.
void draw_save_cell(LauncherModel *m, int i, bool memcard, float cell_w, float row_h) {
  char container[16], card[16];
  snprintf(container, sizeof container, "mcc%d", i);
  snprintf(card, sizeof card, "mcp%d", i);
  // Makes only the outer container clear. The colour is popped right after the container begins,
  // before the card, which keeps its normal background.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (s_save_fill || !memcard) {
    ImGui::BeginChild(container, ImVec2(cell_w, s_save_fill ? row_h : 250), false);
    ImGui::PopStyleColor();
    // A filled memory card is sized to fit its cell, so it neither shows a scrollbar nor moves
    // with the wheel, while the quick mods may scroll.
    ImGui::BeginChild(
        card, ImVec2(0, 0), true,
        memcard ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
    if (memcard)
      draw_memcard_slot(m, i);
    else
      draw_quick_mods(m, g_th);
    launcher_imgui_end_child();
    launcher_imgui_end_child();
    return;
  }
  launcher_imgui_begin_auto_child(container, cell_w, false);
  ImGui::PopStyleColor();
  launcher_imgui_begin_auto_child(card, 0, true);
  draw_memcard_slot(m, i);
  launcher_imgui_end_auto_child();
  launcher_imgui_end_auto_child();
}

}  // namespace

void panel_save_draw(LauncherModel *m, float width) {
  // The request to fill is read and cleared at once, so it holds for a single draw and has to be
  // set again before each one that should fill.
  const bool fill = g_save_fill_h;
  g_save_fill_h = false;
  const LauncherSystemProfile *p = m->system_profile;
  // Save variant 2 keeps memory cards; any other keeps a battery save.
  if (!p || p->save_variant != 2) {
    begin_panel("save", width);
    eyebrow_tracked("SAVES");
    if (has_battery_save(m) || has_password(m)) draw_save_row(m, panel_inner_width());
    end_panel();
    return;
  }
  // The memory cards stand in the column itself, in rows of cells.
  const int slots = p->memcards == 1 ? 1 : 2;
  const int cells = save_panel_cells(m);
  const float g = metric(1);
  const int cols = memcard_columns(cells, width, g);
  const float cell_w = memcard_cell_width(cols, width);
  // Filling, the rows share the height left: one row taking all of it would
  // leave the rows under it a strip too thin to use.
  const int rows = (cells + cols - 1) / cols;
  // The height left, less the gaps between rows, shared equally. Three cells in two columns make
  // two rows; with 608 left and a gap of 8 each gets (608 - 8) / 2 = 300.
  const float row_h = (ImGui::GetContentRegionAvail().y - float(rows - 1) * g) / float(rows);
  // Rows of 180 or less are too low for a stretched card, so the cells then take their natural
  // height even if filling was asked for.
  s_save_fill = fill && row_h > 180;
  for (int i = 0; i < cells; i++) {
    // Cells after the first of a row continue its line; the first of each later row is set off by
    // a gap instead.
    if (i % cols != 0) {
      ImGui::SameLine(0, g);
    } else if (i > 0) {
      vertical_gap(g);
    }
    draw_save_cell(m, i, i < slots, cell_w, row_h);
  }
}

// ---- BIOS and rebuild confirmations ----

namespace {

// Ends a modal whose visibility follows a flag in the model. Call it after the buttons with the
// flag read afresh: if one of them cleared it, the popup closes in the same frame. EndPopup runs
// either way, and the close has to come before it, while the popup is still current.
void end_flag_modal(bool flag_now) {
  if (!flag_now) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void text_at(float w, const char *text, const LauncherColor *c = nullptr) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  if (c)
    ImGui::TextColored(col(*c), "%s", text);
  else
    ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// The three buttons the two BIOS modals share.
void bios_buttons(LauncherModel *m, void (*main_fn)(LauncherModel *),
                  void (*openbios_fn)(LauncherModel *), void (*cancel_fn)(LauncherModel *)) {
  vertical_gap(12);
  // The main button works when the model can prepare the BIOS itself, or when a disc is chosen and
  // the host supplied a rebuild or prepare hook. Disabled, its tooltip names what is lacking: the
  // disc if there is a hook, otherwise the ability to generate at all.
  bool prepare = launcher_model_bios_prepare_available(m);
  bool hooks = m->desc.rebuild_job || m->desc.prepare_disc;
  bool enabled = prepare || (m->rom_path[0] && hooks);
  const char *label =
      prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6";
  launcher_imgui_begin_disabled(!enabled);
  if (ImGui::Button(t(label), ImVec2(200, 32))) main_fn(m);
  launcher_imgui_end_disabled();
  note_item("bios_main");
  // ImGui reports no hover on a disabled item unless asked to. The test concerns the item just
  // drawn, so it has to stay ahead of the next button.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip("%s", hooks
                                     ? t("Select a disc image first")
                                     : t("Generate is unavailable (project/SDK not found).\nLaunch "
                                         "from Quillhaven, or run the game from its source tree "
                                         "(src/current)."));
  ImGui::SameLine();
  if (ImGui::Button(t("Use OpenBIOS"), ImVec2(130, 32))) openbios_fn(m);
  note_item("bios_openbios");
  ImGui::SameLine();
  if (ImGui::Button(t("Cancel"), ImVec2(100, 32))) cancel_fn(m);
  note_item("bios_cancel");
}

// The cancel call comes before the new request, so it cannot act on it. The empty path stands for
// OpenBIOS, as the modals' own texts show it.
void switch_openbios(LauncherModel *m) {
  launcher_model_bios_confirm_cancel(m);
  launcher_model_request_bios_path(m, "");
}

// The two FMV rebuild confirmations: a text, a warning, a note for
// netplay peers, and the go-ahead beside Cancel.
struct FmvConfirmation {
  const char *title;
  // A pointer to the model's member, not to a value, so one function can serve both questions and
  // read the flag again after its buttons ran.
  i32 LauncherModel::*flag;
  const char *text, *expect, *peers;
  const char *yes;
  float yes_w;
  const char *yes_item, *no_item;
  void (*accept)(LauncherModel *), (*cancel)(LauncherModel *);
};

const FmvConfirmation kFmvConfirmations[] = {
    {"Optimize FMV Playback?", &LauncherModel::confirm_playback_optimize,
     "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video "
     "window open \xE2\x80\x94 do not close or interact with it), then rebuild the game with "
     "those profiles. Existing generated C is reused; the setup wizard is not run.",
     "Expect several minutes. Keep this launcher open until training finishes, then the "
     "optimized binary relaunches.",
     "Each peer may run this independently for rollback netplay. Digests must still match.",
     "Start training", 160, "pgo_start", "pgo_cancel", launcher_model_pgo_confirm_accept,
     launcher_model_pgo_confirm_cancel},
    {"Apply FMV Timing Opt?", &LauncherModel::confirm_movie_timing,
     "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
     "rebuilds. It does not disable load-delay and does not run PGO training.",
     "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary "
     "when done.",
     "Both peers need the same load_charge_batch setting for matching rollback digests.",
     "Generate & rebuild", 180, "fmv_timing_accept", "fmv_timing_cancel",
     launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel},
};

void fmv_confirmation(LauncherModel *m, const FmvConfirmation &c) {
  // False means this question is not showing now, either because it is not raised or because its
  // turn has not come. Nothing was begun then, so nothing may be ended.
  if (!begin_modal_in_turn(c.title, m->*c.flag != 0)) return;
  text_at(460, t(c.text));
  note_item("fmv_text");
  vertical_gap(8);
  text_at(460, t(c.expect), &g_th->warn);
  note_item("fmv_expect");
  vertical_gap(6);
  text_at(460, t(c.peers), &g_th->text_dim);
  note_item("fmv_peers");
  vertical_gap(12);
  if (ImGui::Button(t(c.yes), ImVec2(c.yes_w, 32))) c.accept(m);
  note_item(c.yes_item);
  ImGui::SameLine();
  if (ImGui::Button(t("Cancel"), ImVec2(100, 32))) c.cancel(m);
  note_item(c.no_item);
  end_flag_modal(m->*c.flag != 0);
}

}  // namespace

void draw_bios_and_build_modals(LauncherModel *m) {
  if (begin_modal_in_turn("Switch BIOS?", m->bios_confirm_open != 0)) {
    text_at(420,
            launcher_model_bios_prepare_available(m)
                ? launcher_model_bios_prepare_note(m)
                : t("This retail BIOS is not compiled into the current build yet. Generate "
                    "& rebuild will emit its BIOS C and rebuild the game binary with your "
                    "current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
                    "use Use OpenBIOS instead."));
    note_item("bios_text");
    vertical_gap(8);
    char sel[600];
    // This question is about a BIOS that is not yet in use, so it shows the candidate path; the
    // Play question below shows the one in the settings. In both an empty path reads as OpenBIOS.
    if (m->bios_candidate_path[0])
      snprintf(sel, sizeof sel, "%s %s", t("Selected:"), m->bios_candidate_path);
    else
      snprintf(sel, sizeof sel, "%s", t("Selected: OpenBIOS"));
    text_at(420, sel, &g_th->text_dim);
    note_item("bios_selected");
    if (m->bios_status_text[0]) {
      vertical_gap(6);
      text_at(420, m->bios_status_text, &g_th->warn);
      note_item("bios_status");
    }
    bios_buttons(m, launcher_model_bios_confirm_accept, switch_openbios,
                 launcher_model_bios_confirm_cancel);
    end_flag_modal(m->bios_confirm_open != 0);
  }
  // Raised by its own flag and answered by its own three functions, though the buttons are the
  // same. The texts come before the buttons, and the flag is read again last.
  if (begin_modal_in_turn("BIOS not ready to Play", m->bios_play_prompt_open != 0)) {
    text_at(440, t("The selected retail BIOS is not compiled into this build. Generate & rebuild "
                   "with it (same disc and toolchain), switch to OpenBIOS to Play without "
                   "rebuilding, or cancel and keep the current selection."));
    note_item("bios_text");
    vertical_gap(8);
    char sel[600];
    if (m->settings.bios_path[0])
      snprintf(sel, sizeof sel, "%s %s", t("Current selection:"), m->settings.bios_path);
    else
      snprintf(sel, sizeof sel, "%s", t("Current selection: OpenBIOS"));
    text_at(440, sel, &g_th->text_dim);
    note_item("bios_selected");
    if (m->bios_status_text[0]) {
      vertical_gap(6);
      text_at(440, m->bios_status_text, &g_th->warn);
      note_item("bios_status");
    }
    bios_buttons(m, launcher_model_bios_play_generate, launcher_model_bios_play_use_openbios,
                 launcher_model_bios_play_cancel);
    end_flag_modal(m->bios_play_prompt_open != 0);
  }
  for (const FmvConfirmation &c : kFmvConfirmations) fmv_confirmation(m, c);
}

// Loads the verdict and memory-card pictures once; further calls do nothing until
// launcher_artwork_release has run.
void launcher_panel_pictures_load() {
  load_panel_pictures();
}

// Frees the gallery's and the panel's textures and puts both caches back to their initial state.
// Without the reset the old handles would be drawn after being freed; with it, the cleared key and
// loaded flag let a later run of the window load everything again.
void launcher_artwork_release() {
  for (LauncherTexture &tx : g_artwork.textures) launcher_texture_free(&tx);
  g_artwork = ArtworkCache();
  for (LauncherTexture *tx : {&g_panel_tex.ok, &g_panel_tex.warn, &g_panel_tex.bad,
                              &g_panel_tex.none, &g_panel_tex.memcard})
    launcher_texture_free(tx);
  g_panel_tex = PanelPictures();
}
