// How much of a long test a build runs. Under the sanitizers a level run or a random comparison with an
// exact reference costs tens of times what it costs in an optimised build, so those builds fly a spread
// sample of the levels (the first and every fourth after it) and a quarter of the random cases, and the
// optimised builds run them all.
#pragma once

#include <cstddef>

namespace kr_testing {

#ifdef KR_LONG_RUNS_SAMPLED
inline constexpr bool kLongRunsSampled = true;
#else
inline constexpr bool kLongRunsSampled = false;
#endif

inline constexpr bool flies_long_run(std::size_t index) { return !kLongRunsSampled || index % 4 == 0; }

inline constexpr int case_count(int full) { return kLongRunsSampled ? full / 4 : full; }

}  // namespace kr_testing
