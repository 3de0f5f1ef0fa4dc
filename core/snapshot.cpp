#include "core/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "base/bytes.h"
#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/text.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "core/audio_unit.h"
#include "core/beam_frame_driver.h"
#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/game_info.h"
#include "core/interp_bridge.h"
#include "core/save_files.h"
#include "core/snapshot_guard.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_widescreen.h"

namespace {

bool s_rollback_load = false;
u8 s_loaded_execution[EXEC_STATE_RECORD_SIZE];
bool s_loaded_execution_valid = false;
bool s_loaded_execution_keeps_clock = false;
u8 s_blank_ring_saved[DSP_OUTPUT_RING_SAVE_SIZE];
std::string s_last_error;

// Body offsets that do not depend on the cartridge.
constexpr u64 kCpuOffset = 8;
constexpr u64 kApuOffset = kCpuOffset + CPU_SNAPSHOT_SIZE;
constexpr u64 kApuSize = 99527;
constexpr u64 kDmaOffset = kApuOffset + kApuSize;  // 99,559

struct ApuLockGuard {
  ApuLockGuard() { RtlApuLock(); }
  ~ApuLockGuard() { RtlApuUnlock(); }
};

void note_error(const char *fmt, va_list ap) {
  s_last_error = text_vformat(fmt, ap);
}

bool fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  note_error(fmt, ap);
  va_end(ap);
  return false;
}

