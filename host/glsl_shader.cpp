// Shader presets on OpenGL: building the pass programs, lookup textures and
// history, and rendering the passes.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "base/text.h"
#include "host/gl_functions.h"
#include "host/glsl_shader.h"
#include "host/ruk_config.h"
#include "launcher/picture_decode.h"

namespace {

// Builds the OpenGL programs and textures of a shader preset and draws a picture through them.
// GlslShader_CreateFromFile loads the preset and calls build, which compiles the passes, loads
// lookup images, finds uniforms and sets up spare history textures. GlslShader_Render then sizes
// the passes and runs them in order, each sampling the texture of the one before; the last draws
// into the framebuffer that was bound on entry. Input pictures are exchanged with a ring of eight
// history slots when a pass reads earlier frames. All of it needs the gl pointers loaded and the
// same context current.
const char kVertexPrefix[] = "#define VERTEX\n#define PARAMETER_UNIFORM\n";
const char kFragmentPrefix[] = "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
// Two sets of four corners for a triangle strip. The first eight floats serve as positions and as
// plain texture coordinates; the second set has the vertical coordinate flipped and serves the
// last pass.
const float kCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Stored column by column: maps the unit square to clip space as 2x - 1, so 0 goes to -1 and 1 to
// 1.
const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

GLint gl_wrap(u8 w) {
  switch (w) {
    case kWrapRepeat:
      return GL_REPEAT;
    case kWrapEdge:
    case kWrapClamp:
      return GL_CLAMP_TO_EDGE;
    default:
      return GL_CLAMP_TO_BORDER;
  }
}

std::string resolve(const GlslShader *s, const std::string &path) {
  return s->dir + path;
}

bool compile_stage(GLuint program, GLenum type, const std::string &src, const std::string &path) {
  const char *prefix = type == GL_VERTEX_SHADER ? kVertexPrefix : kFragmentPrefix;
  std::string text;
  // A #version line has to come before other code, so the defines go behind it; sources without
  // one get version 330.
  if (!src.compare(0, 8, "#version")) {
    size_t nl = src.find('\n');
    std::string first = nl == std::string::npos ? src + "\n" : src.substr(0, nl + 1);
    text = first + prefix + (nl == std::string::npos ? "" : src.substr(nl + 1));
  } else {
    text = std::string("#version 330\n") + prefix + src;
  }
  GLuint sh = gl.glCreateShader(type);
  const char *p = text.c_str();
  gl.glShaderSource(sh, 1, &p, nullptr);
  gl.glCompileShader(sh);
  GLint ok = 0;
  gl.glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  // One byte longer than the limit given to GL and zeroed, so the text stays terminated. It is
  // printed after a success too, as drivers may put warnings there.
  char log[257] = {};
  gl.glGetShaderInfoLog(sh, 256, nullptr, log);
  if (!ok || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
            type == GL_VERTEX_SHADER ? "vertex" : "fragment", terminal_escaped(path).c_str(),
            terminal_escaped_lines(log).c_str());
  if (ok) gl.glAttachShader(program, sh);
  // An attached shader is only marked for deletion and goes with its program; one that failed is
  // freed at once.
  gl.glDeleteShader(sh);
  return ok;
}

GlslTextureSet read_set(GLuint prog, const std::string &prefix) {
  GlslTextureSet t;
  t.texture = gl.glGetUniformLocation(prog, (prefix + "Texture").c_str());
  t.input_size = gl.glGetUniformLocation(prog, (prefix + "InputSize").c_str());
  t.texture_size = gl.glGetUniformLocation(prog, (prefix + "TextureSize").c_str());
  t.tex_coord = gl.glGetAttribLocation(prog, (prefix + "TexCoord").c_str());
  return t;
}

// Bookkeeping for one pass's draw: the next free texture unit, and the attributes switched on, so
// that they can be switched off after it. Entries of enabled are valid up to n_enabled.
struct RenderCtx {
  int unit = 0;
  int enabled[64];
  int n_enabled = 0;
  size_t coord_offset = 0;
};

void enable_attrib(RenderCtx *ctx, int loc, size_t offset) {
  if (loc < 0) return;
  gl.glVertexAttribPointer(GLuint(loc), 2, GL_FLOAT, GL_FALSE, 0, (void *)offset);
  gl.glEnableVertexAttribArray(GLuint(loc));
  if (ctx->n_enabled < 64) ctx->enabled[ctx->n_enabled++] = loc;
}

void bind_set(RenderCtx *ctx, const GlslTextureSet &t, GLuint texture, int w, int h) {
  if (t.texture >= 0) {
    gl.glActiveTexture(GLenum(GL_TEXTURE0 + ctx->unit));
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glUniform1i(t.texture, ctx->unit++);
  }
  if (t.input_size >= 0) gl.glUniform2f(t.input_size, float(w), float(h));
  if (t.texture_size >= 0) gl.glUniform2f(t.texture_size, float(w), float(h));
  enable_attrib(ctx, t.tex_coord, ctx->coord_offset);
}

// Compiles and links one pass's program.
bool build_pass(GlslShader *s, int i) {
  GlslPass &p = s->pass[size_t(i)];
  if (p.path.empty()) {
    fprintf(stderr, "shader%d attribute missing\n", i - 1);
    return false;
  }
  std::string src;
  if (!GlslShader_ReadShaderFile(s, resolve(s, p.path).c_str(), &src)) return false;
  // An unreadable file comes back as true with no text and is caught here.
  if (src.empty()) {
    fprintf(stderr, "Couldn't read shader in file '%s'\n", terminal_escaped(p.path).c_str());
    return false;
  }
  p.program = gl.glCreateProgram();
  // Both stages are compiled, so that the messages of both are seen.
  const bool vertex = compile_stage(p.program, GL_VERTEX_SHADER, src, p.path);
  const bool fragment = compile_stage(p.program, GL_FRAGMENT_SHADER, src, p.path);
  gl.glLinkProgram(p.program);
  GLint linked = 0;
  gl.glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
  char log[257] = {};
  gl.glGetProgramInfoLog(p.program, 256, nullptr, log);
  if (!linked || log[0])
    fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error",
            terminal_escaped(p.path).c_str(), terminal_escaped_lines(log).c_str());
  // A program short of a stage draws nothing defined, even where it links.
  if (!linked || !vertex || !fragment) return false;
  gl.glGenFramebuffers(1, &p.framebuffer);
  gl.glGenTextures(1, &p.texture);
  return true;
}

