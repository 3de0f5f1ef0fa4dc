/*
 * Gives each of the mods runtime's readers a harness that takes raw bytes, runs the reader and
 * aborts through require() when a promised result does not hold. A kind number selects the harness
 * and, separately, the seeds that fit its input layout, so a change to a layout has to be made in
 * both places. The seeds are built in code: small ZIP, BPS and raw DEFLATE encoders sit beside the
 * text seeds. Refusing an input is a normal outcome and gives 0; a broken promise ends the
 * process. The translation harness also works through the globals g_snes and g_ppu, which it sets
 * before its passes and clears afterwards.
 */
#include "tests/fuzz/mods_fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <zlib.h>

#include "base/bytes.h"
#include "base/crc32.h"
#include "core/cart.h"
#include "core/snes.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/rom_patch.h"
#include "mods/snes_text_xlate.h"
#include "mods/snes_text_xlate_table.h"
#include "ppu/ppu.h"

using namespace Korvane;

namespace {

// Ends the process instead of returning an error, so a fuzzer records the input as a crash and a
// replaying test cannot pass over it. Unlike assert(), it still checks when NDEBUG is defined.
void require(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "mods fuzz: %s\n", what);
  abort();
}

std::vector<u8> bytes(const std::string &s) {
  return std::vector<u8>(s.begin(), s.end());
}

