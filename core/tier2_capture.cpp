// Coverage capture: the setting and where it came from, the capture identity
// and its files, the hand-over records, the work-RAM routines and the
// per-address instruction costs, and the manifest and journal writers.
#include "core/tier2_capture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.h"
#include "base/machine_clock.h"
#include "base/sha256.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "base/fnv1a.h"
#include "base/hex.h"
#include "core/interp_tier.h"

// Counts interpreter hand-overs, work-RAM routines and instruction costs in memory, and writes
// them as a JSON manifest and an append-only journal. evaluate() settles whether capture is on and
// stores the answer in this flag, which the recording entry points test before they gather
// anything. A hand-over finds or creates its record, updates the counts, and adds a journal row
// when a kind of event is new for that record; manifests are rebuilt whole from the tables. The
// default manifest needs an identity first, and setting another identity closes the journal and
// drops the prepared paths. The state is file-wide and unlocked, so callers must not overlap.
u8 g_tier2_capture_active = 0;

namespace {

// Must be a power of two, because probing wraps with INDEX_SLOTS - 1. It is twice RECORDS_MAX, so
// the index stays at most half full and probe runs stay short.
constexpr u32 INDEX_SLOTS = 131072;
// Also a power of two for the same masking. At 24 bytes a slot the table takes 3 MiB, allocated on
// the first sample.
constexpr u32 COST_SLOTS = 131072;
// Limits the work done for one instruction: a sample that finds no place within 32 slots is
// dropped and counted.
constexpr int COST_PROBES = 32;
constexpr u32 RECORDS_MAX = 65536;
constexpr int RAM_ROUTINES_MAX = 64;
constexpr int RAM_ROUTINE_BYTES = 512;
constexpr size_t PATH_MAX_LEN = 1024;

// ---- setting ----
bool s_initialized;
// Stored for tier2_capture_exposed alone; it has no part in deciding whether capture is on.
bool s_exposed;
bool s_selection;
bool s_default_enabled;
// Negative means not given, 0 off, positive on. s_launch uses the same values.
int s_config = -1;
int s_launch = -1;
const char *s_source = "default";
Tier2CheckpointHook s_checkpoint_hook;
Tier2EntryProbe s_entry_probe;

// ---- identity and paths ----
char s_exe_digest[65];
// Written to the files as generation_digest; the build_digest there comes from s_exe_digest, the
// hash of the running program.
char s_build[65];
char s_program[65];
char s_rom[65];
char s_module[128] = "main";
char s_mapper[32] = "unknown";
char s_capture_id[160];
char s_journal_path[PATH_MAX_LEN];
char s_manifest_path[PATH_MAX_LEN];
// One counter shared by manifests, journal rows and record updates, so a higher number is a later
// event across all of them.
u64 s_sequence;
u32 s_capture_counter;
// Also set when preparing the paths failed, so the attempt is not repeated on every call. Users
// must check for an empty path as well.
bool s_paths_ready;
bool s_paths_while_off;  // prepared while capture was off (no folders made)
// While this is set tier2_capture_journal returns null, so one failure stops further journal rows
// instead of being met again at each row.
bool s_journal_failed;
// Set when an earlier explicit manifest could not be moved aside; the next prepared path then
// carries the capture id, so the old file is not overwritten.
bool s_preserve_explicit;
bool s_close_registered;
FILE *s_journal;
// The journal's own buffer: stdio takes a size only with its buffer.
char s_journal_buffer[64 * 1024];

// ---- costs ----
struct CostSlot {
  u32 address;
  u8 mode;
  u8 emulation;
  // Zero marks a free slot, as calloc leaves it. Address 0 is a valid key and could not serve as
  // the mark.
  u8 used;
  u8 processor;
  u64 instructions;
  u64 cycles;
};
static_assert(sizeof(CostSlot) == 24);
CostSlot *s_costs;
u64 s_dropped_costs;

// ---- site records ----
struct Record {
  u32 site;
  u32 target;
  u8 mode;
  u8 kind;
  u64 completed;
  u64 observed;
  u64 yielded;
  // Hand-overs whose outcome is not known yet: tier2_discover raises it at dispatch, and
  // tier2_record lowers it for any outcome except observed.
  u64 pending;
  u64 sequence;
  // Events already journalled for this record: bit 0 for the dispatch, bit outcome + 1 for each
  // outcome.
  u32 journal_flags;
  char reason[48];
  u64 bail;
  i32 first_frame;
  i32 last_frame;
};
// find_or_create may move this array when it grows, so hold an index across such a call, not a
// pointer or reference.
Record *g_tier2_cov;
u32 g_tier2_cov_count;
u32 g_tier2_cov_capacity;
// Open-addressed index into g_tier2_cov. It stores the record index plus one, which leaves 0 to
// mean an empty slot.
u32 *g_tier2_lookup;
u64 g_tier2_cov_overflow;
u64 g_tier2_journal_failures;

// A routine seen running from work RAM, with the bytes it had on first sight. hash covers those
// bytes, and a later mismatch sets nondeterministic; the stored bytes are not refreshed.
struct RamRoutine {
  u32 entry;
  u32 first_caller;
  u8 mode;
  u8 nondeterministic;
  u16 likely_len;
  u32 hash;
  u64 hits;
  i32 first_frame;
  u8 bytes[RAM_ROUTINE_BYTES];
};
RamRoutine g_ram_routines[RAM_ROUTINES_MAX];
int g_ram_routine_count;
u64 g_ram_routine_overflow;

// ---- checkpoint clock ----
time_t s_last_flush_second;
time_t s_last_checkpoint;
bool s_checkpoint_started;
// Negative until the environment variable has been read, then 0 or 1.
int s_verbose = -1;

// A variable set to an empty string counts as not set.
const char *env_nonempty(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}

// Any value other than "0" turns the journal on, and prepare_paths uses that same value as the
// journal's path.
bool env_journal_on() {
  const char *j = env_nonempty("KORVANE_TIER2_JOURNAL");
  return j && strcmp(j, "0") != 0;
}

// Characters that would break a JSON text or a line become '_'.
void copy_clean(char *dst, size_t cap, const char *src, size_t max_chars) {
  // A null src gives an empty string. The result is terminated within cap, which must be at least
  // 1.
  size_t n = 0;
  if (src)
    for (; src[n] && n < max_chars && n + 1 < cap; n++) {
      const unsigned char c = (unsigned char)src[n];
      dst[n] = (c < 0x20 || c == '"' || c == '\\') ? '_' : char(c);
    }
  dst[n] = 0;
}

// Title as a file-name part: [0-9A-Za-z-] kept, everything else '_'.
void sanitize_title(const char *title, char *out, size_t cap) {
  if (!title || !*title) title = "unknown";
  size_t n = 0;
  // At most 79 characters, which with the terminator fills the 80-byte buffer in prepare_paths.
  for (; title[n] && n < 79 && n + 1 < cap; n++) {
    const char c = title[n];
    const bool keep =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    out[n] = keep ? c : '_';
  }
  out[n] = 0;
}

bool ieq(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Equal only if both strings ended together, so "on" does not match "one".
  return *a == *b;
}

// Makes the next prepare_paths build new names and a new capture id. It does not close an open
// journal; tier2_capture_set_identity does that first.
void forget_paths() {
  s_paths_ready = false;
  s_paths_while_off = false;
  s_manifest_path[0] = 0;
  s_journal_path[0] = 0;
}

void journal_flush() {
  if (s_journal && fflush(s_journal) != 0) {
    fputs("[coverage] journal flush failed\n", stderr);
    s_journal_failed = true;
  }
}

// Later steps override earlier ones: selection or default, then config, environment, journal
// variable and launch value. With config 0, an environment value of "on" and launch 0, the answer
// goes off, on, off, and the source reads "launch".
void evaluate() {
  bool value;
  const char *source;
  if (s_config >= 0) {
    value = s_config != 0;
    source = "config";
  } else {
    value = s_selection || s_default_enabled;
    source = s_selection ? "mod" : "default";
  }
  bool overridden = false;
  const char *env = env_nonempty("KORVANE_TIER2_CAPTURE");
  if (!env) env = env_nonempty("KORVANE_TIER2");
  // A value longer than 7 characters is passed over without the warning; the longest accepted word
  // has 5.
  if (env && strlen(env) <= 7) {
    if (ieq(env, "1") || ieq(env, "true") || ieq(env, "on") || ieq(env, "yes")) {
      value = true, overridden = true;
    } else if (ieq(env, "0") || ieq(env, "false") || ieq(env, "off") || ieq(env, "no")) {
      value = false, overridden = true;
    } else {
      fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n",
              terminal_escaped(env).c_str());
    }
    if (overridden) source = "environment";
  }
  // Naming a journal implies capture, but an explicit boolean from the environment wins, so "0"
  // there keeps capture off even with a journal named.
  if (!overridden && env_journal_on()) {
    value = true;
    source = "journal environment";
  }
  if (s_launch >= 0) {
    value = s_launch != 0;
    source = "launch";
  }
  // Paths prepared while capture was off had no folders made for them, so they are dropped and
  // prepared again on the next use.
  if (value && s_paths_ready && s_paths_while_off) forget_paths();
  // The last checkpoint has to be taken before the flag drops, because the manifest writers do
  // nothing once it is 0.
  if (g_tier2_capture_active && !value) {
    if (s_checkpoint_hook) s_checkpoint_hook();
    journal_flush();
  }
  g_tier2_capture_active = value ? 1 : 0;
  s_source = source;
  s_initialized = true;
}

