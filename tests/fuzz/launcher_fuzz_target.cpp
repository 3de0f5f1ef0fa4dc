/*
 * Feeds arbitrary bytes to the launcher's binding and settings readers and to its patch appliers.
 * The binding readers take a path, so their input goes through a scratch file that each run
 * overwrites, with the first byte choosing the reader. Patch input stays in memory, split into
 * source and patch by a length prefix. The seed writer builds inputs in these same two layouts, so
 * a change to either layout must be made there too.
 */
#include "tests/fuzz/launcher_fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/bytes.h"
#include "base/crc32.h"
#include "launcher/console_binds.h"
#include "launcher/ips_patch.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings_store.h"
#include "launcher/pad_binds.h"
#include "tests/support/scratch_dir.h"

namespace {

// One scratch file for the readers, on a memory file system when there is one.
const std::string &scratch_file() {
  // Both statics are built on the first call and reused, so the directory lasts until the process
  // exits instead of being made anew for each input.
  static const ScratchDir dir("launcher_fuzz", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  static const std::string path = dir.file("file.ini");
  return path;
}

void write_file(const std::string &path, const u8 *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  // An empty body still leaves an empty file, because opening with "wb" has already truncated the
  // previous input.
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

void put(const std::string &dir, const std::string &name, const std::string &bytes) {
  FILE *f = fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

// Returns the index of the reader that ran, or -1 for empty input, which has no selector byte.
int twk_binds_fuzz_one(const u8 *data, size_t size) {
  if (size == 0) return -1;
  int reader = data[0] % kTwkBindsFuzzReaders;
  const std::string &path = scratch_file();
  write_file(path, data + 1, size - 1);
  prv_console_binds_reset_for_test();
  switch (reader) {
    case 0:
      pravik_keybinds_reset_for_test();
      pravik_keybinds_init(path.c_str());
      break;
    case 1:
      prv_psx_binds_init(path.c_str());
      break;
    case 2:
      prv_n64_binds_init(path.c_str());
      break;
    case 3:
      prv_nes_binds_init(path.c_str());
      break;
    case 4:
      prv_genesis_binds_init(path.c_str());
      // The setter gets the path just loaded, so it works against the fuzzed file as well.
      prv_genesis_binds_set_key(path.c_str(), 1, 4, 20);
      break;
    case 5:
      prv_gb_binds_init(path.c_str());
      prv_gb_binds_set(path.c_str(), 2, 30);
      break;
    case 6:
      prv_pad_binds_reset_pool_for_test();
      prv_psx_pad_binds_init(path.c_str());
      break;
    case 7:
      prv_pad_binds_reset_pool_for_test();
      prv_n64_pad_binds_init(path.c_str());
      prv_n64_pad_binds_remember(path.c_str(), "0300abcd", "Pad", 20);
      break;
    case 8: {
      VezodoLauncherCDescriptor d = {};
      d.platform_name = "SUPER NINTENDO";
      d.config_path = path.c_str();
      d.offers_shader = d.offers_vsync = d.offers_rewind = d.offers_msu1 = 1;
      VezodoLauncherCSettings s = {};
      launcher_settings_load(&s, &d);
      break;
    }
    case 9:
      launcher_ini_kv_write(path.c_str(), "GamepadMap", "Controls", "A, B");
      break;
    case 10:
      prv_pad_binds_reset_pool_for_test();
      prv_snes_pad_binds_init(path.c_str());
      break;
  }
  return reader;
}

int twk_patch_fuzz_one(const u8 *data, size_t size) {
  if (size < 2) return 0;
  // The prefix is big-endian: bytes 0x12 0x34 give 4660, which wraps to 564.
  size_t src_len = (size_t(data[0]) << 8 | data[1]) % 4096;
  // Keeps the subtraction below from wrapping. With size 10 and a requested 16, the source takes
  // all 8 remaining bytes and the patch is empty.
  if (src_len > size - 2) src_len = size - 2;
  const u8 *src = data + 2;
  const u8 *patch = src + src_len;
  size_t patch_len = size - 2 - src_len;
  ips_detect_format(patch, patch_len);
  u8 *out = nullptr;
  size_t out_len = 0;
  int ok;
  // The length test comes first so memcmp never reads past a short patch; anything without this
  // magic goes to the IPS code.
  if (patch_len >= 4 && !memcmp(patch, "BPS1", 4))
    ok = bps_apply_bounded(src, src_len, patch, patch_len, &out, &out_len, 1 << 20);
  else
    ok = ips_apply_bounded(src, src_len, patch, patch_len, &out, &out_len, 1 << 20);
  if (ok && out_len) {
    // Reading the last byte through a volatile makes a memory checker notice an out_len larger
    // than the buffer.
    volatile u8 sink = out[out_len - 1];
    (void)sink;
  }
  free(out);
  return ok;
}

bool twk_launcher_fuzz_write_seeds(const std::string &dir) {
  // Order matters: entry i is the text for case i of the switch in twk_binds_fuzz_one.
  const char *binds[kTwkBindsFuzzReaders] = {
      "[player1]\na = X\nstart = rshift\n[player2]\nb = None\n[player3]\na = K\n",
      "[player1]\ncross = X, Mouse2\ntriangle = A\n[player2]\nl1 = Q\n",
      "kb.A.0=key:27\nkb.A.1=key:6\npad.Z.0=axis+:4\npad.C_UP.1=joyaxis-:3\n",
      "[player1]\na = Z\n[zapper]\nmouse = yes\n[camera]\nlook_up = Keypad 8\n",
      "[input.p1]\nkey.A = 29\npad.A = button:1\npad.Up = axis:1:-\n[video]\nscale = 3\n",
      "keyboard.a.0=key:82\nkeyboard.up.1=none\nvolume=80\n",
      "[mapping]\nup = dpup\nls_up = lefty-\n[mapping.03ab]\ndeadzone = 30\n[gamepads]\n03ab = "
      "Pad\n",
      "[mapping]\na = a\n[mapping.0300]\nname_custom = 1\nname = Pad\n",
      "[Graphics]\nVSync = adaptive ; c\nShader = a;b\n[Rewind]\nInterval = 30\n",
      "[GamepadMap]\n# Controls = old\nControlsP2 = X\n\n[KeyMap]\nReset = R\r\n",
      "[mapping]\nUP = DPDOWN\nleft = leftx-, dpleft\n",
  };
  for (int i = 0; i < kTwkBindsFuzzReaders; i++)
    put(dir, "binds-" + std::to_string(i), std::string(1, char(i)) + binds[i]);
  // Patches on a 16-byte source: an IPS with a record and a run, and a BPS.
  std::string src = "0123456789abcdef";
  // The explicit lengths keep the embedded zero bytes. The record puts XY at offset 2 and the run
  // puts three Z at offset 5, giving 01XY4ZZZ89abcdef.
  std::string ips = std::string("PATCH") + std::string("\0\0\x02\0\x02XY", 7) +
                    std::string("\0\0\x05\0\0\0\x03Z", 8) + "EOF";
  put(dir, "patch-ips", std::string("\0\x10", 2) + src + ips);
  // The high bit ends each number: 0x90 is 16 for both sizes, 0x80 is no metadata, and the last
  // byte copies 16 source bytes.
  std::vector<u8> bps = {'B', 'P', 'S', '1', 0x90, 0x90, 0x80, 0x80 | ((16 - 1) << 2)};
  u32 crc = crc32_compute(src.data(), src.size());
  // Source and target are identical here, so one checksum serves for both.
  append_le32(&bps, crc);
  append_le32(&bps, crc);
  // Must come last, since it covers all preceding bytes, including the two checksums.
  append_le32(&bps, crc32_compute(bps.data(), bps.size()));
  put(dir, "patch-bps", std::string("\0\x10", 2) + src + std::string(bps.begin(), bps.end()));
  // Uses a four-byte offset and the EEOF end mark; it replaces the byte at offset 1 with Q.
  put(dir, "patch-ips32",
      std::string("\0\x10", 2) + src + std::string("IPS32\0\0\0\x01\0\x01QEEOF", 16));
  return true;
}
