#include "launcher_ui/launcher_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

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

}  // namespace

std::string launcher_first_readable(const char *const *candidates, int count) {
  for (int i = 0; i < count; i++)
    if (candidates[i] && *candidates[i] && lm_file_readable(candidates[i])) return candidates[i];
  return "";
}

bool launcher_font_tables_inside(const unsigned char *data, size_t size) {
  // The collection header or the table directory of face 0, then each table,
  // all read from the file's own bytes: a file cut short names tables past
  // its end, which the parser would read blindly.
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
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data, face) != 0;
}

bool launcher_font_file_loads(const std::string &path) {
  // The atlas builder stops the program on a file it cannot parse, so each
  // file is checked here first, once per path.
  static std::map<std::string, bool> s_answers;
  if (path.empty()) return false;
  auto known = s_answers.find(path);
  if (known != s_answers.end()) return known->second;
  bool loads = false;
  if (FILE *f = rtl_open_regular(path.c_str())) {
    std::vector<unsigned char> data;
    unsigned char piece[65536];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) data.insert(data.end(), piece, piece + n);
    bool read_whole = !ferror(f);
    fclose(f);
    loads = read_whole && launcher_font_tables_inside(data.data(), data.size());
  }
  s_answers[path] = loads;
  return loads;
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
