#include "voice/sung_voices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/window_services.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/score_handles.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "voice/lyrics/sung_syllables.h"
#include "voice/presets/voice_parameters.h"
#include "voice/presets/voice_record.h"
#include "voice/singer_resources.h"
#include "voice/sung_staves.h"
#include "voice/synthesis/additive_synthesis.h"
#include "voice/synthesis/onset_ramp.h"
#include "voice/synthesis/voice_events.h"
#include "voice/synthesis/voice_lines.h"

namespace {

constexpr int32_t kMaxSilenceMs = 0xFFFFFF;
constexpr int32_t kSpeedProbeTicks = 600;  // 10 s
constexpr int32_t kDefaultLagPreference = 50;

// What a line needs while it is synthesized, beside its events.
struct LineSynthesis {
  VoiceParameters voice{};
  std::vector<std::unique_ptr<ChoirVoice>> choir;
  int32_t next = 0;
  int32_t events = 0;  // the most events of a choir voice
  uint32_t frames = 0;
  int32_t trackLength = 0;
  bool doneNotified = false;
  BreathLine breath{};
  OnsetRamp onset{};
};

std::vector<std::unique_ptr<LineSynthesis>>& Lines() {
  static std::vector<std::unique_ptr<LineSynthesis>> lines;
  return lines;
}

int16_t* gBuffer = nullptr;
bool gLagAsked = false;

uint32_t Ticks() {
  if (auto ticks = SungVoiceHost().TickCount) return ticks();
  return TickCount();
}
bool MouseDown() {
  if (auto down = SungVoiceHost().MouseButtonDown) return down();
  return Button() != 0;
}

int16_t TrackOf(int32_t index) {
  const VoiceLine* line = VoiceLines()[static_cast<size_t>(index)];
  return line->staff && *line->staff ? (*line->staff)->audioTrack.trackStream : 0;
}

bool ValidLine(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(Lines().size()) &&
         index < static_cast<int32_t>(VoiceLines().size());
}

// The breath's side of the line: silence and samples to the track.
struct BreathSink {
  int32_t index;
};
void BreathSilence(void* sink, int32_t ms) { WriteVoiceSilence(static_cast<BreathSink*>(sink)->index, ms); }
void BreathSamples(void* sink, const int16_t* samples, int32_t count) {
  WriteVoiceSamples(static_cast<BreathSink*>(sink)->index, samples, count);
}
std::vector<std::unique_ptr<BreathSink>>& BreathSinks() {
  static std::vector<std::unique_ptr<BreathSink>> sinks;
  return sinks;
}

// The synthesis state of the line just prepared (the last of the list).
void AttachLineSynthesis(const VoiceParameters* voice) {
  VoiceLine* line = VoiceLines().back();
  auto state = std::make_unique<LineSynthesis>();
  // The events keep pointing at this copy; its fragments stay the staff's.
  if (voice) state->voice = *voice;
  else GetVoiceParameters(&state->voice);
  for (const std::vector<VoiceEvent>& events : line->voices) {
    auto choir = std::make_unique<ChoirVoice>();
    StartChoirVoice(choir.get(), &state->voice, &events);
    state->choir.push_back(std::move(choir));
    state->events = std::max(state->events, static_cast<int32_t>(events.size()));
  }
  const int32_t index = static_cast<int32_t>(VoiceLines().size()) - 1;
  BreathSinks().push_back(std::make_unique<BreathSink>(BreathSink{index}));
  state->breath = BreathLine{&line->set, &state->voice, state->choir.empty() ? nullptr : &state->choir[0]->bank,
                             state->voice.amplificationVoix * 0.85f, 0, 0, BreathSinks().back().get(), BreathSilence,
                             BreathSamples};
  StaffHandle staff = line->staff;
  state->trackLength = staff && *staff ? GetFluxLength((*staff)->audioTrack.trackStream) : 0;
  Lines().push_back(std::move(state));
}

int32_t PlayedMeasureCount(ScoreHandle score) {
  if (!(*score)->playOrder) return (*score)->measureCount;
  return std::min<int32_t>((*score)->playOrderCount, RecordCount((*score)->playOrder));
}

// The played length in ticks, as the play order gives it.
int32_t PlayedLengthTicks(ScoreHandle score) {
  if (!(*score)->playOrder) return GetMeasureStartTime(score, (*score)->measureCount) - 1;
  int64_t sum = 0;
  const int32_t n = PlayedMeasureCount(score);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t m = static_cast<int16_t>((*(*score)->playOrder)[i].measure);
    if (m >= 0) sum += GetMeasureDuration(score, m);
  }
  return static_cast<int32_t>(std::min<int64_t>(sum - 1, INT32_MAX));
}

