// The Settings view's operations: views, restoring defaults, and one small
// family (cycle, set, toggle, label) per setting, each gated by the host's
// offer.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

// The lower bound is tested first. Callers that pass count - 1 as hi first make sure the count is
// positive, because an empty list would turn index 0 into -1.
int clampi(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The next entry of a host list of n entries.
int next_in_list(int value, int n) {
  // A stale value is pulled into range before the step, so with n = 3 a stored 7 becomes 2 and
  // wraps to 0, while -5 becomes 0 and moves to 1. n must be positive, or the remainder divides by
  // zero.
  if (value < 0) value = 0;
  if (value > n - 1) value = n - 1;
  return (value + 1) % n;
}

// Views that count as netplay for the activity report. 3 and 7 are Netplay and Lobby in
// launcher_view_name; 8 and 9 have no name there.
bool netplay_view(int v) {
  return v == 3 || v == 7 || v == 8 || v == 9;
}

// Tests the pointer alone, so an id list with a count of zero still selects id mode. Code that
// indexes or divides by renderer_count has to check the count itself.
bool has_ids(const LauncherModel *m) {
  return m->desc.renderer_ids != nullptr;
}

// Unlike has_ids this also requires a positive count, so callers may use renderer_count - 1 and
// the remainder directly.
bool has_labels(const LauncherModel *m) {
  return m->desc.renderer_labels && m->desc.renderer_count > 0;
}

// Says nothing about the count; the functions below test internal_resolution_count separately
// before they read an entry.
bool ir_lists(const LauncherModel *m) {
  return m->desc.offers_internal_resolution && m->desc.internal_resolution_labels &&
         m->desc.internal_resolution_ids;
}

}  // namespace

// Replaces any value outside the fixed choices, e.g. a depth of 120 becomes 50 and an interval of
// 10 becomes 15. The same choices are spelled out in the rewind cycle and label functions, so a
// new one has to be added in all of them.
void lm_normalise_rewind(VezodoLauncherCSettings *s) {
  int d = s->RewindDepth;
  if (d != 50 && d != 100 && d != 150 && d != 200) s->RewindDepth = 50;
  int i = s->RewindInterval;
  if (i != 1 && i != 4 && i != 8 && i != 12 && i != 15 && i != 30) s->RewindInterval = 15;
}

// ---- Views ----

void launcher_model_set_view(LauncherModel *m, int view) {
  // Views 8 and 9 are accepted although launcher_view_name has names only up to 7.
  if (!m || view < 0 || view > 9) return;
  // The flag makes the report fire once per netplay session: going from 3 to 7 stays silent. Only
  // view 0 ends the session, so a detour through Settings neither reports an end nor a second
  // start.
  if (netplay_view(view) && m->desc.offers_netplay && m->desc.netplay &&
      !m->netplay_activity_reported) {
    // Set before the host is called, so a callback that switches views itself does not trigger a
    // second report. m->view still holds the old view at that moment.
    m->netplay_activity_reported = 1;
    if (m->desc.netplay_activity) m->desc.netplay_activity(1, view);
  } else if (view == 0 && m->netplay_activity_reported) {
    m->netplay_activity_reported = 0;
    if (m->desc.netplay_activity) m->desc.netplay_activity(0, 0);
  }
  // Has to run before m->view is overwritten, since it compares the view being left with the one
  // being entered.
  if (m->view == 3 && view != 3) m->np_lobby_browser = 0;
  m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player) {
  if (!m) return;
  m->view = 2;
  // An out-of-range player opens the nearest valid page: 9 becomes 7 and -1 becomes 0.
  m->config_player = clampi(player, 0, 7);
}

const char *launcher_view_name(int index) {
  static const char *const kNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                        "Mods",      "Assist Tools", "Credits",    "Lobby"};
  return index >= 0 && index < 8 ? kNames[index] : "?";
}

// ---- Restore defaults ----

bool launcher_model_can_restore_defaults(const LauncherModel *m) {
  return m && m->has_defaults;
}

// Only raises the confirmation flag. The settings stay untouched until
// launcher_model_restore_defaults runs, and launcher_model_cancel_restore_defaults lowers the flag
// again.
void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (m && m->has_defaults) m->restore_defaults_confirm = 1;
}

// Does not look at restore_defaults_confirm, so waiting for the user's answer is up to the caller.
void launcher_model_restore_defaults(LauncherModel *m) {
  if (!m || !m->has_defaults) return;
  // The whole settings struct is replaced. The defaults are then corrected in the copy, because
  // they may hold rewind or run-ahead values outside the choices; m->defaults itself is not
  // changed.
  m->settings = m->defaults;
  lm_normalise_rewind(&m->settings);
  m->settings.RunAhead = clampi(m->settings.RunAhead, 0, 4);
  m->restore_defaults_confirm = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
  if (m) m->restore_defaults_confirm = 0;
}

