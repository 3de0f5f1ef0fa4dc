// Weak fallbacks for the desktop host's audio lock and frame margin, linked
// into the game executable only. The desktop host's own definitions replace
// them; until it provides them, the machine still links and locks correctly.
#include <mutex>

#include "core/host_services.h"

static std::recursive_mutex s_fallback_apu_mutex;

__attribute__((weak)) void RtlApuLock() {
  s_fallback_apu_mutex.lock();
}
__attribute__((weak)) void RtlApuUnlock() {
  s_fallback_apu_mutex.unlock();
}
__attribute__((weak)) i32 g_ws_extra = 0;
