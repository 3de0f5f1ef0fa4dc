#!/usr/bin/env bash
# Builds and runs every check, one phase after the other, and prints how long
# each took:
#   lint          clang-format over the tree (tools/lint.sh)
#   release       the release build (preset "release", build/) and every test
#   sanitizer     the ASan + UBSan build (build-sanitize/) and every test but
#                 the ones labelled "slow", which the release phase ran
#   fuzz          the snapshot loader and the file parsers, the mesh loader,
#                 the launcher's binding and patch readers and the mods
#                 runtime's readers, each fuzzed for 20 s (clang, one shared
#                 build in build-fuzz/, preset "fuzz")
#
#   tools/test.sh            every phase
#   tools/test.sh --fast     lint and the release phase only
# TWK_WERROR=ON (as CI sets it) turns compiler warnings into errors; JOBS sets
# the parallel build and test jobs (default: the CPUs this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh

jobs=${JOBS:-$(nproc)}
werror=-DTWK_WERROR=${TWK_WERROR:-OFF}
times=()
phase() {
  local name=$1
  shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  times+=("$(printf '%-18s %4d s' "$name" $((SECONDS - start)))")
}
report() {
  echo "=== phase times"
  printf '  %s\n' "${times[@]}"
}
trap report EXIT

phase lint tools/lint.sh
phase "release build" sh -c "cmake --preset release $werror >/dev/null && cmake --build --preset release -j $jobs"
phase "release tests" ctest --preset release -j "$jobs"
if [ "${1:-}" = "--fast" ]; then exit 0; fi
phase "sanitizer build" sh -c "cmake --preset sanitize $werror >/dev/null && cmake --build --preset sanitize -j $jobs"
phase "sanitizer tests" ctest --preset sanitize-fast -j "$jobs"
phase fuzz tools/fuzz.sh 20 build-fuzz
phase "fuzz mesh" tools/fuzz-mesh.sh 20 build-fuzz
phase "fuzz launcher" tools/fuzz-launcher.sh 20 build-fuzz
phase "fuzz mods" tools/fuzz-mods.sh 20 build-fuzz
