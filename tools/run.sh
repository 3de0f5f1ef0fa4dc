#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program, e.g.
#   tools/run.sh path/to/game.sfc
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

if [ -x build/tumblewick ]; then
  exec build/tumblewick "$@"
fi
echo "build/tumblewick is not built yet; running the headless machine instead" >&2
exec build/snes-headless "$@"
