"""CDibData::Load of large .bmp files against Pillow's Image.open(path).load()
of the same files, in the same run: a 4096 x 4096 24-bit photo (48 MB) and a
4096 x 4096 synthetic screen stored as BI_RLE8. Load reads each file twice
by design (once into the held block, once by LoadImageA for the section)."""
from __main__ import Figure

TARGET = 1.5


def figures(ctx):
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed")
    photo = ctx.photo()
    ours = ctx.bench("bench_load")  # writes screen4096-rle8.bmp once
    screen = ctx.work / "screen4096-rle8.bmp"

    def pillow(path):
        return lambda: Image.open(path).load()

    return [
        Figure("Load 4096x4096 24-bit (48 MB) vs Pillow open+load",
               ours["BM_Load24/real_time"], ctx.time(pillow(photo)), TARGET),
        Figure("Load 4096x4096 RLE8 screen vs Pillow open+load",
               ours["BM_LoadScreenRle8/real_time"], ctx.time(pillow(screen)), TARGET,
               note=f"{screen.stat().st_size / 1e6:.2f} MB stream file"),
    ]
