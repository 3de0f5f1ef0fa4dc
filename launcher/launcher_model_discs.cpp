// Disc sets (one file per disc, sibling discs found beside the first), disc
// identification through the host, SBI companion files, and the firmware
// image with its verification and the pending change while a rebuild runs.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

// Shown both when no disc is there to match against and when the host offers no SBI resolver.
constexpr const char *kSbiRefusal =
    "Select a supported disc first, then select its matching SBI file.";
constexpr const char *kNeedsRebuildText =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or "
    "Use OpenBIOS).";

// Every per-disc accessor goes through this test, so a null model, an index outside 0 to
// disc_count - 1 or a missing disc_set table yields the accessor's neutral value instead of an
// array access.
bool valid_disc(const LauncherModel *m, int i) {
  return m && i >= 0 && i < m->desc.disc_count && m->desc.disc_set;
}

void pending_rollback(LauncherModel *m);

// Fills a check record through the host; 0 without either callback.
int check_with_host(LauncherModel *m, const char *path, VezodoLauncherCBiosCheck *rec, bool *had) {
  // The record is zeroed first, so callers can read its fields and text even when no callback
  // fills it. The had flag separates "nobody could check" from "the check failed", since both
  // return 0.
  memset(rec, 0, sizeof *rec);
  *had = true;
  // verify_bios takes precedence because it also receives the selected disc's path, or an empty
  // string when none is selected; check_bios sees the image alone.
  if (m->desc.verify_bios)
    return m->desc.verify_bios(m->desc.verify_bios_user, path, m->rom_selected ? m->rom_path : "",
                               rec);
  if (m->desc.check_bios) return m->desc.check_bios(path, rec);
  *had = false;
  return 0;
}

// Makes an image the setting at once and drops any pending change, so a later rollback finds
// nothing to restore.
void store_bios(LauncherModel *m, const char *candidate) {
  // Copied before the two buffers below are cleared, so candidate may point into either of them.
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
  m->bios_candidate_path[0] = 0;
  m->bios_change_pending = 0;
  m->bios_previous_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

void pending_rollback(LauncherModel *m) {
  // The flag decides, not the stored path: an empty bios_previous_path is a legitimate value to
  // restore and means that no image file was set.
  if (!m->bios_change_pending) return;
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous_path);
  m->bios_change_pending = 0;
  m->bios_previous_path[0] = 0;
  m->bios_candidate_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Picks the first way forward the host offers: preparing the image alone, then the toolchain
// check, then preparing the disc, and last the setup screen. A pending change stays pending when a
// job is started, because the job slot settles it; the routes that start no job roll it back,
// except when setup reopens for a missing toolchain.
void run_rebuild_chain(LauncherModel *m) {
  if (m->job_running) return;
  // Without setup mode nothing can be rebuilt here, so a change accepted just before is undone at
  // once.
  if (!m->desc.setup_mode) {
    pending_rollback(m);
    m->setup_reopen = 0;
    return;
  }
  // Setup and both prompts close before any job starts; setup_reopen is what remembers that setup
  // should come back.
  m->setup_open = 0;
  m->bios_confirm_open = 0;
  m->bios_play_prompt_open = 0;
  // This route needs neither toolchain nor disc, so it comes before both checks. An empty path
  // leaves nothing to prepare and falls through.
  if (m->desc.bios_prepare && m->settings.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (m->desc.offers_toolchain) {
    // The host is asked again because the toolchain may have been installed since toolchain_ready
    // was last set.
    if (m->desc.toolchain_installed && m->desc.toolchain_installed()) m->toolchain_ready = 1;
    if (!m->toolchain_ready) {
      // Setup returns at step 0 with the change still pending, so the chain can be run again for
      // the same image once the toolchain is there.
      if (m->setup_reopen || m->desc.setup_needs_build) {
        m->setup_open = 1;
        m->setup_step = 0;
        m->setup_reopen = 0;
      } else if (!m->setup_open) {
        pending_rollback(m);
      }
      return;
    }
  }
  // Either form of the disc callback is enough; the disc is the one selected as the ROM.
  if (m->rom_selected && (m->desc.prepare_disc || m->desc.prepare_disc_progress)) {
    lm_persist_setup_sidecars(m);
    launcher_model_start_prepare_disc(m, m->rom_path);
    return;
  }
  bool was_open = m->setup_open;
  // No job could be started, so the previous image comes back before setup opens at step 1.
  pending_rollback(m);
  if (m->setup_reopen || m->desc.setup_needs_build) {
    m->setup_open = 1;
    m->setup_step = 1;
    m->setup_reopen = 0;
  } else if (!was_open) {
    m->setup_open = 1;
    m->setup_step = 1;
  }
}

}  // namespace

// Exposed to the job slot, which commits or rolls back a pending change when
// the job it started ends; with no change pending there is nothing to commit
// (and no sidecar to write).
void lm_bios_pending_commit(LauncherModel *m) {
  if (!m->bios_change_pending) return;
  // The new path already sits in settings.bios_path, so committing only forgets the way back.
  m->bios_change_pending = 0;
  m->bios_previous_path[0] = 0;
  m->bios_candidate_path[0] = 0;
  lm_persist_setup_sidecars(m);
}

void lm_bios_pending_rollback(LauncherModel *m) {
  pending_rollback(m);
}

// ---- Disc set ----

int launcher_model_disc_count(const LauncherModel *m) {
  return m ? m->desc.disc_count : 0;
}

// Returns an index that is valid for a non-empty set, or -1 without one. With three discs, a
// stored 7 gives 2 and a stored -1 gives 0.
int launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || m->desc.disc_count <= 0) return -1;
  int s = m->disc_selected;
  return s < 0 ? 0 : s >= m->desc.disc_count ? m->desc.disc_count - 1 : s;
}

