// The OpenGL 3.3 core renderer: the frame as a texture on a quad, or through
// a GLSL shader preset; BMP screenshots with a short flash.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/desktop.h"
#include "host/game_host.h"
#include "host/gl_functions.h"
#include "host/glsl_shader.h"
#include "host/host_main.h"
#include "host/post_mortem.h"
#include "host/renderer.h"
#include "host/screenshot.h"
#include "host/ruk_config.h"

GlFunctions gl;

// Needs a current context, since SDL looks the names up in its driver. A missing function does not
// stop the loop; the rest are still loaded and the result is false.
bool ogl_LoadFunctions() {
  bool ok = true;
#define TWK_GL_LOAD(type, name)                                   \
  gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
  ok = ok && gl.name != nullptr;
  TWK_GL_FUNCTIONS(TWK_GL_LOAD)
#undef TWK_GL_LOAD
  return ok;
}

// The major number decides first, so 4.1 passes a test for 3.3 and 3.2 does not. A context too old
// to know these queries leaves both numbers at 0 and fails.
bool ogl_IsVersionGEQ(int major, int minor) {
  GLint ma = 0, mi = 0;
  if (!gl.glGetIntegerv) return false;
  gl.glGetIntegerv(GL_MAJOR_VERSION, &ma);
  gl.glGetIntegerv(GL_MINOR_VERSION, &mi);
  return ma > major || (ma == major && mi >= minor);
}

namespace {

const char kVertexShader[] =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 "
    "aTexCoord; out vec2 TexCoord; void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = "
    "vec2(aTexCoord.x, aTexCoord.y); }";
const char kTextureFragment[] =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void "
    "main(void) { FragColor = texture(texture1, TexCoord); }";
const char kColourFragment[] =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = "
    "color; }";

SDL_Window *s_window;
SDL_GLContext s_context;
bool s_vsync_set;
int s_vsync_override;
GlTextureRecord s_texture;
GLuint s_vao, s_vbo, s_program, s_flash_program;
GlslShader *s_glsl_shader;
std::string s_shader_path;
// Tells "nothing loaded yet" from "loaded with an empty path", which s_shader_path alone cannot.
bool s_shader_resolved;
u32 *s_screen_buffer;
// Counted in pixels, not bytes.
size_t s_screen_buffer_size;
int s_draw_width, s_draw_height;
bool s_want_screenshot;
// Start time of the screenshot flash in seconds; negative when none is running.
double s_flash_start = -1;

void set_swap_interval() {
  if (s_vsync_set) {
    // A negative interval asks for adaptive sync, which a driver may refuse; plain vsync is then
    // used.
    if (SDL_GL_SetSwapInterval(s_vsync_override) != 0 && s_vsync_override < 0)
      SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(g_config.DisableFrameDelay ? 0 : 1);
  }
}

// The driver's log of a built-in shader that did not compile or link, as
// the driver wrote it.
void print_gl_log(GLuint id, PFNGLGETSHADERINFOLOGPROC get_log) {
  char log[512] = "";
  get_log(id, sizeof log, nullptr, log);
  const size_t n = strlen(log);
  printf("%s%s", log, n && log[n - 1] == '\n' ? "" : "\n");
}

// Returns the shader even when it failed to compile; the failure is printed here and shows again
// when link checks the program.
GLuint compile(GLenum type, const char *src) {
  GLuint sh = gl.glCreateShader(type);
  gl.glShaderSource(sh, 1, &src, nullptr);
  gl.glCompileShader(sh);
  GLint ok = 0;
  gl.glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) print_gl_log(sh, gl.glGetShaderInfoLog);
  return sh;
}

GLuint link(const char *vs, const char *fs) {
  GLuint p = gl.glCreateProgram();
  GLuint a = compile(GL_VERTEX_SHADER, vs), b = compile(GL_FRAGMENT_SHADER, fs);
  gl.glAttachShader(p, a);
  gl.glAttachShader(p, b);
  gl.glLinkProgram(p);
  // The shaders are still attached, so GL just marks them and frees them along with the program.
  gl.glDeleteShader(a);
  gl.glDeleteShader(b);
  GLint ok = 0;
  gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) print_gl_log(p, gl.glGetProgramInfoLog);
  return p;
}

void load_shader() {
  const char *p = g_config.Shader ? g_config.Shader : "";
  // The path is recorded before loading, so the same path is not tried again, even if its file has
  // changed or failed to load. Choosing another path, or none, replaces the preset.
  if (s_shader_resolved && s_shader_path == p) return;
  if (s_glsl_shader) GlslShader_Destroy(s_glsl_shader);
  s_glsl_shader = nullptr;
  s_shader_path = p;
  s_shader_resolved = true;
  if (*p) s_glsl_shader = GlslShader_CreateFromFile(p);
}

bool gl_init(SDL_Window *window) {
  s_window = window;
  // A driver below 3.3 has no context of the version asked for.
  s_context = SDL_GL_CreateContext(window);
  if (!s_context) Die("You need OpenGL 3.3");
  set_swap_interval();
  // The version is checked as well as the pointers, because some drivers hand out addresses for
  // functions the context does not support.
  if (!ogl_LoadFunctions() || !ogl_IsVersionGEQ(3, 3)) Die("You need OpenGL 3.3");
  gl.glGenTextures(1, &s_texture.name);
  // Four strip corners of x, y, z, u, v: top left, bottom left, top right, bottom right. v is 0 at
  // the top, so the first row uploaded appears there. A corner takes 5 floats, 20 bytes, and its
  // u, v start after 12.
  static const float kQuad[] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  gl.glGenVertexArrays(1, &s_vao);
  gl.glGenBuffers(1, &s_vbo);
  gl.glBindVertexArray(s_vao);
  gl.glBindBuffer(GL_ARRAY_BUFFER, s_vbo);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  gl.glEnableVertexAttribArray(0);
  gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (void *)12);
  gl.glEnableVertexAttribArray(1);
  s_program = link(kVertexShader, kTextureFragment);
  s_flash_program = link(kVertexShader, kColourFragment);
  load_shader();
  return true;
}

