// Base of the test fixtures whose machines run on the fake audio unit.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/fake_apu.h"

class FakeApuTest : public ::testing::Test {
 private:
  FakeApuScope fake_apu_;
};
