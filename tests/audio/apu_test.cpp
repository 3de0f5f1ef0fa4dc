// The APU record: I/O page, timers, the cycle-exact polling path, the bulk
// runner, the S-DSP's steps against the processor's accesses, the timed
// port-write queue, boot ROM uploads and snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_trace.h"
#include "audio/dsp.h"
#include "audio/spc.h"
#include "tests/audio/spc_file.h"

namespace {

class ApuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
  }
  void TearDown() override { apu_free(apu); }
  // Puts a program at adr in RAM, unmaps the boot ROM and starts it there.
  void start_program(u16 adr, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) apu->ram[adr++] = b;
    apu->romReadable = 0;
    apu->spc->pc = (u16)(adr - bytes.size());
    apu->cpuCyclesLeft = 0;
  }
  Apu *apu = nullptr;
};

// Everything of the machine-visible state, for equality checks.
std::vector<u8> apu_image(Apu *apu) {
  std::vector<u8> out(APU_SNAPSHOT_SIZE + APU_PORT_SCHED_SIZE);
  StateStream s = state_stream_memory(out.data(), APU_SNAPSHOT_SIZE, true);
  apu_saveload(apu, &s);
  apu_port_sched_save(apu, out.data() + APU_SNAPSHOT_SIZE);
  return out;
}

// ---- I/O page -----------------------------------------------------------------

TEST_F(ApuTest, TimerCounterReadClears) {
  apu->timer[0].counter = 9;
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 9);
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 0);
  apu->timer[0].counter = 3;
  apu_cpuWrite(apu, 0xFD, 0x77);
  EXPECT_EQ(apu->timer[0].counter, 3);
  EXPECT_EQ(apu->ram[0xFD], 0x77);
}

TEST_F(ApuTest, ControlRegister) {
  apu_cpuWrite(apu, 0xF1, 0x01);
  apu->timer[0].divider = 5;
  apu->timer[0].counter = 2;
  apu_cpuWrite(apu, 0xF1, 0x01);  // already enabled: kept
  EXPECT_EQ(apu->timer[0].divider, 5);
  EXPECT_EQ(apu->timer[0].counter, 2);
  apu_cpuWrite(apu, 0xF1, 0x00);
  apu_cpuWrite(apu, 0xF1, 0x01);  // re-enabled: cleared
  EXPECT_EQ(apu->timer[0].divider, 0);
  EXPECT_EQ(apu->timer[0].counter, 0);

  for (int p = 0; p < 4; p++) apu->inPorts[p] = 0x10 + p;
  apu_cpuWrite(apu, 0xF1, 0x10);
  EXPECT_EQ(apu->inPorts[0], 0);
  EXPECT_EQ(apu->inPorts[1], 0);
  EXPECT_EQ(apu->inPorts[2], 0x12);
  apu_cpuWrite(apu, 0xF1, 0x20);
  EXPECT_EQ(apu->inPorts[3], 0);
  EXPECT_EQ(apu->romReadable, 0);
  apu_cpuWrite(apu, 0xF1, 0x80);
  EXPECT_EQ(apu->romReadable, 1);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);
  apu->ram[0xFFC0] = 0x11;
  apu_cpuWrite(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x11);
}

TEST_F(ApuTest, PortsAndDspAddress) {
  apu_cpuWrite(apu, 0xF5, 0x99);
  EXPECT_EQ(apu->outPorts[1], 0x99);
  apu->inPorts[2] = 0x42;
  EXPECT_EQ(apu_cpuRead(apu, 0xF6), 0x42);
  apu_cpuWrite(apu, 0xF2, 0x0C);
  apu_cpuWrite(apu, 0xF3, 0x7F);
  EXPECT_EQ(dsp_read(apu->dsp, 0x0C), 0x7F);
  apu_cpuWrite(apu, 0xF2, 0x8C);  // mirror: reads work, writes are ignored
  apu_cpuWrite(apu, 0xF3, 0x11);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x7F);
  apu_cpuWrite(apu, 0xF8, 0x5A);
  EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0x5A);
  EXPECT_EQ(apu_cpuRead(apu, 0xFA), 0);
}

TEST_F(ApuTest, TimerRates) {
  apu->romReadable = 0;
  start_program(0x0200, {0x2F, 0xFE});  // BRA to itself
  apu_cpuWrite(apu, 0xFA, 4);
  apu_cpuWrite(apu, 0xFC, 0);  // target 0 means 256
  apu_cpuWrite(apu, 0xF1, 0x05);
  apu->timer[0].prescale = 0;
  apu->timer[2].prescale = 0;
  apu_runCycles_native(apu, 128 * 4 * 3);
  EXPECT_EQ(apu->timer[0].counter, 3);
  apu_runCycles_native(apu, 256 * 16 * 2 - 128 * 4 * 3);
  EXPECT_EQ(apu->timer[2].counter, 2);
}

