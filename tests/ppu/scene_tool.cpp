// Developer tool for the picture scenes. SCENE is a seed, or cN for the
// hand-built case N of scene_cases().
//   ppu_scene_tool rom SCENE FILE.sfc       writes the scene ROM
//   ppu_scene_tool show SCENE [DIR]         compares one scene, PNGs into DIR
//   ppu_scene_tool raw SCENE [DIR]          the reference's whole frames (both
//                                           profiles) and the field both read
//   ppu_scene_tool fields SCENE             this machine's field and clock per frame
//   ppu_scene_tool why SCENE                drops each HDMA channel and timer event
//                                           in turn: do the profiles agree then?
//   ppu_scene_tool scan FROM COUNT          one line per seed: agreement of the
//                                           two reference profiles, our differences
//   ppu_scene_tool regs SCENE LINE          our register block as LINE is drawn
// TWK_SCENE_PATCH and TWK_SCENE_DROP change a scene (see patched_scene).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stb/stb_image_write.h>

#include "core/headless_machine.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "tests/ppu/scene_cases.h"
#include "tests/ppu/scene_compare.h"
#include "tests/support/env_guard.h"
#include "tests/support/scene_rom.h"

namespace {

constexpr int kFrames = 6;

struct Result {
  bool ok = false;
  bool agree = false;
  bool fields = false;  // both machines read the same STAT78 field bit
  bool interlaced = false;
  SceneComparison ours;
  int ours_performance = 0;  // differing pixels against the performance profile
};

// TWK_SCENE_PATCH="RR=VV,..." overrides registers of the scene (setup and
// every event write to them), for narrowing a difference down.
// A seed, or "cN" for hand-built case N.
const char *s_case_arg = nullptr;
Scene patched_scene(u64 seed) {
  Scene scene = s_case_arg && s_case_arg[0] == 'c'
                    ? scene_cases().at(strtoul(s_case_arg + 1, nullptr, 10)).scene
                    : scene_generate(seed);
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
  ScenePicture a, p, o, full;
  std::string error;
  if (!scene_render_ours(rom, kFrames, &o, &error) ||
      !scene_render_reference(acc, rom, kFrames, o.field, &a, &error) ||
      !scene_render_reference(perf, rom, kFrames, o.field, &p, &error) ||
      (scene_dims(scene) && !scene_render_reference(acc, scene_build_rom(scene_undimmed(scene)),
                                                    kFrames, o.field, &full, &error))) {
    fprintf(stderr, "seed %llu: %s\n", (unsigned long long)seed, error.c_str());
    return r;
  }
  if (!scene_dims(scene)) full = a;
  r.ok = true;
  r.agree = scene_compare_exact(a, p).differing == 0;
  r.ours = scene_compare(o, a, full, curve);
  r.ours_performance = scene_compare(o, p, full, curve).differing;
  r.fields = o.stat78 >> 7 == a.stat78 >> 7 && o.frames == a.frames;
  r.interlaced = a.interlaced;
  if (dir) {
    const std::string base = std::string(dir) + "/" + s_case_arg;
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

// The reference's whole last frame and what both machines kept in work RAM;
// the pictures go to DIR when one is given.
int show_raw(u64 seed, ReferenceCore &acc, ReferenceCore &perf, const char *dir) {
  std::string error;
  const std::vector<u8> rom = scene_build_rom(patched_scene(seed));
  ScenePicture o;
  if (!scene_render_ours(rom, kFrames, &o, &error)) return 1;
  printf("ours: field %d, STAT78 %02X, frames %d\n", o.field, headless_wram()[kSceneFieldAt],
         headless_wram()[kSceneFramesAt]);
  for (ReferenceCore *c : {&acc, &perf}) {
    if (!c->load(rom)) return 1;
    for (int f = 0; f < kFrames; f++) c->run_frame(0);
    printf("%s: %dx%d, STAT78 %02X, frames %d\n", c == &acc ? "accuracy" : "performance",
           c->width(), c->height(), c->wram()[kSceneFieldAt], c->wram()[kSceneFramesAt]);
    if (dir) {
      std::vector<u8> rgb((size_t)c->width() * c->height() * 3);
      for (size_t i = 0; i < c->frame().size(); i++) {
        rgb[3 * i] = (u8)(c->frame()[i] >> 16);
        rgb[3 * i + 1] = (u8)(c->frame()[i] >> 8);
        rgb[3 * i + 2] = (u8)c->frame()[i];
      }
      const std::string path = std::string(dir) + "/" + s_case_arg +
                               (c == &acc ? "-accuracy-raw.png" : "-performance-raw.png");
      stbi_write_png(path.c_str(), c->width(), c->height(), 3, rgb.data(), c->width() * 3);
    }
  }
  if (dir) scene_write_png(std::string(dir) + "/" + s_case_arg + "-ours.png", o);
  return 0;
}

// Drops each HDMA channel and each timer event in turn (then all of them),
// and reports whether the profiles agree without it.
int show_why(u64 seed, ReferenceCore &acc, ReferenceCore &perf, const ReferenceCurve &curve) {
  const Scene scene = patched_scene(seed);
  std::vector<std::string> drops = {""};
  std::string all_h, all_e;
  for (size_t i = 0; i < scene.hdma.size(); i++) {
    drops.push_back("h" + std::to_string(i));
    all_h += "h" + std::to_string(i) + ",";
  }
  for (size_t i = 0; i < scene.events.size(); i++) {
    drops.push_back("e" + std::to_string(i));
    all_e += "e" + std::to_string(i) + ",";
  }
  drops.push_back(all_h);
  drops.push_back(all_e);
  drops.push_back(all_h + all_e);
  printf("%s\n", scene.describe().c_str());
  // The drop list is read through the environment; the guard puts it back.
  EnvGuard drop_env;
  for (const std::string &d : drops) {
    drop_env.set("TWK_SCENE_DROP", d);
    const Result r = run(seed, acc, perf, curve, nullptr);
    printf("drop [%s]: profiles %s, ours %d, against performance %d\n", d.c_str(),
           r.agree ? "agree" : "DISAGREE", r.ours.differing, r.ours_performance);
  }
  return 0;
}

// One line per seed from SEED on: whether the profiles agree and how far
// this machine is from each.
int scan(u64 seed, u64 count, ReferenceCore &acc, ReferenceCore &perf,
         const ReferenceCurve &curve) {
  for (u64 s = seed; s < seed + count; s++) {
    const Result r = run(s, acc, perf, curve, nullptr);
    const Scene scene = scene_generate(s);
    u8 setini = 0;
    for (const SceneWrite &w : scene.setup)
      if (w.reg == 0x33) setini = w.value;
    printf("%llu %s %s ours=%d perf=%d setini=%02X%s%s\n", (unsigned long long)s,
           scene_focus_name(scene.focus), r.agree ? "agree" : "disagree", r.ours.differing,
           r.ours_performance, setini, r.fields ? "" : " fields-differ",
           r.interlaced ? " interlaced" : "");
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ppu_scene_tool rom SEED FILE | show SEED [DIR] | scan FROM COUNT\n");
    return 1;
  }
  const std::string cmd = argv[1];
  const u64 seed = strtoull(argv[2], nullptr, 10);
  s_case_arg = argv[2];
  if (cmd == "rom" && argc > 3) {
    const Scene scene = patched_scene(seed);
    const std::vector<u8> rom = scene_build_rom(scene);
    FILE *f = fopen(argv[3], "wb");
    if (!f) return 1;
    const bool written = fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    if (fclose(f) != 0 || !written) return 1;
    printf("%s\n", scene.describe().c_str());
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
  if (cmd == "fields") {
    const std::vector<u8> rom = scene_build_rom(patched_scene(seed));
    headless_machine_load(rom, &error);
    for (int f = 0; f < 8; f++) {
      headless_run_frame(0);
      printf("frame %d: field %d clock %llu vpos %d hpos %d wram %02X %02X\n", f,
             g_snes->ppu->field, (unsigned long long)headless_master_clock(), g_snes->vpos,
             g_snes->hpos, headless_wram()[2], headless_wram()[4]);
    }
    return 0;
  }
  if (cmd == "raw") return show_raw(seed, acc, perf, argc > 3 ? argv[3] : nullptr);
  if (cmd == "show") {
    const Result r = run(seed, acc, perf, curve, argc > 3 ? argv[3] : nullptr);
    printf("%s\nprofiles %s; fields %s%s; against performance %d; ours: %s\n",
           patched_scene(seed).describe().c_str(), r.agree ? "agree" : "DISAGREE",
           r.fields ? "agree" : "DIFFER", r.interlaced ? " (interlaced)" : "", r.ours_performance,
           r.ours.describe().c_str());
    return r.ok ? 0 : 1;
  }
  if (cmd == "why") return show_why(seed, acc, perf, curve);
  if (cmd == "scan" && argc > 3)
    return scan(seed, strtoull(argv[3], nullptr, 10), acc, perf, curve);
  fprintf(stderr, "ppu_scene_tool: unknown command\n");
  return 1;
}
