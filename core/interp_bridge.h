// What the buses need of the interpreter bridge: the exact bus time of the
// access in progress and the address of the instruction being interpreted.
#pragma once

#include <cstdio>

#include "core/types.h"

struct CpuState;

// Master clock of the current instruction's bus activity so far.
u64 interp_bridge_bus_master(CpuState *cpu);
// Master clock at which the access to addr24 happens.
u64 interp_bridge_bus_sample_master(CpuState *cpu, u32 addr24);

// Address of the instruction being interpreted; 0 outside an instruction.
extern u32 g_interp_wlog_pc24;

// The interpreter's history dump (count, stream); installed at start-up.
using InterpRecentDumpHook = void (*)(int count, FILE *out);
extern InterpRecentDumpHook g_interp_recent_dump_hook;