void ensure_evaluated() {
  if (!s_initialized) evaluate();
}

// One folder, whose parent must exist; an existing folder is fine.
bool make_capture_dir(const char *path) {
  // EEXIST may also mean that a plain file has this name, so the stat below confirms that it is a
  // folder.
  if (mkdir(path, 0777) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The running program itself, through the system's own link to it: no path
// is read (one cut to fit a buffer would name another file).
void hash_executable() {
  FILE *f = fopen("/proc/self/exe", "rb");
  if (!f) return;
  u8 *data = nullptr;
  // An unreadable size, an empty file or one over 256 MiB leaves the digest empty; capture goes on
  // without it.
  long size = (fseek(f, 0, SEEK_END) == 0) ? ftell(f) : -1;
  if (size >= 1 && size <= 256L * 1024 * 1024 && fseek(f, 0, SEEK_SET) == 0) {
    data = (u8 *)malloc(size_t(size));
    if (data && fread(data, 1, size_t(size), f) == size_t(size)) {
      u8 digest[32];
      sha256_compute(data, size_t(size), digest);
      hex_lower(digest, 32, s_exe_digest);
    }
  }
  free(data);
  fclose(f);
}

// The local application-data folder: LOCALAPPDATA where it is set, else the
// working folder.
void local_data_dir(char *out, size_t cap) {
  const char *v = env_nonempty("LOCALAPPDATA");
  snprintf(out, cap, "%s", v ? v : ".");
}

// Builds the capture id and both paths once; later calls return at once, whatever title they pass,
// until forget_paths runs.
void prepare_paths(const char *title) {
  if (s_paths_ready) return;
  const bool on = g_tier2_capture_active != 0;
  // Reading and hashing the whole program is costly, so it waits until capture is on and is
  // skipped once a digest is held.
  if (on && !s_exe_digest[0]) {
    hash_executable();
    s_journal_failed = false;
  }
  char clean[80];
  sanitize_title(title, clean, sizeof clean);
  // Title "A B" in process 42 gives "A_B_", the time in seconds, then "_p42_s1". The counter keeps
  // ids apart when two are made within the same second.
  snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", clean, (long long)time(nullptr),
           (long)getpid(), ++s_capture_counter);
  bool ok = true;
  int n;
  if (const char *m = env_nonempty("KORVANE_TIER2_MANIFEST")) {
    if (s_preserve_explicit) {
      n = snprintf(s_manifest_path, sizeof s_manifest_path, "%s.%s.json", m, s_capture_id);
      s_preserve_explicit = false;
    } else {
      n = snprintf(s_manifest_path, sizeof s_manifest_path, "%s", m);
    }
    // snprintf returns the length it wanted, so a result as large as the buffer means the path was
    // cut. A cut path could name some other file and is refused.
    ok = n >= 0 && size_t(n) < sizeof s_manifest_path;
  } else {
    char dir[PATH_MAX_LEN], sub[PATH_MAX_LEN];
    if (const char *d = env_nonempty("KORVANE_COVERAGE_DIR")) {
      n = snprintf(dir, sizeof dir, "%s", d);
    } else {
      char base[PATH_MAX_LEN];
      local_data_dir(base, sizeof base);
      n = snprintf(dir, sizeof dir, "%s/korvane-coverage", base);
    }
    ok = n >= 0 && size_t(n) < sizeof dir;
    if (ok) {
      n = snprintf(sub, sizeof sub, "%s/%s", dir, clean);
      ok = n >= 0 && size_t(n) < sizeof sub;
    }
    if (ok) {
      n = snprintf(s_manifest_path, sizeof s_manifest_path, "%s/%s.json", sub, s_capture_id);
      ok = n >= 0 && size_t(n) < sizeof s_manifest_path;
    }
    // Folders are made only while capture is on, the outer one first because make_capture_dir
    // needs an existing parent.
    if (ok && on) ok = make_capture_dir(dir) && make_capture_dir(sub);
  }
  if (ok) {
    if (env_journal_on()) {
      n = snprintf(s_journal_path, sizeof s_journal_path, "%s",
                   env_nonempty("KORVANE_TIER2_JOURNAL"));
    } else {
      size_t len = strlen(s_manifest_path);
      // Keeps the name up to and including the dot and adds "jsonl": "/c/x.json" has 9 characters,
      // 5 are kept, and the result is "/c/x.jsonl".
      if (len >= 5 && strcmp(s_manifest_path + len - 5, ".json") == 0)
        n = snprintf(s_journal_path, sizeof s_journal_path, "%.*sjsonl", int(len - 4),
                     s_manifest_path);
      else
        n = snprintf(s_journal_path, sizeof s_journal_path, "%s.jsonl", s_manifest_path);
    }
    ok = n >= 0 && size_t(n) < sizeof s_journal_path;
  }
  s_paths_ready = true;
  s_paths_while_off = !on;
  // Both paths are emptied on failure, which is how the writers learn there is nowhere to write.
  if (!ok) {
    s_manifest_path[0] = 0;
    s_journal_path[0] = 0;
    s_journal_failed = true;
    fputs("[coverage] cannot create capture directory/path\n", stderr);
    return;
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", on ? "enabled" : "disabled", s_source,
          terminal_escaped(s_manifest_path).c_str());
}

const char *mode_text(u8 mode) {
  static const char *const k[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  // Bit 1 is M and bit 0 is X; bit 2, the emulation flag, is written separately. Mode 5 therefore
  // gives "M0X1" with emulation 1.
  return k[mode & 3];
}

const char *kind_text(u8 kind) {
  static const char *const k[5] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap",
                                   "goto_gap"};
  return kind < 5 ? k[kind] : k[0];
}

using Json = nlohmann::ordered_json;

// "0x" and upper-case hex digits, as the files write addresses and hashes.
std::string hex_text(u32 value, int digits) {
  // "0x", eight digits and the terminator take 11 of the 12 bytes.
  char text[12];
  snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// One JSON value on one line, keys in the order they were set; a byte that
// is not UTF-8 shows as U+FFFD.
void put_json(FILE *f, const Json &json) {
  fputs(json.dump(-1, ' ', false, Json::error_handler_t::replace).c_str(), f);
}

void write_row(FILE *f, const Record &r) {
  Json row;
  row["site_pc24"] = hex_text(r.site, 6);
  row["target_pc24"] = hex_text(r.target, 6);
  row["entry_mx"] = mode_text(r.mode);
  row["emulation"] = (r.mode >> 2) & 1u;
  row["site_kind"] = kind_text(r.kind);
  row["fallback_reason"] = r.reason;
  row["observed_hits"] = u64(r.observed);
  row["completed_hits"] = u64(r.completed);
  row["yielded_hits"] = u64(r.yielded);
  row["pending_hits"] = u64(r.pending);
  row["bail_hits"] = u64(r.bail);
  row["sequence"] = u64(r.sequence);
  row["first_frame"] = r.first_frame;
  row["last_frame"] = r.last_frame;
  put_json(f, row);
}

void close_at_exit() {
  tier2_capture_close();
}

// The multiplication spreads nearby targets over the table, and the mask brings the result into
// the slot range.
u32 index_start(u32 site, u32 target, u8 mode, u8 kind) {
  return (site ^ kind ^ (u32(mode) << 8) ^ u32(target * 0x9E3779B1u)) & (INDEX_SLOTS - 1);
}

// Returns the index of the record for this site, target, mode and kind, adding one if needed, or
// -1 with the overflow count raised. Stopping at the first empty slot is sound because entries are
// not removed one by one; the whole index is freed together.
int find_or_create(u32 site, u32 target, u8 mode, u8 kind) {
  if (!g_tier2_lookup) {
    g_tier2_lookup = (u32 *)calloc(INDEX_SLOTS, sizeof(u32));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  u32 slot = index_start(site, target, mode, kind);
  for (u32 i = 0; i < INDEX_SLOTS; i++, slot = (slot + 1) & (INDEX_SLOTS - 1)) {
    const u32 v = g_tier2_lookup[slot];
    if (v == 0) break;
    const Record &r = g_tier2_cov[v - 1];
    if (r.site == site && r.target == target && r.mode == mode && r.kind == kind) return int(v - 1);
  }
  // The loop leaves either at an empty slot, which the new record takes, or after a full circle
  // back at an occupied one.
  if (g_tier2_lookup[slot] != 0) {  // the index is full
    g_tier2_cov_overflow++;
    return -1;
  }
  if (g_tier2_cov_count == g_tier2_cov_capacity) {
    if (g_tier2_cov_capacity >= RECORDS_MAX) {
      g_tier2_cov_overflow++;
      return -1;
    }
    // Doubling from 256 reaches 65,536 after eight steps, exactly RECORDS_MAX, so the capacity
    // does not overshoot the limit.
    const u32 cap = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : 256;
    Record *grown = (Record *)realloc(g_tier2_cov, cap * sizeof(Record));
    if (!grown) {
      g_tier2_cov_overflow++;
      return -1;
    }
    g_tier2_cov = grown;
    g_tier2_cov_capacity = cap;
  }
  Record &r = g_tier2_cov[g_tier2_cov_count];
  // realloc leaves the added space unset, so the counts and flags must be cleared here.
  memset(&r, 0, sizeof r);
  r.site = site;
  r.target = target;
  r.mode = mode;
  r.kind = kind;
  // The reason is asked for once, when the record is made, and copied with a cut at 47 characters.
  // A later change in the probe's answer does not reach existing records.
  snprintf(r.reason, sizeof r.reason, "%s", tier2_capture_entry_reason(target, mode));
  r.first_frame = r.last_frame = snes_frame_counter;
  // The count is raised before it is stored, which yields the index plus one that the lookup
  // expects.
  g_tier2_lookup[slot] = ++g_tier2_cov_count;
  return int(g_tier2_cov_count - 1);
}

u32 fnv1a(const u8 *p, size_t n) {
  return fnv1a32(p, n);
}

// The 512 bytes from a work-RAM address, wrapping within its bank.
void read_routine(u32 entry, u8 *out) {
  // Bank 0x7F lies in the second 64 KiB of g_ram. The u16 cast does the wrapping: from 0x7FFFF0,
  // byte 16 comes from g_ram[0x10000], the start of the same bank.
  const u32 base = (entry >> 16) == 0x7F ? 0x10000 : 0;
  for (int i = 0; i < RAM_ROUTINE_BYTES; i++) out[i] = g_ram[base + u16(u16(entry) + i)];
}

void write_checkpoint_if_due(time_t now) {
  // The first call just starts both timers, so the first checkpoint comes five seconds later at
  // the earliest.
  if (!s_checkpoint_started) {
    s_checkpoint_started = true;
    s_last_checkpoint = now;
    s_last_flush_second = now;
  }
  // The clock counts whole seconds, so the journal is flushed at most once in each, however often
  // this is called.
  if (now != s_last_flush_second) {
    journal_flush();
    s_last_flush_second = now;
  }
  if (now - s_last_checkpoint >= 5) {
    if (tier2_capture_has_identity() && s_checkpoint_hook) s_checkpoint_hook();
    // Restarted even when no identity is set, so the test runs again only after another five
    // seconds.
    s_last_checkpoint = now;
  }
}

// Writes one JSON object in pieces: the header leaves it open, and the last line closes it.
// checkpoint_complete comes last, so a reader can take its presence as a sign of a whole file.
bool write_manifest_body(FILE *f, const char *title) {
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, false);
  // The failure count includes one extra when the journal itself has been given up, so the export
  // shows it even if no single row failed.
  fprintf(f,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
          "\"journal_write_failures\":%llu,\"discoveries\":[",
          long(interp_tier_hit_count()), int(g_tier2_cov_count),
          (unsigned long long)g_tier2_cov_overflow,
          (unsigned long long)(g_tier2_journal_failures + (s_journal_failed ? 1 : 0)));
  for (u32 i = 0; i < g_tier2_cov_count; i++) {
    fputs(i ? ",\n  " : "\n  ", f);
    write_row(f, g_tier2_cov[i]);
  }
  fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
          (unsigned long long)g_ram_routine_overflow);
  for (int i = 0; i < g_ram_routine_count; i++) {
    const RamRoutine &r = g_ram_routines[i];
    fputs(i ? ",\n  " : "\n  ", f);
    // Two digits a byte and a terminator: 0xA5 becomes "A5".
    char bytes[2 * RAM_ROUTINE_BYTES + 1];
    for (int b = 0; b < RAM_ROUTINE_BYTES; b++) {
      bytes[2 * b] = HEX_DIGITS_UPPER[r.bytes[b] >> 4];
      bytes[2 * b + 1] = HEX_DIGITS_UPPER[r.bytes[b] & 15];
    }
    bytes[2 * RAM_ROUTINE_BYTES] = 0;
    Json row;
    row["entry_pc24"] = hex_text(r.entry, 6);
    // A length of 0 means no end was found; the full 512 is reported then, with terminated false.
    row["likely_len"] = r.likely_len ? r.likely_len : unsigned(RAM_ROUTINE_BYTES);
    row["terminated"] = r.likely_len != 0;
    row["hash"] = hex_text(r.hash, 8);
    row["hits"] = u64(r.hits);
    row["first_frame"] = r.first_frame;
    row["first_caller"] = hex_text(r.first_caller, 6);
    row["entry_mx"] = mode_text(r.mode);
    row["emulation"] = (r.mode >> 2) & 1u;
    row["nondeterministic"] = r.nondeterministic != 0;
    row["bytes"] = bytes;
    put_json(f, row);
  }
  fputs("],", f);
  tier2_capture_write_costs(f);
  fputs(",\"checkpoint_complete\":true}\n", f);
  return !ferror(f);
}

// Builds the file in memory and publishes it with rtl_publish_file: by
// rename, or where no rename can be made (a link to nothing, another owner's
// manifest in a shared folder) as a plain write would.
bool write_through_temp(const char *path, const char *title, bool costs_only) {
  // The temporary file's name (the path and ".tmp") is kept under 1,100 characters.
  constexpr size_t kTempNameLimit = 1100;
  char *text = nullptr;
  size_t length = 0;
  // The stream grows its own buffer, so a failure while the text is built cannot touch the file
  // already at path.
  FILE *f = strlen(path) + 4 < kTempNameLimit ? open_memstream(&text, &length) : nullptr;
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", terminal_escaped(path).c_str());
    return false;
  }
  bool ok;
  if (costs_only) {
    tier2_capture_next_sequence();
    tier2_capture_write_header(f, title, false);
    tier2_capture_write_costs(f);
    fputs(
        ",\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],"
        "\"checkpoint_complete\":true}\n",
        f);
    ok = !ferror(f);
  } else {
    ok = write_manifest_body(f, title);
  }
  // text and length are final only after fclose, so it must come before publishing. The & form
  // runs it even when ok is already false, which also releases the stream.
  ok &= fclose(f) == 0;
  // Starts as kWrite so that a failure before publishing gets the message that the previous export
  // was retained.
  RtlReplaceStep step = RtlReplaceStep::kWrite;
  if (ok) ok = rtl_publish_file(path, text, length, nullptr, 0, &step);
  free(text);
  if (!ok && step == RtlReplaceStep::kCreate)
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", terminal_escaped(path).c_str());
  else if (!ok)
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n",
            terminal_escaped(path).c_str());
  return ok;
}

}  // namespace

