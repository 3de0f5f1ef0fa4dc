// Raster recorder, its "PPSR" snapshot blob and the picture unit's rollback residue.
#include "base/bytes.h"
#include "ppu/ppu_raster.h"

#include <cstdio>
#include <cstring>

#include "base/machine_clock.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"

namespace {

// Logs picture-register writes and palette stores with their beam line, so that a frame can be
// drawn later with the values each line had. Two field buffers alternate: writes go to the one
// s_raster_cur selects, and a field boundary completes it and starts the other from the live
// registers. Drawing runs RenderBegin, ApplyLine with rising lines, then RenderEnd, and meanwhile
// Ppu holds the recorded field's registers instead of the live ones. Nothing is recorded until
// ppu_rasterBegin arms the recorder. Snapshots carry both register fields, while palette stores
// travel in a separate blob for the current field alone.
struct RasterEntry {
  u16 line;
  u16 address;
  u8 value;
  u8 pad;
};
static_assert(sizeof(RasterEntry) == 6);

// Register state at the start of a field plus the writes that followed, in recording order. Replay
// loads regs and the three scroll latches first and then applies entries on top, so both parts are
// needed to reproduce a line.
struct PpuRasterField {
  u8 regs[64];
  u8 scroll_latch;
  u8 hscroll_latch;
  u8 m7_latch;
  u8 hdmaen;
  u32 count;
  u32 dropped;
  RasterEntry entries[PPU_RASTER_MAX_ENTRIES];
};
// The size is 76 bytes of header plus 4096 entries of 6 bytes, 24652 in all. The snapshot places
// its fields at this stride.
static_assert(sizeof(PpuRasterField) == PPU_RASTER_FIELD_BYTES);

u32 s_raster_armed;
// Index of the field being recorded; the other one, s_raster_cur ^ 1, is the completed field once
// s_raster_have_completed is set.
u32 s_raster_cur;
u32 s_raster_have_completed;
u32 s_raster_rendering;
PpuRasterField *s_raster_render;
// Replay cursor into the rendered field's entries. It only moves forward between two RenderBegin
// calls, so each entry is applied once.
u32 s_raster_next;
u8 s_raster_hdmaen;
u32 s_raster_hdmaen_pending;
// Holds the live registers while a recorded field is being drawn: 64 register bytes, then 8 bytes
// for latches and OAM address state.
u8 s_raster_port[64 + 8];
PpuRasterField s_field[2];

// Palette stores of each field. CGRAM lies outside the register block, so
// without them a palette changed between lines (HDMA colour gradients, colours
// rewritten per tile row) would be drawn with the frame's last values. They
// are not part of the snapshot: a field restored from one draws with the live
// palette.
constexpr u32 kCgramMaxStores = PPU_RASTER_CGRAM_MAX_ENTRIES;
// Takes 6 bytes in memory because of alignment but 5 in the blob, so capture and restore copy it
// member by member.
struct CgramStore {
  u16 line;
  u8 index;
  u16 value;
};
struct CgramField {
  // When false, the field has no usable palette record and is drawn with whatever CGRAM holds at
  // draw time.
  bool valid;
  u32 count;
  u32 dropped;
  u16 start[256];
  CgramStore stores[kCgramMaxStores];
};
CgramField s_cgram[2];
CgramField *s_cgram_render;
u32 s_cgram_next;
u16 s_cgram_live[256];

void start_field(PpuRasterField &f, const Ppu *ppu) {
  memcpy(f.regs, &ppu->inidisp, PPU_REGISTER_BLOCK_SIZE);
  f.scroll_latch = ppu->scroll_latch;
  f.hscroll_latch = ppu->hscroll_latch;
  f.m7_latch = ppu->m7_latch;
  f.hdmaen = g_korvane_last_hdmaen;
  f.count = 0;
  f.dropped = 0;
  // The palette record is found by the field's position, so f must be an element of s_field and
  // not a copy.
  CgramField &c = s_cgram[&f - s_field];
  memcpy(c.start, ppu->cgram, sizeof(c.start));
  c.count = 0;
  c.dropped = 0;
  c.valid = true;
}

// Magic, version, armed flag, current index and completed flag, four bytes each; field 0 follows
// directly.
constexpr u32 kHeaderBytes = 20;
constexpr u32 kFieldHeader = 76;

}  // namespace

