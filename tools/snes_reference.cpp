// snes-reference: runs a ROM image on a reference emulator (a libretro core
// loaded at run time) with the same options as snes-headless, so that the two
// can be compared frame by frame.
//
//   snes-reference ROM [--core accuracy|performance|PATH] [--frames N]
//                      [--pad-at FRAME:MASK]... [--dump-frame FRAME:FILE.png]...
//                      [--dump-wram FILE]
//
// --dump-frame writes the frame the core presented after FRAME frames as an
// 8-bit RGB PNG of the core's own size (512 columns for hi-res frames, both
// fields for interlaced ones). MASK is seat 1's 12-bit pad word from that
// frame on. The last line of output is "frames=N seconds=S fps=F".
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "base/file_replace.h"
#include "base/output_file.h"
#include "base/text.h"
#include "tools/libretro_reference.h"

namespace {

struct PadChange {
  long frame;
  u16 mask;
};

struct FrameDump {
  long frame;
  std::string path;
};

void usage() {
  fprintf(stderr,
          "usage: snes-reference ROM [--core accuracy|performance|PATH] [--frames N]\n"
          "                      [--pad-at FRAME:MASK]... [--dump-frame FRAME:FILE.png]...\n"
          "                      [--dump-wram FILE]\n");
}

bool parse_long(const char *s, long *out, int base = 10) {
  if (!s || !*s) return false;
  char *end = nullptr;
  const long v = strtol(s, &end, base);
  if (*end || v < 0) return false;
  *out = v;
  return true;
}

// The ROM image, read as a regular file only and without waiting: a pipe
// given as the ROM would hold the run. For a path that is no regular file,
// *refusal is the reason to add to the line that says it cannot be read.
bool read_file(const char *path, std::vector<u8> *out, const char **refusal) {
  *refusal = "";
  FILE *f = rtl_open_regular(path);
  if (!f) {
    if (errno == EINVAL) *refusal = ": not a regular file";
    return false;
  }
  out->clear();
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > (64u << 20)) {
      fclose(f);
      return false;
    }
  }
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Writes an output file; a failure is reported with the system's reason.
bool write_file(const char *path, const void *data, size_t len) {
  std::string why;
  if (rtl_write_output(path, data, len, &why)) return true;
  fprintf(stderr, "snes-reference: cannot write '%s': %s\n", terminal_escaped(path).c_str(),
          terminal_escaped(why).c_str());
  return false;
}

bool dump_png(const char *path, const ReferenceCore &core) {
  if (core.width() == 0) {
    fprintf(stderr, "snes-reference: cannot write '%s': the core presented no frame\n",
            terminal_escaped(path).c_str());
    return false;
  }
  std::vector<u8> rgb(core.frame().size() * 3);
  for (size_t i = 0; i < core.frame().size(); i++) {
    rgb[3 * i] = (u8)(core.frame()[i] >> 16);
    rgb[3 * i + 1] = (u8)(core.frame()[i] >> 8);
    rgb[3 * i + 2] = (u8)core.frame()[i];
  }
  int png_size = 0;
  u8 *png = stbi_write_png_to_mem(rgb.data(), core.width() * 3, core.width(), core.height(), 3,
                                  &png_size);
  if (!png) {
    fprintf(stderr, "snes-reference: cannot encode '%s'\n", terminal_escaped(path).c_str());
    return false;
  }
  const bool ok = write_file(path, png, size_t(png_size));
  free(png);
  return ok;
}

// The run's options from the command line.
struct Options {
  const char *rom_path = nullptr;
  std::string core_path = kReferenceCoreAccuracy;
  long frames = 600;
  std::vector<PadChange> pads;
  std::vector<FrameDump> dumps;
  const char *dump_wram = nullptr;
};