// ---- setting ----

void tier2_capture_configure(bool exposed, int config, int launch) {
  s_exposed = exposed;
  s_config = config;
  s_launch = launch;
  evaluate();
}

// Takes effect only while the config value is negative; evaluate ignores the selection otherwise.
void tier2_capture_set_selection(bool selected) {
  s_selection = selected;
  evaluate();
}

void tier2_capture_set_default_enabled(bool enabled) {
  s_default_enabled = enabled;
  evaluate();
}

// Settles the setting on first use, which a direct read of g_tier2_capture_active does not.
bool tier2_capture_enabled() {
  ensure_evaluated();
  return g_tier2_capture_active != 0;
}

bool tier2_capture_exposed() {
  return s_exposed;
}

const char *tier2_capture_setting_source() {
  ensure_evaluated();
  return s_source;
}

void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook) {
  s_checkpoint_hook = hook;
}
void tier2_capture_set_entry_probe(Tier2EntryProbe probe) {
  s_entry_probe = probe;
}
// Gives the fixed text when there is no probe or it has no answer, so callers can copy the result
// without a null test.
const char *tier2_capture_entry_reason(u32 target, u8 mode) {
  const char *r = s_entry_probe ? s_entry_probe(target, mode) : nullptr;
  return r ? r : "exact_entry_unavailable";
}

