#!/usr/bin/env bash
# Builds the fuzz targets (Fuzz/<Module>/) with AFL++ under AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes each for a bounded time, starting from its seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]     (default: 60 s, every target)
#
# FUZZ_JOBS targets run at once (default 2, at most 4). Any crash, hang or memory blow-up
# fails the run; the inputs are copied to build/afl/findings/<target>/ and listed. Add a
# mended one to the target's corpus as a regression input. The AFL++ state of the last run
# stays in build/afl/runs/<target>/ (fuzzer_stats, queue).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-2}
((jobs >= 1 && jobs <= 4)) || { echo "FUZZ_JOBS must be 1 to 4" >&2; exit 2; }
build=$root/build/afl
findings=$build/findings
runs=$build/runs

command -v afl-g++-fast >/dev/null || scripts/deps.sh
command -v afl-g++-fast >/dev/null || { echo "afl-g++-fast not found (Debian package afl++)" >&2; exit 2; }
afl_lib=$(dirname "$(readlink -f "$(command -v afl-fuzz)")")/../lib/afl
[[ -f $afl_lib/libAFLDriver.a ]] || afl_lib=/usr/lib/afl
driver=$afl_lib/libAFLDriver.a

# The gcc plugin of Debian's afl++ was built against an earlier package build of the same
# GCC release (12.2.0), and GCC refuses plugins whose recorded configure line differs from
# its own. When that happens, a small plugin of ours stands in front of it: it hands the
# real plugin the version record it was built against and nothing else changes.
mkdir -p "$build"
probe=$build/probe.cpp
echo 'int main() { return 0; }' >"$probe"
shim=$build/afl-path
if [[ -f $shim/afl-gcc-pass.so ]] && AFL_PATH=$shim AFL_QUIET=1 afl-g++-fast -c "$probe" -o "$build/probe.o" >/dev/null 2>&1; then
  export AFL_PATH=$shim
elif ! AFL_QUIET=1 afl-g++-fast -c "$probe" -o "$build/probe.o" >/dev/null 2>&1; then
  mkdir -p "$shim"
  for f in "$afl_lib"/*; do
    [[ $(basename "$f") == afl-gcc-pass.so ]] || ln -sf "$f" "$shim/$(basename "$f")"
  done
  configure_line=$(strings -n 3 "$afl_lib/afl-gcc-pass.so" | grep -m1 '^\.\./src/configure')
  cat >"$build/afl-gcc-pass-shim.c" <<'EOF'
#include <dlfcn.h>
#include <stdio.h>
int plugin_is_GPL_compatible = 1;
struct plugin_gcc_version {
    const char *basever, *datestamp, *devphase, *revision, *configuration_arguments;
};
int plugin_init(void* info, struct plugin_gcc_version* version) {
    void* real = dlopen(REAL_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
    if (!real) {
        fprintf(stderr, "afl-gcc-pass shim: %s\n", dlerror());
        return 1;
    }
    int (*init)(void*, struct plugin_gcc_version*) = (int (*)(void*, struct plugin_gcc_version*))dlsym(real, "plugin_init");
    if (!init) return 1;
    struct plugin_gcc_version built = *version;
    built.configuration_arguments = BUILT_CONFIGURATION;
    return init(info, &built);
}
EOF
  escaped=$(printf '%s' "$configure_line" | sed 's/\\/\\\\/g; s/"/\\"/g')
  gcc -shared -fPIC -O2 -DREAL_PLUGIN="\"$afl_lib/afl-gcc-pass.so\"" -DBUILT_CONFIGURATION="\"$escaped\"" \
    "$build/afl-gcc-pass-shim.c" -o "$shim/afl-gcc-pass.so.new" -ldl
  mv -f "$shim/afl-gcc-pass.so.new" "$shim/afl-gcc-pass.so"
  export AFL_PATH=$shim
  AFL_QUIET=1 afl-g++-fast -c "$probe" -o "$build/probe.o" || { echo "afl-g++-fast does not work with this g++" >&2; exit 2; }
fi

# Every target, or the ones named.
mapfile -t all < <(grep -ho 'quendal_fuzz([A-Za-z0-9]*' Fuzz/*/CMakeLists.txt | sed 's/quendal_fuzz(//' | sort)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

# Optimised lightly (-O1) rather than at AFL++'s -O3: the build is much quicker on small CI
# machines and the targets run nearly as fast. Assertions stay on.
export AFL_QUIET=1 AFL_DONT_OPTIMIZE=1
# FUZZ_SKIP_BUILD=1 fuzzes the executables already built (while another build of the tree runs).
if [[ ${FUZZ_SKIP_BUILD:-0} != 1 ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-O1 \
    -DCMAKE_C_COMPILER=afl-gcc-fast -DCMAKE_CXX_COMPILER=afl-g++-fast \
    -DQUENDAL_SANITIZE=ON -DQUENDAL_TESTS=OFF -DQUENDAL_BENCHMARKS=OFF \
    -DQUENDAL_FUZZ_DRIVER="$driver" >"$build/configure.log" || { cat "$build/configure.log"; exit 1; }
  exes=()
  for t in "${targets[@]}"; do exes+=("Fuzz$t"); done
  cmake --build "$build" --target "${exes[@]}" -j"${FUZZ_BUILD_JOBS:-4}"
fi

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_SKIP_CRASHES=1
# A run that takes more than 2 GB, or asks for 1 GB at once, is a finding like a crash.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1:hard_rss_limit_mb=2048:max_allocation_size_mb=1024:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

for t in "${targets[@]}"; do rm -rf "${findings:?}/$t"; done
mkdir -p "$findings" "$runs"

fuzz_one() {
  local t=$1 exe corpus out
  exe=$(find "$build/Fuzz" -type f -name "Fuzz$t" -perm -u+x | head -1)
  corpus=$(find "$root/Fuzz" -type d -path "*/corpus/$t" | head -1)
  out=$runs/$t
  rm -rf "$out"
  # -t: a single input running over 2 s is a hang.
  afl-fuzz -i "$corpus" -o "$out" -V "$seconds" -t 2000 -m none -- "$exe" >"$out.log" 2>&1 || {
    echo "afl-fuzz failed on $t:" >&2
    tail -20 "$out.log" >&2
    return 1
  }
}

failed=0
pids=()
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || failed=1; done
  echo "fuzzing $t for ${seconds}s"
  fuzz_one "$t" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || failed=1; done

printf '\n%-20s %12s %10s %8s %6s\n' target executions "per sec" crashes hangs
for t in "${targets[@]}"; do
  stats=$runs/$t/default/fuzzer_stats
  if [[ ! -f $stats ]]; then
    printf '%-20s %s\n' "$t" "no statistics (see $runs/$t.log)"
    failed=1
    continue
  fi
  get() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
  crashes=$(get saved_crashes)
  hangs=$(get saved_hangs)
  printf '%-20s %12s %10s %8s %6s\n' "$t" "$(get execs_done)" "$(get execs_per_sec)" "$crashes" "$hangs"
  if ((crashes + hangs > 0)); then
    failed=1
    mkdir -p "$findings/$t"
    for kind in crashes hangs; do
      for f in "$runs/$t/default/$kind"/id:*; do
        [[ -f $f ]] && cp "$f" "$findings/$t/$kind-$(basename "$f" | cut -d, -f1 | tr -d ':')"
      done
    done
  fi
done

if ((failed)); then
  echo
  echo "Fuzzing found problems; the inputs are in $findings:"
  find "$findings" -type f | sort
  echo "Replay one with: build/asan/QuendalFuzzReplays <target> <input>"
  exit 1
fi
echo "No crash, hang or memory blow-up."
