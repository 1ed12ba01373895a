/*
 * Starts, stops, pauses and seeks the tune of one player instance at a time, and keeps the
 * metronome and volume in step with it. PlayingInstance names the instance that owns playback: a
 * start takes it over, while a stop or pause clears it. A pause is simply a nonzero
 * pausedPosition, which the next start uses up. A play range waits in gRange until a start that is
 * not a resume copies it into the score's selection. Seeking and the metronome slot install a drag
 * callback that acts repeatedly while the button is down and finishes on release.
 */
#include "player/view/playback_commands.h"

#include <algorithm>

#include "foundation/time/time_services.h"
#include "playback/metronome.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/view/keyboard_panel.h"
#include "player/view/popups/popup_slider.h"
#include "player/view/following/follow_display.h"
#include "player/view/view_command_support.h"
#include "player/instance/mixer_strips.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "synth/effects/master_effects.h"
#include "synth/render/output_config.h"

bool viewHasPlayed = false;
PlayerInstance* PreviouslyPlayingInstance = nullptr;

namespace {

// A resumed tune starts this many ticks before where it paused.
constexpr int32_t kResumeLead = 35000;

// The seek in progress.
int16_t gSeekDirection = 1;
int32_t gSeekStep = 2048;
// The instance's keepDocument from before the seek, put back on release.
uint8_t gSeekSavedKeep = 0;

uint32_t gMetronomePress = 0;

// The pending play range that a start takes over as the score's selection.
struct PlayRange {
  // Set by a non-empty range and cleared by the start that uses it, so a range applies to one
  // start only.
  bool active = false;
  int16_t firstStaff = 0, lastStaff = 0;
  int32_t start = 0, end = 0;
};
PlayRange gRange;

// Tells ApplyMetronomeSettings whether click staves already exist and can be rearmed, or whether
// playback must be prepared again to create them.
bool HasMetronomeStaves(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && (*staff)->generatedTag == kMetronomeStaffTag) return true;
  }
  return false;
}

// Up to 127 the clicks' volume, above it a velocity boost. The render
// thread reads these fields under the synthesizer mutex while the tune plays.
void SetScoreMetronomeVolume(ScoreHandle score, int16_t volume) {
  LockSynthMutex();
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // Only staves carrying the metronome tag are changed, so the instruments of the music keep
    // their own levels.
    if (!staff || (*staff)->generatedTag != kMetronomeStaffTag) continue;
    InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!instrument) continue;
    instrument->volumeEnabled = 1;
    // The part above 127 goes into the velocity: 100 gives volume 100 and offset 0, while 200
    // gives volume 127 and offset 73.
    instrument->volume = std::min<int16_t>(volume, 127);
    instrument->velocityOffset = static_cast<int16_t>(std::max(volume - 127, 0));
  }
  UnlockSynthMutex();
}

}  // namespace

void SetInstanceAudioSettings() {
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  c.VoiceCount = 2048;
  c.Quality = 2;
  ApplyLatencyPreset(&c, 1);
}

// ---- Playback ----

