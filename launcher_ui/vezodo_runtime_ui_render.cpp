// The in-game menu drawn straight into an ARGB picture: blended rectangles
// and a 5x7 bitmap font, everything scaled by a whole factor of the picture's
// height so that the menu keeps its proportions on a 224-line picture and on
// larger ones. No allocation: it runs every frame over the game's picture.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "launcher_ui/vezodo_runtime_ui.h"

namespace {

// Turns the state of the menu record into pixels, from the back layer to the front.
// vezodo_runtime_ui_render_argb8888 wraps the picture in a Frame, picks the scale s and a palette,
// then draws dimming, panel, titles, rows, hint, status line and toast; with the menu closed it
// draws at most the toast. Panels, lines and glyph dots all end in rect, the one place that clips
// and writes pixels. Later layers cover earlier ones, so the order of the calls matters. The
// record is only read, apart from the status_frames countdown.
struct Palette {
  u32 panel, secondary, accent, divider, text, selection;
};

// The prefix must be upper case, because only the console name is folded before the comparison.
struct ConsolePalette {
  const char *prefix;
  Palette palette;
};

// The first matching prefix wins, so a longer name must stand before its own beginning: with GB
// placed above GBA and GBC, those two would get the GB colours.
const ConsolePalette kPalettes[] = {
    {"PS", {0x121725, 0x7D89A2, 0x2D7CFF, 0x283147, 0xE8EBF5, 0x202C45}},
    {"GBA", {0x17152A, 0x8582A4, 0x766CF0, 0x342F52, 0xEBEAF4, 0x292545}},
    {"GBC", {0x1A121D, 0x97899E, 0x9A5CFF, 0x3B2943, 0xEEEAF0, 0x2D1F34}},
    {"GB", {0x141A0F, 0x8A9279, 0x9A5CFF, 0x2D381F, 0xE9ECDF, 0x232C18}},
    {"GE", {0x111725, 0x7E8AA3, 0x16A1E6, 0x25344B, 0xE9ECF5, 0x1F2C43}},
    {"NDS", {0x13151A, 0x8E97A2, 0x5392EC, 0x343B44, 0xEBEFF4, 0x212A30}},
    {"N64", {0x181A1D, 0x898E97, 0x3473DF, 0x34363B, 0xECEDF0, 0x2C2E34}},
    {"NES", {0x181B1E, 0x898E95, 0xE43127, 0x33373C, 0xEBEBED, 0x2C2F36}},
};
const Palette kDefaultPalette = {0x131A28, 0x8690A8, 0x9A5CFF, 0x2B3550, 0xEBEDF6, 0x242F46};

// The text may go on after the prefix; a text that ends before it fails. The cast keeps toupper's
// argument in the range it is defined for.
bool starts_with_nocase(const char *text, const char *prefix) {
  for (; *prefix; prefix++, text++)
    if (!*text || toupper((unsigned char)*text) != *prefix) return false;
  return true;
}

const Palette &palette_for(const char *console) {
  if (console)
    for (const ConsolePalette &p : kPalettes)
      if (starts_with_nocase(console, p.prefix)) return p.palette;
  return kDefaultPalette;
}

// Characters 32..95; row r in bits 5r..5r+4, the leftmost column in bit 4.
constexpr u64 kFallbackGlyph = 0x100420A2Eull;
const u64 kGlyphs[64] = {
    0x0,         0x100421084, 0x100420A2E, 0x15F52BEA,  0x100420A2E, 0x460821051, 0x100420A2E,
    0x884,       0x88842082,  0x208210888, 0x100420A2E, 0x84F9080,   0x10C600000, 0xF8000,
    0x18C000000, 0x410820841, 0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x85F928C2,
    0x7821F421F, 0x3A31F420E, 0x21082083F, 0x3A317462E, 0x38217C62E, 0x8401080,   0x100420A2E,
    0x88882082,  0x1F07C00,   0x208208888, 0x10041062E, 0x100420A2E, 0x4631FC62E, 0x7A31F463E,
    0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E, 0x4631FC631, 0x38842108E,
    0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E, 0x4210F463E,
    0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E,
    0x7C0000000,
};

// The table stops at character 95, so lower case borrows the capitals: 'a' (97) becomes 'A' (65),
// entry 33. Control characters and anything above 'z' get the fallback.
u64 glyph_for(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
  if (c >= 32 && c <= 95) return kGlyphs[c - 32];
  return kFallbackGlyph;
}

struct Frame {
  u32 *pixels;
  int width, height, pitch;
  // The pitch counts bytes, so the step is made on a byte pointer; the cast comes first so that
  // the product is computed in size_t. y must not be negative, which rect ensures by clipping.
  u32 *row(int y) const { return (u32 *)((u8 *)pixels + (size_t)y * pitch); }
};

// Every pixel the rectangle covers is written (alpha 0xFF), at alpha 0 too:
// the picture may carry another alpha.
void rect(const Frame &f, int x, int y, int w, int h, u32 rgb, int alpha) {
  // Callers may pass coordinates outside the picture: x = -3 with w = 10 covers columns 0 to 6. An
  // empty or negative size ends at the test below.
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
  if (x0 >= x1 || y0 >= y1) return;
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == 255) {
    u32 c = 0xFF000000u | rgb;
    for (int yy = y0; yy < y1; yy++) std::fill(f.row(yy) + x0, f.row(yy) + x1, c);
    return;
  }
  // The three channels in 16-bit lanes of one word: every lane's
  // colour * alpha + old * (255 - alpha) stays below 65536, and
  // (x + 1 + (x >> 8)) >> 8 equals x / 255 for those x, so the whole pixel
  // blends with a few word operations and the same result per channel.
  constexpr u64 kLow = 0x000000FF00FF00FFull;
  // Puts red at bit 32, green at bit 16 and blue at bit 0 and drops the old alpha.
  auto lanes = [](u32 c) -> u64 {
    return ((u64)((c >> 16) & 0xFF) << 32) | ((u64)((c >> 8) & 0xFF) << 16) | (c & 0xFF);
  };
  const u64 src = lanes(rgb) * (u64)alpha;
  const u64 inv = (u64)(255 - alpha);
  for (int yy = y0; yy < y1; yy++) {
    u32 *p = f.row(yy);
    for (int xx = x0; xx < x1; xx++) {
      // The two weights add up to 255, so a lane reaches at most 255 * 255 = 65025 and never
      // carries into its neighbour.
      u64 x = src + lanes(p[xx]) * inv;
      // Example for one lane: colour 255 over 0 at alpha 128 gives x = 32640, and (32640 + 1 +
      // 127) >> 8 = 128. The masks remove bits shifted in from the lane above.
      u64 q = ((x + 0x0000000100010001ull + ((x >> 8) & kLow)) >> 8) & kLow;
      p[xx] = 0xFF000000u | (u32)(q >> 16 & 0xFF0000) | (u32)(q >> 8 & 0xFF00) | (u32)(q & 0xFF);
    }
  }
}

