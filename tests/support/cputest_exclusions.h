// The tests of the gilyon 65C816 test ROM (cputest) that the interpreter is
// meant to fail: they check the processor's emulation-mode wraps, which this
// interpreter does not make. Every runner of the ROM expects exactly these
// failures, so a listed test that starts passing fails until the list is
// tightened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct CputestExclusion {
  const char *reason;
  std::vector<uint16_t> tests;
};

inline const std::vector<CputestExclusion> &cputest_exclusions() {
  static const std::vector<CputestExclusion> list = {
      {"direct-page sums wrap at 16 bits only, never inside page $00xx or ($d,X)'s page",
       {0x0024, 0x0025, 0x0027, 0x003F, 0x0071, 0x0072, 0x0074, 0x008C, 0x00B0, 0x00BC,
        0x00D7, 0x00E2, 0x015C, 0x015D, 0x015F, 0x0177, 0x0192, 0x0194, 0x01AC, 0x01DD,
        0x01EB, 0x0213, 0x0214, 0x0216, 0x022E, 0x0256, 0x0264, 0x02C9, 0x02CA, 0x02CC,
        0x02E4, 0x02F8, 0x0302, 0x035A, 0x0366, 0x0394, 0x0395, 0x0397, 0x03AF, 0x040D,
        0x0419, 0x0433, 0x043F, 0x046C, 0x046D, 0x046F, 0x0487, 0x04DD, 0x04DE, 0x04E0,
        0x04F8, 0x050B, 0x0512, 0x0516, 0x0518, 0x0530, 0x0543, 0x054A, 0x055C, 0x05CF,
        0x05D0, 0x05D2, 0x05EA, 0x061E, 0x061F, 0x0621, 0x0639}},
      {"PEA, PEI, PER, PHD, PLD, PLB, JSL and RTL keep S in page 1 at every byte",
       {0x0274, 0x0277, 0x03C2, 0x03C4, 0x03C7, 0x03D9, 0x03DC, 0x03ED, 0x0446}},
  };
  return list;
}

// Every excluded test number, ascending.
inline std::vector<uint16_t> cputest_excluded_tests() {
  std::vector<uint16_t> all;
  for (const CputestExclusion &e : cputest_exclusions())
    all.insert(all.end(), e.tests.begin(), e.tests.end());
  std::sort(all.begin(), all.end());
  return all;
}