TEST_F(ApuTest, FirstInstructionOnTheEighthCycle) {
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  for (int k = 0; k < 7; k++) {
    apu_cycle(apu);
    EXPECT_EQ(apu->spc->pc, 0xFFC0);
  }
  apu_cycle(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC2);  // MOV X, #$EF ran
}

TEST_F(ApuTest, BootRomShowsReadySignature) {
  EXPECT_TRUE(apu_waitForTransferReady(apu, 0, 0, 100000));
  EXPECT_EQ(apu->outPorts[0], 0xAA);
  EXPECT_EQ(apu->outPorts[1], 0xBB);
  EXPECT_EQ(apu->spc->sp, 0xEF);
}

TEST_F(ApuTest, HleTransferStartsTheProgram) {
  ASSERT_TRUE(apu_waitForTransferReady(apu, 0, 0, 100000));
  // MOV $F5, #$5A; BRA to itself.
  const u8 prog[] = {0x8F, 0x5A, 0xF5, 0x2F, 0xFE};
  memcpy(&apu->ram[0x0400], prog, sizeof(prog));
  EXPECT_TRUE(apu_finishHleTransfer(apu, 0x0400, 100000));
  for (int p = 0; p < 4; p++) EXPECT_EQ(apu->inPorts[p], 0);
  apu_runCycles_native(apu, 2000);
  EXPECT_EQ(apu->outPorts[1], 0x5A);
  // Without the boot ROM's echo the step times out.
  apu_reset(apu);
  EXPECT_FALSE(apu_finishHleTransfer(apu, 0x0400, 0));
  EXPECT_FALSE(apu_finishHleTransfer(apu, 0x0400, 50));
}

// Uploads a block through the boot ROM's protocol, byte by byte over the ports.
TEST_F(ApuTest, BootRomBlockTransfer) {
  ASSERT_TRUE(apu_waitForTransferReady(apu, 0, 0, 100000));
  const u8 prog[] = {0x8F, 0x33, 0xF6, 0x2F, 0xFE};  // MOV $F6, #$33; BRA $
  auto wait_echo = [&](u8 v) {
    for (int k = 0; k < 100000 && apu->outPorts[0] != v; k++) apu_cycle(apu);
    ASSERT_EQ(apu->outPorts[0], v);
  };
  apu_writePortNow(apu, 2, 0x00);
  apu_writePortNow(apu, 3, 0x05);
  apu_writePortNow(apu, 1, 1);
  apu_writePortNow(apu, 0, 0xCC);
  wait_echo(0xCC);
  for (u8 i = 0; i < sizeof(prog); i++) {
    apu_writePortNow(apu, 1, prog[i]);
    apu_writePortNow(apu, 0, i);
    wait_echo(i);
  }
  apu_writePortNow(apu, 2, 0x00);
  apu_writePortNow(apu, 3, 0x05);
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, sizeof(prog) + 1);
  apu_runCycles_native(apu, 3000);
  EXPECT_EQ(memcmp(&apu->ram[0x0500], prog, sizeof(prog)), 0);
  EXPECT_EQ(apu->outPorts[2], 0x33);
}

// ---- cycle-exact polling path -----------------------------------------------------

TEST_F(ApuTest, QueuedWriteVisibleToTimedReadOnItsCycle) {
  // MOV A, $F4 ($E4) reads in its third cycle; a write due then is seen.
  start_program(0x0200, {0xE4, 0xF4, 0x2F, 0xFE});
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x77, 1000));  // anchors: due now
  apu_clearPortQueue(apu);
  // Clock is 0; a write for APU time 2 is applied at the start of cycle 3.
  apu->anchorValid = 1;
  apu->anchorGuest = 0;
  apu->anchorApu = 0;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x77, 2));
  apu_runCycles_native(apu, 3);
  EXPECT_EQ(apu->spc->a, 0x77);
  EXPECT_EQ(apu->spc->pc, 0x0202);
}

TEST_F(ApuTest, QueuedWriteAfterTimedReadIsMissed) {
  start_program(0x0200, {0xE4, 0xF4, 0x2F, 0xFE});
  apu->anchorValid = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x77, 3));
  apu_runCycles_native(apu, 3);
  EXPECT_EQ(apu->spc->a, 0x00);
  EXPECT_EQ(apu->inPorts[0], 0x00);
  apu_cycle(apu);
  EXPECT_EQ(apu->inPorts[0], 0x77);
}

TEST_F(ApuTest, OrdinaryInstructionSeesPortsAtItsFirstCycle) {
  // MOV A, !$00F4 ($E5) is not on the cycle-exact path.
  start_program(0x0200, {0xE5, 0xF4, 0x00, 0x2F, 0xFE});
  apu->anchorValid = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x55, 1));
  apu_runCycles_native(apu, 4);
  EXPECT_EQ(apu->spc->a, 0x00);
  EXPECT_EQ(apu->inPorts[0], 0x55);
}

