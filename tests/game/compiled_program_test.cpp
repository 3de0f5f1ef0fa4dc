// The game's compiled program against the interpreter: every compiled body
// runs on a synthetic image that holds its guest instructions, once through
// the entry function and once wholly interpreted, and both runs must leave
// the same registers, flags, work RAM and clocks. Also the hand-over and
// return decisions, the dispatch table, the guards and the module record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/vezodo_stack.h"
#include "game/compiled_program.h"
#include "tests/game/game_program.h"
#include "tests/support/fake_apu_test.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"

// The program's sprite observer, recorded here in place of the course view's.
static std::vector<u32> s_observed;
static void record_observation(CpuState *, u32 site24) {
  s_observed.push_back(site24);
}

namespace {

// --- a tiny 65816 assembler for the listed instructions --------------------

struct Code {
  u32 addr;
  std::vector<u8> bytes;

  explicit Code(u32 start) : addr(start) {}
  Code &op(u8 opcode) {
    bytes.push_back(opcode);
    return *this;
  }
  Code &op8(u8 opcode, u8 operand) {
    bytes.insert(bytes.end(), {opcode, operand});
    return *this;
  }
  Code &op16(u8 opcode, u16 operand) {
    bytes.insert(bytes.end(), {opcode, u8(operand), u8(operand >> 8)});
    return *this;
  }
  Code &jsl(u32 target) {
    bytes.insert(bytes.end(), {0x22, u8(target), u8(target >> 8), u8(target >> 16)});
    return *this;
  }
  // Relative branch to an offset in the same bank.
  Code &branch(u8 opcode, u16 target) {
    u16 next = u16(addr + bytes.size() + 2);
    return op8(opcode, u8(target - next));
  }
  u16 pc() const { return u16(addr + bytes.size()); }
};

constexpr u8 LDA_IMM = 0xA9, LDX_IMM = 0xA2, LDY_IMM = 0xA0, LDA_ABS = 0xAD, STA_ABS = 0x8D,
             STX_ABS = 0x8E, STZ_ABS = 0x9C, LDX_DP = 0xA6, CPX_DP = 0xE4, REP = 0xC2, SEP = 0xE2,
             BEQ = 0xF0, BCC = 0x90, BMI = 0x30, RTL = 0x6B, RTS = 0x60, PLA = 0x68;

// Bodies reached the way the game reaches them: an interpreted caller at
// $80:F400 + 8 × index calls the entry (JSR for the two RTS routines), then
// returns with RTL.
struct BounceCase {
  const char *name;
  u32 entry;
  bool jsr;
  std::vector<std::pair<u32, u16>> words;
};
const std::vector<BounceCase> &bounce_cases() {
  static const std::vector<BounceCase> cases = {
      {"8823", 0x808823, false, {}},
      {"8860", 0x808860, false, {}},
      {"8C08 plus", 0x808C08, false, {{0x2882, 0x1234}}},
      {"8C08 minus", 0x808C08, false, {{0x2882, 0x8001}}},
      {"8D89 returns", 0x808D89, true, {{0x2C, 0x0500}, {0x32, 0x0500}}},
      {"8D89 below", 0x808D89, true, {{0x2C, 0x04FF}, {0x32, 0x0500}}},
      {"8ED8 to 9FCB", 0x808ED8, true, {{0xED07, 0x0001}}},
      {"8ED8 to A045", 0x808ED8, true, {{0xED07, 0}, {0x17FF, 0}}},
      {"933C", 0x80933C, false, {}},
      {"B5F1", 0x80B5F1, false, {}},
      {"B70A", 0x80B70A, false, {}},
      {"BF90 zero", 0x80BF90, false, {{0x0006, 0}}},
      {"BF90 non-zero", 0x80BF90, false, {{0x0006, 0x0200}}},
      {"DF81", 0x80DF81, false, {}},
      {"E67F", 0x80E67F, false, {}},
      {"9FC3 to A00D", 0x819FC3, false, {{0xED07, 0}, {0x17FF, 0x0001}}},
      {"B6B4", 0x80B6B4, false, {{0x00A4, 0x00C3}}},
      {"F8E4", 0x82F8E4, false, {}},
      {"803B", 0x87803B, false, {}},
      {"8B09", 0x808B09, false, {}},
      {"AA28", 0x80AA28, false, {}},
  };
  return cases;
}
u32 bounce_caller(size_t index) {
  return 0x80F400 + 8 * u32(index);
}

void put(RomBuilder &b, const Code &c) {
  b.bytes(c.addr, c.bytes);
}

// "LDA #$EA34; RTL" at every prologue-only entry, and the shortest bodies.
void put_entry_stubs(RomBuilder &b) {
  for (u32 e :
       {0x8085EC, 0x808696, 0x8086E6, 0x808B02, 0x808B09, 0x808B22, 0x808B39, 0x808B50, 0x808B67,
        0x808B7E, 0x808B95, 0x808BAC, 0x808BC3, 0x808BDA, 0x808BF1, 0x809EBD, 0x809F18, 0x80AA28,
        0x80B651, 0x80B6F1, 0x80CA9C, 0x81A08A, 0x81A095, 0x81A0C7, 0x82F8AF, 0x8798C9, 0x8799DE})
    put(b, Code(e).op16(LDA_IMM, 0xEA34).op(RTL));    // LDA #$34; NOP; RTL with m = 1
  put(b, Code(0x00FF00).op8(LDA_IMM, 0x34).op(RTL));  // M1X1
  // Reached by a compiled return to an entry without variants.
  put(b, Code(0x80C025).op16(LDY_IMM, 0x4321).op(RTS));

  put(b, Code(0x808000).op16(STZ_ABS, 0x4200).op(RTL));
  put(b, Code(0x80B5D6).op16(LDA_IMM, 0x0000).op(RTL));
  put(b, Code(0x80B6B4).op8(SEP, 0x10).op8(LDX_DP, 0xA4).op(RTL));
}

// The bodies in bank $80.
void put_bank80_bodies(RomBuilder &b) {
  Code c8823(0x808823);
  for (auto [v, a] : {std::pair<u16, u16>{0x0600, 0x002C},
                      {0x0800, 0x002E},
                      {0x0800, 0x0032},
                      {0x0820, 0x0034},
                      {0x8000, 0x0030}})
    c8823.op16(LDX_IMM, v).op16(STX_ABS, a);
  for (int k = 0; k < 10; k++) c8823.op16(STZ_ABS, u16(0x2A04 + k * 0x0182));
  c8823.op(RTL);
  EXPECT_EQ(c8823.pc(), 0x8860);
  put(b, c8823);

  put(b, Code(0x808860).op8(REP, 0x20).jsl(0x808823).op(RTL));

  Code c8c08(0x808C08);
  c8c08.op8(REP, 0x30).op16(LDA_ABS, 0x2882).branch(BMI, 0x8C12).op(RTL);
  put(b, c8c08);
  put(b, Code(0x808C12).op(RTL));

  Code c8d89(0x808D89);
  c8d89.op8(LDX_DP, 0x2C).op8(CPX_DP, 0x32).branch(BCC, 0x8DB9).op(RTS);
  put(b, c8d89);
  put(b, Code(0x808DB9).op16(LDY_IMM, 0x0BB0).op(RTS));

  put(b, Code(0x808ED8).jsl(0x819FC3).op(RTS));

  put(b, Code(0x80933C)
             .op16(LDA_IMM, 0x9F0B)
             .op16(STA_ABS, 0x087A)
             .op16(LDA_IMM, 0x9DA8)
             .op16(STA_ABS, 0x087C)
             .op16(LDX_IMM, 0x001F)
             .op16(LDA_IMM, 0xFFFF)
             .op(RTL));
  put(b, Code(0x80B5F1).op16(LDA_IMM, 0x00FF).op8(SEP, 0x20).op16(STA_ABS, 0x1003).op(RTL));
  put(b, Code(0x80B70A).op16(STZ_ABS, 0x2142).op16(STZ_ABS, 0x2140).op16(LDA_ABS, 0x2140).op(RTL));

  Code cbf90(0x80BF90);
  cbf90.op8(REP, 0x20)
      .op16(STZ_ABS, 0x00A0)
      .op16(LDA_IMM, 0x0001)
      .op16(STA_ABS, 0x007B)
      .op16(LDA_IMM, 0x0701)
      .op16(STA_ABS, 0x0079)
      .op16(LDA_IMM, 0x0008)
      .op16(STA_ABS, 0x0075)
      .op16(STA_ABS, 0x0077)
      .jsl(0x80AA28)
      .op8(SEP, 0x20)
      .op8(LDA_IMM, 0xFF)
      .op16(STA_ABS, 0x1016)
      .op16(STZ_ABS, 0x1017)
      .op8(REP, 0x20)
      .op16(LDA_IMM, 0x0001)
      .op16(STA_ABS, 0x6A66)
      .op16(STZ_ABS, 0xECE5)
      .op16(STZ_ABS, 0x1801)
      .op16(STZ_ABS, 0x1803)
      .op16(LDA_ABS, 0x0006)
      .branch(BEQ, 0xBFD2)
      .jsl(0x82F8E4)
      .op(RTL);
  EXPECT_EQ(cbf90.pc(), 0xBFD3);
  put(b, cbf90);

  Code cdf81(0x80DF81);
  cdf81.op16(LDX_IMM, 0x0000);
  for (u16 a : {0x1ED0, 0x1ED2, 0x6822, 0x6824, 0x6820, 0x681C}) cdf81.op16(STX_ABS, a);
  cdf81.op16(LDA_IMM, 0xFFFF).op16(STA_ABS, 0x681E).op(RTL);
  EXPECT_EQ(cdf81.pc(), 0xDF9D);
  put(b, cdf81);
  put(b, Code(0x80E67F).op16(LDA_IMM, 0x0017).op16(LDX_IMM, 0xE732).op16(LDY_IMM, 0x1018).op(RTL));
}

// The bodies in banks $81 to $87.
void put_bank81_to_87_bodies(RomBuilder &b) {
  Code c9fc3(0x819FC3);
  c9fc3.op16(LDA_ABS, 0xED07).branch(BEQ, 0xA005).op16(LDA_ABS, 0xD8AA).op(RTL);
  put(b, c9fc3);
  Code ca005(0x81A005);
  ca005.op16(LDA_ABS, 0x17FF).branch(BEQ, 0xA045).op16(LDA_ABS, 0xD96A).op(RTL);
  put(b, ca005);
  put(b, Code(0x81A045).op(RTL));
  put(b, Code(0x81A0A0).op16(LDA_IMM, 0xFFFF).op(RTL));
  put(b, Code(0x82F8E4).op16(LDA_IMM, 0x0000).op(RTL));
  put(b, Code(0x848000).op16(LDA_IMM, 0x0001).op(RTL));
  put(b, Code(0x848031).op16(LDA_IMM, 0x0001).op(RTL));
  put(b, Code(0x868000).op16(LDA_IMM, 0x0001).op(RTL));
  put(b, Code(0x87803B).op16(LDX_IMM, 0x0000).op16(LDA_IMM, 0xFFFF).op(RTL));
}

// Callers for scheduler runs, and where every start state's outer frame returns.
void put_callers(RomBuilder &b) {
  // Callers for scheduler runs: a call into compiled code, then WAI.
  put(b, Code(0x80F200).jsl(0x808823).op(0xCB));
  put(b, Code(0x80F210).op16(0x20, 0x8ED8).op(0xCB));
  put(b, Code(0x80F220).jsl(0x808860).op(0xCB));
  for (size_t i = 0; i < bounce_cases().size(); i++) {
    const BounceCase &bc = bounce_cases()[i];
    Code caller(bounce_caller(i));
    if (bc.jsr)
      caller.op16(0x20, u16(bc.entry));
    else
      caller.jsl(bc.entry);
    put(b, caller.op(RTL));
  }
  // Where the outer frame of every start state returns: a scheduler run stops.
  put(b, Code(0x80F004).op(0xCB));
  // A callee body that also pulls one word of its caller's frame.
  put(b, Code(0x80F300).op(PLA).op(RTL));
}

// Every body of the program at its address, each followed by a return where
// the compiled code hands over (RTL for routines entered by JSL, RTS for the
// two entered by JSR), and "LDA #$EA34; RTL" at every prologue-only entry.
std::vector<u8> build_image() {
  RomBuilder b(RomMap::LoRom, 0x100000);
  b.reset_vector(0xFE00);
  put_entry_stubs(b);
  put_bank80_bodies(b);
  put_bank81_to_87_bodies(b);
  put_callers(b);
  return b.build();
}

const std::vector<u8> &image() {
  static const std::vector<u8> img = build_image();
  return img;
}

// Where the caller's JSL (at $80:F000) or JSR (at $80:F100) came from.
constexpr u16 STACK_TOP = 0x1F80;
constexpr u16 JSL_RETURN = 0xF003;  // address of the JSL's last byte
constexpr u16 JSR_RETURN = 0xF102;

struct Start {
  u16 A = 0x1111, X = 0x2222, Y = 0x3333, D = 0x0000;
  u8 DB = 0x7E, PB = 0x80;
  u8 m = 0, x = 0, e = 0;
  u8 frame = 3;  // 3: entered by JSL, 2: by JSR, 0: no frame
  u16 S = STACK_TOP;
  u8 flag_c = 1, flag_z = 0, flag_n = 0;
  std::vector<std::pair<u32, u16>> words;  // work-RAM words set before the run
};

struct Outcome {
  CpuState cpu;
  std::vector<u8> ram;
  int result;
  int depth;
  u32 tier_hits;
};

std::vector<u32> s_hook_pcs;
void record_pc(CpuState *, u32 pc) {
  s_hook_pcs.push_back(pc);
}

// The machine runs on the fake audio unit.
class CompiledProgramTest : public FakeApuTest {
 protected:
  void SetUp() override {
    install_game_program();
    program_v2_set_sprite_observer(record_observation);
    s_observed.clear();
    s_hook_pcs.clear();
  }
  void TearDown() override {
    program_v2_set_sprite_observer(nullptr);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_master_deadline(0);
    interp_bridge_reset_nesting();
    interp_tier_load_deny_list(nullptr);
    snes_program_module_select(nullptr);
    vezodo_stack_frame_reset();
  }

