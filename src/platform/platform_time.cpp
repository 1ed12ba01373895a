/*
 * Reads the monotonic and wall clocks through clock_gettime, converts Unix times to local calendar
 * fields and sleeps for a number of microseconds.
 */
#include "platform/platform_time.h"

#include <ctime>
#include <cerrno>

uint64_t PlatformMonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void PlatformWallClock(int64_t* seconds, int32_t* micros) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Either output may be null when the caller wants just the other.
  if (seconds) *seconds = ts.tv_sec;
  if (micros) *micros = static_cast<int32_t>(ts.tv_nsec / 1000);
}

bool PlatformToLocalTime(int64_t unixSeconds, PlatformLocalTime* out) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  // struct tm counts years from 1900 and months from 0.
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->weekday = local.tm_wday;
  return true;
}

void PlatformSleepMicros(uint64_t micros) {
  timespec ts{static_cast<time_t>(micros / 1000000u), static_cast<long>((micros % 1000000u) * 1000u)};
  // An interrupted nanosleep writes the time still left into ts, so the next turn sleeps just the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