TEST_F(ApuTest, TimedPathBoundaryAtTheIoPage) {
  // MOV dp+X, A at $00EE takes the cycle-exact path; at $00EF it does not.
  start_program(0x00EE, {0xD4, 0x10});
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuCyclesLeft, 0x84);
  EXPECT_EQ(apu->timedOpcode, 0xD4);

  apu_reset(apu);
  start_program(0x00EF, {0xD4});
  apu->ram[0x00F0] = 0x10;
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuCyclesLeft, 4);
}

TEST_F(ApuTest, TimedInstructionsMatchTheInterpreter) {
  // Each polling instruction gives the same registers, flags and memory on
  // both paths, and the same cycle count.
  const std::vector<std::vector<u8>> progs = {
      {0x69, 0x10, 0x11}, {0x78, 0x40, 0x10}, {0xD4, 0x12}, {0xBA, 0x10},
      {0xFA, 0x10, 0x13}, {0xE4, 0x11},       {0xEB, 0x10}, {0x7E, 0x12},
  };
  for (const auto &prog : progs) {
    for (int p = 0; p < 2; p++) {
      Apu *ref = apu_init();
      apu_reset(ref);
      apu_reset(apu);
      for (Apu *a : {apu, ref}) {
        a->romReadable = 0;
        for (size_t k = 0; k < prog.size(); k++) a->ram[0x0300 + k] = prog[k];
        a->ram[0x0300 + prog.size()] = 0x2F;
        a->ram[0x0301 + prog.size()] = 0xFE;
        const u16 page = p ? 0x100 : 0;
        a->ram[page + 0x10] = 0x40;
        a->ram[page + 0x11] = 0x80;
        a->ram[page + 0x12] = 0x40;
        a->spc->pc = 0x0300;
        a->spc->p = (u8)p;
        a->spc->a = 0x21;
        a->spc->x = 0x01;
        a->spc->y = 0x40;
        a->cpuCyclesLeft = 0;
      }
      const int cycles = spc_runOpcode(ref->spc);
      int n = 0;
      do {
        apu_cycle(apu);
        n++;
      } while (apu->cpuCyclesLeft != 0);
      EXPECT_EQ(n, cycles) << std::hex << (int)prog[0];
      EXPECT_EQ(memcmp(apu->ram, ref->ram, 0x200), 0) << std::hex << (int)prog[0];
      EXPECT_EQ(apu->spc->a, ref->spc->a);
      EXPECT_EQ(apu->spc->y, ref->spc->y);
      EXPECT_EQ(apu->spc->pc, ref->spc->pc);
      EXPECT_EQ(spc_get_psw(apu->spc), spc_get_psw(ref->spc)) << std::hex << (int)prog[0];
      apu_free(ref);
    }
  }
}

// ---- bulk runner ------------------------------------------------------------------

// n calls of apu_cycle and one apu_runCycles_native(n) leave identical state,
// timers and the timer-0 tick total included, with port writes queued.
TEST(ApuBulk, RunCyclesNativeEqualsSingleCycles) {
  std::vector<u8> file;
  ASSERT_TRUE(
      spc_file_read(std::string(TWK_TESTDATA_DIR) + "/roms/spc/peterlemon/SPC700ADC.spc", &file));
  Apu *a = apu_init();
  Apu *b = apu_init();
  ASSERT_TRUE(spc_file_load(a, file));
  ASSERT_TRUE(spc_file_load(b, file));
  // Timer 2 too, with a short target, so every timer moves.
  for (Apu *x : {a, b}) {
    apu_cpuWrite(x, 0xFC, 3);
    apu_cpuWrite(x, 0xF1, (u8)(x->ram[0xF1] | 0x04));
  }
  std::mt19937 rng(1234);
  u64 guest = 0;
  for (int round = 0; round < 400; round++) {
    const int n = (int)(rng() % 700) + 1;
    if (round % 3 == 0) {
      guest += rng() % 300;
      const u8 port = rng() & 3, val = rng() & 0xFF;
      ASSERT_TRUE(apu_schedulePortWrite(a, port, val, guest));
      ASSERT_TRUE(apu_schedulePortWrite(b, port, val, guest));
    }
    const u64 ticks_before = g_apu_timer0_total_ticks;
    for (int k = 0; k < n; k++) apu_cycle(a);
    const u64 ticks_single = g_apu_timer0_total_ticks - ticks_before;
    apu_runCycles_native(b, n);
    const u64 ticks_bulk = g_apu_timer0_total_ticks - ticks_before - ticks_single;
    ASSERT_EQ(ticks_single, ticks_bulk) << "round " << round;
    ASSERT_EQ(apu_image(a), apu_image(b)) << "round " << round;
  }
  apu_free(a);
  apu_free(b);
}

