// The mods screens without a window: the features list's order, search and
// selection, "Disable all" rolled back on a refusal, the integer editor's
// clamp and snap, the chain of prompts for missing files, Quick Mods, the
// pages drawn headless over a fake provider, and the commit job with
// providers that throw or fail.
#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_mod_commit.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_mods_pages.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/pasted_emoji.h"
#include "ui_base/emoji_raster.h"
#include "ui_base/launcher_emoji.h"

namespace {

struct FakeFeature {
  std::string pkg, id, name, group;
  int stage = 0;
  bool enabled = false, concealable = false, quick = false;
  std::string description;
};

struct FakeResource {
  std::string id, label, path, patterns, format;
  bool required = true, valid = false;
  std::string file_description;
};

// A package that failed to load; a row that is not `filled` is still
// written, but its read answers 0.
struct FakeFailure {
  std::string message, key;
  bool filled = true;
};

// A mods provider over plain vectors, with refusals on demand.
struct FakeMods {
  std::vector<FakeFeature> features;
  std::vector<FakeResource> resources;  // of every feature
  std::vector<FakeFailure> failures;
  int failure_count = 0;  // what the count slot answers
  std::vector<std::string> calls;
  std::string error = "refused by the fake";
  std::string refuse_enable;  // feature id whose switching off is refused
  std::string refuse_get;     // feature id whose row cannot be read
  std::string refuse_path;    // resource id whose path is refused
  int commit_result = 1;
  int prepare_result = 0;
  int throw_commit = 0;  // 1 standard exception, 2 anything else
  std::string throw_text = "disk full";
  int throw_revision = 0;  // 1 standard exception with an empty text
  int revision_reads = 0;
  u64 rev = 7;
  VezodoLauncherCModProvider table = {};

  static FakeMods &of(void *u) { return *static_cast<FakeMods *>(u); }

  FakeMods() {
    table.user_data = this;
    feature_slots();
    resource_slots();
    package_slots();
  }

  // Two features with two options each, switched on and off by the page.
  void feature_slots() {
    table.feature_count = [](void *u) { return i32(of(u).features.size()); };
    table.feature_get = [](void *u, i32 i, VezodoLauncherCModFeature *row) -> i32 {
      FakeMods &f = of(u);
      if (i < 0 || size_t(i) >= f.features.size()) return 0;
      const FakeFeature &x = f.features[size_t(i)];
      if (x.id == f.refuse_get) return 0;
      safe_copy(row->package_id, sizeof row->package_id, x.pkg.c_str());
      safe_copy(row->id, sizeof row->id, x.id.c_str());
      safe_copy(row->name, sizeof row->name, x.name.c_str());
      safe_copy(row->group, sizeof row->group, x.group.c_str());
      safe_copy(row->description, sizeof row->description, x.description.c_str());
      safe_copy(row->author, sizeof row->author, "Ann and Bo");
      row->author_links[0] = {"Bo", "https://example.org/bo"};
      row->author_links[1] = {"Ann", "file:///etc/passwd"};
      row->author_link_count = 2;
      row->stage = x.stage;
      row->enabled = x.enabled;
      row->concealable = x.concealable;
      row->quick_mod = x.quick;
      row->option_count = 2;
      return 1;
    };
    table.feature_option_get = [](void *, const char *, const char *, i32 i,
                                  VezodoLauncherCModOption *row) -> i32 {
      if (i == 0) {
        safe_copy(row->id, sizeof row->id, "volume");
        safe_copy(row->label, sizeof row->label, "Volume");
        safe_copy(row->value, sizeof row->value, "50");
        row->type = VEZODO_MOD_OPTION_INTEGER;
        row->min = 0, row->max = 100, row->step = 25;
        return 1;
      }
      if (i == 1) {
        safe_copy(row->id, sizeof row->id, "mode");
        safe_copy(row->label, sizeof row->label, "Mode");
        safe_copy(row->group, sizeof row->group, "Advanced");
        safe_copy(row->value, sizeof row->value, "odd");
        row->type = VEZODO_MOD_OPTION_CHOICE;
        row->choice_count = 1;
        return 1;
      }
      return 0;
    };
    table.feature_choice_get = [](void *, const char *, const char *, const char *, i32 i,
                                  VezodoLauncherCModChoice *row) -> i32 {
      if (i != 0) return 0;
      safe_copy(row->value, sizeof row->value, "even");
      return 1;
    };
    table.feature_enable = [](void *u, const char *pkg, const char *id, i32 on) -> i32 {
      FakeMods &f = of(u);
      f.calls.push_back(std::string(on ? "on " : "off ") + id);
      if (!on && f.refuse_enable == id) return 0;
      for (FakeFeature &x : f.features)
        if (x.pkg == pkg && x.id == id) x.enabled = on != 0;
      return 1;
    };
    table.feature_set_option = [](void *u, const char *, const char *id, const char *opt,
                                  const char *value) -> i32 {
      of(u).calls.push_back(std::string("set ") + id + " " + opt + "=" + value);
      return 1;
    };
    table.error = [](void *u) { return of(u).error.c_str(); };
  }

  // The features' files, with a path the page can set or be refused.
  void resource_slots() {
    table.feature_resource_count = [](void *u, const char *, const char *) {
      return i32(of(u).resources.size());
    };
    table.feature_resource_get = [](void *u, const char *, const char *, i32 i,
                                    VezodoLauncherCModResource *row) -> i32 {
      FakeMods &f = of(u);
      if (i < 0 || size_t(i) >= f.resources.size()) return 0;
      const FakeResource &r = f.resources[size_t(i)];
      safe_copy(row->id, sizeof row->id, r.id.c_str());
      safe_copy(row->label, sizeof row->label, r.label.c_str());
      safe_copy(row->path, sizeof row->path, r.path.c_str());
      safe_copy(row->file_patterns, sizeof row->file_patterns, r.patterns.c_str());
      safe_copy(row->format, sizeof row->format, r.format.c_str());
      row->required = r.required;
      row->ok = r.valid;
      safe_copy(row->file_description, sizeof row->file_description, r.file_description.c_str());
      return 1;
    };
    table.feature_resource_set_path = [](void *u, const char *, const char *, const char *rid,
                                         const char *path) -> i32 {
      FakeMods &f = of(u);
      f.calls.push_back(std::string("path ") + rid + "=" + path);
      if (f.refuse_path == rid) return 0;
      for (FakeResource &r : f.resources)
        if (r.id == rid) r.path = path;
      return 1;
    };
  }