// Renumbers beam lines so that a field starting at vertical blanking has ascending numbers: 225
// becomes 0, 261 becomes 36, 0 becomes 37 and 224 becomes 261. Replay stops at the first entry
// past its target line, so it depends on this order.
u16 ppu_raster_rotate_line(u16 v) {
  return v < 225 ? (u16)(v + 37) : (u16)(v - 225);
}

// Accepts $420C and the write ports $2100-$2133, except those that feed video memory, OAM or the
// palette. Replaying a data port would store its byte a second time and move the port's address;
// palette words are logged through ppu_rasterRecordCgram instead. Snapshot validation uses the
// same test, so a restored field can't replay an excluded port.
bool ppu_raster_records(u16 address) {
  if (address == 0x420C) return true;
  if (address < ppu_port_address(PPU_INIDISP) || address > ppu_port_address(PPU_SETINI))
    return false;
  switch (address) {
    case ppu_port_address(PPU_OAMDATA):
    case ppu_port_address(PPU_VMAIN):
    case ppu_port_address(PPU_VMADDL):
    case ppu_port_address(PPU_VMADDH):
    case ppu_port_address(PPU_VMDATAL):
    case ppu_port_address(PPU_VMDATAH):
    case ppu_port_address(PPU_CGADD):
    case ppu_port_address(PPU_CGDATA):
      return false;
    default:
      return true;
  }
}

void ppu_rasterBegin(Ppu *ppu) {
  s_raster_rendering = 0;
  // A repeated call leaves the running recording alone; only the first call after a reset or while
  // unarmed starts field 0.
  if (s_raster_armed) return;
  s_raster_armed = 1;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  start_field(s_field[0], ppu);
}

void ppu_rasterRecord(u16 address, u16 line, u8 value) {
  // Writes made by the replay itself come back through the same write path. Without the rendering
  // and source checks they would be logged as new writes of the field being recorded.
  if (!s_raster_armed || s_raster_rendering || !ppu_raster_records(address) ||
      g_ppu_wlog_src == PPU_WLOG_SRC_REPLAY)
    return;
  PpuRasterField &f = s_field[s_raster_cur];
  // A full field keeps its earliest 4096 writes and counts the rest, so lines after that point are
  // drawn with the last values that were kept.
  if (f.count > PPU_RASTER_MAX_ENTRIES - 1) {
    f.dropped++;
    return;
  }
  f.entries[f.count++] = RasterEntry{ppu_raster_rotate_line(line), address, value, 0};
}

void ppu_rasterRecordCgram(u8 index, u16 value, u16 line) {
  if (!s_raster_armed || s_raster_rendering) return;
  CgramField &c = s_cgram[s_raster_cur];
  if (c.count >= kCgramMaxStores) {
    c.dropped++;
    return;
  }
  c.stores[c.count++] = CgramStore{ppu_raster_rotate_line(line), index, value};
}

// Must not fall between RenderBegin and RenderEnd: it clears the rendering flag, RenderEnd then
// returns early, and the live registers are not put back. The start state is taken from g_ppu
// after the index flips, which overwrites the older of the two fields.
void ppu_rasterFieldBoundary() {
  if (!g_ppu || !s_raster_armed) return;
  s_raster_rendering = 0;
  s_raster_have_completed = 1;
  s_raster_cur ^= 1;
  start_field(s_field[s_raster_cur], g_ppu);
}