// ---- identity and files ----

void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id,
                                const char *program_digest, const char *mapper) {
  // The old journal is closed before anything changes, so later rows cannot land in it under the
  // new identity.
  tier2_capture_close();
  const char *explicit_manifest = env_nonempty("KORVANE_TIER2_MANIFEST");
  // Default names contain the capture id and differ from run to run. An explicit path stays the
  // same, so the previous export has to be moved aside before the next one replaces it. This needs
  // the old path and id, hence its place before forget_paths.
  if (s_rom[0] && s_paths_ready && s_manifest_path[0] && explicit_manifest) {
    struct stat st;
    if (stat(s_manifest_path, &st) == 0) {
      char archived[PATH_MAX_LEN + 200];
      snprintf(archived, sizeof archived, "%s.%s.previous.json", s_manifest_path, s_capture_id);
      if (rename(s_manifest_path, archived) != 0) {
        fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n",
                terminal_escaped(s_manifest_path).c_str());
        s_preserve_explicit = true;
      }
    }
  }
  forget_paths();
  // Costs belong to one identity and go with it. The site and routine records are left alone;
  // Tier2CoverageReset clears those.
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  copy_clean(s_rom, sizeof s_rom, rom_sha256_hex, 64);
  copy_clean(s_module, sizeof s_module, module_id, 127);
  copy_clean(s_program, sizeof s_program, program_digest, 64);
  copy_clean(s_mapper, sizeof s_mapper, mapper, 31);
}

