/*
 * Draws the Mods view, its Features and Installed packages pages and the Quick Mods list in Dear
 * ImGui, straight from the mod provider's table of callbacks. Rows, options and files are read
 * again from the provider on each draw, so an edit goes to the provider and the next read shows
 * what it accepted. draw_mods_view chooses the page; mod_feature_list filters, sorts and repairs
 * the selection before the feature list and detail panes are drawn. The pages share the selection,
 * search text and status line kept in LauncherModel, while half-typed option values live in
 * statics here. Switching a feature on can start a chain of pickers for the files it still needs.
 */
#include "launcher_ui/launcher_mods_pages.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_mod_commit.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "ui_base/launcher_emoji.h"

namespace {

constexpr float kEditorX = 260, kEditorW = 230;

// Places an option's editor after its label, at kEditorX; its width.
float editor_at() {
  // SameLine continues the line of the item just drawn, so the label must be submitted first. The
  // offset is fixed rather than measured from the end of the label, which lines the editors up in
  // one column.
  ImGui::SameLine(kEditorX);
  return kEditorW;
}

std::string lower(std::string s) {
  // The cast matters where char is signed: a UTF-8 byte above 127 would reach tolower as a
  // negative number, which it does not accept. Folding goes byte by byte, so it serves for
  // searching and not for showing text.
  for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

// All five callbacks must be present before the Features page is offered, because its code calls
// most of them without testing again. The same answer decides whether the packages page shows its
// own Enabled box and options or leaves them to the features.
bool has_feature_interface(const VezodoLauncherCModProvider *p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

bool read_feature(const VezodoLauncherCModProvider *p, int i, VezodoLauncherCModFeature *row) {
  // Cleared first, so text the provider leaves alone reads as empty and flags read as off. Callers
  // use the row only when the result is true.
  memset(row, 0, sizeof *row);
  return p->feature_get(p->user_data, i, row) != 0;
}

// Runs after features, packages and options are changed, so that the model's BIOS status follows
// the new mod set. It does nothing for a game whose description lacks either BIOS field.
void refresh_bios(LauncherModel *m) {
  if (m->desc.uses_bios && m->desc.check_bios) launcher_model_refresh_bios_status(m);
}

void status(LauncherModel *m, const char *text) {
  safe_copy(m->status_text, sizeof m->status_text, text);
}

// The result includes the dot, since start_install puts only a star before it: ".psxmod" becomes
// the pattern "*.psxmod". Both null and empty text fall back to the default. The provider itself
// must not be null.
const char *archive_extension(const VezodoLauncherCModProvider *p) {
  return p->archive_extension && *p->archive_extension ? p->archive_extension : ".psxmod";
}
const char *archive_description(const VezodoLauncherCModProvider *p) {
  return p->archive_description && *p->archive_description ? p->archive_description
                                                           : "Velmora mod package (.psxmod)";
}

void start_install(LauncherModel *m) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  std::string filter = std::string("*") + archive_extension(p);
  ui_pick_file(m, "Install Mod Package", {filter}, archive_description(p),
               [m, p](const char *path) {
                 // A null path means nothing was picked. The provider is compared with the one
                 // captured when the picker was opened, so a path that arrives after the model has
                 // changed provider is dropped instead of being handed to the old one.
                 if (!path || m->desc.mod_provider != p) return;
                 if (p->install(p->user_data, path))
                   status(m, "Package installed. Changes apply when you press PLAY.");
                 else
                   mod_note_error(m);
               });
}

// Only http and https links leave the launcher: a manifest is third-party
// text and must not make the system open local programs or files.
void open_link(const char *url) {
  if (launcher_url_openable(url)) SDL_OpenURL(url);
}

void link(const char *label, const char *url, const LauncherTheme *th) {
  if (launcher_imgui_text_link(label, col32(th->link))) open_link(url);
}

void muted(const LauncherTheme *th, const char *text) {
  ImGui::TextColored(col(th->text_dim), "%s", text);
}

void source_line(const char *label, const char *url, const LauncherTheme *th) {
  muted(th, t("Source: "));
  ImGui::SameLine(0, 0);
  link(label && *label ? label : t("Project page"), url, th);
}

// Meant for stages 1 and 2 only: whatever is not 1 gets the second text, so callers test the stage
// first. The text comes back untranslated and goes through t() where it is drawn.
const char *maturity_note(int stage) {
  return stage == 1 ? "Works, but has not been validated on this game. Expect rough edges, and "
                      "turn it off if something looks wrong."
                    : "A work-in-progress instrument rather than a player feature. Released "
                      "builds do not include it -- you are seeing it because this is a local "
                      "build.";
}

bool is_folder_format(const char *format) {
  return !strcmp(format, "directory") || !strcmp(format, "folder");
}

// Accepts both slash kinds, so "packs\hd/wide" gives "wide" on either platform. A path without a
// separator comes back whole, and one that ends in a separator gives empty text. The result points
// into path and lives only as long as it does.
const char *last_component(const char *path) {
  const char *s = path;
  for (const char *c = path; *c; c++)
    if (*c == '/' || *c == '\\') s = c + 1;
  return s;
}

// ---- Features page pieces ----

void draw_resource(LauncherModel *m, const VezodoLauncherCModFeature &f,
                   const VezodoLauncherCModResource &res, const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // Several files of one feature show buttons with the same words, such as "Select file". The
  // resource id on the ID stack keeps those buttons apart for ImGui.
  ImGui::PushID(res.id);
  if (res.required)
    ImGui::TextUnformatted(res.label);
  else
    ImGui::Text("%s %s", res.label, t("(optional)"));
  if (res.description[0]) ImGui::TextWrapped("%s", res.description);
  const char *state = res.status[0] ? res.status : t("Not selected");
  ImVec4 c;
  // The number comes from mod_resource_state_kind: 0 and 1 are accepted files, 2 is an absence
  // that needs no alarm, and everything else takes the warning colour.
  switch (mod_resource_state_kind(res)) {
    case 0:
      c = ImVec4(0.25f, 0.8f, 0.35f, 1.0f);
      break;
    case 1:
      c = col(th->link);
      break;
    case 2:
      c = col(th->text_dim);
      break;
    default:
      c = col(th->warn);
      break;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", state);
  ImGui::PopStyleColor();
  bool chosen = res.path[0] != 0;
  if (chosen) {
    muted(th, last_component(res.path));
    if (ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", res.path);
  }
  bool folder = is_folder_format(res.format);
  const char *label;
  // The texture pack wording wins over the other labels, whether or not a path is already chosen.
  // For other files the format decides between folder and file, and a stored path turns "Select"
  // into "Change".
  if (!strcmp(res.file_description, "HD texture pack"))
    label = "Select Texture Pack Folder";
  else if (chosen)
    label = folder ? "Change folder" : "Change file";
  else
    label = folder ? "Select folder" : "Select file";
  if (ImGui::Button(t(label))) pick_mod_feature_resource(m, f.package_id, f.id, res, nullptr);
  if (!res.required && chosen) {
    ImGui::SameLine();
    if (ImGui::Button(t("Clear selection"))) {
      // An empty path is how a selection is cleared. The button is drawn only for optional files
      // that have a path, so a required file can be changed here but not emptied.
      if (p->feature_resource_set_path(p->user_data, f.package_id, f.id, res.id, "")) {
        char msg[256];
        // The translated text serves as the format, so each translation has to keep its single %s
        // for the label.
        snprintf(msg, sizeof msg, t("%s selection cleared. Changes apply on PLAY."), res.label);
        status(m, msg);
      } else {
        mod_note_error(m);
      }
    }
  }
  if (folder && chosen) {
    ImGui::SameLine();
    if (ImGui::Button(t("Open folder"))) {
      std::string url, error;
      char msg[256];
      // The path is first turned into a URL, and both that step and the system opener can fail
      // with a message of their own. When the conversion fails without an error text, the status
      // line stays as it was.
      if (launcher_directory_url(res.path, &url, &error)) {
        if (SDL_OpenURL(url.c_str()) == 0) {
          snprintf(msg, sizeof msg, t("%s opened."), res.label);
        } else {
          const char *e = SDL_GetError();
          snprintf(msg, sizeof msg, t("Could not open folder: %s"),
                   e && *e ? e : t("The system folder opener failed."));
        }
        status(m, msg);
      } else if (!error.empty()) {
        snprintf(msg, sizeof msg, t("Could not open folder: %s"), error.c_str());
        status(m, msg);
      }
    }
  }
  ImGui::Spacing();
  ImGui::PopID();
}

// The feature's name, quick-mod switch, maturity, group, package, author and
// source.
void feature_heading(LauncherModel *m, const VezodoLauncherCModFeature &f,
                     const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::TextColored(col(th->link), "%s", f.name);
  if (m->quick_mods_offered && p->set_quick_mod) {
    bool quick = f.quick_mod != 0;
    // The box edits a local copy, and the provider is called only in the frame of the click. If it
    // refuses, the error is noted and the next read of the feature puts the tick back to the
    // provider's state.
    if (ImGui::Checkbox(t("Show in Quick Mods"), &quick) &&
        !p->set_quick_mod(p->user_data, f.package_id, f.id, quick ? 1 : 0))
      mod_note_error(m);
  }
  if (f.stage == 1 || f.stage == 2) {
    const char *stage = t(f.stage == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    ImGui::SameLine();
    ImGui::TextColored(col(f.stage == 1 ? th->warn : th->link), "%s", stage);
    note_item("feature_stage");
  }
  if (f.group[0]) {
    ImGui::SameLine();
    muted(th, f.group);
    note_item("feature_group");
  }
  // The package id stands in for a missing name, and the separating space is printed only when
  // there is a version: name "Pack" with version "1.2" reads "From Pack 1.2", and without a
  // version "From Pack".
  ImGui::TextColored(col(th->text_dim), "%s %s%s%s", t("From"),
                     f.package_name[0] ? f.package_name : f.package_id,
                     f.package_version[0] ? " " : "", f.package_version);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
  if (f.source_url[0]) source_line(f.source_label, f.source_url, th);
}

// The files the feature needs, each with its state and picker.
void feature_files(LauncherModel *m, const VezodoLauncherCModFeature &f, const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // The setter is required even though nothing is set here, because draw_resource calls it without
  // testing when a selection is cleared.
  if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
    return;
  int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
  if (n > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(th->accent), "%s", t("Files"));
    for (int i = 0; i < n; i++) {
      VezodoLauncherCModResource res;
      memset(&res, 0, sizeof res);
      if (p->feature_resource_get(p->user_data, f.package_id, f.id, i, &res))
        draw_resource(m, f, res, th);
    }
  }
}

// What the package check found wrong with the feature.
void feature_diagnostics(LauncherModel *m, const VezodoLauncherCModFeature &f,
                         const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p->diagnostic_count || !p->diagnostic_get) return;
  int n = p->diagnostic_count(p->user_data, f.package_id, f.id);
  if (n > 0) {
    ImGui::Spacing();
    ImGui::TextColored(col(th->accent), "%s", t("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; i++) {
      VezodoLauncherCModDiagnostic d;
      memset(&d, 0, sizeof d);
      if (!p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d)) continue;
      ImGui::PushID(i);
      ImGui::PushStyleColor(ImGuiCol_Text, col(d.severity == 2 ? th->warn : th->text_dim));
      ImGui::TextWrapped("%s", d.message);
      ImGui::PopStyleColor();
      if (d.key[0]) ImGui::TextColored(col(th->text_dim), t("Resource: %s"), d.key);
      // A lone feature id prints by itself, while package "a" with feature "b" prints "a / b". The
      // line depends on the feature id, so a diagnostic that carries only a package id does not
      // show it.
      if (d.feature_id[0])
        ImGui::TextColored(col(th->text_dim), t("Also involved: %s%s%s"), d.package_id,
                           d.package_id[0] ? " / " : "", d.feature_id);
      ImGui::PopID();
    }
  }
}

// The feature's options under their group headings.
void feature_options(LauncherModel *m, const VezodoLauncherCModFeature &f,
                     const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::Spacing();
  ImGui::Separator();
  std::string group_before;
  for (int i = 0; i < f.option_count; i++) {
    VezodoLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
    // A heading is drawn where the group differs from that of the last option read, without any
    // sorting. Options of one group must therefore arrive next to each other to share a heading;
    // the order A, B, A draws A twice. An option that cannot be read leaves the current group
    // standing.
    if (group_before != o.group) {
      ImGui::Spacing();
      ImGui::TextColored(col(th->accent), "%s", o.group[0] ? o.group : t("Configuration"));
      ImGui::Separator();
      group_before = o.group;
    }
    draw_mod_feature_option(m, f, o);
  }
}

void draw_feature_detail(LauncherModel *m, const VezodoLauncherCModFeature &f,
                         const LauncherTheme *th) {
  feature_heading(m, f, th);
  if (f.stage == 1 || f.stage == 2) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(f.stage == 1 ? th->warn : th->link));
    ImGui::TextWrapped("%s", t(maturity_note(f.stage)));
    ImGui::PopStyleColor();
    ImGui::Spacing();
  }
  if (f.description[0]) {
    ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
  }
  if (f.camera_input) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(th->accent), "%s", t("3D camera controls"));
    ImGui::TextWrapped("%s", t(f.enabled ? "This mod adds live camera input. Review the current "
                                           "right-stick and keyboard bindings before playing."
                                         : "Enable this feature to expose its camera bindings "
                                           "on the Controller page."));
    // The enabled test comes first, so the button is not even submitted for a feature that is off;
    // the text above then tells the player to enable it.
    if (f.enabled && ImGui::Button(t("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    ImGui::Spacing();
  }
  feature_files(m, f, th);
  if (f.status[0]) {
    ImGui::Spacing();
    ImGui::TextColored(col(f.needs_attention ? th->warn : th->text_dim), "%s", f.status);
  }
  feature_diagnostics(m, f, th);
  if (f.option_count > 0) feature_options(m, f, th);
}

void draw_feature_row(LauncherModel *m, const ModFeatureListItem &item, const LauncherTheme *th) {
  const VezodoLauncherCModFeature &f = item.row;
  // Both ids go on the stack because a feature is addressed by package and feature id together.
  // Two packages may use the same feature id without their checkboxes clashing. The two PopID
  // calls at the end must match.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool on = f.enabled != 0;
  // The row is a copy read before this click, so the rest of the row still draws the old state.
  // The list is read again on the next draw, which also undoes the tick when the provider refuses.
  if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
  if (ImGui::IsItemHovered())
    launcher_imgui_tooltip("%s %s\n%s%s%s", t(f.enabled ? "Disable" : "Enable"), f.name,
                           f.description, f.status[0] ? "\n" : "", f.status);
  ImGui::SameLine();
  if (f.needs_attention) {
    ImGui::TextColored(col(th->warn), "!");
    if (f.status[0] && ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", f.status);
    ImGui::SameLine();
  }
  if (f.stage == 1 || f.stage == 2) {
    ImGui::TextColored(col(f.stage == 1 ? th->warn : th->link), "%s", f.stage == 1 ? "EXP" : "DEV");
    if (ImGui::IsItemHovered())
      launcher_imgui_tooltip("%s\n%s", t(f.stage == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                             t(maturity_note(f.stage)));
    ImGui::SameLine();
  }
  const std::string from = std::string(f.package_name[0] ? f.package_name : f.package_id) +
                           (f.package_version[0] ? "  " : "") + f.package_version;
  const std::string label = std::string(f.name) + "\n" + from;
  // The selection stores the provider's index and not the position in the sorted, filtered list,
  // so sorting and searching do not make it point at another feature. The label holds two lines,
  // name over package, which is why the row has a set height.
  if (whole_label_selectable(label.c_str(), "##feature", item.index == m->mod_feature_selected, 0,
                             ImVec2(0, 44)))
    m->mod_feature_selected = item.index;
  ImGui::PopID();
  ImGui::PopID();
}

// ---- Packages page pieces ----

// An option's description, wrapped at 420, while its control is hovered.
void option_description_tooltip(const VezodoLauncherCModOption &o) {
  if (o.description[0]) launcher_imgui_tooltip_wrapped(420, "%s", o.description);
}

void send_package_option(LauncherModel *m, const char *package_id, const char *option_id,
                         const char *value) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // A provider without a setter is reported in the same way as one that refuses the value. The
  // BIOS status is refreshed in both cases.
  if (!p->set_option || !p->set_option(p->user_data, package_id, option_id, value))
    mod_note_error(m);
  refresh_bios(m);
}

void draw_package_option(LauncherModel *m, const VezodoLauncherCModPackage &pkg,
                         const VezodoLauncherCModOption &o) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::PushID(o.id);
  // Filled only when an editor reports a change, and sent to the provider once, after the widgets
  // are drawn. The option row itself is never edited.
  char out[128];
  bool changed = false;
  bool hovered = false;
  if (o.type == VEZODO_MOD_OPTION_BOOL) {
    // Only the exact text "true" counts as on, and the same two words "true" and "false" are
    // written back.
    bool on = !strcmp(o.value, "true");
    if (whole_label_checkbox(o.label, "##option", &on)) {
      safe_copy(out, sizeof out, on ? "true" : "false");
      changed = true;
    }
    hovered = ImGui::IsItemHovered();
  } else if (o.type == VEZODO_MOD_OPTION_CHOICE) {
    // Grouping turns the label and the editor into one item, so the hover test after EndGroup
    // covers both and the description shows over either.
    ImGui::BeginGroup();
    ImGui::TextUnformatted(o.label);
    ImGui::SetNextItemWidth(editor_at());
    std::vector<VezodoLauncherCModChoice> choices;
    for (int i = 0; i < o.choice_count && p->choice_get; i++) {
      VezodoLauncherCModChoice c;
      memset(&c, 0, sizeof c);
      if (p->choice_get(p->user_data, pkg.id, o.id, i, &c)) choices.push_back(c);
    }
    // The raw value is shown until a matching choice is found, so a value that is not among the
    // choices, or a provider that lists none, still shows something. A matched choice with an
    // empty label shows its value.
    const char *preview = o.value;
    for (const VezodoLauncherCModChoice &c : choices)
      if (!strcmp(c.value, o.value)) {
        preview = c.label[0] ? c.label : c.value;
        break;
      }
    if (whole_label_combo("##choice", preview)) {
      for (size_t i = 0; i < choices.size(); i++) {
        ImGui::PushID(int(i));
        bool cur = !strcmp(choices[i].value, o.value);
        if (whole_label_selectable(choices[i].label, "##choice_item", cur)) {
          safe_copy(out, sizeof out, choices[i].value);
          changed = true;
        }
        if (cur) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::EndGroup();
    hovered = ImGui::IsItemHovered();
  } else {
    ImGui::BeginGroup();
    // Type 3 goes to the text editor and every type not handled above goes to the integer editor,
    // so a new option type needs its own branch before this one.
    changed = o.type == 3 ? draw_mod_text_option(o, out) : draw_mod_integer_option(o, out);
    ImGui::EndGroup();
    hovered = ImGui::IsItemHovered();
  }
  if (hovered) option_description_tooltip(o);
  if (changed) send_package_option(m, pkg.id, o.id, out);
  ImGui::PopID();
}

void draw_package_detail(LauncherModel *m, const VezodoLauncherCModPackage &pkg, bool feature_mode,
                         const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::TextColored(col(th->link), "%s", pkg.name);
  ImGui::SameLine();
  muted(th, pkg.version);
  if (pkg.author[0])
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) source_line(pkg.source_label, pkg.source_url, th);
  if (pkg.license[0]) ImGui::TextColored(col(th->text_dim), t("License: %s"), pkg.license);
  ImGui::Spacing();
  // Records whether the next control would be the first in its row. Any of the controls may be
  // missing, and a SameLine before the first one would pull it up beside the text above.
  bool first_on_line = true;
  if (!feature_mode) {
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(t("Enabled"), &on)) {
      if (!p->enable || !p->enable(p->user_data, pkg.id, on ? 1 : 0)) mod_note_error(m);
      refresh_bios(m);
    }
    first_on_line = false;
  }
  // The version list appears only when there is something to choose, that is, with at least two
  // installed versions and all three version callbacks.
  if (p->version_count && p->version_get && p->select &&
      p->version_count(p->user_data, pkg.id) > 1) {
    if (!first_on_line) ImGui::SameLine();
    first_on_line = false;
    ImGui::SetNextItemWidth(170);
    if (whole_label_combo("##mod_version", pkg.version)) {
      int n = p->version_count(p->user_data, pkg.id);
      for (int i = 0; i < n; i++) {
        VezodoLauncherCModVersion v;
        memset(&v, 0, sizeof v);
        if (!p->version_get(p->user_data, pkg.id, i, &v)) continue;
        ImGui::PushID(i);
        if (whole_label_selectable(v.version, "##version", v.selected != 0) &&
            !p->select(p->user_data, pkg.id, v.version))
          mod_note_error(m);
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
      launcher_imgui_tooltip("%s", t("Select an installed version (rollback)"));
  }
  if (pkg.removable) {
    if (!first_on_line) ImGui::SameLine();
    if (ImGui::Button(t("Remove"))) ImGui::OpenPopup("Remove mod package?");
    note_item("mod_remove");
  }
  // Asked for on each draw, not just when the button is pressed, because the button is true for
  // one frame while the dialog lives on. The name is the popup's identity: it must equal the one
  // given to OpenPopup and be used at the same depth of the ID stack.
  if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
    ImGui::TextWrapped(t("Remove %s %s from this installation?"), pkg.name, pkg.version);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(t("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    note_item("mod_remove_cancel");
    ImGui::SameLine();
    if (ImGui::Button(t("Remove"), ImVec2(110, 0))) {
      if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
        // The list is one shorter after a removal, so the selection steps back with it, from 3 to
        // 2 for example, and stays at 0 when it is already there. The packages page checks on its
        // next draw that the result is still a listed package.
        if (m->mod_package_selected > 0) m->mod_package_selected--;
      } else {
        mod_note_error(m);
      }
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  if (feature_mode || !p->option_get) return;
  std::string group_before;
  for (int i = 0; i < pkg.option_count; i++) {
    VezodoLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->option_get(p->user_data, pkg.id, i, &o)) continue;
    if (m->mod_search[0]) {
      // Reuses the package search for a single option by putting the option's label, description
      // and group into a copy of the package. The id and author stay in the copy, so a search that
      // hits either keeps all options visible. A search that hits only the package's name or
      // description leaves just the options that mention it.
      VezodoLauncherCModPackage probe = pkg;
      safe_copy(probe.name, sizeof probe.name, o.label);
      std::string about = std::string(o.description) + " " + o.group;
      safe_copy(probe.description, sizeof probe.description, about.c_str());
      if (!mod_text_matches(m->mod_search, probe)) continue;
    }
    if (group_before != o.group) {
      ImGui::Spacing();
      ImGui::TextColored(col(th->accent), "%s", o.group[0] ? o.group : t("General"));
      ImGui::Separator();
      group_before = o.group;
    }
    draw_package_option(m, pkg, o);
  }
}

}  // namespace

// ---- Rules ----

bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
  // Compares group, then name, then the two ids, so equal names still have a fixed order and rows
  // do not swap places between draws. The group must come first: the Features page starts a
  // section wherever the group changes. Features without a group sort to the top. The comparison
  // is by bytes, so capitals come before small letters.
  if (int c = strcmp(a.row.group, b.row.group)) return c < 0;
  if (int c = strcmp(a.row.name, b.row.name)) return c < 0;
  if (int c = strcmp(a.row.package_id, b.row.package_id)) return c < 0;
  return strcmp(a.row.id, b.row.id) < 0;
}

// Looks for the whole search text, ignoring case, as one piece of the joined fields; the words are
// not searched separately. The stage words are appended so that typing "experimental" finds stage
// 1 features. Null or empty search text matches everything.
bool mod_feature_matches(const char *search, const VezodoLauncherCModFeature &f) {
  if (!search || !*search) return true;
  std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " +
                    f.description + " " + f.package_name + " " + f.package_id + " " + f.status;
  if (f.stage == 1) hay += " EXPERIMENTAL";
  if (f.stage == 2) hay += " DEVELOPER";
  return lower(hay).find(lower(search)) != std::string::npos;
}

bool mod_text_matches(const char *search, const VezodoLauncherCModPackage &row) {
  if (!search || !*search) return true;
  std::string hay = std::string(row.name) + " " + row.id + " " + row.author + " " + row.description;
  return lower(hay).find(lower(search)) != std::string::npos;
}

// Returns the features that pass the search, sorted for display, and keeps the selection valid on
// the way. A selection past the end is pulled in, so with 3 features 7 becomes 2. If it then lands
// on a feature that is not listed, it moves to the first row shown, or to the first listed feature
// when the search hides them all. listed_count ignores the search, which lets the page tell "no
// match" from "none installed".
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel *m, int *listed_count) {
  std::vector<ModFeatureListItem> items;
  int listed = 0;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  int count = has_feature_interface(p) ? p->feature_count(p->user_data) : 0;
  if (count < 1) {
    m->mod_feature_selected = 0;
  } else {
    if (m->mod_feature_selected > count - 1) m->mod_feature_selected = count - 1;
    int first_listed = -1;
    bool selected_listed = false;
    for (int i = 0; i < count; i++) {
      ModFeatureListItem item;
      item.index = i;
      if (!read_feature(p, i, &item.row) || !launcher_mod_feature_listed(p, &item.row)) continue;
      listed++;
      if (first_listed < 0) first_listed = i;
      // Tested before the search filter, so typing a search that hides the selected feature does
      // not change the selection or the detail pane.
      if (i == m->mod_feature_selected) selected_listed = true;
      if (mod_feature_matches(m->mod_search, item.row)) items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    if (listed > 0 && !selected_listed)
      m->mod_feature_selected = items.empty() ? first_listed : items.front().index;
  }
  if (listed_count) *listed_count = listed;
  return items;
}

void mod_disable_all_features(LauncherModel *m) {
  std::string refusal;
  switch (launcher_mod_disable_all(m->desc.mod_provider, &refusal)) {
    case LAUNCHER_MOD_DISABLE_ALL_UNAVAILABLE:
      return;
    case LAUNCHER_MOD_DISABLE_ALL_UNREADABLE:
      mod_note_error(m);
      return;
    // A refusal may carry its own reason, which is shown as it is; without one the general error
    // note is used. Only the done case leaves the switch and reaches the BIOS refresh and the
    // success message.
    case LAUNCHER_MOD_DISABLE_ALL_REFUSED:
      if (refusal.empty())
        mod_note_error(m);
      else
        status(m, refusal.c_str());
      return;
    case LAUNCHER_MOD_DISABLE_ALL_DONE:
      break;
  }
  refresh_bios(m);
  status(m, "All mod features disabled. Changes apply on PLAY.");
}

// Brings n into the range and then down to the nearest min + k * step. With min -5, max 10 and
// step 4, an input of 20 is first cut to 10, which lies 15 above min; 15 % 4 is 3, so the result
// is 7. The result can thus stay below max but not fall below min. The lower bound is applied last
// and wins if the two are crossed.
i64 mod_integer_commit_value(i64 n, i64 min, i64 max, i64 step) {
  if (step <= 0) step = 1;
  if (n > max) n = max;
  if (n < min) n = min;
  // Unsigned on purpose: the distance from min to n can exceed what i64 holds, for example from
  // INT64_MIN up to a positive number, and signed overflow is undefined.
  u64 off = (u64(n) - u64(min)) % u64(step);
  return i64(u64(n) - off);
}

bool mod_parse_integer(const char *text, i64 *out) {
  if (!text || !*text) return false;
  // strtoll reports overflow only through errno and does not clear it, so a stale ERANGE would
  // reject a good number. The whole text must be the number: "12x" and "0x10" stop early and fail,
  // and " 5" is refused because strtoll would skip the space. On failure out is left alone.
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno == ERANGE || !end || *end || isspace(static_cast<unsigned char>(*text))) return false;
  *out = i64(v);
  return true;
}

std::vector<std::string> mod_split_patterns(const char *patterns) {
  std::vector<std::string> out;
  std::string cur;
  // The loop has no end condition because the terminating zero must pass through the body too: it
  // closes the last pattern as a comma would. Empty pieces are dropped, so "*.png,,*.dds" gives
  // two patterns and null gives none. Spaces are kept as part of a pattern.
  for (const char *c = patterns ? patterns : "";; c++) {
    if (*c == ',' || !*c) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*c) break;
    } else {
      cur += *c;
    }
  }
  return out;
}

