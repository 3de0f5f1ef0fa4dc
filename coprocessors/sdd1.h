// S-DD1: the graphics decompression chip. It maps the ROM into banks $C0-$FF
// through four 1 MiB bank registers and, for the DMA channels the game enables,
// replaces the bytes a channel reads with decompressed bytes. It has no clock:
// it acts on S-CPU register accesses, on DMA starts and transfers, and on S-CPU
// reads of a channel's source address. A null record turns every call into a
// no-op (0, false or -1 where a ROM offset is asked for).
#pragma once

#include <array>

#include "base/state_stream.h"
#include "base/types.h"

// DMA interception of one channel.
struct Sdd1DmaChannel {
  u8 armed;
  u32 source;       // 24-bit address armed with
  u32 stream;       // where the compressed stream continues
  u32 remaining;    // bytes the DMA still takes
  u8 decompressed;  // the buffer holds this transfer's output
  u8 *buffer;
  u32 buffer_size;
  u32 position;
};

// Decompressing reads of one channel, set up from its DMA registers.
struct Sdd1ReadChannel {
  u32 source;  // from $43x2-$43x4
  u16 size;    // from $43x5-$43x6; 0 means 65,536
  u8 active;
  u8 *buffer;
  u32 buffer_size;
  u32 position;
};

struct Sdd1 {
  u8 dma_enable;     // $4800
  u8 decomp_enable;  // $4801
  u8 mmc_bank[4];    // $4804-$4807 (value & 0x8F)
  const u8 *rom;
  u32 rom_size;
  Sdd1DmaChannel dma_channels[8];
  Sdd1ReadChannel read_channels[8];
};

inline constexpr size_t SDD1_STATE_BYTES = 118;

Sdd1 *sdd1_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_sync(Sdd1 *sdd1, u64 master);
u8 sdd1_read(Sdd1 *sdd1, u8 reg);
void sdd1_write(Sdd1 *sdd1, u16 adr, u8 value);
u8 sdd1_mmc_read(Sdd1 *sdd1, u32 addr24);
i64 sdd1_mmc_offset(Sdd1 *sdd1, u32 addr24);
i64 sdd1_lorom_window_offset(Sdd1 *sdd1, u8 bank, u16 offset);
bool sdd1_cpu_read(Sdd1 *sdd1, u32 addr24, u8 *out);
void sdd1_dma_init(Sdd1 *sdd1, u8 channel, u32 source24, u16 count);
bool sdd1_dma_active(Sdd1 *sdd1, u8 channel);
u8 sdd1_dma_get_byte(Sdd1 *sdd1, u8 channel);
u32 sdd1_dma_src_addr(Sdd1 *sdd1, u8 channel);
void sdd1_dma_channel_write(Sdd1 *sdd1, u16 adr, u8 value);
// The 118-byte snapshot block. A load takes every value as saved: bank
// registers and addresses are masked where they are used, and the machine's
// DMA, not `remaining`, decides how many bytes a transfer takes.
void sdd1_saveload(Sdd1 *sdd1, StateStream *s);

// Test entries: nothing in the machine calls them.
// Decodes `length` bytes (0 means 65,536) of the stream in `compressed`
// (`compressed_size` bytes; reads beyond it give 0) into `out`.
void sdd1_decompress(u8 *out, const u8 *compressed, u32 compressed_size, u16 length);
// Decodes min(limit, out_size) bytes (at most 65,535) from ROM through the bank
// registers; returns the count, 0 for a missing argument or ROM.
u32 sdd1_decompress_to_buf(Sdd1 *sdd1, u32 addr24, u32 limit, u8 *out, u32 out_size);
// The same from a copy of the ROM bytes at the bank-register offset of addr24.
u32 sdd1_test_decompress(Sdd1 *sdd1, u32 addr24, u32 limit, u8 *out, u32 out_size);

// ---------------------------------------------------------------------------
// The decompressor: a 4-bit header, then Golomb-coded runs per code order, a
// probability estimator per context walking a 33-state evolution table, a
// context model over up to eight bitplanes, and an output stage that packs
// bits into bytes. One decoder per decompression, zero-filled before use.

struct Sdd1Decoder;
using Sdd1ReadByteFn = u8 (*)(Sdd1Decoder *d);

struct Sdd1Decoder {
  Sdd1ReadByteFn read_byte;  // sdd1_read_from_stream or sdd1_read_from_buf
  void *source_user;
  const u8 *input;  // buffer source
  u32 input_size;   // buffer source: bytes at input; reads beyond give 0
  Sdd1 *chip;       // stream source: bank registers and ROM
  u32 byte_ptr;     // index into input, or a 24-bit bus address
  u8 bit_count;     // bits of the byte at byte_ptr already consumed
  u8 MPScount[8];
  u8 LPSind[8];
  u8 context_status[32];
  u8 context_mps[32];
  u8 bitplane_type;    // header bits 7-6
  u8 contextBitsInfo;  // header bits 5-4
  u8 currBitplane;
  u16 prev_bitplane_bits[8];
  u16 bit_number;
  u16 length;  // output bytes; 0 means 65,536
};

// Per state: the code order, the next state after a most-probable run ends
// and the next state after a least-probable symbol.
struct Sdd1Evolution {
  u8 code_num, next_mps, next_lps;
};
// clang-format off
inline constexpr Sdd1Evolution evolution_table[33] = {
  {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
  {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
  {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
  {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};
// clang-format on

// Run lengths of a codeword that ends in a least-probable symbol, by the
// codeword's leading 1 and its n following bits: for i >= 1, with k the
// position of the highest set bit, the k-bit reversal of the inverted low k
// bits of i.
constexpr std::array<u8, 256> sdd1_make_run_count_table() {
  std::array<u8, 256> t{};
  for (u32 i = 1; i < 256; i++) {
    u32 k = 0;
    while ((i >> (k + 1)) != 0) k++;
    const u32 low = ~i & ((1u << k) - 1);
    u32 rev = 0;
    for (u32 b = 0; b < k; b++) rev |= ((low >> b) & 1) << (k - 1 - b);
    t[i] = u8(rev);
  }
  return t;
}
inline constexpr std::array<u8, 256> run_count_table = sdd1_make_run_count_table();

// Header fields from the header byte h, as sdd1_prepareDecomp sets them.
void sdd1_decoder_start(Sdd1Decoder *d, u8 header);
void sdd1_prepareDecomp(Sdd1Decoder *d);
void sdd1_ol_launch(Sdd1Decoder *d, u8 *out);
u8 sdd1_cm_getBit(Sdd1Decoder *d);
u8 sdd1_read_from_buf(Sdd1Decoder *d);
u8 sdd1_read_from_stream(Sdd1Decoder *d);
// The ROM byte at a 24-bit address through the bank registers (0 beyond the
// ROM), as the stream source reads it.
u8 sdd1_stream_byte(Sdd1 *sdd1, u32 addr24);
// Whether KORVANE_SDD1_DEBUG is set (read once).
bool sdd1_debug_on();
