// DSP-1 command emulation: the host protocol state machine, the busy
// countdown that stands in for the chip's compute time, the failure report
// and the 104-byte snapshot block.
#include "coprocessors/dsp1_hle.h"
#include "base/bytes.h"

#include <cstdio>
#include <cstring>

namespace {

// The real chip needs this long to take the next byte.
constexpr u32 BETWEEN_WORDS = 2;
constexpr u32 AFTER_COMMAND = 3;
constexpr u32 NEXT_RASTER_LINE = 121;
// A second access at the same master clock counts this many DSP cycles.
constexpr u32 SAME_CLOCK_CYCLES = 6;

u8 flag_byte(const Dsp1 *d) {
  return u8((d->rqm ? 0x80 : 0) | (d->drs ? 0x10 : 0) | (d->drc ? 0x04 : 0));
}

void log_access(Dsp1 *d, u8 value, bool write) {
  const Dsp1Hle &h = d->hle_block;
  Dsp1HostLogEntry &e = d->host_log[d->host_log_count % DSP1_HOST_LOG_SIZE];
  e.master = d->last_sync;
  e.value = value;
  e.write = write ? 1 : 0;
  e.flags = flag_byte(d);
  e.phase = h.phase;
  e.command = h.command;
  e.input_byte = h.input_byte;
  e.output_byte = h.output_byte;
  e.reserved = 0;
  d->host_log_count++;
}

// Accesses that follow each other at one master clock still take the chip's
// time; the countdown runs by that much.
void same_clock_busy(Dsp1 *d) {
  Dsp1Hle &h = d->hle_block;
  if (h.access_seen && h.last_access_clock == d->last_sync && h.countdown) {
    if (h.countdown <= SAME_CLOCK_CYCLES) {
      h.countdown = 0;
      d->rqm = 1;
    } else {
      h.countdown -= SAME_CLOCK_CYCLES;
    }
  }
  h.last_access_clock = d->last_sync;
  h.access_seen = 1;
}

void busy(Dsp1 *d, u32 cycles) {
  d->hle_block.countdown = cycles;
  d->rqm = 0;
}

void end_command(Dsp1 *d) {
  Dsp1Hle &h = d->hle_block;
  h.wrote_during_output = 0;
  h.phase = 0;
  h.command = 0;
  h.input_count = h.output_count = 0;
  h.input_byte = h.output_byte = 0;
  d->drc = 1;
  busy(d, AFTER_COMMAND);
}

}  // namespace

void dsp1_hle_reset(Dsp1 *d) {
  memset(&d->hle_block, 0, sizeof d->hle_block);
  memset(d->host_log, 0, sizeof d->host_log);
  d->host_log_count = 0;
  dsp1_hle_state_reset(&d->hle_block.state);
  d->drc = 1;
  d->drs = 0;
  d->rqm = 1;
}

void dsp1_hle_elapse(Dsp1 *d, u64 cycles) {
  Dsp1Hle &h = d->hle_block;
  if (!h.countdown) return;
  if (cycles >= h.countdown) {
    h.countdown = 0;
    d->rqm = 1;
  } else {
    h.countdown -= u32(cycles);
  }
}

int dsp1_hle_run_command(Dsp1 *d) {
  Dsp1Hle &h = d->hle_block;
  if (h.command == 0x02) memcpy(h.saved_02, h.input, sizeof h.saved_02);
  int produced = 0;
  if (!dsp1_hle_execute_state(&h.state, h.command, h.input, h.input_count, h.output, 4,
                              &produced)) {
    dsp1_hle_fail(d, h.command);
    return 0;
  }
  h.output_byte = 0;
  h.wrote_during_output = 0;
  h.output_count = u8(produced);
  if (produced) {
    h.phase = 2;
    d->drc = 0;
  } else {
    h.phase = 0;
    h.command = 0;
    h.input_count = h.output_count = 0;
    h.input_byte = 0;
    d->drc = 1;
  }
  d->drs = 0;
  d->rqm = 1;
  return 1;
}