void AppendUtf8(const uint16_t* units, std::string* out) {
  const int32_t count = UniStrLen(units);
  for (int32_t i = 0; i < count;) {
    uint32_t c = 0;
    i += ReadUtf16CodePoint(units, count, i, &c);
    // A lone surrogate stays a replacement character, never a '?' that
    // would read as a phrase's end.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    uint8_t bytes[4];
    out->append(reinterpret_cast<const char*>(bytes), EncodeUtf8CodePoint(c, bytes));
  }
}

// A text staff spoken phrase by phrase into its track: 1 when every phrase
// gave samples, 0 when one failed (the staff is then sung), -1 when its
// lyrics mark no phrase ends (the staff gets no voice).
int32_t SpeakStaff(StaffHandle staff, const SungSyllable* syllables, int32_t count) {
  SetStaffLyricLanguageCode(staff);
  std::string joined;
  for (int32_t i = 0; i < count; ++i) AppendUtf8(syllables[i].text, &joined);
  int32_t mode = 4;
  if (!joined.empty()) {
    mode = ClassifyPhraseMarks(joined.data(), static_cast<int32_t>(joined.size()));
    if (mode == 0) {
      if ((*staff)->playEnabled)
        if (auto alert = SungVoiceHost().AlertMessage) alert(GetVoiceString(kNoPhraseEndsString).c_str());
      return -1;
    }
  }
  const SungVoiceHostProcs& host = SungVoiceHost();
  if (!host.RenderSpeechToSamples) return 0;
  if (host.SelectSpeechVoice) {
    // The staff keeps no voice name: its lyrics' language names the voice,
    // unless it asks for the service's default one.
    const StaffSpeechFields& speech = (*staff)->speech;
    if (!host.SelectSpeechVoice(speech.voiceChoice <= NamedSpeechVoiceChoice ? (*staff)->lyricLanguageCode : "", speech.speechVoice))
      return 0;
  }
  if (host.SetSpeechPitch) host.SetSpeechPitch((*staff)->speech.speechPitch);
  std::string phrase;
  int32_t phraseStart = -1, phraseEnd = 0;
  bool failed = false;
  auto speak = [&]() {
    if (phrase.empty()) return;
    int16_t* samples = nullptr;
    const int32_t n = host.RenderSpeechToSamples(phrase.c_str(), phraseEnd - phraseStart,
                                                 (*staff)->speech.speechSettings[0],
                                                 (*staff)->speech.speechSettings[1], &samples);
    if (n <= 0 || !samples) failed = true;
    else MixSamplesIntoTrack(staff, TrackSamplePosition(staff, int64_t{phraseStart} * 100), samples, n);
    delete[] samples;
    phrase.clear();
    phraseStart = -1;
  };
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    AppendUtf8(syllables[i].text, &text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    const size_t lead = text.find_first_not_of(" \t");
    text.erase(0, lead == std::string::npos ? text.size() : lead);
    if (text.empty()) continue;
    if (phraseStart < 0) phraseStart = syllables[i].start;
    phraseEnd = syllables[i].start + syllables[i].duration;
    if (!phrase.empty()) phrase.push_back(' ');
    phrase += text;
    if (EndsSpokenPhrase(text.data(), static_cast<int32_t>(text.size()), mode)) speak();
  }
  speak();
  return failed ? 0 : 1;
}

// The volume the staff's track plays at: its instrument's, else full.
int16_t TrackVolumeOf(StaffHandle staff) {
  ScoreHandle score = (*staff)->score;
  if (score)
    if (InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex))
      if (r->used) return static_cast<int16_t>(std::clamp<int32_t>(r->volume, 0, 127));
  return 127;
}

void MaybeAskLagQuestion(const LineSynthesis& line) {
  if (gLagAsked || VoiceLagPreference() <= 0 || line.events <= 0) return;
  auto positions = SungVoiceHost().GetPlayPositions;
  int32_t played = 0, audible = 0;
  if (!positions || !positions(&played, &audible)) return;
  if (static_cast<int64_t>(played) * line.next / line.events >= audible) return;
  gLagAsked = true;
  if (auto ask = SungVoiceHost().AskConfirmationNumber)
    if (ask(kLagQuestionNumber)) VoiceLagPreference() = 0;
}

}  // namespace