u64 fail0(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
u64 fail0(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  note_error(fmt, ap);
  va_end(ap);
  return 0;
}

const RtlGameInfo *game() {
  return g_rtl_game_info;
}

bool gate_open() {
  const RtlGameInfo *gi = game();
  return !(gi && gi->snapshot_gate && !gi->snapshot_gate());
}

const char *game_identity() {
  const RtlGameInfo *gi = game();
  return (gi && gi->snapshot_identity) ? gi->snapshot_identity() : nullptr;
}

bool cart_has_dsp1() {
  return g_snes && g_snes->cart && g_snes->cart->dsp1;
}

bool cart_has_cx4() {
  return g_snes && g_snes->cart && g_snes->cart->cx4;
}

void put_header(u8 *at) {
  memcpy(at, cart_has_dsp1() ? "SLP1" : "SLTR", 4);
  put_le32(at + 4, SNAPSHOT_VERSION);
}

// Body and tail of a snapshot written at buf + start; returns the end
// position, 0 on failure. The caller holds the audio lock.
u64 save_payload_locked(u8 *buf, u64 capacity, u64 start) {
  StateStream s = state_stream_memory(buf, buf ? capacity : 0, true);
  s.peek = nullptr;
  s.position = start;
  if (buf) {
    if (capacity < start + SNAPSHOT_HEADER_SIZE)
      s.failed = 1;
    else
      put_header(buf + start);
  }
  s.position += SNAPSHOT_HEADER_SIZE;
  snes_saveload_set_version(SNAPSHOT_VERSION);
  // The DSP-1's clock stamp is not part of its block: bring it up to the
  // CPU's clock, where a load anchors it again.
  if (g_snes->cart && g_snes->cart->dsp1) dsp1_sync(g_snes->cart->dsp1, g_cpu.master_cycles);
  snes_saveload(g_snes, &s);
  if (game() && game()->save_extra) game()->save_extra(&s);
  return s.failed ? 0 : s.position;
}

// Values that would index a table out of range or break the beam stepper.
// The offsets follow the layout the dry run found.
bool body_values_in_range(const u8 *p, u64 len, i32 version, u64 dma_size, bool old_block,
                          u64 wram_offset) {
  if (kDmaOffset + dma_size > len) return fail("snapshot body is truncated in the DMA part");
  for (int c = 0; c < 8; c++) {
    const u8 *img = p + kDmaOffset + c * DMA_CHANNEL_IMAGE_SIZE;
    if (img[16] > 7 || img[24] > 3)
      return fail("snapshot DMA channel %d has mode %u / unit position %u out of range", c, img[16],
                  img[24]);
  }
  const u64 block_size = old_block ? SNES_OLD_BLOCK_SIZE : SNES_BLOCK_SIZE;
  if (wram_offset < block_size || wram_offset + WRAM_SIZE + 4 > len)
    return fail("snapshot body layout is damaged");
  const u8 *blk = p + wram_offset - block_size;
  const u16 hpos = get_le16(blk + 0), vpos = get_le16(blk + 2);
  if (vpos >= SNES_LINES || hpos >= SNES_LINE_CLOCKS)
    return fail("snapshot beam position (line %u, dot %u) is out of range", vpos, hpos);
  double catchup;
  memcpy(&catchup, blk + 8, 8);
  if (!std::isfinite(catchup)) return fail("snapshot APU catch-up value is not a number");
  const u8 *after = p + wram_offset + WRAM_SIZE;
  const u32 port = get_le32(after);
  if (port >= WRAM_SIZE) return fail("snapshot work-RAM port address $%X is out of range", port);
  if (version >= 7) {
    if (wram_offset + WRAM_SIZE + 11 > len) return fail("snapshot body is truncated");
  }
  return true;
}

// Coprocessor blocks that hold values their chip cannot hold. The cartridge
// part ends where the system block before work RAM begins.
bool coprocessor_blocks_valid(const u8 *p, u64 wram_offset, bool old_block) {
  Cart *cart = g_snes->cart;
  if (!cart || !(cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1)) return true;
  const u64 block_size = old_block ? SNES_OLD_BLOCK_SIZE : SNES_BLOCK_SIZE;
  const u64 part = cart_snapshot_part_size(cart);
  if (!part || wram_offset < block_size + part) return fail("snapshot cartridge part is damaged");
  const char *chip = cart_snapshot_part_damaged(cart, p + wram_offset - block_size - part, part);
  if (chip) return fail("snapshot %s block holds values the chip cannot hold", chip);
  return true;
}

// The dry run on scratch copies of the system record, its CPU register
// record and its DMA record: nothing of the machine changes.
bool dry_run(const u8 *payload, u64 len, i32 version) {
  ApuLockGuard lock;
  Snes scratch = *g_snes;
  Cpu cpu_copy = *g_snes->cpu;
  Dma dma_copy = *g_snes->dma;
  scratch.cpu = &cpu_copy;
  scratch.dma = &dma_copy;
  const i32 saved_version = snes_saveload_get_version();
  snes_saveload_set_version(version);

  StateStream s = state_stream_check(payload, len);
  s.peek = memory_sli_peek;
  s.position = SNAPSHOT_HEADER_SIZE;
  cpu_saveload(&cpu_copy, &s);
  g_audio->apu_saveload(scratch.apu, &s);
  u8 probe[8];
  u64 dma_size = DMA_SNAPSHOT_SIZE;
  auto ppu_tag_at = [&](u64 offset) {
    if (!memory_sli_peek(&s, offset, probe, 8)) return false;
    return memcmp(probe, "PPU0", 4) == 0 && get_le32(probe + 4) == PPU_CHUNK_LENGTH;
  };
  const bool old_dma = ppu_tag_at(DMA_OLD_SNAPSHOT_SIZE);
  if (old_dma) dma_size = DMA_OLD_SNAPSHOT_SIZE;
  if (version <= 7 && old_dma)
    s.position += DMA_OLD_SNAPSHOT_SIZE;
  else
    dma_saveload(&dma_copy, &s);
  bool ok = !s.failed;
  if (!ok) fail("snapshot is truncated before the picture unit");
  if (ok && !ppu_tag_at(0)) ok = fail("snapshot has no picture unit chunk where one belongs");

  u64 wram_offset = 0;
  if (ok) {
    StateStream whole = state_stream_check(payload, len);
    whole.peek = memory_sli_peek;
    whole.position = SNAPSHOT_HEADER_SIZE;
    whole.capture_buf = scratch.wram;
    whole.capture_len = WRAM_SIZE;
    whole.capture_out = &wram_offset;
    snes_saveload(&scratch, &whole);
    if (whole.failed || !wram_offset) ok = fail("snapshot machine body is truncated");
  }
  if (ok)
    ok =
        body_values_in_range(payload, len, version, dma_size, version <= 7 && old_dma, wram_offset);
  if (ok) ok = coprocessor_blocks_valid(payload, wram_offset, version <= 7 && old_dma);
  snes_saveload_set_version(saved_version);
  return ok;
}

// Steps after the dry run: the real load of body and tail. False when the
// stream failed (the machine body may be loaded). A rollback load keeps the
// S-DSP output ring as it is; with ring_after the ring is set to that image
// after the load (putting a machine back from its own copy).
bool load_payload(const u8 *payload, u64 len, i32 version, bool rollback,
                  const u8 *ring_after = nullptr) {
  const RtlGameInfo *gi = game();
  Apu *apu = g_snes->apu;
  Dsp *dsp = apu ? apu->dsp : nullptr;
  RtlApuLock();
  if (rollback && dsp) g_audio->dsp_output_ring_save(dsp, s_blank_ring_saved);
  StateStream s = state_stream_memory(const_cast<u8 *>(payload), len, false);
  s.position = SNAPSHOT_HEADER_SIZE;
  snes_saveload_set_version(version);
  snes_saveload(g_snes, &s);
  if (gi && gi->load_extra && !s.failed && s.position < len) gi->load_extra(&s, u32(version));
  snes_saveload_set_version(SNAPSHOT_VERSION);
  if (ring_after) {
    if (dsp) g_audio->dsp_output_ring_restore(dsp, ring_after);
  } else if (rollback) {
    if (dsp) g_audio->dsp_output_ring_restore(dsp, s_blank_ring_saved);
  } else if (!s.failed) {
    g_audio->RtlAudioResetOutputStage();
  }
  RtlApuUnlock();
  return !s.failed;
}

void finish_load(i32 version, bool rollback) {
  g_snes->master_clock = g_cpu.master_cycles;
  // A frame left open by the running machine does not belong to the loaded
  // one; the loaded execution state reopens its own.
  rtl_frame_close();
  if (!rollback) g_audio->snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  if (game() && game()->state_loaded) game()->state_loaded(u32(version));
}

// The machine's own copy taken before a load: snapshot, execution state and
// the S-DSP output ring. Its buffers are kept from one load to the next, so a
// load (run-ahead and rewind make one every frame) allocates and clears
// nothing; the snapshot buffer grows when the machine's snapshot does.
struct MachineBackup {
  std::vector<u8> snapshot;
  u64 snapshot_size = 0;
  u8 record[EXEC_STATE_RECORD_SIZE];
  u8 ring[DSP_OUTPUT_RING_SAVE_SIZE];
  bool busy = false;
};

MachineBackup s_backup;

bool save_backup(MachineBackup *b) {
  ApuLockGuard lock;
  b->snapshot_size =
      b->snapshot.empty() ? 0 : save_payload_locked(b->snapshot.data(), b->snapshot.size(), 0);
  if (!b->snapshot_size) {
    const u64 size = save_payload_locked(nullptr, 0, 0);
    if (!size) return false;
    b->snapshot.resize(size);
    b->snapshot_size = save_payload_locked(b->snapshot.data(), size, 0);
    if (b->snapshot_size != size) return false;
  }
  rtl_rb_residue_capture(b->record);
  if (g_snes->apu && g_snes->apu->dsp)
    g_audio->dsp_output_ring_save(g_snes->apu->dsp, b->ring);
  else
    memset(b->ring, 0, sizeof b->ring);
  return true;
}

// Puts the machine back from its own copy after a load failed half-way.
void restore_backup(const MachineBackup &b) {
  s_loaded_execution_valid = false;
  if (load_payload(b.snapshot.data(), b.snapshot_size, SNAPSHOT_VERSION, true, b.ring))
    finish_load(SNAPSHOT_VERSION, true);
  s_loaded_execution_valid = false;
  ApuLockGuard lock;
  rtl_rb_residue_apply(b.record);
}

bool load_from_memory(const u8 *bytes, u64 length) {
  s_last_error.clear();
  if (!bytes) return fail("no snapshot data");
  if (length > SNAPSHOT_MAX_BYTES)
    return fail("snapshot of %llu bytes is larger than any snapshot", (unsigned long long)length);
  if (!g_snes) return fail("no machine to load the snapshot into");
  if (!gate_open()) return fail("the game does not allow a snapshot load now");

  const char *identity = game_identity();
  const u8 *payload = nullptr;
  u64 plen = 0;
  if (!snes_snapshot_guard_open(bytes, length, identity, &payload, &plen)) {
    char why[200];
    snes_snapshot_guard_refusal(bytes, length, identity, why, sizeof why);
    return fail("%s", why);
  }
  if (plen < SNAPSHOT_HEADER_SIZE) return fail("snapshot is too short for its header");
  const char *magic = cart_has_dsp1() ? "SLP1" : "SLTR";
  if (memcmp(payload, magic, 4) != 0)
    return fail("snapshot header is not \"%s\" (wrong cartridge or not a snapshot)", magic);
  const u32 version = get_le32(payload + 4);
  const u32 min_version = game() ? game()->min_snapshot_version : 0;
  if (version < SNAPSHOT_OLDEST_VERSION || version > SNAPSHOT_VERSION || version < min_version)
    return fail("snapshot version %u is not supported (%u-%u)", version,
                min_version > SNAPSHOT_OLDEST_VERSION ? min_version : SNAPSHOT_OLDEST_VERSION,
                SNAPSHOT_VERSION);
  if (game() && game()->snapshot_preflight && !game()->snapshot_preflight(payload, plen))
    return fail("the game refused the snapshot's tail");
  if (!dry_run(payload, plen, i32(version))) return false;

  // The load below cannot fail on the machine body any more, but the game's
  // tail still can; keep the machine's own copy to put back then.
  // A load started from inside a load (a game hook) keeps its copy apart.
  std::unique_ptr<MachineBackup> nested;
  if (s_backup.busy) nested = std::make_unique<MachineBackup>();
  MachineBackup &backup = nested ? *nested : s_backup;
  if (!save_backup(&backup)) return fail("could not keep a copy of the running machine");
  backup.busy = true;
  const bool loaded = load_payload(payload, plen, i32(version), s_rollback_load);
  if (!loaded) restore_backup(backup);
  backup.busy = false;
  if (!loaded) return fail("snapshot tail failed to load; the machine was left as it was");
  finish_load(i32(version), s_rollback_load);
  if (!s_rollback_load) RtlBumpStateGeneration();
  return true;
}

}  // namespace

