/*
 * Finds the compiled routine for a 24-bit guest address and enters it, or falls back when none is
 * usable. A lookup takes its tables from tables(), searches by address, picks the function for the
 * current register widths and, for work RAM, first compares the live bytes with the guard's hash.
 * The module registry sits on top: registering only stores a pointer, while selecting a module
 * installs its tables. The dispatch functions differ in who pushed the return frame and in what a
 * miss does.
 */
#include "core/program_module.h"

#include <cstring>

#include "base/host_services.h"
#include "base/sha256.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "base/fnv1a.h"
#include "core/interp_tier.h"
#include "core/snes.h"
#include "ppu/ppu.h"

namespace {

// The pointers are kept, not copies, so a registered module must stay alive and unchanged.
const SnesProgramModule *s_modules[SNES_PROGRAM_MODULE_MAX];
u32 s_module_count;
const SnesProgramModule *s_active;

// A null pointer here means that nothing is selected and the built-in tables apply; a non-null
// table with count 0 means a program without compiled routines.
const CpuDispatchEntry *s_sel_dispatch;
u32 s_sel_dispatch_count;
const RamRoutineGuard *s_sel_guards;
u32 s_sel_guard_count;

const CpuDispatchEntry *s_builtin_dispatch;
u32 s_builtin_dispatch_count;
const RamRoutineGuard *s_builtin_guards;
u32 s_builtin_guard_count;

// Hits and misses of the dispatch calls; plain queries such as cpu_dispatch_has_entry() do not
// count.
u64 s_found1, s_found0;

struct GuardReport {
  u32 addr;
  u64 count;
};
constexpr int GUARD_REPORTS = 32;
GuardReport s_guard_reports[GUARD_REPORTS];
int s_guard_report_count;

// An empty, non-null table: selecting it makes every lookup miss.
const CpuDispatchEntry s_no_entries[1] = {};

void tables(const CpuDispatchEntry **d, u32 *dn, const RamRoutineGuard **g, u32 *gn) {
  // The pointer decides, not the count. A selected program without guards gets none, never the
  // built-in ones, which describe other routines.
  if (s_sel_dispatch) {
    *d = s_sel_dispatch;
    *dn = s_sel_dispatch_count;
    *g = s_sel_guards;
    *gn = s_sel_guards ? s_sel_guard_count : 0;
    return;
  }
  *d = s_builtin_dispatch;
  *dn = s_builtin_dispatch_count;
  *g = s_builtin_guards;
  *gn = s_builtin_guard_count;
}

// The picture unit keeps the console's rule that VRAM is not written while
// the picture is drawn only for a machine without compiled routines: they do
// not keep the console's timing (ppu.cpp).
void tell_picture_unit() {
  const CpuDispatchEntry *d;
  const RamRoutineGuard *g;
  u32 dn, gn;
  tables(&d, &dn, &g, &gn);
  ppu_set_vram_display_lock(!d || dn == 0);
}

const CpuDispatchEntry *find_entry(u32 pc24) {
  const CpuDispatchEntry *d;
  const RamRoutineGuard *g;
  u32 dn, gn;
  tables(&d, &dn, &g, &gn);
  if (!d || dn == 0) return nullptr;
  // Halves the range from lo up to but excluding hi, so the table must be sorted by ascending
  // pc24; an unsorted one would miss entries without any sign.
  u32 lo = 0, hi = dn;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (d[mid].pc24 == pc24) return &d[mid];
    if (d[mid].pc24 < pc24)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

const RamRoutineGuard *find_guard(u32 addr24) {
  const CpuDispatchEntry *d;
  const RamRoutineGuard *g;
  u32 dn, gn;
  tables(&d, &dn, &g, &gn);
  if (!g) return nullptr;
  u32 lo = 0, hi = gn;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (g[mid].addr24 == addr24) return &g[mid];
    if (g[mid].addr24 < addr24)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

bool is_ram_bank(u32 addr) {
  u32 bank = addr >> 16;
  return bank == 0x7E || bank == 0x7F;
}

u32 guard_hash(const CpuState *cpu, u32 addr, u32 len, bool note) {
  // The standard FNV-1a start value; the guards' hashes must be made the same way to match.
  u32 h = 0x811C9DC5u;
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // The 16-bit offset wraps within the bank: after $7EFFFF comes $7E0000, not $7F0000.
  for (u32 i = 0; i < len; i++, off++) {
    // Bank $7F is the second 64 KiB of work RAM, so $7F1234 reads index 0x11234.
    u32 idx = (bank == 0x7F ? 0x10000u : 0u) + off;
    u8 b = g_ram[idx];
    // A check made before running code leaves the traces of bus reads, the last byte staying in
    // open_bus; a mere query passes false and changes nothing.
    if (note) {
      if (cart) cart_note_cpu_bus(cart, bank, off);
      if (cpu) const_cast<CpuState *>(cpu)->open_bus = b;
    }
    h = fnv1a32_byte(h, b);
  }
  return h;
}

u64 guard_report_count(u32 addr) {
  GuardReport *r = nullptr;
  for (int i = 0; i < s_guard_report_count; i++)
    if (s_guard_reports[i].addr == addr) r = &s_guard_reports[i];
  // Once 32 addresses are known, further ones share slot 0, which keeps its own address while its
  // count goes on rising.
  if (!r)
    r = s_guard_report_count < GUARD_REPORTS ? &s_guard_reports[s_guard_report_count++]
                                             : &s_guard_reports[0];
  if (r->addr != addr && r->count == 0) r->addr = addr;
  return ++r->count;
}

bool power_of_two(u64 v) {
  // Used to thin out repeated messages: they appear at counts 1, 2, 4, 8 and so on, so 1000
  // failures print ten lines.
  return v && (v & (v - 1)) == 0;
}

// The compiled routine at a work-RAM address may run only while its bytes are
// those it was compiled from.
bool guard_passes(CpuState *cpu, u32 addr) {
  const RamRoutineGuard *g = find_guard(addr);
  if (!g) {
    u64 n = guard_report_count(addr);
    if (power_of_two(n)) {
      fprintf(stderr,
              "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, "
              "running interpreter floor [x%llu]\n",
              addr, (unsigned long long)n);
      fflush(stderr);
    }
    return false;
  }
  // Hashed anew at each attempt, because the program may overwrite the routine between two calls.
  // The cost grows with the guard's length.
  u32 h = guard_hash(cpu, addr, g->len, true);
  if (h == g->fnv1a) return true;
  u64 n = guard_report_count(addr);
  if (power_of_two(n)) {
    fprintf(stderr,
            "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected "
            "FNV %08X, got %08X); running interpreter floor [x%llu]\n",
            addr, g->fnv1a, h, (unsigned long long)n);
    fflush(stderr);
  }
  return false;
}

int variant_of(const CpuState *cpu) {
  // Must agree with the order of fn[]: m_flag set and x_flag clear gives 2, the M1X0 slot.
  return (cpu->m_flag ? 2 : 0) + (cpu->x_flag ? 1 : 0);
}

bool has_mirror(u32 addr, u32 *mirror) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  bool yes = false;
  // In the upper half of banks $00-$3F and $80-$BF the twin differs in bit 23, as $808000 and
  // $008000 do. With a cartridge present it counts only if both addresses lead to the same ROM
  // byte; without one it is assumed.
  if (off >= 0x8000 && !(bank & 0x40)) {
    if (!cart) {
      yes = true;
    } else {
      const u8 *a = cart_getRomPtr(cart, bank, off);
      const u8 *b = cart_getRomPtr(cart, bank ^ 0x80, off);
      yes = a && a == b;
    }
  } else if (cart && cart->type == 2 && (bank & 0x7F) >= 0x40 && (bank & 0x7F) <= 0x7D) {
    // For this cartridge type banks $40-$7D may pair with $C0-$FD, under the same test. Banks $7E
    // and $7F stay outside both branches, so a mirror is never work RAM.
    const u8 *a = cart_getRomPtr(cart, bank, off);
    const u8 *b = cart_getRomPtr(cart, bank ^ 0x80, off);
    yes = a && a == b;
  }
  if (yes) *mirror = addr ^ 0x800000;
  return yes;
}

// The usable entry function for the current widths at addr, or null.
CpuEntryFn usable_fn(CpuState *cpu, u32 addr, bool with_mirror) {
  const CpuDispatchEntry *e = find_entry(addr);
  if (e) {
    CpuEntryFn fn = e->fn[variant_of(cpu)];
    if (fn && (!is_ram_bank(addr) || guard_passes(cpu, addr))) return fn;
  }
  u32 mirror;
  if (with_mirror && has_mirror(addr, &mirror)) {
    const CpuDispatchEntry *m = find_entry(mirror);
    // No guard check is needed here, because has_mirror() does not yield work-RAM addresses.
    if (m && m->fn[variant_of(cpu)]) return m->fn[variant_of(cpu)];
  }
  return nullptr;
}

}  // namespace

u32 program_module_fnv1a(const u8 *bytes, size_t len) {
  return fnv1a32(bytes, len);
}

int snes_program_module_register(const SnesProgramModule *m) {
  if (!m || !m->id || !*m->id) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  // Ids must be unique, since the find function returns the first match and a second module of
  // that name could not be reached by it.
  if (snes_program_module_find(m->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same "
            "identity; the second is ignored\n",
            m->id);
    return 0;
  }
  if (s_module_count >= SNES_PROGRAM_MODULE_MAX) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
            (unsigned)SNES_PROGRAM_MODULE_MAX, m->id);
    return 0;
  }
  s_modules[s_module_count++] = m;
  return 1;
}