int launcher_model_disc_number(const LauncherModel *m, int i) {
  if (!valid_disc(m, i)) return 0;
  int n = m->desc.disc_set[i].number;
  // A set entry without a positive number is numbered by position, so index 1 becomes disc 2. 0 is
  // left to mean an invalid index.
  return n > 0 ? n : i + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int i) {
  if (!valid_disc(m, i)) return "";
  const char *label = m->desc.disc_set[i].label;
  if (label && *label) return label;
  // Each disc has its own text buffer, so the label returned for one disc is not overwritten by
  // asking for another.
  snprintf(m->disc_label_text[i], sizeof m->disc_label_text[i], "Disc %d",
           launcher_model_disc_number(m, i));
  return m->disc_label_text[i];
}

// A path chosen at run time wins over the host's default; clearing it brings the default back. The
// result is never null, which lets callers test the first character directly.
const char *launcher_model_disc_path(const LauncherModel *m, int i) {
  if (!valid_disc(m, i)) return "";
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  const char *def = m->desc.disc_set[i].default_path;
  return def ? def : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
  if (!valid_disc(m, i) || !m->desc.disc_set[i].default_path) return "";
  return lm_basename(m->desc.disc_set[i].default_path);
}

bool launcher_model_disc_ready(const LauncherModel *m, int i) {
  if (!valid_disc(m, i)) return false;
  return lm_file_readable(launcher_model_disc_path(m, i));
}

// Probes the files on each call instead of caching, so the count follows files that appear or
// vanish.
int launcher_model_discs_ready_count(const LauncherModel *m) {
  int n = 0;
  for (int i = 0; m && i < m->desc.disc_count; i++) n += launcher_model_disc_ready(m, i);
  return n;
}