const char *RtlSnapshotLastError() {
  return s_last_error.c_str();
}

u64 RtlSaveSnapshotToMemory(u8 *buffer, u64 capacity) {
  s_last_error.clear();
  if (!g_snes) return fail0("no machine to save");
  if (!gate_open()) return fail0("the game does not allow a snapshot now");
  const char *identity = game_identity();
  u64 start = 0;
  if (identity) {
    if (!snes_snapshot_guard_identity_valid(identity)) return fail0("invalid game identity");
    if (buffer && capacity < SNAPSHOT_GUARD_HEADER_SIZE) return fail0("buffer too small");
    start = SNAPSHOT_GUARD_HEADER_SIZE;
  }
  u64 end;
  {
    ApuLockGuard lock;
    end = save_payload_locked(buffer, capacity, start);
  }
  if (!end) return fail0("snapshot does not fit the buffer or the game tail failed");
  if (!identity) return end;
  const u64 total = snes_snapshot_guard_finish(buffer, capacity, end - start, identity);
  if (!total) return fail0("snapshot envelope does not fit the buffer");
  return total;
}

bool RtlSaveSnapshot(const char *path) {
  if (!path || !*path) return fail("no snapshot path");
  if (!gate_open()) return fail("the game does not allow a snapshot now");
  // A game with an identity writes its enveloped snapshot without a line of
  // its own; the plain form names the step that failed.
  const bool plain = game_identity() == nullptr;
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  if (!size) {
    if (plain) printf("Save write error: %s\n", terminal_escaped(path).c_str());
    return false;
  }
  std::vector<u8> bytes(size);
  if (RtlSaveSnapshotToMemory(bytes.data(), size) != size) {
    if (plain) printf("Save write error: %s\n", terminal_escaped(path).c_str());
    return false;
  }
  // Written beside the target and renamed over it, so a failed or interrupted
  // write never destroys the slot's previous snapshot; written in place only
  // where no rename can be made (a slot file in a folder that takes no new
  // file, or one the rename over it is refused). A link at the slot's name
  // that points to nothing yet gets its file where it points, as opening the
  // name for writing would make it.
  std::string why;
  RtlReplaceStep step = RtlReplaceStep::kNone;
  if (!rtl_publish_file(path, bytes.data(), size, &why, 0, &step)) {
    // The file took no bytes (it could not be made, or what stands at the
    // name is never replaced) or not all of them.
    if (plain)
      printf("%s: %s\n",
             step == RtlReplaceStep::kWrite ? "Save write error" : "Failed fopen for save",
             terminal_escaped(path).c_str());
    return fail("could not write %s: %s", path, why.c_str());
  }
  return true;
}

