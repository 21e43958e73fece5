#!/usr/bin/env bash
# Saving a 7 MB vennick.json through the JSON store, against jq's parse and sorted pretty write
# of the same file (`jq -S .`) as the baseline, on the release build.
set -euo pipefail
cd "$(dirname "$0")/../../.."

cmake --preset release >/dev/null
taskset -c 2-7 cmake --build --preset release -j 3 --target VennickBenchmarks
bench=build/release/Benchmarks/QuendalKit/Vennick/VennickBenchmarks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUENDAL_BENCH_WRITE_FIXTURES="$work" taskset -c 2-7 "$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/ours.json" --benchmark_out_format=json

python3 - "$work" <<'PY'
import json, statistics, subprocess, sys, time
work = sys.argv[1]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = {b["run_name"]: b["real_time"] * scale[b["time_unit"]]
        for b in json.load(open(f"{work}/ours.json"))["benchmarks"] if b.get("aggregate_name") == "median"}
runs = []
for _ in range(5):
    start = time.perf_counter()
    with open(f"{work}/jq-out.json", "wb") as out:
        subprocess.run(["taskset", "-c", "2-7", "jq", "-S", ".", f"{work}/vennick.json"], stdout=out, check=True)
    runs.append(time.perf_counter() - start)
jq = statistics.median(runs)
save = ours["BM_VennickStateSave"]
print(f"save through the store: {save*1e3:.1f} ms; load: {ours['BM_VennickStateLoad']*1e3:.1f} ms; "
      f"jq -S . (parse and write): {jq*1e3:.1f} ms; ours is {jq/save:.1f}x jq")
print("over 16 ms: saves belong off the main thread" if save > 0.016 else "within one 16 ms frame")
PY
