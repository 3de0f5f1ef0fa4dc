#!/bin/sh
# The idle-poll replay changes nothing a program can see: the CPU and sound
# test ROMs, which spend most of their time polling work RAM or the APU
# ports, give the same work RAM, video memory, last picture, sound, snapshot
# and output with the replay on and off.
#
#   idle_poll_same_behaviour.sh SNES_HEADLESS SAME_BEHAVIOUR_SH TESTDATA_DIR
set -eu

headless="$1"
same="$2"
roms="$3/roms"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

status=0
for kind in cpu spc; do
  HEADLESS_ARGS= "$same" "$headless" "$roms/$kind" 240 2 >"$dir/off-$kind.txt"
  HEADLESS_ARGS="--idle-poll auto" "$same" "$headless" "$roms/$kind" 240 2 >"$dir/on-$kind.txt"
  if [ ! -s "$dir/off-$kind.txt" ]; then
    echo "no ROMs run from $roms/$kind"
    status=1
  elif ! diff "$dir/off-$kind.txt" "$dir/on-$kind.txt"; then
    echo "$kind ROMs behave differently with the idle-poll replay on"
    status=1
  else
    echo "$kind: $(wc -l <"$dir/off-$kind.txt") ROMs the same with the replay on and off"
  fi
done
exit $status
