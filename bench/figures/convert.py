"""Depth conversion of a 4096 x 4096 24-bit photo: ConvertFormat to 8 bits
(octree palette and mapping) and to 4 bits with an optimal palette, each
against Pillow's fast octree quantizer without dithering on the same image;
ConvertFormat to 1, 4 and 16 bits with fixed tables, each against one plain
read of every source byte in the same program."""
from __main__ import Figure


def figures(ctx):
    photo = ctx.photo()  # bench_convert reads it from the work directory
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed for the peer figures")
    img = Image.open(photo).convert("RGB")
    img.load()

    def quantize(colors):
        return lambda: img.quantize(colors, method=Image.Quantize.FASTOCTREE,
                                    dither=Image.Dither.NONE)

    pil256 = ctx.time(quantize(256))
    pil16 = ctx.time(quantize(16))
    t = ctx.bench("bench_convert", min_time=1.0)
    read = t["BM_SumBytes"]

    def ms(seconds):
        return f"{seconds * 1e3:.1f} ms"

    rows = []
    for bits, optimal, peer, peer_name in ((8, 0, pil256, "quantize(256)"),
                                           (4, 1, pil16, "quantize(16)")):
        ours = t[f"BM_Convert/bits:{bits}/optimal:{optimal}"]
        rows.append(Figure(f"ConvertFormat({bits}, {'TRUE' if optimal else 'FALSE'}) vs Pillow {peer_name}",
                           ours, peer, 1.0, note=f"{ms(ours)} vs {ms(peer)}"))
    for bits in (1, 4, 16):
        ours = t[f"BM_Convert/bits:{bits}/optimal:0"]
        rows.append(Figure(f"ConvertFormat({bits}, FALSE) vs one read of the 48 MB",
                           ours, read, 3.0, note=f"{ms(ours)} vs {ms(read)}"))
    return rows