  // The packages that failed to load, through either slot or both.
  void failure_slots(bool count, bool get) {
    table.load_failure_count = nullptr;
    table.load_failure_get = nullptr;
    if (count) table.load_failure_count = [](void *u) -> i32 { return of(u).failure_count; };
    if (get)
      table.load_failure_get = [](void *u, i32 i, VezodoLauncherCModLoadFailure *row) -> i32 {
        FakeMods &f = of(u);
        if (i < 0 || size_t(i) >= f.failures.size()) return 0;
        const FakeFailure &x = f.failures[size_t(i)];
        safe_copy(row->message, sizeof row->message, x.message.c_str());
        if (!x.key.empty()) safe_copy(row->key, sizeof row->key, x.key.c_str());
        return x.filled;
      };
  }

  // One package in two versions, quick mods, the commit and the revision.
  void package_slots() {
    table.set_quick_mod = [](void *, const char *, const char *, i32) -> i32 { return 1; };
    table.package_count = [](void *) -> i32 { return 1; };
    table.package_get = [](void *, i32 i, VezodoLauncherCModPackage *row) -> i32 {
      if (i != 0) return 0;
      safe_copy(row->id, sizeof row->id, "p");
      safe_copy(row->name, sizeof row->name, "Package P");
      safe_copy(row->version, sizeof row->version, "1.1");
      safe_copy(row->license, sizeof row->license, "MIT");
      row->removable = 1;
      return 1;
    };
    table.version_count = [](void *, const char *) -> i32 { return 2; };
    table.version_get = [](void *, const char *, i32 i, VezodoLauncherCModVersion *row) -> i32 {
      safe_copy(row->version, sizeof row->version, i ? "1.1" : "1.0");
      row->selected = i == 1;
      return i < 2;
    };
    table.select = [](void *, const char *, const char *) -> i32 { return 1; };
    table.commit = [](void *u, const char *rom) -> i32 {
      FakeMods &f = of(u);
      f.calls.push_back(std::string("commit ") + rom);
      if (f.throw_commit == 1) throw std::runtime_error(f.throw_text);
      if (f.throw_commit == 2) throw 42;
      return f.commit_result;
    };
    table.prepare = [](void *u, const char *, const char *, i32 launch) -> i32 {
      of(u).calls.push_back(launch ? "prepare play" : "prepare ahead");
      return of(u).prepare_result;
    };
    table.revision = [](void *u) -> u64 {
      FakeMods &f = of(u);
      f.revision_reads++;
      if (f.throw_revision) throw std::runtime_error("");
      return f.rev;
    };
  }
};

// Answers file and folder picks from a queue: a path, or "" for cancel.
std::deque<std::string> g_answers;
std::vector<std::string> g_pick_titles;
std::vector<std::vector<std::string>> g_pick_patterns;
int answer(const char *title, char *buf, size_t size) {
  g_pick_titles.push_back(title ? title : "");
  if (g_answers.empty() || g_answers.front().empty()) {
    if (!g_answers.empty()) g_answers.pop_front();
    return 0;
  }
  safe_copy(buf, size, g_answers.front().c_str());
  g_answers.pop_front();
  return 1;
}
const LauncherNativePicker kFakePicker = {
    [] { return true; },
    [](const char *title, const char *const *pats, int n, const char *, char *buf, size_t size) {
      g_pick_patterns.emplace_back(pats, pats + n);
      return answer(title, buf, size);
    },
    [](const char *title, const char *const *, int, const char *, char *buf, size_t size) {
      return answer(title, buf, size);
    },
    [](const char *title, const char *, char *buf, size_t size) {
      g_pick_patterns.push_back({"<folder>"});
      return answer(title, buf, size);
    },
};

class ModsPages : public ::testing::Test {
 protected:
  void SetUp() override {
    VezodoLauncherCDescriptor zero = {};
    launcher_model_init(m_, nullptr, &zero, nullptr);
    m_->desc.mod_provider = &mods_.table;
    safe_copy(m_->rom_path, sizeof m_->rom_path, "/games/game.sfc");
    m_->rom_selected = 1;
    launcher_set_native_picker(&kFakePicker);
    g_answers.clear();
    g_pick_titles.clear();
    g_pick_patterns.clear();
  }
  void TearDown() override { launcher_set_native_picker(nullptr); }

  std::vector<std::string> order() {
    std::vector<std::string> ids;
    for (const ModFeatureListItem &i : mod_feature_list(m_, nullptr)) ids.push_back(i.row.id);
    return ids;
  }

