// Text translation: the table reader and the passes that write translated
// text into the running machine. ROM sites are rewritten once after each
// start or language change (and put back to the source where no replacement
// applies any more); work-RAM sites are looked at every frame; video-memory
// sites in the frame after any video-memory write, optionally only while a
// guard's bytes stand elsewhere in video memory. A site is written only
// while it shows one of the patch's known forms and the replacement is
// exactly as long as the source.
#include "mods/snes_text_xlate.h"

#include <cstdio>
#include <cstring>

#include "core/cart.h"
#include "core/snes.h"
#include "base/file_replace.h"
#include "base/hex.h"
#include "base/text.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/snes_text_xlate_table.h"
#include "ppu/ppu.h"

namespace Korvane::xlate {

namespace {

// Both limits are byte counts. Video memory is stored as words, so a patch's byte address is
// halved before it indexes vram.
constexpr u32 kWramSize = 0x20000;
constexpr u32 kVramBytes = 0x10000;

// The first row that matches the key and accepts the value takes effect.
void apply_patch_key(Patch &p, const std::string &key, const std::string &value) {
  u32 number;
  std::string bytes, text;
  // The order of the tests matters: guard_hex also ends in _hex and would otherwise be taken as
  // bytes for a language named "guard". A key whose value its parser refuses falls through to the
  // later tests, so src_hex with bad hex digits may end up as a plain text entry while source
  // stays empty.
  if ((key == "address" || key == "addr") && parse_u32(value, number)) {
    p.address = number;
  } else if ((key == "src_hex" || key == "source_hex") && parse_hex(value, bytes)) {
    p.source = bytes;
  } else if (key == "guard_address" && parse_u32(value, number)) {
    p.guard_address = number;
  } else if (key == "guard_hex" && parse_hex(value, bytes)) {
    p.guard_bytes = bytes;
  } else if (key.size() >= 5 && key.compare(key.size() - 4, 4, "_hex") == 0 &&
             parse_hex(value, bytes)) {
    // The key without its suffix is the language: "pt_hex" stores bytes for "pt". A repeated key
    // replaces the earlier value.
    p.bytes_by_language[key.substr(0, key.size() - 4)] = bytes;
  } else if (parse_string(value, text)) {
    p.text_by_language[key] = text;
  }
}

// The bytes a patch writes for a language, from the first name of its chain
// that has bytes or a text that encodes; false when none does.
bool native_target(State &st, const Patch &p, const std::string &language, std::string &out) {
  // False means different things to the callers: rom_pass then puts the source back, while the RAM
  // and video-memory passes leave the site alone. The length of the result is not checked here;
  // each pass compares it with the source.
  if (language.empty() || language == "off") return false;
  for (const std::string &name : language_chain(st, language)) {
    // Within one language ready bytes win over text, and a nearer language wins over its
    // fallbacks.
    auto bytes = p.bytes_by_language.find(name);
    if (bytes != p.bytes_by_language.end()) {
      out = bytes->second;
      return true;
    }
    auto text = p.text_by_language.find(name);
    if (text == p.text_by_language.end()) continue;
    std::string error;
    if (encode_text(st, text->second, out, error)) return true;
    // A text that does not encode is no end: the walk goes on to the next fallback, and the
    // message stays in last_error even if that one succeeds. out may hold a partial encoding at
    // this point, so callers use it only after true.
    st.last_error = error;
  }
  return false;
}

// The site shows the source or any replacement the patch knows.
bool matches_any_target(const State &st, const Patch &p, const std::string &site) {
  // Knowing the other languages' forms is what lets a change from one language to another
  // overwrite a site directly, without the source being restored in between.
  if (site == p.source) return true;
  for (const auto &entry : p.bytes_by_language)
    if (site == entry.second) return true;
  // Texts are encoded afresh on each call, and one that does not encode is passed over as a form
  // the site cannot show.
  std::string encoded, error;
  for (const auto &entry : p.text_by_language)
    if (encode_text(st, entry.second, encoded, error) && site == encoded) return true;
  return false;
}

std::string current_language(const State &st) {
  return st.language.empty() ? st.default_language : st.language;
}

// Unlike the other two passes this one also restores, because nothing else brings the source back
// into a ROM image that was patched in place.
void rom_pass(State &st, const std::string &lang) {
  for (const Patch &p : st.rom_patches) {
    if (!g_snes) break;
    Cart *cart = g_snes->cart;
    if (!cart || !cart->rom) continue;
    // The sum is made in 64 bits so that an address near the top of the 32-bit range cannot wrap:
    // 0xFFFFFFFF plus 2 stays above rom_size and is refused. The address is an offset into the
    // image, not a bus address.
    if (p.source.empty() || u64(p.address) + p.source.size() > cart->rom_size) continue;
    std::string goal;
    if (!native_target(st, p, lang, goal)) goal = p.source;
    if (goal.size() != p.source.size()) continue;
    u8 *at = cart->rom + p.address;
    const std::string site((const char *)at, p.source.size());
    // Unknown bytes are left alone, so a table made for a different image does not damage this
    // one. A site that already shows the goal is not counted as applied.
    if (site == goal || !matches_any_target(st, p, site)) continue;
    memcpy(at, goal.data(), goal.size());
    st.rom_applies++;
  }
  // The flag is lowered after one walk, so ROM sites are not compared again until a language
  // change or a new init raises it.
  st.rom_dirty = false;
}

void ram_pass(State &st, const std::string &lang) {
  for (const Patch &p : st.ram_patches) {
    if (!g_snes) break;
    if (!g_snes->wram || p.source.empty()) continue;
    // Work RAM may be given as a bus address or as a plain offset: 0x7E1234 becomes 0x1234,
    // 0x7F0000 becomes 0x10000, and 0x1234 stays as it is. Any other large number fails the range
    // test below.
    const u32 offset =
        p.address >= 0x7E0000 && p.address <= 0x7FFFFF ? p.address - 0x7E0000 : p.address;
    if (u64(offset) + p.source.size() > kWramSize) continue;
    std::string goal;
    // With no replacement the site is left as it stands; nothing here writes the source back.
    if (!native_target(st, p, lang, goal) || goal.size() != p.source.size()) continue;
    u8 *at = g_snes->wram + offset;
    const std::string site((const char *)at, p.source.size());
    // Once translated, a site costs only the comparison on later frames, and ram_applies counts
    // real writes rather than frames.
    if (site == goal || !matches_any_target(st, p, site)) continue;
    memcpy(at, goal.data(), goal.size());
    st.ram_applies++;
  }
}

// An even byte address is the low half of a word and an odd one the high half: address 5 is the
// high byte of word 2.
u8 vram_byte(const Ppu *ppu, u32 a) {
  const u16 word = ppu->vram[a >> 1];
  return a & 1 ? u8(word >> 8) : u8(word);
}

// Runs at most once per frame however many port writes raised the flag, since those only set
// vram_dirty.
void vram_pass(State &st, const std::string &lang) {
  for (const Patch &p : st.vram_patches) {
    if (!g_ppu) break;
    if (p.source.empty() || u64(p.address) + p.source.size() > kVramBytes) continue;
    std::string goal;
    if (!native_target(st, p, lang, goal) || goal.size() != p.source.size()) continue;
    std::string site(p.source.size(), '\0');
    for (size_t i = 0; i < site.size(); i++) site[i] = char(vram_byte(g_ppu, p.address + u32(i)));
    // Without a guard the site itself must show a known form. With one, the guard bytes alone
    // decide, and the site's present bytes are compared only with the goal.
    if (p.guard_bytes.empty()) {
      if (!matches_any_target(st, p, site)) continue;
    } else {
      // The guard has its own address, so it needs its own range test before it is read.
      if (u64(p.guard_address) + p.guard_bytes.size() > kVramBytes) continue;
      bool guarded = true;
      for (size_t i = 0; i < p.guard_bytes.size() && guarded; i++)
        guarded = vram_byte(g_ppu, p.guard_address + u32(i)) == u8(p.guard_bytes[i]);
      if (!guarded) continue;
    }
    if (site == goal) continue;
    for (size_t i = 0; i < goal.size(); i++) {
      const u32 a = p.address + u32(i);
      // Each byte is merged into its word so that the neighbouring half survives, which matters
      // when a site starts or ends in the middle of a word. Writing 0xAB at an odd address turns
      // 0x1234 into 0xAB34.
      u16 &word = g_ppu->vram[a >> 1];
      word = a & 1 ? u16((word & 0x00FF) | u8(goal[i]) << 8) : u16((word & 0xFF00) | u8(goal[i]));
    }
    st.vram_applies++;
  }
  // The writes above go straight into the array and not through a data port, so they do not raise
  // the flag again; the next pass waits for the game's own write or a language change.
  st.vram_dirty = false;
}

void write_cut(char *buffer, int size, const std::string &text) {
  if (!buffer || size <= 0) return;
  // One byte is kept for the terminator, so a size of 1 yields an empty string. The cut counts
  // bytes and may fall inside a UTF-8 character.
  size_t n = text.size() < size_t(size) - 1 ? text.size() : size_t(size) - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The text inside a JSON string, byte by byte: a quote and a backslash get a
// backslash, tab, line feed and carriage return their short forms, other
// bytes below 0x20 become \u00xx (a raw one would make the reply no JSON);
// every other byte stays as it is.
std::string json_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u8(c) < 0x20) {
      // The cast to u8 matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
      // and count as below 0x20. Byte 0x1B comes out with the digits 1 and b.
      out += "\\u00";
      out += HEX_DIGITS_LOWER[u8(c) >> 4];
      out += HEX_DIGITS_LOWER[u8(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool parse_hex(const std::string &value, std::string &out) {
  std::string text;
  if (!parse_string(value, text)) return false;
  std::string digits;
  for (char c : text) {
    // Separators may stand anywhere, even between the two digits of a byte: "0a:FF" and "0-aFF"
    // both give 0x0A, 0xFF.
    if (text_is_space(c) || c == '-' || c == ':' || c == '_') continue;
    if (hex_digit_value(c) < 0) return false;
    digits += c;
  }
  // An odd digit count is refused rather than padded. out is first touched after this test, so a
  // failed parse leaves the caller's value as it was.
  if (digits.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2)
    out += char(hex_digit_value(digits[i]) << 4 | hex_digit_value(digits[i + 1]));
  return true;
}

// Reads a bare decimal number with an optional sign, or 0x and hex digits without one; the whole
// trimmed value must be used up. out changes only on success.
bool parse_u32(const std::string &value, u32 &out) {
  const std::string v = text_trimmed(value);
  if (v.empty()) return false;
  u64 n = 0;
  size_t i = 0;
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    i = 2;
    if (i == v.size()) return false;
    for (; i < v.size(); i++) {
      const int digit = hex_digit_value(v[i]);
      if (digit < 0) return false;
      n = n * 16 + u64(digit);
      // Testing after each digit keeps n within 32 bits before the next multiplication, so the
      // 64-bit sum cannot overflow however long the number is.
      if (n > 0xFFFFFFFFull) return false;
    }
    out = u32(n);
    return true;
  }
  bool negative = false;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    i = 1;
  }
  if (i == v.size()) return false;
  for (; i < v.size(); i++) {
    if (v[i] < '0' || v[i] > '9') return false;
    n = n * 10 + u64(v[i] - '0');
    if (n > 0xFFFFFFFFull) return false;
  }
  // A negative number wraps modulo 2^32: -1 becomes 0xFFFFFFFF.
  out = negative ? u32(0u - u32(n)) : u32(n);
  return true;
}

// Reads line by line and keeps only the current section; keys go to the last record of that
// section's list. Records are appended to what the state already holds, so a fresh load needs a
// state that was reset first, as init does.
bool parse_table_text(const std::string &text, State &st, std::string &error) {
  enum class Section { kTop, kIgnored, kGlyph, kRom, kRam, kVram };
  Section section = Section::kTop;
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    // For a last line without a line feed this steps past the end of the text, which ends the
    // loop.
    pos = end + 1;
    // Blank and comment lines are counted too, so the number in an error message matches the
    // table's own lines.
    number++;
    line = text_trimmed(strip_comment(line));
    if (line.empty()) continue;
    // The length test keeps the opening and closing brackets from sharing characters, as they
    // would in "[[]". A header in single brackets is not recognised and is treated as a key line.
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 &&
        line.compare(line.size() - 2, 2, "]]") == 0) {
      const std::string name = text_trimmed(line.substr(2, line.size() - 4));
      if (name.empty()) {
        section = Section::kTop;
      } else if (name == "glyph") {
        section = Section::kGlyph;
        st.glyphs.emplace_back();
      } else if (name == "rom_patch") {
        section = Section::kRom;
        st.rom_patches.push_back(Patch{name});
      } else if (name == "ram_patch" || name == "entry" || name == "glyph_label") {
        section = Section::kRam;
        st.ram_patches.push_back(Patch{name});
      } else if (name == "vram_patch") {
        section = Section::kVram;
        st.vram_patches.push_back(Patch{name});
      } else {
        // Keys under an unknown header are skipped, but its lines must still contain an equals
        // sign or the whole parse fails.
        section = Section::kIgnored;
      }
      continue;
    }
    // Only the first equals sign splits the line, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error = "invalid translation line " + std::to_string(number);
      return false;
    }
    const std::string key = text_trimmed(line.substr(0, eq)),
                      value = text_trimmed(line.substr(eq + 1));
    std::string s;
    switch (section) {
      case Section::kTop:
        if (!parse_string(value, s)) break;
        // A fallback can be written either way round: fallback_pt = "es" and pt_fallback = "es"
        // both send pt to es.
        if (key == "default_lang")
          st.default_language = s;
        else if (key.rfind("fallback_", 0) == 0)  // "fallback_" alone names the empty language
          st.fallbacks[key.substr(9)] = s;
        else if (key.size() > 9 && key.compare(key.size() - 9, 9, "_fallback") == 0)
          st.fallbacks[key.substr(0, key.size() - 9)] = s;
        break;
      case Section::kGlyph: {
        // back() is valid because the section is entered only together with a new record; the same
        // holds for the three patch lists below.
        Glyph &g = st.glyphs.back();
        if ((key == "char" || key == "utf8") && parse_string(value, s))
          g.text = s;
        else if ((key == "hex" || key == "bytes_hex") && parse_hex(value, s))
          g.bytes = s;
        break;
      }
      case Section::kRom:
        apply_patch_key(st.rom_patches.back(), key, value);
        break;
      case Section::kRam:
        apply_patch_key(st.ram_patches.back(), key, value);
        break;
      case Section::kVram:
        apply_patch_key(st.vram_patches.back(), key, value);
        break;
      case Section::kIgnored:
        break;
    }
  }
  // Incomplete glyphs are dropped only after the loop, so that back() stays right while keys are
  // read. One without bytes would make its character vanish from encoded text. The order is kept,
  // since the first match wins in encode_text.
  std::vector<Glyph> kept;
  for (Glyph &g : st.glyphs)
    if (!g.text.empty() && !g.bytes.empty()) kept.push_back(std::move(g));
  st.glyphs = std::move(kept);
  return true;
}