// Uploads one lookup image into its texture. An image that cannot be read
// leaves the texture empty, and the preset draws without it.
void load_lut(GlslShader *s, GlslLut &lut) {
  gl.glGenTextures(1, &lut.texture);
  gl.glBindTexture(GL_TEXTURE_2D, lut.texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(lut.wrap));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(lut.wrap));
  bool linear = lut.filter == kFilterLinear;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     lut.mipmap ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                : (linear ? GL_LINEAR : GL_NEAREST));
  if (lut.path.empty()) return;
  const std::string path = resolve(s, lut.path);
  // Lookup images come with presets the player downloads: the checked
  // decoder reads them (PNG, JPEG, TGA, BMP), never stb.
  PictureLimits limits;
  limits.bmp = true;
  Picture img;
  std::string why;
  if (!picture_load_file(path.c_str(), &img, &why, limits)) {
    fprintf(stderr, "Unable to read PNG '%s'\n", terminal_escaped(path).c_str());
    return;
  }
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  img.pixels);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  picture_free(&img);
  if (lut.mipmap) gl.glGenerateMipmap(GL_TEXTURE_2D);
}

// Finds one pass's uniforms and attributes; the history depth grows to the
// oldest previous frame the pass reads.
void find_pass_uniforms(GlslShader *s, GlslPass &p, int *depth) {
  GLuint prog = p.program;
  // glUniform calls act on the program in use. The matrix is set once here, as uniform values stay
  // with their program.
  gl.glUseProgram(prog);
  GLint mvp = gl.glGetUniformLocation(prog, "MVPMatrix");
  if (mvp >= 0) gl.glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvp);
  p.input = read_set(prog, "");
  p.output_size = gl.glGetUniformLocation(prog, "OutputSize");
  p.frame_count = gl.glGetUniformLocation(prog, "FrameCount");
  p.frame_direction = gl.glGetUniformLocation(prog, "FrameDirection");
  p.lut_tex_coord = gl.glGetAttribLocation(prog, "LUTTexCoord");
  p.vertex_coord = gl.glGetAttribLocation(prog, "VertexCoord");
  p.orig = read_set(prog, "Orig");
  p.prev[0] = read_set(prog, "Prev");
  // "Prev" is the last frame and "Prev1" the one before it, so Prev<k> needs k + 1 kept frames: a
  // pass reading Prev6 raises the depth to 7, which still fits the ring of 8.
  if (p.prev[0].texture >= 0 && *depth < 1) *depth = 1;
  for (int k = 1; k <= 6; k++) {
    p.prev[k] = read_set(prog, "Prev" + std::to_string(k));
    if (p.prev[k].texture >= 0 && *depth < k + 1) *depth = k + 1;
  }
  for (int u = 0; u < s->n_pass; u++) {
    p.pass.push_back(read_set(prog, "Pass" + std::to_string(u)));
    p.pass_prev.push_back(read_set(prog, "PassPrev" + std::to_string(u)));
  }
  for (const GlslLut &lut : s->luts)
    p.lut_sampler.push_back(gl.glGetUniformLocation(prog, lut.name.c_str()));
}

