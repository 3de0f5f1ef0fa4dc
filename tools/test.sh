#!/usr/bin/env bash
# Builds and runs every test: a release build, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/test.sh            both builds
#   tools/test.sh --fast     the release build only
# The full run also fuzzes the snapshot loader, the file parsers, the mesh
# loader, the launcher's binding and patch readers and the mods runtime's
# readers, each for a fixed budget (clang).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" != "--fast" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_SANITIZE=ON
  tools/fuzz.sh 20 build-fuzz
  tools/fuzz-mesh.sh 20 build-fuzz
  tools/fuzz-launcher.sh 20 build-fuzz
  tools/fuzz-mods.sh 20 build-fuzz
fi
