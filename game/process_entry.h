// The process entry's own work, kept apart from main so it can be tested.
#pragma once

struct GameHost;

// Sets the four machine timing switches to "1" where they are not set at all.
void TwkApplyTimingDefaults();
// The descriptor's ROM validator as this process installs it: null for the
// game's image (ValidateRomPath), otherwise its refusal text. With plain ROMs
// asked for (TwkPlainRomsAllowed), null too for any other readable ROM image,
// after switching the process descriptor to the plain-ROM slots (interpreter
// only, the headless hook table, saves under "saves/rom-CRC32"), and a
// refusal that says what is wrong with the file.
const char *TwkSelectRom(const char *path);
// The descriptor that TwkProcessEntry hands to the desktop host.
const GameHost *TwkProcessHost();
// The compiled program, timing defaults, developer options, then the desktop
// host; the exit code.
int TwkProcessEntry(int argc, char **argv);