void tier2_capture_set_build_digest(const char *digest) {
  copy_clean(s_build, sizeof s_build, digest, 64);
}

bool tier2_capture_has_identity() {
  return s_rom[0] != 0;
}

// Returns the module's own buffer, which forget_paths empties and the next preparation rewrites;
// copy it to keep it. An empty string means that preparing the path failed.
const char *tier2_capture_manifest_path(const char *title) {
  ensure_evaluated();
  prepare_paths(title);
  return s_manifest_path;
}

const char *tier2_capture_journal_path(const char *title) {
  ensure_evaluated();
  prepare_paths(title);
  return s_journal_path;
}

// Opens the journal on first need and then returns the same stream. Null means capture is off or
// the journal has failed. The module keeps ownership, so callers must not close it.
FILE *tier2_capture_journal(const char *title) {
  if (!g_tier2_capture_active || s_journal_failed) return nullptr;
  if (s_journal) return s_journal;
  prepare_paths(title);
  if (s_journal_failed || !s_journal_path[0]) return nullptr;
  s_journal = fopen(s_journal_path, "ab");
  if (!s_journal) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n",
            terminal_escaped(s_journal_path).c_str());
    s_journal_failed = true;
    return nullptr;
  }
  // setvbuf must come before the first write to the stream. The buffer is static because it has to
  // outlast the stream.
  setvbuf(s_journal, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
  if (!s_close_registered) {
    s_close_registered = true;
    atexit(close_at_exit);
  }
  return s_journal;
}

