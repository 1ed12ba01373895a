/*
 * Plays staff notes through the sampling synthesizer and hands physical-model instruments to their
 * own playback functions. InstallDigitalDevice starts the output and fills the play state's
 * callbacks, through which the rest is reached. Sounds must be prepared first: samples become
 * 16-bit blocks and SoundsLoaded is set, without which a sampled instrument's notes are ignored.
 * Each note then claims entries of the shared voice table and labels them with staff, symbol and
 * instrument, and stops, joined notes, controller changes and the final release find their voices
 * by those labels.
 */
#include "playback/devices/digital_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "playback/devices/digital_output.h"
#include "playback/dynamics.h"
#include "playback/instruments.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_host.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/staff_symbols.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_automation.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/strings/string_playback.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/sound_loader.h"
#include "synth/voices/voices.h"

namespace {

InstrumentRecord* RecordOf(StaffPlayState* state) { return state ? state->Instrument : nullptr; }


// Fills the spare callback slots, so that calling one does nothing.
void NoHook(StaffHandle, StaffPlayState*) {}

// Several slots may hold the same block. Looking at later slots alone tells whether slot i is the
// last to need it.
bool SourceSharedAfter(Handle* const table, int32_t i) {
  for (int32_t j = i + 1; j < kSampleSlotCount; ++j)
    if (table[j] == table[i]) return true;
  return false;
}

// Converts every source sample without a playable copy to 16 bits at its own
// rate; false at the first failure or a sample that cannot play. Frees the
// sources when asked: then a source that needs no other form than its own
// becomes the playable sample itself, and any other goes once its last slot
// has its copy, so that an instrument's sources and copies are never all
// held together.
bool ConvertSources(InstrumentSounds* s, bool freeSources) {
  // Sources taken as samples leave the source table, which is freed apart.
  auto disown = [&] {
    // Without this a block used in place would stand in both tables and be freed twice, once with
    // each.
    for (int32_t i = 0; i < kSampleSlotCount; ++i)
      for (int32_t j = 0; j < kSampleSlotCount && s->SourceSamples[i]; ++j)
        if (s->Samples[j] == s->SourceSamples[i]) s->SourceSamples[i] = nullptr;
  };
  auto release = [&](int32_t i) {
    // A shared source has to live until its last slot has a sample: with slots 0, 1 and 2 on one
    // block, the release happens at slot 2.
    if (!freeSources || SourceSharedAfter(s->SourceSamples, i)) return;
    Handle source = s->SourceSamples[i];
    for (int32_t j = 0; j <= i; ++j)
      if (s->SourceSamples[j] == source) s->SourceSamples[j] = nullptr;
    // When the source itself became the sample, it now belongs to the sample table and must not be
    // disposed.
    if (s->Samples[i] != source) DisposeHandle(source);
  };
  for (int32_t i = 0; i < kSampleSlotCount; ++i) {
    // Slots that already have a playable sample are skipped, so a repeated call converts just what
    // is missing.
    if (!s->SourceSamples[i] || s->Samples[i]) continue;
    // A block that earlier slots hold too is converted once.
    if (const int32_t j = SharedSampleSlotBefore(s->SourceSamples, i); j >= 0) {
      s->Samples[i] = s->Samples[j];
      release(i);
      continue;
    }
    Handle source = s->SourceSamples[i];
    // Tried only when the sources may go. Otherwise the source table must keep its blocks
    // unchanged, and a separate copy is made.
    const bool inPlace = freeSources && MakePlain16InPlace(source);
    Handle converted = inPlace ? source : CvtBuffDugit(source, 16, SampleBlockHeaderOf(source)->sampleRate, 0);
    if (!converted) {
      disown();
      return false;
    }
    // Loops and frame counts are checked once, here: a damaged sample fails the load.
    if (!IsUsableSampleBlock(converted)) {
      // A block converted in place is still owned by the source table here, so disposing it would
      // leave a dangling entry. Only a separate copy is dropped.
      if (!inPlace) DisposeHandle(converted);
      disown();
      return false;
    }
    s->Samples[i] = converted;
    release(i);
  }
  if (freeSources) FreeSampleSlotTable(s->SourceSamples);
  return true;
}

int16_t BuildVariants(InstrumentRecord* record) {
  // The soft and loud variants are optional: without a builder this reports success, and
  // StartZoneVoice then plays the main sample alone.
  if (auto build = InstrumentSoundLoader().BuildInstrumentSampleVariants) return build(record, 0);
  return 1;
}

int32_t Ramp(int32_t from, int32_t to, int32_t v, int32_t start, int32_t end) {
  // Equal ends give the target value and avoid a division by zero. Otherwise the result is linear,
  // rounded towards zero: Ramp(0, 100, 30, 20, 60) is 100 * 10 / 40 = 25.
  if (end == start) return to;
  return from + (to - from) * (v - start) / (end - start);
}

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
  // The main sample's share out of 256: 256 plays it alone, 0 plays the second sample alone.
  int32_t w = 256;
  Handle second = nullptr;
  if (velocity >= t1) {
    if (t1 >= 127) {
      w = 256;
    } else if (velocity >= t2) {
      w = 0;
      second = s->LoudSamples[zone];
    } else {
      // Here t1 <= velocity < t2, so the divisor cannot be zero. With t1 = 64 and t2 = 96,
      // velocity 80 gives 256 - 16 * 256 / 32 = 128, an even mix with the loud sample.
      w = 256 - ((velocity - t1) * 256) / (t2 - t1);
      second = s->LoudSamples[zone];
    }
  } else if (t1 <= 0) {
    w = 256;
  } else if (velocity >= t0) {
    // The soft side mirrors this: with t0 = 32 and t1 = 64, velocity 40 gives 8 * 256 / 32 = 64, a
    // quarter of the main sample.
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

const SlurBlock* SlurOf(StaffHandle staff, int32_t note) {
  const SymbolAttributeRecord* r = staff ? GetSymbolAttributeRecordPtr(staff, note) : nullptr;
  // A record marked as a free slot holds no valid slur, so it is treated like a missing one.
  return r && !r->freeSlot ? &r->slur : nullptr;
}

bool FindPredecessorOfStyle(StaffHandle staff, int32_t note, uint32_t style, int32_t* previous) {
  const SlurBlock* slur = SlurOf(staff, note);
  if (!slur || slur->ends.inId == 0) return false;
  // Follows the link backwards: the id coming into this note is looked up among the outgoing ids
  // of the staff. The style tested is that of the earlier note, where the link starts, and a link
  // from a note to itself is refused.
  const int32_t p = FindElementLinkOut(staff, slur->ends.inId, nullptr, kLinkSlur);
  const SlurBlock* before = p >= 0 && p != note ? SlurOf(staff, p) : nullptr;
  if (!before || before->style != style) return false;
  if (previous) *previous = p;
  return true;
}

// A note joined to the one before it takes over that note's voices: new
// key, pitch and timing, no new attack.
void ContinueJoinedVoices(StaffHandle staff, int32_t previous, int32_t symbol, int16_t noteCode, int32_t key,
                          int32_t durationMs, const VoiceNote& info) {
  SynthVoice* voices = GetVoiceTable();
  if (!voices) return;
  // Works out to 0.4 steps per millisecond, so 500 ms gives 200.
  const int32_t dj = std::max(0, static_cast<int32_t>(std::trunc(durationMs * 2.0 * 200.0 / 1000.0)));
  // Counts in steps of 5 ms: 500 ms gives d = 100.
  const int32_t d = durationMs / 5;
  // Undoes the shortening by the play percentage to get the note's full length: 100 steps at 80
  // percent give q = 125. A percentage of 0 gives 0 instead of a division by zero.
  const int32_t q = info.playPercent != 0 ? d * 100 / info.playPercent : 0;
  // Scales q from the note's own ticks to 40320 ticks: q = 125 for a note of 10080 ticks gives
  // 500.
  const int32_t k = info.durationTicks > 0 ? MulDivRound(q, 40320, info.durationTicks) : 0;
  const bool joinsNext = StartsJoinedLink(staff, symbol);
  for (int32_t i = 0; i < GetVoiceTableCount(); ++i) {
    SynthVoice& v = voices[i];
    if (v.State == kVoiceFree || v.Staff != staff || v.Note != previous) continue;
    const SampleBlockHeader* h = v.Sample ? SampleBlockHeaderOf(v.Sample) : nullptr;
    if (!h) continue;
    // The new label hands the voice over: a later stop for this symbol finds it, while a stop for
    // the previous note no longer matches and cannot cut the joined sound.
    v.Note = symbol;
    v.NoteCode = static_cast<uint16_t>(noteCode);
    v.Key = v.BaseKey = static_cast<int16_t>(key);
    v.EventTime = VoicePlayTime();
    // The playing speed follows the distance from the sample's root key: key 64 on a sample rooted
    // at 60 plays four semitones up.
    v.Increment = v.BaseIncrement = GetPhaseIncrement(h->sampleRate, key - h->rootKey, 0);
    // A negative countdown is inactive and stays so; one that is running starts again with the new
    // note's length.
    if (v.LoopLength != 0 && v.LoopCutCountdown >= 0) v.LoopCutCountdown = dj;
    BuildPitchEnvelope(&v.PitchEnvelope, info.attributes, q, d, k);
    // When the next note is joined as well, the countdown runs one step past the full length, held
    // to what 16 bits can store. For the last note of a chain it is 0.
    v.ReleaseCountdown = static_cast<int16_t>(joinsNext ? std::min(q + 1, 32767) : 0);
    v.State = kVoiceSounding;
  }
}

// The finger code of the note's first fingering item (codes 22..27), else -1.
int32_t FingerOf(StaffHandle staff, int32_t note) {
  const SymbolAttributeRecord* r = staff ? GetSymbolAttributeRecordPtr(staff, note) : nullptr;
  if (!r || r->freeSlot) return -1;
  const int32_t n = CountRecordItems(r);
  for (int32_t i = 0; i < n; ++i) {
    const AttributeItem* item = GetAttributeItem(r, i);
    if (item && item->code >= 22 && item->code <= 27) return item->code - 22;
  }
  return -1;
}

void KeyOn(const InstrumentRecord* record, int32_t key, int32_t velocity, int32_t finger) {
  // Notes carry no colour of their own here: the panel's default colour.
  if (auto on = PlaybackHost().OnPlaybackNoteOn) on(record->index, key, velocity, finger, 0, 0);
}

void KeyOff(const InstrumentRecord* record, int32_t key, bool all) {
  if (auto off = PlaybackHost().OnPlaybackNoteOff) off(record->index, key, all);
}

}  // namespace

void AlertErrorNumber(int32_t) {}

bool FindJoinedPredecessor(StaffHandle staff, int32_t note, int32_t* previous) {
  // Style 2 is the joining link, on which DigitalPlayNote continues the sounding voices instead of
  // starting new ones.
  return FindPredecessorOfStyle(staff, note, 2, previous);
}

bool FindSlurredPredecessor(StaffHandle staff, int32_t note, int32_t* previous) {
  return FindPredecessorOfStyle(staff, note, 1, previous);
}

bool StartsJoinedLink(StaffHandle staff, int32_t note) {
  const SlurBlock* slur = SlurOf(staff, note);
  return slur && slur->ends.outId != 0 && slur->style == 2;
}

// Gives one layer's gain at velocity v, or -1 when the layer is silent there. Neighbouring layers
// cross-fade over a shared range: with A = 40, B = 60, L0b = 80 and L1a = 90, velocity 50 gives
// layer 0 a gain of 40 and layer 1 a gain of 45.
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
      // The two middle layers have the same shape with different table entries: a rise from lo to
      // peak, a slope from la to lb up to hold, then a fall that is silent again at end.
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
  // Starts from the procedures already installed and replaces one, so the other devices' entries
  // survive.
  PlaybackDeviceProcs procs = PlaybackDevices();
  procs.InstallDigitalDevice = InstallDigitalDevice;
  InstallPlaybackDeviceProcs(procs);
}

