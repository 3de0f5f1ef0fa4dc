#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program, e.g.
#   tools/run.sh path/to/game.sfc
# The program starts in the folder you are in, so relative paths mean what
# they mean there. Only the programs are built here; tools/test.sh builds and
# runs the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/tools/setup-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target tumblewick snes-headless

if [ -x "$root/build/tumblewick" ]; then
  exec "$root/build/tumblewick" "$@"
fi
echo "build/tumblewick is not built yet; running the headless machine instead" >&2
exec "$root/build/snes-headless" "$@"