int32_t& VoiceLagPreference() {
  static int32_t preference = kDefaultLagPreference;
  return preference;
}

bool NeedsVoiceComputation(StaffHandle staff, bool force) {
  if (!staff || !*staff || (*staff)->sungVoice == 0) return false;
  const bool changed = (*staff)->voiceChanged != 0;
  if (changed) (*staff)->voiceDone = 0;
  (*staff)->voiceChanged = 0;
  return force ? changed : changed || !(*staff)->voiceDone;
}

void InvalidateSungStaff(StaffHandle staff) {
  if (!staff || !*staff) return;
  (*staff)->voiceDone = 0;
  (*staff)->voiceChanged = 1;
  if (auto notify = SungVoiceHost().NotifySungVoiceInvalidated) notify();
}

bool InvalidateSungStaves(ScoreHandle score) {
  if (!score || !*score) return false;
  bool any = false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff || (*staff)->sungVoice == 0) continue;
    InvalidateSungStaff(staff);
    any = true;
  }
  return any;
}

int32_t LongestVoiceLine(int32_t* count) {
  int32_t best = -1, most = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(Lines().size()); ++i)
    if (best < 0 || Lines()[static_cast<size_t>(i)]->events > most) {
      best = i;
      most = Lines()[static_cast<size_t>(i)]->events;
    }
  if (count) *count = most;
  return best;
}

int32_t VoiceLineNextEvent(int32_t index) { return ValidLine(index) ? Lines()[static_cast<size_t>(index)]->next : 0; }

uint32_t VoiceLineFramesWritten(int32_t index) {
  return ValidLine(index) ? Lines()[static_cast<size_t>(index)]->frames : 0;
}

bool AllocateSynthesisBuffer() {
  // Each call of the event synthesis renders at most 46 ms, so one fixed
  // size holds any event, however long: it renders in pieces.
  if (!gBuffer) gBuffer = new (std::nothrow) int16_t[kSynthesisBufferSamples]();
  return gBuffer != nullptr;
}

bool WriteVoiceSamples(int32_t index, const int16_t* samples, int32_t count) {
  if (!ValidLine(index) || count <= 0) return count == 0;
  LineSynthesis& line = *Lines()[static_cast<size_t>(index)];
  const int16_t track = TrackOf(index);
  if (!track) return false;
  // Whatever writes the track (voice, breath, silence), a sound out of a
  // pause rises instead of clicking.
  int16_t shaped[1024];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min<int32_t>(count - done, static_cast<int32_t>(std::size(shaped)));
    std::copy(samples + done, samples + done + n, shaped);
    ShapeOnsets(&line.onset, shaped, n);
    LockTrackDataMutex();
    const int32_t written = WriteFluxNatifAt(track, static_cast<int32_t>(line.frames), shaped, n);
    UnlockTrackDataMutex();
    if (written > 0) line.frames += static_cast<uint32_t>(written);
    if (written != n) return false;
    done += n;
  }
  return true;
}

bool WriteVoiceSilence(int32_t index, int32_t ms) {
  if (!ValidLine(index)) return false;
  LineSynthesis& line = *Lines()[static_cast<size_t>(index)];
  if (!line.choir.empty()) line.choir[0]->msSincePitchChange = 0;
  int32_t left = std::clamp(ms, 0, kMaxSilenceMs) * kSynthesisSamplesPerMs;
  static const std::vector<int16_t> zeros(static_cast<size_t>(kSynthesisBufferSamples), 0);
  bool all = true;
  while (left > 0) {
    const int32_t n = std::min(left, kSynthesisBufferSamples);
    all = WriteVoiceSamples(index, zeros.data(), n) && all;
    left -= n;
  }
  return all;
}

