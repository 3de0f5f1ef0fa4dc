/*
 * Gives the running CPU its view of the bus. The paced calls add the access time to master_cycles
 * and then make the plain access, which routes bank and offset to work RAM, I/O registers, a
 * coprocessor window, cartridge RAM or ROM, in that order. Plain accesses tell the cartridge the
 * address, leave the last byte moved in open_bus, and count I/O touches for the cycle estimates.
 * Stores also feed two optional text logs, whose settings come from environment variables and hold
 * until the switches are reloaded.
 */
#include "core/cpu_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "core/vezodo_stack.h"
#include "core/machine_switches.h"

CpuState g_cpu;
u8 g_ram[WRAM_SIZE];

u64 g_main_cpu_cycles_estimate = 0;
// Grows with each counted touch of $2140-$217F; rtl_accumulate_apu_catchup turns the growth since
// the last sync into owed APU cycles.
u64 g_apu_pace_cycles_estimate = 0;
u8 g_memsel = 0;
// Borrowed from the cartridge at the end of SnesInit; null or a zero size makes cpu_sram_offset
// report no RAM.
u8 *g_sram = nullptr;
u32 g_sram_size = 0;

static CpuStageWindowStoreHook s_stage_window_hook = nullptr;

void cpu_state_init(CpuState *s, u8 *wram) {
  memset(s, 0, sizeof(*s));
  s->S = 0x01FF;
  // 0x34 is M, X and I (0x20 + 0x10 + 0x04); the separate flag fields set below must say the same.
  s->P = 0x34;
  s->m_flag = 1;
  s->x_flag = 1;
  s->emulation = 1;
  s->flag_i = 1;
  // Set after the memset, which would clear it. The state does not own this memory.
  s->ram = wram;
}

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook) {
  s_stage_window_hook = hook;
}

void cpu_dbg_funcname(const char *) {}

// ---------------------------------------------------------------------------
// Access time.

u32 cpu_region_speed(u32 addr24) {
  const u8 bank = u8(addr24 >> 16);
  const u16 offset = u16(addr24);
  // Whole-bank ranges go first, because the offset tests below hold only for banks $00-$3F and
  // $80-$BF.
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  // $4000-$41FF is the slowest range, at 12 clocks for a byte.
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  if (offset < 0x8000) return 8;
  // With g_memsel set, $80:8000 costs 6 clocks while $00:8000 still costs 8: the fast rate needs
  // bank bit 7 too.
  return (bank & 0x80) && g_memsel ? 6 : 8;
}

// ---------------------------------------------------------------------------
// Cartridge RAM mapping.

static inline Cart *current_cart() {
  return g_snes ? g_snes->cart : nullptr;
}