  FakeMods mods_;
  ModelBox m_;
};

TEST_F(ModsPages, ListIsSortedByGroupNameAndPackageAndSearched) {
  mods_.features = {
      {"p2", "z", "Same", "audio"},
      {"p1", "y", "Same", "Audio"},
      {"p1", "x", "Beta", ""},
      {"p1", "w", "Alpha", ""},
      {"p0", "v", "Same", "audio"},
      {"p1", "u", "Trial", "Video", 1},
      {"p1", "hidden", "Engine", "", 0, false, true},
  };
  // Unnamed group first, capitals before lower case, then name, then package.
  EXPECT_EQ(order(), (std::vector<std::string>{"w", "x", "y", "u", "v", "z"}));

  // The maturity label is searchable, in any ASCII case.
  safe_copy(m_->mod_search, sizeof m_->mod_search, "exp");
  EXPECT_EQ(order(), (std::vector<std::string>{"u"}));
  safe_copy(m_->mod_search, sizeof m_->mod_search, "SAME");
  EXPECT_EQ(order(), (std::vector<std::string>{"y", "v", "z"}));
  // A feature the search hides stays selected...
  m_->mod_feature_selected = 2;
  safe_copy(m_->mod_search, sizeof m_->mod_search, "trial");
  EXPECT_EQ(order(), (std::vector<std::string>{"u"}));
  EXPECT_EQ(m_->mod_feature_selected, 2);
  // ...while one that is no longer listed moves to the first sorted item.
  m_->mod_search[0] = 0;
  m_->mod_feature_selected = 6;  // concealable and off: not listed
  order();
  EXPECT_EQ(m_->mod_feature_selected, 3);  // "w", first of the sorted list
  // A search that hides everything selects the first listed index.
  m_->mod_feature_selected = 6;
  safe_copy(m_->mod_search, sizeof m_->mod_search, "nothing like it");
  EXPECT_TRUE(order().empty());
  EXPECT_EQ(m_->mod_feature_selected, 0);
  // No features at all: the selection resets.
  mods_.features.clear();
  m_->mod_feature_selected = 4;
  EXPECT_TRUE(order().empty());
  EXPECT_EQ(m_->mod_feature_selected, 0);
}

TEST(ModsRules, PackageSearchAndPatternsAndResourceStates) {
  VezodoLauncherCModPackage pkg = {};
  safe_copy(pkg.name, sizeof pkg.name, "HUD Tweaks");
  safe_copy(pkg.id, sizeof pkg.id, "hud.tweaks");
  safe_copy(pkg.author, sizeof pkg.author, "Ann");
  EXPECT_TRUE(mod_text_matches("", pkg));
  EXPECT_TRUE(mod_text_matches("hud tw", pkg));
  EXPECT_TRUE(mod_text_matches("ANN", pkg));
  EXPECT_FALSE(mod_text_matches("music", pkg));

  EXPECT_EQ(mod_split_patterns(",*.png,,*.jpg, *.gif,"),
            (std::vector<std::string>{"*.png", "*.jpg", " *.gif"}));
  EXPECT_TRUE(mod_split_patterns("").empty());

  struct {
    int ok;
    const char *desc, *status, *path;
    int required, kind;
  } cases[] = {
      {1, "HD texture pack", "Ready", "", 1, 0},
      {1, "Audio pack", "Ready", "/a", 1, 1},
      {0, "", "Not installed yet, fetch it", "", 1, 2},
      {0, "", "No texture pack installed", "", 1, 2},
      {0, "", "Wrong size", "/a", 0, 3},
      {0, "", "", "", 1, 3},
      {0, "", "", "", 0, 2},
  };
  for (const auto &c : cases) {
    VezodoLauncherCModResource r = {};
    r.ok = c.ok;
    r.required = c.required;
    safe_copy(r.file_description, sizeof r.file_description, c.desc);
    safe_copy(r.status, sizeof r.status, c.status);
    safe_copy(r.path, sizeof r.path, c.path);
    EXPECT_EQ(mod_resource_state_kind(r), c.kind) << c.status;
  }
}

TEST(ModsRules, IntegerEditorClampsAndSnaps) {
  struct {
    i64 typed, min, max, step, want;
  } cases[] = {
      {60, 0, 100, 25, 50}, {130, 0, 100, 25, 100},
      {-5, 0, 100, 25, 0},  {75, 0, 100, 25, 75},
      {7, 10, 5, 3, 10},    {9, 3, 20, 0, 9},
      {9, 3, 20, -4, 9},    {12, 2, 40, 5, 12},
      {13, 2, 40, 5, 12},   {INT64_MAX, INT64_MIN, INT64_MAX, 10, INT64_MAX - 5},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mod_integer_commit_value(c.typed, c.min, c.max, c.step), c.want) << c.typed;

  i64 v = 0;
  EXPECT_TRUE(mod_parse_integer("-42", &v));
  EXPECT_EQ(v, -42);
  EXPECT_FALSE(mod_parse_integer("12ab", &v));
  EXPECT_FALSE(mod_parse_integer("", &v));
  EXPECT_FALSE(mod_parse_integer("99999999999999999999", &v));
  EXPECT_FALSE(mod_parse_integer(" 5", &v));
}

int g_bios_checks = 0;

// "Disable all" is all or nothing: a row that cannot be read stops it before
// any switch, and a refused switch puts back on what the pass switched off
// and shows the provider's text. Only a pass that went through re-checks the
// BIOS and says so.
TEST_F(ModsPages, DisableAllIsAllOrNothing) {
  const std::vector<FakeFeature> features = {{"p", "a", "A", "", 0, true},
                                             {"p", "b", "B", "", 0, true},
                                             {"p", "c", "C", "", 0, false},
                                             {"p", "d", "D", "", 0, true},
                                             {"p", "e", "E", "", 0, true, true}};
  const char *const done = "All mod features disabled. Changes apply on PLAY.";
  const char *const failed = "The mod operation failed.";
  struct Case {
    const char *what;
    int conceal;
    const char *refuse_get, *refuse_enable, *error;
    const char *calls;    // the provider's switches, in order
    const char *left_on;  // ids of the features on afterwards
    const char *status;
    bool ok;  // a BIOS re-check
  } cases[] = {
      {"success", 1, "", "", "unused", "off a,off b,off d", "e", done, true},
      {"unconcealed", 0, "", "", "unused", "off a,off b,off d,off e", "", done, true},
      {"unreadable", 1, "c", "", "row gone", "", "abde", "row gone", false},
      {"unreadable, no text", 1, "a", "", "", "", "abde", failed, false},
      {"refused", 1, "", "d", "no", "off a,off b,off d,on b,on a", "abde", "no", false},
      {"refused, no text", 1, "", "b", "", "off a,off b,on a", "abde", failed, false},
      {"concealed", 1, "", "e", "unused", "off a,off b,off d", "e", done, true},
  };
  LauncherTheme theme;
  launcher_theme_for_console("snes", &theme);
  g_th = &theme;
  m_->desc.uses_bios = 1;
  m_->desc.check_bios = [](const char *, VezodoLauncherCBiosCheck *) -> i32 {
    g_bios_checks++;
    return 0;
  };
  for (const Case &c : cases) {
    mods_.features = features;
    mods_.table.conceal_flagged = c.conceal;
    mods_.refuse_get = c.refuse_get;
    mods_.refuse_enable = c.refuse_enable;
    mods_.error = c.error;
    mods_.calls.clear();
    safe_copy(m_->status_text, sizeof m_->status_text, "");
    g_bios_checks = 0;
    mod_disable_all_features(m_);
    std::string calls;
    for (const std::string &call : mods_.calls) calls += (calls.empty() ? "" : ",") + call;
    EXPECT_EQ(calls, c.calls) << c.what;
    std::string on;
    for (const FakeFeature &f : mods_.features)
      if (f.enabled) on += f.id;
    EXPECT_EQ(on, c.left_on) << c.what;
    EXPECT_STREQ(m_->status_text, c.status) << c.what;
    EXPECT_EQ(&launcher_status_colour(), &theme.warn) << c.what;
    EXPECT_EQ(g_bios_checks, c.ok ? 1 : 0) << c.what;
  }
  // News of any kind takes the same colour.
  safe_copy(m_->status_text, sizeof m_->status_text, "Could not import the save.");
  EXPECT_EQ(&launcher_status_colour(), &theme.warn);
  g_th = nullptr;

  // Without the switching slot the button does nothing.
  mods_.table.feature_enable = nullptr;
  mods_.calls.clear();
  mod_disable_all_features(m_);
  EXPECT_STREQ(m_->status_text, "Could not import the save.");
}

TEST_F(ModsPages, SwitchingOnAsksForEachMissingRequiredFileInOrder) {
  mods_.features = {{"p", "f", "Feature", ""}};
  mods_.resources = {{"r0", "Textures", "", "", "folder"},
                     {"r1", "Optional", "", "*.x", "", false},
                     {"r2", "Audio", "", ",*.ogg,,*.wav,", ""},
                     {"r3", "Already", "/have", "", ""},
                     {"r4", "Script", "", "*.lua", "Folder"}};
  VezodoLauncherCModFeature row = {};
  mods_.table.feature_get(&mods_, 0, &row);

  // Switching off never opens a pick.
  change_mod_feature(m_, row, false);
  EXPECT_TRUE(g_pick_titles.empty());

  g_answers = {"/tex", "/a.ogg", "/s.lua"};
  change_mod_feature(m_, row, true);
  EXPECT_EQ(g_pick_titles, (std::vector<std::string>{"Textures", "Audio", "Script"}));
  EXPECT_EQ(g_pick_patterns[0], (std::vector<std::string>{"<folder>"}));
  EXPECT_EQ(g_pick_patterns[1], (std::vector<std::string>{"*.ogg", "*.wav"}));
  // "Folder" differs from "folder" in case only: picked as a file.
  EXPECT_EQ(g_pick_patterns[2], (std::vector<std::string>{"*.lua"}));
  EXPECT_STREQ(m_->status_text, "Script verified. Changes apply on PLAY.");

  // A cancel stops the walk with a reminder; the feature stays on.
  for (FakeResource &r : mods_.resources)
    if (r.id != "r3") r.path.clear();
  g_pick_titles.clear();
  g_answers = {"/tex", ""};
  change_mod_feature(m_, row, true);
  EXPECT_EQ(g_pick_titles, (std::vector<std::string>{"Textures", "Audio"}));
  EXPECT_STREQ(m_->status_text, "Audio not selected. Select it under Files before PLAY.");
  EXPECT_TRUE(mods_.features[0].enabled);

  // A refusal stops the walk with the provider's error.
  for (FakeResource &r : mods_.resources)
    if (r.id != "r3") r.path.clear();
  g_pick_titles.clear();
  mods_.refuse_path = "r0";
  g_answers = {"/bad"};
  change_mod_feature(m_, row, true);
  EXPECT_EQ(g_pick_titles, (std::vector<std::string>{"Textures"}));
  EXPECT_STREQ(m_->status_text, "refused by the fake");
}

TEST_F(ModsPages, SwitchingIsRefusedWhileTheSelectionIsLocked) {
  mods_.features = {{"p", "f", "Feature", ""}};
  VezodoLauncherCModFeature row = {};
  mods_.table.feature_get(&mods_, 0, &row);
  m_->job_running = 1;
  mods_.error.clear();
  change_mod_feature(m_, row, true);
  EXPECT_TRUE(mods_.calls.empty());
  EXPECT_STREQ(m_->status_text, "The mod operation failed.");
  m_->job_running = 0;
}

// ---- The pages drawn headless ----

class ModsPagesDrawn : public ModsPages {
 protected:
  void SetUp() override {
    ModsPages::SetUp();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 700);
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_for_console("snes", &theme_);
    g_th = &theme_;
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext();
    ModsPages::TearDown();
  }
  void frame(void (*body)(LauncherModel *)) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##test");
    body(m_);
    ImGui::End();
    ImGui::Render();
  }
  LauncherTheme theme_;
};

