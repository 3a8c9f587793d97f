// Durations as both programs print them: wall-clock nanoseconds, truncated
// toward zero to whole hundredths of a second.
#pragma once
#include <chrono>
#include <cstdint>

inline int64_t wall_clock_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// A duration of `ns` nanoseconds in seconds, truncated to whole hundredths.
inline double hundredths_of_seconds(int64_t ns) { return double(ns / 10000000) / 100.0; }

// Seconds since `start` (from wall_clock_ns), truncated to whole hundredths.
inline double seconds_since(int64_t start) { return hundredths_of_seconds(wall_clock_ns() - start); }
