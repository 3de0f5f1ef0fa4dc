// Cuts UTF-8 text into emoji elements: one emoji with its presentation
// selector, skin tone or tag run, a keycap, a flag (two regional indicators),
// and chains of these joined by zero-width joiners. Works on bytes, never
// allocates and keeps no state, so any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one code point at p (at most `left` bytes). Anything that is not a
// complete sequence decodes as U+FFFD using one byte; overlong forms and
// surrogates are returned as they are. Returns the bytes used (0 when left is 0).
int utf8_decode(const unsigned char *p, size_t left, uint32_t *cp);

// The byte length of the element that begins exactly at p, 0 when none does.
// Joiner chains are not followed here.
size_t scan_element(const unsigned char *p, size_t left);

// Finds the first element that begins at or after `start`. Returns 1 with its
// byte offset and length, or 0 (outputs untouched) when there is none, or when
// the text or an output is null.
int vezodo_emoji_scan(const char *text, size_t length, size_t start, size_t *out_offset,
                      size_t *out_length);
