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

. "$root/tools/fuzz-common.sh"
fuzz_prepare fuzz-launcher "$(nproc)" launcher_binds_fuzz launcher_patch_fuzz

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
