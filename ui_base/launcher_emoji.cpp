#include "ui_base/launcher_emoji.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "launcher/emoji_scan.h"

std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
int g_emoji_px;
size_t g_emoji_sprite_bytes;
bool g_emoji_atlas_dirty;

namespace {

EmojiRenderFn s_render = vezodo_emoji_render;

// An output that holds at most `cap` bytes (the terminator not counted).
struct Sink {
  char *buf;  // null: grow `str` instead
  size_t cap;
  size_t n = 0;
  std::string str;

  size_t room() const { return cap - n; }
  void put(const char *p, size_t len) {
    len = std::min(len, room());
    if (buf)
      memcpy(buf + n, p, len);
    else
      str.append(p, len);
    n += len;
  }
};

void encode3(uint32_t cp, char *out) {
  out[0] = char(0xE0 | (cp >> 12));
  out[1] = char(0x80 | ((cp >> 6) & 0x3F));
  out[2] = char(0x80 | (cp & 0x3F));
}

// Renders a sprite's picture at g_emoji_px; true when it became ready.
bool render_sprite(EmojiSprite &s) {
  VezodoEmojiBitmap b{};
  if (!s_render(s.text.c_str(), s.text.size(), g_emoji_px, &b) || !b.pixels || b.width <= 0 ||
      b.height <= 0) {
    vezodo_emoji_free(&b);
    return false;
  }
  s.width = b.width;
  s.height = b.height;
  s.pixels.assign(b.pixels, b.pixels + size_t(b.width) * size_t(b.height) * 4);
  s.ready = true;
  g_emoji_sprite_bytes += s.pixels.size();
  vezodo_emoji_free(&b);
  return true;
}

bool cache_has_room() {
  return g_emoji_sprites.size() < kEmojiMaxSprites && g_emoji_sprite_bytes < kEmojiMaxBytes;
}

// The sprite for an element, made on first sight while the cache has room;
// null when there is none.
const EmojiSprite *sprite_for(const char *element, size_t len) {
  std::string key(element, len);
  auto it = g_emoji_lookup.find(key);
  if (it != g_emoji_lookup.end()) return &g_emoji_sprites[size_t(it->second)];
  if (!cache_has_room()) return nullptr;
  EmojiSprite s;
  s.text = key;
  s.codepoint = kEmojiFirstCodepoint + uint32_t(g_emoji_sprites.size());
  // Kept even when it does not render, so it is not tried again each frame.
  if (render_sprite(s)) g_emoji_atlas_dirty = true;
  g_emoji_lookup.emplace(std::move(key), int(g_emoji_sprites.size()));
  g_emoji_sprites.push_back(std::move(s));
  return &g_emoji_sprites.back();
}

void display_into(const char *text, Sink &out) {
  if (!text) return;
  size_t len = strlen(text), p = 0;
  while (p < len && out.room() > 0) {
    size_t off = 0, el = 0;
    bool found = vezodo_emoji_scan(text, len, p, &off, &el) == 1;
    out.put(text + p, (found ? off : len) - p);
    if (!found) break;
    const EmojiSprite *s = g_emoji_px > 0 ? sprite_for(text + off, el) : nullptr;
    if (s && s->ready) {
      if (out.room() < 3) break;  // a glyph is never cut
      char cp[3];
      encode3(s->codepoint, cp);
      out.put(cp, 3);
    } else {
      out.put(text + off, el);
    }
    p = off + el;
  }
}

void restore_into(const char *text, Sink &out) {
  if (!text) return;
  size_t len = strlen(text), p = 0;
  while (p < len) {
    auto b = static_cast<unsigned char>(text[p]);
    size_t step = utf8_lead_length(b) > 1 ? size_t(utf8_lead_length(b)) : 1;
    if (step > len - p) step = 1;
    const char *piece = text + p;
    size_t piece_len = step;
    if (step == 3) {
      uint32_t cp = uint32_t(b & 0x0F) << 12 | uint32_t(text[p + 1] & 0x3F) << 6 |
                    uint32_t(text[p + 2] & 0x3F);
      if (cp >= kEmojiFirstCodepoint && cp < kEmojiFirstCodepoint + g_emoji_sprites.size()) {
        const std::string &el = g_emoji_sprites[cp - kEmojiFirstCodepoint].text;
        piece = el.data();
        piece_len = el.size();
      }
    }
    if (piece_len > out.room()) break;
    out.put(piece, piece_len);
    p += step;
  }
}

}  // namespace

char *emoji_display(const char *text, char *out, size_t size) {
  if (!out || size == 0) return out;
  Sink s{out, size - 1};
  display_into(text, s);
  out[s.n] = 0;
  return out + s.n;
}

void emoji_restore(const char *text, char *out, size_t size) {
  if (!out || size == 0) return;
  Sink s{out, size - 1};
  restore_into(text, s);
  out[s.n] = 0;
}