// ---- Window and picture ----

void launcher_model_cycle_scale(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.WindowScale;
  // Runs 1 to 6 and back to 1; a negative value or one above 6 also restarts at 1.
  m->settings.WindowScale = (v >= 0 && v <= 5) ? v + 1 : 1;
}

void launcher_model_set_scale(LauncherModel *m, int scale) {
  if (m) m->settings.WindowScale = clampi(scale, 1, 6);
}

// The text lives in a static buffer that the next call overwrites, so a caller that keeps it must
// copy it. The other labels formatted with snprintf work the same way.
const char *launcher_model_scale_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.WindowScale : 1;
  snprintf(buf, sizeof buf, "%dx", v <= 0 ? 1 : v);
  return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel *m) {
  if (!m) return;
  // Clamping first keeps a bad stored value from producing a negative or skipped mode: 7 counts as
  // 2 and wraps to 0.
  m->settings.Fullscreen = (clampi(m->settings.Fullscreen, 0, 2) + 1) % 3;
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode) {
  if (m) m->settings.Fullscreen = clampi(mode, 0, 2);
}

// Any non-zero mode counts as on, so Exclusive goes to Off. Turning it on gives Borderless; mode 2
// is reached only through cycle or set.
void launcher_model_toggle_fullscreen(LauncherModel *m) {
  if (m) m->settings.Fullscreen = m->settings.Fullscreen == 0 ? 1 : 0;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  static const char *const kLabels[3] = {"Off", "Borderless", "Exclusive"};
  return kLabels[m ? clampi(m->settings.Fullscreen, 0, 2) : 0];
}

void launcher_model_toggle_filter(LauncherModel *m) {
  if (!m) return;
  m->settings.LinearFiltering = !m->settings.LinearFiltering;
  // Linear and sharp scaling exclude each other, and the label would keep showing "Sharp
  // fractional" if the sharp flag stayed set.
  if (m->settings.LinearFiltering && m->desc.offers_scaling_filter) m->settings.sharp_scaling = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m || !m->desc.offers_scaling_filter) return;
  VezodoLauncherCSettings &s = m->settings;
  // The order is Nearest, Linear, Sharp, Nearest. Sharp is tested first because the label also
  // gives it priority; if both flags are set, this step clears both.
  if (s.sharp_scaling) {
    s.sharp_scaling = 0;
    s.LinearFiltering = 0;
  } else if (s.LinearFiltering) {
    s.LinearFiltering = 0;
    s.sharp_scaling = 1;
  } else {
    s.LinearFiltering = 1;
  }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (!m) return "Nearest";
  if (m->settings.sharp_scaling) return "Sharp fractional";
  return m->settings.LinearFiltering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m && m->desc.offers_affine_filter) m->settings.affine_filter = !m->settings.affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel *m) {
  if (m && m->desc.offers_frame_blend) m->settings.FrameBlend = !m->settings.FrameBlend;
}

void launcher_model_set_run_ahead(LauncherModel *m, int frames) {
  if (m && m->desc.offers_run_ahead) m->settings.RunAhead = clampi(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m && m->desc.widescreen_offered) m->settings.widescreen = !m->settings.widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m && m->desc.offers_adaptive_view) m->settings.adaptive_view = !m->settings.adaptive_view;
}

namespace {

// The next offered built-in aspect after a (0 always, 1 16:9, 2 21:9); 3 when
// none follows.
int next_builtin_aspect(const LauncherModel *m, int a) {
  // With only 21:9 offered, a = 0 skips 1 and returns 2. With a = 2 the loop does not run and the
  // result is 3, which callers treat as the end of the list.
  for (int n = a + 1; n <= 2; n++)
    if (launcher_model_aspect_offered(m, n)) return n;
  return 3;
}

const char *builtin_aspect_label(int a) {
  static const char *const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
  return kLabels[clampi(a, 0, 2)];
}

}  // namespace

