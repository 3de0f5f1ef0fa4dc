/*
 * Turns PNG, JPEG, TGA and, where the limits allow it, BMP data into one heap buffer of 8-bit RGBA
 * pixels, top row first. picture_load_file reads a whole file into memory and hands it to
 * picture_decode, which picks a decoder by the leading bytes; TGA has no signature and is what
 * remains when nothing else matches. Each decoder checks the dimensions against the limits before
 * it allocates pixels, and fills in the Picture only once decoding has succeeded. On failure a
 * short reason travels back in a fixed buffer instead. The caller owns the pixels and gives them
 * back through picture_free.
 */
#include "launcher/picture_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "base/bytes.h"

// The decoders below longjmp out of the libraries' error callbacks: the
// frames between a setjmp and its callbacks hold no C++ object with a
// destructor, and what they change after the setjmp is volatile.

namespace {

// Room for the longest message libjpeg formats.
constexpr size_t kReasonSize = JMSG_LENGTH_MAX;

// Returns false in every case, so a decoder can report and leave in one statement. The buffer
// behind why must hold kReasonSize bytes; longer text is cut.
bool refuse(char *why, const char *text) {
  snprintf(why, kReasonSize, "%s", text);
  return false;
}

// The sides are 64-bit, so the product of two 32-bit header values cannot wrap before it is
// compared with max_pixels.
bool size_allowed(u64 width, u64 height, const PictureLimits &limits, char *why) {
  if (width < 1 || height < 1) return refuse(why, "the picture has no pixels");
  if (width > u64(limits.max_side) || height > u64(limits.max_side) ||
      width * height > limits.max_pixels) {
    snprintf(why, kReasonSize, "%llu x %llu pixels is larger than allowed",
             (unsigned long long)width, (unsigned long long)height);
    return false;
  }
  return true;
}

// Call it only after size_allowed has passed, since the size computed here relies on that bound.
// The memory comes from malloc because picture_free releases it with free.
u8 *alloc_rgba(u64 width, u64 height, char *why) {
  u8 *pixels = (u8 *)malloc(size_t(width * height * 4));
  if (!pixels) refuse(why, "out of memory");
  return pixels;
}

// ---- PNG (libpng) ----

struct PngReader {
  jmp_buf jump;
  // The text is copied here before the jump, because the message given to png_fail may live in a
  // stack frame that the jump discards.
  char message[kReasonSize];
  const u8 *data;
  size_t size;
  // Never exceeds size, which keeps the subtraction size - pos in png_read_bytes from wrapping.
  size_t pos;
};

// libpng requires that its error handler does not return. This one finds the reader through the
// error pointer given to png_create_read_struct and jumps back into decode_png, which cleans up.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  PngReader *r = (PngReader *)png_get_error_ptr(png);
  snprintf(r->message, sizeof r->message, "%s", message);
  longjmp(r->jump, 1);
}

// With a null handler libpng would print its warnings to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  PngReader *r = (PngReader *)png_get_io_ptr(png);
  // Comparing n with what is left avoids the overflow that pos + n could have. png_error ends in
  // png_fail and does not come back, so the copy below is not reached on a short file.
  if (n > r->size - r->pos) png_error(png, "the file ends early");
  memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

