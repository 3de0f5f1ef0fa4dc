// The lines the rewind ring and run-ahead print, word for word and each on
// its stream. A line printed once per process (run-ahead's buffer) is caught
// in a process of its own.
#include <string>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "features/feature_hooks.h"
#include "features/snes_rewind.h"
#include "features/snes_runahead.h"
#include "tests/features/feature_machine.h"
#include "tests/support/capture_output.h"
#include "tests/support/stream_lines.h"

namespace {

void no_capture(void *, int) {}

// The loader's own line is not one of this table's.
void load_machine() {
  std::string error;
  bool loaded = false;
  capture_stdout([&] { loaded = feature_machine_load_rom("ppu/peterlemon/WaveHDMA.sfc", &error); });
  ASSERT_TRUE(loaded) << error;
}

void rewind_ring_measured() {
  load_machine();
  snes_rewind_shutdown();
  snes_rewind_set_defaults(1, 60, 6);
  capture_stderr([] { snes_rewind_configure(); });
  Picture p(256 * 224);
  // The ring measures a snapshot when it takes its first one.
  const std::string err = capture_stderr([&] {
    for (int f = 0; f < 6; f++) {
      RtlRunFrame(0);
      snes_rewind_note_framebuffer(p.data(), 256, 224);
      snes_rewind_note_frame();
    }
  });
  snes_rewind_shutdown();
  fputs(err.c_str(), stderr);
}

void runahead_buffer_grown() {
  load_machine();
  features_install_machine_hooks();
  snes_runahead_set_capture(no_capture, nullptr);
  capture_stderr([] { snes_runahead_set_frames(1); });
  snes_runahead_run_frame(0);
}

// Nothing goes to the standard output.
TEST(FeatureLines, EachLineOnItsStream) {
  expect_stream_lines({
      {"rewind settings",
       [] {
         snes_rewind_shutdown();
         snes_rewind_set_defaults(1, 60, 6);
         snes_rewind_configure();
         snes_rewind_shutdown();
       },
       "", R"(\[snes_rewind\] 60 snapshots every 6 frames \(6\.0s of history\)\n)", false},
      {"rewind snapshot size", rewind_ring_measured, "",
       R"(\[snes_rewind\] snapshot is [0-9]+ bytes; ring is [0-9]+\.[0-9] MB\n)", false},
      {"run-ahead on",
       [] {
         snes_runahead_set_frames(0);
         snes_runahead_set_frames(3);
       },
       "", R"(\[runahead\] 3 frame\(s\)\n)", false},
      {"run-ahead off", [] { snes_runahead_set_frames(0); }, "",
       R"(\[runahead\] 0 frame\(s\) \(off\)\n)", false},
      {"run-ahead buffer", runahead_buffer_grown, "",
       R"(\[runahead\] snapshot buffer is [0-9]+ bytes\n)", true},
  });
  snes_runahead_set_frames(0);
}

}  // namespace
