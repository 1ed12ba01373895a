// Playback preparation: preparing a score; staff selection and mutes;
// seeking the staves; the jump-target cache; closing the devices.
#include "playback/playback_preparation.h"

#include <algorithm>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "playback/accompaniment/accompaniment.h"
#include "playback/devices/digital_output.h"
#include "playback/dynamics.h"
#include "playback/metronome.h"
#include "playback/accompaniment/pattern_accompaniment.h"
#include "playback/instruments.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_host.h"
#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/objects/control_curves.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_staves.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/instruments/staff_effects.h"
#include "score/objects/staff_objects.h"
#include "score/document_record.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/time/tempo_map.h"
#include "synth/effects/effect_channels.h"
#include "synth/sounds/sound_base.h"
#include "synth/tracks/track_playback.h"

namespace {

// Brings a score to the state the sequencer reads while playing, and places its staves for a seek.
// PreparePlayback has the generated staves and mutes made first, then the play order, dynamics,
// jump targets and time maps, since these depend on the final staff list; the devices open after
// that. The score goes into the transport under the synthesizer mutex once these steps have
// succeeded. During playback SeekStavesToPosition reads the jump-target cache built here, so a
// jump to a cached measure needs no search.
constexpr FourCharTag kJumpTargetTag = MakeTag("T042");

// Staves with these tags have a sourceStaff; their mutes and playable range follow that staff
// instead of the selection.
bool IsDerived(uint32_t tag) { return tag == 4 || tag == 6; }
bool IsAudible(StaffHandle staff) { return (*staff)->playEnabled != 0; }

// Uses the staff count stored when the cache was built, not the present one, so the stride stays
// right if staves are added later. Three staves give 1 + 2 * 3 = 7 words, 28 bytes an entry.
int32_t EntryWords(ScoreHandle score) { return 1 + 2 * (*score)->jumpTargetStaffCount; }

// The cache entry of a measure, or null.
const int32_t* FindJumpTarget(ScoreHandle score, int32_t measure) {
  Handle cache = (*score)->JumpTargetCache;
  if (!cache) return nullptr;
  const int32_t words = EntryWords(score);
  // The stored count is held to what the block really contains: with three staves, 56 bytes are 14
  // words, so at most 2 entries are read whatever jumpTargetCount says.
  const int32_t stored = GetHandleSize(cache) / static_cast<int32_t>(sizeof(int32_t)) / words;
  const int32_t count = std::min<int32_t>((*score)->jumpTargetCount, stored);
  const int32_t* data = reinterpret_cast<const int32_t*>(*cache);
  for (int32_t e = 0; e < count; ++e)
    if (data[e * words] == measure) return data + e * words;
  return nullptr;
}

void ResetClock() {
  TransportState& t = Transport();
  t.ClockTarget = 0.0;
  t.PlayClock = 0.0;
  t.PlayPosition = 0.0;
  if (auto reset = PlaybackHost().ResetPlaybackHistory) reset();
}

// Takes the score out of the transport under the mutex, because the render side reads PlayingScore
// there, and then deletes the generated staves. It closes no device, so a caller that has opened
// some must close them first.
void FailPreparation(ScoreHandle score) {
  if (auto notify = PlaybackHost().NotifyPlaybackStartFailed) notify();
  LockSynthMutex();
  Transport().PlayingScore = nullptr;
  Transport().PlayingDocument = nullptr;
  UnlockSynthMutex();
  DeleteAllGeneratedStaves(score);
}

// Leaves the transport alone: document preparation runs before the score is entered there.
void FailDocumentPreparation(ScoreHandle score) {
  if (auto notify = PlaybackHost().NotifyPlaybackStartFailed) notify();
  DeleteAllGeneratedStaves(score);
}

}  // namespace

// ---- Preparing a score --------------------------------------------------------------------