// Steps through one of three sequences, chosen by what the host supplies: its own aspect list, the
// built-in aspects from aspect_flags, or plain native and widescreen. Where offered, Adaptive is
// the last stop. launcher_model_view_mode_label picks its text in the same order, so the two must
// change together.
void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m) return;
  VezodoLauncherCSettings &s = m->settings;
  bool adaptive_offered = m->desc.offers_adaptive_view;
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    // Leaving Adaptive restarts at the first aspect. DisplayAspect still holds the last entry from
    // before Adaptive was turned on, hence the reset.
    if (s.adaptive_view && adaptive_offered) {
      s.adaptive_view = 0;
      s.DisplayAspect = 0;
      return;
    }
    int next = s.DisplayAspect + 1;
    // With three aspects, 2 steps to 3, which is past the end: Adaptive turns on if offered,
    // otherwise the choice wraps to 0. A stored value below -1 is handled as past the end too.
    if (next < 0 || next >= m->desc.aspect_count) {
      if (adaptive_offered)
        s.adaptive_view = 1;
      else
        s.DisplayAspect = 0;
    } else {
      s.DisplayAspect = next;
    }
    return;
  }
  if (m->desc.aspect_flags) {
    if (s.adaptive_view && adaptive_offered) {
      s.adaptive_view = 0;
      s.DisplayAspect = 0;
      return;
    }
    int next = next_builtin_aspect(m, clampi(s.DisplayAspect, 0, 2));
    if (next > 2) {
      if (adaptive_offered)
        s.adaptive_view = 1;
      else
        s.DisplayAspect = 0;
    } else {
      s.DisplayAspect = next;
    }
    return;
  }
  // Neither a list nor flags: the sequence is Native, 16:9, Adaptive, using the widescreen and
  // adaptive_view switches instead of DisplayAspect.
  if (s.adaptive_view) {
    if (adaptive_offered) {
      s.adaptive_view = 0;
      s.widescreen = 0;
    } else {
      // The stored adaptive flag has no effect on the label when the host does not offer it, so
      // the step flips widescreen as if the flag were clear.
      s.widescreen = m->desc.widescreen_offered ? !s.widescreen : 0;
    }
    return;
  }
  // Without a widescreen offer Native goes straight to Adaptive; without either offer the setting
  // stays at Native.
  if (!s.widescreen && m->desc.widescreen_offered) {
    s.widescreen = 1;
  } else if (adaptive_offered) {
    s.widescreen = 0;
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  if (!m) return "Native";
  // The offer is checked along with the flag, so an adaptive setting saved under another host
  // setup does not hide the aspect text.
  if (m->desc.offers_adaptive_view && m->settings.adaptive_view) return "Adaptive";
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    const char *e =
        m->desc.aspect_list[clampi(m->settings.DisplayAspect, 0, m->desc.aspect_count - 1)];
    return e ? e : "";
  }
  if (m->desc.aspect_flags) return builtin_aspect_label(m->settings.DisplayAspect);
  return m->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
  if (!m || !m->desc.display_layouts || m->desc.display_layout_count <= 0) return;
  m->settings.display_layout =
      next_in_list(m->settings.display_layout, m->desc.display_layout_count);
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m || !m->desc.display_layouts || m->desc.display_layout_count <= 0) return "Default";
  const char *e =
      m->desc
          .display_layouts[clampi(m->settings.display_layout, 0, m->desc.display_layout_count - 1)];
  return e ? e : "";
}

void launcher_model_ws_cells_delta(LauncherModel *m, int delta) {
  if (!m || !m->system_profile || !m->system_profile->has_ws_cells) return;
  // 0 stands for the default of 8, so a delta of 1 from 0 stores 9. The clamp starts at 1, which
  // means this function never writes the 0 back.
  int v = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = clampi(v + delta, 1, 16);
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char buf[24];
  if (!m) return "";
  int v = m->settings.ws_cells == 0 ? 8 : clampi(m->settings.ws_cells, 1, 16);
  snprintf(buf, sizeof buf, "%d cells", v);
  return buf;
}

void launcher_model_cycle_aspect(LauncherModel *m) {
  if (!m) return;
  // While an offered adaptive view is active in either fullscreen mode, the aspect stays as it is;
  // in a window it can still be cycled.
  if (m->desc.offers_adaptive_view && m->settings.adaptive_view && m->settings.Fullscreen != 0)
    return;
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    // Unlike launcher_model_cycle_view_mode, this wraps straight to the first aspect and never
    // touches adaptive_view.
    m->settings.DisplayAspect = next_in_list(m->settings.DisplayAspect, m->desc.aspect_count);
  } else if (m->desc.aspect_flags) {
    int next = next_builtin_aspect(m, clampi(m->settings.DisplayAspect, 0, 2));
    m->settings.DisplayAspect = next > 2 ? 0 : next;
  }
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
  if (!m) return "";
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    const char *e =
        m->desc.aspect_list[clampi(m->settings.DisplayAspect, 0, m->desc.aspect_count - 1)];
    return e ? e : "";
  }
  return builtin_aspect_label(m->settings.DisplayAspect);
}

// Index 0 needs no flag. Bit value 2 offers index 1 and bit value 4 offers index 2, so
// aspect_flags of 4 gives 4:3 and 21:9 without 16:9.
bool launcher_model_aspect_offered(const LauncherModel *m, int index) {
  if (!m) return false;
  if (index == 0) return true;
  if (index == 1) return m->desc.aspect_flags & 2;
  if (index == 2) return m->desc.aspect_flags & 4;
  return false;
}

