// Compiled as a machine library by the test machine_includes_stop_the_build,
// which passes only when this include stops the build.
#include <SDL2/SDL.h>
