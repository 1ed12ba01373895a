// Sections: note blocks and scratch; the string search; starting a note;
// stopping; strokes and the controller; the chunk.
#include "synth/strings/string_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "score/links/element_links.h"
#include "score/objects/control_curves.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/tempo_map.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/plectrum_hits.h"

namespace {

constexpr FourCharTag kNoteBlockTag = MakeTag("sflw");
constexpr FourCharTag kScratchTag = MakeTag("gttr");
// Passed as the default to the curve lookup, so getting it back means no curve applies and the
// live field keeps its value. A default of 0 could not be told from a curve that really says 0.
constexpr int16_t kCurveUnset = -32768;
// The mixer's limit for a sum of 30-bit samples.
constexpr int64_t kAddedLimit = 2147483520;

// The scratch buffer: two halves of `gScratchFrames` values each. Made on
// the main thread; the render only uses it.
int32_t* gScratch = nullptr;
// Capacity of one half, not of the whole buffer. It is 0 whenever gScratch is null, and the chunk
// render relies on that to keep away from the pointer.
int32_t gScratchFrames = 0;
// Must stay nonzero: shifts and exclusive-ors of 0 give 0 again, and the sequence would stand
// still.
uint32_t gRandom = 0x2545F491u;

float NextRandomUnit() {
  // xorshift32: the render thread's own sequence.
  gRandom ^= gRandom << 13;
  gRandom ^= gRandom >> 17;
  gRandom ^= gRandom << 5;
  // The upper 24 bits over 2^24 give a value from 0 up to, but not including, 1. A float holds 24
  // bits exactly, so nothing rounds up to 1.
  return static_cast<float>(gRandom >> 8) / 16777216.0F;
}

// Null for a missing record as well as for one without a model, so callers need a single test.
PhysicalInstrument* ModelOf(InstrumentRecord* record) {
  return record ? static_cast<PhysicalInstrument*>(record->physicalModel) : nullptr;
}

// The block hangs on the string as an untyped pointer. Null comes back both for a missing string
// and for a string that has no block yet.
StringNoteBlock* BlockOf(PluckedString* s) { return s ? static_cast<StringNoteBlock*>(s->noteBlock) : nullptr; }

// Stored in the string beside the block, so that the block can be freed through the pointer
// without knowing its type.
void ReleaseNoteBlock(void* block) { DisposePtr(static_cast<Ptr>(block)); }

// A record whose slot is marked free counts as no record, so stale marks are not read.
const SymbolAttributeRecord* AttributesOf(StaffHandle staff, int32_t symbol) {
  const SymbolAttributeRecord* r = staff ? GetSymbolAttributeRecordPtr(staff, symbol) : nullptr;
  return r && !r->freeSlot ? r : nullptr;
}

// The style of the link that reaches the note from the one before, or -1.
int32_t IncomingLinkStyle(StaffHandle staff, int32_t symbol) {
  // The link is followed backwards: the id that enters this note is looked up as the id that
  // leaves another, and the style is read from that earlier note. A link that leads back to the
  // same symbol counts as none.
  const SymbolAttributeRecord* r = AttributesOf(staff, symbol);
  if (!r || r->slur.ends.inId == 0) return -1;
  const int32_t p = FindElementLinkOut(staff, r->slur.ends.inId, nullptr, kLinkSlur);
  const SymbolAttributeRecord* before = p >= 0 && p != symbol ? AttributesOf(staff, p) : nullptr;
  return before ? static_cast<int32_t>(before->slur.style) : -1;
}

// A zeroed block has a word count of 0, so after ClearStringNoteBlocks its envelopes are skipped
// until a note builds them.
bool EnvelopeActive(const BreakpointEnvelope& e) { return e.WordCount > 0; }

// Strength 0..1 picks the pluck's distance from the bridge between the play
// mode's two distances; the point then keeps 2 cm from every microphone.
float PluckPosition(const PhysicalInstrument* p, const PluckedString* s, int32_t fret, float strength) {
  const PluckPlayMode& live = p->livePlayMode;
  float a = live.strumMinDistance;
  float b = live.strumMaxDistance;
  // Strength narrows the range from one side. With distances 4 and 12, strength 0.75 lowers the
  // far end to 10 and gives 4 to 10, while strength 0.25 raises the near end to 6 and gives 6 to
  // 12. At 0.5 the range is whole.
  if (strength >= 0.5F) {
    b = b - (strength - 0.5F) * (b - a);
  } else {
    a = a + (0.5F - strength) * (b - a);
  }
  // An open string is plucked at the far end of the range and higher frets move towards the
  // bridge. With the range 4 to 10 and 20 frets, fret 10 gives 10 - 10 * 6 / 20 = 7.
  const float position = s->nbfrets > 0 ? b - static_cast<float>(fret) * (b - a) / static_cast<float>(s->nbfrets) : b;
  float mics[kMicrophoneRowCount];
  int32_t micCount = 0;
  const float rowVolume[kMicrophoneRowCount] = {live.volMicRow1, live.volMicRow2, live.volMicRow3};
  for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
    // Silent rows put no limit on the pluck. The negated comparison also drops a volume that is
    // not a number. Of the remaining rows the first microphone stands for the row.
    if (!p->micRows[r] || p->micRowSizes[r] <= 0 || !(rowVolume[r] > 0.0F)) continue;
    mics[micCount++] = p->micRows[r][0].position * s->lengthincm;
  }
  // Besides the answer it hands back the microphone in the way, from which the next candidate
  // point is measured.
  auto tooClose = [&](float x, float* mic) {
    for (int32_t i = 0; i < micCount; ++i) {
      if (std::fabs(x - mics[i]) < 2.0F) {
        *mic = mics[i];
        return true;
      }
    }
    return false;
  };
  float mic = 0.0F;
  if (!tooClose(position, &mic)) return position;
  // The step is 2.1 and not 2.0 so that the new point clears the strict 2 cm test with some
  // margin: a microphone at 10 gives candidates at 12.1 and 7.9.
  float up = mic + 2.1F;
  float down = mic - 2.1F;
  // Moving past one microphone can land next to another. Each pass goes at least 0.1 further the
  // same way, and the guard bounds the loop at one pass more than there are microphones.
  for (int32_t guard = 0; guard <= micCount && tooClose(up, &mic); ++guard) up = mic + 2.1F;
  float below = down;
  for (int32_t guard = 0; guard <= micCount && tooClose(below, &mic); ++guard) below = mic - 2.1F;
  down = below;
  // The fret values are fractions of the string length, so this is the length left at the last
  // fret. The upper candidate has to stay below it; otherwise the nearer candidate wins, the lower
  // one on a tie. A lower candidate at or below 0 leaves the first position standing.
  const float lastFret = s->nbfrets > 0 ? s->lengthincm * s->frets[s->nbfrets - 1] : s->lengthincm;
  if (up >= lastFret || std::fabs(down - position) <= std::fabs(up - position)) return down > 0.0F ? down : position;
  return up;
}

