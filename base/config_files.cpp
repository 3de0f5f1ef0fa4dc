/*
 * Walks the main configuration file and then config.local.ini, handing each file that could be
 * read, once parsed, to the walk's read callback. That callback passes lines back to
 * config_walk_include, which calls config_walk_file again one level deeper, so an included file is
 * handled in full before the line after its include. The ConfigWalk carries the file count through
 * this recursion. config_read_section is one such reader, filtering the walk down to one section's
 * entries.
 */
#include "base/config_files.h"

#include <cstdio>

#include "base/settings_file.h"
#include "base/text.h"

namespace {

void say(const ConfigWalk &walk, const std::string &line) {
  if (walk.say) walk.say(line);
}

// Each line is read as C text: a NUL byte ends the line's text, and what
// follows it up to the line feed is not read. The lines after it are.
void cut_lines_at_nul(std::string *text) {
  if (text->find('\0') == std::string::npos) return;
  std::string kept;
  kept.reserve(text->size());
  bool cut = false;
  for (const char c : *text) {
    if (c == '\n')
      cut = false;
    else if (c == 0)
      cut = true;
    // The line feed has already cleared the flag, so it is kept and line numbers stay true: "a",
    // NUL, "b\nc" becomes "a\nc".
    if (!cut) kept.push_back(c);
  }
  text->swap(kept);
}

}  // namespace

std::string config_include_path(std::string_view including, std::string_view name) {
  const size_t sep = including.find_last_of("/\\");
  // "cfg/main.ini" including "keys.ini" gives "cfg/keys.ini"; without a separator the name stands
  // alone.
  const size_t folder = sep == std::string_view::npos ? 0 : sep + 1;
  return std::string(including.substr(0, folder)) + std::string(name);
}

bool config_walk_file(ConfigWalk *walk, const char *path, int depth) {
  std::string text, why;
  const SettingsRead read = settings_file_read(path, &text, &why);
  if (read == SettingsRead::kRefused && walk->note)
    walk->note(std::string(path) + " is not read: " + why);
  if (read != SettingsRead::kRead) return false;
  // Counted before the callback runs, since includes met inside it test this count.
  walk->files_read++;
  cut_lines_at_nul(&text);
  const IniText ini = ini_text_parse(text, kIniRulesGameConfig);
  if (walk->read) walk->read(walk, path, ini, depth);
  return true;
}

// True means the line was an include, even when it was skipped or unreadable, so the caller must
// not read it as an entry. At depth 10 a file is still read, at depth 11; an include found there
// is refused.
bool config_walk_include(ConfigWalk *walk, const char *path, int lineno, std::string_view content,
                         int depth) {
  constexpr std::string_view kInclude = "!include ";
  if (content.substr(0, kInclude.size()) != kInclude) return false;
  std::string_view rest = content.substr(kInclude.size());
  const std::string full = config_include_path(path, text_next_possibly_quoted(&rest));
  const std::string where = std::string(path) + ":" + std::to_string(lineno) + ": ";
  // A file that includes itself, directly or down a chain, is read again at
  // each depth until the depth limit stops it.
  if (walk->files_read >= kConfigMaxFiles)
    say(*walk, where + "more than " + std::to_string(kConfigMaxFiles) + " files included; " + full +
                   " skipped");
  else if (depth >= kConfigMaxIncludeDepth)
    say(*walk, where + "!include " + full + " is past the include depth limit of " +
                   std::to_string(kConfigMaxIncludeDepth) + "; skipped");
  else if (!config_walk_file(walk, full.c_str(), depth + 1))
    say(*walk, "Warning: Unable to read " + full);
  return true;
}

bool config_walk_files(ConfigWalk *walk, const char *main_path) {
  walk->files_read = 0;
  const char *main = main_path ? main_path : "config.ini";
  const bool read = config_walk_file(walk, main, 0);
  if (!read) say(*walk, std::string("Warning: Unable to read config file ") + main);
  // Optional: a missing file is passed over without a word.
  config_walk_file(walk, "config.local.ini", 0);
  return read;
}

void config_read_section(const char *main_path, std::string_view header,
                         const ConfigSectionEntry &entry) {
  bool stopped = false;
  ConfigWalk walk;
  walk.read = [&](ConfigWalk *w, const char *path, const IniText &ini, int depth) {
    // Local to each file: an included file starts outside any section, and the including file's
    // section resumes afterwards.
    bool inside = false;
    int lineno = 0;
    for (const IniLine &l : ini.lines) {
      lineno++;
      // An included file's entry may have set this, so the outer loops end here too.
      if (stopped) return;
      if (l.kind == IniLineKind::kBlank || l.kind == IniLineKind::kComment) continue;
      const std::string_view content = ini_line_content(ini.rules, l);
      if (l.kind == IniLineKind::kSection) {
        inside = text_equal_no_case(content, header);
        continue;
      }
      if (config_walk_include(w, path, lineno, content, depth)) continue;
      if (inside && l.kind == IniLineKind::kEntry) stopped = !entry(path, l);
    }
  };
  config_walk_files(&walk, main_path);
}