// Answers 0 for an accepted texture pack, 1 for any other accepted file, 2 for a quiet absence and
// 3 for a warning. The order matters: the two "not installed" texts are tested before required, so
// even a required file with such a status gets 2. They are compared as prefixes, and 13 and 25 are
// the lengths of those texts, to be changed along with them.
int mod_resource_state_kind(const VezodoLauncherCModResource &res) {
  if (res.ok) return !strcmp(res.file_description, "HD texture pack") ? 0 : 1;
  if (!strncmp(res.status, "Not installed", 13) ||
      !strncmp(res.status, "No texture pack installed", 25))
    return 2;
  if (res.required || res.path[0]) return 3;
  return 2;
}

// ---- Author line ----

void draw_linkified_mod_author(const char *author, const VezodoLauncherCModAuthorLink *links,
                               int link_count, const LauncherTheme *th) {
  if (!author || !*author) return;
  muted(th, t("by: "));
  ImGui::SameLine(0, 0);
  if (link_count < 1 || !links) {
    muted(th, author);
    return;
  }
  // Only the first eight links are looked at, whatever count the caller passes.
  link_count = std::min(link_count, 8);
  const char *pos = author;
  while (*pos) {
    const char *best = nullptr;
    int best_i = -1;
    for (int i = 0; i < link_count; i++) {
      // An empty name would match at the current position and move it by nothing, so the outer
      // loop would not end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const char *hit = strstr(pos, links[i].name);
      // Takes the link that occurs earliest in the remaining text, whatever the order of the
      // links. For "A and B" with links B, A the first round finds A at 0 and the next finds B,
      // with " and " drawn muted between them. When two names start at the same place, the earlier
      // link wins.
      if (hit && (!best || hit < best)) best = hit, best_i = i;
    }
    if (!best) break;
    if (best > pos) {
      std::string before(pos, size_t(best - pos));
      muted(th, before.c_str());
      ImGui::SameLine(0, 0);
    }
    // The offset in the author text serves as the id, so a name that occurs twice gives two
    // separate links.
    ImGui::PushID(int(best - author));
    link(links[best_i].name, links[best_i].url, th);
    ImGui::PopID();
    pos = best + strlen(links[best_i].name);
    // Stays on the line only while text remains; otherwise whatever the caller draws next would be
    // pulled up beside the author.
    if (*pos) ImGui::SameLine(0, 0);
  }
  if (*pos) muted(th, pos);
}

