#include "audio/apu.h"

#include <cstdlib>
#include <cstring>

#include "audio/apu_bus.h"
#include "audio/audio_trace.h"
#include "audio/dsp.h"
#include "audio/spc.h"

// The SPC700 boot ROM (IPL): sets SP to $EF, clears $0001-$00EF, shows $AA/$BB on
// ports 0/1, then runs the block-transfer protocol and jumps to the uploaded
// program. The last word is the reset vector ($FFC0).
const u8 bootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

u64 g_apu_timer0_total_ticks;

// Step-state encoding of the cycle-exact path: $80 + cycles left of the instruction.
constexpr u8 APU_TIMED_BASE = 0x80;

// An ordinary instruction runs whole in its first cycle, but the SPC700 counts
// the bus cycles it has made so far (Spc::busCycle), so each access to the I/O
// page knows the cycle the hardware makes it in: the timers are brought to
// that cycle, and so is the S-DSP (see apu_bus.h) before a register access or
// an audio-RAM store.
static inline int access_cycle(const Apu *apu) {
  return apu->spc->busCycle;
}

void apu_dsp_pay_owed(Apu *apu) {
  dsp_run(apu->dsp, (int)apu->dspOwed);
  apu->dspOwed = 0;
}

// The S-DSP's steps for `k` cycles of the clock: those it is not already
// ahead by are owed.
static inline void dsp_advance_clock(Apu *apu, u32 k) {
  const u32 skip = apu->dspAhead < k ? apu->dspAhead : k;
  apu->dspAhead = (u8)(apu->dspAhead - skip);
  apu->dspOwed += k - skip;
}

static inline void dsp_pay_owed(Apu *apu) {
  if (apu->dspOwed) apu_dsp_pay_owed(apu);
}

static inline u8 timer_reload(int n) {
  return n == 2 ? 15 : 127;
}

Apu *apu_init() {
  Apu *apu = static_cast<Apu *>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu *apu) {
  apu->romReadable = 1;
  memset(apu->ram, 0, sizeof(apu->ram));
  spc_reset(apu->spc);
  dsp_pay_owed(apu);  // the vector reads' steps, as an access runs them
  dsp_reset(apu->dsp);
  apu->dspAdr = 0;
  apu->cycles = 0;
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  memset(apu->timer, 0, sizeof(apu->timer));
  apu->timedOpcode = apu->timedOperand1 = apu->timedData = apu->timedOperand2 = 0;
  apu->dspAhead = 0;
  apu->timersAhead = 0;
  apu->dspOwed = 0;
  apu->timersOwed = 0;
  apu->cpuCyclesLeft = 7;  // the reset sequence before the first instruction
  apu_clearPortQueue(apu);
}

// ---- address space -----------------------------------------------------------

static inline void timers_advance(Apu *apu, u32 k);

// Timer cycles are owed like the S-DSP's steps, until an access to a timer
// register or the end of the run.
static inline void timers_pay_owed(Apu *apu) {
  if (apu->timersOwed) {
    timers_advance(apu, apu->timersOwed);
    apu->timersOwed = 0;
  }
}

// The timers as the current instruction's bus access at `offset` sees them:
// they are brought forward to that cycle now, and the clock then skips them
// for as many cycles.
static inline void timers_catch_up(Apu *apu, int offset) {
  if (offset > apu->timersAhead) {
    apu->timersOwed += (u32)(offset - apu->timersAhead);
    apu->timersAhead = (u8)offset;
  }
  timers_pay_owed(apu);
}

u8 apu_io_read(Apu *apu, u16 adr) {
  switch (adr) {
    case 0xF0:
    case 0xF1:
    case 0xFA:
    case 0xFB:
    case 0xFC:
      return 0;
    case 0xF2:
      return apu->dspAdr;
    case 0xF3:
      apu_dsp_catch_up(apu);
      return dsp_read(apu->dsp, apu->dspAdr & 0x7F);
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: {
      u8 v = apu->inPorts[adr - 0xF4];
      audio_trace_on_spc_port_read(adr - 0xF4, v);
      return v;
    }
    case 0xF8:
    case 0xF9:
      return apu->inPorts[adr - 0xF4];
    default: {  // $FD-$FF: the counter, cleared by the read
      timers_catch_up(apu, access_cycle(apu));
      ApuTimer &t = apu->timer[adr - 0xFD];
      u8 v = t.counter;
      t.counter = 0;
      return v;
    }
  }
}

