// DSP-1 command emulation: answers the host protocol without the chip's
// firmware, computes each command with the fixed-point routines below and
// models how long the real chip stays busy. Twelve commands are supported;
// any other command byte stops the emulation with a report of the last host
// accesses.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "coprocessors/dsp1.h"

// Input and output word counts of a command; 0 for an unsupported byte.
int dsp1_hle_command_shape(u8 command, u8 *inputs, u8 *outputs);
// Runs one command on its input words. 0 when the command is unsupported,
// the counts do not match its shape (inputs exact, capacity at least the
// outputs), a buffer is missing, or the computation refuses (0x02 with Azs
// out of range; 0x06 and 0x0A without an accepted 0x02; 0x28 out of range).
int dsp1_hle_execute_state(Dsp1HleState *state, u8 command, const i16 *in, int in_count, i16 *out,
                           int out_capacity, int *out_count);
// The same without persistent state: 0x02, 0x06 and 0x0A then refuse.
int dsp1_hle_execute(u8 command, const i16 *in, int in_count, i16 *out, int out_capacity,
                     int *out_count);
void dsp1_hle_state_reset(Dsp1HleState *state);
// DSP cycles the chip stays busy after the last input word of a command.
u32 dsp1_hle_busy_cycles(u8 command, const i16 *inputs, const i16 *saved_02);

// Protocol on a record whose command-emulation flag is set.
void dsp1_hle_reset(Dsp1 *d);
void dsp1_hle_elapse(Dsp1 *d, u64 cycles);
u8 dsp1_hle_read_data(Dsp1 *d);
void dsp1_hle_write_data(Dsp1 *d, u8 value);
int dsp1_hle_run_command(Dsp1 *d);
void dsp1_hle_fail(Dsp1 *d, u8 command);
int dsp1_hle_failed(const Dsp1 *d);
u8 dsp1_hle_failed_command(const Dsp1 *d);

// The 104-byte snapshot block: at(offset, field) for every field, for saving
// and loading alike (bytes no field covers are zero). A load takes the values
// as saved; after it, dsp1_hle_block_loaded brings the input counters of a
// block taking input words back to where they index the input words, and
// dsp1_hle_block_valid tells whether they are there already.
template <typename At>
void dsp1_hle_block_layout(Dsp1Hle *h, At &&at) {
  static_assert(sizeof(Dsp1HleState) == 38 && offsetof(Dsp1HleState, valid) == 36);
  at(0, h->state);
  at(38, h->input);
  at(52, h->output);
  at(60, h->phase);
  at(61, h->command);
  at(62, h->input_count);
  at(63, h->output_count);
  at(64, h->input_byte);
  at(65, h->output_byte);
  at(66, h->wrote_during_output);
  at(67, h->failed_command);
  at(68, h->countdown);
  at(72, h->saved_02);
  at(88, h->last_access_clock);
  at(96, h->access_seen);
}
void dsp1_hle_block_loaded(Dsp1Hle *h);
bool dsp1_hle_block_valid(const u8 *in);

// Fixed-point arithmetic (angles are 16-bit, a full turn 65,536 units).
i16 dsp1_sin(i16 angle);
i16 dsp1_cos(i16 angle);
// Floating-style inverse: 1 / (c * 2^e) as coefficient * 2^exponent.
void dsp1_inverse(i16 c, i16 e, i16 *coefficient, i16 *exponent);
// Normalisation: v << shift with the sign bit just below bit 15.
void dsp1_norm(i16 v, i16 *c, int *shift);
// Saturating scale by 2^e.
i16 dsp1_trunc(i16 c, int e);
// Normalisation of a 32-bit value to a 16-bit coefficient and its shift.
void dsp1_wide(i32 v, i16 *c, int *shift);
