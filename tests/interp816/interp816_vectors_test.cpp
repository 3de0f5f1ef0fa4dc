// Runs the public single-instruction 65816 vectors through interp816_runOpcode
// on a flat 16 MiB test bus and compares registers, flags, memory and (where
// our timing model matches the processor) the cycle count.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "interp816/interp816.h"

namespace {

namespace fs = std::filesystem;

const char *vector_dir() {
  return TWK_TESTDATA_DIR "/cpu65816";
}

struct CpuRegs {
  u16 pc, s, a, x, y, d;
  u8 p, dbr, pbr, e;
  std::vector<std::pair<u32, u8>> ram;
};

struct VectorCase {
  std::string name;
  CpuRegs initial, final_state;
  u32 bus_cycles;
  std::vector<u32> bus_addresses;  // addresses the processor puts on its bus
};

struct Exclusion {
  const char *name;
  const char *reason;
};

// Cases (by name) whose register or memory result is not compared, with the
// reason. Empty: every case of every file matches the processor. PEA (F4),
// where the one game rule of the interpreter lives, has no vector file, nor
// has any instruction whose emulation-mode wraps the interpreter does not
// make (cputest's list holds those: tests/support/cputest_exclusions.h).
const std::vector<Exclusion> kValueExclusions = {};

// Files ("<opcode>.<e|n>") whose cycle totals are not compared, with the
// reason. The interpreter counts table cycles plus a fixed set of adjustments;
// where that differs from the processor (a taken branch into another page in
// emulation mode costs the processor one cycle more) no file here holds the
// instruction, so every file is compared and the list is empty.
const std::vector<Exclusion> kCycleExclusions = {};

bool is_listed(const std::vector<Exclusion> &list, const std::string &name) {
  return std::any_of(list.begin(), list.end(), [&](const Exclusion &e) { return name == e.name; });
}

bool read_gzip(const std::string &path, std::string *out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof(buf))) > 0) out->append(buf, (size_t)n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

CpuRegs parse_regs(const nlohmann::json &j) {
  CpuRegs r;
  r.pc = j.at("pc").get<u16>();
  r.s = j.at("s").get<u16>();
  r.a = j.at("a").get<u16>();
  r.x = j.at("x").get<u16>();
  r.y = j.at("y").get<u16>();
  r.d = j.at("d").get<u16>();
  r.p = j.at("p").get<u8>();
  r.dbr = j.at("dbr").get<u8>();
  r.pbr = j.at("pbr").get<u8>();
  r.e = j.at("e").get<u8>();
  for (const auto &pair : j.at("ram")) r.ram.emplace_back(pair[0].get<u32>(), pair[1].get<u8>());
  return r;
}

bool load_cases(const std::string &path, std::vector<VectorCase> *cases, std::string *error) {
  std::string text;
  if (!read_gzip(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    *error = "not a JSON array: " + path;
    return false;
  }
  cases->reserve(doc.size());
  for (const auto &t : doc) {
    VectorCase c;
    c.name = t.at("name").get<std::string>();
    c.initial = parse_regs(t.at("initial"));
    c.final_state = parse_regs(t.at("final"));
    c.bus_cycles = (u32)t.at("cycles").size();
    // Idle cycles count too: WDM reads its operand byte, where the processor
    // only shows the address without a valid-address strobe.
    for (const auto &cycle : t.at("cycles")) c.bus_addresses.push_back(cycle[0].get<u32>());
    cases->push_back(std::move(c));
  }
  return true;
}

// Flat 16 MiB RAM that records every written address.
struct FlatBus {
  std::unique_ptr<u8[]> mem{new u8[1 << 24]()};
  std::vector<u32> written;
  std::vector<u32> accessed;

  static u8 read(void *user, u32 a) {
    auto *bus = static_cast<FlatBus *>(user);
    bus->accessed.push_back(a);
    return bus->mem[a & 0xFFFFFF];
  }
  static void write(void *user, u32 a, u8 v) {
    auto *bus = static_cast<FlatBus *>(user);
    bus->mem[a & 0xFFFFFF] = v;
    bus->written.push_back(a);
    bus->accessed.push_back(a);
  }
};

void load_state(Interp816 *c, FlatBus *bus, const CpuRegs &r) {
  *c = Interp816{};
  c->user = bus;
  c->read = FlatBus::read;
  c->write = FlatBus::write;
  c->brk_hook_enabled = 1;
  c->A = r.a;
  c->X = r.x;
  c->Y = r.y;
  c->S = r.s;
  c->PC = r.pc;
  c->D = r.d;
  c->PB = r.pbr;
  c->DB = r.dbr;
  c->emulation = r.e;
  // Unpacking the status byte also puts S into page 1 in emulation mode, as
  // the processor keeps it.
  interp816_setFlags(c, r.p);
  for (const auto &[addr, value] : r.ram) bus->mem[addr] = value;
}

std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof(buf), "$%X", v);
  return buf;
}

