// Native file dialogs through zenity, started with an argument list (never a
// shell), and the filter check after an open-file dialog, since a dialog lets
// the player type any name.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/run_program.h"
#include "base/text.h"
#include "launcher/launcher_platform.h"

namespace {

std::string s_program = "zenity";

bool executable_in_path(const std::string &program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char *path = getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    std::string dir =
        dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    if (dir.empty()) dir.assign(1, '.');
    std::string candidate = dir;
    candidate += '/';
    candidate += program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return false;
}

// The dialog launcher_dialog_start runs beside its caller, and what its
// answer is checked against; the caller polls it (launcher_dialog_poll).
// The launcher's own picks do not use it: they run the dialog to its end
// (run_dialog).
struct DialogChild {
  RtlProgram program;
  bool open_file = false;  // an open-file dialog: its answer must match the filter
  std::vector<std::string> patterns;
  std::string title;
};
DialogChild s_child;
// Why the last dialog's answer was refused (the rule for picked paths);
// empty after any other answer.
std::string s_refusal;

bool spawn_dialog(const std::vector<std::string> &args, DialogChild *c) {
  std::vector<std::string> argv = {s_program};
  argv.insert(argv.end(), args.begin(), args.end());
  return rtl_program_start(argv, &c->program);
}

// 1 for a chosen path, 0 for a cancel or a refused path, -1 for a dialog
// that failed.
int answer_code(RtlDialogAnswer answer) {
  switch (answer) {
    case RtlDialogAnswer::chosen:
      return 1;
    case RtlDialogAnswer::cancelled:
    case RtlDialogAnswer::refused:
      return 0;
    case RtlDialogAnswer::failed:
      break;
  }
  return -1;
}

// Looks at the running dialog once (block: waits for it to end): 2 while it
// runs; 1 with its one line of output when the player chose, 0 when the
// player cancelled or the path was refused (a path longer than keep_max
// bytes among them; s_refusal says why), -1 when the dialog could not run
// (not started, killed, an exit status other than chosen or cancelled, or
// more output than a path), so the caller can offer its own browser instead.
int poll_dialog(DialogChild *c, bool block, size_t keep_max) {
  int code = 0;
  const RtlProgramState state = rtl_program_poll(&c->program, block, &code);
  if (state == RtlProgramState::running) return 2;
  return answer_code(rtl_dialog_answer(state, code, c->program.output, keep_max, &s_refusal));
}

// Runs the dialog to its end; a stop request that comes meanwhile closes it
// (and what it started) before it reaches the program.
int run_dialog(const std::vector<std::string> &args, size_t keep_max, std::string *chosen) {
  std::vector<std::string> argv = {s_program};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = 0;
  const RtlProgramState state = rtl_run_dialog(argv, chosen, &code);
  return answer_code(rtl_dialog_answer(state, code, *chosen, keep_max, &s_refusal));
}

// The dialog's filter: every pattern of the request, in its order, under
// its description.
std::vector<std::string> filter_args(const char *const *patterns, int count,
                                     const char *description) {
  std::string list;
  for (int i = 0; i < count; i++) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!list.empty()) list += ' ';
    list += patterns[i];
  }
  std::vector<std::string> out;
  if (!list.empty()) {
    std::string desc = description && *description ? description : list;
    // '|' separates the name from the patterns in zenity's filter syntax.
    for (char &c : desc)
      if (c == '|') c = '/';
    out.push_back("--file-filter=" + desc + " | " + list);
  }
  return out;
}

// The answer into the caller's buffer, which the rule for picked paths has
// already measured it against: never cut.
void copy_out(const std::string &chosen, char *buf, size_t size) {
  if (chosen.size() >= size) {
    buf[0] = 0;
    return;
  }
  memcpy(buf, chosen.c_str(), chosen.size() + 1);
}

std::vector<std::string> dialog_args(const char *title, const char *default_title,
                                     const char *start, const char *const *patterns, int count,
                                     const char *description, bool folder, bool save) {
  std::vector<std::string> args = {"--file-selection",
                                   std::string("--title=") + (title ? title : default_title)};
  if (folder) args.push_back("--directory");
  if (save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  if (start && *start) args.push_back(std::string("--filename=") + start + "/");
  if (patterns && count > 0)
    for (std::string &f : filter_args(patterns, count, description)) args.push_back(std::move(f));
  return args;
}

int open_dialog(const char *title, const char *default_title, const char *start,
                const char *const *patterns, int count, const char *description, bool folder,
                bool save, char *buf, size_t size) {
  s_refusal.clear();
  if (!buf || size == 0) return -1;
  buf[0] = 0;
  std::string chosen;
  int rc = run_dialog(
      dialog_args(title, default_title, start, patterns, count, description, folder, save),
      size - 1, &chosen);
  if (rc != 1) return rc;
  copy_out(chosen, buf, size);
  return buf[0] ? 1 : 0;
}

void refuse_file(const char *title) {
  SDL_ShowSimpleMessageBox(
      SDL_MESSAGEBOX_WARNING, title && *title ? title : "Select file",
      "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
      "(for PlayStation discs, select the .cue sheet).",
      nullptr);
}

}  // namespace

