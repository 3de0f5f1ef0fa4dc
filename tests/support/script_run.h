// What a scripted run of the game program (--script) says about itself.
#pragma once

#include <cstdio>
#include <string>

// The number of frames the run ran, from its "exit: script quit after N
// frames" line; -1 when the output holds none.
inline int script_frames_run(const std::string &out) {
  const std::string head = "exit: script quit after ";
  const size_t at = out.find(head);
  int frames = -1;
  if (at == std::string::npos || sscanf(out.c_str() + at + head.size(), "%d", &frames) != 1)
    return -1;
  return frames;
}

// The name of a frame dump file: "<dir>/frame_NNNNNN<suffix>".
inline std::string frame_dump_name(const std::string &dir, int frame, const char *suffix) {
  char name[64];
  snprintf(name, sizeof name, "/frame_%06d%s", frame, suffix);
  return dir + name;
}