// The border grows inwards, so the outer size stays w by h.
void outline(const Frame &f, int x, int y, int w, int h, int t, u32 rgb) {
  rect(f, x, y, w, t, rgb, 255);
  rect(f, x, y + h - t, w, t, rgb, 255);
  rect(f, x, y, t, h, rgb, 255);
  rect(f, x + w - t, y, t, h, rgb, 255);
}

// Five columns and one gap per character, the gap after the last one included: "AB" at s = 2 is 24
// wide. Bytes from 128 up are skipped here as in draw_text; the two must agree or right-aligned
// text shifts.
int text_width(const char *text, int s) {
  int n = 0;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++)
    if (*c < 128) n++;
  return 6 * s * n;
}

void draw_text(const Frame &f, int x, int y, int s, u32 rgb, const char *text, int right) {
  const unsigned char *chars = (const unsigned char *)text;
  for (size_t i = 0; chars[i]; i++) {
    if (chars[i] >= 128) continue;
    // A glyph that would cross `right` ends the text, so no character is cut in half.
    if (x + 5 * s > right) return;
    u64 g = glyph_for(chars[i]);
    for (int r = 0; r < 7; r++) {
      u32 bits = (u32)(g >> (5 * r)) & 0x1F;
      for (int col = 0; col < 5; col++)
        if (bits & (0x10u >> col)) rect(f, x + col * s, y + r * s, s, s, rgb, 255);
    }
    x += 6 * s;
  }
}