bool parse_table(const std::string &path, State &st, std::string &error) {
  // A folder, a pipe or a device is no table: it would read as an empty one,
  // or not end at all.
  FILE *f = rtl_open_regular(path.c_str());
  if (!f) {
    error = "cannot open translation table: " + path;
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);  // a read error ends the file where it stopped
  return parse_table_text(text, st, error);
}

// With pt falling back to es and es to en, "pt" gives pt, es, en. The default language is not
// added at the end: a language without a fallback entry has a chain of itself alone.
std::vector<std::string> language_chain(const State &st, const std::string &language) {
  std::vector<std::string> chain;
  std::string name = language.empty() ? st.default_language : language;
  // The chain ends at "off", at a name without a fallback, at a repeated name or after eight
  // names, so a loop such as a to b to a gives just a, b.
  while (!name.empty() && name != "off" && chain.size() < 8) {
    bool seen = false;
    for (const std::string &c : chain) seen |= c == name;
    if (seen) break;
    chain.push_back(name);
    auto next = st.fallbacks.find(name);
    if (next == st.fallbacks.end()) break;
    name = next->second;
  }
  return chain;
}

bool encode_text(const State &st, const std::string &text, std::string &out, std::string &error) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const u8 lead = u8(text[i]);
    size_t len = utf8_lead_length(lead) > 1 ? size_t(utf8_lead_length(lead)) : 1;
    // A sequence cut off by the end of the text is taken as a single byte, so substr and the step
    // of i stay in step.
    if (len > text.size() - i) len = 1;
    const std::string ch = text.substr(i, len);
    i += len;
    const Glyph *glyph = nullptr;
    // The comparison is with one character at a time, so a glyph whose text holds several
    // characters never matches.
    for (const Glyph &g : st.glyphs) {
      if (g.text == ch) {
        glyph = &g;
        break;
      }
    }
    if (glyph) {
      out += glyph->bytes;
    } else if (len == 1 && lead < 0x80) {
      // ASCII without a glyph passes as its own byte: "A" gives 0x41 unless the table maps it.
      // Anything else must have a glyph, or the whole text fails.
      out += ch;
    } else {
      error = "missing glyph mapping for '" + ch + "'";
      return false;
    }
  }
  return true;
}

}  // namespace Korvane::xlate

