# Sourced by the tools/fuzz*.sh scripts (sh): the one clang libFuzzer tree they
# share. Set root and build before sourcing it.
#
#   fuzz_prepare NAME JOBS TARGET...
# stops with status 2 when clang++ is missing (NAME starts the message),
# configures BUILD with TWK_FUZZ=ON unless it already is (this script's own
# tree, or CI's sanitizer tree, is used as it is) and builds the TARGETs with
# JOBS jobs, unless TWK_FUZZ_BUILT=1 says the caller built every target (two
# of these scripts may then share the tree at once).

fuzz_prepare() {
  fuzz_name=$1
  fuzz_jobs=$2
  shift 2
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "$fuzz_name: clang++ is needed" >&2
    exit 2
  fi
  fuzz_flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  if ! grep -q '^TWK_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$fuzz_flags" -DCMAKE_CXX_FLAGS="$fuzz_flags" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_FUZZ=ON >/dev/null
  fi
  if [ "${TWK_FUZZ_BUILT:-0}" != 1 ]; then
    for fuzz_target in "$@"; do
      cmake --build "$build" -j "$fuzz_jobs" --target "$fuzz_target"
    done
  fi
}