// Returns an empty string when the result matches, else what differs.
// Our accesses leave out the processor's dummy and idle cycles, so every
// address we touch must be one the processor touched.
std::string compare_accesses(const FlatBus &bus, const std::vector<u32> &processor) {
  std::string diff;
  for (u32 addr : bus.accessed)
    if (std::find(processor.begin(), processor.end(), addr) == processor.end())
      diff += " access at " + hex(addr) + " the processor does not make";
  return diff;
}

std::string compare_result(const Interp816 &c, const FlatBus &bus, const CpuRegs &want) {
  std::string diff;
  auto reg = [&](const char *name, u32 got, u32 expected) {
    if (got != expected)
      diff += std::string(" ") + name + "=" + hex(got) + " want " + hex(expected);
  };
  reg("pc", c.PC, want.pc);
  reg("s", c.S, want.s);
  reg("p", interp816_getFlags(&c), want.p);
  reg("a", c.A, want.a);
  reg("x", c.X, want.x);
  reg("y", c.Y, want.y);
  reg("d", c.D, want.d);
  reg("dbr", c.DB, want.dbr);
  reg("pbr", c.PB, want.pbr);
  reg("e", c.emulation, want.e);
  for (const auto &[addr, value] : want.ram)
    if (bus.mem[addr] != value)
      diff += " ram[" + hex(addr) + "]=" + hex(bus.mem[addr]) + " want " + hex(value);
  for (u32 addr : bus.written) {
    bool expected = std::any_of(want.ram.begin(), want.ram.end(),
                                [&](const auto &p) { return p.first == (addr & 0xFFFFFF); });
    if (!expected) diff += " unexpected write at " + hex(addr);
  }
  return diff;
}

std::vector<std::string> vector_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(vector_dir(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.ends_with(".json.gz")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("missing");
  return names;
}

class Interp816Vectors : public testing::TestWithParam<std::string> {};

TEST_P(Interp816Vectors, MatchesProcessor) {
  const std::string file = GetParam();
  ASSERT_NE(file, "missing") << "no vector files in " << vector_dir();
  std::vector<VectorCase> cases;
  std::string error;
  ASSERT_TRUE(load_cases(std::string(vector_dir()) + "/" + file, &cases, &error)) << error;
  ASSERT_FALSE(cases.empty());

  const std::string file_key = file.substr(0, file.size() - 8);  // "a9.e"
  const bool compare_cycles = !is_listed(kCycleExclusions, file_key);

  static FlatBus bus;
  Interp816 cpu{};
  int failures = 0, cycle_mismatches = 0, excluded = 0;
  std::string failing_names, cycle_names;  // every failing case, by name
  for (const VectorCase &vc : cases) {
    load_state(&cpu, &bus, vc.initial);
    bus.written.clear();
    bus.accessed.clear();
    int cycles = interp816_runOpcode(&cpu);
    if (is_listed(kValueExclusions, vc.name)) {
      excluded++;
    } else {
      std::string diff =
          compare_result(cpu, bus, vc.final_state) + compare_accesses(bus, vc.bus_addresses);
      if (!diff.empty()) {
        // Full detail for the first cases; the names of all of them below.
        if (++failures <= 20) ADD_FAILURE() << "case \"" << vc.name << "\":" << diff;
        failing_names += " \"" + vc.name + "\"";
      }
    }
    if (compare_cycles && (u32)cycles != vc.bus_cycles) {
      if (++cycle_mismatches <= 5)
        ADD_FAILURE() << "case \"" << vc.name << "\": " << cycles << " cycles, processor takes "
                      << vc.bus_cycles;
      cycle_names += " \"" + vc.name + "\"";
    }
    for (const auto &[addr, value] : vc.initial.ram) bus.mem[addr] = 0;
    for (const auto &[addr, value] : vc.final_state.ram) bus.mem[addr] = 0;
    for (u32 addr : bus.written) bus.mem[addr & 0xFFFFFF] = 0;
  }
  EXPECT_EQ(failures, 0) << file << ": " << failures << " of " << cases.size()
                         << " cases differ in value:" << failing_names;
  EXPECT_EQ(cycle_mismatches, 0) << file << ": " << cycle_mismatches
                                 << " cycle totals differ:" << cycle_names;
  if (excluded) printf("%s: %d cases excluded\n", file.c_str(), excluded);
}

std::string param_name(const testing::TestParamInfo<std::string> &info) {
  std::string n = info.param;
  n = n.substr(0, n.find(".json"));
  std::replace(n.begin(), n.end(), '.', '_');
  return "op_" + n;
}

INSTANTIATE_TEST_SUITE_P(SingleStep, Interp816Vectors, testing::ValuesIn(vector_files()),
                         param_name);

}  // namespace