void dsp1_hle_write_data(Dsp1 *d, u8 v) {
  Dsp1Hle &h = d->hle_block;
  same_clock_busy(d);
  log_access(d, v, true);
  switch (h.phase) {
    case 0: {
      d->command_counts[v]++;
      h.command = v;
      u8 inputs, outputs;
      if (!dsp1_hle_command_shape(v, &inputs, &outputs)) {
        dsp1_hle_fail(d, v);
        return;
      }
      memset(h.input, 0, sizeof h.input);
      h.input_byte = h.output_byte = 0;
      h.wrote_during_output = 0;
      h.input_count = inputs;
      h.output_count = outputs;
      if (inputs) {
        h.phase = 1;
        d->drc = 0;
        d->drs = 0;
        busy(d, BETWEEN_WORDS);
      } else if (dsp1_hle_run_command(d)) {
        busy(d, BETWEEN_WORDS);
      }
      return;
    }
    case 1: {
      i16 &word = h.input[h.input_byte >> 1];
      if (!(h.input_byte & 1)) {
        word = i16((u16(word) & 0xFF00) | v);
        h.input_byte++;
        d->drs = 1;
        return;
      }
      word = i16((u16(word) & 0x00FF) | v << 8);
      h.input_byte++;
      d->drs = 0;
      if (h.input_byte == 2 * h.input_count) {
        const u32 cycles = dsp1_hle_busy_cycles(h.command, h.input, h.saved_02);
        if (dsp1_hle_run_command(d)) busy(d, cycles);
      } else {
        busy(d, BETWEEN_WORDS);
      }
      return;
    }
    case 2:
      h.wrote_during_output = 1;
      h.output_byte++;
      d->drs = h.output_byte & 1;
      if (!(h.output_byte & 1)) {
        if (h.output_byte >= 2 * h.output_count)
          end_command(d);
        else
          busy(d, BETWEEN_WORDS);
      }
      return;
    default:
      return;
  }
}

u8 dsp1_hle_read_data(Dsp1 *d) {
  Dsp1Hle &h = d->hle_block;
  same_clock_busy(d);
  u8 value = 0;
  if (h.phase == 2 && d->rqm) {
    const u16 word = u16(h.output[(h.output_byte >> 1) & 3]);
    const bool high = h.output_byte & 1;
    value = high ? u8(word >> 8) : u8(word);
    h.output_byte++;
    if (!high) {
      d->drs = 1;
    } else {
      d->drs = 0;
      if (h.output_byte < 2 * h.output_count) {
        busy(d, BETWEEN_WORDS);
      } else if (h.command == 0x0A && !h.wrote_during_output) {
        // The raster command repeats for the next line until the host
        // writes during the output.
        h.input[0] = i16(h.input[0] + 1);
        if (dsp1_hle_run_command(d)) busy(d, NEXT_RASTER_LINE);
      } else {
        end_command(d);
      }
    }
  }
  log_access(d, value, false);
  return value;
}

void dsp1_hle_fail(Dsp1 *d, u8 command) {
  Dsp1Hle &h = d->hle_block;
  h.phase = 3;
  h.failed_command = command;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  const u32 count = d->host_log_count < DSP1_HOST_LOG_SIZE ? d->host_log_count : DSP1_HOST_LOG_SIZE;
  for (u32 i = 0; i < count; i++) {
    const Dsp1HostLogEntry &e = d->host_log[(d->host_log_count - count + i) % DSP1_HOST_LOG_SIZE];
    fprintf(stderr,
            "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u "
            "output_byte=%u\n",
            (unsigned long long)e.master, e.write ? 'W' : 'R', e.value, e.flags, e.phase, e.command,
            e.input_byte, e.output_byte);
  }
  fprintf(stderr,
          "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with "
          "KORVANE_DSP1_IMPL=LLE and provide firmware\n",
          command);
}

int dsp1_hle_failed(const Dsp1 *d) {
  return d && d->hle_block.phase == 3;
}

u8 dsp1_hle_failed_command(const Dsp1 *d) {
  return d ? d->hle_block.failed_command : 0;
}

// While input words are taken (phase 1) the input byte counter picks the word
// each byte goes to, until it reaches twice the input count; the chip keeps
// it below that, and the count within the seven words. Nothing else of the
// block indexes memory (output words are read masked).
void dsp1_hle_block_loaded(Dsp1Hle *h) {
  if (h->phase != 1) return;
  if (h->input_count > 7) h->input_count = 7;
  if (h->input_count == 0) h->input_count = 1;
  if (h->input_byte >= 2 * h->input_count) h->input_byte = u8(2 * h->input_count - 1);
}

bool dsp1_hle_block_valid(const u8 *b) {
  return b[60] != 1 || (b[62] <= 7 && b[64] < 2 * b[62]);
}
