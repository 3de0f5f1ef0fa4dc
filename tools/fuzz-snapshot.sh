#!/bin/sh
# Fuzzes the snapshot loader alone (tools/fuzz.sh does every target).
#   tools/fuzz-snapshot.sh [SECONDS] [BUILD_DIR]
exec "$(dirname "$0")/fuzz.sh" "${1:-60}" "${2:-$(cd "$(dirname "$0")/.." && pwd)/build-fuzz}" snapshot