// ---- Sound ----

void launcher_model_cycle_freq(LauncherModel *m) {
  if (!m) return;
  int &f = m->settings.AudioFreq;
  // The order is 32000, 44100, 48000, 32040 and back to 32000; an unlisted rate restarts at 32000.
  f = f == 32000 ? 44100 : f == 44100 ? 48000 : f == 48000 ? 32040 : 32000;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
  static char buf[24];
  snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.AudioFreq : 0);
  return buf;
}

void launcher_model_volume_delta(LauncherModel *m, int delta) {
  if (m) m->settings.Volume = clampi(m->settings.Volume + delta, 0, 100);
}

void launcher_model_cycle_window_size(LauncherModel *m) {
  if (!m) return;
  int &w = m->settings.window_width;
  // An unset width of 0 moves to 1280, the step after 960, because the label shows it as 960.
  w = w == 960 ? 1280 : w == 1280 ? 1600 : w == 1600 ? 1920 : w == 1920 ? 960 : 1280;
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char buf[32];
  if (!m) return "";
  int w = m->settings.window_width <= 0 ? 960 : m->settings.window_width;
  int a = m->settings.DisplayAspect;
  // The height follows from the width and aspect: 1280 gives 960 at 4:3, 720 at 16:9 and 548 at
  // 21:9. Multiplying before dividing matters, since 1280 / 21 * 9 would lose more to rounding and
  // give 540. Every aspect index of 2 or more is computed as 21:9.
  int h = a == 1 ? w * 9 / 16 : a >= 2 ? w * 9 / 21 : w * 3 / 4;
  snprintf(buf, sizeof buf, "%d \u00d7 %d", w, h);
  return buf;
}

// ---- Renderer ----

bool launcher_model_renderer_offered(const LauncherModel *m) {
  if (!m || !m->desc.renderer_offered) return false;
  // An empty id list leaves nothing to choose. Without ids there are always the two fallback
  // renderers, so no count is needed.
  return !has_ids(m) || m->desc.renderer_count > 0;
}

int launcher_model_renderer_count(const LauncherModel *m) {
  if (!m) return 0;
  if (has_ids(m)) return m->desc.renderer_count < 0 ? 0 : m->desc.renderer_count;
  // Labels with no positive count fail has_labels, so launcher_model_renderer_label_at falls back
  // to its pair of names; the count of 2 matches that.
  if (m->desc.renderer_labels) return m->desc.renderer_count > 0 ? m->desc.renderer_count : 2;
  return 2;
}

// Looks for a name in the order host ids, host labels, system profile names, built-in names. The
// first two reject an index outside the list with an empty string; the last two read any non-zero
// index as the second renderer.
const char *launcher_model_renderer_label_at(const LauncherModel *m, int index) {
  if (!m) return "";
  if (has_ids(m)) {
    if (index < 0 || index >= m->desc.renderer_count) return "";
    const char *label = m->desc.renderer_labels ? m->desc.renderer_labels[index] : nullptr;
    // A missing or blank label falls back to the id, so an entry with an id still shows some text.
    if (label && *label) return label;
    return m->desc.renderer_ids[index] ? m->desc.renderer_ids[index] : "";
  }
  if (has_labels(m)) {
    if (index < 0 || index >= m->desc.renderer_count) return "";
    return m->desc.renderer_labels[index] ? m->desc.renderer_labels[index] : "";
  }
  const char *const *names = m->system_profile ? m->system_profile->renderer_names : nullptr;
  if (names) return index == 0 ? names[0] : names[1];
  return index == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
  if (!m) return "";
  int index = m->settings.renderer_index;
  // Only label mode clamps. In id mode a stray index gives an empty label instead of naming a
  // renderer that is not selected.
  if (!has_ids(m) && has_labels(m)) index = clampi(index, 0, m->desc.renderer_count - 1);
  return launcher_model_renderer_label_at(m, index);
}

const char *launcher_model_renderer_note(const LauncherModel *m) {
  return m ? m->desc.renderer_note : nullptr;
}

const char *launcher_model_renderer_id(const LauncherModel *m) {
  return m ? m->settings.Renderer : "";
}

