// Clocks and sleeping. Everything above the platform layer reads time here.
#pragma once
#include <cstdint>

// Microseconds from an arbitrary origin; never goes back.
uint64_t PlatformMonotonicMicros();

// Seconds and microseconds since 1970 (UTC), from the wall clock.
void PlatformWallClock(int64_t* seconds, int32_t* micros);

struct PlatformLocalTime {
  int32_t year;      // full year, e.g. 2026
  int32_t month;     // 1-12
  int32_t day;       // 1-31
  int32_t hour, minute, second;
  int32_t weekday;   // 0 = Sunday
};
// Local broken-down time of a Unix time; false when the system cannot convert it.
bool PlatformToLocalTime(int64_t unixSeconds, PlatformLocalTime* out);

void PlatformSleepMicros(uint64_t micros);
