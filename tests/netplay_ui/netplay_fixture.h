// A launcher model with the netplay offer and a fake service, for the netplay
// tests; the probe binds loopback only and the settings file stays in a
// scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/launcher_udp_port.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_shared.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"
#include "tests/launcher/sidecars_in_scratch.h"
#include "tests/netplay_ui/fake_netplay.h"

// An in-memory ignore and block list.
struct FakeModeration {
  std::map<std::string, int> levels;
  NetplayModeration table() {
    NetplayModeration t = {};
    t.user = this;
    t.level = [](void *u, const char *id) -> i32 {
      auto &l = static_cast<FakeModeration *>(u)->levels;
      auto it = l.find(id);
      return it == l.end() ? 0 : it->second;
    };
    t.set = [](void *u, const char *id, const char *, i32 level) {
      auto &l = static_cast<FakeModeration *>(u)->levels;
      if (level == 0)
        l.erase(id);
      else
        l[id] = level;
    };
    t.blocked_list = [](void *u, char *out, size_t size) -> size_t {
      std::string s;
      for (auto &[id, level] : static_cast<FakeModeration *>(u)->levels)
        if (level == 2) s += (s.empty() ? "" : ";") + id;
      snprintf(out, size, "%s", s.c_str());
      return s.size();
    };
    return t;
  }
};

class NetplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_udp_set_probe_address("127.0.0.1");
    np_set_network_settings_path(dir_.file("saves/netplay/network settings").c_str());
    np_browser_reset_once();
    np_push_blocks_reset();
    moderation_table_ = moderation_.table();
    np_set_moderation(&moderation_table_);
    init();
  }
  void TearDown() override {
    np_set_moderation(nullptr);
    np_set_network_settings_path(nullptr);
    launcher_udp_set_probe_address(nullptr);
    delete m_;
  }
  // (Re)builds the model over the fake service.
  void init(bool clear_calls = true) {
    delete m_;
    m_ = new LauncherModel();
    table_ = fake_.table();
    desc_.title = "Test Game";
    desc_.platform_name = platform_;
    desc_.media_noun = "ROM";
    desc_.max_players = players_;
    desc_.offers_netplay = 1;
    desc_.netplay = &table_;
    VezodoLauncherCSettings s = {};
    snprintf(s.nickname, sizeof s.nickname, "%s", nickname_.c_str());
    launcher_model_init(m_, &s, &desc_, nullptr);
    if (!clear_calls) return;
    fake_.calls.clear();
    fake_.log.clear();
  }

  // Selects a readable game file (no fingerprint is expected, so it can launch).
  void select_rom() {
    write_text(dir_.file("game.sfc"), std::string(4096, '\x5a'));
    launcher_model_set_rom(m_, dir_.file("game.sfc").c_str());
  }

  ScratchCwd dir_;
  FakeNetplay fake_;
  FakeModeration moderation_;
  NetplayModeration moderation_table_ = {};
  VezodoLauncherCNetplayCallbacks table_ = {};
  VezodoLauncherCDescriptor desc_ = {};
  std::string nickname_ = "Ada";
  const char *platform_ = "SUPER NINTENDO";  // the console the model is built for
  i32 players_ = 2;
  LauncherModel *m_ = nullptr;
};
