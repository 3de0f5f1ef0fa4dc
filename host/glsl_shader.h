// GLSL shader presets: a ".glsl" file with both stages or a ".glslp" preset
// of up to 20 passes with scaling, filters, wrap modes, framebuffer formats,
// lookup textures, parameters and frame history.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

struct GlTextureRecord {
  u32 name;
  u16 width, height;
};

enum GlslScaleType : u8 { kScaleUnset, kScaleSource, kScaleViewport, kScaleAbsolute };
enum GlslWrap : u8 { kWrapBorder, kWrapRepeat, kWrapEdge, kWrapClamp };
enum GlslFilter : u8 { kFilterUnset, kFilterNearest, kFilterLinear };

struct GlslTextureSet {
  int texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

// The largest side of a pass's output that its 16-bit size holds; the GL's
// largest texture lowers it once a context exists.
constexpr int kGlslMaxPassSide = 65535;

struct GlslPass {
  std::string path;
  u8 scale_type_x = kScaleUnset, scale_type_y = kScaleUnset;
  bool float_framebuffer = false, srgb_framebuffer = false, mipmap_input = false;
  float scale_x = 1.0f, scale_y = 1.0f;
  // The preset's lines that set each scale (0: none), named when a scale
  // makes the pass too large.
  int scale_x_line = 0, scale_y_line = 0;
  u8 wrap = kWrapBorder;
  u32 frame_count_mod = 0;
  u8 filter = kFilterUnset;
  u32 program = 0, framebuffer = 0, texture = 0;
  u16 width = 0, height = 0;
  // Locations, looked up once per program.
  GlslTextureSet input, orig, prev[7];
  std::vector<GlslTextureSet> pass, pass_prev;
  int output_size = -1, frame_count = -1, frame_direction = -1, lut_tex_coord = -1,
      vertex_coord = -1;
  std::vector<int> lut_sampler;
};

struct GlslLut {
  std::string name, path;
  u8 filter = kFilterNearest;
  u8 wrap = kWrapBorder;
  bool mipmap = false;
  u32 texture = 0;
};

struct GlslParam {
  std::string name;
  bool set_by_preset = false;
  float value = 0, minimum = 0, maximum = 0;
  std::vector<int> location;  // per pass
};

struct GlslShader {
  int n_pass = 0;
  std::vector<GlslPass> pass;  // [0] is the input frame
  std::vector<GlslParam> params;
  std::vector<GlslLut> luts;
  u32 frame_count = 0;
  u32 vbo = 0;
  // The passes' own vertex array: the attributes they point and disable
  // never touch the one the plain picture is drawn with.
  u32 vao = 0;
  int history_depth = 0;
  GlTextureRecord history[8] = {};
  std::string dir;     // folder of the preset, with a trailing "/" (or empty)
  std::string source;  // the preset's path as read, for messages
  // The largest side a pass may have: set before the preset is read.
  int max_side = kGlslMaxPassSide;
  // The pass (1..N) refused at the last render as too large for the output
  // size then, so that the refusal is reported once; 0 when it drew.
  int refused_pass = 0;
};

// Parsing without OpenGL: the preset text, or one ".glsl" file; false with
// the messages printed when it does not describe any pass, or when a scale
// is not a positive number or gives an absolute size (its whole part) of 0
// or larger than s->max_side.
bool glsl_preset_parse(GlslShader *s, const char *path, const char *text);
bool glsl_preset_load(GlslShader *s, const char *path);
// Source reader: "#include" (at most 16 deep) and "#pragma parameter".
bool GlslShader_ReadShaderFile(GlslShader *s, const char *path, std::string *out, int depth = 0);

GlslShader *GlslShader_CreateFromFile(const char *path);
// Draws the input through the passes into (x, y, w, h). False, with nothing
// drawn and a message the first time, when a pass would be larger than the
// GL's largest texture at this size, or less than a pixel; the caller draws
// the plain picture.
bool GlslShader_Render(GlslShader *s, GlTextureRecord *input, int x, int y, int w, int h);
void GlslShader_Destroy(GlslShader *s);