// Keeps renderer_index and the Renderer text in step: with ids both are written, without ids the
// text is cleared so that no earlier id remains beside the new index.
void launcher_model_set_renderer(LauncherModel *m, int index) {
  if (!m || !m->desc.renderer_offered) return;
  VezodoLauncherCSettings &s = m->settings;
  if (has_ids(m)) {
    if (m->desc.renderer_count <= 0) return;
    index =
        index < 0 ? 0 : (index > m->desc.renderer_count - 1 ? m->desc.renderer_count - 1 : index);
    s.renderer_index = index;
    safe_copy(s.Renderer, sizeof s.Renderer, m->desc.renderer_ids[index]);
    return;
  }
  if (has_labels(m))
    index =
        index < 0 ? 0 : (index > m->desc.renderer_count - 1 ? m->desc.renderer_count - 1 : index);
  else
    index = clampi(index, 0, 1);
  s.renderer_index = index;
  s.Renderer[0] = 0;
}

void launcher_model_toggle_renderer(LauncherModel *m) {
  if (!m) return;
  VezodoLauncherCSettings &s = m->settings;
  if (has_ids(m)) {
    if (m->desc.renderer_count <= 0) return;
    s.renderer_index = (s.renderer_index + 1) % m->desc.renderer_count;
    int i = s.renderer_index;
    // The remainder keeps the sign in C++, so a stored index of -4 with two entries becomes -1.
    // The range check keeps that from reading before the list.
    safe_copy(s.Renderer, sizeof s.Renderer,
              (i >= 0 && i < m->desc.renderer_count && m->desc.renderer_ids[i])
                  ? m->desc.renderer_ids[i]
                  : "");
    return;
  }
  if (has_labels(m))
    s.renderer_index = (s.renderer_index + 1) % m->desc.renderer_count;
  else
    s.renderer_index = s.renderer_index == 0 ? 1 : 0;
}

// An id that is not in the list leaves the current renderer as it was.
void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
  if (!m || !m->desc.renderer_offered || !has_ids(m) || !id || !*id) return;
  for (int i = 0; i < m->desc.renderer_count; i++) {
    if (m->desc.renderer_ids[i] && !strcmp(m->desc.renderer_ids[i], id)) {
      m->settings.renderer_index = i > m->desc.renderer_count - 1 ? m->desc.renderer_count - 1 : i;
      safe_copy(m->settings.Renderer, sizeof m->settings.Renderer, m->desc.renderer_ids[i]);
      return;
    }
  }
}

// Brings stored renderer settings in line with what the host offers now. With ids the text decides
// and the index is looked up from it, so a choice survives a reordered list; without ids only the
// index counts.
void launcher_model_apply_renderer_settings(LauncherModel *m) {
  if (!m || !m->desc.renderer_offered) return;
  VezodoLauncherCSettings &s = m->settings;
  if (has_ids(m)) {
    if (m->desc.renderer_count <= 0) {
      s.renderer_index = 0;
      s.Renderer[0] = 0;
      return;
    }
    if (s.Renderer[0])
      for (int i = 0; i < m->desc.renderer_count; i++)
        if (m->desc.renderer_ids[i] && !strcmp(m->desc.renderer_ids[i], s.Renderer)) {
          s.renderer_index = i;
          safe_copy(s.Renderer, sizeof s.Renderer, m->desc.renderer_ids[i]);
          return;
        }
    // No stored id, or one the host no longer lists: the first entry becomes the choice.
    s.renderer_index = 0;
    safe_copy(s.Renderer, sizeof s.Renderer, m->desc.renderer_ids[0]);
    return;
  }
  if (has_labels(m)) {
    if (s.renderer_index >= 0 && s.renderer_index < m->desc.renderer_count) return;
    s.renderer_index = 0;
    // An index outside the list prefers the first label containing "OpenGL". With "Software",
    // "OpenGL" and a stored 7 the result is 1; without such a label it stays 0.
    for (int i = 0; i < m->desc.renderer_count; i++)
      if (m->desc.renderer_labels[i] && strstr(m->desc.renderer_labels[i], "OpenGL")) {
        s.renderer_index = i;
        break;
      }
    return;
  }
  s.renderer_index = s.renderer_index != 0 ? 1 : 0;
}

// ---- Vertical sync ----

void launcher_model_set_vsync(LauncherModel *m, int mode) {
  // 1 is On, 2 is Off and 3 is Adaptive, as in the label. Other values are ignored, not clamped.
  if (m && m->desc.offers_vsync && mode >= 1 && mode <= 3) m->settings.VSync = mode;
}

void launcher_model_cycle_vsync(LauncherModel *m) {
  if (!m || !m->desc.offers_vsync) return;
  int v = m->settings.VSync;
  // An unknown value is labelled On, so it steps to Off just as 1 does.
  m->settings.VSync = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel *m) {
  // Everything except 2 counts as on, so Adaptive goes to Off, and the next toggle gives plain On,
  // not Adaptive.
  if (m && m->desc.offers_vsync) m->settings.VSync = m->settings.VSync == 2 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
  if (!m) return "On";
  return m->settings.VSync == 2 ? "Off" : m->settings.VSync == 3 ? "Adaptive" : "On";
}