int16_t PreparePlayback(ScoreHandle score, int16_t mode) {
  if (!score) return 0;
  TransportState& t = Transport();
  ResetClock();
  // Mode 2 takes the staves as they stand: it skips the generated staves and mutes here and the
  // sung voices further down.
  if (mode != 2 && !PrepareDocumentForPlayback(score)) return 0;
  // The render side never lays out: the score plays up to date, its every
  // symbol time known, so that the sequencer only reads them; so do the
  // document's other scores, which the sequencer may go on to.
  DocumentRecord* document = (*score)->document;
  const int32_t scores = document && document->scoreList ? document->scoreCount : 0;
  // Index -1 stands for the score itself, which is thus refreshed first and also when it has no
  // document; its own place in the list is then passed over.
  for (int32_t k = -1; k < scores; ++k) {
    ScoreHandle s = k < 0 ? score : document->scoreList[k];
    if (!s || (k >= 0 && s == score)) continue;
    RefreshDirtyScore(s, kDirtyAll);
    for (int32_t i = 0; i < (*s)->staffCount; ++i)
      if (StaffHandle staff = GetScoreStaff(s, i); staff && (*staff)->symbolCount > 0)
        GetSymbolTime(staff, (*staff)->symbolCount - 1);
  }
  // Read after the document preparation, which can add and remove staves.
  t.StaffCount = (*score)->staffCount;
  if (!RebuildPlayOrder(score, 1)) {
    FailPreparation(score);
    return 0;
  }
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    (*staff)->IsPlayable = IsAudible(staff) ? 1 : 0;
  }
  // Built here so the render side only reads them.
  PrepareDynamicsForPlayback(score);
  SortStaffEffectLists(score);
  // The trill intervals, turn neighbours and slur ends the sequencer reads.
  ComputeScorePlaybackAids(score);
  ResetCurveLastValues(score);
  BuildJumpTargetCache(score);
  // The render side reads the tempo list and both time maps: built here, never there.
  GetTempoAt(score, 0);
  PositionToTime(score, 0, true);
  PositionToTime(score, 0, false);
  if (mode != 2)
    if (auto compute = PlaybackHost().ComputeSungVoices)
      if (!compute(score, false)) {
        FailPreparation(score);
        return 0;
      }
  if (!OpenPlaybackDevices(score)) {
    if (auto notify = PlaybackHost().NotifyPlaybackStartFailed) notify();
    LockSynthMutex();
    t.PlayingScore = nullptr;
    t.PlayingDocument = nullptr;
    UnlockSynthMutex();
    // The devices are released while the generated staves still exist: the loop in
    // CloseStaffDevices goes over the score's staves and would no longer reach the deleted ones.
    CloseStaffDevices(score);
    StopDigitalOutput(1);
    DeleteAllGeneratedStaves(score);
    return 0;
  }
  // The output the sequencer's clock steps with; the sampled device starts it when it prepares its sounds.
  if (!IsDigitalOutputStarted() && !StartDigitalOutput(score, &GetDigitalOutputConfig())) {
    CloseStaffDevices(score);
    FailPreparation(score);
    return 0;
  }
  // Until this point PlaybackTick finds no playing score from this preparation. Everything the
  // sequencer reads must therefore be built above.
  LockSynthMutex();
  t.PlayingScore = score;
  t.PlayingDocument = (*score)->document;
  UnlockSynthMutex();
  // Everything sounds later by the lead of the notes played before their
  // beat; the channels reopened next start their tracks that much later.
  SetPlaybackDelay(score, ComputePlaybackDelay(score, GetPlaybackStartTick(score)));
  // The lists were sorted before the devices opened. This second call is for its last step,
  // opening the effect channels again now that the score is in the transport and the delay is set.
  SortStaffEffectLists(score);
  LockScoreHandles(score);
  return 1;
}

