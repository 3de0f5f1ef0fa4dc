// The game's dispatch table (sorted by guest address) and its work-RAM
// routine guards (none: only the sentinel).
#include "game/compiled_program.h"

// One entry per line, in table order.
// clang-format off
#define M0X0(fn) {fn, nullptr, nullptr, nullptr}
// The four slots separate routines by the M and X flags: M=0, X=0 is the first and M=1, X=1 the
// last. The two slots between them stay null in both macros.
#define M1X1(fn) {nullptr, nullptr, nullptr, fn}
// Keeps an address in the table, and in its count, with no compiled routine in any slot, as for
// 0x80C025.
#define NONE {nullptr, nullptr, nullptr, nullptr}

// Addresses are bank << 16 | offset, so 0x80C025 is $80:C025 and belongs between 0x80BF90 and
// 0x80CA9C. A new line must go in at its sorted place and use the macro for its routine's flags.
// The extern gives the array external linkage, which a const at namespace scope would otherwise
// lack.
extern const CpuDispatchEntry g_dispatch_table[] = {
    {0x00FF00, M1X1(I_RESET_M1X1), 0},
    {0x808000, M1X1(bank_80_8000_M1X1), 0},
    {0x8085EC, M0X0(bank_80_85EC_M0X0), 0},
    {0x808696, M0X0(bank_80_8696_M0X0), 0},
    {0x8086E6, M0X0(bank_80_86E6_M0X0), 0},
    {0x808823, M0X0(bank_80_8823_M0X0), 0},
    {0x808860, M0X0(bank_80_8860_M0X0), 0},
    {0x808B02, M0X0(bank_80_8B02_M0X0), 0},
    {0x808B09, M0X0(bank_80_8B09_M0X0), 0},
    {0x808B22, M0X0(bank_80_8B22_M0X0), 0},
    {0x808B39, M0X0(bank_80_8B39_M0X0), 0},
    {0x808B50, M0X0(bank_80_8B50_M0X0), 0},
    {0x808B67, M0X0(bank_80_8B67_M0X0), 0},
    {0x808B7E, M0X0(bank_80_8B7E_M0X0), 0},
    {0x808B95, M0X0(bank_80_8B95_M0X0), 0},
    {0x808BAC, M0X0(bank_80_8BAC_M0X0), 0},
    {0x808BC3, M0X0(bank_80_8BC3_M0X0), 0},
    {0x808BDA, M0X0(bank_80_8BDA_M0X0), 0},
    {0x808BF1, M0X0(bank_80_8BF1_M0X0), 0},
    {0x808C08, M0X0(bank_80_8C08_M0X0), 0},
    {0x808D89, M0X0(bank_80_8D89_M0X0), 0},
    {0x808ED8, M0X0(bank_80_8ED8_M0X0), 0},
    {0x80933C, M0X0(bank_80_933C_M0X0), 0},
    {0x809EBD, M0X0(bank_80_9EBD_M0X0), 0},
    {0x809F18, M0X0(bank_80_9F18_M0X0), 0},
    {0x80AA28, M0X0(bank_80_AA28_M0X0), 0},
    {0x80B5D6, M0X0(bank_80_B5D6_M0X0), 0},
    {0x80B5F1, M0X0(bank_80_B5F1_M0X0), 0},
    {0x80B651, M0X0(bank_80_B651_M0X0), 0},
    {0x80B6B4, M0X0(bank_80_B6B4_M0X0), 0},
    {0x80B6F1, M0X0(bank_80_B6F1_M0X0), 0},
    {0x80B70A, M0X0(bank_80_B70A_M0X0), 0},
    {0x80BF90, M0X0(bank_80_BF90_M0X0), 0},
    {0x80C025, NONE, 0},
    {0x80CA9C, M0X0(bank_80_CA9C_M0X0), 0},
    {0x80DF81, M0X0(bank_80_DF81_M0X0), 0},
    {0x80E67F, M0X0(bank_80_E67F_M0X0), 0},
    {0x80F0E2, NONE, 0},
    {0x819FC3, M0X0(bank_81_9FC3_M0X0), 0},
    {0x81A08A, M0X0(bank_81_A08A_M0X0), 0},
    {0x81A095, M0X0(bank_81_A095_M0X0), 0},
    {0x81A0A0, M0X0(bank_81_A0A0_M0X0), 0},
    {0x81A0C7, M0X0(bank_81_A0C7_M0X0), 0},
    {0x82F8AF, M0X0(bank_82_F8AF_M0X0), 0},
    {0x82F8E4, M0X0(bank_82_F8E4_M0X0), 0},
    {0x83B4BC, NONE, 0},
    {0x848000, M0X0(bank_84_8000_M0X0), 0},
    {0x848031, M0X0(bank_84_8031_M0X0), 0},
    {0x868000, M0X0(bank_86_8000_M0X0), 0},
    {0x87803B, M0X0(bank_87_803B_M0X0), 0},
    {0x8798C9, M0X0(bank_87_98C9_M0X0), 0},
    {0x8799DE, M0X0(bank_87_99DE_M0X0), 0},
};
// clang-format on
extern const u32 g_dispatch_table_count = sizeof(g_dispatch_table) / sizeof(g_dispatch_table[0]);
// Adding or dropping a line without changing PROGRAM_V2_ENTRY_COUNT stops the build. The check
// covers the count only, not the order.
static_assert(sizeof(g_dispatch_table) / sizeof(g_dispatch_table[0]) == PROGRAM_V2_ENTRY_COUNT);

// 0xFFFFFFFF is above every 24-bit guest address, so the sentinel cannot equal one.
extern const RamRoutineGuard g_ram_routine_guards[] = {
    {0xFFFFFFFF, 0, 0},
};
// Counts the sentinel too, so it is 1 although no routine is guarded.
extern const u32 g_ram_routine_guard_count = 1;
