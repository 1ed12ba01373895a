// Speech: texts spoken by the system's voices into samples, the table of
// those voices with their attributes, voice choice, rate and pitch, and a
// spoken length fitted to a target by trying rates. Main thread only.
//
// Pitch is counted in base-pitch units: 100 is the engine's usual pitch,
// and one unit is half a step of the engine's 0..100 pitch (docs/speech.md).
#pragma once
#include <cstdint>

#include "foundation/types.h"

// One system voice. Numbers that are not known are 0xFFFF.
struct VoiceTableEntry {
  char* name;        // pointer block
  uint16_t gender;   // 0 neuter, 1 male, 2 female
  uint16_t age;
  uint16_t basePitch;
  uint16_t language;  // 0 French, 1 English, 2 Italian, 3 German, 4 Spanish, 5 Japanese, 6 Portuguese, 7 Dutch
  char* languageCode;
  char* region;
  char* demoText;
};
// A pointer block (tag 'voic') of one entry per voice; built by the first
// GetVoiceCount, kept until the process ends.
extern VoiceTableEntry* VoiceTable;

// The text spoken into a handle of 16-bit mono frames, with their rate,
// stereo flag (0), bits (16) and signed flag (1); trailing silence cut.
// Null when nothing could be spoken. The second argument is not used.
Handle OxelSayOnMemory(const char* text, int32_t unused, uint32_t* sampleRate, uint8_t* stereo, int16_t* bits,
                       uint8_t* isSigned);
// The text spoken into an AIFF file at path; 0, or -1 when it could not be.
int16_t SpeakToFile(const char* path, const char* text);
// The text spoken at a rate between startRate and upperRate found by
// halving, so that it lasts about targetMs (within 100 ms, or not longer
// when it never was); at most 9 tries. Null when nothing could be spoken.
Handle SayWithDuration(const char* text, int32_t targetMs, uint32_t* sampleRate, int16_t* bits, int32_t startRate,
                       int32_t upperRate);

int16_t GetVoiceCount();
// Copies the voice's fields into each pointer given (strings at most 255
// bytes and their end); -1 when the number is not a voice's.
int16_t GetVoiceInfo(int16_t voice, char* name, uint16_t* gender, uint16_t* age, uint16_t* basePitch,
                     uint16_t* language, char* languageCode, char* region, char* demoText);
int16_t SelectVoice(int16_t voice);
// The voice currently chosen, 0 for none.
int16_t CurrentSpeechVoice();

int16_t SetSynthVoice(int16_t voice);
int16_t SetSpeechRate(int32_t wordsPerMinute);
int16_t SetPitchBase(int32_t pitch);
// The base pitch set; where it cannot be, set again from its ratio to the
// current voice's base pitch (within 30 % of it).
int16_t SetSpeechPitch(int32_t pitch);
// Base pitch = the current voice's base pitch (100 with none) x (f x 0.3 + 1).
int16_t SetSpeechPitchFactor(double f);
int16_t ResetSpeech();
int16_t CountSystemVoices();
int16_t GetSystemVoiceAttributes(int16_t voice, char* name, uint16_t* gender, uint16_t* age, uint16_t* basePitch,
                                 uint16_t* language, char* languageCode, char* region, char* demoText);

// Pieces of the above, for the checks.
// Frames of trailing silence cut from 16-bit frames (|s| < 2), keeping two.
int32_t SpokenFramesWithoutTrailingSilence(const int16_t* frames, int32_t count, int32_t channels);
// Milliseconds of bytes of frames, in 64 bits; -1 for a rate or a frame size of 0.
int64_t SpokenMilliseconds(int64_t bytes, int32_t channels, uint32_t sampleRate, int32_t bytesPerSample);
// The language number of a two-letter code, 0xFFFF for the others.
uint16_t SpeechLanguageOfCode(const char* code);
