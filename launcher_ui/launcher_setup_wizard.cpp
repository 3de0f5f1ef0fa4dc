// The first-run setup wizard and its progress modal. The wizard keeps no
// state of its own: every choice goes to the model at once, so a page can be
// left (for a job, the built-in browser or a confirmation) and drawn again
// from the model alone.
#include "launcher_ui/launcher_setup_wizard.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"

#include <SDL.h>

namespace {

// ImGui hashes a popup's name into its ID, so the same constant must go to the open, begin and
// close calls. A literal that differs in one place would name another popup, and close_popup would
// find nothing to close.
constexpr const char *kWizardPopup = "First-run setup";
constexpr const char *kProgressPopup = "Setup progress";
// The bytes are spelled out as UTF-8 so the string does not depend on the encoding this source is
// compiled with. setup_status_fit measures it together with the text it follows.
constexpr const char *kEllipsis = "\xE2\x80\xA6";
constexpr const char *kDash = "\xE2\x80\x94";
// disc_set_block passes this table with a literal count of 6 and a description that repeats the
// same extensions, so a new pattern means changing all three together.
const char *const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Null and empty count as the same, so optional strings from the host can be tested in one call
// before they are shown or passed on.
bool has(const char *s) {
  return s && *s;
}

// Folds ASCII capitals only, whatever the locale. Bytes of multi-byte UTF-8 characters pass
// through unchanged.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The longest length up to max that does not end inside a UTF-8 sequence.
size_t utf8_cut(const char *s, size_t len, size_t max) {
  // Text that fits is kept whole. Returning here also means the loop below starts from a byte
  // inside the string.
  if (max >= len) return len;
  // s[n] is the first byte that would be dropped. While it is a continuation byte the cut lies
  // inside a character, so n moves back to that character's lead byte. With max 259 and a two-byte
  // character at 258 and 259, s[259] is a continuation byte, n becomes 258, and the whole
  // character is left out.
  size_t n = max;
  while (n > 0 && (u8(s[n]) & 0xC0) == 0x80) n--;
  return n;
}

// Returns a borrowed pointer, either the model's own string or a literal, to be used within the
// call that asks for it. The fallback is worded to stand in the middle of a sentence.
const char *title_of(const LauncherModel *m) {
  return has(m->title) ? m->title : "this game";
}

// The noun comes back untranslated. Callers pass it through t() before putting it into a sentence
// or a button label.
const char *noun_of(const LauncherModel *m) {
  return has(m->media_noun) ? m->media_noun : "ROM";
}

// A model without a system profile counts as not disc based, so the disc checks and the verdict
// block are skipped for it.
bool disc_profile(const LauncherModel *m) {
  return m->system_profile && m->system_profile->disc_media;
}

// ---- Drawing pieces ----

void wrapped(const LauncherColor &c, float wrap, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  // The wrap position is an x coordinate inside the window, not a width. The modals compute it
  // once as the cursor's x plus the room available, so paragraphs that start further right still
  // end at the same edge.
  ImGui::PushTextWrapPos(wrap);
  // TextUnformatted prints the string as it is. Paths and host texts may hold percent signs, which
  // a formatting call would try to interpret.
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void colored(const LauncherColor &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Asks about the last submitted item, so call it directly after the widget it explains. ImGui does
// not report a disabled item as hovered unless told to, so a tooltip that explains why a button is
// greyed out has to pass disabled as true.
void tooltip_when_hovered(const char *text, bool disabled = false) {
  ImGuiHoveredFlags f = disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
  if (has(text) && ImGui::IsItemHovered(f)) launcher_imgui_tooltip("%s", text);
}

// A link to a page in the system browser; only http and https addresses
// leave the launcher. Hovering shows where it goes.
void link(const LauncherTheme *th, const char *label, const char *url, const char *item) {
  // The address is checked only after a click. A refused address therefore still draws as a link
  // and shows its tooltip, but clicking it opens nothing.
  if (launcher_imgui_text_link(label, col32(th->link)) && launcher_url_openable(url))
    SDL_OpenURL(url);
  note_item(item);
  tooltip_when_hovered(url);
}

// Wraps ImGui::Button so that a disabled button still occupies its place and can carry a tooltip
// afterwards. The result is true only for a press while enabled, so callers can act on it without
// testing their condition again.
bool button(const char *label, ImVec2 size, const char *item, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  note_item(item);
  return pressed && enabled;
}

// A row of a chosen file: its state mark, the left-elided path and a browse
// button with the roomier frame padding of the setup pages.
void file_row(const LauncherTheme *th, bool ok, const char *shown, bool chosen, float fit_w,
              size_t buf_size) {
  char buf[260];
  // The caller's buf_size limits how much of the path is shown, while the local buffer's own size
  // stays the upper bound whatever is passed in.
  elide_left(shown, fit_w, buf, buf_size < sizeof buf ? buf_size : sizeof buf);
  ImGui::AlignTextToFramePadding();
  colored(ok ? th->ok : th->warn, t(ok ? "OK" : "Needed"));
  ImGui::SameLine();
  colored(chosen ? th->text : th->text_dim, buf);
  // Leaves the cursor on this row, so the browse button that the caller submits next lands beside
  // the path.
  ImGui::SameLine();
}

// Closes one of the wizard's popups when it is open but no longer drawn (a
// modal left open without its window would keep the page behind it dimmed).
void close_popup(const char *name) {
  ImGuiContext &g = *GImGui;
  // GetID hashes the name with the current ID stack. This has to run at the same window and ID
  // level at which the popup was opened, or the ID will match no entry in the open stack.
  ImGuiID id = ImGui::GetID(name);
  for (int i = 0; i < g.OpenPopupStack.Size; i++) {
    if (g.OpenPopupStack[i].PopupId == id) {
      // Closes this popup together with any stacked above it and gives the focus back to the
      // window below. The loop ends here because the call has just shortened the stack it was
      // walking.
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
  }
}

void centre_next() {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  // The pivot of 0.5 makes the given point the window's centre instead of its corner. Setting it
  // every frame keeps an auto-sized modal centred while its height changes, and it must come
  // before the Begin call it applies to.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// What the wizard does after a page: draw Quit beside the page's buttons (the
// page has called SameLine) or below them, or hand over to the progress
// modal at once.
enum class PageEnd { kQuitSameLine, kQuitOwnLine, kHandOver };

// ---- Build tools page ----

// Offline setup: where to get the toolchain zip, and the picker for it.
void toolchain_zip_picker(LauncherModel *m, const LauncherTheme *th, float wrap) {
  const char *repo = m->desc.toolchain_repo_name;
  char line[512];
  vertical_gap(8);
  ImGui::TextUnformatted(t("Toolchain zip"));
  if (has(repo))
    snprintf(line, sizeof line, "%s %s %s", t("Select a cmake-clang-v1-*.zip from"), repo,
             t("releases."));
  else
    snprintf(line, sizeof line, "%s", t("Select a cmake-clang-v1-*.zip release archive."));
  wrapped(th->text_dim, wrap, line);
  if (has(m->desc.toolchain_releases_url)) {
    char label[160];
    snprintf(label, sizeof label, t("Open %s releases"), has(repo) ? repo : t("toolchain"));
    link(th, label, m->desc.toolchain_releases_url, "setup_tc_releases");
  }
  vertical_gap(4);
  bool chosen = m->toolchain_zip_path[0] != 0;
  file_row(th, chosen, chosen ? m->toolchain_zip_path : t("(none selected)"), chosen, 320, 220);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button(t("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32), "setup_tc_browse")) {
    PickRequest r;
    r.kind = 0;
    r.title = t("Select cmake-clang-v1 toolchain zip");
    r.patterns = {"*.zip"};
    r.description = t("Toolchain zip archives");
    if (chosen) r.start = m->toolchain_zip_path;
    // An embedded request is drawn inside the wizard's own window. draw_setup_wizard_modal tests
    // this flag to tell it from a picker for which the wizard has to step aside.
    r.embedded = true;
    // The callback holds only the model pointer, so the model must outlive the request. A null
    // path means nothing was picked and leaves the earlier choice alone. A new zip also clears the
    // status text, so an old message does not stay under the new choice.
    r.on_pick = [m](const char *path) {
      if (!path) return;
      safe_copy(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
      m->status_text[0] = 0;
    };
    ui_pick(m, std::move(r));
  }
  ImGui::PopStyleVar();
}

PageEnd draw_toolchain_page(LauncherModel *m, const LauncherTheme *th, float wrap) {
  // The page turns into an update offer only when a usable toolchain is installed, a newer one is
  // known and the user has not skipped it. The offer changes the wording and adds the skip button,
  // while both variants start the same job.
  bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
  colored(th->accent, t(update ? "Toolchain update" : "Build tools"));
  char line[512];
  snprintf(line, sizeof line,
           t(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep "
                      "your current install for this session, or install from an offline zip."
                    : "%s builds game sources on your machine. Install the portable cmake/clang "
                      "pack (cmake-clang-v1), or provide a matching zip for offline setup."),
           title_of(m));
  wrapped(th->text_dim, wrap, line);
  vertical_gap(12);
  ImGui::TextUnformatted(t("1. Portable toolchain"));
  wrapped(th->text_dim, wrap,
          t("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse "
            "across titles (no per-game version pin). Uncheck to browse a local zip instead (for "
            "offline machines, grab a release asset from the repo below)."));
  const char *installed = m->toolchain_current_version, *latest = m->toolchain_wanted_version;
  if (update || installed[0] || latest[0]) {
    vertical_gap(4);
    char versions[160];
    // A version that is not known shows as a dash. With nothing installed and a latest version of
    // "v5", the line reads "Installed: — Latest: v5".
    snprintf(versions, sizeof versions, t("Installed: %s   Latest: %s"),
             installed[0] ? installed : kDash, latest[0] ? latest : kDash);
    colored(update ? th->warn : th->ok, versions);
  }
  const char *repo = m->desc.toolchain_repo_name;
  if (has(m->desc.toolchain_project_url)) {
    vertical_gap(4);
    colored(th->text_dim, t("Source / manual download:"));
    ImGui::SameLine();
    link(th, has(repo) ? repo : m->desc.toolchain_project_url, m->desc.toolchain_project_url,
         "setup_tc_project");
  }
  vertical_gap(6);
  // The checkbox edits a local bool, and the model is written only in the frame where it is
  // toggled. The picker test below reads the model again, so the zip row appears or disappears in
  // that same frame.
  bool download = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(
          t(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
          &download)) {
    m->toolchain_auto_download = download;
    if (download) m->status_text[0] = 0;
  }
  note_item("setup_tc_download");
  if (!m->toolchain_auto_download) toolchain_zip_picker(m, th, wrap);
  if (m->job_detail[0]) {
    vertical_gap(8);
    wrapped(th->ok, wrap, m->job_detail);
  }
  if (m->status_text[0]) {
    vertical_gap(6);
    wrapped(th->warn, wrap, m->status_text);
  }
  vertical_gap(14);
  // Asked after the checkbox and the zip picker have been handled, so the button reflects a choice
  // made earlier in this frame.
  bool can = launcher_model_can_advance_toolchain(m);
  if (button(t(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34), "setup_tc_next",
             can)) {
    launcher_model_start_ensure_toolchain(m);
    // Starting does not always leave a job running. Only a running job hands over to the progress
    // modal; otherwise the page is drawn to its end and any status text shows on the next frame.
    if (m->job_running) return PageEnd::kHandOver;
  }
  // Has to come before the skip button, because it describes the last item drawn.
  if (!can) tooltip_when_hovered(t("Enable automatic download or select a toolchain zip"), true);
  if (update) {
    ImGui::SameLine();
    if (button(t("Skip for now##tc_skip"), ImVec2(140, 34), "setup_tc_skip"))
      launcher_model_skip_toolchain_update(m);
    tooltip_when_hovered(t("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  return PageEnd::kQuitSameLine;
}

// ---- Media page ----

void media_heading(LauncherModel *m, const LauncherTheme *th, float wrap, int kind, bool bios,
                   bool confirm_only, bool regen) {
  const char *noun = t(noun_of(m));
  char head[192], body[640];
  // A needed BIOS rebuild takes precedence over the confirm wording, so a build that only lacks
  // confirmed files still gets the rebuild text when its BIOS does not match.
  if (confirm_only && !regen) {
    snprintf(head, sizeof head, t(bios ? "Confirm BIOS and %s" : "Confirm %s"), noun);
    if (kind == kSetupConsolePlayStation && bios)
      snprintf(body, sizeof body,
               t("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) "
                 "and a Redump-style .cue with sibling .bin tracks so %s can launch. Your "
                 "previous disc/BIOS picks were cleared from settings."),
               title_of(m));
    else if (!bios)
      snprintf(body, sizeof body,
               t("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the "
                 "previous pick was cleared from settings."),
               noun);
    else
      snprintf(body, sizeof body,
               t("This build is already ready. Confirm a BIOS image and a playable %s below "
                 "\xE2\x80\x94 previous picks were cleared from settings."),
               noun);
  } else if (!regen) {
    snprintf(head, sizeof head, "%s", t("Setup required"));
    // Each format takes the title first and the noun second, because one snprintf below serves
    // them all. A new text or a translation must keep two %s in that order. PlayStation and GBA
    // without a BIOS requirement fall through to the last, general text.
    const char *format =
        kind == kSetupConsoleSnes
            ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below "
              "(you must legally own this dump)."
        : kind == kSetupConsolePlayStation && bios
            ? "%s needs a %s to launch. You must legally own the dumps."
        : kind == kSetupConsoleGba && bios
            ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. "
              "Pick both below (you must legally own these dumps)."
        : kind == kSetupConsoleOther && bios
            ? "%s needs a BIOS image and a playable %s before you can launch. Pick both below "
              "(you must legally own these dumps)."
            : "%s needs a playable %s before you can launch. Pick your file below (you must "
              "legally own this dump).";
    snprintf(body, sizeof body, t(format), title_of(m), noun);
  } else if (launcher_model_bios_prepare_available(m)) {
    snprintf(head, sizeof head, "%s", launcher_model_bios_prepare_title(m));
    snprintf(body, sizeof body, "%s", launcher_model_bios_prepare_note(m));
  } else {
    snprintf(head, sizeof head, "%s", t("Rebuild required for this BIOS"));
    snprintf(body, sizeof body,
             t("%s was built against a different BIOS. Keep your selection below and choose "
               "Generate & rebuild to compile this one in (you need a disc image for that), or "
               "switch back to OpenBIOS to play now."),
             title_of(m));
  }
  colored(th->accent, head);
  wrapped(th->text_dim, wrap, body);
  vertical_gap(10);
}

void bios_block(LauncherModel *m, const LauncherTheme *th, float wrap, int kind) {
  // The texts are kept as untranslated literals while the console is chosen and go through t()
  // where they are drawn.
  const char *label, *placeholder, *note, *picker;
  if (kind == kSetupConsoleGba) {
    label = "1. GBA BIOS (required)";
    placeholder = "(none selected)";
    note =
        "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 "
        "dumped from a Game Boy Advance). Setup packages do not ship a redistributable GBA "
        "BIOS.";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else if (kind == kSetupConsolePlayStation) {
    label = "1. PlayStation BIOS (optional)";
    placeholder = "OpenBIOS";
    note =
        "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly "
        "512 KB).";
    picker = "Select PlayStation BIOS (SCPH1001.BIN)";
  } else {
    label = "1. BIOS";
    placeholder = "(none selected)";
    note = "Browse for a BIOS image required by this console.";
    picker = "Select BIOS file";
  }
  ImGui::TextUnformatted(t(label));
  wrapped(th->text_dim, wrap, t(note));
  const char *path = m->settings.bios_path;
  // The mark follows bios_ok and not the path. A chosen file can still read "Needed", and an empty
  // path can read "OK" when the model accepts the placeholder shown in its place.
  file_row(th, m->bios_ok != 0, path[0] ? path : t(placeholder), path[0] != 0, 300, 220);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button(t("Browse BIOS##setup"), ImVec2(120, 32), "setup_browse_bios"))
    request_bios_picker(m, t(picker), true);
  if (kind == kSetupConsolePlayStation) {
    ImGui::SameLine();
    bool chosen = path[0] != 0;
    // An empty path is how OpenBIOS is selected, so the button is enabled only while some other
    // file is set. Its tooltip has to work in the disabled state too, as it then says that
    // OpenBIOS is already chosen.
    if (button(t("Use OpenBIOS##setup"), ImVec2(128, 32), "setup_openbios", chosen))
      launcher_model_request_bios_path(m, "");
    tooltip_when_hovered(
        t(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."),
        true);
  }
  ImGui::PopStyleVar();
  if (m->bios_status_text[0])
    wrapped(m->bios_warning || m->bios_needs_rebuild ? th->warn : th->text_dim, wrap,
            m->bios_status_text);
  vertical_gap(12);
}

void game_file_block(LauncherModel *m, const LauncherTheme *th, float wrap, int kind, int step) {
  const char *noun = t(noun_of(m));
  char line[700];
  // The step number is passed in because a BIOS block may come first. For a ROM the heading is "2.
  // ROM image" after a BIOS block and "1. ROM image" without one.
  snprintf(line, sizeof line, t("%d. %s image"), step, noun);
  ImGui::TextUnformatted(line);
  if (kind == kSetupConsolePlayStation) {
    const char *url = m->desc.disc_dump_tool_url;
    snprintf(line, sizeof line, "%s%s%s%s",
             t("NOTE: velmora games require a .cue + .bin dump of the disc, a .chd compressed "
               "dump, or an official re-release image (.car, e.g. from the Steam Special "
               "Edition). Note the number of tracks required by this project; multitrack discs "
               "are often Redump-formatted dumps. You can generate your own from the original "
               "disc with redumper"),
             has(url) ? " (" : "", has(url) ? url : "",
             t(has(url) ? "). You cannot convert a single-track .bin or .iso to multitrack."
                        : ". You cannot convert a single-track .bin or .iso to multitrack."));
    wrapped(th->text_dim, wrap, line);
    if (has(url)) link(th, t("Open redumper"), url, "setup_redumper");
  } else {
    wrapped(th->text_dim, wrap,
            t(kind == kSetupConsoleGba    ? "Select your verified Game Boy Advance ROM (.gba)."
              : kind == kSetupConsoleSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                          : "Select your game ROM file."));
  }
  // Being selected is not enough for the "OK" mark. A file whose size is unknown, or a disc whose
  // check did not pass, still shows as needed beside its path.
  bool needed = setup_game_file_needed(m);
  file_row(th, !needed, m->rom_selected ? m->rom_path : t("(none selected)"), true, 360, 220);
  char label[48];
  snprintf(label, sizeof label, t("Browse %s##setup"), noun);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button(label, ImVec2(128, 32), "setup_browse_game")) {
    char title[96];
    snprintf(title, sizeof title,
             t(kind == kSetupConsolePlayStation ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s"),
             noun);
    const LauncherSystemProfile *p = m->system_profile;
    // The host's own patterns win over those of the system profile, and when neither has any the
    // picker gets null and a count of 0. List, count and description are replaced together so the
    // description always belongs to the list in use.
    const char *const *patterns = nullptr;
    int count = 0;
    const char *desc = nullptr;
    if (m->desc.rom_patterns && m->desc.rom_pattern_count >= 1) {
      patterns = m->desc.rom_patterns, count = m->desc.rom_pattern_count,
      desc = m->desc.rom_pattern_desc;
    } else if (p && p->file_patterns && p->file_pattern_count > 0) {
      patterns = p->file_patterns, count = p->file_pattern_count, desc = p->picker_description;
    }
    request_rom_picker(m, title, patterns, count, desc, true);
  }
  ImGui::PopStyleVar();
  if (disc_profile(m)) draw_verdict_block(m, ImGui::GetContentRegionAvail().x);
  if (kind == kSetupConsolePlayStation && m->rom_selected) {
    // Only .bin and .img give a non-empty extension, so a .cue, .chd or .car shows no advice. The
    // advice does not block the choice.
    std::string ext = setup_track_image_extension(m->rom_path);
    if (!ext.empty()) {
      snprintf(line, sizeof line,
               t("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                 "multitrack discs are handled correctly."),
               ext.c_str());
      wrapped(th->warn, wrap, line);
    }
  }
}

void disc_set_block(LauncherModel *m, const LauncherTheme *th, int step) {
  int count = launcher_model_disc_count(m);
  char line[700];
  snprintf(line, sizeof line, t("%d. Disc images (%d)"), step, count);
  ImGui::TextUnformatted(line);
  int ready = launcher_model_discs_ready_count(m);
  snprintf(line, sizeof line, t("%d of %d located"), ready, count);
  ImGui::AlignTextToFramePadding();
  // The colour changes only when every disc is located. With three discs and one found, the line
  // reads "1 of 3 located" in the warning colour.
  colored(ready == count ? th->ok : th->warn, line);
  note_item("setup_discs_located");
  ImGui::SameLine();
  colored(th->text_dim, t("- all discs are required."));
  ImGui::SameLine();
  colored(th->text_dim, "(?)");
  if (ImGui::IsItemHovered()) {
    const char *url = m->desc.disc_dump_tool_url;
    snprintf(line, sizeof line, "%s%s%s%s%s",
             t("velmora games require a .cue + .bin dump of the disc, a .chd compressed dump, or "
               "an official re-release image (.car, e.g. from the Steam Special Edition).\n\nA "
               "single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps "
               "are the usual source; you can make your own from the original disc with "
               "redumper"),
             has(url) ? " (" : "", has(url) ? url : "", has(url) ? ")" : "",
             t(".\n\nAlways point Generate at the .cue when one exists."));
    launcher_imgui_tooltip_wrapped(ImGui::GetFontSize() * 32, "%s", line);
  }
  const ImGuiStyle &style = ImGui::GetStyle();
  // The child window has no scrollbar, so its height must hold every row. With a padding of 8, a
  // row height including spacing of 24 and three discs, it is 2 * 8 + 3 * 24 = 88.
  float h = 2 * style.WindowPadding.y + float(count) * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; i++) {
    // Each row's button has the same label, "Browse". The row index on the ID stack keeps their
    // IDs apart; without it ImGui would take them for one button.
    ImGui::PushID(i);
    float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    const char *label = launcher_model_disc_label(m, i);
    colored(th->text, label);
    ImGui::SameLine(x0 + 72);
    // Keeps 88 for the button and 12 as a gap before it. With 400 left after the label column, the
    // name is elided to 300.
    float room = ImGui::GetContentRegionAvail().x - 88 - 12;
    char shown[260];
    if (launcher_model_disc_ready(m, i)) {
      const char *path = launcher_model_disc_path(m, i);
      elide_left(path, room, shown, sizeof shown);
      colored(th->text, shown);
      tooltip_when_hovered(path);
    } else if (const char *name = launcher_model_disc_suggested_name(m, i); has(name)) {
      elide_left(name, room, shown, sizeof shown);
      colored(th->text_dim, shown);
      snprintf(line, sizeof line, t("Look for a file named:\n%s"), name);
      tooltip_when_hovered(line);
    } else {
      colored(th->text_dim, t("(not selected)"));
    }
    ImGui::SameLine();
    float left = ImGui::GetContentRegionAvail().x;
    // Moves the button to the right edge of the row. With 150 left the cursor advances by 62,
    // leaving exactly 88. When there is no room to spare the button stays directly after the text.
    if (left > 88) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left - 88);
    char item[32];
    snprintf(item, sizeof item, "setup_disc_browse%d", i);
    if (button(t("Browse"), ImVec2(88, 0), item)) {
      char title[96];
      snprintf(title, sizeof title, t("Select %s (.cue/.bin/.car/.chd)"), label);
      request_disc_slot_picker(m, i, title, kDiscPatterns, 6,
                               t("Disc image (.cue .bin .img .iso .car .chd)"), true);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search starts from discs already located, so it needs at least one of them and at least
  // one still missing.
  bool can_find = ready > 0 && ready < count;
  if (button(t("Find other discs"), ImVec2(150, 28), "setup_find_discs", can_find)) {
    // The result goes to job_detail, which draw_media_page shows below this block in the same
    // frame. The count and the button state were read before the search and catch up on the next
    // frame.
    int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      snprintf(m->job_detail, sizeof m->job_detail, t("Located %d more disc image(s)."), found);
    else
      snprintf(m->job_detail, sizeof m->job_detail, "%s",
               t("No sibling disc images found next to the one you picked -- browse for them."));
  }
  if (ready == 0)
    tooltip_when_hovered(t("Pick one disc first, then this looks for the rest."), true);
}

// The host's conversion or generation of the disc image; true when it
// started a job.
bool prepare_block(LauncherModel *m, const LauncherTheme *th, float wrap, int kind, int step) {
  vertical_gap(12);
  char line[192];
  if (has(m->desc.prepare_title))
    snprintf(line, 128, "%d. %s", step, m->desc.prepare_title);
  else
    snprintf(line, sizeof line,
             t(kind == kSetupConsolePlayStation ? "%d. Generate from disc"
                                                : "%d. Convert raw dump (optional)"),
             step);
  ImGui::TextUnformatted(line);
  wrapped(th->text_dim, wrap,
          has(m->desc.prepare_note)
              ? m->desc.prepare_note
              : t(kind == kSetupConsolePlayStation
                      ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                        ".bin/.car) with the local SDK, then verifies digests against the game "
                        "identity. Always point Generate at the .cue when one exists."
                      : "If your disc image is a raw dump that this game cannot boot directly, "
                        "convert it here. Output is written next to the game."));
  // The first match decides: the host's own label, then the rebuild label when a rebuild job
  // follows the disc, then the PlayStation label, then the conversion label.
  const char *label = has(m->desc.prepare_button_label) ? m->desc.prepare_button_label
                      : m->desc.rebuild_after_disc && m->desc.rebuild_job
                          ? t("Generate & rebuild\xE2\x80\xA6")
                      : kind == kSetupConsolePlayStation ? t("Prepare disc\xE2\x80\xA6")
                                                         : t("Convert raw dump\xE2\x80\xA6");
  char id[160];
  // ImGui hides everything from ## on but includes it in the ID, so a host label equal to some
  // other button's label on this page does not collide with it.
  snprintf(id, sizeof id, "%s##setup_prepare", label);
  if (m->desc.prepare_uses_selection) {
    // The selected file is used directly, so it must have a path and a known size. "--" is the
    // same mark that setup_game_file_needed reads as no usable file.
    bool ready = m->rom_selected && m->rom_path[0] && strcmp(m->rom_size_text, "--") != 0;
    if (button(id, ImVec2(240, 32), "setup_prepare", ready)) {
      // Copied first so that the argument does not point into the model's own rom_path while the
      // call is changing the model.
      char path[512];
      safe_copy(path, sizeof path, m->rom_path);
      launcher_model_start_prepare_disc(m, path);
    }
    if (!ready) {
      snprintf(line, sizeof line, t("Select a verified %s first"), t(noun_of(m)));
      tooltip_when_hovered(line, true);
    }
  } else if (button(id, ImVec2(240, 32), "setup_prepare")) {
    bool psx = kind == kSetupConsolePlayStation;
    PickRequest r;
    r.kind = 0;
    r.title = t(psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert");
    if (psx)
      r.patterns = {"*.cue", "*.bin", "*.car"};
    else
      r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
    r.description = t(psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump");
    r.embedded = true;
    // The job starts only from this callback, so a cancelled pick, which arrives as null, starts
    // nothing.
    r.on_pick = [m](const char *path) {
      if (path) launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(r));
  }
  // Reports the job itself rather than the button press, so a start that was refused keeps the
  // page on screen.
  return m->job_running != 0;
}

PageEnd draw_media_page(LauncherModel *m, const LauncherTheme *th, float wrap) {
  int kind = setup_console_kind(m->platform_name);
  bool bios = m->desc.uses_bios != 0;
  bool confirm_only = launcher_model_setup_media_confirm_only(m);
  bool regen = launcher_model_setup_needs_bios_regen(m);
  // The host may supply the preparation with or without progress reporting; either one is enough
  // to offer the block.
  bool hooks = m->desc.prepare_disc || m->desc.prepare_disc_progress;
  // With a BIOS the page counts BIOS 1, media 2 and preparation 3; without one, media is 1 and
  // preparation 2.
  int media_step = bios ? 2 : 1, prep_step = bios ? 3 : 2;
  media_heading(m, th, wrap, kind, bios, confirm_only, regen);
  // This is the opposite of the condition under which prepare_block is drawn below. When the BIOS
  // needs a rebuild, exactly one of the two offers it, never both.
  bool rebuild_row = regen && (confirm_only || !hooks);
  if (bios) bios_block(m, th, wrap, kind);
  if (launcher_model_disc_count(m) < 2)
    game_file_block(m, th, wrap, kind, media_step);
  else
    disc_set_block(m, th, media_step);
  if (!confirm_only && hooks && prepare_block(m, th, wrap, kind, prep_step))
    return PageEnd::kHandOver;
  if (m->job_detail[0]) {
    vertical_gap(8);
    wrapped(th->ok, wrap, m->job_detail);
  }
  if (m->status_text[0]) {
    vertical_gap(6);
    wrapped(th->warn, wrap, m->status_text);
  }
  vertical_gap(14);
  // Records whether the Back button has started a row, because SameLine before the first button
  // would pull the row up beside the text above it.
  bool after_back = false;
  if (m->desc.offers_toolchain) {
    if (button(t("Back##setup"), ImVec2(100, 34), "setup_back")) {
      // Going back also forgets a skipped update, so the build tools page can offer it again. Both
      // pages show the same two message fields, which are cleared so that one page's messages do
      // not appear on the other.
      m->setup_step = 0;
      m->toolchain_update_skipped = 0;
      m->status_text[0] = 0;
      m->job_detail[0] = 0;
    }
    after_back = true;
  }
  if (rebuild_row) {
    if (after_back) ImGui::SameLine();
    // A null blocker means the rebuild can start. Otherwise it is the text that explains, on
    // hover, why the button is disabled.
    const char *blocker = launcher_model_setup_bios_regen_blocker(m);
    const char *label = launcher_model_bios_prepare_available(m)
                            ? launcher_model_bios_prepare_button(m)
                            : t("Generate & rebuild");
    char id[160];
    snprintf(id, sizeof id, "%s##setup_regen", label);
    if (button(id, ImVec2(220, 34), "setup_regen", !blocker))
      launcher_model_setup_start_bios_regen(m);
    if (blocker) tooltip_when_hovered(blocker, true);
    ImGui::SameLine();
    if (button(t("Use OpenBIOS##setup_row"), ImVec2(130, 34), "setup_row_openbios"))
      launcher_model_request_bios_path(m, "");
    tooltip_when_hovered(t("Play now with the bundled OpenBIOS (no rebuild)."));
    ImGui::SameLine();
    // Returning here leaves out the finish button while this row is shown. The ways on are the
    // rebuild, OpenBIOS, Back where it is drawn, and Quit.
    return PageEnd::kQuitSameLine;
  }
  if (m->desc.setup_needs_build) {
    // Setup ends by itself once the preparation it waits for succeeded,
    // unless the launcher is already restarting into a rebuilt program.
    if (launcher_model_can_finish_setup(m) && m->exit_code != 3) {
      launcher_model_finish_setup(m);
      ImGui::CloseCurrentPopup();
    }
    return PageEnd::kQuitOwnLine;
  }
  if (after_back) ImGui::SameLine();
  char label[64];
  if (confirm_only)
    snprintf(label, sizeof label, t(bios ? "Confirm BIOS and %s" : "Confirm %s"), t(noun_of(m)));
  else
    snprintf(label, sizeof label, "%s", t("Continue to launcher"));
  char id[96];
  snprintf(id, sizeof id, "%s##setup_finish", label);
  bool can = launcher_model_can_finish_setup(m);
  if (button(id, ImVec2(220, 34), "setup_finish", can)) {
    launcher_model_finish_setup(m);
    ImGui::CloseCurrentPopup();
  }
  if (!can) {
    // The reason is worked out separately from the check that disabled the button. If no reason is
    // found the string is empty and no tooltip appears.
    std::string why = setup_finish_refusal(m);
    tooltip_when_hovered(why.c_str(), true);
  }
  ImGui::SameLine();
  return PageEnd::kQuitSameLine;
}

// A confirmation that the launcher's own modals show (they open on the
// same level as the wizard and would replace it): the wizard waits.
bool other_modal_up(const LauncherModel *m) {
  // An embedded picker is left out on purpose: it is drawn inside the wizard, so waiting for it
  // would hide the very window that shows it.
  return m->bios_confirm_open || m->bios_play_prompt_open || m->confirm_playback_optimize ||
         m->confirm_movie_timing || (g_picker.open && !g_picker.embedded);
}

}  // namespace

// ---- Rules ----

bool setup_plat_contains_ci(const char *text, const char *needle) {
  // Null or empty text matches nothing, while an empty needle matches any other text. Each start
  // position is tried in turn: for "snes" in "My SNES" the match begins at index 3 and i reaches
  // 4, the needle's length.
  if (!has(text) || !needle) return false;
  size_t n = strlen(needle);
  for (const char *p = text; *p; p++) {
    size_t i = 0;
    while (i < n && p[i] && fold(p[i]) == fold(needle[i])) i++;
    if (i == n) return true;
  }
  return n == 0;
}

// The first match wins, in the order PlayStation, Game Boy Advance, Super Nintendo. The name may
// hold other words around the match. A null name, or one such as "Game Boy Color" that contains
// none of the words, gives the general kind.
int setup_console_kind(const char *name) {
  for (const char *n : {"PLAYSTATION", "PSX", "PS1"})
    if (setup_plat_contains_ci(name, n)) return kSetupConsolePlayStation;
  for (const char *n : {"GAME BOY ADVANCE", "GBA"})
    if (setup_plat_contains_ci(name, n)) return kSetupConsoleGba;
  for (const char *n : {"SUPER NINTENDO", "SNES"})
    if (setup_plat_contains_ci(name, n)) return kSetupConsoleSnes;
  return kSetupConsoleOther;
}

// The comparison is case sensitive and uses the English wording, so it must be given the status
// before translation. "WARNING" counts only at the start, the other two phrases anywhere.
bool setup_status_is_warning(const char *status) {
  if (!status) return false;
  return !strncmp(status, "WARNING", 7) || strstr(status, "Do not close") ||
         strstr(status, "DO NOT");
}

std::string setup_status_fit(const char *status, float box_h, const SetupMeasure &measure_h) {
  if (!status) status = "";
  size_t len = strlen(status);
  // Works on at most 259 bytes, cut at a character boundary, which also bounds the number of
  // prefixes to search.
  std::string text(status, utf8_cut(status, len, 259));
  if (measure_h(text.c_str()) <= box_h) return text;
  // Measures the prefix with the ellipsis attached, because the ellipsis itself can push the text
  // onto another line.
  auto fits = [&](size_t n) { return measure_h((text.substr(0, n) + kEllipsis).c_str()) <= box_h; };
  // The prefixes that end on a character boundary, searched by their index,
  // so a cut inside a character never hides a longer prefix that fits.
  std::vector<size_t> ends = {0};
  // Collects each byte position where a character starts. The full length is not added, since the
  // whole text has just been found too tall.
  for (size_t n = 1; n < text.size(); n++)
    if ((u8(text[n]) & 0xC0) != 0x80) ends.push_back(n);
  // Finds the last prefix that fits, relying on the height not shrinking as text grows. With five
  // candidates of which indices 0 to 2 fit, mid is 2 and fits, then 3 and does not, leaving 2.
  // Index 0 is never measured, so if nothing fits the result is the ellipsis alone.
  size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    // Rounds up. With lo 0 and hi 1, rounding down would test 0 again and leave lo where it was,
    // so the loop would not end.
    size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(ends[mid]))
      lo = mid;
    else
      hi = mid - 1;
  }
  return text.substr(0, ends[lo]) + kEllipsis;
}

const char *setup_progress_heading(const LauncherModel *m) {
  if (!m) return "Setup";
  if (m->job_title[0]) return m->job_title;
  return has(m->desc.prepare_button_label) ? m->desc.prepare_button_label : "Setup";
}

const char *setup_progress_status(const LauncherModel *m) {
  return m && m->job_detail[0] ? m->job_detail : "Working\xE2\x80\xA6";
}

float setup_progress_fraction(const LauncherModel *m) {
  if (!m) return 0;
  // A negative job_fraction means there is no measured share to show, so the bar follows job_pulse
  // instead.
  return m->job_fraction >= 0 ? m->job_fraction : m->job_pulse;
}

std::string setup_track_image_extension(const char *path) {
  if (!has(path)) return "";
  const char *dot = strrchr(path, '.');
  // A slash after the last dot means the dot belongs to a folder name, so the file has no
  // extension. "discs/track01.bin" gives ".bin", while "discs.v2/track01" gives an empty string.
  if (!dot || strchr(dot, '/')) return "";
  return lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img") ? dot : "";
}

bool setup_game_file_needed(const LauncherModel *m) {
  // The disc status is looked at only for disc systems. There 0 and 3 leave the file marked as
  // needed, and other values let it through.
  return !m->rom_selected || !strcmp(m->rom_size_text, "--") ||
         (disc_profile(m) && (m->disc_status == 0 || m->disc_status == 3));
}

std::string setup_finish_refusal(const LauncherModel *m) {
  char out[160];
  if (!m) return "";
  // The reasons are tested in order and the first one found is returned, so a missing file is
  // reported before any trouble with the BIOS or the disc. An empty string means no reason was
  // found.
  if (!m->rom_selected || !m->rom_path[0]) {
    snprintf(out, sizeof out, t("Select a %s first"), t(noun_of(m)));
    return out;
  }
  if (m->job_running) return t("Wait for the current job to finish");
  // Tested before bios_ok because it can name the step that resolves it, where the check below
  // only says that the BIOS was not accepted.
  if (m->desc.uses_bios && m->bios_needs_rebuild)
    return t(launcher_model_bios_prepare_available(m)
                 ? "Prepare this BIOS first, or switch to OpenBIOS"
                 : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  if (m->desc.uses_bios && !m->bios_ok) return t("BIOS check required");
  // The track layout holds setup back only for hosts that offer netplay, and only on disc systems.
  if (m->desc.offers_netplay && disc_profile(m) && !m->disc_tracks_ok)
    return t("Disc mount / track layout not accepted");
  return "";
}

// ---- Screens ----

bool setup_wizard_active(const LauncherModel *m) {
  // A running job keeps this true even when the setup page is closed, so its progress modal is
  // still drawn.
  return m && m->desc.setup_mode && (m->setup_open || m->job_running);
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *th) {
  if (!m || !th) return;
  open_modal_in_turn(kProgressPopup, true);
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(kProgressPopup, nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings)) {
    float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    colored(th->accent, t(setup_progress_heading(m)));
    note_item("setup_progress_heading");
    char line[400];
    snprintf(line, sizeof line,
             t("Please wait \xE2\x80\x94 %s is working. Do not close this window."), title_of(m));
    wrapped(th->text_dim, wrap, line);
    note_item("setup_progress_note");
    vertical_gap(14);
    const char *status = setup_progress_status(m);
    float avail = ImGui::GetContentRegionAvail().x;
    // Room for two lines of text and one spare pixel: with a line height of 16, the box is 33
    // high.
    float box = 2 * ImGui::GetTextLineHeight() + 1;
    // The translated text is what gets measured, at the width it will be wrapped to, so the fit
    // matches what is drawn.
    std::string shown = setup_status_fit(t(status), box, [avail](const char *s) {
      return ImGui::CalcTextSize(s, nullptr, false, avail).y;
    });
    float top = ImGui::GetCursorPosY();
    wrapped(setup_status_is_warning(status) ? th->warn : th->accent, wrap, shown.c_str());
    note_item("setup_progress_status");
    // Places the bar at a fixed distance from the top of the status, whatever its length. With a
    // box of 33 it sits 41 below, and does not jump when the status changes between one line and
    // two.
    ImGui::SetCursorPosY(top + box + 8);
    // A width of -FLT_MIN stretches the bar to the right edge, and the empty overlay text keeps
    // ImGui from printing its own percentage.
    ImGui::ProgressBar(setup_progress_fraction(m), ImVec2(-FLT_MIN, 14), "");
    note_item("setup_progress_bar");
    if (m->status_text[0]) {
      vertical_gap(8);
      wrapped(th->warn, wrap, m->status_text);
    }
    ImGui::EndPopup();
  }
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *th) {
  if (!m || !th || !m->desc.setup_mode) return;
  if (!setup_wizard_active(m)) {
    close_popup(kWizardPopup);
    close_popup(kProgressPopup);
    return;
  }
  // Polled before job_running is tested, so a job that has just ended gives way to the wizard in
  // this frame instead of the next.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, th);
    return;
  }
  close_popup(kProgressPopup);
  // A job that ran outside setup ends without bringing the wizard back; the
  // wizard steps aside for the launcher's confirmations, and otherwise opens
  // in its turn.
  const bool asked = m->setup_open && !other_modal_up(m);
  // Called with false as well, so that the wizard's place is given up when it is not wanted and
  // not merely left undrawn.
  modal_in_turn(kWizardPopup, asked);
  if (!asked) return;
  bool browsing = g_picker.open && g_picker.embedded;
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0), ImGuiCond_Always);
  // Limits the auto-sized height to 92 percent of the work area: on a work area 1000 high, the
  // window stops growing at 920.
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(520, 0), ImVec2(FLT_MAX, ImGui::GetMainViewport()->WorkSize.y * 0.92f));
  if (!ImGui::BeginPopupModal(kWizardPopup, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  // The browser takes the place of the page in the same window. The next frame after it closes
  // draws the page again from the model.
  if (browsing) {
    draw_builtin_rom_picker_contents(m, false);
    ImGui::EndPopup();
    return;
  }
  // The step counts only when the host offers a toolchain. Without that offer the media page comes
  // up even while setup_step is still 0.
  PageEnd end = m->desc.offers_toolchain && m->setup_step == 0 ? draw_toolchain_page(m, th, wrap)
                                                               : draw_media_page(m, th, wrap);
  if (end == PageEnd::kHandOver) {
    // CloseCurrentPopup works only between Begin and End, so it comes first. The progress modal is
    // begun after EndPopup so that it is not nested in the wizard, and in the same frame so that
    // no frame passes without a modal.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    draw_setup_progress_modal(m, th);
    return;
  }
  // Only records the exit code; the popup must still be ended below in this frame.
  if (button(t("Quit##setup"), ImVec2(100, 34), "setup_quit")) m->exit_code = 2;
  ImGui::EndPopup();
}
