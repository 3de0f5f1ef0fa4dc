#!/usr/bin/env bash
# Runs every test ROM for a fixed number of frames through a snes-headless
# binary and prints one hash line per ROM covering work RAM, video RAM, the
# last frame's picture, the sound and a snapshot. Run it with two builds and
# diff the outputs to check that a change leaves behaviour untouched.
#   tools/same-behaviour.sh HEADLESS [ROM_DIR] [FRAMES] [JOBS]
# HEADLESS_ARGS adds options to every run (for example "--idle-poll auto" to
# compare a machine setting on against off with one build).
set -u
headless=${1:?usage: same-behaviour.sh HEADLESS [ROM_DIR] [FRAMES] [JOBS]}
rom_dir=${2:-$(dirname "$0")/../../shared/testdata/roms}
frames=${3:-240}
jobs=${4:-3}
headless=$(readlink -f "$headless")
rom_dir=$(readlink -f "$rom_dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one_rom() {
  local headless=$1 frames=$2 work=$3 rom=$4
  local d
  d=$(mktemp -d -p "$work")
  # shellcheck disable=SC2086
  "$headless" "$rom" --frames "$frames" ${HEADLESS_ARGS:-} --dump-wram "$d/wram" --dump-vram "$d/vram" \
    --dump-frame "$frames:$d/frame.png" --wav "$d/sound.wav" \
    --save-at "$frames:$d/state.snap" 2>&1 | sed -E 's/seconds=[0-9.]+ fps=[0-9.]+//' >"$d/out"
  local rc=${PIPESTATUS[0]}
  local sums
  sums=$(cd "$d" && for f in wram vram frame.png sound.wav state.snap out; do
    if [ -f "$f" ]; then md5sum <"$f" | cut -c1-12; else echo missing; fi
  done | tr '\n' ' ')
  echo "$rom rc=$rc $sums"
  rm -rf "$d"
}
export -f one_rom
export HEADLESS_ARGS

find "$rom_dir" -type f \( -name '*.sfc' -o -name '*.smc' \) | sort |
  xargs -P "$jobs" -I{} bash -c 'one_rom "$@"' _ "$headless" "$frames" "$work" {} |
  sort
