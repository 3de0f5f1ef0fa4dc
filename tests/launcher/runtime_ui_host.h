// A small settings host for the in-game menu's tests: values and texts kept
// by key, items the test disables, and a record of every callback.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher_ui/vezodo_runtime_ui.h"

// Backs the menu's callbacks with plain containers, so a test can seed settings, drive the menu
// and then read what it did. desc() fills a descriptor with the static callbacks and this host as
// the user pointer, and each callback gets back to the host through self(). A key in failing makes
// a callback return 0 before anything is stored or recorded.
struct RuntimeUiTestHost {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  std::set<std::string> failing;  // set_value, run_action and commit_text refuse these
  std::vector<std::string> actions;
  std::vector<int> open_changes;
  int saved = 0;

  // An item with a null key maps to the empty string, so all such items share one entry.
  static std::string key(const VezodoRuntimeUiItem *item) { return item->key ? item->key : ""; }
  static RuntimeUiTestHost *self(void *user) { return static_cast<RuntimeUiTestHost *>(user); }

  static int get_value(void *user, const VezodoRuntimeUiItem *item, int *out) {
    auto it = self(user)->values.find(key(item));
    // A key missing from values returns 0 and leaves *out untouched, which tells an unset item
    // from one set to 0.
    if (it == self(user)->values.end()) return 0;
    *out = it->second;
    return 1;
  }
  static int set_value(void *user, const VezodoRuntimeUiItem *item, int value) {
    if (self(user)->failing.count(key(item))) return 0;
    self(user)->values[key(item)] = value;
    return 1;
  }
  static int run_action(void *user, const VezodoRuntimeUiItem *item) {
    if (self(user)->failing.count(key(item))) return 0;
    self(user)->actions.push_back(key(item));
    return 1;
  }
  static int is_enabled(void *user, const VezodoRuntimeUiItem *item) {
    return self(user)->disabled.count(key(item)) ? 0 : 1;
  }
  static void on_saved(void *user) { self(user)->saved++; }
  static void on_open_changed(void *user, int open) { self(user)->open_changes.push_back(open); }
  static int get_text(void *user, const VezodoRuntimeUiItem *item, char *buffer, size_t size) {
    auto it = self(user)->texts.find(key(item));
    if (it == self(user)->texts.end()) return 0;
    // With a nonzero size, a longer text is cut to size - 1 characters plus the terminator, and
    // the result is still 1.
    snprintf(buffer, size, "%s", it->second.c_str());
    return 1;
  }
  static int commit_text(void *user, const VezodoRuntimeUiItem *item, const char *text) {
    if (self(user)->failing.count(key(item))) return 0;
    self(user)->texts[key(item)] = text;
    return 1;
  }

  // The descriptor points at this host and at the caller's items, so both must stay in place while
  // it is in use.
  VezodoRuntimeUiDesc desc(const VezodoRuntimeUiItem *items, size_t count) {
    VezodoRuntimeUiDesc d = {};
    d.items = items;
    d.item_count = count;
    d.user = this;
    d.get_value = get_value;
    d.set_value = set_value;
    d.run_action = run_action;
    d.is_enabled = is_enabled;
    d.on_saved = on_saved;
    d.on_open_changed = on_open_changed;
    d.get_text = get_text;
    d.commit_text = commit_text;
    return d;
  }
};
