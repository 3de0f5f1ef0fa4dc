// The machine's diagnostic switches come from the environment. Each module
// keeps what it read; machine_switches_reload() makes every module read the
// environment again at its next use (closing the files its dump switches had
// opened). A new machine (SnesInit) starts with it, so a switch set before the
// machine is made holds for that machine; tests that change a variable for a
// machine already made call it themselves.
#pragma once

void machine_switches_reload();

// The modules' own parts of it.
void vezodo_stack_switches_reload();
void cpu_state_switches_reload();
void rtl_switches_reload();
void rtl_apu_switches_reload();
void dma_switches_reload();
void snes_switches_reload();
void cpu_infra_switches_reload();
