// ROM header reading and loading.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/machine_hooks.h"
#include "core/snes.h"

// Largest cartridge RAM a header may ask for. Headers allow sizes up to 2 GiB;
// no board carries more than a few hundred KiB, so larger requests are cut.
static constexpr u32 kMaxSramSize = 0x80000;

// Writes exactly n characters and a terminator, so dst needs n + 1 bytes. Turning a zero byte into
// '.' keeps the later strlen and strncmp calls from stopping in the middle of a title.
static void filtered_text(const u8 *src, int n, char *dst) {
  for (int i = 0; i < n; i++) dst[i] = (src[i] >= 0x20 && src[i] <= 0x7E) ? char(src[i]) : '.';
  dst[n] = 0;
}

// Fills h from the 64 bytes at p and scores how much they look like a real header. A position that
// cannot be read leaves h zeroed with score -50. Positions below 16 are refused because kind 3
// also reads the 16 bytes before p.
void readHeader(const u8 *image, u32 size, u32 p, CartHeader *h) {
  memset(h, 0, sizeof(*h));
  h->score = -50;
  if (!image || p < 16 || u64(p) + 0x40 > size) return;
  const u8 *b = image + p;

  // b[0x14] is the last of the 21 title bytes, so a zero there marks kind 2, but the 0x33 test
  // comes first and wins. Kinds 2 and 3 add fields from below p.
  h->kind = b[0x1A] == 0x33 ? 3 : (b[0x14] == 0 ? 2 : 1);
  filtered_text(b, 21, h->name);
  h->map_hi = b[0x15] >> 4;
  h->map_lo = b[0x15] & 0x0F;
  h->coproc = b[0x16] >> 4;
  h->chips = b[0x16] & 0x0F;
  // The mask keeps the shift under 32, where it is defined. A size byte of 9 gives 524,288; from
  // 22 up the bits leave the u32 and the size reads as 0.
  h->rom_bytes = u32(1024) << (b[0x17] & 31);
  h->ram_bytes = u32(1024) << (b[0x18] & 31);
  h->region = b[0x19];
  h->maker = b[0x1A];
  h->version = b[0x1B];
  h->checksum_complement = u16(b[0x1C] | b[0x1D] << 8);
  h->checksum = u16(b[0x1E] | b[0x1F] << 8);
  if (h->kind == 3) {
    filtered_text(b - 16, 2, h->maker_code);
    filtered_text(b - 14, 4, h->game_code);
    h->flash_bytes = u32(1024) << (b[-4] & 31);
    h->exp_ram_bytes = u32(1024) << (b[-3] & 31);
    h->special_version = b[-2];
  }
  if (h->kind >= 2) h->subtype = b[-1];
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;
  h->guess_type = p < 0x9000 ? CART_LOROM : CART_HIROM;

  int score = 0;
  const bool hi_map = h->map_hi == 2 || h->map_hi == 3;
  if ((h->map_lo & 0x0C) == 0 || h->map_lo == 5)
    score += hi_map ? 10 : 1;
  else
    score += hi_map ? 3 : -6;
  score += 8;
  if (h->coproc >= 6 && h->coproc <= 13) score -= 7;
  if (!(h->chips <= 6 || h->chips == 9 || h->chips == 10)) score -= 7;
  if (h->region < 21) score += 7;
  score += (u32(h->checksum) + h->checksum_complement == 0xFFFF) ? 8 : -6;
  const u16 reset = u16(b[0x3C] | b[0x3D] << 8);
  score += reset >= 0x8000 ? 8 : -20;
  // File offset of the first instruction after reset. With p = 0xFFC0 and reset = 0x8000 it is
  // 0x8000; with p = 0x81C0 it is 0x200, past a 0x200-byte prefix. A sum below 0x7FC0 wraps to a
  // huge u64, which the size test then rejects.
  const u64 opcode_pos = u64(p) + (reset & 0x7FFF) - 0x7FC0;
  if (opcode_pos >= size) {
    score -= 20;
  } else {
    // SEI or CLC is a likely first instruction of a reset routine, a jump or STZ a possible one.
    // BRK, STP and the fill value 0xFF count against the candidate.
    switch (image[opcode_pos]) {
      case 0x78:
      case 0x18:
        score += 6;
        break;
      case 0x4C:
      case 0x5C:
      case 0x9C:
        score += 3;
        break;
      case 0x00:
      case 0xFF:
      case 0xDB:
        score -= 6;
        break;
      default:
        break;
    }
  }
  h->score = i16(score);
}