bool RtlLoadSnapshot(const char *path) {
  s_last_error.clear();
  if (!path) return fail("no snapshot path");
  if (!gate_open()) return fail("the game does not allow a snapshot load now");
  // A pipe or a device under the name would hold the load up indefinitely.
  FILE *f = rtl_open_regular(path);
  if (!f && errno == EINVAL) return fail("%s is not a regular file", path);
  if (!f) return fail("cannot open %s", path);
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length < 1 || u64(length) > SNAPSHOT_MAX_BYTES || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return fail("%s is empty or too large for a snapshot", path);
  }
  std::vector<u8> bytes(static_cast<size_t>(length));
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  if (fclose(f) != 0 || got != bytes.size()) return fail("error reading %s", path);
  return RtlLoadSnapshotFromMemory(bytes.data(), bytes.size());
}

bool RtlLoadSnapshotFromMemory(const u8 *bytes, u64 length) {
  return load_from_memory(bytes, length);
}

u64 RtlSnapshotGuestLayout(u32 *version, u64 *wram_offset) {
  if (version) *version = SNAPSHOT_VERSION;
  if (!g_snes) return 0;
  u64 captured = 0;
  StateStream s = state_stream_memory(nullptr, 0, true);
  s.peek = nullptr;
  s.position = SNAPSHOT_HEADER_SIZE;
  s.capture_buf = g_snes->wram;
  s.capture_len = WRAM_SIZE;
  s.capture_out = &captured;
  {
    ApuLockGuard lock;
    const i32 saved_version = snes_saveload_get_version();
    const u8 saved_e = g_snes->cpu->e;
    snes_saveload_set_version(SNAPSHOT_VERSION);
    snes_saveload(g_snes, &s);
    g_snes->cpu->e = saved_e;
    snes_saveload_set_version(saved_version);
  }
  if (s.failed || !captured) return 0;
  if (wram_offset) *wram_offset = captured;
  return s.position;
}