// Reads the command line into O. -1 when the run goes on, otherwise the
// program's exit status (after the usage or the reason).
int parse_options(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    auto value = [&](const char *name) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "snes-reference: %s needs a value\n", name);
        exit(1);
      }
      return argv[++i];
    };
    if (!strcmp(a, "--core")) {
      const std::string v = value(a);
      o->core_path = v == "accuracy"      ? kReferenceCoreAccuracy
                     : v == "performance" ? kReferenceCorePerformance
                                          : v;
    } else if (!strcmp(a, "--frames")) {
      if (!parse_long(value(a), &o->frames)) {
        fprintf(stderr, "snes-reference: --frames needs a non-negative number\n");
        return 1;
      }
    } else if (!strcmp(a, "--pad-at")) {
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f, m;
      const std::string fs = colon ? std::string(v, colon - v) : "";
      if (!colon || !parse_long(fs.c_str(), &f) || !parse_long(colon + 1, &m, 0) || m > 0xFFF) {
        fprintf(stderr, "snes-reference: --pad-at needs FRAME:MASK with a 12-bit mask\n");
        return 1;
      }
      o->pads.push_back({f, (u16)m});
    } else if (!strcmp(a, "--dump-frame")) {
      const char *v = value(a);
      const char *colon = strchr(v, ':');
      long f;
      const std::string fs = colon ? std::string(v, colon - v) : "";
      if (!colon || !parse_long(fs.c_str(), &f) || f < 1 || !colon[1]) {
        fprintf(stderr, "snes-reference: --dump-frame needs FRAME:FILE.png with FRAME >= 1\n");
        return 1;
      }
      o->dumps.push_back({f, colon + 1});
    } else if (!strcmp(a, "--dump-wram")) {
      o->dump_wram = value(a);
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage();
      return 0;
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "snes-reference: unknown option '%s'\n", terminal_escaped(a).c_str());
      usage();
      return 1;
    } else if (!o->rom_path) {
      o->rom_path = a;
    } else {
      fprintf(stderr, "snes-reference: more than one ROM given\n");
      return 1;
    }
  }
  if (!o->rom_path) {
    usage();
    return 1;
  }
  return -1;
}

// Every output is checked before the run, so none is lost at its end.
bool outputs_writable(const Options &o) {
  std::vector<const char *> outputs = {o.dump_wram};
  for (const FrameDump &d : o.dumps) outputs.push_back(d.path.c_str());
  for (const char *out : outputs) {
    std::string why;
    if (out && !rtl_output_writable(out, &why)) {
      fprintf(stderr, "snes-reference: cannot write '%s': %s\n", terminal_escaped(out).c_str(),
              terminal_escaped(why).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  const int parsed = parse_options(argc, argv, &o);
  if (parsed >= 0) return parsed;
  if (!outputs_writable(o)) return 1;
  std::vector<u8> image;
  const char *refusal = "";
  if (!read_file(o.rom_path, &image, &refusal)) {
    fprintf(stderr, "snes-reference: cannot read '%s'%s\n", terminal_escaped(o.rom_path).c_str(),
            refusal);
    return 1;
  }
  ReferenceCore core;
  if (!core.open(o.core_path) || !core.load(image)) {
    fprintf(stderr, "snes-reference: %s\n", terminal_escaped(core.error()).c_str());
    return 1;
  }
  std::stable_sort(o.pads.begin(), o.pads.end(),
                   [](const PadChange &a, const PadChange &b) { return a.frame < b.frame; });
  size_t next_pad = 0;
  u16 pad = 0;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < o.frames; f++) {
    while (next_pad < o.pads.size() && o.pads[next_pad].frame <= f) pad = o.pads[next_pad++].mask;
    core.run_frame(pad);
    for (const FrameDump &d : o.dumps) {
      if (d.frame == f + 1 && !dump_png(d.path.c_str(), core)) status = 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.dump_wram) {
    if (!core.wram()) {
      fprintf(stderr, "snes-reference: cannot write '%s': the core shows no work RAM\n",
              terminal_escaped(o.dump_wram).c_str());
      status = 1;
    } else if (!write_file(o.dump_wram, core.wram(), core.wram_size())) {
      status = 1;
    }
  }
  printf("frames=%ld seconds=%.3f fps=%.1f\n", o.frames, seconds,
         seconds > 0 ? (double)o.frames / seconds : 0.0);
  return status;
}