void launcher_model_select_disc(LauncherModel *m, int i) {
  // Choosing the current disc again does nothing, so its image is not loaded a second time.
  if (!valid_disc(m, i) || i == m->disc_selected) return;
  // The index is set before the ROM, because lm_disc_after_select reads disc_selected and, for a
  // path matching no disc, writes into that entry.
  m->disc_selected = i;
  launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path) {
  if (!valid_disc(m, i)) return;
  if (!path) path = "";
  size_t len = strlen(path);
  // The length test keeps path + len - 4 inside the string: ".sbi" itself has length 4 and passes,
  // anything shorter is treated as an ordinary path.
  if (len > 3 && !strcasecmp(path + len - 4, ".sbi")) {
    // An SBI file is not stored as a disc. The resolver receives this disc's current path together
    // with the SBI file and answers with the path to store.
    const char *disc = launcher_model_disc_path(m, i);
    if (!*disc || !m->desc.resolve_sbi) {
      safe_copy(m->status_text, sizeof m->status_text, kSbiRefusal);
      return;
    }
    // Old text is cleared so that whatever stands here after a failure came from the resolver. The
    // disc path is unchanged in that case.
    m->status_text[0] = 0;
    char out[512] = "";
    if (!m->desc.resolve_sbi(disc, path, out, sizeof out, m->status_text, sizeof m->status_text))
      return;
    // Ends the buffer even if the host filled it completely.
    out[sizeof out - 1] = 0;
    safe_copy(m->disc_paths[i], sizeof m->disc_paths[i], out);
  } else {
    if (!lm_set_path(m, m->disc_paths[i], path)) return;
  }
  // Only the selected disc is loaded as the ROM; for other discs the path is just remembered. The
  // path is read back through the accessor so that an emptied entry yields its default.
  if (i == m->disc_selected) launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

// Takes the first readable disc as anchor and derives the other paths by swapping the disc number
// in its path. Four spellings are tried in order: "disc 1", "disc1", "cd 1" and "cd1". Only a name
// that exists as a readable file is accepted, and discs already readable keep their path.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
  if (!m || m->desc.disc_count < 2) return 0;
  int anchor = -1;
  for (int i = 0; i < m->desc.disc_count && anchor < 0; i++)
    if (lm_file_readable(launcher_model_disc_path(m, i))) anchor = i;
  if (anchor < 0) return 0;
  // Whole, however long: a try built from a cut anchor would name another
  // file (tries over 511 characters are dropped below).
  const std::string anchor_text = launcher_model_disc_path(m, anchor);
  const char *anchor_path = anchor_text.c_str();
  int anchor_number = launcher_model_disc_number(m, anchor);
  char anchor_digits[16];
  snprintf(anchor_digits, sizeof anchor_digits, "%d", anchor_number);
  size_t digits_len = strlen(anchor_digits);
  int filled = 0;
  for (int t = 0; t < m->desc.disc_count; t++) {
    if (t == anchor) continue;
    int number = launcher_model_disc_number(m, t);
    // With equal numbers the swap would reproduce the anchor's own path.
    if (number == anchor_number) continue;
    if (lm_file_readable(launcher_model_disc_path(m, t))) continue;
    char target_digits[16];
    snprintf(target_digits, sizeof target_digits, "%d", number);
    static const char *const kWords[] = {"disc", "cd"};
    static const char *const kSeps[] = {" ", ""};
    bool done = false;
    for (const char *word : kWords) {
      for (const char *sep : kSeps) {
        if (done) break;
        size_t wl = strlen(word), sl = strlen(sep);
        char out[512];
        size_t o = 0;
        int replaced = 0;
        bool overflow = false;
        // Every match in the path is replaced, folders included. For anchor 1 and target 2,
        // "/g/Disc 1/Game (Disc 1).cue" becomes "/g/Disc 2/Game (Disc 2).cue".
        for (size_t p = 0; anchor_path[p];) {
          // The tests must stay in this order: each one succeeds only if the text before it is
          // present, so the next never looks past the terminator. The digit test at the end keeps
          // anchor 1 from matching inside "Disc 12".
          bool match = strncasecmp(anchor_path + p, word, wl) == 0 &&
                       strncmp(anchor_path + p + wl, sep, sl) == 0 &&
                       strncmp(anchor_path + p + wl + sl, anchor_digits, digits_len) == 0 &&
                       !isdigit((unsigned char)anchor_path[p + wl + sl + digits_len]);
          if (match) {
            // The word and separator are copied from the anchor, not from the tables, so the path
            // keeps its own upper and lower case.
            size_t keep = wl + sl, nd = strlen(target_digits);
            // Using >= reserves one byte for the terminator written after the loop.
            if (o + keep + nd >= sizeof out) {
              overflow = true;
              break;
            }
            memcpy(out + o, anchor_path + p, keep);
            memcpy(out + o + keep, target_digits, nd);
            o += keep + nd;
            p += keep + digits_len;
            replaced++;
          } else {
            if (o + 1 >= sizeof out) {
              overflow = true;
              break;
            }
            out[o++] = anchor_path[p++];
          }
        }
        // Without a replacement the text is just the anchor again, which is readable and would
        // assign the same file to two discs.
        if (overflow || !replaced) continue;
        out[o] = 0;
        if (lm_file_readable(out)) {
          // Going through the setter means a filled disc that is currently selected also becomes
          // the ROM.
          launcher_model_set_disc_path(m, t, out);
          filled++;
          done = true;
        }
      }
    }
  }
  return filled;
}

