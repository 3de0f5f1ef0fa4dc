// Named state dump sets: the picture, the memories, the register summary and
// the logs of one moment, for comparing scripted runs.
#include "features/state_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio_trace.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/machine_clock.h"
#include "base/text.h"
#include "coprocessors/superfx.h"
#include "core/bmp_header.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/snes.h"
#include "features/ppu_dma_trace.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"

namespace {

// Capacities in entries, not bytes: each log writer below allocates this many and passes the same
// number to its collector.
constexpr int kWlogMax = 65536;
constexpr int kDmaEventsMax = 4096;
constexpr int kGsuJobsMax = 4096;
constexpr int kApuEventsMax = 65536;

// One dump set: where its files go and whether its memory files are whole.
// A path is never cut: one too long for the system fails to open whole.
struct DumpSet {
  // Both strings are borrowed from the caller for one snes_state_dump call and must not be null
  // here, since make_path hands them straight to std::string.
  const char *dir;
  const char *name;
  std::string path;
  // Starts true and is only ever cleared, so one failure settles the -1 that snes_state_dump
  // returns.
  bool memory_ok = true;  // the six memory and picture files
};

// Builds the path in d.path and returns a pointer into it, good only until the next call. With dir
// "out", name "a" and suffix ".oam.bin" it is "out/a.oam.bin"; an empty dir adds no slash, which
// would otherwise point at the root folder.
const char *make_path(DumpSet &d, const char *suffix) {
  d.path.assign(d.dir);
  if (!d.path.empty()) d.path += '/';
  d.path.append(d.name).append(suffix);
  return d.path.c_str();
}

// Every file that cannot be opened is named; the set goes on with the next.
// Only a regular file is written, opened without waiting: a pipe at a name
// would hold the game.
FILE *open_file(DumpSet &d, const char *suffix, bool binary) {
  FILE *f = rtl_open_regular_for_writing(make_path(d, suffix), binary ? "wb" : "w");
  if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", terminal_escaped(d.path).c_str());
  return f;
}

// Closes a file; false when anything did not reach it.
bool close_file(FILE *f, bool ok) {
  // ferror must be asked before fclose, which ends the stream. fclose stands left of the && so
  // that it runs even when ok is already false; it also flushes, so a full disk may show up only
  // there.
  ok = !ferror(f) && ok;
  return fclose(f) == 0 && ok;
}

// A memory or picture file: its failure makes the dump partial.
void write_memory(DumpSet &d, const char *suffix, const void *bytes, size_t size) {
  FILE *f = open_file(d, suffix, true);
  if (!f) {
    d.memory_ok = false;
    return;
  }
  const bool ok = fwrite(bytes, 1, size, f) == size;
  if (!close_file(f, ok)) d.memory_ok = false;
}

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12. out needs room for 2 *
// count bytes.
void le16_bytes(const u16 *words, size_t count, u8 *out) {
  for (size_t i = 0; i < count; i++) {
    out[2 * i] = u8(words[i]);
    out[2 * i + 1] = u8(words[i] >> 8);
  }
}

// Writes the picture twice, raw and as a bitmap, from one packed copy without the pitch and the
// extra columns. pitch is in bytes and first_column in pixels; the caller has already checked that
// 256 columns fit and that height is positive.
void write_picture(DumpSet &d, const u32 *pixels, i64 pitch, i32 first_column, i32 height) {
  const size_t row = 256 * 4;
  u8 *bgrx = (u8 *)malloc(size_t(height) * row);
  if (!bgrx) {
    d.memory_ok = false;
    return;
  }
  for (i32 y = 0; y < height; y++) {
    // The pitch is added to a byte pointer and the column after the cast back to u32, so column 8
    // lies 32 bytes into the row.
    const u32 *src = (const u32 *)((const u8 *)pixels + i64(y) * pitch) + first_column;
    u8 *dst = bgrx + size_t(y) * row;
    // Little-endian storage gives the B, G, R, X order of the suffix: 0x00112233 is stored as 33
    // 22 11 00.
    for (int x = 0; x < 256; x++) put_le32(dst + 4 * x, src[x]);
  }
  write_memory(d, ".fb.bgrx", bgrx, size_t(height) * row);
  FILE *f = open_file(d, ".fb.bmp", true);
  if (!f) {
    d.memory_ok = false;
  } else {
    u8 h[kBmpHeaderSize];
    bmp_header(h, 256, height, 24, BmpRows::kBottomUp);
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    // 256 pixels of 3 bytes make 768, already a multiple of four, so the bitmap rows need no
    // padding.
    u8 line[768];
    for (i32 y = height - 1; y >= 0 && ok; y--) {
      const u8 *src = bgrx + size_t(y) * row;
      for (int x = 0; x < 256; x++) memcpy(line + 3 * x, src + 4 * x, 3);
      ok = fwrite(line, 1, sizeof line, f) == sizeof line;
    }
    if (!close_file(f, ok)) d.memory_ok = false;
  }
  free(bgrx);
}

// A failure here does not touch memory_ok, so it leaves the result of the dump unchanged. With no
// ppu the file is created but stays empty.
void write_regs(DumpSet &d, const Ppu *ppu, u32 frame) {
  FILE *f = open_file(d, ".regs.json", false);
  if (!f) return;
  bool ok = true;
  if (ppu) {
    const Ppu &p = *ppu;
    ok &= fprintf(f, "{\n  \"frame\": %u,\n", frame) > 0;
    ok &= fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n",
                  p.inidisp, p.obsel, p.bgmode, p.mosaic) > 0;
    // Two byte registers share one number, the first in the low byte: 0x21 and 0x43 give 0x4321,
    // printed as 17185.
    ok &= fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p.bgsc[0], p.bgsc[1],
                  p.bgsc[2], p.bgsc[3], unsigned(p.bg12nba | p.bg34nba << 8)) > 0;
    ok &= fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n",
                  p.bg_hofs[0], p.bg_hofs[1], p.bg_hofs[2], p.bg_hofs[3], p.bg_vofs[0],
                  p.bg_vofs[1], p.bg_vofs[2], p.bg_vofs[3]) > 0;
    // The last four are cast to i16 so that they print signed: 0xFFFF comes out as -1.
    ok &= fprintf(f,
                  "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, "
                  "%d],\n",
                  p.m7sel, p.setini, p.m7a, p.m7b, p.m7c, p.m7d, i16(p.m7x), i16(p.m7y),
                  i16(p.m7hofs), i16(p.m7vofs)) > 0;
    ok &= fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p.coldata,
                  unsigned(p.w12sel | p.w34sel << 8 | p.wobjsel << 16),
                  unsigned(p.wbglog | p.wobjlog << 8)) > 0;
    ok &= fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p.wh[0], p.wh[1], p.wh[2], p.wh[3]) > 0;
    ok &= fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p.tm, p.ts, p.tmw,
                  p.tsw) > 0;
    ok &= fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p.cgwsel, p.cgadsub) > 0;
    ok &= fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_korvane_last_hdmaen) > 0;
    const Dma *dma = g_snes ? g_snes->dma : nullptr;
    // Without a Dma the array stays empty, which is still valid JSON; channel 7 gets no comma for
    // the same reason.
    if (dma)
      for (int ch = 0; ch < 8; ch++) {
        const DmaChannel &c = dma->channels[ch];
        ok &=
            fprintf(f,
                    "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, "
                    "\"aBank\": %u, \"aAdr\": %u, \"indBank\": %u, \"size\": %u, "
                    "\"hdmaActive\": %d}%s\n",
                    ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size,
                    c.hdmaActive, ch < 7 ? "," : "") > 0;
      }
    ok &= fputs("  ]\n}\n", f) >= 0;
  }
  close_file(f, ok);
}