// Returns the index of the winning candidate, which snes_loadRom uses to tell whether a prefix
// must be skipped. Ties keep the earlier index.
int cart_pick_header(const u8 *image, u32 size, CartHeader *out) {
  CartHeader headers[4];
  for (int i = 0; i < 4; i++) {
    const u32 pos = CART_HEADER_CANDIDATES[i];
    const bool readable = i == 0 || size > pos + 0x3F;
    if (readable) {
      readHeader(image, size, pos, &headers[i]);
    } else {
      memset(&headers[i], 0, sizeof(headers[i]));
      headers[i].score = -50;
    }
  }
  int best = 0;
  // The floor of zero means a later candidate needs a positive score to win. If none has one,
  // candidate 0 is returned even with a negative score, which cart_header_title checks for.
  int best_score = headers[0].score < 0 ? 0 : headers[0].score;
  for (int i = 1; i < 4; i++) {
    if (headers[i].score > best_score) {
      best = i;
      best_score = headers[i].score;
    }
  }
  *out = headers[best];
  return best;
}

bool cart_header_title(const u8 *image, u32 size, char *out, size_t out_size) {
  if (!out || !out_size) return false;
  out[0] = 0;
  if (!image || size < CART_MIN_ROM_SIZE) return false;
  CartHeader h;
  cart_pick_header(image, size, &h);
  if (h.score < 0) return false;
  // The title's unprintable bytes were read as '.'; a title of nothing but
  // those and spaces names nothing.
  int end = int(strlen(h.name));
  while (end > 0 && (h.name[end - 1] == ' ' || h.name[end - 1] == '.')) end--;
  // Leading spaces go but leading dots stay: a title read as "  ..A. " comes out as "..A".
  int start = 0;
  while (start < end && h.name[start] == ' ') start++;
  bool letters = false;
  for (int i = start; i < end; i++) letters |= h.name[i] != '.' && h.name[i] != ' ';
  if (!letters) return false;
  snprintf(out, out_size, "%.*s", end - start, h.name + start);
  return true;
}

// v must not exceed 0x80000000: beyond that p would shift to zero and the loop would not end.
// snes_loadRom checks the size against CART_MAX_ROM_SIZE before calling.
static u32 next_power_of_two(u32 v) {
  u32 p = CART_MIN_ROM_SIZE;
  while (p < v) p <<= 1;
  return p;
}

static bool title_starts_with(const CartHeader &h, const char *prefix) {
  return strncmp(h.name, prefix, strlen(prefix)) == 0;
}

// The board the header names; false for a NEC DSP board this machine does
// not model.
static bool board_type(const CartHeader &h, u8 *out) {
  u8 type = h.guess_type;
  bool sdd1_mark = false;
  if (h.coproc == 1) {
    type = CART_SUPERFX;
  } else if (h.coproc == 3) {
    type = CART_SA1;
  } else if (h.coproc == 0xF) {
    if (h.subtype == 0x10) {
      type = CART_CX4;
    } else {
      // This case only warns; loading goes on with the plain map type guessed from the header
      // position.
      printf(
          "Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register "
          "window is unbacked; expect off-rails reads.\n",
          h.subtype);
    }
  } else if (h.coproc == 0 && (h.chips == 3 || h.chips == 5)) {
    if (h.map_hi == 2 && h.map_lo == 0 && h.chips == 3) {
      type = CART_DSP1;
    } else if (strcmp(h.name, "SUPER MARIO KART     ") == 0 && h.map_hi == 3 && h.map_lo == 1 &&
               h.chips == 5) {
      type = CART_DSP1_HIROM;
    } else {
      printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
             h.map_hi << 4 | h.map_lo, h.chips);
      return false;
    }
  } else if (h.coproc == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33) {
    sdd1_mark = true;
  }
  // Tested after the coprocessor branches, so a matching title replaces whatever type they chose.
  if (title_starts_with(h, "STAR OCEAN") || title_starts_with(h, "STREET FIGHTER ALPHA2") ||
      title_starts_with(h, "STREET FIGHTER ZERO2") || sdd1_mark) {
    type = CART_SDD1;
  }
  *out = type;
  return true;
}

