#!/usr/bin/env bash
# Times parse + sorted re-write of the benchmark documents (a 64 KB recipe part,
# written compact, and a 2 MB recipes.json of 200 recipes, written pretty) with
# our reader and writer, with Python's json module in-process, and with jq, and
# prints how many times faster ours is.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset release >/dev/null
cmake --build --preset release --target SupportBenchmarks
bench=build/release/Benchmarks/Support/SupportBenchmarks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUENDAL_BENCH_WRITE_FIXTURES="$work" "$bench"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json

python3 - "$work" <<'PY'
import json, shutil, statistics, subprocess, sys, time, timeit

work = sys.argv[1]
ours = {}
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in json.load(open(f"{work}/ours.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]

def per_call(fn):
    timer = timeit.Timer(fn)
    loops, _ = timer.autorange()
    return statistics.median(t / loops for t in timer.repeat(repeat=5, number=loops))

docs = [
    ("recipe part (64 KB, compact)", "recipe-part.json", "BM_Part",
     dict(sort_keys=True, separators=(",", ":"), ensure_ascii=False)),
    ("recipes.json (2 MB, pretty)", "recipes.json", "BM_Recipes",
     dict(sort_keys=True, indent=2, ensure_ascii=False)),
]

def ms(t):
    return f"{t * 1e3:9.3f} ms"

print()
print(f"Python {sys.version.split()[0]} json module, in-process (loads, then dumps with sorted keys):")
for title, name, prefix, options in docs:
    text = open(f"{work}/{name}", encoding="utf-8").read()
    tree = json.loads(text)
    py_loads = per_call(lambda: json.loads(text))
    py_dumps = per_call(lambda: json.dumps(tree, **options))
    py_both = per_call(lambda: json.dumps(json.loads(text), **options))
    our_parse, our_write, our_both = (ours[prefix + k] for k in ("Parse", "Write", "RoundTrip"))
    print(f"  {title}")
    print(f"    parse   ours {ms(our_parse)}   python {ms(py_loads)}   {py_loads / our_parse:6.1f}x")
    print(f"    write   ours {ms(our_write)}   python {ms(py_dumps)}   {py_dumps / our_write:6.1f}x")
    print(f"    both    ours {ms(our_both)}   python {ms(py_both)}   {py_both / our_both:6.1f}x")

jq = shutil.which("jq")
if jq:
    path = f"{work}/recipes.json"
    runs = []
    for _ in range(7):
        start = time.perf_counter()
        subprocess.run([jq, "-cS", ".", path], stdout=subprocess.DEVNULL, check=True)
        runs.append(time.perf_counter() - start)
    jq_time = statistics.median(runs)
    ver = subprocess.run([jq, "--version"], capture_output=True, text=True).stdout.strip()
    our_both = ours["BM_RecipesRoundTrip"]
    print()
    print(f"{ver} -cS on recipes.json (whole process: start, read, parse, sorted compact write):")
    print(f"    both    ours {ms(our_both)}   jq     {ms(jq_time)}   {jq_time / our_both:6.1f}x")
else:
    print("jq is not installed; skipped")
PY
