// Boot-timing trace of the launcher (LNG_BOOT_TIMING or
// PSX_LAUNCHER_BOOT_TIMING): one line per mark with the time since the last
// mark and since the first.
#pragma once

void launcher_boot_timing_mark(const char *label);
// Translation hook of the launcher texts: the language and the text itself.
const char *launcher_i18n_language();
const char *launcher_i18n_text(const char *text);
