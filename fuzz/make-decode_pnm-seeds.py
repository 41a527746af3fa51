#!/usr/bin/env python3
"""Writes the seed files of the decode_pnm fuzzer into corpus/decode_pnm/:
PBM, PGM and PPM files plain and raw, PAM files of every tuple type at
maxvals 1, 15, 255 and 65535, comments, and a few that must be refused."""
from pathlib import Path

OUT = Path(__file__).resolve().parent / "corpus" / "decode_pnm"


def samples(w, h, depth, maxval):
    return [(i * 37 + 11) % (maxval + 1) for i in range(w * h * depth)]


def raw(values, maxval):
    if maxval > 255:
        return b"".join(v.to_bytes(2, "big") for v in values)
    return bytes(values)


def plain(magic, w, h, maxval, depth):
    head = f"{magic}\n# a comment\n{w} {h}\n" + ("" if magic == "P1" else f"{maxval}\n")
    return (head + " ".join(str(v) for v in samples(w, h, depth, maxval)) + "\n").encode()


def pbm_raw(w, h):
    rows = b""
    for y in range(h):
        rows += bytes((y * 29 + b * 83) & 0xFF for b in range((w + 7) // 8))
    return f"P4\n{w} {h}\n".encode() + rows


def netpbm_raw(magic, w, h, maxval, depth):
    return f"{magic}\n{w} {h}\n{maxval}\n".encode() + raw(samples(w, h, depth, maxval), maxval)


def pam(w, h, depth, maxval, tupltype):
    head = f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL {maxval}\n"
    if tupltype:
        head += f"TUPLTYPE {tupltype}\n"
    return (head + "ENDHDR\n").encode() + raw(samples(w, h, depth, maxval), maxval)


SEEDS = {
    "p1.pbm": plain("P1", 9, 3, 1, 1),
    "p4.pbm": pbm_raw(11, 3),
    "p2-15.pgm": plain("P2", 4, 3, 15, 1),
    "p5-255.pgm": netpbm_raw("P5", 5, 2, 255, 1),
    "p5-65535.pgm": netpbm_raw("P5", 3, 2, 65535, 1),
    "p3-100.ppm": plain("P3", 3, 2, 100, 3),
    "p6-255.ppm": netpbm_raw("P6", 4, 3, 255, 3),
    "p6-65535.ppm": netpbm_raw("P6", 2, 2, 65535, 3),
    "bw.pam": pam(9, 2, 1, 1, "BLACKANDWHITE"),
    "bw-alpha.pam": pam(5, 2, 2, 1, "BLACKANDWHITE_ALPHA"),
    "gray.pam": pam(3, 3, 1, 15, "GRAYSCALE"),
    "gray-alpha.pam": pam(3, 2, 2, 255, "GRAYSCALE_ALPHA"),
    "rgb.pam": pam(2, 2, 3, 65535, "RGB"),
    "rgb-alpha.pam": pam(3, 2, 4, 255, "RGB_ALPHA"),
    "untyped-5.pam": pam(2, 2, 5, 255, ""),
    # refused
    "cut.ppm": netpbm_raw("P6", 8, 8, 255, 3)[:40],
    "huge.ppm": b"P6\n100000 100000\n255\n\x01\x02\x03",
    "zero.pam": pam(0, 0, 3, 255, "RGB"),
    "maxval-0.pgm": b"P5 1 1 0\n\x00",
    "rgb-depth-1.pam": pam(1, 1, 1, 255, "RGB"),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
