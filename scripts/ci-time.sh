#!/usr/bin/env bash
# Measures CI as a small CI machine runs it: clones the current commit of this repository's
# main into a temporary folder and runs .ci/run there on two cores (taskset) with the compiler
# cache off, then prints the time of each stage and the whole.
#
#   scripts/ci-time.sh [branch]          (default: main)
#
# CI_TIME_CORES chooses the cores (default 0,1); CI_TIME_CACHE=1 keeps the compiler cache on,
# to see how much a warm cache saves. The clone is removed afterwards unless CI_TIME_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
branch=${1:-main}
cores=${CI_TIME_CORES:-0,1}
command -v taskset >/dev/null || { echo "taskset not found (Debian package util-linux)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quendal-ci-time.XXXXXX")
cleanup() { [[ ${CI_TIME_KEEP:-0} == 1 ]] && echo "clone kept in $work/clone" || rm -rf "$work"; }
trap cleanup EXIT
git clone -q --branch "$branch" --single-branch "file://$PWD" "$work/clone"
# CI finds shared/ beside its clone; give the clone the same neighbour.
[[ -d ../shared ]] && ln -s "$(cd ../shared && pwd)" "$work/shared"

cache_env=(CCACHE_DISABLE=1)
[[ ${CI_TIME_CACHE:-0} == 1 ]] && cache_env=()
echo "Running .ci/run of $(git rev-parse --short "$branch") on cores $cores${cache_env:+ without the compiler cache}"
start=$SECONDS
status=0
(cd "$work/clone" && env "${cache_env[@]}" CI=true taskset -c "$cores" /usr/bin/time -f '%U %S' -o "$work/cpu" \
  bash .ci/run </dev/null) >"$work/log" 2>&1 || status=$?
took=$((SECONDS - start))
sed -n '/^Stage times:/,$p' "$work/log"
[[ $status == 0 ]] || { echo "--- .ci/run failed (status $status); the end of its output:"; tail -40 "$work/log"; }
printf 'Whole run: %d s (%d min %d s), status %d\n' "$took" $((took / 60)) $((took % 60)) "$status"
# Other work on the machine slows the chosen cores too; the processor time spent, spread over
# the cores, is what the run would take on an otherwise idle machine.
if [[ -s $work/cpu ]]; then
  # time(1) puts a line about a failing status before its figures.
  read -r user sys < <(tail -1 "$work/cpu")
  ncores=$(taskset -c "$cores" nproc)
  awk -v u="$user" -v s="$sys" -v n="$ncores" 'BEGIN { printf "Processor time: %.0f s user, %.0f s system; over %d cores at best %.0f s (%.1f min)\n", u, s, n, (u + s) / n, (u + s) / n / 60 }'
fi
cp "$work/log" "${TMPDIR:-/tmp}/quendal-ci-time.log"
echo "Full output: ${TMPDIR:-/tmp}/quendal-ci-time.log"
exit "$status"