std::string emoji_display_string(const char *text) {
  Sink s{nullptr, std::numeric_limits<size_t>::max()};
  display_into(text, s);
  return s.str;
}

std::string emoji_restore_string(const char *text) {
  Sink s{nullptr, std::numeric_limits<size_t>::max()};
  restore_into(text, s);
  return s.str;
}

namespace {

// Typed text that holds glyphs, kept for the field that is active in the
// frame after the events were read (Dear ImGui drops private-use characters
// that arrive as typed characters, so the field's callback puts them in).
std::string s_typed;
int s_typed_frame = -1;
// The active field whose callback takes glyphs (it runs every frame there).
ImGuiID s_glyph_field;

int frame_count() {
  return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
}

bool is_private_use(uint32_t cp) {
  return cp >= 0xE000 && cp <= 0xF8FF;
}

// Length of the UTF-8 piece at p (1 for a stray byte).
size_t piece_length(const char *p, size_t left) {
  auto b = static_cast<unsigned char>(*p);
  const size_t step = utf8_lead_length(b) > 1 ? size_t(utf8_lead_length(b)) : 1;
  return step > left ? 1 : step;
}

uint32_t piece_codepoint(const char *p, size_t len) {
  auto b = static_cast<unsigned char>(p[0]);
  if (len != 3) return b;
  return uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | uint32_t(p[2] & 0x3F);
}

// Puts the kept typed text at the cursor of the active field, over its
// selection, cut at a character to what the field holds. True when a text was
// due for this frame (it is used up either way).
bool insert_typed(ImGuiInputTextCallbackData *data) {
  if (s_typed.empty() || frame_count() != s_typed_frame + 1) return false;
  std::string text;
  text.swap(s_typed);
  if (data->Flags & ImGuiInputTextFlags_ReadOnly) return false;
  if (data->HasSelection()) {
    int from = std::min(data->SelectionStart, data->SelectionEnd);
    int to = std::max(data->SelectionStart, data->SelectionEnd);
    data->DeleteChars(from, to - from);
    data->CursorPos = from;
  }
  size_t room = size_t(std::max(data->BufSize - 1 - data->BufTextLen, 0)), fit = 0;
  while (fit < text.size()) {
    size_t step = piece_length(text.data() + fit, text.size() - fit);
    if (fit + step > room) break;
    fit += step;
  }
  if (fit > 0) data->InsertChars(data->CursorPos, text.data(), text.data() + fit);
  data->SelectionStart = data->SelectionEnd = data->CursorPos;
  return true;
}

}  // namespace

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  if (!data || !data->Buf) return 0;
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && ImGui::GetCurrentContext())
    s_glyph_field = ImGui::GetActiveID();
  bool typed = false;
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit ||
      data->EventFlag == ImGuiInputTextFlags_CallbackAlways)
    typed = insert_typed(data);
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit && !typed) return 0;
  // Unbounded work copies: a long field is never cut short here.
  std::string shown = emoji_display_string(emoji_restore_string(data->Buf).c_str());
  if (shown == data->Buf) return 0;
  if (shown.size() + 1 > size_t(data->BufSize)) return 0;
  size_t cursor = std::min(size_t(std::max(data->CursorPos, 0)), size_t(data->BufTextLen));
  std::string before(data->Buf, cursor);
  size_t new_cursor = emoji_display_string(emoji_restore_string(before.c_str()).c_str()).size();
  memcpy(data->Buf, shown.c_str(), shown.size() + 1);
  data->BufTextLen = int(shown.size());
  data->BufDirty = true;
  data->CursorPos = data->SelectionStart = data->SelectionEnd = int(new_cursor);
  return 0;
}

bool emoji_input_text(const char *id, const char *hint, char *text, size_t size, int flags,
                      bool *edited) {
  if (!text || size == 0) return false;
  std::vector<char> shown(size);
  emoji_display(text, shown.data(), size);
  flags |= ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
  const bool r =
      hint ? ImGui::InputTextWithHint(id, hint, shown.data(), size, flags, emoji_input_callback)
           : ImGui::InputText(id, shown.data(), size, flags, emoji_input_callback);
  const bool changed = ImGui::IsItemEdited();
  if (changed) emoji_restore(shown.data(), text, size);
  if (edited) *edited = changed;
  return r;
}

void emoji_text_input_to_display(char *text, size_t size) {
  if (!text || size == 0) return;
  std::string shown = emoji_display_string(text);
  if (shown.size() < size) memcpy(text, shown.c_str(), shown.size() + 1);
}

