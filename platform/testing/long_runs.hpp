// Which of a test's long level runs a build flies. Under the sanitizers a level run costs tens of times
// what it costs in an optimised build, so those builds fly a spread sample (the first run and every
// fourth after it) and the optimised builds fly every one; the runs' bits are held in both.
#pragma once

#include <cstddef>

namespace kr_testing {

#ifdef KR_LONG_RUNS_SAMPLED
inline constexpr bool kLongRunsSampled = true;
#else
inline constexpr bool kLongRunsSampled = false;
#endif

inline constexpr bool flies_long_run(std::size_t index) { return !kLongRunsSampled || index % 4 == 0; }

}  // namespace kr_testing