// Metric weight of a position in beats: 1 on beats, 0.5 on half-beats, 0.25
// on quarter-beats, 0.125 below.
float MetricWeight(float beats) {
  // Folds the position into a triangle that is 1 on the beat and 0 halfway. Each further fold
  // doubles the frequency while the weight halves: position 0.5 gives 0, then 1 at k = 1, so 0.5;
  // position 0.25 first reaches 1 at k = 2, so 0.25. The fourth power makes the weight drop
  // quickly beside the peaks.
  double t = 2.0 * std::fabs(beats - std::floor(beats) - 0.5);
  double m = 0.0;
  for (int32_t k = 0; k < 4; ++k) {
    m = std::max(m, std::ldexp(1.0, -k) * t * t * t * t);
    t = 2.0 * std::fabs(t - std::floor(t) - 0.5);
  }
  return static_cast<float>(m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Note blocks and scratch

bool PrepareStringPlayback(PhysicalInstrument* p, int32_t maxFrames) {
  if (!p) return false;
  bool ok = true;
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    PluckedString* s = p->strings[i];
    if (!s) continue;
    // Blocks from an earlier preparation are kept, so calling this again allocates just what is
    // missing. One failure does not end the loop: the other strings still get their blocks.
    if (!s->noteBlock) {
      s->noteBlock = NewPtrClearTagged(static_cast<int32_t>(sizeof(StringNoteBlock)), kNoteBlockTag);
      s->noteBlockRelease = s->noteBlock ? ReleaseNoteBlock : nullptr;
      ok = ok && s->noteBlock != nullptr;
    }
  }
  // Kept blocks may still name a staff and symbol from the last playback. Wiping them stops a
  // later note stop from matching an old entry.
  ClearStringNoteBlocks(p);
  // The scratch grows but does not shrink here. The new buffer is made before the old one is
  // freed, so when memory runs out the old buffer and its size stay valid and usable.
  if (maxFrames > gScratchFrames) {
    auto* grown = reinterpret_cast<int32_t*>(NewPtrClearTagged(maxFrames * 2 * 4, kScratchTag));
    if (grown) {
      DisposePtr(reinterpret_cast<Ptr>(gScratch));
      gScratch = grown;
      gScratchFrames = maxFrames;
    } else {
      ok = false;
    }
  }
  return ok;
}

void ClearStringNoteBlocks(PhysicalInstrument* p) {
  if (!p) return;
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    // All zero means no staff, hence no note, and four inactive envelopes.
    if (StringNoteBlock* b = BlockOf(p->strings[i])) std::memset(b, 0, sizeof *b);
  }
}

void FreeStringPlaybackScratch() {
  DisposePtr(reinterpret_cast<Ptr>(gScratch));
  gScratch = nullptr;
  // With the capacity at 0 the chunk render produces silence instead of reading the null scratch.
  gScratchFrames = 0;
}

// The same seed repeats the same humanised levels. A seed of 0 is replaced because the generator
// could not leave it.
void SeedStringPlaybackRandom(uint32_t seed) { gRandom = seed != 0 ? seed : 0x2545F491u; }

