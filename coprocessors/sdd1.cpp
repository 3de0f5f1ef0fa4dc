// S-DD1: registers, bank mapping, DMA interception, decompressing reads and
// the snapshot block. The decoder is in sdd1_decoder.cpp.
#include "coprocessors/sdd1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A count limit over the whole run for one kind of diagnostic line.
struct LineBudget {
  int left;
  // Spends one line of the budget if any is left. Call sites test sdd1_debug_on() first, so a run
  // without debugging spends nothing.
  bool take() { return left > 0 ? (left--, true) : false; }
};
LineBudget s_write_lines{30};
LineBudget s_mmc_lines{50};
LineBudget s_decomp_lines{10};
LineBudget s_cpu_read_lines{20};
LineBudget s_cpu_decomp_lines{10};
LineBudget s_channel_lines{30};
LineBudget s_test_lines{10};

// Reads the environment once and caches the answer. A value that starts with '0' counts as off,
// while a set but empty variable counts as on.
bool mmc_map_on() {
  static int s_on = -1;
  if (s_on < 0) {
    const char *v = getenv("KORVANE_MMC_MAP");
    s_on = (v && v[0] != '0') ? 1 : 0;
  }
  return s_on != 0;
}

void print_first16(const u8 *bytes, u32 n) {
  for (u32 i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", bytes[i]);
  fputc('\n', stderr);
}

// Takes references so that the owner's own fields are cleared along with the memory. free()
// accepts null, so a second release of the same buffer does nothing.
void release(u8 *&buffer, u32 &size, u32 &position) {
  free(buffer);
  buffer = nullptr;
  size = 0;
  position = 0;
}

// ROM offset of a 24-bit address through the bank registers, unchecked.
inline u32 mmc_linear(const Sdd1 *sdd1, u32 addr24) {
  // Address bits 20-21 pick the register and its low four bits replace the bank. With mmc_bank[1]
  // = $05, $D12345 selects register 1 and gives offset $512345. Bit 7 of the register plays no
  // part here; sdd1_lorom_window_offset uses it.
  const u8 reg = sdd1->mmc_bank[(addr24 >> 20) & 3];
  return u32(reg & 0x0F) << 20 | (addr24 & 0xFFFFF);
}

// Decodes `n` bytes of the stream at `addr24` (ROM through the bank registers)
// into out; returns where the stream continues.
u32 decode_stream(Sdd1 *sdd1, u32 addr24, u8 *out, u32 n) {
  Sdd1Decoder d{};
  d.read_byte = sdd1_read_from_stream;
  d.source_user = &d;
  d.chip = sdd1;
  d.byte_ptr = addr24 & 0xFFFFFF;
  // byte_ptr stays on the header byte, because only its upper four bits are header and its lower
  // four begin the first codeword.
  sdd1_decoder_start(&d, sdd1_stream_byte(sdd1, d.byte_ptr));
  d.length = u16(n);  // 65,536 wraps to 0, which means 65,536
  sdd1_ol_launch(&d, out);
  // The position is in whole bytes: this is the byte that holds the next unread bit, and the bit
  // position inside it is dropped.
  return d.byte_ptr;
}

void decode_buffer(const u8 *input, u32 input_size, u8 *out, u32 n) {
  Sdd1Decoder d{};
  d.read_byte = sdd1_read_from_buf;
  d.source_user = &d;
  d.input = input;
  d.input_size = input_size;
  sdd1_prepareDecomp(&d);
  d.length = u16(n);
  sdd1_ol_launch(&d, out);
}

}  // namespace