bool InstallDigitalDevice(StaffHandle, StaffPlayState* state) {
  if (!state) return false;
  SetCurrentInstrumentSnapshot(state->Instrument);
  ScoreHandle score = Transport().PlayingScore;
  // The output has to run before the callbacks are set: on failure the pitch table is freed and
  // the state keeps its former callbacks.
  if (!StartDigitalOutput(score, &GetDigitalOutputConfig())) {
    FreePitchIncrementTable();
    return false;
  }
  PlaybackDeviceCallbacks& c = state->callbacks;
  // Clears every slot first, so that none is left over from the device used before.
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

bool PrepareInstrumentSounds(StaffHandle staff, StaffPlayState* state, int32_t, int32_t) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return false;
  if (IsPhysicalModelInstrument(record))
    return PreparePhysicalInstrumentSounds(record, staff ? (*staff)->score : nullptr, staff);
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return false;
  if (s->OwnSamples) {
    s->LoadedProgram = static_cast<uint32_t>(record->programCode);
    // The instrument's own sources are kept, so after ReleaseInstrumentSounds has freed the
    // playable copies they can be converted again from here.
    if (!ConvertSources(s, false)) return false;
    s->SoundsLoaded = 1;
    // Slot 0 stands for the whole set: with both variants there, none are built again.
    if (s->LoudSamples[0] && s->SoftSamples[0]) return true;
    return BuildVariants(record) != 0;
  }
  const InstrumentSoundLoaderProcs& loader = InstrumentSoundLoader();
  if (!loader.IsSoundBasePresent || !loader.IsSoundBasePresent()) {
    AlertErrorNumber(420);
    if (auto alert = PlaybackHost().AlertMessage) alert(SoundBaseMissingMessage());
    return false;
  }
  if (s->SoundsLoaded) return true;
  if (staff && (*staff)->score) {
    ScoreHandle score = (*staff)->score;
    // Before loading from the sound base, looks for another instrument in the score that already
    // holds the same program's samples and copies from it. Settings are still loaded for this
    // record by itself.
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* other = GetScoreInstrument(score, i);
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
  // Read again, because loading may have given the record another sounds block.
  s = record->sampledSounds;
  s->SoundsLoaded = 1;
  // Unlike an instrument's own samples, these sources can be loaded from the sound base again, so
  // each is freed as soon as it has been converted.
  if (!ConvertSources(s, true)) return false;
  return BuildVariants(record) != 0;
}

void DigitalPlayNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, int8_t pitchArg,
                     int8_t velocityArg, uint8_t sustain, int32_t durationMs) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return;
  const StaffSymbol* note = staff ? GetStaffSymbol(staff, symbol) : nullptr;
  const int32_t pitch = note ? note->pitch : pitchArg;
  const bool physical = IsPhysicalModelInstrument(record);
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  const int32_t staffIndex = staff ? GetStaffIndex(staff) : 0;
  // Whether this is a rest depends on the written note when there is one, even if a pitch argument
  // was given. A rest can still carry strokes for a physical-model instrument.
  if (pitch < 0) {
    if (physical) PlayNoteStrokes(record, score, staffIndex, staff, symbol);
    return;
  }
  InstrumentSounds* s = physical ? nullptr : GetInstrumentSounds(record, false);
  if (!physical && (!s || !s->SoundsLoaded)) return;
  int32_t key;
  int32_t transposition;
  if (record->percussion && s) {
    // A drum sounds at its sample's fixed key, whatever pitch is written, and ignores both
    // transpositions.
    key = s->Template.FixedKey;
    transposition = 0;
  } else {
    key = pitchArg >= 0 ? pitchArg : pitch;
    transposition = Transport().Transpose + record->transposition;
  }
  // The velocity comes from the argument if it is not negative, then from the note, and is 100
  // when there is neither.
  int32_t velocity = ApplyStaffVelocityFactor(staff, velocityArg >= 0 ? velocityArg : note ? note->velocity : 100);
  ApplyTransposeAndVelocity(&key, &velocity, transposition, record->velocityOffset, record->velocityScale);
  // Kept apart from key: for a drum, key is the fixed sounding key, while the panel shows the
  // written one.
  const int32_t shownKey = (pitchArg >= 0 ? pitchArg : pitch) + record->transposition + Transport().Transpose;
  if (physical) {
    StartVirtualInstrumentNote(record, score, staffIndex, staff, symbol, key, velocity, transposition);
    KeyOn(record, shownKey, velocity, FingerOf(staff, symbol));
    return;
  }
  VoiceNote info;
  NoteEnvelopeAttributes attributes;
  if (note) {
    info.playPercent = note->playPercent;
    info.durationTicks = static_cast<int32_t>(note->duration);
    if (sustain == 0 && SlurOf(staff, symbol)) {
      attributes.LegatoLinked = StartsJoinedLink(staff, symbol) ? 1 : 0;
      info.attributes = &attributes;
    }
  }
  int32_t previous = -1;
  // A joined note claims no voice and sends no key-on. It ends here after taking over the voices
  // of the note before it.
  if (staff && sustain == 0 && FindJoinedPredecessor(staff, symbol, &previous)) {
    ContinueJoinedVoices(staff, previous, symbol, noteCode, key, durationMs, info);
    return;
  }
  // Each round looks for one zone of the current layer and ends the loop when there is none, so
  // layers must be numbered from 0 without gaps.
  for (int32_t layer = 0;; ++layer) {
    int32_t zone = -1;
    // Takes the first slot that reaches the key, so a layer's zones must be in rising order and
    // slots filled without gaps. With highest keys 48, 60 and 127, key 55 takes the second. A
    // highest key of 0 or less covers every key.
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
    voice->Staff = staff;
    voice->Instrument = record;
    voice->Layer = static_cast<uint16_t>(layer);
    // Without layering one voice is enough, and velocity may mix in a soft or loud variant
    // instead.
    if (s->Template.Layered != 1) {
      StartZoneVoice(voice, symbol, noteCode, record, s, zone, key, velocity, durationMs, sustain, info);
      break;
    }
    // The layer table describes layers 0 to 3.
    if (layer > 3) break;
    // The layer's gain is passed to StartVoice in place of the velocity; a negative one means the
    // layer is silent at this velocity.
    const int32_t gain = LayerGain(s->Template.LayerTable, layer, velocity);
    if (gain >= 0) {
      StartVoice(voice, symbol, noteCode, record, s->Samples[zone], 256, nullptr, key, gain, durationMs, zone, sustain,
                 info);
    }
  }
  // Reached even when no zone or voice was found, so the panel shows the key although nothing
  // sounds.
  KeyOn(record, shownKey, velocity, FingerOf(staff, symbol));
}