// ---- Features page ----

void draw_mod_features(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!has_feature_interface(p)) return;
  char label[96];
  if (p->install) {
    snprintf(label, sizeof label, t("Install %s"), archive_extension(p));
    if (ImGui::Button(label)) start_install(m);
    note_item("mod_install");
    ImGui::SameLine();
  }
  if (ImGui::Button(t("Disable all"))) mod_disable_all_features(m);
  if (ImGui::IsItemHovered())
    launcher_imgui_tooltip("%s", t("Disable every installed mod feature"));
  note_item("mod_disable_all");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  emoji_input_text("##mod_search", t("Search features, groups, packages..."), m->mod_search,
                   sizeof m->mod_search, 0);
  note_item("mod_search");
  if (m->status_text[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th->warn), "%s", m->status_text);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();

  int listed = 0;
  // Built after the buttons and the search box, so a search edit or "Disable all" from this same
  // frame already shows in the list.
  std::vector<ModFeatureListItem> items = mod_feature_list(m, &listed);
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  bool open = true;
  for (size_t i = 0; i < items.size(); i++) {
    const VezodoLauncherCModFeature &f = items[i].row;
    // Rows arrive sorted by group, so comparing with the previous row is enough to find where a
    // section starts. The open state set here holds for all rows up to the next section.
    if (i == 0 || strcmp(f.group, items[i - 1].row.group) != 0) {
      // The section's identity is the group's whole text, however long.
      if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
      open =
          whole_label_header(f.group[0] ? whole_id(f.group) : ImGui::GetID("##general"),
                             f.group[0] ? f.group : t("General"), ImGuiTreeNodeFlags_DefaultOpen);
    }
    if (open) draw_feature_row(m, items[i], th);
  }
  if (items.empty())
    muted(th, t(listed > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
  note_item("mod_feature_list");
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  VezodoLauncherCModFeature sel;
  // Read again after the list is drawn, because a click there may have moved the selection or
  // switched the feature. The listed test is repeated because the index alone does not prove that
  // the feature may be shown.
  if (listed > 0 && read_feature(p, m->mod_feature_selected, &sel) &&
      launcher_mod_feature_listed(p, &sel))
    draw_feature_detail(m, sel, th);
  else
    muted(th, t("Install or select a feature to configure it."));
  ImGui::EndChild();
  note_item("mod_feature_detail");
}

// ---- Installed packages page ----

void draw_mod_packages(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->package_count || !p->package_get) return;
  bool feature_mode = has_feature_interface(p);
  if (p->install) {
    char label[96];
    snprintf(label, sizeof label, "%s %s", t("Install"), archive_extension(p));
    if (ImGui::Button(label)) start_install(m);
    note_item("mod_install");
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(300);
  emoji_input_text("##mod_search", t("Search mods and options..."), m->mod_search,
                   sizeof m->mod_search, 0);
  note_item("mod_search");
  if (m->status_text[0]) {
    ImGui::SameLine();
    ImGui::TextColored(col(th->warn), "%s", m->status_text);
  }
  ImGui::Spacing();

  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  int n = p->package_count(p->user_data);
  int first_listed = -1, shown = 0;
  bool selected_listed = false;
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModPackage row;
    memset(&row, 0, sizeof row);
    if (!p->package_get(p->user_data, i, &row) || !launcher_mod_package_listed(p, row.id)) continue;
    // The first listed package and the selected one are noted before the search filter, so a
    // search that hides the selected package keeps it in the detail pane.
    if (first_listed < 0) first_listed = i;
    if (i == m->mod_package_selected) selected_listed = true;
    if (!mod_text_matches(m->mod_search, row)) continue;
    shown++;
    ImGui::PushID(i);
    const std::string label =
        std::string(row.name) + "\n" + row.version +
        (feature_mode ? "" : std::string("  ") + t(row.enabled ? "[enabled]" : "[disabled]"));
    if (whole_label_selectable(label.c_str(), "##package", i == m->mod_package_selected, 0,
                               ImVec2(0, 52)))
      m->mod_package_selected = i;
    if (row.needs_attention) ImGui::TextColored(col(th->warn), "%s", row.status);
    ImGui::PopID();
  }
  if (!shown) muted(th, t("No matching packages."));
  // Done after the loop, when the first listed package is known. The detail pane below already
  // uses the new index, while the highlighted row follows on the next draw.
  if (first_listed >= 0 && !selected_listed) m->mod_package_selected = first_listed;
  ImGui::EndChild();
  note_item("mod_list");
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  VezodoLauncherCModPackage pkg;
  memset(&pkg, 0, sizeof pkg);
  if (p->package_get(p->user_data, m->mod_package_selected, &pkg) &&
      launcher_mod_package_listed(p, pkg.id))
    draw_package_detail(m, pkg, feature_mode, th);
  else
    muted(th, t("Install or select a package to configure it."));
  ImGui::EndChild();
  note_item("mod_detail");
}

