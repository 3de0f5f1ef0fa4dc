// A freshly formatted 128 KiB memory card image in the raw layout that
// emulators of the disc console read.
#pragma once

constexpr int kMemcardSize = 131072;

// Fills image (kMemcardSize bytes) with a formatted card.
void pravik_memcard_format_image(unsigned char *image);
// Creates the file exclusively (an existing file is never touched) and writes
// the image; 0 when the whole image was written, -1 otherwise.
int pravik_memcard_format_file(const char *path);
