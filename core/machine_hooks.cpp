/*
 * Holds the single hook table, zero-initialized so its slots start empty.
 */
#include "core/machine_hooks.h"

MachineHooks g_machine_hooks;
