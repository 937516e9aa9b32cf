#!/usr/bin/env python3
"""Side-by-side figures from bench_hashtable --benchmark_format=json (read from a file or stdin):
for each operation and key count, HashTable's time per operation with default sizes and after
SetSize(1048576), std::unordered_map's, and the ratios HashTable / unordered_map."""
import json
import sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
ns = {}
for b in data["benchmarks"]:
    if b.get("error_occurred"):
        continue
    name = b["name"]
    if not b.get("items_per_second"):
        continue
    ns[name] = 1e9 / b["items_per_second"]

print(f"{'operation':<10} {'keys':>8} {'HT 512 ns':>10} {'HT 1M ns':>10} {'map ns':>8} {'512/map':>8} {'1M/map':>8}")
for op in ["Add", "ItemHit", "ItemMiss", "Exists", "Remove"]:
    for n in [1000, 10000, 100000, 1000000]:
        d = ns.get(f"HT_{op}/default_size/{n}")
        big = ns.get(f"HT_{op}/size_1048576/{n}")
        m = ns.get(f"Map_{op}/{n}")
        if d is None or m is None or big is None:
            continue
        print(f"{op:<10} {n:>8} {d:>10.1f} {big:>10.1f} {m:>8.1f} {d / m:>8.2f} {big / m:>8.2f}")
print()
for b in data["benchmarks"]:
    if b["name"].startswith(("HT_SaveToDisk", "HT_LoadFromDisk")):
        extra = f", {int(b['bytes'])} bytes" if "bytes" in b else ""
        print(f"{b['name']:<32} {b['real_time']:.1f} {b['time_unit']} per 100,000 entries{extra}")
