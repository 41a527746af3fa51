#!/usr/bin/env python3
"""Writes the seed files of the decode_png fuzzer into corpus/decode_png/:
small PNG files of every colour type and bit depth, with and without tRNS,
interlaced and not, several IDAT chunks, and a few that must be refused.
Made with zlib alone, so that every byte is chosen here."""
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent / "corpus" / "decode_png"
SIGNATURE = b"\x89PNG\r\n\x1a\n"
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # samples a pixel, by colour type
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]  # x0, y0, dx, dy


def chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, used = bytearray(), 0, 0
    for v in samples:
        acc = acc << depth | v
        used += depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def raw_rows(pixels, w, h, depth, samples, filter_type=0):
    """Filter type 0 (none) or 1 (sub, on whole bytes) for every row."""
    out = bytearray()
    bpp = max(1, samples * depth // 8)
    for y in range(h):
        row = pack_row([s for x in range(w) for s in pixels[y][x]], depth)
        if filter_type == 1:
            row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(len(row)))
        out += bytes([filter_type]) + row
    return bytes(out)


def image(w, h, ctype, depth, seed=0):
    n = SAMPLES[ctype]
    top = (1 << depth) - 1
    if ctype == 3:
        top = min(top, 3)
    return [[tuple((x * 5 + y * 3 + c * 7 + seed) * 37 % (top + 1) for c in range(n))
             for x in range(w)] for y in range(h)]


def png(w, h, ctype, depth, interlace=0, plte=None, trns=None, idat_parts=1, filter_type=0,
        bad_crc=False, cut=0):
    pixels = image(w, h, ctype, depth)
    n = SAMPLES[ctype]
    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            sub = [[pixels[y][x] for x in range(x0, w, dx)] for y in range(y0, h, dy)]
            if sub and sub[0]:
                data += raw_rows(sub, len(sub[0]), len(sub), depth, n)
    else:
        data = raw_rows(pixels, w, h, depth, n, filter_type)
    z = zlib.compress(data)
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))
    if plte is not None:
        body += chunk(b"PLTE", plte)
    if trns is not None:
        body += chunk(b"tRNS", trns)
    step = max(1, -(-len(z) // idat_parts))
    for i in range(0, len(z), step):
        part = z[i:i + step]
        body += chunk(b"IDAT", part, crc=0 if bad_crc else None)
    body += chunk(b"IEND", b"")
    out = SIGNATURE + body
    return out[:len(out) - cut] if cut else out


PLTE4 = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])

SEEDS = {
    "gray1.png": png(9, 3, 0, 1),
    "gray2.png": png(5, 3, 0, 2),
    "gray4.png": png(5, 2, 0, 4),
    "gray8-trns.png": png(4, 2, 0, 8, trns=struct.pack(">H", 37)),
    "gray16.png": png(3, 2, 0, 16),
    "rgb8.png": png(4, 3, 2, 8, filter_type=1),
    "rgb8-trns.png": png(3, 3, 2, 8, trns=struct.pack(">HHH", 0, 37, 74)),
    "rgb16.png": png(2, 2, 2, 16),
    "pal1.png": png(9, 2, 3, 1, plte=PLTE4[:6]),
    "pal2-trns.png": png(5, 2, 3, 2, plte=PLTE4, trns=bytes([0, 128])),
    "pal8.png": png(4, 4, 3, 8, plte=PLTE4),
    "ga8.png": png(3, 2, 4, 8),
    "ga16.png": png(2, 2, 4, 16),
    "rgba8.png": png(3, 3, 6, 8, idat_parts=3),
    "rgba16.png": png(2, 1, 6, 16),
    "rgb8-interlaced.png": png(9, 9, 2, 8, interlace=1),
    "gray2-interlaced.png": png(5, 6, 0, 2, interlace=1),
    # refused
    "bad-crc.png": png(3, 3, 2, 8, bad_crc=True),
    "cut.png": png(8, 8, 2, 8, cut=20),
    "pal-no-plte.png": png(2, 2, 3, 8),
    # A chunk header that claims 2^31 - 1 bytes, of which the file holds 3.
    "chunk-bomb.png": SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    + struct.pack(">I", 0x7FFFFFFF) + b"zTXta\0b",
    "huge.png": SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 1 << 30, 1 << 30, 8, 2, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