void apu_io_write(Apu *apu, u16 adr, u8 val) {
  switch (adr) {
    case 0xF1:
      timers_catch_up(apu, access_cycle(apu));
      for (int n = 0; n < 3; n++) {
        u8 on = (val >> n) & 1;
        if (on && !apu->timer[n].enabled) {
          apu->timer[n].divider = 0;
          apu->timer[n].counter = 0;
        }
        apu->timer[n].enabled = on;
      }
      if (val & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
      if (val & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
      apu->romReadable = val >> 7;
      break;
    case 0xF2:
      apu->dspAdr = val;
      break;
    case 0xF3:
      if (apu->dspAdr < 0x80) {
        apu_dsp_catch_up(apu);
        dsp_write(apu->dsp, apu->dspAdr, val);
      }
      break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      apu->outPorts[adr - 0xF4] = val;
      audio_trace_on_spc_port_write(adr - 0xF4, val);
      break;
    case 0xF8:
    case 0xF9:
      apu->inPorts[adr - 0xF4] = val;
      break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
      timers_catch_up(apu, access_cycle(apu));
      apu->timer[adr - 0xFA].target = val;
      break;
    default:
      break;  // $F0 and $FD-$FF: only the RAM copy
  }
}

u8 apu_cpuRead(Apu *apu, u16 adr) {
  return apu_bus_read(apu, adr);
}
void apu_cpuWrite(Apu *apu, u16 adr, u8 val) {
  apu_bus_write(apu, adr, val);
}

// ---- clock -------------------------------------------------------------------

// Applies the queued port writes due by APU clock `now`.
static inline void apply_writes_due_by(Apu *apu, u64 now) {
  while (apu->queueWrite != apu->queueRead) {
    const ApuPortWrite &w = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)];
    if (now < w.time) break;
    apu->inPorts[w.port & 3] = w.value;
    audio_trace_on_cpu_port_apply(w.port & 3, w.value);
    apu->queueRead++;
  }
}

static inline void apply_due_writes(Apu *apu) {
  apply_writes_due_by(apu, apu->apuClock);
}

static inline void timer_tick(Apu *apu, int n) {
  ApuTimer &t = apu->timer[n];
  t.divider++;
  if (t.divider == t.target) {
    t.divider = 0;
    t.counter = (t.counter + 1) & 15;
    if (n == 0) g_apu_timer0_total_ticks++;
  }
}

// One cycle of the timers' clock.
static inline void timers_step(Apu *apu) {
  if (apu->timersAhead)
    apu->timersAhead--;
  else
    apu->timersOwed++;
}

// The timers' prescalers and counters through k cycles.
static inline void timers_advance(Apu *apu, u32 k) {
  for (int n = 0; n < 3; n++) {
    ApuTimer &t = apu->timer[n];
    if (k <= t.prescale) {
      t.prescale -= k;
      continue;
    }
    u32 period = timer_reload(n) + 1u;
    u32 after_first = k - t.prescale - 1;  // cycles after the first reload point
    u32 ticks = 1 + after_first / period;
    t.prescale = (u8)(timer_reload(n) - after_first % period);
    if (t.enabled) {
      for (u32 j = 0; j < ticks; j++) timer_tick(apu, n);
    }
  }
}

static inline int timed_cycles(u8 opcode) {
  switch (opcode) {
    case 0x69:
      return 6;
    case 0x78:
    case 0xD4:
    case 0xBA:
    case 0xFA:
      return 5;
    case 0xE4:
    case 0xEB:
    case 0x7E:
      return 3;
    default:
      return 0;
  }
}

// Whether the instruction at PC runs on the cycle-exact path (port polling).
static inline int timed_qualifies(const Apu *apu) {
  const Spc *spc = apu->spc;
  if (spc->halted) return 0;
  u16 pc = spc->pc;
  if (pc >= 0x00EE && pc <= 0x00FF) {
    if (pc >= 0x00F0) return 0;
    // $00EE-$00EF: only two-byte forms at $00EE fit below the I/O page.
    u8 op = apu_bus_peek(apu, pc);
    int n = timed_cycles(op);
    if (pc == 0x00EF || n == 0 || op == 0x69 || op == 0x78 || op == 0xFA) return 0;
    return n;
  }
  return timed_cycles(apu_bus_peek(apu, pc));
}

