// snes-headless: runs a ROM image on the machine without a desktop.
//
//   snes-headless ROM [--frames N] [--pad-at FRAME:MASK]... [--dump-wram FILE]
//                     [--dump-vram FILE] [--dump-frame FRAME:FILE.png]... [--draw]
//                     [--widescreen M] [--load FILE] [--save-at FRAME[+CLOCKS]:FILE]...
//                     [--wav FILE [--wav-rate HZ]] [--dsp-raw FILE]
//                     [--idle-poll auto|ADDR[,ADDR]...]
//
// --dump-frame writes the picture after FRAME frames (1..N) as a PNG of 224
// rows, 256 + 2 * M columns wide (M margin columns per side, 0..272, default
// 0). Only dumped frames are drawn, unless --draw draws every frame as the
// desktop window does (at the --widescreen width), which the frame rate then
// includes.
//
// --load loads a snapshot file before the first frame; --save-at writes one
// after FRAME frames of this run (0: right after the load), or, with +CLOCKS,
// inside the next frame: the frame stops at the first point the beam frame
// driver can resume from at least CLOCKS master clocks after its start, the
// snapshot is written and the frame runs on. Snapshots carry the execution
// state and the beam driver's state, so a loaded run repeats the saved one
// exactly; a run loaded from a snapshot taken inside a frame begins with the
// rest of that frame.
// --wav writes the sound output (the audio output stage at 48,000 Hz unless
// --wav-rate gives another rate) as a 16-bit stereo WAV file.
// --dsp-raw writes the S-DSP's own output from the start of the run (or from
// the loaded snapshot's point) as raw little-endian 16-bit stereo frames at
// 32,040 Hz, without the output stage; it cannot be combined with --wav.
// --idle-poll lets the interpreter bridge replay idle polling loops instead of
// interpreting them: "auto" registers the work-RAM reads of the poll loops it
// finds, ADDR (hexadecimal, 24-bit) registers instruction addresses (at most 8).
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

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "core/common_rtl.h"
#include "core/output_file.h"
#include "core/interp_bridge.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "core/headless_machine.h"
#include "tools/headless_wav.h"

