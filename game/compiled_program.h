// The game's compiled program: the compiled entry functions (one per
// compiled routine entry and width variant), their void aliases, the two
// status-byte helpers of compiled bodies, the dispatch and guard tables and
// the program module that announces them to the machine.
#pragma once

#include "base/types.h"
#include "core/program_module.h"

struct CpuState;

// The program calls the sprite observer at its compiled observation sites with
// the site's 24-bit address: the course view's TwkObserveSprites unless a test
// sets its own (null: the course view's).
using ProgramSpriteObserver = void (*)(CpuState *cpu, u32 site24);
void program_v2_set_sprite_observer(ProgramSpriteObserver observer);
extern ProgramSpriteObserver g_program_sprite_observer;

// Packs the flag bytes into P (and returns it); unpacks P into the flag bytes
// (x set clears the high bytes of X and Y). Neither looks at `emulation`.
u8 cpu_mirrors_to_p(CpuState *cpu);
void cpu_p_to_mirrors(CpuState *cpu);

constexpr u32 PROGRAM_V2_ENTRY_COUNT = 52;
extern const CpuDispatchEntry g_dispatch_table[];
extern const u32 g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const u32 g_ram_routine_guard_count;
extern SnesProgramModule g_program_module;
// Makes the tables the machine's built-in program, fills g_program_module and
// registers it; the game executable runs it first thing. Returns what the
// registry answered.
int snes_program_module_register_generated();
// The identity of the image the program runs on, once it is known (the
// build's digest, or the image recognised by its source ranges below).
void program_v2_set_rom_sha256(const u8 digest[32]);

// One run of guest instructions a compiled body was made from, at its guest
// address in the game's LoROM image.
struct ProgramSourceRange {
  u32 addr24;
  u8 size;
  u8 bytes[72];
};
// Every such run, in guest-address order.
const ProgramSourceRange *program_v2_source_ranges(u32 *count);
// The size of the game's image (headerless).
u32 program_v2_source_rom_size();
// How many of the runs an image (headerless, LoROM) holds at their places.
u32 program_v2_source_matches(const u8 *image, size_t size);

// --- entry functions, by bank ---------------------------------------------

// bank00_v2
int I_RESET_M1X1(CpuState *cpu);
void I_RESET(CpuState *cpu);

