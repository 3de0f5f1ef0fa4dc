#!/bin/sh
# Fuzzes the snapshot loader and the parsers of every file a player hands the
# programs, each for a fixed time budget.
#
#   tools/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR] [TARGET...]
#
# Targets: snapshot rom config keybinds input_script shader_preset rom_cfg
# (default: all). Configures a separate clang build with TWK_FUZZ=ON (default
# build-fuzz; every library instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer), builds the targets, puts each one's seed corpus
# (tests/fuzz/corpus/NAME and the seeds it builds) in BUILD_DIR/fuzz-corpus/NAME
# and runs libFuzzer on it for SECONDS (default 30). Exits non-zero when a
# fuzzer finds a crash, a hang or undefined behaviour; the reproducer is left
# in BUILD_DIR/fuzz-artifacts/NAME-*.
set -eu

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"
[ $# -gt 2 ] && shift 2 || set --
targets="${*:-snapshot rom config keybinds input_script shader_preset rom_cfg}"

build_targets=""
for t in $targets; do build_targets="$build_targets ${t}_fuzz"; done
. "$root/tools/fuzz-common.sh"
# shellcheck disable=SC2086
fuzz_prepare fuzz "$(nproc)" $build_targets

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for t in $targets; do
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$corpus"
  if [ -d "$root/tests/fuzz/corpus/$t" ]; then cp "$root/tests/fuzz/corpus/$t"/* "$corpus/"; fi
  # The start-up writes the built seeds; -runs=0 stops before any mutation.
  TWK_FUZZ_SEED_DIR="$corpus" "$build/${t}_fuzz" -runs=0 "$corpus" >/dev/null 2>&1
  echo "fuzz: $t for ${seconds}s"
  # Frames of random guest code and loaded snapshots are slow: a generous
  # per-input limit still catches a hang. The programs' own output is muted.
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/${t}_fuzz" -max_total_time="$seconds" -max_len=1048576 -timeout=20 \
    -rss_limit_mb=4096 -close_fd_mask=3 -artifact_prefix="$artifacts/$t-" \
    -print_final_stats=1 "$corpus" 2>"$build/fuzz-$t.log"; then
    echo "fuzz: $t FAILED; see $build/fuzz-$t.log and $artifacts" >&2
    tail -n 40 "$build/fuzz-$t.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
