#!/usr/bin/env python3
"""Side-by-side figures from bench_hashtable --benchmark_format=json (read from a file or stdin):
for each kind of key, operation and key count, HashTable's time per operation with default sizes
and after SetSize(1048576), std::unordered_map's, the ratios HashTable / unordered_map, and for Add
the heap bytes per entry of each. With --benchmark_repetitions the medians are used."""
import json
import sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
runs = {}
for b in data["benchmarks"]:
    if b.get("error_occurred") or not b.get("items_per_second"):
        continue
    name = b["name"]
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") != "median":
            continue
        name = name[: -len("_median")]
    runs[name] = b

print(f"{'keys':<7} {'operation':<9} {'count':>8} {'HT 512 ns':>10} {'HT 1M ns':>10} {'map ns':>8}"
      f" {'512/map':>8} {'1M/map':>8} {'B/entry 512, 1M, map':>22}")
for kind in ["random", "chat"]:
    for op in ["Add", "ItemHit", "ItemMiss", "Exists", "Remove"]:
        for n in [1000, 10000, 100000, 1000000]:
            found = [runs.get(f"HT_{op}/{kind}/default_size/{n}"), runs.get(f"HT_{op}/{kind}/size_1048576/{n}"),
                     runs.get(f"Map_{op}/{kind}/{n}")]
            ns = [1e9 / b["items_per_second"] if b else None for b in found]
            if ns[2] is None:
                continue
            cells = [f"{v:>10.1f}" if v is not None else f"{'-':>10}" for v in ns[:2]]
            ratios = [f"{v / ns[2]:>8.2f}" if v is not None else f"{'-':>8}" for v in ns[:2]]
            memory = ""
            if op == "Add":
                memory = ", ".join(f"{b['bytes_per_entry']:.0f}" if b and "bytes_per_entry" in b else "-" for b in found)
            print(f"{kind:<7} {op:<9} {n:>8} {cells[0]} {cells[1]} {ns[2]:>8.1f} {ratios[0]} {ratios[1]} {memory:>22}")
print()
for b in data["benchmarks"]:
    if b["name"].startswith(("HT_SaveToDisk", "HT_LoadFromDisk")) and b.get("aggregate_name", "median") == "median":
        extra = f", {int(b['bytes'])} bytes" if "bytes" in b else ""
        print(f"{b['name']:<39} {b['real_time']:.1f} {b['time_unit']} ({b['cpu_time']:.1f} CPU) per 100,000 entries{extra}")