// ---- Option editors ----

void draw_mod_feature_option(LauncherModel *m, const VezodoLauncherCModFeature &f,
                             const VezodoLauncherCModOption &o) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::PushID(o.id);
  char work[128];
  // The editors change this copy, and it goes to the provider only if one of them reports a
  // change.
  safe_copy(work, sizeof work, o.value);
  bool changed = false;
  // A table without feature_set_option shows its options but cannot change
  // them.
  const bool editable = !o.disabled && p->feature_set_option;
  launcher_imgui_begin_disabled(!editable);
  ImGui::BeginGroup();
  if (o.type == VEZODO_MOD_OPTION_BOOL) {
    bool on = !strcmp(work, "true");
    if (whole_label_checkbox(o.label, "##option", &on)) {
      safe_copy(work, sizeof work, on ? "true" : "false");
      changed = true;
    }
  } else if (o.type == VEZODO_MOD_OPTION_CHOICE) {
    ImGui::TextUnformatted(o.label);
    ImGui::SetNextItemWidth(editor_at());
    std::vector<VezodoLauncherCModChoice> choices;
    for (int i = 0; i < o.choice_count && p->feature_choice_get; i++) {
      VezodoLauncherCModChoice c;
      memset(&c, 0, sizeof c);
      if (p->feature_choice_get(p->user_data, f.package_id, f.id, o.id, i, &c))
        choices.push_back(c);
    }
    std::string preview = o.value;
    for (const VezodoLauncherCModChoice &c : choices)
      if (!strcmp(c.value, o.value)) {
        preview = c.label[0] ? c.label : c.value;
        break;
      }
    if (whole_label_combo("##choice", preview.c_str())) {
      for (size_t i = 0; i < choices.size(); i++) {
        ImGui::PushID(int(i));
        bool cur = !strcmp(choices[i].value, o.value);
        if (whole_label_selectable(choices[i].label, "##choice_item", cur)) {
          safe_copy(work, sizeof work, choices[i].value);
          changed = true;
        }
        if (cur) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else if (o.type == 3) {
    changed = draw_mod_text_option(o, work);
  } else {
    changed = draw_mod_integer_option(o, work);
  }
  ImGui::EndGroup();
  // A disabled option is never the hovered one: it shows no description.
  bool hovered = ImGui::IsItemHovered();
  launcher_imgui_end_disabled();
  if (hovered) option_description_tooltip(o);
  if (changed && editable) {
    if (!p->feature_set_option(p->user_data, f.package_id, f.id, o.id, work)) mod_note_error(m);
    refresh_bios(m);
  }
  ImGui::PopID();
}

namespace {
// What one number field keeps between frames. number is the value being edited, and taken_from is
// the provider text it was last matched with, which shows when the provider's value has changed
// underneath. seeded marks an entry that has been filled at least once, as a new one has empty
// text.
struct IntegerEdit {
  i64 number = 0;
  std::string taken_from;
  bool seeded = false;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;
// One owner and one buffer serve all text options, since ImGui has a single active item at a time.
// Zero means that no text field is being edited.
ImGuiID s_text_owner;
char s_text_edit[128];
}  // namespace

bool draw_mod_integer_option(const VezodoLauncherCModOption &o, char out[128]) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  const float editor_w = editor_at();
  i64 parsed;
  if (!mod_parse_integer(o.value, &parsed)) parsed = o.min;
  // The id depends on the ID stack, so callers must have pushed the option's id; otherwise two
  // number options would share one entry.
  ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit &e = s_integer_edits[id];
  // A half-typed number survives because taken_from still equals the provider's text: with "5"
  // stored and 12 typed, nothing is reloaded until the commit. After the commit taken_from is
  // "12"; if the provider refuses and still reports "5", the texts differ and the field returns to
  // 5.
  if (!e.seeded || e.taken_from != o.value) {
    e.number = std::max(std::min(parsed, o.max), o.min);
    e.taken_from = o.value;
    e.seeded = true;
  }
  i64 step = o.step > 0 ? o.step : 1;
  // The number field and its own minus and plus buttons: the stepper built
  // into InputScalar reports its edits on the group, which 1.86 can trip
  // over while the field is typed into.
  float button = ImGui::GetFrameHeight();
  float gap = ImGui::GetStyle().ItemInnerSpacing.x;
  // The two buttons are as wide as the frame is high and share the editor's width with the field.
  // With a height of 24 and a gap of 4 the field gets 230 - 56 = 174.
  ImGui::SetNextItemWidth(std::max(1.0f, editor_w - 2 * (button + gap)));
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.number, nullptr, nullptr, "%" PRId64);
  // Must be asked before the buttons are drawn, since it refers to the last item submitted.
  bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
  bool stepped = false;
  ImGui::PushButtonRepeat(true);
  ImGui::SameLine(0, gap);
  if (ImGui::Button("-##integer_down", ImVec2(button, button))) {
    // The typed number is not yet limited to the option's range, so a step near the ends of i64
    // could overflow; it stops at the end instead. step is at least 1 here, which keeps the
    // comparison itself from overflowing.
    e.number = e.number < INT64_MIN + step ? INT64_MIN : e.number - step;
    stepped = true;
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button("+##integer_up", ImVec2(button, button))) {
    e.number = e.number > INT64_MAX - step ? INT64_MAX : e.number + step;
    stepped = true;
  }
  ImGui::PopButtonRepeat();
  if (!left_after_edit && !stepped) return false;
  // Typed and stepped values pass through the same rule. With min 0, max 10 and step 3, plus at 9
  // gives 12, which is cut to 10 and brought back to 9. Nothing is committed while the player is
  // still typing, and out is then left untouched.
  e.number = mod_integer_commit_value(e.number, o.min, o.max, o.step);
  snprintf(out, 128, "%" PRId64, e.number);
  e.taken_from = out;
  return true;
}

bool draw_mod_text_option(const VezodoLauncherCModOption &o, char out[128]) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  ImGui::SetNextItemWidth(editor_at());
  ImGuiID id = ImGui::GetID("##text");
  bool owned = s_text_owner == id;
  char shown[128];
  if (!owned) safe_copy(shown, sizeof shown, o.value);
  // While a field owns the edit it works on the static buffer, so a fresh read of the option
  // cannot overwrite what is being typed. Any other field shows the provider's value from the
  // local copy.
  char *buf = owned ? s_text_edit : shown;
  emoji_input_text("##text", nullptr, buf, 128, 0);
  if (ImGui::IsItemActivated() && !owned) {
    // The field keeps the text it showed when the player started typing.
    safe_copy(s_text_edit, sizeof s_text_edit, buf);
    s_text_owner = id;
  }
  bool result = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    safe_copy(out, 128, s_text_owner == id ? s_text_edit : buf);
    result = true;
  }
  // Leaving the field frees the buffer even when nothing was edited. Ownership is tested again
  // because another field may have taken it earlier in the same frame, and its claim must stand.
  if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
  return result;
}