bool SynthesizeVoiceLines(bool notify) {
  if (!gBuffer) return false;
  bool worked = false;
  for (int32_t i = 0; i < static_cast<int32_t>(Lines().size()) && i < static_cast<int32_t>(VoiceLines().size()); ++i) {
    LineSynthesis& state = *Lines()[static_cast<size_t>(i)];
    VoiceLine& line = *VoiceLines()[static_cast<size_t>(i)];
    if (state.next >= state.events) {
      if (line.staff && *line.staff) (*line.staff)->voiceDone = 1;
      if (notify && !state.doneNotified)
        if (auto changed = SungVoiceHost().NotifySungVoicesChanged) changed();
      state.doneNotified = true;
      continue;
    }
    worked = true;
    if (i == 0) MaybeAskLagQuestion(state);
    const uint32_t startFrames = state.frames;
    while (state.frames - startFrames < static_cast<uint32_t>(kSynthesisStepSamples) && state.next < state.events) {
      const int32_t e = state.next;
      bool inProgress = false;
      int32_t produced = 0;
      std::fill(gBuffer, gBuffer + kSynthesisBufferSamples, int16_t{0});
      for (size_t k = 0; k < state.choir.size(); ++k) {
        ChoirVoice* voice = state.choir[k].get();
        const std::vector<VoiceEvent>& events = line.voices[k];
        if (e >= static_cast<int32_t>(events.size())) continue;
        const VoiceEvent& ev = events[static_cast<size_t>(e)];
        const bool first = k == 0;
        if (voice->current != e) {
          if (first) {
            if (ev.silenceBefore > 0) {
              state.breath.framesWritten = state.frames;
              const float hz = ev.pitches.empty() || ev.pitches[0].count == 0 ? 0.0f : ev.pitches[0].frequency[0];
              RenderSilenceWithBreath(&state.breath, hz, static_cast<int32_t>(ev.silenceBefore));
            }
          } else if (ev.pitches.empty() || ev.pitches[0].count == 0) {
            continue;
          }
        }
        // The later voices add to the first one's samples.
        const int32_t n = SynthesizeVoiceEvent(&line.set, voice, first, e, gBuffer);
        if (voice->current == e) inProgress = true;
        produced = std::max(produced, n);
      }
      if (produced > 0) WriteVoiceSamples(i, gBuffer, produced);
      if (!inProgress || produced <= 0) state.next++;
    }
    if (state.next >= state.events) {
      // The rest of the track is silence.
      const int16_t track = TrackOf(i);
      if (track && static_cast<int32_t>(state.frames) < state.trackLength) {
        LockTrackDataMutex();
        WriteFluxSilenceAt(track, static_cast<int32_t>(state.frames),
                           state.trackLength - static_cast<int32_t>(state.frames));
        UnlockTrackDataMutex();
      }
      break;
    }
  }
  return worked;
}

void FreeSungVoices() {
  Lines().clear();
  BreathSinks().clear();
  FreeVoiceLines();
  delete[] gBuffer;
  gBuffer = nullptr;
}

bool EndsSpokenPhrase(const char* utf8, int32_t length, int32_t mode) {
  while (length > 0 && (utf8[length - 1] == ' ' || utf8[length - 1] == '\t')) --length;
  if (length <= 0) return false;
  const auto last = static_cast<uint8_t>(utf8[length - 1]);
  switch (mode) {
    case kLyricModePunctuation: {
      const uint16_t c = last;
      return IsPhraseBreakChar(c);
    }
    case kLyricModeLineBreaks:
      return last == '\r';
    case kLyricModeCapitals:
      return last > 'Y';
    default:
      return false;
  }
}

int32_t PrepareSungLine(StaffHandle staff, const SungSyllable* syllables, int32_t count) {
  if (!staff || !*staff || !syllables || count <= 0) return 0;
  const int32_t voices = PrepareVoiceLine(staff, StaffVoiceParametersOf(staff), (*staff)->voiceLanguage, syllables, count);
  if (voices > 0) AttachLineSynthesis(StaffVoiceParametersOf(staff));
  return voices;
}

int32_t RenderSungStaff(DocumentRecord* document, StaffHandle staff) {
  if (!document || !staff || !*staff) return 0;
  int32_t count = 0;
  SungSyllables syllables = PrepareSungLyrics(document, staff, &count);
  const int32_t n = SungSyllableCount(syllables);
  if (!syllables || n <= 0) {
    FreeSungSyllables(syllables);
    return 0;
  }
  ScoreHandle score = (*staff)->score ? (*staff)->score : document->currentScore;
  AudioTrackFields& track = (*staff)->audioTrack;
  if (track.trackStream) DisposeFlux(track.trackStream);
  track.trackStream = 0;
  const int64_t ms = score ? PositionToTime(score, std::max(0, PlayedLengthTicks(score)), true) : 0;
  const int64_t samples = std::min<int64_t>(ms * 441 / 10, kMaxTrackSamples);
  const int32_t stream = CreateFlux("Chant", static_cast<int32_t>(samples), 1, 44100, 16);
  if (!stream) {
    FreeSungSyllables(syllables);
    return 0;
  }
  // A stream kept in a file starts empty: the track gets its whole length
  // of silence, which the voice and the spoken phrases then fill.
  if (GetFluxLength(stream) < samples && !WriteFluxSilenceAt(stream, 0, static_cast<int32_t>(samples))) {
    DisposeFlux(stream);
    FreeSungSyllables(syllables);
    return 0;
  }
  track.trackStream = static_cast<int16_t>(stream);
  track.trackRate = 44100;
  track.trackBits = 16;
  track.trackVolume = TrackVolumeOf(staff);
  std::vector<SungSyllable> copy(SungSyllableAt(syllables, 0), SungSyllableAt(syllables, 0) + n);
  FreeSungSyllables(syllables);
  int32_t result = 0;
  bool sing = true;
  if ((*staff)->kind == kLyricsLineStaff && (*staff)->speech.speechOn) {
    const int32_t spoken = SpeakStaff(staff, copy.data(), n);
    sing = spoken == 0;
  }
  if (sing) result = PrepareSungLine(staff, copy.data(), n);
  (*staff)->voiceChanged = 0;
  return result;
}