// Asks the mod provider for each feature and returns the first enabled one that forces vertical
// sync off, or null if there is none. The result points into a static buffer that a later call may
// overwrite.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m) {
  static char buf[128];
  if (!m || !m->desc.mod_provider) return nullptr;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p->feature_count || !p->feature_get) return nullptr;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature row;
    // Clears the row for every feature, so a field the provider does not fill reads as zero or
    // empty, not as the previous feature's value.
    memset(&row, 0, sizeof row);
    if (!p->feature_get(p->user_data, i, &row)) continue;
    // The provider fills these arrays, so the last byte is forced to zero before they are read as
    // strings.
    row.name[sizeof row.name - 1] = row.id[sizeof row.id - 1] = 0;
    if (row.enabled && row.forces_vsync_off) {
      safe_copy(buf, sizeof buf, row.name[0] ? row.name : row.id);
      return buf;
    }
  }
  return nullptr;
}

// ---- Internal resolution, anti-aliasing, filters ----

void launcher_model_cycle_supersampling(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.supersampling;
  // Runs 1, 2, 3, 4 and back to 1. Zero or less is shown as 1x and therefore steps to 2.
  m->settings.supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.supersampling : 1;
  if (v <= 1) return "1x";
  snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
  return buf;
}

bool launcher_model_render_pipeline_offered(const LauncherModel *m) {
  // Depends on the selected renderer as well as on the host, so the answer can change whenever
  // renderer_index does.
  return m && m->desc.offers_render_pipeline && m->settings.renderer_index == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_pipeline[0] != 0;
}

bool launcher_model_internal_resolution_offered(const LauncherModel *m) {
  return m && ir_lists(m) && m->desc.internal_resolution_count > 0;
}

int launcher_model_internal_resolution_count(const LauncherModel *m) {
  if (!m || !ir_lists(m)) return 0;
  return m->desc.internal_resolution_count < 0 ? 0 : m->desc.internal_resolution_count;
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
  return m && ir_lists(m) ? m->desc.internal_resolution_note : nullptr;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int index) {
  if (!m || !ir_lists(m) || index < 0 || index >= m->desc.internal_resolution_count) return "";
  const char *label = m->desc.internal_resolution_labels[index];
  return label ? label : "";
}

// The setting stores the host's id value, not a position, so the index is searched for each time.
// -1 means the stored id is not listed or there are no lists.
int launcher_model_internal_resolution_index(const LauncherModel *m) {
  if (!m || !ir_lists(m)) return -1;
  for (int i = 0; i < m->desc.internal_resolution_count; i++)
    if (m->desc.internal_resolution_ids[i] == m->settings.internal_resolution) return i;
  return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
  int i = launcher_model_internal_resolution_index(m);
  return i < 0 ? "" : launcher_model_internal_resolution_label_at(m, i);
}

