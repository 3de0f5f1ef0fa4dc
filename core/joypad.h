// Joypads and multitap: two controller ports with up to eight seats, serial
// reads through $4016/$4017 and the automatic read into $4218-$421F.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Snes;

constexpr int JOYPAD_SEATS = 8;
constexpr size_t JOYPAD_BLOB_SIZE = 58;

// The joypad state blob, saved whole in snapshots.
struct JoypadState {
  u16 pad[JOYPAD_SEATS];
  u8 connected[JOYPAD_SEATS];
  u8 multitap[2];
  u8 select[2];  // port 1 = WRIO bit 6, port 2 = WRIO bit 7
  u16 latched[JOYPAD_SEATS];
  u8 counter[4];  // port 1 high, port 1 low, port 2 high, port 2 low
  u16 joy[4];     // JOY1, JOY2, JOY3, JOY4
  u8 auto_valid;
  u8 pad_byte;
};
static_assert(sizeof(JoypadState) == JOYPAD_BLOB_SIZE);

extern JoypadState g_jp;

void joypad_reset_state();
int joypad_player_count();
void joypad_set_pad(int seat, u16 word);
u16 joypad_get_pad(int seat);
void joypad_set_connected(int seat, bool on);
bool joypad_get_connected(int seat);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
void joypad_write_strobe(Snes *snes, u8 value);
u8 joypad_read_port(Snes *snes, int port);
u8 joypad_read_serial(Snes *snes, int port);
void joypad_write_iobit(Snes *snes, u8 value);
u8 joypad_read_iobit();
void joypad_auto_read(Snes *snes);
u8 joypad_auto_read_reg_addr(Snes *snes, u16 addr);
u8 joypad_auto_read_reg(u16 word, bool high);
u16 joypad_auto_read_word(u16 word);
void joypad_saveload(StateStream *s);
void *joypad_state_blob(size_t *size);