// Parks the live state and loads the field's start state. Each call needs its RenderEnd before the
// next one, since a second call would save replayed registers over the parked live ones.
void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster_armed) return;
  // Before the first field boundary there is no completed field, so the one still being recorded
  // is drawn with the writes it has so far.
  const u32 src_index = s_raster_have_completed ? s_raster_cur ^ 1 : s_raster_cur;
  PpuRasterField &src = s_field[src_index];
  s_cgram_render = s_cgram[src_index].valid ? &s_cgram[src_index] : nullptr;
  s_cgram_next = 0;
  if (s_cgram_render) {
    memcpy(s_cgram_live, ppu->cgram, sizeof(s_cgram_live));
    memcpy(ppu->cgram, s_cgram_render->start, sizeof(s_cgram_live));
  }
  memcpy(s_raster_port, &ppu->inidisp, PPU_REGISTER_BLOCK_SIZE);
  u8 *latch = s_raster_port + 64;
  latch[0] = ppu->scroll_latch;
  latch[1] = ppu->hscroll_latch;
  latch[2] = ppu->m7_latch;
  // The recorded field has no values for these last five bytes. Drawing begins with the live ones,
  // and RenderEnd undoes what the replay and the renderer change in them.
  latch[3] = ppu->mosaic_start_line;
  latch[4] = ppu->oam_addr;
  latch[5] = ppu->oam_high;
  latch[6] = ppu->oam_second;
  latch[7] = ppu->oam_low;
  memcpy(&ppu->inidisp, src.regs, PPU_REGISTER_BLOCK_SIZE);
  ppu->scroll_latch = src.scroll_latch;
  ppu->hscroll_latch = src.hscroll_latch;
  ppu->m7_latch = src.m7_latch;
  s_raster_render = &src;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_rendering = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, i32 line) {
  if (!s_raster_armed || !s_raster_render || line < 0) return;
  const u16 target = ppu_raster_rotate_line((u16)line);
  const PpuRasterField &f = *s_raster_render;
  while (s_raster_next < f.count && f.entries[s_raster_next].line <= target) {
    const RasterEntry &e = f.entries[s_raster_next];
    // $420C is not a picture-unit port, so its value is held for ppu_rasterTakeHdmaen. If several
    // fall in one call, the last one wins.
    if (e.address == 0x420C) {
      s_raster_hdmaen = e.value;
      s_raster_hdmaen_pending = 1;
    } else {
      const u8 saved = g_ppu_wlog_src;
      g_ppu_wlog_src = PPU_WLOG_SRC_REPLAY;
      // The low byte of the address is the port offset: $2105 is passed as 0x05.
      ppu_write(ppu, (u8)e.address, e.value);
      g_ppu_wlog_src = saved;
    }
    s_raster_next++;
  }
  // Palette stores are replayed after the register writes of the same call; the order between the
  // two lists within a line is not kept.
  if (const CgramField *c = s_cgram_render) {
    while (s_cgram_next < c->count && c->stores[s_cgram_next].line <= target) {
      ppu->cgram[c->stores[s_cgram_next].index] = c->stores[s_cgram_next].value;
      s_cgram_next++;
    }
  }
}

// Hands over a replayed $420C value once. A null out still consumes it, and false means no new
// value since the last call.
bool ppu_rasterTakeHdmaen(u8 *out) {
  if (!s_raster_hdmaen_pending) return false;
  if (out) *out = s_raster_hdmaen;
  s_raster_hdmaen_pending = 0;
  return true;
}

void ppu_rasterRenderEnd(Ppu *ppu) {
  if (!s_raster_armed || !s_raster_rendering) return;
  s_raster_rendering = 0;
  memcpy(&ppu->inidisp, s_raster_port, PPU_REGISTER_BLOCK_SIZE);
  // Restored only if RenderBegin swapped the palette. Otherwise s_cgram_live is left over from an
  // earlier frame and would overwrite the current colours.
  if (s_cgram_render) memcpy(ppu->cgram, s_cgram_live, sizeof(s_cgram_live));
  s_cgram_render = nullptr;
  const u8 *latch = s_raster_port + 64;
  ppu->scroll_latch = latch[0];
  ppu->hscroll_latch = latch[1];
  ppu->m7_latch = latch[2];
  ppu->mosaic_start_line = latch[3];
  ppu->oam_addr = latch[4];
  ppu->oam_high = latch[5] ? 1 : 0;
  ppu->oam_second = latch[6] ? 1 : 0;
  ppu->oam_low = latch[7];
}

// Disarms without clearing the field contents; the next ppu_rasterBegin starts over in field 0.
// Registers parked by RenderBegin are not put back here.
void ppu_rasterReset() {
  s_raster_armed = 0;
  s_raster_have_completed = 0;
  s_raster_rendering = 0;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = 0;
  s_cgram[0].valid = s_cgram[1].valid = false;
  s_cgram_render = nullptr;
}