void render_toast_argb(const VezodoRuntimeUi *ui, const Frame &f, int s) {
  const Palette &pal = palette_for(ui->desc.console);
  // Line breaks are overwritten with terminators below, so this works on a copy and the record
  // keeps its text for the next frame.
  char body[320];
  memcpy(body, ui->toast_body, sizeof body);
  body[sizeof body - 1] = 0;
  const char *lines[8];
  int count = 0;
  bool has_title = ui->toast_title[0] != 0;
  if (has_title) lines[count++] = ui->toast_title;
  char *p = body;
  // The title uses one of the eight lines, and text beyond them is dropped. An empty line in the
  // middle is kept, while a final line break adds none.
  while (*p && count < 8) {
    lines[count++] = p;
    char *nl = strchr(p, '\n');
    if (!nl) break;
    *nl = 0;
    p = nl + 1;
  }
  if (count == 0) return;
  int widest = 0;
  for (int i = 0; i < count; i++) widest = std::max(widest, text_width(lines[i], s));
  int bw = std::min(widest + 8 * s, f.width - 2 * s);
  int bx = (f.width - bw) / 2;
  int by = 4 * s;
  // Text starts 4 * s below the top edge; nine per line, seven of them glyph, plus six leaves the
  // same 4 * s under the last line.
  int bh = 9 * s * count + 6 * s;
  rect(f, bx, by, bw, bh, pal.panel, (int)(230.0f * ui->backdrop_opacity));
  outline(f, bx, by, bw, bh, s == 1 ? 1 : s / 2, pal.accent);
  for (int i = 0; i < count; i++) {
    u32 colour = i == 0 && has_title ? pal.accent : pal.text;
    draw_text(f, bx + 4 * s, 8 * s + 9 * s * i, s, colour, lines[i], bx + bw - 4 * s);
  }
}

const char kNavHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

}  // namespace