void launcher_model_set_internal_resolution(LauncherModel *m, int index) {
  // A bad index is ignored, unlike launcher_model_set_renderer, which moves it to the nearest
  // entry.
  if (!m || !ir_lists(m) || index < 0 || index >= m->desc.internal_resolution_count) return;
  m->settings.internal_resolution = m->desc.internal_resolution_ids[index];
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
  if (!m || !ir_lists(m) || m->desc.internal_resolution_count <= 0) return;
  // Replaces only an id the host does not list. The count was checked above, so entry 0 exists.
  if (launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_resolution = m->desc.internal_resolution_ids[0];
}

void launcher_model_cycle_aa(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.antialiasing;
  // Runs 0, 2, 4, 8 and back to 0. Any other value is labelled "On" and steps to Off.
  m->settings.antialiasing = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

const char *launcher_model_aa_label(const LauncherModel *m) {
  int v = m ? m->settings.antialiasing : 0;
  return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

namespace {

// Finds the first match, so the host's values must be distinct: with 0, 1, 0, 2 the toggle would
// alternate between 0 and 1 and never reach 2. Callers check that the list exists.
int texture_filter_position(const LauncherModel *m, int value) {
  for (int i = 0; i < m->desc.texture_filter_count; i++)
    if (m->desc.texture_filters[i] == value) return i;
  return -1;
}

}  // namespace

// Returns the corrected value without storing it. Without a host list any non-zero value becomes
// 1; with one, an unlisted value becomes the first entry.
int launcher_model_normalize_texture_filter(const LauncherModel *m, int value) {
  if (!m || !m->desc.texture_filters || m->desc.texture_filter_count <= 0) return value ? 1 : 0;
  return texture_filter_position(m, value) >= 0 ? value : m->desc.texture_filters[0];
}

int launcher_model_toggle_texture_filter(LauncherModel *m) {
  if (!m) return 0;
  int &v = m->settings.texture_filter;
  if (m->desc.texture_filters && m->desc.texture_filter_count > 0) {
    int pos = texture_filter_position(m, v);
    v = pos < 0 ? m->desc.texture_filters[0]
                : m->desc.texture_filters[(pos + 1) % m->desc.texture_filter_count];
  } else {
    v = v == 0 ? 1 : 0;
  }
  return v;
}

const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  if (!m) return "";
  if (m->desc.texture_filter_labels && m->desc.texture_filter_count > 0) {
    // Without values no stored value is listed: the first label stands.
    int pos = m->desc.texture_filters ? texture_filter_position(m, m->settings.texture_filter) : -1;
    // Labels and values are parallel arrays: the position found among the values selects the
    // label.
    const char *label = m->desc.texture_filter_labels[pos < 0 ? 0 : pos];
    return label ? label : "";
  }
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  if (!m || !m->desc.offers_fmv_filter) return;
  int v = m->settings.fmv_filter;
  // Values 1 to 3 step up and 4 wraps to 1. Anything else also goes to 1, since the label shows it
  // as Bicubic, the last choice.
  m->settings.fmv_filter = (v >= 1 && v <= 3) ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  int v = m ? m->settings.fmv_filter : 4;
  return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m || !m->desc.offers_shader) return;
  VezodoLauncherCSettings &s = m->settings;
  if (!lm_set_path(m, s.Shader, path)) return;
  // A non-empty shader path also selects output method 2 and renderer 1. The Renderer text has to
  // follow the index, because launcher_model_apply_renderer_settings trusts the text when ids
  // exist.
  if (s.Shader[0]) {
    s.OutputMethod = 2;
    s.renderer_index = 1;
    safe_copy(s.Renderer, sizeof s.Renderer,
              (m->desc.renderer_ids && m->desc.renderer_count > 1) ? m->desc.renderer_ids[1] : "");
  }
}

// Clears only the path; the output method and renderer chosen by launcher_model_set_shader_path
// stay in place.
void launcher_model_clear_shader_path(LauncherModel *m) {
  if (m && m->desc.offers_shader) m->settings.Shader[0] = 0;
}

namespace {

const char *const kBuiltinScreens[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// Returns the profile's list, or the built-in four if that is missing or empty. The count written
// is at least 1, so callers can use n - 1 and the remainder without a check.
const char *const *screen_list(const LauncherModel *m, int *count) {
  const LauncherSystemProfile *p = m->system_profile;
  if (p && p->screen_kinds && p->screen_kind_count > 0) {
    *count = p->screen_kind_count;
    return p->screen_kinds;
  }
  *count = 4;
  return kBuiltinScreens;
}

}  // namespace

void launcher_model_cycle_screen_kind(LauncherModel *m) {
  if (!m) return;
  int n;
  screen_list(m, &n);
  m->settings.screen_kind = next_in_list(m->settings.screen_kind, n);
}

void launcher_model_set_screen_kind(LauncherModel *m, int index) {
  if (!m || !m->desc.offers_screen_kind) return;
  int n;
  screen_list(m, &n);
  m->settings.screen_kind = clampi(index, 0, n - 1);
}

int launcher_model_screen_kind_count(const LauncherModel *m) {
  if (!m) return 0;
  int n;
  screen_list(m, &n);
  return n;
}

const char *launcher_model_screen_kind_name(const LauncherModel *m, int index) {
  if (!m) return "";
  int n;
  const char *const *list = screen_list(m, &n);
  // The index is clamped, so a stored value beyond a shorter list shows the last name instead of
  // nothing.
  const char *name = list[clampi(index, 0, n - 1)];
  return name ? name : "";
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  return m ? launcher_model_screen_kind_name(m, m->settings.screen_kind) : "";
}

void launcher_model_toggle_scanlines(LauncherModel *m) {
  if (!m || !m->desc.offers_scanlines) return;
  m->settings.scanlines = !m->settings.scanlines;
  // Turning scanlines on with a strength of 0 would leave them at no strength, so 50 is stored. A
  // strength already set is kept.
  if (m->settings.scanlines && m->settings.scanline_strength == 0)
    m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct) {
  if (m && m->desc.offers_scanlines) m->settings.scanline_strength = clampi(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m) {
  if (!m) return 50;
  int v = m->settings.scanline_strength;
  // An out-of-range strength reads as 50 and is not clamped: 150 gives 50, not 100.
  return v >= 1 && v <= 100 ? v : 50;
}

int launcher_model_toggle_frame_interp(LauncherModel *m) {
  if (!m) return 0;
  m->settings.frame_interp = !m->settings.frame_interp;
  return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
  if (!m) return;
  int &v = m->settings.interp_fps;
  // 0 means the display's refresh rate and comes after 240. An unlisted rate such as 60 moves to
  // 90.
  v = v == 0     ? 90
      : v == 90  ? 120
      : v == 120 ? 144
      : v == 144 ? 165
      : v == 165 ? 240
      : v == 240 ? 0
                 : 90;
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char buf[24];
  int v = m ? m->settings.interp_fps : 0;
  if (v == 0) return "Display refresh";
  snprintf(buf, sizeof buf, "%d fps", v);
  return buf;
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
  if (m) m->settings.spu_hq = !m->settings.spu_hq;
}

// ---- Rewind ----

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m && m->desc.offers_rewind) m->settings.RewindEnabled = !m->settings.RewindEnabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  if (!m || !m->desc.offers_rewind) return;
  int &v = m->settings.RewindDepth;
  // An unlisted depth is shown as 50, so its next step is 100, the one after 50.
  v = v == 50 ? 100 : v == 100 ? 150 : v == 150 ? 200 : v == 200 ? 50 : 100;
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.RewindDepth : 0;
  if (v != 50 && v != 100 && v != 150 && v != 200) return "50";
  snprintf(buf, sizeof buf, "%d", v);
  return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  if (!m || !m->desc.offers_rewind) return;
  int &v = m->settings.RewindInterval;
  // An unlisted interval is shown as 15, so it steps to 30.
  v = v == 1 ? 4 : v == 4 ? 8 : v == 8 ? 12 : v == 12 ? 15 : v == 15 ? 30 : v == 30 ? 1 : 30;
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.RewindInterval : 0;
  if (v != 1 && v != 4 && v != 8 && v != 12 && v != 15 && v != 30) return "15";
  snprintf(buf, sizeof buf, "%d", v);
  return buf;
}

int launcher_model_toggle_skip_fmv(LauncherModel *m) {
  if (!m) return 0;
  m->settings.skip_fmv = !m->settings.skip_fmv;
  return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel *m) {
  if (!m) return 0;
  m->settings.turbo_loads = !m->settings.turbo_loads;
  return m->settings.turbo_loads;
}

void launcher_model_cycle_language(LauncherModel *m) {
  if (!m || m->desc.language_count <= 0 || !m->desc.languages) return;
  m->settings.language = (m->settings.language + 1) % m->desc.language_count;
}

const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m || !m->desc.languages || m->desc.language_count <= 0) return "";
  const char *e = m->desc.languages[clampi(m->settings.language, 0, m->desc.language_count - 1)];
  return e ? e : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  if (!m) return;
  // Rounds down to a multiple of 5 and adds 5: 37 becomes 40, and 50 becomes 55, which wraps to 0.
  int v = clampi(m->settings.Deadzone[0], 0, 50) / 5 * 5 + 5;
  if (v >= 51) v = 0;
  // Both entries get the same value; the step and the label read only the first.
  m->settings.Deadzone[0] = m->settings.Deadzone[1] = v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char buf[16];
  snprintf(buf, sizeof buf, "%d%%", m ? clampi(m->settings.Deadzone[0], 0, 50) : 0);
  return buf;
}