bool ppu_rasterSnapshotCapture(u8 *buffer) {
  // Refused while a field is being drawn, when Ppu holds replayed registers instead of the live
  // ones.
  if (!buffer || s_raster_rendering) return false;
  // Clearing first gives the pad bytes and unused entries a fixed value, so equal states yield
  // equal blobs. An unarmed recorder yields a header followed by zeros, which validation accepts
  // as two empty fields.
  memset(buffer, 0, PPU_RASTER_SNAPSHOT_BYTES);
  memcpy(buffer, "PPSR", 4);
  put_le32(buffer + 4, 1);
  put_le32(buffer + 8, s_raster_armed);
  put_le32(buffer + 12, s_raster_cur);
  put_le32(buffer + 16, s_raster_have_completed);
  if (!s_raster_armed) return true;
  for (int fi = 0; fi < 2; fi++) {
    const PpuRasterField &f = s_field[fi];
    if (f.count > PPU_RASTER_MAX_ENTRIES) return false;
    u8 *p = buffer + kHeaderBytes + fi * PPU_RASTER_FIELD_BYTES;
    memcpy(p, f.regs, 64);
    p[64] = f.scroll_latch;
    p[65] = f.hscroll_latch;
    p[66] = f.m7_latch;
    p[67] = f.hdmaen;
    put_le32(p + 68, f.count);
    put_le32(p + 72, f.dropped);
    for (u32 i = 0; i < f.count; i++) {
      u8 *e = p + kFieldHeader + i * 6;
      e[0] = (u8)f.entries[i].line;
      e[1] = (u8)(f.entries[i].line >> 8);
      e[2] = (u8)f.entries[i].address;
      e[3] = (u8)(f.entries[i].address >> 8);
      e[4] = f.entries[i].value;
    }
  }
  return true;
}

// Takes no length, so the caller must supply PPU_RASTER_SNAPSHOT_BYTES readable bytes. Counts are
// checked before entries are walked, which keeps the walk inside its field.
bool ppu_rasterSnapshotValidate(const u8 *blob) {
  if (!blob || memcmp(blob, "PPSR", 4) != 0 || get_le32(blob + 4) != 1) return false;
  const u32 armed = get_le32(blob + 8), cur = get_le32(blob + 12), done = get_le32(blob + 16);
  if (armed > 1 || cur > 1 || done > 1 || (done && !armed)) return false;
  for (int fi = 0; fi < 2; fi++) {
    const u8 *p = blob + kHeaderBytes + fi * PPU_RASTER_FIELD_BYTES;
    const u32 count = get_le32(p + 68);
    if (count > PPU_RASTER_MAX_ENTRIES) return false;
    for (u32 i = 0; i < count; i++) {
      const u8 *e = p + kFieldHeader + i * 6;
      if (get_le16(e) > 261 || !ppu_raster_records(get_le16(e + 2))) return false;
    }
  }
  return true;
}

u32 ppu_rasterCgramCaptureSize() {
  return PPU_RASTER_CGRAM_HEADER_BYTES +
         s_cgram[s_raster_cur & 1].count * PPU_RASTER_CGRAM_ENTRY_BYTES;
}

// Returns 0 without writing when the buffer is null or too small. Three stores need 524 + 3 * 5 =
// 539 bytes.
u32 ppu_rasterCgramCapture(u8 *buffer, u32 capacity) {
  const CgramField &c = s_cgram[s_raster_cur & 1];
  const u32 size = ppu_rasterCgramCaptureSize();
  if (!buffer || capacity < size) return 0;
  put_le32(buffer, c.valid ? 1 : 0);
  put_le32(buffer + 4, c.count);
  put_le32(buffer + 8, c.dropped);
  memcpy(buffer + 12, c.start, sizeof(c.start));
  u8 *e = buffer + PPU_RASTER_CGRAM_HEADER_BYTES;
  for (u32 i = 0; i < c.count; i++, e += PPU_RASTER_CGRAM_ENTRY_BYTES) {
    e[0] = (u8)c.stores[i].line;
    e[1] = (u8)(c.stores[i].line >> 8);
    e[2] = c.stores[i].index;
    e[3] = (u8)c.stores[i].value;
    e[4] = (u8)(c.stores[i].value >> 8);
  }
  return size;
}

