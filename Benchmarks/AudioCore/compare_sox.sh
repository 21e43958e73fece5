#!/usr/bin/env bash
# Compares the throughput of our equalizer and output dynamics with sox's on
# the same signal: a minute of stereo pink noise at 48 kHz.
#
#   equalizer: the ten bands 32 Hz .. 16 kHz at Q 1.41 with the gains below and
#              a -5 dB preamp (sox: ten `equalizer` effects and `vol -5dB`);
#   dynamics:  compressor -20 dBFS 3:1, 8 ms / 150 ms, +3 dB, then a limiter at
#              -1 dBFS releasing over 80 ms (sox: two linked `compand` stages);
#   output chain: one IO cycle of the tap chain summing 16 app taps and the rest
#              tap, then the equalizer, two effects through the plugin rack (a
#              parametric band at 30 Hz, Q 0.707, -6 dB, and a -3 dB gain), the
#              dynamics and the write to the device (sox: the equalizer,
#              `equalizer 30 0.707q -6`, `vol -3dB` and the dynamics on the already
#              mixed signal, so sox is spared the mixing).
#
# Our figures come from AudioCoreBenchmarks (release build) run on the same
# signal; sox's from timing whole sox runs, less a run with no effect (reading
# the file and writing nothing), so sox is charged for its effects only. Each
# figure is the best of several runs, which keeps a busy machine from skewing
# either side. Needs sox, jq and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."

RUNS=${RUNS:-5}
SECONDS_OF_SIGNAL=${SECONDS_OF_SIGNAL:-60}
GAINS=(5 4 2 1 -1 -0.5 1 2 4 5)
FREQS=(32 64 125 250 500 1000 2000 4000 8000 16000)

for tool in sox jq python3; do
  command -v "$tool" >/dev/null || { echo "compare_sox.sh needs $tool" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target AudioCoreBenchmarks >/dev/null
bench=build/release/Benchmarks/AudioCore/AudioCoreBenchmarks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
signal="$work/signal.f32"
sox -n -r 48000 -c 2 -b 32 -e floating-point -t f32 "$signal" synth "$SECONDS_OF_SIGNAL" pinknoise vol 0.5

eq_effects=()
for i in "${!FREQS[@]}"; do eq_effects+=(equalizer "${FREQS[$i]}" 1.41q "${GAINS[$i]}"); done
eq_effects+=(vol -5dB)
dyn_effects=(compand 0.008,0.15 -20,-20,0,-13.3333 3 compand 0,0.08 -1,-1,0,-1)
chain_effects=("${eq_effects[@]}" equalizer 30 0.707q -6 vol -3dB "${dyn_effects[@]}")

QUENDAL_BENCH_SIGNAL="$signal" "$bench" \
  --benchmark_filter='BM_Equalizer10Band|BM_CompressorLimiter|BM_OutputChain16Apps' \
  --benchmark_repetitions="$RUNS" --benchmark_format=json >"$work/ours.json" 2>/dev/null
ours() {
  jq -r --arg name "$1" '[.benchmarks[] | select(.run_type == "iteration" and .run_name == $name) | .ns_per_frame] | min' \
    "$work/ours.json"
}
ours_eq=$(ours BM_Equalizer10Band)
ours_dyn=$(ours BM_CompressorLimiter)
ours_chain=$(ours BM_OutputChain16Apps)

python3 - "$signal" "$RUNS" "$ours_eq" "$ours_dyn" "${eq_effects[*]}" "${dyn_effects[*]}" "$ours_chain" \
  "${chain_effects[*]}" <<'EOF'
import os, subprocess, sys, time

signal, runs, ours_eq, ours_dyn = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
eq_effects, dyn_effects = sys.argv[5].split(), sys.argv[6].split()
ours_chain, chain_effects = float(sys.argv[7]), sys.argv[8].split()
frames = os.path.getsize(signal) // 8
base = ["sox", "--single-threaded", "-D", "-t", "f32", "-r", "48000", "-c", "2", signal, "-n"]

def best(effects):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(base + effects, check=True, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)

idle = best([])
print(f"signal: {frames} stereo frames; sox with no effect: {idle * 1e9 / frames:.2f} ns/frame")
print(f"{'stage':<26}{'ours ns/frame':>14}{'sox ns/frame':>14}{'ours/sox':>10}")
for name, effects, ours in (("10-band equalizer", eq_effects, ours_eq),
                            ("compressor + limiter", dyn_effects, ours_dyn),
                            ("output chain, 16 apps", chain_effects, ours_chain)):
    sox_ns = (best(effects) - idle) * 1e9 / frames
    print(f"{name:<26}{ours:>14.2f}{sox_ns:>14.2f}{sox_ns / ours:>9.1f}x")
print(f"output chain: {ours_chain * 512 / 1e3:.2f} us per 512-frame cycle, "
      f"{ours_chain * 512 / 10.667e6 * 100:.3f} % of the 10.67 ms budget")
EOF
