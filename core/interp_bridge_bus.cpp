// The interpreter's bus for the main CPU: every access goes to the
// compiled-code bus, with timing, progress epochs and the APU debt around it.
#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "base/host_services.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_internal.h"
#include "core/snes.h"

// Serves the byte and word accesses of an interpreted CPU. A byte read tries a cached ROM page
// first, then work RAM, and leaves the rest to a general path that catches the beam up and pays
// the APU debt ahead of a sound port. Accesses add to shared cycle counters while timing is on,
// and move epochs that let a caller see whether a loop read or wrote anything that matters. Cached
// ROM pages depend on rom_pages_validate having run for the current cartridge. Word accesses
// either happen whole or are refused untouched.
u64 g_interp_bridge_write_epoch;

namespace bridge {

i32 bus_timing_active;
u32 bus_cycles;
// Master clocks of the accesses counted so far; interp_bridge_bus_master adds them to
// master_cycles, which does not include them yet.
u64 bus_master;
// Moves on general-path reads of anything but ROM bytes, and on word reads, while
// volatile_tracking is set. Work RAM reads leave it alone.
u64 volatile_read_epoch;
u64 continuous_read_epoch;
// Counts continuous reads made while idle_poll_now is false.
u64 idle_live_epoch;
u64 dynamic_progress_epoch;
bool volatile_tracking;
bool idle_poll_now;
u64 unpolled_volatile_epoch;
u64 nonport_volatile_epoch;
PolledPortRead polled_port_reads[POLLED_PORT_READS_MAX];
// Keeps counting past POLLED_PORT_READS_MAX, so a larger value means that reads were left out of
// the array.
u32 polled_port_read_count;
DynamicValue dynamic_values[64];
// Master clocks the APU still has to be brought forward by; bridge_apu_flush pays them and sets
// this to 0.
u64 apu_pending_master;

}  // namespace bridge

using namespace bridge;

namespace {

// For these switches -1 means the environment has not been asked yet; the answer is then kept for
// the process.
int s_noapu = -1;
int s_preanchor = -1;
int s_regwrite_diag = -1;
int s_port_diag = -1;
u32 s_port_diag_writes;
u32 s_port_diag_reads;
// A first read that returns $FFFF equals this start value and is therefore not logged.
u16 s_port_diag_last = 0xFFFF;
i64 s_flush_thresh = -1;

// Unset, empty or starting with '0' is off. The switches below differ: there the variable's mere
// presence turns them on, even with the value 0.
bool env_on_not_zero(const char *name) {
  const char *v = getenv(name);
  return v && *v && *v != '0';
}

inline bool noapu() {
  if (s_noapu < 0) s_noapu = getenv("KORVANE_INTERP_NOAPU") ? 1 : 0;
  return s_noapu != 0;
}

inline bool port_diag() {
  if (s_port_diag < 0) s_port_diag = getenv("KORVANE_APU_PORT_DIAG") ? 1 : 0;
  return s_port_diag != 0;
}

// Bit 6 rules out banks $40-$7F and $C0-$FF. The four ports repeat through $217F, so $2144 is one
// as well.
inline bool is_apu_port(u8 bank, u16 off) {
  return !(bank & 0x40) && off >= 0x2140 && off <= 0x217F;
}

// One line per write to the sound ports under KORVANE_APU_PORT_DIAG, up to a
// bound that keeps a long run's log readable; `digits` is 2 for a byte, 4 for
// a word.
void note_port_write(const CpuState *cpu, const char *op, u16 off, unsigned value, int digits) {
  if (!port_diag() || s_port_diag_writes >= 131072) return;
  s_port_diag_writes++;
  fprintf(stderr, "[apu_port] %s $%04X=%0*X master=%llu\n", op, off, digits, value,
          (unsigned long long)cpu->master_cycles);
}

inline bool is_sdd1() {
  return g_snes && g_snes->cart && g_snes->cart->type == 8;
}

// The Cx4 and DSP-1 answer in $6000-$7FFF of the low banks: their status and
// data change while the CPU only reads them.
inline bool is_polled_coprocessor_window(u8 bank, u16 off) {
  if (off < 0x6000 || off >= 0x8000 || (bank & 0x40)) return false;
  const Cart *c = g_snes ? g_snes->cart : nullptr;
  // The Cx4 is accepted in banks $00-$3F and $80-$BF, the DSP-1 just where bit 5 is clear, $00-$1F
  // and $80-$9F.
  return c && (c->cx4 || (c->dsp1 && !(bank & 0x20)));
}

// Whether a read at bank:off reads a ROM byte of the cartridge.
bool is_rom_byte(u8 bank, u16 off) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return false;
  // These banks are reported as no ROM on type 8, so reads there count as volatile;
  // bridge_continuous_read likewise calls them continuous.
  if (cart->type == 8 && bank >= 0xC0) return false;
  return cart_getRomPtr(cart, bank, off) != nullptr;
}

