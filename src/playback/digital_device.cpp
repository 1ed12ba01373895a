/*
 * Plays a staff's notes through the sampled voices of the synthesizer. InstallDigitalDevice starts
 * the output and fills the staff's callback table, and the sequencer reaches the rest through that
 * table. Sounds must be prepared first, because DigitalPlayNote drops notes until SoundsLoaded is
 * set. A note then chooses a sample zone for each layer, takes a voice and starts it, while
 * stopping, releasing and the controller find those voices again by scanning the shared voice
 * table. Releasing clears SoundsLoaded, so the next preparation starts over.
 */
#include "playback/digital_device.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "playback/digital_output.h"
#include "playback/dynamics.h"
#include "playback/instruments.h"
#include "playback/playback_host.h"
#include "playback/staff_device.h"
#include "playback/transport.h"
#include "score/instrument_table.h"
#include "score/staff_symbols.h"
#include "synth/instrument_sounds.h"
#include "synth/sample_block.h"
#include "synth/sound_base.h"
#include "synth/sound_loader.h"
#include "synth/voices.h"

namespace {

InstrumentRecord* RecordOf(StaffPlayState* state) { return state ? state->Instrument : nullptr; }

// A null record answers false, so DigitalStopNote can still clear the voice table for a state that
// has no instrument.
bool IsPhysicalModel(const InstrumentRecord* record) { return record && record->deviceKind == MakeTag("vtls"); }

void NoHook(StaffHandle, StaffPlayState*) {}

// Converts every source sample without a playable copy to 16 bits at its own
// rate; false at the first failure or a sample that cannot play. Frees the
// sources when asked.
bool ConvertSources(InstrumentSounds* s, bool freeSources) {
  for (int32_t i = 0; i < kSampleSlotCount; ++i) {
    // Filled slots are skipped, so a call after a failed one resumes with the samples still to be
    // converted.
    if (!s->SourceSamples[i] || s->Samples[i]) continue;
    Handle converted = CvtBuffDugit(s->SourceSamples[i], 16, SampleBlockHeaderOf(s->SourceSamples[i])->sampleRate, 0);
    if (!converted) return false;
    // Loops and frame counts are checked once, here: a damaged sample fails the load.
    if (!IsUsableSampleBlock(converted)) {
      // The rejected copy is in no slot yet, so nothing else would free it. Copies from earlier
      // passes stay in Samples.
      DisposeHandle(converted);
      return false;
    }
    s->Samples[i] = converted;
    if (freeSources) DisposeHandleRef(&s->SourceSamples[i]);
  }
  return true;
}

int16_t BuildVariants(InstrumentRecord* record) {
  // Without an installed builder this counts as success: StartZoneVoice plays the main sample
  // alone where a variant is missing.
  if (auto build = InstrumentSoundLoader().BuildInstrumentSampleVariants) return build(record, 0);
  return 1;
}

// Linear interpolation in integers: Ramp(0, 100, 30, 20, 60) gives 0 + 100 * 10 / 40 = 25. Equal
// ends return the target value and so avoid a division by zero.
int32_t Ramp(int32_t from, int32_t to, int32_t v, int32_t start, int32_t end) {
  if (end == start) return to;
  return from + (to - from) * (v - start) / (end - start);
}

// Chooses the main sample's share w, out of 256, and the variant that gets the rest. At the middle
// velocity the main sample plays alone; above it the loud variant fades in, below it the soft one.
// With thresholds 20, 60 and 100, velocity 80 gives 256 - 20 * 256 / 40 = 128, an even mix with
// the loud variant.
void StartZoneVoice(SynthVoice* voice, int32_t symbol, int32_t noteCode, InstrumentRecord* record,
                    InstrumentSounds* s, int32_t zone, int32_t key, int32_t velocity, int32_t durationMs,
                    int32_t sustain, const VoiceNote& info) {
  const InstrumentTemplate& t = s->Template;
  Handle main = s->Samples[zone];
  if (!t.VelocitySwitch) {
    StartVoice(voice, symbol, noteCode, record, main, 256, nullptr, key, velocity, durationMs, zone, sustain, info);
    return;
  }
  const int32_t t0 = t.SoftVelocity, t1 = t.MiddleVelocity, t2 = t.LoudVelocity;
  int32_t w = 256;
  Handle second = nullptr;
  if (velocity >= t1) {
    if (t1 >= 127) {
      w = 256;
    } else if (velocity >= t2) {
      w = 0;
      second = s->LoudSamples[zone];
    } else {
      // Here t1 <= velocity < t2, so the divisor is at least 1.
      w = 256 - ((velocity - t1) * 256) / (t2 - t1);
      second = s->LoudSamples[zone];
    }
  } else if (t1 <= 0) {
    w = 256;
  } else if (velocity >= t0) {
    // Here t0 <= velocity < t1, so this divisor cannot be zero either. Velocity 30 with thresholds
    // 20 and 60 gives 10 * 256 / 40 = 64.
    w = ((velocity - t0) * 256) / (t1 - t0);
    second = s->SoftSamples[zone];
  } else {
    w = 0;
    second = s->SoftSamples[zone];
  }
  // A variant that is missing leaves the main sample alone.
  if (!second) w = 256;
  StartVoice(voice, symbol, noteCode, record, main, w, second, key, velocity, durationMs, zone, sustain, info);
}

}  // namespace

