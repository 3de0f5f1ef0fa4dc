// Controller paks: the kind picker, the pak card with the transfer pak's
// body (its cartridge and battery save), and the dashboard panel of all
// transfer paks.
#include "launcher_ui/launcher_paks.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens_logic.h"

namespace {

LauncherTexture s_tpak;
// Indexed by the cart_picture of TpakBodyTexts, in the order of kCartPictures.
LauncherTexture s_cart[5];
// Set while the textures are loaded, so that releasing them twice frees them once.
bool s_pictures_loaded;

// Entries 1 to 4 belong to the cart_kind values 1 to 4 of the host's record, so the order matters.
constexpr const char *kCartPictures[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                          "cart_yellow.tga", "cart_green.tga"};

// Copies a text that may fill its field without an ending zero. strnlen stops at the field's end,
// and the copy is cut to leave room for the zero: a full 16 byte field going into 10 bytes gives 9
// characters. The output size must be at least 1, since size - 1 would wrap around at 0.
void copy_field(char *out, size_t size, const char *field, size_t field_size) {
  size_t n = strnlen(field, field_size);
  n = std::min(n, size - 1);
  memcpy(out, field, n);
  out[n] = 0;
}

// Changes only a to z. The bytes of multi-byte UTF-8 characters lie outside that range, so
// translated words stay valid.
void upper_ascii(char *s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
}

}  // namespace

// Indexed by kind number, so each entry's place must equal its kind. A null body means that the
// kind has no card.
const PakKind kPakKinds[kPakKindCount] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
};

// The result, 0 or 1, is used directly as an index into kPakKinds.
int pak_kind_of(const LauncherModel *m, int port) {
  return launcher_model_tpak_enabled(m, port) ? 1 : 0;
}

bool pak_has_card(const LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return false;
  return kPakKinds[pak_kind_of(m, port)].body != nullptr;
}

VezodoLauncherCTpakFields tpak_fields(const LauncherModel *m, int port) {
  // Stays all zero for a null model, a port outside 0 to 3 or a cartridge not yet inspected, so
  // callers see empty texts and kind 0.
  VezodoLauncherCTpakFields f = {};
  if (!m || port < 0 || port > 3 || !m->tpak_inspected[port]) return f;
  memcpy(&f, &m->tpak_info[port], sizeof f);
  // The record comes from the host: never trust its texts to be terminated.
  f.title[sizeof f.title - 1] = 0;
  f.save_info[sizeof f.save_info - 1] = 0;
  f.save_id[sizeof f.save_id - 1] = 0;
  return f;
}

TpakBodyTexts tpak_body_texts(const LauncherModel *m, int port) {
  TpakBodyTexts out;
  if (!m || port < 0 || port > 3) return out;
  const char *rom = m->settings.tpak_rom_path[port];
  const char *save = m->settings.tpak_save_path[port];
  out.has_cart = rom[0] != 0;
  // The record counts only while a cartridge path is set, so one left over from a removed
  // cartridge is not shown.
  bool inspected = out.has_cart && m->tpak_inspected[port];
  VezodoLauncherCTpakFields f = tpak_fields(m, port);
  if (!out.has_cart) {
    snprintf(out.title, sizeof out.title, "%s", t("Empty"));
    snprintf(out.detail, sizeof out.detail, "%s", t("No cartridge"));
  } else {
    // The title from the record comes first; without one, the file name of the cartridge stands
    // in.
    if (inspected && f.title[0])
      copy_field(out.title, sizeof out.title, f.title, sizeof f.title);
    else
      snprintf(out.title, sizeof out.title, "%s", lm_basename(rom));
    // Save info "Slot A" with ID "123" reads "Slot A · ID 123"; without an ID only the info is
    // shown.
    if (inspected && f.save_info[0]) {
      if (f.save_id[0])
        snprintf(out.detail, sizeof out.detail, "%s  \xC2\xB7  ID %s", f.save_info, f.save_id);
      else
        snprintf(out.detail, sizeof out.detail, "%s", f.save_info);
    } else {
      snprintf(out.detail, sizeof out.detail, "%s", t("No save data"));
    }
    // Keeps the index inside the five pictures. For any other kind, cart_picture stays at the
    // value the type starts with.
    if (inspected && f.cart_kind >= 1 && f.cart_kind <= 4) out.cart_picture = f.cart_kind;
  }
  if (save[0])
    snprintf(out.save, sizeof out.save, "%s", lm_basename(save));
  else
    snprintf(out.save, sizeof out.save, "%s", t("Default (runtime chooses)"));
  return out;
}

