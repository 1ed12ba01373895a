// The texts the player shows for numbers, durations, sizes and dates, token
// replacement in templates and a random value in a range. Every routine that writes text is given the room it may use and
// always terminates what it writes (cutting it when the room is short).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

// A new zero-filled pointer block (tag 'zstr') one byte longer than the
// handle's data, holding a copy of it; null for a null handle or when memory
// runs out.
Ptr CopyHandleToCString(Handle handle);

void FormatUnsigned(char* text, size_t capacity, uint16_t value);

// Replaces every occurrence of the token, scanning from the left; the
// replacements are not scanned again and an empty token replaces nothing.
// `capacity` is the room of the text's buffer. False when the result had to
// be cut to fit, or when no working memory could be had (the text is then
// unchanged).
bool ReplaceToken(char* text, size_t capacity, const char* token, const char* replacement);
bool ReplaceTokenWithNumber(char* text, size_t capacity, const char* token, int32_t number);

// "<1 sec", "59sec", "1mn 01sec", "1h 01mn 01sec", "1 day 01h 01mn 01sec",
// "2 weeks 3 days 01h"...: the day and week words are items 6 to 9 of string
// list 6202. Every comparison is strict: 60 seconds give "60sec".
char* FormatDuration(uint32_t seconds, char* text, size_t capacity);

// The byte count scaled to the largest unit below it, "%.2f", and the unit
// word (items 1 to 5 of list 6202: bytes to terabytes). 0 or less (or not a
// number) gives item 10 as the number and no unit. Returns the number text.
char* FormatByteSize(char* number, size_t numberCapacity, char* unit, size_t unitCapacity,
                     float byteCount);

// Local date and time of seconds since 1904, with the day name (list 130,
// 1 = Sunday) and month name (list 129). English interface: "Thursday,
// January 1 1970 0:00:00"; any other: "Thursday 1 January 1970 0:00:00".
char* FormatDateTime(uint32_t seconds, char* text, size_t capacity);

// low + ((Random() + 32768) * (high - low)) / 65536, rounded down, as a
// signed 16-bit value: low to high - 1 when high > low.
int16_t RandomInRange(int16_t low, int16_t high);