bool build(GlslShader *s) {
  for (int i = 1; i <= s->n_pass; i++)
    if (!build_pass(s, i)) return false;
  for (GlslLut &lut : s->luts) load_lut(s, lut);
  // Ranges are known only after the sources have been read, so preset values are brought into
  // range here.
  for (GlslParam &p : s->params) {
    if (p.value < p.minimum)
      p.value = p.minimum;
    else if (p.value > p.maximum)
      p.value = p.maximum;
  }
  int depth = 0;
  for (int i = 1; i <= s->n_pass; i++) find_pass_uniforms(s, s->pass[size_t(i)], &depth);
  for (GlslParam &param : s->params) {
    // One location per pass, -1 where the program lacks the parameter; entry 0 belongs to the
    // input and stays -1.
    param.location.assign(size_t(s->n_pass) + 1, -1);
    for (int i = 1; i <= s->n_pass; i++)
      param.location[size_t(i)] =
          gl.glGetUniformLocation(s->pass[size_t(i)].program, param.name.c_str());
  }
  gl.glUseProgram(0);
  s->history_depth = depth;
  // The spare textures go where the first renders look for them: counting frames from 0 with depth
  // 2, slots 7 and 6 are filled, and frames 0 and 1 hand out slots 6 and 7. Width 0 marks them as
  // holding no picture yet.
  for (int k = 7; k >= 8 - depth; k--) {
    gl.glGenTextures(1, &s->history[k].name);
    s->history[k].width = s->history[k].height = 0;
  }
  gl.glGenVertexArrays(1, &s->vao);
  gl.glGenBuffers(1, &s->vbo);
  gl.glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof kCoords, kCoords, GL_STATIC_DRAW);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Sampling settings belong to the pass that reads, but OpenGL keeps them on the texture, so they
// are written to the previous pass's output before the draw. For pass 1 that is the caller's own
// input texture.
void set_input_sampling(const GlslPass &pass, bool last, GLuint texture) {
  u8 filter = pass.filter;
  // Without a filter in the preset, only the last pass follows the user's linear setting; the
  // others use nearest.
  if (filter == kFilterUnset)
    filter = last && g_config.LinearFiltering ? kFilterLinear : kFilterNearest;
  bool linear = filter == kFilterLinear;
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  if (pass.mipmap_input) gl.glGenerateMipmap(GL_TEXTURE_2D);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     pass.mipmap_input
                         ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                         : (linear ? GL_LINEAR : GL_NEAREST));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(pass.wrap));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(pass.wrap));
}

// A pass's side in pixels by its scale type (before the cut to whole pixels,
// so that a size too large for any integer is still seen as such).
double out_side(u8 type, float scale, int viewport, int previous, bool last) {
  switch (type) {
    case kScaleViewport:
      return std::floor(double(viewport) * scale);
    case kScaleAbsolute:
      return std::floor(double(scale));
    case kScaleSource:
      return std::floor(double(previous) * scale);
    // An unset type fills the viewport on the last pass and acts as a source scale elsewhere: 256
    // pixels at 2.5 give 640.
    default:
      return last ? double(viewport) : std::floor(double(previous) * scale);
  }
}