PakPanelLayout pak_panel_layout(int count, float avail_w, float gap) {
  PakPanelLayout l;
  // Leaves before the division below, where no cards would mean zero columns.
  if (count < 1) return l;
  // n cards of 300 with n - 1 gaps fit when n * (300 + gap) is at most the width plus one gap.
  // Width 940 and gap 20 give 960 / 320 = 3 columns. With only two cards there are two columns,
  // each (940 - 20) / 2 = 460 wide.
  int fit = int(std::floor((avail_w + gap) / (300 + gap)));
  l.columns = std::min(count, std::max(1, fit));
  l.card_w = (avail_w - float(l.columns - 1) * gap) / float(l.columns);
  if (l.card_w < 1) l.card_w = avail_w;
  return l;
}

// Writes the ports that have a card in rising order and returns how many. Entries of out past that
// count are left unset. The cap of 4 protects the array.
int pak_panel_ports(const LauncherModel *m, int out[4]) {
  int n = 0;
  int ports = std::min(launcher_model_pak_ports(m), 4);
  for (int port = 0; port < ports; port++)
    if (pak_has_card(m, port)) out[n++] = port;
  return n;
}

// ---- Screens ----

void pak_kind_picker(LauncherModel *m, int port, float width) {
  ImGui::PushID("pak");
  int current = pak_kind_of(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", t(kPakKinds[current].label))) {
    for (const PakKind &k : kPakKinds) {
      bool selected = k.kind == current;
      // The toggle works as a setter only because there are two possible kinds: choosing the other
      // one flips to it. Clicking the current kind must do nothing, or it would switch the pak.
      if (ImGui::Selectable(t(k.label), selected) && !selected) launcher_model_toggle_tpak(m, port);
      if (selected) ImGui::SetItemDefaultFocus();
      char opt[24];
      snprintf(opt, sizeof opt, "pakkind%d_%d", port + 1, k.kind);
      note_item(opt);
    }
    ImGui::EndCombo();
  }
  char id[24];
  snprintf(id, sizeof id, "pakkind%d", port + 1);
  note_item(id);
  ImGui::PopID();
}

void draw_pak_card(LauncherModel *m, int port, float width) {
  const PakKind &kind = kPakKinds[pak_kind_of(m, port)];
  char id[16];
  snprintf(id, sizeof id, "pk%d", port);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Two boxes, one inside the other: the outer one is transparent and has no border, the inner one
  // draws the frame. The transparent colour is popped before the inner box, which keeps the
  // theme's background. They need different IDs, for port 0 "pk0" and "pak0".
  launcher_imgui_begin_auto_child(id, width, false);
  ImGui::PopStyleColor();
  snprintf(id, sizeof id, "pak%d", port);
  launcher_imgui_begin_auto_child(id, width, true);
  ImGui::PushID(port);
  char title[64];
  snprintf(title, sizeof title, "%s %d - %s", t("PLAYER"), port + 1, t(kind.label));
  // Runs after translation, so the whole heading is raised: "PLAYER 1 - TRANSFER PAK".
  upper_ascii(title);
  eyebrow_tracked(title);
  if (kind.body) kind.body(m, port);
  ImGui::PopID();
  launcher_imgui_end_auto_child();
  launcher_imgui_end_auto_child();
}

