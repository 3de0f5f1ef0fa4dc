// DSP-1: the NEC uPD77C25 math coprocessor of DSP-1 boards (LoROM and HiROM).
// Two implementations share one record: the low-level core runs the chip's
// own firmware (the player's 8,192-byte image, never shipped) one 24-bit word
// per DSP cycle at 7.6 MHz; the command emulation answers the host protocol
// without firmware (dsp1_hle.h). Which one a record uses is fixed when the
// program is built (KORVANE_DSP1_IMPL, "LLE" or "HLE"). A null record turns
// every call into a no-op that returns 0.
#pragma once

#include <string>
#include <vector>

#include "base/state_stream.h"
#include "base/types.h"

constexpr u32 DSP1_PROGRAM_WORDS = 2048;
constexpr u32 DSP1_DATA_ROM_WORDS = 1024;
constexpr u32 DSP1_DATA_RAM_WORDS = 256;
constexpr u32 DSP1_FIRMWARE_BYTES = 8192;
constexpr u32 DSP1_SNAPSHOT_SIZE = 716;
constexpr u32 DSP1_HLE_BLOCK_SIZE = 104;
constexpr u32 DSP1_CLOCK_HZ = 7600000;
constexpr u32 DSP1_MASTER_HZ = 21477272;
constexpr u32 DSP1_HOST_LOG_SIZE = 32;

// Flags of one accumulator.
struct Dsp1Flags {
  u8 ov0, ov1, z, c, s0, s1;
};

// The command emulation's persistent state (the projection that command 0x02
// sets up for commands 0x06 and 0x0A): 38 bytes.
struct Dsp1HleState {
  i16 sin_aas, cos_aas, sin_azs, cos_azs;
  i16 nx, ny, nz;
  i16 gx, gy, gz;
  i16 c_les, e_les, g_les;
  i16 vplane_c, vplane_e, voffset;
  i16 sec_c, sec_e;
  u8 valid, spare;
};
static_assert(sizeof(Dsp1HleState) == 38);

// The command emulation's protocol state, the chip's last 104 snapshot bytes.
struct Dsp1Hle {
  Dsp1HleState state;
  i16 input[7];
  i16 output[4];
  u8 phase;  // 0 command byte, 1 input words, 2 output words, 3 stopped
  u8 command;
  u8 input_count, output_count;
  u8 input_byte, output_byte;
  u8 wrote_during_output;
  u8 failed_command;
  u32 countdown;  // DSP cycles until RQM rises
  i16 saved_02[7];
  u64 last_access_clock;
  u8 access_seen;
};

// One host access, for the command emulation's failure report.
struct Dsp1HostLogEntry {
  u64 master;
  u8 value;
  u8 write;
  u8 flags;  // bit 7 RQM, bit 4 DRS, bit 2 DRC
  u8 phase, command, input_byte, output_byte;
  u8 reserved;
};

struct Dsp1 {
  u32 program_rom[DSP1_PROGRAM_WORDS];
  u16 data_rom[DSP1_DATA_ROM_WORDS];
  u16 data_ram[DSP1_DATA_RAM_WORDS];
  u16 stack[16];
  u16 pc, rp, dp;
  u8 sp;
  u16 si, so, k, l, m, n, a, b, tr, trb, dr;
  // Status register, one byte per flag.
  u8 p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  u8 siack, soack;
  Dsp1Flags fa, fb;
  u32 firmware_loaded;
  u32 hle;
  u32 missing_reports;  // "firmware missing" lines printed for this record
  u32 in_sync;
  u64 last_sync;
  u32 remainder;  // below 21,477,272
  i64 debt;       // DSP cycles owed
  // Set by creation, reset, a firmware load and a snapshot load: the next
  // catch-up takes its target as the new stamp instead of replaying the time
  // before (the machine's clock runs on across a reset and jumps on a load).
  u8 anchor_pending;
  u64 instructions, host_reads, host_writes;
  u64 command_counts[256];
  // Timing trace.
  u64 trace_mark;
  u8 trace_command;
  u16 trace_stage;
  u16 trace_inputs[7];
  u8 trace_input_count;
  // Command emulation.
  Dsp1HostLogEntry host_log[DSP1_HOST_LOG_SIZE];
  u32 host_log_count;
  Dsp1Hle hle_block;
};

Dsp1 *dsp1_create();
void dsp1_destroy(Dsp1 *d);
void dsp1_reset(Dsp1 *d);
void dsp1_sync(Dsp1 *d, u64 master);
// Takes `master` as the chip's current time without running anything (after
// a snapshot load, the clock the machine resumes from).
void dsp1_anchor(Dsp1 *d, u64 master);
// Port select = address bit 12: 0 data register, 1 status register.
u8 dsp1_read(Dsp1 *d, int port);
void dsp1_write(Dsp1 *d, int port, u8 value);
// The 716-byte snapshot part. A load takes its values as saved, but for the
// memory pointers (PC, RP, DP, SP) and the command emulation's input counters,
// which a damaged part could carry out of range and are brought back into it.
void dsp1_saveload(Dsp1 *d, StateStream *s);
// Whether a 716-byte snapshot part holds memory pointers and input counters
// inside the chip's memories and a debt the catch-up can pay; the snapshot
// loader's dry run refuses any other.
bool dsp1_snapshot_block_valid(const u8 *block);

// Firmware. dsp1_load_firmware searches KORVANE_DSP1_ROM, then the usual
// names in the working folder, then the folder of the hint (may be null).
// 1 when an image loaded.
int dsp1_load_firmware(Dsp1 *d, const char *hint);
int dsp1_load_firmware_file(Dsp1 *d, const char *path);
// The files dsp1_load_firmware tries, in order.
std::vector<std::string> dsp1_firmware_search_list(const char *hint);
// Decodes an 8,192-byte image in either byte order (the order its first word
// tells, "ares" when it tells neither); false (with the reason in `why`) for
// any other size.
bool dsp1_load_firmware_image(Dsp1 *d, const u8 *image, size_t size, const char **order, char *why,
                              size_t why_size);

u8 dsp1_read_data_ram(const Dsp1 *d, u16 address);
void dsp1_write_data_ram(Dsp1 *d, u16 address, u8 value);
const char *dsp1_build_implementation();
u32 dsp1_firmware_loaded(const Dsp1 *d);
u32 dsp1_hle_active(const Dsp1 *d);
u64 dsp1_instructions_executed(const Dsp1 *d);
u64 dsp1_host_reads(const Dsp1 *d);
u64 dsp1_host_writes(const Dsp1 *d);
u64 dsp1_command_count(const Dsp1 *d, u8 command);

// Chooses the implementation of one record (creation takes the build's):
// tests and tools use it to run the command emulation in a firmware build.
void dsp1_select_implementation(Dsp1 *d, bool command_emulation);

// Instruction set. dsp1_execute runs one 24-bit word of any type; dsp1_op
// the ALU and return forms; the packed status register and its write rule.
void dsp1_execute(Dsp1 *d, u32 word);
void dsp1_op(Dsp1 *d, u32 word);
u16 dsp1_status_register(const Dsp1 *d);
void dsp1_write_status_register(Dsp1 *d, u16 value);
void dsp1_update_multiplier(Dsp1 *d);