TEST(ApuBulk, HaltedProcessorKeepsTimersRunning) {
  Apu *a = apu_init();
  Apu *b = apu_init();
  for (Apu *x : {a, b}) {
    apu_reset(x);
    x->romReadable = 0;
    x->ram[0x0200] = 0x8F;  // MOV $F1, #$07
    x->ram[0x0201] = 0x07;
    x->ram[0x0202] = 0xF1;
    x->ram[0x0203] = 0xEF;  // SLEEP
    x->spc->pc = 0x0200;
    x->cpuCyclesLeft = 0;
    apu_cpuWrite(x, 0xFA, 2);
  }
  for (int k = 0; k < 5000; k++) apu_cycle(a);
  apu_runCycles_native(b, 5000);
  EXPECT_TRUE(b->spc->halted);
  EXPECT_GT(b->timer[0].counter, 0);
  EXPECT_EQ(apu_image(a), apu_image(b));
  apu_free(a);
  apu_free(b);
}

// ---- where the processor's accesses land against the S-DSP's steps --------------------

// The S-DSP runs one step of its 32-step schedule per APU cycle; after a
// reset cycle n runs step (n + 3) mod 32. An access in an instruction's k-th
// bus cycle first brings the S-DSP through the step of that cycle, so the
// access is seen from the next step on.
constexpr u32 dsp_step_cycle(int step) {
  return (u32)((step - 3) & 31);
}

// Instructions taking `cycles` cycles in all (NOPs and at most one MOV A,(X)).
std::vector<u8> pad_cycles(int cycles) {
  std::vector<u8> out;
  if (cycles & 1) {
    out.push_back(0xE6);  // MOV A, (X): 3 cycles
    cycles -= 3;
  }
  for (; cycles > 0; cycles -= 2) out.push_back(0x00);
  return out;
}

void put_program(Apu *apu, u16 adr, const std::vector<u8> &bytes) {
  for (u8 b : bytes) apu->ram[adr++] = b;
  apu->romReadable = 0;
  apu->spc->pc = (u16)(adr - bytes.size());
  apu->cpuCyclesLeft = 0;
}

void run_apu(Apu *apu, int cycles, bool bulk) {
  if (bulk)
    apu_runCycles_native(apu, cycles);
  else
    for (int k = 0; k < cycles; k++) apu_cycle(apu);
}

// MOV $F3, #imm (an ordinary instruction, run whole) and MOV $F3+X, A (on the
// cycle-exact path) both write in their fifth cycle. The S-DSP polls KON at
// step 30 (cycle 27 of the period) of even samples: a write landing in cycle
// 26 is taken by it, one landing in cycle 27 waits for the next even poll, 64
// cycles later.
TEST_F(ApuTest, DspWriteLandsOnItsBusCycle) {
  struct Case {
    u32 start;  // cycle the writing instruction starts on, within the period
    bool taken_now;
  } cases[] = {{dsp_step_cycle(30) - 5, true}, {dsp_step_cycle(30) - 4, false}};
  for (bool timed : {false, true}) {
    for (bool bulk : {false, true}) {
      for (const Case &c : cases) {
        apu_reset(apu);
        // The period whose step 29 makes the flag even (it flips there).
        const u32 base = apu->dsp->g.even ? 32 : 0;
        const u32 start = base + c.start;
        // MOV A, #1 (2 cycles) ahead of MOV $F3+X, A (X = 0).
        std::vector<u8> prog = pad_cycles((int)start - (timed ? 2 : 0));
        const std::vector<u8> write =
            timed ? std::vector<u8>{0xE8, 0x01, 0xD4, 0xF3} : std::vector<u8>{0x8F, 0x01, 0xF3};
        prog.insert(prog.end(), write.begin(), write.end());
        prog.push_back(0x2F);  // BRA self
        prog.push_back(0xFE);
        put_program(apu, 0x0200, prog);
        apu_cpuWrite(apu, 0xF2, DSP_REG_KON);
        const std::string what =
            std::to_string(start) + (timed ? " timed" : " ordinary") + (bulk ? " bulk" : " single");
        run_apu(apu, (int)start + 5, bulk);
        EXPECT_EQ(dsp_read(apu->dsp, DSP_REG_KON), 1) << what;  // the register file at once
        run_apu(apu, (int)(base + dsp_step_cycle(30) + 1 - start - 5), bulk);  // through cycle 27
        EXPECT_EQ(apu->cycles, base + dsp_step_cycle(30) + 1) << what;
        EXPECT_EQ(apu->dsp->voices[0].keyOnDelay, c.taken_now ? 5 : 0) << what;
        run_apu(apu, 64, bulk);  // through the next even poll
        EXPECT_EQ(apu->dsp->voices[0].keyOnDelay, c.taken_now ? 3 : 5) << what;
      }
    }
  }
}

