// The game's hook table: a constant record the game layer fills and registers
// with RtlRegisterGame before the machine is created. Every slot except
// run_one_frame may be null; callers then skip the step.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct RtlGameInfo {
  const char *name;
  void (*on_machine_init)();
  void (*run_one_frame)();
  void (*draw_ppu_frame)();
  const char *save_prefix;
  void (*save_extra)(StateStream *s);
  void (*load_extra)(StateStream *s, u32 version);
  void (*state_loaded)(u32 version);
  void (*on_variant_start)();
  void (*reset)();
  i32 coverage_default;
  u32 min_snapshot_version;
  size_t (*rollback_extra_bound)();
  size_t (*rollback_save_extra)(u8 *buf, size_t room);
  int (*rollback_load_extra)(const u8 *bytes, size_t count);
  const char *(*snapshot_identity)();
  bool (*snapshot_preflight)(const u8 *bytes, size_t len);
  bool (*snapshot_gate)();
  bool (*input_filter)(u32 *input);
  void (*post_frame)();
};

extern const RtlGameInfo *g_rtl_game_info;
