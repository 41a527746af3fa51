"""GetDIBits of a 4096 x 4096 32-bit device-dependent bitmap into 32- and
24-bit DIBs, each against memcpy of the bitmap's bytes in the same program."""
from __main__ import Figure


def figures(ctx):
    t = ctx.bench("bench_gdi", min_time=1.0)
    memcpy = t["memcpy_ddb32_bytes/real_time"]
    return [
        Figure("GetDIBits 4096x4096 32-bit DDB -> 32-bit DIB, time vs memcpy",
               t["BM_GetDIBits/ddb32_to_dib32/real_time"], memcpy, 1.05),
        Figure("GetDIBits 4096x4096 32-bit DDB -> 24-bit DIB, time vs memcpy",
               t["BM_GetDIBits/ddb32_to_dib24/real_time"], memcpy, 1.3),
    ]
