#!/bin/sh
# Fuzzes the mods runtime's readers for a fixed time budget each.
#
#   tools/fuzz-mods.sh [SECONDS_EACH] [BUILD_DIR]
#
# Configures the clang build with TWK_FUZZ=ON (default build-fuzz, shared with
# tools/fuzz-snapshot.sh), builds one libFuzzer binary per reader
# (mods_fuzz_<name>), writes each reader's seeds and runs it for SECONDS_EACH
# (default 20); TWK_FUZZ_JOBS limits the build jobs. Exits non-zero when a fuzzer finds a crash; the reproducer is
# left in BUILD_DIR/fuzz-artifacts.
set -eu

seconds="${1:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"
targets="manifest selections rom_patch archive inflate xlate_table"

. "$root/tools/fuzz-common.sh"
# shellcheck disable=SC2086
fuzz_prepare fuzz-mods "${TWK_FUZZ_JOBS:-$(nproc)}" $(for t in $targets; do echo "mods_fuzz_$t"; done)

artifacts="$build/fuzz-artifacts/"
mkdir -p "$artifacts"
for t in $targets; do
  corpus="$build/fuzz-corpus/mods_$t"
  mkdir -p "$corpus"
  # The start-up writes the seeds; -runs=0 stops before any mutation.
  TWK_FUZZ_SEED_DIR="$corpus" "$build/mods_fuzz_$t" -runs=0 "$corpus" >/dev/null 2>&1
  echo "fuzz-mods: $t for ${seconds}s"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/mods_fuzz_$t" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
done
