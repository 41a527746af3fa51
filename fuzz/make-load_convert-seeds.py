#!/usr/bin/env python3
"""Writes the seed files of the load_convert fuzzer into corpus/load_convert/:
small .bmp files with the 40-byte header that CDibData holds, at every depth
(2 bits included), both row orders, bit fields, run-length streams with their
biSizeImage, a color table above 8 bits, and a few that Load must refuse."""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent / "corpus" / "load_convert"


def bmp(w, h, bits, pixels, comp=0, palette=(), masks=(), clr_used=None, size_image=0,
        header_size=40):
    clr = len(palette) if clr_used is None else clr_used
    body = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, comp, size_image, 2835, 2835, clr, 0)
    body = struct.pack("<I", header_size) + body[4:]
    body += b"".join(struct.pack("<I", m) for m in masks)
    body += b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(body)
    body += pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off) + body


def rle(w, h, bits, stream, palette):
    return bmp(w, h, bits, bytes(stream), comp=1 if bits == 8 else 2, palette=palette,
               size_image=len(stream))


GREYS = [(i * 17, i * 17, i * 17) for i in range(16)]
FOUR = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
RAMP = [(i, 255 - i, i // 2) for i in range(256)]

SEEDS = {
    "pal1.bmp": bmp(9, 2, 1, bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0]), palette=[(0, 0, 0), (255, 255, 255)]),
    "pal2.bmp": bmp(7, 2, 2, bytes([0x1B, 0xE4, 0, 0, 0xE4, 0x1B, 0, 0]), palette=FOUR),
    "pal4.bmp": bmp(5, 2, 4, bytes([0x01, 0x23, 0x40, 0, 0xFE, 0xDC, 0xB0, 0]), palette=GREYS),
    "pal8-topdown.bmp": bmp(3, -2, 8, bytes([1, 2, 3, 0, 3, 2, 1, 0]), palette=FOUR),
    "pal8-full.bmp": bmp(4, 4, 8, bytes(range(0, 256, 16)), palette=RAMP),
    "rgb16-555.bmp": bmp(2, 2, 16, bytes([0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F])),
    "rgb16-565.bmp": bmp(2, 1, 16, bytes([0x00, 0xF8, 0x1F, 0x00]), comp=3, masks=(0xF800, 0x07E0, 0x001F)),
    "rgb24.bmp": bmp(2, 2, 24, bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])),
    "rgb24-table.bmp": bmp(2, 1, 24, bytes([9, 8, 7, 6, 5, 4, 0, 0]), palette=FOUR[:2]),
    "rgb32.bmp": bmp(2, -1, 32, bytes([1, 2, 3, 4, 5, 6, 7, 8])),
    "rgb32-bgr.bmp": bmp(1, 1, 32, bytes([1, 2, 3, 4]), comp=3, masks=(0xFF, 0xFF00, 0xFF0000)),
    # encoded run, absolute run, end of line, delta, end of bitmap
    "rle8.bmp": rle(6, 3, 8, [3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1], FOUR),
    "rle4.bmp": rle(6, 3, 4, [4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 3, 0xAB, 0, 1], GREYS),
    "rle8-absolute.bmp": rle(5, 1, 8, [0, 5, 1, 2, 3, 2, 1, 0, 0, 1], FOUR),
    "rle8-runs-off.bmp": rle(2, 2, 8, [9, 1, 0, 2, 5, 5, 0, 1], FOUR),
    # refused
    "cut-pixels.bmp": bmp(4, 4, 24, bytes(20)),
    "v4-header.bmp": bmp(1, 1, 24, bytes(4), header_size=108),
    "palette-300.bmp": bmp(1, 1, 8, bytes(4), palette=FOUR, clr_used=300),
    "short.bmp": b"BM\x10\x00",
}

if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {OUT}")
