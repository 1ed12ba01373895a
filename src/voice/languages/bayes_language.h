// The lyrics language model: per installed singing language, the counts of
// the 1- to 4-grams of sample lyrics, scaled per language, and the guess of
// a text's language by the sum of its n-grams' log-probabilities. The model
// is stored in "BayesLanguage.txt"; when the shipped file is missing it is
// rebuilt from the "Lyrics/<code>/" sample folders and kept in the user's
// cache folder. Process-wide, main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StaffRecord;
using StaffHandle = StaffRecord**;

inline constexpr const char* kBayesLanguageFile = "BayesLanguage.txt";
inline constexpr const char* kBayesLanguageVersion = "1.0.1";

// ---- Loading ----

// Reads "BayesLanguage.txt" from the singing-voice data folder; when it is
// missing, the cached rebuild for the current samples, else rebuilds the
// model from the application folder's "Lyrics" folder and caches it. The
// reading waits for the first question asked of the model.
void LoadBayesLanguage();
// The same with explicit places: the model file to read (null: none), the
// folder holding one sample folder per language code, and the cache folder
// a rebuild is written into (null or "": kept in memory only).
void LoadBayesLanguageFrom(const char* modelPath, const char* lyricsFolder, const char* cacheFolder);
// Clears the model and reads a model file's bytes against the installed
// languages. False when the version line is wrong (the model stays empty).
bool ReadBayesLanguageBytes(const uint8_t* bytes, size_t size);
// Clears the model and counts the sample texts (UTF-8 or Latin-1) of each
// registry index; samples[i] are language i's. Extra entries are ignored.
void BuildBayesLanguage(const std::vector<std::vector<std::string>>& samples);
// The model in its file form.
std::string WriteBayesLanguage();
// The name of a rebuild in the cache folder: the fingerprint of the sample
// folders' file names and bytes and of the installed codes.
std::string BayesLanguageCacheName(const char* lyricsFolder);
// Back to the state before loading (detection finds nothing).
void ClearBayesLanguage();

// The smoothing value and the number of languages of the model in use.
int32_t BayesLanguageSmoothing();
int32_t BayesLanguageCount();
// The count of an n-gram (UTF-16, as normalized) for a registry index; 0
// when the model has none.
int32_t BayesLanguageCount(const std::u16string& ngram, int32_t language);

// ---- Detection ----

// The id of the language a UTF-8 text most likely is in, or 0 (no model, or
// fewer than five letters once filtered). score, when given, gets the best
// score, or 0.
uint16_t DetectLyricsLanguage(const char* text, int32_t length, double* score);
// The same for the staff's lyrics (its lyrics band); 0 without lyrics.
uint16_t DetectStaffLyricsLanguage(StaffHandle staff);
// True when the staff's lyrics hold digits and no letter: a part's
// fingering or string numbers written as lyrics, nothing to sing.
bool StaffLyricsAreOnlyNumbers(StaffHandle staff);

// ---- Steps ----

// Upper-cases every unit and keeps 'A'..'Z' and units above 127 outside
// U+2000..U+2BFF; answers the new length.
int32_t NormalizeModelText(uint16_t* text, int32_t length);
// Collapses runs of frequent neighbouring pairs (a chorus of one syllable)
// to their last repetition; answers the new length.
int32_t RemoveRepeatedBigrams(uint16_t* text, int32_t length);
// Calls handler(ngram, n) for n = 1..4 at each start 0..length-5 (4-grams
// only of units up to 'Z'); false for texts shorter than 5 units, else
// whether any call answered true.
template <typename Handler>
bool ForEachNgram(const uint16_t* text, int32_t length, Handler&& handler) {
  if (!text || length < 5) return false;
  bool any = false;
  for (int32_t p = 0; p <= length - 5; ++p)
    for (int32_t n = 1; n <= 4; ++n) {
      if (n == 4 && (text[p] > 'Z' || text[p + 1] > 'Z' || text[p + 2] > 'Z' || text[p + 3] > 'Z')) continue;
      any = handler(text + p, n) || any;
    }
  return any;
}
