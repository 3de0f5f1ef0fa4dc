// A synthetic image of the game for end-to-end runs of the game path: 1 MiB
// LoROM with a valid header checksum that holds every run of guest
// instructions the compiled program was made from (so the program recognises
// it as the game's image), and a small main program of its own: a tiled
// background that fills the widescreen margins, a backdrop that changes every
// frame, and an NMI handler that calls compiled routines every frame.
// CI configures its test tree with this image's digests
// (TWK_EXPECTED_ROM_SHA256 / TWK_EXPECTED_ROM_CRC32 in CMakePresets.json).
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

std::vector<u8> build_game_rom();
// Lower-case SHA-256 and CRC-32 of build_game_rom().
std::string game_rom_sha256();
std::string game_rom_crc32();
// The work-RAM byte the image's NMI handler counts frames in.
constexpr u32 kGameRomFrameCounter = 0x0100;
