// Shader preset files and shader sources, without OpenGL.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/glsl_shader.h"
#include "host/util.h"

namespace {

// Reads shader presets and shader sources into a GlslShader, without touching OpenGL.
// glsl_preset_load fetches the text and glsl_preset_parse walks it line by line: the first key
// sets the pass count, later ones go to pass_key and then to preset_key, and absolute sizes are
// checked at the end. GlslShader_ReadShaderFile works later, when a pass is built, expanding
// includes and adding the parameters the sources declare to the same list the preset filled.
// Passes are numbered from 0 in a preset but stored from 1, entry 0 being left for the input
// picture.
constexpr int kMaxPasses = 20;
constexpr int kMaxLuts = 10;
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxIncludedFiles = 256;

// Keeps the separator, so a file name can be appended directly: "crt/a.glslp" gives "crt/". A bare
// name gives an empty string.
std::string folder_of(const std::string &path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string unquote(const char *v) {
  if (*v != '"') return v;
  const char *end = strchr(v + 1, '"');
  return end ? std::string(v + 1, end) : std::string(v + 1);
}

u8 scale_type(const char *v) {
  if (StringEqualsNoCase(v, "source")) return kScaleSource;
  if (StringEqualsNoCase(v, "viewport")) return kScaleViewport;
  if (StringEqualsNoCase(v, "absolute")) return kScaleAbsolute;
  return kScaleUnset;
}

u8 wrap_mode(const char *v) {
  if (StringEqualsNoCase(v, "repeat")) return kWrapRepeat;
  if (StringEqualsNoCase(v, "clamp_to_edge")) return kWrapEdge;
  if (StringEqualsNoCase(v, "clamp")) return kWrapClamp;
  return kWrapBorder;
}

// A number of a preset or a shader's parameter line, within float range
// (a value such as 1e300 would not convert).
float preset_float(const char *v) {
  const double d = atof(v);
  // NaN has to be caught first: it compares false with both bounds, so the clamp would hand it
  // back.
  if (!(d == d)) return 0.0f;  // NaN
  return float(std::clamp(d, -double(FLT_MAX), double(FLT_MAX)));
}

// A scale: a positive number within float range and nothing after it;
// false for anything else (a word, zero, a negative or an endless value),
// which would otherwise become a pass of no pixels or a cut size.
bool scale_value(const char *v, float *out) {
  char *end = nullptr;
  const double d = strtod(v, &end);
  if (end == v) return false;
  while (*end == ' ' || *end == '\t') end++;
  // Written as !(d > 0) so that NaN fails too. The last test catches values such as 1e-60,
  // positive as a double but zero as a float.
  if (*end || !(d > 0) || d > double(FLT_MAX) || !(float(d) > 0)) return false;
  *out = float(d);
  return true;
}

bool boolean(const char *v) {
  bool b = false;
  return ParseBool(v, &b) && b;
}

// "key<N>" with N all digits (as many as written): the pass number, or -1.
// A number past any pass count stays past it.
int pass_suffix(const char *key, const char *name) {
  size_t n = strlen(name);
  // A key without a number is no pass key. Since what follows must be digits, "scale_x0" does not
  // match "scale" either.
  if (strncmp(key, name, n) || !key[n]) return -1;
  int number = 0;
  for (const char *p = key + n; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    // Stops growing once past kMaxPasses, so long digit runs cannot overflow: "999999999999" stays
    // at 99.
    number = number > kMaxPasses ? number : number * 10 + (*p - '0');
  }
  return number;
}

// Applies a per-pass key read on line `line`; false when the key is not one.
// *bad_value is set for a scale that is not one.
bool pass_key(GlslShader *s, const char *key, const char *value, int line, bool *bad_value) {
  static const char *const kKeys[] = {
      "shader",           "filter_linear", "scale_type_x",    "scale_type_y",
      "scale_type",       "scale_x",       "scale_y",         "scale",
      "wrap_mode",        "mipmap_input",  "frame_count_mod", "float_framebuffer",
      "srgb_framebuffer", "alias"};
  for (const char *k : kKeys) {
    int n = pass_suffix(key, k);
    // A number beyond the pass count matches nothing, so the line ends up reported as an unknown
    // key unless a texture or parameter has that name.
    if (n < 0 || n >= s->n_pass) continue;
    GlslPass &p = s->pass[size_t(n) + 1];
    if (!strcmp(k, "shader"))
      p.path = value;
    else if (!strcmp(k, "filter_linear"))
      p.filter = boolean(value) ? kFilterLinear : kFilterNearest;
    else if (!strcmp(k, "scale_type"))
      p.scale_type_x = p.scale_type_y = scale_type(value);
    else if (!strcmp(k, "scale_type_x"))
      p.scale_type_x = scale_type(value);
    else if (!strcmp(k, "scale_type_y"))
      p.scale_type_y = scale_type(value);
    else if (!strcmp(k, "scale") || !strcmp(k, "scale_x") || !strcmp(k, "scale_y")) {
      float scale = 0;
      *bad_value = !scale_value(value, &scale);
      if (*bad_value) return true;
      // strcmp is nonzero for a different name: plain "scale" passes both tests and sets both
      // axes, "scale_x" and "scale_y" one each. The line is kept for messages about sizes found
      // wrong later.
      if (strcmp(k, "scale_y")) p.scale_x = scale, p.scale_x_line = line;
      if (strcmp(k, "scale_x")) p.scale_y = scale, p.scale_y_line = line;
    } else if (!strcmp(k, "wrap_mode"))
      p.wrap = wrap_mode(value);
    else if (!strcmp(k, "mipmap_input"))
      p.mipmap_input = boolean(value);
    else if (!strcmp(k, "frame_count_mod"))  // read whole: a huge one never wraps to a small one
      p.frame_count_mod = u32(text_int_clamped(value, 0, INT_MAX));
    else if (!strcmp(k, "float_framebuffer"))
      p.float_framebuffer = boolean(value);
    else if (!strcmp(k, "srgb_framebuffer"))
      p.srgb_framebuffer = boolean(value);
    return true;
  }
  return false;
}

// Blanks around names are trimmed and empty pieces dropped: "a; b;;" gives a and b.
void split_names(const std::string &text, std::vector<std::string> *out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.erase(0, 1);
    if (!name.empty()) out->push_back(name);
    start = end + 1;
  }
}

bool preset_key(GlslShader *s, const char *key, const char *value) {
  // Taken only while the list is empty; a later "textures" line is looked up as a texture or
  // parameter name instead. Names past kMaxLuts are dropped without a message.
  if (!strcmp(key, "textures") && s->luts.empty()) {
    std::vector<std::string> names;
    split_names(value, &names);
    for (const std::string &n : names) {
      if (s->luts.size() == size_t(kMaxLuts)) break;
      GlslLut lut;
      lut.name = n;
      s->luts.push_back(lut);
    }
    return true;
  }
  if (!strcmp(key, "parameters")) {
    std::vector<std::string> names;
    split_names(value, &names);
    for (const std::string &n : names) {
      bool known = false;
      for (const GlslParam &p : s->params) known |= p.name == n;
      if (!known) {
        GlslParam p;
        p.name = n;
        s->params.push_back(p);
      }
    }
    return true;
  }
  // Matches only names already declared, so the "textures" and "parameters" lines must come before
  // the keys that use them. Textures are tried first and win over a parameter of the same name.
  for (GlslLut &lut : s->luts) {
    std::string k = key;
    if (k == lut.name)
      lut.path = value;
    else if (k == lut.name + "_wrap_mode")
      lut.wrap = wrap_mode(value);
    else if (k == lut.name + "_mipmap")
      lut.mipmap = boolean(value);
    else if (k == lut.name + "_linear")
      lut.filter = boolean(value) ? kFilterLinear : kFilterNearest;
    else
      continue;
    return true;
  }
  for (GlslParam &p : s->params)
    if (p.name == key) {
      p.value = preset_float((value));
      // Keeps the shader's own default from replacing this value when its source is read.
      p.set_by_preset = true;
      return true;
    }
  return false;
}

// An absolute scale is the pass's size in pixels, cut to a whole number: at
// least one pixel and no larger than the largest side a pass may have. False
// with a message per scale that is not.
bool absolute_scales_fit(const GlslShader *s, const char *path) {
  bool ok = true;
  for (int i = 1; i <= s->n_pass; i++) {
    const GlslPass &p = s->pass[size_t(i)];
    const struct {
      u8 type;
      float scale;
      int line;
      const char *side;
    } axes[] = {{p.scale_type_x, p.scale_x, p.scale_x_line, "wide"},
                {p.scale_type_y, p.scale_y, p.scale_y_line, "high"}};
    int reported_line = -1;  // one message for a "scale" line that sets both
    for (const auto &a : axes) {
      if (a.type != kScaleAbsolute || a.line == reported_line) continue;
      // Scale 0.5 becomes 0 pixels and is refused; 640.9 becomes 640.
      const double pixels = std::floor(double(a.scale));
      if (pixels >= 1 && pixels <= double(s->max_side)) continue;
      if (pixels < 1)
        fprintf(stderr, "%s:%d: pass %d would be 0 pixels %s, which draws nothing\n",
                terminal_escaped(path).c_str(), a.line, i - 1, a.side);
      else
        fprintf(stderr,
                "%s:%d: pass %d would be %.0f pixels %s, more than the largest texture (%d "
                "pixels)\n",
                terminal_escaped(path).c_str(), a.line, i - 1, pixels, a.side, s->max_side);
      ok = false;
      reported_line = a.line;
    }
  }
  return ok;
}

}  // namespace

