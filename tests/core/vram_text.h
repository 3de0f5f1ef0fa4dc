// Reads text that test ROMs draw on a tilemap: the low byte of each VRAM word
// is the character's ASCII code.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

// Rows of 32 characters from the low bytes of words [base, base + 32 * rows);
// bytes outside the printable range read as spaces.
std::vector<std::string> vram_text_rows(const u16 *vram, u32 base, int rows);
// All rows joined with '\n'.
std::string vram_text(const u16 *vram, u32 base, int rows);
// Number of non-overlapping occurrences of needle in the rows.
int vram_text_count(const u16 *vram, u32 base, int rows, const std::string &needle);
