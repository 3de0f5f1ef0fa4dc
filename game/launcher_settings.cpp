/*
 * Offers the launcher a single widescreen switch and aspect choice through a table of callbacks
 * around one shared state. Binding fills that state from the current settings, the getters copy
 * from it into rows, and the enable and set callbacks change only the pending values. Nothing
 * reaches the settings file or the caller's widescreen byte until commit has accepted the ROM. The
 * saved aspect sits in a separate cache, which is what TwkWidescreenAspect returns, so uncommitted
 * edits do not show there.
 */
#include "game/launcher_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "core/save_files.h"
#include "game/game_host.h"
#include "game/rom_route.h"
#include "launcher/launcher_ng_capi.h"

namespace {

constexpr const char *kPackageId = "twk.presentation";
constexpr const char *kFeatureId = "widescreen";
constexpr const char *kOptionId = "aspect";
constexpr const char *kSettingsFile = "twk-widescreen.cfg";
// An index here is the aspect number used throughout, so both tables must keep the same order.
// Masking with 3 and the choice count of 4 rely on exactly four entries.
const char *const kAspectValues[4] = {"auto", "16:9", "21:9", "32:9"};
const char *const kAspectLabels[4] = {"Automatic", "16:9", "21:9", "32:9"};

// Pending edits beside borrowed pointers: the widescreen byte and the digest text belong to the
// caller and must outlive the provider's use of them.
struct State {
  u8 *widescreen;
  i32 enabled;
  i32 aspect;
  const char *expected_digest;
  const char *last_error;
  TwkRomVerdict verdict;
};

State s_state;
int s_cached_aspect = -1;

// The aspect is the file's first line, at most 31 characters, cut at a line
// end; any bytes are taken, and anything else, no file included, is auto.
int read_aspect_file() {
  char line[32] = "";
  if (FILE *f = rtl_open_regular(kSettingsFile)) {
    // fgets fails on an empty file or a read error, and after an error the buffer's contents
    // cannot be relied on.
    if (!fgets(line, sizeof line, f)) line[0] = 0;
    fclose(f);
  }
  line[strcspn(line, "\r\n")] = 0;
  // Starts at 1 because auto shares its result with unknown text: "21:9" gives 2, while "auto" and
  // "4:3" both fall through to 0.
  for (int i = 1; i < 4; i++)
    if (!strcmp(line, kAspectValues[i])) return i;
  return 0;
}

// The file is the aspect's one line, saved as every settings file is
// (replaced whole, or written where it stands where that cannot be done);
// one that is there but could not be read is never written.
bool write_aspect_file(int aspect) {
  if (!rtl_readable_or_missing(kSettingsFile)) return false;
  const std::string text = std::string(kAspectValues[aspect & 3]) + "\n";
  return settings_file_publish(kSettingsFile, text.data(), text.size());
}

int cached_aspect() {
  if (s_cached_aspect < 0) s_cached_aspect = read_aspect_file();
  return s_cached_aspect;
}

void copy(char *dst, size_t size, const char *src) {
  snprintf(dst, size, "%s", src);
}

bool ids_match(const char *package_id, const char *feature_id) {
  return package_id && feature_id && !strcmp(package_id, kPackageId) &&
         !strcmp(feature_id, kFeatureId);
}

// Serves as both the package count and the feature count, which is why the two getters accept
// index 0 alone.
i32 Count(void *) {
  return 1;
}

i32 GetPackage(void *user, i32 index, VezodoLauncherCModPackage *row) {
  State *st = (State *)user;
  if (index != 0 || !row) return 0;
  memset(row, 0, sizeof *row);
  copy(row->id, sizeof row->id, kPackageId);
  copy(row->version, sizeof row->version, "1.0.0");
  copy(row->name, sizeof row->name, "Tumblewick presentation");
  copy(row->license, sizeof row->license, "Part of the game program");
  row->enabled = st->enabled;
  return 1;
}

i32 GetFeature(void *user, i32 index, VezodoLauncherCModFeature *row) {
  State *st = (State *)user;
  if (index != 0 || !row) return 0;
  memset(row, 0, sizeof *row);
  copy(row->id, sizeof row->id, kFeatureId);
  copy(row->package_id, sizeof row->package_id, kPackageId);
  copy(row->package_version, sizeof row->package_version, "1.0.0");
  copy(row->package_name, sizeof row->package_name, "Tumblewick presentation");
  copy(row->name, sizeof row->name, "Widescreen");
  copy(row->description, sizeof row->description,
       "Show extra course terrain using the selected view aspect. Preserves pixel proportions "
       "and the centered HUD. Distant sprites still follow the original game's visibility "
       "rules.");
  copy(row->group, sizeof row->group, "Display");
  row->enabled = st->enabled;
  row->option_count = 1;
  row->stage = 1;  // experimental
  return 1;
}

i32 GetOption(void *user, const char *package_id, const char *feature_id, i32 index,
              VezodoLauncherCModOption *row) {
  State *st = (State *)user;
  if (!ids_match(package_id, feature_id) || index != 0 || !row) return 0;
  memset(row, 0, sizeof *row);
  copy(row->id, sizeof row->id, kOptionId);
  copy(row->label, sizeof row->label, "View aspect");
  copy(row->description, sizeof row->description,
       "Automatic follows the window; a fixed ratio letterboxes when needed. Pixel aspect "
       "remains independent.");
  copy(row->value, sizeof row->value, kAspectValues[st->aspect & 3]);
  copy(row->default_value, sizeof row->default_value, "auto");
  row->type = VEZODO_MOD_OPTION_CHOICE;
  row->choice_count = 4;
  return 1;
}

i32 GetChoice(void *, const char *package_id, const char *feature_id, const char *option_id,
              i32 index, VezodoLauncherCModChoice *row) {
  if (!ids_match(package_id, feature_id) || !option_id || strcmp(option_id, kOptionId) ||
      index < 0 || index > 3 || !row)
    return 0;
  memset(row, 0, sizeof *row);
  copy(row->value, sizeof row->value, kAspectValues[index]);
  copy(row->label, sizeof row->label, kAspectLabels[index]);
  return 1;
}

i32 EnableFeature(void *user, const char *package_id, const char *feature_id, i32 on) {
  if (!ids_match(package_id, feature_id)) return 0;
  ((State *)user)->enabled = on != 0;
  return 1;
}

// Matches the whole text exactly, so "32:9" stores 3, while an unlisted value returns 0 and keeps
// the earlier choice.
i32 SetOption(void *user, const char *package_id, const char *feature_id, const char *option_id,
              const char *value) {
  if (!ids_match(package_id, feature_id) || !option_id || strcmp(option_id, kOptionId) || !value)
    return 0;
  for (int i = 0; i < 4; i++) {
    if (!strcmp(value, kAspectValues[i])) {
      ((State *)user)->aspect = i;
      return 1;
    }
  }
  return 0;
}

// The launcher shows the reason on its status line; the terminal keeps it
// too, since the player has to act on it (another ROM, a writable folder).
i32 refuse(State *st, const char *reason) {
  // Only the pointer is kept, so the reason must stay valid until GetError hands it out.
  st->last_error = reason;
  fprintf(stderr, "Launcher feature settings were not applied: %s\n",
          terminal_escaped(reason).c_str());
  return 0;
}

// The ROM is checked first, then the file is saved, then the widescreen byte is set, so a refusal
// leaves the later steps undone. Pending values survive a refusal, and commit can be tried again.
i32 Commit(void *user, const char *rom_path) {
  State *st = (State *)user;
  st->last_error = nullptr;
  if (TwkPlainRomsAllowed()) {
    st->verdict = TwkJudgeRomFile(rom_path, st->expected_digest);
    // Another ROM plays as a plain ROM with the game's settings left alone;
    // only a file that will not start at all is refused.
    if (st->verdict.route == TWK_ROM_PLAIN) return 1;
    if (st->verdict.route != TWK_ROM_GAME) return refuse(st, st->verdict.reason);
  } else if (const char *refusal = TwkGameRomRefusal(rom_path, st->expected_digest)) {
    return refuse(st, refusal);
  }
  // An unchanged aspect writes nothing, so auto with no file creates none. The cache moves only
  // after a successful save; otherwise a retry would see no difference and skip the write.
  if (st->aspect != cached_aspect()) {
    if (!write_aspect_file(st->aspect)) return refuse(st, "Could not save widescreen settings.");
    s_cached_aspect = st->aspect;
  }
  if (st->widescreen) *st->widescreen = st->enabled ? 1 : 0;
  return 1;
}

const char *GetError(void *user) {
  return ((State *)user)->last_error;
}

VezodoLauncherCModProvider make_provider() {
  VezodoLauncherCModProvider p = {};
  p.user_data = &s_state;
  p.package_count = Count;
  p.package_get = GetPackage;
  p.commit = Commit;
  p.error = GetError;
  p.feature_count = Count;
  p.feature_get = GetFeature;
  p.feature_option_get = GetOption;
  p.feature_choice_get = GetChoice;
  p.feature_enable = EnableFeature;
  p.feature_set_option = SetOption;
  p.conceal_flagged = 0;
  return p;
}

VezodoLauncherCModProvider s_provider = make_provider();

}  // namespace

