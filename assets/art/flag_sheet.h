// The launcher's country-flag sheet: 26 x 26 cells, the cell of row r and
// column c holding the flag of the country code ('A' + r, 'A' + c). Flags
// are simplified drawings of plain geometry; a country whose flag needs more
// (an emblem, a script) has an empty cell, which the launcher treats as
// absent.
#pragma once

class ArtCanvas;

constexpr int kFlagCellW = 36, kFlagCellH = 24;

// Draws every flag into a canvas of 26 x 26 cells.
void draw_flag_sheet(ArtCanvas &c);
