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

struct GlslPass {
  std::string path;
  u8 scale_type_x = kScaleUnset, scale_type_y = kScaleUnset;
  bool float_framebuffer = false, srgb_framebuffer = false, mipmap_input = false;
  float scale_x = 1.0f, scale_y = 1.0f;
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
  int history_depth = 0;
  GlTextureRecord history[8] = {};
  std::string dir;  // folder of the preset, with a trailing "/" (or empty)
};

// Parsing without OpenGL: the preset text, or one ".glsl" file; false with
// the messages printed when it does not describe any pass.
bool glsl_preset_parse(GlslShader *s, const char *path, const char *text);
bool glsl_preset_load(GlslShader *s, const char *path);
// Source reader: "#include" (at most 16 deep) and "#pragma parameter".
bool GlslShader_ReadShaderFile(GlslShader *s, const char *path, std::string *out, int depth = 0);

GlslShader *GlslShader_CreateFromFile(const char *path);
void GlslShader_Render(GlslShader *s, GlTextureRecord *input, int x, int y, int w, int h);
void GlslShader_Destroy(GlslShader *s);