void vezodo_runtime_ui_render_argb8888(VezodoRuntimeUi *ui, u32 *pixels, int width, int height,
                                       int pitch) {
  if (!ui || !pixels || width <= 0 || height <= 0 || pitch < 4 * width) return;
  const Frame f = {pixels, width, height, pitch};
  // Whole division: 224 to 447 lines give 1, 480 gives 2, and smaller pictures stay at 1.
  const int s = std::max(1, height / 224);
  // This returns before the countdown at the end, so status_frames stands still while the menu is
  // closed.
  if (!ui->open) {
    if (vezodo_runtime_ui_toast_visible(ui)) render_toast_argb(ui, f, s);
    return;
  }
  const Palette &pal = palette_for(ui->desc.console);

  // The default dim (150/255) gives the backdrop its usual 130.
  double dim_alpha = 130.0 * (double)ui->backdrop_dim / 0.5882353;
  // Needed even at dim 0, since this pass sets every pixel's alpha to 255. A dim of 1 gives 220
  // after truncation.
  rect(f, 0, 0, width, height, 0x000000, (int)std::min(255.0, dim_alpha));

  // On a 256 by 224 picture both limits give 244, with px = 6; wider pictures keep the 244 * s
  // panel centred.
  const int pw = std::min(244 * s, width - 12 * s);
  const int px = (width - pw) / 2;
  rect(f, px, 6 * s, pw, height - 12 * s, pal.panel, (int)(238.0f * ui->backdrop_opacity));
  outline(f, px, 6 * s, pw, height - 12 * s, s, pal.accent);

  const int left = px + 8 * s, right = px + pw - 8 * s;
  const char *title = ui->desc.title ? ui->desc.title : "Settings";
  draw_text(f, left, 14 * s, s, pal.accent, title, right);
  char page_title[256];
  const char *aside = ui->desc.subtitle ? ui->desc.subtitle : "";
  if (ui->in_section && ui->folder[0]) {
    vezodo_runtime_ui_page_title(ui, page_title, sizeof page_title);
    aside = page_title;
  }
  int shift = 0;
  if (aside[0]) {
    int w = text_width(aside, s);
    int y = 14 * s;
    // If title and aside don't fit side by side with a 4 * s gap, the aside takes a second line
    // and `shift` moves everything down to the rows.
    if (text_width(title, s) + w + 4 * s > pw - 16 * s) {
      y = 24 * s;
      shift = 10 * s;
    }
    draw_text(f, std::max(left, right - w), y, s, pal.secondary, aside, right);
  }
  rect(f, left, 30 * s + shift, pw - 16 * s, s, pal.divider, 255);

  const int top = 38 * s + shift;
  const int pitch_y = 15 * s;
  // At 224 lines without shift this is (224 - 34 - 38) / 15 = 10 rows, with shift 9.
  const int visible = std::max(1, (height - 34 * s - top) / pitch_y);
  const int count = vezodo_runtime_ui_view_row_count(ui);
  const int selected = vezodo_runtime_ui_view_selected_row(ui);
  // No scroll position is stored: once the selection passes the first page it stays on the bottom
  // row. Row 12 with 10 visible gives first = 3.
  const int first = selected < visible ? 0 : selected - visible + 1;
  const VezodoRuntimeUiItem *selected_item = nullptr;
  bool selected_folder = false;
  char name[96];
  char value[96];
  for (int k = first; k < count && k < first + visible; k++) {
    int y = top + pitch_y * (k - first);
    bool is_selected = k == selected;
    if (is_selected) rect(f, px + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.selection, 255);
    const VezodoRuntimeUiItem *item = nullptr;
    if (ui->in_section) {
      item = vezodo_runtime_ui_page_entry(ui, k, name, sizeof name);
    } else {
      // strncpy leaves no terminator when it cuts a long name, hence the next line.
      strncpy(name, ui->sections[k], sizeof name - 1);
      name[sizeof name - 1] = 0;
    }
    if (is_selected) {
      selected_item = item;
      selected_folder = ui->in_section && !item;
    }
    if (!item) {
      draw_text(f, left, y, s, is_selected ? pal.text : pal.secondary, name, px + pw - 20 * s);
      draw_text(f, px + pw - 13 * s, y, s, is_selected ? pal.accent : pal.secondary, ">", right);
      continue;
    }
    vezodo_runtime_ui_item_value_text(ui, item, value, sizeof value);
    // The value is placed first from the right; the label then gets the room up to 8 * s before
    // it.
    int vx = right - text_width(value, s);
    // A disabled row still gets the selection bar, but its text keeps the dim colour.
    bool lit = is_selected && vezodo_runtime_ui_item_enabled(ui, item);
    draw_text(f, vx, y, s, lit ? pal.accent : pal.secondary, value, right);
    draw_text(f, left, y, s, lit ? pal.text : pal.secondary, item->label ? item->label : "",
              vx - 8 * s);
  }

  rect(f, left, height - 38 * s, pw - 16 * s, s, pal.divider, 255);
  const char *hint = kNavHint;
  if (ui->in_section) {
    // An item's own help wins, then the folder hint; otherwise the general key hint remains.
    if (selected_item && selected_item->help && selected_item->help[0])
      hint = selected_item->help;
    else if (selected_folder)
      hint = "ENTER OPEN  ESC BACK";
  }
  draw_text(f, left, height - 31 * s, s, pal.secondary, hint, right);

  if (ui->status_frames > 0) {
    draw_text(f, right - text_width(ui->status_text, s), height - 18 * s, s, pal.accent,
              ui->status_text, right);
    ui->status_frames--;
  }
  // Drawn last so that the toast lies over the open menu.
  if (vezodo_runtime_ui_toast_visible(ui)) render_toast_argb(ui, f, s);
}
