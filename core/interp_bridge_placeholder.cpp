// Interpreter bridge: placeholder for the bus-time services until the bridge
// is built. Without bus timing every access happens at the CPU's master clock.
#include "core/cpu_state.h"
#include "core/interp_bridge.h"

u32 g_interp_wlog_pc24 = 0;
InterpRecentDumpHook g_interp_recent_dump_hook = nullptr;

u64 interp_bridge_bus_master(CpuState *cpu) {
  return cpu ? cpu->master_cycles : 0;
}

u64 interp_bridge_bus_sample_master(CpuState *cpu, u32) {
  return cpu ? cpu->master_cycles : 0;
}
