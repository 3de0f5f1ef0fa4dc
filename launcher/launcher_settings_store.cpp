// The launcher's share of the host's configuration file: one table of 26
// rows drives both the overlay before the window shows and the write-back of
// the rows the player changed.
#include "launcher/launcher_settings_store.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ini_text.h"
#include "base/settings_file.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_util.h"

namespace {

// The kind decides how apply reads a value's text and how launcher_settings_save spells it again.
// kText rows are char arrays inside the settings struct; the other kinds are 4-byte integers that
// differ only in their spellings.
enum Kind { kInt = 0, kBool = 1, kText = 2, kOutput = 3, kVsync = 4, kAspect = 5 };

// One configuration key tied to a field of the settings struct by byte offset and size. min and
// max are inclusive and are checked for integers on writing; kText rows ignore them and leave both
// at 0.
struct Row {
  const char *section;
  const char *key;
  size_t offset;
  size_t size;
  size_t gate;  // offset of the gating offer in the descriptor, or kNoGate
  Kind kind;
  i32 min, max;
};

// Zero could be the real offset of a descriptor field, so "no gate" needs a value that no field
// can have.
constexpr size_t kNoGate = size_t(-1);

#define S(field) offsetof(VezodoLauncherCSettings, field)
#define G(field) offsetof(VezodoLauncherCDescriptor, field)

// A player 2 row addresses the second array element by adding the element size, 4 for the integers
// and 40 for Guid, so these figures must follow the struct. The bound is explicit: one row too
// many does not compile, but one too few leaves a zeroed row with null names, so change 26
// together with the rows.
const Row kSettings[26] = {
    {"Graphics", "WindowScale", S(WindowScale), 4, kNoGate, kInt, 1, 8},
    {"Graphics", "Fullscreen", S(Fullscreen), 4, kNoGate, kInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", S(IgnoreAspectRatio), 4, kNoGate, kBool, 0, 1},
    {"Graphics", "LinearFiltering", S(LinearFiltering), 4, kNoGate, kBool, 0, 1},
    {"Graphics", "OutputMethod", S(OutputMethod), 4, kNoGate, kOutput, 0, 2},
    {"Graphics", "Shader", S(Shader), 512, G(offers_shader), kText, 0, 0},
    {"Graphics", "DisplayAspect", S(DisplayAspect), 4, G(offers_display_aspect), kAspect, 0, 2},
    {"Graphics", "FrameBlend", S(FrameBlend), 4, G(offers_frame_blend), kBool, 0, 1},
    {"Graphics", "VSync", S(VSync), 4, G(offers_vsync), kVsync, 1, 3},
    {"Graphics", "Renderer", S(Renderer), 64, G(renderer_offered), kText, 0, 0},
    {"Sound", "EnableAudio", S(EnableAudio), 4, kNoGate, kBool, 0, 1},
    {"Sound", "AudioFreq", S(AudioFreq), 4, kNoGate, kInt, 8000, 96000},
    {"Sound", "Volume", S(Volume), 4, kNoGate, kInt, 0, 100},
    {"Sound", "Msu1Enabled", S(Msu1Enabled), 4, G(offers_msu1), kBool, 0, 1},
    {"Sound", "Msu1Dir", S(Msu1Dir), 512, G(offers_msu1), kText, 0, 0},
    {"General", "SkipLauncher", S(SkipLauncher), 4, kNoGate, kBool, 0, 1},
    {"General", "RunAhead", S(RunAhead), 4, G(offers_run_ahead), kInt, 0, 4},
    {"Rewind", "Enabled", S(RewindEnabled), 4, G(offers_rewind), kBool, 0, 1},
    {"Rewind", "Depth", S(RewindDepth), 4, G(offers_rewind), kInt, 1, 600},
    {"Rewind", "Interval", S(RewindInterval), 4, G(offers_rewind), kInt, 1, 60},
    {"Controller", "SourceP1", S(Source), 4, kNoGate, kInt, 0, 2},
    {"Controller", "SourceP2", S(Source) + 4, 4, kNoGate, kInt, 0, 2},
    {"GamepadMap", "Deadzone", S(Deadzone), 4, kNoGate, kInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", S(Deadzone) + 4, 4, kNoGate, kInt, 0, 100},
    {"Controller", "GuidP1", S(Guid), 40, kNoGate, kText, 0, 0},
    {"Controller", "GuidP2", S(Guid) + 40, 40, kNoGate, kText, 0, 0},
};

#undef S
#undef G

// The position is the stored value, so the order must match the numbers kept in OutputMethod.
const char *const kOutputNames[3] = {"SDL", "SDL-Software", "OpenGL"};
// These are the spellings that are written back; apply accepts more forms for the same three
// values.
const char *const kAspectNames[3] = {"4:3", "8:7", "1:1"};

// A closed gate makes both load and save skip the row, so the host's file keeps whatever it holds
// for an option that is not offered. The offer is read as an i32 at a byte offset, so each gating
// field must have that size.
bool gate_open(const Row &row, const VezodoLauncherCDescriptor *d) {
  if (row.gate == kNoGate) return true;
  i32 offer;
  memcpy(&offer, (const char *)d + row.gate, sizeof offer);
  return offer != 0;
}

// Meant for rows of any kind but kText. It drops const through the cast, and save uses the result
// only for reading.
i32 *int_field(VezodoLauncherCSettings *s, const Row &row) {
  return (i32 *)((char *)s + row.offset);
}

// Load and save both resolve the path here, so they work on the same file. The fallback is
// relative to the current directory.
const char *config_file(const VezodoLauncherCDescriptor *d) {
  return d->config_path && *d->config_path ? d->config_path : "config.ini";
}

// The whole text must be one decimal number: "48000" passes, while "48000Hz" and an empty text
// fail. On failure *out is left alone.
bool parse_int(const char *text, i32 *out) {
  // strtol sets errno on overflow but does not clear it, so an earlier error would otherwise look
  // like a failed parse.
  errno = 0;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end) return false;
  // Where long has 64 bits, strtol accepts numbers that would not fit the i32.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = i32(v);
  return true;
}

// Puts one value from the file into its field. Text that the row cannot take leaves the field as
// it was, so the caller's default survives. value must be writable and terminated, because it is
// cut and trimmed in place.
void apply(VezodoLauncherCSettings *s, const Row &row, char *value) {
  if (row.kind == kText) {
    size_t n = strlen(value);
    // A text that is too long is skipped, not shortened: a 40-byte Guid takes at most 39
    // characters and the terminator.
    if (n < row.size) memcpy((char *)s + row.offset, value, n + 1);
    return;
  }
  // Only non-text rows get here, so a path may contain these characters. For a number, "48000 ;
  // Hz" is cut to "48000 " and then trimmed to "48000".
  char *cut = strpbrk(value, "#;");
  if (cut) *cut = 0;
  const std::string_view kept = ini_trim(kIniRulesLauncherConfig, value);
  // The trimmed view can lie inside value itself, so the two ranges may overlap.
  memmove(value, kept.data(), kept.size());
  value[kept.size()] = 0;
  i32 v;
  switch (row.kind) {
    case kBool:
      if (lps_streq_ci(value, "true")) {
        *int_field(s, row) = 1;
        return;
      }
      if (lps_streq_ci(value, "false")) {
        *int_field(s, row) = 0;
        return;
      }
      // A switch may also be given as a number; the row's range of 0 to 1 lets "0" and "1" through
      // and ignores "2".
      [[fallthrough]];
    case kInt:
      // Numbers outside the range are ignored, not clamped: a Volume of 150 changes nothing.
      if (parse_int(value, &v) && v >= row.min && v <= row.max) *int_field(s, row) = v;
      return;
    case kOutput:
      for (int i = 0; i < 3; i++)
        if (lps_streq_ci(value, kOutputNames[i])) *int_field(s, row) = i;
      return;
    // The field holds 1 for on, 2 for off and 3 for adaptive, so a "0" in the file becomes 2 here
    // and save turns it back.
    case kVsync:
      if (lps_streq_ci(value, "adaptive"))
        *int_field(s, row) = 3;
      else if (lps_streq_ci(value, "0") || lps_streq_ci(value, "false"))
        *int_field(s, row) = 2;
      else if (lps_streq_ci(value, "1") || lps_streq_ci(value, "true"))
        *int_field(s, row) = 1;
      return;
    case kAspect: {
      // The row index is the stored value; any of the three spellings in a row selects it.
      static const char *const kForms[3][3] = {
          {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
      for (int a = 0; a < 3; a++)
        for (const char *form : kForms[a])
          if (lps_streq_ci(value, form)) *int_field(s, row) = a;
      return;
    }
    default:
      return;
  }
}

// The text less the lines the reader's 2,047-character buffer cannot hold with
// their line feed (a last line needs none): such a line is dropped whole, and
// none of its pieces is read as a line of its own.
std::string without_long_lines(const std::string &text) {
  constexpr size_t kLineBuffer = 2047;
  std::string kept;
  kept.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t feed = text.find('\n', pos);
    // The feed counts towards the length: 2,046 characters and a feed are kept, 2,047 and a feed
    // are dropped, and 2,047 at the end of the text without one are kept.
    const size_t end = feed == std::string::npos ? text.size() : feed + 1;
    if (end - pos <= kLineBuffer) kept.append(text, pos, end - pos);
    pos = end;
  }
  return kept;
}

}  // namespace

int launcher_settings_supported(const VezodoLauncherCDescriptor *d) {
  return d && lps_streq_ci(d->platform_name, "SUPER NINTENDO") ? 1 : 0;
}

// s must already hold the defaults, since only rows with a usable value in the file are
// overwritten. If a key is repeated, the last usable line wins.
void launcher_settings_load(VezodoLauncherCSettings *s, const VezodoLauncherCDescriptor *d) {
  if (!s || !launcher_settings_supported(d)) return;
  std::string text;
  if (settings_file_read(config_file(d), &text) != SettingsRead::kRead) return;
  // Section names as written between the brackets, as the game and the
  // writer (launcher_ini_kv_write) find them: "[ Graphics ]" is not [Graphics],
  // and the keys under "[Graphics" are in no section. Blanks are theirs too,
  // spaces and tabs: a "\v" beside a key makes another key, so a change the
  // writer puts on the real key's line is the one read back.
  const IniText ini = ini_text_parse(without_long_lines(text), kIniRulesLauncherConfig);
  for (const IniLine &line : ini.lines) {
    if (line.kind != IniLineKind::kEntry || line.section.empty()) continue;
    for (const Row &row : kSettings) {
      // Names whole, as the writer finds them: "[Graphics\0x]" is no row's.
      if (!ini_section_equal(ini.rules, line.section, row.section) ||
          !ini_key_equal(ini.rules, line.name, row.key) || !gate_open(row, d))
        continue;
      // apply edits its input, so it gets a copy and the parsed line stays intact.
      std::string value = line.value;
      apply(s, row, value.data());
      break;
    }
  }
}

// Writes a row only if live differs from start, so untouched keys keep their spelling in the file.
// start has to be a copy taken before the player could change anything.
void launcher_settings_save(const VezodoLauncherCSettings *live,
                            const VezodoLauncherCSettings *start,
                            const VezodoLauncherCDescriptor *d) {
  if (!live || !start || !launcher_settings_supported(d)) return;
  const char *path = config_file(d);
  for (const Row &row : kSettings) {
    if (!gate_open(row, d)) continue;
    // Must hold the largest text row, 512 bytes with its terminator.
    char value[520];
    if (row.kind == kText) {
      const char *a = (const char *)live + row.offset;
      const char *b = (const char *)start + row.offset;
      // strcmp needs a terminator inside each field, so that is checked first.
      if (!memchr(a, 0, row.size) || !memchr(b, 0, row.size) || !strcmp(a, b)) continue;
      // A line break inside a value would end its line early and turn the rest into a line of its
      // own.
      if (strpbrk(a, "\r\n")) continue;
      safe_copy(value, sizeof value, a);
    } else {
      i32 v = *int_field((VezodoLauncherCSettings *)live, row);
      i32 was = *int_field((VezodoLauncherCSettings *)start, row);
      // The range check also keeps v a valid index into the name tables below.
      if (v == was || v < row.min || v > row.max) continue;
      if (row.kind == kOutput)
        safe_copy(value, sizeof value, kOutputNames[v]);
      else if (row.kind == kAspect)
        safe_copy(value, sizeof value, kAspectNames[v]);
      else if (row.kind == kVsync)
        safe_copy(value, sizeof value, v == 2 ? "0" : v == 3 ? "adaptive" : "1");
      else
        snprintf(value, sizeof value, "%d", v);
    }
    launcher_ini_kv_write(path, row.section, row.key, value);
  }
  // A changed source is also written as an on/off key that is not in the table, so load does not
  // read it. Moving player 1 from 2 to 0 writes SourceP1 as 0 and EnableGamepad1 as false.
  for (int p = 0; p < 2; p++) {
    if (live->Source[p] == start->Source[p]) continue;
    launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                          live->Source[p] == 2 ? "true" : "false");
  }
}
