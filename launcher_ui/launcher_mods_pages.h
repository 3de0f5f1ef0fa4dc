// The launcher's Mods view: the ROM patch box, packages that failed to load,
// the features page and the installed packages page, the option editors they
// share, switching a feature with its prompts for missing files, and the
// Quick Mods list of the saves panel. Every change goes to the mods provider
// at once; nothing reaches the game before PLAY commits the selection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;
struct LauncherTheme;

// One row of the features list: the provider index and a copy of the row.
struct ModFeatureListItem {
  i32 index;
  VezodoLauncherCModFeature row;
};

// The list order: group, name, package id, id, each in byte order.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// A feature matches a search when the lower-cased search text occurs in its
// texts (with "EXPERIMENTAL"/"DEVELOPER" for its maturity); empty matches.
bool mod_feature_matches(const char *search, const VezodoLauncherCModFeature &row);
// The same for a package: name, id, author and description.
bool mod_text_matches(const char *search, const VezodoLauncherCModPackage &row);

// The features page's list for this frame: listed rows that match the
// search, sorted; fixes mod_feature_selected as the page does.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel *m, int *listed_count);
// "Disable all": all or nothing; a refusal switches back what this pass
// switched off. The outcome is in the status message.
void mod_disable_all_features(LauncherModel *m);

// The integer editor's rule for a typed or stepped number: limited to max,
// raised to min, snapped down to the step grid that starts at min.
i64 mod_integer_commit_value(i64 number, i64 min, i64 max, i64 step);
// A value text as a base-10 signed 64-bit number; false for anything else.
bool mod_parse_integer(const char *text, i64 *out);
// A resource's comma-separated patterns, without empty pieces.
std::vector<std::string> mod_split_patterns(const char *patterns);
// The colour class of a resource's state line: 0 ok (HD texture pack), 1 ok,
// 2 muted, 3 warning.
int mod_resource_state_kind(const VezodoLauncherCModResource &res);

void draw_mod_features(LauncherModel *m, const LauncherTheme *th);
void draw_mod_packages(LauncherModel *m, const LauncherTheme *th);
void draw_linkified_mod_author(const char *author, const VezodoLauncherCModAuthorLink *links,
                               int link_count, const LauncherTheme *th);

void draw_mod_feature_option(LauncherModel *m, const VezodoLauncherCModFeature &feature,
                             const VezodoLauncherCModOption &option);
bool draw_mod_integer_option(const VezodoLauncherCModOption &option, char out[128]);
bool draw_mod_text_option(const VezodoLauncherCModOption &option, char out[128]);

void change_mod_feature(LauncherModel *m, const VezodoLauncherCModFeature &feature, bool on);
void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id,
                                  int first);
// The follow-up gets the chosen path (null when cancelled) and whether the
// provider accepted it.
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const VezodoLauncherCModResource &resource,
                               std::function<void(const char *path, bool accepted)> follow_up);

// The Quick Mods cell: the features marked "Show in Quick Mods", switched
// in place. Draws into the current window and fills the space left.
void draw_quick_mods(LauncherModel *m, const LauncherTheme *th);
