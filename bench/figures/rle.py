"""The run-length codec: BI_RLE8 encoding (at least 300 megapixels a second) and
decoding (at least 1 gigapixel a second) of 4096 x 4096 8-bit images, a photo
reduced to 256 colours and a synthetic screen. Each figure is our rate over the
target rate; the note gives the rate, memcpy's on the same bytes and the
stream's size. The BI_RLE4 streams of the photo reduced to 16 colours and of
the screen are held against the smallest stream of each image."""
from __main__ import Figure

SIDE = 4096
PIXELS = SIDE * SIDE
ENCODE_TARGET = 300e6  # pixels a second
DECODE_TARGET = 1e9


def photo_plane(ctx, colors=256):
    """The photo of ctx.photo() reduced to `colors` colours (median cut, no
    dithering), its index plane written raw, a byte a pixel, for bench_rle."""
    out = ctx.work / f"rle-photo{8 if colors > 16 else 4}-4096.raw"
    if out.exists() and out.stat().st_size == PIXELS:
        return out
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed to make the photo input")
    with Image.open(ctx.photo()) as rgb:
        indexed = rgb.convert("RGB").quantize(colors)
    out.write_bytes(indexed.tobytes())
    return out


def rle4_sizes(ctx):
    """The RLE4 stream of each image against the smallest stream that may use
    absolute runs of odd length, which some readers misread and our encoder
    never writes: at most 1.001 times its size."""
    r = ctx.bench("bench_rle", filter_regex="Encode/rle4", min_time=0.01)
    result = []
    for kind in ("photo", "screen"):
        name = f"Encode/rle4_{kind}/real_time"
        ours, any_, even = (r[f"{name}/{k}"] for k in ("bytes", "optimum_any", "optimum_even"))
        result.append(Figure(
            name=f"RLE4 stream 4096x4096 {kind} / smallest with odd absolute runs",
            ours=ours, baseline=any_, target=1.001,
            note=f"ratio {ours / any_:.6f}: {ours:.0f} bytes; smallest {any_:.0f} with odd absolute runs, "
                 f"{even:.0f} without; encode {PIXELS / r[name] / 1e6:.0f} MP/s"))
    return result


def figures(ctx):
    photo_plane(ctx)
    photo_plane(ctx, colors=16)
    # The best of three runs: the machine may be busy with other work.
    runs = [ctx.bench("bench_rle", filter_regex="rle8|Memcpy") for _ in range(3)]
    t = {k: min(r[k] for r in runs) for k in runs[0]}
    memcpy_gbs = PIXELS / t["Memcpy/real_time"] / 1e9
    result = []
    for kind in ("photo", "screen"):
        for op, target, unit, scale in (("Encode", ENCODE_TARGET, "MP/s", 1e6),
                                        ("Decode", DECODE_TARGET, "GP/s", 1e9)):
            name = f"{op}/rle8_{kind}/real_time"
            rate = PIXELS / t[name]
            stream = t.get(f"{name}/bytes", 0)
            result.append(Figure(
                name=f"RLE8 {op.lower()} 4096x4096 {kind}, rate / {target / scale:g} {unit}",
                ours=rate, baseline=target, target=1.0, higher_is_better=True,
                note=f"{rate / scale:.2f} {unit}; memcpy {memcpy_gbs:.1f} GB/s; "
                     f"stream {stream / PIXELS:.1%} of the pixels"))
    return result + rle4_sizes(ctx)