bool ComputeSungVoices(ScoreHandle score, bool force) {
  if (!score || !*score) return true;
  if (PlayedMeasureCount(score) > kMaxSungMeasures) return true;
  const SungVoiceHostProcs& host = SungVoiceHost();
  SetUpSungStaves(score, false);
  FreeSungVoices();
  int32_t made = 0;
  DocumentRecord* document = (*score)->document;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff || !(*staff)->playEnabled || !NeedsVoiceComputation(staff, force)) continue;
    if ((*staff)->audioTrack.trackStream) DisposeFlux((*staff)->audioTrack.trackStream);
    (*staff)->audioTrack.trackStream = 0;
    made += RenderSungStaff(document, staff);
  }
  if (made <= 0 || Lines().empty()) return true;
  int32_t total = 0;
  const int32_t longest = LongestVoiceLine(&total);
  if (host.BeginVoiceComputation) host.BeginVoiceComputation(longest, total);
  if (!AllocateSynthesisBuffer()) {
    if (host.EndVoiceComputation) host.EndVoiceComputation();
    return true;
  }
  InitAdditiveTables();
  const uint32_t t0 = Ticks();
  bool probing = true;
  // 0 until the button is seen up, 1 once it was, 2 clicked: a press held
  // from before the computation never aborts it.
  int32_t click = 0;
  int32_t steps = 0;
  std::string last;
  StaffHandle longestStaff = VoiceLines()[static_cast<size_t>(longest)]->staff;
  if (SynthesizeVoiceLines(false) && total > 0) {
    int32_t before = 0;
    do {
      const bool down = MouseDown();
      if (click == 0 && !down) click = 1;
      else if (click == 1 && down) click = 2;
      char status[128];
      const uint32_t elapsed = Ticks() - t0;
      if (probing) {
        if (elapsed >= static_cast<uint32_t>(kSpeedProbeTicks)) {
          if (!(longestStaff && *longestStaff && (*longestStaff)->voiceDone)) {
            const double a = VoiceLineFramesWritten(longest) / 44.1 / 10.0 * 0.4;
            if (host.SetTicksPerStep) host.SetTicksPerStep(static_cast<int32_t>(elapsed / std::max(1, steps)));
            total = a > 1000 ? 0 : static_cast<int32_t>((1000 - a) * total / 1000);
          }
          probing = false;
        } else {
          std::snprintf(status, sizeof status, "Chorivox analyzing speed %d (Click to abort)",
                        static_cast<int>(10 - elapsed / 60));
        }
      }
      // Past 2.5 times real time nothing is left to wait for.
      if (total <= 0) break;
      // The reduced total can fall below the events already made: at most 100%.
      if (!probing) {
        const int64_t percent = static_cast<int64_t>(VoiceLineNextEvent(longest)) * 100 / total;
        std::snprintf(status, sizeof status, "Chorivox computing voices: %d%% (Click to abort)",
                      static_cast<int>(std::min<int64_t>(100, percent)));
      }
      if (last != status) {
        last = status;
        if (host.DrawStatusText) host.DrawStatusText(status);
        if (host.LetEventsThrough) host.LetEventsThrough();
      }
      before = VoiceLineNextEvent(longest);
      const bool more = SynthesizeVoiceLines(false);
      if (click == 2 || !more) break;
      ++steps;
    } while (before < total);
  }
  if (host.EndVoiceComputation) host.EndVoiceComputation();
  return true;
}
