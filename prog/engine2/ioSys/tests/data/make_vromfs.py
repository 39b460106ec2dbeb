#!/usr/bin/env python3
"""Writes a virtual file system image from a folder, independently of the engine's packer.

Layout: 16-byte header ("VRFs" or "VRFx" with an extended header), the payload (directory
root, names table, data table, names, contents), the MD5 of the unpacked payload.
Dumps use the short 32-byte root; --pack writes the 48-byte root with dirSize and keeps the
contents behind the directory.
"""
import argparse
import hashlib
import os
import struct
import sys
import zlib

PLATFORMS = {"pc": 0x43500000, "and": 0x646E6100, "ios": 0x534F6900}


def align(n, a):
    return (n + a - 1) // a * a


def collect(folder):
    files = {}
    for root, _dirs, names in os.walk(folder):
        for n in names:
            full = os.path.join(root, n)
            rel = os.path.relpath(full, folder).replace(os.sep, "/").lower()
            with open(full, "rb") as f:
                files[rel] = f.read()
    return sorted(files.items(), key=lambda kv: kv[0].encode())


def build_payload(files, pack):
    root = 48 if pack else 32
    count = len(files)
    names_ofs = root
    data_ofs = align(names_ofs + 8 * count, 16)
    strings_ofs = data_ofs + 16 * count
    strings = b""
    name_offsets = []
    for name, _ in files:
        name_offsets.append(strings_ofs + len(strings))
        strings += name.encode() + b"\0"
    dir_size = align(strings_ofs + len(strings), 16)
    contents = b""
    entries = []
    for _, data in files:
        entries.append((dir_size + len(contents), len(data)))
        contents += data
        contents += b"\0" * (align(len(contents), 4) - len(contents))
    head = struct.pack("<IIQII Q", names_ofs, count, 0, data_ofs, count, 0)
    if pack:
        head += struct.pack("<iiQ", dir_size, 0, 0)
    out = bytearray(head)
    out += b"".join(struct.pack("<II", o, 0) for o in name_offsets)
    out += b"\0" * (data_ofs - len(out))
    out += b"".join(struct.pack("<IIQ", o, s, 0) for o, s in entries)
    out += strings
    out += b"\0" * (dir_size - len(out))
    out += contents
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("output")
    ap.add_argument("--zlib", action="store_true")
    ap.add_argument("--pack", action="store_true")
    ap.add_argument("--vrfx", action="store_true")
    ap.add_argument("--ext-size", type=int, default=8)
    ap.add_argument("--ext-word", type=int, default=0)
    ap.add_argument("--ext-value", type=int, default=0)
    ap.add_argument("--platform", default="pc", choices=sorted(PLATFORMS))
    ap.add_argument("--no-digest", action="store_true")
    args = ap.parse_args()

    payload = build_payload(collect(args.folder), args.pack)
    stored = zlib.compress(payload, 9) if args.zlib else payload
    pack_word = len(stored) if args.zlib else 0
    magic = b"VRFx" if args.vrfx else b"VRFs"
    out = magic + struct.pack("<III", PLATFORMS[args.platform], len(payload), pack_word)
    if args.vrfx:
        ext = struct.pack("<HHI", args.ext_size, args.ext_word, args.ext_value)
        ext += b"\xEE" * max(0, args.ext_size - 8)
        out += ext[: max(args.ext_size, 8)] if args.ext_size >= 8 else ext[: args.ext_size]
    out += stored
    if not args.no_digest:
        out += hashlib.md5(payload).digest()
    with open(args.output, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
