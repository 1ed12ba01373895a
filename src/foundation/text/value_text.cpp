/*
 * Turns numbers, durations, sizes and dates into short texts, fills tokens in templates and draws
 * a value from a range. The words come from numbered string lists, so the item numbers chosen here
 * must match the order of those lists. A duration grows by appending to the caller's buffer, whose
 * content so far decides spacing and zero padding. Token replacement builds its result in a
 * temporary block and copies it back.
 */
#include "foundation/text/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/resources/language.h"
#include "foundation/memory/memory.h"
#include "foundation/random.h"
#include "foundation/text/string_source.h"
#include "foundation/text/strings.h"
#include "foundation/time/time_services.h"

namespace {

constexpr int16_t kValueWordsList = 6202;
constexpr int16_t kMonthNamesList = 129;
constexpr int16_t kDayNamesList = 130;

void AppendWord(char* text, size_t capacity, int16_t item) {
  AppendStringBounded(text, GetSourceString(kValueWordsList, item), capacity);
}

// Appends a count: "%ld" when nothing precedes it, " %02ld" otherwise.
void AppendTimePart(char* text, size_t capacity, uint32_t value, const char* unit) {
  if (*text)
    AppendFormat(text, capacity, " %02ld%s", static_cast<long>(value), unit);
  else
    AppendFormat(text, capacity, "%ld%s", static_cast<long>(value), unit);
}

// Names are cut to 127 characters, as the date text's room was counted.
void CopyName(char (&name)[128], int16_t list, int16_t item) {
  CopyStringBounded(name, GetSourceString(list, item), sizeof name);
}

}  // namespace

Ptr CopyHandleToCString(Handle handle) {
  if (!handle) return nullptr;
  const int32_t size = GetHandleSize(handle);
  // INT32_MAX is refused because size + 1 below would overflow.
  if (size < 0 || size == INT32_MAX) return nullptr;
  // The block comes cleared, so the byte after the copied data is already the terminator; the
  // caller owns the block.
  Ptr text = NewPtrClearTagged(size + 1, MakeTag("zstr"));
  if (!text) return nullptr;
  if (size > 0 && *handle) std::memcpy(text, *handle, static_cast<size_t>(size));
  return text;
}

void FormatUnsigned(char* text, size_t capacity, uint16_t value) {
  if (text && capacity) std::snprintf(text, capacity, "%u", static_cast<unsigned>(value));
}

// Measures the result first, then builds it, so the return value can report a cut. With "a%b%",
// token "%", replacement "xy" and capacity 6, the result needs 6 bytes plus the terminator: the
// text becomes "axybx" and the call returns false.
bool ReplaceToken(char* text, size_t capacity, const char* token, const char* replacement) {
  if (!text || capacity == 0) return false;
  const size_t length = strnlen(text, capacity);
  if (length == capacity) return false;  // no terminator inside the buffer
  if (!token || !*token) return true;
  if (!replacement) replacement = "";
  const size_t tokenLength = std::strlen(token);
  const size_t replacementLength = std::strlen(replacement);

  // The whole result's length, to know whether it fits.
  size_t resultLength = 0;
  // The token is not empty here, so a match moves i forward, and strncmp stops at the text's
  // terminator, so no comparison reads past it.
  for (size_t i = 0; i < length;) {
    if (std::strncmp(text + i, token, tokenLength) == 0) {
      resultLength += replacementLength;
      i += tokenLength;
    } else {
      ++resultLength;
      ++i;
    }
  }
  const size_t kept = resultLength < capacity ? resultLength : capacity - 1;
  if (kept >= static_cast<size_t>(INT32_MAX)) return false;
  // A separate block, because a replacement longer than its token would overwrite text still to be
  // scanned.
  Ptr work = NewPtrTagged(static_cast<int32_t>(kept + 1), MakeTag("toke"));
  if (!work) return false;

  size_t out = 0;
  for (size_t i = 0; i < length && out < kept;) {
    if (std::strncmp(text + i, token, tokenLength) == 0) {
      const size_t n = replacementLength < kept - out ? replacementLength : kept - out;
      std::memcpy(work + out, replacement, n);
      out += n;
      i += tokenLength;
    } else {
      work[out++] = text[i++];
    }
  }
  // out equals kept here, at most capacity - 1, so the copy back fits with its terminator.
  work[out] = 0;
  std::memcpy(text, work, out + 1);
  DisposePtrTagged(work);
  return resultLength < capacity;
}

