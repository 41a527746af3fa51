"""SaveDIB of a 4096 x 4096 32-bit device-dependent bitmap into a file in the
page cache (the work directory) against one write() of the same number of
bytes from memory into the same directory; and the peak memory of one call
against the size of the DIB it writes, measured in a process of its own
(VmHWM reset through /proc/self/clear_refs before the call, over VmRSS
before it)."""
import json
import os
import subprocess
import sys


def peak_memory(ctx):
    exe = ctx.build / "bench" / "bench_savedib"
    out = subprocess.run([str(exe), "--peak"], check=True, capture_output=True, text=True,
                         env={**os.environ, "ZEB_BENCH_WORK": str(ctx.work)}).stdout
    return json.loads(out.strip().splitlines()[-1])


def figures(ctx):
    Figure = sys.modules["__main__"].Figure
    ours = ctx.bench("bench_savedib", min_time=1.0)
    peak = peak_memory(ctx)
    mb = 1 << 20
    return [
        Figure("SaveDIB 4096x4096 32-bit DDB vs one write() of its 64 MB",
               ours["BM_SaveDIB32/real_time"], ours["BM_WriteBaseline/real_time"], 1.5,
               note=f"{ours['BM_SaveDIB32/real_time'] * 1e3:.1f} ms vs "
                    f"{ours['BM_WriteBaseline/real_time'] * 1e3:.1f} ms"),
        Figure("peak memory of one SaveDIB call vs the DIB's size",
               peak["peak_delta_bytes"], peak["dib_bytes"], 1.10,
               note=f"+{peak['peak_delta_bytes'] / mb:.1f} MB resident, "
                    f"GlobalAlloc {peak['global_alloc_bytes'] / mb:.1f} MB, "
                    f"DIB {peak['dib_bytes'] / mb:.1f} MB"),
    ]
