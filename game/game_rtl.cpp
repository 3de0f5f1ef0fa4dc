#include "game/game_rtl.h"

const char *GameSnapshotIdentity() {
  return "orbly-spc-d4-phase-v1";
}

// The frame, draw, reset and snapshot-tail hooks run the game on the machine
// (beam frame driver, picture unit, execution state); the game layer fills
// those slots together with the machine. Until then they stay null.
const RtlGameInfo kGameInfo = {
    .name = "tumblewick",
    .on_machine_init = nullptr,
    .run_one_frame = nullptr,
    .draw_ppu_frame = nullptr,
    .save_prefix = "save",
    .save_extra = nullptr,
    .load_extra = nullptr,
    .state_loaded = nullptr,
    .on_variant_start = nullptr,
    .reset = nullptr,
    .coverage_default = 0,
    .min_snapshot_version = 0,
    .rollback_extra_bound = nullptr,
    .rollback_save_extra = nullptr,
    .rollback_load_extra = nullptr,
    .snapshot_identity = GameSnapshotIdentity,
    .snapshot_preflight = nullptr,
    .snapshot_gate = nullptr,
    .input_filter = nullptr,
    .post_frame = nullptr,
};
