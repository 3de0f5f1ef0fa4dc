// The desktop program with a descriptor for plain test ROMs: every guest
// instruction runs in the interpreter under the beam frame driver, no ROM
// identity is expected. The desktop tests start it as a separate process.
#include "host/game_host.h"
#include "host/host_main.h"
#include "tools/headless_machine.h"

namespace {

void prepare_machine(const u8 *, u32) {
  headless_machine_prepare();
}

const GameHost kTestHost = {
    .display_name = "Desktop Test",
    .env_prefix = "TWKTEST",
    .default_config = "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n",
    .game_info = &kHeadlessGameInfo,
    .pad_seats = 2,
    .rom_loaded = prepare_machine,
};

}  // namespace

int main(int argc, char **argv) {
  return korvane_desktop_main(&kTestHost, argc, argv);
}
