// The one door from the host to the launcher: one run from the window's
// opening to the hand-back of the settings and the chosen game file, the
// netplay launch record answered without a window, and the relaunch hand-back.
#include "launcher_ui/launcher_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "base/file_replace.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_settings_store.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_window.h"

namespace {

char g_last_relaunch_exe[512];

constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;

void window_size_path(const VezodoLauncherCDescriptor *d, char out[1024]) {
  memset(out, 0, 1024);
  // The size file sits beside the configuration file the host names; without
  // one the window's size is not kept.
  if (!d || !d->config_path || !*d->config_path) return;
  const char *cfg = d->config_path;
  const char *slash = strrchr(cfg, '/'), *bslash = strrchr(cfg, '\\');
  const char *sep = slash > bslash ? slash : bslash;
  std::string name = std::string("launcher") + "-window." + "ini";
  if (!sep) {
    snprintf(out, 1024, "%s", name.c_str());
    return;
  }
  size_t dir = size_t(sep - cfg + 1);
  if (dir + 20 > 1024) return;
  snprintf(out, 1024, "%.*s%s", int(dir), cfg, name.c_str());
}

constexpr const char *kWidthKey = "logical_width=", *kHeightKey = "logical_height=";

bool starts_with(const std::string &text, const char *prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// The size the file asks for; the default size when it names none, or either
// value is missing or invalid. Later lines win. A line is read at most 255
// characters at a time (its line feed among them), each piece as a line of
// its own, as a 256-byte line buffer reads it.
void window_size_from(const std::string &text, int *w, int *h) {
  constexpr size_t kPiece = 255;
  int width = 0, height = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t feed = text.find('\n', pos);
    const size_t end = std::min(feed == std::string::npos ? text.size() : feed + 1, pos + kPiece);
    const std::string line = text.substr(pos, end - pos);
    pos = end;
    if (starts_with(line, kWidthKey))
      width = launcher_window_dimension(line.c_str() + strlen(kWidthKey));
    if (starts_with(line, kHeightKey))
      height = launcher_window_dimension(line.c_str() + strlen(kHeightKey));
  }
  *w = width && height ? width : kDefaultWidth;
  *h = width && height ? height : kDefaultHeight;
}

// The whole file: the heading and the two size lines.
std::string window_size_text(int w, int h) {
  return "# Launcher dimensions in logical UI units.\n" + std::string(kWidthKey) +
         std::to_string(w) + "\n" + kHeightKey + std::to_string(h) + "\n";
}

// What the window size file held when the launcher opened.
struct WindowSizeFile {
  std::string path;  // empty: no file is kept
  bool refused = false;
  int width = kDefaultWidth, height = kDefaultHeight;  // the size asked for
};

// Any bytes are taken: a comment in another encoding does not hide the size
// lines. A file that cannot be read at all opens the default size and is
// never written; the window says nothing about it either way.
WindowSizeFile read_window_size(const char *path) {
  WindowSizeFile file;
  if (!path[0]) return file;
  file.path = path;
  std::string text;
  file.refused = settings_file_read(path, &text) == SettingsRead::kRefused;
  window_size_from(text, &file.width, &file.height);
  return file;
}

// Writes the size the window closed at as the whole file; a file that
// cannot be written is skipped.
void write_window_size(const WindowSizeFile &file, const LauncherPlatform *p) {
  if (file.path.empty() || file.refused) return;
  const int w = p->logical_width, h = p->logical_height;
  if (w < 200 || w > 16384 || h < 200 || h > 16384) return;
  settings_file_write(file.path.c_str(), window_size_text(w, h));
}

void write_status_file(const std::string &record, const std::string *refusal) {
  if (record.empty()) return;
  // Named whole: a name cut to a buffer would be another file's.
  const std::string path = record + ".status";
  std::string text = "{\"ok\":true}\n";
  if (refusal) {
    // The reason byte by byte: a quotation mark and a backslash escaped, a
    // control byte a space (the answer stays one line), any other byte as
    // it is.
    text = "{\"ok\":false,\"why\":\"";
    for (const char c : *refusal) {
      if (c == '"' || c == '\\') text += '\\';
      text += u8(c) < 0x20 ? ' ' : c;
    }
    text += "\"}\n";
  }
  // The other side waits for this file and reads it whole: replaced by
  // rename, or where no rename can be made written as a plain write would
  // (in place, or where a link to nothing points).
  rtl_publish_file(path.c_str(), text.data(), text.size());
}

// The launch record read whole into `record` (the caller frees it); the
// refusal when it cannot be.
std::string read_launch_record(const std::string &path, char **record) {
  *record = nullptr;
  // Opened once, a regular file only and without waiting: a pipe there would
  // never end, and one put there after a check would be opened all the same.
  FILE *f = rtl_open_regular(path.c_str());
  if (!f) return "cannot read the launch record " + path;
  std::string refusal;
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (size <= 0 || size > 4194304) {
    refusal = "the launch record " + path + " is empty or too large";
  } else {
    *record = (char *)malloc(size_t(size) + 1);
    if (!*record || fseek(f, 0, SEEK_SET) != 0 ||
        fread(*record, 1, size_t(size), f) != size_t(size))
      refusal = "cannot read the launch record " + path;
    else
      (*record)[size] = 0;
  }
  fclose(f);
  return refusal;
}

// What stands between the record and the match: empty when the game took the
// record, settled the match and cleared its mods for it (the match then in
// *match).
std::string settle_launch(const VezodoLauncherCNetplayCallbacks *np,
                          const VezodoLauncherCModProvider *mods, const char *record,
                          const char *rom_path, LaunchRecord *match) {
  char answer[512] = "";
  if (np->accept_launch_record(np->user_data, record, answer, sizeof answer) != 0) {
    answer[sizeof answer - 1] = 0;
    return answer[0] ? answer : "the game refused the launch record";
  }
  *match = {};
  int ok = np->take_launch(np->user_data, match);
  if (!ok || !match->valid) {
    const char *detail = np->last_error ? np->last_error(np->user_data) : nullptr;
    bool has = detail && *detail;
    return std::string("the game could not settle the match") + (has ? ": " : "") +
           (has ? detail : "");
  }
  if (mods && mods->clear_for_match &&
      !mods->clear_for_match(mods->user_data, rom_path ? rom_path : ""))
    return "the game's mods could not be cleared for the match";
  return "";
}

int netplay_handoff(const char *value, VezodoLauncherCSettings *settings,
                    const VezodoLauncherCDescriptor *d, const char *rom_path, char *out_path,
                    size_t out_size) {
  // The record's path whole: cut, it would name another file, and its answer
  // file another's.
  const std::string record_path = value;
  unsetenv("VEZODO_NETPLAY_LAUNCH");
  std::string refusal;
  char *record = nullptr;
  const VezodoLauncherCNetplayCallbacks *np = d ? d->netplay : nullptr;
  LaunchRecord match = {};
  if (!np || !np->accept_launch_record || !np->take_launch)
    refusal =
        "this build of the game cannot start a match it did not negotiate itself; update the "
        "game";
  else
    refusal = read_launch_record(record_path, &record);
  if (refusal.empty()) refusal = settle_launch(np, d->mod_provider, record, rom_path, &match);
  free(record);
  // The path and the game's answer are the player's files' text.
  if (!refusal.empty()) {
    fprintf(stderr, "netplay handoff: %s\n", terminal_escaped(refusal).c_str());
    write_status_file(record_path, &refusal);
    return 1;
  }
  if (np->launch_taken) np->launch_taken(np->user_data);
  if (settings) memcpy(settings->netplay_match, &match, sizeof match);
  if (out_path && out_size) snprintf(out_path, out_size, "%s", rom_path ? rom_path : "");
  u32 session;
  i32 slot;
  memcpy(&session, match.body + 136, 4);
  memcpy(&slot, match.body, 4);
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n",
          terminal_escaped(record_path).c_str(), session, slot);
  write_status_file(record_path, nullptr);
  return 0;
}

