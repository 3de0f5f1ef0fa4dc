// Shared pieces of the launcher tests: a scratch directory, a synthetic game
// image with its digests, and a SNES descriptor that expects it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "tests/launcher/sidecars_in_scratch.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

// 1 MiB of a byte pattern that depends on the seed.
inline std::vector<u8> synthetic_rom(u8 seed, size_t size = 1 << 20) {
  std::vector<u8> rom(size);
  u32 x = 0x12345678u ^ seed;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    rom[i] = u8(x >> 16);
  }
  return rom;
}

inline void write_bytes(const std::string &path, const std::vector<u8> &bytes) {
  write_text(path, std::string(bytes.begin(), bytes.end()));
}

inline std::vector<u8> with_copier_header(const std::vector<u8> &rom) {
  std::vector<u8> out(512, 0);
  out.insert(out.end(), rom.begin(), rom.end());
  return out;
}

inline std::string hex_of(const u8 *p, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += k[p[i] >> 4];
    s += k[p[i] & 15];
  }
  return s;
}

inline std::string sha256_hex(const std::vector<u8> &data) {
  u8 d[32];
  sha256_compute(data.data(), data.size(), d);
  return hex_of(d, 32);
}

inline std::string sha1_hex(const std::vector<u8> &data) {
  u8 d[20];
  snes_sha1_compute(data.data(), data.size(), d);
  return hex_of(d, 20);
}

// The environment words that make a test host expect this image's digests.
inline std::string rom_digest_env(const std::vector<u8> &image) {
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", crc32_compute(image.data(), image.size()));
  return "TWKTEST_ROM_SHA256=" + sha256_hex(image) + " TWKTEST_ROM_CRC32=" + crc;
}

// A descriptor of the SNES platform; texts and tables live as long as the
// fixture.
struct SnesDescriptor {
  VezodoLauncherCDescriptor d = {};
  u8 sha256[1][32] = {};
  std::vector<VezodoLauncherCRomDump> dumps;

  SnesDescriptor() {
    d.title = "Test Game";
    d.platform_name = "SUPER NINTENDO";
    d.media_noun = "ROM";
  }
  void expect_sha256(const std::vector<u8> &image) {
    sha256_compute(image.data(), image.size(), sha256[0]);
    d.expected_sha256 = sha256;
    d.expected_sha256_count = 1;
  }
  void set_dumps() {
    d.known_dumps = dumps.empty() ? nullptr : dumps.data();
    d.known_dump_count = int(dumps.size());
  }
};

// The PSX platform's descriptor (two players, disc media).
struct PsxDescriptor : SnesDescriptor {
  PsxDescriptor() {
    d.platform_name = "PLAYSTATION";
    d.media_noun = "Disc";
    d.max_players = 2;
  }
};

// A model owned on the heap (the record is large).
struct ModelBox {
  LauncherModel *m = new LauncherModel();
  ~ModelBox() {
    launcher_model_finish_jobs(m);
    delete m;
  }
  LauncherModel *operator->() { return m; }
  operator LauncherModel *() { return m; }
};

// Tests that write sidecar files start and end without any there.
inline void remove_exe_dir_sidecars() {
  const std::string dir = lm_sidecar_dir();
  if (dir.empty()) return;
  for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"}) remove((dir + name).c_str());
}

struct SidecarCleanup {
  SidecarCleanup() { remove_exe_dir_sidecars(); }
  ~SidecarCleanup() { remove_exe_dir_sidecars(); }
};
