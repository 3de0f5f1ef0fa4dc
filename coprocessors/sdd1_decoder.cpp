// S-DD1 decompressor: Golomb run generator, probability estimator, context
// model and output stage. A decompression runs to completion in one call and
// allocates nothing.
#include <cstdio>
#include <cstdlib>

#include "coprocessors/sdd1.h"

// Any value turns tracing on, even "0", because only the variable's presence is tested. The result
// is cached because the decoder asks several times per bit.
bool sdd1_debug_on() {
  static int s_on = -1;
  if (s_on < 0) s_on = getenv("KORVANE_SDD1_DEBUG") ? 1 : 0;
  return s_on != 0;
}

u8 sdd1_read_from_buf(Sdd1Decoder *d) {
  return d->input && d->byte_ptr < d->input_size ? d->input[d->byte_ptr] : 0;
}

// Each byte goes through the bank registers separately, so a stream that crosses a 1 MiB boundary
// continues in the bank the next register selects.
u8 sdd1_read_from_stream(Sdd1Decoder *d) {
  return sdd1_stream_byte(d->chip, d->byte_ptr);
}

void sdd1_decoder_start(Sdd1Decoder *d, u8 header) {
  // The header takes the upper four bits of its byte. byte_ptr isn't moved, so the first codeword
  // starts at bit 3 of the same byte.
  d->bit_count = 4;
  for (int i = 0; i < 8; i++) {
    d->MPScount[i] = 0;
    d->LPSind[i] = 0;
    d->prev_bitplane_bits[i] = 0;
  }
  for (int i = 0; i < 32; i++) {
    d->context_status[i] = 0;
    d->context_mps[i] = 0;
  }
  d->contextBitsInfo = header & 0x30;
  d->bitplane_type = header & 0xC0;
  d->bit_number = 0;
  // The start value makes the first step in sdd1_cm_getBit land on plane 0: 1 toggles to 0; 7
  // toggles to 6, and adding 2 wraps to 0; 3 toggles to 2, and flipping bit 1 gives 0.
  switch (d->bitplane_type) {
    case 0x00:
      d->currBitplane = 1;
      break;
    case 0x40:
      d->currBitplane = 7;
      break;
    case 0x80:
      d->currBitplane = 3;
      break;
    default:
      d->currBitplane = 0;
      break;
  }
}

void sdd1_prepareDecomp(Sdd1Decoder *d) {
  sdd1_decoder_start(d, sdd1_read_from_buf(d));
}

// Codeword of code order n: one bit, and n more when it is set; the first
// byte is read from its current bit on.
static u8 get_codeword(Sdd1Decoder *d, u8 n) {
  const bool trace = sdd1_debug_on();
  const u8 byte0 = d->read_byte(d);
  u8 codeword = u8(byte0 << d->bit_count);
  d->bit_count++;
  if (trace)
    fprintf(stderr,
            "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u "
            "codeword_partial=%02X\n",
            d->byte_ptr, byte0, d->bit_count, n, codeword);
  if (codeword & 0x80) {
    const u32 saved = d->byte_ptr;
    // Only peeks at the next byte. The pointer is restored because the move is decided below, once
    // all bits are counted.
    d->byte_ptr = (saved + 1) & 0xFFFFFF;
    const u8 byte1 = d->read_byte(d);
    d->byte_ptr = saved;
    // Fills the low bits that the shift left empty. If 5 bits were used and n is 3, byte0 supplies
    // 3 bits and byte1, shifted right by 3, the other 5. bit_count becomes 9, which moves on one
    // byte and leaves 1.
    codeword |= u8(byte1 >> (9 - d->bit_count));
    d->bit_count += n;
    if (trace)
      fprintf(stderr,
              "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
              byte0, byte1, d->bit_count, n, codeword);
  } else if (trace) {
    fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0,
            d->bit_count, n, codeword);
  }
  // bit_count is at most 8 + 7 = 15 here, so one codeword never moves the pointer by more than one
  // byte.
  if (d->bit_count & 0x08) {
    d->byte_ptr = (d->byte_ptr + 1) & 0xFFFFFF;
    d->bit_count &= 7;
  }
  return codeword;
}

static void decode_run(Sdd1Decoder *d, u8 n) {
  const u8 codeword = get_codeword(d, n);
  if (codeword & 0x80) {
    // n ^ 7 equals 7 - n, so the shift keeps the leading 1 and its n bits. For n = 2, the bits 110
    // give index 6 and a count of 2: two most-probable symbols, then a least-probable one.
    const u8 index = codeword >> (n ^ 7);
    d->LPSind[n] = 1;
    d->MPScount[n] = run_count_table[index];
    if (sdd1_debug_on())
      fprintf(stderr,
              "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", n,
              codeword, d->MPScount[n], index);
  } else {
    d->LPSind[n] = 0;
    // A clear leading bit stands for a full run of 2^n most-probable symbols with no
    // least-probable one after it; the largest, 128, fits the u8.
    d->MPScount[n] = u8(1u << n);
    if (sdd1_debug_on())
      fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", n, codeword,
              d->MPScount[n]);
  }
}

