#!/usr/bin/env python3
"""Writes the picture decoder's seed files into tests/fuzz/corpus/picture/.

Small PNG, JPEG and TGA files of every layout the decoder handles, each with
known pixels (tests/launcher/picture_decode_test.cpp checks them), and
jpeg_huffman_257_codes.jpg: a valid 8 x 8 grey JPEG with one more Huffman
table that declares 257 codes (255 of length 8 and 2 of length 9). A decoder
that does not limit the code count to 256 writes past its tables.

    python3 tests/fuzz/make_picture_seeds.py
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "picture")


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, interlace=0, extra=b""):
    """rows: the raw scanlines of the image (each without its filter byte),
    or for interlace=1 the list of pass scanlines in Adam7 order."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def adam7_rows(pixels, width, height):
    """Scanlines of the seven Adam7 passes of a one-byte-per-pixel image."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            row = bytes(pixels[y * width + x] for x in range(x0, width, dx))
            if row:
                rows.append(row)
    return rows


def jpeg_grey_8x8(extra_tables=b""):
    """An 8 x 8 grey baseline JPEG whose one block is all zero: every pixel 128."""
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body

    dqt = segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = segment(0xC0, b"\x08" + struct.pack(">HH", 8, 8) + b"\x01" + b"\x01\x11\x00")
    one_code = bytes([1] + [0] * 15)
    dht_dc = segment(0xC4, b"\x00" + one_code + b"\x00")  # category 0
    dht_ac = segment(0xC4, b"\x10" + one_code + b"\x00")  # end of block
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    scan = b"\x3f"  # DC code 0, AC code 0 (end of block), then 1-bits
    return b"\xff\xd8" + dqt + sof + dht_dc + dht_ac + extra_tables + sos + scan + b"\xff\xd9"


def huffman_257_codes():
    counts = [0] * 16
    counts[7] = 255  # 255 codes of length 8
    counts[8] = 2  # and 2 of length 9: 257 in all
    body = b"\x11" + bytes(counts) + bytes((i % 250) + 1 for i in range(257))
    return b"\xff\xc4" + struct.pack(">H", len(body) + 2) + body


def tga(kind, width, height, bits, descriptor, body, colour_map=None, map_bits=0):
    map_type = 1 if colour_map is not None else 0
    map_length = len(colour_map) // (map_bits // 8) if colour_map else 0
    header = struct.pack("<BBBHHBHHHHBB", 0, map_type, kind, 0, map_length, map_bits, 0, 0, width,
                         height, bits, descriptor)
    return header + (colour_map or b"") + body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        # 3 x 2 RGBA, rows top to bottom.
        "png_rgba.png": png(3, 2, 8, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0]),
                                         bytes([10, 20, 30, 255] * 3)]),
        # 2 x 2 palette with a transparent first entry.
        "png_palette_trns.png": png(2, 2, 8, 3, [b"\x00\x01", b"\x01\x00"],
                                    extra=png_chunk(b"PLTE", b"\x11\x22\x33\x44\x55\x66") +
                                    png_chunk(b"tRNS", b"\x00")),
        # 5 x 5 grey, interlaced: pixel (x, y) = 10 y + x.
        "png_grey_interlaced.png": png(5, 5, 8, 0,
                                       adam7_rows([10 * y + x for y in range(5) for x in range(5)],
                                                  5, 5), interlace=1),
        # 16-bit RGB, 1 x 1.
        "png_rgb16.png": png(1, 1, 16, 2, [b"\xff\x00\x80\x00\x00\xff"]),
        "jpeg_grey.jpg": jpeg_grey_8x8(),
        "jpeg_huffman_257_codes.jpg": jpeg_grey_8x8(huffman_257_codes()),
        # 3 x 2 BGRA, run-length packets, stored bottom row first.
        "tga_rle_bgra.tga": tga(10, 3, 2, 32, 0x08,
                                b"\x82" + b"\x30\x20\x10\xff" +  # bottom row: 3 x (16,32,48)
                                b"\x02" + b"\x00\x00\xff\xff" + b"\x00\xff\x00\x80" +
                                b"\xff\x00\x00\x00"),  # top row: red, green, blue
        # 2 x 2 colour-mapped, top row first.
        "tga_colour_map.tga": tga(1, 2, 2, 8, 0x20, b"\x00\x01\x01\x00",
                                  colour_map=b"\x00\x00\xff\x00\xff\x00", map_bits=24),
        # 4 x 1 grey, run-length.
        "tga_grey_rle.tga": tga(11, 4, 1, 8, 0x20, b"\x81\x40\x01\x80\xc0"),
        # 2 x 1 five-bit colour, right to left.
        "tga_rgb16.tga": tga(2, 2, 1, 16, 0x30, struct.pack("<HH", 0x7C00, 0x001F)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