// MOV X, $F3 (ordinary) and MOV A, $F3 (cycle-exact path) read in their third
// cycle, after the S-DSP has run that cycle's step: voice 0 writes ENVX at
// step 4 (cycle 1 of the period), so a read in cycle 32 still sees the value
// the processor wrote and one in cycle 33 sees voice 0's. The steps a read
// brought forward are not run again: each period makes exactly one sample (at
// step 27, cycle 24).
TEST_F(ApuTest, DspReadSeesTheStepsOfItsCycle) {
  for (u8 op : {(u8)0xF8, (u8)0xE4}) {
    for (u32 start : {30u, 31u}) {
      apu_reset(apu);
      std::vector<u8> prog = pad_cycles((int)start);
      for (u8 b : {op, (u8)0xF3, (u8)0x2F, (u8)0xFE}) prog.push_back(b);  // MOV X|A, $F3; BRA
      put_program(apu, 0x0200, prog);
      apu->spc->a = 0xEE;
      apu_runCycles_native(apu, 8);
      apu_cpuWrite(apu, 0xF2, 0x08);  // ENVX of voice 0
      apu_cpuWrite(apu, 0xF3, 0x55);  // replaced at voice 0's next step 9
      apu_runCycles_native(apu, (int)start - 8);
      EXPECT_EQ(dsp_available(apu->dsp), 1u) << start;  // the sample of cycle 24
      apu_cycle(apu);
      if (op == 0xF8) {
        EXPECT_EQ(apu->dspAhead, 2) << start;  // run through the read's cycle
      }
      apu_runCycles_native(apu, 2);
      const bool after_step = start == 31;
      EXPECT_EQ(op == 0xF8 ? apu->spc->x : apu->spc->a, after_step ? 0x00 : 0x55)
          << std::hex << (int)op << std::dec << " " << start;
      EXPECT_EQ(apu->dspAhead, 0) << start;
      apu_runCycles_native(apu, 64 - (int)start - 3);
      EXPECT_EQ(apu->cycles, 64u);
      EXPECT_EQ(dsp_available(apu->dsp), 2u) << start;
    }
  }
}

// An SPC700 store is made in the last cycle of MOV !abs, A, after the S-DSP
// has run that cycle's step. Voice 0 reads its BRR header and first byte at
// step 25 (cycle 22), voice 1 at step 1 (cycle 30): a store landing before a
// voice's read cycle is decoded by it, one landing in or after it is not.
TEST_F(ApuTest, StoreLandsBeforeOrAfterAVoicesBrrRead) {
  struct Case {
    u32 store;  // cycle of the store
    bool voice0_sees;
    bool voice1_sees;
  } cases[] = {{dsp_step_cycle(25) - 1, true, true},
               {dsp_step_cycle(25), false, true},
               {dsp_step_cycle(1) - 1, false, true},
               {dsp_step_cycle(1), false, false}};
  for (bool bulk : {false, true}) {
    for (const Case &c : cases) {
      apu_reset(apu);
      // MOV A, #$77 (2 cycles); MOV !$0301, A (5, writes in its fifth); SLEEP
      std::vector<u8> prog = pad_cycles((int)c.store - 6);
      for (u8 b : {0xE8, 0x77, 0xC5, 0x01, 0x03, 0xEF}) prog.push_back(b);
      put_program(apu, 0x0200, prog);
      apu->ram[0x0300] = 0xB0;                                  // shift 11, filter 0
      for (int k = 1; k < 9; k++) apu->ram[0x0300 + k] = 0x11;  // nibble 1 -> 1024
      for (int v = 0; v < 2; v++) {
        DspVoice &voice = apu->dsp->voices[v];
        voice.decodeAddr = 0x0300;
        voice.blockOffset = 1;
        voice.pitchCounter = 0x4000;  // four samples are decoded this period
      }
      run_apu(apu, 32, bulk);
      EXPECT_EQ(apu->ram[0x0301], 0x77);
      const char *how = bulk ? " bulk" : " single";
      EXPECT_EQ(apu->dsp->voices[0].buf[0], c.voice0_sees ? 7168 : 1024) << c.store << how;
      EXPECT_EQ(apu->dsp->voices[1].buf[0], c.voice1_sees ? 7168 : 1024) << c.store << how;
      EXPECT_EQ(apu->dsp->voices[0].bufPos, 4) << c.store << how;
    }
  }
}

// The echo unit stores a frame's left half at step 29 and its right half at
// step 30 (cycles 26 and 27 of the period). The address is formed at step 22
// from the ESA latched at step 29 of the period before, so the first frame
// after ESA is written lands in the second period.
TEST_F(ApuTest, EchoFrameReachesRamAtItsSteps) {
  for (bool bulk : {false, true}) {
    apu_reset(apu);
    start_program(0x0200, {0xEF});           // SLEEP: no instruction accesses on the way
    dsp_write(apu->dsp, DSP_REG_FLG, 0x00);  // no reset, echo writes on
    dsp_write(apu->dsp, DSP_REG_ESA, 0x40);
    apu->ram[0x4000] = 0x11;  // frame 0, left low byte; the voices are silent
    apu->ram[0x4002] = 0x22;  // right low byte
    const int left_cycle = 32 + (int)dsp_step_cycle(29);
    run_apu(apu, left_cycle, bulk);
    EXPECT_EQ(apu->ram[0x4000], 0x11) << bulk;
    EXPECT_EQ(apu->ram[0x4002], 0x22) << bulk;
    run_apu(apu, 1, bulk);
    EXPECT_EQ(apu->ram[0x4000], 0x00) << bulk;
    EXPECT_EQ(apu->ram[0x4002], 0x22) << bulk;
    run_apu(apu, 1, bulk);
    EXPECT_EQ(apu->ram[0x4002], 0x00) << bulk;
  }
}