TEST_F(ModsPagesDrawn, FeaturesPackagesAndQuickModsDraw) {
  mods_.features = {{"p", "a", "Alpha", "", 1, true, false, true},
                    {"p", "b", "Beta", "Video", 2, false, false, true},
                    {"p", "c", "Hidden", "", 0, true, true, true}};
  mods_.table.conceal_flagged = 1;
  mods_.resources = {{"r0", "Textures", "/packs/hd", "", "folder", false}};
  m_->quick_mods_offered = 1;
  m_->mod_feature_selected = 2;  // concealed: the first sorted feature takes over
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  EXPECT_EQ(m_->mods_page, 0);
  EXPECT_EQ(m_->mod_feature_selected, 0);
  m_->mods_page = 1;
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  for (int i = 0; i < 3; i++) frame([](LauncherModel *m) { draw_quick_mods(m, g_th); });
  // A provider without the feature interface always gets the packages page.
  mods_.table.feature_set_option = nullptr;
  m_->mods_page = 0;
  frame(draw_mods_view);
  EXPECT_EQ(m_->mods_page, 1);
  EXPECT_TRUE(mods_.calls.empty());
}

// The packages that failed to load, above the pages: a header open from the
// start with the count, the note, then each row the provider fills (its
// message in the warning colour, its key wrapped under it in plain text).
// Rows are read into a cleared record, so the unread row's key never shows
// under the row after it.
TEST_F(ModsPagesDrawn, LoadFailuresSection) {
  enum Look { kNote, kWarn, kPlain };
  // Near the row's 191 characters: wider than the window.
  const std::string long_key =
      "mods/" + std::string(40, 'd') + "/" + std::string(120, 'e') + "/manifest.toml";
  const struct {
    const char *name;
    bool count_slot, get_slot;
    int count;
    std::vector<FakeFailure> rows;
    const char *title;  // null: no section at all
    std::vector<std::pair<std::string, Look>> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"no slots", false, false, 1, {{"Broken a", "mods/a"}}, nullptr, {}, {"Broken a"}},
      {"no count slot", false, true, 1, {{"Broken a", "mods/a"}}, nullptr, {}, {"Broken a"}},
      {"no row slot", true, false, 1, {{"Broken a", "mods/a"}}, nullptr, {}, {"Broken a"}},
      {"none failed", true, true, 0, {{"Broken a", "mods/a"}}, nullptr, {}, {"Broken a"}},
      {"negative count", true, true, -2, {{"Broken a", "mods/a"}}, nullptr, {}, {"Broken a"}},
      {"one",
       true,
       true,
       1,
       {{"Broken a: no manifest", "mods/a/manifest.toml"}, {"Broken z: past the count", "mods/z"}},
       "1 mod package could not be loaded",
       {{"Broken a: no manifest", kWarn}, {"mods/a/manifest.toml", kPlain}},
       {"Broken z", "mods/z", "packages could"}},
      {"three, the second unread",
       true,
       true,
       3,
       {{"Broken a: bad version", "mods/a/manifest.toml"},
        {"Broken b: unread", "mods/b/manifest.toml", false},
        {"Broken c: no entry point", ""}},
       "3 mod packages could not be loaded",
       {{"Broken a: bad version", kWarn},
        {"mods/a/manifest.toml", kPlain},
        {"Broken c: no entry point", kWarn}},
       {"Broken b", "mods/b"}},
      {"a long key",
       true,
       true,
       1,
       {{"Broken d", long_key}},
       "1 mod package could not be loaded",
       {{"Broken d", kWarn}, {long_key, kPlain}},
       {}},
  };
  const ImU32 note = ImGui::ColorConvertFloat4ToU32(col(theme_.text_dim));
  const ImU32 warn = ImGui::ColorConvertFloat4ToU32(col(theme_.warn));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mods_.failure_slots(c.count_slot, c.get_slot);
    mods_.failure_count = c.count;
    mods_.failures = c.rows;
    for (int i = 0; i < 2; i++) frame(draw_mods_view);
    const DrawnText text = headless_imgui_drawn_text();
    const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Text);
    for (const std::string &s : c.absent) EXPECT_FALSE(text.has(s)) << s;
    if (!c.title) {
      EXPECT_FALSE(text.has("could not be loaded"));
      EXPECT_FALSE(text.has("These are not installed"));
      continue;
    }
    // Open from the start: no click shows the note and the rows.
    const int title = text.find(c.title);
    ASSERT_GE(title, 0) << text.chars;
    int at = title + int(DrawnText::normal(c.title).size());
    std::vector<std::pair<std::string, Look>> lines = {
        {"These are not installed. Fix the manifest and restart.", kNote}};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    for (const auto &[line, look] : lines) {
      SCOPED_TRACE(line);
      const int found = text.find(line, at);
      ASSERT_EQ(found, at) << text.chars;
      EXPECT_EQ(text.colours[size_t(found)], look == kNote ? note : look == kWarn ? warn : plain);
      at = found + int(DrawnText::normal(line).size());
    }
    // Every glyph of the section stays inside the window; the long key wraps.
    const float right = ImGui::GetIO().DisplaySize.x;
    for (size_t i = size_t(title); i < size_t(at); i++) EXPECT_LT(text.at[i].x, right) << i;
    if (c.lines.back().first == long_key) {
      const int key = text.find(long_key);
      EXPECT_GT(text.at[size_t(at) - 1].y, text.at[size_t(key)].y);
    }
  }
}