  // A fresh machine in the given start state; the return frame is pushed the
  // way a JSL or JSR of the caller would have pushed it.
  void prepare(const Start &st) {
    std::string error;
    ASSERT_TRUE(headless_machine_load(image(), &error)) << error;
    for (u32 i = 0; i < WRAM_SIZE; i++) g_ram[i] = u8(i * 7 + (i >> 8));
    for (auto [addr, v] : st.words) {
      g_ram[addr] = u8(v);
      g_ram[addr + 1] = u8(v >> 8);
    }
    vezodo_stack_frame_reset();
    snes_program_module_select(nullptr);
    CpuState &c = g_cpu;
    c.A = st.A;
    c.X = st.X;
    c.Y = st.Y;
    c.D = st.D;
    c.DB = st.DB;
    c.PB = st.PB;
    c.m_flag = st.m;
    c.x_flag = st.x;
    c.emulation = st.e;
    c.flag_c = st.flag_c;
    c.flag_z = st.flag_z;
    c.flag_n = st.flag_n;
    c.flag_v = 0;
    c.flag_d = 0;
    c.flag_i = 1;
    c.S = st.S;
    if (st.frame == 3) {
      cpu_write8(&c, 0, c.S, 0x80);
      cpu_write8(&c, 0, u16(c.S - 1), u8(JSL_RETURN >> 8));
      cpu_write8(&c, 0, u16(c.S - 2), u8(JSL_RETURN));
      c.S = u16(c.S - 3);
    } else if (st.frame == 2) {
      cpu_write8(&c, 0, c.S, u8(JSR_RETURN >> 8));
      cpu_write8(&c, 0, u16(c.S - 1), u8(JSR_RETURN));
      c.S = u16(c.S - 2);
    }
    c.P = u8((c.flag_c ? 1 : 0) | (c.flag_z ? 2 : 0) | 4 | (c.x_flag ? 0x10 : 0) |
             (c.m_flag ? 0x20 : 0) | (c.flag_n ? 0x80 : 0));
    c.host_return_valid = st.frame;
    c.open_bus = 0;
    c.cpu_cycles = 5000;
    c.master_cycles = 100000;
    c.sync_master = c.master_cycles;
    snes_refresh_state_set(0, c.master_cycles);
  }

