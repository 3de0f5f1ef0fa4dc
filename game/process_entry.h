// The process entry's own work, kept apart from main so it can be tested.
#pragma once

// Sets the four machine timing switches to "1" where they are not set at all.
void TwkApplyTimingDefaults();
// Timing defaults, developer options, then the desktop host; the exit code.
int TwkProcessEntry(int argc, char **argv);