u64 RtlSnapshotGuestSize(u32 *version) {
  return RtlSnapshotGuestLayout(version, nullptr);
}

// ---- Rollback snapshots ----

u64 RtlRollbackSnapshotBound() {
  u64 bound = ROLLBACK_SNAPSHOT_BASE_BOUND;
  if (game() && game()->rollback_extra_bound) bound += game()->rollback_extra_bound();
  return bound;
}

u64 RtlRollbackSaveToMemory(u8 *buffer, u64 capacity) {
  if (!buffer || !g_snes) return 0;
  const u64 a = RtlSaveSnapshotToMemory(buffer, capacity);
  if (!a) return 0;
  if (capacity < a || capacity - a < EXEC_STATE_BLOCK_SIZE) return 0;
  u64 c = 0;
  if (game() && game()->rollback_save_extra) {
    c = game()->rollback_save_extra(buffer + a, capacity - a - EXEC_STATE_BLOCK_SIZE);
    if (!c || c > capacity - a - EXEC_STATE_BLOCK_SIZE) return 0;
  }
  const u32 c32 = u32(c);
  memcpy(buffer + a + c, &c32, 4);
  {
    ApuLockGuard lock;
    rtl_rb_residue_capture(buffer + a + c + 4);
  }
  return a + c + EXEC_STATE_BLOCK_SIZE;
}

bool RtlRollbackLoadFromMemory(const u8 *bytes, u64 length) {
  if (!bytes || !g_snes || length <= EXEC_STATE_BLOCK_SIZE)
    return fail("rollback snapshot is missing or too short");
  const u8 *record = bytes + length - EXEC_STATE_RECORD_SIZE;
  if (memcmp(record, "RBRS", 4) != 0 || get_le32(record + 4) != EXEC_STATE_VERSION)
    return fail("rollback snapshot has no execution-state record");
  const u64 c = get_le32(record - 4);
  if (c > length - EXEC_STATE_BLOCK_SIZE) return fail("rollback extra length is damaged");
  const u64 snap_len = length - EXEC_STATE_BLOCK_SIZE - c;
  const bool was = s_rollback_load;
  s_rollback_load = true;
  const bool ok = RtlLoadSnapshotFromMemory(bytes, snap_len);
  s_rollback_load = was;
  if (!ok) return false;
  if (c == 0 || (game() && game()->rollback_load_extra &&
                 game()->rollback_load_extra(bytes + snap_len, c) != 0)) {
    ApuLockGuard lock;
    rtl_rb_residue_apply(record);
    return true;
  }
  return fail("the game refused the rollback extra");
}