bool glsl_preset_parse(GlslShader *s, const char *path, const char *text) {
  s->dir = folder_of(path);
  s->source = path;
  size_t len = strlen(path);
  // A lone .glsl file acts as a preset of one pass with default settings, and text is not looked
  // at. The two entries are the input picture and the pass.
  if (len >= 5 && !strcmp(path + len - 5, ".glsl")) {
    s->n_pass = 1;
    s->pass.assign(2, GlslPass());
    s->pass[1].path = path;
    s->dir.clear();  // the pass path is the file itself
    return true;
  }
  std::string copy = text ? text : "";
  const std::string shown = terminal_escaped(path);
  char *cursor = copy.data();
  int line_no = 0;
  bool bad_scale = false;
  while (cursor) {
    char *line = NextLineStripComments(&cursor);
    line_no++;
    if (!line || !*line) continue;
    char *v = SplitKeyValue(line);
    if (!v) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", shown.c_str(), line_no);
      continue;
    }
    std::string value = unquote(v);
    if (s->n_pass == 0) {
      // Per-pass keys need the pass array, so nothing is accepted before the count. Leaving the
      // loop here keeps n_pass at 0, which fails the parse below.
      if (strcmp(line, "shaders")) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", shown.c_str(), line_no);
        break;
      }
      // Read whole: a count past the int range is out of range too, never
      // wrapped into another count.
      const int n = text_int_clamped(value.c_str(), 0, kMaxPasses + 1);
      if (n < 1 || n > kMaxPasses) break;
      s->n_pass = n;
      s->pass.assign(size_t(n) + 1, GlslPass());
      continue;
    }
    bool bad_value = false;
    if (pass_key(s, line, value.c_str(), line_no, &bad_value)) {
      if (bad_value)
        fprintf(stderr, "%s:%d: %s = '%s' is not a scale (a positive number)\n", shown.c_str(),
                line_no, terminal_escaped(line).c_str(), terminal_escaped(value).c_str());
      // Remembered rather than returned at once, so that later bad lines are reported in the same
      // run.
      bad_scale |= bad_value;
      continue;
    }
    if (preset_key(s, line, value.c_str())) continue;
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", shown.c_str(), line_no,
            terminal_escaped(line).c_str());
  }
  if (s->n_pass == 0) {
    fprintf(stderr, "Unable to read file '%s'\n", shown.c_str());
    return false;
  }
  // The size check stands first so that && cannot skip its messages when a scale was already bad.
  return absolute_scales_fit(s, path) && !bad_scale;
}

