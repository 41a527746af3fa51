"""The peak memory of the program on a hostile PNG of 44 bytes, whose chunk
after IHDR claims 2^31 - 1 bytes of text: zebsavebmp convert bomb.png out.bmp
--depth 24 against the same command on a valid PNG of one pixel, each
measured by time(1) (Debian's time: the kernel's count of the peak resident
memory, which a child that Python forks would start at Python's) in the
same run. libpng allocates such a chunk whole before it reads it; the
program holds its allocations to what the input can need, and refuses the
file within a few megabytes."""
import struct
import subprocess
import zlib

from __main__ import Figure

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def ihdr():
    return chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))


def peak_kilobytes(ctx, args):
    """The program's peak resident memory in kB, and its exit status."""
    said = ctx.work / "peak.txt"
    run = subprocess.run(["/usr/bin/time", "-f", "peak %M", "-o", str(said), *args],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = said.read_text()
    return int(text[text.rindex("peak ") + 5:].split()[0]), run.returncode


def figures(ctx):
    tool = ctx.build / "tools" / "zebsavebmp"
    bomb = ctx.work / "chunk-bomb.png"
    bomb.write_bytes(SIGNATURE + ihdr() + struct.pack(">I", 0x7FFFFFFF) + b"tEXta\0b")
    tiny = ctx.work / "one-pixel.png"
    tiny.write_bytes(SIGNATURE + ihdr() + chunk(b"IDAT", zlib.compress(b"\0\x80"))
                     + chunk(b"IEND", b""))
    out = ctx.work / "bomb-out.bmp"
    # The least of three runs on each side: the peak of a run is its own.
    ours = []
    base = []
    for _ in range(3):
        peak, status = peak_kilobytes(ctx, [str(tool), "convert", str(bomb), str(out), "--depth", "24"])
        if status != 1:
            raise RuntimeError(f"the chunk bomb exited {status}, not 1 (refused)")
        ours.append(peak)
        peak, status = peak_kilobytes(ctx, [str(tool), "convert", str(tiny), str(out), "--depth", "24"])
        if status != 0:
            raise RuntimeError(f"the valid PNG of one pixel exited {status}")
        base.append(peak)
    return [Figure("PNG chunk bomb (44 B claiming 2 GB): peak RSS vs a 1-pixel PNG", min(ours),
                   min(base), 2.0,
                   note=f"peak {min(ours)} kB, the valid PNG's {min(base)} kB")]