static inline void compare_into_flags(Spc *spc, u8 a, u8 b) {
  int r = a + (b ^ 0xFF) + 1;
  spc->c = r > 0xFF;
  spc->z = (u8)r == 0;
  spc->n = ((u8)r) >> 7;
}

// One cycle of an instruction on the cycle-exact path; cycle 1 is the first.
static void timed_step(Apu *apu, int cycle) {
  Spc *spc = apu->spc;
  const u16 page = spc->p << 8;
  // Every timed instruction steps past its opcode on cycle 1 and fetches its
  // first operand byte on cycle 2.
  if (cycle == 1) {
    spc->pc++;
    return;
  }
  if (cycle == 2) {
    apu->timedOperand1 = apu_bus_read(apu, spc->pc++);
    return;
  }
  switch (apu->timedOpcode) {
    case 0x69:  // CMP dd, ds
      switch (cycle) {
        case 3:
          apu->timedData = apu_bus_read(apu, page | apu->timedOperand1);
          break;
        case 4:
          apu->timedOperand2 = apu_bus_read(apu, spc->pc++);
          break;
        case 5:
          compare_into_flags(spc, apu_bus_read(apu, page | apu->timedOperand2), apu->timedData);
          break;
      }
      break;
    case 0x78:  // CMP dp, #imm
      switch (cycle) {
        case 3:
          apu->timedOperand2 = apu_bus_read(apu, spc->pc++);
          break;
        case 4:
          compare_into_flags(spc, apu_bus_read(apu, page | apu->timedOperand2), apu->timedOperand1);
          break;
      }
      break;
    case 0xD4:  // MOV dp+X, A
      switch (cycle) {
        case 4:
          apu_bus_read(apu, page | (u8)(apu->timedOperand1 + spc->x));
          break;
        case 5:
          apu_bus_write(apu, page | (u8)(apu->timedOperand1 + spc->x), spc->a);
          break;
      }
      break;
    case 0xBA:  // MOVW YA, dp
      switch (cycle) {
        case 3:
          spc->a = apu_bus_read(apu, page | apu->timedOperand1);
          break;
        case 5:
          spc->y = apu_bus_read(apu, page | (u8)(apu->timedOperand1 + 1));
          spc->z = spc->y == 0 && spc->a == 0;
          spc->n = spc->y >> 7;
          break;
      }
      break;
    case 0xFA:  // MOV dd, ds
      switch (cycle) {
        case 3:
          apu->timedData = apu_bus_read(apu, page | apu->timedOperand1);
          break;
        case 4:
          apu->timedOperand2 = apu_bus_read(apu, spc->pc++);
          break;
        case 5:
          apu_bus_write(apu, page | apu->timedOperand2, apu->timedData);
          break;
      }
      break;
    case 0xE4:  // MOV A, dp
    case 0xEB:  // MOV Y, dp
    case 0x7E:  // CMP Y, dp
      switch (cycle) {
        case 3: {
          u8 v = apu_bus_read(apu, page | apu->timedOperand1);
          if (apu->timedOpcode == 0x7E) {
            compare_into_flags(spc, spc->y, v);
          } else {
            if (apu->timedOpcode == 0xE4)
              spc->a = v;
            else
              spc->y = v;
            spc->z = v == 0;
            spc->n = v >> 7;
          }
          break;
        }
      }
      break;
  }
}

// Steps 2 and 3 of a cycle: start or continue the processor's instruction.
static inline void cpu_step(Apu *apu) {
  if (apu->cpuCyclesLeft == 0) {
    int n = timed_qualifies(apu);
    if (n) {
      apu->timedOpcode = apu_bus_peek(apu, apu->spc->pc);
      apu->cpuCyclesLeft = APU_TIMED_BASE + n;
    } else {
      apu->cpuCyclesLeft = (u8)spc_runOpcode(apu->spc);
    }
  }
  if (apu->cpuCyclesLeft & APU_TIMED_BASE) {
    int total = timed_cycles(apu->timedOpcode);
    int cycle = total - (apu->cpuCyclesLeft & 0x7F) + 1;
    timed_step(apu, cycle);
    apu->cpuCyclesLeft--;
    if (apu->cpuCyclesLeft == APU_TIMED_BASE) apu->cpuCyclesLeft = 0;
  } else {
    apu->cpuCyclesLeft--;
  }
}