void tier2_capture_flush() {
  journal_flush();
}

// The paths are kept, so the next row reopens the same journal in append mode unless a failure has
// been noted.
void tier2_capture_close() {
  if (!s_journal) return;
  if (fclose(s_journal) != 0) {
    fputs("[coverage] journal close failed\n", stderr);
    s_journal_failed = true;
  }
  s_journal = nullptr;
}

void tier2_capture_write_header(FILE *f, const char *title, bool discovery) {
  char clean[128];
  copy_clean(clean, sizeof clean, title, 127);
  Json header;
  header["schema"] = discovery ? "korvane tier2 discovery v2" : "korvane tier2 coverage v2";
  header["capture_id"] = s_capture_id;
  header["rom_title"] = clean;
  header["sequence"] = u64(s_sequence);
  Json &identity = header["identity"];
  identity["rom_sha256"] = s_rom;
  identity["module_id"] = s_module;
  identity["program_digest"] = s_program;
  identity["build_digest"] = s_exe_digest;
  identity["generation_digest"] = s_build;
  identity["mapper"] = s_mapper;
  // The object stays open: the members that follow are the caller's.
  std::string text = header.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Replaces the closing brace with a comma: {"a":1} becomes {"a":1, and the caller must write at
  // least one more member and the brace.
  text.back() = ',';
  fputs(text.c_str(), f);
}

u64 tier2_capture_next_sequence() {
  return ++s_sequence;
}

bool tier2_capture_journal_failed() {
  return s_journal_failed;
}

u64 tier2_capture_dropped_costs() {
  return s_dropped_costs;
}

namespace {

// Adds one instruction to the slot for this processor, address, mode and emulation flag. Returns
// false when capture is off or the sample had to be dropped.
bool cost_sample(u8 processor, u32 pc24, u8 mx, u8 emulation, u32 cycles) {
  if (!g_tier2_capture_active) return false;
  if (!s_costs) {
    s_costs = (CostSlot *)calloc(COST_SLOTS, sizeof(CostSlot));
    if (!s_costs) {
      s_dropped_costs++;
      return false;
    }
  }
  u32 slot =
      (u32(processor) * 97u + emulation + u32(mx) * 17u + pc24 * 0x9E3779B1u) & (COST_SLOTS - 1);
  for (int i = 0; i < COST_PROBES; i++, slot = (slot + 1) & (COST_SLOTS - 1)) {
    CostSlot &c = s_costs[slot];
    // A free slot ends the search: slots are not freed one by one, so the key cannot lie further
    // along.
    if (!c.used) {
      c.used = 1;
      c.address = pc24;
      c.mode = mx;
      c.emulation = emulation;
      c.processor = processor;
      c.instructions = 1;
      c.cycles = cycles;
      return true;
    }
    if (c.address == pc24 && c.mode == mx && c.emulation == emulation && c.processor == processor) {
      c.instructions++;
      c.cycles += cycles;
      return true;
    }
  }
  // Reached when all 32 probed slots belong to other keys; the total goes into the files as
  // dropped_cost_samples.
  s_dropped_costs++;
  return false;
}

}  // namespace

bool tier2_capture_instruction(u32 pc24, u8 mx, u8 emulation, u32 cycles) {
  return cost_sample(0, pc24, mx, emulation, cycles);
}

void tier2_capture_cpu_instruction(u8 processor, u32 pc24, u8 mx, u8 emulation, u32 cycles) {
  cost_sample(processor, pc24, mx, emulation, cycles);
}

// Writes two members of an object the caller has open, with no comma before or after. Rows follow
// table order, not address order.
void tier2_capture_write_costs(FILE *f) {
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_dropped_costs);
  bool first = true;
  if (s_costs)
    for (u32 i = 0; i < COST_SLOTS; i++) {
      const CostSlot &c = s_costs[i];
      if (!c.used) continue;
      fprintf(f,
              "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
              "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"M%uX%u\",\"emulation\":%u,"
              "\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
              first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.address, (c.mode >> 1) & 1u,
              c.mode & 1u, c.emulation, (unsigned long long)c.instructions,
              (unsigned long long)c.cycles);
      first = false;
    }
  fputc(']', f);
}