// A read of audio RAM sees the echo unit's stores up to its own cycle, also
// when the S-DSP's other steps are left until later: MOV A, !$4000 reads in
// its fourth cycle, before, in and after the cycle of the left-half store.
TEST_F(ApuTest, EchoBufferReadSeesTheStoreOfItsCycle) {
  const int store = 32 + (int)dsp_step_cycle(29);
  struct Case {
    int read;  // cycle of the read, counted from 0 as the store's
    u8 seen;
  } cases[] = {{store - 1, 0x11}, {store, 0x00}, {store + 1, 0x00}};
  for (bool bulk : {false, true}) {
    for (const Case &c : cases) {
      apu_reset(apu);
      std::vector<u8> prog = pad_cycles(c.read - 3);
      for (u8 b : {0xE5, 0x00, 0x40, 0xEF}) prog.push_back(b);  // MOV A, !$4000; SLEEP
      put_program(apu, 0x0200, prog);
      dsp_write(apu->dsp, DSP_REG_FLG, 0x00);  // no reset, echo writes on
      dsp_write(apu->dsp, DSP_REG_ESA, 0x40);
      apu->ram[0x4000] = 0x11;
      run_apu(apu, store + 8, bulk);
      EXPECT_EQ(apu->spc->a, c.seen) << c.read << (bulk ? " bulk" : " single");
      EXPECT_EQ(apu->ram[0x4000], 0x00);
    }
  }
}

// MOV $FA, #2 writes the target in its fifth cycle: a tick two cycles after
// the instruction starts still counts with target 1, one six cycles after it
// sees target 2.
TEST_F(ApuTest, TimerTargetWriteTakesEffectInItsLastCycle) {
  struct Case {
    u8 prescale;  // the tick comes on the cycle where the countdown is 0
    u8 counter;
  } cases[] = {{2, 1}, {6, 0}};
  for (const Case &c : cases) {
    apu_reset(apu);
    start_program(0x0200, {0x8F, 0x02, 0xFA, 0x2F, 0xFE});  // MOV $FA, #2; BRA self
    apu->timer[0] = ApuTimer{c.prescale, 0, 1, 0, 1};
    apu_runCycles_native(apu, 10);
    EXPECT_EQ(apu->timer[0].counter, c.counter) << (int)c.prescale;
    EXPECT_EQ(apu->timer[0].target, 2);
  }
}

// Every path above keeps the bulk runner equal to single cycles: a program
// that keys voices, writes GAIN, polls ENVX, reads timer 0 with an ordinary
// instruction and runs the echo unit.
TEST(ApuBulk, TimedDspAndTimerAccessesEqualSingleCycles) {
  const u8 prog[] = {
      0x8F, 0x6C, 0xF2, 0x8F, 0x00, 0xF3,  // FLG = 0: echo writes on
      0x8F, 0x6D, 0xF2, 0x8F, 0x40, 0xF3,  // ESA = $40
      0x8F, 0x7D, 0xF2, 0x8F, 0x01, 0xF3,  // EDL = 1
      0x8F, 0x03, 0xFA, 0x8F, 0x01, 0xF1,  // timer 0: target 3, on
      // loop:
      0x8F, 0x4C, 0xF2, 0x8F, 0x03, 0xF3,  // KON = 3
      0x8F, 0x07, 0xF2, 0x8F, 0x7F, 0xF3,  // GAIN of voice 0
      0x8F, 0x08, 0xF2, 0x64, 0xF3,        // CMP A, $F3 (ENVX)
      0xF8, 0xFD,                          // MOV X, $FD
      0xE4, 0xF3,                          // MOV A, $F3 (cycle-exact)
      0x00, 0x00, 0x00,                    // NOP x3: drifts against the samples
      0x2F, 0xE2,                          // BRA loop
  };
  Apu *a = apu_init();
  Apu *b = apu_init();
  for (Apu *x : {a, b}) {
    apu_reset(x);
    x->romReadable = 0;
    memcpy(&x->ram[0x0200], prog, sizeof(prog));
    x->spc->pc = 0x0200;
    x->cpuCyclesLeft = 0;
  }
  std::mt19937 rng(99);
  for (int round = 0; round < 300; round++) {
    const int n = (int)(rng() % 90) + 1;
    for (int k = 0; k < n; k++) apu_cycle(a);
    apu_runCycles_native(b, n);
    ASSERT_EQ(apu_image(a), apu_image(b)) << "round " << round;
  }
  EXPECT_GT(a->timer[0].target, 0);
  apu_free(a);
  apu_free(b);
}