// The buffer is allocated before the file is opened, so when memory runs out no file is made at
// all. Lost entries are noted in the heading, so that a short list is not taken for the whole
// frame.
void write_wlog(DumpSet &d, u32 frame) {
  PpuWriteLogEntry *entries = (PpuWriteLogEntry *)malloc(sizeof(PpuWriteLogEntry) * kWlogMax);
  if (!entries) return;
  u32 lost = 0;
  const i32 n = ppu_wlog_collect(frame, entries, kWlogMax, &lost);
  if (FILE *f = open_file(d, ".ppuw.tsv", false)) {
    static const char *const kSources[4] = {"cpu", "dma", "hdma", "replay"};
    bool ok = fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n",
                      lost ? "\t(ring evicted part of this frame)" : "") > 0;
    for (i32 i = 0; i < n && ok; i++) {
      const PpuWriteLogEntry &e = entries[i];
      // A source of 4 or more prints as "?" instead of reading past kSources.
      ok = fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", u32(e.frame), e.line, e.address, e.value,
                   e.source < 4 ? kSources[e.source] : "?") > 0;
    }
    close_file(f, ok);
  }
  free(entries);
}

void write_dma_events(DumpSet &d, u32 frame) {
  PpuDmaEvent *events = (PpuDmaEvent *)malloc(sizeof(PpuDmaEvent) * kDmaEventsMax);
  if (!events) return;
  int evicted = 0;
  const int n = ppudma_dma_collect(frame, events, kDmaEventsMax, &evicted);
  if (FILE *f = open_file(d, ".dma.tsv", false)) {
    bool ok = fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
                      evicted ? "\t(ring evicted part of this frame)" : "") > 0;
    for (int i = 0; i < n && ok; i++) {
      const PpuDmaEvent &e = events[i];
      // The B-side register is shown as a bus address, so b_adr 0x18 prints as 2118.
      ok = fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", e.frame, e.line,
                   e.phase ? "raster" : "cpu", e.channel, e.direction ? "B2A" : "A2B", e.a_bank,
                   e.a_adr, e.b_adr, e.dest, e.size) > 0;
    }
    close_file(f, ok);
  }
  free(events);
}

