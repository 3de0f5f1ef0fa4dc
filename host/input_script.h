// Input script: timed commands for unattended runs (--script FILE).
#pragma once

#include <cstdio>

#include "base/types.h"

enum ScriptKind : u8 {
  kScriptPress,
  kScriptSaveState,
  kScriptLoadState,
  kScriptReset,
  kScriptPoke,
  kScriptForcePoke,
  kScriptUntil,
  kScriptDump,
  kScriptTurbo,
  kScriptCommand,
  kScriptQuit,
};

struct ScriptEntry {
  ScriptKind kind;
  i32 frames;
  i32 wait;
  u32 buttons;
  u32 address;
  u8 *bytes;
  u32 length;
  u8 width;
  bool negate;
  u16 value;
  i32 timeout;
  i32 waited;
  i32 command;
  bool turbo_on;
  u8 slot;
  char name[64];
};

struct ScriptForcePoke {
  u32 address;
  u8 *bytes;
  u32 length;
};

extern ScriptEntry *g_script_entries;
extern int g_script_count;
extern int g_script_index;
extern int g_script_phase;
extern i32 g_script_counter;
extern bool g_script_quit;
extern bool g_script_failed;
extern u32 g_script_controllers;
extern ScriptForcePoke *g_script_force_pokes;
extern int g_script_force_poke_count;

void LoadInputScript(const char *path);
// The same from an open stream; `name` names it in the messages.
void host_script_load_stream(FILE *f, const char *name);
u32 TickScript();
u32 ParseButtonMask(const char *text);
u8 *ParseHexBytes(u32 address, const char *text, u32 *length);
// Copies every forced poke into work RAM (also after each frame).
void host_script_apply_force_pokes();
// Drops every entry and forced poke (tests and a second load).
void host_script_clear();