// ---- Switching features and picking their files ----

void change_mod_feature(LauncherModel *m, const VezodoLauncherCModFeature &f, bool on) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // The tests run from left to right, so the provider is asked to switch only when the model
  // allows it and the feature is listed. Every failure ends in the same error note, and missing
  // files are asked for only after a successful switch on.
  if (!p || !p->feature_enable || !launcher_model_can_open_mods(m) ||
      !launcher_mod_feature_listed(p, &f) ||
      !p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) {
    mod_note_error(m);
  } else if (on) {
    prompt_missing_mod_resources(m, f.package_id, f.id, 0);
  }
  refresh_bios(m);
}

void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id,
                                  int first) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
    return;
  int n = p->feature_resource_count(p->user_data, package_id, feature_id);
  for (int i = std::max(0, first); i < n; i++) {
    VezodoLauncherCModResource res;
    memset(&res, 0, sizeof res);
    if (!p->feature_resource_get(p->user_data, package_id, feature_id, i, &res)) continue;
    // Stops at the first required file without a path, opens one picker for it and returns; the
    // picker's callback continues from the next index. With files 1 and 3 missing, a good choice
    // for 1 resumes at 2 and asks for 3. A cancelled picker ends the chain with a reminder, and a
    // refused path ends it with the error already noted.
    if (!res.required || res.path[0]) continue;
    // Copied because the arguments may point into a row that lives only as long as the current
    // draw, while the callback needs the text when the picker answers.
    std::string pkg = package_id, feat = feature_id, label = res.label;
    pick_mod_feature_resource(
        m, package_id, feature_id, res, [m, pkg, feat, label, i](const char *path, bool ok) {
          if (ok) {
            prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
          } else if (!path) {
            char msg[256];
            snprintf(msg, sizeof msg, t("%s not selected. Select it under Files before PLAY."),
                     label.c_str());
            status(m, msg);
          }
        });
    return;
  }
}