// Returns 0 for an address beyond the ROM, so a stream that runs off the end still decodes to its
// full length. The debug line shows FF for such a byte although the caller gets 0.
u8 sdd1_stream_byte(Sdd1 *sdd1, u32 addr24) {
  if (!sdd1) return 0;
  const u32 off = mmc_linear(sdd1, addr24);
  const bool mapped = sdd1->rom && off < sdd1->rom_size;
  const u8 byte = mapped ? sdd1->rom[off] : 0;
  if (sdd1_debug_on() && s_mmc_lines.take())
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X "
            "r4805=%02X r4806=%02X r4807=%02X)\n",
            addr24 & 0xFFFFFF, off, sdd1->rom_size, mapped ? byte : 255, sdd1->mmc_bank[0],
            sdd1->mmc_bank[1], sdd1->mmc_bank[2], sdd1->mmc_bank[3]);
  return byte;
}

// The ROM is borrowed, not copied: it must outlive the record, and sdd1_destroy leaves it alone.
// The bank registers are all 0 after calloc; sdd1_reset gives them their start values.
Sdd1 *sdd1_create(const u8 *rom, u32 rom_size, u8 *, u32) {
  Sdd1 *sdd1 = static_cast<Sdd1 *>(calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  // Keeps pointer and size consistent: either both are set or the record has no ROM at all, so
  // later code may test just one of them.
  sdd1->rom = rom_size ? rom : nullptr;
  sdd1->rom_size = rom ? rom_size : 0;
  return sdd1;
}

// Frees the buffers of both channel sets but leaves armed, decompressed and active as they were;
// the callers settle those flags.
static void release_all(Sdd1 *sdd1) {
  for (int i = 0; i < 8; i++) {
    Sdd1DmaChannel &d = sdd1->dma_channels[i];
    release(d.buffer, d.buffer_size, d.position);
    Sdd1ReadChannel &r = sdd1->read_channels[i];
    release(r.buffer, r.buffer_size, r.position);
  }
}

void sdd1_destroy(Sdd1 *sdd1) {
  if (!sdd1) return;
  release_all(sdd1);
  free(sdd1);
}

void sdd1_reset(Sdd1 *sdd1) {
  if (!sdd1) return;
  // Must come before the memsets below, which wipe the buffer pointers and would leak whatever
  // they still own.
  release_all(sdd1);
  sdd1->dma_enable = 0;
  sdd1->decomp_enable = 0;
  // Maps banks $C0-$FF straight onto the first 4 MiB, for example $E00000 through register 2 to
  // offset $200000.
  for (u8 i = 0; i < 4; i++) sdd1->mmc_bank[i] = i;
  memset(sdd1->dma_channels, 0, sizeof(sdd1->dma_channels));
  memset(sdd1->read_channels, 0, sizeof(sdd1->read_channels));
}

void sdd1_sync(Sdd1 *, u64) {}

u8 sdd1_read(Sdd1 *sdd1, u8 reg) {
  if (!sdd1) return 0;
  switch (reg & 0x0F) {
    case 0:
      return sdd1->dma_enable;
    case 1:
      return sdd1->decomp_enable;
    case 4:
    case 5:
    case 6:
    case 7:
      return sdd1->mmc_bank[(reg & 0x0F) - 4];
    default:
      return 0;
  }
}

void sdd1_write(Sdd1 *sdd1, u16 adr, u8 value) {
  // Drops addresses whose low digit is 8 to F, so reg below is 0 to 7. Registers 2 and 3 then fall
  // through to the default case and are ignored.
  if (!sdd1 || (adr & 8)) return;
  const u8 reg = adr & 0x0F;
  if (reg <= 1 && sdd1_debug_on() && s_write_lines.take())
    fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, adr);
  switch (reg) {
    case 0:
      sdd1->dma_enable = value;
      break;
    case 1:
      sdd1->decomp_enable = value;
      for (int i = 0; i < 8; i++) {
        Sdd1ReadChannel &r = sdd1->read_channels[i];
        // A channel needs its bit in both registers, and active is worked out only on this write,
        // so $4800 has to be set beforehand. A channel that stays enabled keeps its buffer and
        // position; one that drops out loses them and decodes from the start next time.
        if ((sdd1->dma_enable & sdd1->decomp_enable) & (1 << i)) {
          r.active = 1;
        } else if (r.active) {
          release(r.buffer, r.buffer_size, r.position);
          r.active = 0;
        }
      }
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      // Keeps the four bits that choose a 1 MiB bank and bit 7, which folds banks in
      // sdd1_lorom_window_offset.
      sdd1->mmc_bank[reg - 4] = value & 0x8F;
      break;
    default:
      break;
  }
}

