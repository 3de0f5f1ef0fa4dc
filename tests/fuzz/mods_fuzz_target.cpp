#include "tests/fuzz/mods_fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "mods/mod_catalog.h"
#include "mods/rom_patch.h"

using namespace Korvane;

namespace {

void require(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "mods fuzz: %s\n", what);
  abort();
}

std::vector<u8> bytes(const std::string &s) {
  return std::vector<u8>(s.begin(), s.end());
}

const char kSha[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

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
  volatile u8 sink = 0;
  for (size_t i = 0; i < out_size; i++) sink ^= out[i];
  free(out);
  return 1;
}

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
  auto le32 = [&](u32 v) {
    for (int i = 0; i < 4; i++) p.push_back(u8(v >> (8 * i)));
  };
  le32(crc32_compute(src.data(), 63));
  le32(crc32_compute(tgt.data(), tgt.size()));
  le32(crc32_compute(p.data(), p.size()));
  std::vector<u8> seed = {63, 0};
  seed.insert(seed.end(), p.begin(), p.end());
  return seed;
}

}  // namespace

const char *twk_mods_fuzz_name(int kind) {
  static const char *const kNames[] = {"manifest", "selections", "rom_patch"};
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
  }
  return 0;
}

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
      std::vector<u8> ips = {0, 1, 'P', 'A', 'T', 'C', 'H', 0,    0,   4,   0,   2, 'h', 'i',
                             0, 1, 0,   0,   0,   0,   8,   0x55, 'E', 'O', 'F', 0, 1,   0x20};
      return {ips, bps_seed()};
    }
  }
  return {};
}

bool twk_mods_fuzz_write_seeds(int kind, const std::string &dir) {
  int n = 0;
  for (const std::vector<u8> &seed : twk_mods_fuzz_seeds(kind)) {
    std::string path = dir + "/seed-" + std::to_string(n++);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) return false;
  }
  return true;
}
