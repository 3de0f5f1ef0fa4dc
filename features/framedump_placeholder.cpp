// Frame dumper: placeholder until the player features are built. No callback
// is installed.
#include "features/framedump.h"

FramedumpCallback g_framedump_callback = nullptr;