// The polling instructions run whole when the run has room for them, and
// cycle by cycle when it ends inside one: both give what single cycles give,
// with a port write due on each cycle of the instruction in turn.
TEST(ApuBulk, PollingInstructionsEqualSingleCyclesWithWritesOnEachCycle) {
  const std::vector<std::vector<u8>> progs = {
      {0xE4, 0xF4},        // MOV A, $F4
      {0xEB, 0xF5},        // MOV Y, $F5
      {0x7E, 0xF6},        // CMP Y, $F6
      {0xBA, 0xF4},        // MOVW YA, $F4
      {0x78, 0x00, 0xF4},  // CMP $F4, #0
      {0x69, 0xF4, 0xF5},  // CMP $F5, $F4
      {0xFA, 0xF4, 0x20},  // MOV $20, $F4
      {0xD4, 0xF3},        // MOV $F3+X, A (X = 1: the port out)
  };
  for (const auto &prog : progs) {
    for (int due = 0; due < 8; due++) {
      for (int chunk : {1, 2, 3, 5, 64}) {
        Apu *a = apu_init();
        Apu *b = apu_init();
        for (Apu *x : {a, b}) {
          apu_reset(x);
          x->romReadable = 0;
          for (size_t k = 0; k < prog.size(); k++) x->ram[0x0300 + k] = prog[k];
          x->ram[0x0300 + prog.size()] = 0x2F;  // BRA back to the instruction
          x->ram[0x0301 + prog.size()] = (u8)(-(int)prog.size() - 2);
          x->spc->pc = 0x0300;
          x->spc->x = 1;
          x->cpuCyclesLeft = 0;
          x->anchorValid = 1;
          for (int k = 0; k < 4; k++)
            ASSERT_TRUE(apu_schedulePortWrite(x, (u8)k, (u8)(0x40 + k), (u64)(due + 9 * k)));
        }
        for (int done = 0; done < 64; done += chunk) {
          for (int k = 0; k < chunk; k++) apu_cycle(a);
          apu_runCycles_native(b, chunk);
          ASSERT_EQ(apu_image(a), apu_image(b))
              << std::hex << (int)prog[0] << std::dec << " due " << due << " chunk " << chunk;
        }
        apu_free(a);
        apu_free(b);
      }
    }
  }
}

// ---- port-write queue ---------------------------------------------------------------

TEST_F(ApuTest, QueueMapsGuestTimeByAFixedOffset) {
  start_program(0x0200, {0x2F, 0xFE});
  apu_runCycles_native(apu, 100);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 5000));  // anchors guest 5000 at APU 100
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 2, 5040));
  EXPECT_EQ(apu->queue[0].time, 100u);
  EXPECT_EQ(apu->queue[1].time, 140u);
  // A write whose mapped time is already past lands now and re-anchors.
  apu_runCycles_native(apu, 200);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 3, 5050));
  EXPECT_EQ(apu->queue[2].time, 300u);
  EXPECT_EQ(apu->anchorGuest, 5050u);
  EXPECT_EQ(apu->anchorApu, 300u);
  // A guest time below the previous one re-anchors to the present.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 4, 10));
  EXPECT_EQ(apu->queue[3].time, 300u);
  EXPECT_EQ(apu->anchorGuest, 10u);
  EXPECT_EQ(apu_portQueueDepth(apu), 2u);
}

TEST_F(ApuTest, QueueRefusesTheWriteAfterAThousandTwentyFour) {
  start_program(0x0200, {0x2F, 0xFE});
  for (u32 k = 0; k < APU_PORT_QUEUE_SIZE; k++)
    ASSERT_TRUE(apu_schedulePortWrite(apu, 0, (u8)k, 1000 + k));
  EXPECT_FALSE(apu_schedulePortWrite(apu, 0, 0xEE, 5000));
  EXPECT_EQ(apu_portQueueDepth(apu), APU_PORT_QUEUE_SIZE);
  // Single cycles make room as soon as the oldest falls due.
  int steps = 0;
  while (!apu_schedulePortWrite(apu, 0, 0xEE, 5000)) {
    apu_cycle(apu);
    steps++;
  }
  EXPECT_EQ(steps, 1);
}

TEST_F(ApuTest, RunToGuestCycle) {
  start_program(0x0200, {0x2F, 0xFE});
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 9, 1000));
  const u64 clock = apu->apuClock;
  EXPECT_TRUE(apu_runToGuestCycle(apu, 500, 0));  // before the anchor
  EXPECT_EQ(apu->apuClock, clock);
  EXPECT_FALSE(apu_runToGuestCycle(apu, 1500, 0));
  EXPECT_FALSE(apu_runToGuestCycle(apu, 1500, 100));
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1500, 1000));
  EXPECT_EQ(apu->apuClock, clock + 500);
  EXPECT_EQ(apu->inPorts[0], 9);
  // Without an anchor the target is an APU clock value.
  apu_clearPortQueue(apu);
  EXPECT_TRUE(apu_runToGuestCycle(apu, 64, 1000));
  EXPECT_EQ(apu->apuClock, 64u);
}