bool RtlIsRollbackLoad() {
  return s_rollback_load;
}

static void blank_ring_begin() {
  ApuLockGuard lock;
  if (g_snes && g_snes->apu && g_snes->apu->dsp) {
    g_audio->dsp_output_ring_save(g_snes->apu->dsp, s_blank_ring_saved);
    static const u8 zero[DSP_OUTPUT_RING_SAVE_SIZE] = {};
    g_audio->dsp_output_ring_restore(g_snes->apu->dsp, zero);
  }
}

static void blank_ring_end() {
  ApuLockGuard lock;
  if (g_snes && g_snes->apu && g_snes->apu->dsp)
    g_audio->dsp_output_ring_restore(g_snes->apu->dsp, s_blank_ring_saved);
}

u64 RtlNetplaySnapshotToMemory(u8 *buffer, u64 capacity) {
  blank_ring_begin();
  const u64 n = RtlRollbackSaveToMemory(buffer, capacity);
  blank_ring_end();
  return n;
}

u64 RtlNetplaySnapshotHashedBytes(u64 length) {
  return length < EXEC_STATE_RECORD_SIZE ? 0 : length - EXEC_STATE_RECORD_SIZE;
}

bool RtlSaveSnapshotRingBlanked(const char *path) {
  blank_ring_begin();
  const bool ok = RtlSaveSnapshot(path);
  blank_ring_end();
  return ok;
}

// ---- Execution state ----

// The frame-end mark lies at most this far behind the CPU's clock (the
// longest general DMA, eight 64 KiB channels, spans about twelve frames) or
// ahead of it (a frame stopped part-way).
constexpr i64 kFrameEndEarliest = -32 * (i64)RTL_OPEN_FRAME_MAX_LENGTH;
constexpr i64 kFrameEndLatest = RTL_OPEN_FRAME_MAX_LENGTH;

template <typename T>
static void rec_put(u8 *rec, size_t off, const T &v) {
  memcpy(rec + off, &v, sizeof(T));
}
template <typename T>
static void rec_get(const u8 *rec, size_t off, T &v) {
  memcpy(&v, rec + off, sizeof(T));
}

// The record's values that go over unchanged, the same for capture and apply.
static void exec_state_values(u8 *record, bool capture) {
  using namespace exec_state;
  state_layout_copy(record, capture, [](auto &&at) {
    at(kPaceEstimate, g_apu_pace_cycles_estimate);
    at(kLastSyncCycles, g_apu_last_sync_cycles);
    at(kLastSyncMaster, g_apu_last_sync_master);
    at(kFrameStartMaster, g_apu_frame_start_master);
    at(kMainCpuEstimate, g_main_cpu_cycles_estimate);
    at(kFrameCounter, snes_frame_counter);
    at(kMemsel, g_memsel);
    at(kHdmaen, g_korvane_last_hdmaen);
    at(kFrameClock, g_apu_frame_clock);
  });
}

