// Developer tool for the generated picture scenes.
//   ppu_scene_tool rom SEED FILE.sfc        writes the scene ROM
//   ppu_scene_tool show SEED [DIR]          compares one seed, PNGs into DIR
//   ppu_scene_tool scan FROM COUNT          one line per seed: agreement of the
//                                           two reference profiles, our differences
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ppu/ppu.h"
#include "tests/ppu/scene_compare.h"
#include "tests/support/scene_rom.h"

namespace {

constexpr int kFrames = 6;

struct Result {
  bool ok = false;
  bool agree = false;
  SceneComparison ours;
};

// TWK_SCENE_PATCH="RR=VV,..." overrides registers of the scene (setup and
// every event write to them), for narrowing a difference down.
Scene patched_scene(u64 seed) {
  Scene scene = scene_generate(seed);
  // TWK_SCENE_DROP="h0,e2" drops HDMA channel 0 and event 2.
  if (const char *drop = getenv("TWK_SCENE_DROP")) {
    std::vector<SceneHdma> hdma;
    std::vector<SceneEvent> events;
    for (size_t i = 0; i < scene.hdma.size(); i++)
      if (!strstr(drop, ("h" + std::to_string(i)).c_str())) hdma.push_back(scene.hdma[i]);
    for (size_t i = 0; i < scene.events.size(); i++)
      if (!strstr(drop, ("e" + std::to_string(i)).c_str())) events.push_back(scene.events[i]);
    scene.hdma = hdma;
    scene.events = events;
  }
  const char *patch = getenv("TWK_SCENE_PATCH");
  // An "e" before an entry patches the event writes only.
  for (const char *p = patch; p && *p;) {
    unsigned reg, value;
    const bool events_only = *p == 'e';
    if (events_only) p++;
    if (sscanf(p, "%x=%x", &reg, &value) != 2) break;
    for (SceneWrite &w : scene.setup)
      if (w.reg == reg && !events_only) w.value = (u8)value;
    for (SceneEvent &e : scene.events)
      for (SceneWrite &w : e.writes)
        if (w.reg == reg) w.value = (u8)value;
    p = strchr(p, ',');
    if (p) p++;
  }
  return scene;
}

Result run(u64 seed, ReferenceCore &acc, ReferenceCore &perf, const ReferenceCurve &curve,
           const char *dir) {
  Result r;
  const Scene scene = patched_scene(seed);
  const std::vector<u8> rom = scene_build_rom(scene);
  ScenePicture a, p, o;
  std::string error;
  if (!scene_render_reference(acc, rom, kFrames, &a, &error) ||
      !scene_render_reference(perf, rom, kFrames, &p, &error) ||
      !scene_render_ours(rom, kFrames, &o, &error)) {
    fprintf(stderr, "seed %llu: %s\n", (unsigned long long)seed, error.c_str());
    return r;
  }
  r.ok = true;
  r.agree = scene_compare_exact(a, p).differing == 0;
  r.ours = scene_compare(o, a, curve);
  if (dir) {
    const std::string base = std::string(dir) + "/" + std::to_string(seed);
    scene_write_png(base + "-ours.png", o);
    scene_write_png(base + "-accuracy.png", a);
    scene_write_png(base + "-performance.png", p);
    // Differences in red over a dimmed reference.
    ScenePicture d = a;
    for (int i = 0; i < 256 * 224; i++)
      d.pixels[i] = r.ours.mask[i] ? 0xFF0000 : (a.pixels[i] >> 2) & 0x3F3F3F;
    scene_write_png(base + "-diff.png", d);
    FILE *f = fopen((base + ".sfc").c_str(), "wb");
    if (f) {
      fwrite(rom.data(), 1, rom.size(), f);
      fclose(f);
    }
  }
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ppu_scene_tool rom SEED FILE | show SEED [DIR] | scan FROM COUNT\n");
    return 1;
  }
  const std::string cmd = argv[1];
  const u64 seed = strtoull(argv[2], nullptr, 10);
  if (cmd == "rom" && argc > 3) {
    const std::vector<u8> rom = scene_build_rom(scene_generate(seed));
    FILE *f = fopen(argv[3], "wb");
    if (!f || fwrite(rom.data(), 1, rom.size(), f) != rom.size()) return 1;
    fclose(f);
    printf("%s\n", scene_generate(seed).describe().c_str());
    return 0;
  }
  if (cmd == "regs" && argc > 3) {
    // Our picture registers as line LINE is drawn.
    static int want;
    want = atoi(argv[3]);
    ScenePicture o;
    std::string error;
    scene_render_ours_observed(scene_build_rom(patched_scene(seed)), kFrames, &o, &error,
                               [](Ppu *p, int line, void *) {
                                 if (line != want) return;
                                 const u8 *r = &p->inidisp;
                                 for (int i = 0; i < 64; i++)
                                   printf("%02X%s", r[i], i % 16 == 15 ? "\n" : " ");
                               });
    return 0;
  }
  ReferenceCore acc, perf;
  ReferenceCurve curve;
  std::string error;
  if (!acc.open(kReferenceCoreAccuracy) || !perf.open(kReferenceCorePerformance)) {
    fprintf(stderr, "%s%s\n", acc.error().c_str(), perf.error().c_str());
    return 1;
  }
  if (!scene_measure_curve(acc, &curve, &error)) {
    fprintf(stderr, "calibration: %s\n", error.c_str());
    return 1;
  }
  if (cmd == "show") {
    const Result r = run(seed, acc, perf, curve, argc > 3 ? argv[3] : nullptr);
    printf("%s\nprofiles %s; ours: %s\n", scene_generate(seed).describe().c_str(),
           r.agree ? "agree" : "DISAGREE", r.ours.describe().c_str());
    return r.ok ? 0 : 1;
  }
  if (cmd == "scan" && argc > 3) {
    const u64 count = strtoull(argv[3], nullptr, 10);
    for (u64 s = seed; s < seed + count; s++) {
      const Result r = run(s, acc, perf, curve, nullptr);
      printf("%llu %s %s ours=%d\n", (unsigned long long)s,
             scene_focus_name(scene_generate(s).focus), r.agree ? "agree" : "disagree",
             r.ours.differing);
      fflush(stdout);
    }
    return 0;
  }
  fprintf(stderr, "ppu_scene_tool: unknown command\n");
  return 1;
}
