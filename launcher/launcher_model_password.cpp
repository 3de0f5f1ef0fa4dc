// The shown password: a 22-byte record with a check byte inside a save file,
// or one line of a text file when the host names no save file.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "base/settings_file.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"

namespace {

constexpr int kRecordSize = 22;

u8 check_byte(const u8 digits[12]) {
  u32 c = digits[0] ^ 0x9Au;
  for (int i = 1; i < 12; i++) c = ((c * 33) ^ digits[i]) & 0xFF;
  return u8(c);
}

long record_offset(const LauncherModel *m) {
  return m->desc.password_offset < 0 ? 0 : m->desc.password_offset;
}

}  // namespace

void launcher_model_password_reload(LauncherModel *m) {
  if (!m) return;
  m->password[0] = 0;
  // The host's files, opened as regular files only and without waiting: a
  // pipe at either name would hold the launcher.
  if (m->password_save_path[0]) {
    FILE *f = rtl_open_regular(m->password_save_path);
    if (!f) return;
    u8 rec[kRecordSize];
    long off = record_offset(m);
    bool ok = (off == 0 || fseek(f, off, SEEK_SET) == 0) &&
              fread(rec, 1, kRecordSize, f) == size_t(kRecordSize);
    fclose(f);
    if (!ok || memcmp(rec, "RUKPASS", 8) != 0 || rec[8] != 1) return;
    const u8 *d = rec + 9;
    for (int i = 0; i < 12; i++)
      if (d[i] < 1 || d[i] > 8) return;
    if (check_byte(d) != rec[21]) return;
    snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
             d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (!m->password_text_path[0]) return;
  FILE *f = rtl_open_regular(m->password_text_path);
  if (!f) return;
  char line[128];
  if (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    safe_copy(m->password, sizeof m->password, line);
  }
  fclose(f);
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
  if (!m) return;
  if (!m->password_save_path[0]) {
    if (!m->password_text_path[0]) return;
    const std::string line = std::string(text ? text : "") + "\n";
    // Saved as the settings files are: in place where no rename can be made.
    // One that is there but could not be read is never written.
    if (!rtl_readable_or_missing(m->password_text_path) ||
        !settings_file_publish(m->password_text_path, line.data(), line.size()))
      return;
    launcher_model_password_reload(m);
    return;
  }
  u8 digits[12];
  int count = 0;
  for (const char *p = text ? text : ""; *p; p++) {
    char c = *p;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-') continue;
    if (c < '1' || c > '8' || count == 12) return;
    digits[count++] = u8(c - '0');
  }
  if (count != 12) return;
  // A regular file only: a pipe or a device at the name, or where a link
  // there leads, is never written or waited on.
  FILE *f = rtl_open_regular_for_writing(m->password_save_path, "r+b");
  if (!f) f = rtl_open_regular_for_writing(m->password_save_path, "w+b");
  if (!f) return;
  long size = m->desc.password_save_size > 0 ? m->desc.password_save_size : 2048;
  long off = record_offset(m);
  if (size < off + kRecordSize) size = off + kRecordSize;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long have = ok ? ftell(f) : -1;
  static const u8 kZeros[256] = {};
  while (ok && have >= 0 && have < size) {
    long chunk = size - have > 256 ? 256 : size - have;
    ok = fwrite(kZeros, 1, size_t(chunk), f) == size_t(chunk);
    have += chunk;
  }
  u8 rec[kRecordSize];
  memcpy(rec, "RUKPASS", 8);
  rec[8] = 1;
  memcpy(rec + 9, digits, 12);
  rec[21] = check_byte(digits);
  ok = ok && have >= 0 && fseek(f, off, SEEK_SET) == 0 &&
       fwrite(rec, 1, kRecordSize, f) == size_t(kRecordSize);
  fclose(f);
  launcher_model_password_reload(m);
}