  Outcome finish(int result, u32 hits_before) {
    Outcome o;
    o.cpu = g_cpu;
    o.ram.assign(g_ram, g_ram + WRAM_SIZE);
    o.result = result;
    o.depth = vezodo_stack_depth();
    o.tier_hits = interp_tier_hit_count() - hits_before;
    return o;
  }

  Outcome run_compiled(const Start &st, CpuEntryFn fn) {
    prepare(st);
    u32 hits = interp_tier_hit_count();
    int r = fn(&g_cpu);
    return finish(r, hits);
  }

  Outcome run_interpreted(const Start &st, u32 entry24) {
    prepare(st);
    cpu_select_interpreted_program();
    u32 hits = interp_tier_hit_count();
    u32 r = interp_bridge_run_ex(&g_cpu, entry24, g_cpu.S, false, nullptr, nullptr);
    Outcome o = finish(0, hits);
    EXPECT_EQ(r, 1u) << "the interpreted routine did not return";
    snes_program_module_select(nullptr);
    return o;
  }

  static void expect_same(const Outcome &comp, const Outcome &ref, const std::string &what) {
    SCOPED_TRACE(what);
    const CpuState &a = comp.cpu, &b = ref.cpu;
    EXPECT_EQ(comp.result, 0);
    EXPECT_EQ(comp.depth, 0);
    EXPECT_EQ(a.A, b.A);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.S, b.S);
    EXPECT_EQ(a.D, b.D);
    EXPECT_EQ(a.DB, b.DB);
    EXPECT_EQ(a.PB, b.PB);
    EXPECT_EQ(a.m_flag, b.m_flag);
    EXPECT_EQ(a.x_flag, b.x_flag);
    EXPECT_EQ(a.emulation, b.emulation);
    EXPECT_EQ(a.flag_n, b.flag_n);
    EXPECT_EQ(a.flag_v, b.flag_v);
    EXPECT_EQ(a.flag_z, b.flag_z);
    EXPECT_EQ(a.flag_c, b.flag_c);
    EXPECT_EQ(a.flag_i, b.flag_i);
    EXPECT_EQ(a.flag_d, b.flag_d);
    EXPECT_EQ(a.cpu_cycles, b.cpu_cycles);
    EXPECT_EQ(a.master_cycles, b.master_cycles);
    size_t diff = 0;
    while (diff < comp.ram.size() && comp.ram[diff] == ref.ram[diff]) diff++;
    EXPECT_EQ(diff, comp.ram.size()) << "work RAM differs first at $" << std::hex << diff;
  }

  void differential(const Start &st, CpuEntryFn fn, u32 entry24, const std::string &what) {
    Outcome comp = run_compiled(st, fn);
    Outcome ref = run_interpreted(st, entry24);
    expect_same(comp, ref, what);
  }
};

// --- differential runs of every compiled body ------------------------------

struct BodyCase {
  const char *name;
  CpuEntryFn fn;
  u32 entry;
  u8 frame;
  std::vector<std::pair<u32, u16>> words;
};

