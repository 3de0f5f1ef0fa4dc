/*
 * Gathers text in a fixed buffer and passes it on in blocks, to a file descriptor or to a string.
 * The number and JSON methods all end in put, which calls flush whenever the buffer is full. A
 * start call has to choose the target first, and a last flush has to follow the text, because
 * nothing else sends the remainder. The two free functions work out a UTC date and its stamp by
 * arithmetic alone.
 */
#include "host/signal_writer.h"
#include "base/hex.h"
#include "base/text.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

void SignalWriter::start(int fd) {
  fd_ = fd;
  text_ = nullptr;
  n_ = 0;
  ok_ = fd >= 0;
}

void SignalWriter::start(std::string *text) {
  fd_ = -1;
  text_ = text;
  n_ = 0;
  ok_ = text != nullptr;
}

void SignalWriter::put(const char *text, size_t size) {
  while (size > 0) {
    // flush empties the buffer even after a failed write, so this loop always moves on; text put
    // after an error is dropped.
    if (n_ == sizeof buf_) flush();
    size_t take = sizeof buf_ - n_;
    if (take > size) take = size;
    memcpy(buf_ + n_, text, take);
    n_ += take;
    text += take;
    size -= take;
  }
}

void SignalWriter::put(const char *text) {
  if (text) put(text, strlen(text));
}

void SignalWriter::ch(char c) {
  put(&c, 1);
}

void SignalWriter::udec(unsigned long long value) {
  char digits[24];
  int n = 0;
  // Digits fill the array from its end, and the test comes last so that 0 still gives one digit.
  do {
    digits[sizeof digits - 1 - n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  put(digits + sizeof digits - n, size_t(n));
}

void SignalWriter::dec(long long value) {
  if (value < 0) {
    ch('-');
    // Negating as unsigned also works for the smallest long long, whose positive value has no
    // signed form.
    udec(0ull - (unsigned long long)value);
  } else {
    udec((unsigned long long)value);
  }
}

void SignalWriter::hex(unsigned long long value, int digits) {
  char out[16];
  int n = 0;
  do {
    out[sizeof out - 1 - n++] = HEX_DIGITS_UPPER[value & 15];
    value >>= 4;
  } while (value && n < 16);
  while (n < digits && n < 16) out[sizeof out - 1 - n++] = '0';
  put(out + sizeof out - n, size_t(n));
}

void SignalWriter::json(const char *text, size_t max, size_t size) {
  if (!text) return;
  const size_t n = strnlen(text, max);
  char form[kJsonEscapeMax];
  for (size_t i = 0, used = 0, out = 0; i < n && out + kJsonEscapeMax < size; i += used) {
    const size_t len = json_escape_char(text + i, n - i, form, &used);
    put(form, len);
    out += len;
  }
}

bool SignalWriter::flush() {
  if (text_ && ok_) {
    text_->append(buf_, n_);
    n_ = 0;
    return true;
  }
  size_t done = 0;
  while (ok_ && done < n_) {
    const ssize_t w = write(fd_, buf_ + done, n_ - done);
    // A signal that interrupts write before it moved a byte is no error; a short write only
    // advances done.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok_ = false;
      break;
    }
    done += size_t(w);
  }
  n_ = 0;
  return ok_;
}

void signal_safe_utc(time_t t, int out[6]) {
  long long secs = (long long)t;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // Division rounds toward zero, so times before 1970 need this step: -1 gives day 0 and -1
  // seconds, corrected to day -1 and 86399, or 23:59:59.
  if (rem < 0) {
    rem += 86400;
    days--;
  }
  out[3] = int(rem / 3600);
  out[4] = int(rem % 3600 / 60);
  out[5] = int(rem % 60);
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  days += 719468;
  // Eras are 400 years of 146097 days, and years run from March so that the leap day comes last.
  // For t = 0, days is 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1
  // and, with one added for January, year 1970.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  out[0] = int(yoe + era * 400 + (m <= 2));
  out[1] = int(m);
  out[2] = int(d);
}

void signal_safe_stamp(time_t t, int fmt, char out[21]) {
  int f[6];
  signal_safe_utc(t, f);
  int n = 0;
  auto num = [&](int v, int width) {
    for (int i = width - 1; i >= 0; i--) {
      out[n + i] = char('0' + v % 10);
      v /= 10;
    }
    n += width;
  };
  num(f[0], 4);
  if (fmt == 0) out[n++] = '-';
  num(f[1], 2);
  if (fmt == 0) out[n++] = '-';
  num(f[2], 2);
  out[n++] = fmt == 0 ? 'T' : '_';
  num(f[3], 2);
  if (fmt == 0) out[n++] = ':';
  num(f[4], 2);
  if (fmt == 0) out[n++] = ':';
  num(f[5], 2);
  if (fmt == 0) out[n++] = 'Z';
  // Format 0 with a four-digit year makes 20 characters, so this null takes the last of the 21
  // bytes.
  out[n] = 0;
}