bool ReplaceTokenWithNumber(char* text, size_t capacity, const char* token, int32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
  return ReplaceToken(text, capacity, token, digits);
}

char* FormatDuration(uint32_t seconds, char* text, size_t capacity) {
  if (!text || capacity == 0) return text;
  text[0] = 0;
  if (seconds == 0) return CopyStringBounded(text, "<1 sec", capacity);
  constexpr uint32_t kWeek = 604800, kDay = 86400, kHour = 3600, kMinute = 60;
  uint32_t rest = seconds;
  // 604800 seconds are not above kWeek, so they go on as 7 days; likewise 86400 seconds come out
  // as 24h.
  if (rest > kWeek) {
    AppendFormat(text, capacity, "%ld ", static_cast<long>(rest / kWeek));
    AppendWord(text, capacity, seconds < 2 * kWeek ? 8 : 9);
    rest %= kWeek;
  }
  if (rest > kDay) {
    if (*text) AppendStringBounded(text, " ", capacity);
    AppendFormat(text, capacity, "%ld ", static_cast<long>(rest / kDay));
    // Tested before the modulo: rest is above one day here, so below two days means a count of 1.
    AppendWord(text, capacity, rest < 2 * kDay ? 6 : 7);
    rest %= kDay;
  }
  if (rest > kHour) {
    AppendTimePart(text, capacity, rest / kHour, "h");
    rest %= kHour;
  }
  if (rest > kMinute) {
    AppendTimePart(text, capacity, rest / kMinute, "mn");
    rest %= kMinute;
  }
  if (rest > 0) AppendTimePart(text, capacity, rest, "sec");
  return text;
}

char* FormatByteSize(char* number, size_t numberCapacity, char* unit, size_t unitCapacity,
                     float byteCount) {
  if (unit && unitCapacity) unit[0] = 0;
  if (!number || numberCapacity == 0) return number;
  if (!(byteCount > 0.0f)) {  // also a NaN
    CopyStringBounded(number, GetSourceString(kValueWordsList, 10), numberCapacity);
    return number;
  }
  struct Scale {
    float below;
    float divisor;
  };
  const Scale scales[] = {{1024.0f, 1.0f},
                          {1048576.0f, 1024.0f},
                          {1073741824.0f, 1048576.0f},
                          {1099511627776.0f, 1073741824.0f}};
  // These defaults serve 2^40 bytes and more, past the last row. Otherwise the first row whose
  // limit lies above the count wins: 1536 is below 1048576, so it is divided by 1024 and gives
  // 1.50 with item 2.
  int16_t item = 5;
  float divisor = 1099511627776.0f;
  for (int16_t i = 0; i < 4; ++i) {
    if (byteCount < scales[i].below) {
      item = static_cast<int16_t>(i + 1);
      divisor = scales[i].divisor;
      break;
    }
  }
  std::snprintf(number, numberCapacity, "%.2f", static_cast<double>(byteCount / divisor));
  if (unit && unitCapacity)
    CopyStringBounded(unit, GetSourceString(kValueWordsList, item), unitCapacity);
  return number;
}

char* FormatDateTime(uint32_t seconds, char* text, size_t capacity) {
  if (!text || capacity == 0) return text;
  DateTimeRec date{};
  SecondsToDate(seconds, &date);
  char dayName[128], monthName[128];
  CopyName(dayName, kDayNamesList, date.dayOfWeek);
  CopyName(monthName, kMonthNamesList, date.month);
  if (GetInterfaceLanguage() == 1)
    std::snprintf(text, capacity, "%s, %s %d %d %d:%02d:%02d", dayName, monthName, date.day,
                  date.year, date.hour, date.minute, date.second);
  else
    std::snprintf(text, capacity, "%s %d %s %d %d:%02d:%02d", dayName, date.day, monthName,
                  date.year, date.hour, date.minute, date.second);
  return text;
}

// From 0 to 10, a draw of 32767 gives 655350 >> 16 = 9, so high is not reached. With high below
// low the offset is negative and rounding down does reach it: from 10 to 0, the same draw gives
// -10, hence 0.
int16_t RandomInRange(int16_t low, int16_t high) {
  const int64_t r = Random();
  // Up to 65535 × 65535: wider than 32 bits. The shift rounds down.
  const int64_t offset = ((r + 32768) * (int64_t{high} - low)) >> 16;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(low + offset)));
}
