// The desktop program with a descriptor for plain test ROMs: every guest
// instruction runs in the interpreter under the beam frame driver, no ROM
// identity is expected. The desktop tests start it as a separate process.
//
// TWKTEST_PAD drives a virtual gamepad (SDL's virtual joystick, gamepad type,
// 6 axes and 15 buttons, named "virtual test pad") from frame numbers, for
// tests of the gamepad path through the real event pump. It holds entries
// separated by spaces, each "ACTION@FRAME" or "ACTION@FRAME:CRUMB":
//   attach, detach     plug the pad in or pull it out
//   bN=V               button N (0..14) pressed (1) or released (0)
//   aN=V               axis N (0..5) to V (-32768..32767)
// An entry acts when the frame with that 0-based index is about to run. One
// with a CRUMB acts later, from a helper thread (so also while the game is
// paused): once the run report's ring holds an entry (a breadcrumb, or a
// note the program does not print) that reads CRUMB, at or after the entry
// that the frame's previous wait matched. Each such wait prints
// "TWKTEST_PAD: 'CRUMB' after frame N" (N frames had started) to the error
// stream. The pad is plugged in before the host opens its gamepads. Events of
// a change reach the host at its next event pump, so a change at frame F
// shows from frame F + 1 on. SDL turns a virtual pad's state into events only when it pumps, so a
// press and a release between two pumps would never be seen: a waiting entry
// first waits until every earlier change has been pumped as its event,
// however slowly the host runs.
//
// For the launcher tests: TWKTEST_INGAME_LAUNCHER=1 offers the in-game
// launcher; TWKTEST_ROM_SHA256 and TWKTEST_ROM_CRC32 name the expected image;
// TWKTEST_FRAMEDUMP_DIR starts frame dumps when the game starts (the
// command line's --framedump would keep the launcher closed);
// TWKTEST_RELAUNCH_EXE is the program a restart starts.
//
// TWKTEST_RING=1 echoes every entry of the run report's ring to the error
// stream as "TWKTEST ring: TEXT", the notes among them, for a test that
// waits for one from outside.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/framedump.h"
#include "host/game_host.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "core/headless_machine.h"
#include "tests/support/virtual_pad.h"