u32 ppu_rasterCgramValidate(const u8 *blob, u64 length) {
  if (!blob || length < PPU_RASTER_CGRAM_HEADER_BYTES) return 0;
  const u32 count = get_le32(blob + 4);
  if (get_le32(blob) > 1 || count > kCgramMaxStores) return 0;
  // The count is already limited to 16384, so the size is at most 82444 and cannot overflow. A
  // longer blob is accepted, and the returned size tells the caller where it ends.
  const u32 size = PPU_RASTER_CGRAM_HEADER_BYTES + count * PPU_RASTER_CGRAM_ENTRY_BYTES;
  if (length < size) return 0;
  const u8 *e = blob + PPU_RASTER_CGRAM_HEADER_BYTES;
  for (u32 i = 0; i < count; i++, e += PPU_RASTER_CGRAM_ENTRY_BYTES)
    if (get_le16(e) > 261) return 0;
  return size;
}

void ppu_rasterCgramRestore(const u8 *blob, u64 length) {
  if (!ppu_rasterCgramValidate(blob, length)) return;
  // The target is chosen by s_raster_cur, which ppu_rasterSnapshotRestore sets while also
  // invalidating both palette records; in the reverse order this data would be lost.
  CgramField &c = s_cgram[s_raster_cur & 1];
  c.valid = get_le32(blob) != 0;
  c.count = get_le32(blob + 4);
  c.dropped = get_le32(blob + 8);
  memcpy(c.start, blob + 12, sizeof(c.start));
  const u8 *e = blob + PPU_RASTER_CGRAM_HEADER_BYTES;
  for (u32 i = 0; i < c.count; i++, e += PPU_RASTER_CGRAM_ENTRY_BYTES)
    c.stores[i] = CgramStore{get_le16(e), e[2], (u16)get_le16(e + 3)};
}

// An invalid blob leaves the recorder as it was. Load the picture unit's palette before calling,
// because the recording field's start palette is copied from g_ppu.
void ppu_rasterSnapshotRestore(const u8 *blob) {
  if (!ppu_rasterSnapshotValidate(blob)) return;
  for (int fi = 0; fi < 2; fi++) {
    PpuRasterField &f = s_field[fi];
    memset(&f, 0, sizeof(f));
    const u8 *p = blob + kHeaderBytes + fi * PPU_RASTER_FIELD_BYTES;
    memcpy(f.regs, p, 64);
    f.scroll_latch = p[64];
    f.hscroll_latch = p[65];
    f.m7_latch = p[66];
    f.hdmaen = p[67];
    f.count = get_le32(p + 68);
    f.dropped = get_le32(p + 72);
    for (u32 i = 0; i < f.count; i++) {
      const u8 *e = p + kFieldHeader + i * 6;
      f.entries[i] = RasterEntry{get_le16(e), get_le16(e + 2), e[4], 0};
    }
  }
  // The cursors and pointers refer to a replay of the replaced fields, so they are dropped;
  // drawing needs a new RenderBegin.
  s_raster_rendering = 0;
  s_raster_render = nullptr;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_cgram_render = nullptr;
  s_raster_armed = get_le32(blob + 8);
  s_raster_cur = get_le32(blob + 12);
  s_raster_have_completed = get_le32(blob + 16);
  // The palette stores are not in the blob. At a frame boundary the field
  // being recorded has just started, so its start palette is the loaded one
  // and it holds no stores yet; a snapshot taken inside a frame brings the
  // field's stores separately (ppu_rasterCgramRestore). The completed field
  // draws with the live palette.
  s_cgram[0].valid = s_cgram[1].valid = false;
  if (s_raster_armed && g_ppu) {
    CgramField &c = s_cgram[s_raster_cur & 1];
    memcpy(c.start, g_ppu->cgram, sizeof(c.start));
    c.count = 0;
    c.dropped = 0;
    c.valid = true;
  }
}

