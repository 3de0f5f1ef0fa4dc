// The cartridge: ROM image, cartridge RAM and at most one coprocessor; the
// board type decides where each bus address lands. snes_loadRom turns a ROM
// file image into a loaded cartridge.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Snes;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartType : u8 {
  CART_NONE = 0,
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1 = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};

struct Cart {
  Snes *snes;
  u8 type;
  u8 *rom;
  u32 rom_size;        // mapped size, a power of two
  u32 rom_image_size;  // image as loaded, copier header removed
  u8 *sram;
  u32 sram_size;
  const u64 *master_clock_source;
  u32 last_cpu_bus_addr;
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

struct CartHeader {
  u8 kind;  // 1 plain, 2 title byte 21 is 0, 3 extended
  char name[22];
  u8 map_hi, map_lo;
  u8 coproc, chips;
  u32 rom_bytes;
  u32 ram_bytes;
  u8 region;
  u8 maker;
  u8 version;
  u16 checksum_complement;
  u16 checksum;
  char maker_code[3];
  char game_code[5];
  u32 flash_bytes;
  u32 exp_ram_bytes;
  u8 special_version;
  u8 subtype;
  u8 pal;
  u8 guess_type;
  i16 score;
};

constexpr u32 CART_HEADER_CANDIDATES[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
constexpr u32 CART_MIN_ROM_SIZE = 0x8000;
// Largest ROM image accepted: 16 MiB, the most any board can address.
constexpr u32 CART_MAX_ROM_SIZE = 0x1000000;

Cart *cart_init(Snes *snes);
void cart_free(Cart *cart);
void cart_reset(Cart *cart);
void cart_load(Cart *cart, u8 type, const u8 *rom, i32 rom_size, u32 sram_size);
u8 cart_read(Cart *cart, u8 bank, u16 offset);
void cart_write(Cart *cart, u8 bank, u16 offset, u8 value);
u8 *cart_getRomPtr(Cart *cart, u8 bank, u16 offset);
void cart_sync_coprocessors(Cart *cart, u64 master);
void cart_set_master_clock_source(Cart *cart, const u64 *source);
void cart_note_cpu_bus(Cart *cart, u8 bank, u16 offset);
void cart_saveload(Cart *cart, StateStream *s);
// Bytes of the cartridge's snapshot part at the snapshot version in effect.
u64 cart_snapshot_part_size(Cart *cart);
// Checks the coprocessor blocks of a cartridge part (length bytes at part):
// the name of the first chip whose block holds values the chip cannot hold,
// or null when every block is sound.
const char *cart_snapshot_part_damaged(const Cart *cart, const u8 *part, u64 length);
const char *cart_mapper_name(u8 type);

bool snes_loadRom(Snes *snes, const u8 *image, i32 size);
// Parses the candidate header at position pos of the image into *h and scores it.
void readHeader(const u8 *image, u32 size, u32 pos, CartHeader *h);
// The best scoring of the four candidate headers into *out; its index in
// CART_HEADER_CANDIDATES (1 and 3 sit behind a 512-byte copier header).
int cart_pick_header(const u8 *image, u32 size, CartHeader *out);
// The title of the ROM's own header, spaces trimmed; false with "" when the
// image has no readable header title.
bool cart_header_title(const u8 *image, u32 size, char *out, size_t out_size);
