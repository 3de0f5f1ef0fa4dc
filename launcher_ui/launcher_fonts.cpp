#include "launcher_ui/launcher_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <imgui_internal.h>
#include <stb/stb_rect_pack.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "base/file_replace.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_screens_logic.h"

namespace {

struct RoleSpec {
  const char *bundled;
  const char *system[3];
  const char *family;  // fontconfig pattern
};

const RoleSpec kRoles[kFontRoleCount] = {
    {"assets/fonts/LatoLatin-Regular.ttf",
     {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
      "/usr/share/fonts/truetype/lato/Lato-Medium.ttf", nullptr},
     "Lato:style=Regular"},
    {"assets/fonts/NotoSansJP-Subset.ttf",
     {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", nullptr, nullptr},
     "Noto Sans CJK JP:style=Regular"},
    {"assets/fonts/NotoSansSymbols2-Regular.ttf",
     {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", nullptr, nullptr},
     "Noto Sans Symbols2:style=Regular"},
    {"assets/fonts/OpenMoji-black-glyf.ttf",
     {"/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf", nullptr, nullptr},
     "Noto Emoji"},
};

// fontconfig answers with its nearest match; only a file of the asked family
// counts, so a missing font is not silently replaced by another.
bool s_fc_used;

std::string fontconfig_lookup(const char *pattern_text) {
  if (!FcInit()) return "";
  s_fc_used = true;
  std::string out;
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern_text));
  if (!pat) return "";
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pat, &result);
  FcChar8 *file = nullptr, *family = nullptr, *wanted = nullptr;
  FcPatternGetString(pat, FC_FAMILY, 0, &wanted);
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && wanted &&
      lps_streq_ci(reinterpret_cast<const char *>(family), reinterpret_cast<const char *>(wanted)))
    out = reinterpret_cast<const char *>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return out;
}

// The atlas is built from FreeType's reading of the fonts: stb_truetype,
// which ImGui's own builder uses, follows offsets from the file unchecked and
// stops the program on glyph data it does not expect.
struct FreeTypeLibrary {
  FT_Library lib = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&lib)) lib = nullptr;
  }
  ~FreeTypeLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

// The line height in font units (the horizontal header's ascent down to its
// descent), which the pixel size is scaled to.
bool face_line(FT_Face face, int *ascent, int *descent) {
  const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (!hhea || hhea->Ascender - hhea->Descender <= 0) return false;
  *ascent = hhea->Ascender;
  *descent = hhea->Descender;
  return true;
}

// A face with a Unicode character map and a line height, or null.
FT_Face open_face(FT_Library lib, const void *data, size_t size, int index) {
  FT_Face face = nullptr;
  int ascent, descent;
  if (size > size_t(LONG_MAX) ||
      FT_New_Memory_Face(lib, static_cast<const FT_Byte *>(data), FT_Long(size), index, &face))
    return nullptr;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) || !face_line(face, &ascent, &descent)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// Loads a glyph in font units into the face's slot: true when it is an
// outline whose points and advance fit the 16 bits a font stores them in.
bool load_outline(FT_Face face, FT_UInt glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE)) return false;
  const FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  for (int i = 0; i < slot->outline.n_points; i++) {
    const FT_Vector &p = slot->outline.points[i];
    if (p.x < INT16_MIN || p.x > INT16_MAX || p.y < INT16_MIN || p.y > INT16_MAX) return false;
  }
  return slot->metrics.horiAdvance >= INT16_MIN && slot->metrics.horiAdvance <= UINT16_MAX;
}

// Every character of the ranges the face maps loads, and at least one does.
bool face_glyphs_load(FT_Face face, const ImWchar *ranges) {
  int found = 0;
  for (const ImWchar *r = ranges; r[0] && r[1]; r += 2)
    for (unsigned c = r[0]; c <= r[1]; c++) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (!glyph) continue;
      if (!load_outline(face, glyph)) return false;
      found++;
    }
  return found > 0;
}