int16_t PrepareDocumentForPlayback(ScoreHandle score) {
  if (!score) return 0;
  ResetInstrumentDeviceCounts(score);
  // Staves left from an earlier preparation go first, or the copies made below would be added to
  // them.
  DeleteAllGeneratedStaves(score);
  // The measure-repeat and standard-instrument copies, then the
  // accompaniment, before the mutes: a copy's source is silenced and the
  // copies follow it.
  if (!ReapplyInstrumentSetups(score)) {
    FailDocumentPreparation(score);
    return 0;
  }
  if ((*score)->accompanimentOn && !GenerateChordGridAccompaniment(score, false, true)) {
    FailDocumentPreparation(score);
    return 0;
  }
  if ((*score)->patternAccompanimentOn && !GeneratePatternAccompaniment(score, false)) {
    FailDocumentPreparation(score);
    return 0;
  }
  // Hidden generated chord staves, deleted with the others after playback;
  // the mutes cover them.
  if (auto chords = ScoreLyrics().RefreshChordBands) chords(score, false);
  ComputeStaffPlayMutes(score);
  // The clicks' staves only when something will click: other scores keep their staves as they are.
  if ((*score)->metronomeOn || IsCountInActive()) {
    if (!SetUpMetronomeStaves(score)) return 0;
  } else {
    RemoveMetronomeStaves(score);
  }
  // Comes last, when no step here changes the staff list any more.
  if (auto place = PlaybackHost().RecomputeStaffPlacement) place((*score)->document);
  return 1;
}

// ---- Staff selection and mutes ---------------------------------------------------------------

void ComputeStaffPlayMutes(ScoreHandle score) {
  // The order of the four passes matters. Copies take over the view mute of their source before
  // the source is silenced for having copies; the other way round each copy would silence itself.
  // Example: visible staff 0 has a tag 4 copy at 3 and a tag 6 copy at 5. The first two passes
  // leave all three sounding, the third silences 0, the fourth silences 5, and staff 3 alone is
  // heard.
  if (!score) return;
  const int32_t n = (*score)->staffCount;
  DocumentRecord* document = (*score)->document;
  // With no view shown, or no visibility hook, the first pass mutes nothing.
  const bool viewShown = document && document->currentViewIndex != -1;
  auto visible = PlaybackHost().IsStaffVisibleInView;
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    (*staff)->IsSilenced = (*staff)->generatedTag == 0 && viewShown && (*score)->playVisibleStavesOnly == 1 && visible &&
                                 !visible(document, staff)
                             ? 1
                             : 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!IsDerived((*staff)->generatedTag)) continue;
    StaffHandle source = GetScoreStaff(score, (*staff)->sourceStaff);
    (*staff)->IsSilenced = source && (*source)->IsSilenced == 1 ? 1 : 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!IsDerived((*staff)->generatedTag)) continue;
    if (StaffHandle source = GetScoreStaff(score, (*staff)->sourceStaff)) (*source)->IsSilenced = 1;
  }
  // Where one source has copies of both tags, the tag 4 copy is the one that sounds.
  for (int32_t i = 0; i < n; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->generatedTag != 6) continue;
    for (int32_t k = 0; k < n; ++k) {
      StaffHandle other = GetScoreStaff(score, k);
      if ((*other)->generatedTag == 4 && (*other)->sourceStaff == (*staff)->sourceStaff) (*staff)->IsSilenced = 1;
    }
  }
}

void MarkPlayableStaves(ScoreHandle score) {
  if (!score) return;
  TransportState& t = Transport();
  t.StaffCount = (*score)->staffCount;
  const int64_t a = (*score)->selStart;
  const int64_t b = (*score)->selEnd;
  // The selection may run backwards, and RangeEnd is its last tick, not the one after it: 20160
  // and 10080 give 10080 to 20159. The sums are made in 64 bits because taking 1 from the lowest
  // value would overflow.
  t.RangeStart = static_cast<int32_t>(std::clamp<int64_t>(std::min(a, b), 0, INT32_MAX));
  t.RangeEnd = static_cast<int32_t>(std::clamp<int64_t>(std::max(a, b) - 1, INT32_MIN, INT32_MAX));
  int32_t firstStaff = 0;
  int32_t lastStaff = (*score)->staffCount - 1;
  // An empty selection at tick 0 gives RangeEnd -1, and then the whole staff list is in range.
  if (t.RangeEnd >= 0) {
    firstStaff = (*score)->selFirstStaff;
    lastStaff = (*score)->selLastStaff;
  }
  // An empty or very short selection plays on to the end of the score. A caret at 20160 gives
  // RangeEnd 20159, which is below 30240, so the end moves to the last tick; the selected staves
  // still apply.
  if (int64_t{t.RangeEnd} < int64_t{t.RangeStart} + 10080)
    t.RangeEnd = GetMeasureStartTime(score, (*score)->measureCount) - 1;
  auto inRange = [&](int32_t i) { return i >= firstStaff && i <= lastStaff; };
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    uint8_t playable = 0;
    if (IsAudible(staff)) {
      if ((*staff)->kind == kTempoStaff) {
        playable = 1;
      } else if ((*staff)->generatedTag == 0) {
        playable = inRange(i);
      } else if (IsDerived((*staff)->generatedTag)) {
        // A copy is judged by its source's place in the selection, since its own index says
        // nothing about what was selected. Both must be enabled.
        StaffHandle source = GetScoreStaff(score, (*staff)->sourceStaff);
        playable = source && inRange((*staff)->sourceStaff) && IsAudible(source);
      } else {
        playable = 1;
      }
    }
    (*staff)->IsPlayable = playable;
  }
}

