// The launcher window size file ("launcher-window.ini" beside the host's
// configuration file): logical_width and logical_height in UI units.
#pragma once

// One value of the file: a decimal number in 200..16,384 followed only by
// blanks and line ends, else 0.
int launcher_window_dimension(const char *text);