void apu_cycle(Apu *apu) {
  apply_due_writes(apu);
  cpu_step(apu);
  dsp_advance_clock(apu, 1);
  timers_step(apu);
  apu->cycles++;
  apu->apuClock++;
  timers_pay_owed(apu);
  dsp_pay_owed(apu);
}

static inline void apu_apply_due_writes_now(Apu *apu) {
  apply_due_writes(apu);
}

// Cycles of an instruction on the cycle-exact path, as many as `*left` allows:
// the same work as that many apu_cycle calls (the first one's queue check
// already made when `started`), without looking the instruction up again on
// every cycle.
static inline void timed_cycles_run(Apu *apu, int *left, bool started) {
  const int total = timed_cycles(apu->timedOpcode);
  bool first = started;
  while (*left > 0 && (apu->cpuCyclesLeft & APU_TIMED_BASE)) {
    if (!first) apply_due_writes(apu);
    first = false;
    const int cycle = total - (apu->cpuCyclesLeft & 0x7F) + 1;
    timed_step(apu, cycle);
    apu->cpuCyclesLeft--;
    if (apu->cpuCyclesLeft == APU_TIMED_BASE) apu->cpuCyclesLeft = 0;
    dsp_advance_clock(apu, 1);
    timers_step(apu);
    apu->cycles++;
    apu->apuClock++;
    (*left)--;
  }
}

// Moves the clock on by `k` cycles of the current instruction: the timers
// and the S-DSP take the steps they have not already run for its accesses.
static inline void clock_advance(Apu *apu, u32 k) {
  u32 timer_cycles = k;
  if (apu->timersAhead) {
    const u32 skip = apu->timersAhead < k ? apu->timersAhead : k;
    apu->timersAhead = (u8)(apu->timersAhead - skip);
    timer_cycles -= skip;
  }
  apu->timersOwed += timer_cycles;
  dsp_advance_clock(apu, k);
  apu->cycles += k;
  apu->apuClock += k;
}

// The rest of an instruction on the cycle-exact path in one piece, when the
// run has cycles enough for it: nothing outside the audio unit can act until
// the run ends, so only the accesses need their cycle. Each one sees the
// port writes due by its cycle, and the timers and S-DSP brought through it
// (Spc::busCycle), exactly as cycle-by-cycle stepping shows them.
static inline void timed_rest_run(Apu *apu, int *left) {
  Spc *spc = apu->spc;
  const int total = timed_cycles(apu->timedOpcode);
  const int rest = apu->cpuCyclesLeft & 0x7F;
  const int first = total - rest + 1;
  const u64 start = apu->apuClock;
  for (int cycle = first; cycle <= total; cycle++) {
    const int at = cycle - first;
    apply_writes_due_by(apu, start + (u64)at);
    spc->busCycle = (u8)at;
    timed_step(apu, cycle);
  }
  spc->busCycle = 0;
  apu->cpuCyclesLeft = 0;
  clock_advance(apu, (u32)rest);
  *left -= rest;
}

