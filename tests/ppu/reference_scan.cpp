// Dev tool: runs one picture-unit test ROM and prints, for each frame of a
// range, the share of pixels equal to its reference frame, to find which of
// our frames a reference picture corresponds to.
//   ppu_reference_scan ROM.sfc REFERENCE.png FIRST LAST
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/beam_frame_driver.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "tests/ppu/reference_frame.h"
#include "core/headless_machine.h"

namespace {

constexpr int kRows = 224;

// The INIDISP brightness each picture row was drawn with, row 0 first; the line callback fills it
// through its untyped user pointer.
struct Rows {
  u8 brightness[kRows] = {};
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s ROM.sfc REFERENCE.png FIRST LAST\n", argv[0]);
    return 2;
  }
  std::vector<u8> image;
  std::string error;
  if (!headless_read_file(argv[1], &image, &error) || !headless_machine_load(image, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int first = atoi(argv[3]), last = atoi(argv[4]);
  std::vector<u32> pixels(256 * kRows);
  // The machine runs from frame 1 whatever FIRST is, since a frame builds on the state the earlier
  // ones left; frames before FIRST are run but neither drawn nor compared.
  for (int f = 1; f <= last; f++) {
    headless_run_frame(0);
    // SCAN_TRACE holds a frame number, and the trace comes before the FIRST check: with
    // SCAN_TRACE=10 and FIRST=50, frames 1 to 10 are still traced.
    if (getenv("SCAN_TRACE") && f <= atoi(getenv("SCAN_TRACE"))) {
      u32 pc = 0;
      u8 wai = 0;
      snes_beam_frame_driver_get_state(&pc, &wai);
      printf("frame %d: clock %llu v %u nmi %u inidisp %02X pc %06X wai %u bg1 %u,%u\n", f,
             (unsigned long long)g_snes->master_clock, g_snes->vpos, g_snes->nmi_enabled,
             g_snes->ppu->inidisp, pc, wai, g_snes->ppu->bg_hofs[0], g_snes->ppu->bg_vofs[0]);
    }
    if (f < first) continue;
    Rows rows;
    Ppu *ppu = g_snes->ppu;
    PpuBeginDrawing(ppu, pixels.data(), 256 * 4, PPU_RENDER_PER_LINE);
    snes_beam_frame_driver_draw_ppu_frame_observed(
        [](Ppu *p, int line, void *user) {
          static_cast<Rows *>(user)->brightness[line - 1] = p->inidisp & 0xF;
        },
        &rows);
    // Detaches the pixel buffer before the next frame runs.
    PpuBeginDrawing(ppu, nullptr, 0, PPU_RENDER_PER_LINE);
    ReferenceComparison c =
        reference_compare_rows(pixels.data(), 256 * 4, 256, kRows, argv[2], rows.brightness, 8);
    if (!c.loaded) {
      fprintf(stderr, "%s\n", c.error.c_str());
      return 1;
    }
    printf("frame %d: %.4f%%", f, 100.0 * c.share());
    for (const ReferenceDiff &d : c.first)
      printf(" (%d,%d %06X/%06X)", d.x, d.y, d.ours, d.reference);
    printf("\n");
  }
  return 0;
}
