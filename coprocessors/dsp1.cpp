// DSP-1 record, catch-up against the master clock, the two host ports, the
// snapshot part and the timing diagnostics.
#include "coprocessors/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "coprocessors/dsp1_hle.h"

#ifndef KORVANE_DSP1_IMPL_HLE
#define KORVANE_DSP1_IMPL_HLE 0
#endif

namespace {

int s_timing_trace = -1;
bool s_guard_reported;

bool timing_trace() {
  if (s_timing_trace < 0) {
    const char *v = getenv("KORVANE_DSP1_TIMING_TRACE");
    s_timing_trace = (v && v[0] == '1') ? 1 : 0;
  }
  return s_timing_trace == 1;
}

void advance_stage(Dsp1 *d) {
  if (!timing_trace()) return;
  d->trace_stage++;
  d->trace_mark = d->instructions;
}

// JNRQM and JRQM: the firmware waiting for the host, not answering it.
bool is_rqm_jump(u32 word) {
  const u32 cond = (word >> 13) & 0x1FF;
  return (word >> 22) == 2 && (cond == 0x0BC || cond == 0x0BE);
}

void emit_timing_trace(Dsp1 *d) {
  const unsigned long long cycles = d->instructions - d->trace_mark;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command,
          d->trace_stage, cycles);
  u8 inputs = 0;
  if (dsp1_hle_command_shape(d->trace_command, &inputs, nullptr) &&
      d->trace_stage == u32(inputs) + 1) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
    for (u8 i = 0; i < d->trace_input_count; i++)
      fprintf(stderr, "%s%04x", i ? "," : "", d->trace_inputs[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", cycles);
  }
}

// Cycles earned since the last catch-up; the remainder keeps long runs exact.
u64 earn_cycles(Dsp1 *d, u64 target) {
  const u64 t = (target - d->last_sync) * DSP1_CLOCK_HZ + d->remainder;
  d->remainder = u32(t % DSP1_MASTER_HZ);
  d->last_sync = target;
  return t / DSP1_MASTER_HZ;
}

void run_firmware(Dsp1 *d) {
  d->in_sync = 1;
  i64 guard = d->debt + 4096;
  while (true) {
    guard--;
    if (!d->firmware_loaded) {
      // The count is of lines, not of catch-ups: counting every catch-up
      // would wrap after 2^32 of them and print the line again.
      if (d->missing_reports == 0) {
        fputs(
            "[dsp1] firmware missing; DSP-1 will not execute. Set KORVANE_DSP1_ROM or place "
            "dsp1b.rom/dsp1.rom nearby.\n",
            stderr);
        d->missing_reports++;
      }
      d->debt = 0;
      break;
    }
    const u8 rqm_before = d->rqm;
    const u32 word = d->program_rom[d->pc];
    d->pc = (d->pc + 1) & 0x7FF;
    dsp1_execute(d, word);
    d->instructions++;
    dsp1_update_multiplier(d);
    if (!rqm_before && d->rqm && timing_trace() && !is_rqm_jump(word)) emit_timing_trace(d);
    if (--d->debt <= 0) break;
    if (guard <= 0) {
      if (!s_guard_reported) {
        s_guard_reported = true;
        fputs("[dsp1] sync guard tripped; DSP is not converging\n", stderr);
      }
      d->debt = 0;
      break;
    }
  }
  d->in_sync = 0;
}

// Everything a reset clears: call stack, registers, status and flag bytes,
// the cycle debt and the remainder.
void clear_registers(Dsp1 *d) {
  memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = 0;
  d->usf0 = d->usf1 = d->rqm = 0;
  d->siack = d->soack = 0;
  d->fa = Dsp1Flags{};
  d->fb = Dsp1Flags{};
  d->debt = 0;
  d->remainder = 0;
  d->anchor_pending = 1;
  if (d->hle) dsp1_hle_reset(d);
}

constexpr size_t kStatusOffset = 574;

// The snapshot part's fields at their offsets, for both directions; bytes no
// field covers are zero. The command emulation's block ends the part.
template <typename At>
void block_layout(Dsp1 *d, At &&at) {
  at(0, d->data_ram);
  at(512, d->stack);
  at(544, d->pc);
  at(546, d->rp);
  at(548, d->dp);
  at(550, d->sp);
  at(552, d->si);
  at(554, d->so);
  u16 *const regs[9] = {&d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
  for (size_t i = 0; i < 9; i++) at(556 + 2 * i, *regs[i]);
  u8 *const status[11] = {&d->p0,  &d->p1,  &d->ei,   &d->sic,  &d->soc, &d->drc,
                          &d->dma, &d->drs, &d->usf0, &d->usf1, &d->rqm};
  for (size_t i = 0; i < 11; i++) at(kStatusOffset + i, *status[i]);
  at(585, d->siack);
  at(586, d->soack);
  Dsp1Flags *const flags[2] = {&d->fa, &d->fb};
  for (size_t k = 0; k < 2; k++) {
    const size_t offset = 588 + 6 * k;
    Dsp1Flags *f = flags[k];
    at(offset, f->ov0);
    at(offset + 1, f->ov1);
    at(offset + 2, f->z);
    at(offset + 3, f->c);
    at(offset + 4, f->s0);
    at(offset + 5, f->s1);
  }
  at(600, d->debt);
  at(608, d->remainder);
  dsp1_hle_block_layout(&d->hle_block,
                        [&at](size_t offset, auto &field) { at(612 + offset, field); });
}

// A block loads as saved but for the pointers that index the chip's memories
// (program counter, data-ROM and data-RAM pointers, stack pointer): a damaged
// one is cut to the chip's widths.
void clamp_loaded_block(Dsp1 *d) {
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 0xF;
  dsp1_hle_block_loaded(&d->hle_block);
}

// The most a snapshot part can owe: one second of DSP cycles. The catch-up
// runs an instruction per owed cycle and starts its guard above the debt.
constexpr i64 MAX_SAVED_DEBT = DSP1_CLOCK_HZ;

}  // namespace

Dsp1 *dsp1_create() {
  Dsp1 *d = static_cast<Dsp1 *>(calloc(1, sizeof(Dsp1)));
  if (!d) return nullptr;
  d->anchor_pending = 1;
  if (KORVANE_DSP1_IMPL_HLE) dsp1_select_implementation(d, true);
  return d;
}

void dsp1_destroy(Dsp1 *d) {
  free(d);
}

void dsp1_reset(Dsp1 *d) {
  if (!d) return;
  clear_registers(d);
}

void dsp1_select_implementation(Dsp1 *d, bool command_emulation) {
  if (!d) return;
  d->hle = command_emulation ? 1 : 0;
  clear_registers(d);
}

void dsp1_anchor(Dsp1 *d, u64 master) {
  if (!d || d->in_sync) return;
  d->last_sync = master;
  d->anchor_pending = 0;
}

void dsp1_sync(Dsp1 *d, u64 target) {
  if (!d || d->in_sync) return;
  if (d->anchor_pending) {
    dsp1_anchor(d, target);
    return;
  }
  if (d->last_sync >= target) {
    d->last_sync = target;
    return;
  }
  const u64 cycles = earn_cycles(d, target);
  if (d->hle) {
    dsp1_hle_elapse(d, cycles);
    return;
  }
  d->debt += i64(cycles);
  if (d->debt <= 0) return;
  run_firmware(d);
}

u8 dsp1_read(Dsp1 *d, int port) {
  if (!d) return 0;
  d->host_reads++;
  if (port & 1) return u8(dsp1_status_register(d) >> 8);
  if (d->hle) return dsp1_hle_read_data(d);
  if (d->drc) {
    d->rqm = 0;
    return u8(d->dr);
  }
  if (!d->drs) {
    d->drs = 1;
    return u8(d->dr);
  }
  d->rqm = 0;
  d->drs = 0;
  advance_stage(d);
  return u8(d->dr >> 8);
}

void dsp1_write(Dsp1 *d, int port, u8 value) {
  if (!d || (port & 1)) return;
  d->host_writes++;
  if (d->hle) {
    dsp1_hle_write_data(d, value);
    return;
  }
  if (d->drc) {
    if (d->rqm) {
      d->command_counts[value]++;
      d->trace_command = value;
      d->trace_stage = 0;
      d->trace_input_count = 0;
      memset(d->trace_inputs, 0, sizeof d->trace_inputs);
    }
    d->rqm = 0;
    d->dr = u16((d->dr & 0xFF00) | value);
    advance_stage(d);
    return;
  }
  if (!d->drs) {
    d->dr = u16((d->dr & 0xFF00) | value);
    d->drs = 1;
    return;
  }
  d->dr = u16((d->dr & 0x00FF) | value << 8);
  d->rqm = 0;
  d->drs = 0;
  if (timing_trace() && d->trace_input_count < 7) d->trace_inputs[d->trace_input_count++] = d->dr;
  advance_stage(d);
}

void dsp1_saveload(Dsp1 *d, StateStream *s) {
  if (!d || !s) return;
  if (!state_block<DSP1_SNAPSHOT_SIZE>(s, [d](auto &&at) { block_layout(d, at); })) return;
  clamp_loaded_block(d);
  // The stamp is not part of the snapshot: the chip takes up the machine's
  // clock where the loaded machine resumes.
  d->anchor_pending = 1;
}

bool dsp1_snapshot_block_valid(const u8 *b) {
  if (!b) return false;
  // The pointers index the program ROM, the data ROM, the data RAM and the
  // stack; the debt bounds the catch-up's loop. Every other value (flags,
  // the serial registers, the remainder, a negative debt, which only waits)
  // loads as saved; reserved bytes are not read.
  if (get_le16(b + 544) > 0x7FF || get_le16(b + 546) > 0x3FF || get_le16(b + 548) > 0xFF)
    return false;
  if (b[550] > 15) return false;
  i64 debt;
  memcpy(&debt, b + 600, 8);
  if (debt > MAX_SAVED_DEBT) return false;
  return dsp1_hle_block_valid(b + 612);
}

u8 dsp1_read_data_ram(const Dsp1 *d, u16 address) {
  if (!d) return 0;
  const u16 w = d->data_ram[(address >> 1) & 0xFF];
  return (address & 1) ? u8(w >> 8) : u8(w);
}

void dsp1_write_data_ram(Dsp1 *d, u16 address, u8 value) {
  if (!d) return;
  u16 &w = d->data_ram[(address >> 1) & 0xFF];
  w = (address & 1) ? u16((w & 0x00FF) | value << 8) : u16((w & 0xFF00) | value);
}

const char *dsp1_build_implementation() {
  return KORVANE_DSP1_IMPL_HLE ? "HLE" : "LLE";
}

u32 dsp1_firmware_loaded(const Dsp1 *d) {
  return d ? d->firmware_loaded : 0;
}
u32 dsp1_hle_active(const Dsp1 *d) {
  return d ? d->hle : 0;
}
u64 dsp1_instructions_executed(const Dsp1 *d) {
  return d ? d->instructions : 0;
}
u64 dsp1_host_reads(const Dsp1 *d) {
  return d ? d->host_reads : 0;
}
u64 dsp1_host_writes(const Dsp1 *d) {
  return d ? d->host_writes : 0;
}
u64 dsp1_command_count(const Dsp1 *d, u8 command) {
  return d ? d->command_counts[command] : 0;
}
