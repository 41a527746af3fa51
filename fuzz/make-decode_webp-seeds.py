#!/usr/bin/env python3
"""Writes the seed files of the decode_webp fuzzer into corpus/decode_webp/:
lossy and lossless WebP files with and without alpha, an animation, and
damaged copies of each."""
from photo_seeds import rgb, rgba, write

SEEDS = {
    "lossy.webp": lambda p: rgb().save(p, "WEBP", quality=70),
    "lossless.webp": lambda p: rgb().save(p, "WEBP", lossless=True),
    "lossy-alpha.webp": lambda p: rgba().save(p, "WEBP", quality=70),
    "lossless-alpha.webp": lambda p: rgba().save(p, "WEBP", lossless=True),
    "animated.webp": lambda p: rgb().save(p, "WEBP", save_all=True, append_images=[rgb().rotate(180)]),
}

if __name__ == "__main__":
    write("decode_webp", SEEDS)