// stb_truetype's filter after drawing k times larger: each pixel becomes the
// mean (rounded down) of itself and the k - 1 pixels before it along a line.
// Worked from each line's end, so the pixels before are still unfiltered.
void oversample_filter(unsigned char *px, int w, int h, int stride, int kx, int ky) {
  // total / k as a multiply, exact for the totals met (at most 8 * 255).
  const unsigned rx = (65536u + unsigned(kx) - 1) / unsigned(kx);
  const unsigned ry = (65536u + unsigned(ky) - 1) / unsigned(ky);
  if (kx > 1)
    for (int y = 0; y < h; y++) {
      unsigned char *row = px + ptrdiff_t(y) * stride;
      for (int x = w - 1; x >= 0; x--) {
        unsigned total = 0;
        for (int t = 0; t < kx && t <= x; t++) total += row[x - t];
        row[x] = static_cast<unsigned char>((total * rx) >> 16);
      }
    }
  if (ky > 1)
    for (int y = h - 1; y >= 0; y--) {
      unsigned char *row = px + ptrdiff_t(y) * stride;
      for (int x = 0; x < w; x++) {
        unsigned total = 0;
        for (int t = 0; t < ky && t <= y; t++) total += row[x - ptrdiff_t(t) * stride];
        row[x] = static_cast<unsigned char>((total * ry) >> 16);
      }
    }
}

constexpr int kMaxOversample = 8;       // as stb_truetype allows
constexpr int kAtlasHeightMax = 32768;  // as ImGui's builder packs into

struct AtlasGlyph {
  ImWchar codepoint;
  FT_Outline outline;  // font units, owned
  int advance;         // font units
  int x0, y0, x1, y1;  // pixel box at the oversampled size, y down
};

struct AtlasSource {
  FT_Face face = nullptr;
  int ascent = 0, descent = 0;
  float scale = 0;
  int over_h = 1, over_v = 1;
  std::vector<AtlasGlyph> glyphs;
  std::vector<stbrp_rect> rects;
};

// The glyphs a source adds to its font: the characters of its ranges that no
// earlier source of the same font has, in code point order, each with its
// box as stb_truetype measures it (the outline's control box, scaled and
// rounded outwards) and a copy of its outline.
void gather_glyphs(FT_Library lib, AtlasSource &src, const ImWchar *ranges,
                   std::vector<bool> &taken) {
  const float sx = src.scale * float(src.over_h), sy = src.scale * float(src.over_v);
  for (const ImWchar *r = ranges; r[0] && r[1]; r += 2)
    for (unsigned c = r[0]; c <= r[1]; c++) {
      if (taken[c]) continue;
      const FT_UInt index = FT_Get_Char_Index(src.face, c);
      if (!index || !load_outline(src.face, index)) continue;
      const FT_GlyphSlot slot = src.face->glyph;
      AtlasGlyph g = {ImWchar(c), FT_Outline(), int(slot->metrics.horiAdvance), 0, 0, 0, 0};
      if (FT_Outline_New(lib, FT_UInt(slot->outline.n_points), slot->outline.n_contours,
                         &g.outline))
        continue;
      FT_Outline_Copy(&slot->outline, &g.outline);
      taken[c] = true;
      if (slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        g.x0 = int(std::floor(float(box.xMin) * sx));
        g.y0 = int(std::floor(-float(box.yMax) * sy));
        g.x1 = int(std::ceil(float(box.xMax) * sx));
        g.y1 = int(std::ceil(-float(box.yMin) * sy));
      }
      src.glyphs.push_back(g);
    }
  std::sort(src.glyphs.begin(), src.glyphs.end(),
            [](const AtlasGlyph &a, const AtlasGlyph &b) { return a.codepoint < b.codepoint; });
}

// Draws a glyph into its place in the atlas (w by h pixels at `at`, rows
// `stride` apart), as stb_truetype would at the oversampled size.
void draw_glyph(FT_Library lib, const AtlasSource &src, AtlasGlyph &g, unsigned char *at,
                int stride) {
  const int w = g.x1 - g.x0, h = g.y1 - g.y0;
  if (w <= 0 || h <= 0) return;
  const double sx = double(src.scale) * src.over_h, sy = double(src.scale) * src.over_v;
  FT_Outline &outline = g.outline;
  // Font units to 26.6 pixels in the bitmap the box fills: x from its left
  // edge and, as FreeType's outlines run, y upwards from its bottom edge.
  for (int i = 0; i < outline.n_points; i++) {
    FT_Vector &p = outline.points[i];
    p.x = FT_Pos(std::lround((double(p.x) * sx - g.x0) * 64.0));
    p.y = FT_Pos(std::lround((double(p.y) * sy + g.y1) * 64.0));
  }
  FT_Bitmap target = FT_Bitmap();
  target.rows = unsigned(h);
  target.width = unsigned(w);
  target.pitch = stride;
  target.buffer = at;
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(lib, &outline, &target))
    for (int y = 0; y < h; y++) memset(at + ptrdiff_t(y) * stride, 0, size_t(w));
}