int16_t StartInstancePlayback(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  ClearKeyboardMarks(instance);
  if (!in.playSlotsShown) return 0;
  SetCurrentPlayerInstance(instance);
  // The other instance's cursor is erased and forgotten before its playback stops. This happens
  // before the new document is loaded, so a failed load still leaves the other instance stopped.
  if (PlayingInstance && PlayingInstance != instance) {
    PreviouslyPlayingInstance = PlayingInstance;
    EraseCursor(PlayingInstance);
    ForgetCursor(PlayingInstance);
    StopPlayback(1);
    PlayingInstance = nullptr;
  }
  if (!EnsureInstanceDocument(instance) || !in.document || !in.document->currentScore) return 0;
  DocumentRecord* document = in.document;
  ScoreHandle score = document->currentScore;
  PlayingInstance = instance;
  viewHasPlayed = true;
  SingLyricsOption = !in.singingUnavailable && !in.singingOff;
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
    InstrumentRecord* instrument = GetScoreInstrument(score, i);
    // Instruments of kind vtls keep their device; the others are all sent to obsn, port 0.
    if (!instrument || instrument->deviceKind == MakeTag("vtls")) continue;
    instrument->deviceKind = MakeTag("obsn");
    instrument->devicePort = 0;
  }
  SetInstanceAudioSettings();
  ApplyMetronomeSettings(instance);
  // The output level depends on the instance's baseVolume, so the shared PlayerVolume has to be
  // applied again for the instance that is starting.
  SetInstanceVolume(instance, PlayerVolume);
  (*score)->loopPlayback = in.loopPlayback;
  (*score)->playVisibleStavesOnly = in.viewStavesOnly;
  // Loop bars take precedence over a tick range. Either way this only fills gRange; the score's
  // selection changes further down, and only when the start is not a resume.
  if (in.loopEndMeasure >= 0 && in.loopEndMeasure >= in.loopStartMeasure)
    SetLoopRangeByBars(instance, 0, 9999, in.loopStartMeasure, in.loopEndMeasure);
  else if (in.rangeEndTick > in.rangeStartTick)
    SetLoopRange(instance, 0, 9999, in.rangeStartTick, in.rangeEndTick);
  // The strips' mutes and levels sound from the first note on.
  ApplyMixerStrips(instance);
  bool result;
  if (in.pausedPosition != 0) {
    // Paused at 100000, the tune resumes at 65000; paused at 20000, it resumes at 0 since the lead
    // cannot go below the start. gRange is not consumed on this path.
    document->savedPlayPosition = std::max(0, in.pausedPosition - kResumeLead);
    (*score)->orderMode = 0;
    ResumeInstanceAfterChange(instance);
    in.pausedPosition = 0;
    result = true;
  } else {
    // The last staff may be given as 9999 for no limit, and is cut to the score here: with 12
    // staves it becomes 11.
    if (gRange.active) {
      (*score)->selFirstStaff = gRange.firstStaff;
      (*score)->selLastStaff = std::min<int32_t>(gRange.lastStaff, (*score)->staffCount - 1);
      (*score)->selStart = static_cast<uint32_t>(gRange.start);
      (*score)->selEnd = static_cast<uint32_t>(gRange.end);
      (*score)->hasSelection = 1;
      gRange.active = false;
      document->savedPlayPosition = 0;
      (*score)->orderMode = 1;
      (*score)->loopPlayback = 1;
    } else {
      (*score)->orderMode = 0;
      (*score)->loopPlayback = 0;
    }
    MarkScoreViewsUsed();
    result = PlayInstanceScore(instance);
    // The clicks' staves are made while playback is prepared, so their volume can only be set
    // after the start.
    SetScoreMetronomeVolume(score, MetronomeVolume);
  }
  // A tune that did not start leaves nothing playing.
  if (!IsDocumentPlaying(score)) {
    if (PlayingInstance == instance) PlayingInstance = nullptr;
    return 0;
  }
  return result ? 1 : 0;
}

// The document is released even when nothing was playing. With clearPause false, pausedPosition
// survives, and the next start resumes from it.
bool StopInstancePlayback(PlayerInstance* instance, bool clearPause) {
  bool stopped = false;
  if (InstanceScorePlays(instance)) {
    EraseCursor(instance);
    ForgetCursor(instance);
    StopPlayback(1);
    stopped = true;
  }
  if (instance->document) ReleaseInstanceDocument(instance);
  if (PlayingInstance == instance) PlayingInstance = nullptr;
  if (clearPause) instance->pausedPosition = 0;
  return stopped;
}

void ToggleInstancePause(PlayerInstance* instance) {
  if (instance->pausedPosition == 0) {
    if (!instance->document) return;
    if (InstanceScorePlays(instance)) {
      ProbeKeyboardPause(instance);
      // Position 0 still counts as paused.
      instance->pausedPosition = std::max(1, GetPlayPosition());
      // The position was read before this stop, and it is kept at 1 or more because 0 means not
      // paused.
      StopPlayback(1);
      if (PlayingInstance == instance) PlayingInstance = nullptr;
    }
    ReleaseInstanceDocument(instance);
  } else {
    StartInstancePlayback(instance);
  }
}

// Continues from document->savedPlayPosition, which the callers here set first. The result is true
// even without a score, so it does not show that playback began; PlayingInstance is updated only
// when it did.
bool ResumeInstanceAfterChange(PlayerInstance* instance) {
  ScoreHandle score = ViewScore(instance);
  if (!score) return true;
  // The staves' mutes follow the document's current score view when playback
  // is prepared; with this flag only the view's own staves play.
  MarkScoreViewsUsed();
  (*score)->playVisibleStavesOnly = instance->viewStavesOnly;
  (*score)->metronomeOn = instance->metronomeOn;
  ApplyMetronomeSettings(instance);
  ResumeInstancePlayback(instance->document);
  if (IsDocumentPlaying(score)) PlayingInstance = instance;
  return true;
}

