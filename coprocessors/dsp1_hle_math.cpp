// Fixed-point computations behind the DSP-1 command emulation: sine and
// cosine of 16-bit angles, the floating-style inverse, normalisation and
// saturation, the projection set-up (0x02) with its persistent state and the
// commands that use it (0x06, 0x0A), and the simple commands.
#include <cmath>
#include <cstring>

#include "coprocessors/dsp1_hle.h"

namespace {

// Computes the DSP-1 commands on 16-bit words. dsp1_hle_execute_state checks the word counts
// against kShapes, then runs the command inline or through distance, setup_projection, project or
// raster. The projection commands carry wide ranges as a normalised coefficient plus an exponent:
// dsp1_norm or dsp1_wide makes the pair, dsp1_inverse stands in for division, the exponents are
// summed by hand and dsp1_trunc turns the pair back into a saturated word. Command 0x02 must
// succeed before 0x06 and 0x0A, which read the sines, vectors and scales it leaves in the
// Dsp1HleState.
struct Shape {
  u8 command, inputs, outputs;
};
constexpr Shape kShapes[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2},
                             {0x06, 3, 3}, {0x08, 3, 2}, {0x0A, 1, 4}, {0x0C, 3, 2},
                             {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};

// a·b: the 32-bit product shifted right by 15, kept to 16 bits.
inline i16 mul(i32 a, i32 b) {
  // The shift rounds towards minus infinity, so -1 times 1 gives -1. Nothing saturates: -32768
  // times -32768 shifts to 32768 and wraps to -32768.
  return i16((a * b) >> 15);
}

// sin(u * pi / 32768) * 32768 with the 16-bit angle taken as signed.
i32 q(i32 angle) {
  const double v = sin(double(i16(angle)) * 9.587379924285257e-05) * 32768.0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return i32(v);
}

u32 isqrt64(u64 v) {
  // The double root can be slightly off for a large v; the two loops settle it on the exact floor.
  u64 r = u64(sqrt(double(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return u32(r);
}

// Smallest i in 1..29 with bit 29 - i of x set; 0 when there is none.
int leading_shift(i32 v) {
  // Folding a negative value onto its complement lets one scan serve both signs. Bits 29 and 30
  // are not examined, so distance and project test bit 29 themselves first.
  const u32 x = u32(v ^ (v >> 31));
  for (int i = 1; i <= 29; i++)
    if (x & (1u << (29 - i))) return i;
  return 0;
}

// Root of a sum of three squares, interpolated between exact roots at 64ths of the range. For
// 0x4000, 0, 0 the sum is 2^28, i is 1, c is 0x4000 halved to 0x2000, k is 16 and the result is
// 16383.
bool distance(const i16 *in, i16 *out) {
  const i32 r = i32(u32(in[0] * in[0]) + u32(in[1] * in[1]) + u32(in[2] * in[2]));
  if (r == 0) {
    out[0] = 0;
    return true;
  }
  const u32 x = u32(r ^ (r >> 31));
  i16 c;
  int i;
  if (x & (1u << 29)) {
    c = i16(r >> 15);
    i = 0;
  } else {
    i = leading_shift(r);
    if (!i) return false;
    c = i16(i32(u32(r) << i) >> 15);
    // The subtraction removes the coefficient's own low four bits, so 0x400F becomes 0x4000;
    // dsp1_wide does the same at this shift.
    if (i == 4) c = i16(c - ((r & 0x7FFF) >> 11));
    // The root is shifted back by half of i, so an odd i gives up one place here; c then lies in
    // 0x2000 to 0x3FFF and k in 16 to 31.
    if (i & 1) c = i16(c >> 1);
  }
  const i32 k = c >> 9;
  // Sums with bits 30 and 29 both set are refused here: 0x7FFF, 0x7FFF, 0 gives 0x7FFE0002, so c
  // is -4 and k is -1.
  if (k < 16 || k > 63) return false;
  const i64 ra = isqrt64((u64(k) * 0x3FFF0005ull) >> 6);
  const i64 rb = isqrt64((u64(k + 1) * 0x3FFF0005ull) >> 6);
  const i64 d = rb - ra;
  const i64 v = ra + (((c & 0x1FF) * d) >> 9) - ((k & 1) ? d : 0);
  out[0] = i16(v >> (i >> 1));
  return true;
}

// Builds a unit normal from the two angles, steps lfe along it from the input point and then les
// back to reach gx, gy, gz, and stores the factors project and raster reuse. valid falls first and
// rises last, so a refused angle also disables an earlier accepted set-up.
bool setup_projection(Dsp1HleState *st, const i16 *in, i16 *out) {
  const i16 fx = in[0], fy = in[1], fz = in[2], lfe = in[3], les = in[4], aas = in[5], azs = in[6];
  st->valid = 0;
  // 0x3800 is 78.75 degrees, which keeps cos_azs clear of zero for the secants below.
  if (azs < -0x3800 || azs > 0x3800) return false;
  st->sin_aas = dsp1_sin(aas);
  st->cos_aas = dsp1_cos(aas);
  st->sin_azs = dsp1_sin(azs);
  st->cos_azs = dsp1_cos(azs);
  st->nx = mul(i16(-st->sin_aas), st->sin_azs);
  st->ny = mul(st->sin_azs, st->cos_aas);
  st->nz = mul(st->cos_azs, 0x7FFF);
  i16 cx = i16(fx + mul(lfe, st->nx));
  i16 cy = i16(fy + mul(lfe, st->ny));
  const i16 cz = i16(fz + mul(lfe, st->nz));
  st->gx = i16(cx - mul(les, st->nx));
  st->gy = i16(cy - mul(les, st->ny));
  st->gz = i16(cz - mul(les, st->nz));
  st->g_les = les;
  int s;
  dsp1_norm(les, &st->c_les, &s);
  st->e_les = i16(-s);
  int sz;
  dsp1_norm(cz, &st->vplane_c, &sz);
  st->vplane_e = i16(-sz);
  i16 csec, esec, cp;
  int sp;
  dsp1_inverse(st->cos_azs, 0, &csec, &esec);
  dsp1_norm(mul(st->vplane_c, csec), &cp, &sp);
  // t is cz divided by cos_azs, with the places added by both normalisations taken off the
  // exponent. It moves cx and cy along the normal to where that line meets height zero.
  const i16 t = dsp1_trunc(cp, esec - sz - sp);
  const i16 c = mul(t, st->sin_azs);
  cx = i16(cx + mul(st->sin_aas, c));
  cy = i16(cy - mul(st->cos_aas, c));
  st->voffset = mul(les, st->cos_azs);
  i16 ci, ei, cv, cq;
  int sv, sq;
  dsp1_inverse(st->sin_azs, 0, &ci, &ei);
  dsp1_norm(st->voffset, &cv, &sv);
  dsp1_norm(mul(cv, ci), &cq, &sq);
  // With azs 0 the inverse of the sine is 0x7FFF with exponent 47, and sv and sq take off at most
  // 30, so the result saturates: les 256 gives -32767.
  const i16 vva = dsp1_trunc(sq == 15 ? cq : i16(-cq), ei - sv - sq);
  out[0] = 0;
  out[1] = vva;
  out[2] = cx;
  out[3] = cy;
  dsp1_inverse(st->cos_azs, 0, &st->sec_c, &st->sec_e);
  st->valid = 1;
  return true;
}

// Brings the point's three differences from gx, gy, gz to one exponent, then scales their sideways
// and vertical parts by les over the depth along the normal. For the point gx, gy, gz itself and
// les 256, aux is 256 and out[2] is 255, a scale of about 1 in 1/256 units.
bool project(const Dsp1HleState *st, const i16 *in, i16 *out) {
  if (!st->valid) return false;
  const i32 delta[3] = {i32(in[0]) - st->gx, i32(in[1]) - st->gy, i32(in[2]) - st->gz};
  i16 p[3];
  int e[3];
  for (int k = 0; k < 3; k++) {
    int i;
    dsp1_wide(delta[k], &p[k], &i);
    e[k] = i - 1;
  }
  // The smallest shift belongs to the largest difference, and the others are shifted down to match
  // it. Halving each coefficient leaves headroom for the sums of products.
  int ref = e[0];
  if (e[1] < ref) ref = e[1];
  if (e[2] < ref) ref = e[2];
  for (int k = 0; k < 3; k++) {
    const int diff = e[k] - ref;
    if (diff == 0)
      p[k] = i16(((p[k] >> 1) * 0x7FFF) >> 15);
    else if (diff <= 15)
      p[k] = i16((p[k] >> 1) >> diff);
    else
      p[k] = 0;
  }
  const i16 px = p[0], py = p[1], pz = p[2];
  const i16 s = i16(-i16(mul(st->nx, px) + mul(st->ny, py) + mul(st->nz, pz)));
  const int shift = 16 - ref;
  const i64 a = shift >= 0 ? i64(s) * (i64(1) << shift) : i64(s) >> -shift;
  const u32 g_les = u16(st->g_les);
  // A tiny negative product shifted right stops at -1 instead of 0; it counts as no depth change,
  // so aux stays at g_les.
  const i32 aux = a == -1 ? i32(g_les) : i32(g_les + u32(i32(a >> 1)));
  i16 c10;
  int e2;
  if (u32(aux ^ (aux >> 31)) & (1u << 29)) {
    c10 = i16(aux >> 15);
    e2 = -15;
  } else {
    int i;
    dsp1_wide(aux, &c10, &i);
    e2 = i - 15;
  }
  i16 c4, e4;
  dsp1_inverse(c10, 0, &c4, &e4);
  const i16 c2 = mul(c4, st->c_les);
  i16 c;
  int n;
  const i16 h = i16(mul(mul(st->cos_aas, 0x7FFF), px) + mul(mul(st->sin_aas, 0x7FFF), py));
  dsp1_norm(mul(h, c2), &c, &n);
  out[0] = dsp1_trunc(c, st->e_les + shift + e2 - n);
  const i16 v =
      i16(mul(mul(i16(-st->sin_aas), st->cos_azs), px) + mul(mul(st->cos_azs, st->cos_aas), py) +
          mul(mul(i16(-st->sin_azs), 0x7FFF), pz));
  dsp1_norm(mul(v, c2), &c, &n);
  out[1] = dsp1_trunc(c, st->e_les + shift + e2 - n);
  dsp1_norm(c2, &c, &n);
  out[2] = dsp1_trunc(c, e2 + e4 + st->e_les - 7 - n);
  return true;
}

// Divides the stored height by this line's sin_azs * in[0] + voffset. Passing exponent 7 leaves
// the quotient in 1/256 units: 256 over 256 gives m = 255. The second pair of outputs is also
// multiplied by the secant.
bool raster(const Dsp1HleState *st, const i16 *in, i16 *out) {
  if (!st->valid) return false;
  i16 c, e;
  dsp1_inverse(i16(mul(st->sin_azs, in[0]) + st->voffset), 7, &c, &e);
  const i32 p = i32(c) * st->vplane_c;
  const int g = e + st->vplane_e;
  i16 c1;
  int s;
  dsp1_norm(i16(p >> 15), &c1, &s);
  const i16 m = dsp1_trunc(c1, g - s);
  out[0] = mul(m, st->cos_aas);
  out[2] = mul(m, st->sin_aas);
  const i32 p2 = i32(i16(p >> 15)) * st->sec_c;
  i16 c2;
  int s2;
  dsp1_norm(i16(p2 >> 15), &c2, &s2);
  const i16 w = dsp1_trunc(c2, st->sec_e + g - s2);
  out[1] = mul(w, i16(-st->sin_aas));
  out[3] = mul(w, st->cos_aas);
  return true;
}

}  // namespace

// Extends the sine of the nearest lower multiple of 256 by the rest times its cosine. 102944 /
// 32768 is pi, which turns the rest into units of 1/32768 radian.
i16 dsp1_sin(i16 angle) {
  if (angle == -32768) return 0;
  i32 a = angle, sign = 1;
  if (a < 0) {
    sign = -1;
    a = -a;
  }
  const i32 base = q(a & 0xFF00);
  const i32 quarter = q((a + 0x4000) & 0xFF00);
  const i32 step = ((a & 0xFF) * 102944) >> 15;
  i32 f = base + ((step * quarter) >> 15);
  if (f > 32767) f = 32767;
  return i16(sign * f);
}

// Uses the same split with the sine as slope. At 0x7FFF, quarter is -32758 and f is 19; -32777
// does not fit, so -32767 is returned.
i16 dsp1_cos(i16 angle) {
  if (angle == -32768) return -32768;
  i32 a = angle < 0 ? -i32(angle) : angle;
  const i32 base = q(a & 0xFF00);
  const i32 quarter = q((a + 0x4000) & 0xFF00);
  const i32 step = ((a & 0xFF) * 102944) >> 15;
  const i32 f = (step * base) >> 15;
  if (quarter == 32767) return i16(32767 - f);
  const i32 r = quarter - f;
  return i16(r < -32768 ? -32767 : r);
}

// Scales the magnitude up to at least 0x4000, lowering exp to match, then inverts it. For c =
// 0x6000 and e = 0 the guess 21845 refines to 21846 with exponent 1, about 1.3333 for 1 / 0.75.
void dsp1_inverse(i16 c, i16 e, i16 *coefficient, i16 *exponent) {
  if (c == 0) {
    *coefficient = 0x7FFF;
    *exponent = 0x002F;
    return;
  }
  if (c == -32768) {
    *coefficient = -0x4000;
    *exponent = i16(1 - e);
    return;
  }
  const bool negative = c < 0;
  i32 n = negative ? -i32(c) : c;
  i32 exp = e;
  while (n < 0x4000) {
    n <<= 1;
    exp--;
  }
  if (n == 0x4000) {
    *coefficient = negative ? -0x4000 : 0x7FFF;
    *exponent = i16((negative ? 2 : 1) - exp);
    return;
  }
  // First guess: 2^29 divided by n cut to a multiple of 128, rounded to nearest. Just above 0x4000
  // that reaches 32768, hence the cap. The two Newton steps after it recover the bits cut from n.
  u32 g = ((((u32(n) >> 1) - 0x2000) & 0x7FFFFFC0) + 0x20002000) /
          (((u32(n) - 0x4000) & 0xFFFFFF80) + 0x4000);
  if (g > 0x7FFF) g = 0x7FFF;
  i16 guess = i16(g);
  for (int k = 0; k < 2; k++)
    guess = i16((guess + ((((n * guess) >> 15) * -i32(guess)) >> 15)) * 2);
  *coefficient = negative ? i16(-guess) : guess;
  *exponent = i16(1 - exp);
}

// For 0x0123 the top bit is 8, so the shift is 6 and the coefficient 0x48C0. 0 and -1 have no such
// bit and take shift 15, giving 0 and -32768.
void dsp1_norm(i16 v, i16 *c, int *shift) {
  const u16 x = u16(v ^ (v >> 15));
  int s = 15;
  for (int bit = 14; bit >= 0; bit--)
    if (x & (1 << bit)) {
      s = 14 - bit;
      break;
    }
  *shift = s;
  *c = i16(u16(v) << s);
}

// A positive e saturates without multiplying. That fits the callers here, whose non-zero
// coefficients are normalised and overflow at the first doubling.
i16 dsp1_trunc(i16 c, int e) {
  if (e > 0) return c > 0 ? 32767 : (c < 0 ? -32767 : 0);
  if (e == 0) return c;
  return -e <= 15 ? i16(c >> -e) : 0;
}

void dsp1_wide(i32 v, i16 *c, int *shift) {
  const int i = leading_shift(v);
  // 0 gives coefficient 0 and -1 gives -32768, both with shift 30.
  if (!i) {
    *shift = 30;
    *c = i16(u32(v & 3) << 15);
    return;
  }
  i16 r = i16(i32(u32(v) << i) >> 15);
  if (i == 4) r = i16(r - ((v & 0x7FFF) >> 11));
  *shift = i;
  *c = r;
}

int dsp1_hle_command_shape(u8 command, u8 *inputs, u8 *outputs) {
  for (const Shape &s : kShapes) {
    if (s.command != command) continue;
    if (inputs) *inputs = s.inputs;
    if (outputs) *outputs = s.outputs;
    return 1;
  }
  return 0;
}

void dsp1_hle_state_reset(Dsp1HleState *state) {
  if (state) memset(state, 0, sizeof *state);
}

int dsp1_hle_execute_state(Dsp1HleState *st, u8 command, const i16 *in, int in_count, i16 *out,
                           int out_capacity, int *out_count) {
  u8 inputs, outputs;
  if (!dsp1_hle_command_shape(command, &inputs, &outputs)) return 0;
  if (in_count != inputs || out_capacity < outputs) return 0;
  if ((inputs && !in) || (outputs && !out)) return 0;
  bool ok = true;
  switch (command) {
    case 0x00:
    case 0x20: {
      i16 r = i16((i32(in[0]) * in[1]) >> 15);
      if (command == 0x20) r = i16(r | 1);
      out[0] = r;
      break;
    }
    case 0x04:
      // in and out must not overlap: out[0] is written before in[0] is read again for the cosine.
      out[0] = i16((i32(dsp1_sin(in[0])) * in[1]) >> 15);
      out[1] = i16((i32(dsp1_cos(in[0])) * in[1]) >> 15);
      break;
    case 0x08: {
      const u32 r = 2u * (u32(in[0] * in[0]) + u32(in[1] * in[1]) + u32(in[2] * in[2]));
      out[0] = i16(u16(r));
      out[1] = i16(u16(r >> 16));
      break;
    }
    case 0x0C: {
      const i16 s = dsp1_sin(in[0]), c = dsp1_cos(in[0]);
      out[0] = i16(mul(in[2], s) + mul(in[1], c));
      out[1] = i16(mul(in[2], c) - mul(in[1], s));
      break;
    }
    case 0x10:
      dsp1_inverse(in[0], in[1], &out[0], &out[1]);
      break;
    case 0x18: {
      // Three squares can pass the signed 32-bit range, so the sum is held in 64 bits before the
      // low word is kept.
      const i64 r =
          i64(in[0]) * in[0] + i64(in[1]) * in[1] + i64(in[2]) * in[2] - i64(in[3]) * in[3];
      out[0] = i16(r >> 15);
      break;
    }
    case 0x28:
      ok = distance(in, out);
      break;
    case 0x02:
      ok = st && setup_projection(st, in, out);
      break;
    case 0x06:
      ok = st && project(st, in, out);
      break;
    case 0x0A:
      ok = st && raster(st, in, out);
      break;
    default:  // 0x80
      break;
  }
  if (!ok) return 0;
  if (out_count) *out_count = outputs;
  return 1;
}

int dsp1_hle_execute(u8 command, const i16 *in, int in_count, i16 *out, int out_capacity,
                     int *out_count) {
  return dsp1_hle_execute_state(nullptr, command, in, in_count, out, out_capacity, out_count);
}

// 0x02 reads in, and 0x06 reads both in and the saved 0x02 words, so those pointers must be valid
// then. Words compare as unsigned: a negative x fails the 0x0430 test.
u32 dsp1_hle_busy_cycles(u8 command, const i16 *in, const i16 *saved) {
  switch (command) {
    case 0x00:
    case 0x04:
    case 0x0C:
    case 0x20:
      return 4;
    case 0x08:
    case 0x18:
      return 6;
    case 0x10:
      return 40;
    case 0x28:
      return 65;
    case 0x0A:
      return 130;
    case 0x02: {
      const u16 fx = u16(in[0]), aas = u16(in[5]);
      if (fx == 0x0880) return 529;
      if (fx == 0x0800) return 483;
      if (fx == 0x0EE0) return aas == 0x8000 ? 505 : aas == 0x00C0 ? 517 : 521;
      return 503;
    }
    case 0x06: {
      const u16 fx = u16(saved[0]), aas = u16(saved[5]);
      const u16 x = u16(in[0]), y = u16(in[1]);
      if (fx == 0x0800) return y < 0x0B10 ? 336 : 334;
      if (fx != 0x0EE0) return 338;
      if (x <= 0x0430) return aas == 0x00C0 ? 327 : aas == 0x8000 ? 339 : 334;
      if (x == 0x0E60) {
        if (aas == 0x00C0) return (y & 0x80) ? 351 : 353;
        return aas == 0x8000 ? 353 : 356;
      }
      if (x == 0x0EE0) {
        if (aas == 0x00C0) return (y == 0x0B10 || y == 0x0BD0) ? 346 : y == 0x0A50 ? 342 : 344;
        if (aas == 0x8000) return 321;
        return y == 0x0BD0 ? 298 : 338;
      }
      return 338;
    }
    default:
      return 2;
  }
}
