"""What the seed scripts of the JPEG, GIF, TIFF and WebP fuzzers share: small
images made with Pillow (Debian's python3-pil), whose channels run through
their range, and a way to write them with a few damaged copies."""
from pathlib import Path

from PIL import Image

W, H = 13, 9


def rgb(w=W, h=H):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 29 + y * 3) % 256, (x * 5 + y * 37) % 256, (x * x + y * 7) % 256)
                for y in range(h) for x in range(w)])
    return im


def rgba(w=W, h=H):
    im = rgb(w, h)
    im.putalpha(Image.frombytes("L", (w, h), bytes((x * 41 + y * 13) % 256
                                                    for y in range(h) for x in range(w))))
    return im


def write(name, seeds):
    """seeds: file name -> function that writes the file to the path given.
    Each file is followed by a copy without its last 12 bytes and one with a byte flipped
    in its middle, which the decoders must refuse or survive."""
    out = Path(__file__).resolve().parent / "corpus" / name
    out.mkdir(parents=True, exist_ok=True)
    for file, save in seeds.items():
        path = out / file
        save(path)
        data = path.read_bytes()
        (out / ("cut-" + file)).write_bytes(data[:-12])
        flipped = bytearray(data)
        flipped[len(data) // 2] ^= 0x55
        (out / ("flipped-" + file)).write_bytes(bytes(flipped))