// With capture off there is nothing to save, and that counts as success. Any failure here also
// stops the journal.
bool tier2_capture_write_cost_checkpoint(const char *title) {
  if (!g_tier2_capture_active) return true;
  prepare_paths(title);
  if (!s_manifest_path[0]) {
    s_journal_failed = true;
    return false;
  }
  const bool ok = write_through_temp(s_manifest_path, title, true);
  if (!ok) s_journal_failed = true;
  return ok;
}

void tier2_capture_append_discovery(const char *title, u32 site, u32 target, const char *mode,
                                    const char *kind, int length, int first_frame) {
  FILE *j = tier2_capture_journal(title);
  if (!j) {
    g_tier2_journal_failures++;
    return;
  }
  // Raised before the header is written, because the header prints the current number.
  tier2_capture_next_sequence();
  tier2_capture_write_header(j, title, true);
  Json row;
  row["site_pc24"] = hex_text(site & 0xFFFFFF, 6);
  row["target_pc24"] = hex_text(target & 0xFFFFFF, 6);
  row["entry_mx"] = mode ? mode : "M0X0";
  row["site_kind"] = kind ? kind : "goto_gap";
  // length carries the outcome: positive is one observed hit, zero one bail, negative one pending.
  row["observed_hits"] = length > 0 ? 1 : 0;
  row["bail_hits"] = length == 0 ? 1 : 0;
  row["pending_hits"] = length < 0 ? 1 : 0;
  row["first_frame"] = first_frame;
  row["last_frame"] = first_frame;
  fputs("\"row\":", j);
  put_json(j, row);
  fputs("}\n", j);
  if (ferror(j)) g_tier2_journal_failures++;
}

// ---- recording ----

void tier2_journal_row(int record) {
  if (record < 0 || u32(record) >= g_tier2_cov_count) return;
  FILE *j = tier2_capture_journal(rtl_game_title());
  if (!j || ferror(j)) {
    g_tier2_journal_failures++;
    return;
  }
  tier2_capture_write_header(j, rtl_game_title(), true);
  fputs("\"row\":", j);
  write_row(j, g_tier2_cov[record]);
  fputs("}\n", j);
  if (ferror(j)) g_tier2_journal_failures++;
}

// Makes sure a record exists and returns its index, or -1. Only a call at dispatch changes the
// counts; tier2_record is expected to report the outcome later.
int tier2_discover(u32 site, u32 target, u8 mode, u8 kind, bool at_dispatch) {
  if (!g_tier2_capture_active) return -1;
  const int idx = find_or_create(site & 0xFFFFFF, target & 0xFFFFFF, mode, kind);
  if (idx < 0) return -1;
  if (at_dispatch) {
    Record &r = g_tier2_cov[idx];
    r.pending++;
    r.sequence = tier2_capture_next_sequence();
    if (!(r.journal_flags & 1)) {
      // Set before the row is written, so a failed row is counted once and not tried again at
      // every dispatch.
      r.journal_flags |= 1;
      tier2_journal_row(idx);
    }
  }
  return idx;
}

