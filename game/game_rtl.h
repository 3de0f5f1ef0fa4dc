// The game's hook table, registered with the machine by the desktop host.
#pragma once

#include "core/game_info.h"

extern const RtlGameInfo kGameInfo;

// Identity of this game's snapshot envelope.
const char *GameSnapshotIdentity();