// The glyphs' rectangles with padding and the filter's margin, packed as
// ImGui's builder packs them (after its own rectangles, in a width chosen
// from their total area); then the atlas's pixels, cleared.
void pack_glyphs(ImFontAtlas *atlas, std::vector<AtlasSource> &sources) {
  const int pad = atlas->TexGlyphPadding;
  int64_t surface = 0;
  for (AtlasSource &src : sources) {
    src.rects.resize(src.glyphs.size());
    for (size_t g = 0; g < src.glyphs.size(); g++) {
      const AtlasGlyph &glyph = src.glyphs[g];
      stbrp_rect &r = src.rects[g];
      r = stbrp_rect();
      // A box too large for the atlas is left unpacked.
      const int64_t w = int64_t(glyph.x1) - glyph.x0 + pad + src.over_h - 1;
      const int64_t h = int64_t(glyph.y1) - glyph.y0 + pad + src.over_v - 1;
      r.w = int(std::min<int64_t>(w, kAtlasHeightMax + 1));
      r.h = int(std::min<int64_t>(h, kAtlasHeightMax + 1));
      surface += int64_t(r.w) * r.h;
    }
  }
  const int surface_sqrt = int(ImSqrt(float(surface))) + 1;
  if (atlas->TexDesiredWidth > 0)
    atlas->TexWidth = atlas->TexDesiredWidth;
  else
    atlas->TexWidth = surface_sqrt >= 4096 * 0.7f   ? 4096
                      : surface_sqrt >= 2048 * 0.7f ? 2048
                      : surface_sqrt >= 1024 * 0.7f ? 1024
                                                    : 512;
  std::vector<stbrp_node> nodes(size_t(atlas->TexWidth - pad));
  stbrp_context pack;
  stbrp_init_target(&pack, atlas->TexWidth - pad, kAtlasHeightMax - pad, nodes.data(),
                    int(nodes.size()));
  ImFontAtlasBuildPackCustomRects(atlas, &pack);
  for (AtlasSource &src : sources) {
    if (src.rects.empty()) continue;
    stbrp_pack_rects(&pack, src.rects.data(), int(src.rects.size()));
    for (const stbrp_rect &r : src.rects)
      if (r.was_packed) atlas->TexHeight = std::max(atlas->TexHeight, r.y + r.h);
  }
  atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight)
                         ? atlas->TexHeight + 1
                         : ImUpperPowerOfTwo(atlas->TexHeight);
  atlas->TexUvScale = ImVec2(1.0f / float(atlas->TexWidth), 1.0f / float(atlas->TexHeight));
  const size_t bytes = size_t(atlas->TexWidth) * size_t(atlas->TexHeight);
  atlas->TexPixelsAlpha8 = static_cast<unsigned char *>(IM_ALLOC(bytes));
  memset(atlas->TexPixelsAlpha8, 0, bytes);
}