namespace {

// Appends one field as the JSON member "name":{...} within `size` bytes
// (terminated); returns the characters written. Entries stop while fewer
// than 64 bytes of room remain, so the closing brackets always fit; a buffer
// too small even for the header holds a cut header and the count of what is
// in it.
i32 raster_dump_field(char *buf, i32 size, const char *name, const PpuRasterField &f) {
  if (!buf || size <= 0) return 0;
  u16 bg1h, bg1v;
  // Offsets within Ppu index regs directly, which works only while the register block begins at
  // offset 0 of Ppu. Copying the bytes avoids an unaligned 16-bit read.
  memcpy(&bg1h, f.regs + offsetof(Ppu, bg_hofs), 2);
  memcpy(&bg1v, f.regs + offsetof(Ppu, bg_vofs), 2);
  i32 n = snprintf(buf, (size_t)size,
                   "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\","
                   "\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\",\"cgadsub\":\"0x%02X\",\"bg1h\":%u,"
                   "\"bg1v\":%u},\"entries\":[",
                   name, (int)f.count, f.dropped, f.regs[offsetof(Ppu, inidisp)],
                   f.regs[offsetof(Ppu, tm)], f.regs[offsetof(Ppu, tmw)],
                   f.regs[offsetof(Ppu, cgadsub)], bg1h, bg1v);
  if (n < 0) return 0;
  if (n >= size) return size - 1;
  const u32 count = f.count < PPU_RASTER_MAX_ENTRIES ? f.count : PPU_RASTER_MAX_ENTRIES;
  // One entry takes at most 34 characters with its comma, so starting with more than 64 bytes free
  // leaves space for the closing brackets.
  for (u32 i = 0; i < count && n < size - 64; i++) {
    const RasterEntry &e = f.entries[i];
    // Undoes ppu_raster_rotate_line to show beam lines: 0 prints as 225, 36 as 261 and 37 as 0.
    const u32 l = e.line <= 36 ? e.line + 225u : e.line - 37u;
    n += snprintf(buf + n, (size_t)(size - n), "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}",
                  i ? "," : "", l, e.address, e.value);
  }
  const i32 k = snprintf(buf + n, (size_t)(size - n), "]}");
  // snprintf returns the length it wanted to write, so a cut is counted as the characters that
  // fit, without the terminator.
  n += k < size - n ? k : size - n - 1;
  return n;
}

}  // namespace

i32 ppu_rasterDebugDump(char *buffer, i32 size) {
  if (!buffer || size <= 0) return 0;
  i32 n = snprintf(buffer, (size_t)size, "{\"armed\":%d,\"have_completed\":%d,",
                   (int)s_raster_armed, (int)s_raster_have_completed);
  if (n >= size) return size - 1;
  if (size - n <= 263) return n;
  // The completed field gets half of the remaining space less 4 bytes: with 1000 left, 496. The
  // recording field may use what is left over except 2 bytes, which keeps the final brace and
  // terminator in bounds.
  n += raster_dump_field(buffer + n, (size - n) / 2 - 4, "completed", s_field[s_raster_cur ^ 1]);
  n += snprintf(buffer + n, (size_t)(size - n), ",");
  n += raster_dump_field(buffer + n, size - n - 2, "recording", s_field[s_raster_cur]);
  n += snprintf(buffer + n, (size_t)(size - n), "}");
  return n;
}

// Fills a 920-byte record with state that the register block does not hold. Bytes 262 and 263 lie
// between history_x and history_sig and are not written, so a caller comparing whole records must
// clear them first.
void ppu_rb_residue_get(const Ppu *ppu, u8 *record) {
  if (!ppu || !record) return;
  record[0] = ppu->oam_addr;
  record[1] = ppu->oam_high;
  record[2] = ppu->oam_second;
  record[3] = ppu->oam_low;
  memcpy(record + 4, &ppu->history_line, 2);
  memcpy(record + 6, ppu->history_x, 256);
  memcpy(record + 264, ppu->history_sig, 512);
  memcpy(record + 776, ppu->history_seen, 16);
  memcpy(record + 792, ppu->history_hold, 128);
}

// Reads the layout written by ppu_rb_residue_get; an offset changed in one must change in the
// other. The two OAM flags are reduced to 0 or 1, whatever nonzero byte the record holds.
void ppu_rb_residue_set(Ppu *ppu, const u8 *record) {
  if (!ppu || !record) return;
  ppu->oam_addr = record[0];
  ppu->oam_high = record[1] ? 1 : 0;
  ppu->oam_second = record[2] ? 1 : 0;
  ppu->oam_low = record[3];
  memcpy(&ppu->history_line, record + 4, 2);
  memcpy(ppu->history_x, record + 6, 256);
  memcpy(ppu->history_sig, record + 264, 512);
  memcpy(ppu->history_seen, record + 776, 16);
  memcpy(ppu->history_hold, record + 792, 128);
}
