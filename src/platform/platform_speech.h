// Speech: plain text spoken by espeak-ng into 44.1 kHz mono samples, in
// this process (no shell, no markup: the text is never read as SSML).
// Main thread only; the engine is started on the first call.
#pragma once
#include <cstdint>
#include <vector>

// Selects the voice for a language code ("en", "fr", ... ; "" the engine's
// default), falling back to the default voice; false when none can speak.
bool PlatformSelectSpeechVoice(const char* language);
// The text (UTF-8) spoken at rate words a minute (80..450; 0 the usual
// 175) into samples; false when nothing was spoken.
bool PlatformSpeakToSamples(const char* text, int32_t rate, std::vector<int16_t>* samples);

// The number (from 1) of the n-th installed voice that passes every filter
// given, 0 when none: a non-empty name pattern ('*' any run, '?' one
// character, letters without case) must match its name; a non-empty
// language code ("en") and region ("us") must equal its own, without case;
// a gender of 0 or more (0 neuter, 1 male, 2 female), a minimum age and a
// maximum age of 0 or more must hold for it. A null pattern skips the name.
int32_t FindSpeechVoice(const char* namePattern, const char* languageCode, const char* region, int32_t gender,
                        int32_t minimumAge, int32_t maximumAge, int32_t n);
// Voice number (from 1, as FindSpeechVoice counts) made current; false
// outside the installed voices.
bool PlatformSelectSpeechVoiceNumber(int32_t number);
// The pitch from a staff's pitch setting (-100..100, clamped): the engine's
// base pitch (50 of its 0..100) times setting / 100 x 0.3 + 1.
void PlatformSetSpeechPitchSetting(int32_t setting);
// The engine's pitch now (0..100), for the checks.
int32_t PlatformSpeechPitch();

// Whether the engine could be started (it is, on the first call).
bool PlatformSpeechAvailable();
// The installed voices, numbered from 1 as FindSpeechVoice counts them.
int32_t PlatformSpeechVoiceCount();
// A voice's name, its first language ("en-us"), gender (0 none, 1 male,
// 2 female) and age (0 none); false outside the installed voices.
bool PlatformSpeechVoiceAttributes(int32_t number, char* name, int32_t nameSize, char* locale, int32_t localeSize,
                                   int32_t* gender, int32_t* age);
// Rate in words a minute (clamped to 80..450) and pitch (0..100) of what
// is spoken next; the reset puts back the engine's defaults.
void PlatformSetSpeechRate(int32_t wordsPerMinute);
int32_t PlatformSpeechRate();
void PlatformSetSpeechBasePitch(int32_t pitch);
void PlatformResetSpeech();
// The text (UTF-8) spoken at the rate and pitch set, into 16-bit mono
// samples at the engine's own rate; false when nothing was spoken.
bool PlatformSpeakAtEngineRate(const char* text, std::vector<int16_t>* samples, int32_t* rate);
