// Snapshots: the whole machine at a frame boundary (or, with the
// execution-state record, at any point the beam frame driver resumes from).
//
// File and memory form: header "SLTR" ("SLP1" with a DSP-1 cartridge) and u32
// version 11 (6-10 still load), then the machine body (snes_saveload) and the
// game's tail, all inside the identity envelope when the game has a snapshot
// identity. The rollback form adds the game's rollback extra, its length and
// the 18,584-byte execution-state record "RBRS".
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

constexpr u32 SNAPSHOT_VERSION = 11;
constexpr u32 SNAPSHOT_OLDEST_VERSION = 6;
constexpr u64 SNAPSHOT_MAX_BYTES = 16777216;
constexpr u64 SNAPSHOT_HEADER_SIZE = 8;
constexpr u64 SNAPSHOT_PLAIN_BODY_SIZE = 297707;  // no cartridge RAM, no coprocessor

constexpr size_t EXEC_STATE_RECORD_SIZE = 18584;     // version 7
constexpr size_t EXEC_STATE_RECORD_V6_SIZE = 18536;  // version 6: no frame clock
constexpr size_t EXEC_STATE_BLOCK_SIZE = 4 + EXEC_STATE_RECORD_SIZE;
constexpr size_t EXEC_STATE_CX4_CLOCK_SIZE = 8;
constexpr u32 EXEC_STATE_VERSION = 7;
constexpr u64 ROLLBACK_SNAPSHOT_BASE_BOUND = 1067164;

// Offsets inside the execution-state record.
namespace exec_state {
constexpr size_t kCpu = 8;
constexpr size_t kCpuRam = 32;
constexpr size_t kPortSchedule = 64;
constexpr size_t kMasterClock = 16504;
constexpr size_t kPaceEstimate = 16512;
constexpr size_t kLastSyncCycles = 16520;
constexpr size_t kLastSyncMaster = 16528;
constexpr size_t kFrameStartMaster = 16536;
constexpr size_t kMainCpuEstimate = 16544;
constexpr size_t kFrameCounter = 16552;
constexpr size_t kFrameTimeValid = 16556;
constexpr size_t kBridge = 16560;
constexpr size_t kBridgeRoom = 1024;
constexpr size_t kMemsel = 17584;
constexpr size_t kHdmaen = 17585;
constexpr size_t kApuDriving = 17586;
// The beam frame driver's frame-end mark, in the reserved bytes after
// kApuDriving: u8 1 when known (0 in records that predate it: unknown), then
// i32 master clocks from the CPU's clock (offset 48) to the mark.
constexpr size_t kFrameEndKnown = 17587;
constexpr size_t kFrameEndOffset = 17588;
constexpr size_t kRefresh = 17592;
constexpr size_t kHdmaPendingInit = 17608;
// Frame-driver state, in the reserved bytes after the pending-init mask: u8
// flags (bit 0 a frame is open, stopped part-way by RtlSetFrameStop; bit 1 it
// is a short frame; bit 2 the CPU stopped at STP), then, for an open frame
// only, u16 scheduler passes used and u32 master clocks from the CPU's clock
// (offset 48) to the frame end. All zero at a frame boundary of a running CPU.
constexpr size_t kOpenFrame = 17609;
constexpr u8 kOpenFrameFlag = 1;
constexpr u8 kOpenFrameShort = 2;
constexpr u8 kCpuStoppedFlag = 4;
constexpr size_t kOpenFramePasses = 17610;
constexpr size_t kOpenFrameLength = 17612;
constexpr size_t kPpuResidue = 17616;
constexpr size_t kFrameClock = 18536;
}  // namespace exec_state

// Memory and file forms. Saves return the byte count (0 on failure); with a
// null buffer the size a save needs.
u64 RtlSaveSnapshotToMemory(u8 *buffer, u64 capacity);
bool RtlSaveSnapshot(const char *path);
bool RtlLoadSnapshot(const char *path);
bool RtlLoadSnapshotFromMemory(const u8 *bytes, u64 length);

// Why the last snapshot load or save failed ("" after a success).
const char *RtlSnapshotLastError();

// End offset of a current machine body (header + body); version out = SNAPSHOT_VERSION.
u64 RtlSnapshotGuestSize(u32 *version);
u64 RtlSnapshotGuestLayout(u32 *version, u64 *wram_offset);

// Rollback snapshots (run-ahead, rewind).
u64 RtlRollbackSnapshotBound();
u64 RtlRollbackSaveToMemory(u8 *buffer, u64 capacity);
bool RtlRollbackLoadFromMemory(const u8 *bytes, u64 length);
bool RtlIsRollbackLoad();

u64 RtlNetplaySnapshotToMemory(u8 *buffer, u64 capacity);
u64 RtlNetplaySnapshotHashedBytes(u64 length);
bool RtlSaveSnapshotRingBlanked(const char *path);

// The execution-state record.
void rtl_rb_residue_capture(u8 *record);
void rtl_rb_residue_apply(const u8 *record);
void RtlSaveExecutionState(StateStream *s);
u64 RtlValidateExecutionState(const u8 *bytes, u64 length);
bool RtlLoadExecutionState(StateStream *s);
void RtlApplyExecutionState();
// Whether the record read by RtlLoadExecutionState has a frame open.
bool rtl_loaded_execution_state_opens_frame();
// Whether the frame-driver bytes of a record are in range.
bool rtl_exec_state_open_frame_valid(const u8 *record);
// Size of the execution-state block for the current cartridge.
u64 rtl_exec_state_block_size();
