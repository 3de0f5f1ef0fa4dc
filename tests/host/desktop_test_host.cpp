// The desktop program with a descriptor for plain test ROMs: every guest
// instruction runs in the interpreter under the beam frame driver, no ROM
// identity is expected. The desktop tests start it as a separate process.
//
// TWKTEST_PAD drives a virtual gamepad (SDL's virtual joystick, gamepad type,
// 6 axes and 15 buttons, named "virtual test pad") from frame numbers, for
// tests of the gamepad path through the real event pump. It holds entries
// separated by spaces, each "ACTION@FRAME" or "ACTION@FRAME+MS":
//   attach, detach     plug the pad in or pull it out
//   bN=V               button N (0..14) pressed (1) or released (0)
//   aN=V               axis N (0..5) to V (-32768..32767)
// An entry acts when the frame with that 0-based index is about to run, or
// MS milliseconds later (from a helper thread, so it also acts while the game
// is paused). The pad is plugged in before the host opens its gamepads.
// Events of a change reach the host at its next event pump, so a change at
// frame F shows from frame F + 1 on. SDL turns a virtual pad's state into
// events only when it pumps, so a press and a release between two pumps would
// never be seen: a delayed entry waits until every earlier change has been
// pumped as its event, however slowly the host runs.
//
// For the launcher tests: TWKTEST_INGAME_LAUNCHER=1 offers the in-game
// launcher; TWKTEST_ROM_SHA256 and TWKTEST_ROM_CRC32 name the expected image;
// TWKTEST_FRAMEDUMP_DIR starts frame dumps when the game starts (the
// command line's --framedump would keep the launcher closed);
// TWKTEST_RELAUNCH_EXE is the program a restart starts.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "features/framedump.h"
#include "host/game_host.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "core/headless_machine.h"
#include "tests/support/virtual_pad.h"

namespace {

struct PadEntry {
  enum Kind { kAttach, kDetach, kButton, kAxis } kind;
  int index, value;
  unsigned frame, delay_ms;
};

std::vector<PadEntry> s_pad_entries;
std::mutex s_pad_mutex;
int s_pad_index = -1;
SDL_Joystick *s_pad;
unsigned s_frame;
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

bool parse_pad_entries(const char *text) {
  for (const char *p = text; *p;) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char *end = strchr(p, ' ');
    std::string item(p, end ? size_t(end - p) : strlen(p));
    p += item.size();
    PadEntry e = {};
    char what[16] = {};
    unsigned frame = 0, delay = 0;
    int n = 0, v = 0;
    if (sscanf(item.c_str(), "b%d=%d@%u+%u", &n, &v, &frame, &delay) >= 3) {
      e = {PadEntry::kButton, n, v, frame, delay};
    } else if (sscanf(item.c_str(), "a%d=%d@%u+%u", &n, &v, &frame, &delay) >= 3) {
      e = {PadEntry::kAxis, n, v, frame, delay};
    } else if (sscanf(item.c_str(), "%15[a-z]@%u+%u", what, &frame, &delay) >= 2 &&
               (!strcmp(what, "attach") || !strcmp(what, "detach"))) {
      e = {!strcmp(what, "attach") ? PadEntry::kAttach : PadEntry::kDetach, 0, 0, frame, delay};
    } else {
      fprintf(stderr, "TWKTEST_PAD: cannot read '%s'\n", item.c_str());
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

// Runs the entries of one frame: the immediate ones now, the delayed ones on
// a helper thread in order.
void pad_frame(unsigned frame) {
  std::vector<PadEntry> later;
  for (const PadEntry &e : s_pad_entries) {
    if (e.frame != frame) continue;
    if (e.delay_ms)
      later.push_back(e);
    else
      pad_act(e);
  }
  if (later.empty()) return;
  s_pad_threads.emplace_back([later] {
    auto start = std::chrono::steady_clock::now();
    for (const PadEntry &e : later) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(e.delay_ms));
      wait_until_pumped();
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

void join_pad_threads() {
  for (std::thread &t : s_pad_threads) t.join();
  s_pad_threads.clear();
}

const GameHost kTestHost = {
    .display_name = "Desktop Test",
    .env_prefix = "TWKTEST",
    .default_config = "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n",
    .game_info = &kHeadlessGameInfo,
    .pad_seats = 2,
    .rom_loaded = prepare_machine,
    .after_pads = before_frame,
    .shutdown = join_pad_threads,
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
  return korvane_desktop_main(&host, argc, argv);
}
