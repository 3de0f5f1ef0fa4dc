// A machine without a desktop: loads any ROM image and runs it frame by frame
// under the beam frame driver. Used by snes-headless, the ROM tests and the
// frame benchmark.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "core/game_info.h"

// The hook table of a plain ROM: frames run on the beam frame driver.
extern const RtlGameInfo kHeadlessGameInfo;

// The largest image a cartridge can hold, with a copier header.
constexpr u64 kHeadlessMaxImageSize = (16u << 20) + 512;

// Reads a ROM file; false with a message saying what is wrong with the file
// (missing, a folder, not a regular file, too large, unreadable).
bool headless_read_file(const char *path, std::vector<u8> *out, std::string *error);
// Whether an image can be a ROM at all: at least one 32 KiB bank and an
// internal header with a map mode and a reset vector; false with a message.
bool headless_image_check(const std::vector<u8> &image, std::string *error);
// A warning for an image that is a ROM but smaller than its header declares
// or not made of whole 32 KiB banks; empty when there is nothing to say.
std::string headless_image_warning(const std::vector<u8> &image);
// The snapshot identity of the loaded plain ROM, "rom-" and the CRC-32 of its
// image (so snapshots of another ROM or damaged ones are refused); null
// before the first headless_machine_load. headless_machine_load sets it.
const char *headless_rom_identity();
void headless_set_rom_identity(const std::vector<u8> &image);
// Puts the guest on the interpreter alone (no compiled program, BRK not
// reported) and resets the beam frame driver; runs before the machine is
// created from a ROM.
void headless_machine_prepare();
// Creates (or re-creates) the machine from a ROM image; false with a message
// when the image is not a usable ROM.
bool headless_machine_load(const std::vector<u8> &image, std::string *error);
// The same with another hook table (for example the generic frame driver's).
bool headless_machine_load_with(const std::vector<u8> &image, const RtlGameInfo *info,
                                std::string *error);
// Runs one frame with seat 1's 12-bit pad word.
void headless_run_frame(u16 pad1);
// Soft reset that keeps work RAM and cartridge RAM.
void headless_soft_reset();
// Draws the last run frame into `pixels` (224 rows `pitch` bytes apart, each
// 256 + 2 * margin 0x00RRGGBB pixels) with `margin` columns (0..272) on each
// side. Only frames that are asked for are drawn; the raster recorder keeps
// every frame's register writes for it.
void headless_draw_frame(u32 *pixels, u32 pitch, int margin);
// The beam's master clock (at a frame boundary: the start of line 225).
u64 headless_master_clock();
// Video memory as 32,768 words, work RAM as 131,072 bytes.
const u16 *headless_vram();
const u8 *headless_wram();