i64 sdd1_mmc_offset(Sdd1 *sdd1, u32 addr24) {
  if (!sdd1 || !sdd1->rom) return -1;
  const u32 off = mmc_linear(sdd1, addr24);
  if (mmc_map_on()) {
    // This trace has no line budget; it is limited to three 4 KiB pages instead.
    const u32 page = addr24 & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n",
              addr24 & 0xFFFFFF, off, sdd1->mmc_bank[0], sdd1->mmc_bank[1], sdd1->mmc_bank[2],
              sdd1->mmc_bank[3]);
  }
  // The result is signed and 64 bits wide so that -1 can't be confused with a 32-bit offset.
  return off < sdd1->rom_size ? i64(off) : -1;
}

u8 sdd1_mmc_read(Sdd1 *sdd1, u32 addr24) {
  if (!sdd1 || !sdd1->rom) return 0;
  return sdd1_stream_byte(sdd1, addr24);
}

// Maps the 32 KiB halves at $8000-$FFFF of banks $00-$3F and $80-$BF. Other addresses, and offsets
// beyond the ROM, give -1.
i64 sdd1_lorom_window_offset(Sdd1 *sdd1, u8 bank, u16 addr) {
  if (!sdd1 || !sdd1->rom || addr < 0x8000 || (bank & 0x40)) return -1;
  u32 g = bank & 0x7F;
  const u8 reg = bank < 0x80 ? sdd1->mmc_bank[1] : sdd1->mmc_bank[3];
  // Bit 7 of register 1 (banks below $80) or register 3 (the rest) folds the upper 32 banks onto
  // the lower 32. For $25:9000 the offset is $129000 with the bit clear and $029000 with it set.
  if ((g & 0x60) == 0x20 && (reg & 0x80)) g &= 0x1F;
  const u32 off = g << 15 | (addr & 0x7FFF);
  return off < sdd1->rom_size ? i64(off) : -1;
}

// ---------------------------------------------------------------------------
// DMA interception.

void sdd1_dma_init(Sdd1 *sdd1, u8 channel, u32 source24, u16 count) {
  if (!sdd1 || channel > 7 || !sdd1->rom) return;
  // Without both enable bits the channel isn't armed, and sdd1_dma_active doesn't start reporting
  // it.
  if (!((sdd1->dma_enable & sdd1->decomp_enable) & (1 << channel))) return;
  Sdd1DmaChannel &ch = sdd1->dma_channels[channel];
  release(ch.buffer, ch.buffer_size, ch.position);
  ch.armed = 1;
  // source keeps the start address for sdd1_dma_src_addr, while stream moves on once the data is
  // decoded.
  ch.source = ch.stream = source24 & 0xFFFFFF;
  ch.remaining = count ? count : 0x10000;
  ch.decompressed = 0;
}

bool sdd1_dma_active(Sdd1 *sdd1, u8 channel) {
  if (!sdd1 || channel > 7) return false;
  const Sdd1DmaChannel &ch = sdd1->dma_channels[channel];
  return ch.armed && ch.remaining > 0;
}

// Ends a transfer and clears the channel's $4801 bit, so the game must write $4801 again before
// the next one. The same bit gates sdd1_cpu_read, so decompressing reads of this channel stop too.
static void disarm(Sdd1 *sdd1, u8 channel) {
  Sdd1DmaChannel &ch = sdd1->dma_channels[channel];
  ch.armed = 0;
  release(ch.buffer, ch.buffer_size, ch.position);
  sdd1->decomp_enable &= u8(~(1 << channel));
}