void DigitalStopNote(StaffHandle staff, StaffPlayState* state, int32_t symbol, int16_t noteCode, uint8_t allVoices) {
  InstrumentRecord* record = RecordOf(state);
  SynthVoice* voices = GetVoiceTable();
  // Past the voices in reach every record is still free and empty: a stop
  // that walked the whole table touched pages no voice ever used.
  const int32_t count = GetVoicesInReach();
  // Without a staff, or when all voices are asked for, every voice in reach is cut at once with no
  // release phase, including those of other staves and instruments.
  if (!staff || allVoices) {
    if (!IsPhysicalModelInstrument(record)) {
      for (int32_t i = 0; i < count; ++i) {
        voices[i].State = kVoiceFree;
        voices[i].Instrument = nullptr;
        voices[i].Staff = nullptr;
      }
    }
    const StaffSymbol* given = staff ? GetStaffSymbol(staff, symbol) : nullptr;
    if (record && given) KeyOff(record, given->pitch + record->transposition + Transport().Transpose, allVoices != 0);
    return;
  }
  const StaffSymbol* note = GetStaffSymbol(staff, symbol);
  int32_t key = -1;
  if (note && note->pitch >= 0 && !IsPhysicalModelInstrument(record)) {
    for (int32_t i = 0; i < count; ++i) {
      SynthVoice& v = voices[i];
      // Voices already in release are left to finish. A negative noteCode matches any code, so
      // every sounding voice of the symbol is released.
      if (v.State == kVoiceSounding && v.Staff == staff && v.Note == symbol &&
          (noteCode < 0 || v.NoteCode == static_cast<uint16_t>(noteCode))) {
        ReleaseVoice(&v);
        key = v.Key;
      }
    }
  }
  // A note joined to the next is not stopped here, since the string must go on sounding into the
  // following note.
  if (IsPhysicalModelInstrument(record) && !StartsJoinedLink(staff, symbol)) {
    ArreteNoteVirtualInstrument(record, staff, symbol);
  }
  if (!record) return;
  // A drum's voice sounds the kit's fixed key; the panel lit the written one.
  if (key >= 0 && !record->percussion) {
    // The voice's key already includes the transposition, so nothing is added to it.
    KeyOff(record, key, false);
  } else if (note) {
    // Also taken when no voice matched, for example after a joined note took it over; the key is
    // then worked out from the written pitch.
    KeyOff(record, note->pitch + record->transposition + Transport().Transpose, false);
  }
}