bool decode_png(const u8 *data, size_t size, Picture *out, char *why, const PictureLimits &limits) {
  PngReader reader = {};
  reader.data = data;
  reader.size = size;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_ignore_warning);
  // If the first call failed, info stays null as well, so one test covers both failures.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return refuse(why, "out of memory");
  }
  // Both pointers are assigned after setjmp and read after a jump. Without volatile their values
  // would be indeterminate there, and the handler could free a stale pointer or leak the buffer.
  u8 *volatile pixels = nullptr;
  png_bytep *volatile rows = nullptr;
  // Any later failure, from libpng or from the checks below, lands here. free accepts null, so the
  // same cleanup works whether the jump came before, between or after the two allocations.
  if (setjmp(reader.jump)) {
    free(pixels);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return refuse(why, reader.message);
  }
  png_set_read_fn(png, &reader, png_read_bytes);
  // Text and profile chunks are inflated into memory: keep them small and few.
  png_set_chunk_cache_max(png, 256);
  // 4u << 20 is 4 MiB, the most that one such chunk may take.
  png_set_chunk_malloc_max(png, 4u << 20);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
  // Checked before libpng sizes any buffer by the header.
  if (!size_allowed(width, height, limits, reader.message)) longjmp(reader.jump, 1);
  // Everything to 8-bit RGBA.
  png_set_expand(png);
  // The transformations add up: expand turns palettes into RGB, small grey depths into 8 bits and
  // transparency chunks into alpha; this call cuts 16-bit samples to 8; grey then becomes RGB, and
  // pictures still without alpha get 0xFF.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Must come before png_read_update_info. The returned pass count can be ignored because
  // png_read_image runs through all passes of an interlaced file itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 4 bytes apart, so a longer row would run into the
  // next one and, at the end, past the buffer. A width of 100 must give exactly 400.
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected pixel layout");
  pixels = alloc_rgba(width, height, reader.message);
  rows = (png_bytep *)malloc(sizeof(png_bytep) * height);
  if (!pixels || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; y++) rows[y] = pixels + size_t(y) * width * 4;
  // png_read_end is not called, so chunks after the pixel data are not read.
  png_read_image(png, rows);
  free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  out->pixels = pixels;
  out->width = int(width);
  out->height = int(height);
  return true;
}

// ---- JPEG (libjpeg-turbo) ----

// A progressive file may hold any number of scans, each a pass over the
// whole picture; real pictures use about ten.
constexpr int kJpegMaxScans = 100;
// The decoder's own working memory (coefficient buffers of progressive files).
constexpr long kJpegMaxMemory = 512l << 20;

// errors has to stay the first member: libjpeg only hands back cinfo->err, and the callbacks cast
// that pointer to JpegReader.
struct JpegReader {
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  char message[kReasonSize];
};

// Replaces libjpeg's default handler, which would end the whole process. The message is formatted
// before the jump, while cinfo still describes the error.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  JpegReader *r = (JpegReader *)cinfo->err;
  (*cinfo->err->format_message)(cinfo, r->message);
  longjmp(r->jump, 1);
}

// Warnings about damaged data arrive here and are dropped, so decoding goes on with what the
// library can recover.
void jpeg_quiet_message(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// Called by libjpeg as its progress monitor while it works through the file. The callback returns
// nothing, so the only way to stop is to jump: scan 100 passes and scan 101 ends the decoding.
void jpeg_count_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (((j_decompress_ptr)cinfo)->input_scan_number > kJpegMaxScans) {
    JpegReader *r = (JpegReader *)cinfo->err;
    snprintf(r->message, sizeof r->message, "more than %d scans", kJpegMaxScans);
    longjmp(r->jump, 1);
  }
}

bool decode_jpeg(const u8 *data, size_t size, Picture *out, char *why,
                 const PictureLimits &limits) {
  jpeg_decompress_struct cinfo;
  JpegReader reader;
  memset(&reader, 0, sizeof reader);
  // jpeg_std_error fills in every handler, so the three replacements must follow it, and all of
  // this must precede jpeg_create_decompress, which can already raise errors.
  cinfo.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = jpeg_fail;
  reader.errors.emit_message = jpeg_quiet_message;
  reader.errors.output_message = jpeg_quiet_output;
  u8 *volatile pixels = nullptr;
  if (setjmp(reader.jump)) {
    free(pixels);
    jpeg_destroy_decompress(&cinfo);
    return refuse(why, reader.message);
  }
  jpeg_create_decompress(&cinfo);
  // Possible only now: the memory manager is created by jpeg_create_decompress. The progress
  // pointer is also set after that call, which clears the structure.
  cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  reader.progress.progress_monitor = jpeg_count_scans;
  cinfo.progress = &reader.progress;
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  if (!size_allowed(cinfo.image_width, cinfo.image_height, limits, reader.message))
    longjmp(reader.jump, 1);
  // libjpeg does not convert CMYK to RGB but can turn YCCK into CMYK, so both kinds are read as
  // CMYK and converted after decoding. JCS_EXT_RGBA is an extension of libjpeg-turbo that writes
  // four bytes per pixel directly.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
  if (cinfo.output_components != 4 || !size_allowed(width, height, limits, reader.message))
    longjmp(reader.jump, 1);
  pixels = alloc_rgba(width, height, reader.message);
  if (!pixels) longjmp(reader.jump, 1);
  while (cinfo.output_scanline < height) {
    JSAMPROW row = pixels + size_t(cinfo.output_scanline) * width * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  // A file that ends early leaves the rest of the picture grey, as viewers do.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) {
    // Adobe's inverted CMYK, the form such files are written in.
    u8 *p = pixels;
    for (size_t i = 0, n = size_t(width) * height; i < n; i++, p += 4) {
      // Inverted samples mean 255 is no ink, so multiplying a channel by k darkens it: 200 with k
      // 128 gives 200 * 128 / 255 = 100. k is taken first because its byte becomes the alpha.
      const unsigned k = p[3];
      p[0] = u8(p[0] * k / 255);
      p[1] = u8(p[1] * k / 255);
      p[2] = u8(p[2] * k / 255);
      p[3] = 0xFF;
    }
  }
  out->pixels = pixels;
  out->width = int(width);
  out->height = int(height);
  return true;
}

