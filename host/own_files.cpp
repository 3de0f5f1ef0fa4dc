#include "host/own_files.h"

#include <dirent.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/rom_resolve.h"

namespace {

// What each writer publishes (rtl_replace_file and the writers built on it),
// as shell patterns. A temporary name of anything else is not the program's:
// a player's "notes.tmp.backup" beside config.ini stays. A writer that
// publishes a new file in one of these folders adds it here.

// The configuration folder, besides the configuration file itself: the pad's
// keys, the remembered ROM, the launcher's window size, the game's aspect
// choice (the launcher's game page) and the run report.
const char *const kConfigFolderFiles[] = {"keybinds.ini", "rom.cfg", "launcher-window.ini",
                                          "twk-widescreen.cfg", "last_run_report.json"};

// A save folder, the game's "saves" or a plain ROM's "saves/rom-<CRC-32>":
// the battery save, the slots 0-15 (12 is the quick slot), the thumbnails
// the save-state browser keeps beside them, and the numbered backups the
// launcher's Save row keeps of a battery save it replaces (Import) or
// clears.
const char *const kSaveFolderFiles[] = {"save.srm",
                                        "save[0-9].sav",
                                        "save1[0-5].sav",
                                        "savequick.sav",
                                        "save[0-9].sav.thumb",
                                        "save1[0-5].sav.thumb",
                                        "savequick.sav.thumb",
                                        "save.srm.[1-9].bak",
                                        "save.srm.[1-9][0-9].bak"};

// The game's "saves" only: the in-game launcher's restart state.
const char *const kGameSaveFolderFiles[] = {"resume.sav"};

const char *const kVariantFiles[] = {"last-selection.txt"};
const char *const kScreenshotFiles[] = {"screenshot_[0-9]*_[0-9]*.bmp"};
const char *const kModCatalogFiles[] = {"state.toml"};

void sweep(const char *base, const char *sub, const std::vector<const char *> &names) {
  const int removed = rtl_remove_stale_temps(base, sub, names.data(), names.size());
  if (removed <= 0) return;
  std::string folder = !strcmp(base, ".") && *sub ? "" : base;
  if (!folder.empty() && *sub && folder.back() != '/') folder += '/';
  folder += sub;
  host_report_note("removed %d unfinished temporary file(s) in %s", removed, folder.c_str());
}

template <size_t N>
std::vector<const char *> names(const char *const (&list)[N]) {
  return std::vector<const char *>(list, list + N);
}

// "rom-" and eight hexadecimal digits: a plain ROM's save folder.
bool is_plain_rom_folder(const char *name) {
  if (strncmp(name, "rom-", 4) != 0 || strlen(name) != 12) return false;
  for (const char *p = name + 4; *p; p++)
    if (!isxdigit((unsigned char)*p)) return false;
  return true;
}

}  // namespace

void host_remove_unfinished_writes(const char *config_file) {
  // The configuration file's own name, as a pattern that matches it alone,
  // in its own folder (a --config file's need not be the working one).
  const char *slash = config_file ? strrchr(config_file, '/') : nullptr;
  std::string config_name;
  for (const char *c = !config_file ? "config.ini" : slash ? slash + 1 : config_file; *c; c++) {
    if (strchr("*?[\\", *c)) config_name += '\\';
    config_name += *c;
  }
  std::vector<const char *> config = names(kConfigFolderFiles);
  const std::string config_dir = config_file ? rtl_folder_of(config_file) : ".";
  if (config_dir == ".")
    config.push_back(config_name.c_str());
  else
    sweep(config_dir.c_str(), "", {config_name.c_str()});
  sweep(".", "", config);
  // rom.cfg is the program's wherever the configuration folder is (one in
  // the working folder was swept with the files above).
  const std::string cache_dir = rtl_folder_of(korvane_rom_cache_path());
  const std::string here = korvane_working_folder();
  if (cache_dir != "." && cache_dir != "/" && !here.empty() && cache_dir != here)
    sweep(cache_dir.c_str(), "", {"rom.cfg"});

  std::vector<const char *> saves = names(kSaveFolderFiles);
  sweep(".", "saves/variants", names(kVariantFiles));
  sweep(".", "screenshots", names(kScreenshotFiles));
  // A linked saves/ or rom-... folder is listed here but not swept: the
  // sweep itself follows no link.
  if (DIR *dir = opendir("saves")) {
    while (const struct dirent *e = readdir(dir))
      if (is_plain_rom_folder(e->d_name))
        sweep(".", ("saves/" + std::string(e->d_name)).c_str(), saves);
    closedir(dir);
  }
  saves.insert(saves.end(), std::begin(kGameSaveFolderFiles), std::end(kGameSaveFolderFiles));
  sweep(".", "saves", saves);
}

void host_remove_unfinished_mod_writes(const char *base) {
  sweep(base, "mods/preloaded", names(kModCatalogFiles));
}
