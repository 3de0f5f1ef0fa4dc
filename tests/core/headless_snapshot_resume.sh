#!/bin/sh
# A run resumed in a fresh process from a snapshot file repeats the run that
# saved it: every frame's picture after the save point, the S-DSP's output
# from the save point on, and the final work RAM and video memory are the
# same. Each ROM is saved once at a frame boundary
# and once inside the next frame (FRAME+CLOCKS).
#
#   headless_snapshot_resume.sh SNES_HEADLESS TESTDATA_DIR
set -eu

headless="$1"
roms="$2/roms"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# rom, frames in all, frame of the save, clocks into the next frame
check() {
  rom="$roms/$1"
  total=$2
  at=$3
  clocks=$4
  rest=$((total - at))
  a_dumps=""
  b_dumps=""
  m_dumps=""
  j=1
  while [ "$j" -le "$rest" ]; do
    a_dumps="$a_dumps --dump-frame $((at + j)):$dir/a$j.png"
    b_dumps="$b_dumps --dump-frame $j:$dir/b$j.png"
    m_dumps="$m_dumps --dump-frame $j:$dir/m$j.png"
    j=$((j + 1))
  done
  # shellcheck disable=SC2086
  "$headless" "$rom" --frames "$total" --save-at "$at:$dir/b.sav" \
    --save-at "$at+$clocks:$dir/m.sav" $a_dumps \
    --dump-wram "$dir/a.wram" --dump-vram "$dir/a.vram" --dsp-raw "$dir/a.pcm" >/dev/null 2>&1
  for kind in b m; do
    if [ "$kind" = b ]; then dumps=$b_dumps; else dumps=$m_dumps; fi
    # shellcheck disable=SC2086
    "$headless" "$rom" --frames "$rest" --load "$dir/$kind.sav" $dumps \
      --dump-wram "$dir/$kind.wram" --dump-vram "$dir/$kind.vram" --dsp-raw "$dir/$kind.pcm" \
      >/dev/null 2>&1
    j=1
    while [ "$j" -le "$rest" ]; do
      if ! cmp -s "$dir/a$j.png" "$dir/$kind$j.png"; then
        echo "$1: frame $((at + j)) differs after loading the $kind snapshot" >&2
        exit 1
      fi
      j=$((j + 1))
    done
    # The resumed run's sound is the end of the saving run's sound.
    size=$(wc -c <"$dir/$kind.pcm")
    if [ "$size" -eq 0 ] || ! tail -c "$size" "$dir/a.pcm" | cmp -s - "$dir/$kind.pcm"; then
      echo "$1: S-DSP output differs after loading the $kind snapshot" >&2
      exit 1
    fi
    for what in wram vram; do
      if ! cmp -s "$dir/a.$what" "$dir/$kind.$what"; then
        echo "$1: final $what differs after loading the $kind snapshot" >&2
        exit 1
      fi
    done
  done
  rm -f "$dir"/*
}

check cpu/gilyon/cputest.sfc 40 25 150000
check timing/hdma_midframe/demo.smc 30 20 200000
check timing/kungfufurby/test_irq.smc 24 12 180000
check spc/blargg/spc_dsp6.sfc 60 45 100000
check coproc/gsu_peterlemon/GSUMULT.sfc 40 22 150000
check coproc/cx4/cx4test.sfc 30 10 120000
check coproc/sa1_absindx/SA1RamProtectionTest.sfc 100 60 150000

# A damaged snapshot is refused with a message, and the run does not start.
"$headless" "$roms/cpu/gilyon/cputest.sfc" --frames 5 --save-at 3:"$dir/s.sav" >/dev/null 2>&1
head -c 100000 "$dir/s.sav" >"$dir/cut.sav"
if "$headless" "$roms/cpu/gilyon/cputest.sfc" --frames 1 --load "$dir/cut.sav" \
  >/dev/null 2>"$dir/err.txt"; then
  echo "a truncated snapshot was loaded" >&2
  exit 1
fi
grep -q "cannot load snapshot" "$dir/err.txt"
echo "ok"