// ---- TGA ----

// Every count in the header and the packets is checked against the bytes
// present before it is used; a run-length packet never writes past the last
// pixel.
struct TgaHeader {
  u8 id_length, map_type, type;
  u16 map_first, map_length;
  u8 map_bits;
  u16 width, height;
  u8 bits, descriptor;
};

// One pixel of `bytes` bytes (1 grey, 2 five-bit colour, 3 BGR, 4 BGRA) to RGBA.
void tga_colour(const u8 *p, int bytes, u8 *rgba) {
  switch (bytes) {
    case 1:
      rgba[0] = rgba[1] = rgba[2] = p[0];
      rgba[3] = 0xFF;
      break;
    case 2: {
      // The attribute bit is left clear by most writers: it is not alpha.
      const unsigned v = get_le16(p);
      // Spreads 0 to 31 over 0 to 255: 31 gives 255 and 16 gives 131.
      rgba[0] = u8(((v >> 10) & 31) * 255 / 31);
      rgba[1] = u8(((v >> 5) & 31) * 255 / 31);
      rgba[2] = u8((v & 31) * 255 / 31);
      rgba[3] = 0xFF;
      break;
    }
    case 3:
      rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = 0xFF;
      break;
    default:
      rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = p[3];
      break;
  }
}

// Turns pixels read in file order the right way up: the origin bits of the
// descriptor say which corner the file starts at (4: right to left, 5: top to
// bottom).
void tga_orient(u8 *pixels, const TgaHeader &h) {
  const bool top_down = h.descriptor & 0x20, right_left = h.descriptor & 0x10;
  const size_t row = size_t(h.width) * 4;
  if (!top_down) {
    // Stopping at half the height swaps each pair once and leaves the middle row of an odd height
    // alone: with 5 rows, 0 goes with 4 and 1 with 3.
    for (size_t y = 0; y < size_t(h.height) / 2; y++) {
      u8 *a = pixels + y * row, *b = pixels + (size_t(h.height) - 1 - y) * row;
      for (size_t i = 0; i < row; i++) {
        const u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
      }
    }
  }
  if (right_left) {
    for (size_t y = 0; y < h.height; y++) {
      u32 *line = (u32 *)(pixels + y * row);
      for (size_t x = 0; x < size_t(h.width) / 2; x++) {
        const u32 t = line[x];
        line[x] = line[h.width - 1 - x];
        line[h.width - 1 - x] = t;
      }
    }
  }
}