void StartSeek(PlayerInstance* instance, int16_t direction) {
  if (!instance->document || GetPlayingContainer() != instance->document) return;
  // Kept at 1 or more because 0 in savedPlayPosition is read elsewhere as no saved position.
  instance->document->savedPlayPosition = std::max(1, GetPlayPosition());
  StopPlayback(1);
  gSeekSavedKeep = instance->keepDocument;
  instance->keepDocument = 1;
  gSeekDirection = direction < 0 ? -1 : 1;
  gSeekStep = 2048;
  instance->dragCallback = SeekStep;
}

// Nothing sounds during the drag: each call only moves savedPlayPosition, and playback resumes
// from there on release. Seeking back from 5000 gives 2952, then 894, then 1.
void SeekStep(PlayerInstance* instance, bool stillDown) {
  DocumentRecord* document = instance->document;
  if (!document) return;
  if (stillDown) {
    int64_t position = int64_t{document->savedPlayPosition} + int64_t{gSeekDirection} * gSeekStep;
    // The step starts at 2048 and grows by 10 a call until it reaches 8198 after 615 calls, so a
    // long hold moves faster.
    if (gSeekStep < 8192) gSeekStep += 10;
    // Never before the start, and never so far that the position wraps.
    position = std::clamp<int64_t>(position, 1, std::max<int32_t>(1, instance->playedLength));
    document->savedPlayPosition = static_cast<int32_t>(position);
    return;
  }
  instance->keepDocument = gSeekSavedKeep;
  ResumeInstanceAfterChange(instance);
}

void SetInstanceVolume(PlayerInstance* instance, int16_t volume) {
  volume = std::clamp<int16_t>(volume, 0, 200);
  if (instance->document) {
    // The volume is a percentage of baseVolume, limited to 127: base 100 at volume 50 gives 50, at
    // 150 gives 127.
    const int32_t output = std::clamp<int32_t>(int32_t{instance->baseVolume} * volume / 100, 0, 127);
    MasterEffectSettings settings;
    // The present settings are copied first so that only the master volume changes and the other
    // effects stay as they are.
    if (const MasterEffectSettings* current = GetMasterEffectSettings()) settings = *current;
    settings.masterVolume = static_cast<int16_t>(output);
    SetMasterEffectSettings(&settings);
  }
  // Stored even with no document loaded; the next start applies it.
  PlayerVolume = volume;
}

void SetLoopRange(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int32_t start, int32_t end) {
  (void)instance;
  // An empty or reversed range also withdraws one still pending. The test uses the start as given:
  // -10 to 5 is active and is stored as 0 to 5.
  gRange.active = end > start;
  gRange.firstStaff = std::max<int16_t>(firstStaff, 0);
  gRange.lastStaff = lastStaff;
  gRange.start = std::max(start, 0);
  gRange.end = end;
}

void SetLoopRangeByBars(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int16_t firstBar,
                        int16_t lastBar) {
  ScoreHandle score = ViewScore(instance);
  if (!score || (*score)->measureCount < 1) return;
  const int32_t last = (*score)->measureCount - 1;
  const int32_t first = std::clamp<int32_t>(firstBar, 0, last);
  // A last bar before the first is raised to it, giving one bar. In a score of 10 bars, 8 to 20
  // becomes 8 to 9, and the stop is bar 9's start plus its duration.
  const int32_t end = std::clamp<int32_t>(lastBar, first, last);
  const int32_t start = GetMeasureStartTime(score, first);
  // The bar after the last: the score's end past its last bar.
  const int32_t stop = end < last ? GetMeasureStartTime(score, end + 1)
                                  : GetMeasureStartTime(score, last) + GetMeasureDuration(score, last);
  SetLoopRange(instance, firstStaff, lastStaff, start, stop);
}

bool PlayInstanceScore(PlayerInstance* instance) {
  if (!instance->document) return false;
  PlayInstanceDocument(instance->document);
  return InstanceScorePlays(instance);
}