// The first 14 characters name the platform.
bool is_snes_platform(const VezodoLauncherCDescriptor *d) {
  return d && d->platform_name && strncasecmp(d->platform_name, "SUPER NINTENDO", 14) == 0;
}

}  // namespace

int launcher_window_dimension(const char *text) {
  if (!text) return 0;
  errno = 0;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno || end == text || v < 200 || v > 16384) return 0;
  for (; *end; end++)
    if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
  return int(v);
}

int vezodo_launcher_run_window(const char *title, VezodoLauncherCSettings *settings,
                               const VezodoLauncherCDescriptor *desc, const char *base_dir,
                               const char *rom_path, char *out_path, size_t out_size) {
  (void)base_dir;
  g_last_relaunch_exe[0] = 0;
  if (launcher_file_picker_selftest()) return VEZODO_LAUNCHER_NOT_SHOWN;
  const char *handoff = getenv("VEZODO_NETPLAY_LAUNCH");
  if (handoff && *handoff)
    return netplay_handoff(handoff, settings, desc, rom_path, out_path, out_size);
  launcher_boot_timing_mark("prv:run_window:enter");

  char size_path[1024];
  window_size_path(desc, size_path);
  const WindowSizeFile size_file = read_window_size(size_path);
  LauncherPlatform platform;
  memset(&platform, 0, sizeof platform);
  if (!launcher_platform_open(&platform, title ? title : "Launcher", size_file.width,
                              size_file.height))
    return VEZODO_LAUNCHER_NOT_SHOWN;
  launcher_platform_set_icon(&platform, desc ? desc->window_icon : nullptr);
  if (desc && !desc->in_game && settings) launcher_settings_load(settings, desc);

  // The model is large; it lives for this call only.
  LauncherModel *model = new LauncherModel;
  launcher_model_init(model, settings, desc, rom_path);
  model->snes_binds = is_snes_platform(desc);
  launcher_binds_load(model, desc ? desc->config_path : nullptr,
                      desc ? desc->keybinds_path : nullptr);
  VezodoLauncherCSettings start = model->settings;
  launcher_boot_timing_mark("prv:model+binds_ready");
  LauncherTheme theme;
  launcher_theme_for_console(desc ? desc->theme_console_id : nullptr, &theme);

  int exit_code = launcher_backend_run(&platform, model, &theme);
  // No job worker outlives the model it reports to.
  launcher_model_finish_jobs(model);

  write_window_size(size_file, &platform);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("prv:platform_closed");

  int result;
  if (model->leave_without_handback) {
    result = VEZODO_LAUNCHER_LEFT;
  } else {
    launcher_model_commit(model, settings);
    launcher_settings_save(&model->settings, &start, desc);
    if (exit_code == 1 || exit_code == 3) {
      const char *chosen = launcher_model_effective_rom_path(model);
      if (out_path && out_size)
        snprintf(out_path, out_size, "%s", *chosen ? chosen : (rom_path ? rom_path : ""));
      if (exit_code == 3 && model->relaunch_exe[0])
        safe_copy(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe);
      result = exit_code == 1 ? VEZODO_LAUNCHER_LAUNCH : VEZODO_LAUNCHER_LAUNCH_RELAUNCH;
    } else {
      if (settings) memset(settings->netplay_match, 0, sizeof settings->netplay_match);
      result = VEZODO_LAUNCHER_QUIT;
    }
  }
  delete model;
  return result;
}

void vezodo_launcher_set_preserve_sdl(int preserve) {
  launcher_platform_set_quit_sdl(!preserve);
}

int vezodo_launcher_relaunch_exe(char *buf, u64 size) {
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  snprintf(buf, size_t(size), "%s", g_last_relaunch_exe);
  return 1;
}
