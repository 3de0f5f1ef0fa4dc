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
// snapshot is written and the frame runs on (a frame stops once, so two
// +CLOCKS points in one frame need the same CLOCKS). Snapshots carry the
// execution state and the beam driver's state, so a loaded run repeats the
// saved one exactly; a run loaded from a snapshot taken inside a frame begins
// with the rest of that frame.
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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "base/file_replace.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "tools/headless_args.h"
#include "tools/headless_wav.h"

namespace {

constexpr int PPU_ROWS = 224;

// Writes an output file by replacing it whole: a write that fails (a full
// disk, a file-size limit) leaves the previous file and no temporary one. A
// failure is reported with the system's reason.
bool write_file(const char *path, const void *data, size_t len) {
  std::string why;
  if (rtl_replace_file(path, data, len, &why)) return true;
  fprintf(stderr, "snes-headless: cannot write '%s': %s\n", terminal_escaped(path).c_str(),
          terminal_escaped(why).c_str());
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
    fprintf(stderr, "snes-headless: cannot encode '%s'\n", terminal_escaped(path).c_str());
    return false;
  }
  const bool ok = write_file(path, png, size_t(png_size));
  free(png);
  return ok;
}

// Creates the machine from the ROM in *image (which must outlive the run),
// sets up the idle-poll replay and loads the snapshot of --load.
bool start_machine(const HeadlessArgs &args, std::vector<u8> *image) {
  const char *rom = args.rom_path.c_str();
  std::string error;
  if (!headless_read_file(rom, image, &error) || !headless_machine_load(*image, &error)) {
    fprintf(stderr, "snes-headless: %s: %s\n", terminal_escaped(rom).c_str(),
            terminal_escaped(error).c_str());
    return false;
  }
  const std::string warning = headless_image_warning(*image);
  if (!warning.empty())
    fprintf(stderr, "snes-headless: warning: %s: %s\n", terminal_escaped(rom).c_str(),
            warning.c_str());
  interp_bridge_clear_idle_polls();
  for (u32 a : args.idle_polls) interp_bridge_set_idle_poll(a);
  interp_bridge_set_idle_poll_auto(args.idle_poll_auto);

  // Snapshots carry the game layer's tail (execution state, raster recording,
  // beam driver state) in an envelope naming this ROM, so a snapshot of
  // another ROM, or a damaged one, is refused.
  static RtlGameInfo snapshot_info = kHeadlessGameInfo;
  snapshot_info.save_extra = GameSaveExtra;
  snapshot_info.load_extra = GameLoadExtra;
  snapshot_info.state_loaded = GameStateLoaded;
  snapshot_info.snapshot_identity = headless_rom_identity;
  RtlRegisterGame(&snapshot_info);
  if (!args.load_path.empty() && !RtlLoadSnapshot(args.load_path.c_str())) {
    fprintf(stderr, "snes-headless: cannot load snapshot '%s': %s\n",
            terminal_escaped(args.load_path).c_str(),
            terminal_escaped(RtlSnapshotLastError()).c_str());
    return false;
  }
  return true;
}

// Writes the snapshots due after `done` frames (inside: those taken inside
// the next frame, at its stop); false when one cannot be written.
bool save_snapshots_due(const HeadlessArgs &args, long done, bool inside) {
  for (const HeadlessSavePoint &s : args.saves) {
    if (s.frame != done || (s.clocks > 0) != inside) continue;
    if (!RtlSaveSnapshot(s.path.c_str())) {
      fprintf(stderr, "snes-headless: cannot write snapshot '%s': %s\n",
              terminal_escaped(s.path).c_str(), terminal_escaped(RtlSnapshotLastError()).c_str());
      return false;
    }
  }
  return true;
}

// Runs frame f + 1 with seat 1's pad word, stopping inside it for a snapshot
// when one is asked for there, and writes the snapshots due after it; false
// when the run cannot go on.
bool run_frame(const HeadlessArgs &args, long f, u16 pad) {
  long stop_clocks = 0;
  for (const HeadlessSavePoint &s : args.saves)
    if (s.frame == f && s.clocks > 0) stop_clocks = s.clocks;
  if (stop_clocks) RtlSetFrameStop(headless_master_clock() + (u64)stop_clocks);
  headless_run_frame(pad);
  if (stop_clocks) {
    if (!RtlFrameOpen()) {
      fprintf(stderr, "snes-headless: frame %ld ended before %ld clocks\n", f + 1, stop_clocks);
      return false;
    }
    if (!save_snapshots_due(args, f, true)) return false;
    headless_run_frame(pad);
  }
  return save_snapshots_due(args, f + 1, false);
}

// What a run collects as it goes, written at its end.
struct RunOutputs {
  std::unique_ptr<HeadlessWavRecorder> wav;
  Dsp *dsp = nullptr;  // without --wav: drained every frame
  u32 dsp_cursor = 0;
  bool keep_dsp_raw = false;  // --dsp-raw
  std::vector<u8> dsp_raw;
  std::vector<u32> pixels;  // the last drawn frame
  // PNG encoding and the drawing of dumped frames, left out of the frame rate.
  double dump_seconds = 0;
  int status = 0;
};