// Lists a setting's choices by running its cycle function on a copy of the model until a label
// repeats, starting with the current choice. Fullscreen at Borderless delivers Borderless,
// Exclusive, Off and returns 3. The static copy and label table are shared by all calls, so the
// callback must not call this function again.
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleOp cycle,
                                    LauncherLabelOp label,
                                    void (*callback)(const char *label, void *user), void *user) {
  static LauncherModel s_probe;
  static char s_labels[64][64];
  if (!m || !cycle || !label || !callback) return 0;
  // A plain struct copy: settings changes stay in the probe, but pointers in it still lead to the
  // host's data. The cycle function must therefore change nothing beyond the model itself.
  s_probe = *m;
  int delivered = 0;
  const char *text = label(&s_probe);
  for (;;) {
    // The copy is needed because many label functions reuse one static buffer, which the next
    // label call would overwrite.
    safe_copy(s_labels[delivered], 64, text ? text : "");
    callback(s_labels[delivered], user);
    delivered++;
    cycle(&s_probe);
    // Stops before a 65th label would be written past the table.
    if (delivered == 64) return 64;
    text = label(&s_probe);
    char next[64];
    safe_copy(next, sizeof next, text ? text : "");
    // Compares with every label so far, because the start may lie outside the cycle: an
    // interpolation rate of 60 goes to 90 and never returns, so the walk ends when 90 comes up
    // again. A cycle function that changes nothing ends here after one label.
    for (int i = 0; i < delivered; i++)
      if (!strcmp(s_labels[i], next)) return delivered;
  }
}