// Decodes the whole transfer on the first call and then hands out one byte per call. The call that
// brings remaining to 0 also disarms the channel.
u8 sdd1_dma_get_byte(Sdd1 *sdd1, u8 channel) {
  if (!sdd1 || channel > 7) return 0;
  Sdd1DmaChannel &ch = sdd1->dma_channels[channel];
  if (!ch.armed || ch.remaining == 0) return 0;
  if (!ch.decompressed) {
    // sdd1_dma_init never sets more than 65,536, but a loaded snapshot is taken unchecked, so the
    // minimum bounds the allocation and the decoder's length.
    const u32 n = std::min<u32>(ch.remaining, 0x10000);
    u8 *buffer = static_cast<u8 *>(calloc(n, 1));
    if (!buffer) {
      disarm(sdd1, channel);
      return 0;
    }
    ch.stream = decode_stream(sdd1, ch.stream, buffer, n);
    // Also sets position to 0, which the reads below rely on, so it has to run before the new
    // buffer is stored.
    release(ch.buffer, ch.buffer_size, ch.position);
    ch.buffer = buffer;
    ch.buffer_size = n;
    ch.decompressed = 1;
    if (sdd1_debug_on() && s_decomp_lines.take()) {
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, ch.source,
              ch.remaining, n);
      print_first16(buffer, n);
    }
  }
  // Gives 0 when the buffer is used up or absent, as after a load that restored decompressed
  // without a buffer. The byte is copied first because disarm frees the buffer.
  const u8 v = ch.position < ch.buffer_size ? ch.buffer[ch.position++] : 0;
  if (--ch.remaining == 0) disarm(sdd1, channel);
  return v;
}

u32 sdd1_dma_src_addr(Sdd1 *sdd1, u8 channel) {
  if (!sdd1 || channel > 7) return 0;
  return sdd1->dma_channels[channel].source;
}

void sdd1_dma_channel_write(Sdd1 *sdd1, u16 adr, u8 value) {
  if (!sdd1 || (adr & 0xFF80) != 0x4300) return;
  // Bits 4-6 of the address are the channel and the low digit is the register: $4354 sets the bank
  // byte of channel 5's source.
  const int channel = (adr >> 4) & 7;
  const int reg = adr & 0x0F;
  if (reg < 2 || reg > 6) return;
  Sdd1ReadChannel &r = sdd1->read_channels[channel];
  switch (reg) {
    case 2:
      r.source = (r.source & 0xFFFF00) | value;
      break;
    case 3:
      r.source = (r.source & 0xFF00FF) | u32(value) << 8;
      break;
    case 4:
      r.source = (r.source & 0x00FFFF) | u32(value) << 16;
      break;
    case 5:
      r.size = u16((r.size & 0xFF00) | value);
      break;
    default:
      r.size = u16((r.size & 0x00FF) | value << 8);
      break;
  }
  if (sdd1_debug_on() && s_channel_lines.take())
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", channel, adr, value);
}

// ---------------------------------------------------------------------------
// Decompressing reads.