// The ratios are simple fractions of the open string close to the fret: fret 12 gives 1/2, and
// fret 7, whose tempered ratio is about 0.667, gives 2/3. The open string and frets without an
// entry answer 0, which the note start replaces by the fret's own ratio.
float HarmonicNodeRatio(int32_t fret) {
  switch (fret) {
    case 2: return 7.0F / 8.0F;
    case 3: return 5.0F / 6.0F;
    case 4: return 4.0F / 5.0F;
    case 5: return 3.0F / 4.0F;
    case 6: return 5.0F / 7.0F;
    case 7: return 2.0F / 3.0F;
    case 8: return 5.0F / 8.0F;
    case 9: return 3.0F / 5.0F;
    case 10: return 4.0F / 7.0F;
    case 12: return 1.0F / 2.0F;
    case 14: return 4.0F / 9.0F;
    case 15: return 3.0F / 7.0F;
    case 16: return 2.0F / 5.0F;
    case 17: return 3.0F / 8.0F;
    case 19: return 1.0F / 3.0F;
    default: return 0.0F;
  }
}

// ---------------------------------------------------------------------------
// Starting a note

void StartVirtualInstrumentNote(InstrumentRecord* record, ScoreHandle score, int32_t, StaffHandle staff,
                                int32_t symbol, int32_t key, int32_t velocity, int32_t transposition) {
  // The numbered steps depend on their order: the string and fret come first, the marks change the
  // level's use, the mute and the left hand, and the pluck comes last, once the finger, mute and
  // envelopes are in place.
  PhysicalInstrument* p = ModelOf(record);
  // Preparation belongs to the main thread; an unprepared model stays silent.
  if (!p || !p->prepared || p->nbStrings <= 0) return;
  const StaffSymbol* note = staff ? GetStaffSymbol(staff, symbol) : nullptr;
  // Without a symbol the written pitch is derived from the key, so step 2 sees no difference and
  // treats the note as played as written.
  const int32_t notePitch = note ? note->pitch : key - transposition;

  // 1. String and fret.
  int32_t string = note ? note->play.string : -1;
  int32_t fret = note ? note->play.fret : -1;
  // The annotation is taken when the string exists and the fret is on its neck. Its pitch is not
  // compared with the key here.
  const bool assignedValid = string >= 0 && string < p->nbStrings && p->strings[string] && fret >= 0 &&
                             fret < p->strings[string]->nbfrets;
  if (!assignedValid) {
    // Key 69 sounds at 440 Hz and twelve keys double the frequency. The tolerance of 2.95 percent
    // below is about half a semitone, so at most the nearest fret of a tempered neck qualifies.
    const double target = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    double best = 2000.0;
    int32_t bestString = -1, bestFret = -1;
    for (int32_t s = 0; s < p->nbStrings; ++s) {
      const PluckedString* ps = p->strings[s];
      if (!ps) continue;
      for (int32_t k = 0; k < ps->nbfrets; ++k) {
        // A fret value is the fraction of the string left to sound, so dividing raises the pitch:
        // an open string of 110 Hz at fraction 0.5 gives 220 Hz.
        const double f = ps->emptyfreq / ps->frets[k];
        const double d = std::fabs(f - target);
        if (!(d < 0.0295 * target)) continue;
        // Being free outweighs being near, and tuning just settles what is left. Without an
        // annotation the reference string is -1, so string 0 costs 100 and string 5 costs 600; if
        // string 0 is sounding it costs 1100 and the free string 5 is taken.
        const double cost = d / 1000.0 + 100.0 * std::abs(s - string) + (ps->sounding ? 1000.0 : 0.0);
        if (cost < best) {
          best = cost;
          bestString = s;
          bestFret = k;
        }
      }
    }
    // No string reaches the pitch at an acceptable cost: a nail stroke at full level marks the
    // note and no string is touched.
    if (bestString < 0) {
      PlayStroke(&p->strokes, kStrokeNail, 1.0F);
      return;
    }
    string = bestString;
    fret = bestFret;
  }
  PluckedString* s = p->strings[string];
  const PluckPlayMode& live = p->livePlayMode;

  // 2. Ornament pitches and links.
  int32_t level = velocity;
  bool continuation = false;
  // A key off the written pitch belongs to an ornament. One fret counts as one semitone, so an
  // annotated fret 5 with a key two above the written pitch becomes fret 7, held within the neck.
  // The level is capped at 5 so the pluck stays faint.
  if (key != notePitch + transposition) {
    fret = std::clamp(fret + (key - transposition - notePitch), 0, s->nbfrets - 1);
    level = std::min(velocity, 5);
  } else if (staff) {
    const int32_t style = IncomingLinkStyle(staff, symbol);
    // Style 2 moves the finger and leaves out the pluck at the end; style 1 still plucks, but
    // faintly.
    if (style == 2) continuation = true;
    else if (style == 1) level = std::min(velocity, 5);
  }

  // 3. Humanised level.
  float percent = 100.0F;
  // Mode 2 and above humanises the notes in general, mode 1 those whose mark byte is 0x40. Without
  // a symbol there is no beat position to weigh, so the level stays at 100 percent.
  if (note && (live.humanModeVelocity >= 2 || (live.humanModeVelocity == 1 && note->markByte == 0x40))) {
    const float m = MetricWeight(note->play.beatPosition);
    float base = 60.0F, spread = 65.0F;
    if (note->play.chordSize > 0) {
      base = 40.0F;
      spread = 160.0F;
    } else if (note->duration > 40319) {
      spread = 80.0F;
    }
    const float strength = live.humanVelocityStrength;
    // Strength scales the distance from 100 percent. A short single note on the beat has 60 + 65 =
    // 125: strength 1 gives 1.25, strength 0.5 gives 1.125 and strength 0 leaves 1. The random
    // part then adds less than 5 points at full strength.
    const float human = ((base + spread * m - 100.0F) * strength + 100.0F) / 100.0F;
    percent = (human + strength * NextRandomUnit() / 20.0F) * 100.0F;
  }

  // 4. The note's marks.
  const SymbolAttributeRecord* attributes = AttributesOf(staff, symbol);
  bool nearFinger = false, noPluck = false, harmonic = false, touchHalf = false;
  // Starts from the mute that the curves and the controller left. Marks may replace it for this
  // note; the model's own value is not changed.
  float startMute = p->currentStartMute;
  float slap = 0.0F;
  const int32_t itemCount = attributes ? CountRecordItems(attributes) : 0;
  // Marks are applied in the order stored, so where several set the mute the last one counts.
  for (int32_t i = 0; i < itemCount; ++i) {
    const AttributeItem* item = GetAttributeItem(attributes, i);
    if (!item) continue;
    switch (item->code) {
      case kPluckNearFinger1:
      case kPluckNearFinger2:
      case kPluckNearFinger3: nearFinger = true; break;
      case kPluckHammer1:
      case kPluckHammer2:
      case kPluckHammer3: noPluck = true; break;
      case kPluckMuted1:
      case kPluckMuted2: startMute = 0.7F; break;
      case kPluckHalfMuted: startMute = 0.8F; break;
      case kPluckSlap1:
      case kPluckSlap2:
        // Uses the level after the caps above, so a slap on a linked or ornament note is weak as
        // well. 127 gives 1.
        slap = static_cast<float>(level) / 127.0F;
        startMute = 0.0F;
        break;
      case kPluckHarmonic: harmonic = true; break;
      case kPluckTouchHalf: touchHalf = true; break;
      // A stroke sounds at once, also on a note that ends up without a pluck. Its value is a
      // percentage: 80 plays at 0.8.
      case kPluckStroke: PlayStroke(&p->strokes, item->value, static_cast<float>(item->value16) / 100.0F); break;
      default: break;
    }
  }

  // 5. Mute and automatic slide.
  SetStringMute(s, startMute);
  // A slide still waiting from the string's previous note would otherwise pull the finger away
  // from this one.
  s->slideCountdown = 0;
  s->slideDuration = 0;
  if (note && fret > 0) {
    const int32_t next = note->play.nextFret;
    if (next > 0 && next < s->nbfrets && static_cast<float>(std::abs(fret - next)) >= live.slideFromCell) {
      const float gap = note->play.gap;
      // Times are in milliseconds. With a gap of 500, ratio 0.2, maximum 80 and minimum 30 the
      // slide lasts min(100, 80) = 80, and the countdown is 500 - 80 = 420, so it arrives as the
      // next note is due. A slide below the minimum is dropped, as a countdown of 0 or less does
      // not fire.
      float duration = std::min(live.slideNoteRatio * gap, live.slideMaxDuration);
      if (duration < live.slideMinDuration) duration = 0.0F;
      const auto steps = static_cast<int32_t>(duration);
      s->slideCountdown = steps > 0 ? static_cast<int32_t>(gap) - steps : 0;
      s->slideDuration = steps;
      s->slideTargetFret = static_cast<int16_t>(next);
    }
  }

  // 6. The note block and its envelopes.
  StringNoteBlock* block = BlockOf(s);
  // The staff and symbol written here are how ArreteNoteVirtualInstrument later finds the string.
  // Without a block the note still sounds, without envelopes.
  if (block) {
    block->staff = staff;
    block->symbol = symbol;
    double tempo = score && note ? GetTempoAt(score, GetSymbolTime(staff, symbol)) : 120.0;
    // The negated test also catches a tempo that is not a number, before it is used as a divisor.
    if (!(tempo > 0.0)) tempo = 120.0;
    const double q = 60.0 / tempo;
    const double ticks = note ? note->duration : 40320.0;
    const double playPercent = note ? note->playPercent : 100.0;
    // Envelopes advance 200 steps a second and 40320 ticks make a quarter. At tempo 120 a quarter
    // lasts 0.5 s, so 100 steps; with a play percentage of 50 the sounding part is 50. The clamp
    // comes before the cast because converting a double outside the integer's range is undefined.
    const auto durationSteps = static_cast<int32_t>(std::clamp(q * ticks / 40320.0 * 200.0, 0.0, 1e8));
    const auto soundingSteps =
        static_cast<int32_t>(std::clamp(playPercent * ticks * q / (40320.0 * 100.0) * 200.0, 0.0, 1e8));
    const auto quarterSteps = static_cast<int32_t>(q * 200.0);
    BuildVoiceEnvelope(&block->volume, -1, 0, 0, 0, false, nullptr, durationSteps, quarterSteps, nullptr, nullptr);
    block->volume.Value = 32767 << 16;
    BuildPitchEnvelope(&block->pitch, nullptr, soundingSteps, durationSteps, quarterSteps);
    BuildLfoEnvelope(&block->vibrato, 2 * p->vibrato[0], 2 * p->vibrato[1]);
    s->vibratoDepth = p->vibrato[3];
    // The stored value is a period in hundredths of a second and the rate is in cycles a second:
    // 20 gives 5. A period of 0 becomes rate 0 instead of a division by zero.
    s->vibratoRate = p->vibrato[2] != 0 ? 100.0F / p->vibrato[2] : 0.0F;
    BuildLfoEnvelope(&block->tremolo, 2 * p->tremolo[0], 2 * p->tremolo[1]);
    s->tremoloDepth = static_cast<float>(p->tremolo[3]) / 100.0F;
    s->tremoloRate = p->tremolo[2] != 0 ? 100.0F / p->tremolo[2] : 0.0F;
  }

  // 7. Strength and pluck position.
  float strength = std::min(1.0F, percent * static_cast<float>(level) / 12800.0F);
  // Near the finger means 95 percent of the sounding length: fret fraction 0.5 on a 65 cm string
  // gives 30.875 cm. The microphone distance is not applied to this point.
  float position = nearFinger ? s->frets[fret] * s->lengthincm * 0.95F : PluckPosition(p, s, fret, strength);

  // 8. Left hand.
  s->fullContact = 0;
  // Both flags persist in the string, so a plain note after a harmonic has to clear them.
  s->keepLength = 0;
  const float node = HarmonicNodeRatio(fret);
  if (harmonic) {
    const float ratio = node > 0.0F ? node : s->frets[fret];
    GlideString(s, ratio, 0.0F, 1.2F * s->openLength / 220.5F);
    // Start, current and target are made equal after the glide is set up, so the finger stands on
    // the node at once instead of travelling there. The light pressure of 0.3 likewise replaces
    // what the glide set.
    s->startPosition = s->currentPosition = s->targetPosition = ratio * s->openLength;
    s->startPressure = s->currentPressure = 0.3F;
    s->fullContact = 1;
    // An automatic slide would carry the finger off the node, so the one prepared in step 5 is
    // dropped.
    s->slideCountdown = 0;
    strength *= 1.2F;
  } else if (touchHalf) {
    // Takes half of the length the string has at this moment, not of the open string, so the
    // harmonic follows the stopped length; the finger only touches.
    const float half = s->currentLength / 2.0F;
    s->startPosition = s->currentPosition = s->targetPosition = half;
    s->startPressure = s->currentPressure = 0.32F;
    s->glideSteps = static_cast<int32_t>(s->openLength * 50.0F * 200.0F / std::max(s->sampleRate, 1.0F));
    s->glideStep = 0;
    s->slideCountdown = 0;
    strength *= 1.2F;
    s->fullContact = 1;
    s->keepLength = 1;
  } else {
    // The finger sits slightly behind the fret, on the longer side: fraction 0.5 becomes 0.51. The
    // automatic slide uses the same factor for its target.
    GlideString(s, s->frets[fret] * 1.02F, 1.0F, 0.0F);
  }

  // 9. The pluck and its plectrum noise.
  if (continuation || noPluck) return;
  // The strength is limited again because a harmonic's factor can pass 1: 0.9 * 1.2 = 1.08. The
  // position was chosen from the strength before that factor.
  ExciteString(p, s, position, std::min(1.0F, strength), slap);
  // The render never loads: a set missing for the rate leaves the note without noise.
  const PlectrumHitSet* set = CurrentPlectrumHitSet();
  if (set && set->sampleRate == s->sampleRate) {
    float gain = 0.0F;
    int32_t frames = 0;
    const int16_t* samples = GetPlectrumHitSample(&gain, &frames, s->sampleRate, std::min(1.0F, strength));
    s->plectrumHit = samples;
    s->plectrumHitGain = gain;
    // With no sample the remaining count is 0, so an earlier note's hit does not go on with a null
    // pointer.
    s->plectrumHitRemaining = samples ? frames : 0;
    s->plectrumHitDelay = 0;
  }
}

