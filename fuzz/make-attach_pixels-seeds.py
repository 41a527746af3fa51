#!/usr/bin/env python3
"""Writes the seed inputs of the attach_pixels fuzzer into corpus/attach_pixels/:
a flags byte, the header change that flag 1 asks for, then a packed-DIB block.
Seeds: every depth in a block of its laid-out size, a run-length stream far
shorter than the rows its header claims, odd products of planes and bit count,
and headers raised after Attach, with and without a rebuilt row table."""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent / "corpus" / "attach_pixels"
CHANGE, REBUILD = 1, 2


def header(w, h, bits, comp=0, clr_used=0, size_image=0, planes=1):
    return struct.pack("<IiiHHIIiiII", 40, w, h, planes, bits, comp, size_image, 0, 0, clr_used, 0)


def block(w, h, bits, comp=0, clr_used=0, size_image=0, planes=1, masks=(), fill=0x5A, spare=0):
    product = planes * bits
    depth = next(d for d in (1, 2, 4, 8, 16, 24, 32) if product <= d) if product <= 32 else 32
    stride = ((product * w + 31) >> 3) & ~3
    table = (1 << depth) * 4 if depth <= 8 else 0
    pixels = size_image if size_image else abs(h) * stride
    body = header(w, h, bits, comp, clr_used, size_image, planes)
    body += b"".join(struct.pack("<I", m) for m in masks)
    body += bytes([fill]) * (table + pixels + spare)
    return body


def seed(blk, change=None, rebuild=False):
    flags = (CHANGE if change else 0) | (REBUILD if rebuild else 0)
    out = bytes([flags])
    if change:
        out += struct.pack("<iiII", *change)
    return out + blk


SEEDS = {
    "pal1": seed(block(9, 2, 1)),
    "pal4-topdown": seed(block(5, -2, 4)),
    "pal8-short-table": seed(block(4, 2, 8, clr_used=2)),
    "rgb16-565": seed(block(2, 2, 16, comp=3, masks=(0xF800, 0x07E0, 0x001F))),
    "rgb24": seed(block(4, 2, 24)),
    "rgb32-opaque-white": seed(block(2, 1, 32, fill=0xFF)),
    "rle8-64x64-in-50": seed(header(64, 64, 8, 1, 1, 6) + bytes([0x10, 0x20, 0x30, 0, 1, 0, 2, 0, 0, 1])),
    "rle4-relabelled": seed(header(64, 64, 4, 2, 1, 6) + bytes(10), change=(64, 64, 1, 0)),
    "odd-1x3": seed(block(64, 2, 3)),
    "odd-3x1": seed(block(64, 2, 1, planes=3)),
    "odd-1x12": seed(block(64, 2, 12)),
    "odd-bitcount-0": seed(block(64, 2, 0)),
    "height-raised": seed(block(4, 2, 24), change=(4, 1000, 0, 0)),
    "width-raised-rebuilt": seed(block(4, 2, 24), change=(5, 2, 0, 0), rebuild=True),
    "table-lengthened-rebuilt": seed(block(4, 2, 8), change=(4, 2, 257, 0), rebuild=True),
}

OUT.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (OUT / f"{name}.bin").write_bytes(data)