TEST_F(CompiledProgramTest, EveryBodyMatchesTheInterpreter) {
  const BodyCase cases[] = {
      {"8823", bank_80_8823_M0X0, 0x808823, 3, {}},
      {"8860", bank_80_8860_M0X0, 0x808860, 3, {}},
      {"8C08 plus", bank_80_8C08_M0X0, 0x808C08, 3, {{0x2882, 0x1234}}},
      {"8C08 minus", bank_80_8C08_M0X0, 0x808C08, 3, {{0x2882, 0x8001}}},
      {"8D89 returns", bank_80_8D89_M0X0, 0x808D89, 2, {{0x2C, 0x0500}, {0x32, 0x0500}}},
      {"8D89 below", bank_80_8D89_M0X0, 0x808D89, 2, {{0x2C, 0x04FF}, {0x32, 0x0500}}},
      {"8ED8 to 9FCB", bank_80_8ED8_M0X0, 0x808ED8, 2, {{0xED07, 0x0001}}},
      {"8ED8 to A00D", bank_80_8ED8_M0X0, 0x808ED8, 2, {{0xED07, 0}, {0x17FF, 0x0100}}},
      {"8ED8 to A045", bank_80_8ED8_M0X0, 0x808ED8, 2, {{0xED07, 0}, {0x17FF, 0}}},
      {"933C", bank_80_933C_M0X0, 0x80933C, 3, {}},
      {"B5F1", bank_80_B5F1_M0X0, 0x80B5F1, 3, {}},
      {"B70A", bank_80_B70A_M0X0, 0x80B70A, 3, {}},
      {"BF90 zero", bank_80_BF90_M0X0, 0x80BF90, 3, {{0x0006, 0}}},
      {"BF90 non-zero", bank_80_BF90_M0X0, 0x80BF90, 3, {{0x0006, 0x0200}}},
      {"DF81", bank_80_DF81_M0X0, 0x80DF81, 3, {}},
      {"E67F", bank_80_E67F_M0X0, 0x80E67F, 3, {}},
      {"9FC3 not taken", bank_81_9FC3_M0X0, 0x819FC3, 3, {{0xED07, 0x8000}}},
      {"9FC3 taken", bank_81_9FC3_M0X0, 0x819FC3, 3, {{0xED07, 0}, {0x17FF, 0x0001}}},
      {"B5D6", bank_80_B5D6_M0X0, 0x80B5D6, 3, {}},
      {"B6B4", bank_80_B6B4_M0X0, 0x80B6B4, 3, {{0x00A4, 0x00C3}}},
      {"A0A0", bank_81_A0A0_M0X0, 0x81A0A0, 3, {}},
      {"F8E4", bank_82_F8E4_M0X0, 0x82F8E4, 3, {}},
      {"84:8000", bank_84_8000_M0X0, 0x848000, 3, {}},
      {"84:8031", bank_84_8031_M0X0, 0x848031, 3, {}},
      {"86:8000", bank_86_8000_M0X0, 0x868000, 3, {}},
      {"803B", bank_87_803B_M0X0, 0x87803B, 3, {}},
      {"85EC", bank_80_85EC_M0X0, 0x8085EC, 3, {}},
      {"AA28", bank_80_AA28_M0X0, 0x80AA28, 3, {}},
      {"87:99DE", bank_87_99DE_M0X0, 0x8799DE, 3, {}},
  };
  for (const BodyCase &bc : cases) {
    Start st;
    st.frame = bc.frame;
    st.words = bc.words;
    st.PB = u8(bc.entry >> 16);
    differential(st, bc.fn, bc.entry, bc.name);
  }
}

TEST_F(CompiledProgramTest, BodiesReachedByInterpretedCallsMatchTheInterpreter) {
  // The interpreter bounces each call into the compiled entry; hand-overs
  // inside the bounce yield back to the calling run, which continues the
  // routine itself.
  for (size_t i = 0; i < bounce_cases().size(); i++) {
    const BounceCase &bc = bounce_cases()[i];
    Start st;
    st.words = bc.words;
    prepare(st);
    u64 bounces = g_interp_bridge_bounces;
    u32 hits = interp_tier_hit_count();
    u32 r = interp_bridge_run_ex(&g_cpu, bounce_caller(i), g_cpu.S, false, nullptr, nullptr);
    EXPECT_EQ(r, 1u) << bc.name;
    Outcome comp = finish(0, hits);
    EXPECT_GE(g_interp_bridge_bounces - bounces, 1u) << bc.name;
    Outcome ref = run_interpreted(st, bounce_caller(i));
    expect_same(comp, ref, std::string("bounce ") + bc.name);
  }
}

TEST_F(CompiledProgramTest, SchedulerYieldingCalleeContinuesInTheSchedulerRun) {
  // $80:BF90 compiled inside a scheduler run: its JSL to $80:AA28 yields to
  // the scheduler with the JSL frame pushed; the rest of $80:BF90 runs
  // interpreted after the callee's RTL. The end state is the interpreter's.
  size_t index = 11;  // "BF90 zero"
  ASSERT_EQ(bounce_cases()[index].entry, 0x80BF90u);
  Start st;
  st.words = bounce_cases()[index].words;
  interp_bridge_add_pre_opcode_hook(0x80BFAE, record_pc);
  auto scheduler_run = [&](bool compiled) {
    prepare(st);
    if (!compiled) cpu_select_interpreted_program();
    interp_bridge_set_scheduler_aot_policy(1);
    interp_bridge_set_master_deadline(g_cpu.master_cycles + 1000000);  // a safety net only
    interp_bridge_run_until_quiescent(&g_cpu, bounce_caller(index));
    interp_bridge_set_master_deadline(0);
    interp_bridge_set_scheduler_aot_policy(-1);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
    snes_program_module_select(nullptr);
    return finish(0, interp_tier_hit_count());
  };
  Outcome comp = scheduler_run(true);
  EXPECT_EQ(s_hook_pcs.size(), 1u);  // $BFAE onward ran in the interpreter
  Outcome ref = scheduler_run(false);
  expect_same(comp, ref, "BF90 in the scheduler");
}

TEST_F(CompiledProgramTest, EightBitEntriesMatchTheInterpreter) {
  Start st;
  st.m = 1;
  st.x = 1;
  st.X = 0x0022;
  st.Y = 0x0033;
  differential(st, bank_80_8000_M1X1, 0x808000, "8000");
  Start reset = st;
  reset.PB = 0x00;
  differential(reset, I_RESET_M1X1, 0x00FF00, "reset");
}

TEST_F(CompiledProgramTest, BodiesWithFailedAssumptionsHandOverAndStillMatch) {
  Start db00;
  db00.DB = 0x00;  // absolute operands are not work RAM by assumption
  differential(db00, bank_80_8823_M0X0, 0x808823, "8823 DB $00");
  differential(db00, bank_80_BF90_M0X0, 0x80BF90, "BF90 DB $00");
  differential(db00, bank_80_8000_M1X1, 0x808000, "8000 DB $00 (I/O write)");
  Start dp = {};
  dp.frame = 2;
  dp.D = 0x1F00;  // $1F00 + $32 + 2 fits below $2000
  differential(dp, bank_80_8D89_M0X0, 0x808D89, "8D89 D $1F00");
  dp.D = 0x0100 | 0x0001;  // low byte not zero
  differential(dp, bank_80_8D89_M0X0, 0x808D89, "8D89 D $0101");
}