void pak_body_transfer(LauncherModel *m, int port) {
  ImGui::PushID(port);
  // Read once at the top, so a change made by a button below shows up in the next frame's texts.
  TpakBodyTexts texts = tpak_body_texts(m, port);
  // The picture, texts and upper buttons are placed from this corner and not by ImGui's flow, so
  // they stay put even when a picture has no file.
  ImVec2 o = ImGui::GetCursorScreenPos();
  float d = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
  // The column beside the 88 wide picture starts at 100. With d at 420 it is 320 wide, and the
  // texts get 288, because they start 32 further in, after the cartridge picture.
  float w = std::max(80.0f, d - 100);
  float tw = w - 32;
  float lh = ImGui::GetTextLineHeight();
  image_fit(s_tpak, 88, 112);  // empty without its picture file
  ImGui::SetCursorScreenPos(ImVec2(o.x + 100, o.y));
  image_fit(s_cart[texts.cart_picture], 28, 28);
  char shown[128];
  elide_left(texts.title, tw, shown, sizeof shown);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddText(ImVec2(o.x + 132, o.y + 2), col32(texts.has_cart ? g_th->text : g_th->text_dim),
              shown);
  elide_left(texts.detail, tw, shown, sizeof shown);
  dl->AddText(ImVec2(o.x + 132, o.y + 2 + lh + 4), col32(g_th->text_dim), shown);
  ImGui::SetCursorScreenPos(ImVec2(o.x + 100, o.y + 48));
  char id[32];
  if (ImGui::Button(t(texts.has_cart ? "Change cartridge..." : "Insert cartridge..."),
                    ImVec2(w, 28)))
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char *path) {
                   // The callback can run after this frame, so it holds the model pointer and port
                   // by value. A null path means that nothing was chosen and the old cartridge
                   // stays.
                   if (path) launcher_model_set_tpak_rom(m, port, path);
                 });
  snprintf(id, sizeof id, "tpak_cart%d", port + 1);
  note_item(id);
  if (!texts.has_cart) {
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122));
    // An item of no height at the lower edge makes the auto-sized card reach below the picture,
    // since moving the cursor alone is not enough to grow it. The early return also needs its own
    // PopID.
    ImGui::Dummy(ImVec2(d, 0));
    ImGui::PopID();
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x + 100, o.y + 80));
  if (ImGui::Button(t("Remove"), ImVec2(w, 26))) {
    launcher_model_clear_tpak(m, port);
    // Removing the cartridge leaves the pak plugged in, only empty.
    if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
  }
  snprintf(id, sizeof id, "tpak_remove%d", port + 1);
  note_item(id);
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122));
  ImGui::TextColored(col(g_th->text_dim), "%s", t("Battery save"));
  char save[160];
  elide_left(texts.save, d, save, sizeof save);
  ImGui::TextUnformatted(save);
  float g = metric(1);
  // Two buttons and the gap between them fill d exactly: 420 with a gap of 12 gives 204 each.
  float bw = (d - g) / 2;
  if (ImGui::Button(t("Browse save..."), ImVec2(bw, 26)))
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                 [m, port](const char *path) {
                   if (path) launcher_model_set_tpak_save(m, port, path);
                 });
  snprintf(id, sizeof id, "tpak_save%d", port + 1);
  note_item(id);
  ImGui::SameLine(0, g);
  // An empty path stands for the default, which tpak_body_texts shows as "Default (runtime
  // chooses)".
  if (ImGui::Button(t("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
  snprintf(id, sizeof id, "tpak_save_default%d", port + 1);
  note_item(id);
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m) {
  panel_tpak_draw_across(m, ImGui::GetContentRegionAvail().x);
}

void panel_tpak_draw_across(LauncherModel *m, float avail) {
  int ports[4];
  int count = pak_panel_ports(m, ports);
  if (count == 0) return;
  float g = metric(2);
  PakPanelLayout l = pak_panel_layout(count, avail, g);
  // The group makes all the cards one item for the caller's layout.
  ImGui::BeginGroup();
  for (int k = 0; k < count; k++) {
    // Starts a new row after every l.columns cards. With two columns and three cards, card 1 sits
    // beside card 0, and card 2 goes below them after a gap.
    if (k % l.columns != 0)
      ImGui::SameLine(0, g);
    else if (k > 0)
      vertical_gap(g);
    draw_pak_card(m, ports[k], l.card_w);
  }
  ImGui::EndGroup();
}

void launcher_paks_load_pictures() {
  // Frees an earlier set first, so loading again does not leak textures.
  launcher_paks_release_pictures();
  s_pictures_loaded = true;
  launcher_texture_load(&s_tpak, asset("assets/img/tpak_empty.tga").c_str());
  for (int i = 0; i < 5; i++)
    launcher_texture_load(&s_cart[i],
                          asset((std::string("assets/img/") + kCartPictures[i]).c_str()).c_str());
}

void launcher_paks_release_pictures() {
  // Makes the call harmless before any load and when repeated.
  if (!s_pictures_loaded) return;
  s_pictures_loaded = false;
  launcher_texture_free(&s_tpak);
  for (LauncherTexture &c : s_cart) launcher_texture_free(&c);
}
