"""LoadImageA of large .bmp files against Pillow's Image.open(path).load() of
the same files: a 4096 x 4096 24-bit photo (48 MB) and the same photo
quantized to 256 colours and stored as BI_RLE8."""
import sys


def figures(ctx):
    Figure = sys.modules["__main__"].Figure
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed")
    photo = ctx.photo()
    plain8 = ctx.work / "photo4096-8bit.bmp"
    if not plain8.exists():
        Image.open(photo).quantize(256).save(plain8, format="BMP")
    ours = ctx.bench("bench_loadimage")  # encodes photo4096-rle8.bmp from plain8 once
    rle8 = ctx.work / "photo4096-rle8.bmp"

    def pillow(path):
        return lambda: Image.open(path).load()

    return [
        # Best runs on both sides: the machine is shared.
        Figure("LoadImageA 4096x4096 24-bit (48 MB) vs Pillow open+load",
               ours["BM_LoadImage24/real_time/best_s"], ctx.time(pillow(photo)), 1.0),
        Figure("LoadImageA 4096x4096 RLE8 photo vs Pillow open+load",
               ours["BM_LoadImageRle8/real_time/best_s"], ctx.time(pillow(rle8), repeat=3), 1.0,
               note=f"{rle8.stat().st_size / 1e6:.1f} MB stream file"),
    ]
