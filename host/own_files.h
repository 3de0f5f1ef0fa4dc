// The files the program publishes in folders of its own, listed in one place,
// and the start's clean-up of what writes killed half-way left of them.
#pragma once

// Removes the unfinished temporary files of the program's own files in the
// configuration folder (the working directory, once anchored) and the
// folders below it that the program fills: the saves (the game's and every
// plain ROM's), the content variants' choice and the screenshots.
// `config_file` is the --config file, swept in its own folder (null:
// config.ini here).
void host_remove_unfinished_writes(const char *config_file);

// The same for the mods catalog "mods/preloaded" below `base`.
void host_remove_unfinished_mod_writes(const char *base);