inline void note_dynamic(u32 addr, u8 value) {
  // Direct-mapped by folding the address: $7E0010 gives ($10 ^ $00 ^ $7E) & 63 = 46, and so does
  // $7E0050. Two such addresses read in turn evict each other and count as progress each time, so
  // a clash can hide an idle loop but not invent one.
  DynamicValue &slot = dynamic_values[(addr ^ (addr >> 8) ^ (addr >> 16)) & 63];
  if (slot.valid && slot.addr == addr && slot.value == value) return;
  dynamic_progress_epoch++;
  slot.addr = addr;
  slot.value = value;
  slot.valid = 1;
}

void locked_apu_sync() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

}  // namespace

// A tag holds the page number plus 1, so tag 0 matches no page.
RomPage bridge::rom_pages[ROM_PAGE_SLOTS];
const u8 *bridge::rom_pages_owner;
// Goes up whenever the cache is emptied, which lets a holder of an earlier page pointer notice
// that it is stale.
u32 bridge::rom_pages_generation;

namespace {
// What the cached mapping depends on.
struct RomPagesKey {
  const Cart *cart;
  const u8 *rom;
  u32 rom_size;
  u8 type;
  const u8 *sram;
  u32 sram_size;
  bool operator==(const RomPagesKey &) const = default;
};
// Starts out zeroed, the same as the key for no cartridge, so validating without one changes
// nothing.
RomPagesKey s_rom_pages_key;

RomPagesKey current_rom_key() {
  Cart *c = g_snes ? g_snes->cart : nullptr;
  if (!c) return RomPagesKey{};
  return RomPagesKey{c, c->rom, c->rom_size, c->type, g_sram, g_sram_size};
}
}  // namespace

void bridge::rom_pages_validate() {
  RomPagesKey key = current_rom_key();
  if (key == s_rom_pages_key) return;
  s_rom_pages_key = key;
  for (RomPage &p : rom_pages) p = RomPage{};
  rom_pages_generation++;
  // Other cartridge types get no owner, and rom_page_fill then returns null for them.
  bool plain = key.cart && (key.type == 1 || key.type == 2) && key.rom;
  rom_pages_owner = plain ? key.rom : nullptr;
}

const u8 *bridge::rom_page_fill(u32 addr) {
  if (!rom_pages_owner) return nullptr;
  Cart *cart = g_snes->cart;
  u32 page = (addr >> 8) & 0xFFFF;
  RomPage &e = rom_pages[page & (ROM_PAGE_SLOTS - 1)];
  // The tag is set even if the page turns out not to be cacheable, so a matching tag alone proves
  // nothing: readers must test base too.
  e.tag = page + 1;
  e.base = nullptr;
  u8 bank = (u8)(page >> 8);
  u16 off = (u16)(page << 8);
  // Banks $40-$7D and $C0-$FF are candidates as a whole, the low banks from $8000 up. $7E and $7F
  // are work RAM.
  bool rom_region = (bank & 0x40) ? (bank < 0x7E || bank >= 0x80) : off >= 0x8000;
  if (rom_region && cpu_sram_offset(bank, off) == CPU_SRAM_NONE) {
    const u8 *first = cart_getRomPtr(cart, bank, off);
    const u8 *last = cart_getRomPtr(cart, bank, (u16)(off | 0xFF));
    // Checking both ends makes sure the 256 bytes lie in one piece, since readers index base with
    // the low address byte.
    if (first && last == first + 0xFF) e.base = first;
    // The region speed depends on g_memsel, so it is worked out for both settings and the real one
    // put back. A later change of g_memsel then picks the other entry without refilling the page.
    u8 saved_memsel = g_memsel;
    g_memsel = 0;
    e.speed[0] = (u8)cpu_region_speed(page << 8);
    g_memsel = 1;
    e.speed[1] = (u8)cpu_region_speed(page << 8);
    g_memsel = saved_memsel;
  }
  return e.base ? e.base + (addr & 0xFF) : nullptr;
}

