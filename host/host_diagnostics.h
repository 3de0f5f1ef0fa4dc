// The desktop's diagnostics bindings: the machine view of the crash and run
// reports (the live CPU state, work RAM, call stack and the machine core's
// report members) and the coverage-capture setting of the command line and
// configuration.
#pragma once

// Installs both; start-up calls it right after the crash handlers.
void host_diagnostics_install();
