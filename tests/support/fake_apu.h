// A fake audio unit for machine tests: a cycle counter, the port latches and a
// 1,024-entry timed port-write queue, plus counters the tests read. It takes
// the real unit's place in the machine core's audio table (core/audio_unit.h)
// for the life of a FakeApuScope.
#pragma once

#include "audio/apu.h"

struct FakeApuLog {
  int run_cycles_calls;
  u64 cycles_run_total;
  int last_run_cycles;
  int write_now_calls;
  int schedule_calls;
  u64 last_schedule_time;
  int run_to_calls;
  u64 last_run_to_target;
  int port_reads_traced;
  int port_writes_traced;
  int spc_port_reads_traced;
  struct {
    int port;
    u8 value;
  } last_spc_port_read;
  int stop_all_calls;
  bool msu1_on;
  Apu *current_apu;  // what the core named as the machine's audio processor
};

extern FakeApuLog g_fake_apu;
// Clears the log (not the processor).
void fake_apu_reset_log();
// Wall clock the APU path's pacing sees (audio_trace_wall_ms).
void fake_apu_set_wall_ms(u64 ms);
// Read cursor of the S-DSP output ring, as an audio consumer moves it.
void fake_apu_set_ring_read(Apu *apu, u32 cursor);
// APU-to-CPU port bytes the guest reads at $2140-$2143.
void fake_apu_set_out_ports(Apu *apu, u8 p0, u8 p1, u8 p2, u8 p3);

// Puts the fake in place and clears its log; on the way out the real unit
// returns. A machine holds an audio processor of the unit that made it, so
// the machine is freed on both ends.
class FakeApuScope {
 public:
  FakeApuScope();
  ~FakeApuScope();
  FakeApuScope(const FakeApuScope &) = delete;
  FakeApuScope &operator=(const FakeApuScope &) = delete;

 private:
  const struct AudioUnit *previous_ = nullptr;
};