// ---------------------------------------------------------------------------
// Stopping

void ArreteNoteVirtualInstrument(InstrumentRecord* record, StaffHandle staff, int32_t symbol) {
  // A missing record is reported as an error, while an instrument without a model, or a symbol
  // that is not found, is passed over quietly.
  if (!record) {
    Collapse("ArreteNoteVirtualInstrument instrument NULL");
    return;
  }
  PhysicalInstrument* p = ModelOf(record);
  const StaffSymbol* note = staff ? GetStaffSymbol(staff, symbol) : nullptr;
  if (!p || !note) return;
  const PluckPlayMode& live = p->livePlayMode;
  const bool restStop = live.humanStopOnRest && note->play.followedBySilence;
  bool stop = false;
  // Mode 0 stops each note that gets here, mode 1 those shortened or lengthened from 100 percent
  // or followed by a rest when rest stops are on, other modes just the latter. A note not stopped
  // rings on and keeps its block.
  if (live.humanModeAppui == 0) stop = true;
  else if (live.humanModeAppui == 1) stop = note->playPercent != 100 || restStop;
  else stop = restStop;
  if (!stop) return;
  // The string that plays the note: the one its annotation names, or the one
  // the start found for it when the annotation named none it could play.
  PluckedString* s = nullptr;
  StringNoteBlock* block = nullptr;
  for (int32_t i = 0; i < p->nbStrings && !s; ++i) {
    StringNoteBlock* b = BlockOf(p->strings[i]);
    if (b && b->staff == staff && b->symbol == symbol) {
      s = p->strings[i];
      block = b;
    }
  }
  // A string that has since taken another note no longer matches, so a late stop cannot damp the
  // newer note.
  if (!s) return;
  SetStringMute(s, p->currentStopMute);
  // Frees the entry so that a second stop finds nothing. A null staff marks it, since 0 is a
  // usable symbol index. The envelopes stay and go on stepping while the string dies away.
  block->staff = nullptr;
  block->symbol = 0;
}

