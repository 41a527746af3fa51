#!/usr/bin/env python3
"""Writes the repository's own BMP corpus into the directory given on the
command line, laid out as the public test suite is:

  g/NAME.bmp    files a reader must decode
  b/NAME.bmp    damaged files, each of one kind of damage
  ref/NAME.pam  what a file shows: P7, RGB_ALPHA, 8 bits a channel, rows from
                the top
  MANIFEST      PATH KIND [REF] [FACT=VALUE...], one line per file

KIND is "decode" (the file decodes to REF) or "reject" (it is refused).
FACTS say more than the public suite does:
  why=NAME     the refusal the reader gives: every "reject" line has one, and
               a valid file of a kind the reader does not decode (2 bits)
  rle=STATUS   how a run-length stream ends: Complete, EndedEarly, RanOffImage
  load=WHAT    what CDibData::Load makes of it: ref (it holds REF; an index
               past the colour table, black in REF, holds no colour), refuse
               (NULL)
  error=CODE   the last-error code a refusing Load leaves

Every expected image is the one this script encoded; nothing here asks a
reader. Channels narrower or wider than 8 bits are scaled to 8 with rounding,
alpha is 255 unless the file has an alpha mask, and an index past the colour
table shows black.
"""
import shutil
import struct
import sys
from pathlib import Path

# ---------------------------------------------------------------- format facts

FILE_HEADER_SIZE = 14
SIGNATURE = b"BM"
BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, BI_ALPHABITFIELDS = range(7)
OS2_HUFFMAN, OS2_RLE24 = 3, 4
HEADER_SIZES = (12, 16, 40, 52, 56, 64, 108, 124)
LCS_SRGB = 0x73524742
PROFILE_EMBEDDED = 0x4D424544
RLE_ESCAPE, RLE_EOL, RLE_EOB, RLE_DELTA = 0, 0, 1, 2
MASKS_555 = (0x7C00, 0x03E0, 0x001F, 0)
MASKS_565 = (0xF800, 0x07E0, 0x001F, 0)
MASKS_888 = (0xFF0000, 0x00FF00, 0x0000FF, 0)
RESOLUTION = 2835  # 72 dpi


def stride_of(width, bits):
    return (width * bits + 31) // 32 * 4


# ---------------------------------------------------------------- images

class Image:
    """Stored pixel values, rows from the top, and how a value shows."""

    def __init__(self, width, height, bits, values, palette=None, masks=None):
        self.width, self.height, self.bits = width, height, bits
        self.values = values  # values[y][x], y = 0 the top row
        self.palette = palette  # [(r, g, b)] at 8 bits or fewer
        self.masks = masks  # (r, g, b, a) of 16- and 32-bit pixels

    def rgba(self, value):
        if self.bits <= 8:
            if value < len(self.palette):
                return self.palette[value] + (255,)
            return (0, 0, 0, 255)
        if self.bits == 24:
            return ((value >> 16) & 255, (value >> 8) & 255, value & 255, 255)
        r, g, b, a = (scale(value, m) for m in self.masks)
        return (r, g, b, a if self.masks[3] else 255)

    def rendering(self):
        return [[self.rgba(v) for v in row] for row in self.values]


def field(mask):
    """The shift and the largest value of a channel mask of one run of bits."""
    shift = (mask & -mask).bit_length() - 1
    return shift, mask >> shift