void emoji_typed_text(char *text, size_t size) {
  if (!text || size == 0) return;
  // Private-use characters typed as such would be dropped by the field; taken
  // out here so every one that is kept below is a glyph of this cache.
  size_t len = strnlen(text, size - 1), w = 0;
  for (size_t r = 0; r < len;) {
    size_t step = piece_length(text + r, len - r);
    if (!is_private_use(piece_codepoint(text + r, step))) {
      memmove(text + w, text + r, step);
      w += step;
    }
    r += step;
  }
  text[w] = 0;
  emoji_text_input_to_display(text, size);
  // A field without the glyph callback keeps the event's other characters;
  // the glyphs, which it cannot hold, are dropped by the field itself.
  if (ImGui::GetCurrentContext()) {
    ImGuiID active = ImGui::GetActiveID();
    if (active && ImGui::GetInputTextState(active) && active != s_glyph_field) return;
  }
  int frame = frame_count();
  if (frame != s_typed_frame) {
    s_typed.clear();
    s_typed_frame = frame;
  }
  bool glyphs = false;
  len = strlen(text);
  for (size_t r = 0; r < len && !glyphs;) {
    size_t step = piece_length(text + r, len - r);
    glyphs = is_private_use(piece_codepoint(text + r, step));
    r += step;
  }
  // Once a piece is kept, the rest of the frame's typing follows it so the
  // characters stay in the order they were typed.
  if (!glyphs && s_typed.empty()) return;
  for (size_t r = 0; r < len; r++)
    if (static_cast<unsigned char>(text[r]) >= 0x20 && text[r] != 0x7F) s_typed += text[r];
  text[0] = 0;
}

namespace {

const char *(*s_clip_get)(void *);
void (*s_clip_set)(void *, const char *);
std::string s_clip_text;

const char *clipboard_get(void *user) {
  const char *text = s_clip_get ? s_clip_get(user) : nullptr;
  if (!text) return nullptr;
  s_clip_text = emoji_display_string(text);
  return s_clip_text.c_str();
}

void clipboard_set(void *user, const char *text) {
  if (s_clip_set) s_clip_set(user, emoji_restore_string(text).c_str());
}

}  // namespace

void emoji_install_clipboard_hooks() {
  ImGuiIO &io = ImGui::GetIO();
  if (io.GetClipboardTextFn != clipboard_get) {
    s_clip_get = io.GetClipboardTextFn;
    io.GetClipboardTextFn = clipboard_get;
  }
  if (io.SetClipboardTextFn != clipboard_set) {
    s_clip_set = io.SetClipboardTextFn;
    io.SetClipboardTextFn = clipboard_set;
  }
}

void emoji_text_unformatted(const char *text) {
  std::string shown = emoji_display_string(text);
  ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

void emoji_rerender(int px) {
  if (px == g_emoji_px) return;
  g_emoji_px = px;
  g_emoji_sprite_bytes = 0;
  for (EmojiSprite &s : g_emoji_sprites) {
    s.pixels.clear();
    s.pixels.shrink_to_fit();
    s.ready = false;
    s.width = s.height = 0;
    if (px > 0 && g_emoji_sprite_bytes < kEmojiMaxBytes) render_sprite(s);
  }
}

namespace {

struct GlyphRect {
  size_t sprite;
  int rect;
  ImFont *font;
};
std::vector<GlyphRect> s_rects;

}  // namespace

void emoji_add_glyphs(ImFont *const *fonts, const float *font_px, int count) {
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  s_rects.clear();
  for (size_t i = 0; i < g_emoji_sprites.size(); i++) {
    EmojiSprite &s = g_emoji_sprites[i];
    s.glyph = -1;
    if (!s.ready) continue;
    for (int f = 0; f < count; f++) {
      if (!fonts[f]) continue;
      int id = atlas->AddCustomRectFontGlyph(fonts[f], ImWchar(s.codepoint), s.width, s.height,
                                             float(s.width + 1),
                                             ImVec2(0, (font_px[f] - float(s.height)) / 2));
      if (f == 0) s.glyph = id;
      s_rects.push_back({i, id, fonts[f]});
    }
  }
}

void emoji_copy_into_atlas(ImFontAtlas *atlas) {
  g_emoji_atlas_dirty = false;
  if (!atlas) return;
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  if (!tex) return;
  for (const GlyphRect &g : s_rects) {
    if (g.sprite >= g_emoji_sprites.size()) continue;
    const EmojiSprite &s = g_emoji_sprites[g.sprite];
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(g.rect);
    if (!s.ready || !r || !r->IsPacked()) continue;
    int w = std::min({int(s.width), int(r->Width), tw - int(r->X)});
    int h = std::min({int(s.height), int(r->Height), th - int(r->Y)});
    for (int y = 0; y < h && w > 0; y++)
      memcpy(tex + (size_t(r->Y + y) * size_t(tw) + r->X) * 4,
             s.pixels.data() + size_t(y) * size_t(s.width) * 4, size_t(w) * 4);
    // Colour glyphs keep their own colours instead of taking the text's.
    if (auto *glyph = const_cast<ImFontGlyph *>(g.font->FindGlyphNoFallback(ImWchar(s.codepoint))))
      glyph->Colored = 1;
  }
  s_rects.clear();
}

void emoji_set_renderer(EmojiRenderFn fn) {
  s_render = fn ? fn : vezodo_emoji_render;
}

void emoji_cache_reset() {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_px = 0;
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
}
