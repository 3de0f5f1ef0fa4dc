// Builds synthetic LoROM and HiROM images for machine tests: an internal
// header that wins the loader's scoring, vectors, and code or data placed at
// guest addresses.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/types.h"

enum class RomMap { LoRom, HiRom };

class RomBuilder {
 public:
  // size: image size in bytes (need not be a power of two; at least 32 KiB,
  // 64 KiB for HiROM).
  RomBuilder(RomMap map, u32 size);

  RomBuilder &title(const std::string &text);
  RomBuilder &map_mode(u8 value);      // header $xFD5 (default $20 / $21)
  RomBuilder &chipset(u8 value);       // header $xFD6 (default 0: ROM only)
  RomBuilder &ram_size(u8 value);      // header $xFD8: 1 KiB << value
  RomBuilder &region(u8 value);        // header $xFD9
  RomBuilder &maker(u8 value);         // header $xFDA ($33 = extended header)
  RomBuilder &subtype(u8 value);       // byte before the header (extended / custom chips)
  RomBuilder &reset_vector(u16 adr);   // emulation-mode reset vector ($FFFC)
  RomBuilder &nmi_vector(u16 adr);     // native NMI vector ($FFEA)
  RomBuilder &irq_vector(u16 adr);     // native IRQ vector ($FFEE)
  RomBuilder &copier_header(bool on);  // prefix a 512-byte copier header
  RomBuilder &bad_checksum(bool on);   // leave checksum and complement inconsistent

  // Places bytes at a guest address (bank:offset through the board's mapping).
  RomBuilder &bytes(u32 addr24, std::initializer_list<u8> data);
  RomBuilder &bytes(u32 addr24, const std::vector<u8> &data);
  // Fills the whole image with pattern_byte(file offset) before the header is written.
  RomBuilder &fill_pattern();

  // File offset (without copier header) that a guest address maps to.
  u32 file_offset(u32 addr24) const;
  u32 header_offset() const { return map_ == RomMap::LoRom ? 0x7FC0 : 0xFFC0; }

  std::vector<u8> build() const;

  // The byte fill_pattern() puts at a file offset.
  static u8 pattern_byte(u32 file_offset);

 private:
  RomMap map_;
  std::vector<u8> image_;
  std::string title_ = "TWK TEST ROM";
  u8 map_mode_;
  u8 chipset_ = 0;
  u8 ram_size_ = 0;
  u8 region_ = 1;
  u8 maker_ = 0;
  int subtype_ = -1;
  u16 reset_ = 0x8000;
  u16 nmi_ = 0x8010;
  u16 irq_ = 0x8020;
  bool copier_ = false;
  bool bad_checksum_ = false;
  bool reset_code_placed_ = false;
};
