#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev
  zlib1g-dev nlohmann-json3-dev libstb-dev libfreetype-dev
  # CRC-32 at memory speed (snapshot envelopes are sealed and checked with it).
  libisal-dev
  libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri
  # Pictures the program did not write (cover art): decoded by these, not stb.
  libpng-dev libjpeg62-turbo-dev
  clang clang-format
  libretro-bsnes-mercury-accuracy libretro-bsnes-mercury-performance
  xvfb xauth zenity
  # The X core fonts SDL's own message box draws with (where zenity is not
  # installed); without them it shows no box.
  xfonts-base
  # Keys and mouse for walking the program by hand under Xvfb (the tests send
  # their own events); xwininfo finds the windows.
  xdotool x11-utils
  # The tests' key helper types through the X server's input path (XTest).
  libxtst-dev
  # The launcher's fonts (found by path or through fontconfig); Japanese
  # titles and names use Noto Sans CJK.
  fonts-lato fonts-noto-core fonts-noto-cjk libfontconfig-dev
  # Colour emoji in launcher text: the font and the shaper that joins sequences.
  fonts-noto-color-emoji libharfbuzz-dev
  # The 8x8 console font the overlay glyphs come from (tools/psf_font8.py).
  console-setup-linux
  # Archive and patch fixtures of the mods tests.
  zip unzip python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
