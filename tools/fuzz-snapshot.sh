#!/bin/sh
# Fuzzes the snapshot loader for a fixed time budget.
#
#   tools/fuzz-snapshot.sh [SECONDS] [BUILD_DIR]
#
# Configures a separate clang build (preset "fuzz", default build-fuzz; every
# library instrumented for coverage and AddressSanitizer),
# builds the snapshot_fuzz target, writes its seed corpus (valid snapshots,
# with and without the identity envelope) and runs libFuzzer for SECONDS
# (default 60). Exits non-zero when the fuzzer finds a crash; the reproducer
# is left in BUILD_DIR/fuzz-artifacts.
set -eu

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-snapshot: clang++ is needed" >&2
  exit 2
fi

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target snapshot_fuzz

corpus="$build/fuzz-corpus/snapshot"
artifacts="$build/fuzz-artifacts/"
mkdir -p "$corpus" "$artifacts"
# The start-up writes the seeds; -runs=0 stops before any mutation.
TWK_FUZZ_SEED_DIR="$corpus" "$build/snapshot_fuzz" -runs=0 "$corpus" >/dev/null 2>&1
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$build/snapshot_fuzz" \
  -max_total_time="$seconds" -max_len=1048576 -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