TEST_F(ApuTest, RunUntilPortQueueEmpty) {
  start_program(0x0200, {0x2F, 0xFE});
  apu->anchorValid = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x12, 50));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x34, 80));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 0));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 30));
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 1000));
  EXPECT_EQ(apu->inPorts[1], 0x12);
  EXPECT_EQ(apu->inPorts[2], 0x34);
  EXPECT_LE(apu->apuClock, 82u);
}

// ---- snapshots ----------------------------------------------------------------------

TEST_F(ApuTest, SnapshotSizes) {
  StateStream measure = state_stream_memory(nullptr, 0, true);
  apu_saveload(apu, &measure);
  EXPECT_FALSE(measure.failed);
  EXPECT_EQ(measure.position, APU_SNAPSHOT_SIZE);
  EXPECT_EQ(APU_SNAPSHOT_SIZE, 65576u + DSP_SNAPSHOT_SIZE + SPC_SNAPSHOT_SIZE);
}

TEST(ApuSnapshot, SaveLoadSaveRoundTrip) {
  std::vector<u8> file;
  ASSERT_TRUE(
      spc_file_read(std::string(TWK_TESTDATA_DIR) + "/roms/spc/peterlemon/SPC700AND.spc", &file));
  Apu *a = apu_init();
  ASSERT_TRUE(spc_file_load(a, file));
  apu_runCycles_native(a, 123457);
  ASSERT_TRUE(apu_schedulePortWrite(a, 2, 0x44, 99999));
  ASSERT_TRUE(apu_schedulePortWrite(a, 3, 0x45, 100100));

  std::vector<u8> body(APU_SNAPSHOT_SIZE), sched(APU_PORT_SCHED_SIZE),
      ring(DSP_OUTPUT_RING_SAVE_SIZE);
  StateStream save = state_stream_memory(body.data(), body.size(), true);
  apu_saveload(a, &save);
  ASSERT_FALSE(save.failed);
  ASSERT_EQ(save.position, APU_SNAPSHOT_SIZE);
  apu_port_sched_save(a, sched.data());
  dsp_output_ring_save(a->dsp, ring.data());

  // A dry run over the image leaves a fresh processor untouched.
  Apu *b = apu_init();
  apu_reset(b);
  std::vector<u8> before = apu_image(b);
  StateStream check = state_stream_check(body.data(), body.size());
  apu_saveload(b, &check);
  EXPECT_FALSE(check.failed);
  EXPECT_EQ(apu_image(b), before);

  StateStream load = state_stream_memory(body.data(), body.size(), false);
  apu_saveload(b, &load);
  ASSERT_FALSE(load.failed);
  apu_port_sched_restore(b, sched.data());
  std::vector<u8> body2(APU_SNAPSHOT_SIZE), sched2(APU_PORT_SCHED_SIZE),
      ring2(DSP_OUTPUT_RING_SAVE_SIZE);
  StateStream save2 = state_stream_memory(body2.data(), body2.size(), true);
  apu_saveload(b, &save2);
  apu_port_sched_save(b, sched2.data());
  dsp_output_ring_save(b->dsp, ring2.data());
  EXPECT_EQ(body, body2);
  EXPECT_EQ(sched, sched2);
  EXPECT_EQ(ring, ring2);

  // Both continue identically.
  apu_runCycles_native(a, 50000);
  apu_runCycles_native(b, 50000);
  EXPECT_EQ(apu_image(a), apu_image(b));
  apu_free(a);
  apu_free(b);
}

TEST(ApuSnapshot, ShortStreamFailsWithoutChangingTheProcessor) {
  Apu *a = apu_init();
  apu_reset(a);
  std::vector<u8> body(1000, 0xAB);
  std::vector<u8> before = apu_image(a);
  StateStream load = state_stream_memory(body.data(), body.size(), false);
  apu_saveload(a, &load);
  EXPECT_TRUE(load.failed);
  EXPECT_EQ(apu_image(a), before);
  apu_free(a);
}

TEST(ApuSnapshot, PortScheduleLayout) {
  Apu *a = apu_init();
  apu_reset(a);
  a->anchorValid = 1;
  ASSERT_TRUE(apu_schedulePortWrite(a, 5, 0x66, 7));
  std::vector<u8> sched(APU_PORT_SCHED_SIZE, 0xCC);
  apu_port_sched_save(a, sched.data());
  EXPECT_EQ(sched[8], 1);  // port & 3
  EXPECT_EQ(sched[9], 0x66);
  for (int k = 10; k < 16; k++) EXPECT_EQ(sched[k], 0);
  const size_t tail = 16384;
  u32 write;
  memcpy(&write, &sched[tail + 4], 4);
  EXPECT_EQ(write, 1u);
  EXPECT_EQ(sched[tail + 48], 1);  // anchor valid
  for (size_t k = 16433; k < APU_PORT_SCHED_SIZE; k++) EXPECT_EQ(sched[k], 0);
  apu_port_sched_save(nullptr, sched.data());
  apu_port_sched_restore(a, nullptr);
  apu_free(a);
}

TEST(ApuMisc, TimeImplementation) {
  EXPECT_STREQ(apu_time_implementation(), "NATIVE");
}

}  // namespace
