/*
 * Emulates the MSU-1: register access from the guest on one side, streaming of 44,100 Hz stereo
 * tracks into the output on the other. msu1_init reads the setting and comes first; in automatic
 * mode the registers stay dead until msu1_set_rom_path supplies the base path. Register writes
 * choose and open a track, start it and position the data file, and msu1_mix then resamples the
 * track into each block. Both sides share one state. Register access takes the APU lock, while
 * msu1_mix takes none and leaves that to its caller.
 */
#include "audio/msu1.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "audio/audio_output.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/text.h"

struct Msu1State {
  u8 enabled;
  u8 autoMode;
  u8 baseKnown;
  std::string basePath;  // whole: cut, it would name other files
  FILE *track;
  u32 loopFrame;
  u32 headerSize;  // 8 with the "MSU1" header, 0 for raw PCM
  u8 playing;
  u8 repeat;
  u8 missing;
  u8 volume;
  u16 trackNumber;
  FILE *data;
  u8 dataTried;
  u8 seek[4];
};

static Msu1State g;

// Source frames already read from the file but not yet used up wait here for the next block, since
// the file position has moved past them.
constexpr int MSU1_CARRY_MAX = 8;
// Position of the next output sample, in source frames from the first carried frame.
static double s_mix_phase;
static i16 s_mix_carry[MSU1_CARRY_MAX * 2];
static int s_mix_carry_count;
static i16 *s_mix_buf;
static size_t s_mix_buf_cap;  // frames
static Msu1TrackResolver s_track_resolver;
static void *s_track_context;

static const char kMsuId[] = "S-MSU1";

namespace {
struct LockGuard {
  LockGuard() { RtlApuLock(); }
  ~LockGuard() { RtlApuUnlock(); }
};
}  // namespace

static void close_files() {
  if (g.track) fclose(g.track);
  if (g.data) fclose(g.data);
  g.track = nullptr;
  g.data = nullptr;
}

static bool equals_nocase(const char *a, const char *b) {
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

// When the base names a directory, picks the file prefix with the most
// "<prefix>-<n>.pcm" tracks in it (at most 16 prefixes are considered).
static void msu_resolve_base_if_dir() {
  std::error_code ec;
  std::filesystem::path dir(g.basePath);
  if (!std::filesystem::is_directory(dir, ec)) return;
  std::string trimmed = g.basePath;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  struct Candidate {
    std::string prefix;
    int count;
  };
  Candidate found[16];
  int n_found = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t len = name.size();
    // The shortest name that can match has seven characters, such as "a-1.pcm".
    if (len <= 6) continue;
    if (!equals_nocase(name.c_str() + len - 4, ".pcm")) continue;
    // For "game-12.pcm" d starts at 7, on the dot, and moves back over the digits to 5. The
    // character before it is the hyphen, which leaves the prefix "game".
    size_t d = len - 4;
    if (!isdigit((unsigned char)name[d - 1])) continue;
    while (d > 0 && isdigit((unsigned char)name[d - 1])) d--;
    if (d == 0 || name[d - 1] != '-') continue;
    const std::string prefix = name.substr(0, d - 1);
    int k = 0;
    while (k < n_found && found[k].prefix != prefix) k++;
    if (k < n_found) {
      found[k].count++;
    } else if (n_found < 16) {
      found[n_found++] = {prefix, 1};
    }
  }
  if (n_found == 0) return;
  // On a tie the prefix met first wins, and directory order is not specified.
  int best = 0;
  for (int k = 1; k < n_found; k++)
    if (found[k].count > found[best].count) best = k;
  g.basePath = trimmed + "/" + found[best].prefix;
  printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", terminal_escaped(g.basePath).c_str(),
         found[best].count);
  fflush(stdout);
}