TEST_F(CompiledProgramTest, HandOverPointsAreWhereTheBodyEnds) {
  struct HandOver {
    const char *name;
    CpuEntryFn fn;
    Start st;
    u32 first_interpreted;
  };
  Start plain;
  Start db00;
  db00.DB = 0x00;
  Start d2000;
  d2000.D = 0x2000;
  Start d1f01;
  d1f01.D = 0x1F01;
  Start d1f00;
  d1f00.D = 0x1F00;
  const HandOver cases[] = {
      {"933C ends at 934E", bank_80_933C_M0X0, plain, 0x80934E},
      {"prologue-only hands over at its entry", bank_80_8B22_M0X0, plain, 0x808B22},
      {"8823 with DB $00 stops at its first store", bank_80_8823_M0X0, db00, 0x808826},
      {"B6B4 with D $2000", bank_80_B6B4_M0X0, d2000, 0x80B6B4},
      {"B6B4 with D $1F01", bank_80_B6B4_M0X0, d1f01, 0x80B6B4},
      {"B6B4 with D $1F00 runs its block", bank_80_B6B4_M0X0, d1f00, 0x80B6B8},
  };
  for (const HandOver &h : cases) {
    SCOPED_TRACE(h.name);
    s_hook_pcs.clear();
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    // Hooks at every instruction the interpreter might run first.
    for (u32 pc : {0x80934Eu, 0x808B22u, 0x808823u, 0x808826u, 0x80E67Fu, 0x80B6B4u, 0x80B6B8u})
      ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(pc, record_pc));
    Outcome o = run_compiled(h.st, h.fn);
    ASSERT_FALSE(s_hook_pcs.empty());
    EXPECT_EQ(s_hook_pcs.front(), h.first_interpreted);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.depth, 0);
    EXPECT_EQ(o.tier_hits, 1u);
  }
}

TEST_F(CompiledProgramTest, EmulationModeEntryHandsOverAtItsFirstInstructionUncharged) {
  // The hook sees the clocks as the compiled code left them, then sends the
  // interpreter to an RTL so that the page-1 frame ends the run.
  static u64 s_master_at_hook, s_cycles_at_hook;
  interp_bridge_add_pre_opcode_hook(0x80E67F, [](CpuState *c, u32 pc) {
    record_pc(c, pc);
    s_master_at_hook = c->master_cycles;
    s_cycles_at_hook = c->cpu_cycles;
    interp_bridge_pre_opcode_redirect(0x808C12);
  });
  Start emu;
  emu.e = 1;
  emu.m = 1;
  emu.x = 1;
  emu.X = 0x22;
  emu.Y = 0x33;
  emu.S = 0x01F0;
  prepare(emu);
  u64 master = g_cpu.master_cycles, cycles = g_cpu.cpu_cycles;
  int r = bank_80_E67F_M0X0(&g_cpu);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  EXPECT_EQ(s_hook_pcs.front(), 0x80E67Fu);
  EXPECT_EQ(s_master_at_hook, master);
  EXPECT_EQ(s_cycles_at_hook, cycles);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

TEST_F(CompiledProgramTest, RunThroughTheMirrorBankHandsOverInThatBank) {
  Start st;
  st.PB = 0x00;  // called as $00:933C
  interp_bridge_add_pre_opcode_hook(0x80934E, record_pc);
  differential(st, bank_80_933C_M0X0, 0x00933C, "933C through bank $00");
  ASSERT_FALSE(s_hook_pcs.empty());
  EXPECT_EQ(s_hook_pcs.front(), 0x00934Eu);
}

TEST_F(CompiledProgramTest, DeniedEntryRunsWhollyInTheInterpreterEvenThroughTheMirror) {
  const ScratchDir dir("deny");
  const std::string file = dir.file("deny.txt");
  write_text(file, "0x808823\n");
  const char *path = file.c_str();
  ASSERT_TRUE(interp_tier_load_deny_list(path));
  remove(path);
  Start st;
  st.PB = 0x00;
  interp_bridge_add_pre_opcode_hook(0x808823, record_pc);
  Outcome comp = run_compiled(st, bank_80_8823_M0X0);
  EXPECT_EQ(comp.result, 0);
  EXPECT_EQ(comp.depth, 0);
  EXPECT_EQ(comp.tier_hits, 1u);
  ASSERT_FALSE(s_hook_pcs.empty());
  EXPECT_EQ(s_hook_pcs.front(), 0x008823u);
  // The deny check comes before the entry's observation site.
  EXPECT_TRUE(s_observed.empty());
  Outcome ref = run_interpreted(st, 0x008823);
  expect_same(comp, ref, "denied 8823");
}

// --- the return decision ---------------------------------------------------

TEST_F(CompiledProgramTest, BodyRunsToItsReturnWithTheListedEffects) {
  Start st;
  Outcome o = run_compiled(st, bank_80_8823_M0X0);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.tier_hits, 0u);  // no interpreter involved
  auto word = [&](u32 a) { return u16(o.ram[a] | o.ram[a + 1] << 8); };
  EXPECT_EQ(word(0x2C), 0x0600);
  EXPECT_EQ(word(0x2E), 0x0800);
  EXPECT_EQ(word(0x32), 0x0800);
  EXPECT_EQ(word(0x34), 0x0820);
  EXPECT_EQ(word(0x30), 0x8000);
  for (int k = 0; k < 10; k++) EXPECT_EQ(word(0x2A04 + k * 0x0182), 0) << k;
  EXPECT_EQ(o.cpu.S, STACK_TOP);
  EXPECT_EQ(o.cpu.X, 0x8000);
  EXPECT_EQ(o.cpu.flag_n, 1);
  // The RTL (12 internal, its opcode byte and three stack bytes) has no sync point.
  EXPECT_EQ(o.cpu.sync_master, o.cpu.master_cycles - (12 + 8 + 3 * 8));
}