void tier2_record(u32 site, u32 target, u8 mode, u8 kind, int outcome) {
  if (!g_tier2_capture_active) return;
  const int idx = find_or_create(site & 0xFFFFFF, target & 0xFFFFFF, mode, kind);
  if (idx < 0) return;
  Record &r = g_tier2_cov[idx];
  if (outcome == TIER2_OUTCOME_OBSERVED) {
    r.observed++;
  } else {
    // An outcome may arrive with no dispatch counted before it; the test keeps the unsigned count
    // from wrapping below zero.
    if (r.pending) r.pending--;
    if (outcome == TIER2_OUTCOME_YIELDED)
      r.yielded++;
    else if (outcome == TIER2_OUTCOME_COMPLETED)
      r.completed++;
    else
      r.bail++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = snes_frame_counter;
  ram_routine_note(r.target, r.site, mode);
  // The shift by one leaves bit 0 to the dispatch row. An outcome of value 1 therefore uses mask
  // 4, and its later repeats change the counts but add no rows.
  const u32 bit = 1u << (outcome + 1);
  if (!(r.journal_flags & bit)) {
    r.journal_flags |= bit;
    tier2_journal_row(idx);
  }
}

void tier2_observe_gap(u32 site, u32 target, u8 mode, u8 kind) {
  tier2_record(site, target, mode, kind, TIER2_OUTCOME_OBSERVED);
}

// Keeps one entry for each address and mode in banks 0x7E and 0x7F, and ignores targets elsewhere.
void ram_routine_note(u32 target, u32 caller, u8 mode) {
  target &= 0xFFFFFF;
  const u32 bank = target >> 16;
  if (bank != 0x7E && bank != 0x7F) return;
  for (int i = 0; i < g_ram_routine_count; i++) {
    RamRoutine &r = g_ram_routines[i];
    if (r.entry != target || r.mode != mode) continue;
    // Comparing 512 bytes on each call would be costly, so it is done while hits is 1 to 63, then
    // at 256, 512 and so on. Once a change is found the comparing stops.
    if (!r.nondeterministic && (r.hits < 64 || r.hits % 256 == 0)) {
      u8 now[RAM_ROUTINE_BYTES];
      read_routine(target, now);
      if (fnv1a(now, sizeof now) != r.hash) r.nondeterministic = 1;
    }
    r.hits++;
    return;
  }
  if (g_ram_routine_count >= RAM_ROUTINES_MAX) {
    // Counts calls that found no room, so one routine left out can add to it many times.
    g_ram_routine_overflow++;
    return;
  }
  RamRoutine &r = g_ram_routines[g_ram_routine_count++];
  memset(&r, 0, sizeof r);
  r.entry = target;
  r.first_caller = caller & 0xFFFFFF;
  r.mode = mode;
  read_routine(target, r.bytes);
  r.hash = fnv1a(r.bytes, sizeof r.bytes);
  r.hits = 1;
  r.first_frame = snes_frame_counter;
}

void tier2_capture_checkpoint_clock() {
  if (!g_tier2_capture_active) return;
  write_checkpoint_if_due(time(nullptr));
}

void Tier2CoverageTick() {
  tier2_capture_checkpoint_clock();
}

void Tier2CoverageReset() {
  // The manifest is built from the tables freed below, so it has to be written first.
  if (tier2_capture_has_identity() && g_tier2_capture_active)
    Tier2CoverageWriteDefaultManifest(rtl_game_title());
  free(g_tier2_cov);
  g_tier2_cov = nullptr;
  free(g_tier2_lookup);
  g_tier2_lookup = nullptr;
  // The capacity must drop to zero along with the pointer, or find_or_create would skip its
  // allocation and write through null.
  g_tier2_cov_count = g_tier2_cov_capacity = 0;
  g_tier2_cov_overflow = 0;
  g_tier2_journal_failures = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  // The interpreter's own hit total appears beside these records in the manifest, so it restarts
  // with them.
  interp_tier_reset_hits();
}

bool Tier2CoverageWriteManifest(const char *path, const char *title) {
  if (!g_tier2_capture_active || !path || !*path) return false;
  const bool ok = write_through_temp(path, title, false);
  // Flushed even if the manifest failed, so the journal on disk is up to date with this moment.
  journal_flush();
  return ok;
}

void Tier2CoverageWriteDefaultManifest(const char *title) {
  if (!g_tier2_capture_active || !tier2_capture_has_identity()) return;
  prepare_paths(title);
  if (!s_manifest_path[0]) return;
  Tier2CoverageWriteManifest(s_manifest_path, title);
  if (s_verbose < 0) {
    // Read once and remembered. A value starting with '0' counts as off.
    const char *v = getenv("KORVANE_TIER2_VERBOSE");
    s_verbose = (v && *v && *v != '0') ? 1 : 0;
  }
  if (s_verbose)
    fprintf(stderr, "[tier2] per-run coverage manifest: %s\n",
            terminal_escaped(s_manifest_path).c_str());
}

// Writes one member of a larger object and ends with a comma, so the caller must follow it with
// another member. It does not test whether capture is on.
void Tier2CoverageDumpJson(FILE *f) {
  fprintf(f,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n"
          "    \"discoveries\": [",
          long(interp_tier_hit_count()), int(g_tier2_cov_count),
          (unsigned long long)g_tier2_cov_overflow, (unsigned long long)g_tier2_journal_failures);
  for (u32 i = 0; i < g_tier2_cov_count; i++) {
    fputs(i ? ",\n      " : "\n      ", f);
    write_row(f, g_tier2_cov[i]);
  }
  fputs("\n    ]\n  },\n", f);
}

// Sums over the records on each call; a null pointer skips that result.
void interp_tier2_stats(int *count, u64 *completed_total, u64 *bail_total) {
  u64 completed = 0, bail = 0;
  for (u32 i = 0; i < g_tier2_cov_count; i++) {
    completed += g_tier2_cov[i].completed;
    bail += g_tier2_cov[i].bail;
  }
  if (count) *count = int(g_tier2_cov_count);
  if (completed_total) *completed_total = completed;
  if (bail_total) *bail_total = bail;
}

void tier2_capture_reset_for_test() {
  tier2_capture_close();
  // Cleared directly rather than through evaluate, so no checkpoint is taken. The hooks stay
  // installed, and so does s_close_registered, since an exit handler cannot be withdrawn and must
  // not be added twice.
  g_tier2_capture_active = 0;
  s_initialized = s_exposed = s_selection = s_default_enabled = false;
  s_config = s_launch = -1;
  s_source = "default";
  s_exe_digest[0] = s_build[0] = s_program[0] = s_rom[0] = 0;
  snprintf(s_module, sizeof s_module, "main");
  snprintf(s_mapper, sizeof s_mapper, "unknown");
  s_capture_id[0] = 0;
  s_capture_counter = 0;
  forget_paths();
  s_sequence = 0;
  s_journal_failed = s_preserve_explicit = false;
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  s_checkpoint_started = false;
  s_verbose = -1;
  free(g_tier2_cov);
  g_tier2_cov = nullptr;
  free(g_tier2_lookup);
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = g_tier2_cov_capacity = 0;
  g_tier2_cov_overflow = g_tier2_journal_failures = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
}
