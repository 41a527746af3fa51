#!/usr/bin/env python3
"""Writes the seed files of the loadimage fuzzer into corpus/loadimage/: tiny
.bmp files of every header version and encoding, and a few broken ones."""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent / "corpus" / "loadimage"


def info_header(size, w, h, bits, comp=0, clr_used=0, masks=()):
    if size == 12:
        return struct.pack("<IHHHH", 12, w, h & 0xFFFF, 1, bits)
    hdr = struct.pack("<IiiHHIIiiII", size, w, h, 1, bits, comp, 0, 2835, 2835, clr_used, 0)
    if size in (52, 56, 108, 124):
        hdr += b"".join(struct.pack("<I", m) for m in masks[: (size - 40) // 4])
    return (hdr + bytes(size))[:size]


def bmp(size, w, h, bits, pixels, comp=0, palette=(), masks=(), gap=b"", off_bits=None,
        clr_used=None, triples=False):
    body = info_header(size, w, h, bits, comp, len(palette) if clr_used is None else clr_used, masks)
    if size < 52:
        body += b"".join(struct.pack("<I", m) for m in masks)
    for r, g, b in palette:
        body += bytes((b, g, r)) if triples else bytes((b, g, r, 0))
    body += gap
    off = 14 + len(body) if off_bits is None else off_bits
    body += pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off) + body


GREYS = [(i * 17, i * 17, i * 17) for i in range(16)]
FOUR = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]

SEEDS = {
    "pal1.bmp": bmp(40, 9, 2, 1, bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0]), palette=[(0, 0, 0), (255, 255, 255)]),
    "pal4.bmp": bmp(40, 5, 2, 4, bytes([0x01, 0x23, 0x40, 0, 0xFE, 0xDC, 0xB0, 0]), palette=GREYS),
    "pal8-core.bmp": bmp(12, 3, 2, 8, bytes([1, 2, 3, 0, 3, 2, 1, 0]), palette=FOUR, triples=True),
    "pal8-os2-16.bmp": bmp(16, 3, 2, 8, bytes([1, 2, 3, 0, 3, 2, 1, 0]), palette=FOUR),
    "pal8-v5-profile.bmp": bmp(124, 3, 2, 8, bytes([0, 1, 2, 0, 2, 1, 0, 0]), palette=FOUR, gap=b"PROFILE!"),
    "pal8-topdown.bmp": bmp(40, 3, -2, 8, bytes([1, 2, 3, 0, 3, 2, 1, 0]), palette=FOUR),
    "rgb16-555.bmp": bmp(40, 2, 2, 16, bytes([0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F])),
    "rgb16-565.bmp": bmp(40, 2, 1, 16, bytes([0x00, 0xF8, 0x1F, 0x00]), comp=3, masks=(0xF800, 0x07E0, 0x001F)),
    "rgb16-v3-alpha.bmp": bmp(56, 1, 1, 16, bytes([0x21, 0x73, 0, 0]), comp=3, masks=(0x0F00, 0x00F0, 0x000F, 0xF000)),
    "rgb24.bmp": bmp(40, 2, 2, 24, bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])),
    "rgb32-alpha.bmp": bmp(40, 1, 1, 32, bytes([1, 2, 3, 4]), comp=6, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
    "rgb32-v2-101010.bmp": bmp(52, 1, 1, 32, bytes([0xFF, 0x03, 0xF0, 0x3F]), comp=3, masks=(0x3FF00000, 0xFFC00, 0x3FF)),
    # encoded run, absolute run, end of line, delta, end of bitmap
    "rle8.bmp": bmp(40, 6, 3, 8, bytes([3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1]), comp=1, palette=FOUR),
    "rle4.bmp": bmp(40, 6, 3, 4, bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 3, 0xAB, 0, 1]), comp=2, palette=GREYS),
    "rle8-os2-64.bmp": bmp(64, 4, 2, 8, bytes([4, 2, 0, 0, 2, 3, 0, 1]), comp=1, palette=FOUR),
    # broken
    "cut-pixels.bmp": bmp(40, 4, 4, 24, bytes(20)),
    "rle8-runs-off.bmp": bmp(40, 2, 2, 8, bytes([9, 1, 0, 2, 5, 5, 0, 1]), comp=1, palette=FOUR),
    "rle8-no-end.bmp": bmp(40, 4, 4, 8, bytes([2, 1, 0, 3, 1]), comp=1, palette=FOUR),
    "masks-overlap.bmp": bmp(40, 1, 1, 16, bytes(4), comp=3, masks=(0xF800, 0x0FE0, 0x001F)),
    "palette-300.bmp": bmp(40, 1, 1, 8, bytes(4), palette=FOUR, clr_used=300),
    "offbits-inside-palette.bmp": bmp(40, 3, 1, 8, bytes([0, 1, 2, 0]), palette=FOUR[:2], clr_used=0),
}

if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {OUT}")
