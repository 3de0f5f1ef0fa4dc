// In-game text translation: a translation table (mods/snes_text_xlate_table.h)
// names text sites in the ROM image, in work RAM and in video memory with
// their untranslated bytes and replacements per language; the runtime writes
// the replacement of the selected language in place, between frames and
// after video-memory writes. Everything runs on the machine's thread.
#pragma once

#include "base/types.h"

// Loads the table (replacing any earlier one) and selects the language; true
// when the table loaded. A null or empty language selects "off".
bool snes_text_xlate_init_c(const char *table_path, const char *language);
void snes_text_xlate_set_language_c(const char *language);
// Once per emulated frame, between frames.
void snes_text_xlate_on_frame_c();
// The picture unit's notice after every write to a video-memory data port.
void snes_text_xlate_on_vram_write_c(u16 vram_word_address);
// The selected language while translation is on, else "off".
void snes_text_xlate_identity_c(char *buffer, int size);
const char *snes_text_xlate_last_error_c();
// "stats" (or null): one JSON line; the length of the whole reply.
int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size);
// Translation off; bytes already written stay.
void snes_text_xlate_shutdown_c();
