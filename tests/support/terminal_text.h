// Whether a piece of what a program printed lets a control byte reach the
// terminal.
#pragma once

#include <string>

// True when `text` holds a control byte other than the line feeds that end
// its lines.
inline bool raw_control(const std::string &text) {
  for (const char c : text)
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) return true;
  return false;
}