def scale(value, mask):
    """A channel widened or narrowed to 8 bits, with rounding."""
    if mask == 0:
        return 0
    shift, top = field(mask)
    v = (value & mask) >> shift
    return v if top == 255 else (v * 255 + top // 2) // top


def pam(rows):
    height, width = len(rows), len(rows[0])
    head = f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    return head.encode() + bytes(c for row in rows for px in row for c in px)


def colours(n):
    """n distinct colours, entry 0 a dark one that skipped pixels show."""
    return [((i * 97 + 13) % 256, (i * 57 + 200) % 256, (i * 151 + 40) % 256) for i in range(n)]


def indexed(width, height, bits, ncolours=None, palette=None, runs=False):
    palette = palette if palette is not None else colours(ncolours or (1 << bits))
    n = len(palette)
    if runs:  # long runs for run-length streams, with short stretches between
        values = [[((x // 3) * 5 + y) % n if (x + y) % 7 else (x * 3 + y) % n for x in range(width)]
                  for y in range(height)]
    else:
        values = [[(x * 5 + y * 3 + x * y) % n for x in range(width)] for y in range(height)]
    return Image(width, height, bits, values, palette=palette)


def masked(width, height, bits, masks):
    def channel(mask, x, y, c):
        if mask == 0:
            return 0
        shift, top = field(mask)
        extremes = (0, top)
        v = extremes[(x + c) % 2] if y == 0 else (x * 37 + y * 59 + c * 101) % (top + 1)
        return v << shift

    values = [[sum(channel(m, x, y, c) for c, m in enumerate(masks)) for x in range(width)]
              for y in range(height)]
    return Image(width, height, bits, values, masks=masks)


def true_colour(width, height):
    values = [[((x * 41 + y * 13) % 256) << 16 | ((x * 7 + y * 67) % 256) << 8 | (200 - x * 17 - y * 9) % 256
               for x in range(width)] for y in range(height)]
    return Image(width, height, 24, values)


# ---------------------------------------------------------------- encodings

def pack_row(values, bits, width):
    out = bytearray(stride_of(width, bits))
    if bits <= 8:
        per_byte = 8 // bits
        for x, v in enumerate(values):
            out[x // per_byte] |= v << ((per_byte - 1 - x % per_byte) * bits)
    else:
        n = bits // 8
        for x, v in enumerate(values):
            out[x * n:(x + 1) * n] = v.to_bytes(n, "little")
    return bytes(out)


def rows_of(image, top_down=False):
    order = image.values if top_down else image.values[::-1]
    return b"".join(pack_row(row, image.bits, image.width) for row in order)


class Rle:
    """A run-length stream as ops, written for BI_RLE8 (bits 8) or BI_RLE4
    (bits 4), and painted as the format defines it and as damage is handled:
    runs past the row are clipped, a move past the row end or above the image
    or a pixel above the last row stops, a stream that runs out keeps what it
    painted; every pixel never painted is index 0."""

    def __init__(self, bits):
        self.bits, self.ops = bits, []

    def run(self, n, a, b=None):
        self.ops.append(("run", n, a, a if b is None else b))
        return self

    def absolute(self, values):
        self.ops.append(("abs", list(values)))
        return self

    def eol(self):
        self.ops.append(("eol",))
        return self

    def delta(self, dx, dy):
        self.ops.append(("delta", dx, dy))
        return self

    def eob(self):
        self.ops.append(("eob",))
        return self

    def _op_bytes(self, op):
        kind = op[0]
        if kind == "run":
            _, n, a, b = op
            return bytes((n, a if self.bits == 8 else a << 4 | b))
        if kind == "abs":
            values = op[1]
            if self.bits == 8:
                data = bytes(values)
            else:
                padded = values + [0] * (len(values) % 2)
                data = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
            return bytes((RLE_ESCAPE, len(values))) + data + bytes(len(data) % 2)
        if kind == "eol":
            return bytes((RLE_ESCAPE, RLE_EOL))
        if kind == "delta":
            return bytes((RLE_ESCAPE, RLE_DELTA, op[1], op[2]))
        return bytes((RLE_ESCAPE, RLE_EOB))

    def stream(self):
        return b"".join(self._op_bytes(op) for op in self.ops)

    def paint(self, width, height, cut=None):
        """Stream rows (row 0 the bottom one) and how the stream ends, when
        only its first `cut` bytes are there."""
        s = self.stream()[:cut]
        canvas = [[0] * width for _ in range(height)]
        state = {"x": 0, "y": 0, "damaged": False}

        def ended(status):
            return canvas, "RanOffImage" if state["damaged"] else status

        def put(pixels):
            x, y = state["x"], state["y"]
            fit = pixels[:width - x]
            state["damaged"] |= len(fit) < len(pixels)
            canvas[y][x:x + len(fit)] = fit
            state["x"] = x + len(fit)

        def nibbles(data):
            return [n for b in data for n in (b >> 4, b & 15)]

        i = 0
        while len(s) - i >= 2:
            first, second = s[i], s[i + 1]
            i += 2
            if first == RLE_ESCAPE and second == RLE_EOB:
                return ended("Complete")
            if first == RLE_ESCAPE and second in (RLE_EOL, RLE_DELTA):
                if second == RLE_EOL:
                    nx, ny = 0, state["y"] + 1
                elif len(s) - i < 2:
                    return ended("EndedEarly")
                else:
                    nx, ny = state["x"] + s[i], state["y"] + s[i + 1]
                    i += 2
                if nx > width or ny > height:
                    return canvas, "RanOffImage"
                state["x"], state["y"] = nx, ny
                continue
            if state["y"] >= height:
                return canvas, "RanOffImage"
            if first != RLE_ESCAPE:
                pair = (second, second) if self.bits == 8 else (second >> 4, second & 15)
                put([pair[k % 2] for k in range(first)])
                continue
            count = second
            cb = count if self.bits == 8 else (count + 1) // 2
            data = s[i:i + cb]
            put((list(data) if self.bits == 8 else nibbles(data))[:count])
            i += min(cb + cb % 2, len(s) - i)
        return ended("EndedEarly")


def encode_rle(image, eol_after_last=False):
    """The stream of an image: runs of two or more equal pixels, absolute
    stretches of three or more, single pixels as runs of one; an end of line
    between rows, or after every row as many writers put it."""
    rle = Rle(image.bits)
    for y, row in enumerate(image.values[::-1]):
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 255:
                n += 1
            if n >= 2:
                rle.run(n, row[x])
                x += n
                continue
            end = x + 1
            while end < len(row) and end - x < 255 and (end + 1 >= len(row) or row[end] != row[end + 1]):
                end += 1
            if end - x >= 3:
                rle.absolute(row[x:end])
                x = end
            else:
                rle.run(1, row[x])
                x += 1
        if y + 1 < image.height or eol_after_last:
            rle.eol()
    return rle.eob()


def image_of_stream(image, canvas):
    """The image with the pixel values that a stream painted."""
    return Image(image.width, image.height, image.bits, canvas[::-1], palette=image.palette)


# ---------------------------------------------------------------- files

def info_header(size, width, height, bits, compression=BI_RGB, clr_used=0, masks=(0, 0, 0, 0),
                size_image=0, planes=1, profile=(0, 0)):
    if size == 12:
        return struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, planes, bits)
    if size == 16:
        return struct.pack("<IiiHH", 16, width, height, planes, bits)
    head = struct.pack("<IiiHHIIiiII", size, width, height, planes, bits, compression, size_image,
                       RESOLUTION, RESOLUTION, clr_used, 0)
    if size == 64:
        return head + bytes(24)
    if size >= 52:
        head += struct.pack("<III", *masks[:3])
    if size >= 56:
        head += struct.pack("<I", masks[3])
    if size >= 108:
        cs_type = PROFILE_EMBEDDED if profile[1] else LCS_SRGB
        head += struct.pack("<I", cs_type) + bytes(36 + 12)
    if size >= 124:
        head += struct.pack("<IIII", 4, profile[0], profile[1], 0)
    return head


def table_of(palette, entry_size):
    return b"".join(bytes((b, g, r)) + bytes(entry_size - 3) for r, g, b in palette)


def bmp_file(header, masks=b"", table=b"", gap=b"", pixels=b"", off_bits=None, file_size=None,
             trailer=b""):
    body = header + masks + table + gap
    off = FILE_HEADER_SIZE + len(body) if off_bits is None else off_bits
    body += pixels + trailer
    size = FILE_HEADER_SIZE + len(body) if file_size is None else file_size
    return SIGNATURE + struct.pack("<IHHI", size & 0xFFFFFFFF, 0, 0, off & 0xFFFFFFFF) + body


def masks_after(size, compression, masks):
    """The masks that follow a header too short to hold them."""
    if compression == BI_BITFIELDS and size == 40:
        return struct.pack("<III", *masks[:3])
    if compression == BI_ALPHABITFIELDS and size == 40:
        return struct.pack("<IIII", *masks)
    return b""


def compression_code(encoding):
    """The compression field of an encoding (the OS/2 headers use the same
    codes for the ones they have)."""
    return {"rows": BI_RGB, "rle8": BI_RLE8, "rle4": BI_RLE4, "bitfields": BI_BITFIELDS,
            "alphabitfields": BI_ALPHABITFIELDS}[encoding]


def encode(image, size=40, encoding="rows", top_down=False, clr_used=None, gap=b"",
           masks=None, rle=None, **file_args):
    """The file of an image: header of `size` bytes, the image's table (all of
    it unless clr_used says fewer, which the image must not index past), a gap
    and the pixels."""
    compression = compression_code(encoding)
    masks = masks or image.masks or (0, 0, 0, 0)
    palette = image.palette or []
    entry = 3 if size == 12 else 4
    used = len(palette) if clr_used is None else clr_used
    if image.bits <= 8 and size != 12 and used == 1 << image.bits:
        used = 0  # a full table is counted as 0, as most writers do
    if rle is not None:
        pixels = rle
    elif encoding in ("rle8", "rle4"):
        pixels = encode_rle(image).stream()
    else:
        pixels = rows_of(image, top_down)
    height = -image.height if top_down else image.height
    header = info_header(size, image.width, height, image.bits, compression, used, masks,
                         len(pixels) if encoding.startswith("rle") else 0)
    return bmp_file(header, masks_after(size, compression, masks), table_of(palette, entry), gap,
                    pixels, **file_args)


# ---------------------------------------------------------------- the corpus

class Corpus:
    def __init__(self, out):
        self.out = out
        self.lines = []
        self.names = set()
        for sub in ("g", "b", "ref"):
            (out / sub).mkdir(parents=True)

    def add(self, sub, name, data, kind="decode", image=None, rendering=None, **facts):
        assert name not in self.names, name
        self.names.add(name)
        (self.out / sub / f"{name}.bmp").write_bytes(data)
        fields = [f"{sub}/{name}.bmp", kind]
        if kind == "decode":
            rendering = rendering or image.rendering()
            (self.out / "ref" / f"{name}.pam").write_bytes(pam(rendering))
            fields.append(name)
        fields += [f"{k}={v}" for k, v in sorted(facts.items()) if v is not None]
        self.lines.append(" ".join(fields))

    def good(self, name, data, image, header_size, **facts):
        """A valid file; Load takes 40-byte headers only."""
        if header_size != 40:
            facts.setdefault("load", "refuse")
            facts.setdefault("error", 87)
        facts.setdefault("load", "ref")
        self.add("g", name, data, image=image, **facts)

    def bad(self, name, data, why, load="refuse", **facts):
        """Load refuses what the reader refuses: an image no 32-bit process
        could hold for want of memory, the rest as a refused header."""
        if load == "refuse":
            facts.setdefault("error", 8 if why == "TooLarge" else 87)
        self.add("b", name, data, kind="reject", why=why, load=load, **facts)

    def damaged(self, name, data, image, load="ref", **facts):
        """Damage the reader's rules give an image for."""
        self.add("b", name, data, image=image, load=load, **facts)

    def finish(self):
        (self.out / "MANIFEST").write_text("\n".join(self.lines) + "\n")


W, H = 7, 5  # odd, so that every depth pads its rows


def header_versions(c):
    """Every depth in every header version that carries it, plain rows."""
    for size in HEADER_SIZES:
        for bits in (1, 4, 8, 16, 24, 32):
            if size in (12, 16) and bits in (16, 32):
                continue  # OS/2 1.x has no such depths
            if bits <= 8:
                image = indexed(W, H, bits)
            elif bits == 24:
                image = true_colour(W, H)
            else:
                image = masked(W, H, bits, MASKS_555 if bits == 16 else MASKS_888)
            c.good(f"rgb{bits}-h{size}" if bits > 8 else f"pal{bits}-h{size}",
                   encode(image, size), image, size)


def row_orders(c):
    for bits in (1, 4, 8, 16, 24, 32):
        if bits <= 8:
            image = indexed(W + 2, H, bits)
        elif bits == 24:
            image = true_colour(W + 2, H)
        else:
            image = masked(W + 2, H, bits, MASKS_555 if bits == 16 else MASKS_888)
        prefix = f"pal{bits}" if bits <= 8 else f"rgb{bits}"
        c.good(f"{prefix}-topdown", encode(image, 40, top_down=True), image, 40)
    image = indexed(W, H, 8)
    for size in (16, 64, 124):
        c.good(f"pal8-topdown-h{size}", encode(image, size, top_down=True), image, size)


def two_bits(c):
    """2-bit files: the reader does not decode them; Load converts them."""
    image = indexed(W, H, 2)
    c.add("g", "pal2", encode(image, 40), image=image, load="ref", why="Unsupported")
    c.add("g", "pal2-topdown", encode(image, 40, top_down=True), image=image, load="ref",
          why="Unsupported")


def bit_fields(c):
    """Channel masks in every header that holds them or is followed by them.
    A 40-byte header says BI_ALPHABITFIELDS to bring an alpha mask along."""
    cases = [
        ("rgb16-565", 16, MASKS_565),
        ("rgb16-555bf", 16, MASKS_555),
        ("rgb16-444", 16, (0x0F00, 0x00F0, 0x000F, 0)),
        ("rgb16-332", 16, (0x00E0, 0x001C, 0x0003, 0)),
        ("rgb16-4444", 16, (0x0F00, 0x00F0, 0x000F, 0xF000)),
        ("rgb16-1555", 16, (0x7C00, 0x03E0, 0x001F, 0x8000)),
        ("rgb32-888bf", 32, MASKS_888),
        ("rgb32-bgr", 32, (0x0000FF, 0x00FF00, 0xFF0000, 0)),
        ("rgb32-high", 32, (0xFF000000, 0x00FF0000, 0x0000FF00, 0)),
        ("rgb32-101010", 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0)),
        ("rgb32-8888", 32, (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)),
        ("rgb32-2101010", 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
    ]
    for name, bits, masks in cases:
        image = masked(W, H, bits, masks)
        alpha = masks[3] != 0
        for size in (40, 52, 56, 108, 124):
            if size == 52 and alpha:
                continue  # no room for the alpha mask
            encoding = "alphabitfields" if size == 40 and alpha else "bitfields"
            c.good(f"{name}-h{size}", encode(image, size, encoding), image, size)


def run_length(c):
    for bits, encoding in ((8, "rle8"), (4, "rle4")):
        image = indexed(13, 6, bits, runs=True)
        for size in (40, 64, 108, 124):
            c.good(f"pal{bits}rle-h{size}", encode(image, size, encoding), image, size,
                   rle="Complete")
        # a delta and early ends of line: the pixels skipped show entry 0
        skipped = indexed(13, 6, bits, runs=True)
        rle = Rle(bits)
        bottom = skipped.values[-1]
        rle.run(4, bottom[0]).delta(5, 1)  # to row 1, x 9
        rle.run(4, 3).eol()  # row 2
        rle.run(13, 2, 1 if bits == 4 else 2).eol()  # row 3
        rle.absolute([1, 2, 3, 1, 2]).delta(0, 2)  # to row 5
        rle.run(2, 4).eob()
        canvas, status = rle.paint(13, 6)
        assert status == "Complete"
        c.good(f"pal{bits}rle-delta", encode(skipped, 40, encoding, rle=rle.stream()),
               image_of_stream(skipped, canvas), 40, rle="Complete")
        # an end of line behind the last row, then the end of the bitmap
        c.good(f"pal{bits}rle-eol-last", encode(image, 40, encoding,
                                                rle=encode_rle(image, True).stream()),
               image, 40, rle="Complete")
        # a delta up to the line above the image, then the end of the bitmap
        top = Rle(bits).run(13, 1).delta(0, 6).eob()
        canvas, _ = top.paint(13, 6)
        c.good(f"pal{bits}rle-delta-top", encode(image, 40, encoding, rle=top.stream()),
               image_of_stream(image, canvas), 40, rle="Complete")
        # an absolute run of odd length: its padding byte
        odd = Rle(bits).absolute([1, 2, 3]).eol().absolute([3, 2, 1, 0, 1]).eob()
        canvas, _ = odd.paint(5, 2)
        small = indexed(5, 2, bits)
        c.good(f"pal{bits}rle-odd", encode(small, 40, encoding, rle=odd.stream()),
               image_of_stream(small, canvas), 40, rle="Complete")


def short_tables(c):
    for bits, n in ((1, 1), (4, 6), (8, 20)):
        image = indexed(W, H, bits, ncolours=n)
        c.good(f"pal{bits}-short{n}", encode(image, 40, clr_used=n), image, 40)
        c.good(f"pal{bits}-short{n}-h124", encode(image, 124, clr_used=n), image, 124)
    # OS/2 1.x has no colour count: bfOffBits cuts the table short
    image = indexed(W, H, 8, ncolours=12)
    c.good("pal8-short12-h12", encode(image, 12), image, 12)
    # a table above 8 bits is a hint only
    image = true_colour(W, H)
    with_table = Image(W, H, 24, image.values, palette=colours(5))
    c.good("rgb24-table", encode(with_table, 40, clr_used=5), image, 40)


def gaps(c):
    junk = bytes(range(0x5A, 0x5A + 12))
    for bits in (1, 4, 8):
        image = indexed(W, H, bits)
        c.good(f"pal{bits}-gap", encode(image, 40, gap=junk), image, 40)
    image = true_colour(W, H)
    c.good("rgb24-gap", encode(image, 40, gap=junk), image, 40)
    image = masked(W, H, 16, MASKS_565)
    c.good("rgb16-565-gap", encode(image, 40, "bitfields", gap=junk), image, 40)
    image = indexed(13, 6, 8, runs=True)
    c.good("pal8rle-gap", encode(image, 40, "rle8", gap=junk), image, 40, rle="Complete")
    image = indexed(W, H, 8)
    c.good("pal8-gap-h124", encode(image, 124, gap=junk), image, 124)
    c.good("pal8-short5-gap", encode(indexed(W, H, 8, ncolours=5), 40, clr_used=5, gap=junk),
           indexed(W, H, 8, ncolours=5), 40)
    # an embedded profile behind the pixels, where the header says
    pixels = rows_of(image)
    profile = b"ICC profile of no colour space"
    start = 124 + 256 * 4 + len(pixels)
    header = info_header(124, W, H, 8, BI_RGB, 0, profile=(start, len(profile)))
    c.good("pal8-profile", bmp_file(header, table=table_of(image.palette, 4), pixels=pixels,
                                    trailer=profile), image, 124)


def opaque(c):
    """32-bit pixels whose fourth byte is set, the opaque white among them."""
    image = true_colour(W, H)
    values = [[v | ((0xFF, 0x80, 0x01)[(x + y) % 3] << 24) for x, v in enumerate(row)]
              for y, row in enumerate(image.values)]
    values[0][0] = values[H - 1][W - 1] = 0xFFFFFFFF
    shown = Image(W, H, 32, values, masks=MASKS_888)
    c.good("rgb32-opaque", encode(shown, 40), shown, 40)
    c.good("rgb32-opaque-bf", encode(shown, 40, "bitfields"), shown, 40)
    white = Image(2, 1, 32, [[0xFFFFFFFF, 0xFFFFFFFF]], masks=MASKS_888)
    c.good("rgb32-white", encode(white, 40), white, 40)


def many_colours(c):
    """A true-colour image of more colours than an 8-bit table holds, so that
    a palette made of it has to merge some."""
    image = true_colour(64, 32)
    c.good("rgb24-many", encode(image, 40), image, 40)


def bands(c):
    """Plain rows of long runs, which a run-length stream holds in less."""
    for bits in (4, 8):
        palette = colours(1 << bits)
        values = [[(x // 16 + y // 4) % len(palette) for x in range(64)] for y in range(16)]
        image = Image(64, 16, bits, values, palette=palette)
        c.good(f"pal{bits}-bands", encode(image, 40), image, 40)


# ---------------------------------------------------------------- damage

def refusals(c):
    image = indexed(W, H, 8)
    good = encode(image, 40)
    table_end = FILE_HEADER_SIZE + 40 + 256 * 4
    c.bad("not-bmp", b"BA" + good[2:], "NotBitmap", load="refuse", error=0)
    c.bad("swapped-signature", b"MB" + good[2:], "NotBitmap", load="refuse", error=0)
    # the DIB's length wraps below the file header: no block can have it
    c.bad("cut-file-header", good[:10], "Truncated", load="refuse", error=8)
    # CDibData refuses a DIB shorter than its 40-byte header, or of another size
    c.bad("cut-header-size", good[:16], "Truncated", load="refuse", error=87)
    c.bad("cut-info-header", good[:40], "Truncated", load="refuse", error=87)
    c.bad("cut-os2-header", encode(image, 12)[:20], "Truncated")
    c.bad("cut-v5-header", encode(image, 124)[:100], "Truncated")
    masks16 = encode(masked(W, H, 16, MASKS_565), 40, "bitfields")
    c.bad("cut-masks", masks16[:FILE_HEADER_SIZE + 40 + 6], "Truncated")
    c.bad("cut-table", good[:table_end - 100], "Truncated")
    for size in (0, 41, 200):
        c.bad(f"header-size-{size}", encode(image, 40)[:14] + struct.pack("<I", size) +
              good[18:], "HeaderSize",
              load="refuse", error=87)
    for name, w, h in (("width-0", 0, H), ("width-negative", -W, H), ("height-0", W, 0),
                       ("height-min", W, -2 ** 31)):
        header = info_header(40, w, h, 8)
        c.bad(name, bmp_file(header, table=table_of(image.palette, 4), pixels=rows_of(image)),
              "Dimensions")
    for planes in (0, 2):
        header = info_header(40, W, H, 8, planes=planes)
        c.bad(f"planes-{planes}", bmp_file(header, table=table_of(image.palette, 4),
                                           pixels=rows_of(image)), "Planes")
    for bits in (0, 3, 7, 33):
        header = info_header(40, W, H, bits)
        c.bad(f"bitcount-{bits}", bmp_file(header, pixels=bytes(stride_of(W, 32) * H)), "BitCount")
    header = info_header(40, W, H, 64)
    c.bad("bitcount-64", bmp_file(header, pixels=bytes(stride_of(W, 64) * H)), "Unsupported")
    compressions = (("compression-11", 8, 11, "Compression"), ("rle8-at-4", 4, BI_RLE8, "Compression"),
                    ("rle4-at-8", 8, BI_RLE4, "Compression"), ("bitfields-at-24", 24, BI_BITFIELDS,
                                                                "Compression"),
                    ("jpeg", 24, BI_JPEG, "Unsupported"), ("png", 0, BI_PNG, "Unsupported"))
    for name, bits, comp, why in compressions:
        header = info_header(40, W, H, bits, comp)
        c.bad(name, bmp_file(header, masks=bytes(12), table=bytes(4 * 16 if bits <= 8 else 0),
                             pixels=bytes(stride_of(W, max(bits, 8)) * H)), why)
    for name, comp, why in (("os2-huffman", OS2_HUFFMAN, "Unsupported"),
                            ("os2-rle24", OS2_RLE24, "Unsupported"),
                            ("os2-compression-5", 5, "Compression")):
        bits = 24 if comp == OS2_RLE24 else 1 if comp == OS2_HUFFMAN else 8
        header = info_header(64, W, H, bits, comp)
        c.bad(name, bmp_file(header, table=bytes(4 * 2 if bits == 1 else 4 * 256 if bits == 8 else 0),
                             pixels=bytes(64)), why)
    c.bad("palette-300", encode(image, 40, clr_used=300), "Palette")
    c.bad("palette-3-at-1", encode(indexed(W, H, 1), 40, clr_used=3), "Palette")
    header = info_header(40, W, H, 8)
    c.bad("palette-none", bmp_file(header, pixels=rows_of(image)), "Palette")
    for name, masks in (("masks-overlap", (0xF800, 0x0FE0, 0x001F, 0)),
                        ("masks-past-pixel", (0x1F0000, 0x07E0, 0x001F, 0)),
                        ("masks-split", (0xF00F, 0x07E0, 0x0010, 0)),
                        ("masks-zero", (0, 0, 0, 0))):
        header = info_header(40, W, H, 16, BI_BITFIELDS)
        c.bad(name, bmp_file(header, masks=struct.pack("<III", *masks[:3]),
                             pixels=bytes(stride_of(W, 16) * H)), "Masks")
    rle = encode(indexed(13, 6, 8, runs=True), 40, "rle8", top_down=False)
    topdown = bytearray(rle)
    struct.pack_into("<i", topdown, 22, -6)
    c.bad("rle8-topdown", bytes(topdown), "RleTopDown")
    c.bad("pixels-cut", good[:len(good) - stride_of(W, 8) + W - 1], "PixelsMissing")
    c.bad("pixels-none", good[:table_end], "PixelsMissing")
    c.bad("rle8-empty", encode(indexed(13, 6, 8), 40, "rle8", rle=b""), "PixelsMissing")
    # a stream that cannot describe the image it claims
    big = Image(4096, 2048, 8, [[0]], palette=colours(2))
    stream = Rle(8).run(255, 1).eol().eob().stream()
    header = info_header(40, big.width, big.height, 8, BI_RLE8, 2, size_image=len(stream))
    c.bad("rle8-bomb", bmp_file(header, table=table_of(big.palette, 4), pixels=stream),
          "Unjustified")
    for name, w, h, bits in (("huge-row", 2 ** 31 - 1, 1, 32), ("huge-image", 50000, 50000, 24)):
        header = info_header(40, w, h, bits)
        c.bad(name, bmp_file(header, pixels=bytes(64)), "TooLarge")
    # an image a process could hold, claimed by a file of a few bytes: nothing
    # of its size may be allocated before the file is found short
    header = info_header(40, 30000, 30000, 8, clr_used=2)
    c.bad("pixels-absurd", bmp_file(header, table=table_of(colours(2), 4), pixels=bytes(100)),
          "PixelsMissing", load="refuse", error=87)


def damaged_pixels(c):
    # plain rows: the last row's padding may be missing; it reads as 0
    image = indexed(W, H, 8)
    good = encode(image, 40)
    c.damaged("pixels-no-last-padding", good[:len(good) - (stride_of(W, 8) - W)], image)
    # indices past a short table show black
    bad = indexed(W, H, 8, ncolours=16)
    bad.palette = bad.palette[:10]
    c.damaged("pal8-badindex", encode(bad, 40, clr_used=10), bad)
    bad4 = indexed(W, H, 4)
    bad4.palette = bad4.palette[:3]
    c.damaged("pal4-badindex", encode(bad4, 40, clr_used=3), bad4)
    bad1 = indexed(W, H, 1)
    bad1.palette = bad1.palette[:1]
    c.damaged("pal1-badindex", encode(bad1, 40, clr_used=1), bad1)
    # bfOffBits and bfSize where they cannot be right: the pixels are read
    # behind the table
    good_rows = rows_of(image)
    table = table_of(image.palette, 4)
    header = info_header(40, W, H, 8)
    for name, off in (("offbits-zero", 0), ("offbits-into-header", 30),
                      ("offbits-past-end", 100000), ("offbits-rows-do-not-fit", 60 + 1024 + 16)):
        c.damaged(name, bmp_file(header, table=table, pixels=good_rows, off_bits=off), image,
                  load="ref")
    c.damaged("filesize-wrong", bmp_file(header, table=table, pixels=good_rows, file_size=12345),
              image, load="ref")
    header = info_header(40, W, H, 8, size_image=0x7FFFFFF0)
    c.damaged("sizeimage-huge", bmp_file(header, table=table, pixels=good_rows), image)
    # a colour count above 8 bits is a hint: even one no file could hold
    rgb = true_colour(W, H)
    header = info_header(40, W, H, 24, clr_used=0x40000000)
    c.damaged("rgb24-clrused-huge", bmp_file(header, pixels=rows_of(rgb)), rgb)
    # bfOffBits inside the table: the table ends there
    short = indexed(W, H, 8, ncolours=256)
    header = info_header(40, W, H, 8)
    cut = 40
    shown = Image(W, H, 8, short.values, palette=short.palette[:cut])
    c.damaged("offbits-into-table", bmp_file(header, table=table_of(short.palette[:cut], 4),
                                             pixels=rows_of(short)), shown)


def damaged_streams(c):
    for bits, encoding in ((8, "rle8"), (4, "rle4")):
        image = indexed(13, 6, bits, runs=True)
        rle = encode_rle(image)
        stream = rle.stream()
        prefix = f"rle{bits}"

        def add(name, r, cut=None, width=13, height=6, palette=image.palette, load="ref"):
            canvas, status = r.paint(width, height, cut)
            picture = Image(width, height, bits, canvas[::-1], palette=palette)
            c.damaged(f"{prefix}-{name}", encode(picture, 40, encoding, rle=r.stream()[:cut]),
                      picture, rle=status, load=load)

        add("no-eob", Rle(bits).run(13, 1).eol().run(5, 2))
        add("cut-mid", rle, cut=len(stream) // 2 | 1)
        add("cut-in-absolute", Rle(bits).absolute([1, 2, 3, 1, 2, 3, 1, 2]).eob(), cut=5)
        add("cut-in-delta", Rle(bits).run(3, 1).delta(2, 1).eob(), cut=5)
        add("run-past-row", Rle(bits).run(20, 1).eol().run(3, 2).eob())
        add("absolute-past-row", Rle(bits).run(10, 3).absolute([1, 2, 3, 1, 2]).eol().run(2, 2).eob())
        add("delta-past-row", Rle(bits).run(3, 1).delta(40, 0).run(3, 2).eob())
        add("delta-above", Rle(bits).run(3, 1).delta(0, 9).run(3, 2).eob())
        add("eol-above", Rle(bits).run(13, 1).eol().run(13, 2).eol().eol().run(2, 3).eob(),
            height=2)
        add("pixels-above", Rle(bits).run(13, 1).eol().run(13, 2).eol().run(2, 3).eob(), height=2)
        # indices past the table: black to the reader, no colour to CDibData
        add("badindex", Rle(bits).run(13, 1).eol().run(6, 9).eob(), palette=image.palette[:4])


def main():
    out = Path(sys.argv[1])
    if out.exists():
        shutil.rmtree(out)
    c = Corpus(out)
    for part in (header_versions, row_orders, two_bits, bit_fields, run_length, short_tables,
                 gaps, opaque, many_colours, bands, refusals, damaged_pixels, damaged_streams):
        part(c)
    c.finish()


if __name__ == "__main__":
    main()