namespace {

struct PadEntry {
  enum Kind { kAttach, kDetach, kButton, kAxis } kind;
  int index, value;
  unsigned frame;
  std::string crumb;  // empty: acts at once
};

std::vector<PadEntry> s_pad_entries;
std::mutex s_pad_mutex;
int s_pad_index = -1;
SDL_Joystick *s_pad;
std::atomic<unsigned> s_frame;
std::vector<std::thread> s_pad_threads;

// Changes made and not yet seen as events. The event watch runs on the
// pumping thread inside SDL, so it takes only this lock, never s_pad_mutex.
std::mutex s_unseen_mutex;
std::condition_variable s_unseen_cv;
std::vector<PadEntry> s_unseen;

bool event_shows(const SDL_Event &ev, const PadEntry &e) {
  if (e.kind == PadEntry::kButton)
    return (ev.type == SDL_JOYBUTTONDOWN || ev.type == SDL_JOYBUTTONUP) &&
           ev.jbutton.button == e.index && ev.jbutton.state == (e.value ? 1 : 0);
  return e.kind == PadEntry::kAxis && ev.type == SDL_JOYAXISMOTION && ev.jaxis.axis == e.index &&
         ev.jaxis.value == e.value;
}

int watch_pad_events(void *, SDL_Event *ev) {
  std::lock_guard<std::mutex> lock(s_unseen_mutex);
  for (size_t i = 0; i < s_unseen.size(); i++) {
    if (!event_shows(*ev, s_unseen[i])) continue;
    s_unseen.erase(s_unseen.begin() + i);
    s_unseen_cv.notify_all();
    break;
  }
  return 1;
}

// Waits (a minute at most) until every change made so far was pumped.
void wait_until_pumped() {
  std::unique_lock<std::mutex> lock(s_unseen_mutex);
  if (!s_unseen_cv.wait_for(lock, std::chrono::seconds(60), [] { return s_unseen.empty(); })) {
    fprintf(stderr, "TWKTEST_PAD: the host never pumped %zu change(s)\n", s_unseen.size());
    s_unseen.clear();
  }
}

// Waits (a minute at most) until the run report's ring holds an entry (a
// breadcrumb or a note) that reads crumb, at or after the entry the previous
// wait matched (*next).
bool wait_for_crumb(const std::string &crumb, u32 *next) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char text[kHostReportTextSize];
  while (std::chrono::steady_clock::now() < give_up) {
    for (const u32 count = host_report_breadcrumb_count(); *next < count; ++*next)
      if (host_report_breadcrumb_text(*next, text, sizeof text) && crumb == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fprintf(stderr, "TWKTEST_PAD: no breadcrumb '%s' within a minute\n", crumb.c_str());
  return false;
}

// TWKTEST_RING: every entry of the run report's ring, the notes the program
// does not print among them, echoed to the error stream as
// "TWKTEST ring: TEXT" from a helper thread, so that a test can wait for one.
std::atomic<bool> s_ring_stop;
std::thread s_ring_thread;

void echo_ring() {
  u32 next = 0;
  char text[kHostReportTextSize];
  for (bool last = false; !last;) {
    last = s_ring_stop;
    for (const u32 count = host_report_breadcrumb_count(); next < count; next++)
      if (host_report_breadcrumb_text(next, text, sizeof text)) {
        fprintf(stderr, "TWKTEST ring: %s\n", text);
        fflush(stderr);
      }
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool parse_pad_entries(const char *text) {
  for (const char *p = text; *p;) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char *end = strchr(p, ' ');
    std::string item(p, end ? size_t(end - p) : strlen(p));
    p += item.size();
    size_t colon = item.find(':');
    std::string crumb = colon == std::string::npos ? "" : item.substr(colon + 1);
    PadEntry e = {};
    char what[16] = {};
    unsigned frame = 0;
    int n = 0, v = 0;
    if (sscanf(item.c_str(), "b%d=%d@%u", &n, &v, &frame) == 3) {
      e = {PadEntry::kButton, n, v, frame, crumb};
    } else if (sscanf(item.c_str(), "a%d=%d@%u", &n, &v, &frame) == 3) {
      e = {PadEntry::kAxis, n, v, frame, crumb};
    } else if (sscanf(item.c_str(), "%15[a-z]@%u", what, &frame) == 2 &&
               (!strcmp(what, "attach") || !strcmp(what, "detach"))) {
      e = {!strcmp(what, "attach") ? PadEntry::kAttach : PadEntry::kDetach, 0, 0, frame, crumb};
    } else {
      fprintf(stderr, "TWKTEST_PAD: cannot read '%s'\n", item.c_str());
      return false;
    }
    if (colon != std::string::npos && crumb.empty()) {
      fprintf(stderr, "TWKTEST_PAD: '%s' waits for a breadcrumb: name it after the colon\n",
              item.c_str());
      return false;
    }
    s_pad_entries.push_back(e);
  }
  return true;
}

void pad_act(const PadEntry &e) {
  std::lock_guard<std::mutex> lock(s_pad_mutex);
  switch (e.kind) {
    case PadEntry::kAttach: {
      if (s_pad) return;
      s_pad_index = attach_virtual_pad("virtual test pad");
      s_pad = s_pad_index >= 0 ? SDL_JoystickOpen(s_pad_index) : nullptr;
      if (!s_pad) fprintf(stderr, "TWKTEST_PAD: cannot attach: %s\n", SDL_GetError());
      break;
    }
    case PadEntry::kDetach:
      if (!s_pad) return;
      SDL_JoystickClose(s_pad);
      SDL_JoystickDetachVirtual(s_pad_index);
      s_pad = nullptr;
      break;
    case PadEntry::kButton:
    case PadEntry::kAxis:
      if (!s_pad) return;
      {
        std::lock_guard<std::mutex> unseen(s_unseen_mutex);
        s_unseen.push_back(e);
      }
      if (e.kind == PadEntry::kButton)
        SDL_JoystickSetVirtualButton(s_pad, e.index, Uint8(e.value));
      else
        SDL_JoystickSetVirtualAxis(s_pad, e.index, Sint16(e.value));
      break;
  }
}

// Runs the entries of one frame: the immediate ones now, the waiting ones on
// a helper thread in order.
void pad_frame(unsigned frame) {
  std::vector<PadEntry> later;
  for (const PadEntry &e : s_pad_entries) {
    if (e.frame != frame) continue;
    if (!e.crumb.empty())
      later.push_back(e);
    else
      pad_act(e);
  }
  if (later.empty()) return;
  s_pad_threads.emplace_back([later] {
    u32 next = 0;
    for (const PadEntry &e : later) {
      wait_until_pumped();
      if (!wait_for_crumb(e.crumb, &next)) break;
      fprintf(stderr, "TWKTEST_PAD: '%s' after frame %u\n", e.crumb.c_str(), s_frame.load());
      pad_act(e);
    }
  });
}

void prepare_machine(const u8 *, u32) {
  headless_machine_prepare();
  if (const char *dir = getenv("TWKTEST_FRAMEDUMP_DIR")) FrameDump_Init(dir);
  // SDL is up by now and the gamepads are opened later.
  SDL_AddEventWatch(watch_pad_events, nullptr);
  pad_frame(0);
}

void before_frame() {
  if (s_frame > 0) pad_frame(s_frame);
  s_frame++;
}

// Stopped from the shutdown hook and again after the run: a path that ends
// without the hook still joins the thread.
void stop_ring() {
  if (!s_ring_thread.joinable()) return;
  s_ring_stop = true;
  s_ring_thread.join();
}

void join_threads() {
  for (std::thread &t : s_pad_threads) t.join();
  s_pad_threads.clear();
  stop_ring();
}

const GameHost kTestHost = {
    .display_name = "Desktop Test",
    .env_prefix = "TWKTEST",
    .default_config = "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n",
    .game_info = &kHeadlessGameInfo,
    .pad_seats = 2,
    .rom_loaded = prepare_machine,
    .after_pads = before_frame,
    .shutdown = join_threads,
};

}  // namespace

int main(int argc, char **argv) {
  if (const char *pad = getenv("TWKTEST_PAD"))
    if (!parse_pad_entries(pad)) return 2;
  GameHost host = kTestHost;
  if (getenv("TWKTEST_INGAME_LAUNCHER")) host.ingame_launcher = 1;
  host.rom_sha256 = getenv("TWKTEST_ROM_SHA256");
  host.rom_crc32 = getenv("TWKTEST_ROM_CRC32");
  if (const char *exe = getenv("TWKTEST_RELAUNCH_EXE")) host_set_relaunch_program_for_test(exe);
  if (getenv("TWKTEST_RING")) s_ring_thread = std::thread(echo_ring);
  const int status = korvane_desktop_main(&host, argc, argv);
  stop_ring();
  return status;
}