bool lm_handle_sbi_select(LauncherModel *m, const char *path) {
  if (!m->rom_selected || !m->desc.resolve_sbi) {
    safe_copy(m->status_text, sizeof m->status_text, kSbiRefusal);
    return false;
  }
  // A resolver that answers with an SBI file sends its answer through here
  // again; an SBI file already tried in this chain ends it, as a refusal
  // would (it would otherwise recurse until the stack ran out).
  static std::vector<std::string> s_tried;
  // For example, a.sbi resolves to b.sbi, which resolves to a.sbi again: the third entry finds
  // a.sbi in the list and stops.
  for (const std::string &tried : s_tried)
    if (tried == path) return false;
  s_tried.push_back(path);
  char out[512] = "";
  const bool resolved = m->desc.resolve_sbi(m->rom_path, path, out, sizeof out, m->status_text,
                                            sizeof m->status_text) != 0;
  out[sizeof out - 1] = 0;
  if (resolved) launcher_model_set_rom(m, out);
  // Each level removes its own entry after the nested call has returned, so the list is empty
  // again when the outermost call ends and the same file can be selected later.
  s_tried.pop_back();
  return resolved;
}

// Brings the disc set and the identification fields in line with the current ROM. The set is
// matched first, then all old identification is wiped, and only a selected ROM on a disc profile
// gets new values.
void lm_disc_after_select(LauncherModel *m) {
  if (m->desc.disc_count > 0) {
    if (m->disc_selected < 0 || m->disc_selected >= m->desc.disc_count) m->disc_selected = 0;
    if (m->rom_path[0]) {
      char stem[128];
      lm_path_stem(m->rom_path, stem);
      int match = -1;
      for (int i = 0; i < m->desc.disc_count && match < 0; i++) {
        const char *p = launcher_model_disc_path(m, i);
        if (!*p) continue;
        char other[128];
        lm_path_stem(p, other);
        // An equal stem is enough, so the image is recognised even where its full path differs.
        // Empty stems are excluded, since two of them would compare equal. The first match wins.
        if (!strcmp(p, m->rom_path) || (stem[0] && other[0] && !strcmp(stem, other))) match = i;
      }
      if (match >= 0)
        m->disc_selected = match;
      else if (m->rom_selected)
        safe_copy(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
    }
    m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
  } else {
    m->disc_selected = -1;
  }
  // Cleared ahead of the profile test, so profiles without discs do not keep these texts from an
  // earlier selection.
  m->media_id[0] = m->netplay_disc_text[0] = 0;
  if (!lm_is_disc_profile(m)) return;
  m->disc_serial[0] = m->disc_region[0] = m->disc_identity[0] = m->disc_message[0] = 0;
  m->disc_header_ok = m->disc_status = m->disc_track_count = m->disc_tracks_ok = 0;
  m->disc_sbi_state = 0;
  if (!m->rom_selected) return;
  VezodoLauncherCDiscIdentity id = {};
  if (m->desc.identify_media && m->desc.identify_media(m->rom_path, &id)) {
    // The host's fields are copied by fixed width and ended here, so they need no terminator of
    // their own.
    memcpy(m->disc_serial, id.serial, 15);
    m->disc_serial[15] = 0;
    memcpy(m->disc_region, id.region, 7);
    m->disc_region[7] = 0;
    m->disc_header_ok = id.header_ok;
    m->disc_status = id.status;
    m->disc_track_count = id.track_count;
    m->disc_tracks_ok = id.tracks_ok;
    memcpy(m->disc_identity, id.identity, 64);
    m->disc_identity[64] = 0;
    memcpy(m->disc_message, id.message, 159);
    m->disc_message[159] = 0;
    m->disc_sbi_state = id.sbi_state;
    // Only a real identification sets media_id; on the placeholder route below it stays empty.
    safe_copy(m->media_id, sizeof m->media_id, m->disc_serial);
    if (m->desc.offers_netplay && !launcher_model_netplay_disc_ok(m))
      safe_copy(m->netplay_disc_text, sizeof m->netplay_disc_text, m->disc_message);
    // The host took the game over: the launcher closes without launching
    // and without handing its settings back.
    if (id.handed_off) {
      m->media_handed_off = 1;
      m->leave_without_handback = 1;
      m->exit_code = 2;
    }
    return;
  }
  // No identification: a placeholder serial, so the rest of the model can
  // treat the selected disc as present.
  safe_copy(m->disc_serial, sizeof m->disc_serial, "SLUS-00000");
  safe_copy(m->disc_region, sizeof m->disc_region, m->region_label[0] ? m->region_label : "NTSC-U");
  m->disc_header_ok = 1;
  // launcher_model_bios_blocks_play and the regeneration blocker turn away statuses 0 and 3, so 1
  // lets the unidentified disc pass both.
  m->disc_status = 1;
}

// ---- Firmware image ----

void launcher_model_refresh_bios_status(LauncherModel *m) {
  if (!m) return;
  m->bios_ok = m->bios_warning = m->bios_needs_rebuild = m->bios_built_in = 0;
  m->bios_status_text[0] = 0;
  m->bios_unusable_notice = 0;
  if (!m->desc.uses_bios) {
    m->bios_ok = 1;
    return;
  }
  const char *path = m->settings.bios_path;
  VezodoLauncherCBiosCheck rec;
  bool had = false;
  int r = check_with_host(m, path, &rec, &had);
  // With no host check to ask, the verdict rests on the file alone: an empty path is fine, a
  // readable file is accepted, and anything else is reported as not found.
  if (!had) {
    if (!path[0]) {
      m->bios_ok = 1;
      safe_copy(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
    } else if (lm_file_readable(path)) {
      m->bios_ok = 1;
    } else {
      safe_copy(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
    }
    return;
  }
  if (!r) {
    safe_copy(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
    return;
  }
  rec.text[sizeof rec.text - 1] = 0;
  m->bios_built_in = rec.built_in != 0;
  // An image compiled into the build counts as good even if the file itself is not reported
  // usable.
  m->bios_ok = rec.usable || rec.built_in;
  m->bios_warning = rec.warning != 0;
  // An empty path names no image to compile in, so a rebuild flag from the host is ignored for it.
  m->bios_needs_rebuild = path[0] ? rec.needs_rebuild != 0 : 0;
  if (rec.text[0]) safe_copy(m->bios_status_text, sizeof m->bios_status_text, rec.text);
  // The default text appears only if the host gave none and does not require a particular BIOS by
  // name.
  if (!path[0] && !rec.text[0] && m->bios_ok &&
      !(m->desc.required_bios_name && *m->desc.required_bios_name))
    safe_copy(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
}

// Stores the path without asking the host first; the check only follows in the status refresh. Use
// launcher_model_request_bios_path when the user should confirm a rebuild.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m || lm_path_refused(m, path, sizeof m->settings.bios_path)) return;
  store_bios(m, path);
}

// Checks a chosen image before it replaces the current one. It is stored at once, refused with a
// notice, held for confirmation, or, while setup is open, put in place as a pending change. A null
// or empty path asks for running without an image file.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char candidate[sizeof m->settings.bios_path] = "";
  if (lm_path_refused(m, path, sizeof candidate)) return;
  if (path && *path) {
    char full[PATH_MAX];
    // The resolved absolute path is used only if both it and the input fit in 259 characters;
    // otherwise, or if resolving fails, the path is kept as given.
    if (strlen(path) <= 259 && realpath(path, full) && strlen(full) <= 259)
      safe_copy(candidate, sizeof candidate, full);
    else
      safe_copy(candidate, sizeof candidate, path);
  }
  if (lps_streq_ci(candidate, m->settings.bios_path)) return;
  if (!candidate[0] && !m->settings.bios_path[0]) return;
  VezodoLauncherCBiosCheck rec;
  bool had = false;
  int r = check_with_host(m, candidate, &rec, &had);
  rec.text[sizeof rec.text - 1] = 0;
  // Stored directly when there is no host check, when the image is being removed, or when the
  // check finds it usable without a rebuild.
  if (!had || !candidate[0] || (r && rec.usable && !rec.needs_rebuild)) {
    store_bios(m, candidate);
    return;
  }
  const char *text = rec.text[0] ? rec.text : nullptr;
  // A failed check is handled like a needed rebuild, so the user is still offered the choice, with
  // the failure as the text.
  bool needs_rebuild = !r || rec.needs_rebuild;
  if (!r) text = "BIOS verification failed.";
  // The check succeeded but found the image unusable, and a rebuild would not help; the current
  // setting stays.
  if (!needs_rebuild) {
    safe_copy(m->bios_status_text, sizeof m->bios_status_text,
              text ? text : "That file is not a usable BIOS.");
    m->bios_unusable_notice = 1;
    return;
  }
  safe_copy(m->bios_candidate_path, sizeof m->bios_candidate_path, candidate);
  const char *status = text ? text : kNeedsRebuildText;
  safe_copy(m->bios_status_text, sizeof m->bios_status_text, status);
  // Outside setup the image only waits in bios_candidate_path until the prompt is accepted or
  // cancelled; the setting is not touched yet.
  if (!m->setup_open) {
    m->bios_confirm_open = 1;
    return;
  }
  // The previous path is saved for the first pending change only. Going from A to B and then to C
  // still rolls back to A, not to the unbuilt B.
  if (!m->bios_change_pending)
    safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
  m->bios_change_pending = 1;
  launcher_model_refresh_bios_status(m);
  // The refresh cleared the text, so the reason found above is put back if the new check gave
  // none.
  if (!m->bios_status_text[0]) safe_copy(m->bios_status_text, sizeof m->bios_status_text, status);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m) return;
  m->bios_confirm_open = 0;
  m->bios_candidate_path[0] = 0;
  if (m->setup_reopen) {
    m->setup_reopen = 0;
    m->setup_open = 1;
  }
  // The text still described the rejected candidate; the refresh makes it describe the stored
  // image again.
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || m->job_running) return;
  m->bios_confirm_open = 0;
  // The old path must be saved before the candidate overwrites it, and the pending flag set before
  // the chain runs, because the chain may roll back immediately.
  safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_candidate_path);
  m->bios_change_pending = 1;
  launcher_model_refresh_bios_status(m);
  run_rebuild_chain(m);
}

