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

. "$root/tools/fuzz-common.sh"
fuzz_prepare fuzz-mesh "$(nproc)" mesh_fuzz

corpus="$build/fuzz-corpus/mesh"
artifacts="$build/fuzz-artifacts/"
mkdir -p "$corpus" "$artifacts"
TWK_FUZZ_SEED_DIR="$corpus" "$build/mesh_fuzz" -runs=0 "$corpus" >/dev/null 2>&1
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/mesh_fuzz" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