bool decode_tga(const u8 *data, size_t size, Picture *out, char *why, const PictureLimits &limits) {
  if (size < 18) return refuse(why, "not a PNG, JPEG or TGA picture");
  TgaHeader h;
  h.id_length = data[0], h.map_type = data[1], h.type = data[2];
  h.map_first = get_le16(data + 3), h.map_length = get_le16(data + 5), h.map_bits = data[7];
  h.width = get_le16(data + 12), h.height = get_le16(data + 14);
  h.bits = data[16], h.descriptor = data[17];
  // The run-length types are the plain ones plus 8, so type 10 becomes kind 2, true colour.
  const bool rle = h.type >= 9;
  const int kind = rle ? h.type - 8 : h.type;  // 1 colour-mapped, 2 true colour, 3 grey
  if ((kind != 1 && kind != 2 && kind != 3) || h.map_type > 1 || (kind == 1) != (h.map_type == 1))
    return refuse(why, "not a PNG, JPEG or TGA picture");
  if (h.descriptor & 0xC0) return refuse(why, "interleaved TGA is not supported");
  int pixel_bytes = 0;
  if (kind == 1 && (h.bits == 8 || h.bits == 16)) pixel_bytes = h.bits / 8;
  if (kind == 2 && (h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32))
    pixel_bytes = (h.bits + 7) / 8;
  if (kind == 3 && h.bits == 8) pixel_bytes = 1;
  if (!pixel_bytes) return refuse(why, "unsupported TGA pixel depth");
  if (!size_allowed(h.width, h.height, limits, why)) return false;
  // The id field can push this past the end of the data, so pos is compared with size before any
  // subtraction size - pos.
  size_t pos = 18 + size_t(h.id_length);
  // The colour map: entries of 15, 16, 24 or 32 bits.
  const u8 *map = nullptr;
  int map_bytes = 0;
  if (h.map_type == 1) {
    if (h.map_bits == 15 || h.map_bits == 16 || h.map_bits == 24 || h.map_bits == 32)
      map_bytes = (h.map_bits + 7) / 8;
    if (!map_bytes || h.map_length == 0) return refuse(why, "bad TGA colour map");
    const size_t map_size = size_t(h.map_length) * size_t(map_bytes);
    if (pos > size || map_size > size - pos) return refuse(why, "the file ends early");
    map = data + pos;
    pos += map_size;
  }
  if (pos > size) return refuse(why, "the file ends early");
  const size_t count = size_t(h.width) * h.height;
  if (!rle && count * size_t(pixel_bytes) > size - pos) return refuse(why, "the file ends early");
  u8 *pixels = alloc_rgba(h.width, h.height, why);
  if (!pixels) return false;
  // Writes one pixel, going through the colour map if there is one. It returns false only for an
  // index outside the map. With map_first 16 and map_length 4, index 17 reads entry 1, while 15
  // and 20 are refused.
  auto store = [&](const u8 *p, u8 *rgba) {
    if (!map) {
      tga_colour(p, pixel_bytes, rgba);
      return true;
    }
    const unsigned index = pixel_bytes == 1 ? p[0] : get_le16(p);
    if (index < h.map_first || index - h.map_first >= h.map_length) return false;
    tga_colour(map + size_t(index - h.map_first) * size_t(map_bytes), map_bytes, rgba);
    return true;
  };
  // Pixels in file order; placed by the origin bits (4: right to left, 5: top
  // to bottom) afterwards.
  size_t done = 0;
  bool ok = true;
  while (ok && done < count) {
    size_t run = 1;
    bool repeat = false;
    if (rle) {
      if (pos >= size) {
        ok = refuse(why, "the file ends early");
        break;
      }
      // The top bit marks a repeat and the low seven bits hold the length minus one: 0x83 is one
      // pixel repeated 4 times, 0x03 is 4 separate pixels. At 24 bits they need 3 and 12 bytes.
      const u8 packet = data[pos++];
      run = size_t(packet & 0x7F) + 1;
      repeat = packet & 0x80;
      // A packet may claim more pixels than the picture has left; the surplus is dropped.
      if (run > count - done) run = count - done;
    }
    const size_t need = repeat ? size_t(pixel_bytes) : run * size_t(pixel_bytes);
    if (need > size - pos) {
      ok = refuse(why, "the file ends early");
      break;
    }
    for (size_t i = 0; ok && i < run; i++) {
      const u8 *p = data + pos + (repeat ? 0 : i * size_t(pixel_bytes));
      ok = store(p, pixels + (done + i) * 4);
      if (!ok) refuse(why, "a colour index outside the TGA colour map");
    }
    pos += need;
    done += run;
  }
  if (!ok) {
    free(pixels);
    return false;
  }
  tga_orient(pixels, h);
  out->pixels = pixels;
  out->width = h.width;
  out->height = h.height;
  return true;
}

// ---- BMP ----