void gl_destroy() {}

void gl_output_size(int *w, int *h) {
  *w = *h = 0;
  if (s_window) SDL_GL_GetDrawableSize(s_window, w, h);
}

// Lends the caller a buffer to draw into until gl_end uploads it. It grows but does not shrink,
// and old pixels are not kept: 256 by 224 needs 57344 pixels, or 229376 bytes, with a pitch of
// 1024. If the allocation fails, *pixels is null and gl_end skips the upload.
void gl_begin(int w, int h, u32 **pixels, int *pitch) {
  size_t need = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
  if (need > s_screen_buffer_size) {
    free(s_screen_buffer);
    s_screen_buffer = (u32 *)malloc(need * 4);
    s_screen_buffer_size = s_screen_buffer ? need : 0;
  }
  s_draw_width = w, s_draw_height = h;
  *pixels = s_screen_buffer;
  *pitch = w * 4;
}

// Reads the back buffer, so it must run before the swap, after which the contents are undefined.
// GL returns the bottom row first. The flash starts only once the picture has been saved.
void save_screenshot_bmp(int width, int height) {
  size_t bytes = size_t(width) * size_t(height) * 4;
  u8 *pixels = (u8 *)malloc(bytes ? bytes : 1);
  if (!pixels) return;
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  if (host_save_screenshot(pixels, width, height)) s_flash_start = host_now_seconds();
  free(pixels);
}

void gl_end() {
  if (!s_context) return;
  int ow, oh;
  gl_output_size(&ow, &oh);
  int w = s_draw_width, h = s_draw_height;
  const FitRect hr = host_present_rect(w, h, ow, oh);
  gl.glBindTexture(GL_TEXTURE_2D, s_texture.name);
  if (s_screen_buffer && w > 0 && h > 0) {
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // An unchanged size reuses the texture's storage. The first frame, or a new size, allocates it
    // again. The pixel format reads each u32 as 0xAARRGGBB whatever the byte order.
    if (s_texture.width == w && s_texture.height == h) {
      gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         s_screen_buffer);
    } else {
      s_texture.width = u16(w), s_texture.height = u16(h);
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                      s_screen_buffer);
    }
  }
  gl.glViewport(0, 0, ow, oh);
  gl.glClearColor(0, 0, 0, 1);
  // Clearing ignores the viewport, so the bars around the picture turn black too.
  gl.glClear(GL_COLOR_BUFFER_BIT);
  // The frame's first row is drawn at the top: GL's viewport origin is the
  // bottom left, the rectangle's the top left.
  int vy = oh - hr.y - hr.h;
  gl.glBindVertexArray(s_vao);
  // A preset whose passes do not fit this size leaves the plain picture.
  if (s_glsl_shader && GlslShader_Render(s_glsl_shader, &s_texture, hr.x, vy, hr.w, hr.h)) {
    // The preset may have bound a vertex array of its own, and the flash below draws with this
    // one.
    gl.glBindVertexArray(s_vao);
  } else {
    gl.glViewport(hr.x, vy, hr.w, hr.h);
    gl.glUseProgram(s_program);
    GLint filter = g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, s_texture.name);
    // Set each frame so that a changed setting takes effect at once. GL's default minifying filter
    // also expects mipmaps, which are not made here.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  // Taken after the picture and before the flash, so a flash still fading from an earlier
  // screenshot stays out of this one.
  if (s_want_screenshot) {
    s_want_screenshot = false;
    save_screenshot_bmp(ow, oh);
  }
  if (s_flash_start >= 0) {
    gl.glViewport(0, 0, ow, oh);
    double t = host_now_seconds() - s_flash_start;
    if (t >= 0.15) {
      s_flash_start = -1;
    } else {
      gl.glUseProgram(s_flash_program);
      // White fading out over 0.15 seconds: opacity is 0.5 at the start and 0.25 after 0.075
      // seconds.
      gl.glUniform4f(gl.glGetUniformLocation(s_flash_program, "color"), 1, 1, 1,
                     float((1 - t / 0.15) * 0.5));
      gl.glEnable(GL_BLEND);
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      // Left on, blending would also apply to the next frame's picture.
      gl.glDisable(GL_BLEND);
    }
  }
  SDL_GL_SwapWindow(s_window);
}

// The context is made current first, because the swap interval and the shader's GL objects belong
// to the current context.
void gl_reconfigure() {
  if (s_context) SDL_GL_MakeCurrent(s_window, s_context);
  set_swap_interval();
  load_shader();
}

}  // namespace

// SDL uses these attributes when it creates the window and the context, so this must run before
// both.
bool OpenGLRenderer_Create(RendererFuncs *funcs) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  *funcs = {gl_init, gl_destroy, gl_output_size, gl_begin, gl_end, gl_reconfigure};
  return true;
}

// May be called before the context exists: the interval is kept and gl_init applies it. From then
// on it overrides DisableFrameDelay.
void korvane_opengl_set_vsync(int interval) {
  s_vsync_set = true;
  s_vsync_override = interval;
  if (s_context) set_swap_interval();
}

// Served by the next gl_end; several requests before it give one screenshot.
void OpenGLRenderer_RequestScreenshot() {
  s_want_screenshot = true;
}
