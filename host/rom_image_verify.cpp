/*
 * Chooses the ROM file the program starts from and checks its content. A resolver tries the
 * command line first, then the path remembered in rom.cfg, then the file dialog, and leaves the
 * chosen path in the caller's buffer. resolve_with holds that order and takes the check as a
 * callable; the resolver for a list of hashes has its own loop, because a wrong hash only makes it
 * warn. The CRC-32 and SHA-256 checks here load the whole file through rom_image_load and free it
 * before they report.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crc32.h"
#include "base/file_replace.h"
#include "base/picked_path.h"
#include "base/rom_identity.h"
#include "base/settings_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/platform.h"
#include "host/rom_resolve.h"

namespace {

constexpr size_t kMessageSize = 1536;
// Larger than kMessageSize, so a full message leaves room for the request added below it: 1,535
// characters plus 37 and the closing null come to 1,573.
constexpr size_t kBoxTextSize = 1700;

// Indexed by the identity status, 1 to 4; validate_identity words any other refused status as 2,
// so a new entry needs that range widened too.
const char *const kVerdicts[] = {"", "Wrong ROM", "ROM not recognized", "Archive, not a ROM",
                                 "ROM unreadable"};

// The first argument after the program name that is not empty and not an option.
const char *command_line_rom(int argc, char **argv) {
  for (int i = 1; argv && i < argc; i++)
    if (argv[i] && argv[i][0] && argv[i][0] != '-') return argv[i];
  return nullptr;
}

// The command-line ROM whole: its absolute form, else the name as given;
// false (its refusal said) when even that does not fit.
bool set_out(char *out, size_t size, const char *path) {
  if (korvane_abspath(path, out, size)) return true;
  // Tested before the copy, since memcpy has no bound of its own; the length must be below size,
  // which leaves a byte for the closing null.
  if (!korvane_rom_path_fits(path, size)) return false;
  memcpy(out, path, strlen(path) + 1);
  return true;
}

// The caller remembers the ROM in rom.cfg once it has started from it
// (korvane_rom_cache_write): a file that is then refused is never cached.
void accepted(char *out) {
  printf("[Launcher] ROM: %s\n", terminal_escaped(out).c_str());
}

void no_rom(char *out) {
  fputs("[Launcher] No ROM selected - exiting.\n", stderr);
  out[0] = 0;
}

// The three-step order shared by every resolver: command line (checked with
// accept-unverified), cache, dialog loop.
template <typename Check>
bool resolve_with(int argc, char **argv, char *out, size_t size, Check check) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (const char *rom = command_line_rom(argc, argv)) {
    if (!set_out(out, size, rom)) return false;
    // The result is dropped: a ROM named on the command line is used whatever the check says, and
    // the check runs for its warnings. A cached or picked file has to pass.
    check(out, true);
    accepted(out);
    return true;
  }
  if (korvane_rom_cache_read(out, size)) {
    if (check(out, false)) {
      accepted(out);
      return true;
    }
    // out still holds the refused path here, and that is what gets compared with rom.cfg, so it
    // may be cleared only afterwards.
    korvane_rom_cache_forget_refused(out);
    out[0] = 0;
  }
  // A refused pick opens the dialog again; the loop ends with a file that passes or when the
  // picker returns false.
  while (korvane_pick_rom_file(out, size)) {
    if (check(out, false)) {
      accepted(out);
      return true;
    }
  }
  no_rom(out);
  return false;
}

void show_mismatch(const char *text) {
  printf("[Launcher] %s\n", text);
  platform_message_box(PLATFORM_MESSAGE_WARNING, "Wrong ROM", text);
}

}  // namespace

std::string korvane_rom_cache_path() {
  std::string path = korvane_exe_dir_path("rom.cfg");
  if (path.empty()) path = korvane_abspath("rom.cfg");
  return path.empty() ? "rom.cfg" : path;
}

bool korvane_rom_path_fits(const char *path, size_t size) {
  if (!path || strlen(path) < size) return true;
  // The refusal gets the longest length that fits, size - 1; the test for 0 keeps the subtraction
  // from wrapping round to a huge number.
  fprintf(stderr, "[Launcher] \"%s\" is refused. %s\n", terminal_escaped(path).c_str(),
          picked_path_refusal(path, size == 0 ? 0 : size - 1).c_str());
  return false;
}

bool korvane_rom_is_readable(const char *path, std::string *why) {
  std::string reason;
  if (!why) why = &reason;
  why->clear();
  // Opened without waiting: a FIFO would block the open until a writer came.
  const int fd = path && *path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    // errno is taken before another call can change it. A null or empty path never reached open,
    // so it is reported as missing.
    const int err = path && *path ? errno : ENOENT;
    *why = err == ENOENT || err == ENOTDIR ? "it does not exist"
                                           : std::string("it cannot be read: ") + strerror(err);
    return false;
  }
  // A folder opens here too, yet holds no bytes to read.
  struct stat st;
  if (fstat(fd, &st) != 0)
    *why = std::string("it cannot be read: ") + strerror(errno);
  else if (S_ISDIR(st.st_mode))
    *why = "it is a folder, not a file";
  else if (!S_ISREG(st.st_mode))
    *why = "it is not a regular file";
  close(fd);
  // The reason doubles as the result, which is why it is cleared at the start and kept in a local
  // string when the caller wants none.
  return why->empty();
}

bool korvane_rom_cache_read(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string path = korvane_rom_cache_path();
  // A cache that cannot be read is ignored.
  std::string text;
  settings_file_read(path.c_str(), &text, nullptr);
  // Without a newline, find gives npos, which min brings down to the text's length. Both "a.sfc"
  // and "a.sfc\r\nb" end as "a.sfc" once the '\r' is dropped.
  std::string line = text.substr(0, std::min(text.find('\n'), text.size()));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  // A path longer than the buffer is not taken: cut, it names another file.
  if (line.empty() || line.size() >= size) return false;
  memcpy(out, line.c_str(), line.size() + 1);
  return true;
}

bool korvane_rom_cache_write(const char *rom_path) {
  if (!rom_path || !*rom_path) return false;
  // A cache that cannot be written is ignored: the caller goes on.
  return settings_file_write_line(korvane_rom_cache_path().c_str(), rom_path, nullptr);
}

void korvane_rom_cache_forget() {
  remove(korvane_rom_cache_path().c_str());
}

void korvane_rom_cache_forget_refused(const char *path) {
  char cached[1024];
  // The cache is read again and compared, so a remembered ROM other than the refused one stays in
  // rom.cfg.
  if (!path || !korvane_rom_cache_read(cached, sizeof cached) || strcmp(cached, path) != 0) return;
  korvane_rom_cache_forget();
  host_report_note("rom.cfg no longer remembers it; the next start asks for a ROM");
}

// Turns the identity status into messages. An expected ROM passes silently; anything else is
// printed, then passes only with accept_unverified. A null req counts as a request with every
// field empty.
bool validate_identity(const char *path, bool accept_unverified, const RomIdentityRequest *req) {
  RomIdentityRequest empty = {};
  if (!req) req = &empty;
  const char *title = (req->title && *req->title) ? req->title : "This game";
  char message[kMessageSize];
  SnesRomIdentity id;
  i32 status =
      snes_rom_identity_check_file(path, req->catalog, req->catalog_count, req->expected_sha256,
                                   title, req->hint, &id, message, sizeof message);
  if (status == SNES_ROM_EXPECTED) return true;
  const char *verdict = kVerdicts[status >= 1 && status <= 4 ? status : 2];
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", verdict,
          terminal_escaped(path ? path : "").c_str(), terminal_escaped(message).c_str());
  if (accept_unverified) {
    fputs("[Launcher] Warning: continuing anyway with an unverified ROM\n", stderr);
    return true;
  }
  // A file that cannot be opened gets no box, only the line printed above; one that opens but was
  // still judged unreadable does get it.
  if (status != SNES_ROM_UNREADABLE || korvane_rom_is_readable(path)) {
    char text[kBoxTextSize];
    snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
    // Where no box can show, the line printed above says it.
    platform_message_box(PLATFORM_MESSAGE_WARNING, verdict, text);
  }
  return false;
}

bool korvane_launcher_resolve_rom_identity(int argc, char **argv, char *out, size_t size,
                                           const RomIdentityRequest *request) {
  return resolve_with(argc, argv, out, size, [&](const char *path, bool accept_unverified) {
    return validate_identity(path, accept_unverified, request);
  });
}

// On success the caller owns the buffer and gives it back through rom_image_free; on failure the
// image stays empty.
bool rom_image_load(const char *path, RomImage *image) {
  if (!image) return false;
  *image = {};
  // A regular file only, opened without waiting: a pipe would hold the
  // program up.
  FILE *f = rtl_open_regular(path);
  if (!f) {
    fprintf(stderr, "[Launcher] Cannot open '%s'\n", terminal_escaped(path ? path : "").c_str());
    return false;
  }
  // Stays -1 when the seek fails, so such a file is refused by the same size test as an empty one.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  bool ok = size > 0 && fseek(f, 0, SEEK_SET) == 0;
  u8 *buf = ok ? (u8 *)malloc(size_t(size)) : nullptr;
  ok = buf && fread(buf, 1, size_t(size), f) == size_t(size);
  fclose(f);
  if (!ok) {
    free(buf);
    return false;
  }
  image->buffer = buf;
  image->data = buf;
  image->size = size_t(size);
  // A length 512 over a multiple of 1,024 is taken to include a header: 524,800 bytes become
  // 524,288 bytes of data from offset 512. buffer keeps the start of the allocation, the only
  // pointer free accepts.
  if (image->size % 1024 == 512) {
    image->data += 512;
    image->size -= 512;
  }
  return true;
}

void rom_image_free(RomImage *image) {
  if (!image) return;
  free(image->buffer);
  *image = {};
}

bool korvane_rom_verify_crc32(const char *path, u32 expected) {
  // 0 means that no CRC is asked for, so the file is not even opened.
  if (expected == 0) return true;
  RomImage img;
  if (!rom_image_load(path, &img)) return false;
  u32 got = crc32_compute(img.data, img.size);
  rom_image_free(&img);
  if (got == expected) return true;
  char text[256];
  snprintf(text, sizeof text,
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct "
           "ROM file.",
           expected, got);
  show_mismatch(text);
  return false;
}

bool korvane_rom_verify_sha256(const char *path, const u8 *expected) {
  if (!expected) return true;
  RomImage img;
  if (!rom_image_load(path, &img)) return false;
  u8 got[32];
  sha256_compute(img.data, img.size, got);
  rom_image_free(&img);
  if (memcmp(got, expected, 32) == 0) return true;
  // 32 bytes make 64 hex digits, plus the closing null.
  char want_hex[65], got_hex[65], text[512];
  hex_lower(expected, 32, want_hex);
  hex_lower(got, 32, got_hex);
  snprintf(text, sizeof text,
           "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM "
           "file.",
           want_hex, got_hex);
  show_mismatch(text);
  return false;
}

// Gives the index of the first equal hash. -1 stands both for a file that would not load and for a
// hash that is not in the list.
int korvane_rom_match_sha256(const char *path, const u8 (*list)[32], int count) {
  RomImage img;
  if (!rom_image_load(path, &img)) return -1;
  u8 got[32];
  sha256_compute(img.data, img.size, got);
  rom_image_free(&img);
  for (int i = 0; list && i < count; i++)
    if (memcmp(list[i], got, 32) == 0) return i;
  char hex[65];
  hex_lower(got, 32, hex);
  printf("[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}

bool korvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, u32 expected_crc) {
  return resolve_with(argc, argv, out, size, [&](const char *path, bool accept_unverified) {
    // The check with a message box is for files that can still be refused. A command-line ROM goes
    // on regardless, so its CRC is compared here and a difference costs only a warning line.
    if (!accept_unverified) return korvane_rom_verify_crc32(path, expected_crc);
    RomImage img;
    bool same = false;
    if (expected_crc == 0)
      same = true;
    else if (rom_image_load(path, &img)) {
      same = crc32_compute(img.data, img.size) == expected_crc;
      rom_image_free(&img);
    }
    if (!same)
      fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n",
              terminal_escaped(path).c_str());
    return true;
  });
}

bool korvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size,
                                         const u8 *expected_sha256) {
  char hex[65] = "";
  if (expected_sha256) hex_lower(expected_sha256, 32, hex);
  RomIdentityRequest req = {hex, nullptr, 0, "This game", nullptr};
  return korvane_launcher_resolve_rom_identity(argc, argv, out, size, &req);
}

bool korvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                               const u8 (*accepted_list)[32], int count) {
  if (!out || size == 0) return false;
  out[0] = 0;
  // Accepts the path in out whatever its hash; a count of 0 or less skips the hashing.
  auto finish = [&]() {
    if (count > 0 && korvane_rom_match_sha256(out, accepted_list, count) < 0)
      fprintf(stderr,
              "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; "
              "the game may misbehave.\n",
              terminal_escaped(out).c_str());
    accepted(out);
    return true;
  };
  if (const char *rom = command_line_rom(argc, argv)) {
    if (!set_out(out, size, rom)) return false;
    return finish();
  }
  // The cache gets one try: the flag is cleared on the first pass, so a remembered file that
  // cannot be read leads to the dialog instead of being tried again without end.
  bool from_cache = korvane_rom_cache_read(out, size);
  for (;;) {
    if (from_cache || korvane_pick_rom_file(out, size)) {
      from_cache = false;
      if (korvane_rom_is_readable(out)) return finish();
      fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n",
              terminal_escaped(out).c_str());
      continue;
    }
    no_rom(out);
    return false;
  }
}