// Sizes every pass for the destination w x h. False, with nothing changed
// after the pass that would be larger than the largest texture or less than
// a pixel in a direction (reported once until a render draws again).
bool size_passes(GlslShader *s, int w, int h) {
  for (int i = 1; i <= s->n_pass; i++) {
    GlslPass &p = s->pass[size_t(i)];
    // Pass i scales the size just worked out for pass i - 1, so the order matters and entry 0 must
    // hold the input's size beforehand.
    const GlslPass &prev = s->pass[size_t(i) - 1];
    const bool last = i == s->n_pass;
    const double pw = out_side(p.scale_type_x, p.scale_x, w, prev.width, last);
    const double ph = out_side(p.scale_type_y, p.scale_y, h, prev.height, last);
    const bool empty = pw < 1 || ph < 1;
    if (!empty && pw <= s->max_side && ph <= s->max_side) {
      p.width = u16(pw);
      p.height = u16(ph);
      continue;
    }
    if (s->refused_pass != i) {
      const bool x_side = empty ? pw < 1 : pw > s->max_side;
      const int line = x_side ? p.scale_x_line : p.scale_y_line;
      if (empty)
        fprintf(stderr,
                "[video] %s:%d: pass %d would be %.0fx%.0f pixels for a %dx%d picture, which "
                "draws nothing; drawing the plain picture\n",
                terminal_escaped(s->source).c_str(), line, i - 1, pw, ph, w, h);
      else
        fprintf(stderr,
                "[video] %s:%d: pass %d would be %.0fx%.0f pixels for a %dx%d picture, more "
                "than the largest texture (%d pixels); drawing the plain picture\n",
                terminal_escaped(s->source).c_str(), line, i - 1, pw, ph, w, h, s->max_side);
      s->refused_pass = i;
    }
    return false;
  }
  s->refused_pass = 0;
  return true;
}

}  // namespace

GlslShader *GlslShader_CreateFromFile(const char *path) {
  std::string located = path;
  // Paths of the bundled presets are tried beside the program first, so they are found from
  // another working directory; otherwise the path is used as given.
  if (!strncmp(path, "assets/shaders/", 15)) {
    if (char *base = SDL_GetBasePath()) {
      std::string candidate = std::string(base) + path;
      SDL_free(base);
      if (FILE *f = rtl_open_regular(candidate.c_str())) {
        fclose(f);
        located = candidate;
      }
    }
  }
  GlslShader *s = new GlslShader();
  // Passes render into textures: none may be larger than this GL's largest.
  GLint largest = 0;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (largest > 0 && largest < s->max_side) s->max_side = largest;
  // Names still 0 are skipped in GlslShader_Destroy, so a half-built shader can be released this
  // way.
  if (!glsl_preset_load(s, located.c_str()) || !build(s)) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  return s;
}

void GlslShader_Destroy(GlslShader *s) {
  if (!s) return;
  for (GlslPass &p : s->pass) {
    if (p.program) gl.glDeleteProgram(p.program);
    if (p.framebuffer) gl.glDeleteFramebuffers(1, &p.framebuffer);
    // Entry 0 borrows the caller's input texture, which is not this object's to delete.
    if (&p != &s->pass[0] && p.texture) gl.glDeleteTextures(1, &p.texture);
  }
  for (GlslLut &lut : s->luts)
    if (lut.texture) gl.glDeleteTextures(1, &lut.texture);
  for (GlTextureRecord &h : s->history)
    if (h.name) gl.glDeleteTextures(1, &h.name);
  if (s->vbo) gl.glDeleteBuffers(1, &s->vbo);
  if (s->vao) gl.glDeleteVertexArrays(1, &s->vao);
  delete s;
}

