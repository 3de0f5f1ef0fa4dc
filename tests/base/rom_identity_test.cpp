/*
 * Tests how a ROM image is recognised: by its digests against an expected dump and a catalog, by
 * its internal header, and by the first bytes of an archive. Most cases build a synthetic image
 * with a valid header, work out its digests here, and compare the verdict, the identity record and
 * the exact message text. The same checks run on bytes in memory and on files, and the two must
 * agree. Tests that write files first enter a scratch working directory, so their relative names
 * resolve there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/rom_identity.h"
#include "base/sha256.h"
#include "tests/support/scratch_dir.h"

namespace {

// A LoROM image with a valid header at $7FC0 and a correct checksum.
std::vector<u8> make_rom(size_t size, const char *title = "TUMBLE TEST", u8 dest = 1) {
  // The size must be at least 0x8000 for the header to fit, and the title at most 21 characters,
  // since the fields after it are written over anything longer.
  std::vector<u8> rom(size);
  // The i >> 9 term makes neighbouring 512-byte pages differ; i * 7 alone would repeat every 256
  // bytes.
  for (size_t i = 0; i < size; i++) rom[i] = u8(i * 7 + (i >> 9));
  u8 *h = rom.data() + 0x7FC0;
  // The title field is 21 bytes, padded with spaces.
  memset(h, ' ', 21);
  memcpy(h, title, strlen(title));
  h[0x15] = 0x20;
  h[0x19] = dest;
  // Read back in the messages as the 2 of "v1.2".
  h[0x1B] = 2;
  // The reset vector, low byte first: $8000, the start of the ROM area in a LoROM bank.
  h[0x3C] = 0x00;
  h[0x3D] = 0x80;
  // The complement and checksum fields are filled before summing with FFFF and 0000, whose bytes
  // add up to 510. The final pair also adds up to 510, because each byte and its complement make
  // 255, so storing the result does not change the sum it records.
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  h[0x1E] = 0;
  h[0x1F] = 0;
  // The largest power of two not above the size: for 1.5 MiB this is 1 MiB, leaving a tail of 512
  // KiB.
  size_t p2 = 1;
  while (p2 * 2 <= size) p2 *= 2;
  u32 sum = 0;
  for (size_t i = 0; i < p2; i++) sum += rom[i];
  // The tail is repeated until it has supplied p2 bytes, so a 512 KiB tail after 1 MiB counts
  // twice. Testing size > p2 first also keeps the remainder from dividing by zero. The u32 may
  // wrap on large images without harm, as only the low 16 bits are kept.
  for (size_t j = 0; size > p2 && j < p2; j++) sum += rom[p2 + j % (size - p2)];
  u16 c = u16(sum);
  h[0x1E] = u8(c);
  h[0x1F] = u8(c >> 8);
  h[0x1C] = u8(~c);
  h[0x1D] = u8(~c >> 8);
  return rom;
}

std::string sha_of(const std::vector<u8> &data, size_t skip = 0) {
  u8 d[32];
  sha256_compute(data.data() + skip, data.size() - skip, d);
  // 64 digits and the terminating NUL.
  char hex[65];
  hex_lower(d, 32, hex);
  return hex;
}

TEST(RomIdentity, ExpectedDumpAndHeaderedCopy) {
  std::vector<u8> rom = make_rom(1 << 20);
  std::string sha = sha_of(rom);
  SnesRomIdentity id;
  char msg[512];
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), nullptr, 0, sha.c_str(), "T", "H",
                                          &id, msg, sizeof msg),
            SNES_ROM_EXPECTED);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(std::string(id.sha256), sha);
  char crc[9];
  snprintf(crc, sizeof crc, "%08X", crc32_compute(rom.data(), rom.size()));
  EXPECT_STREQ(id.crc32, crc);
  EXPECT_EQ(strlen(id.sha1), 40u);
  // 512 bytes in front stand for a copier header. The expected digest is still that of the bare
  // image, so the check has to leave those bytes out of the hash.
  std::vector<u8> headered(512, 0);
  headered.insert(headered.end(), rom.begin(), rom.end());
  EXPECT_EQ(headered.size(), 1049088u);
  // An expected digest in capitals must match too, though the identity record holds lower case.
  std::string upper = sha;
  for (char &ch : upper) ch = char(toupper(ch));
  EXPECT_EQ(snes_rom_identity_check_image(headered.data(), headered.size(), nullptr, 0,
                                          upper.c_str(), "T", nullptr, &id, msg, sizeof msg),
            SNES_ROM_EXPECTED);
}

TEST(RomIdentity, NoExpectationAcceptsWithoutReading) {
  SnesRomIdentity id;
  // Filled beforehand to show that an accepted ROM clears the message; the path does not exist, so
  // acceptance cannot have come from the file's content.
  char msg[64] = "junk";
  EXPECT_EQ(snes_rom_identity_check_file("/no/such/file", nullptr, 0, "", "T", nullptr, &id, msg,
                                         sizeof msg),
            SNES_ROM_EXPECTED);
  EXPECT_EQ(id.catalog_index, -1);
  EXPECT_STREQ(msg, "");
}

TEST(RomIdentity, UnknownDumpMessages) {
  std::vector<u8> rom = make_rom(1 << 20);
  const char *expected = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  // The row carries the expected digest, which is how the message can call the wanted dump
  // "Tumblewick (USA)"; the image itself matches no row.
  SnesRomRevision catalog[] = {{"Tumblewick (USA)", expected, nullptr, nullptr, nullptr}};
  char msg[1536];
  SnesRomIdentity id;
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 1, expected,
                                          "Tumblewick", "Use the right one.", &id, msg, sizeof msg),
            SNES_ROM_UNKNOWN);
  EXPECT_EQ(id.catalog_index, -1);
  EXPECT_EQ(std::string(msg),
            "Its header reads \"TUMBLE TEST\" v1.2 (North America). This file does not match any "
            "known dump (its SHA-256 is " +
                sha_of(rom) +
                "). It may be another revision or region, a hack, a translation or a bad dump. "
                "Tumblewick needs Tumblewick (USA) (SHA-256 " +
                expected + "). Use the right one.");
  // A null title selects the short form, which also leaves out the hint.
  snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 1, expected, nullptr, "hint", &id,
                                msg, sizeof msg);
  EXPECT_EQ(std::string(msg), std::string("Not a known dump (header \"TUMBLE TEST\" v1.2, North "
                                          "America). Select Tumblewick (USA) (SHA-256 ") +
                                  expected + ").");
  // A message that does not fit is cut to 19 characters and still terminated.
  char tiny[20];
  snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 1, expected, "T", nullptr, &id,
                                tiny, sizeof tiny);
  EXPECT_EQ(strlen(tiny), 19u);
}

TEST(RomIdentity, OtherRevisionAndCatalogRules) {
  std::vector<u8> rom = make_rom(1 << 20);
  std::string sha = sha_of(rom);
  char crc[9];
  // Lower case here, while the identity record prints the CRC in capitals: the comparison ignores
  // case.
  snprintf(crc, sizeof crc, "%08x", crc32_compute(rom.data(), rom.size()));
  const char *expected = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  SnesRomRevision catalog[] = {
      {"", nullptr, nullptr, nullptr, nullptr},         // carries nothing: skipped
      {"Beta", nullptr, nullptr, crc, "Betas crash."},  // CRC only
      {"Rev 1", sha.c_str(), nullptr, crc, nullptr},
      {"", expected, nullptr, nullptr, nullptr},
  };
  SnesRomIdentity id;
  char msg[1536];
  // Rows 1 and 2 both match the image and neither is the expected dump, so the first one, index 1,
  // is reported. Its note ends the long message. The row holding the expected digest has no name,
  // hence "the original ROM".
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 4, expected, "Game",
                                          nullptr, &id, msg, sizeof msg),
            SNES_ROM_OTHER_REVISION);
  EXPECT_EQ(id.catalog_index, 1);
  EXPECT_EQ(std::string(msg), std::string("This is Beta. Game needs the original ROM (SHA-256 ") +
                                  expected + "). Betas crash.");
  // The short form leaves out the row's note.
  snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 4, expected, nullptr, nullptr, &id,
                                msg, sizeof msg);
  EXPECT_EQ(std::string(msg), std::string("Wrong ROM: this is Beta. Select the original ROM "
                                          "(SHA-256 ") +
                                  expected + ").");
  // A later match wins only when it is the expected dump.
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), catalog, 3, sha.c_str(), "G",
                                          nullptr, &id, msg, sizeof msg),
            SNES_ROM_EXPECTED);
  EXPECT_EQ(id.catalog_index, 2);
  EXPECT_EQ(snes_rom_revision_find_sha256(catalog, 4, expected), 3);
  // A null catalog finds nothing, even with a count of 4.
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 4, expected), -1);
  EXPECT_TRUE(snes_rom_revision_matches(&catalog[2], sha.c_str(), nullptr, crc));
  // Row 2 carries a SHA-256 and a CRC, and each digest a row carries must be confirmed: without
  // the caller's CRC the right SHA-256 is not enough.
  EXPECT_FALSE(snes_rom_revision_matches(&catalog[2], sha.c_str(), nullptr, nullptr));
  // A row with no digests matches nothing, rather than everything.
  EXPECT_FALSE(snes_rom_revision_matches(&catalog[0], sha.c_str(), nullptr, crc));
}

TEST(RomIdentity, ArchivesUnlessCatalogued) {
  const char *expected = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  struct Case {
    std::vector<u8> start;
    const char *kind;
  } cases[] = {{{'P', 'K', 3, 4}, "ZIP"},
               {{'P', 'K', 7, 8}, "ZIP"},
               {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
               {{'R', 'a', 'r', '!', 0x1A, 0x07}, "RAR"},
               {{0x1F, 0x8B}, "gzip"}};
  for (const Case &c : cases) {
    std::vector<u8> file = c.start;
    // The file is padded with zeros, so only the leading signature can give the archive away.
    file.resize(100, 0);
    SnesRomIdentity id;
    char msg[512];
    EXPECT_EQ(snes_rom_identity_check_image(file.data(), file.size(), nullptr, 0, expected, "G",
                                            "hint", &id, msg, sizeof msg),
              SNES_ROM_ARCHIVE);
    EXPECT_STREQ(id.archive_kind, c.kind);
    // The caller's "hint" is absent from this message, which gives its own advice.
    EXPECT_EQ(std::string(msg), std::string("This is a ") + c.kind +
                                    " archive, not a ROM. Extract it first, then select the .sfc "
                                    "or .smc file that was inside.");
  }
  // The catalog outranks the signature: bytes that begin like a ZIP but are listed count as a
  // known dump. The call also shows that the identity and message outputs may be null.
  std::vector<u8> zip = {'P', 'K', 3, 4, 9, 9};
  std::string sha = sha_of(zip);
  SnesRomRevision catalog[] = {{"Packed", sha.c_str(), nullptr, nullptr, nullptr}};
  EXPECT_EQ(snes_rom_identity_check_image(zip.data(), zip.size(), catalog, 1, expected, "G",
                                          nullptr, nullptr, nullptr, 0),
            SNES_ROM_OTHER_REVISION);
}

TEST(RomIdentity, UnreadableAndEmptyFiles) {
  // Changes the working directory, so it has to come before the relative file names below.
  ScratchCwd dir;
  const char *expected = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  char msg[256];
  SnesRomIdentity id;
  EXPECT_EQ(snes_rom_identity_check_file("missing.sfc", nullptr, 0, expected, "G", nullptr, &id,
                                         msg, sizeof msg),
            SNES_ROM_UNREADABLE);
  EXPECT_STREQ(msg, "This file could not be read. It may have been moved or deleted.");
  snes_rom_identity_check_file("missing.sfc", nullptr, 0, expected, nullptr, nullptr, &id, msg,
                               sizeof msg);
  EXPECT_STREQ(msg, "Cannot read this file.");
  write_text("empty.sfc", "");
  EXPECT_EQ(snes_rom_identity_check_file("empty.sfc", nullptr, 0, expected, "G", nullptr, &id, msg,
                                         sizeof msg),
            SNES_ROM_UNREADABLE);
  EXPECT_STREQ(msg, "This file is empty.");
  snes_rom_identity_check_file("empty.sfc", nullptr, 0, expected, nullptr, nullptr, &id, msg,
                               sizeof msg);
  EXPECT_STREQ(msg, "Cannot read this file (it is empty).");
  // A folder is refused without being read (it tells a nonsense size).
  std::filesystem::create_directory("folder.sfc");
  // An impossible value, so that the comparison below passes only if the call itself writes the
  // status.
  id.status = -1;
  EXPECT_EQ(snes_rom_identity_check_file("folder.sfc", nullptr, 0, expected, "G", nullptr, &id, msg,
                                         sizeof msg),
            SNES_ROM_UNREADABLE);
  EXPECT_EQ(id.status, SNES_ROM_UNREADABLE);
  EXPECT_STREQ(msg, "This file could not be read. It may have been moved or deleted.");
}

// A readable file larger than any cartridge is not held in memory, yet it is
// judged as any other file: the same verdict, message and digests as the
// check of the same bytes in memory (an unknown dump described by its
// header, a known one by the catalog, an archive by its first bytes), with
// or without a copier header; the checksum over a size that is no power of
// two included.
TEST(RomIdentity, FilesLargerThanAnyCartridge) {
  ScratchCwd dir;
  const char *expected = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  // Just over 16 MiB and all zeros, so there is no header to describe and the message starts
  // directly with the unknown-dump sentence.
  std::vector<u8> zeros((16 << 20) + 1024, 0);
  std::vector<u8> zip = zeros;
  memcpy(zip.data(), "PK\x03\x04", 4);
  // The 0.75 MiB tail does not divide 16 MiB evenly: it is repeated 21 times whole, and its first
  // 0.25 MiB once more.
  std::vector<u8> rom = make_rom((16 << 20) + (3 << 18));  // 16.75 MiB
  std::vector<u8> patched = rom;
  // The byte goes from 0x23 to 0x79, 86 more, and lies in the part of the tail counted 22 times.
  // The sum therefore moves by 1892 and no longer fits the stored checksum.
  patched[(16 << 20) + 5] ^= 0x5A;  // past 16 MiB: only the checksum sees it
  std::vector<u8> headered(512, 0xEE);
  headered.insert(headered.end(), rom.begin(), rom.end());
  const std::string rom_sha = sha_of(rom);
  const SnesRomRevision catalog[] = {{"Big Hack", rom_sha.c_str(), nullptr, nullptr, nullptr}};
  struct Case {
    const char *file;
    const std::vector<u8> *bytes;
    const SnesRomRevision *catalog;
    const char *title;  // null: the short form
    i32 status;
  } cases[] = {
      {"zeros.sfc", &zeros, nullptr, "G", SNES_ROM_UNKNOWN},
      {"big.zip", &zip, nullptr, nullptr, SNES_ROM_ARCHIVE},
      {"rom.sfc", &rom, nullptr, nullptr, SNES_ROM_UNKNOWN},
      {"patched.sfc", &patched, nullptr, "G", SNES_ROM_UNKNOWN},
      {"headered.smc", &headered, nullptr, nullptr, SNES_ROM_UNKNOWN},
      {"known.sfc", &rom, catalog, "G", SNES_ROM_OTHER_REVISION},
  };
  for (const Case &c : cases) {
    {
      // The inner block closes the stream, which flushes the file before it is checked.
      std::ofstream f(c.file, std::ios::binary);
      f.write(reinterpret_cast<const char *>(c.bytes->data()), std::streamsize(c.bytes->size()));
    }
    {
      const char *title = c.title;
      SCOPED_TRACE(c.file);
      const int count = c.catalog ? 1 : 0;
      char want_msg[1024], msg[1024];
      SnesRomIdentity want, id;
      // The in-memory check supplies the reference. Its status is asserted against the table
      // first, so the two checks cannot pass by sharing a wrong verdict.
      const i32 want_status =
          snes_rom_identity_check_image(c.bytes->data(), c.bytes->size(), c.catalog, count,
                                        expected, title, "Hint.", &want, want_msg, sizeof want_msg);
      ASSERT_EQ(want_status, c.status);
      id.status = -1;
      EXPECT_EQ(snes_rom_identity_check_file(c.file, c.catalog, count, expected, title, "Hint.",
                                             &id, msg, sizeof msg),
                c.status);
      EXPECT_EQ(id.status, c.status);
      EXPECT_EQ(id.catalog_index, want.catalog_index);
      EXPECT_STREQ(id.sha256, want.sha256);
      EXPECT_STREQ(id.sha1, want.sha1);
      EXPECT_STREQ(id.crc32, want.crc32);
      // archive_kind is null when the file is no archive, and a std::string must not be built from
      // null.
      EXPECT_EQ(id.archive_kind ? std::string(id.archive_kind) : "",
                want.archive_kind ? std::string(want.archive_kind) : "");
      EXPECT_STREQ(msg, want_msg);
    }
  }
  // The messages themselves, as the check of any unknown dump words them.
  char msg[1024];
  snes_rom_identity_check_file("zeros.sfc", nullptr, 0, expected, "G", "Hint.", nullptr, msg,
                               sizeof msg);
  EXPECT_EQ(std::string(msg), "This file does not match any known dump (its SHA-256 is " +
                                  sha_of(zeros) +
                                  "). It may be another revision or region, a hack, a translation "
                                  "or a bad dump. G needs the original ROM (SHA-256 " +
                                  expected + "). Hint.");
  snes_rom_identity_check_file("rom.sfc", nullptr, 0, expected, nullptr, nullptr, nullptr, msg,
                               sizeof msg);
  EXPECT_STREQ(msg, ("Not a known dump (header \"TUMBLE TEST\" v1.2, North America). Select the "
                     "original ROM (SHA-256 " +
                     std::string(expected) + ").")
                        .c_str());
  snes_rom_identity_check_file("patched.sfc", nullptr, 0, expected, nullptr, nullptr, nullptr, msg,
                               sizeof msg);
  EXPECT_NE(std::string(msg).find(", checksum mismatch)"), std::string::npos) << msg;
}

TEST(RomIdentity, HeaderDescriptionRules) {
  char out[256];
  // Quotes in the title become spaces, so that it can be quoted in the message: the opening one
  // leaves two spaces before HI, the closing one is trimmed off the end. Region code 30 has no
  // name, so the brackets go as well.
  std::vector<u8> odd = make_rom(3 << 19, "SAY \"HI\"", 30);  // 1.5 MiB, unnamed region
  ASSERT_TRUE(snes_rom_describe_header(odd.data(), odd.size(), out, sizeof out));
  EXPECT_STREQ(out, "Its header reads \"SAY  HI\" v1.2.");
  // This byte was 0 and becomes 0xFF. The header is still found and described, with the mismatch
  // noted.
  odd[0x100] ^= 0xFF;  // breaks the sum
  ASSERT_TRUE(snes_rom_describe_header_short(odd.data(), odd.size(), out, sizeof out));
  EXPECT_STREQ(out, "header \"SAY  HI\" v1.2, checksum mismatch");
  std::vector<u8> noise(0x10000, 0x00);
  EXPECT_FALSE(snes_rom_describe_header(noise.data(), noise.size(), out, sizeof out));
  EXPECT_STREQ(out, "");
  // 100 bytes end long before the header's place at 0x7FC0.
  EXPECT_FALSE(snes_rom_describe_header(noise.data(), 100, out, sizeof out));
}

// The header's own name and region, with or without a copier header; none
// from bytes without a header.
TEST(RomIdentity, HeaderNameAndRegion) {
  char title[32];
  // Starts as a non-null marker, so the checks below show that the call sets it; a failed call
  // must reset it to null as well as emptying the title.
  const char *region = "?";
  std::vector<u8> rom = make_rom(1 << 19, "PLAIN GAME", 1);
  ASSERT_TRUE(snes_rom_header_name(rom.data(), rom.size(), title, sizeof title, &region));
  EXPECT_STREQ(title, "PLAIN GAME");
  ASSERT_NE(region, nullptr);
  EXPECT_STREQ(region, "North America");
  std::vector<u8> copier(512, 0);
  copier.insert(copier.end(), rom.begin(), rom.end());
  ASSERT_TRUE(snes_rom_header_name(copier.data(), copier.size(), title, sizeof title, &region));
  EXPECT_STREQ(title, "PLAIN GAME");
  std::vector<u8> noise(0x10000, 0x00);
  EXPECT_FALSE(snes_rom_header_name(noise.data(), noise.size(), title, sizeof title, &region));
  EXPECT_STREQ(title, "");
  EXPECT_EQ(region, nullptr);
}

TEST(RomIdentity, HexHelpers) {
  u8 bytes[4];
  EXPECT_TRUE(hex_decode("DeadBeef", bytes, 4));
  EXPECT_EQ(bytes[0], 0xDE);
  EXPECT_EQ(bytes[3], 0xEF);
  // Seven digits cannot fill four bytes, and a single bad digit at the very end refuses the whole
  // text.
  EXPECT_FALSE(hex_decode("DeadBee", bytes, 4));
  EXPECT_FALSE(hex_decode("DeadBeeg", bytes, 4));
  char text[9];
  // Also shows that the two refused decodes above left the bytes reading DEADBEEF.
  hex_lower(bytes, 4, text);
  EXPECT_STREQ(text, "deadbeef");
}

// The header checksum's sum: a power-of-two image sums once; the part past
// the largest power of two is repeated until it fills as much again.
TEST(RomIdentity, ImageChecksumSum) {
  // The first four bytes add up to 0xA0. With three bytes the power of two is 2, so the third
  // counts twice: 0x30 + 0x60 = 0x90. With five, the last counts four times: 0xA0 + 0x14 = 0xB4.
  const u8 bytes[] = {0x10, 0x20, 0x30, 0x40, 0x05, 0x06};
  static const struct {
    size_t size;
    u16 sum;
  } kCases[] = {
      {0, 0},
      {1, 0x10},
      {2, 0x30},
      {3, 0x10 + 0x20 + 0x30 * 2},
      {4, 0xA0},
      {5, 0xA0 + 0x05 * 4},
      {6, 0xA0 + (0x05 + 0x06) * 2},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(snes_rom_image_checksum(bytes, c.size), c.sum) << c.size << " bytes";
  // The sum keeps its low 16 bits.
  const std::vector<u8> ff(0x400, 0xFF);
  // 1024 * 255 is 0x3FC00, which is kept as 0xFC00.
  EXPECT_EQ(snes_rom_image_checksum(ff.data(), ff.size()), u16(0x400 * 0xFF));
  // A null image sums to 0 whatever size is given.
  EXPECT_EQ(snes_rom_image_checksum(nullptr, 4), 0);
}

}  // namespace