// Every call overwrites the shared state, dropping uncommitted edits and the last error, and
// returns the same static provider. With a null widescreen pointer the switch starts off and
// commit has nowhere to store it.
VezodoLauncherCModProvider *TwkLauncherSettings(u8 *widescreen, const char *expected_sha256) {
  s_state = {widescreen,      widescreen ? (*widescreen != 0) : 0,
             cached_aspect(), expected_sha256,
             nullptr,         {}};
  return &s_provider;
}

int TwkWidescreenAspect() {
  return cached_aspect();
}

// Reads in_game from the descriptor, not from the unnamed argument, so the caller must set that
// field first.
void TwkConfigureLauncher(VezodoLauncherCDescriptor *desc, i32) {
  if (!desc) return;
  desc->media_locked = desc->in_game;
  desc->in_game_audio_only = desc->in_game;
  desc->offers_run_ahead = 0;
  desc->renderer_offered = desc->in_game ? 0 : 1;
  desc->judge_rom = TwkLauncherJudgeRom;
  // With plain ROMs the Save row follows the chosen file: each ROM keeps its
  // own battery save. Without them it is the game's save.
  desc->battery_save_path = TwkPlainRomsAllowed() ? TwkLauncherBatterySave : nullptr;
  desc->save_root = RTL_DEFAULT_SAVE_ROOT;
}

// Clears the bound pointers as well, so TwkLauncherSettings has to run again before a commit can
// set the widescreen byte.
void TwkLauncherSettingsResetForTest() {
  s_cached_aspect = -1;
  s_state = {};
}
