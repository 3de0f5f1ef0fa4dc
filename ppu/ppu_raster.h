// Raster recorder: picture-register writes recorded per scanline during the
// frame and replayed line by line in front of the line renderer.
#pragma once

#include "base/types.h"

struct Ppu;

constexpr u32 PPU_RASTER_MAX_ENTRIES = 4096;
constexpr u32 PPU_RASTER_FIELD_BYTES = 24652;
constexpr u32 PPU_RASTER_SNAPSHOT_BYTES = 49324;
constexpr u32 PPU_RB_RESIDUE_BYTES = 920;

void ppu_rasterBegin(Ppu *ppu);
void ppu_rasterRecord(u16 address, u16 line, u8 value);
// A CGRAM word store (port $2122) at beam line `line`, replayed at draw.
void ppu_rasterRecordCgram(u8 index, u16 value, u16 line);
void ppu_rasterFieldBoundary();
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, i32 line);
bool ppu_rasterTakeHdmaen(u8 *out);
void ppu_rasterRenderEnd(Ppu *ppu);
void ppu_rasterReset();
bool ppu_rasterSnapshotCapture(u8 *buffer);
bool ppu_rasterSnapshotValidate(const u8 *blob);
void ppu_rasterSnapshotRestore(const u8 *blob);
i32 ppu_rasterDebugDump(char *buffer, i32 size);

// The CGRAM stores of the field being recorded, for a snapshot taken inside a
// frame (the field's stores so far are needed to draw it): u32 valid, u32
// count, u32 dropped, u16 start palette[256], then count entries of u16
// rotated line, u8 index, u16 value.
constexpr u32 PPU_RASTER_CGRAM_HEADER_BYTES = 12 + 512;
constexpr u32 PPU_RASTER_CGRAM_ENTRY_BYTES = 5;
constexpr u32 PPU_RASTER_CGRAM_MAX_ENTRIES = 16384;
constexpr u32 PPU_RASTER_CGRAM_MAX_BYTES =
    PPU_RASTER_CGRAM_HEADER_BYTES + PPU_RASTER_CGRAM_MAX_ENTRIES * PPU_RASTER_CGRAM_ENTRY_BYTES;
u32 ppu_rasterCgramCaptureSize();
// Bytes written, 0 when they do not fit.
u32 ppu_rasterCgramCapture(u8 *buffer, u32 capacity);
// The blob's size when its header and entries are in range, else 0.
u32 ppu_rasterCgramValidate(const u8 *blob, u64 length);
// Installs a valid blob as the stores of the field being recorded; call
// after ppu_rasterSnapshotRestore.
void ppu_rasterCgramRestore(const u8 *blob, u64 length);

// Stored line of a write at beam line v: 0 is line 225, the start of vertical blanking.
u16 ppu_raster_rotate_line(u16 v);
bool ppu_raster_records(u16 address);

void ppu_rb_residue_get(const Ppu *ppu, u8 *record);
void ppu_rb_residue_set(Ppu *ppu, const u8 *record);
