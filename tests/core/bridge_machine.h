// A machine over a synthetic image for the interpreter bridge's tests: the
// interpreted program selected, native mode, 8-bit registers, a stack in low
// RAM, interrupts masked, program bank 0. Each test sets what differs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/program_module.h"

inline void bridge_machine_load(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  cpu_select_interpreted_program();
  g_cpu.emulation = 0;
  g_cpu.m_flag = 1;
  g_cpu.x_flag = 1;
  g_cpu.S = 0x01F0;
  g_cpu.flag_i = 1;
  g_cpu.PB = 0;
}
