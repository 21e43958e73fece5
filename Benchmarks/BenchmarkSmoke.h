#pragma once
// The smoke run: CTest runs every benchmark executable once, with a tiny minimum time and
// QUENDAL_BENCHMARK_SMOKE set, to see that each benchmark ends and reaches its counters.
// A benchmark whose real size takes long under the sanitizers names a smaller one for that run
// through smokeSized; run by hand, every benchmark keeps its real size.

#include <cstdlib>

namespace benchsmoke {

inline bool smokeRun() {
    const char* v = std::getenv("QUENDAL_BENCHMARK_SMOKE");
    return v && *v && *v != '0';
}

// `real`, or `smoke` in the smoke run.
template <typename T> T smokeSized(T real, T smoke) { return smokeRun() ? smoke : real; }

} // namespace benchsmoke