void apu_runCycles_native(Apu *apu, int cycles) {
  int left = cycles;
  while (left > 0) {
    if (apu->cpuCyclesLeft == 0) {
      if (const int n = timed_qualifies(apu)) {
        apu_apply_due_writes_now(apu);
        apu->timedOpcode = apu_bus_peek(apu, apu->spc->pc);
        apu->cpuCyclesLeft = (u8)(APU_TIMED_BASE + n);
        if (left >= n)
          timed_rest_run(apu, &left);
        else
          timed_cycles_run(apu, &left, true);
        continue;
      }
    } else if (apu->cpuCyclesLeft & APU_TIMED_BASE) {
      if (left >= (apu->cpuCyclesLeft & 0x7F))
        timed_rest_run(apu, &left);
      else
        timed_cycles_run(apu, &left, false);
      continue;
    }
    apply_due_writes(apu);
    if (apu->cpuCyclesLeft == 0) apu->cpuCyclesLeft = (u8)spc_runOpcode(apu->spc);
    // A halted processor owes nothing: its one-cycle steps leave the state 0.
    const bool halted_idle = apu->spc->halted && apu->cpuCyclesLeft == 1;
    u32 k = (u32)left;
    if (!halted_idle && apu->cpuCyclesLeft < k) k = apu->cpuCyclesLeft;
    if (apu->queueWrite != apu->queueRead) {
      u64 t = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)].time;
      u64 d = t - apu->apuClock;  // > 0: due writes were applied above
      if (d < k) k = (u32)d;
    }
    clock_advance(apu, k);
    apu->cpuCyclesLeft = halted_idle ? 0 : (u8)(apu->cpuCyclesLeft - k);
    left -= (int)k;
  }
  timers_pay_owed(apu);
  dsp_pay_owed(apu);
}

void apu_runCycles(Apu *apu, int cycles) {
  apu_runCycles_native(apu, cycles);
}

const char *apu_time_implementation() {
  return "NATIVE";
}

// ---- port-write queue ------------------------------------------------------

bool apu_schedulePortWrite(Apu *apu, u8 port, u8 value, u64 guest_time) {
  if (apu->queueWrite - apu->queueRead >= APU_PORT_QUEUE_SIZE) return false;
  const u64 now = apu->apuClock;
  u64 t;
  if (apu->anchorValid && guest_time >= apu->lastGuest) {
    t = apu->anchorApu + (guest_time - apu->anchorGuest);
    if (t < now) {
      apu->anchorGuest = guest_time;
      apu->anchorApu = now;
      t = now;
    }
  } else {
    apu->anchorGuest = guest_time;
    apu->anchorApu = now;
    apu->anchorValid = 1;
    t = now;
  }
  if (t < apu->lastApu) t = apu->lastApu;
  ApuPortWrite &w = apu->queue[apu->queueWrite & (APU_PORT_QUEUE_SIZE - 1)];
  w.time = t;
  w.port = port & 3;
  w.value = value;
  apu->queueWrite++;
  apu->lastGuest = guest_time;
  apu->lastApu = t;
  return true;
}

void apu_writePortNow(Apu *apu, u8 port, u8 value) {
  apu->inPorts[port & 3] = value;
  audio_trace_on_cpu_port_apply(port & 3, value);
}

void apu_clearPortQueue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->apuClock = 0;
  apu->anchorGuest = apu->anchorApu = 0;
  apu->lastGuest = apu->lastApu = 0;
  apu->anchorValid = 0;
}

u32 apu_portQueueDepth(Apu *apu) {
  return apu->queueWrite - apu->queueRead;
}

static inline bool queue_has_due_by(const Apu *apu, u64 target) {
  return apu->queueWrite != apu->queueRead &&
         apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)].time <= target;
}

bool apu_runToGuestCycle(Apu *apu, u64 target, int budget) {
  if (apu->anchorValid) {
    if (target < apu->anchorGuest) return true;
    target = target + apu->anchorApu - apu->anchorGuest;
  }
  for (;;) {
    if (apu->apuClock >= target && !queue_has_due_by(apu, target)) return true;
    if (budget <= 0) return false;
    if (apu->apuClock < target) {
      u64 gap = target - apu->apuClock;
      int n = gap < (u64)budget ? (int)gap : budget;
      apu_runCycles_native(apu, n);
      budget -= n;
    } else {
      apu_runCycles_native(apu, 1);
      budget--;
    }
  }
}

bool apu_runUntilPortQueueEmpty(Apu *apu, int budget) {
  while (apu->queueWrite != apu->queueRead) {
    if (budget <= 0) return false;
    u64 t = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)].time;
    if (t > apu->apuClock) {
      u64 d = t - apu->apuClock;
      if (d >= (u64)budget) {
        apu_runCycles_native(apu, budget);
        return apu->queueWrite == apu->queueRead;
      }
      apu_runCycles_native(apu, (int)d + 1);
      budget -= (int)d + 1;
    } else {
      apu_runCycles_native(apu, 1);
      budget--;
    }
  }
  return true;
}