// Draws and filters a source's glyphs in their places and registers them
// with its font, with the offsets and advances stb_truetype's packing gives.
void add_glyphs(ImFontAtlas *atlas, FT_Library lib, ImFontConfig &cfg, AtlasSource &src) {
  ImFont *font = cfg.DstFont;
  const float ascent = ImFloor(float(src.ascent) * src.scale + (src.ascent > 0 ? 1.0f : -1.0f));
  const float descent = ImFloor(float(src.descent) * src.scale + (src.descent > 0 ? 1.0f : -1.0f));
  ImFontAtlasBuildSetupFont(atlas, font, &cfg, ascent, descent);
  const float off_x = cfg.GlyphOffset.x, off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
  const float to_h = 1.0f / float(src.over_h), to_v = 1.0f / float(src.over_v);
  const float shift_h = float(1 - src.over_h) / (2.0f * float(src.over_h));
  const float shift_v = float(1 - src.over_v) / (2.0f * float(src.over_v));
  const int pad = atlas->TexGlyphPadding;
  unsigned char multiply[256];
  if (cfg.RasterizerMultiply != 1.0f)
    ImFontAtlasBuildMultiplyCalcLookupTable(multiply, cfg.RasterizerMultiply);
  for (size_t g = 0; g < src.glyphs.size(); g++) {
    AtlasGlyph &glyph = src.glyphs[g];
    stbrp_rect r = src.rects[g];
    if (!r.was_packed) {
      font->AddGlyph(&cfg, glyph.codepoint, off_x, off_y, off_x, off_y, 0, 0, 0, 0, 0);
      continue;
    }
    r.x += pad;
    r.y += pad;
    r.w -= pad;
    r.h -= pad;
    unsigned char *at = atlas->TexPixelsAlpha8 + r.x + ptrdiff_t(r.y) * atlas->TexWidth;
    draw_glyph(lib, src, glyph, at, atlas->TexWidth);
    oversample_filter(at, r.w, r.h, atlas->TexWidth, src.over_h, src.over_v);
    if (cfg.RasterizerMultiply != 1.0f)
      ImFontAtlasBuildMultiplyRectAlpha8(multiply, atlas->TexPixelsAlpha8, r.x, r.y, r.w, r.h,
                                         atlas->TexWidth);
    const float x0 = float(glyph.x0) * to_h + shift_h, y0 = float(glyph.y0) * to_v + shift_v;
    const float x1 = float(glyph.x0 + r.w) * to_h + shift_h;
    const float y1 = float(glyph.y0 + r.h) * to_v + shift_v;
    font->AddGlyph(&cfg, glyph.codepoint, x0 + off_x, y0 + off_y, x1 + off_x, y1 + off_y,
                   float(r.x) * atlas->TexUvScale.x, float(r.y) * atlas->TexUvScale.y,
                   float(r.x + r.w) * atlas->TexUvScale.x, float(r.y + r.h) * atlas->TexUvScale.y,
                   src.scale * float(glyph.advance));
  }
}

// ImGui's atlas builder with FreeType reading and drawing the glyphs: the
// same sizes, places and advances as its stb_truetype builder gives, so
// the launcher's text is laid out alike, whatever bytes a font holds.
bool build_font_atlas(ImFontAtlas *atlas) {
  ImFontAtlasBuildInit(atlas);
  atlas->TexID = ImTextureID();
  atlas->TexWidth = atlas->TexHeight = 0;
  atlas->TexUvScale = ImVec2(0.0f, 0.0f);
  atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
  atlas->ClearTexData();
  FreeTypeLibrary ft;
  if (!ft.lib) return false;
  std::vector<AtlasSource> sources(size_t(atlas->ConfigData.Size));
  std::vector<std::vector<bool>> taken(size_t(atlas->Fonts.Size));
  for (int i = 0; i < atlas->ConfigData.Size; i++) {
    const ImFontConfig &cfg = atlas->ConfigData[i];
    AtlasSource &src = sources[size_t(i)];
    int dst = 0;
    while (dst < atlas->Fonts.Size && atlas->Fonts[dst] != cfg.DstFont) dst++;
    if (dst == atlas->Fonts.Size) continue;
    src.face = open_face(ft.lib, cfg.FontData, size_t(std::max(cfg.FontDataSize, 0)), cfg.FontNo);
    if (!src.face) continue;
    face_line(src.face, &src.ascent, &src.descent);
    src.scale = cfg.SizePixels / float(src.ascent - src.descent);
    src.over_h = ImClamp(cfg.OversampleH, 1, kMaxOversample);
    src.over_v = ImClamp(cfg.OversampleV, 1, kMaxOversample);
    if (taken[size_t(dst)].empty()) taken[size_t(dst)].resize(IM_UNICODE_CODEPOINT_MAX + 1);
    gather_glyphs(ft.lib, src, cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault(),
                  taken[size_t(dst)]);
  }
  pack_glyphs(atlas, sources);
  for (int i = 0; i < atlas->ConfigData.Size; i++)
    if (!sources[size_t(i)].glyphs.empty())
      add_glyphs(atlas, ft.lib, atlas->ConfigData[i], sources[size_t(i)]);
  for (AtlasSource &src : sources) {
    for (AtlasGlyph &glyph : src.glyphs) FT_Outline_Done(ft.lib, &glyph.outline);
    if (src.face) FT_Done_Face(src.face);
  }
  ImFontAtlasBuildFinish(atlas);
  return true;
}

}  // namespace