void rtl_rb_residue_capture(u8 *record) {
  using namespace exec_state;
  memset(record, 0, EXEC_STATE_RECORD_SIZE);
  memcpy(record, "RBRS", 4);
  rec_put(record, 4, EXEC_STATE_VERSION);
  memcpy(record + kCpu, &g_cpu, CPU_STATE_SNAPSHOT_SIZE);
  if (g_snes && g_snes->apu) g_audio->apu_port_sched_save(g_snes->apu, record + kPortSchedule);
  if (g_snes) rec_put(record, kMasterClock, g_snes->master_clock);
  exec_state_values(record, true);
  record[kFrameTimeValid] = g_apu_frame_time_valid ? 1 : 0;
  interp_bridge_rb_state_save(record + kBridge);
  record[kApuDriving] = g_interp_apu_driving != 0;
  const u64 frame_end = snes_beam_frame_driver_get_frame_end();
  const i64 to_frame_end = (i64)(frame_end - g_cpu.master_cycles);
  if (frame_end != ~0ull && to_frame_end >= kFrameEndEarliest && to_frame_end <= kFrameEndLatest) {
    record[kFrameEndKnown] = 1;
    rec_put(record, kFrameEndOffset, (i32)to_frame_end);
  }
  u64 phase = 0, charged = 0;
  snes_refresh_state_get(&phase, &charged);
  rec_put(record, kRefresh, phase);
  rec_put(record, kRefresh + 8, charged);
  if (g_snes && g_snes->dma) record[kHdmaPendingInit] = dma_hdma_pending_init_get(g_snes->dma);
  if (g_snes && g_snes->ppu) ppu_rb_residue_get(g_snes->ppu, record + kPpuResidue);
  if (snes_beam_frame_driver_stopped()) record[kOpenFrame] |= kCpuStoppedFlag;
  if (const RtlOpenFrame *open = rtl_open_frame()) {
    record[kOpenFrame] |= (u8)(kOpenFrameFlag | (open->short_frame ? kOpenFrameShort : 0));
    rec_put(record, kOpenFramePasses, (u16)open->passes);
    const u64 left = open->end > g_cpu.master_cycles ? open->end - g_cpu.master_cycles : 0;
    rec_put(record, kOpenFrameLength, (u32)std::min<u64>(left, RTL_OPEN_FRAME_MAX_LENGTH));
  }
}

void rtl_rb_residue_apply(const u8 *record) {
  using namespace exec_state;
  // Everything of the CPU record but its work-RAM pointer.
  constexpr size_t ram_at = offsetof(CpuState, ram), after_ram = offsetof(CpuState, cpu_cycles);
  memcpy(&g_cpu, record + kCpu, ram_at);
  memcpy(&g_cpu.cpu_cycles, record + kCpu + after_ram, CPU_STATE_SNAPSHOT_SIZE - after_ram);
  if (g_snes && g_snes->apu) g_audio->apu_port_sched_restore(g_snes->apu, record + kPortSchedule);
  if (g_snes) {
    rec_get(record, kMasterClock, g_snes->master_clock);
    // The beam lags the CPU's clock by less than a frame; a damaged record
    // that puts them further apart would have the beam step through the gap
    // line by line. Such a beam starts at the CPU's clock.
    const u64 gap = g_snes->master_clock > g_cpu.master_cycles
                        ? g_snes->master_clock - g_cpu.master_cycles
                        : g_cpu.master_cycles - g_snes->master_clock;
    if (gap > 2 * (u64)RTL_OPEN_FRAME_MAX_LENGTH) g_snes->master_clock = g_cpu.master_cycles;
  }
  exec_state_values(const_cast<u8 *>(record), false);
  g_apu_frame_time_valid = record[kFrameTimeValid] != 0;
  g_interp_apu_driving = record[kApuDriving] ? 1 : 0;
  // A mark out of range (a damaged record) is unknown: the next frame then
  // starts from the beam as after a reset.
  i32 to_frame_end = 0;
  rec_get(record, kFrameEndOffset, to_frame_end);
  const bool end_known = record[kFrameEndKnown] == 1 && to_frame_end >= kFrameEndEarliest &&
                         to_frame_end <= kFrameEndLatest;
  snes_beam_frame_driver_set_frame_end(end_known ? g_cpu.master_cycles + (i64)to_frame_end : ~0ull);
  u64 phase, charged;
  rec_get(record, kRefresh, phase);
  rec_get(record, kRefresh + 8, charged);
  snes_refresh_state_set(phase, charged);
  interp_bridge_rb_state_load(record + kBridge);
  if (g_snes && g_snes->dma) dma_hdma_pending_init_set(g_snes->dma, record[kHdmaPendingInit]);
  if (g_snes && g_snes->ppu) ppu_rb_residue_set(g_snes->ppu, record + kPpuResidue);
  // The DSP-1 was brought up to the CPU's clock when the snapshot was taken.
  if (g_snes && g_snes->cart && g_snes->cart->dsp1)
    dsp1_anchor(g_snes->cart->dsp1, g_cpu.master_cycles);
  const bool driver_valid = rtl_exec_state_open_frame_valid(record);
  snes_beam_frame_driver_set_stopped(driver_valid && (record[kOpenFrame] & kCpuStoppedFlag));
  if (driver_valid && (record[kOpenFrame] & kOpenFrameFlag)) {
    u16 passes;
    u32 left;
    rec_get(record, kOpenFramePasses, passes);
    rec_get(record, kOpenFrameLength, left);
    rtl_frame_open(
        {g_cpu.master_cycles + left, passes, (record[kOpenFrame] & kOpenFrameShort) != 0});
  } else {
    rtl_frame_close();
  }
}

