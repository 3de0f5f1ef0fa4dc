// OpenGL renderer: not wired yet. Creation declines, so start-up keeps the
// SDL renderer.
#include "host/desktop.h"
#include "host/renderer.h"

bool OpenGLRenderer_Create(RendererFuncs *) {
  return false;
}
void korvane_opengl_set_vsync(int) {}
void OpenGLRenderer_RequestScreenshot() {}
