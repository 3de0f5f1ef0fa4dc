// Text output that a fatal-signal handler may use: a fixed buffer written with
// write(2), number and JSON-string formatting by hand, no allocation, no locks
// and no stdio.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "base/types.h"

class SignalWriter {
 public:
  // Starts a new output to fd (the buffer is empty, the error flag clear).
  void start(int fd);
  // Starts a new output that collects into *text instead (it grows, so not
  // for a signal handler).
  void start(std::string *text);
  void put(const char *text);
  void put(const char *text, size_t size);
  void ch(char c);
  void dec(long long value);
  void udec(unsigned long long value);
  // Upper-case hexadecimal, at least `digits` digits.
  void hex(unsigned long long value, int digits);
  // The text (at most `max` input bytes) as the inside of a JSON string, as
  // json_escape writes it into a buffer of `size` bytes: a character is
  // added only while fewer than size - 6 bytes are written.
  void json(const char *text, size_t max, size_t size);
  // Writes what is buffered; false once any write failed.
  bool flush();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string *text_ = nullptr;
  size_t n_ = 0;
  bool ok_ = true;
  char buf_[4096];
};

// UTC calendar fields of t (year, month 1-12, day, hour, minute, second)
// without the C library's time-zone machinery.
void signal_safe_utc(time_t t, int out[6]);
// "YYYY-MM-DDTHH:MM:SSZ" (fmt 0) or "YYYYMMDD_HHMMSS" (fmt 1) into out[21].
void signal_safe_stamp(time_t t, int fmt, char out[21]);