bool sdd1_cpu_read(Sdd1 *sdd1, u32 addr24, u8 *out) {
  // Returns true with a byte in *out when a channel supplies it; on false, *out is untouched.
  if (!sdd1 || !out) return false;
  const u8 en = sdd1->dma_enable & sdd1->decomp_enable;
  if (sdd1_debug_on() && s_cpu_read_lines.take())
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", addr24, en,
            sdd1->dma_enable, sdd1->decomp_enable);
  if (!en) return false;
  for (int i = 0; i < 8; i++) {
    Sdd1ReadChannel &r = sdd1->read_channels[i];
    // The address must equal the channel's source exactly. It doesn't advance, so repeated reads
    // of one address step through the output. If two enabled channels share a source, the lower
    // one is served first.
    if (!(en & (1 << i)) || r.source != addr24) continue;
    if (!r.buffer) {
      const u32 n = r.size ? r.size : 0x10000;
      u8 *buffer = static_cast<u8 *>(calloc(n, 1));
      if (!buffer) return false;
      decode_stream(sdd1, addr24, buffer, n);
      r.buffer = buffer;
      r.buffer_size = n;
      r.position = 0;
      if (sdd1_debug_on() && s_cpu_decomp_lines.take()) {
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, addr24, n);
        print_first16(buffer, n);
      }
    }
    if (r.position < r.buffer_size) {
      *out = r.buffer[r.position++];
      // The last byte ends the channel's run: the buffer goes and its $4801 bit is cleared, so the
      // next read of this address no longer matches this channel.
      if (r.position == r.buffer_size) {
        release(r.buffer, r.buffer_size, r.position);
        sdd1->decomp_enable &= u8(~(1 << i));
        r.active = 0;
      }
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Snapshot block.

void sdd1_saveload(Sdd1 *sdd1, StateStream *s) {
  if (!sdd1 || !s) return;
  // The order of these calls is the block's layout: 6 bytes of registers, then 8 channels of 14
  // bytes, 118 in all. Changing the order or a field's width breaks existing snapshots.
  state_sli(s, sdd1->dma_enable);
  state_sli(s, sdd1->decomp_enable);
  s->transfer(s, sdd1->mmc_bank, sizeof(sdd1->mmc_bank));
  for (Sdd1DmaChannel &ch : sdd1->dma_channels) {
    state_sli(s, ch.armed);
    state_sli(s, ch.source);
    state_sli(s, ch.stream);
    state_sli(s, ch.remaining);
    state_sli(s, ch.decompressed);
  }
  if (s->writing || s->failed) return;
  // Buffers are not saved: a DMA completes inside one call of the machine, so
  // none is in use at a snapshot. Read channels start over from their source.
  release_all(sdd1);
  // active isn't in the block, so it is rebuilt from the two enable registers just loaded.
  const u8 en = sdd1->dma_enable & sdd1->decomp_enable;
  for (int i = 0; i < 8; i++) sdd1->read_channels[i].active = (en >> i) & 1;
}

// ---------------------------------------------------------------------------
// Test entries.

void sdd1_decompress(u8 *out, const u8 *compressed, u32 compressed_size, u16 length) {
  if (!out || !compressed) return;
  // out must have room for n bytes, so a length of 0 needs 65,536.
  const u32 n = length ? length : 0x10000;
  decode_buffer(compressed, compressed_size, out, n);
  if (sdd1_debug_on() && s_test_lines.take()) {
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", int(n));
    print_first16(out, n);
  }
}

static u32 test_count(u32 limit, u32 out_size) {
  // The cap keeps the returned count equal to the decoded one: the decoder's length is 16 bits, so
  // 65,541 would be cut to 5.
  return std::min<u32>(std::min(limit, out_size), 0xFFFF);
}

u32 sdd1_decompress_to_buf(Sdd1 *sdd1, u32 addr24, u32 limit, u8 *out, u32 out_size) {
  if (!sdd1 || !sdd1->rom || !out || !limit || !out_size) return 0;
  const u32 n = test_count(limit, out_size);
  decode_stream(sdd1, addr24, out, n);
  return n;
}

u32 sdd1_test_decompress(Sdd1 *sdd1, u32 addr24, u32 limit, u8 *out, u32 out_size) {
  if (!sdd1 || !out || !limit || !out_size) return 0;
  const i64 off = sdd1_mmc_offset(sdd1, addr24);
  if (off < 0) return 0;
  const u32 n = test_count(limit, out_size);
  // Adds 256 bytes for the header and for streams longer than their output. Bytes past the ROM's
  // end stay 0 from calloc.
  const u32 copy_size = n + 256;
  u8 *copy = static_cast<u8 *>(calloc(copy_size, 1));
  if (!copy) return 0;
  // At least 1, since sdd1_mmc_offset returned an offset below rom_size.
  const u32 avail = sdd1->rom_size - u32(off);
  memcpy(copy, sdd1->rom + off, std::min(avail, copy_size));
  decode_buffer(copy, copy_size, out, n);
  free(copy);
  return n;
}
