#include "host/host_diagnostics.h"

#include <cstdio>

#include "base/machine_clock.h"
#include "core/cpu_state.h"
#include "core/interp_bridge_diag.h"
#include "core/program_module.h"
#include "core/tier2_capture.h"
#include "core/vezodo_stack.h"
#include "features/ppu_dma_trace.h"
#include "host/host_args.h"
#include "host/post_mortem.h"

namespace {

// Everything here may run in a crash handler on the faulting thread: plain
// reads of the machine's globals, no allocation.
bool machine_cpu(PostMortemCpu *out) {
  const CpuState &c = g_cpu;
  *out = {c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m_flag, c.x_flag, c.emulation};
  return true;
}

const u8 *machine_wram() {
  return g_ram;
}

i32 machine_frame() {
  return snes_frame_counter;
}

u64 machine_cycles() {
  return g_main_cpu_cycles_estimate;
}

const char *machine_last_func() {
  return g_last_vezodo_func;
}

// The stored frames, at most 64: calls beyond them keep no name.
i32 machine_stack_top() {
  return g_vezodo_stack_top;
}

const char *machine_stack_name(i32 index) {
  return vezodo_stack_name_at(index);
}

void machine_members(FILE *f) {
  VezodoStackBalDumpJson(f);
  CpuUnresolvedAbandonDumpJson(f);
  CpuDispatchLogDumpJson(f);
  ppudma_dump_json(f);
  InterpExecutionShareDumpJson(f);
}

const PostMortemMachine kMachine = {
    machine_cpu,       machine_wram,       machine_frame,   machine_cycles,  machine_last_func,
    machine_stack_top, machine_stack_name, VezodoStackDump, machine_members,
};

void coverage_configure(i32 expose, i32 configured, i32 cmdline) {
  tier2_capture_configure(expose != 0, configured, cmdline);
}

}  // namespace

void host_diagnostics_install() {
  vezodo_post_mortem_set_machine(&kMachine);
  g_host_coverage_configure = coverage_configure;
}
