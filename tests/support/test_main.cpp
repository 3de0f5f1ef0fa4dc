// The one test entry point shared by every test binary.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  // Test machines have no sound card, and the game does not start where its
  // sound device does not open: the programs the tests start open SDL's
  // dummy device, as a player's open a real one, unless a test names another
  // driver.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