void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const VezodoLauncherCModResource &res,
                               std::function<void(const char *, bool)> follow_up) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->feature_resource_set_path) return;
  std::string pkg = package_id, feat = feature_id, rid = res.id, label = res.label;
  auto done = [m, p, pkg, feat, rid, label, follow_up](const char *path) {
    bool ok = false;
    if (path && m->desc.mod_provider == p) {
      ok = p->feature_resource_set_path(p->user_data, pkg.c_str(), feat.c_str(), rid.c_str(),
                                        path) != 0;
      if (ok) {
        char msg[256];
        snprintf(msg, sizeof msg, t("%s verified. Changes apply on PLAY."), label.c_str());
        status(m, msg);
      } else {
        mod_note_error(m);
      }
    }
    // Called for a cancelled pick and a refused path as well, so the follow-up can tell them
    // apart: a null path is a cancel, and a path with ok false was not taken. When the provider
    // has no setter the function returns early and the follow-up is not called.
    if (follow_up) follow_up(path, ok);
  };
  if (is_folder_format(res.format)) {
    ui_pick_folder(m, res.label, done);
  } else {
    ui_pick_file(m, res.label, mod_split_patterns(res.file_patterns),
                 res.file_description[0] ? res.file_description : nullptr, done);
  }
}

// ---- Quick Mods ----