bool bridge::beam_deferred;
u64 bridge::stretch_limit;

// Ends a deferral: clears the flag and its limit, then brings the machine up to master_cycles.
void bridge::beam_catch_up_slow(CpuState *cpu) {
  beam_deferred = false;
  stretch_limit = 0;
  if (g_snes) snes_sync_master_clock(g_snes, cpu->master_cycles);
}

bool bridge::cart_has_coprocessor() {
  Cart *c = g_snes ? g_snes->cart : nullptr;
  return c && (c->superfx || c->cx4 || c->dsp1 || c->sa1 || c->sdd1);
}

// Tells whether a read can return something new from one poll to the next: work RAM, PPU results
// and sound ports, coprocessor windows, the joypad ports and $4212. $4210, $4211 and the $4218 pad
// results are not among them.
bool bridge_continuous_read(u32 addr) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  if (bank == 0x7E || bank == 0x7F) return true;
  if (!(bank & 0x40)) {
    if (off < 0x2000) return true;
    if (off >= 0x2134 && off <= 0x217F) return true;
    if (off >= 0x3000 && off <= 0x32FF) return true;
    if (is_polled_coprocessor_window(bank, off)) return true;
    return off == 0x4016 || off == 0x4017 || off == 0x4212;
  }
  // Reached for banks with bit 6 set other than $7E and $7F.
  return is_sdd1();
}

namespace {

// Everything but a ROM byte whose page is cached and work RAM.
[[gnu::noinline]] u8 bus_read_general(CpuState *cpu, u32 addr) {
  // ROM of a plain board: neither volatile nor continuous, no port.
  if (const RomPage *e = rom_page_entry(addr)) {
    if (bus_timing_active) {
      bus_cycles++;
      bus_master += e->speed[g_memsel ? 1 : 0];
    }
    g_snes->cart->last_cpu_bus_addr = addr & 0xFFFFFF;
    return cpu->open_bus = e->base[addr & 0xFF];
  }
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  if (bus_timing_active) {
    bus_cycles++;
    bus_master += cpu_region_speed(addr);
  }
  // Has to come before the read, so that a register shows the machine's state at this point in
  // time.
  beam_catch_up(cpu);
  const bool port = is_apu_port(bank, off);
  bool polled_port = false;
  if (volatile_tracking && !is_rom_byte(bank, off)) {
    volatile_read_epoch++;
    // A port read during an idle poll is recorded below instead of counted as unpolled. So polling
    // $2140 moves just the volatile epoch, while reading $4212 moves all three.
    polled_port = port && idle_poll_now;
    if (!polled_port) unpolled_volatile_epoch++;
    if (!port) nonport_volatile_epoch++;
  }
  bool continuous = bridge_continuous_read(addr);
  if (continuous) {
    continuous_read_epoch++;
    if (!idle_poll_now) idle_live_epoch++;
  }
  // The APU must first run through its debt, or the port would show an answer from too early.
  if (port) bridge_apu_flush(cpu);
  u8 v = cpu_read8(cpu, bank, off);
  if (continuous) note_dynamic(addr, v);
  if (polled_port) {
    if (polled_port_read_count < POLLED_PORT_READS_MAX)
      polled_port_reads[polled_port_read_count] = {addr & 0xFFFFFF, v, bus_cycles, bus_master};
    polled_port_read_count++;
  }
  return v;
}

}  // namespace

// The two common cases stay small here; the rest is out of line.
u8 bridge_bus_read(void *user, u32 addr) {
  CpuState *cpu = static_cast<CpuState *>(user);
  // ROM of a plain board whose page is cached.
  const u32 page = (addr >> 8) & 0xFFFF;
  const RomPage &e = rom_pages[page & (ROM_PAGE_SLOTS - 1)];
  // A filled page stands for a cartridge that was present at validation, which is why g_snes and
  // cart are used below without a test.
  if (e.tag == page + 1 && e.base) {
    if (bus_timing_active) {
      bus_cycles++;
      bus_master += e.speed[g_memsel ? 1 : 0];
    }
    g_snes->cart->last_cpu_bus_addr = addr & 0xFFFFFF;
    return cpu->open_bus = e.base[addr & 0xFF];
  }
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  // Work RAM (its banks and the low mirror): 8 master clocks, continuous,
  // no beam, no port; the read is what cpu_read8 does there.
  if ((!(bank & 0x40) && off < 0x2000) || (bank & 0xFE) == 0x7E) {
    if (bus_timing_active) {
      bus_cycles++;
      bus_master += 8;
    }
    // The volatile epochs stay put here.
    continuous_read_epoch++;
    if (!idle_poll_now) idle_live_epoch++;
    if (g_snes && g_snes->cart) g_snes->cart->last_cpu_bus_addr = (u32)bank << 16 | off;
    // The low mirror and bank $7E share the first 64 KB; $7F0010 becomes index $10010.
    u8 v = cpu->ram[bank == 0x7F ? 0x10000u + off : off];
    cpu->open_bus = v;
    note_dynamic(addr, v);
    return v;
  }
  return bus_read_general(cpu, addr);
}

