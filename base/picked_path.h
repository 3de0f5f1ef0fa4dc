// One rule for a path the player picked, whichever picker picked it: a
// desktop dialog (the launcher's, or the ROM picker of a start without the
// launcher) or the launcher's own file browser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Why a picked path cannot be taken, as the line the player reads where the
// pick was made; empty when it can. Refused: a path longer than `keep_max`
// bytes, which the caller's buffers would cut to another name (or none); and
// a path that breaks a line (text_breaks_line: a line feed, or a carriage
// return at its end), which the program's one-line settings files (rom.cfg,
// the BIOS and folder settings) cannot keep. A tab or any other byte is
// taken.
std::string picked_path_refusal(std::string_view path, size_t keep_max);

// Says a refusal on the error stream, once per refused pick, naming the path
// (escaped): a player who started the program from a terminal finds the file.
void picked_path_say_refusal(std::string_view path, const std::string &refusal);
