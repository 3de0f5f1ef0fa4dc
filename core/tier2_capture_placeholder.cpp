// Coverage capture: placeholder until capture is built. The setting is
// evaluated as the capture will evaluate it (so that the mods runtime and the
// launcher see the right value and source), but nothing is recorded or
// written; the other setters only remember what they are given.
#include "core/tier2_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Nothing is captured until capture is built: the recorders stay off whatever
// the setting says.
u8 g_tier2_capture_active = 0;

static Tier2EntryProbe s_entry_probe = nullptr;
static Tier2CheckpointHook s_checkpoint_hook = nullptr;

static bool s_initialized, s_exposed, s_selection, s_default_enabled, s_active;
static int s_config = -1, s_launch = -1;
static const char *s_source = "default";

// 1 on, 0 off, -1 not a boolean word.
static int env_boolean(const char *v) {
  static const char *const kOn[] = {"1", "true", "on", "yes"};
  static const char *const kOff[] = {"0", "false", "off", "no"};
  for (const char *w : kOn)
    if (!strcasecmp(v, w)) return 1;
  for (const char *w : kOff)
    if (!strcasecmp(v, w)) return 0;
  return -1;
}

static void evaluate() {
  bool value;
  if (s_config >= 0) {
    value = s_config != 0;
    s_source = "config";
  } else {
    value = s_selection || s_default_enabled;
    s_source = s_selection ? "mod" : "default";
  }
  const char *env = getenv("KORVANE_TIER2_CAPTURE");
  if (!env || !*env) env = getenv("KORVANE_TIER2");
  bool overridden = false;
  if (env && *env && strlen(env) <= 7) {
    int b = env_boolean(env);
    if (b >= 0) {
      value = b != 0;
      s_source = "environment";
      overridden = true;
    } else {
      fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", env);
    }
  }
  if (!overridden) {
    const char *journal = getenv("KORVANE_TIER2_JOURNAL");
    if (journal && *journal && strcmp(journal, "0") != 0) {
      value = true;
      s_source = "journal environment";
    }
  }
  if (s_launch >= 0) {
    value = s_launch != 0;
    s_source = "launch";
  }
  s_active = value;
  s_initialized = true;
}

void tier2_capture_configure(bool exposed, int config, int launch) {
  s_exposed = exposed;
  s_config = config;
  s_launch = launch;
  evaluate();
}
void tier2_capture_set_selection(bool selected) {
  s_selection = selected;
  evaluate();
}
void tier2_capture_set_default_enabled(bool enabled) {
  s_default_enabled = enabled;
  evaluate();
}
bool tier2_capture_enabled() {
  if (!s_initialized) evaluate();
  return s_active;
}
bool tier2_capture_exposed() {
  return s_exposed;
}
const char *tier2_capture_setting_source() {
  if (!s_initialized) evaluate();
  return s_source;
}

void tier2_capture_set_entry_probe(Tier2EntryProbe probe) {
  s_entry_probe = probe;
}
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook) {
  s_checkpoint_hook = hook;
}
void tier2_capture_set_identity(const char *, const char *, const char *, const char *) {}
void tier2_capture_set_build_digest(const char *) {}
void Tier2CoverageReset() {}
void Tier2CoverageTick() {}
void Tier2CoverageWriteDefaultManifest(const char *) {}
void tier2_capture_cpu_instruction(u8, u32, u8, u8, u32) {}