void bridge_bus_write(void *user, u32 addr, u8 value) {
  CpuState *cpu = static_cast<CpuState *>(user);
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  bool regdiag = false;
  if (off >= 0x2100 && off <= 0x43FF) {
    if (s_regwrite_diag < 0) s_regwrite_diag = getenv("KORVANE_REGWRITE_DIAG") ? 1 : 0;
    regdiag = s_regwrite_diag != 0;
    if (regdiag) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", off, value);
  }
  if (bus_timing_active) {
    bus_cycles++;
    bus_master += cpu_region_speed(addr);
  }
  // Counts the write even if it stores the value already there.
  g_interp_bridge_write_epoch++;
  // Work RAM and its low mirror do not depend on the beam; anything else needs it in place before
  // the write lands.
  if (bank != 0x7E && bank != 0x7F && ((bank & 0x40) || off >= 0x2000)) beam_catch_up(cpu);
  if (is_apu_port(bank, off)) {
    note_port_write(cpu, "write", off, value, 2);
    // Pays the debt first so the APU runs up to this moment with the old port value; the sync
    // after the write lets it go on with the new one.
    bridge_apu_flush(cpu);
    cpu_write8(cpu, bank, off, value);
    locked_apu_sync();
  } else {
    cpu_write8(cpu, bank, off, value);
  }
  if (regdiag) fprintf(stderr, "[regwrite]    $%04X done\n", off);
}

// Limits word accesses to $2000-$5FFF of the low banks. A refusal happens before any state
// changes, so the caller can still make two byte accesses.
static inline bool word_access_allowed(u32 lo, u32 hi) {
  if (hi != lo + 1) return false;
  u16 off = (u16)lo;
  u8 bank = (u8)(lo >> 16);
  return off >= 0x2000 && off <= 0x5FFE && !(bank & 0x40);
}

// A word access takes its place on the beam first and counts both bytes'
// bus time.
static inline void begin_word_access(CpuState *cpu, u32 lo, u32 hi) {
  beam_catch_up(cpu);
  if (bus_timing_active) {
    bus_cycles += 2;
    bus_master += cpu_region_speed(lo) + cpu_region_speed(hi);
  }
}

static inline bool word_touches_apu_port(u8 bank, u16 off) {
  // A word at $213F counts too, because its high byte is $2140.
  return is_apu_port(bank, off) || is_apu_port(bank, (u16)(off + 1));
}

bool bridge_bus_read_word(void *user, u32 lo, u32 hi, u16 *out) {
  if (!word_access_allowed(lo, hi)) return false;
  CpuState *cpu = static_cast<CpuState *>(user);
  begin_word_access(cpu, lo, hi);
  u8 bank = (u8)(lo >> 16);
  u16 off = (u16)lo;
  if (volatile_tracking) {
    // Word reads are never replayed.
    volatile_read_epoch++;
    unpolled_volatile_epoch++;
    nonport_volatile_epoch++;
  }
  // One continuous byte is enough to treat the whole word as continuous.
  bool c_lo = bridge_continuous_read(lo), c_hi = bridge_continuous_read(hi);
  if (c_lo || c_hi) {
    continuous_read_epoch++;
    if (!idle_poll_now) idle_live_epoch++;
  }
  bool port = word_touches_apu_port(bank, off);
  if (port) bridge_apu_flush(cpu);
  u16 v = cpu_read16(cpu, bank, off);
  if (off == 0x2140 && port_diag() && v != s_port_diag_last && s_port_diag_reads < 256) {
    s_port_diag_reads++;
    s_port_diag_last = v;
    fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
            (unsigned long long)cpu->master_cycles, (unsigned long long)apu_pending_master);
  }
  if (c_lo || c_hi) {
    note_dynamic(lo, (u8)v);
    note_dynamic(hi, (u8)(v >> 8));
  }
  *out = v;
  return true;
}