void PickRandomAlbumEntry(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  // A paused entry resumes where it was.
  if (!in.albumList || in.albumList->playMode != 4 || PlayingInstance == instance || in.pausedPosition) return;
  if (ClassifyPlayerFile(in.sourceName) != PlayerFileKind::kAlbum) return;
  const int16_t pick = PickShuffledEntry(in.albumList);
  // The pick counts from 0 and albumEntry from 1, so pick 3 is entry 4. A negative pick, or the
  // entry already chosen, leaves the loaded document in place.
  if (pick < 0 || pick + 1 == in.albumEntry) return;
  // The entry's document replaces the one loaded on the next start.
  PlugInDisposeDoc(instance);
  in.albumEntry = static_cast<int16_t>(pick + 1);
}

// ---- Metronome ----

void ApplyMetronomeSettings(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  ScoreHandle score = ViewScore(instance);
  if (!score) return;
  const bool playing = InstanceScorePlays(instance);
  // The count-in applies only at the beginning of the tune: not once the audible position is past
  // 0, and not when a pause is being resumed.
  const bool countIn =
      in.metronomeOn && in.countInBars != 0 && (!playing || GetAudibleScorePosition() <= 0) && in.pausedPosition == 0;
  SetCountInActive(countIn ? in.countInBars : 0);
  (*score)->metronomeOn = in.metronomeOn;
  // With no click staves and nothing playing, no more is done here, since the next preparation
  // makes them.
  if (HasMetronomeStaves(score)) {
    RearmMetronome(score);
  } else if (playing && in.metronomeOn) {
    // The clicks' staves are made when playback is prepared: prepare it
    // again where it is.
    RestartPlaybackForView(score);
    SetScoreMetronomeVolume(score, MetronomeVolume);
  }
}

void SetMetronome(PlayerInstance* instance, bool on) {
  // Applying the settings can restart playback, so a call that changes nothing stops here.
  if (instance->metronomeOn == (on ? 1 : 0)) return;
  instance->metronomeOn = on ? 1 : 0;
  ApplyMetronomeSettings(instance);
}

void ToggleMetronome(PlayerInstance* instance) {
  instance->metronomeOn = !instance->metronomeOn;
  ApplyMetronomeSettings(instance);
}

// Nothing toggles on the press itself: MetronomeHold decides between a short press and a hold by
// the time elapsed.
void PressMetronome(PlayerInstance* instance) {
  gMetronomePress = TickCount();
  instance->dragCallback = MetronomeHold;
}

void SetMetronomePressTickForTesting(uint32_t tick) { gMetronomePress = tick; }

void MetronomeHold(PlayerInstance* instance, bool stillDown) {
  // Unsigned subtraction stays right when the tick counter wraps: pressed at 0xFFFFFFF0 and read
  // at 0x10, it gives 32.
  const uint32_t held = TickCount() - gMetronomePress;
  if (!stillDown) {
    if (held < kSlotHoldTicks) ToggleMetronome(instance);
    RedrawInstanceControlBar(instance);
    return;
  }
  if (held <= kSlotHoldTicks) return;
  if (CheckUserBreak() & 2)
    StartPopupSlider(instance, MetronomeVolumeSlider, MetronomeVolume, 20, 255, "Volume");
  else
    StartPopupSlider(instance, CountInSlider, instance->countInBars, 0, 6, "Nb bars");
}

namespace {

// At release: the metronome switched on, since the user set it up to hear it.
void MetronomeSliderReleased(PlayerInstance* instance) {
  if (!instance->metronomeOn) {
    instance->metronomeOn = 1;
    ApplyMetronomeSettings(instance);
  }
  RequestInstanceRedraw(instance);
  RedrawInstanceControlBar(instance);
}

}  // namespace

void MetronomeVolumeSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) return MetronomeSliderReleased(instance);
  // MetronomeVolume is shared by all instances and reaches the click staves on each step of the
  // drag, so the change is heard at once.
  MetronomeVolume = TrackPopupSlider(instance);
  if (ScoreHandle score = ViewScore(instance)) SetScoreMetronomeVolume(score, MetronomeVolume);
}

void CountInSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) return MetronomeSliderReleased(instance);
  // Only stored during the drag; it takes effect the next time ApplyMetronomeSettings runs, on
  // release if the metronome was off.
  instance->countInBars = TrackPopupSlider(instance);
}
