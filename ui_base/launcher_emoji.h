// Colour emoji in launcher text. Dear ImGui draws one glyph per character, so
// every distinct emoji element met in a text gets one private-use character
// (U+E000 plus its index: this build's characters are 16 bits wide) and one
// colour picture placed into the font atlas as a custom glyph. Texts are
// rewritten to that display form before they are drawn and turned back into
// real emoji before they leave the launcher. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui_base/emoji_raster.h"

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

struct EmojiSprite {
  std::string text;    // the element's UTF-8 bytes
  uint32_t codepoint;  // kEmojiFirstCodepoint + index
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // straight RGBA
  bool ready = false;           // rendered; only ready sprites become glyphs
  int glyph = -1;               // the atlas' custom rectangle, -1 when none
};

constexpr uint32_t kEmojiFirstCodepoint = 0xE000;
constexpr size_t kEmojiMaxSprites = 1024;
constexpr size_t kEmojiMaxBytes = 8u << 20;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;               // sprite pixel height; 0 before the first font build
extern size_t g_emoji_sprite_bytes;  // pixel bytes of all sprites
extern bool g_emoji_atlas_dirty;     // a sprite was rendered that the atlas lacks

// Writes the display form of a UTF-8 text (at most size - 1 bytes, always
// terminated; a glyph that does not fit ends the output). Returns the end of
// the written text.
char *emoji_display(const char *text, char *out, size_t size);
// Writes the text with every sprite character replaced by its element; a
// piece that does not fit ends the output.
void emoji_restore(const char *text, char *out, size_t size = 1024);
// Unbounded forms of the two.
std::string emoji_display_string(const char *text);
std::string emoji_restore_string(const char *text);
// For text fields with ImGuiInputTextFlags_CallbackEdit and
// ImGuiInputTextFlags_CallbackAlways: keeps the field in
// display form as the player types or pastes, the cursor behind the same
// text, and puts in the emoji typed for it (see emoji_typed_text).
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// A text field over a buffer that stays real UTF-8 (what is saved, sent or
// opened): the field shows and edits the display form, and every edit (a
// paste or a typed emoji included) is turned back at once, so the buffer
// never holds a display character. A restored text that outgrows the buffer
// loses its last whole element, never half a character. hint may be null;
// edited, when given, tells whether the text changed. Returns what the field
// returns.
bool emoji_input_text(const char *id, const char *hint, char *text, size_t size, int flags,
                      bool *edited = nullptr);

// Dear ImGui's 16-bit characters cannot hold an emoji, so emoji must reach a
// text field already in display form. Rewrites a piece of typed text (an
// SDL text-input event) in place; the display form is never longer.
void emoji_text_input_to_display(char *text, size_t size);
// The frame loop's form for SDL text-input events, called before the event
// reaches Dear ImGui (which drops private-use characters typed into a field):
// rewrites the text to display form and, when it holds glyphs, takes it out
// of the event (left empty) for emoji_input_callback to insert in the field
// that is active in the next frame. Later typing of the same frame follows it
// so the order holds; text that no field takes in that frame is dropped.
void emoji_typed_text(char *text, size_t size);
// Wraps the context's clipboard functions: pasted text arrives in display
// form and copied text leaves with real emoji. Call once per context, after
// the platform back end set its own functions.
void emoji_install_clipboard_hooks();

// Draws a text with its emoji in colour (the display form through the
// current font). For names, chat and lobby texts of other screens.
void emoji_text_unformatted(const char *text);

// The font builder's side: re-render every sprite when the pixel height
// changes (stops creating pictures past the byte bound), add the ready ones
// as custom glyphs of the given fonts (each centred on its line; the first
// font's ids go to EmojiSprite::glyph), and after the atlas is built copy
// their pixels in. The last also clears g_emoji_atlas_dirty.
void emoji_rerender(int px);
void emoji_add_glyphs(ImFont *const *fonts, const float *font_px, int count);
void emoji_copy_into_atlas(ImFontAtlas *atlas);

// The picture source (tests put a stub here); null restores the real one.
using EmojiRenderFn = int (*)(const char *element, size_t length, int px, VezodoEmojiBitmap *out);
void emoji_set_renderer(EmojiRenderFn fn);
// Empties the cache (tests only; the launcher keeps it for the process).
void emoji_cache_reset();