// The collector takes no frame number, so unlike the two logs above, the rows are not picked by
// frame here.
void write_gsu_jobs(DumpSet &d) {
  SuperFxJob *jobs = (SuperFxJob *)malloc(sizeof(SuperFxJob) * kGsuJobsMax);
  if (!jobs) return;
  const int n = superfx_job_log(jobs, kGsuJobsMax);
  if (FILE *f = open_file(d, ".gsu.tsv", false)) {
    bool ok = fputs("# start_master\tstop_master\tclocks\tpc24\n", f) >= 0;
    for (int i = 0; i < n && ok; i++) {
      const SuperFxJob &j = jobs[i];
      // A job whose stop is 0 has no length to give and prints -1; start 1000 and stop 1500 print
      // 500.
      const long long clocks = j.stop ? (long long)(j.stop - j.start) : -1;
      ok = fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)j.start,
                   (unsigned long long)j.stop, clocks, j.pc & 0xFFFFFF) > 0;
    }
    close_file(f, ok);
  }
  free(jobs);
}

void write_apu_events(DumpSet &d) {
  AudioPortEvent *events = (AudioPortEvent *)malloc(sizeof(AudioPortEvent) * kApuEventsMax);
  if (!events) return;
  u64 oldest = 0, next = 0;
  const int n = audio_trace_copy_port_events(0, kApuEventsMax, events, &oldest, &next);
  if (FILE *f = open_file(d, ".apu.tsv", false)) {
    bool ok = fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", f) >= 0;
    for (int i = 0; i < n && ok; i++) {
      const AudioPortEvent &e = events[i];
      static const char *const kNames[5] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
      // Kinds 4 to 8 have names, found at index kind - 4, so kind 6 is "spc_wr"; other kinds print
      // "?".
      const char *name = e.kind >= 4 && e.kind <= 8 ? kNames[e.kind - 4] : "?";
      ok = fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, unsigned(u16(e.line)), e.dot,
                   name, e.port, e.value, (unsigned long long)e.sample) > 0;
    }
    close_file(f, ok);
  }
  free(events);
}

