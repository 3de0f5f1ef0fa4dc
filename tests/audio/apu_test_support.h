#pragma once

#include "audio/apu.h"

// What rtl_current_apu returns in the audio tests (null: no machine).
extern Apu *g_test_current_apu;
