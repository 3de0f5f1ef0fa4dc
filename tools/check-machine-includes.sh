#!/usr/bin/env bash
# Fails when a library of the emulated machine includes a desktop header
# (SDL, OpenGL, ImGui). The machine must build and test without a display.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
dirs=()
for d in core ppu audio coprocessors features game; do [ -d "$d" ] && dirs+=("$d"); done
hits=$(grep -rnE '^\s*#\s*include\s*[<"](SDL|SDL2/|GL/|glad|imgui|backends/imgui)' \
  --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' "${dirs[@]}" || true)
if [ -n "$hits" ]; then
  echo "machine code includes desktop headers:"
  echo "$hits"
  exit 1
fi
echo "machine libraries include no desktop headers"
