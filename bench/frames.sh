#!/usr/bin/env bash
# Frame-rate benchmark: runs the CPU test ROMs through snes-headless for a
# fixed number of frames each and prints frames per second.
#   bench/frames.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
frames="${2:-1000}"
runner="$build/snes-headless"
roms="$here/../shared/testdata/roms"
[ -x "$runner" ] || { echo "frames.sh: $runner is not built" >&2; exit 1; }

total_frames=0
total_seconds=0
run() {
  local rom=$1
  local line
  line=$("$runner" "$rom" --frames "$frames" 2>/dev/null | tail -n 1)
  local s=${line#*seconds=}; s=${s%% *}
  local f=${line##*fps=}
  printf '%-28s %10s fps\n' "$(basename "$rom")" "$f"
  total_frames=$((total_frames + frames))
  total_seconds=$(awk -v a="$total_seconds" -v b="$s" 'BEGIN { printf "%.6f", a + b }')
}

run "$roms/cpu/gilyon/cputest.sfc"
for r in ADC BRA CMP JMP MSC PHL PSR RET STR TRN; do run "$roms/cpu/peterlemon/CPU$r.sfc"; done
run "$roms/cpu/blargg_adc_sbc/test_adc.smc"
run "$roms/timing/sour_dma_irq_test/dma_irq_test.sfc"
run "$roms/timing/blargg_muldiv/mul_timing.smc"
awk -v f="$total_frames" -v s="$total_seconds" \
  'BEGIN { printf "total: frames=%d seconds=%.3f fps=%.1f\n", f, s, (s > 0 ? f / s : 0) }'