void write_info(DumpSet &d, u32 frame, i32 fb_height, u32 sram_size) {
  FILE *f = open_file(d, ".info.json", false);
  if (!f) return;
  const bool ok =
      fprintf(f,
              "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": "
              "\"BGRX8888\", \"source\": \"korvane\", \"layer_mask\": %u, \"sram_size\": %u, "
              "\"master_clock\": %llu, \"vpos\": %u, \"hpos\": %u}\n",
              frame, fb_height, g_snes_ppu_dbg_layer_mask, sram_size,
              (unsigned long long)g_cpu.master_cycles, g_snes ? unsigned(g_snes->vpos) : 0u,
              g_snes ? unsigned(g_snes->hpos) : 0u) > 0;
  close_file(f, ok);
}

}  // namespace

bool state_dump_name_valid(const char *name) {
  // A suffix always follows the name, so only a separator takes the set out
  // of its folder ("..", "\\" and the like are names).
  return name && !strchr(name, '/');
}

// Writes the picture first, then the memories, then the text logs, all through one DumpSet that
// carries the result. A file that fails does not stop the rest. Null pixels or a height of 0 or
// less skips the picture without counting as a failure.
int snes_state_dump(const char *dir, const char *name, const u32 *pixels, i64 pitch,
                    i32 first_column, i32 height, u32 frame) {
  // The name comes from a script: it names files inside the folder, never a path.
  if (!state_dump_name_valid(name)) {
    fprintf(stderr, "state_dump: refusing name '%s': not a plain file name\n",
            terminal_escaped(name ? name : "").c_str());
    return -1;
  }
  DumpSet d;
  d.dir = dir ? dir : "";
  d.name = name;
  // The 256 columns must lie inside every row the pitch gives; a picture that
  // would be read from outside its rows is skipped and the set is partial.
  if (pixels && height > 0) {
    // Worked out in 64 bits so that a huge first_column cannot overflow. Column 8 needs a pitch of
    // at least 4 * 264 = 1056 bytes.
    if (first_column >= 0 && pitch >= 4 * (i64(first_column) + 256))
      write_picture(d, pixels, pitch, first_column, height);
    else
      d.memory_ok = false;
  }
  write_memory(d, ".wram.bin", g_ram, WRAM_SIZE);
  const Ppu *ppu = g_snes ? g_snes->ppu : nullptr;
  if (ppu) {
    // Static storage keeps about 66 KB off the stack but makes the buffers shared, so two dumps
    // must not run at the same time.
    static u8 vram[65536], cgram[512], oam[544];
    // vram holds 65,536 bytes, so PPU_VRAM_WORDS must not go above 32,768.
    le16_bytes(ppu->vram, PPU_VRAM_WORDS, vram);
    write_memory(d, ".vram.bin", vram, sizeof vram);
    le16_bytes(ppu->cgram, 256, cgram);
    write_memory(d, ".cgram.bin", cgram, sizeof cgram);
    le16_bytes(ppu->oam, 256, oam);
    // The 256 words fill the first 512 bytes and the 32 bytes of the high table follow, 544 in
    // all.
    memcpy(oam + 512, ppu->oam_high_table, 32);
    write_memory(d, ".oam.bin", oam, sizeof oam);
  }
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  // 0 covers no machine, no cart and no save memory alike; then no .sram.bin is written and the
  // info record says 0.
  const u32 sram_size = cart && cart->sram ? cart->sram_size : 0;
  if (sram_size) write_memory(d, ".sram.bin", cart->sram, sram_size);
  write_regs(d, ppu, frame);
  write_wlog(d, frame);
  write_dma_events(d, frame);
  if (cart && cart->superfx) write_gsu_jobs(d);
  write_apu_events(d);
  write_info(d, frame, pixels ? height : 0, sram_size);
  return d.memory_ok ? 0 : -1;
}