// ---------------------------------------------------------------------------
// Strokes and the controller

void PlayNoteStrokes(InstrumentRecord* record, ScoreHandle, int32_t, StaffHandle staff, int32_t symbol) {
  PhysicalInstrument* p = ModelOf(record);
  const SymbolAttributeRecord* attributes = AttributesOf(staff, symbol);
  if (!p || !attributes) return;
  // Plays the stroke marks alone, without touching a string, with the same percentage scaling as
  // the note start.
  const int32_t n = CountRecordItems(attributes);
  for (int32_t i = 0; i < n; ++i) {
    const AttributeItem* item = GetAttributeItem(attributes, i);
    if (item && item->code == kPluckStroke)
      PlayStroke(&p->strokes, item->value, static_cast<float>(item->value16) / 100.0F);
  }
}

void ApplyPhysicalController(InstrumentRecord* record, int32_t value) {
  PhysicalInstrument* p = ModelOf(record);
  if (!p) return;
  const PluckPlayMode& live = p->livePlayMode;
  if (value != 0) {
    // Both mutes come from the play mode's start mute: with 0.4 a value of 25 gives 0.3 and 100
    // gives 0. Starting from the live value keeps repeated calls from piling up.
    p->currentStartMute = p->currentStopMute = live.startMute * (1.0F - static_cast<float>(value) / 100.0F);
  } else {
    p->currentStartMute = live.startMute;
    p->currentStopMute = live.stopMute;
  }
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    // Applied at once to the strings, so notes already sounding change too.
    if (p->strings[i]) SetStringMute(p->strings[i], p->currentStartMute);
  }
}

