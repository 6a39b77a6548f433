#!/usr/bin/env python3
"""Prints each benchmark's time as a multiple of the frame memcpy measured in
the same run (Google Benchmark JSON on standard input or as the argument)."""
import json, sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
rows = [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
base = next(b for b in rows if b["name"] == "BM_FrameMemcpy")
unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
def ns(b): return b["real_time"] * unit[b["time_unit"]]
print(f"{'benchmark':48} {'time':>12} {'x frame memcpy':>15}")
for b in rows:
    extra = f"  {b['bytes_per_second'] / 1e6:.0f} MB/s" if "bytes_per_second" in b else ""
    print(f"{b['name']:48} {ns(b) / 1e3:10.1f}us {ns(b) / ns(base):15.3f}{extra}")