TEST_F(CompiledProgramTest, ReturnWithoutAnEntryFrameGoesThroughDynamicDispatch) {
  Start st;
  st.frame = 0;
  // Hand-made frame: the RTL pops $80:F003 + 1 without an expected address.
  prepare(st);
  g_cpu.S = STACK_TOP;
  cpu_write8(&g_cpu, 0, STACK_TOP, 0x80);
  cpu_write8(&g_cpu, 0, STACK_TOP - 1, 0xF0);
  cpu_write8(&g_cpu, 0, STACK_TOP - 2, 0x03);
  g_cpu.S = STACK_TOP - 3;
  g_cpu.host_return_valid = 0;
  u64 hits0, miss0, hits1, miss1;
  cpu_dispatch_found_totals(&hits0, &miss0);
  int r = bank_80_8823_M0X0(&g_cpu);
  cpu_dispatch_found_totals(&hits1, &miss1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(miss1 - miss0, 1u);  // $80:F004 has no entry: an ordinary return
  EXPECT_EQ(g_cpu.S, STACK_TOP);
  EXPECT_EQ(g_cpu.PB, 0x80);
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

TEST_F(CompiledProgramTest, ReturnToAnEntryWithoutVariantsContinuesInTheInterpreter) {
  // $80:8D89 entered with no frame; its RTS pops $C024 + 1 = $80:C025, an
  // entry of the table without variants; the interpreter runs LDY #$4321; RTS
  // there, which takes the outer JSR frame below.
  Start st;
  st.frame = 0;
  st.words = {{0x2C, 0x0600}, {0x32, 0x0500}};
  prepare(st);
  cpu_write8(&g_cpu, 0, STACK_TOP, u8(JSR_RETURN >> 8));
  cpu_write8(&g_cpu, 0, STACK_TOP - 1, u8(JSR_RETURN));
  cpu_write8(&g_cpu, 0, STACK_TOP - 2, 0xC0);
  cpu_write8(&g_cpu, 0, STACK_TOP - 3, 0x24);
  g_cpu.S = STACK_TOP - 4;
  g_cpu.host_return_valid = 0;
  u32 hits = interp_tier_hit_count();
  int r = bank_80_8D89_M0X0(&g_cpu);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g_cpu.Y, 0x4321);
  EXPECT_EQ(g_cpu.S, STACK_TOP);
  EXPECT_EQ(interp_tier_hit_count() - hits, 1u);
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

TEST_F(CompiledProgramTest, ReturnAddressRewrittenByTheBodyContinuesInTheInterpreter) {
  // With the JSL frame at $2C-$2E, the body's own stores to $002C and $002E
  // turn the return address into $00:0601, which has no entry: the RTL hands
  // the rewritten return to the interpreter (an RTL placed there ends it).
  Start st;
  st.S = 0x002E;
  prepare(st);
  g_ram[0x0601] = RTL;
  interp_bridge_add_pre_opcode_hook(0x000601, record_pc);
  u32 hits = interp_tier_hit_count();
  int r = bank_80_8823_M0X0(&g_cpu);
  EXPECT_EQ(r, 1);  // no compiled frame matched the S it left: one level up
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  EXPECT_EQ(s_hook_pcs.front(), 0x000601u);
  EXPECT_EQ(interp_tier_hit_count() - hits, 1u);
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

TEST_F(CompiledProgramTest, ReturnAtAMovedStackGoesThroughDynamicDispatch) {
  // $80:AA28's interpreted body pulls a word of $80:BF90's frame too; the
  // balanced hand-over finds no frame for the S it leaves and lets $80:BF90
  // go on two bytes higher. Its RTL then pops from above its entry S, which
  // no ancestor owns: the popped address goes to the dynamic transfer, which
  // finds nothing and ends the return there.
  Start st;
  st.words = {{0x0006, 0}};
  interp_bridge_add_pre_opcode_hook(0x80AA28, [](CpuState *c, u32 pc) {
    record_pc(c, pc);
    interp_bridge_pre_opcode_redirect(0x80F300);
  });
  prepare(st);
  u64 h0, m0, h1, m1;
  cpu_dispatch_found_totals(&h0, &m0);
  int r = bank_80_BF90_M0X0(&g_cpu);
  cpu_dispatch_found_totals(&h1, &m1);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  EXPECT_EQ(m1 - m0, 1u);
  EXPECT_EQ(h1 - h0, 0u);
  EXPECT_EQ(g_cpu.S, STACK_TOP);   // entry S + 3, as a return would leave it
  EXPECT_EQ(g_ram[0x1016], 0xFF);  // the rest of the body ran compiled
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

// --- calls, yields and observers -------------------------------------------

// A scheduler run of the frame driver's kind from a caller at `caller`, with
// the deadline `after` master cycles past the start.
u32 run_scheduler(u32 caller, u64 after) {
  interp_bridge_set_scheduler_aot_policy(1);
  snes_program_module_select(nullptr);
  interp_bridge_set_master_deadline(g_cpu.master_cycles + after);
  interp_bridge_run_until_quiescent(&g_cpu, caller);
  interp_bridge_set_master_deadline(0);
  interp_bridge_set_scheduler_aot_policy(-1);
  return interp_bridge_lle_resume_pc();
}

// The interpreter's JSL/JSR from the callers: 4 (3) fetches, 3 (2) pushes,
// one internal operation, all at 8 master cycles.
[[maybe_unused]] constexpr u64 JSL_MASTER = 7 * 8 + 6;
constexpr u64 JSR_MASTER = 5 * 8 + 6;

TEST_F(CompiledProgramTest, EntryPastTheDeadlineYieldsAtItsOwnAddress) {
  Start st;
  st.frame = 0;
  prepare(st);
  u32 resume = run_scheduler(0x80F200, 1);
  EXPECT_EQ(resume, 0x808823u);
  EXPECT_EQ(vezodo_stack_depth(), 0);
  EXPECT_EQ(g_cpu.S, STACK_TOP - 3);     // the caller's JSL frame stays
  EXPECT_EQ(g_ram[0x2C], u8(0x2C * 7));  // $80:8823 has not run
  EXPECT_EQ(g_ram[0x2D], u8(0x2D * 7));
  EXPECT_TRUE(s_observed.empty());
}

TEST_F(CompiledProgramTest, CalleeYieldUnwindsItsCallerWithTheResultLessOne) {
  // $80:8ED8 passes its prologue; its JSL's charges reach the deadline, so
  // $81:9FC3 yields in its prologue with both frames on the guest stack.
  Start st;
  st.frame = 0;
  prepare(st);
  u32 resume = run_scheduler(0x80F210, JSR_MASTER + 20);
  EXPECT_EQ(resume, 0x819FC3u);
  EXPECT_EQ(vezodo_stack_depth(), 0);
  EXPECT_EQ(g_cpu.S, STACK_TOP - 5);
  EXPECT_EQ(g_cpu.PB, 0x81);
  EXPECT_EQ(g_ram[STACK_TOP - 2], 0x80);  // the compiled JSL's frame: $80:8EDB
  EXPECT_EQ(g_ram[STACK_TOP - 3], 0x8E);
  EXPECT_EQ(g_ram[STACK_TOP - 4], 0xDB);
}

TEST_F(CompiledProgramTest, SchedulerYieldingEntryYieldsToTheSchedulerAtItsEntry) {
  // Inside the scheduler $80:8860 yields at once; the scheduler interprets it
  // (its JSL bounces into the compiled $80:8823) and stops at the WAI.
  Start st;
  st.frame = 0;
  interp_bridge_add_pre_opcode_hook(0x808860, record_pc);
  prepare(st);
  u32 resume = run_scheduler(0x80F220, 1000000);
  EXPECT_EQ(resume, 0x80F225u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808823, 0x808841}));
  EXPECT_EQ(g_ram[0x2C] | g_ram[0x2D] << 8, 0x0600);
  EXPECT_EQ(g_cpu.S, STACK_TOP);
  EXPECT_EQ(g_cpu.m_flag, 0);
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

TEST_F(CompiledProgramTest, CallWithWidthsOtherThanM0X0RunsTheCalleeInTheInterpreter) {
  // $80:BF90's first JSL after an interpreted change of m: force x = 1 at
  // entry; the compiled callee is skipped and the interpreter runs $80:AA28.
  Start st;
  st.words = {{0x0006, 0}};
  st.x = 1;
  st.X = 0x22;
  st.Y = 0x33;
  interp_bridge_add_pre_opcode_hook(0x80AA28, record_pc);
  Outcome comp = run_compiled(st, bank_80_BF90_M0X0);
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  Outcome ref = run_interpreted(st, 0x80BF90);
  expect_same(comp, ref, "BF90 with x = 1");
}

TEST_F(CompiledProgramTest, JslWithAWrappingStackHandsOverAtTheJsl) {
  // S = $0001: S - 2 wraps to $FFFF. The interpreter is sent from the JSL to
  // "LDY #$0BB0; RTS" so that it leaves the routine at once.
  Start st;
  st.frame = 0;
  st.S = 0x0001;
  interp_bridge_add_pre_opcode_hook(0x808ED8, [](CpuState *c, u32 pc) {
    record_pc(c, pc);
    interp_bridge_pre_opcode_redirect(0x808DB9);
  });
  Outcome o = run_compiled(st, bank_80_8ED8_M0X0);
  ASSERT_EQ(s_hook_pcs.size(), 1u);
  EXPECT_EQ(s_hook_pcs.front(), 0x808ED8u);
  EXPECT_EQ(o.cpu.Y, 0x0BB0);
  EXPECT_EQ(o.cpu.cpu_cycles, 5000u + 3 + 6);  // nothing charged for the JSL
  EXPECT_EQ(o.depth, 0);
}

TEST_F(CompiledProgramTest, ObservationSitesReportTheirCompileTimeAddresses) {
  Start st;
  run_compiled(st, bank_80_8823_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808823, 0x808841}));
  s_observed.clear();
  st.PB = 0x00;  // through the mirror: still the compile-time addresses
  run_compiled(st, bank_80_8B09_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808B09}));
  s_observed.clear();
  Start minus;
  minus.words = {{0x2882, 0x8000}};
  run_compiled(minus, bank_80_8C08_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808C12}));
  s_observed.clear();
  Start plus;
  plus.words = {{0x2882, 0x0001}};
  run_compiled(plus, bank_80_8C08_M0X0);
  EXPECT_TRUE(s_observed.empty());
}