u32 cpu_sram_offset(u8 bank, u16 offset) {
  if (!g_sram || !g_sram_size) return CPU_SRAM_NONE;
  const Cart *cart = current_cart();
  if (!cart) return CPU_SRAM_NONE;
  // The mask mirrors a small RAM through its window, which holds only for a power-of-two size.
  const u32 mask = g_sram_size - 1;
  switch (cart->type) {
    case CART_LOROM: {
      // Banks $70-$7D and $F0-$FF, the same window the cartridge decodes, so
      // compiled code, the interpreter and DMA see one mapping.
      const bool bank_ok = (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0;
      if (!bank_ok || offset >= 0x8000) return CPU_SRAM_NONE;
      // Only the low four bank bits count, so $70 and $F0 meet the same bytes. $71:0010 gives
      // 0x8010, and with 8 KB of RAM the mask brings that to 0x0010.
      return ((u32(bank & 0x0F) * 0x8000) + offset) & mask;
    }
    case CART_HIROM:
      if ((bank & 0x40) || offset < 0x6000 || offset >= 0x8000) return CPU_SRAM_NONE;
      // Each bank adds 8 KB: $21:6004 gives 0x42000 + 4, which is offset 4 on an 8 KB RAM.
      return ((u32(bank & 0x3F) * 0x2000) + (offset & 0x1FFF)) & mask;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if ((bank & 0x60) != 0x20 || offset < 0x6000 || offset >= 0x8000) return CPU_SRAM_NONE;
      // The bank plays no part here, so $20-$3F and $A0-$BF all show the same 8 KB.
      return (offset & 0x1FFF) & mask;
    default:
      return CPU_SRAM_NONE;
  }
}

// Bank $F0 of a LoROM board is read-only cartridge RAM.
static inline bool sram_write_allowed(u8 bank) {
  const Cart *cart = current_cart();
  return !(cart && cart->type == CART_LOROM && bank == 0xF0);
}

// ---------------------------------------------------------------------------
// Write logs.

struct WlogScope {
  bool init = false;
  FILE *file = nullptr;
  // Limits the calls that reach the log, not the calls entered: one that stores nothing is not
  // counted.
  int max_calls = 3;
  int written = 0;
  bool open = false;
  bool wrote = false;
  int number = 0;
  char name[80] = {};
  // Registers as they stood on entry, kept because the CALL line is printed only at the first
  // store.
  u16 a, x, y;
  u8 m, xf, db, pb;
};
static WlogScope s_scope;

static void wlog_scope_init() {
  if (s_scope.init) return;
  // Set before the open is tried, so a missing variable or a failed open is not tried again until
  // cpu_state_switches_reload.
  s_scope.init = true;
  const char *path = getenv("KORVANE_WLOG");
  if (path && *path) s_scope.file = fopen(path, "w");
  const char *max = getenv("KORVANE_WLOG_MAXCALLS");
  if (max && *max) s_scope.max_calls = atoi(max);
}

bool wlog_scope_available() {
  wlog_scope_init();
  // The same conditions under which wlog_scope_enter opens a scope, so a caller can ask first.
  return s_scope.file && !s_scope.open && s_scope.written < s_scope.max_calls;
}

void wlog_scope_enter(const char *name) {
  wlog_scope_init();
  // Scopes do not nest: an enter while one is open is ignored, and the next exit closes the open
  // one.
  if (!s_scope.file || s_scope.open || s_scope.written >= s_scope.max_calls) return;
  s_scope.open = true;
  s_scope.wrote = false;
  s_scope.number = s_scope.written;
  snprintf(s_scope.name, sizeof(s_scope.name), "%s", name ? name : "?");
  s_scope.a = g_cpu.A;
  s_scope.x = g_cpu.X;
  s_scope.y = g_cpu.Y;
  s_scope.m = g_cpu.m_flag;
  s_scope.xf = g_cpu.x_flag;
  s_scope.db = g_cpu.DB;
  s_scope.pb = g_cpu.PB;
}

void wlog_scope_exit() {
  if (!s_scope.open) return;
  s_scope.open = false;
  // A call without stores leaves no trace in the file and its number goes to the next one, so
  // logged calls are numbered without gaps.
  if (!s_scope.wrote) return;
  fprintf(s_scope.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope.number,
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.m_flag, g_cpu.x_flag, g_cpu.DB);
  fflush(s_scope.file);
  s_scope.written++;
}

static void wlog_scope_note(u8 bank, u16 offset, u32 value, int width) {
  if (!s_scope.open) return;
  if (!s_scope.wrote) {
    s_scope.wrote = true;
    fprintf(s_scope.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
            s_scope.number, s_scope.name, s_scope.a, s_scope.x, s_scope.y, s_scope.m, s_scope.xf,
            s_scope.db, s_scope.pb);
  }
  // Two hex digits per byte: a word store of 0x12 prints as 0012 w2.
  fprintf(s_scope.file, "%02X:%04X=%0*X w%d\n", bank, offset, width * 2, value, width);
}

struct AddrWatch {
  bool init = false;
  FILE *file = nullptr;
  // Bounds on the 16-bit bus offset, both inclusive and applied in every bank, whereas halt_offset
  // below is an offset into the 128 KB of work RAM.
  u32 lo = 0, hi = 0;
  u64 cap = 2000000;
  u64 lines = 0;
  bool state = false;
  bool halt = false;
  u32 halt_offset = 0;
  u32 halt_min = 0;
};
static AddrWatch s_watch;

static void addr_watch_init() {
  if (s_watch.init) return;
  s_watch.init = true;
  const char *spec = getenv("KORVANE_WLOG_ADDR");
  if (!spec) return;
  unsigned lo = 0, hi = 0;
  // Stays 0 when the second colon is missing: %n is reached only after that colon matches, and it
  // does not add to the count sscanf returns.
  int used = 0;
  // The file's name is the rest of the line, taken whole.
  if (sscanf(spec, "%x:%x:%n", &lo, &hi, &used) != 2 || used == 0) return;
  // For "1E00:1EFF:log.txt" the bounds are 0x1E00 and 0x1EFF, used is 10 and the path is
  // "log.txt".
  const std::string path(spec + used, strcspn(spec + used, "\n"));
  if (path.empty()) return;
  s_watch.file = fopen(path.c_str(), "w");
  if (!s_watch.file) return;
  // Unbuffered, so the lines printed so far are in the file even if the process dies without
  // closing it.
  setvbuf(s_watch.file, nullptr, _IONBF, 0);
  s_watch.lo = lo;
  s_watch.hi = hi;
  const char *cap = getenv("KORVANE_WLOG_ADDR_CAP");
  // Base 0 takes decimal or a 0x prefix, unlike the bounds, which are read as hex either way.
  if (cap && *cap) s_watch.cap = strtoull(cap, nullptr, 0);
  s_watch.state = getenv("KORVANE_WLOG_STATE") != nullptr;
  // Reached only when the log file is open, so the halt needs KORVANE_WLOG_ADDR as well.
  const char *halt = getenv("KORVANE_WLOG_ADDR_HALT");
  unsigned hoff = 0, hmin = 0;
  if (halt && sscanf(halt, "%x:%x", &hoff, &hmin) == 2) {
    s_watch.halt = true;
    s_watch.halt_offset = hoff;
    s_watch.halt_min = hmin;
  }
}

static const char *top_name() {
  const char *n = vezodo_stack_name(0);
  return n ? n : "?";
}

static void addr_watch_state_line() {
  const u16 d = g_cpu.D;
  auto b = [&](u16 off) { return cpu_read8(&g_cpu, 0, u16(d + off)); };
  auto w = [&](u16 off) { return u16(b(off) | b(u16(off + 1)) << 8); };
  // p34 is one 24-bit value: the byte at D+$36 printed ahead of the word at D+$34. The arguments
  // must keep the order of the labels.
  fprintf(s_watch.file,
          " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X "
          "p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X "
          "p54=%04X p56=%02X p57=%02X",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.m_flag, g_cpu.x_flag,
          g_interp_wlog_pc24, b(0x36), w(0x34), w(0x38), w(0x3C), w(0x3E), b(0x42), b(0x46),
          b(0x4A), b(0x4E), b(0x52), b(0x53), w(0x54), b(0x56), b(0x57));
}

static void addr_watch_print(u8 bank, u16 offset, u32 value, int width, const char *tag) {
  // Reaching the cap silences the listing only; the halt check in feed_write_logs goes on.
  if (s_watch.lines >= s_watch.cap) return;
  s_watch.lines++;
  fprintf(s_watch.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, offset,
          width * 2, value, width, top_name(), tag ? " via=" : "", tag ? tag : "");
  if (s_watch.state) addr_watch_state_line();
  fputc('\n', s_watch.file);
}

static void addr_watch_halt_check(u32 wram_offset, u8 value) {
  // Trips on one exact offset, for a byte of at least halt_min. The bus writes log before they
  // store, so at the exit work RAM still holds the old byte.
  if (!s_watch.halt || wram_offset != s_watch.halt_offset || value < s_watch.halt_min) return;
  fprintf(stderr,
          "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting "
          "for post-mortem\n",
          value, static_cast<unsigned long>(wram_offset), snes_frame_counter, top_name(),
          g_interp_wlog_pc24);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  fflush(nullptr);
  exit(42);
}

// Work-RAM offset a bus address lands on, or -1.
static inline i32 wram_offset_of(u8 bank, u16 offset) {
  if (bank == 0x7E) return offset;
  if (bank == 0x7F) return 0x10000 + offset;
  // Banks with bit 6 clear ($00-$3F and $80-$BF) show the first 8 KB of work RAM below $2000.
  if (!(bank & 0x40) && offset < 0x2000) return offset;
  return -1;
}

static inline void feed_write_logs(u8 bank, u16 offset, u32 value, int width) {
  if (s_scope.open) wlog_scope_note(bank, offset, value, width);
  if (!s_watch.init) addr_watch_init();
  if (!s_watch.file) return;
  // A word is matched by the offset of its low byte and listed once.
  if (offset >= s_watch.lo && offset <= s_watch.hi)
    addr_watch_print(bank, offset, value, width, nullptr);
  if (s_watch.halt) {
    const i32 w = wram_offset_of(bank, offset);
    if (w >= 0) {
      addr_watch_halt_check(u32(w), u8(value));
      // Each byte of a word is checked at its own offset: 0x1234 at $7E:0100 tests 0x34 at 0x100
      // and 0x12 at 0x101. The mask wraps the last offset, 0x1FFFF, to 0.
      if (width == 2) addr_watch_halt_check(u32(w + 1) & (WRAM_SIZE - 1), u8(value >> 8));
    }
  }
}

void wlog_addr_note_direct(u32 wram_offset, u8 value, const char *tag) {
  addr_watch_init();
  if (!s_watch.file) return;
  // For stores that reach work RAM without the CPU bus, given as a RAM offset: 0x10020 is listed
  // as 7F:0020. They are not tested against the halt.
  const u16 offset = u16(wram_offset);
  if (offset >= s_watch.lo && offset <= s_watch.hi)
    addr_watch_print(wram_offset >= 0x10000 ? 0x7F : 0x7E, offset, value, 1, tag);
}

// ---------------------------------------------------------------------------
// Bus.

static inline bool is_io(u8 bank, u16 offset) {
  return !(bank & 0x40) && offset >= 0x2000 && offset < 0x6000;
}

static inline void count_io(u16 offset) {
  // A flat estimate per counted access, the same for a byte and for a word made in one go. At the
  // default touch scale, 256 on the APU count becomes 2 * 256 / 7, about 73 APU cycles.
  g_main_cpu_cycles_estimate += 256;
  if (offset >= 0x2140 && offset < 0x2180) g_apu_pace_cycles_estimate += 256;
}

// Whether a coprocessor window answers the address on this board.
static inline bool coproc_window(const Cart *cart, u8 bank, u16 offset) {
  if (!cart) return false;
  switch (cart->type) {
    // These boards take every address that gets this far; callers have already dealt with work RAM
    // and I/O.
    case CART_SUPERFX:
    case CART_SA1:
      return true;
    case CART_CX4:
      return !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      // Banks $00-$1F and $80-$9F only. Cartridge RAM on these boards sits at the same offsets in
      // $20-$3F and $A0-$BF, so the two never overlap.
      return (bank & 0x60) == 0 && offset >= 0x6000 && offset < 0x8000;
    default:
      return false;
  }
}

static inline bool lorom_open_bus_hole(const Cart *cart, u8 bank, u16 offset) {
  return cart && cart->type == CART_LOROM && !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000;
}

static inline u8 rom_read(CpuState *s, u8 bank, u16 offset) {
  const u8 *p = RomPtr(u32(bank) << 16 | offset);
  // An address with no ROM behind it gives back the last byte on the bus.
  return p ? *p : s->open_bus;
}

// Reads what the cartridge side of the bus gives; returns false for the
// LoROM open-bus hole (value left as open bus).
static inline bool cart_side_read(CpuState *s, u8 bank, u16 offset, u8 *out) {
  Cart *cart = current_cart();
  // The window is asked before cartridge RAM and ROM, so a coprocessor board decides itself what
  // its addresses mean.
  if (coproc_window(cart, bank, offset)) {
    *out = cart_read(cart, bank, offset);
    return true;
  }
  const u32 sram = cpu_sram_offset(bank, offset);
  if (sram != CPU_SRAM_NONE) {
    *out = g_sram[sram];
    return true;
  }
  if (lorom_open_bus_hole(cart, bank, offset)) return false;
  *out = rom_read(s, bank, offset);
  return true;
}

u8 cpu_read8(CpuState *s, u8 bank, u16 offset) {
  Cart *cart = current_cart();
  // Comes before the routing, so the cartridge hears of work RAM and I/O addresses as well as its
  // own.
  if (cart) cart_note_cpu_bus(cart, bank, offset);
  if (bank == 0x7E) return s->open_bus = s->ram[offset];
  if (bank == 0x7F) return s->open_bus = s->ram[0x10000 + offset];
  if (!(bank & 0x40)) {
    if (offset < 0x2000) return s->open_bus = s->ram[offset];
    if (offset < 0x6000) {
      // Counted before the register is read, so a catch-up made inside the read already includes
      // this touch.
      count_io(offset);
      // The register read is handed the previous bus byte, and its result then becomes the new
      // one.
      return s->open_bus = ReadRegOpenBus(offset, s->open_bus);
    }
  }
  u8 v;
  if (!cart_side_read(s, bank, offset, &v)) return s->open_bus;
  return s->open_bus = v;
}

// High byte of a ROM word whose low byte is at `p`: the next byte of the
// image, wrapping at its end instead of reading past it.
static inline u8 rom_next_byte(const u8 *p, u8 bank, u16 offset) {
  const Cart *cart = current_cart();
  if (cart && cart->rom && cart->rom_size && p >= cart->rom && p < cart->rom + cart->rom_size) {
    const u32 idx = u32(p - cart->rom);
    // Steps through the image, not the bank: the word at $FFFF takes its high byte from the next
    // image byte, not from offset $0000. In a 512 KB image, index 0x7FFFF wraps to 0; the mask
    // needs a power-of-two size.
    return cart->rom[(idx + 1) & (cart->rom_size - 1)];
  }
  const u8 *q = RomPtr(u32(bank) << 16 | u16(offset + 1));
  return q ? *q : 0;
}

u16 cpu_read16(CpuState *s, u8 bank, u16 offset) {
  // Wraps inside the bank, so a word at $7E:FFFF takes its high byte from $7E:0000 and not from
  // $7F.
  const u16 next = u16(offset + 1);
  if (bank == 0x7E || bank == 0x7F) {
    Cart *cart = current_cart();
    if (cart) cart_note_cpu_bus(cart, bank, offset);
    const u32 base = bank == 0x7F ? 0x10000 : 0;
    const u8 lo = s->ram[base + offset];
    const u8 hi = s->ram[base + next];
    s->open_bus = hi;
    return u16(lo | hi << 8);
  }
  if (!(bank & 0x40)) {
    // Stops one short of $1FFF, whose high byte is register $2000 and not work RAM.
    if (offset < 0x1FFF) {
      Cart *cart = current_cart();
      if (cart) cart_note_cpu_bus(cart, bank, offset);
      const u8 lo = s->ram[offset], hi = s->ram[next];
      s->open_bus = hi;
      return u16(lo | hi << 8);
    }
    if (offset >= 0x2000 && offset < 0x5FFF) {
      Cart *cart = current_cart();
      if (cart) cart_note_cpu_bus(cart, bank, offset);
      count_io(offset);
      // The APU ports are read by a single word call. Other registers take two byte reads, low
      // first, and the high read sees the low byte as its open bus.
      if (offset >= 0x2140 && offset < 0x2180) {
        const u16 w = ReadRegWord(offset);
        s->open_bus = u8(w >> 8);
        return w;
      }
      const u8 lo = ReadRegOpenBus(offset, s->open_bus);
      const u8 hi = ReadRegOpenBus(next, lo);
      s->open_bus = hi;
      return u16(lo | hi << 8);
    }
    if (offset < 0x6000) {
      // $1FFF (work RAM then $2000) and $5FFF (I/O then cartridge): byte by byte.
      const u8 lo = cpu_read8(s, bank, offset);
      const u8 hi = cpu_read8(s, bank, next);
      return u16(lo | hi << 8);
    }
  }
  Cart *cart = current_cart();
  if (cart) cart_note_cpu_bus(cart, bank, offset);
  if (coproc_window(cart, bank, offset)) {
    const u8 lo = cart_read(cart, bank, offset);
    // Set between the two reads, so that a high byte nothing answers reads back as the low byte.
    s->open_bus = lo;
    // The high byte of a word at $7FFF lies at $8000, which can be outside the window, so it is
    // routed afresh.
    const u8 hi = offset == 0x7FFF ? cpu_read8(s, bank, next) : cart_read(cart, bank, next);
    s->open_bus = hi;
    return u16(lo | hi << 8);
  }
  const u32 sram = cpu_sram_offset(bank, offset);
  // Byte by byte, since the two halves can have different owners: on a LoROM board $70:7FFF is
  // cartridge RAM and $70:8000 is not.
  if (sram != CPU_SRAM_NONE || lorom_open_bus_hole(cart, bank, offset)) {
    const u8 lo = cpu_read8(s, bank, offset);
    const u8 hi = cpu_read8(s, bank, next);
    return u16(lo | hi << 8);
  }
  const u8 *p = RomPtr(u32(bank) << 16 | offset);
  // With no ROM here both halves are the last bus byte: 0x42 reads as 0x4242.
  if (!p) return u16(s->open_bus | s->open_bus << 8);
  const u8 lo = *p;
  const u8 hi = rom_next_byte(p, bank, offset);
  s->open_bus = hi;
  return u16(lo | hi << 8);
}

static inline void wram_store_byte(CpuState *s, u32 off, u8 value, bool low_bank) {
  const u8 old = s->ram[off];
  s->ram[off] = value;
  // The hook runs after the store, so it finds the new byte in RAM. Bank $7F never calls it.
  if (low_bank && s_stage_window_hook && off >= 0x1E72 && off <= 0x1E79)
    s_stage_window_hook(off, g_interp_wlog_pc24);
  debug_on_wram_write_byte(off, old, value);
}

static void cart_side_write(CpuState *, u8 bank, u16 offset, u8 value) {
  Cart *cart = current_cart();
  if (coproc_window(cart, bank, offset)) {
    cart_write(cart, bank, offset, value);
    return;
  }
  const u32 sram = cpu_sram_offset(bank, offset);
  // Stores to ROM or to the LoROM hole get no offset and are dropped.
  if (sram != CPU_SRAM_NONE && sram_write_allowed(bank)) g_sram[sram] = value;
}

// The byte store after the bus notice and the write logs.
static inline void store8(CpuState *s, u8 bank, u16 offset, u8 value) {
  if (bank == 0x7E) {
    wram_store_byte(s, offset, value, true);
    return;
  }
  if (bank == 0x7F) {
    wram_store_byte(s, 0x10000 + offset, value, false);
    return;
  }
  if (!(bank & 0x40)) {
    if (offset < 0x2000) {
      wram_store_byte(s, offset, value, true);
      return;
    }
    if (offset < 0x6000) {
      count_io(offset);
      WriteReg(offset, value);
      return;
    }
  }
  cart_side_write(s, bank, offset, value);
}

// A full byte write without the write logs (the word write logs once for both bytes).
static void write8_nolog(CpuState *s, u8 bank, u16 offset, u8 value) {
  Cart *cart = current_cart();
  if (cart) cart_note_cpu_bus(cart, bank, offset);
  s->open_bus = value;
  store8(s, bank, offset, value);
}

void cpu_write8(CpuState *s, u8 bank, u16 offset, u8 value) {
  Cart *cart = current_cart();
  if (cart) cart_note_cpu_bus(cart, bank, offset);
  s->open_bus = value;
  feed_write_logs(bank, offset, value, 1);
  store8(s, bank, offset, value);
}

void cpu_write16(CpuState *s, u8 bank, u16 offset, u16 value) {
  const u16 next = u16(offset + 1);
  const u8 lo = u8(value), hi = u8(value >> 8);
  // Logged here once as a word; the split paths below use write8_nolog so that their halves are
  // not listed again.
  feed_write_logs(bank, offset, value, 2);
  Cart *cart = current_cart();
  if (cart) cart_note_cpu_bus(cart, bank, offset);

  const bool wram_bank = bank == 0x7E || bank == 0x7F;
  const bool low_mirror = !(bank & 0x40) && offset < 0x2000;
  if (wram_bank || low_mirror) {
    // The two places where the next byte is not the next RAM cell: $FFFF wraps to the start of its
    // bank, and $1FFF in a mirror bank is followed by register $2000.
    if (offset == 0xFFFF || (low_mirror && offset == 0x1FFF)) {
      write8_nolog(s, bank, offset, lo);
      write8_nolog(s, bank, next, hi);
      return;
    }
    const u32 base = bank == 0x7F ? 0x10000 : 0;
    // Read before either byte is stored, as the debug call below takes the old word with the new
    // one.
    const u16 old = u16(s->ram[base + offset] | s->ram[base + next] << 8);
    s->ram[base + offset] = lo;
    s->ram[base + next] = hi;
    s->open_bus = hi;
    // Starts at 0x1E71 because the high byte of that word lands on 0x1E72, the first offset the
    // byte path reports.
    if (bank != 0x7F && s_stage_window_hook && offset >= 0x1E71 && offset <= 0x1E79) {
      // One hook call covers the word. It carries the start offset, except that words at 0x1E74
      // and 0x1E78 are reported as 0x1E75 and 0x1E79.
      const u32 hooked = (offset == 0x1E74 || offset == 0x1E78) ? offset + 1u : offset;
      s_stage_window_hook(hooked, g_interp_wlog_pc24);
    }
    debug_on_wram_write_word(base + offset, old, value);
    return;
  }
  // Both bytes are registers, so the word goes out in one call and counts as one touch.
  if (is_io(bank, offset) && offset < 0x5FFF) {
    count_io(offset);
    WriteRegWord(offset, value);
    s->open_bus = hi;
    return;
  }
  if (is_io(bank, offset)) {  // $5FFF: I/O then cartridge
    write8_nolog(s, bank, offset, lo);
    write8_nolog(s, bank, next, hi);
    return;
  }
  if (coproc_window(cart, bank, offset)) {
    cart_write(cart, bank, offset, lo);
    // As in the word read, the byte at $8000 may belong to something else, so it takes the full
    // byte path, which sets open_bus itself.
    if (offset == 0x7FFF) {
      write8_nolog(s, bank, next, hi);
    } else {
      cart_write(cart, bank, next, hi);
      s->open_bus = hi;
    }
    return;
  }
  const u32 sram = cpu_sram_offset(bank, offset);
  // Nothing takes the word, yet its high byte was the last on the bus and stays there as open bus.
  if (sram == CPU_SRAM_NONE) {
    s->open_bus = hi;
    return;
  }
  if (sram_write_allowed(bank)) g_sram[sram] = lo;
  // Looked up separately, so mirroring applies to each byte: with 2 KB of RAM a LoROM word at
  // $70:07FF puts its low byte at 0x7FF and its high byte at 0.
  const u32 sram_hi = cpu_sram_offset(bank, next);
  if (sram_hi != CPU_SRAM_NONE) {
    if (sram_write_allowed(bank)) g_sram[sram_hi] = hi;
    s->open_bus = hi;
  } else {
    // The high byte has left the RAM window, as with $7FFF and $8000, and is routed by its own
    // address.
    write8_nolog(s, bank, next, hi);
  }
}

// ---------------------------------------------------------------------------
// Paced accesses.

static int s_pacelog = -1;

static bool pacelog_switch() {
  // Only the variable's presence counts, so setting it to 0 also turns the log on. The answer is
  // kept until a reload.
  if (s_pacelog < 0) s_pacelog = getenv("KORVANE_PACELOG") ? 1 : 0;
  return s_pacelog == 1;
}

void cpu_state_switches_reload() {
  // Closing comes first, since the fresh record forgets the handle. The next use reads the
  // environment again and reopens with "w", which empties a log of the same name.
  if (s_scope.file) fclose(s_scope.file);
  s_scope = WlogScope{};
  if (s_watch.file) fclose(s_watch.file);
  s_watch = AddrWatch{};
  s_pacelog = -1;
}

static inline u32 word_speed(u8 bank, u16 offset) {
  // The two bytes can differ in speed: a word at $00:1FFF costs 8 + 6 = 14 clocks.
  return cpu_region_speed(u32(bank) << 16 | offset) +
         cpu_region_speed(u32(bank) << 16 | u16(offset + 1));
}

u8 cpu_read8_paced(CpuState *s, u8 bank, u16 offset) {
  const u32 sp = cpu_region_speed(u32(bank) << 16 | offset);
  // Charged before the access, because register handlers such as RtlApuWrite take their time from
  // master_cycles.
  s->master_cycles += sp;
  if (pacelog_switch())
    fprintf(stderr, "[pace] f=%d r8 b=$%02X a=$%04X sp=%u\n", snes_frame_counter, bank, offset, sp);
  return cpu_read8(s, bank, offset);
}

u16 cpu_read16_paced(CpuState *s, u8 bank, u16 offset) {
  const u32 sp = word_speed(bank, offset);
  s->master_cycles += sp;
  if (pacelog_switch())
    fprintf(stderr, "[pace] f=%d r16 b=$%02X a=$%04X sp=%u\n", snes_frame_counter, bank, offset,
            sp);
  return cpu_read16(s, bank, offset);
}

void cpu_write8_paced(CpuState *s, u8 bank, u16 offset, u8 value) {
  const u32 sp = cpu_region_speed(u32(bank) << 16 | offset);
  s->master_cycles += sp;
  if (pacelog_switch())
    fprintf(stderr, "[pace] f=%d w8 b=$%02X a=$%04X sp=%u\n", snes_frame_counter, bank, offset, sp);
  cpu_write8(s, bank, offset, value);
}

void cpu_write16_paced(CpuState *s, u8 bank, u16 offset, u16 value) {
  const u32 sp = word_speed(bank, offset);
  // Both bytes are paid for before either is stored: a word to $2140 adds 6 + 6 = 12 clocks, and
  // the port write is stamped after them.
  s->master_cycles += sp;
  if (pacelog_switch())
    fprintf(stderr, "[pace] f=%d w16 b=$%02X a=$%04X sp=%u\n", snes_frame_counter, bank, offset,
            sp);
  cpu_write16(s, bank, offset, value);
}
