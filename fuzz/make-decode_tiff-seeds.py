#!/usr/bin/env python3
"""Writes the seed files of the decode_tiff fuzzer into corpus/decode_tiff/:
TIFF files of RGB, RGBA, gray, bilevel, palette and CMYK pixels, plain and
LZW, deflate, PackBits, fax and JPEG compressed, of two pages, and damaged
copies of each."""
from PIL import Image

from photo_seeds import H, W, rgb, rgba, write


def gray16(path):
    samples = b"".join(((x * 4099 + y * 257) % 65536).to_bytes(2, "little")
                       for y in range(H) for x in range(W))
    Image.frombytes("I;16", (W, H), samples).save(path, "TIFF")


SEEDS = {
    "rgb.tif": lambda p: rgb().save(p, "TIFF"),
    "rgb-lzw.tif": lambda p: rgb().save(p, "TIFF", compression="tiff_lzw"),
    "rgb-jpeg.tif": lambda p: rgb(16, 16).save(p, "TIFF", compression="jpeg"),
    "rgba-deflate.tif": lambda p: rgba().save(p, "TIFF", compression="tiff_deflate"),
    "gray-packbits.tif": lambda p: rgb().convert("L").save(p, "TIFF", compression="packbits"),
    "bilevel-g4.tif": lambda p: rgb().convert("1").save(p, "TIFF", compression="group4"),
    "palette.tif": lambda p: rgb().quantize(16).save(p, "TIFF"),
    "cmyk.tif": lambda p: rgb().convert("CMYK").save(p, "TIFF"),
    "gray16.tif": gray16,
    "pages.tif": lambda p: rgb().save(p, "TIFF", save_all=True, append_images=[rgb(5, 3)]),
}

if __name__ == "__main__":
    write("decode_tiff", SEEDS)
