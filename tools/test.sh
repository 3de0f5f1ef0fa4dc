#!/usr/bin/env bash
# Builds and runs every check, one phase after the other, and prints how long
# each took (wall and CPU seconds):
#   lint          clang-format over the tree (tools/lint.sh)
#   release       the release build without debug information (preset
#                 "ci-release", build-ci/) and every test
#   sanitizer     one clang ASan + UBSan tree (preset "ci-sanitize",
#                 build-ci-sanitize/) whose libraries also carry libFuzzer's
#                 coverage: every test but the ones labelled "slow", which the
#                 release phase ran (their binaries are not built there)
#   fuzz          every libFuzzer target of that tree (the snapshot loader,
#                 the file parsers, the mesh loader, the launcher's binding
#                 and patch readers, the mods runtime's readers), each for
#                 FUZZ_SECONDS (default 10; the seeds replay in both test
#                 phases too), two at a time when two CPUs are free
#
#   tools/test.sh            every phase
#   tools/test.sh --fast     lint and the release phase only
# TWK_WERROR=ON (as CI sets it) turns compiler warnings into errors; JOBS sets
# the parallel build jobs (default: the CPUs this process may use), TEST_JOBS
# the parallel test jobs (default: JOBS; many tests spend their time waiting on
# Xvfb or a child program, so more tests than CPUs can keep the CPUs busy).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh

# An end-to-end test that finds no virtual X server fails here instead of
# skipping (tests/support/need_xvfb.h): setup-deps.sh installs one.
export TWK_REQUIRE_XVFB=${TWK_REQUIRE_XVFB:-1}

jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-$jobs}
werror=-DTWK_WERROR=${TWK_WERROR:-OFF}
times=()
phase() {
  local name=$1
  shift
  local start=$SECONDS
  local before
  cpu_seconds
  before=$cpu_now
  echo "=== $name"
  "$@"
  cpu_seconds
  times+=("$(printf '%-18s %4d s wall %6d s CPU' "$name" $((SECONDS - start)) $((cpu_now - before)))")
}
# Sets cpu_now to the user + system seconds of every finished child of this
# shell so far. The builtin must run in this shell: in a pipe or $(...) it
# would count a subshell's children, which are none.
cpu_file=$(mktemp)
cpu_now=0
cpu_seconds() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 {
    split($1, u, "m"); split($2, s, "m")
    printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file")
}
report() {
  rm -f "$cpu_file"
  echo "=== phase times"
  printf '  %s\n' "${times[@]}"
}
trap report EXIT

phase lint tools/lint.sh
phase "release build" sh -c "cmake --preset ci-release $werror >/dev/null && cmake --build --preset ci-release -j $jobs"
phase "release tests" ctest --preset ci-release -j "$test_jobs"
if [ "${1:-}" = "--fast" ]; then exit 0; fi
# Warnings are GCC's to judge (the release build, with TWK_WERROR): clang's
# tree is there for its sanitizers and libFuzzer.
phase "sanitizer build" sh -c "cmake --preset ci-sanitize >/dev/null && cmake --build --preset ci-sanitize -j $jobs"
phase "sanitizer tests" ctest --preset ci-sanitize-fast -j "$test_jobs"

# The fuzzers run in the sanitizer tree: two streams side by side when there
# are two CPUs, one after the other otherwise.
fuzz_build=build-ci-sanitize
fuzz_seconds=${FUZZ_SECONDS:-10}
fuzz_a() { tools/fuzz.sh "$fuzz_seconds" "$fuzz_build"; }
fuzz_b() {
  tools/fuzz-mesh.sh "$fuzz_seconds" "$fuzz_build" &&
    tools/fuzz-launcher.sh "$fuzz_seconds" "$fuzz_build" &&
    tools/fuzz-mods.sh "$fuzz_seconds" "$fuzz_build"
}
fuzz_all() {
  # The sanitizer build made every fuzz target; the scripts only run them.
  export TWK_FUZZ_BUILT=1
  if [ "$jobs" -lt 2 ]; then
    fuzz_a && fuzz_b
    return
  fi
  local status=0
  fuzz_a >"$fuzz_build/fuzz-a.log" 2>&1 &
  local a=$!
  fuzz_b >"$fuzz_build/fuzz-b.log" 2>&1 &
  local b=$!
  wait "$a" || status=1
  wait "$b" || status=1
  cat "$fuzz_build/fuzz-a.log" "$fuzz_build/fuzz-b.log"
  return $status
}
phase fuzz fuzz_all
