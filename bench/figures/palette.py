"""Palette quality and the time it costs. PSNR of the 8-bit result against
the source, each without dithering: zebsavebmp convert --depth 8 (its
default, the refined palette) against ImageMagick's convert +dither -colors
256 and Pillow's quantize(256), on a 1920 x 1080 plasma fractal
(ImageMagick's plasma:fractal, seed 1), two of Debian's gnome-backgrounds
brought to 1920 x 1080 (a desktop background and a wood photo), and the
program's own test card, a drawing as screenshots are, where the refined
palette is also held against the octree's (--palette=octree). Then the time
of the whole refined job, as a program on the same file, against
ImageMagick's same job, in the same run."""
import math
import subprocess
from pathlib import Path

from __main__ import Figure

MAGICK = "/usr/bin/convert"  # Debian's ImageMagick, not a stand-in on PATH
BACKGROUNDS = Path("/usr/share/backgrounds/gnome")
PHOTOS = (("desktop background", "adwaita-l"), ("wood photo", "wood-l"))
PILLOW_JOB = """import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
im.quantize(256, dither=Image.Dither.NONE).save(sys.argv[2], format='BMP')
"""


def run(args):
    subprocess.run(args, check=True, capture_output=True)


def runner(args):
    return lambda: run(args)


def psnr(Image, ImageChops, source, result):
    a = Image.open(source).convert("RGB")
    b = Image.open(result).convert("RGB")
    if a.size != b.size:
        raise RuntimeError(f"{result} is not the size of {source}")
    counts = ImageChops.difference(a, b).histogram()  # 256 values a band
    squares = sum(n * (i % 256) ** 2 for i, n in enumerate(counts))
    mse = squares / (3 * a.size[0] * a.size[1])
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def inputs(ctx, tool):
    """(name, 24-bit BMP) of every picture, made once in the work directory."""
    made = []
    plasma = ctx.work / "plasma1920.bmp"
    if not plasma.exists():
        run([MAGICK, "-seed", "1", "-size", "1920x1080", "plasma:fractal", "-type", "TrueColor",
             f"BMP3:{plasma}"])
    made.append(("plasma fractal", plasma))
    for name, stem in PHOTOS:
        source = next((p for p in sorted(BACKGROUNDS.glob(stem + ".*"))), None)
        if source is None:
            raise RuntimeError(f"no {stem} in {BACKGROUNDS}: install gnome-backgrounds")
        out = ctx.work / f"{stem}-1920.bmp"
        if not out.exists():
            run([MAGICK, str(source), "-resize", "1920x1080!", "-type", "TrueColor",
                 f"BMP3:{out}"])
        made.append((name, out))
    card = ctx.work / "testcard.bmp"
    if not card.exists():
        run([str(tool), "demo", str(card), "--depth", "24"])
    made.append(("test card (screenshot-like)", card))
    return made


def figures(ctx):
    Image = ctx.pil()
    if Image is None:
        raise RuntimeError("Pillow (python3-pil) is needed")
    from PIL import ImageChops

    tool = ctx.build / "tools" / "zebsavebmp"
    job = ctx.work / "pillow_quantize256.py"
    job.write_text(PILLOW_JOB)
    rows = []
    for name, source in inputs(ctx, tool):
        stem = source.stem
        ours_out = ctx.work / f"{stem}-ours8.bmp"
        octree_out = ctx.work / f"{stem}-octree8.bmp"
        magick_out = ctx.work / f"{stem}-magick8.bmp"
        pil_out = ctx.work / f"{stem}-pillow8.bmp"
        ours_job = [str(tool), "convert", str(source), str(ours_out), "--depth", "8"]
        magick_job = [MAGICK, str(source), "+dither", "-colors", "256", f"BMP3:{magick_out}"]
        run(ours_job)
        run([str(tool), "convert", str(source), str(octree_out), "--depth", "8",
             "--palette=octree"])
        run(magick_job)
        run(["/usr/bin/python3", str(job), str(source), str(pil_out)])
        ours = psnr(Image, ImageChops, source, ours_out)
        octree = psnr(Image, ImageChops, source, octree_out)
        magick = psnr(Image, ImageChops, source, magick_out)
        pil = psnr(Image, ImageChops, source, pil_out)
        table = (f"ours {ours:.2f} dB, octree {octree:.2f}, ImageMagick {magick:.2f}, "
                 f"Pillow {pil:.2f}")
        rows.append(Figure(f"PSNR {name} vs ImageMagick -colors 256", ours, magick, 1.0,
                           higher_is_better=True, note=table))
        rows.append(Figure(f"PSNR {name} vs Pillow quantize(256)", ours, pil, 1.0,
                           higher_is_better=True))
        if "screenshot" in name:
            rows.append(Figure(f"PSNR {name} vs the octree's", ours, octree, 1.0,
                               higher_is_better=True))
            continue
        # Best of five runs of each program, one after the other: the
        # machine is shared, and the best is the run others disturbed least.
        ours_time = ctx.time(runner(ours_job), repeat=5)
        magick_time = ctx.time(runner(magick_job), repeat=5)
        rows.append(Figure(f"refined 8-bit job, {name}, vs ImageMagick's", ours_time,
                           magick_time, 0.5,
                           note=f"{ours_time * 1e3:.0f} ms vs {magick_time * 1e3:.0f} ms"))
    return rows
