// Shell lines for end-to-end scripts that drive a program from outside: each
// waits for a signal the program gives (a file it writes, a breadcrumb line
// on its error stream), never for a fixed time. A wait gives up after two
// minutes, so a program that never signals fails its test instead of
// hanging it; the polling between two looks is not a delay the test
// depends on. Given the process id of the program that gives the signal
// (`running`, a shell word such as "$!"), a wait also gives up as soon as
// that program has ended: what it has not given by then never comes, and
// the test fails at once with what it printed.
#pragma once

#include <string>

// The shell condition that holds while `running` runs (always, when empty).
inline std::string shell_while_running(const std::string &running) {
  return running.empty() ? "" : " && kill -0 " + running + " 2>/dev/null";
}

// Until the file exists.
inline std::string shell_wait_for_file(const std::string &path, const std::string &running = "") {
  return "i=0; while [ ! -f '" + path + "' ]" + shell_while_running(running) +
         " && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// Until the process whose id `pid_file` holds has ended (the file is waited
// for first).
inline std::string shell_wait_for_end_of(const std::string &pid_file,
                                         const std::string &running = "") {
  return shell_wait_for_file(pid_file, running) + "i=0; while kill -0 \"$(cat '" + pid_file +
         "')\" 2>/dev/null" + shell_while_running(running) +
         " && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// Until a file whose name ends with `suffix` exists somewhere under `dir`.
inline std::string shell_wait_for_file_named(const std::string &dir, const std::string &suffix) {
  return "i=0; while [ -z \"$(find '" + dir + "' -name '*" + suffix +
         "' 2>/dev/null)\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// Until `file` holds at least `count` lines that contain `text` (a fixed
// string, no single quote).
inline std::string shell_wait_for_line(const std::string &file, const std::string &text,
                                       int count = 1, const std::string &running = "") {
  return "i=0; while n=$(grep -c -F '" + text + "' '" + file +
         "' 2>/dev/null); [ \"${n:-0}\" -lt " + std::to_string(count) + " ]" +
         shell_while_running(running) + " && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// Until the folder holds `more` entries more than when these lines start.
inline std::string shell_wait_for_more_files(const std::string &dir, int more) {
  return "n=$(ls '" + dir + "' | wc -l); i=0\nwhile [ $(ls '" + dir + "' | wc -l) -lt $((n + " +
         std::to_string(more) + ")) ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
}

// The number of the newest frame dump in `dir` (frame_NNNNNN...) into `out`.
inline std::string shell_newest_frame(const std::string &dir, const std::string &out) {
  return "ls '" + dir + "' | tail -n 1 | sed 's/^frame_0*\\([0-9]\\)/\\1/; s/[^0-9].*//' > '" +
         out + "'\n";
}