void draw_quick_mods(LauncherModel *m, const LauncherTheme *th) {
  eyebrow_tracked("Quick Mods");
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // Asks for less than the Features page does: options are not shown here, so a provider without
  // option callbacks can still offer quick switches.
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  std::vector<ModFeatureListItem> items;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; i++) {
    ModFeatureListItem item;
    item.index = i;
    if (read_feature(p, i, &item.row) && item.row.quick_mod &&
        launcher_mod_feature_listed(p, &item.row))
      items.push_back(item);
  }
  std::stable_sort(items.begin(), items.end(), mod_feature_less);
  bool locked = !launcher_model_can_open_mods(m);
  ImGui::BeginDisabled(locked);
  ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
  for (const ModFeatureListItem &item : items) {
    const VezodoLauncherCModFeature &f = item.row;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool clicked = ImGui::Checkbox("##enabled", &on);
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(f.name);
    ImGui::PopTextWrapPos();
    hovered = hovered || ImGui::IsItemHovered();
    // Plain text does not react to clicks, so the name is made to act like its checkbox by
    // flipping the value by hand.
    if (!locked && ImGui::IsItemClicked()) {
      on = !on;
      clicked = true;
    }
    if (clicked) change_mod_feature(m, f, on);
    if (hovered) {
      // There is no status line in this list, so messages show as tooltips. A feature that needs
      // attention shows only its own status, and the others show the shared one.
      if (f.needs_attention && f.status[0])
        launcher_imgui_tooltip("%s", f.status);
      else if (!f.needs_attention && m->status_text[0])
        launcher_imgui_tooltip("%s", m->status_text);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  launcher_imgui_end_child();
  ImGui::EndDisabled();
  (void)th;
}

// ---- The Mods view ----

void draw_mods_view(LauncherModel *m) {
  const LauncherTheme *th = g_th;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!m->desc.offers_rom_patch && !p) {
    ImGui::TextDisabled("%s", t("This game has no mods."));
    return;
  }
  if (m->desc.offers_rom_patch) {
    // 170 tall whatever it holds: a long note scrolls inside the box.
    ImGui::BeginChild("##rom_patch", ImVec2(ImGui::GetContentRegionAvail().x, 170), true);
    // A same-line offset counts from the padded edge.
    ImGui::BeginGroup();
    const float inner = ImGui::GetContentRegionAvail().x;
    eyebrow_tracked("ROM PATCH");
    bool on = m->settings.rom_patch_on != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
    // Places the two buttons against the right edge, 95 and 70 wide with 8 between them. With an
    // inner width of 600 Browse starts at 427 and ends at 522, and Clear runs from 530 to 600. A
    // change to a button's width has to be made here too.
    ImGui::SameLine(inner - 95 - 70 - 8);
    if (ImGui::Button("Browse...##patch", ImVec2(95, 28)))
      ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                   [m](const char *path) {
                     if (path) launcher_model_set_rom_patch(m, path);
                   });
    ImGui::SameLine(0, 8);
    ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
    if (ImGui::Button("Clear##patch", ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    if (m->settings.rom_patch_path[0]) {
      char shown[512];
      elide_left(m->settings.rom_patch_path, inner, shown, sizeof shown);
      ImGui::TextColored(col(th->text_dim), "%s", shown);
      if (ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", m->settings.rom_patch_path);
    } else {
      ImGui::TextColored(col(th->text_dim), "%s", t("No patch selected"));
    }
    if (m->desc.rom_patch_text && *m->desc.rom_patch_text)
      ImGui::TextWrapped("%s", m->desc.rom_patch_text);
    if (m->rom_patch_status[0]) ImGui::TextColored(col(th->accent), "%s", m->rom_patch_status);
    ImGui::EndGroup();
    ImGui::EndChild();
  }
  if (!p) return;
  if (m->desc.offers_rom_patch) vertical_gap(8);
  // The host plays this file without the game's hooks: no package applies.
  if (launcher_rom_plays_plain(m)) {
    begin_panel("mods_off", ImGui::GetContentRegionAvail().x);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th->warn), "%s",
                       t("Mods are off for this ROM: it plays as a plain ROM, without the "
                         "game's hooks, so no mod package applies to it."));
    ImGui::PopTextWrapPos();
    note_item("mods_off");
    end_panel();
    return;
  }
  if (p->load_failure_count && p->load_failure_get) {
    int n = p->load_failure_count(p->user_data);
    if (n > 0) {
      char header[96];
      snprintf(
          header, sizeof header,
          t(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
          n);
      bool open = ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen);
      note_item("mods_failures");
      if (open) {
        ImGui::PushTextWrapPos(0);
        // This program ships no command-line validator to point at.
        muted(th, t("These are not installed. Fix the manifest and restart."));
        for (int i = 0; i < n; i++) {
          VezodoLauncherCModLoadFailure row;
          memset(&row, 0, sizeof row);
          if (!p->load_failure_get(p->user_data, i, &row)) continue;
          ImGui::TextColored(col(th->warn), "%s", row.message);
          if (row.key[0]) ImGui::TextWrapped("%s", row.key);
        }
        ImGui::PopTextWrapPos();
      }
      ImGui::Separator();
      ImGui::Spacing();
    }
  }
  // Without the feature callbacks only the packages page can be drawn, so the page is forced. The
  // two radio buttons appear only when the provider can install, remove or select packages;
  // without them the view stays on the page stored in the model.
  if (!has_feature_interface(p)) {
    m->mods_page = 1;
  } else if (p->install || p->remove || p->select) {
    if (ImGui::RadioButton(t("Features"), m->mods_page == 0)) m->mods_page = 0;
    note_item("mods_features");
    ImGui::SameLine();
    if (ImGui::RadioButton(t("Installed packages"), m->mods_page == 1)) m->mods_page = 1;
    note_item("mods_packages");
  }
  if (m->mods_page == 1)
    draw_mod_packages(m, th);
  else
    draw_mod_features(m, th);
}
