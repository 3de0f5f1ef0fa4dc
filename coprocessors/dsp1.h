// DSP-1 coprocessor as the cartridge sees it. A null record turns every call
// into a no-op.
#pragma once

#include "core/state_stream.h"
#include "core/types.h"

struct Dsp1;

Dsp1 *dsp1_create();
void dsp1_load_firmware(Dsp1 *dsp1, const char *path);
void dsp1_destroy(Dsp1 *dsp1);
void dsp1_reset(Dsp1 *dsp1);
void dsp1_sync(Dsp1 *dsp1, u64 master);
u8 dsp1_read(Dsp1 *dsp1, u8 port);
void dsp1_write(Dsp1 *dsp1, u8 port, u8 value);
void dsp1_saveload(Dsp1 *dsp1, StateStream *s);