int msu1_init() {
  // Files are closed before the state is replaced, or their handles would be lost. The track
  // resolver lives outside g and survives.
  close_files();
  g = Msu1State{};
  g.volume = 255;
  s_mix_phase = 0;
  s_mix_carry_count = 0;
  const char *v = getenv("KORVANE_MSU1");
  if (!v || !*v) return 0;
  g.enabled = 1;
  if (strcmp(v, "1") == 0 || equals_nocase(v, "true") || equals_nocase(v, "on") ||
      equals_nocase(v, "auto")) {
    g.autoMode = 1;
    printf("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
  } else {
    g.basePath = v;
    g.baseKnown = 1;
    msu_resolve_base_if_dir();
    printf("[MSU-1] enabled: base='%s'\n", terminal_escaped(g.basePath).c_str());
  }
  fflush(stdout);
  return 1;
}

void msu1_set_rom_path(const char *rom_path) {
  if (!g.autoMode || g.baseKnown || !rom_path) return;
  g.basePath = rom_path;
  const size_t dot = g.basePath.rfind('.');
  const size_t slash = g.basePath.find_last_of("/\\");
  // A dot counts as an extension only after the last separator: "roms/game.sfc" becomes
  // "roms/game", while "roms.v2/game" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    g.basePath.erase(dot);
  g.baseKnown = 1;
}

bool msu1_enabled() {
  return g.enabled && g.baseKnown;
}

static void open_data_file() {
  if (g.dataTried) return;
  // Set before the attempt, so a missing data file is looked for once and not on every register
  // read.
  g.dataTried = 1;
  // A regular file only: a pipe would hold the guest (and the audio thread,
  // behind the lock) until someone wrote to it.
  g.data = rtl_open_regular((g.basePath + ".msu").c_str());
}

u8 msu1_read(u16 adr) {
  LockGuard lock;
  if (!msu1_enabled()) return 0;
  switch (adr & 7) {
    case 0:
      // Bit 0 is constant, the flags follow in bits 3-5. A playing, repeating track reads as 1 +
      // 16 + 32 = 49.
      return 1 | (g.missing << 3) | (g.playing << 4) | (g.repeat << 5);
    case 1: {
      if (!g.data) open_data_file();
      if (!g.data) return 0;
      // Each read consumes one byte, so the guest streams the file by reading this register
      // repeatedly. Past the end it gets 0.
      int c = fgetc(g.data);
      return c == EOF ? 0 : (u8)c;
    }
    default:
      return (u8)kMsuId[(adr & 7) - 2];
  }
}

// Loading always stops playback, so the guest has to write the control register again afterwards.
// The phase and carry are cleared too, or the old track's last frames would start the new one.
static void load_track() {
  if (g.track) fclose(g.track);
  g.track = nullptr;
  g.playing = 0;
  g.missing = 0;
  g.loopFrame = 0;
  g.headerSize = 0;
  s_mix_phase = 0;
  s_mix_carry_count = 0;
  char name[MSU1_TRACK_NAME_SIZE];
  std::string file;
  if (s_track_resolver) {
    memset(name, 0, sizeof(name));
    // The name is used only if the resolver succeeded and left a non-empty string that ends inside
    // the buffer; otherwise the track is marked missing.
    if (!s_track_resolver(s_track_context, g.basePath.c_str(), g.trackNumber, name, sizeof(name)) ||
        name[0] == 0 || memchr(name, 0, sizeof(name)) == nullptr) {
      g.missing = 1;
      return;
    }
    file = name;
  } else {
    file = text_format("%s-%u.pcm", g.basePath.c_str(), (unsigned)g.trackNumber);
  }
  g.track = rtl_open_regular(file.c_str());
  if (!g.track) {
    g.missing = 1;
    return;
  }
  u8 head[8];
  size_t n = fread(head, 1, 8, g.track);
  if (n == 8 && memcmp(head, "MSU1", 4) == 0) {
    g.headerSize = 8;
    g.loopFrame = head[4] | (head[5] << 8) | (head[6] << 16) | ((u32)head[7] << 24);
  } else {
    g.headerSize = 0;
    g.loopFrame = 0;
    // Without the header these first bytes are already audio, so they must be read again.
    fseek(g.track, 0, SEEK_SET);
  }
}

void msu1_write(u16 adr, u8 val) {
  LockGuard lock;
  if (!msu1_enabled()) return;
  switch (adr & 7) {
    case 0:
    case 1:
    case 2:
      g.seek[adr & 7] = val;
      break;
    case 3: {
      // The first three bytes are only collected; this last one performs the seek.
      g.seek[3] = val;
      if (!g.dataTried) open_data_file();
      if (g.data) {
        const u32 off = get_le32(g.seek);
        fseeko(g.data, (off_t)off, SEEK_SET);
      }
      break;
    }
    case 4:
      // This also clears the high byte, so the low byte has to be written first. Writing 2 here
      // and then 1 to register 5 loads track 258.
      g.trackNumber = val;
      break;
    case 5:
      g.trackNumber = (u16)((g.trackNumber & 0xFF) | (val << 8));
      load_track();
      break;
    case 6:
      g.volume = val;
      break;
    case 7:
      g.repeat = (val >> 1) & 1;
      // Clearing bit 0 works as a pause: file position, carry and phase stay, and setting it again
      // continues from there.
      g.playing = (val & 1) && g.track && !g.missing;
      break;
  }
}

void msu1_set_track_resolver(Msu1TrackResolver fn, void *context) {
  LockGuard lock;
  s_track_resolver = fn;
  s_track_context = context;
}

// Reads up to want stereo frames into dst; returns the frames read.
static size_t read_frames(i16 *dst, size_t want) {
  u8 raw[4 * 256];
  size_t got = 0;
  while (got < want) {
    size_t chunk = want - got < 256 ? want - got : 256;
    // Counts whole four-byte frames, so a cut-off frame at the end of the file is dropped.
    size_t n = fread(raw, 4, chunk, g.track);
    for (size_t k = 0; k < n; k++) {
      dst[2 * (got + k)] = (i16)(raw[4 * k] | (raw[4 * k + 1] << 8));
      dst[2 * (got + k) + 1] = (i16)(raw[4 * k + 2] | (raw[4 * k + 3] << 8));
    }
    got += n;
    if (n < chunk) break;
  }
  return got;
}

void msu1_mix(i16 *frames, int count) {
  if (!msu1_enabled() || !g.playing || !g.track || count <= 0 || !frames) return;
  const double rate = RtlAudioOutputRate();
  const double step = rate < 1 ? 1.0 : 44100.0 / rate;
  // Enough for the last output sample and its right neighbour. At 48,000 Hz the step is 0.91875,
  // so 512 samples from phase 0 need 469 + 2 = 471 frames.
  i64 need = (i64)((count - 1) * step + s_mix_phase) + 2;
  if (need < 2) need = 2;
  const size_t n = (size_t)need;
  if (n > s_mix_buf_cap) {
    i16 *grown = static_cast<i16 *>(realloc(s_mix_buf, n * 2 * sizeof(i16)));
    // A failed realloc leaves the old buffer valid. The block goes without the track, whose
    // position does not move.
    if (!grown) return;
    s_mix_buf = grown;
    s_mix_buf_cap = n;
  }
  size_t have = 0;
  const size_t carried = (size_t)s_mix_carry_count < n ? (size_t)s_mix_carry_count : n;
  memcpy(s_mix_buf, s_mix_carry, carried * 2 * sizeof(i16));
  have = carried;
  // Only one rewind per call. A second shortfall ends playback, which keeps a loop point at or
  // past the end of the file from looping here forever.
  bool rewound = false;
  while (have < n) {
    have += read_frames(s_mix_buf + 2 * have, n - have);
    if (have >= n) break;
    if (!g.repeat || rewound ||
        fseeko(g.track, (off_t)g.headerSize + 4 * (off_t)g.loopFrame, SEEK_SET) != 0) {
      g.playing = 0;
      memset(s_mix_buf + 2 * have, 0, (n - have) * 2 * sizeof(i16));
      have = n;
      break;
    }
    rewound = true;
  }
  // Volume 0 skips only the adding; the track still advances below.
  if (g.volume != 0) {
    for (int i = 0; i < count; i++) {
      const double t = i * step + s_mix_phase;
      const size_t k = (size_t)t;
      const double f = t - k;
      const size_t a = k < n - 1 ? k : n - 1;
      const size_t b = k + 1 < n - 1 ? k + 1 : n - 1;
      for (int ch = 0; ch < 2; ch++) {
        const int s0 = s_mix_buf[2 * a + ch];
        const int s1 = s_mix_buf[2 * b + ch];
        const int v = (int)((s1 - s0) * f + s0);
        int out = frames[2 * i + ch] + g.volume * v / 255;
        frames[2 * i + ch] = (i16)(out < -32768 ? -32768 : out > 32767 ? 32767 : out);
      }
    }
  }
  const double total = count * step + s_mix_phase;
  // Whole frames are used up and the fraction becomes the next phase: the 512 samples above span
  // 470.4 frames, so 470 go, one is carried and the phase is 0.4.
  size_t consumed = (size_t)total;
  // At low output rates one step can reach beyond the frames read. The excess then stays in the
  // phase, and the next call reads past it.
  if (consumed > n) consumed = n;
  size_t left = n - consumed;
  if (left > MSU1_CARRY_MAX) left = MSU1_CARRY_MAX;
  memmove(s_mix_carry, s_mix_buf + 2 * consumed, left * 2 * sizeof(i16));
  s_mix_carry_count = (int)left;
  s_mix_phase = total - consumed;
}
