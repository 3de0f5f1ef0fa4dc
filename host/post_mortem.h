// The one fatal path, the crash handlers and the post-mortem report
// "last_run_report.json" written at every exit of the desktop process.
#pragma once

#include <cstdio>

#include "base/types.h"

// Records the message for the report, shows an error box titled with the
// window title, prints "Error: %s\n" and exits with status 1.
[[noreturn]] void Die(const char *message);

// Tests only: a function Die calls first with its message. One that throws
// leaves Die by that exception, before anything is recorded, shown or
// printed, so that a fuzz target can take the fatal exits of a reader as an
// outcome of its input; one that returns, or none (the default), lets Die
// go on to its exit. Returns the hook it replaces.
using PostMortemDieHook = void (*)(const char *message);
PostMortemDieHook post_mortem_set_die_hook_for_test(PostMortemDieHook hook);

// Window title used by Die's message box (set by start-up).
extern char g_window_title[128];

// What the report reads of the machine. The machine core registers these once
// it exists; every null slot writes zeros or empty members.
struct PostMortemCpu {
  u16 A, X, Y, S, D;
  u8 DB, PB, P, m_flag, x_flag, emulation;
};
struct PostMortemMachine {
  bool (*cpu)(PostMortemCpu *out);
  const u8 *(*wram)();  // 128 KiB
  i32 (*frame_counter)();
  u64 (*main_cycles)();
  const char *(*last_func)();
  i32 (*stack_top)();
  const char *(*stack_name)(i32 index);  // 0 = oldest
  void (*stack_dump)();                  // VezodoStackDump to the error stream
  void (*write_members)(FILE *f);        // the machine core's and trace members
};
void vezodo_post_mortem_set_machine(const PostMortemMachine *machine);
void vezodo_post_mortem_set_game_section(void (*fn)(FILE *f));

// Signal information in place of the exception record.
struct PostMortemSignal {
  int signo;
  int code;
  u64 pc;
  u64 sp;
  u64 fp;
  u64 fault_addr;
  const char *access;  // "read", "write", "execute" or null when unknown
};

// Installs the fatal-signal handlers on an alternate stack and the at-exit
// writer. Safe to call more than once. The handler writes the report with
// write(2) from static buffers: members the machine writes through stdio go
// to a stream made here, whose buffer is static.
void post_mortem_install();
void post_mortem_atexit();
// Writes "last_run_report.json" in the current directory.
void vezodo_post_mortem_dump(const char *reason, const PostMortemSignal *sig);
// The abort handler: the crash line, the report with the reason "signal",
// then the end with status 128 + signo. Hardware faults take the exception
// path, whose report has the reason "seh".
[[noreturn]] void crash_handler(int signo);
