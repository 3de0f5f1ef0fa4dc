// Renders fixture frames repeatedly and prints frames per second at the
// native width and with 272-column margins, per background mode, plus the
// number of heap allocations made while rendering (expected: 0).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "ppu/ppu_render.h"
#include "tests/ppu/ppu_fixture.h"

// Replacing the global operator new makes every plain C++ allocation in the process bump this
// counter. It never resets, so run() compares two readings of it, and main() sums the differences
// over all fixtures and both widths.
static std::atomic<u64> s_allocations{0};

// malloc(0) may return null, which would look like exhaustion here, so a zero-size request asks
// for one byte.
void *operator new(size_t n) {
  s_allocations++;
  if (void *p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both delete forms must hand it to free.
void operator delete(void *p) noexcept {
  free(p);
}
void operator delete(void *p, size_t) noexcept {
  free(p);
}

namespace {

struct Config {
  const char *name;
  int mode;
  u8 bgmode_extra;
  bool math;
  u32 flags;
};

// Setup and one warm-up pass come before the counter is read, so their allocations stay out of the
// total. The clock is read once per 20 frames, and dividing by the real elapsed time absorbs the
// overshoot: 420 frames in 1.05 s give 400 fps.
double run(Ppu *ppu, Frame &frame, int margin, u64 *allocations) {
  bind(ppu, frame, ppu->render_flags);
  PpuSetExtraSpace(ppu, (u16)margin);
  render_lines(ppu);  // warm up
  const u64 before = s_allocations.load();
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  double seconds = 0;
  do {
    for (int i = 0; i < 20; i++) ppu_drawFrame(ppu);
    frames += 20;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 1.0);
  *allocations += s_allocations.load() - before;
  return frames / seconds;
}

}  // namespace

int main() {
  const Config configs[] = {
      {"mode 1, 8x8, sprites", 1, 0x00, false, PPU_RENDER_PER_LINE},
      {"mode 1, colour math with sub screen", 1, 0x00, true, PPU_RENDER_PER_LINE},
      {"mode 0, four layers", 0, 0x00, false, PPU_RENDER_PER_LINE},
      {"mode 1, 16x16 tiles", 1, 0x30, false, PPU_RENDER_PER_LINE},
      {"mode 7", 7, 0x00, false, PPU_RENDER_PER_LINE},
      {"mode 1, per-pixel path", 1, 0x00, false, 0},
  };
  u64 allocations = 0;
  printf("%-38s %14s %14s\n", "fixture", "native fps", "272-margin fps");
  for (const Config &c : configs) {
    // A new PPU per fixture keeps the mode 7 and colour math registers from leaking into the next
    // one.
    PpuPtr p = make_ppu();
    fill_random_scene(p.get(), 42, c.mode);
    // For 16x16 tiles, 1 | 0x30 gives 0x31: mode 1 with the large-tile bits of BG1 and BG2 set.
    p->bgmode = (u8)(c.mode | c.bgmode_extra);
    p->render_flags = c.flags;
    // In 8.8 fixed point this is 0.9375 and 0.25 with opposite signs, a turn of about 15 degrees,
    // so the map is not sampled along straight rows.
    if (c.mode == 7) {
      p->m7a = 0x0F0;
      p->m7b = 0x040;
      p->m7c = -0x040;
      p->m7d = 0x0F0;
    }
    // Puts BG2 and BG3 on the sub screen, then adds it to BG1 and BG2 at half brightness.
    if (c.math) {
      p->ts = 0x06;
      p->cgwsel = 0x02;
      p->cgadsub = 0x43;
    }
    // Let BG3 widen into the margins from line 1 like the game's course view.
    PpuSetWidescreenBg3Widen(p.get(), 1);
    Frame frame;
    const double native = run(p.get(), frame, 0, &allocations);
    p->bg3_widen_line = 1;
    const double wide = run(p.get(), frame, 272, &allocations);
    printf("%-38s %14.1f %14.1f\n", c.name, native, wide);
  }
  printf("heap allocations while rendering: %llu\n", (unsigned long long)allocations);
  // Any counted allocation makes the exit status 1.
  return allocations == 0 ? 0 : 1;
}
