"""The run-length codec: BI_RLE8 encoding (at least 300 megapixels a second) and
decoding (at least 1 gigapixel a second) of 4096 x 4096 8-bit images, a photo
reduced to 256 colours and a synthetic screen. Each figure is our rate over the
target rate; the note gives the rate, memcpy's on the same bytes and the
stream's size."""
from __main__ import Figure

SIDE = 4096
PIXELS = SIDE * SIDE
ENCODE_TARGET = 300e6  # pixels a second
DECODE_TARGET = 1e9


def photo_plane(ctx):
    """The photo of ctx.photo() reduced to 256 colours (median cut, no
    dithering), its index plane written raw for bench_rle."""
    out = ctx.work / "rle-photo8-4096.raw"
    if out.exists() and out.stat().st_size == PIXELS:
        return out
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed to make the photo input")
    with Image.open(ctx.photo()) as rgb:
        indexed = rgb.convert("RGB").quantize(256)
    out.write_bytes(indexed.tobytes())
    return out


def figures(ctx):
    photo_plane(ctx)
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
    return result
