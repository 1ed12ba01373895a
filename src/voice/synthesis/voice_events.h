// Voice event synthesis: the events of a choir voice become samples, one
// synthesis millisecond (44 samples) at a time. Each millisecond the
// fragment's 22 parameter tracks move between their neighbours' values, the
// singing formant rises over a held note, the note gives pitch and level,
// and the frame goes to the formant synthesizer (parametric fragments) or
// the partial bank (spectral ones), cross-faded where the two meet. Main
// thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "synth/singing/formant_synth.h"
#include "voice/fragments/voice_fragment.h"
#include "voice/synthesis/additive_synthesis.h"
#include "voice/synthesis/sung_note_frames.h"
#include "voice/synthesis/voice_lines.h"

struct VoiceParameters;

constexpr int32_t kMaxVoiceCallMs = 46;
constexpr int32_t kTransitionTimeUnit = 10;
// The output gain every millisecond starts from, in dB, before the volume's
// share of it (the envelope reaches the voicing levels instead).
constexpr float kVoiceEndGain = 55.0f;

struct TrackTransitionSide {
  float target;
  float length;  // ms; 0 none
};
struct TrackTransition {
  TrackTransitionSide start[kFragmentTrackCount];
  TrackTransitionSide end[kFragmentTrackCount];
};

// Modes: 0 into the next fragment (its hold, or "DurTAv"), 1 the start
// ("DutTDeb"), 2 the end ("DurTFi"), 3 from the previous ("DurTAp").
// Nothing is set unless both fragments are parametric.
void SetParameterTransitions(const VoiceFragment* leading, const VoiceFragment* other, int32_t mode,
                             TrackTransitionSide* out, float ratio, int32_t hold);
float TrackValueAt(const TrackTransitionSide& start, const TrackTransitionSide& end, float t, float n, float nominal);

// The pitch cursor over an event's pitch records.
struct PitchCursor {
  const PitchRecord* records;
  int32_t count;
  int32_t next;     // index of the record after the current one
  int32_t endTime;  // real ms at which the current record ends; -1 before the first
  int32_t ms;       // synthesis ms since the note entry began
};
struct PitchSample {
  float frequency;
  float velocity;
  uint64_t carried[2];
  int16_t carried16;  // -1 without a record
};
// Returns the current record's length (0 without one).
int32_t PitchAt(PitchCursor* cursor, PitchSample* out);

// The milliseconds one call renders of an event with rendered of total done.
int32_t VoiceCallSpan(int32_t rendered, int32_t total);

// The singing formant over a held nucleus: formants between 2000 and 4000
// Hz narrow and rise toward P = power x 0.25 + 60 dB as r = msSincePitchChange
// / (riseTime x 10) grows to 1.
void ApplySingingFormant(const VoiceParameters* voice, float msSincePitchChange, float tracks[kFragmentTrackCount]);

// The formant frame of a millisecond's track values: F1-F6 and B1-B6 for
// both branches, A1-A6 each + 14, AV for the cascade and the parallel
// voicing, aspiration and frication; F0 13000 until the pitch is set.
void FrameFromTracks(const float* tracks, FormantFrame* frame);

// The synthesis state of the voice being sung, as the line sets it.
struct SynthesisContext {
  float gain;  // amplificationVoix x 0.85
  int32_t sampleRate;
  int32_t samplesPerMs;
  float clipping;
  float openRatio;
  int32_t transitionUnit;
};

// One choir voice's synthesis state.
struct ChoirVoice {
  SynthesisContext context;
  VoiceParameters* voice;
  const std::vector<VoiceEvent>* events;
  int32_t current;   // event in progress, -1 none
  int32_t total;     // its milliseconds
  int32_t rendered;  // of them done
  uint32_t samplesWritten;
  int16_t lastFragment;
  int32_t noteEntry;
  uint32_t noteTotal;
  PitchCursor cursor;
  float msSincePitchChange;
  float lastPitch;
  FormantFrame frame;
  float lastEndGain;  // the frame's output gain after the last millisecond
  TrackTransition transition;
  PartialBank bank;
  SungLineRecord line;  // the note's envelope
  FormantSynthState synth;  // this voice's copy of the formant synthesizer
  std::vector<int32_t>* pitchTrace;  // when set, each millisecond's frame F0 (1/100 Hz) is added to it
  // The event's neighbours as its vowel glides see them: the loci of the
  // consonant before and after (F1 .. F6, Hz) and the glide into a vowel
  // of the same syllable.
  float fromLoci[6];
  float towardLoci[6];
  uint8_t hasFromLoci;
  uint8_t hasTowardLoci;
  int32_t glideMs;
};

// The formants (F1 .. F6) of the consonant a vowel at event `from` glides
// from (step -1) or toward (+1): the first event that way, the closure,
// voice bar and aspiration of a stop (names from '_') passed over, when it is
// a parametric stop or fricative; false for a vowel, a sonorant, silence,
// an h or a glottal stop, which leave the vowel's formants alone.
bool ConsonantLoci(const VoiceFragmentSet* set, const std::vector<VoiceEvent>& events, int32_t from, int32_t step,
                   float* loci);

// Starts a voice over its events (which must outlive it).
void StartChoirVoice(ChoirVoice* state, VoiceParameters* voice, const std::vector<VoiceEvent>* events);
// Renders the next part of event (at most 46 ms) at output; the first voice
// writes, the others add with 16-bit saturation. The samples written.
int32_t SynthesizeVoiceEvent(const VoiceFragmentSet* set, ChoirVoice* state, bool firstVoice, int32_t event,
                             int16_t* output);

// A whole choir voice into samples (44100 Hz mono): each event's silence
// before, ended by a breath when the set has a spectral "ASP", then the
// event call by call. The first voice writes, the others add.
void RenderChoirVoice(const VoiceFragmentSet* set, VoiceParameters* voice, const std::vector<VoiceEvent>& events,
                      bool firstVoice, std::vector<int16_t>* samples);