TEST_F(CompiledProgramTest, AnObservedInstructionHandedOverIsObservedOnce) {
  // The game layer also observes these sites from the interpreter's hooks;
  // an instruction observed by compiled code and then run by the interpreter
  // is still one execution.
  for (u32 pc : {0x808B09u, 0x808C12u, 0x808841u})
    interp_bridge_add_pre_opcode_hook(pc, record_observation);
  Start st;
  run_compiled(st, bank_80_8B09_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808B09}));
  s_observed.clear();
  Start minus;
  minus.words = {{0x2882, 0x8000}};
  run_compiled(minus, bank_80_8C08_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808C12}));
  s_observed.clear();
  // Run by compiled code, the instruction at $80:8841 is not the
  // interpreter's: observed once as well.
  run_compiled(st, bank_80_8823_M0X0);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808823, 0x808841}));
  s_observed.clear();
  // The interpreter's own run of the routine observes it through its hook.
  run_interpreted(st, 0x808B09);
  EXPECT_EQ(s_observed, (std::vector<u32>{0x808B09}));
}

TEST_F(CompiledProgramTest, SchedulerYieldingEntryChargesItsBlockAtOnce) {
  // REP #$30, LDA $2882, BMI taken: 3 + 5 + 2 + 1 cycles.
  Start st;
  st.words = {{0x2882, 0x8000}};
  prepare(st);
  snes_program_module_select(nullptr);
  u64 cycles = g_cpu.cpu_cycles;
  // Stop the interpreted remainder from counting: deny nothing, but look at
  // the clocks at the observation of $8C12, just before the hand-over.
  static u64 s_cycles_at_hand_over;
  program_v2_set_sprite_observer([](CpuState *c, u32) { s_cycles_at_hand_over = c->cpu_cycles; });
  bank_80_8C08_M0X0(&g_cpu);
  EXPECT_EQ(s_cycles_at_hand_over - cycles, 11u);
}

// --- void aliases ----------------------------------------------------------

TEST_F(CompiledProgramTest, VoidAliasRunsTheVariantOrTheInterpreter) {
  Start st;
  prepare(st);
  bank_80_933C(&g_cpu);
  EXPECT_EQ(g_cpu.A, 0xFFFF);
  EXPECT_EQ(g_cpu.X, 0x001F);
  EXPECT_EQ(g_cpu.S, STACK_TOP);

  Start eight;
  eight.m = 1;
  eight.x = 1;
  eight.X = 0x22;
  eight.Y = 0x33;
  prepare(eight);
  std::string before = g_last_vezodo_func ? g_last_vezodo_func : "";
  u32 hits = interp_tier_hit_count();
  bank_80_85EC(&g_cpu);  // M0X0 only: the interpreter runs LDA #$34; NOP; RTL
  EXPECT_EQ(interp_tier_hit_count() - hits, 1u);
  EXPECT_EQ(g_cpu.A, 0x1134);
  EXPECT_EQ(g_cpu.S, STACK_TOP);
  EXPECT_EQ(before, g_last_vezodo_func ? g_last_vezodo_func : "");
}

TEST_F(CompiledProgramTest, VoidAliasAbortsOnANonLocalResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // $80:85EC on the interpret-only list, entered without a frame size under
  // two frames whose base matches the S that its RTL leaves: the balanced
  // hand-over resolves a SKIP of 1, which no void alias can honour.
  const ScratchDir dir("deny");
  const std::string file = dir.file("deny.txt");
  write_text(file, "8085EC\n");
  const char *path = file.c_str();
  EXPECT_DEATH(
      {
        // The child that dies runs this test from its start, with a scratch
        // folder of its own that no destructor removes: it goes once read.
        interp_tier_load_deny_list(path);
        std::filesystem::remove_all(dir.path());
        Start st;
        prepare(st);
        g_cpu.S = STACK_TOP;
        g_cpu.host_return_valid = 0;
        VezodoStackPush("outer0");
        VezodoStackPush("outer1");
        g_cpu.S = STACK_TOP - 3;
        bank_80_85EC(&g_cpu);
      },
      "non-local-return SKIP_1 leaked past void alias bank_80_85EC");
  remove(path);
}

// --- status byte helpers ---------------------------------------------------

