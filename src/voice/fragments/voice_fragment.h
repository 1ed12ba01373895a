// The singing voice's phonetic fragments: one record per fragment, either
// spectral (a series of short-time spectra for the additive synthesis) or
// parametric (22 formant parameter tracks for the formant frame synthesis),
// and the records of a language's fragment descriptions. Records live one
// after another in handles and are copied as plain bytes; a spectral
// record owns its spectra block, which CopyFragment duplicates.
#pragma once
#include <cstdint>

#include "foundation/memory/darray.h"
#include "foundation/types.h"

constexpr int32_t kFragmentIdSize = 10;        // "ID": 9 characters and the terminator
constexpr int32_t kFragmentFullNameSize = 64;  // "Nom": 63 characters and the terminator
constexpr int32_t kFragmentTrackCount = 22;
constexpr int32_t kMaxSpectrumSize = 256;      // values per spectrum, and spectra per fragment
constexpr int16_t kDefaultStepLength = 256;    // samples between spectra
constexpr FourCharTag kFragmentSetTag = MakeTag("frag");
constexpr FourCharTag kAppendedFragmentSetTag = MakeTag("chpf");
constexpr FourCharTag kFragmentSpectraTag = MakeTag("spec");

// The parameter tracks in file order ("PRM_F1" ... "PRM_AF").
enum FragmentTrackIndex : int32_t {
  kPrmF1, kPrmF2, kPrmF3, kPrmF4, kPrmF5, kPrmF6,
  kPrmB1, kPrmB2, kPrmB3, kPrmB4, kPrmB5, kPrmB6,
  kPrmA1, kPrmA2, kPrmA3, kPrmA4, kPrmA5, kPrmA6,
  kPrmAV, kPrmRL, kPrmASP, kPrmAF,
};

// One track: the value and how it moves to and from the neighbours.
// Transition times count in the same units as the fragment's duration.
struct FragmentTrack {
  float Val;      // the value
  float RaAv;     // percent taken from the previous fragment
  float OfDe;     // offset at the start
  float DurTAv;   // transition time before
  float DutTDeb;  // transition time at the start
  float RaAp;     // percent taken from the next fragment
  float OfFi;     // offset at the end
  float DurTFi;   // transition time at the end
  float DurTAp;   // transition time after
};

struct ParametricFragmentPart {
  FragmentTrack tracks[kFragmentTrackCount];
};

struct SpectralFragmentPart {
  int16_t BeginTrans;
  int16_t EndTrans;
  int16_t NoiseRatio;
  float PowerStart;
  float PowerMax;
  float CloseLips;
  float formants[6];  // F1 .. F6 in Hz; F1 is -1.0 when they are not known, 0 until filled
  int16_t NbSpectre;      // spectra, 1 .. 256 once allocated
  int16_t StepLength;     // samples between spectra
  int16_t TailleSpectre;  // values per spectrum, 1 .. 256 once allocated
  float* spectra;         // owned block of NbSpectre x TailleSpectre values, row by row, or null
};

constexpr int32_t kFragmentVariantSize = 792;  // the parametric part; the spectral part is smaller

struct VoiceFragment {
  char name[kFragmentIdSize];          // "ID", the lookup key; "Q" silence, "ASP" breath
  char fullName[kFragmentFullNameSize];  // "Nom"
  int32_t weight;                      // "Poids": orders the set, largest first
  float duration;                      // "Duree": nominal duration in 10-ms units
  uint32_t kind;                       // "TypeFrag": 0 vowel, 1-3 consonants, 4-5 voiced
  uint8_t voiceOwn;                    // 1 when it comes from a voice's own set
  uint8_t spare;
  uint8_t parametric;                  // 1 parametric, 0 spectral
  union {
    SpectralFragmentPart spectral;
    ParametricFragmentPart parametric;
    uint8_t bytes[kFragmentVariantSize];
  } variant;
};
static_assert(sizeof(ParametricFragmentPart) == kFragmentVariantSize);
static_assert(sizeof(SpectralFragmentPart) <= kFragmentVariantSize);

// The common fragments and those of a voice, in one handle of records,
// sorted by weight (largest first), then by name in byte order.
struct VoiceFragmentSet {
  uint32_t version;  // the file's "Version" plus one; 1 when it names none
  Handle records;    // VoiceFragment records; tag 'frag', or 'chpf' when made by appending
};

// A fragment description of a language's "LIVECANTOR" file.
struct CantorSampleWord {
  char word[10];
  int16_t number;
};
struct CantorFragment {
  char name[10];
  char displayName[64];
  char alias[10];
  uint16_t localisationKind;  // "TypeLocalisation": 0 silence ... 8 aspiration
  int16_t fragmentKind;
  int16_t size;
  int16_t beginTransition;
  int16_t endTransition;
  int16_t noise;
  float powerStart;
  float powerMax;
  float closeLips;
  char example[32];
  Darray words;  // CantorSampleWord
};