// One channel of a bit-field pixel, scaled to 8 bits; `fallback` when the
// mask is empty.
u8 bmp_channel(u32 pixel, u32 mask, u8 fallback) {
  if (!mask) return fallback;
  int shift = 0;
  while (!(mask >> shift & 1)) shift++;
  const u32 top = mask >> shift;
  // top is the largest value the mask can hold, so the result stays within 255. For the green mask
  // 0x07E0, shift is 5 and top is 63, and a value of 32 gives 129. The 64-bit product leaves room
  // for very wide masks.
  return u8(u64((pixel & mask) >> shift) * 255 / top);
}

// Uncompressed and bit-field BMPs of 1, 4, 8, 16, 24 and 32 bits per pixel,
// with the core (OS/2) header or the Windows ones; rows bottom-up unless the
// height is negative.
bool decode_bmp(const u8 *data, size_t size, Picture *out, char *why, const PictureLimits &limits) {
  // 26 bytes are the 14 of the file header and the 12 of the shortest info header, enough for the
  // two reads below.
  if (size < 26) return refuse(why, "the file ends early");
  const u32 pixel_offset = get_le32(data + 10), header = get_le32(data + 14);
  const bool core = header == 12;
  if (!core && header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
    return refuse(why, "unsupported BMP header");
  if (size - 14 < header) return refuse(why, "the file ends early");
  const u8 *h = data + 14;
  i64 width, height;
  u32 bits, compression = 0, colours = 0;
  if (core) {
    width = get_le16(h + 4), height = get_le16(h + 6), bits = get_le16(h + 10);
  } else {
    width = i32(get_le32(h + 4)), height = i32(get_le32(h + 8)), bits = get_le16(h + 14);
    compression = get_le32(h + 16), colours = get_le32(h + 32);
  }
  const bool top_down = height < 0;
  // Height is held in 64 bits, so even the lowest 32-bit value can be negated.
  if (top_down) height = -height;
  if (width < 1 || height < 1) return refuse(why, "the picture has no pixels");
  if (!size_allowed(u64(width), u64(height), limits, why)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return refuse(why, "unsupported BMP pixel depth");
  const bool fields = compression == 3;
  if (compression != 0 && !(fields && (bits == 16 || bits == 32)))
    return refuse(why, "compressed BMP is not supported");
  // Masks: given (after a 40-byte header, inside a longer one), or the
  // fixed layouts of 16 (5-5-5) and 32 (8-8-8, alpha when any is set) bits.
  u32 mask[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (bits == 32) mask[0] = 0xFF0000, mask[1] = 0xFF00, mask[2] = 0xFF, mask[3] = 0xFF000000;
  size_t table = 14 + size_t(header);
  if (fields) {
    const u8 *m = header == 40 ? data + table : h + 40;
    if (header == 40) {
      if (size - table < 12) return refuse(why, "the file ends early");
      table += 12;
    }
    mask[0] = get_le32(m), mask[1] = get_le32(m + 4), mask[2] = get_le32(m + 8);
    mask[3] = header >= 56 ? get_le32(h + 52) : 0;
  }
  // The palette of 1, 4 and 8 bits per pixel: entries of 3 bytes after the
  // core header, 4 after the others.
  const u8 *palette = nullptr;
  u32 entries = 0;
  if (bits <= 8) {
    // Zero colours means a full palette, and a count above the full size is cut to it: at 4 bits,
    // 0 gives 16, 10 gives 10 and 300 gives 16.
    entries = colours && colours < (1u << bits) ? colours : 1u << bits;
    const size_t entry = core ? 3 : 4;
    if (size - table < size_t(entries) * entry) return refuse(why, "the file ends early");
    palette = data + table;
  }
  // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
  // 32 * 4 gives 16 bytes.
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  if (pixel_offset > size || stride * size_t(height) > size - pixel_offset)
    return refuse(why, "the file ends early");
  u8 *pixels = alloc_rgba(u64(width), u64(height), why);
  if (!pixels) return false;
  bool any_alpha = false;
  for (i64 y = 0; y < height; y++) {
    const u8 *row = data + pixel_offset + stride * size_t(top_down ? y : height - 1 - y);
    u8 *rgba = pixels + size_t(y) * size_t(width) * 4;
    for (i64 x = 0; x < width; x++, rgba += 4) {
      if (palette) {
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 reads byte 1
        // with a shift of 8 - 4 - 4 = 0, its low half.
        const u32 index =
            (row[size_t(x) * bits / 8] >> (8 - bits - size_t(x) * bits % 8)) & ((1u << bits) - 1);
        if (index >= entries) {
          free(pixels);
          return refuse(why, "a colour index outside the BMP palette");
        }
        const u8 *c = palette + size_t(index) * (core ? 3 : 4);
        rgba[0] = c[2], rgba[1] = c[1], rgba[2] = c[0], rgba[3] = 0xFF;
      } else if (bits == 24) {
        const u8 *c = row + size_t(x) * 3;
        rgba[0] = c[2], rgba[1] = c[1], rgba[2] = c[0], rgba[3] = 0xFF;
      } else {
        const u8 *c = row + size_t(x) * bits / 8;
        const u32 v = bits == 16 ? get_le16(c) : get_le32(c);
        rgba[0] = bmp_channel(v, mask[0], 0);
        rgba[1] = bmp_channel(v, mask[1], 0);
        rgba[2] = bmp_channel(v, mask[2], 0);
        rgba[3] = bmp_channel(v, mask[3], 0xFF);
        // Notes whether any pixel uses its alpha bits; if none does, the pass after this loop
        // makes the picture opaque instead of wholly transparent.
        any_alpha |= mask[3] && (v & mask[3]);
      }
    }
  }
  // A 32-bit picture whose fourth byte is never set keeps it unused: opaque.
  if (mask[3] && !any_alpha && bits >= 16 && !palette)
    for (size_t i = 3; i < size_t(width) * size_t(height) * 4; i += 4) pixels[i] = 0xFF;
  out->pixels = pixels;
  out->width = int(width);
  out->height = int(height);
  return true;
}

}  // namespace

bool picture_decode(const u8 *data, size_t size, Picture *out, std::string *why,
                    const PictureLimits &limits) {
  static const u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  char reason[kReasonSize] = "";
  Picture picture;
  bool ok;
  // Null data with a size of 0 passes this test and is refused by decode_tga, which needs 18
  // bytes.
  if (!out || (!data && size)) {
    ok = refuse(reason, "no picture");
  } else if (size >= 8 && !memcmp(data, kPngSignature, 8)) {
    ok = decode_png(data, size, &picture, reason, limits);
  } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    ok = decode_jpeg(data, size, &picture, reason, limits);
  } else if (limits.bmp && size >= 2 && data[0] == 'B' && data[1] == 'M') {
    ok = decode_bmp(data, size, &picture, reason, limits);
  } else {
    ok = decode_tga(data, size, &picture, reason, limits);
  }
  if (ok) {
    *out = picture;
  } else if (why) {
    *why = reason;
  }
  return ok;
}

bool picture_load_file(const char *path, Picture *out, std::string *why,
                       const PictureLimits &limits) {
  auto fail = [&](const std::string &text) {
    if (why) *why = text;
    return false;
  };
  if (!path || !*path) return fail("no file name");
  // O_NONBLOCK: a pipe under a picture's name must not stall the launcher.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(strerror(errno));
  struct stat st;
  // Asking the open descriptor, not the path, ensures that the file checked is the one read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  if (u64(st.st_size) > PICTURE_MAX_FILE_BYTES) {
    close(fd);
    return fail("the file is larger than " + std::to_string(PICTURE_MAX_FILE_BYTES >> 20) + " MiB");
  }
  // malloc(0) may return null, which would pass for a lack of memory, so an empty file gets one
  // byte and is left to the decoder to refuse.
  u8 *bytes = (u8 *)malloc(st.st_size > 0 ? size_t(st.st_size) : 1);
  if (!bytes) {
    close(fd);
    return fail("out of memory");
  }
  size_t done = 0;
  while (done < size_t(st.st_size)) {
    const ssize_t n = read(fd, bytes + done, size_t(st.st_size) - done);
    if (n < 0 && errno == EINTR) continue;
    // On a read error or a file that has shrunk, the loop stops and only the bytes that arrived,
    // done of them, go to the decoder.
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  const bool ok = picture_decode(bytes, done, out, why, limits);
  // The decoded pixels are a separate allocation, so the file's bytes can go on success as well as
  // on failure.
  free(bytes);
  return ok;
}

void picture_free(Picture *picture) {
  if (!picture) return;
  free(picture->pixels);
  *picture = Picture();
}