bool bridge_bus_write_word(void *user, u32 lo, u32 hi, u16 value, bool high_first) {
  if (high_first || !word_access_allowed(lo, hi)) return false;
  CpuState *cpu = static_cast<CpuState *>(user);
  begin_word_access(cpu, lo, hi);
  u8 bank = (u8)(lo >> 16);
  u16 off = (u16)lo;
  // One step for the word, not one per byte.
  g_interp_bridge_write_epoch++;
  if (word_touches_apu_port(bank, off)) {
    note_port_write(cpu, "writew", off, value, 4);
    bridge_apu_flush(cpu);
    cpu_write16(cpu, bank, off, value);
    locked_apu_sync();
  } else {
    cpu_write16(cpu, bank, off, value);
  }
  return true;
}

u64 interp_bridge_bus_master(CpuState *cpu) {
  return cpu->master_cycles + (bus_timing_active ? bus_master : 0);
}

// Gives the time at which the access just counted began. With master_cycles 1000, bus_master 14
// and a region speed of 6 the result is 1008.
u64 interp_bridge_bus_sample_master(CpuState *cpu, u32 addr) {
  if (!bus_timing_active) return cpu->master_cycles;
  u64 speed = cpu_region_speed(addr & 0xFFFFFF);
  // Without this the unsigned subtraction could take the result below master_cycles.
  if (bus_master < speed) return cpu->master_cycles;
  return cpu->master_cycles + bus_master - speed;
}

void bridge_apu_flush(CpuState *cpu) {
  if (noapu()) {
    // With the APU switched off the debt is dropped, not saved up.
    apu_pending_master = 0;
    return;
  }
  u64 debt = apu_pending_master;
  if (debt == 0) return;
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // On this route the APU is synced to the absolute master clock and the debt figure is not used;
  // on the other one the debt is converted into catch-up cycles and run.
  bool route_a = false;
  if (rtl_apu_frame_timeline_active()) {
    if (cart && cart->type == 7 && cart->sa1) {
      route_a = true;
    } else if (rtl_apu_extended_frame_timing() && apu) {
      if (s_preanchor < 0) s_preanchor = env_on_not_zero("KORVANE_APU_ABSOLUTE_PREANCHOR") ? 1 : 0;
      route_a = apu->anchorValid || s_preanchor;
    }
  }
  RtlApuLock();
  if (route_a) {
    g_apu_last_sync_master = cpu->master_cycles;
    rtl_sync_apu_to_cpu_locked();
  } else if (g_snes) {
    g_snes->apu_catchup_cycles += rtl_apu_catchup_of_master(debt);
    g_apu_last_sync_master = cpu->master_cycles;
    snes_catchupApu(g_snes);
    rtl_sync_apu_to_cpu_locked();
  }
  RtlApuUnlock();
  apu_pending_master = 0;
}

void bridge::apu_flush_counted(CpuState *cpu) {
  const u64 debt = apu_pending_master;
  if (debt == 0) return;
  // Tries to have the debt merely counted; when that is declined, it is paid in full by
  // bridge_apu_flush.
  if (!noapu() && rtl_apu_count_catchup(cpu->master_cycles, debt)) {
    apu_pending_master = 0;
    return;
  }
  bridge_apu_flush(cpu);
}

u64 bridge::apu_flush_threshold() {
  if (s_flush_thresh < 0) {
    const char *v = getenv("KORVANE_LLE_APU_FLUSH_THRESH");
    // Base 0 accepts hexadecimal, so 0x400 equals the default of 1024. Negative values become 0,
    // and with 0 handle_call flushes before each bounce.
    long long t = v ? strtoll(v, nullptr, 0) : 1024;
    if (!v || !*v) t = 1024;
    s_flush_thresh = t < 0 ? 0 : t;
  }
  return (u64)s_flush_thresh;
}

// Epochs restart at 0, so values saved before this call must not be compared with later ones.
void interp_bridge_reset_dynamic_cache() {
  for (DynamicValue &d : dynamic_values) d = DynamicValue{};
  volatile_read_epoch = 0;
  unpolled_volatile_epoch = 0;
  nonport_volatile_epoch = 0;
  dynamic_progress_epoch = 0;
  idle_live_epoch = 0;
  continuous_read_epoch = 0;
  g_interp_bridge_write_epoch = 0;
}
