// Coverage capture: placeholder until capture is built. Capture is off, so
// the setters only remember what they are given.
#include "core/tier2_capture.h"

u8 g_tier2_capture_active = 0;

static Tier2EntryProbe s_entry_probe = nullptr;
static Tier2CheckpointHook s_checkpoint_hook = nullptr;

void tier2_capture_set_default_enabled(bool) {}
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
