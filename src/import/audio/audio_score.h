// An audio file as a score: one audio-track staff (kind 10) per channel,
// holding the file's samples at its own rate and width, in a default score
// long enough to play them at its tempo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DocumentRecord;

// 1 on success, 0 when the file is not an audio file we read or memory ran
// out. A damaged file (cut short) loads what it holds; `warnings`, when
// given, gets what it lacks.
int16_t ImportAudioFileAsScore(DocumentRecord* document, const char* path, std::vector<std::string>* warnings = nullptr);
// The first bytes of a WAV, AIFF or AIFF-C, Ogg or MPEG audio file (an ID3
// tag or a Layer III frame header).
bool LooksLikeAudioFile(const uint8_t* head, size_t size);
