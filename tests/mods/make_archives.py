#!/usr/bin/env python3
"""Writes ".snesmod" archives for the package installer tests with Python's
zipfile: good ones, stored and deflated, and one for every refusal.

    make_archives.py PACKAGE_DIR OUT_DIR

PACKAGE_DIR is a package version folder (manifest.toml and data files).
"""
import os
import struct
import sys
import zipfile
import zlib


def files_of(package_dir):
    out = []
    for base, _, names in os.walk(package_dir):
        for name in sorted(names):
            path = os.path.join(base, name)
            out.append((os.path.relpath(path, package_dir).replace(os.sep, "/"), path))
    return sorted(out)


def write(path, entries, compression=zipfile.ZIP_STORED):
    """entries: (name, bytes) or (ZipInfo, bytes)."""
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in entries:
            z.writestr(name, data, compress_type=compression)


def patch_central(data, name, offset, fmt, value):
    """Overwrites a field of the central directory record of `name`."""
    data = bytearray(data)
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        n = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + n]) == name.encode():
            struct.pack_into(fmt, data, at + offset, value)
            return bytes(data)
        at = data.find(b"PK\x01\x02", at + 1)
    raise SystemExit("no entry " + name)


def main():
    package_dir, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    files = files_of(package_dir)
    contents = [(name, open(path, "rb").read()) for name, path in files]
    manifest = dict(contents)["manifest.toml"]

    write(os.path.join(out, "python-stored.snesmod"), contents)
    write(os.path.join(out, "python-deflated.snesmod"), contents, zipfile.ZIP_DEFLATED)
    # A Windows tool's names: backslashes as separators, plus a folder entry.
    win = [(n.replace("/", "\\"), d) for n, d in contents] + [("extra\\", b"")]
    write(os.path.join(out, "backslash-names.snesmod"), win)
    # Written to a stream that cannot seek: sizes and CRC-32 follow each entry
    # in a data descriptor (flag bit 3), the local headers hold zeros.
    class Unseekable:
        def __init__(self, f):
            self.f = f

        def write(self, b):
            return self.f.write(b)

        def flush(self):
            self.f.flush()

    with open(os.path.join(out, "descriptors.snesmod"), "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
            for n, d in contents:
                z.writestr(n, d)
    # A comment of the greatest length still finds the end record.
    with zipfile.ZipFile(os.path.join(out, "long-comment.snesmod"), "w") as z:
        for n, d in contents:
            z.writestr(n, d)
        z.comment = b"c" * 65535

    # A name given twice: the later entry is the file that stays.
    write(os.path.join(out, "repeated-name.snesmod"), contents + [("readme.txt", b"second")])

    refusals = {
        "climbs-out": [("manifest.toml", manifest), ("../evil.txt", b"x")],
        "climbs-out-later": [("manifest.toml", manifest), ("a/../../evil.txt", b"x")],
        "absolute": [("manifest.toml", manifest), ("/etc/evil", b"x")],
        "leading-backslash": [("manifest.toml", manifest), ("\\evil.txt", b"x")],
        "drive-letter": [("manifest.toml", manifest), ("C:evil.txt", b"x")],
        "no-manifest": [("readme.txt", b"x")],
        "manifest-folder": [("manifest.toml/", b""), ("readme.txt", b"x")],
        "nested-manifest": [("sub/manifest.toml", manifest)],
        "duplicate-manifest": [("manifest.toml", manifest), ("manifest.toml", b"id = \"x\"\n")],
    }
    for name, entries in refusals.items():
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            write(os.path.join(out, name + ".snesmod"), entries)

    with zipfile.ZipFile(os.path.join(out, "bzip2.snesmod"), "w", zipfile.ZIP_BZIP2) as z:
        z.writestr("manifest.toml", manifest)

    good = open(os.path.join(out, "python-stored.snesmod"), "rb").read()
    # Flag bit 0 says the entry is encrypted.
    open(os.path.join(out, "encrypted.snesmod"), "wb").write(
        patch_central(good, "manifest.toml", 8, "<H", 1))
    # A stored entry whose bytes no longer match their CRC-32.
    broken = bytearray(good)
    at = broken.find(b"format_version")
    broken[at] ^= 0x20
    open(os.path.join(out, "bad-crc.snesmod"), "wb").write(bytes(broken))
    # Cut inside the central directory.
    cd = good.find(b"PK\x01\x02")
    open(os.path.join(out, "truncated.snesmod"), "wb").write(good[:cd + 30] + good[-22:])
    # A symbolic link made by a Unix tool: extracted as a file holding the
    # link's text.
    with zipfile.ZipFile(os.path.join(out, "symlink.snesmod"), "w") as z:
        z.writestr("manifest.toml", manifest)
        info = zipfile.ZipInfo("link")
        info.create_system = 3
        info.external_attr = (0o120777 << 16)
        z.writestr(info, "/etc/passwd")
    # A name that is not UTF-8: "bad", byte 0xFF, ".txt".
    write(os.path.join(out, "not-utf8.snesmod"), [("manifest.toml", manifest), ("badX.txt", b"x")])
    data = open(os.path.join(out, "not-utf8.snesmod"), "rb").read()
    open(os.path.join(out, "not-utf8.snesmod"), "wb").write(data.replace(b"badX.txt", b"bad\xff.txt"))
    # A name length that runs past the end of the file.
    open(os.path.join(out, "long-name.snesmod"), "wb").write(
        patch_central(good, "manifest.toml", 28, "<H", 60000))
    # Sizes that add up beyond 256 MiB.
    open(os.path.join(out, "too-large.snesmod"), "wb").write(
        patch_central(good, "manifest.toml", 24, "<I", 0xFFFFFFFF))
    with zipfile.ZipFile(os.path.join(out, "too-many.snesmod"), "w") as z:
        z.writestr("manifest.toml", manifest)
        for i in range(4096):
            z.writestr("f/%d" % i, b"")
    with zipfile.ZipFile(os.path.join(out, "most.snesmod"), "w") as z:
        z.writestr("manifest.toml", manifest)
        for i in range(4095):
            z.writestr("f/%d" % i, b"")


if __name__ == "__main__":
    main()