// ---------------------------------------------------------------------------
// The chunk

namespace {

// Ties a curve to one float of the play mode; the integer curve value is divided by the scale, so
// 750 with scale 1000 becomes 0.75.
struct CurveField {
  FourCharTag key;
  float PluckPlayMode::* field;
  float scale;
};

// VI0A and VI0B are left out because they also set the model's current mutes; ReadCurves handles
// them separately.
const CurveField kFloatCurves[] = {
    {MakeTag("VI01"), &PluckPlayMode::strumMinDistance, 1.0F},   {MakeTag("VI02"), &PluckPlayMode::strumMaxDistance, 1.0F},
    {MakeTag("VI03"), &PluckPlayMode::slideFromCell, 1.0F},      {MakeTag("VI04"), &PluckPlayMode::slidePressure, 1.0F},
    {MakeTag("VI05"), &PluckPlayMode::slideVolume, 1.0F},        {MakeTag("VI06"), &PluckPlayMode::slideCmPerSec, 1.0F},
    {MakeTag("VI07"), &PluckPlayMode::slideMinDuration, 1.0F},   {MakeTag("VI08"), &PluckPlayMode::slideMaxDuration, 1.0F},
    {MakeTag("VI09"), &PluckPlayMode::slideNoteRatio, 1.0F},     {MakeTag("VI0C"), &PluckPlayMode::volMicRow1, 1000.0F},
    {MakeTag("VI0D"), &PluckPlayMode::volMicRow2, 1000.0F},      {MakeTag("VI0E"), &PluckPlayMode::volMicRow3, 1000.0F},
    {MakeTag("VI0F"), &PluckPlayMode::volumeGolpe, 1.0F},        {MakeTag("VI10"), &PluckPlayMode::ratioDryGolpe, 1.0F},
    {MakeTag("VI11"), &PluckPlayMode::sympathyGolpe, 1000.0F},   {MakeTag("VI13"), &PluckPlayMode::humanArpeggioStrength, 100.0F},
    {MakeTag("VI15"), &PluckPlayMode::humanVelocityStrength, 100.0F},
};

struct ByteCurveField {
  FourCharTag key;
  uint8_t PluckPlayMode::* field;
};

const ByteCurveField kByteCurves[] = {
    {MakeTag("VI12"), &PluckPlayMode::humanModeArpeggio},
    {MakeTag("VI14"), &PluckPlayMode::humanModeVelocity},
    {MakeTag("VI16"), &PluckPlayMode::humanModeAppui},
    {MakeTag("VI17"), &PluckPlayMode::humanStopOnRest},
};

// Hands back the volume and frequency curves and writes the others straight into the live play
// mode. Without a score it answers volume 100 and frequency 0 and leaves the mode alone.
void ReadCurves(PhysicalInstrument* p, StaffHandle staff, float* volume, float* frequency) {
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  *volume = 100.0F;
  *frequency = 0.0F;
  if (!score) return;
  *volume = static_cast<float>(GetCurveAdjustedValue(score, staff, MakeTag("Volu"), 100));
  *frequency = static_cast<float>(GetCurveAdjustedValue(score, staff, MakeTag("Freq"), 0));
  PluckPlayMode& live = p->livePlayMode;
  // A field without a curve value keeps what it had, including what an earlier chunk wrote.
  for (const CurveField& c : kFloatCurves) {
    const int32_t v = GetCurveAdjustedValue(score, staff, c.key, kCurveUnset);
    if (v != kCurveUnset) live.*c.field = static_cast<float>(v) / c.scale;
  }
  for (const ByteCurveField& c : kByteCurves) {
    const int32_t v = GetCurveAdjustedValue(score, staff, c.key, kCurveUnset);
    if (v != kCurveUnset) live.*c.field = static_cast<uint8_t>(v);
  }
  int32_t v = GetCurveAdjustedValue(score, staff, MakeTag("VI0A"), kCurveUnset);
  // Written to the live mode and to the current mute together, so a curve replaces what the
  // controller set. Strings take it up at their next mute change.
  if (v != kCurveUnset) live.startMute = p->currentStartMute = static_cast<float>(v) / 1000.0F;
  v = GetCurveAdjustedValue(score, staff, MakeTag("VI0B"), kCurveUnset);
  if (v != kCurveUnset) live.stopMute = p->currentStopMute = static_cast<float>(v) / 1000.0F;
}

}  // namespace

