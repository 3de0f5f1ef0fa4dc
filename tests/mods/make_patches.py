#!/usr/bin/env python3
"""Writes IPS, IPS32 and BPS patches for the ROM patch tests with an encoder
of its own, independent of the applier under test.

    make_patches.py OUT_DIR

OUT_DIR receives source.bin (a synthetic 96 KiB image) and, for every case,
NAME.patch and NAME.expected (the image the patch must produce).
"""
import os
import struct
import sys
import zlib


def synthetic_source(size):
    out = bytearray(size)
    x = 12345
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def ips(records, truncate=None, magic=b"PATCH", eof=b"EOF", offset_bytes=3):
    """records: (offset, data) or (offset, run_length, fill_byte)."""
    out = bytearray(magic)
    for rec in records:
        out += rec[0].to_bytes(offset_bytes, "big")
        if len(rec) == 2:
            out += struct.pack(">H", len(rec[1])) + rec[1]
        else:
            out += struct.pack(">HHB", 0, rec[1], rec[2])
    out += eof
    if truncate is not None:
        out += truncate.to_bytes(3, "big")
    return bytes(out)


def apply_ips_model(source, records, truncate=None):
    img = bytearray(source)
    for rec in records:
        if len(rec) == 2:
            off, data = rec
            end = off + len(data)
        else:
            off, run, fill = rec
            data = bytes([fill]) * run
            end = off + run
        if end > len(img):
            img += bytes(end - len(img))
        img[off:end] = data
    if truncate is not None and truncate < len(img):
        del img[truncate:]
    return bytes(img)


def number(value):
    out = bytearray()
    while True:
        x = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        value -= 1


def signed(delta):
    return number((abs(delta) << 1) | (1 if delta < 0 else 0))


def bps(source, target, metadata=b""):
    """A greedy encoder: source reads where the bytes line up, copies from
    the source or from the target already written, literal bytes otherwise."""
    actions = bytearray()
    index = {}
    for i in range(len(source) - 3):
        index.setdefault(source[i:i + 4], i)
    out = 0
    src_rel = 0
    tgt_rel = 0
    literal = bytearray()

    def flush():
        nonlocal literal
        if literal:
            actions.extend(number(((len(literal) - 1) << 2) | 1))
            actions.extend(literal)
            literal = bytearray()

    while out < len(target):
        run = 0
        while (out + run < len(target) and out + run < len(source)
               and source[out + run] == target[out + run]):
            run += 1
        if run >= 4:
            flush()
            actions.extend(number(((run - 1) << 2) | 0))
            out += run
            continue
        at = index.get(target[out:out + 4])
        if at is not None:
            length = 0
            while (out + length < len(target) and at + length < len(source)
                   and source[at + length] == target[out + length]):
                length += 1
            flush()
            actions.extend(number(((length - 1) << 2) | 2))
            actions.extend(signed(at - src_rel))
            src_rel = at + length
            out += length
            continue
        # A repeat of the byte just written (target copy from one behind).
        if out > 0 and target[out] == target[out - 1]:
            length = 0
            while out + length < len(target) and target[out + length] == target[out - 1]:
                length += 1
            if length >= 3:
                flush()
                actions.extend(number(((length - 1) << 2) | 3))
                actions.extend(signed((out - 1) - tgt_rel))
                tgt_rel = out - 1 + length
                out += length
                continue
        literal.append(target[out])
        out += 1
    flush()
    body = (b"BPS1" + number(len(source)) + number(len(target)) + number(len(metadata)) +
            metadata + bytes(actions))
    body += struct.pack("<II", zlib.crc32(source), zlib.crc32(target))
    return body + struct.pack("<I", zlib.crc32(body))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    source = synthetic_source(96 * 1024)
    with open(os.path.join(out_dir, "source.bin"), "wb") as f:
        f.write(source)
    cases = {}

    basic = [(0x10, b"HELLO"), (0x7FFF, b"\x01\x02\x03"), (0x200, 300, 0xAB),
             (len(source) + 4, b"TAIL")]  # grows the image, zeros in between
    cases["ips_basic"] = (ips(basic), apply_ips_model(source, basic))
    cut = [(0x100, b"cut")]
    cases["ips_truncate"] = (ips(cut, truncate=4096), apply_ips_model(source, cut, 4096))
    cases["ips_truncate_longer"] = (ips(cut, truncate=0x20000), apply_ips_model(source, cut))
    cases["ips_empty"] = (ips([]), source)

    target = bytearray(source)
    target[100:110] = b"0123456789"
    target[5000:5000] = b"inserted text"
    target += b"Z" * 600  # a repeated byte: target copy
    target += source[20000:24000]  # copy from far back in the source
    cases["bps_mixed"] = (bps(source, bytes(target), b"meta"), bytes(target))
    cases["bps_shrink"] = (bps(source, source[:40000] + source[60000:]),
                           source[:40000] + source[60000:])

    # IPS32: 4-byte offsets, "IPS32" and "EEOF". The applier reads IPS and BPS
    # only, so this one is expected to be refused.
    rec32 = [(0x10, b"far")]
    cases["ips32"] = (ips(rec32, magic=b"IPS32", eof=b"EEOF", offset_bytes=4), b"")

    for name, (patch, expected) in cases.items():
        with open(os.path.join(out_dir, name + ".patch"), "wb") as f:
            f.write(patch)
        with open(os.path.join(out_dir, name + ".expected"), "wb") as f:
            f.write(expected)


if __name__ == "__main__":
    main()