// Each page's list keeps its width beside the detail at every window size,
// as high as the page allows; rows are never cut and the feature's stage and
// group stay on its name's line.
TEST_F(ModsPagesDrawn, ListAndDetailSideBySideAtEverySize) {
  const std::string long_name = "Widescreen " + std::string(50, 'w');
  mods_.features = {{"p", "w", long_name, "Display", 1, true}};
  const struct {
    int page;
    const char *list, *detail;
    float list_w;
  } pages[] = {{0, "mod_feature_list", "mod_feature_detail", 330},
               {1, "mod_list", "mod_detail", 300}};
  const ImVec2 sizes[] = {{1100, 700}, {420, 700}, {1100, 300}};
  for (const auto &pg : pages)
    for (const ImVec2 size : sizes) {
      SCOPED_TRACE(std::string(pg.list) + " " + std::to_string(size.x) + "x" +
                   std::to_string(size.y));
      m_->mods_page = pg.page;
      ImGui::GetIO().DisplaySize = size;
      for (int i = 0; i < 3; i++) {
        launcher_debug_record_items_for_test();
        frame(draw_mods_view);
      }
      ASSERT_EQ(m_->mods_page, pg.page);
      float lx, ly, lw, lh, dx, dy, dw, dh;
      ASSERT_TRUE(launcher_debug_item_for_test(pg.list, &lx, &ly, &lw, &lh));
      ASSERT_TRUE(launcher_debug_item_for_test(pg.detail, &dx, &dy, &dw, &dh));
      EXPECT_FLOAT_EQ(lw, pg.list_w);
      EXPECT_GE(dx, lx + lw);
      EXPECT_FLOAT_EQ(dy, ly);
      EXPECT_LE(ly + lh, size.y);
      EXPECT_FALSE(headless_imgui_drawn_text().has("w..."));  // a row cut short
      if (pg.page != 0) continue;
      float x, y, w, h, gx, gy, gw, gh;
      ASSERT_TRUE(launcher_debug_item_for_test("feature_stage", &x, &y, &w, &h));
      ASSERT_TRUE(launcher_debug_item_for_test("feature_group", &gx, &gy, &gw, &gh));
      EXPECT_FLOAT_EQ(gy, y);
      EXPECT_GT(gx, x);
    }
  launcher_debug_reset_for_test();
}

// A valid HD texture pack's state is drawn in its own green.
TEST_F(ModsPagesDrawn, HdTexturePackStateIsGreen) {
  mods_.features = {{"p", "a", "Alpha", ""}};
  mods_.resources = {{"r0", "Textures", "/packs/hd", "", "folder", true, true, "HD texture pack"}};
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  EXPECT_EQ(headless_imgui_drawn_text().colour_of("Not selected"),
            ImGui::ColorConvertFloat4ToU32(ImVec4(0.25f, 0.8f, 0.35f, 1.0f)));
}

// A link in the author line is its name alone: the pointer over it shows no
// tooltip.
TEST_F(ModsPagesDrawn, AuthorLinkShowsNoTooltip) {
  static ImVec2 s_min, s_max;
  auto draw = [](LauncherModel *) {
    static const VezodoLauncherCModAuthorLink kLinks[] = {{"Bo", "https://example.org/bo"}};
    draw_linkified_mod_author("Bo", kLinks, 1, g_th);
    s_min = ImGui::GetItemRectMin();
    s_max = ImGui::GetItemRectMax();
  };
  for (int i = 0; i < 2; i++) frame(draw);
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  launcher_imgui_note_hover_source(&motion);
  ASSERT_TRUE(launcher_imgui_pointer_owns_hover());
  ImGui::GetIO().MousePos = ImVec2((s_min.x + s_max.x) / 2, (s_min.y + s_max.y) / 2);
  bool hovered = false;
  for (int i = 0; i < 3; i++) {
    frame(draw);
    hovered = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
  }
  EXPECT_TRUE(hovered);
  EXPECT_FALSE(headless_imgui_shown_tooltip());
  launcher_imgui_note_hover_source(nullptr);
}

// Escape and the pad's B leave "Remove mod package?" open; Cancel closes it
// without removing anything.
TEST_F(ModsPagesDrawn, RemoveDialogStaysOpenOnEscapeAndPadB) {
  m_->mods_page = 1;
  static int s_removed;
  s_removed = 0;
  mods_.table.remove = [](void *, const char *, const char *) -> i32 { return ++s_removed; };
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) {
      launcher_debug_record_items_for_test();
      frame(draw_mods_view);
    }
  };
  frames(3);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("mod_remove", &x, &y, &w, &h));
  headless_imgui_click(ImVec2(x + w / 2, y + h / 2), [&] { frames(1); });
  frames(1);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  for (bool from_pad : {false, true}) {
    SCOPED_TRACE(from_pad ? "pad B" : "Escape");
    headless_imgui_press_cancel(from_pad, [&] { frames(1); });
    frames(1);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
  }
  ASSERT_TRUE(launcher_debug_item_for_test("mod_remove_cancel", &x, &y, &w, &h));
  headless_imgui_click(ImVec2(x + w / 2, y + h / 2), [&] { frames(1); });
  frames(1);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
  EXPECT_EQ(s_removed, 0);
  launcher_debug_reset_for_test();
}