bool launcher_file_matches_patterns(const char *path, const char *const *patterns, int count) {
  if (!patterns || count <= 0) return true;
  const char *name = path ? path : "";
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char *ext = strrchr(name, '.');
  for (int i = 0; i < count; i++) {
    const char *pat = patterns[i];
    if (!pat || !*pat) continue;
    if (!strcmp(pat, "*") || !strcmp(pat, "*.*")) return true;
    if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && !strcasecmp(ext, pat + 1)) return true;
  }
  return false;
}

void launcher_set_picker_program_for_test(const char *program) {
  s_program = program && *program ? program : "zenity";
}

bool launcher_native_file_picker_available() {
  return executable_in_path(s_program);
}

bool launcher_pick_rom(char *buf, size_t size) {
  return open_dialog("Select game file", "Select game file", nullptr, nullptr, 0, nullptr, false,
                     false, buf, size) == 1;
}

int launcher_try_pick_folder(const char *title, char *buf, size_t size) {
  return open_dialog(title, "Select folder", nullptr, nullptr, 0, nullptr, true, false, buf, size);
}

int launcher_try_pick_folder_in(const char *title, const char *start, char *buf, size_t size) {
  return open_dialog(title, "Select folder", start, nullptr, 0, nullptr, true, false, buf, size);
}

bool launcher_pick_folder(const char *title, char *buf, size_t size) {
  return launcher_try_pick_folder(title, buf, size) == 1;
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *buf, size_t size) {
  int r = open_dialog(title, "Select file", nullptr, patterns, pattern_count, description, false,
                      false, buf, size);
  if (r != 1) return r;
  if (!launcher_file_matches_patterns(buf, patterns, pattern_count)) {
    refuse_file(title);
    buf[0] = 0;
    return 0;
  }
  return 1;
}

bool launcher_pick_file(const char *title, const char *const *patterns, int pattern_count,
                        const char *description, char *buf, size_t size) {
  return launcher_try_pick_file(title, patterns, pattern_count, description, buf, size) == 1;
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *buf, size_t size) {
  return open_dialog(title, "Save file", nullptr, patterns, pattern_count, description, false, true,
                     buf, size);
}

bool launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                             const char *description, char *buf, size_t size) {
  return launcher_try_pick_save_file(title, patterns, pattern_count, description, buf, size) == 1;
}

bool launcher_dialog_start(const LauncherDialogRequest *r) {
  // Only the three kinds of dialog exist: another kind is a dialog that
  // cannot run, not an open-file dialog.
  if (!r || s_child.program.pid >= 0 || r->kind < 0 || r->kind > 2) return false;
  s_refusal.clear();
  bool folder = r->kind == 2, save = r->kind == 1;
  const char *fallback = folder ? "Select folder" : save ? "Save file" : "Select file";
  std::vector<std::string> args =
      dialog_args(r->title, fallback, folder ? r->start : nullptr, r->patterns, r->pattern_count,
                  r->description, folder, save);
  if (!spawn_dialog(args, &s_child)) return false;
  s_child.open_file = r->kind == 0;
  s_child.title = r->title ? r->title : "";
  s_child.patterns.clear();
  for (int i = 0; r->patterns && i < r->pattern_count; i++)
    if (r->patterns[i]) s_child.patterns.push_back(r->patterns[i]);
  return true;
}

bool launcher_dialog_running() {
  return s_child.program.pid >= 0;
}

int launcher_dialog_poll(char *buf, size_t size) {
  if (!buf || size == 0 || s_child.program.pid < 0) return -1;
  buf[0] = 0;
  int rc = poll_dialog(&s_child, false, size - 1);
  if (rc != 1) return rc;
  copy_out(s_child.program.output, buf, size);
  if (!buf[0]) return 0;
  if (!s_child.open_file) return 1;
  std::vector<const char *> pats;
  for (const std::string &p : s_child.patterns) pats.push_back(p.c_str());
  if (launcher_file_matches_patterns(buf, pats.data(), int(pats.size()))) return 1;
  refuse_file(s_child.title.c_str());
  buf[0] = 0;
  return 0;
}

const char *launcher_dialog_refusal() {
  return s_refusal.c_str();
}

void launcher_dialog_cancel() {
  rtl_program_stop(&s_child.program);
  s_child = DialogChild();
}

bool launcher_file_picker_selftest() {
  const char *v = getenv("PRAVIK_PICKER_SELFTEST");
  if (!v || !*v || !strcmp(v, "0") || !strcmp(v, "false")) return false;
  bool native = launcher_native_file_picker_available();
  printf("[picker-selftest] native_available=%d\n", native ? 1 : 0);
  char path[4096];
  bool chosen = launcher_pick_rom(path, sizeof path);
  printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0,
         terminal_escaped(chosen ? path : "").c_str());
  printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
  fflush(stdout);
  return true;
}