void DigitalStepHook(StaffHandle, StaffPlayState*) {}

void ReleaseInstrumentSounds(StaffHandle, StaffPlayState* state) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return;
  if (IsPhysicalModelInstrument(record)) {
    ReleasePhysicalInstrumentNotes(record);
    return;
  }
  SynthVoice* voices = GetVoiceTable();
  // Voices have to be freed before the sample tables below, because a voice still playing would
  // read from freed blocks.
  for (int32_t i = 0; i < GetVoicesInReach(); ++i) {
    if (voices[i].State != kVoiceFree && voices[i].InstrumentIndex == record->index) voices[i].State = kVoiceFree;
  }
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return;
  FreeSampleSlotTable(s->Samples);
  FreeSampleSlotTable(s->SoftSamples);
  FreeSampleSlotTable(s->LoudSamples);
  // Makes DigitalPlayNote ignore further notes and PrepareInstrumentSounds load the sounds afresh.
  // The source table is left alone.
  s->SoundsLoaded = 0;
}

void SetInstrumentController(StaffHandle, StaffPlayState* state, int16_t value) {
  InstrumentRecord* record = RecordOf(state);
  if (!record) return;
  if (IsPhysicalModelInstrument(record)) {
    ApplyPhysicalController(record, value);
    return;
  }
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return;
  s->ControllerValue = value;
  SynthVoice* voices = GetVoiceTable();
  for (int32_t i = 0; i < GetVoiceTableCount(); ++i) {
    SynthVoice& v = voices[i];
    if (v.Instrument != record || v.State == kVoiceFree) continue;
    // Sounding voices follow every value. Voices in another busy state change only at 0, which
    // gives them their ordinary release again.
    if (v.State == kVoiceSounding || value == 0) {
      // Blends the two release lengths by the controller value: 0 gives ReleaseSteps and 100 gives
      // PedalReleaseSteps. With 20 and 200 steps, a value of 50 gives (200 * 50 + 20 * 50) / 100 =
      // 110.
      SetEnvelopeReleaseSteps(&v.AmplitudeEnvelope, (v.PedalReleaseSteps * value + v.ReleaseSteps * (100 - value)) / 100);
    }
  }
}