// Types into the volume option's number field and leaves it with Enter; the
// feature receives the clamped and snapped value. A disabled option takes no
// typing and sends nothing.
TEST_F(ModsPagesDrawn, IntegerFieldCommitsTheSnappedValue) {
  mods_.features = {{"p", "a", "Alpha", ""}};
  ImGuiIO &io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  static VezodoLauncherCModFeature row;
  mods_.table.feature_get(&mods_, 0, &row);
  static bool focus, disabled;
  auto draw = [](LauncherModel *m) {
    VezodoLauncherCModOption o = {};
    m->desc.mod_provider->feature_option_get(m->desc.mod_provider->user_data, "p", "a", 0, &o);
    o.disabled = disabled;
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    draw_mod_feature_option(m, row, o);
  };
  struct {
    const char *typed, *sent;
    bool disabled;
  } cases[] = {{"60", "set a volume=50", false},
               {"130", "set a volume=100", false},
               {"-5", "set a volume=0", false},
               {"60", nullptr, true}};
  for (const auto &c : cases) {
    disabled = c.disabled;
    mods_.calls.clear();
    focus = true;
    frame(draw);
    frame(draw);
    for (const char *k = c.typed; *k; k++) io.AddInputCharacter(unsigned(*k));
    frame(draw);
    headless_imgui_press_key(13, false, [&] { frame(draw); });
    EXPECT_EQ(mods_.calls, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{})
        << c.typed;
  }
}

// An emoji pasted into the search fields of both pages and into a text
// option arrives as a display character (the fields' characters are 16 bits
// wide): the search matches, and the provider is handed, the real text.
TEST_F(ModsPagesDrawn, PastedEmojiReachSearchAndTextOptionsAsTheyAre) {
  PastedEmoji clipboard;
  constexpr int kV = PastedEmoji::kV, kEnter = 13;
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
  const std::string grin = "\xf0\x9f\x98\x80";
  auto key = [&](int k, bool ctrl, void (*body)(LauncherModel *)) {
    headless_imgui_press_key(k, ctrl, [&] { frame(body); });
  };
  mods_.table.install = [](void *, const char *) -> i32 { return 1; };
  mods_.features = {{"p", "a", "Alpha " + grin, ""}, {"p", "b", "Beta", ""}};
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    m_->mods_page = page;
    m_->mod_search[0] = 0;
    launcher_debug_record_items_for_test();
    for (int i = 0; i < 2; i++) frame(draw_mods_view);
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("mod_search", &x, &y, &w, &h));
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), [&] { frame(draw_mods_view); });
    clipboard.board = grin;
    key(kV, true, draw_mods_view);
    EXPECT_EQ(std::string(m_->mod_search), grin);
    ImGui::ClearActiveID();  // both pages' fields are one item of this window
  }
  EXPECT_EQ(order(), std::vector<std::string>{"a"});
  m_->mod_search[0] = 0;

  // A text option, typed into and left with Enter.
  static VezodoLauncherCModFeature row;
  mods_.table.feature_get(&mods_, 0, &row);
  static bool focus;
  auto draw = [](LauncherModel *m) {
    VezodoLauncherCModOption o = {};
    safe_copy(o.id, sizeof o.id, "motto");
    safe_copy(o.label, sizeof o.label, "Motto");
    o.type = 3;
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    draw_mod_feature_option(m, row, o);
  };
  mods_.calls.clear();
  focus = true;
  frame(draw);
  frame(draw);
  clipboard.board = "x" + grin;
  key(kV, true, draw);
  key(kEnter, false, draw);
  EXPECT_EQ(mods_.calls, std::vector<std::string>{"set a motto=x" + grin});
  launcher_debug_reset_for_test();
}

// Two groups whose names agree on their first 70 bytes are two sections:
// folding one leaves the other open.
TEST_F(ModsPagesDrawn, SectionsAreTheirGroupsWholeText) {
  const std::string stem = "Group " + std::string(70, 'g');
  mods_.features = {{"p", "a", "Alpha", stem + "1"}, {"p", "b", "Beta", stem + "2"}};
  ImGui::GetIO().DisplaySize = ImVec2(1100, 900);
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  // A row reads its name, then its package ("p").
  DrawnText text = headless_imgui_drawn_text();
  ASSERT_TRUE(text.has("Alpha p") && text.has("Beta p")) << text.chars;
  // A click on the first header folds its section only.
  const int header = text.find("Group ggg");
  ASSERT_GE(header, 0);
  const ImVec2 at = text.at[size_t(header)];
  headless_imgui_click(ImVec2(at.x + 2, at.y + 4), [&] { frame(draw_mods_view); });
  frame(draw_mods_view);
  text = headless_imgui_drawn_text();
  EXPECT_FALSE(text.has("Alpha p")) << text.chars;
  EXPECT_TRUE(text.has("Beta p")) << text.chars;
}

// Group and feature names holding "#", "##" or "###" are drawn whole, and
// two groups whose names Dear ImGui would hash to one ID fold apart.
TEST_F(ModsPagesDrawn, NamesWithHashesAreDrawnWholeAndGroupsFoldApart) {
  mods_.features = {{"p", "a", "Alpha##2", "Sound ###x"}, {"p", "b", "Beta #", "Video ###x"}};
  ImGui::GetIO().DisplaySize = ImVec2(1100, 900);
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  DrawnText text = headless_imgui_drawn_text();
  for (const char *shown : {"Sound ###x", "Video ###x", "Alpha##2 p", "Beta # p"})
    EXPECT_TRUE(text.has(shown)) << shown << ": " << text.chars;
  const int header = text.find("Sound ###x");
  ASSERT_GE(header, 0);
  const ImVec2 at = text.at[size_t(header)];
  headless_imgui_click(ImVec2(at.x + 2, at.y + 4), [&] { frame(draw_mods_view); });
  frame(draw_mods_view);
  text = headless_imgui_drawn_text();
  EXPECT_FALSE(text.has("Alpha##2 p")) << text.chars;
  EXPECT_TRUE(text.has("Beta # p")) << text.chars;
}