bool rtl_exec_state_open_frame_valid(const u8 *record) {
  using namespace exec_state;
  const u8 flags = record[kOpenFrame];
  if (flags > (kOpenFrameFlag | kOpenFrameShort | kCpuStoppedFlag)) return false;
  u16 passes;
  u32 left;
  rec_get(record, kOpenFramePasses, passes);
  rec_get(record, kOpenFrameLength, left);
  if (!(flags & kOpenFrameFlag)) return !(flags & kOpenFrameShort) && passes == 0 && left == 0;
  return passes <= 1024 && left > 0 && left <= RTL_OPEN_FRAME_MAX_LENGTH;
}

u64 rtl_exec_state_block_size() {
  return EXEC_STATE_BLOCK_SIZE + (cart_has_cx4() ? EXEC_STATE_CX4_CLOCK_SIZE : 0);
}

void RtlSaveExecutionState(StateStream *s) {
  if (!s) return;
  u32 length = EXEC_STATE_RECORD_SIZE;
  state_sli(s, length);
  // The work-RAM pointer in the CPU record means nothing in another process.
  if (u8 *in_place = state_stream_reserve(s, EXEC_STATE_RECORD_SIZE)) {
    rtl_rb_residue_capture(in_place);
    memset(in_place + exec_state::kCpuRam, 0, 8);
  } else {
    static u8 record[EXEC_STATE_RECORD_SIZE];
    rtl_rb_residue_capture(record);
    memset(record + exec_state::kCpuRam, 0, 8);
    s->transfer(s, record, sizeof record);
  }
  if (cart_has_cx4()) cx4_saveload_clock(g_snes->cart->cx4, s);
}

u64 RtlValidateExecutionState(const u8 *bytes, u64 length) {
  const u64 expected = rtl_exec_state_block_size();
  if (!bytes || length < expected) return 0;
  if (get_le32(bytes) != EXEC_STATE_RECORD_SIZE) return 0;
  const u8 *rec = bytes + 4;
  if (memcmp(rec, "RBRS", 4) != 0 || get_le32(rec + 4) != EXEC_STATE_VERSION) return 0;
  if (memcmp(rec + exec_state::kBridge, "SRBI", 4) != 0) return 0;
  if (!rtl_exec_state_open_frame_valid(rec)) return 0;
  return expected;
}

bool RtlLoadExecutionState(StateStream *s) {
  s_loaded_execution_valid = false;
  if (!s) return false;
  u32 length = 0;
  state_sli(s, length);
  if (s->failed || (length != EXEC_STATE_RECORD_SIZE && length != EXEC_STATE_RECORD_V6_SIZE))
    return false;
  memset(s_loaded_execution, 0, sizeof s_loaded_execution);
  s->transfer(s, s_loaded_execution, length);
  if (cart_has_cx4()) cx4_saveload_clock(g_snes->cart->cx4, s);
  if (s->failed) return false;
  s_loaded_execution_keeps_clock = length == EXEC_STATE_RECORD_V6_SIZE;
  const u32 want = s_loaded_execution_keeps_clock ? 6 : EXEC_STATE_VERSION;
  s_loaded_execution_valid = memcmp(s_loaded_execution, "RBRS", 4) == 0 &&
                             get_le32(s_loaded_execution + 4) == want &&
                             rtl_exec_state_open_frame_valid(s_loaded_execution);
  return s_loaded_execution_valid;
}

bool rtl_loaded_execution_state_opens_frame() {
  return s_loaded_execution_valid &&
         (s_loaded_execution[exec_state::kOpenFrame] & exec_state::kOpenFrameFlag);
}

void RtlApplyExecutionState() {
  if (!s_loaded_execution_valid) return;
  if (s_loaded_execution_keeps_clock)
    memcpy(s_loaded_execution + exec_state::kFrameClock, g_apu_frame_clock,
           sizeof(g_apu_frame_clock));
  rtl_rb_residue_apply(s_loaded_execution);
  s_loaded_execution_valid = false;
}
