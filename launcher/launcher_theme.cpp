/*
 * Turns a console id into a complete set of launcher colours and sizes. The first letters of the
 * id select one of nine constant palettes, whose 13 colours are copied by position over the
 * leading colour fields of the theme. The status colours, the scan-line tint and the metrics are
 * the same for every console and are filled in afterwards. Nothing is kept between calls, so the
 * functions can be called in any order and as often as needed.
 */
#include "launcher/launcher_theme.h"

#include <cctype>

namespace {

// Components run from 0 to 1. There is no alpha here; the copy into the theme adds 1, fully
// opaque.
struct Rgb {
  float r, g, b;
};

// The colours have no names, only positions, and these must follow the field order of
// LauncherTheme from bg to text_dim: c[0] is bg, c[7] accent, c[9] on_accent and c[12] text_dim.
// Inserting or moving a colour in one place means doing the same in the other and in all the
// palettes. scanlines is 1 for on and 0 for off.
struct Palette {
  Rgb c[13];
  i32 scanlines;
};

// Used for null, empty and unmatched ids. "snes" ends up here too, as no branch of palette_for
// tests for a leading s.
constexpr Palette kDefault = {{{0.039f, 0.051f, 0.086f},
                               {0.071f, 0.09f, 0.145f},
                               {0.078f, 0.102f, 0.157f},
                               {0.125f, 0.165f, 0.243f},
                               {0.106f, 0.137f, 0.208f},
                               {0.145f, 0.188f, 0.278f},
                               {0.169f, 0.208f, 0.314f},
                               {0.604f, 0.361f, 1},
                               {0.431f, 0.247f, 0.812f},
                               {1, 1, 1},
                               {0.604f, 0.361f, 1},
                               {0.925f, 0.933f, 0.965f},
                               {0.529f, 0.565f, 0.659f}},
                              1};
// Link repeats the accent blue, and scan lines are off.
constexpr Palette kPsx = {{{0.039f, 0.047f, 0.078f},
                           {0.063f, 0.078f, 0.122f},
                           {0.071f, 0.094f, 0.149f},
                           {0.11f, 0.153f, 0.251f},
                           {0.086f, 0.114f, 0.18f},
                           {0.129f, 0.176f, 0.271f},
                           {0.157f, 0.196f, 0.282f},
                           {0.18f, 0.49f, 1},
                           {0.102f, 0.353f, 0.839f},
                           {1, 1, 1},
                           {0.18f, 0.49f, 1},
                           {0.91f, 0.925f, 0.961f},
                           {0.494f, 0.541f, 0.639f}},
                          0};
// Link repeats the accent, so a new accent has to be entered at both positions 7 and 10.
constexpr Palette kGba = {{{0.047f, 0.043f, 0.09f},
                           {0.082f, 0.075f, 0.145f},
                           {0.094f, 0.086f, 0.165f},
                           {0.145f, 0.133f, 0.247f},
                           {0.118f, 0.11f, 0.2f},
                           {0.161f, 0.149f, 0.271f},
                           {0.204f, 0.188f, 0.325f},
                           {0.463f, 0.427f, 0.945f},
                           {0.325f, 0.29f, 0.741f},
                           {1, 1, 1},
                           {0.463f, 0.427f, 0.945f},
                           {0.922f, 0.918f, 0.957f},
                           {0.525f, 0.51f, 0.647f}},
                          0};
// Link is not this palette's pink accent but the violet that kDefault uses.
constexpr Palette kGbc = {{{0.055f, 0.039f, 0.063f},
                           {0.09f, 0.063f, 0.102f},
                           {0.102f, 0.071f, 0.114f},
                           {0.157f, 0.106f, 0.176f},
                           {0.129f, 0.09f, 0.145f},
                           {0.18f, 0.125f, 0.204f},
                           {0.235f, 0.161f, 0.263f},
                           {0.859f, 0.239f, 0.616f},
                           {0.643f, 0.157f, 0.451f},
                           {1, 1, 1},
                           {0.604f, 0.361f, 1},
                           {0.937f, 0.918f, 0.945f},
                           {0.596f, 0.541f, 0.62f}},
                          0};
// The accent is a light yellow-green, so the text on it is dark: position 9 repeats the background
// colour where most palettes have white. Link is the violet of kDefault.
constexpr Palette kGb = {{{0.043f, 0.055f, 0.031f},
                          {0.071f, 0.09f, 0.051f},
                          {0.082f, 0.102f, 0.059f},
                          {0.122f, 0.153f, 0.086f},
                          {0.098f, 0.125f, 0.071f},
                          {0.141f, 0.176f, 0.098f},
                          {0.18f, 0.22f, 0.125f},
                          {0.545f, 0.675f, 0.059f},
                          {0.376f, 0.51f, 0.098f},
                          {0.043f, 0.055f, 0.031f},
                          {0.604f, 0.361f, 1},
                          {0.914f, 0.929f, 0.878f},
                          {0.545f, 0.573f, 0.475f}},
                         0};
// One of three palettes with scan lines on, along with kDefault and kNes.
constexpr Palette kGenesis = {{{0.035f, 0.047f, 0.075f},
                               {0.059f, 0.082f, 0.129f},
                               {0.067f, 0.094f, 0.149f},
                               {0.106f, 0.153f, 0.235f},
                               {0.082f, 0.114f, 0.176f},
                               {0.122f, 0.173f, 0.263f},
                               {0.149f, 0.204f, 0.298f},
                               {0.09f, 0.635f, 0.902f},
                               {0.055f, 0.451f, 0.702f},
                               {1, 1, 1},
                               {0.09f, 0.635f, 0.902f},
                               {0.914f, 0.929f, 0.961f},
                               {0.498f, 0.545f, 0.643f}},
                              1};
// Link has a blue of its own, which keeps it apart from the red accent.
constexpr Palette kN64 = {{{0.075f, 0.078f, 0.086f},
                           {0.106f, 0.11f, 0.122f},
                           {0.098f, 0.102f, 0.114f},
                           {0.145f, 0.153f, 0.169f},
                           {0.125f, 0.129f, 0.145f},
                           {0.176f, 0.184f, 0.204f},
                           {0.204f, 0.212f, 0.235f},
                           {0.878f, 0.227f, 0.184f},
                           {0.686f, 0.145f, 0.114f},
                           {1, 1, 1},
                           {0.204f, 0.451f, 0.878f},
                           {0.929f, 0.933f, 0.945f},
                           {0.541f, 0.557f, 0.596f}},
                          0};
// The bright cyan accent takes near-black text at position 9, and link is a separate blue.
constexpr Palette kNds = {{{0.035f, 0.043f, 0.055f},
                           {0.059f, 0.071f, 0.086f},
                           {0.075f, 0.086f, 0.102f},
                           {0.114f, 0.133f, 0.157f},
                           {0.094f, 0.11f, 0.129f},
                           {0.133f, 0.165f, 0.192f},
                           {0.204f, 0.235f, 0.267f},
                           {0.078f, 0.788f, 0.886f},
                           {0.047f, 0.553f, 0.667f},
                           {0.02f, 0.043f, 0.055f},
                           {0.329f, 0.573f, 0.929f},
                           {0.925f, 0.941f, 0.957f},
                           {0.557f, 0.596f, 0.639f}},
                          0};
// Accent and link share one red, and scan lines are on.
constexpr Palette kNes = {{{0.051f, 0.055f, 0.063f},
                           {0.086f, 0.094f, 0.106f},
                           {0.098f, 0.106f, 0.118f},
                           {0.149f, 0.161f, 0.18f},
                           {0.125f, 0.137f, 0.153f},
                           {0.173f, 0.188f, 0.212f},
                           {0.2f, 0.216f, 0.239f},
                           {0.898f, 0.196f, 0.153f},
                           {0.659f, 0.118f, 0.09f},
                           {1, 1, 1},
                           {0.898f, 0.196f, 0.153f},
                           {0.925f, 0.925f, 0.933f},
                           {0.541f, 0.557f, 0.588f}},
                          1};

// Returns character i in lower case, or 0 if the string ends before it, so short ids can be probed
// without reading past their terminator: for "g" and i = 2 the loop stops at s[1]. The cast is
// needed because tolower is undefined for negative char values.
char lower(const char *s, int i) {
  for (int k = 0; k < i; k++)
    if (!s[k]) return 0;
  return char(tolower((unsigned char)s[i]));
}

// Matches by leading letters and ignores case and whatever follows, so "GBA" gives kGba and
// "genesis" is recognised by "ge" alone. A new id has to be checked against these short prefixes:
// anything that begins with "ps" already gives kPsx.
const Palette &palette_for(const char *id) {
  if (!id || !*id) return kDefault;
  char a = lower(id, 0), b = lower(id, 1), c = lower(id, 2);
  if (a == 'p') return b == 's' ? kPsx : kDefault;
  if (a == 'g') {
    // The third letter separates the family, and kGb is the remainder: "gb" has 0 as its third
    // letter and lands there, as does "gbx".
    if (b == 'b') return c == 'a' ? kGba : c == 'c' ? kGbc : kGb;
    return b == 'e' ? kGenesis : kDefault;
  }
  if (a == 'n') {
    if (b == 'd' && c == 's') return kNds;
    // Digits have no case, so the raw characters will do. id[2] is read only after id[1] proved to
    // be '6', which keeps the access inside the string.
    if (id[1] == '6' && id[2] == '4') return kN64;
    if (b == 'e' && c == 's') return kNes;
  }
  // Also reached by ids that begin with n but match none of the three tests above.
  return kDefault;
}

}  // namespace