// bank80_v2
int bank_80_8000_M1X1(CpuState *cpu);
int bank_80_85EC_M0X0(CpuState *cpu);
int bank_80_8696_M0X0(CpuState *cpu);
int bank_80_86E6_M0X0(CpuState *cpu);
int bank_80_8823_M0X0(CpuState *cpu);
int bank_80_8860_M0X0(CpuState *cpu);
int bank_80_8B02_M0X0(CpuState *cpu);
int bank_80_8B09_M0X0(CpuState *cpu);
int bank_80_8B22_M0X0(CpuState *cpu);
int bank_80_8B39_M0X0(CpuState *cpu);
int bank_80_8B50_M0X0(CpuState *cpu);
int bank_80_8B67_M0X0(CpuState *cpu);
int bank_80_8B7E_M0X0(CpuState *cpu);
int bank_80_8B95_M0X0(CpuState *cpu);
int bank_80_8BAC_M0X0(CpuState *cpu);
int bank_80_8BC3_M0X0(CpuState *cpu);
int bank_80_8BDA_M0X0(CpuState *cpu);
int bank_80_8BF1_M0X0(CpuState *cpu);
int bank_80_8C08_M0X0(CpuState *cpu);
int bank_80_8D89_M0X0(CpuState *cpu);
int bank_80_8ED8_M0X0(CpuState *cpu);
int bank_80_933C_M0X0(CpuState *cpu);
int bank_80_9EBD_M0X0(CpuState *cpu);
int bank_80_9F18_M0X0(CpuState *cpu);
int bank_80_AA28_M0X0(CpuState *cpu);
int bank_80_B5D6_M0X0(CpuState *cpu);
int bank_80_B5F1_M0X0(CpuState *cpu);
int bank_80_B651_M0X0(CpuState *cpu);
int bank_80_B6B4_M0X0(CpuState *cpu);
int bank_80_B6F1_M0X0(CpuState *cpu);
int bank_80_B70A_M0X0(CpuState *cpu);
int bank_80_BF90_M0X0(CpuState *cpu);
int bank_80_CA9C_M0X0(CpuState *cpu);
int bank_80_DF81_M0X0(CpuState *cpu);
int bank_80_E67F_M0X0(CpuState *cpu);
void bank_80_8000(CpuState *cpu);
void bank_80_85EC(CpuState *cpu);
void bank_80_8696(CpuState *cpu);
void bank_80_86E6(CpuState *cpu);
void bank_80_8823(CpuState *cpu);
void bank_80_8860(CpuState *cpu);
void bank_80_8B02(CpuState *cpu);
void bank_80_8B09(CpuState *cpu);
void bank_80_8B22(CpuState *cpu);
void bank_80_8B39(CpuState *cpu);
void bank_80_8B50(CpuState *cpu);
void bank_80_8B67(CpuState *cpu);
void bank_80_8B7E(CpuState *cpu);
void bank_80_8B95(CpuState *cpu);
void bank_80_8BAC(CpuState *cpu);
void bank_80_8BC3(CpuState *cpu);
void bank_80_8BDA(CpuState *cpu);
void bank_80_8BF1(CpuState *cpu);
void bank_80_8C08(CpuState *cpu);
void bank_80_8D89(CpuState *cpu);
void bank_80_8ED8(CpuState *cpu);
void bank_80_933C(CpuState *cpu);
void bank_80_9EBD(CpuState *cpu);
void bank_80_9F18(CpuState *cpu);
void bank_80_AA28(CpuState *cpu);
void bank_80_B5D6(CpuState *cpu);
void bank_80_B5F1(CpuState *cpu);
void bank_80_B651(CpuState *cpu);
void bank_80_B6B4(CpuState *cpu);
void bank_80_B6F1(CpuState *cpu);
void bank_80_B70A(CpuState *cpu);
void bank_80_BF90(CpuState *cpu);
void bank_80_CA9C(CpuState *cpu);
void bank_80_DF81(CpuState *cpu);
void bank_80_E67F(CpuState *cpu);

// bank81_v2
int bank_81_9FC3_M0X0(CpuState *cpu);
int bank_81_A08A_M0X0(CpuState *cpu);
int bank_81_A095_M0X0(CpuState *cpu);
int bank_81_A0A0_M0X0(CpuState *cpu);
int bank_81_A0C7_M0X0(CpuState *cpu);
void bank_81_9FC3(CpuState *cpu);
void bank_81_A08A(CpuState *cpu);
void bank_81_A095(CpuState *cpu);
void bank_81_A0A0(CpuState *cpu);
void bank_81_A0C7(CpuState *cpu);

// bank82_v2
int bank_82_F8AF_M0X0(CpuState *cpu);
int bank_82_F8E4_M0X0(CpuState *cpu);
void bank_82_F8AF(CpuState *cpu);
void bank_82_F8E4(CpuState *cpu);

// bank84_v2
int bank_84_8000_M0X0(CpuState *cpu);
int bank_84_8031_M0X0(CpuState *cpu);
void bank_84_8000(CpuState *cpu);
void bank_84_8031(CpuState *cpu);

// bank86_v2
int bank_86_8000_M0X0(CpuState *cpu);
void bank_86_8000(CpuState *cpu);

// bank87_v2
int bank_87_803B_M0X0(CpuState *cpu);
int bank_87_98C9_M0X0(CpuState *cpu);
int bank_87_99DE_M0X0(CpuState *cpu);
void bank_87_803B(CpuState *cpu);
void bank_87_98C9(CpuState *cpu);
void bank_87_99DE(CpuState *cpu);
