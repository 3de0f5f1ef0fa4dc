#!/bin/sh
# tools/run.sh as a user starts it from a folder of their own, with stand-ins
# for the package setup and for cmake: the program must start in the user's
# folder (so a relative ROM path means the user's file), and only the
# programs may be built before it starts.
#   run_sh_test.sh SOURCE_DIR
set -eu
src="$1"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT

mkdir -p "$t/repo/tools" "$t/bin" "$t/home/roms"
cp "$src/tools/run.sh" "$t/repo/tools/run.sh"
printf '#!/bin/sh\nexit 0\n' > "$t/repo/tools/setup-deps.sh"
# cmake: records its arguments; a build leaves a program that reports where
# it was started and with what.
cat > "$t/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >> "$CMAKE_LOG"
if [ "$1" = "--build" ]; then
  mkdir -p "$2"
  printf '#!/bin/sh\necho "cwd=$(pwd)"\necho "args=$*"\n' > "$2/tumblewick"
  chmod +x "$2/tumblewick"
fi
STUB
chmod +x "$t/bin/cmake" "$t/repo/tools/run.sh" "$t/repo/tools/setup-deps.sh"
: > "$t/home/roms/game.sfc"

cd "$t/home"
out="$(CMAKE_LOG="$t/cmake.log" PATH="$t/bin:$PATH" "$t/repo/tools/run.sh" roms/game.sfc --paused)"
echo "$out"
echo "$out" | grep -qx "cwd=$t/home" || { echo "FAIL: the program did not start in the user's folder"; exit 1; }
echo "$out" | grep -qx "args=roms/game.sfc --paused" || { echo "FAIL: arguments changed"; exit 1; }
cat "$t/cmake.log"
grep -q -- "--build $t/repo/build .*--target tumblewick snes-headless" "$t/cmake.log" ||
  { echo "FAIL: the build was not limited to the programs"; exit 1; }
if grep -- "--build" "$t/cmake.log" | grep -qv -- "--target"; then
  echo "FAIL: a build of every target"; exit 1
fi
echo PASS
