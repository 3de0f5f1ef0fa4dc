// End-to-end tests run under a virtual X server. Where none can start, they
// skip; with TWK_REQUIRE_XVFB set to anything but "0" (tools/test.sh sets it,
// so CI does) a missing server fails the test instead of passing as a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/screenshots.h"

inline bool twk_xvfb_required() {
  const char *v = std::getenv("TWK_REQUIRE_XVFB");
  return v && *v && *v != '0';
}

#define TWK_NEED_XVFB()                                                                    \
  do {                                                                                     \
    if (!have_xvfb()) {                                                                    \
      if (twk_xvfb_required()) FAIL() << "no X server could be started (xvfb-run failed)"; \
      GTEST_SKIP() << "no X server could be started (xvfb-run failed)";                    \
    }                                                                                      \
  } while (0)