// Neighbouring layers cross-fade: layer 0 falls between A and B while layer 1 rises there, and the
// same happens from C to D and from E to F. With A = 40, B = 60, L0b = 100 and L1a = 90, velocity
// 50 gives layer 0 a gain of 50 and layer 1 a gain of 45. The result is -1 where the layer is
// silent, and the caller then starts no voice sound for it.
int32_t LayerGain(const int8_t* lt, int32_t layer, int32_t v) {
  const int32_t A = lt[0], L0a = lt[1], L0b = lt[2], B = lt[3], C = lt[4], L1a = lt[5], L1b = lt[6], D = lt[7],
                E = lt[8], L2a = lt[9], L2b = lt[10], F = lt[11], L3a = lt[12], L3b = lt[13];
  int32_t g = -1;
  switch (layer) {
    case 0:
      if (v <= A) g = A == 0 ? L0b : Ramp(L0a, L0b, v, 0, A);
      else if (v < B) g = Ramp(L0b, 0, v, A, B);
      break;
    case 1:
    case 2: {
      const int32_t lo = layer == 1 ? A : C, peak = layer == 1 ? B : D, hold = layer == 1 ? C : E,
                    end = layer == 1 ? D : F;
      const int32_t la = layer == 1 ? L1a : L2a, lb = layer == 1 ? L1b : L2b;
      if (v > lo && v <= peak) g = Ramp(0, la, v, lo, peak);
      else if (v > peak && v <= hold) g = Ramp(la, lb, v, peak, hold);
      else if (v > hold && v < end) g = Ramp(lb, 0, v, hold, end);
      break;
    }
    case 3:
      if (v > E && v <= F) g = Ramp(0, L3a, v, E, F);
      else if (v > F) g = F == 127 ? L3b : Ramp(L3a, L3b, v, F, 127);
      break;
    default: break;
  }
  return g < 0 ? -1 : g;
}

void InstallDigitalPlaybackDevice() {
  // The installed table is copied, changed in one entry and put back, so the other procedures stay
  // as they were.
  PlaybackDeviceProcs procs = PlaybackDevices();
  procs.InstallDigitalDevice = InstallDigitalDevice;
  InstallPlaybackDeviceProcs(procs);
}

bool InstallDigitalDevice(StaffHandle, StaffPlayState* state) {
  if (!state) return false;
  // FIXME: the instrument goes to the mixer's snapshot once the plucked-string model exists.
  ScoreHandle score = Transport().PlayingScore;
  // An output that is already started is left alone, so several staves can pass here. A fresh one
  // starts paused and renders only after ResumeDigitalOutput.
  if (!StartDigitalOutput(score, &GetDigitalOutputConfig())) {
    FreePitchIncrementTable();
    return false;
  }
  PlaybackDeviceCallbacks& c = state->callbacks;
  c = PlaybackDeviceCallbacks{};
  c.PrepareSounds = PrepareInstrumentSounds;
  c.PlayNote = DigitalPlayNote;
  c.StopNote = DigitalStopNote;
  c.StepHook = DigitalStepHook;
  c.ReleaseSounds = ReleaseInstrumentSounds;
  c.TickHook = nullptr;
  c.SetController = SetInstrumentController;
  c.Spare7 = NoHook;
  c.Spare8 = NoHook;
  return true;
}

