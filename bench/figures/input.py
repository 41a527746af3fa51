"""PNG input, on the 4096 x 4096 photo saved as PNG by Pillow (its default
compression): our decoding into a .bmp in memory against Pillow's
open+load of the same bytes; and the whole job of a user who wants a small
8-bit run-length BMP of it, zebsavebmp convert --depth 8 --rle against
ImageMagick's convert +dither -colors 256 -compress RLE BMP3: and against
Pillow's quantize(256) (fast octree, no dithering) and BMP save, each run
as a program on the same file in the same run. Pillow writes no BI_RLE8, so
its figure compares times only; the stream size is held against
ImageMagick's.

The same job from a JPEG: a 4096 x 4096 photograph (the wood of
gnome-backgrounds, scaled to the side where it is not that size) saved by
Pillow at quality 90, 4:2:0, against ImageMagick's same command on the same
file. Both decode with libjpeg-turbo's accurate integer IDCT (JDCT_ISLOW,
ImageMagick's default here too: its pixels equal ours) and fancy upsampling."""
import io
import subprocess
from pathlib import Path

from __main__ import Figure

MAGICK = "/usr/bin/convert"  # Debian's ImageMagick, not a stand-in on PATH
PILLOW_JOB = """import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
im.quantize(256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE).save(sys.argv[2], format='BMP')
"""


def photo_png(ctx, Image):
    out = ctx.work / "photo4096.png"
    if not out.exists():
        Image.open(ctx.photo()).save(out, format="PNG")
    return out


def photo_jpeg(ctx, Image):
    out = ctx.work / "wood4096-q90.jpg"
    if out.exists():
        return out
    wood = sorted(Path("/usr/share/backgrounds").rglob("wood-l.*"))
    if not wood:
        raise RuntimeError("no wood photo found: install gnome-backgrounds")
    img = Image.open(wood[0]).convert("RGB")
    if img.size != (4096, 4096):
        img = img.resize((4096, 4096), Image.LANCZOS)
    img.save(out, format="JPEG", quality=90, subsampling="4:2:0")
    return out


def run(args):
    return lambda: subprocess.run(args, check=True, capture_output=True)


def figures(ctx):
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed")
    png = photo_png(ctx, Image)
    data = png.read_bytes()

    def pillow_decode():
        Image.open(io.BytesIO(data)).load()

    # Best runs on both sides: the machine is shared, and the best is the
    # run that others disturbed least.
    ours_decode = ctx.bench("bench_input", "BM_DecodePng", min_time=3.0)[
        "BM_DecodePng/real_time/best_s"]
    pil_decode = ctx.time(pillow_decode, repeat=7)

    tool = ctx.build / "tools" / "zebsavebmp"
    ours_out = ctx.work / "photo4096-ours-rle8.bmp"
    magick_out = ctx.work / "photo4096-magick-rle8.bmp"
    pil_out = ctx.work / "photo4096-pillow-8.bmp"
    job = ctx.work / "pillow_quantize.py"
    job.write_text(PILLOW_JOB)

    # Five runs of each program: with three, one run that others disturbed
    # on each side moved the ratio by a tenth of its target.
    ours = ctx.time(run([str(tool), "convert", str(png), str(ours_out), "--depth", "8", "--rle"]),
                    repeat=5)
    magick = ctx.time(run([MAGICK, str(png), "+dither", "-colors", "256", "-compress", "RLE",
                           f"BMP3:{magick_out}"]), repeat=5)
    pillow = ctx.time(run(["/usr/bin/python3", str(job), str(png), str(pil_out)]), repeat=5)

    jpeg = photo_jpeg(ctx, Image)
    ours_jpeg_out = ctx.work / "wood4096-ours-rle8.bmp"
    magick_jpeg_out = ctx.work / "wood4096-magick-rle8.bmp"
    ours_jpeg = ctx.time(run([str(tool), "convert", str(jpeg), str(ours_jpeg_out), "--depth", "8",
                              "--rle"]), repeat=5)
    magick_jpeg = ctx.time(run([MAGICK, str(jpeg), "+dither", "-colors", "256", "-compress", "RLE",
                                f"BMP3:{magick_jpeg_out}"]), repeat=5)

    def ms(seconds):
        return f"{seconds * 1e3:.0f} ms"

    ours_size = ours_out.stat().st_size
    magick_size = magick_out.stat().st_size
    return [
        Figure("PNG decode 4096x4096 photo vs Pillow open+load", ours_decode, pil_decode, 1.0,
               note=f"{ms(ours_decode)} vs {ms(pil_decode)}"),
        Figure("convert PNG to 8-bit RLE8 vs ImageMagick -colors 256 RLE", ours, magick, 0.3,
               note=f"{ms(ours)} vs {ms(magick)}"),
        Figure("convert PNG to 8-bit RLE8 vs Pillow quantize(256)+save", ours, pillow, 1.0,
               note=f"{ms(ours)} vs {ms(pillow)}; Pillow writes BI_RGB"),
        Figure("8-bit RLE8 stream bytes vs ImageMagick's", ours_size, magick_size, 1.0,
               note=f"{ours_size / 1e6:.2f} MB vs {magick_size / 1e6:.2f} MB"),
        Figure("convert JPEG q90 photo to RLE8 vs ImageMagick, both ISLOW IDCT", ours_jpeg,
               magick_jpeg, 0.3, note=f"{ms(ours_jpeg)} vs {ms(magick_jpeg)}"),
    ]