using namespace Korvane::xlate;

bool snes_text_xlate_init_c(const char *table_path, const char *language) {
  State &st = state();
  // The reset comes before the path is checked, so even a failed call drops the earlier table, its
  // counters and its language.
  st = State{};
  if (!table_path || !*table_path) {
    st.last_error = "missing translation table path";
    return false;
  }
  st.table_path = table_path;
  st.language = language && *language ? language : "off";
  // On failure enabled stays false, so the frame call does nothing, while the path and the error
  // text remain for the reports.
  if (!parse_table(st.table_path, st, st.last_error)) return false;
  st.enabled = true;
  st.vram_dirty = true;
  return true;
}

void snes_text_xlate_set_language_c(const char *language) {
  State &st = state();
  st.language = language && *language ? language : "off";
  // Work RAM needs no flag because its pass runs every frame. The flags simply wait if translation
  // is not enabled.
  st.rom_dirty = true;
  st.vram_dirty = true;
}

void snes_text_xlate_on_frame_c() {
  State &st = state();
  if (!st.enabled) return;
  const std::string lang = current_language(st);
  if (st.rom_dirty) rom_pass(st, lang);
  ram_pass(st, lang);
  if (st.vram_dirty) vram_pass(st, lang);
}

void snes_text_xlate_identity_c(char *buffer, int size) {
  const State &st = state();
  write_cut(buffer, size, st.enabled && !st.language.empty() ? st.language : "off");
}