class CompiledProgramFlags : public FakeApuTest {
 protected:
  void SetUp() override { install_game_program(); }
};

TEST_F(CompiledProgramFlags, MirrorsAndPackedStatusRoundTrip) {
  CpuState c{};
  c.flag_c = 1;
  c.flag_z = 0;
  c.flag_i = 1;
  c.flag_d = 0;
  c.x_flag = 1;
  c.m_flag = 0;
  c.flag_v = 5;  // any non-zero byte counts as set
  c.flag_n = 1;
  c.emulation = 1;
  EXPECT_EQ(cpu_mirrors_to_p(&c), 0xD5);
  EXPECT_EQ(c.P, 0xD5);
  c.P = 0x2A;
  c.X = 0x1234;
  c.Y = 0xABCD;
  cpu_p_to_mirrors(&c);
  EXPECT_EQ(c.flag_c, 0);
  EXPECT_EQ(c.flag_z, 1);
  EXPECT_EQ(c.flag_i, 0);
  EXPECT_EQ(c.flag_d, 1);
  EXPECT_EQ(c.x_flag, 0);
  EXPECT_EQ(c.m_flag, 1);
  EXPECT_EQ(c.flag_v, 0);
  EXPECT_EQ(c.flag_n, 0);
  EXPECT_EQ(c.X, 0x1234);  // x clear keeps the high bytes
  c.P = 0x10;
  cpu_p_to_mirrors(&c);
  EXPECT_EQ(c.X, 0x0034);
  EXPECT_EQ(c.Y, 0x00CD);
  EXPECT_EQ(c.emulation, 1);
}

// --- tables and module -----------------------------------------------------

class CompiledProgramTables : public FakeApuTest {
 protected:
  void SetUp() override { install_game_program(); }
};

TEST_F(CompiledProgramTables, DispatchTableIsSortedWithTheListedVariants) {
  ASSERT_EQ(g_dispatch_table_count, 52u);
  int m0x0 = 0, m1x1 = 0, none = 0;
  for (u32 i = 0; i < g_dispatch_table_count; i++) {
    const CpuDispatchEntry &e = g_dispatch_table[i];
    if (i > 0) {
      EXPECT_LT(g_dispatch_table[i - 1].pc24, e.pc24);
    }
    EXPECT_EQ(e.inline_arg_bytes, 0);
    EXPECT_EQ(e.fn[1], nullptr);
    EXPECT_EQ(e.fn[2], nullptr);
    EXPECT_FALSE(e.fn[0] && e.fn[3]);
    m0x0 += e.fn[0] != nullptr;
    m1x1 += e.fn[3] != nullptr;
    none += !e.fn[0] && !e.fn[3];
  }
  EXPECT_EQ(m0x0, 47);
  EXPECT_EQ(m1x1, 2);
  EXPECT_EQ(none, 3);
  ASSERT_EQ(g_ram_routine_guard_count, 1u);
  EXPECT_EQ(g_ram_routine_guards[0].addr24, 0xFFFFFFFFu);
  EXPECT_EQ(g_ram_routine_guards[0].len, 0u);
  EXPECT_EQ(g_ram_routine_guards[0].fnv1a, 0u);
}

TEST_F(CompiledProgramTest, LookupsFindVariantsMirrorsAndMissingEntries) {
  Start st;
  prepare(st);
  snes_program_module_select(nullptr);
  CpuState &c = g_cpu;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x808823));
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x008823));  // LoROM mirror of bank $80
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x808824));
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808823, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808823, 3), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808824, 0), "missing_entry");
  for (u8 m = 0; m < 2; m++)
    for (u8 x = 0; x < 2; x++) {
      c.m_flag = m;
      c.x_flag = x;
      for (u32 empty : {0x80C025u, 0x80F0E2u, 0x83B4BCu}) {
        EXPECT_FALSE(cpu_dispatch_has_entry(&c, empty)) << std::hex << empty;
        EXPECT_STREQ(cpu_dispatch_entry_reason(empty, u8(m * 2 + x)), "missing_exact_variant");
      }
      EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x808823) != 0, m == 0 && x == 0);
      EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x808000) != 0, m == 1 && x == 1);
    }
  // A work-RAM entry never passes the sentinel guard table.
  const CpuDispatchEntry ram_table[] = {
      {0x7E2000, {bank_80_85EC_M0X0, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(ram_table, 1, g_ram_routine_guards, g_ram_routine_guard_count);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_missing");
  c.m_flag = 0;
  c.x_flag = 0;
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x7E2000));
  snes_program_module_select(nullptr);
}

TEST_F(CompiledProgramTest, PairedDispatchRunsTheCompiledVariantOnly) {
  Start st;
  prepare(st);
  snes_program_module_select(nullptr);
  u64 h0, m0, h1, m1;
  cpu_dispatch_found_totals(&h0, &m0);
  int r = cpu_dispatch_pc_paired(&g_cpu, 0x808823, 3);
  cpu_dispatch_found_totals(&h1, &m1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h1 - h0, 1u);
  EXPECT_EQ(g_cpu.S, STACK_TOP);
  EXPECT_EQ(g_ram[0x2C] | g_ram[0x2D] << 8, 0x0600);

  prepare(st);
  g_cpu.m_flag = 1;
  r = cpu_dispatch_pc_paired(&g_cpu, 0x808823, 3);
  cpu_dispatch_found_totals(&h0, &m0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(m0 - m1, 1u);
  EXPECT_EQ(g_cpu.S, STACK_TOP - 3);  // nothing ran
}

class CompiledProgramModule : public FakeApuTest {
 protected:
  void SetUp() override { install_game_program(); }
};

TEST_F(CompiledProgramModule, MainModuleIsRegisteredWithTheBuiltInTables) {
  const SnesProgramModule *m = snes_program_module_find("main");
  ASSERT_EQ(m, &g_program_module);
  EXPECT_STREQ(m->label, "");
  EXPECT_EQ(m->dispatch, g_dispatch_table);
  EXPECT_EQ(m->dispatch_count, 52u);
  EXPECT_EQ(m->guards, g_ram_routine_guards);
  EXPECT_EQ(m->guard_count, 1u);
  EXPECT_EQ(m->rom_size, 0x100000u);
  for (const char *digest : {m->program_digest, m->build_digest}) {
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(strlen(digest), 64u);
    EXPECT_EQ(strspn(digest, "0123456789abcdef"), 64u);
  }
  EXPECT_STRNE(m->program_digest, m->build_digest);
  // A second registration of the same identity is refused.
  u32 count = snes_program_module_count();
  EXPECT_EQ(snes_program_module_register_generated(), 0);
  EXPECT_EQ(snes_program_module_count(), count);
  // The machine runs on the built-in tables: nothing selected it.
  EXPECT_EQ(snes_program_module_active(), nullptr);
}

}  // namespace