const char kSha[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// A refusal counts as correct as long as it comes with a message. For an accepted package the
// checks repeat what later code relies on, down to each option's default passing the option's own
// validation.
int fuzz_manifest(const u8 *data, size_t size) {
  Package pkg;
  std::string error;
  if (!read_manifest_text(std::string((const char *)data, size), "fuzz", pkg, &error)) {
    require(!error.empty(), "a refused manifest without a message");
    return 0;
  }
  require(pkg.format_version == 1 && valid_id(pkg.id) && !pkg.version.empty() &&
              !pkg.name.empty() && !pkg.targets.empty() && !pkg.features.empty(),
          "accepted manifest without its package fields");
  for (const Feature &f : pkg.features) require(valid_id(f.id), "invalid feature id");
  for (const Option &o : pkg.options)
    require(validate_option_value(o, o.default_value, nullptr), "option default refused");
  for (const VariantDecl &v : pkg.variants)
    require(valid_id(v.save_namespace) && v.boot_pokes.size() <= 8, "unusable variant");
  return 1;
}

// The input itself is not compared with the output, since the reader may drop or reorder parts of
// it. The first written text is the baseline, and reading and writing that once more must not
// change it. The result is 1 for any input that gets through, whatever the reader made of it.
int fuzz_selections(const u8 *data, size_t size) {
  Runtime rt;
  read_state_text(rt, std::string((const char *)data, size));
  // What the writer makes of it reads back to the same text.
  const std::string once = selections_text(rt);
  Runtime again;
  read_state_text(again, once);
  require(selections_text(again) == once, "selections do not survive a round trip");
  return 1;
}

// Byte 0-1: source length (little-endian); the source is a fixed pattern;
// the rest is the patch.
int fuzz_rom_patch(const u8 *data, size_t size) {
  if (size < 2) return 0;
  std::vector<u8> source(size_t(data[0] | data[1] << 8));
  // bps_seed() builds its source with this same formula, and its patch carries a checksum of those
  // bytes, so the two must change together. The i >> 8 term makes the 256-byte blocks differ: i *
  // 7 alone repeats after 256 bytes, while here byte 0 is 0 and byte 256 is 1.
  for (size_t i = 0; i < source.size(); i++) source[i] = u8(i * 7 + (i >> 8));
  const size_t limit = 1 << 20;
  u8 *out = nullptr;
  size_t out_size = 0;
  int status = snes_rom_patch_apply(source.data(), source.size(), data + 2, size - 2, limit, &out,
                                    &out_size);
  if (status != SNES_ROM_PATCH_OK) {
    require(!out && out_size == 0, "a failed patch left a result");
    return 0;
  }
  require(out && out_size <= limit, "a result beyond the limit");
  // Folding the bytes together reads the whole result, so a sanitizer notices a buffer shorter
  // than out_size. The volatile sink keeps the compiler from dropping the loop.
  u8 sum = 0;
  for (size_t i = 0; i < out_size; i++) sum ^= out[i];
  volatile u8 sink = sum;
  (void)sink;
  free(out);
  return 1;
}

// The directory must obey the name rules (a name given twice is allowed: the
// later entry's file is the one extraction keeps); every file entry's payload
// is checked as extraction would check it (nothing is written). A name that
// is not UTF-8 cannot be made a path: that error is the install entries' to
// report.
int fuzz_archive(const u8 *data, size_t size) {
  std::vector<u8> archive(data, data + size);
  std::vector<ArchiveEntry> entries;
  std::string error;
  try {
    if (!read_archive_entries(archive, entries, error)) {
      require(!error.empty(), "a refused archive without a message");
      return 0;
    }
  } catch (const std::filesystem::filesystem_error &) {
    return 0;
  }
  bool manifest = false;
  for (const ArchiveEntry &e : entries) {
    // A directory entry's name ends in a slash, which is cut off before the name rules are
    // applied.
    std::string checked = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    require(safe_archive_name(checked), "an unsafe name passed");
    manifest |= e.name == "manifest.toml" && !e.directory;
    // The declared size comes from the input, so the cap keeps a few bytes from asking for a huge
    // output buffer.
    if (e.directory || e.uncompressed_size > (1u << 20)) continue;
    const size_t at = e.local_header_offset;
    // The comparison with size comes first because size - at would wrap around for an offset past
    // the end. 30 is the length of a local header's fixed part.
    if (at > size || size - at < 30) continue;
    // The payload follows the local header's own name and extra field, whose lengths sit at
    // offsets 26 and 28. For the first entry of zip_seed() that is 0 + 30 + 13 + 0 = 43.
    const u64 start =
        u64(at) + 30 + (data[at + 26] | data[at + 27] << 8) + (data[at + 28] | data[at + 29] << 8);
    if (start > size || size - start < e.compressed_size) continue;
    std::vector<u8> out;
    if (e.method == 8 && inflate_deflate(data + start, e.compressed_size, e.uncompressed_size, out))
      require(out.size() == e.uncompressed_size, "an entry inflated to another size");
  }
  require(manifest, "an archive without a root manifest passed");
  return 1;
}

// Bytes 0-1: the expected length; the rest is the stream. Where zlib decodes
// the stream to exactly that length, the decoder gives the same bytes.
int fuzz_inflate(const u8 *data, size_t size) {
  if (size < 2) return 0;
  const size_t expected = size_t(data[0] | data[1] << 8);
  std::vector<u8> out;
  const bool ok = inflate_deflate(data + 2, size - 2, expected, out);
  if (ok) require(out.size() == expected, "a stream inflated to another size");
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return ok;
  // The spare byte exposes a stream that is too long. With 53 expected, one that yields 54 bytes
  // ends with total_out at 54, and a longer one runs out of room before Z_STREAM_END. It also
  // keeps the buffer from being empty when 0 is expected.
  std::vector<u8> reference(expected + 1);
  z.next_in = const_cast<Bytef *>(data + 2);
  z.avail_in = uInt(size - 2);
  z.next_out = reference.data();
  z.avail_out = uInt(reference.size());
  const int r = inflate(&z, Z_FINISH);
  if (r == Z_STREAM_END && z.total_out == expected) {
    // This has to come before the comparison of bytes: once ok holds, out has exactly the expected
    // length and std::equal stays inside reference.
    require(ok, "zlib decodes a stream the decoder refuses");
    require(std::equal(out.begin(), out.end(), reference.begin()), "zlib decodes other bytes");
  }
  inflateEnd(&z);
  return ok ? 1 : 0;
}

// The table goes into the translation state, and the passes run over a
// machine of plain buffers in the table's languages.
int fuzz_xlate_table(const u8 *data, size_t size) {
  using namespace Korvane::xlate;
  // The buffers and the machine are static and serve one input after another; the translation
  // state, by contrast, is reset for each input below.
  static std::vector<u8> rom(0x8000), wram(0x20000);
  static Cart cart;
  static Snes snes;
  static Ppu *ppu = new Ppu();
  cart.rom = rom.data();
  cart.rom_size = u32(rom.size());
  snes.cart = &cart;
  snes.wram = wram.data();
  g_snes = &snes;
  g_ppu = ppu;
  State &st = Korvane::xlate::state();
  st = State{};
  std::string error;
  const bool ok = parse_table_text(std::string((const char *)data, size), st, error);
  if (!ok) {
    require(!error.empty(), "a refused table without a message");
  } else {
    for (const Glyph &g : st.glyphs)
      require(!g.text.empty() && !g.bytes.empty(), "an incomplete glyph stayed");
    st.enabled = true;
    // The names are copied out of the state before any pass runs, so the loop does not depend on
    // what the passes do to it.
    std::vector<std::string> languages = {st.default_language, "off"};
    for (const auto &f : st.fallbacks) languages.push_back(f.first);
    for (const std::string &l : languages) {
      snes_text_xlate_set_language_c(l.c_str());
      snes_text_xlate_on_frame_c();
      // Reports a VRAM write between two frame passes, so the second pass runs with a write having
      // been seen since the first.
      snes_text_xlate_on_vram_write_c(0);
      snes_text_xlate_on_frame_c();
    }
    char buf[256];
    snes_text_xlate_debug_json_c(nullptr, buf, sizeof buf);
  }
  // Runs for refused tables as well, and while both globals still point at the machine.
  snes_text_xlate_shutdown_c();
  g_snes = nullptr;
  g_ppu = nullptr;
  return ok ? 1 : 0;
}

// Window bits of -15 give a bare stream without the zlib header and trailer, the form
// fuzz_inflate() and ZIP entries use. deflateBound() leaves enough room for the single Z_FINISH
// call to complete.
std::vector<u8> raw_deflate(const std::string &text, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<u8> out(deflateBound(&z, uLong(text.size())) + 16);
  z.next_in = (Bytef *)text.data();
  z.avail_in = uInt(text.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A ZIP with "manifest.toml" stored and "data/x.txt" deflated.
std::vector<u8> zip_seed() {
  struct E {
    std::string name, text;
    u16 method;
  } entries[] = {{"manifest.toml", "format_version = 1\n", 0},
                 {"data/x.txt", "deflated deflated deflated text", 8}};
  std::vector<u8> out, central;
  for (const E &e : entries) {
    std::vector<u8> payload =
        e.method ? raw_deflate(e.text, 9) : std::vector<u8>(e.text.begin(), e.text.end());
    const u32 crc = crc32_compute(e.text.data(), e.text.size());
    // Taken before the local header is appended, because the directory record must point at the
    // header's first byte. The first entry takes 30 + 13 + 19 bytes, so the second one's offset is
    // 62.
    const u32 offset = u32(out.size());
    append_le32(&out, 0x04034B50);
    for (u16 v : {u16(20), u16(0), e.method, u16(0), u16(0)}) append_le16(&out, v);
    append_le32(&out, crc);
    append_le32(&out, u32(payload.size()));
    append_le32(&out, u32(e.text.size()));
    append_le16(&out, u16(e.name.size()));
    append_le16(&out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    append_le32(&central, 0x02014B50);
    for (u16 v : {u16(20), u16(20), u16(0), e.method, u16(0), u16(0)}) append_le16(&central, v);
    append_le32(&central, crc);
    append_le32(&central, u32(payload.size()));
    append_le32(&central, u32(e.text.size()));
    append_le16(&central, u16(e.name.size()));
    for (int i = 0; i < 4; i++) append_le16(&central, 0);
    append_le32(&central, 0);
    append_le32(&central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const u32 at = u32(out.size());
  out.insert(out.end(), central.begin(), central.end());
  append_le32(&out, 0x06054B50);
  append_le16(&out, 0);
  append_le16(&out, 0);
  // The entry count, for this disk and in total; it must follow the length of entries.
  append_le16(&out, 2);
  append_le16(&out, 2);
  append_le32(&out, u32(central.size()));
  append_le32(&out, at);
  append_le16(&out, 0);
  return out;
}

// The parts refer to each other by id: plugin, options, ROM and variant name feature "f", and the
// variant's source_rom names the external ROM. The defaults fit their own rules, "a" being a
// listed choice and 4 a step of 2 between 0 and 8. The replay test needs this text to be accepted.
std::string manifest_seed() {
  return std::string(
             "format_version = 1\nid = \"seed.pkg\"\nversion = \"1.0\"\nname = \"Seed\"\n") +
         "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + kSha + "\"\n" +
         "[[feature]]\nid = \"f\"\nname = \"F\" # comment\ndefault_enabled = true\n"
         "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"
         "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\n"
         "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
         "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
         "max = 8\nstep = 2\ndefault = 4\n"
         "[[external_rom]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"R\"\nsize = 4\n"
         "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"main\"\nsource_rom = \"rom\"\n"
         "boot_pokes = \"0x7E0000=1,2=3\"\nselector_wram = \"0x10=0x20\"\n";
}

std::vector<u8> bps_seed() {
  std::vector<u8> src(64);
  for (size_t i = 0; i < src.size(); i++) src[i] = u8(i * 7 + (i >> 8));
  // BPS numbers mark their last byte with the high bit, so values below 128 take one byte. These
  // are source size 63, target size 63 and no metadata.
  std::vector<u8> p = {'B', 'P', 'S', '1', 0x80 | 63, 0x80 | 63, 0x80};
  // source read 16, target read 4 "ABCD", source copy 16 from 32, target copy 27 from 0.
  const u8 actions[] = {0x80 | (15 << 2 | 0),
                        0x80 | (3 << 2 | 1),
                        'A',
                        'B',
                        'C',
                        'D',
                        0x80 | (15 << 2 | 2),
                        0x80 | 64,
                        0x80 | (26 << 2 | 3),
                        0x80 | 0};
  p.insert(p.end(), actions, actions + sizeof actions);
  std::vector<u8> tgt(64);
  memcpy(tgt.data(), src.data(), 16);
  memcpy(tgt.data() + 16, "ABCD", 4);
  memcpy(tgt.data() + 20, src.data() + 32, 16);
  for (int i = 0; i < 27; i++) tgt[36 + i] = tgt[i];
  tgt.pop_back();  // 63 bytes
  append_le32(&p, crc32_compute(src.data(), 63));
  append_le32(&p, crc32_compute(tgt.data(), tgt.size()));
  // The patch checksum comes last because it covers everything before it, including the two
  // checksums just appended.
  append_le32(&p, crc32_compute(p.data(), p.size()));
  std::vector<u8> seed = {63, 0};
  seed.insert(seed.end(), p.begin(), p.end());
  return seed;
}

}  // namespace

const char *twk_mods_fuzz_name(int kind) {
  // The order must match ModsFuzzKind, whose values index this table.
  static const char *const kNames[] = {"manifest", "selections", "rom_patch",
                                       "archive",  "inflate",    "xlate_table"};
  return kind >= 0 && kind < MODS_FUZZ_KINDS ? kNames[kind] : "unknown";
}

int twk_mods_fuzz_one(int kind, const u8 *data, size_t size) {
  switch (kind) {
    case MODS_FUZZ_MANIFEST:
      return fuzz_manifest(data, size);
    case MODS_FUZZ_SELECTIONS:
      return fuzz_selections(data, size);
    case MODS_FUZZ_ROM_PATCH:
      return fuzz_rom_patch(data, size);
    case MODS_FUZZ_ARCHIVE:
      return fuzz_archive(data, size);
    case MODS_FUZZ_INFLATE:
      return fuzz_inflate(data, size);
    case MODS_FUZZ_XLATE_TABLE:
      return fuzz_xlate_table(data, size);
  }
  return 0;
}

// The first seed of each kind must be one its harness accepts, because the replay test expects 1
// for it. Later seeds may be refused, like the manifest that lacks an id and a name.
std::vector<std::vector<u8>> twk_mods_fuzz_seeds(int kind) {
  switch (kind) {
    case MODS_FUZZ_MANIFEST:
      return {bytes(manifest_seed()), bytes("format_version = 1\n# only a comment\n")};
    case MODS_FUZZ_SELECTIONS:
      return {
          bytes("format_version = 1\n\n[[shared_resource]]\nid = \"k\"\npath = \"C:\\\\x\"\n"
                "\n[[package]]\nid = \"p\"\nversion = \"1\"\n"
                "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
                "\n[feature.values]\no = \"a \\\"b\\\" # c\"\n"
                "\n[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\nid = \"r\"\n"
                "path = \"/x\"\n")};
    case MODS_FUZZ_ROM_PATCH: {
      // The prefix 0, 1 asks for a 256-byte source. One record puts "hi" at offset 4; the next has
      // size 0 and so is a run, 8 bytes of 0x55 at offset 256, just past the source's end. The
      // number after "EOF" is a length of 0x120 = 288.
      std::vector<u8> ips = {0, 1, 'P', 'A', 'T', 'C', 'H', 0,    0,   4,   0,   2, 'h', 'i',
                             0, 1, 0,   0,   0,   0,   8,   0x55, 'E', 'O', 'F', 0, 1,   0x20};
      return {ips, bps_seed()};
    }
    case MODS_FUZZ_ARCHIVE:
      return {zip_seed()};
    case MODS_FUZZ_INFLATE: {
      const std::string text = "a repeated text, a repeated text, and some more of it";
      std::vector<std::vector<u8>> seeds;
      for (int level : {0, 1, 9}) {
        std::vector<u8> seed = {u8(text.size()), 0};
        std::vector<u8> stream = raw_deflate(text, level);
        seed.insert(seed.end(), stream.begin(), stream.end());
        seeds.push_back(seed);
      }
      return seeds;
    }
    case MODS_FUZZ_XLATE_TABLE:
      // The two glyphs use both spellings of the keys, char with hex and utf8 with bytes_hex. The
      // French ROM text encodes to 80 90 91, as long as its three source bytes, and "AA" to 80 80
      // for the two RAM bytes.
      return {
          bytes("default_lang = \"fr\"\nfallback_fr = \"en\"\n"
                "[[glyph]]\nchar = \"A\"\nhex = \"80\"\n"
                "[[glyph]]\nutf8 = \"\xC3\xA9\"\nbytes_hex = \"90 91\"\n"
                "[[rom_patch]]\naddress = 0x10\nsrc_hex = \"00 00 00\"\nfr = \"A\xC3\xA9\"\n"
                "en_hex = \"01 02 03\"\n"
                "[[ram_patch]]\naddress = 0x7E0020\nsrc_hex = \"00 00\"\nen = \"AA\"\n"
                "[[vram_patch]]\naddress = 0x40\nsrc_hex = \"00\"\nfr_hex = \"05\"\n"
                "guard_address = 0x80\nguard_hex = \"00\"\n")};
  }
  return {};
}

// The folder must already exist, and files of the same name are overwritten. A failure stops the
// loop and leaves the earlier seeds in place; an unknown kind has no seeds and returns true.
bool twk_mods_fuzz_write_seeds(int kind, const std::string &dir) {
  int n = 0;
  for (const std::vector<u8> &seed : twk_mods_fuzz_seeds(kind)) {
    std::string path = dir + "/seed-" + std::to_string(n++);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    // fclose() stands first so the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    ok = fclose(f) == 0 && ok;
    if (!ok) return false;
  }
  return true;
}
