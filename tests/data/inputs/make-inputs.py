#!/usr/bin/python3
"""Writes the small image files that the program's tests read on every system
(tests/CliImageInputTest.cpp), and the .bmp files of the pixels that each must
give. Run once, with Pillow, and commit the results: the Windows suite runs
under Wine, where neither Pillow nor ImageMagick is at hand.

    tests/data/inputs/make-inputs.py [DIR]
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image

WIDTH, HEIGHT = 7, 5  # an odd width, so that the .bmp rows are padded
BACKGROUND = (0x33, 0x66, 0x99)


def color(x, y):
    return (30 + x * 31, 20 + y * 47, (x * 53 + y * 29) % 256)


def alpha(x, y):
    return (0, 255, 128, 64, 200)[(x + 2 * y) % 5]


def rgb_image():
    im = Image.new("RGB", (WIDTH, HEIGHT))
    im.putdata([color(x, y) for y in range(HEIGHT) for x in range(WIDTH)])
    return im


def rgba_image():
    im = Image.new("RGBA", (WIDTH, HEIGHT))
    im.putdata([color(x, y) + (alpha(x, y),) for y in range(HEIGHT) for x in range(WIDTH)])
    return im


def composite(c, a, b):
    # Colour c seen through alpha a on background b, rounded, as the program
    # composites.
    return (c * a + b * (255 - a) + 127) // 255


def on_background(im):
    out = Image.new("RGB", im.size)
    out.putdata([tuple(composite(p[i], p[3], BACKGROUND[i]) for i in range(3))
                 for p in im.getdata()])
    return out


def smooth_image(w, h):
    # A JPEG's pixels are the decoder's: gentle gradients, coded 4:4:4, decode
    # alike in every libjpeg and in Windows' decoder.
    im = Image.new("RGB", (w, h))
    im.putdata([(40 + x * 12, 60 + y * 15, 200 - x * 5 - y * 6)
                for y in range(h) for x in range(w)])
    return im


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_claiming(width, height):
    # A valid PNG of a few bytes whose header claims an RGBA image of this
    # size.
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def tiff_claiming(width, height):
    # A little-endian TIFF of one uncompressed RGB strip of 16 bytes that
    # claims an image of this size.
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 3), (278, 4, 1, height),
               (279, 4, 1, 16)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, count, value) if kind == 4 else
        struct.pack("<HHIHH", tag, kind, count, value, 0) for tag, kind, count, value in entries)
    return b"II*\0" + struct.pack("<I", 24) + b"\x80" * 16 + ifd + struct.pack("<I", 0)


def gif_claiming(width, height):
    # A GIF whose screen claims this size, with one frame of one pixel.
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
            b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00" + b";")


GIF_TABLE = [(200, 10, 10), (10, 200, 10), (10, 10, 200), (250, 250, 0)]


def lzw_uncompressed(indices, min_code=2):
    # Each index as a code of its own after a clear code, so that the table
    # never grows: valid LZW that any decoder reads.
    clear, end, bits = 1 << min_code, (1 << min_code) + 1, min_code + 1
    codes = [c for i in indices for c in (clear, i)] + [end]
    acc = n = 0
    data = bytearray()
    for c in codes:
        acc |= c << n
        n += bits
        while n >= 8:
            data.append(acc & 255)
            acc >>= 8
            n -= 8
    if n:
        data.append(acc)
    return bytes([min_code, len(data)]) + bytes(data) + b"\0"


def gif_frame_on_screen(screen, rect, indices, background_index, transparent=None):
    # A GIF whose first frame covers only part of its screen.
    table = b"".join(bytes(c) for c in GIF_TABLE)
    control = b""
    if transparent is not None:
        control = b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\0"
    return (b"GIF89a" + struct.pack("<HHBBB", screen[0], screen[1], 0x81, background_index, 0) +
            table + control + b"," + struct.pack("<HHHHB", *rect, 0) +
            lzw_uncompressed(indices) + b";")


def frame_on_screen(screen, rect, indices, fill):
    # The screen as RGBA: the fill around the frame; transparent entries
    # (alpha 0) keep their colour for a reader that drops alpha.
    im = Image.new("RGBA", screen, fill)
    left, top, w, h = rect
    for i, value in enumerate(indices):
        im.putpixel((left + i % w, top + i // w), value)
    return im


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def main():
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    expected = os.path.join(here, "expected")
    os.makedirs(expected, exist_ok=True)

    def write(name, data):
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)

    def expect(name, im):
        im.convert("RGB").save(os.path.join(expected, name), "BMP")

    rgb = rgb_image()
    rgba = rgba_image()
    write("rgb.png", encoded(rgb, "PNG"))
    expect("rgb.bmp", rgb)
    write("rgba.png", encoded(rgba, "PNG"))
    expect("rgba-dropped.bmp", rgba.convert("RGB"))
    expect("rgba-on-336699.bmp", on_background(rgba))
    palette = rgb.quantize(colors=16)
    write("palette.gif", encoded(palette, "GIF"))
    expect("palette.bmp", palette)
    write("rgb-lzw.tif", encoded(rgb, "TIFF", compression="tiff_lzw"))
    gray = rgb.convert("L")
    write("gray.png", encoded(gray, "PNG"))
    expect("gray.bmp", gray)
    # A palette whose second entry is transparent, and (in the PNG) whose
    # third is half so.
    keyed = Image.new("P", (WIDTH, HEIGHT))
    keyed.putpalette([200, 10, 10, 10, 200, 10, 10, 10, 200] + [0] * (253 * 3))
    keyed.putdata([(x + y) % 3 for y in range(HEIGHT) for x in range(WIDTH)])
    write("transparent.gif", encoded(keyed, "GIF", transparency=1))
    write("transparent.png", encoded(keyed, "PNG", transparency=bytes([255, 0, 128])))
    expect("transparent-dropped.bmp", keyed)
    keyed.info["transparency"] = 1
    expect("transparent-gif-on-336699.bmp", on_background(keyed.convert("RGBA")))
    keyed.info["transparency"] = bytes([255, 0, 128])
    expect("transparent-png-on-336699.bmp", on_background(keyed.convert("RGBA")))

    photo = smooth_image(13, 9)
    jpeg = encoded(photo, "JPEG", quality=90, subsampling=0)
    write("photo.jpg", jpeg)
    expect("photo.bmp", Image.open(io.BytesIO(jpeg)))
    exif = Image.Exif()
    exif[0x0112] = 6  # stored a quarter left of upright
    turned = encoded(photo, "JPEG", quality=90, subsampling=0, exif=exif.tobytes())
    write("photo-orientation-6.jpg", turned)
    expect("photo-upright.bmp", Image.open(io.BytesIO(turned)).transpose(Image.Transpose.ROTATE_270))

    # A first frame of 3 x 2 at (2, 1) on a screen of 6 x 4, whose
    # background is entry 2; in the second file entry 3 is transparent.
    screen, rect, frame = (6, 4), (2, 1, 3, 2), [0, 1, 3, 1, 0, 3]
    write("frame-on-screen.gif", gif_frame_on_screen(screen, rect, frame, 2))
    expect("frame-on-screen.bmp", frame_on_screen(
        screen, rect, [GIF_TABLE[i] + (255,) for i in frame], GIF_TABLE[2] + (255,)))
    write("frame-on-screen-transparent.gif", gif_frame_on_screen(screen, rect, frame, 2, 3))
    keyed_frame = [GIF_TABLE[i] + (0 if i == 3 else 255,) for i in frame]
    expect("frame-on-screen-transparent-dropped.bmp",
           frame_on_screen(screen, rect, keyed_frame, GIF_TABLE[3] + (0,)))
    expect("frame-on-screen-transparent-on-336699.bmp", on_background(
        frame_on_screen(screen, rect, keyed_frame, GIF_TABLE[3] + (0,))))

    png = encoded(rgb, "PNG")
    write("cut.png", png[: len(png) - 30])
    write("cut.jpg", jpeg[: len(jpeg) // 2])
    write("claims-20000x20000.png", png_claiming(20000, 20000))
    write("claims-5000x5000.png", png_claiming(5000, 5000))
    write("claims-5000x5000.tif", tiff_claiming(5000, 5000))
    write("claims-5000x5000.gif", gif_claiming(5000, 5000))
    gif = encoded(palette, "GIF")
    write("cut.gif", gif[: len(gif) - 20])
    tiff = encoded(rgb, "TIFF", compression="tiff_lzw")
    write("cut.tif", tiff[: len(tiff) // 2])


if __name__ == "__main__":
    main()
