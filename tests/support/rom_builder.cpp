/*
 * Setters only store header values and return the builder for chaining, while code and data go
 * straight into the image. The header, vectors and checksum are written at build time into a copy,
 * so they overwrite anything placed at their offsets and the builder can be changed and built
 * again. A pattern fill replaces the whole image and therefore has to come before placed bytes.
 * The reset vector also has to be set before the code it points at is placed.
 */
#include "tests/support/rom_builder.h"
#include "base/bytes.h"

#include <algorithm>
#include <cstring>

RomBuilder::RomBuilder(RomMap map, u32 size)
    : map_(map), image_(size, 0), map_mode_(map == RomMap::LoRom ? 0x20 : 0x21) {}

RomBuilder &RomBuilder::title(const std::string &text) {
  title_ = text;
  return *this;
}
// Changes the header byte only; addresses and the header's position still follow the map given to
// the constructor.
RomBuilder &RomBuilder::map_mode(u8 value) {
  map_mode_ = value;
  return *this;
}
RomBuilder &RomBuilder::chipset(u8 value) {
  chipset_ = value;
  return *this;
}
RomBuilder &RomBuilder::ram_size(u8 value) {
  ram_size_ = value;
  return *this;
}
RomBuilder &RomBuilder::region(u8 value) {
  region_ = value;
  return *this;
}
RomBuilder &RomBuilder::maker(u8 value) {
  maker_ = value;
  return *this;
}
RomBuilder &RomBuilder::subtype(u8 value) {
  subtype_ = value;
  return *this;
}
RomBuilder &RomBuilder::reset_vector(u16 adr) {
  reset_ = adr;
  return *this;
}
RomBuilder &RomBuilder::nmi_vector(u16 adr) {
  nmi_ = adr;
  return *this;
}
RomBuilder &RomBuilder::irq_vector(u16 adr) {
  irq_ = adr;
  return *this;
}
RomBuilder &RomBuilder::copier_header(bool on) {
  copier_ = on;
  return *this;
}
RomBuilder &RomBuilder::bad_checksum(bool on) {
  bad_checksum_ = on;
  return *this;
}

// The shifted terms keep 256-byte pages from all being alike: offset 0 gives $5A, offset $100
// gives $5B.
u8 RomBuilder::pattern_byte(u32 off) {
  return u8((off * 7) ^ (off >> 8) ^ (off >> 16) ^ 0x5A);
}

RomBuilder &RomBuilder::fill_pattern() {
  for (u32 i = 0; i < image_.size(); i++) image_[i] = pattern_byte(i);
  return *this;
}

// LoROM drops address bit 15 and packs 32 KiB per bank, so $81:A045 lands at $A045. HiROM keeps
// the full 16-bit offset, so $C1:2345 lands at $12345.
u32 RomBuilder::file_offset(u32 addr24) const {
  const u32 bank = (addr24 >> 16) & 0xFF;
  const u32 off = addr24 & 0xFFFF;
  if (map_ == RomMap::LoRom) return ((bank & 0x7F) << 15) | (off & 0x7FFF);
  return ((bank & 0x3F) << 16) | off;
}

RomBuilder &RomBuilder::bytes(u32 addr24, std::initializer_list<u8> data) {
  return bytes(addr24, std::vector<u8>(data));
}

RomBuilder &RomBuilder::bytes(u32 addr24, const std::vector<u8> &data) {
  u32 off = file_offset(addr24);
  for (u8 b : data) {
    // Bytes past the end of the image are dropped; the image does not grow.
    if (off < image_.size()) image_[off] = b;
    off++;
  }
  // Comparing file offsets lets a mirror bank count too: LoROM $80:FC00 and $00:FC00 are both
  // $7C00. Only a block that starts at the reset target sets the flag, which keeps build() from
  // putting SEI over its first opcode.
  if (addr24 == (u32(0) << 16 | reset_) || file_offset(reset_) == file_offset(addr24))
    reset_code_placed_ = true;
  return *this;
}

std::vector<u8> RomBuilder::build() const {
  std::vector<u8> img = image_;
  const u32 h = header_offset();
  if (img.size() < h + 0x40) img.resize(h + 0x40, 0);

  // The loader scores the opcode at the reset target: start with SEI.
  const u32 reset_off = file_offset(reset_);
  if (!reset_code_placed_ && reset_off < img.size()) img[reset_off] = 0x78;

  char name[21];
  memset(name, ' ', sizeof(name));
  memcpy(name, title_.data(), std::min<size_t>(title_.size(), sizeof(name)));
  memcpy(&img[h], name, sizeof(name));
  img[h + 0x15] = map_mode_;
  img[h + 0x16] = chipset_;
  u8 rom_byte = 0;
  while ((1024u << rom_byte) < img.size() && rom_byte < 15) rom_byte++;
  // The smallest n for which 1 KiB << n holds the image: 1 MiB gives 10, 1.5 MiB gives 11.
  img[h + 0x17] = rom_byte;
  img[h + 0x18] = ram_size_;
  img[h + 0x19] = region_;
  img[h + 0x1A] = maker_;
  img[h + 0x1B] = 0;
  if (subtype_ >= 0) img[h - 1] = u8(subtype_);
  // Native vectors: COP, BRK, ABORT, NMI, (unused), IRQ.
  put_le16(img.data() + h + 0x24, irq_);
  put_le16(img.data() + h + 0x26, irq_);
  put_le16(img.data() + h + 0x28, irq_);
  put_le16(img.data() + h + 0x2A, nmi_);
  put_le16(img.data() + h + 0x2E, irq_);
  // Emulation vectors: COP, ABORT, NMI, RESET, IRQ/BRK.
  put_le16(img.data() + h + 0x34, irq_);
  put_le16(img.data() + h + 0x38, irq_);
  put_le16(img.data() + h + 0x3A, nmi_);
  put_le16(img.data() + h + 0x3C, reset_);
  put_le16(img.data() + h + 0x3E, irq_);

  // These placeholders add $1FE to the sum, as does any checksum with its complement, so filling
  // in the real pair leaves the sum valid.
  put_le16(img.data() + h + 0x1C, 0xFFFF);
  put_le16(img.data() + h + 0x1E, 0x0000);
  u32 sum = 0;
  for (u8 b : img) sum += b;
  const u16 checksum = u16(sum);
  put_le16(img.data() + h + 0x1E, checksum);
  // A value never equals its own complement, so storing the checksum in both fields is sure to
  // mismatch.
  put_le16(img.data() + h + 0x1C, bad_checksum_ ? checksum : u16(~checksum));

  // Added last, so the prefix shifts no header offset and stays out of the checksum.
  if (copier_) img.insert(img.begin(), 0x200, 0);
  return img;
}
