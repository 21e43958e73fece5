#!/usr/bin/env bash
# Times opening the worst shared-setup file (66,560 bytes of empty key rules, every rule a
# handful of findings) against jq -cS reading and re-writing the same bytes, the anchor of
# what "reading a 65 KB JSON file" costs, and prints both.
set -euo pipefail
cd "$(dirname "$0")/../../.."

cmake --preset release >/dev/null
cmake --build --preset release --target SharedSetupBenchmarks
bench=build/release/Benchmarks/QuendalKit/SharedSetup/SharedSetupBenchmarks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUENDAL_BENCH_WRITE_FIXTURES="$work" "$bench"
"$bench" --benchmark_filter='BM_OpenFileOfEmptyKeyRules|BM_CheckTheLargestSetupThatPasses' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/ours.json" --benchmark_out_format=json

python3 - "$work" <<'PY'
import json, resource, shutil, statistics, subprocess, sys, time

# Wall and processor time both: on a busy machine the wall time mostly measures the wait.
work = sys.argv[1]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
wall, cpu = {}, {}
for b in json.load(open(f"{work}/ours.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        wall[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
        cpu[b["run_name"]] = b["cpu_time"] * scale[b["time_unit"]]
jq = shutil.which("jq")
if not jq:
    print("jq is not installed; skipped")
    sys.exit(0)
path = f"{work}/empty-rules.norvane-setup"
walls, cpus = [], []
for _ in range(7):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([jq, "-cS", ".", path], stdout=subprocess.DEVNULL, check=True)
    walls.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
ver = subprocess.run([jq, "--version"], capture_output=True, text=True).stdout.strip()
ms = lambda t: f"{t * 1e3:8.2f} ms"
print()
print("                                                    wall         processor")
e, c = "BM_OpenFileOfEmptyKeyRules", "BM_CheckTheLargestSetupThatPasses"
print(f"decode, 66,560 bytes of empty key rules (aim 200 ms) {ms(wall[e])}  {ms(cpu[e])}")
print(f"{ver} -cS on the same file (whole process)       {ms(statistics.median(walls))}  {ms(statistics.median(cpus))}")
print(f"check of the largest setup that passes (aim 2 ms)    {ms(wall[c])}  {ms(cpu[c])}")
PY