u32 snes_program_module_count() {
  return s_module_count;
}

const SnesProgramModule *snes_program_module_at(u32 index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

const SnesProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (u32 i = 0; i < s_module_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

int snes_program_module_rom_matches(const SnesProgramModule *m, const u8 *image, size_t size) {
  if (!m || !image || !size) return 0;
  // A rom_size of 0 accepts an image of any length and leaves the decision to the hash; otherwise
  // a wrong length saves hashing the image.
  if (m->rom_size != 0 && m->rom_size != size) return 0;
  u8 digest[32];
  sha256_compute(image, size, digest);
  return memcmp(digest, m->rom_sha256, 32) == 0 ? 1 : 0;
}

void snes_program_module_select(const SnesProgramModule *m) {
  s_active = m;
  if (m)
    cpu_select_program(m->dispatch, m->dispatch_count, m->guards, m->guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

const SnesProgramModule *snes_program_module_active() {
  return s_active;
}

// A null dispatch goes back to the built-in tables. The active module is not touched here, so a
// direct call leaves snes_program_module_active() answering as before.
void cpu_select_program(const CpuDispatchEntry *dispatch, u32 count, const RamRoutineGuard *guards,
                        u32 guard_count) {
  s_sel_dispatch = dispatch;
  s_sel_dispatch_count = count;
  s_sel_guards = guards;
  s_sel_guard_count = guard_count;
  // Must follow the assignments, as the picture unit's rule is worked out from the tables now in
  // force.
  tell_picture_unit();
}

void cpu_set_builtin_program(const CpuDispatchEntry *dispatch, u32 count,
                             const RamRoutineGuard *guards, u32 guard_count) {
  s_builtin_dispatch = dispatch;
  s_builtin_dispatch_count = dispatch ? count : 0;
  s_builtin_guards = guards;
  s_builtin_guard_count = guards ? guard_count : 0;
  tell_picture_unit();
}

void cpu_select_interpreted_program() {
  // Passing null instead would bring the built-in program back.
  cpu_select_program(s_no_entries, 0, nullptr, 0);
}

int cpu_dispatch_has_entry(CpuState *cpu, u32 addr) {
  // For a work-RAM address this runs the full guard check, so even this question can change
  // open_bus and raise a report count.
  return usable_fn(cpu, addr & 0xFFFFFF, true) ? 1 : 0;
}

u8 cpu_dispatch_inline_arg_bytes(u32 addr) {
  addr &= 0xFFFFFF;
  if (const CpuDispatchEntry *e = find_entry(addr)) return e->inline_arg_bytes;
  u32 mirror;
  if (has_mirror(addr, &mirror))
    if (const CpuDispatchEntry *e = find_entry(mirror)) return e->inline_arg_bytes;
  return 0;
}

const char *cpu_dispatch_entry_reason(u32 addr, u8 variant) {
  addr &= 0xFFFFFF;
  const CpuDispatchEntry *e = find_entry(addr);
  u32 mirror;
  if (!e && has_mirror(addr, &mirror)) e = find_entry(mirror), addr = mirror;
  if (!e) return "missing_entry";
  if (!e->fn[variant & 3]) return "missing_exact_variant";
  if (is_ram_bank(addr)) {
    const RamRoutineGuard *g = find_guard(addr);
    if (!g) return "ram_guard_missing";
    // The null cpu and the false flag keep this query free of side effects.
    if (guard_hash(nullptr, addr, g->len, false) != g->fnv1a) return "ram_guard_mismatch";
  }
  return "compiled_entry_available_check_policy";
}

int cpu_dispatch_pc_from(CpuState *cpu, u32 target, u16 s_after_return, u32 source) {
  target &= 0xFFFFFF;
  int variant = variant_of(cpu);
  const CpuDispatchEntry *e = find_entry(target);
  CpuEntryFn fn = nullptr;
  // Set when the table knows the address, or its mirror, but has no usable function for it. An
  // address unknown in both forms leaves it false and is handed back to the caller.
  bool to_interp = false;
  u32 mirror;
  if (e) {
    CpuEntryFn f = e->fn[variant];
    if (f && (!is_ram_bank(target) || guard_passes(cpu, target))) {
      fn = f;
    } else if (has_mirror(target, &mirror)) {
      const CpuDispatchEntry *m = find_entry(mirror);
      if (m && m->fn[variant])
        fn = m->fn[variant];
      else
        to_interp = true;
    } else {
      to_interp = true;
    }
  } else if (has_mirror(target, &mirror)) {
    const CpuDispatchEntry *m = find_entry(mirror);
    if (m && m->fn[variant])
      fn = m->fn[variant];
    else if (m)
      to_interp = true;
  }
  if (fn) {
    // PB takes the bank asked for, even when the function came from the mirror: a jump to $808000
    // served by the entry at $008000 still runs with PB $80.
    cpu->PB = (u8)(target >> 16);
    cpu->host_return_valid = 0;
    s_found1++;
    return fn(cpu);
  }
  s_found0++;
  if (!to_interp) {
    // For an unknown address nothing runs: the stack pointer is set as after the return, PB to the
    // target's bank, and 0 goes back.
    cpu->S = s_after_return;
    cpu->PB = (u8)(target >> 16);
    return 0;
  }
  cpu->host_return_valid = 0;
  cpu->PB = (u8)(target >> 16);
  return interp_tier_dispatch_popped_return(cpu, target, source & 0xFFFFFF, s_after_return);
}

int cpu_dispatch_pc(CpuState *cpu, u32 target, u16 s_after_return) {
  return cpu_dispatch_pc_from(cpu, target, s_after_return, 0xFFFFFF);
}

int cpu_dispatch_pc_paired(CpuState *cpu, u32 target, u8 frame_size) {
  CpuEntryFn fn = usable_fn(cpu, target & 0xFFFFFF, true);
  // A miss returns 0 and leaves S, PB and host_return_valid as they were; no interpreter is
  // started here.
  if (!fn) {
    s_found0++;
    return 0;
  }
  cpu->host_return_valid = frame_size;
  s_found1++;
  return fn(cpu);
}

int cpu_dispatch_call_pc(CpuState *cpu, u32 target, u16 return_addr) {
  // JSR pushes the address of its own last byte. For return_addr 0x8000 that is 0x8002: 0x80 goes
  // to S, 0x02 to S-1, and RTS later continues at 0x8003. Pushing before the lookup gives compiled
  // code and interpreter the same frame.
  u16 ret = (u16)(return_addr + 2);
  cpu_write8(cpu, 0, cpu->S, (u8)(ret >> 8));
  cpu_write8(cpu, 0, (u16)(cpu->S - 1), (u8)ret);
  cpu->S = (u16)(cpu->S - 2);
  CpuEntryFn fn = usable_fn(cpu, target & 0xFFFFFF, true);
  if (!fn) {
    s_found0++;
    return interp_tier_run_call(cpu, target, return_addr);
  }
  s_found1++;
  cpu->host_return_valid = 2;
  return fn(cpu);
}

// frame_record belongs to the compiled code's calling convention; the
// dispatch keeps the frame itself.
int cpu_dispatch_call_pc_pushed(CpuState *cpu, u32 target, u16 return_addr, u8 frame_size,
                                [[maybe_unused]] void *frame_record) {
  CpuEntryFn fn = usable_fn(cpu, target & 0xFFFFFF, true);
  if (!fn) {
    s_found0++;
    return interp_tier_run_call_frame(cpu, target, return_addr, frame_size, nullptr);
  }
  s_found1++;
  // The frame is already on the stack here. Only a three-byte frame, that of a long call, changes
  // the bank, and the caller's PB is put back after the routine returns.
  u8 saved_pb = cpu->PB;
  if (frame_size == 3) cpu->PB = (u8)(target >> 16);
  cpu->host_return_valid = frame_size;
  int r = fn(cpu);
  cpu->PB = saved_pb;
  return r;
}

void cpu_dispatch_found_totals(u64 *hits, u64 *misses) {
  if (hits) *hits = s_found1;
  if (misses) *misses = s_found0;
}

int cpu_dispatch_log_count() {
  return 0;
}
const void *cpu_dispatch_log_at(int) {
  return nullptr;
}

void CpuDispatchLogDumpJson(FILE *f) {
  // The trailing comma makes this a member of a larger JSON object, so the caller must write
  // another member after it.
  fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

int cpu_aot_rom_mapping_matches(u32 addr, u32 rom_offset, u32 len) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || len < 1 || len > 4) return 0;
  // Added in 64 bits: in 32 bits an offset of 0xFFFFFFFF plus 1 would become 0 and pass the test.
  if ((u64)rom_offset + len > cart->rom_size) return 0;
  for (u32 i = 0; i < len; i++) {
    u32 a = (addr + i) & 0xFFFFFF;
    const u8 *p = cart_getRomPtr(cart, (u8)(a >> 16), (u16)a);
    // Compares pointers, not contents, so equal bytes elsewhere in the ROM do not count. Each byte
    // is checked because the range may cross into a bank mapped differently.
    if (p != cart->rom + rom_offset + i) return 0;
  }
  return 1;
}