void SortStaffEffectLists(ScoreHandle score) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    const int32_t n = EffectEntryCount((*staff)->effectCount, (*staff)->effects);
    if (n < 2) continue;
    StaffEffectEntry* entries = EffectEntries((*staff)->effects);
    // The sort is stable, so entries at the same tick keep the order they had in the list.
    std::stable_sort(entries, entries + n,
                     [](const StaffEffectEntry& a, const StaffEffectEntry& b) { return a.startTick < b.startTick; });
  }
  // The channels schedule the lists when they open: while playing, they open again.
  if (IsDocumentPlaying(score)) OpenEffectChannels(score, &GetDigitalOutputConfig());
}

// Answers at the first staff that qualifies: an audio track, an instrument of one of three device
// kinds, or a sung staff while singing is enabled. Mutes are not looked at, so a silenced staff
// counts too.
uint8_t HasSampledStaves(ScoreHandle score) {
  if (!score) return 0;
  const bool singing = PlaybackHost().IsSingingEnabled && PlaybackHost().IsSingingEnabled();
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if ((*staff)->kind == kAudioTrackStaff) return 1;
    if (const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex))
      if (r->deviceKind == MakeTag("exmo") || r->deviceKind == MakeTag("vtls") || r->deviceKind == MakeTag("obsn"))
        return 1;
    if (singing && PlaybackHost().IsSungStaff && PlaybackHost().IsSungStaff(staff)) return 1;
  }
  return 0;
}

// Handles never move in this program; the calls keep the bookkeeping.
void LockScoreHandles(ScoreHandle score) {
  if (!score) return;
  HLock(AsHandle(score));
}
void UnlockScoreHandles(ScoreHandle score) {
  if (!score) return;
  HUnlock(AsHandle(score));
}

int32_t GetPlaybackStartTick(ScoreHandle score) {
  if (!score) return 0;
  const TransportState& t = Transport();
  // Order mode 1 starts at the range start, which MarkPlayableStaves sets from the selection.
  // Otherwise play starts at the first measure of the play order, or at measure 0 when the order
  // gives a negative one.
  if ((*score)->orderMode == 1) return t.RangeStart >= 0 ? t.RangeStart : GetMeasureStartTime(score, 0);
  return GetMeasureStartTime(score, std::max(0, PlayIndexToMeasure(score, 0)));
}

// ---- Seeking the staves ------------------------------------------------------------------------

