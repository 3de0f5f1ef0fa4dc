#!/bin/sh
# Fuzzes the mesh loader (and the rasterizer on what loads) for a fixed time
# budget.
#
#   tools/fuzz-mesh.sh [SECONDS] [BUILD_DIR]
#
# Uses the same clang build as tools/fuzz-snapshot.sh (TWK_FUZZ=ON, default
# build-fuzz), builds the mesh_fuzz target, writes its seed corpus (builder
# output) and runs libFuzzer for SECONDS (default 30). Exits non-zero when the
# fuzzer finds a crash; the reproducer is left in BUILD_DIR/fuzz-artifacts.
set -eu

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-mesh: clang++ is needed" >&2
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
  cmake --build "$build" -j "$(nproc)" --target mesh_fuzz
fi

corpus="$build/fuzz-corpus/mesh"
artifacts="$build/fuzz-artifacts/"
mkdir -p "$corpus" "$artifacts"
TWK_FUZZ_SEED_DIR="$corpus" "$build/mesh_fuzz" -runs=0 "$corpus" >/dev/null 2>&1
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/mesh_fuzz" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