// Tries the cheapest source first: the instrument's own samples, then sounds already loaded, then
// a copy from another instrument of the score, and last the sound base.
bool PrepareInstrumentSounds(StaffHandle staff, StaffPlayState* state, int32_t, int32_t) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return false;
  if (IsPhysicalModel(record)) return true;  // FIXME: the plucked-string model loads its sounds here
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return false;
  if (s->OwnSamples) {
    s->LoadedProgram = static_cast<uint32_t>(record->programCode);
    // The sources are kept because own samples do not come from the sound base: after a release
    // they are converted again from here.
    if (!ConvertSources(s, false)) return false;
    s->SoundsLoaded = 1;
    if (s->LoudSamples[0] && s->SoftSamples[0]) return true;
    return BuildVariants(record) != 0;
  }
  const InstrumentSoundLoaderProcs& loader = InstrumentSoundLoader();
  if (!loader.IsSoundBasePresent || !loader.IsSoundBasePresent()) {
    if (auto alert = PlaybackHost().AlertMessage) alert(SoundBaseMissingMessage());
    return false;
  }
  if (s->SoundsLoaded) return true;
  if (staff && (*staff)->score) {
    ScoreHandle score = (*staff)->score;
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* other = GetScoreInstrument(score, i);
      // A donor must have loaded sounds from the sound base for the same program. Own samples are
      // excluded since the program code says nothing about them.
      if (!other || other == record || !other->used || !other->defaultFlag || !other->sampledSounds) continue;
      const InstrumentSounds* os = other->sampledSounds;
      if (!os->SoundsLoaded || os->OwnSamples || other->programCode != record->programCode) continue;
      CopyInstrumentSamples(other, record, true);
      if (loader.LoadInstrumentSettings) loader.LoadInstrumentSettings(record);
      record->sampledSounds->SoundsLoaded = 1;
      return true;
    }
  }
  if (!loader.LoadInstrumentSounds || !loader.LoadInstrumentSounds(record)) return false;
  // Read again after the loader has worked on the record, so that nothing relies on the earlier
  // pointer.
  s = record->sampledSounds;
  s->SoundsLoaded = 1;
  // These sources can be loaded again from the sound base, so each is freed once its playable copy
  // is stored.
  if (!ConvertSources(s, true)) return false;
  return BuildVariants(record) != 0;
}

void DigitalPlayNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, int8_t pitchArg,
                     int8_t velocityArg, uint8_t sustain, int32_t durationMs) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return;
  const StaffSymbol* note = staff ? GetStaffSymbol(staff, symbol) : nullptr;
  // The written note's pitch decides whether anything plays, but a pitchArg of 0 or more replaces
  // it as the key.
  const int32_t pitch = note ? note->pitch : pitchArg;
  if (pitch < 0) return;  // FIXME: strokes of the plucked-string model
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s || !s->SoundsLoaded) return;
  int32_t key;
  int32_t transposition;
  if (record->percussion) {
    key = s->Template.FixedKey;
    transposition = 0;
  } else {
    key = pitchArg >= 0 ? pitchArg : pitch;
    transposition = Transport().Transpose + record->transposition;
  }
  int32_t velocity = ApplyStaffVelocityFactor(staff, velocityArg >= 0 ? velocityArg : note ? note->velocity : 100);
  // Changes key and velocity in place, so the zone search and the layer gains below work with the
  // adjusted values.
  ApplyTransposeAndVelocity(&key, &velocity, transposition, record->velocityOffset, record->velocityScale);
  if (IsPhysicalModel(record)) return;  // FIXME: handed to the plucked-string model
  // FIXME: a note joined to the previous one (slur style 2) carries its voices over once slur links are read.
  VoiceNote info;
  if (note) {
    info.playPercent = note->playPercent;
    info.durationTicks = static_cast<int32_t>(note->duration);
  }
  for (int32_t layer = 0;; ++layer) {
    int32_t zone = -1;
    // The first fitting zone wins and the search ends at the first empty slot, so slots must be
    // filled without gaps and ordered by rising highest key. A highest key of 0 or less has no
    // upper limit: with limits 48, 60 and 0, key 50 takes the second zone and key 72 the third.
    for (int32_t i = 0; i < kSampleSlotCount && s->Samples[i]; ++i) {
      const SampleBlock* h = SampleBlockHeaderOf(s->Samples[i]);
      if (h && (h->highestKey <= 0 || h->highestKey >= key) && s->Template.Zones[i].Layer == layer) {
        zone = i;
        break;
      }
    }
    if (zone < 0) break;
    SynthVoice* voice = AllocateVoice(record);
    if (!voice) break;
    // DigitalStopNote and SetInstrumentController find the voice by these fields.
    voice->Staff = staff;
    voice->Instrument = record;
    voice->Layer = static_cast<uint16_t>(layer);
    if (s->Template.Layered != 1) {
      StartZoneVoice(voice, symbol, noteCode, record, s, zone, key, velocity, durationMs, sustain, info);
      break;
    }
    if (layer > 3) break;
    // The gain takes the place of the velocity, so each layer sounds at its own level.
    const int32_t gain = LayerGain(s->Template.LayerTable, layer, velocity);
    if (gain >= 0) {
      StartVoice(voice, symbol, noteCode, record, s->Samples[zone], 256, nullptr, key, gain, durationMs, zone, sustain,
                 info);
    }
  }
}

void DigitalStopNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, uint8_t allVoices) {
  InstrumentRecord* record = RecordOf(state);
  SynthVoice* voices = GetVoiceTable();
  const int32_t count = GetVoiceTableCount();
  // This cuts the voices of the whole table, whatever their staff, without a release phase.
  if (!staff || allVoices) {
    if (IsPhysicalModel(record)) return;
    for (int32_t i = 0; i < count; ++i) {
      voices[i].State = kVoiceFree;
      voices[i].Instrument = nullptr;
      voices[i].Staff = nullptr;
    }
    return;
  }
  const StaffSymbol* note = GetStaffSymbol(staff, symbol);
  if (!note || note->pitch < 0 || IsPhysicalModel(record)) return;
  for (int32_t i = 0; i < count; ++i) {
    SynthVoice& v = voices[i];
    // A negative noteCode matches any code. The scan goes on after a hit because a layered note
    // holds several voices.
    if (v.State == kVoiceSounding && v.Staff == staff && v.Note == symbol &&
        (noteCode < 0 || v.NoteCode == static_cast<uint16_t>(noteCode))) {
      ReleaseVoice(&v);
    }
  }
}

void DigitalStepHook(StaffHandle, StaffPlayState*) {}

void ReleaseInstrumentSounds(StaffHandle, StaffPlayState* state) {
  InstrumentRecord* record = RecordOf(state);
  if (!record || IsPhysicalModel(record)) return;
  SynthVoice* voices = GetVoiceTable();
  // Voices are freed before the samples they play are disposed of below. SourceSamples are left in
  // place.
  for (int32_t i = 0; i < GetVoiceTableCount(); ++i) {
    if (voices[i].State != kVoiceFree && voices[i].InstrumentIndex == record->index) voices[i].State = kVoiceFree;
  }
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return;
  for (int32_t i = 0; i < kSampleSlotCount; ++i) {
    DisposeHandleRef(&s->Samples[i]);
    DisposeHandleRef(&s->SoftSamples[i]);
    DisposeHandleRef(&s->LoudSamples[i]);
  }
  s->SoundsLoaded = 0;
}

void SetInstrumentController(StaffHandle, StaffPlayState* state, int16_t value) {
  InstrumentRecord* record = RecordOf(state);
  if (!record || IsPhysicalModel(record)) return;
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return;
  s->ControllerValue = value;
  SynthVoice* voices = GetVoiceTable();
  for (int32_t i = 0; i < GetVoiceTableCount(); ++i) {
    SynthVoice& v = voices[i];
    if (v.Instrument != record || v.State == kVoiceFree) continue;
    // The value is a percentage between the plain and the pedal release: with 100 plain steps, 400
    // pedal steps and value 25 the result is (400 * 25 + 100 * 75) / 100 = 175. Voices no longer
    // sounding are changed only at 0, which gives them the plain release.
    if (v.State == kVoiceSounding || value == 0) {
      SetEnvelopeReleaseSteps(&v.AmplitudeEnvelope, (v.PedalReleaseSteps * value + v.ReleaseSteps * (100 - value)) / 100);
    }
  }
}
