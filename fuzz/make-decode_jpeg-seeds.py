#!/usr/bin/env python3
"""Writes the seed files of the decode_jpeg fuzzer into corpus/decode_jpeg/:
baseline and progressive JPEG files, 4:2:0 and 4:4:4, gray and CMYK, with
EXIF orientations, and damaged copies of each."""
from PIL import Image

from photo_seeds import rgb, write


def with_orientation(n):
    exif = Image.Exif()
    exif[0x0112] = n
    return lambda p: rgb().save(p, "JPEG", quality=80, exif=exif.tobytes())


SEEDS = {
    "rgb420.jpg": lambda p: rgb().save(p, "JPEG", quality=80),
    "rgb444-progressive.jpg": lambda p: rgb().save(p, "JPEG", quality=90, subsampling=0,
                                                   progressive=True),
    "gray.jpg": lambda p: rgb().convert("L").save(p, "JPEG"),
    "cmyk.jpg": lambda p: rgb().convert("CMYK").save(p, "JPEG"),
    "orient6.jpg": with_orientation(6),
    "orient3.jpg": with_orientation(3),
    "orient5.jpg": with_orientation(5),
}

if __name__ == "__main__":
    write("decode_jpeg", SEEDS)