bool launcher_model_bios_applies(const LauncherModel *m) {
  return m && m->desc.uses_bios && !m->bios_built_in;
}

bool launcher_model_bios_missing(const LauncherModel *m) {
  return m && m->desc.uses_bios && !m->bios_built_in && !m->bios_ok;
}

bool launcher_model_bios_blocks_play(const LauncherModel *m) {
  if (!m || !m->desc.uses_bios || m->job_running || !m->rom_selected ||
      !strcmp(m->rom_size_text, "--"))
    return false;
  if (lm_is_disc_profile(m) && (m->disc_status == 0 || m->disc_status == 3)) return false;
  // Running without an image file does not hold up play.
  if (!m->settings.bios_path[0]) return false;
  // Where the host requires a BIOS by name, only a needed rebuild blocks here; otherwise an image
  // that is not usable blocks as well.
  if (m->desc.required_bios_name && *m->desc.required_bios_name) return m->bios_needs_rebuild;
  return m->bios_needs_rebuild || !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // An empty request skips confirmation and rebuild, so the image is dropped immediately.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // The image is already the stored setting here, so unless a change is pending, a chain that
  // cannot start a job has nothing to undo.
  run_rebuild_chain(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
  return m && m->desc.setup_mode && m->desc.uses_bios && m->settings.bios_path[0] &&
         m->bios_needs_rebuild;
}

bool launcher_model_bios_prepare_available(const LauncherModel *m) {
  return m && m->desc.setup_mode && m->desc.bios_prepare;
}

const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
  return m && m->desc.bios_prepare_title && *m->desc.bios_prepare_title ? m->desc.bios_prepare_title
                                                                        : "Prepare this BIOS";
}