const char *snes_text_xlate_last_error_c() {
  // The pointer refers to the state's own string, so it is good only until the error text changes
  // or the state is reset; callers that keep it must copy it.
  return state().last_error.c_str();
}

int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::string cmd = command ? command : "stats";
  std::string reply;
  if (cmd != "stats") {
    reply = "{\"ok\":false,\"error\":\"unsupported xlate command\"}";
  } else {
    const State &st = state();
    // The reply names the last link of the chain as effective_language: pt falling back to en
    // reports en. For "off" the chain is empty and the language itself is shown.
    const std::vector<std::string> chain = language_chain(st, st.language);
    auto count = [](size_t n) { return std::to_string(n); };
    reply = "{\"ok\":true,\"language\":\"" + json_escape(st.language) +
            "\",\"effective_language\":\"" +
            json_escape(!chain.empty() ? chain.back() : current_language(st)) + "\",\"table\":\"" +
            json_escape(st.table_path) + "\",\"rom_patches\":" + count(st.rom_patches.size()) +
            ",\"ram_patches\":" + count(st.ram_patches.size()) +
            ",\"vram_patches\":" + count(st.vram_patches.size()) +
            ",\"glyphs\":" + count(st.glyphs.size()) +
            ",\"language_fallbacks\":" + count(st.fallbacks.size()) +
            ",\"rom_applies\":" + std::to_string(st.rom_applies) +
            ",\"ram_applies\":" + std::to_string(st.ram_applies) +
            ",\"vram_applies\":" + std::to_string(st.vram_applies) + "}";
  }
  write_cut(buffer, size, reply);
  // The length is that of the uncut reply without its terminator; a result of size or more tells
  // the caller that the buffer holds only a part.
  return int(reply.size());
}

void snes_text_xlate_shutdown_c() {
  // The fresh state has enabled false, which stops both the frame call and the video-memory
  // notice.
  state() = State{};
}