std::string launcher_first_readable(const char *const *candidates, int count) {
  for (int i = 0; i < count; i++)
    if (candidates[i] && *candidates[i] && lm_file_readable(candidates[i])) return candidates[i];
  return "";
}

bool launcher_font_tables_inside(const unsigned char *data, size_t size) {
  // The collection header or the table directory of face 0, then each table,
  // all read from the file's own bytes: a file cut short names tables past
  // its end.
  if (!data || size < 16) return false;
  const int face = stbtt_GetFontOffsetForIndex(data, 0);
  if (face < 0 || size_t(face) + 12 > size) return false;
  // Read with the parser's own big-endian readers.
  unsigned char *bytes = const_cast<unsigned char *>(data);
  const size_t tables = ttUSHORT(bytes + face + 4);
  unsigned char *directory = bytes + face + 12;
  if (tables == 0 || size_t(face) + 12 + 16 * tables > size) return false;
  for (size_t i = 0; i < tables; i++) {
    unsigned char *entry = directory + 16 * i;
    if (uint64_t(ttULONG(entry + 8)) + ttULONG(entry + 12) > size) return false;
  }
  return true;
}

unsigned char *launcher_font_file(const std::string &path, const ImWchar *ranges, int *size) {
  static std::map<std::pair<std::string, const ImWchar *>, bool> s_verdicts;
  static const ImWchar kLatin[] = {0x0020, 0x00FF, 0};
  *size = 0;
  if (path.empty()) return nullptr;
  if (!ranges) ranges = kLatin;
  const auto key = std::make_pair(path, ranges);
  const auto known = s_verdicts.find(key);
  if (known != s_verdicts.end() && !known->second) return nullptr;
  // The atlas holds a font's size in an int, as the reader bounds it.
  u8 *data = nullptr;
  size_t n = 0;
  bool loads = lm_read_whole_file(path.c_str(), &data, &n) && launcher_font_tables_inside(data, n);
  // Each glyph the ranges reach is proved once per path and ranges.
  if (loads && known == s_verdicts.end()) {
    FreeTypeLibrary ft;
    FT_Face face = ft.lib ? open_face(ft.lib, data, n, 0) : nullptr;
    loads = face && face_glyphs_load(face, ranges);
    if (face) FT_Done_Face(face);
  }
  s_verdicts[key] = loads;
  unsigned char *owned = loads ? static_cast<unsigned char *>(IM_ALLOC(n ? n : 1)) : nullptr;
  if (owned) {
    memcpy(owned, data, n);
    *size = int(n);
  }
  free(data);
  return owned;
}

bool launcher_font_file_loads(const std::string &path, const ImWchar *ranges) {
  int size = 0;
  unsigned char *bytes = launcher_font_file(path, ranges, &size);
  IM_FREE(bytes);
  return bytes != nullptr;
}

const ImFontBuilderIO *launcher_font_builder() {
  static const ImFontBuilderIO s_builder = {build_font_atlas};
  return &s_builder;
}

LauncherFontFiles launcher_find_fonts() {
  static bool s_done;
  static LauncherFontFiles s_files;
  if (s_done) return s_files;
  s_done = true;
  for (int r = 0; r < kFontRoleCount; r++) {
    const RoleSpec &spec = kRoles[r];
    std::string bundled = asset(spec.bundled);
    const char *cands[4] = {bundled.c_str(), spec.system[0], spec.system[1], spec.system[2]};
    std::string found = launcher_first_readable(cands, 4);
    if (found.empty()) found = fontconfig_lookup(spec.family);
    s_files.path[r] = found;
  }
  // The answers are kept; fontconfig's own tables are not needed again.
  if (s_fc_used) FcFini();
  return s_files;
}
