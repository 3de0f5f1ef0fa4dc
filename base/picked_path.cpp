/*
 * Tests a picked path for length first and line breaks second, gives the first objection back as a
 * sentence for the player, and prints it to stderr on request.
 */
#include "base/picked_path.h"

#include <cstdio>

#include "base/text.h"

std::string picked_path_refusal(std::string_view path, size_t keep_max) {
  char line[256];
  if (path.size() > keep_max) {
    // Only the two sizes go into the text, so it fits in `line`.
    snprintf(line, sizeof line,
             "The path picked is %zu bytes long, longer than the program keeps (%zu bytes). "
             "Move it to a shorter path and pick it again.",
             path.size(), keep_max);
    return line;
  }
  if (text_breaks_line(path))
    return "The path picked holds a line break, which the program's files cannot keep. Rename "
           "it (or the folder holding it) and pick it again.";
  return "";
}

void picked_path_say_refusal(std::string_view path, const std::string &refusal) {
  fprintf(stderr, "File dialog: \"%s\" is refused. %s\n", terminal_escaped(path).c_str(),
          refusal.c_str());
  fflush(stderr);  // the launcher runs on after it
}