// A disabled option is drawn without its description's tooltip; an enabled
// one shows it. The choice combo lists every choice by its label, an empty
// label as an empty row: a value never shows in the list.
TEST_F(ModsPagesDrawn, DisabledOptionsKeepQuietAndChoicesShowTheirLabels) {
  mods_.features = {{"p", "a", "Alpha", ""}};
  static VezodoLauncherCModFeature row;
  mods_.table.feature_get(&mods_, 0, &row);
  mods_.table.feature_choice_get = [](void *, const char *, const char *, const char *, i32 i,
                                      VezodoLauncherCModChoice *c) -> i32 {
    if (i < 0 || i > 1) return 0;
    safe_copy(c->value, sizeof c->value, i ? "v_blank" : "v_red");
    safe_copy(c->label, sizeof c->label, i ? "" : "Red");
    return 1;
  };
  static bool disabled;
  auto draw = [](LauncherModel *m) {
    VezodoLauncherCModOption o = {};
    safe_copy(o.id, sizeof o.id, "mode");
    safe_copy(o.label, sizeof o.label, "Mode");
    safe_copy(o.description, sizeof o.description, "How the feature plays.");
    safe_copy(o.value, sizeof o.value, "v_red");
    o.type = VEZODO_MOD_OPTION_CHOICE;
    o.choice_count = 2;
    o.disabled = disabled;
    draw_mod_feature_option(m, row, o);
  };
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  launcher_imgui_note_hover_source(&motion);
  for (bool off : {false, true}) {
    SCOPED_TRACE(off ? "disabled" : "enabled");
    disabled = off;
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    frame(draw);
    const DrawnText text = headless_imgui_drawn_text();
    const int label = text.find("Mode");
    ASSERT_GE(label, 0) << text.chars;
    ImGui::GetIO().MousePos = ImVec2(text.at[size_t(label)].x + 2, text.at[size_t(label)].y + 4);
    frame(draw);
    frame(draw);
    EXPECT_EQ(headless_imgui_shown_tooltip() != nullptr, !off);
  }
  launcher_imgui_note_hover_source(nullptr);
  disabled = false;
  ImGui::GetIO().MousePos = ImVec2(-1, -1);
  frame(draw);
  DrawnText text = headless_imgui_drawn_text();
  const int preview = text.find("Red");
  ASSERT_GE(preview, 0) << text.chars;
  const ImVec2 at = text.at[size_t(preview)];
  headless_imgui_click(ImVec2(at.x + 2, at.y + 4), [&] { frame(draw); });
  frame(draw);
  text = headless_imgui_drawn_text();
  EXPECT_GE(text.find("Red", text.find("Red") + 1), 0) << text.chars;  // preview and row
  EXPECT_FALSE(text.has("v_blank")) << text.chars;
  EXPECT_FALSE(text.has("v_red")) << text.chars;
  EXPECT_TRUE(mods_.calls.empty());
}

// The packages page lists a package option's choices by their labels too.
TEST_F(ModsPagesDrawn, PackageChoicesShowTheirLabels) {
  mods_.table.feature_set_option = nullptr;  // package mode
  mods_.table.option_get = [](void *, const char *, i32 i, VezodoLauncherCModOption *o) -> i32 {
    if (i != 0) return 0;
    safe_copy(o->id, sizeof o->id, "mode");
    safe_copy(o->label, sizeof o->label, "Mode");
    safe_copy(o->value, sizeof o->value, "v_red");
    o->type = VEZODO_MOD_OPTION_CHOICE;
    o->choice_count = 2;
    return 1;
  };
  mods_.table.choice_get = [](void *, const char *, const char *, i32 i,
                              VezodoLauncherCModChoice *c) -> i32 {
    if (i < 0 || i > 1) return 0;
    safe_copy(c->value, sizeof c->value, i ? "v_blank" : "v_red");
    safe_copy(c->label, sizeof c->label, i ? "" : "Red");
    return 1;
  };
  mods_.table.package_get = [](void *, i32 i, VezodoLauncherCModPackage *row) -> i32 {
    if (i != 0) return 0;
    safe_copy(row->id, sizeof row->id, "p");
    safe_copy(row->name, sizeof row->name, "Package P");
    safe_copy(row->version, sizeof row->version, "1.1");
    row->option_count = 1;
    return 1;
  };
  for (int i = 0; i < 3; i++) frame(draw_mods_view);
  ASSERT_EQ(m_->mods_page, 1);
  DrawnText text = headless_imgui_drawn_text();
  const int preview = text.find("Red");
  ASSERT_GE(preview, 0) << text.chars;
  const ImVec2 at = text.at[size_t(preview)];
  headless_imgui_click(ImVec2(at.x + 2, at.y + 4), [&] { frame(draw_mods_view); });
  frame(draw_mods_view);
  text = headless_imgui_drawn_text();
  EXPECT_GE(text.find("Red", text.find("Red") + 1), 0) << text.chars;
  EXPECT_FALSE(text.has("v_blank")) << text.chars;
}

// The ROM patch box is 170 units tall whatever its note's length, and the
// mods pages start 8 units under it.
TEST_F(ModsPagesDrawn, RomPatchBoxIs170TallAndThePagesFollow8Under) {
  m_->desc.offers_rom_patch = 1;
  mods_.features = {{"p", "a", "Alpha", ""}};
  std::string long_note;
  for (int i = 0; i < 12; i++) long_note += "This patch note runs on for a while to fill the box. ";
  for (const std::string &note : {std::string(), long_note}) {
    SCOPED_TRACE(note.size());
    m_->desc.rom_patch_text = note.c_str();
    for (int i = 0; i < 3; i++) {
      launcher_debug_record_items_for_test();
      frame(draw_mods_view);
    }
    const ImGuiWindow *patch = headless_imgui_drawn_child("##rom_patch");
    ASSERT_TRUE(patch);
    EXPECT_GT(patch->WindowBorderSize, 0);
    EXPECT_FLOAT_EQ(patch->Size.y, 170);
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("mods_features", &x, &y, &w, &h));
    EXPECT_NEAR(y, patch->Pos.y + 170 + 8, 0.5f);
  }
  m_->desc.rom_patch_text = nullptr;
  launcher_debug_reset_for_test();
}

// A table without feature_set_option (the lobby lists its options too)
// shows each option's editor disabled: typing and Enter change nothing and
// the missing slot is never called.
TEST_F(ModsPagesDrawn, AnOptionOfATableWithoutTheSetterCannotBeChanged) {
  mods_.features = {{"p", "a", "Alpha", ""}};
  mods_.table.feature_set_option = nullptr;
  ImGuiIO &io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  static VezodoLauncherCModFeature row;
  mods_.table.feature_get(&mods_, 0, &row);
  static bool focus;
  static bool disabled_drawn;
  auto draw = [](LauncherModel *m) {
    VezodoLauncherCModOption o = {};
    m->desc.mod_provider->feature_option_get(m->desc.mod_provider->user_data, "p", "a", 0, &o);
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    draw_mod_feature_option(m, row, o);
    disabled_drawn = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
  };
  focus = true;
  frame(draw);
  frame(draw);
  EXPECT_TRUE(disabled_drawn);
  for (const char *k = "60"; *k; k++) io.AddInputCharacter(unsigned(*k));
  frame(draw);
  headless_imgui_press_key(13, false, [&] { frame(draw); });
  EXPECT_TRUE(mods_.calls.empty());
}

// ---- Commit job and preparation ----