namespace {

constexpr int PPU_ROWS = 224;

struct PadChange {
  long frame;
  u16 mask;
};

struct SavePoint {
  long frame;
  long clocks;  // > 0: inside frame `frame` + 1, this far after its start
  std::string path;
};

struct FrameDump {
  long frame;
  std::string path;
};

void usage() {
  fprintf(stderr,
          "usage: snes-headless ROM [--frames N] [--pad-at FRAME:MASK]... [--dump-wram FILE]\n"
          "                     [--dump-vram FILE] [--dump-frame FRAME:FILE.png]... [--draw]\n"
          "                     [--widescreen M] [--load FILE] [--save-at FRAME[+CLOCKS]:FILE]...\n"
          "                     [--wav FILE [--wav-rate HZ]] [--dsp-raw FILE]\n"
          "                     [--idle-poll auto|ADDR[,ADDR]...]\n");
}

bool parse_long(const char *s, long *out, int base = 10) {
  if (!s || !*s) return false;
  char *end = nullptr;
  long v = strtol(s, &end, base);
  if (*end || v < 0) return false;
  *out = v;
  return true;
}

// Writes an output file; a failure is reported with the system's reason.
bool write_file(const char *path, const void *data, size_t len) {
  std::string why;
  if (rtl_write_output(path, data, len, &why)) return true;
  fprintf(stderr, "snes-headless: cannot write '%s': %s\n", path, why.c_str());
  return false;
}

// Draws the frame just run into `pixels` (256 + 2 * margin columns).
void draw_frame(std::vector<u32> *pixels, int margin) {
  const int width = 256 + 2 * margin;
  pixels->resize((size_t)width * PPU_ROWS);
  headless_draw_frame(pixels->data(), (u32)width * 4, margin);
}

// Writes a drawn frame as an 8-bit RGB PNG.
bool dump_frame(const char *path, const std::vector<u32> &pixels, int margin) {
  const int width = 256 + 2 * margin;
  std::vector<u8> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); i++) {
    rgb[3 * i] = (u8)(pixels[i] >> 16);
    rgb[3 * i + 1] = (u8)(pixels[i] >> 8);
    rgb[3 * i + 2] = (u8)pixels[i];
  }
  int png_size = 0;
  u8 *png = stbi_write_png_to_mem(rgb.data(), width * 3, width, PPU_ROWS, 3, &png_size);
  if (!png) {
    fprintf(stderr, "snes-headless: cannot encode '%s'\n", path);
    return false;
  }
  const bool ok = write_file(path, png, size_t(png_size));
  free(png);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *rom_path = nullptr;
  long frames = 600;
  std::vector<PadChange> pads;
  const char *dump_wram = nullptr;
  const char *dump_vram = nullptr;
  std::vector<FrameDump> dumps;
  long margin = 0;
  const char *load_path = nullptr;
  std::vector<SavePoint> saves;
  const char *wav_path = nullptr;
  long wav_rate = 48000;
  const char *dsp_raw_path = nullptr;
  bool idle_poll_auto = false;
  std::vector<u32> idle_polls;
  bool draw_every_frame = false;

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
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f;
      std::string fs = colon ? std::string(v, colon - v) : "";
      if (!colon || !parse_long(fs.c_str(), &f) || f < 1 || !colon[1]) {
        fprintf(stderr, "snes-headless: --dump-frame needs FRAME:FILE.png with FRAME >= 1\n");
        return 1;
      }
      dumps.push_back({f, colon + 1});
    } else if (!strcmp(a, "--widescreen")) {
      if (!parse_long(value(a), &margin) || margin > 272) {
        fprintf(stderr, "snes-headless: --widescreen needs a margin of 0 to 272 columns\n");
        return 1;
      }
    } else if (!strcmp(a, "--draw")) {
      draw_every_frame = true;
    } else if (!strcmp(a, "--load")) {
      load_path = value(a);
    } else if (!strcmp(a, "--save-at")) {
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f, clocks = 0;
      std::string fs = colon ? std::string(v, colon - v) : "";
      const size_t plus = fs.find('+');
      std::string cs = plus == std::string::npos ? "" : fs.substr(plus + 1);
      if (plus != std::string::npos) fs.resize(plus);
      if (!colon || !parse_long(fs.c_str(), &f) || !colon[1] ||
          (plus != std::string::npos &&
           (!parse_long(cs.c_str(), &clocks) || clocks < 1 || clocks >= 357368))) {
        fprintf(stderr,
                "snes-headless: --save-at needs FRAME:FILE or FRAME+CLOCKS:FILE "
                "(CLOCKS 1 to 357367)\n");
        return 1;
      }
      saves.push_back({f, clocks, colon + 1});
    } else if (!strcmp(a, "--wav")) {
      wav_path = value(a);
    } else if (!strcmp(a, "--dsp-raw")) {
      dsp_raw_path = value(a);
    } else if (!strcmp(a, "--wav-rate")) {
      if (!parse_long(value(a), &wav_rate) || wav_rate < 8000 || wav_rate > 192000) {
        fprintf(stderr, "snes-headless: --wav-rate needs a rate from 8000 to 192000\n");
        return 1;
      }
    } else if (!strcmp(a, "--idle-poll")) {
      const char *v = value(a);
      if (!strcmp(v, "auto")) {
        idle_poll_auto = true;
      } else {
        std::string list = v;
        size_t at = 0;
        while (at <= list.size()) {
          size_t end = list.find(',', at);
          if (end == std::string::npos) end = list.size();
          const std::string item = list.substr(at, end - at);
          char *stop = nullptr;
          const unsigned long addr = strtoul(item.c_str(), &stop, 16);
          if (item.empty() || *stop || addr > 0xFFFFFF || idle_polls.size() >= 8) {
            fprintf(stderr,
                    "snes-headless: --idle-poll needs \"auto\" or up to 8 hexadecimal addresses\n");
            return 1;
          }
          idle_polls.push_back((u32)addr);
          at = end + 1;
        }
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
  for (const FrameDump &d : dumps) {
    if (d.frame > frames) {
      fprintf(stderr, "snes-headless: --dump-frame %ld is past the last frame (%ld)\n", d.frame,
              frames);
      return 1;
    }
  }
  for (const SavePoint &sp : saves) {
    if (sp.frame > frames || (sp.frame == frames && sp.clocks > 0)) {
      fprintf(stderr, "snes-headless: --save-at %ld%s is past the last frame (%ld)\n", sp.frame,
              sp.clocks > 0 ? "+CLOCKS" : "", frames);
      return 1;
    }
  }
  // Every output is checked before the run, so none is lost at its end.
  std::vector<const char *> outputs = {dump_wram, dump_vram, wav_path, dsp_raw_path};
  for (const FrameDump &d : dumps) outputs.push_back(d.path.c_str());
  for (const SavePoint &sp : saves) outputs.push_back(sp.path.c_str());
  for (const char *out : outputs) {
    std::string why;
    if (out && !rtl_output_writable(out, &why)) {
      fprintf(stderr, "snes-headless: cannot write '%s': %s\n", out, why.c_str());
      return 1;
    }
  }

  if (wav_path && dsp_raw_path) {
    fprintf(stderr, "snes-headless: --wav and --dsp-raw cannot be combined\n");
    return 1;
  }

  std::vector<u8> image;
  std::string error;
  if (!headless_read_file(rom_path, &image, &error) || !headless_machine_load(image, &error)) {
    fprintf(stderr, "snes-headless: %s: %s\n", rom_path, error.c_str());
    return 1;
  }
  const std::string warning = headless_image_warning(image);
  if (!warning.empty())
    fprintf(stderr, "snes-headless: warning: %s: %s\n", rom_path, warning.c_str());
  interp_bridge_clear_idle_polls();
  for (u32 a : idle_polls) interp_bridge_set_idle_poll(a);
  interp_bridge_set_idle_poll_auto(idle_poll_auto);

  // Snapshots carry the game layer's tail (execution state, raster recording,
  // beam driver state) in an envelope naming this ROM, so a snapshot of
  // another ROM, or a damaged one, is refused.
  static RtlGameInfo snapshot_info = kHeadlessGameInfo;
  snapshot_info.save_extra = GameSaveExtra;
  snapshot_info.load_extra = GameLoadExtra;
  snapshot_info.state_loaded = GameStateLoaded;
  snapshot_info.snapshot_identity = headless_rom_identity;
  RtlRegisterGame(&snapshot_info);
  if (load_path && !RtlLoadSnapshot(load_path)) {
    fprintf(stderr, "snes-headless: cannot load snapshot '%s': %s\n", load_path,
            RtlSnapshotLastError());
    return 1;
  }
  auto save_due = [&](long done, bool inside) {
    for (const SavePoint &s : saves) {
      if (s.frame != done || (s.clocks > 0) != inside) continue;
      if (!RtlSaveSnapshot(s.path.c_str())) {
        fprintf(stderr, "snes-headless: cannot write snapshot '%s': %s\n", s.path.c_str(),
                RtlSnapshotLastError());
        return false;
      }
    }
    return true;
  };
  if (!save_due(0, false)) return 1;

  std::stable_sort(pads.begin(), pads.end(),
                   [](const PadChange &a, const PadChange &b) { return a.frame < b.frame; });
  size_t next_pad = 0;
  u16 pad = 0;
  std::unique_ptr<HeadlessWavRecorder> wav;
  if (wav_path) wav = std::make_unique<HeadlessWavRecorder>((int)wav_rate);
  // Raw S-DSP output: the ring's frames since the last frame, then drained.
  Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  std::vector<u8> dsp_raw;
  u32 dsp_cursor = dsp ? dsp->ring.write : 0;
  auto take_dsp_output = [&] {
    if (!dsp_raw_path || !dsp) return;
    for (; dsp_cursor != dsp->ring.write; dsp_cursor++) {
      const u32 at = (dsp_cursor % DSP_OUTPUT_RING_FRAMES) * 2;
      for (int c = 0; c < 2; c++) {
        const u16 v = (u16)dsp->ring.frames[at + c];
        dsp_raw.push_back((u8)v);
        dsp_raw.push_back((u8)(v >> 8));
      }
    }
    dsp_advance(dsp, dsp_available(dsp));
  };
  int status = 0;
  double dump_seconds = 0;
  std::vector<u32> pixels;
  auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < frames; f++) {
    while (next_pad < pads.size() && pads[next_pad].frame <= f) pad = pads[next_pad++].mask;
    long stop_clocks = 0;
    for (const SavePoint &s : saves)
      if (s.frame == f && s.clocks > 0) stop_clocks = s.clocks;
    if (stop_clocks) RtlSetFrameStop(headless_master_clock() + (u64)stop_clocks);
    headless_run_frame(pad);
    if (stop_clocks) {
      if (!RtlFrameOpen()) {
        fprintf(stderr, "snes-headless: frame %ld ended before %ld clocks\n", f + 1, stop_clocks);
        return 1;
      }
      if (!save_due(f, true)) return 1;
      headless_run_frame(pad);
    }
    if (!save_due(f + 1, false)) return 1;
    if (wav) wav->after_frame();
    take_dsp_output();
    bool drawn = false;
    if (draw_every_frame) {
      draw_frame(&pixels, (int)margin);
      drawn = true;
    }
    for (const FrameDump &d : dumps) {
      if (d.frame != f + 1) continue;
      auto dump_start = std::chrono::steady_clock::now();
      if (!drawn) {
        draw_frame(&pixels, (int)margin);
        drawn = true;
      }
      if (!dump_frame(d.path.c_str(), pixels, (int)margin)) status = 1;
      dump_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - dump_start).count();
    }
  }
  // The frame rate is the machine's (with drawing under --draw): PNG encoding
  // and the drawing of dumped frames are left out.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                   dump_seconds;

  if (dump_wram && !write_file(dump_wram, headless_wram(), 0x20000)) status = 1;
  if (dump_vram) {
    u8 bytes[0x10000];
    const u16 *vram = headless_vram();
    for (int i = 0; i < 0x8000; i++) {
      bytes[i * 2] = (u8)vram[i];
      bytes[i * 2 + 1] = (u8)(vram[i] >> 8);
    }
    if (!write_file(dump_vram, bytes, sizeof bytes)) status = 1;
  }
  if (dsp_raw_path && !write_file(dsp_raw_path, dsp_raw.data(), dsp_raw.size())) status = 1;
  if (wav && !wav->write(wav_path, &error)) {
    fprintf(stderr, "snes-headless: %s\n", error.c_str());
    status = 1;
  }
  printf("frames=%ld seconds=%.3f fps=%.1f\n", frames, seconds,
         seconds > 0 ? (double)frames / seconds : 0.0);
  return status;
}
