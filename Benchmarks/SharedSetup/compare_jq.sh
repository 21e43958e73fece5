#!/usr/bin/env bash
# Times opening the worst shared-setup file (66,560 bytes of empty key rules, every rule a
# handful of findings) against jq -cS reading and re-writing the same bytes, the anchor of
# what "reading a 65 KB JSON file" costs, and prints both.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset release >/dev/null
cmake --build --preset release --target SharedSetupBenchmarks
bench=build/release/Benchmarks/SharedSetup/SharedSetupBenchmarks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUENDAL_BENCH_WRITE_FIXTURES="$work" "$bench"
"$bench" --benchmark_filter='BM_OpenFileOfEmptyKeyRules|BM_CheckTheLargestSetupThatPasses' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/ours.json" --benchmark_out_format=json

python3 - "$work" <<'PY'
import json, shutil, statistics, subprocess, sys, time

work = sys.argv[1]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = {b["run_name"]: b["real_time"] * scale[b["time_unit"]]
        for b in json.load(open(f"{work}/ours.json"))["benchmarks"] if b.get("aggregate_name") == "median"}
jq = shutil.which("jq")
if not jq:
    print("jq is not installed; skipped")
    sys.exit(0)
path = f"{work}/empty-rules.norvane-setup"
runs = []
for _ in range(7):
    start = time.perf_counter()
    subprocess.run([jq, "-cS", ".", path], stdout=subprocess.DEVNULL, check=True)
    runs.append(time.perf_counter() - start)
ver = subprocess.run([jq, "--version"], capture_output=True, text=True).stdout.strip()
print()
print(f"decode of the 66,560-byte file of empty key rules: {ours['BM_OpenFileOfEmptyKeyRules'] * 1e3:8.2f} ms (aim 200 ms)")
print(f"{ver} -cS on the same file (whole process):       {statistics.median(runs) * 1e3:8.2f} ms")
print(f"check of the largest setup that passes:           {ours['BM_CheckTheLargestSetupThatPasses'] * 1e3:8.3f} ms (aim 2 ms)")
PY
