#!/bin/sh
# KORVANE_DSPOUT under snes-headless without --wav or --dsp-raw: the raw S-DSP
# output goes on for the whole run (a ring nothing drained stopped it after
# about 7,659 stereo frames, some 14 video frames), and it is the output that
# --dsp-raw collects, without the first frame's (the dump's first frame only
# notes the ring's cursor) and the last frame's boundary.
#   headless_dspout.sh SNES_HEADLESS TESTDATA_DIR
set -eu
headless=$1
# The SPC700 test plays a tone from about its 45th frame on.
rom=$2/roms/spc/peterlemon/SPC700ADC.sfc
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
KORVANE_DSPOUT=$d/dump.raw "$headless" "$rom" --frames 120 >/dev/null 2>&1
"$headless" "$rom" --frames 120 --dsp-raw "$d/raw.raw" >/dev/null 2>&1
python3 - "$d/dump.raw" "$d/raw.raw" <<'PY'
import sys
dump = open(sys.argv[1], 'rb').read()
raw = open(sys.argv[2], 'rb').read()
# 118 frames of about 534 stereo frames, 4 bytes each, not all silent.
assert len(dump) > 118 * 500 * 4, len(dump)
assert len(dump) % 4 == 0 and len(dump) < len(raw), (len(dump), len(raw))
assert dump.count(0) < len(dump) // 2, 'silence'
assert raw.find(dump) >= 0, 'the dump is not a stretch of the --dsp-raw output'
PY
