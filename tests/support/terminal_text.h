// Whether a piece of what a program printed lets a control byte reach the
// terminal.
#pragma once

#include <string>

#include "base/text.h"

// True when `text` holds a control byte other than the line feeds that end
// its lines.
inline bool raw_control(const std::string &text) {
  for (const char c : text)
    if (c != '\n' && text_is_control(c)) return true;
  return false;
}
