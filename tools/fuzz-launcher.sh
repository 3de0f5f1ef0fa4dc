#!/bin/sh
# Fuzzes the launcher's binding file readers and patch readers for a fixed
# time budget each.
#
#   tools/fuzz-launcher.sh [SECONDS] [BUILD_DIR]
#
# Configures the clang build of tools/fuzz.sh (default build-fuzz),
# builds the two targets, writes their seed corpus and runs libFuzzer for
# SECONDS (default 20) on each. Exits non-zero when a fuzzer finds a crash;
# the reproducer is left in BUILD_DIR/fuzz-artifacts.
set -eu

seconds="${1:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-launcher: clang++ is needed" >&2
  exit 2
fi

# The same configuration as tools/fuzz.sh, so the runs share one build.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
# A tree already configured for fuzzing (this script's own, or CI's
# sanitizer tree) is used as it is.
if ! grep -q '^TWK_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_FUZZ=ON >/dev/null
fi
# TWK_FUZZ_BUILT=1: the caller built every target (two of these scripts may
# then share the tree at once).
if [ "${TWK_FUZZ_BUILT:-0}" != 1 ]; then
  cmake --build "$build" -j "$(nproc)" --target launcher_binds_fuzz launcher_patch_fuzz
fi

artifacts="$build/fuzz-artifacts/"
mkdir -p "$artifacts"
for target in launcher_binds_fuzz launcher_patch_fuzz; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  # The start-up writes the seeds; -runs=0 stops before any mutation.
  TWK_FUZZ_SEED_DIR="$corpus" "$build/$target" -runs=0 "$corpus" >/dev/null 2>&1
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$build/$target" \
    -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" >"$build/$target.log" 2>&1 ||
    { tail -40 "$build/$target.log"; exit 1; }
  grep -E "stat::number_of_executed_units|Done" "$build/$target.log" || true
done