void start_outputs(const HeadlessArgs &args, RunOutputs *out) {
  if (!args.wav_path.empty()) out->wav = std::make_unique<HeadlessWavRecorder>((int)args.wav_rate);
  // Without --wav nothing plays the S-DSP's output ring, and a full ring takes
  // no more frames: it is drained every frame so that the S-DSP keeps writing
  // (KORVANE_DSPOUT copies what it writes).
  if (!out->wav && g_snes && g_snes->apu) {
    out->dsp = g_snes->apu->dsp;
    out->dsp_cursor = out->dsp ? out->dsp->ring.write : 0;
    out->keep_dsp_raw = !args.dsp_raw_path.empty();
  }
}

// Raw S-DSP output: the ring's frames since the last frame (kept under
// --dsp-raw), then drained.
void take_dsp_output(RunOutputs *out) {
  Dsp *dsp = out->dsp;
  if (!dsp) return;
  for (; out->keep_dsp_raw && out->dsp_cursor != dsp->ring.write; out->dsp_cursor++) {
    const u32 at = (out->dsp_cursor % DSP_OUTPUT_RING_FRAMES) * 2;
    for (int c = 0; c < 2; c++) {
      const u16 v = (u16)dsp->ring.frames[at + c];
      out->dsp_raw.push_back((u8)v);
      out->dsp_raw.push_back((u8)(v >> 8));
    }
  }
  dsp_advance(dsp, dsp_available(dsp));
}

// Draws the frame under --draw, and writes the dumps asked for after `done`
// frames (drawing the frame for them when --draw did not).
void draw_and_dump(const HeadlessArgs &args, long done, RunOutputs *out) {
  const int margin = (int)args.margin;
  bool drawn = false;
  if (args.draw_every_frame) {
    draw_frame(&out->pixels, margin);
    drawn = true;
  }
  for (const HeadlessFrameDump &d : args.dumps) {
    if (d.frame != done) continue;
    const auto dump_start = std::chrono::steady_clock::now();
    if (!drawn) {
      draw_frame(&out->pixels, margin);
      drawn = true;
    }
    if (!dump_frame(d.path.c_str(), out->pixels, margin)) out->status = 1;
    out->dump_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - dump_start).count();
  }
}

// The outputs written after the last frame.
void write_outputs(const HeadlessArgs &args, RunOutputs *out) {
  if (!args.dump_wram.empty() && !write_file(args.dump_wram.c_str(), headless_wram(), 0x20000))
    out->status = 1;
  if (!args.dump_vram.empty()) {
    u8 bytes[0x10000];
    const u16 *vram = headless_vram();
    for (int i = 0; i < 0x8000; i++) {
      bytes[i * 2] = (u8)vram[i];
      bytes[i * 2 + 1] = (u8)(vram[i] >> 8);
    }
    if (!write_file(args.dump_vram.c_str(), bytes, sizeof bytes)) out->status = 1;
  }
  if (!args.dsp_raw_path.empty() &&
      !write_file(args.dsp_raw_path.c_str(), out->dsp_raw.data(), out->dsp_raw.size()))
    out->status = 1;
  std::string error;
  if (out->wav && !out->wav->write(args.wav_path.c_str(), &error)) {
    fprintf(stderr, "snes-headless: %s\n", terminal_escaped(error).c_str());
    out->status = 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Past a file-size limit (ulimit -f) a write then fails with "File too
  // large" and is reported like any failed write, where the signal would end
  // the run without a word and leave a cut file or a temporary one.
  signal(SIGXFSZ, SIG_IGN);
  HeadlessArgs args;
  std::string error;
  switch (headless_args_parse(argc, argv, &args, &error)) {
    case HeadlessParse::Help:
      fputs(kHeadlessUsage, stdout);
      fputs(kHeadlessHelp, stdout);
      return 0;
    case HeadlessParse::Error:
      fputs(error.c_str(), stderr);
      return 1;
    case HeadlessParse::Run:
      break;
  }
  // Every output is checked before the run, so none is lost at its end.
  if (!headless_args_check_outputs(args, &error)) {
    fputs(error.c_str(), stderr);
    return 1;
  }
  std::vector<u8> image;
  if (!start_machine(args, &image) || !save_snapshots_due(args, 0, false)) return 1;

  RunOutputs out;
  start_outputs(args, &out);
  size_t next_pad = 0;
  u16 pad = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < args.frames; f++) {
    while (next_pad < args.pads.size() && args.pads[next_pad].frame <= f)
      pad = args.pads[next_pad++].mask;
    if (!run_frame(args, f, pad)) return 1;
    if (out.wav) out.wav->after_frame();
    take_dsp_output(&out);
    draw_and_dump(args, f + 1, &out);
  }
  // The frame rate is the machine's (with drawing under --draw): PNG encoding
  // and the drawing of dumped frames are left out.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
      out.dump_seconds;

  write_outputs(args, &out);
  printf("frames=%ld seconds=%.3f fps=%.1f\n", args.frames, seconds,
         seconds > 0 ? (double)args.frames / seconds : 0.0);
  return out.status;
}