const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
  return m && m->desc.bios_prepare_note && *m->desc.bios_prepare_note
             ? m->desc.bios_prepare_note
             : "This BIOS is not part of the build yet. Preparing it compiles a backend from your "
               "own image on this machine, once; no disc or rebuild is needed. Or switch back to "
               "OpenBIOS to play now.";
}

const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
  return m && m->desc.bios_prepare_button && *m->desc.bios_prepare_button
             ? m->desc.bios_prepare_button
             : "Prepare BIOS";
}

// Returns the first obstacle as text for the user, or null. Null also means that no regeneration
// is needed, so launcher_model_can_start_bios_regen tests that separately.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // Preparing the image alone needs no disc, so none of the disc conditions below apply.
  if (m->desc.bios_prepare) return nullptr;
  if (!m->desc.prepare_disc && !m->desc.prepare_disc_progress)
    return "Generate is unavailable (project/SDK not found)";
  if (!m->rom_selected || !m->rom_path[0] || !strcmp(m->rom_size_text, "--"))
    return "Select a disc image first";
  // A set must be complete: with two of three discs readable, generation stays blocked.
  if (m->desc.disc_count > 1 && launcher_model_discs_ready_count(m) < m->desc.disc_count)
    return "Locate every disc of the set first";
  if (lm_is_disc_profile(m) && (m->disc_status == 0 || m->disc_status == 3))
    return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Must be set before the chain runs, since the chain closes setup and would otherwise lose the
  // fact that it was open.
  if (m->setup_open) m->setup_reopen = 1;
  run_rebuild_chain(m);
}
