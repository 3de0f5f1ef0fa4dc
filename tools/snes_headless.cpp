// snes-headless: runs a ROM image on the machine without a desktop.
//
//   snes-headless ROM [--frames N] [--pad-at FRAME:MASK]... [--dump-wram FILE]
//                     [--dump-vram FILE] [--dump-frame FRAME:FILE.png]
//                     [--load FILE] [--save-at FRAME:FILE]...
//                     [--wav FILE [--wav-rate HZ]]
//
// --load loads a snapshot file before the first frame; --save-at writes one
// after FRAME frames of this run (0: right after the load). Snapshots carry
// the execution state and the beam driver's state, so a loaded run repeats
// the saved one exactly.
// --wav writes the sound output (the audio output stage at 48,000 Hz unless
// --wav-rate gives another rate) as a 16-bit stereo WAV file.
// MASK is seat 1's 12-bit pad word from that frame on. The last line of
// output is "frames=N seconds=S fps=F".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/snapshot.h"
#include "game/game_rtl.h"
#include "tools/headless_machine.h"
#include "tools/headless_wav.h"

namespace {

struct PadChange {
  long frame;
  u16 mask;
};

struct SavePoint {
  long frame;
  std::string path;
};

void usage() {
  fprintf(stderr,
          "usage: snes-headless ROM [--frames N] [--pad-at FRAME:MASK]... [--dump-wram FILE]\n"
          "                     [--dump-vram FILE] [--dump-frame FRAME:FILE.png]\n"
          "                     [--load FILE] [--save-at FRAME:FILE]...\n"
          "                     [--wav FILE [--wav-rate HZ]]\n");
}

bool parse_long(const char *s, long *out, int base = 10) {
  if (!s || !*s) return false;
  char *end = nullptr;
  long v = strtol(s, &end, base);
  if (*end || v < 0) return false;
  *out = v;
  return true;
}

bool write_file(const char *path, const void *data, size_t len) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, len, f) == len;
  ok = fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *rom_path = nullptr;
  long frames = 600;
  std::vector<PadChange> pads;
  const char *dump_wram = nullptr;
  const char *dump_vram = nullptr;
  bool want_frame_dump = false;
  const char *load_path = nullptr;
  std::vector<SavePoint> saves;
  const char *wav_path = nullptr;
  long wav_rate = 48000;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    auto value = [&](const char *name) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "snes-headless: %s needs a value\n", name);
        exit(1);
      }
      return argv[++i];
    };
    if (!strcmp(a, "--frames")) {
      if (!parse_long(value(a), &frames)) {
        fprintf(stderr, "snes-headless: --frames needs a non-negative number\n");
        return 1;
      }
    } else if (!strcmp(a, "--pad-at")) {
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f, m;
      std::string fs = colon ? std::string(v, colon - v) : "";
      if (!colon || !parse_long(fs.c_str(), &f) || !parse_long(colon + 1, &m, 0) || m > 0xFFF) {
        fprintf(stderr, "snes-headless: --pad-at needs FRAME:MASK with a 12-bit mask\n");
        return 1;
      }
      pads.push_back({f, (u16)m});
    } else if (!strcmp(a, "--dump-wram")) {
      dump_wram = value(a);
    } else if (!strcmp(a, "--dump-vram")) {
      dump_vram = value(a);
    } else if (!strcmp(a, "--dump-frame")) {
      value(a);
      want_frame_dump = true;
    } else if (!strcmp(a, "--load")) {
      load_path = value(a);
    } else if (!strcmp(a, "--save-at")) {
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f;
      std::string fs = colon ? std::string(v, colon - v) : "";
      if (!colon || !parse_long(fs.c_str(), &f) || !colon[1]) {
        fprintf(stderr, "snes-headless: --save-at needs FRAME:FILE\n");
        return 1;
      }
      saves.push_back({f, colon + 1});
    } else if (!strcmp(a, "--wav")) {
      wav_path = value(a);
    } else if (!strcmp(a, "--wav-rate")) {
      if (!parse_long(value(a), &wav_rate) || wav_rate < 8000 || wav_rate > 192000) {
        fprintf(stderr, "snes-headless: --wav-rate needs a rate from 8000 to 192000\n");
        return 1;
      }
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage();
      return 0;
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "snes-headless: unknown option '%s'\n", a);
      usage();
      return 1;
    } else if (!rom_path) {
      rom_path = a;
    } else {
      fprintf(stderr, "snes-headless: more than one ROM given\n");
      return 1;
    }
  }
  if (!rom_path) {
    usage();
    return 1;
  }
  if (want_frame_dump)
    fprintf(stderr, "snes-headless: --dump-frame is not available yet (no picture output)\n");

  std::vector<u8> image;
  std::string error;
  if (!headless_read_file(rom_path, &image, &error) || !headless_machine_load(image, &error)) {
    fprintf(stderr, "snes-headless: %s: %s\n", rom_path, error.c_str());
    return 1;
  }

  // Snapshots carry the game layer's tail (execution state, raster recording,
  // beam driver state) without its identity envelope.
  static RtlGameInfo snapshot_info = kHeadlessGameInfo;
  snapshot_info.save_extra = GameSaveExtra;
  snapshot_info.load_extra = GameLoadExtra;
  snapshot_info.state_loaded = GameStateLoaded;
  RtlRegisterGame(&snapshot_info);
  if (load_path && !RtlLoadSnapshot(load_path)) {
    fprintf(stderr, "snes-headless: cannot load snapshot '%s': %s\n", load_path,
            RtlSnapshotLastError());
    return 1;
  }
  auto save_due = [&](long done) {
    for (const SavePoint &s : saves) {
      if (s.frame != done) continue;
      if (!RtlSaveSnapshot(s.path.c_str())) {
        fprintf(stderr, "snes-headless: cannot write snapshot '%s'\n", s.path.c_str());
        return false;
      }
    }
    return true;
  };
  if (!save_due(0)) return 1;

  std::stable_sort(pads.begin(), pads.end(),
                   [](const PadChange &a, const PadChange &b) { return a.frame < b.frame; });
  size_t next_pad = 0;
  u16 pad = 0;
  std::unique_ptr<HeadlessWavRecorder> wav;
  if (wav_path) wav = std::make_unique<HeadlessWavRecorder>((int)wav_rate);
  auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < frames; f++) {
    while (next_pad < pads.size() && pads[next_pad].frame <= f) pad = pads[next_pad++].mask;
    headless_run_frame(pad);
    if (!save_due(f + 1)) return 1;
    if (wav) wav->after_frame();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int status = 0;
  if (dump_wram && !write_file(dump_wram, headless_wram(), 0x20000)) {
    fprintf(stderr, "snes-headless: cannot write '%s'\n", dump_wram);
    status = 1;
  }
  if (dump_vram) {
    u8 bytes[0x10000];
    const u16 *vram = headless_vram();
    for (int i = 0; i < 0x8000; i++) {
      bytes[i * 2] = (u8)vram[i];
      bytes[i * 2 + 1] = (u8)(vram[i] >> 8);
    }
    if (!write_file(dump_vram, bytes, sizeof bytes)) {
      fprintf(stderr, "snes-headless: cannot write '%s'\n", dump_vram);
      status = 1;
    }
  }
  if (wav && !wav->write(wav_path, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    status = 1;
  }
  printf("frames=%ld seconds=%.3f fps=%.1f\n", frames, seconds,
         seconds > 0 ? (double)frames / seconds : 0.0);
  return status;
}