void SetPhysicalRendered(InstrumentRecord* record, bool rendered) {
  // The instrument check comes first because ModelOf may answer null.
  if (IsPhysicalModelInstrument(record)) ModelOf(record)->rendered = rendered ? 1 : 0;
}

bool PhysicalChunkPending(const InstrumentRecord* record) {
  const PhysicalInstrument* p = ModelOf(const_cast<InstrumentRecord*>(record));
  return p && p->prepared && !p->rendered;
}

void LoadVirtualInstrumentParams(InstrumentRecord* record, StaffHandle staff, int32_t* output, int32_t channels,
                                 int32_t frames, int32_t rateDivisor, bool addToOutput) {
  PhysicalInstrument* p = ModelOf(record);
  // The rendered flag makes the model advance once a chunk, however many times the mixer calls: a
  // second render would step the envelopes and slides twice.
  if (!p || !p->prepared || p->rendered || !output || frames <= 0) return;
  float volume = 100.0F, frequency = 0.0F;
  ReadCurves(p, staff, &volume, &frequency);
  const float baseLevel = static_cast<float>(record->volume) / 127.0F * (volume / 100.0F);
  // A frequency curve value of 256 is 100 cents, and 6144 is 2400.
  const float baseCents = frequency * 2400.0F / 6144.0F;
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    PluckedString* s = p->strings[i];
    if (!s) continue;
    // Counts chunks at 200 a second, so n / 200 is the time in seconds for the two sine waves
    // below.
    s->chunkCounter += 1;
    const auto n = static_cast<float>(s->chunkCounter);
    float level = baseLevel;
    float cents = baseCents;
    if (StringNoteBlock* b = BlockOf(s)) {
      if (EnvelopeActive(b->volume)) level *= static_cast<float>(StepEnvelope(&b->volume, false, nullptr)) / 32768.0F;
      if (EnvelopeActive(b->tremolo)) {
        // The quarter-turn phase starts the sine near its crest, where the cut is deepest. With
        // envelope 1 and depth 0.5 the level swings between half and full, so tremolo lowers the
        // level and does not raise it above the base.
        const float env = static_cast<float>(StepEnvelope(&b->tremolo, false, nullptr)) / 32768.0F;
        level *= 1.0F - (std::sin(s->tremoloRate * n * 6.28F / 200.0F + 1.5707499980926514F) + 1.0F) *
                            (env * s->tremoloDepth) * 0.5F;
      }
      if (EnvelopeActive(b->pitch))
        cents += static_cast<float>(StepEnvelope(&b->pitch, false, nullptr)) * 100.0F * 0.00390625F;
      if (EnvelopeActive(b->vibrato)) {
        const float env = static_cast<float>(StepEnvelope(&b->vibrato, false, nullptr)) / 32768.0F;
        // The sine is shifted to 0..1, so a positive depth bends the pitch upwards from the note,
        // by at most that many cents.
        cents += (std::sin(s->vibratoRate * n * 6.28F / 200.0F) + 1.0F) * s->vibratoDepth * 0.5F * env;
      }
    }
    SetStringPitchCents(s, cents);
    s->targetLevel = level;
    if (s->slideCountdown > 0) {
      const int32_t before = s->slideCountdown;
      // A chunk counts as 5 ms. The slide starts in the chunk that finds 5 or less left, which
      // takes the countdown to 0 or below, so it fires once: 6 becomes 1 and waits for the next
      // chunk.
      s->slideCountdown -= 5;
      if (before < 6 && s->slideTargetFret >= 0 && s->slideTargetFret < s->nbfrets) {
        GlideString(s, s->frets[s->slideTargetFret] * 1.02F, p->livePlayMode.slidePressure,
                    static_cast<float>(s->slideDuration) / 1000.0F);
      }
    }
  }
  const int32_t divisor = std::max(rateDivisor, 1);
  const int32_t reduced = std::max(frames / divisor, 1);
  // The scratch was sized when playback was prepared; a longer chunk than
  // announced is rendered only as far as it reaches.
  const int32_t rendered = std::min(reduced, gScratchFrames);
  if (rendered > 0) {
    // Cleared for each render, so nothing from the last chunk is left in the scratch.
    std::memset(gScratch, 0, sizeof(int32_t) * 2 * static_cast<size_t>(rendered));
    RenderPhysicalInstrument(p, gScratch, gScratch + rendered, rendered, 30, 0.5F);
  }
  const int32_t* left = gScratch;
  // The right half begins directly after the rendered frames, not at the buffer's middle, matching
  // the pointers given to the render.
  const int32_t* right = gScratch ? gScratch + rendered : nullptr;
  auto frame = [&](int32_t i, int32_t* l, int32_t* r) {
    *l = *r = 0;
    if (rendered <= 0) return;
    if (divisor < 2) {
      if (i < rendered) {
        *l = left[i];
        *r = right[i];
      }
      return;
    }
    // Stretches the reduced frames back by linear interpolation. With 441 frames and divisor 2
    // there are 220 reduced ones; output 440 falls at about 219.5, where the upper neighbour is
    // held at 219.
    const double x = static_cast<double>(i) * reduced / frames;
    const auto k = static_cast<int32_t>(x);
    const double f = x - k;
    const int32_t k0 = std::min(k, rendered - 1);
    const int32_t k1 = std::min(k + 1, rendered - 1);
    *l = static_cast<int32_t>(left[k0] + (left[k1] - static_cast<double>(left[k0])) * f);
    *r = static_cast<int32_t>(right[k0] + (right[k1] - static_cast<double>(right[k0])) * f);
  };
  auto put = [addToOutput](int32_t* at, int32_t v) {
    *at = addToOutput ? static_cast<int32_t>(std::clamp<int64_t>(int64_t{*at} + v, -kAddedLimit, kAddedLimit)) : v;
  };
  // The mix's own cases (full rate, four channels, added or written) in
  // loops the compiler can vectorise; the frames are independent, so their
  // order does not matter.
  if (channels == 4 && divisor < 2) {
    // Frames past the end of the scratch are written as silence, or add nothing.
    const int32_t sounded = std::max(rendered, 0);
    for (int32_t i = 0; i < frames; ++i) {
      const int32_t l = i < sounded ? left[i] : 0;
      const int32_t r = i < sounded ? right[i] : 0;
      int32_t* o = output + 4 * i;
      if (addToOutput) {
        o[0] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{o[0]} + l, -kAddedLimit, kAddedLimit));
        o[1] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{o[1]} + r, -kAddedLimit, kAddedLimit));
      } else {
        o[0] = l;
        o[1] = r;
        // The second pair is cleared when writing over; when adding it is left as it was.
        o[2] = o[3] = 0;
      }
    }
    // Set after the output is complete; SetPhysicalRendered has to clear it before the model
    // renders again.
    p->rendered = 1;
    return;
  }
  for (int32_t i = frames - 1; i >= 0; --i) {
    int32_t l = 0, r = 0;
    frame(i, &l, &r);
    if (addToOutput) {
      if (channels == 4) {
        put(output + 4 * i, l);
        put(output + 4 * i + 1, r);
      } else if (channels == 2) {
        put(output + 2 * i, l);
        put(output + 2 * i + 1, r);
      } else {
        // The sum is taken in 64 bits because two samples of 32 bits can overflow before the
        // halving.
        put(output + i, static_cast<int32_t>((static_cast<int64_t>(l) + r) / 2));
      }
      continue;
    }
    if (channels == 4) {
      int32_t* o = output + 4 * i;
      o[0] = l;
      o[1] = r;
      o[2] = o[3] = 0;
    } else if (channels == 2) {
      output[2 * i] = l;
      output[2 * i + 1] = r;
    } else {
      output[i] = static_cast<int32_t>((static_cast<int64_t>(l) + r) / 2);
    }
  }
  p->rendered = 1;
}
