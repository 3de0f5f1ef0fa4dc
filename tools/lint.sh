#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted with .clang-format, that
# the source folders include each other only down the README's Layout table
# (tools/folder_graph.py) and that no function is over 100 lines except those
# tools/long_functions.py allows.
#   tools/lint.sh          lists the files clang-format would change; fails if any
#   tools/lint.sh --fix    formats them in place
# CLANG_FORMAT names another clang-format binary.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "lint: $clang_format is not installed (tools/setup-deps.sh installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi

if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi

# One clang-format run over the whole tree; it names each file it would change.
mapfile -t bad < <("$clang_format" --dry-run --Werror "${files[@]}" 2>&1 |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "lint: ${#bad[@]} file(s) differ from .clang-format (tools/lint.sh --fix formats them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "lint: ${#files[@]} files formatted"
python3 tools/folder_graph.py --check
echo "lint: every include between folders points down the README's Layout"
python3 tools/long_functions.py --check
echo "lint: no function is over 100 lines but those allowed to be"