// Draws input through the passes into the rectangle x, y, w, h of the bound framebuffer. False
// means a pass had no usable size; nothing has been drawn or bound then. With history in use,
// *input holds a different texture afterwards, possibly one with width 0 and no picture, so the
// caller must read the record again before its next upload.
bool GlslShader_Render(GlslShader *s, GlTextureRecord *input, int x, int y, int w, int h) {
  s->pass[0].texture = input->name;
  s->pass[0].width = input->width;
  s->pass[0].height = input->height;
  if (!size_passes(s, w, h)) return false;
  GLint previous_fb = 0, previous_vao = 0;
  gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fb);
  gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
  gl.glBindVertexArray(s->vao);
  gl.glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
  for (int i = 1; i <= s->n_pass; i++) {
    GlslPass &p = s->pass[size_t(i)];
    const GlslPass &prev = s->pass[size_t(i) - 1];
    bool last = i == s->n_pass;
    if (!last) {
      // Storage is laid out afresh on each render, since pass sizes can follow the window; it has
      // to be there before the texture is drawn into below.
      gl.glBindTexture(GL_TEXTURE_2D, p.texture);
      if (p.srgb_framebuffer) {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p.width, p.height, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, nullptr);
        // Makes OpenGL convert linear output to sRGB on writing; switched off after the draw so
        // that later passes are not affected.
        gl.glEnable(GL_FRAMEBUFFER_SRGB);
      } else if (p.float_framebuffer) {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p.width, p.height, 0, GL_RGBA, GL_FLOAT,
                        nullptr);
      } else {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        nullptr);
      }
      gl.glViewport(0, 0, p.width, p.height);
      gl.glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.texture, 0);
    } else {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fb));
      gl.glViewport(x, y, w, h);
    }
    set_input_sampling(p, last, prev.texture);
    gl.glUseProgram(p.program);
    RenderCtx ctx;
    // 32 bytes skip eight floats to the flipped set. Offscreen passes keep the rows in texture
    // order, so the one flip happens on the way to the target.
    ctx.coord_offset = last ? 32 : 0;
    bind_set(&ctx, p.input, prev.texture, prev.width, prev.height);
    if (p.output_size >= 0) gl.glUniform2f(p.output_size, p.width, p.height);
    if (p.frame_count >= 0)
      gl.glUniform1i(p.frame_count, GLint(p.frame_count_mod ? s->frame_count % p.frame_count_mod
                                                            : s->frame_count));
    if (p.frame_direction >= 0) gl.glUniform1i(p.frame_direction, 1);
    enable_attrib(&ctx, p.lut_tex_coord, ctx.coord_offset);
    enable_attrib(&ctx, p.vertex_coord, 0);
    bind_set(&ctx, p.orig, s->pass[0].texture, s->pass[0].width, s->pass[0].height);
    for (int k = 0; k < s->history_depth; k++) {
      // k = 0 is the previous frame: at frame 10 that is slot 1, and k = 1 is slot 0. Slots with
      // no picture yet have width 0 and are left out. The unsigned wrap at frame 0 lands on slot
      // 7, since 8 divides 2^32.
      const GlTextureRecord &hist = s->history[(s->frame_count - 1 - u32(k)) % 8];
      if (hist.width) bind_set(&ctx, p.prev[k], hist.name, hist.width, hist.height);
    }
    for (size_t l = 0; l < s->luts.size(); l++)
      if (p.lut_sampler[l] >= 0) {
        gl.glActiveTexture(GLenum(GL_TEXTURE0 + ctx.unit));
        gl.glBindTexture(GL_TEXTURE_2D, s->luts[l].texture);
        gl.glUniform1i(p.lut_sampler[l], ctx.unit++);
      }
    // Earlier passes are offered under two names, by stored number and by distance back. In pass
    // 3, pass 1 is Pass1 and PassPrev2, and pass 2 is Pass2 and PassPrev1.
    for (int j = 1; j < i; j++) {
      const GlslPass &pj = s->pass[size_t(j)];
      bind_set(&ctx, p.pass[size_t(j)], pj.texture, pj.width, pj.height);
      bind_set(&ctx, p.pass_prev[size_t(i - j)], pj.texture, pj.width, pj.height);
    }
    for (const GlslParam &param : s->params)
      if (param.location[size_t(i)] >= 0) gl.glUniform1f(param.location[size_t(i)], param.value);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The passes share one vertex array object, so an attribute left on would stay on for programs
    // that do not set it up.
    for (int e = 0; e < ctx.n_enabled; e++) gl.glDisableVertexAttribArray(GLuint(ctx.enabled[e]));
    if (p.srgb_framebuffer) gl.glDisable(GL_FRAMEBUFFER_SRGB);
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fb));
  gl.glUseProgram(0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glBindVertexArray(GLuint(previous_vao));
  // The ring keeps the picture just drawn and gives up the oldest one, already used above. At
  // frame 10 with depth 2, the input goes to slot 2 and the caller gets slot 0, which held frame
  // 8. Clearing the slot leaves the texture with one owner, so GlslShader_Destroy does not delete
  // what the caller holds.
  if (s->history_depth > 0) {
    s->history[s->frame_count % 8] = *input;
    u32 slot = (s->frame_count - u32(s->history_depth)) % 8;
    *input = s->history[slot];
    s->history[slot] = {};
  }
  s->frame_count++;
  return true;
}