// Waits for the job's thread to publish its end, with a generous limit.
bool wait_done(LauncherModCommitJob &job) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!job.done.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs a queued job the way the frame loop does: start at the end of the
// frame, then finish once done.
void run_queued(LauncherModel *m, LauncherModPreparation &prep) {
  ASSERT_TRUE(prep.job.queued);
  prep.job.queued = false;
  prep.job.start();
  ASSERT_TRUE(wait_done(prep.job));
  ASSERT_TRUE(mod_commit_finish(m, &prep, false));
  EXPECT_FALSE(prep.job.running);
}

TEST_F(ModsPages, CommitThreadReportsThrowsAndRefusals) {
  mods_.table.async_prepare = 1;
  struct {
    int throw_commit, result;
    const char *error, *want;
  } cases[] = {
      {1, 1, "", "disk full"},
      {2, 1, "", "The mod operation raised an exception."},
      {0, 0, "texture pack is missing", "texture pack is missing"},
      {0, 0, "", "The mod operation failed."},
  };
  for (const auto &c : cases) {
    LauncherModPreparation prep;
    mods_.throw_commit = c.throw_commit;
    mods_.commit_result = c.result;
    mods_.error = c.error;
    m_->view = 0;
    EXPECT_FALSE(mod_launch_gate(m_, &prep));  // queued: PLAY waits
    EXPECT_TRUE(prep.job.running);
    EXPECT_FALSE(mod_launch_gate(m_, &prep));  // pressed again while it runs: nothing
    run_queued(m_, prep);
    EXPECT_STREQ(prep.job.message, c.want);
    EXPECT_STREQ(m_->status_text, c.want);
    EXPECT_EQ(m_->view, 4);
    EXPECT_EQ(m_->exit_code, 0);
  }
  // Success launches when PLAY asked for it.
  LauncherModPreparation prep;
  mods_.throw_commit = 0;
  mods_.commit_result = 1;
  EXPECT_FALSE(mod_launch_gate(m_, &prep));
  run_queued(m_, prep);
  EXPECT_EQ(m_->exit_code, 1);
  EXPECT_STREQ(m_->status_text, "");
  EXPECT_EQ(mods_.calls.back(), "commit /games/game.sfc");
}

TEST_F(ModsPages, PreparationGateFollowsTheProvider) {
  mods_.table.async_prepare = 1;
  LauncherModPreparation prep;
  // Ready at once: no thread.
  mods_.prepare_result = 1;
  safe_copy(m_->status_text, sizeof m_->status_text, "old");
  EXPECT_TRUE(mod_launch_gate(m_, &prep));
  EXPECT_FALSE(prep.job.running);
  EXPECT_STREQ(m_->status_text, "");
  // Neither 0 nor 1: the provider's error, or the general text.
  mods_.prepare_result = 2;
  mods_.error = "checksum mismatch";
  EXPECT_FALSE(mod_launch_gate(m_, &prep));
  EXPECT_STREQ(m_->status_text, "checksum mismatch");
  EXPECT_EQ(m_->view, 4);
  mods_.error.clear();
  EXPECT_FALSE(mod_launch_gate(m_, &prep));
  EXPECT_STREQ(m_->status_text, "The mod operation failed.");
  // 0: a commit is queued; PLAY pressed again after a failure requests again.
  mods_.prepare_result = 0;
  mods_.calls.clear();
  EXPECT_FALSE(mod_launch_gate(m_, &prep));
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"prepare play"}));
  EXPECT_TRUE(prep.launch_after_commit);
  run_queued(m_, prep);
  EXPECT_EQ(m_->exit_code, 1);

  // Over a running game the commit is synchronous, even for this provider.
  m_->exit_code = 0;
  m_->desc.in_game = 1;
  mods_.calls.clear();
  EXPECT_TRUE(mod_launch_gate(m_, &prep));
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"commit /games/game.sfc"}));
  EXPECT_FALSE(prep.job.running);
  m_->desc.in_game = 0;

  // No provider: launch and clear the status message.
  m_->desc.mod_provider = nullptr;
  safe_copy(m_->status_text, sizeof m_->status_text, "old");
  EXPECT_TRUE(mod_launch_gate(m_, &prep));
  EXPECT_STREQ(m_->status_text, "");
  // No preparation record: the synchronous commit.
  m_->desc.mod_provider = &mods_.table;
  mods_.commit_result = 0;
  mods_.error = "selection invalid";
  EXPECT_FALSE(mod_launch_gate(m_, nullptr));
  EXPECT_STREQ(m_->status_text, "selection invalid");
}

TEST_F(ModsPages, PreparationAheadShowsAFailureOnce) {
  mods_.table.async_prepare = 1;
  LauncherModPreparation prep;
  mods_.throw_revision = 1;  // a standard exception with an empty text
  mod_prepare_ahead(m_, &prep);
  EXPECT_STREQ(m_->status_text, "The mod operation failed.");
  EXPECT_EQ(m_->view, 4);
  EXPECT_TRUE(prep.failed);
  mod_prepare_ahead(m_, &prep);
  mod_prepare_ahead(m_, &prep);
  EXPECT_EQ(mods_.revision_reads, 1);
  // Another ROM asks again.
  mods_.throw_revision = 0;
  safe_copy(m_->rom_path, sizeof m_->rom_path, "/games/other.sfc");
  mods_.prepare_result = 0;
  mod_prepare_ahead(m_, &prep);
  EXPECT_EQ(mods_.revision_reads, 2);
  EXPECT_TRUE(prep.job.queued);
  EXPECT_FALSE(prep.launch_after_commit);
  run_queued(m_, prep);
  EXPECT_EQ(m_->exit_code, 0);  // prepared ahead: no launch
  // Same triple: nothing more; a new revision prepares again.
  mods_.calls.clear();
  mod_prepare_ahead(m_, &prep);
  EXPECT_TRUE(mods_.calls.empty());
  mods_.rev++;
  mods_.prepare_result = 1;
  mod_prepare_ahead(m_, &prep);
  EXPECT_EQ(mods_.calls, (std::vector<std::string>{"prepare ahead"}));
  EXPECT_FALSE(prep.job.running);
}

TEST_F(ModsPages, SynchronousCommitChecksTheBios) {
  m_->desc.uses_bios = 1;
  m_->desc.check_bios = [](const char *, VezodoLauncherCBiosCheck *) -> i32 { return 0; };
  mods_.commit_result = 1;
  // No firmware image chosen: the commit succeeds, the BIOS stops the launch.
  EXPECT_FALSE(mod_commit_launch(m_));
  EXPECT_STRNE(m_->status_text, "");
  EXPECT_STREQ(m_->status_text, m_->bios_status_text);
  // A refused commit stops it before the BIOS is looked at.
  mods_.commit_result = 0;
  mods_.error = "pack missing";
  EXPECT_FALSE(mod_commit_launch(m_));
  EXPECT_STREQ(m_->status_text, "pack missing");
  EXPECT_TRUE(mod_commit_launch(nullptr));
}

}  // namespace
