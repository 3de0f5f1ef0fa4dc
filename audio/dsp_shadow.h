// Shadow mixer and its verifier (see dsp_shadow.cpp). dsp_shadow_create,
// dsp_shadow_free and dsp_shadow_process are declared in audio/dsp.h.
#pragma once

#include "base/types.h"

constexpr int SHADOW_HISTORY = 1024;

struct DspShadow {
  float follow[4];  // level followers: hardware L, R, shadow L, R
  float hw_hist[SHADOW_HISTORY][2];
  float sh_hist[SHADOW_HISTORY][2];
  i32 hist_index;
  i32 decimation;
  i32 bad_windows;
  float gain;  // 0.25-4
  u8 calibrated;
  float cal_ratios[3];
  i32 cal_count;
  u8 active;  // the shadow mix replaces the hardware mix
  i32 required_good;
  i32 good_windows;
  u64 degradations;
  char pending[160];
  float last_corr;
  float last_ratio;
  u8 last_bad;
  i32 enabled;
};

void shadow_verifier_init(DspShadow *shadow);
// One verifier step: 0 no verdict, 1 good window, 2 bad window.
int shadow_verifier_judge(DspShadow *shadow, float hw_left, float hw_right, float shadow_left,
                          float shadow_right);
void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