void SeekStavesToPosition(ScoreHandle score, int32_t tick) {
  // Sets each staff's next symbol, with its time counted from the start of the measure, the scale
  // StaffPass compares with. In a measure that starts at 40320, a symbol found at 45360 gets 5040.
  // CurrentMeasure must be set before the call: for a tick exactly on a measure start, the time is
  // counted from that measure.
  if (!score) return;
  TransportState& t = Transport();
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    StaffPlayState& state = (*staff)->playState;
    // The pending pedal event belonged to the old position: a press there
    // must not turn the first press here into a release.
    state.NextDynamicsTick = -1;
    if (tick < 0) {
      state.NextSymbol = 0;
      state.NextSymbolTime = 0;
      FindNextDynamicsEvent(score, staff, tick);
      continue;
    }
    const int32_t m = FindMeasureAtTime(score, tick);
    const int32_t start = GetMeasureStartTime(score, m);
    int32_t index = 0;
    int32_t time = 0;
    int32_t reference = m;
    if (tick == start) {
      const int32_t* entry = FindJumpTarget(score, m);
      // The cache holds measure starts for the staves present when it was built; a staff added
      // since, or a measure not in it, is searched instead.
      if (entry && i < (*score)->jumpTargetStaffCount) {
        index = entry[1 + 2 * i];
        time = entry[2 + 2 * i];
      } else {
        // GetLastFoundSymbolTime belongs to the search just made, so the two calls must stay
        // together.
        index = FindSymbolIndexAtTime(staff, start);
        time = GetLastFoundSymbolTime();
      }
      reference = t.CurrentMeasure;
    } else {
      index = FindSymbolIndexAtTime(staff, tick);
      time = GetLastFoundSymbolTime();
    }
    state.NextSymbol = index;
    state.NextSymbolTime = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{time} - GetMeasureStartTime(score, reference), INT32_MIN, INT32_MAX));
    FindNextDynamicsEvent(score, staff, tick);
  }
  // Both tempos are set alike so that the next AdvancePlayClock takes a plain step and does not
  // treat the jump as a tempo change.
  t.Tempo = t.PreviousTempo = GetTempoAt(score, tick);
}

// ---- The jump-target cache -------------------------------------------------------------------------

void DisposeJumpTargetCache(ScoreHandle score) {
  if (!score) return;
  DisposeHandleRef(&(*score)->JumpTargetCache);
  (*score)->jumpTargetCount = 0;
}

void AddJumpTarget(ScoreHandle score, int32_t measure) {
  if (!score || FindJumpTarget(score, measure)) return;
  if (!(*score)->JumpTargetCache) return;
  const int32_t words = EntryWords(score);
  const int32_t count = (*score)->jumpTargetCount;
  // The count is a 16-bit field. Measures past the limit are left out and cost a search when a
  // jump lands on them.
  if (count >= INT16_MAX) return;
  Handle cache = (*score)->JumpTargetCache;
  SetHandleSize(cache, (count + 1) * words * static_cast<int32_t>(sizeof(int32_t)));
  // When the block cannot grow, the count is unchanged and the earlier entries stay usable. A
  // third entry for three staves needs 3 * 7 * 4 = 84 bytes.
  if (MemError() != noErr) return;
  int32_t* entry = reinterpret_cast<int32_t*>(*cache) + count * words;
  entry[0] = measure;
  const int32_t start = GetMeasureStartTime(score, measure);
  // The entry becomes visible to FindJumpTarget when the count is raised below, after its words
  // are filled.
  for (int32_t i = 0; i < (*score)->jumpTargetStaffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    entry[1 + 2 * i] = FindSymbolIndexAtTime(staff, start);
    entry[2 + 2 * i] = GetLastFoundSymbolTime();
  }
  (*score)->jumpTargetCount = static_cast<int16_t>(count + 1);
}

void BuildJumpTargetCache(ScoreHandle score) {
  // Needs the final staff list, because entries are laid out by staff index. The block starts
  // empty and AddJumpTarget grows it; if it cannot be made, AddJumpTarget does nothing and seeks
  // search the staves.
  if (!score) return;
  DisposeJumpTargetCache(score);
  (*score)->jumpTargetStaffCount = (*score)->staffCount;
  (*score)->JumpTargetCache = NewHandleTagged(0, kJumpTargetTag);
  if (!(*score)->JumpTargetCache) return;
  ForEachJumpTargetMeasure(score, [](ScoreHandle s, int32_t measure) { AddJumpTarget(s, measure); });
}

void CloseStaffDevices(ScoreHandle score) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) ReleaseStaffDevice(score, GetScoreStaff(score, i));
  // The base's sample files reopen when a program next needs them.
  CloseBaseSampleFiles();
}