static u8 bit_generator(Sdd1Decoder *d, u8 n, bool *end_of_run) {
  const bool trace = sdd1_debug_on();
  // Runs belong to a code order, not to a context: contexts whose states share n draw from the
  // same run, and a new codeword is read only when it is used up.
  const bool need_run = d->MPScount[n] == 0 && d->LPSind[n] == 0;
  if (trace)
    fprintf(stderr,
            "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u "
            "will_call_getRunCount=%u\n",
            n, d->MPScount[n], d->LPSind[n], need_run ? 1 : 0);
  if (need_run) decode_run(d, n);
  if (trace)
    fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", n,
            d->MPScount[n], d->LPSind[n]);
  u8 bit;
  if (d->MPScount[n] > 0) {
    bit = 0;
    d->MPScount[n]--;
  } else {
    // With the count at 0 the least-probable symbol must be pending, because decode_run always
    // sets at least one of the two.
    bit = 1;
    d->LPSind[n] = 0;
  }
  *end_of_run = d->MPScount[n] == 0 && d->LPSind[n] == 0;
  if (trace) {
    fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", n,
            d->MPScount[n], d->LPSind[n], bit);
    fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", n,
            d->MPScount[n], d->LPSind[n], bit, *end_of_run ? 1 : 0);
  }
  return bit;
}

static u8 probability_estimate(Sdd1Decoder *d, u8 context, bool *end_of_run) {
  const u8 state = d->context_status[context];
  const u8 mps = d->context_mps[context];
  const u8 n = evolution_table[state].code_num;
  const u8 bit = bit_generator(d, n, end_of_run);
  // The state moves only when a run ends, not on each bit. From state 5, a finished most-probable
  // run leads to 6 and a least-probable symbol to 4.
  if (*end_of_run) {
    if (bit) {
      // In states 0 and 1 a least-probable symbol also swaps which bit value is the probable one.
      // mps was read earlier, so the result below still uses the old value.
      if (state < 2) d->context_mps[context] ^= 1;
      d->context_status[context] = evolution_table[state].next_lps;
    } else {
      d->context_status[context] = evolution_table[state].next_mps;
    }
  }
  if (sdd1_debug_on())
    fprintf(stderr,
            "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n",
            context, state, n, mps, bit, *end_of_run ? 1 : 0);
  return bit ^ mps;
}

u8 sdd1_cm_getBit(Sdd1Decoder *d) {
  switch (d->bitplane_type) {
    case 0x00:
      d->currBitplane ^= 1;
      break;
    case 0x40:
      d->currBitplane ^= 1;
      // Planes alternate within a pair, and every 128 bits (16 output bytes) the next pair begins:
      // 0/1, 2/3, 4/5, 6/7, then 0/1 again. bit_number wraps at 65,536, a multiple of 128, so the
      // pattern holds.
      if (!(d->bit_number & 0x7F)) d->currBitplane = (d->currBitplane + 2) & 7;
      break;
    case 0x80:
      d->currBitplane ^= 1;
      if (!(d->bit_number & 0x7F)) d->currBitplane ^= 2;
      break;
    default:
      d->currBitplane = d->bit_number & 7;
      break;
  }
  const u8 plane = d->currBitplane & 7;
  const u16 p = d->prev_bitplane_bits[plane];
  u8 context = u8((plane & 1) << 4);
  switch (d->contextBitsInfo) {
    case 0x00:
      // Bit 0 of p is the plane's latest bit and bit 7 the one eight bits back. With p = $0C1 on
      // an odd plane, bits 6 and 7 move to 1 and 2, bit 0 stays, and the context is $17. It stays
      // below 32.
      context |= u8(((p & 0x1C0) >> 5) | (p & 1));
      break;
    case 0x10:
      context |= u8(((p & 0x180) >> 5) | (p & 1));
      break;
    case 0x20:
      context |= u8(((p & 0x0C0) >> 5) | (p & 1));
      break;
    default:
      context |= u8(((p & 0x180) >> 5) | (p & 3));
      break;
  }
  bool end_of_run = false;
  const u8 bit = probability_estimate(d, context, &end_of_run);
  d->prev_bitplane_bits[plane] = u16(p << 1 | bit);
  if (end_of_run && sdd1_debug_on())
    fprintf(stderr,
            "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u "
            "currContext=%u -> bit=%u\n",
            d->bitplane_type, d->contextBitsInfo, d->bit_number, plane, context, bit);
  d->bit_number++;
  return bit;
}

void sdd1_ol_launch(Sdd1Decoder *d, u8 *out) {
  const u32 length = d->length ? d->length : 0x10000;
  if (d->bitplane_type == 0xC0) {
    for (u32 i = 0; i < length; i++) {
      u8 byte = 0;
      // Here the eight calls run through planes 0 to 7, so each plane supplies the output bit of
      // its own number.
      for (int b = 0; b < 8; b++) byte |= u8(sdd1_cm_getBit(d) << b);
      out[i] = byte;
    }
    return;
  }
  for (u32 i = 0; i < length; i += 2) {
    u8 first = 0, second = 0;
    for (int b = 7; b >= 0; b--) {
      // The two calls must stay in this order: sdd1_cm_getBit alternates planes, so first collects
      // the even plane and second the odd one, highest bit first.
      first |= u8(sdd1_cm_getBit(d) << b);
      second |= u8(sdd1_cm_getBit(d) << b);
    }
    out[i] = first;
    // With an odd length the last second byte is decoded but not stored, so nothing is written
    // past out[length - 1].
    if (i + 1 < length) out[i + 1] = second;
  }
}