bool glsl_preset_load(GlslShader *s, const char *path) {
  size_t len = strlen(path);
  if (len >= 5 && !strcmp(path + len - 5, ".glsl")) return glsl_preset_parse(s, path, "");
  size_t size = 0;
  u8 *text = ReadWholeFile(path, &size);
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'\n", terminal_escaped(path).c_str());
    return false;
  }
  bool ok = glsl_preset_parse(s, path, (const char *)text);
  free(text);
  return ok;
}

// Appends the source at path to out with its includes expanded in place. False means a loop or a
// limit was hit; an unreadable file adds nothing and still returns true, so callers must check for
// empty text. The outermost call uses depth 0, which clears the static state; because that state
// is shared, two reads must not run at the same time.
bool GlslShader_ReadShaderFile(GlslShader *s, const char *path, std::string *out, int depth) {
  // The files being read, outermost first, and how many one source has read:
  // a file that includes itself is a loop, and a fan of includes is bounded.
  static std::vector<std::string> s_chain;
  static int s_files_read;
  if (depth == 0) {
    s_chain.clear();
    s_files_read = 0;
  }
  if (depth > kMaxIncludeDepth) {
    fprintf(stderr, "Shader includes nested more than %d deep (an #include loop?) at '%s'\n",
            kMaxIncludeDepth, terminal_escaped(path).c_str());
    return false;
  }
  // Resolving links and ".." gives one name per file, so a loop is found under another spelling
  // too. A path that cannot be resolved stands for itself.
  char *real = realpath(path, nullptr);
  const std::string id = real ? real : path;
  free(real);
  // Only files still open are in the chain, so including the same file twice side by side is
  // allowed; both readings count towards the file limit.
  for (const std::string &open : s_chain)
    if (open == id) {
      fprintf(stderr, "Shader '%s' includes itself (an #include loop?)\n",
              terminal_escaped(path).c_str());
      return false;
    }
  if (++s_files_read > kMaxIncludedFiles) {
    fprintf(stderr, "Shader includes more than %d files at '%s'\n", kMaxIncludedFiles,
            terminal_escaped(path).c_str());
    return false;
  }
  size_t size = 0;
  u8 *data = ReadWholeFile(path, &size);
  if (!data) {
    fprintf(stderr, "Unable to read file '%s'\n", terminal_escaped(path).c_str());
    return true;  // adds nothing
  }
  std::string text((const char *)data, size);
  free(data);
  std::string dir = folder_of(path);
  size_t pos = 0;
  bool ok = true;
  while (ok && pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Windows line ends are cut here and copied lines get a plain newline, so included text ends
    // before the next line begins.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 7 && !line.compare(0, 8, "#include")) {
      std::string rest = line.substr(8);
      char *cursor = rest.data();
      char *name = NextPossiblyQuotedString(&cursor);
      std::string inc = dir + (name ? name : "");
      s_chain.push_back(id);
      ok = GlslShader_ReadShaderFile(s, inc.c_str(), out, depth + 1);
      s_chain.pop_back();
    } else if (line.size() > 16 && !line.compare(0, 17, "#pragma parameter")) {
      std::string rest = line.substr(17);
      char *cursor = rest.data();
      char *name = NextPossiblyQuotedString(&cursor);
      NextPossiblyQuotedString(&cursor);  // description
      char *init = NextPossiblyQuotedString(&cursor);
      char *lo = NextPossiblyQuotedString(&cursor);
      char *hi = NextPossiblyQuotedString(&cursor);
      if (!name || !*name) continue;
      GlslParam *p = nullptr;
      for (GlslParam &q : s->params)
        if (q.name == name) p = &q;
      if (!p) {
        s->params.emplace_back();
        p = &s->params.back();
        p->name = name;
      }
      // The preset's value wins over the shader's default, while the range comes from the shader.
      // With GAMMA = 2.2 in the preset, a line declaring GAMMA as 2.4 from 1.0 to 3.0 keeps 2.2
      // and sets the range 1.0 to 3.0.
      if (!p->set_by_preset) p->value = init ? preset_float((init)) : 0;
      p->minimum = lo ? preset_float((lo)) : 0;
      p->maximum = hi ? preset_float((hi)) : 0;
    } else {
      *out += line;
      *out += '\n';
    }
  }
  return ok;
}
