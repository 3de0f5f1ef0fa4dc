// The test ROMs the whole-machine benchmarks run (bench_machine_frames and
// the benchmarks that compare against it): CPU, timing, sound and picture
// work, paths relative to the test data folder.
#pragma once

#include <iterator>

inline constexpr const char *kMachineFrameRoms[] = {
    "cpu/gilyon/cputest.sfc",
    "cpu/peterlemon/CPUADC.sfc",
    "cpu/peterlemon/CPUCMP.sfc",
    "cpu/peterlemon/CPUJMP.sfc",
    "cpu/blargg_adc_sbc/test_adc.smc",
    "timing/blargg_muldiv/mul_timing.smc",
    "timing/sour_dma_irq_test/dma_irq_test.sfc",
    "spc/blargg/spc_dsp6.sfc",
    "ppu/peterlemon/8x8BGMap8BPP64x64.sfc",
    "ppu/peterlemon/RotZoom.sfc",
    "ppu/peterlemon/WindowHDMA.sfc",
    "ppu/peterlemon/HiColor64PerTileRow.sfc",
};
inline constexpr size_t kMachineFrameRomCount = std::size(kMachineFrameRoms);
