#!/usr/bin/env python3
"""Writes the seed files of the decode_gif fuzzer into corpus/decode_gif/:
GIF files of 2 to 256 colours, interlaced and not, with a transparent
colour, animated, and damaged copies of each."""
from photo_seeds import rgb, write

SEEDS = {
    "colours2.gif": lambda p: rgb().quantize(2).save(p, "GIF", interlace=False),
    "colours16-interlaced.gif": lambda p: rgb(17, 19).quantize(16).save(p, "GIF", interlace=True),
    "colours256.gif": lambda p: rgb().quantize(256).save(p, "GIF", interlace=False),
    "transparent.gif": lambda p: rgb().quantize(8).save(p, "GIF", transparency=3),
    "animated.gif": lambda p: rgb().quantize(8).save(
        p, "GIF", save_all=True, append_images=[rgb().rotate(180).quantize(8)]),
}

if __name__ == "__main__":
    write("decode_gif", SEEDS)