// Sets every field of the theme, so out may be uninitialised, but it must not be null.
void launcher_theme_for_console(const char *console_id, LauncherTheme *out) {
  const Palette &p = palette_for(console_id);
  // Treats the 13 fields from bg to text_dim as an array. This depends on their being declared
  // first, next to each other and with the same type; the size assertion in the header would not
  // notice two swapped fields.
  LauncherColor *colors = &out->bg;
  for (int i = 0; i < 13; i++) colors[i] = {p.c[i].r, p.c[i].g, p.c[i].b, 1};
  // ok, warn, focus and scanline come after the 13 copied fields, so the loop does not touch them.
  out->ok = {0.275f, 0.89f, 0.608f, 1};
  out->warn = {0.961f, 0.698f, 0.235f, 1};
  out->focus = {0.22f, 0.882f, 0.902f, 1};
  // Black at 18 percent opacity. It is set even when the palette turns scan lines off; the flag
  // below carries that choice.
  out->scanline = {0, 0, 0, 0.18f};
  out->gap_xs = 4;
  out->gap_s = 8;
  out->gap_m = 16;
  out->window_pad = 24;
  out->frame_rounding = 6;
  out->window_rounding = 14;
  out->row_height = 44;
  out->font_size = 18;
  out->metric_34 = 34;
  out->metric_13 = 13;
  out->focus_thickness = 2.5f;
  out->scanlines = p.scanlines;
}

// Names follow the same prefix rules as console ids, so an unknown name gives the default theme
// here too.
void launcher_theme_by_name(const char *name, LauncherTheme *out) {
  launcher_theme_for_console(name, out);
}