bool apu_waitForTransferReady(Apu *apu, u8 port, u8 value, int budget) {
  while (!(apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB)) {
    if (apu->inPorts[port & 3] != value) {
      apu->inPorts[port & 3] = value;
      audio_trace_on_cpu_port_apply(port & 3, value);
    }
    if (budget <= 0) return false;
    apu_cycle(apu);
    budget--;
  }
  return true;
}

bool apu_finishHleTransfer(Apu *apu, u16 start, int budget) {
  apu_writePortNow(apu, 2, start & 0xFF);
  apu_writePortNow(apu, 3, start >> 8);
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  while (apu->outPorts[0] != 0xCC) {
    if (budget <= 0) return false;
    apu_cycle(apu);
    budget--;
  }
  memset(apu->inPorts, 0, 4);
  return true;
}

// ---- snapshots ----------------------------------------------------------------

void apu_saveload(Apu *apu, StateStream *s) {
  u8 pad[2] = {0, 0};
  s->transfer(s, apu->ram, sizeof(apu->ram));
  state_sli(s, apu->romReadable);
  state_sli(s, apu->dspAdr);
  s->transfer(s, pad, 2);
  state_sli(s, apu->cycles);
  s->transfer(s, apu->inPorts, 6);
  s->transfer(s, apu->outPorts, 4);
  static_assert(sizeof(ApuTimer) == 5);
  s->transfer(s, apu->timer, sizeof(apu->timer));
  state_sli(s, apu->cpuCyclesLeft);
  state_sli(s, apu->timedOpcode);
  state_sli(s, apu->timedOperand1);
  state_sli(s, apu->timedData);
  state_sli(s, apu->timedOperand2);
  state_sli(s, apu->dspAhead);
  state_sli(s, apu->timersAhead);
  dsp_saveload(apu->dsp, s);
  spc_saveload(apu->spc, s);
  if (!state_stream_loaded_values(s)) return;
  // A damaged image must not leave a step state the clock cannot finish.
  apu->romReadable &= 1;
  for (ApuTimer &t : apu->timer) t.enabled &= 1;
  if (apu->dspAhead > 32) apu->dspAhead = 0;
  if (apu->timersAhead > 15) apu->timersAhead = 0;
  if (apu->cpuCyclesLeft & APU_TIMED_BASE) {
    int total = timed_cycles(apu->timedOpcode);
    int left = apu->cpuCyclesLeft & 0x7F;
    if (total == 0 || left == 0 || left > total) apu->cpuCyclesLeft = 0;
  }
}

// Execution-state residue: the queue entries as 16-byte records, then the
// counters and anchors, padded with zeros to the record's area.
template <typename At>
static void port_sched_layout(Apu *apu, At &&at) {
  for (size_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) {
    at(16 * k, apu->queue[k].time);
    at(16 * k + 8, apu->queue[k].port);
    at(16 * k + 9, apu->queue[k].value);
  }
  constexpr size_t o = 16 * size_t(APU_PORT_QUEUE_SIZE);
  at(o + 0, apu->queueRead);
  at(o + 4, apu->queueWrite);
  at(o + 8, apu->apuClock);
  at(o + 16, apu->anchorGuest);
  at(o + 24, apu->anchorApu);
  at(o + 32, apu->lastGuest);
  at(o + 40, apu->lastApu);
  at(o + 48, apu->anchorValid);
}

void apu_port_sched_save(Apu *apu, void *out) {
  if (!apu || !out) return;
  memset(out, 0, APU_PORT_SCHED_SIZE);
  state_layout_copy(static_cast<u8 *>(out), true, [apu](auto &&at) { port_sched_layout(apu, at); });
}

void apu_port_sched_restore(Apu *apu, const void *in) {
  if (!apu || !in) return;
  state_layout_copy(static_cast<u8 *>(const_cast<void *>(in)), false,
                    [apu](auto &&at) { port_sched_layout(apu, at); });
  for (ApuPortWrite &w : apu->queue) w.port &= 3;
  apu->anchorValid &= 1;
  // More than a full ring pending cannot happen; treat it as empty.
  if (apu->queueWrite - apu->queueRead > APU_PORT_QUEUE_SIZE) apu->queueRead = apu->queueWrite;
}
