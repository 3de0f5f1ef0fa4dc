// Shadow mixer attachment of the S-DSP. The floating-point shadow mix and its
// verifier are not part of this build: creation always reports "absent"
// (null), which the generator treats like a failed allocation, and the
// hardware mix plays unchanged.
#include "audio/dsp.h"

DspShadow *dsp_shadow_create() { return nullptr; }

void dsp_shadow_free(DspShadow *shadow) { (void)shadow; }

void dsp_shadow_process(DspShadow *shadow, Dsp *dsp, i32 left, i32 right, i32 *out_left,
                        i32 *out_right) {
  (void)shadow;
  (void)dsp;
  *out_left = left;
  *out_right = right;
}