// The image padded to a power of two by mirroring its tail; null when out of
// memory.
static u8 *mirrored_image(const u8 *data, u32 data_size, u32 mapped) {
  u8 *buf = static_cast<u8 *>(malloc(mapped));
  if (!buf) return nullptr;
  memcpy(buf, data, data_size);
  u32 pos = data_size;
  // Each pass copies the lowest set bit's worth of tail. For 0x280000 bytes mapped to 0x400000,
  // 0x80000 bytes are repeated at 0x280000, then 0x100000 bytes at 0x300000, which fills the
  // buffer.
  for (u32 b = 1; pos < mapped; b <<= 1) {
    if (pos & b) {
      memcpy(buf + pos, buf + pos - b, b);
      pos += b;
    }
  }
  return buf;
}

// Cartridge RAM of the board: the header's, or what the mods runtime asks
// for where the header names none; a power of two, at most kMaxSramSize.
static u32 sram_size_for(u8 type, const CartHeader &h) {
  const i32 asked =
      g_machine_hooks.mod_synthetic_sram_size ? g_machine_hooks.mod_synthetic_sram_size() : 0;
  const u32 synthetic = u32(asked > 0 ? asked : 0);
  u32 sram_size;
  switch (type) {
    case CART_SUPERFX:
      sram_size = (h.kind == 3 && h.exp_ram_bytes >= 1025 && h.exp_ram_bytes <= 262144)
                      ? h.exp_ram_bytes
                      : h.ram_bytes;
      // A header size byte of 0 decodes to 1024, not 0, so anything under 1025 counts as no RAM
      // named and gets 64 KiB.
      if (sram_size < 1025) sram_size = 65536;
      break;
    case CART_CX4:
      sram_size = synthetic;
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
    case CART_SA1:
    case CART_SDD1:
      sram_size = h.ram_bytes > 1024 ? h.ram_bytes : synthetic;
      break;
    default:
      sram_size = (h.chips != 0 && h.ram_bytes != 0) ? h.ram_bytes : synthetic;
      break;
  }
  if (sram_size > kMaxSramSize) sram_size = kMaxSramSize;
  // Keep the size a power of two: the windows mask with size - 1.
  if (sram_size & (sram_size - 1)) {
    // Rounds up, so 0x6000 becomes 0x8000. The cap was applied first and is itself a power of two,
    // so rounding cannot pass it; a size of 0 skips this block.
    u32 p2 = 1;
    while (p2 < sram_size) p2 <<= 1;
    sram_size = p2;
  }
  return sram_size;
}

// Checks the image, picks its header and board, then hands a padded copy to the cartridge. Every
// refusal before cart_load leaves the cartridge as it was.
bool snes_loadRom(Snes *snes, const u8 *image, i32 size) {
  if (!snes || !snes->cart) {
    printf("Failed to load rom: no machine\n");
    return false;
  }
  if (!image && size > 0) {
    printf("Failed to load rom: no image\n");
    return false;
  }
  // The signed comparison also turns away negative sizes before the cast to u32 below.
  if (size < i32(CART_MIN_ROM_SIZE)) {
    printf("Failed to load rom: rom to small (%d bytes)\n", size);
    return false;
  }
  if (u32(size) > CART_MAX_ROM_SIZE + 0x200) {
    printf("Failed to load rom: rom too large (%d bytes)\n", size);
    return false;
  }
  const u32 usize = u32(size);

  CartHeader h;
  const int best = cart_pick_header(image, usize, &h);
  const u8 *data = image;
  u32 data_size = usize;
  // Candidates 1 and 3 are the header positions of an image with 0x200 extra bytes in front. The
  // first size limit allowed for them, so the limit is checked again after they are dropped.
  if (best == 1 || best == 3) {
    data += 0x200;
    data_size -= 0x200;
  }
  if (data_size > CART_MAX_ROM_SIZE) {
    printf("Failed to load rom: rom too large (%u bytes)\n", data_size);
    return false;
  }

  u8 type;
  if (!board_type(h, &type)) return false;
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coproc,
         h.chips, h.maker, type);

  const u32 mapped = next_power_of_two(data_size);
  u8 *buf = mirrored_image(data, data_size, mapped);
  if (!buf) {
    printf("Failed to load rom: out of memory (%u bytes)\n", mapped);
    return false;
  }
  cart_load(snes->cart, type, buf, i32(mapped), sram_size_for(type, h));
  snes->cart->rom_image_size = data_size;
  // The buffer ends here, so cart_load must not keep a pointer into it.
  free(buf);
  if (!snes->cart->rom) {
    printf("Failed to load rom: out of memory (%u bytes)\n", mapped);
    return false;
  }
  return true;
}
