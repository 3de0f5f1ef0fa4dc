#!/bin/sh
# The build digest of a coverage manifest is the running program's own, also
# when its path is longer than 1,023 characters: a file at the path cut to
# 1,023 characters (planted here) is not what is hashed.
#   headless_exe_digest.sh SNES_HEADLESS TESTDATA_DIR
set -eu
headless=$1
rom=$2/roms/cpu/gilyon/cputest.sfc
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
python3 - "$headless" "$rom" "$d" <<'PY'
import glob, hashlib, json, os, shutil, subprocess, sys
headless, rom, d = sys.argv[1:]
folder = d
while len(folder) < 1000:
    folder += '/' + 'd' * min(100, 1000 - len(folder) - 1)
os.makedirs(folder)
program = folder + '/snes-headless-' + 'x' * 40
try:
    os.link(headless, program)
except OSError:
    shutil.copy2(headless, program)
cut = program[:1023]
assert os.path.dirname(cut) == folder
with open(cut, 'wb') as f:
    f.write(b'planted')
env = dict(os.environ, KORVANE_TIER2_CAPTURE='1', KORVANE_COVERAGE_DIR=d + '/coverage')
for name in ('KORVANE_TIER2', 'KORVANE_TIER2_MANIFEST', 'KORVANE_TIER2_JOURNAL'):
    env.pop(name, None)
subprocess.run([program, rom, '--frames', '2'], env=env, check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
manifests = glob.glob(d + '/coverage/*/*.json')
assert len(manifests) == 1, manifests
digest = json.load(open(manifests[0]))['identity']['build_digest']
with open(program, 'rb') as f:
    own = hashlib.sha256(f.read()).hexdigest()
assert digest == own, (digest, own, hashlib.sha256(b'planted').hexdigest())
PY
