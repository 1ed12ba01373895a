#include "player/view/view_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engraving/drawing/styled_text_rect.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/host/file_panels.h"
#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/print_context.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "platform/platform_surface.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "player/capped_text.h"
#include "player/instance/document_loading.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/album_file.h"
#include "player/playlist/jukebox_list.h"
#include "player/view/about_box.h"
#include "player/view/control_bar.h"
#include "player/view/page_pictures.h"
#include "player/view/popup_slider.h"
#include "player/view/print_session.h"
#include "player/view/scrolling_view.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "score/time/tempo_mark_scaling.h"
#include "synth/effects/master_effects.h"
#include "synth/render/output_config.h"
#include "synth/sounds/sound_base.h"
#include "ui/layer_startup.h"
#include "ui/printing/print_record.h"

bool viewHasPlayed = false;
PlayerInstance* PreviouslyPlayingInstance = nullptr;

namespace {

// Slots by number.
enum Slot : int16_t {
  kInfo = 0, kPlay, kRewind, kForward, kPause, kStop, kVolume, kMixer, kTwoPages, kMeasureNumbers, kScrollView,
  kTempo, kMetronome, kPageSetup, kPrint, kPreviousPage, kNextPage, kZoom, kTransposeDown, kTransposeUp,
  kPartTranspose, kSaveCopy, kAbout, kSinging, kKaraoke, kMail, kSlot26, kPreviousDocument, kStavesChoice,
  kNextDocument, kRotate, kKeyboard
};

// A held slot counts as held after half a second.
constexpr uint32_t kHoldTicks = 30;
// A resumed tune starts this many ticks before where it paused.
constexpr int32_t kResumeLead = 35000;

// The seek in progress.
int16_t gSeekDirection = 1;
int32_t gSeekStep = 2048;
uint8_t gSeekSavedKeep = 0;
// The zoom slider's starting state.
float gZoomSaved = 1.0f;
int32_t gZoomScrollH = 0, gZoomScrollV = 0;
int32_t gZoomSupersampling = 1;
// The tempo slider was opened while this instance played.
bool gTempoWasPlaying = false;
uint32_t gMetronomePress = 0;
// The pending play range that a start takes over as the score's selection.
struct PlayRange {
  bool active = false;
  int16_t firstStaff = 0, lastStaff = 0;
  int32_t start = 0, end = 0;
};
PlayRange gRange;

ScoreHandle Score(const PlayerInstance* instance) {
  return instance->document ? instance->document->currentScore : nullptr;
}

bool Karaoke(const PlayerInstance& in) { return in.karaokeAvailable && in.karaokePaneShown; }

// This instance's document score is the one playing.
bool ScorePlays(const PlayerInstance* instance) {
  ScoreHandle score = Score(instance);
  return score && IsDocumentPlaying(score);
}

// Draws now when there is a port to draw into; the next draw otherwise.
void Redraw(PlayerInstance* instance) {
  if (GetQDThePort() && instance->document) PlugInDoDraw(instance, false);
  else RequestInstanceRedraw(instance);
}

void RedrawControlBar(PlayerInstance* instance) {
  if (GetQDThePort()) DrawControlBar(instance);
  else UpdateControlBar(instance);
  RequestInstanceRedraw(instance);
}

void RedrawPageArea(PlayerInstance* instance) {
  if (GetQDThePort()) DrawPageArea(instance);
  RequestInstanceRedraw(instance);
}

bool HasMetronomeStaves(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && (*staff)->generatedTag == kMetronomeStaffTag) return true;
  }
  return false;
}

// Up to 127 the clicks' volume, above it a velocity boost.
void SetScoreMetronomeVolume(ScoreHandle score, int16_t volume) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || (*staff)->generatedTag != kMetronomeStaffTag) continue;
    InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!instrument) continue;
    instrument->volumeEnabled = 1;
    instrument->volume = std::min<int16_t>(volume, 127);
    instrument->velocityOffset = static_cast<int16_t>(std::max(volume - 127, 0));
  }
}

// The play position into the document, then the playback stopped.
void StorePositionAndStop(PlayerInstance* instance) {
  instance->document->savedPlayPosition = std::max(0, GetPlayPosition());
  StopPlayback(1);
}

void RefreshTiming(PlayerInstance* instance) {
  ScoreHandle score = Score(instance);
  instance->playedLength = GetPlayedLength(score);
  instance->totalTime = PositionToTime(score, instance->playedLength, true);
}

}  // namespace

void GetInstanceMouse(PlayerInstance* instance, Point* point) {
  (void)instance;
  GetMouse(point);
}

void WaitButtonUp(PlayerInstance* instance) {
  while (Button() > 0) {
    InstanceIdle(instance);
    SleepMilliseconds(5);
  }
}

void SetInstanceAudioSettings() {
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  c.VoiceCount = 2048;
  c.Quality = 2;
  ApplyLatencyPreset(&c, 1);
}

// ---- Playback ----

int16_t StartInstancePlayback(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  // FIXME: the keyboard panel's marks are cleared here once the keyboard panel exists (its own Part, 12.115).
  if (!in.playSlotsShown) return 0;
  SetCurrentPlayerInstance(instance);
  if (PlayingInstance && PlayingInstance != instance) {
    PreviouslyPlayingInstance = PlayingInstance;
    PlayingInstance->cursorRect = Rect{0, 0, 0, 0};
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
    if (!instrument || instrument->deviceKind == MakeTag("vtls")) continue;
    instrument->deviceKind = MakeTag("obsn");
    instrument->devicePort = 0;
  }
  SetInstanceAudioSettings();
  ApplyMetronomeSettings(instance);
  SetInstanceVolume(instance, PlayerVolume);
  (*score)->loopPlayback = in.loopPlayback;
  (*score)->playVisibleStavesOnly = in.viewStavesOnly;
  if (in.loopEndMeasure >= 0 && in.loopEndMeasure >= in.loopStartMeasure)
    SetLoopRangeByBars(instance, 0, 9999, in.loopStartMeasure, in.loopEndMeasure);
  else if (in.rangeEndTick > in.rangeStartTick)
    SetLoopRange(instance, 0, 9999, in.rangeStartTick, in.rangeEndTick);
  bool result;
  if (in.pausedPosition != 0) {
    document->savedPlayPosition = std::max(0, in.pausedPosition - kResumeLead);
    (*score)->orderMode = 0;
    ResumeInstanceAfterChange(instance);
    in.pausedPosition = 0;
    result = true;
  } else {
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
    SetScoreMetronomeVolume(score, MetronomeVolume);
  }
  // FIXME: the mixer strips are applied to the staves here once the mixer panel exists (12.220).
  // A tune that did not start leaves nothing playing.
  if (!IsDocumentPlaying(score)) {
    if (PlayingInstance == instance) PlayingInstance = nullptr;
    return 0;
  }
  return result ? 1 : 0;
}

bool StopInstancePlayback(PlayerInstance* instance, bool clearPause) {
  bool stopped = false;
  if (ScorePlays(instance)) {
    StopPlayback(1);
    instance->cursorRect = Rect{0, 0, 0, 0};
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
    if (ScorePlays(instance)) {
      // Position 0 still counts as paused.
      instance->pausedPosition = std::max(1, GetPlayPosition());
      StopPlayback(1);
      if (PlayingInstance == instance) PlayingInstance = nullptr;
    }
    ReleaseInstanceDocument(instance);
  } else {
    StartInstancePlayback(instance);
  }
}

bool ResumeInstanceAfterChange(PlayerInstance* instance) {
  ScoreHandle score = Score(instance);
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
  instance->document->savedPlayPosition = std::max(1, GetPlayPosition());
  StopPlayback(1);
  gSeekSavedKeep = instance->keepDocument;
  instance->keepDocument = 1;
  gSeekDirection = direction < 0 ? -1 : 1;
  gSeekStep = 2048;
  instance->dragCallback = SeekStep;
}

void SeekStep(PlayerInstance* instance, bool stillDown) {
  DocumentRecord* document = instance->document;
  if (!document) return;
  if (stillDown) {
    int64_t position = int64_t{document->savedPlayPosition} + int64_t{gSeekDirection} * gSeekStep;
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
    const int32_t output = std::clamp<int32_t>(int32_t{instance->baseVolume} * volume / 100, 0, 127);
    MasterEffectSettings settings;
    if (const MasterEffectSettings* current = GetMasterEffectSettings()) settings = *current;
    settings.masterVolume = static_cast<int16_t>(output);
    SetMasterEffectSettings(&settings);
  }
  PlayerVolume = volume;
}

void SetLoopRange(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int32_t start, int32_t end) {
  (void)instance;
  gRange.active = end > start;
  gRange.firstStaff = std::max<int16_t>(firstStaff, 0);
  gRange.lastStaff = lastStaff;
  gRange.start = std::max(start, 0);
  gRange.end = end;
}

void SetLoopRangeByBars(PlayerInstance* instance, int16_t firstStaff, int16_t lastStaff, int16_t firstBar,
                        int16_t lastBar) {
  ScoreHandle score = Score(instance);
  if (!score || (*score)->measureCount < 1) return;
  const int32_t last = (*score)->measureCount - 1;
  const int32_t first = std::clamp<int32_t>(firstBar, 0, last);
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
  return ScorePlays(instance);
}

// ---- Metronome ----

void ApplyMetronomeSettings(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  ScoreHandle score = Score(instance);
  if (!score) return;
  const bool playing = ScorePlays(instance);
  const bool countIn =
      in.metronomeOn && in.countInBars != 0 && (!playing || GetAudibleScorePosition() <= 0) && in.pausedPosition == 0;
  SetCountInActive(countIn ? in.countInBars : 0);
  (*score)->metronomeOn = in.metronomeOn;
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
  if (instance->metronomeOn == (on ? 1 : 0)) return;
  instance->metronomeOn = on ? 1 : 0;
  ApplyMetronomeSettings(instance);
}

void ToggleMetronome(PlayerInstance* instance) {
  instance->metronomeOn = !instance->metronomeOn;
  ApplyMetronomeSettings(instance);
}

void PressMetronome(PlayerInstance* instance) {
  gMetronomePress = TickCount();
  instance->dragCallback = MetronomeHold;
}

void SetMetronomePressTickForTesting(uint32_t tick) { gMetronomePress = tick; }

void MetronomeHold(PlayerInstance* instance, bool stillDown) {
  const uint32_t held = TickCount() - gMetronomePress;
  if (!stillDown) {
    if (held < kHoldTicks) ToggleMetronome(instance);
    RedrawControlBar(instance);
    return;
  }
  if (held <= kHoldTicks) return;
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
  RedrawControlBar(instance);
}

}  // namespace

void MetronomeVolumeSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) return MetronomeSliderReleased(instance);
  MetronomeVolume = TrackPopupSlider(instance);
  if (ScoreHandle score = Score(instance)) SetScoreMetronomeVolume(score, MetronomeVolume);
}

void CountInSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) return MetronomeSliderReleased(instance);
  instance->countInBars = TrackPopupSlider(instance);
}

// ---- Transposition ----

void PlugInTranspose(PlayerInstance* instance, int16_t delta) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInTranspose");
  DisposePagePictures(instance);
  in.transposeRequested = static_cast<int16_t>(std::clamp(in.transposeRequested + delta, -127, 127));
  if (ScorePlays(instance)) {
    StorePositionAndStop(instance);
    ApplyTransposition(instance);
    ResumeInstanceAfterChange(instance);
  } else if (in.keepDocument && in.document) {
    ApplyTransposition(instance);
  }
  Redraw(instance);
}

void SetPartTransposition(PlayerInstance* instance, int16_t value) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInTranspose");
  DisposePagePictures(instance);
  in.partTransposeRequested = value;
  if (ScorePlays(instance)) {
    StorePositionAndStop(instance);
    ApplyPartTransposition(instance);
    ResumeInstanceAfterChange(instance);
  } else if (in.keepDocument && in.document) {
    ApplyPartTransposition(instance);
  }
}

namespace {

void PartTransposeSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    RequestInstanceRedraw(instance);
    RedrawControlBar(instance);
    return;
  }
  const int16_t value = TrackPopupSlider(instance);
  if (value != instance->partTransposeRequested) SetPartTransposition(instance, value);
}

}  // namespace

void StartPartTransposeSlider(PlayerInstance* instance) {
  StartPopupSlider(instance, PartTransposeSlider, instance->partTransposeRequested, -12, 12, "Transpose");
}

// ---- Tempo, volume and zoom ----

namespace {

// The score's tempo as a percentage of its own; 100 without a score.
int16_t ScoreTempoPercent(const PlayerInstance& in) {
  ScoreHandle score = Score(&in);
  if (!score || in.ownBaseTempo <= 0) return 100;
  return static_cast<int16_t>(std::lround(GetScoreBaseTempo(score) * 100.0 / in.ownBaseTempo));
}

}  // namespace

void StartTempoSlider(PlayerInstance* instance) {
  gTempoWasPlaying = PlayingInstance == instance;
  if (!EnsureInstanceDocument(instance) || !instance->document) return;
  // FIXME: the karaoke text is disposed here once the karaoke pane exists (12.219).
  // The keys change the tempo by steps of the score's base: start from where it is.
  instance->tempoPercent = std::clamp<int16_t>(ScoreTempoPercent(*instance), kMinimumTempo, kMaximumTempo);
  StartPopupSlider(instance, TempoSlider, instance->tempoPercent, kMinimumTempo, kMaximumTempo, "Tempo");
}

void TempoSlider(PlayerInstance* instance, bool stillDown) {
  PlayerInstance& in = *instance;
  if (stillDown) {
    in.tempoPercent = TrackPopupSlider(instance);
    return;
  }
  ScoreHandle score = Score(instance);
  if (score && ScoreTempoPercent(in) != in.tempoPercent && in.ownBaseTempo > 0) {
    const float old = GetScoreBaseTempo(score);
    const int32_t wanted = std::max<int32_t>(1, std::lround(in.ownBaseTempo * in.tempoPercent / 100.0));
    const bool playing = gTempoWasPlaying && ScorePlays(instance);
    if (playing) PausePlaybackAudio();
    (*score)->tempo = static_cast<uint16_t>(std::min<int32_t>(wanted, 65535));
    (*score)->tempoFraction = 0;
    ScaleTempoMarks(score, old);
    DisposeTimeMaps(score);
    BuildTempoList(score);
    MarkScoreDirty(score, kDirtyContent | kDirtyTiming);
    RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
    // A later load of the same entry keeps the new tempo.
    in.tempo = static_cast<int16_t>(std::min<int32_t>(wanted, 32767));
    CopyInstanceTimeMaps(instance);
    if (playing && in.pausedPosition == 0) {
      // FIXME: the sung voices are computed again here once the singing voice follows tempo changes (14.107).
      NotifyTempoChanged(score);
      SeekPlayPosition(GetPlayPosition());
      ResumePlaybackAudio();
    } else if (playing) {
      ResumePlaybackAudio();
    }
    RefreshTiming(instance);
  }
  DisposePagePictures(instance);
  RedrawPageArea(instance);
  ReleaseInstanceDocument(instance);
  RedrawControlBar(instance);
}

namespace {

void VolumeSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    RequestInstanceRedraw(instance);
    RedrawControlBar(instance);
    return;
  }
  SetInstanceVolume(instance, TrackPopupSlider(instance));
}

}  // namespace

void StartVolumeSlider(PlayerInstance* instance) {
  StartPopupSlider(instance, VolumeSlider, PlayerVolume, 0, 200, "Volume");
}

void StepZoom(PlayerInstance* instance, bool up) {
  float& zoom = Karaoke(*instance) ? instance->karaokeTextScale : instance->zoom;
  zoom = std::clamp(zoom + (up ? 0.02f : -0.02f), kMinimumZoom, kMaximumZoom);
  Redraw(instance);
}

void StartZoomSlider(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  in.cursorRect = Rect{0, 0, 0, 0};
  gZoomScrollV = in.scrollPosV;
  gZoomScrollH = in.scrollPosH;
  gZoomSaved = Karaoke(in) ? in.karaokeTextScale : in.zoom;
  // While the slider moves, the pages are placed without the offscreen.
  gZoomSupersampling = in.supersampling;
  if (in.supersampling >= 2) in.supersampling = 1;
  StartPopupSlider(instance, ZoomSlider, static_cast<int16_t>(gZoomSaved * 100), 50, 400, "Zoom");
}

void ZoomSlider(PlayerInstance* instance, bool stillDown) {
  PlayerInstance& in = *instance;
  if (stillDown) {
    const float zoom = TrackPopupSlider(instance) / 100.0f;
    if (Karaoke(in)) {
      in.karaokeTextScale = zoom;
      // FIXME: the karaoke text is laid out again here once the karaoke pane exists (12.219).
    } else {
      in.zoom = zoom;
    }
    // The same point of the page stays in view.
    auto rescale = [&](int32_t saved, int32_t limit) {
      int32_t value = static_cast<int32_t>(saved * gZoomSaved / zoom);
      if (limit > 0 && value >= limit) value = limit - 1;
      return std::max(value, 0);
    };
    in.scrollPosV = rescale(gZoomScrollV, in.scrollLimitV);
    in.scrollPosH = rescale(gZoomScrollH, in.scrollLimitH);
  } else {
    in.supersampling = gZoomSupersampling;
    RedrawControlBar(instance);
  }
  // FIXME: the view's scroll bars are recomputed and drawn here once they exist (12.116).
  RedrawPageArea(instance);
}

// ---- Pages and views ----

bool StepPage(PlayerInstance* instance, int16_t delta) {
  return GoToPage(instance, static_cast<int16_t>(std::clamp(
                                (Karaoke(*instance) ? instance->karaokeStaffIndex : instance->currentPage) + delta,
                                -32768, 32767)));
}

bool GoToPage(PlayerInstance* instance, int16_t page) {
  PlayerInstance& in = *instance;
  if (Karaoke(in)) {
    if (page < 0 || page >= std::max<int16_t>(in.karaokeStaffCount, 1)) return false;
    in.karaokeStaffIndex = page;
    // FIXME: the karaoke text is built again for the new staff once the karaoke pane exists (12.219).
  } else {
    if (page < 1 || page > in.pageCount) return false;
    in.currentPage = page;
    DisposePagePictures(instance);
  }
  Redraw(instance);
  return true;
}

void FollowPlayback(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.document || Karaoke(in)) return;
  const int32_t position = in.document->savedPlayPosition > 0 ? in.document->savedPlayPosition : GetPlayPosition();
  if (position < 0) return;
  ScoreHandle score = Score(instance);
  const int16_t page = FindPageAtPlayTime(in.document, static_cast<int32_t>(PositionToTime(score, position, true)));
  if (page >= 1 && page != in.currentPage) {
    in.currentPage = page;
    DisposePagePictures(instance);
  }
}

void SwitchScoreView(PlayerInstance* instance, int16_t delta) {
  PlayerInstance& in = *instance;
  int32_t view = int32_t{in.currentView} + delta;
  if (view < -1) view = in.viewCount - 1;
  if (view >= in.viewCount) view = -1;
  in.currentView = static_cast<int16_t>(view);
  in.currentPage = 1;
  if (in.document) {
    const int32_t position = ScorePlays(instance) ? GetPlayPosition() : -1;
    if (position < 0) {
      PlugInDisposeDoc(instance);
      EnsureInstanceDocument(instance);
    } else {
      StopPlayback(1);
      PlugInDisposeDoc(instance);
      EnsureInstanceDocument(instance);
      if (in.document) {
        // The tune plays on where it was; it is not paused, so the paused
        // position stays clear.
        in.document->savedPlayPosition = position;
        FollowPlayback(instance);
        ResumeInstanceAfterChange(instance);
      } else if (PlayingInstance == instance) {
        PlayingInstance = nullptr;
      }
    }
  }
  // FIXME: the mixer strips' visibility is refreshed here once the mixer panel exists (12.220).
  DisposePagePictures(instance);
  Redraw(instance);
}

void ToggleViewStavesOnly(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  in.viewStavesOnly = !in.viewStavesOnly;
  if (in.document) {
    const int32_t position = ScorePlays(instance) ? GetPlayPosition() : -1;
    StopPlayback(1);
    if (PlayingInstance == instance) PlayingInstance = nullptr;
    PlugInDisposeDoc(instance);
    EnsureInstanceDocument(instance);
    if (in.document) {
      in.document->savedPlayPosition = std::max(position, 0);
      if (position >= 0) ResumeInstanceAfterChange(instance);
    }
  }
  // FIXME: the mixer strips' visibility is refreshed here once the mixer panel exists (12.220).
  Redraw(instance);
}

void ToggleSinging(PlayerInstance* instance) { instance->singingOff = !instance->singingOff; }

// ---- Other ----

void PlugInMiseEnPage(PlayerInstance* instance) {
  (void)instance;
  PlayerDebugLog("PlugInMiseEnPage");
  if (RunPageSetup()) DiscardSavedPrintCopies();
}

namespace {

// The page picture played into an offscreen at the record's resolution,
// drawn as an image into the open print page at dest (dots).
void DrawPrintedPage(PictureHandle picture, const Rect& dest, int16_t dpi) {
  PlatformSurface* target = CurrentPrintPageTarget();
  const int32_t w = dest.right - dest.left, h = dest.bottom - dest.top;
  if (!target || w <= 0 || h <= 0 || dpi <= 0) return;
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GWorldPtr port = NewGWorld(static_cast<int16_t>(w), static_cast<int16_t>(h), 32);
  if (!port) return;
  SetGWorld(port);
  ForeColorRGB(0, 0, 0);
  BackColorRGB(0xFFFF, 0xFFFF, 0xFFFF);
  const Rect local{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  EraseRect(&local);
  DrawPictureWithTextComments(picture, &local);
  SetGWorld(saved);
  // The port's pixels keep no alpha of their own; the print image is opaque.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes;
    for (int32_t x = 0; x < w; ++x) row[4 * x + kPixelByteA] = 0xFF;
  }
  auto points = [dpi](int32_t dots) { return static_cast<int16_t>(dots * 72 / dpi); };
  BeginPrintDrawing(target, static_cast<int16_t>(PlatformSurfaceWidth(target)),
                    static_cast<int16_t>(PlatformSurfaceHeight(target)));
  const Rect onPaper{points(dest.top), points(dest.left), points(dest.bottom), points(dest.right)};
  DrawGWorldInPrint(port, &onPaper);
  DisposeGWorld(port);
}

}  // namespace

void PlugInPrint(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInPrint");
  if (!EnsureInstanceDocument(instance)) return;
  Handle record = PrepareToPrint(true, true);
  auto* r = record ? reinterpret_cast<PrintRecord*>(*record) : nullptr;
  if (r) {
    GraphicsPort* savedPort = nullptr;
    GetPort(&savedPort);
    const uint16_t savedFirst = r->firstPage, savedLast = r->lastPage;
    r->firstPage = 1;
    r->lastPage = 9999;
    in.printing = 1;
    const bool scrolling = in.scrollViewMode != 0;
    in.scrollViewMode = 0;
    bool printed = false;
    const int32_t first = r->firstPage, last = r->lastPage;
    for (int32_t page = first; page <= last && page <= in.pageCount; ++page) {
      Rect frame{};
      PictureHandle picture = PlugInCreatePictPage(instance, in.document, static_cast<int16_t>(page), &frame);
      if (!picture) break;
      bool failed = false;
      // The record lives in a handle the drawing may move: read it again.
      r = reinterpret_cast<PrintRecord*>(*record);
      const int32_t copies = std::max<int32_t>(r->copies, 1);
      for (int32_t copy = 0; copy < copies && !failed; ++copy) {
        if (!OpenPrintPage(record, 0)) continue;
        r = reinterpret_cast<PrintRecord*>(*record);
        Rect dest = r->pageRect;
        if (in.document->printOption == 1 && frame.right > 0 && frame.bottom > 0) {
          const double s = std::min(static_cast<double>(dest.right) / frame.right,
                                    static_cast<double>(dest.bottom) / frame.bottom);
          dest.right = static_cast<int16_t>(std::clamp(frame.right * s, -32767.0, 32767.0));
          dest.bottom = static_cast<int16_t>(std::clamp(frame.bottom * s, -32767.0, 32767.0));
        }
        DrawPrintedPage(picture, dest, r->horizontalResolution);
        printed = true;
        failed = ImprimePageImprimante() != 0;
      }
      KillPicture(picture);
      if (failed) break;
    }
    if (printed) ClosePrintDocument();
    in.printing = 0;
    r = reinterpret_cast<PrintRecord*>(*record);
    r->firstPage = savedFirst;
    r->lastPage = savedLast;
    SetGWorld(savedPort);
    in.scrollViewMode = scrolling ? 1 : 0;
    if (scrolling) DisposePagePictures(instance);
  }
  ReleaseInstanceDocument(instance);
}

std::string CopySourceFile(const char* source, const char* destination) {
  // The same file under another name would be emptied before it is read.
  if (IsSameFile(source, destination)) return {};
  switch (CopyFileAtomically(source, destination)) {
    case 0: return {};
    case 1: return "Can't open source file for reading";
    default: return "Can't open destination file for writing";
  }
}

namespace {

// The characters that keep their meaning in HTML text and attributes.
std::string HtmlEscape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The plug-in page the embedded copy points its readers to.
constexpr const char* kPlugInPageAddress = "https://cavelo.invalid/player/";

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

std::string ViewerPageText(const char* copyName) {
  const char* lines[] = {"<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">",
                         "<html>",
                         "<head>",
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
                         "<meta name=\"GENERATOR\" content=\"Mozilla/4.5 [fr] (Macintosh; U; PPC) [Netscape]\">",
                         "</head>",
                         "<body>"};
  std::string page;
  for (const char* line : lines) page += std::string(line) + "\r";
  page += "<embed src=\"" + HtmlEscape(copyName) +
          "\" width=670 height=628 type=\"application/x-vantrel-music\" pluginspage=\"" + kPlugInPageAddress +
          "\">\r";
  page += "</body>\r</html>\r";
  return page;
}

namespace {

// The stored name of the instance's album entry; empty when it cannot be read.
std::string AlbumEntryName(const PlayerInstance& in) {
  if (!OpenFileStream(in.sourcePath, "rb")) return {};
  PlayListEntry entry{};
  FreeAlbumIndex();
  const bool read = ReadAlbumEntryInfo(in.albumEntry > 0 ? in.albumEntry - 1 : 0, &entry) != 0;
  CloseStream();
  return read ? std::string(entry.alternativeTitle) : std::string();
}

// The instance's album entry copied to a new file; a failed copy leaves no
// file behind.
bool ExtractInstanceAlbumEntry(const PlayerInstance& in, const char* name) {
  // The panel's name is in the panel's folder.
  const std::string path = name[0] == '/' ? std::string(name) : CurrentFolderPath() + name;
  const char* destination = path.c_str();
  if (IsSameFile(in.sourcePath, destination)) return false;
  if (!OpenFileStream(in.sourcePath, "rb")) return false;
  FILE* file = std::fopen(destination, "wb");
  if (!file) {
    CloseStream();
    return false;
  }
  FreeAlbumIndex();
  bool ok = ExtractAlbumEntry(in.albumEntry > 0 ? in.albumEntry - 1 : 0, file) != 0;
  ok = std::fclose(file) == 0 && ok;
  CloseStream();
  if (!ok) std::remove(destination);
  return ok;
}

}  // namespace

void PlugInSave(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInSave");
  std::string name = "File name";
  const bool album = ClassifyPlayerFile(in.sourceName) == PlayerFileKind::kAlbum;
  if (!album && in.sourceName[0]) name = BaseName(in.sourceName);
  if (album) {
    const std::string entryName = AlbumEntryName(in);
    if (!entryName.empty()) name = BaseName(entryName.c_str());
  }
  PanelReply reply{};
  if (!RunSavePanelForFolder(nullptr, "Save a copy as:", name.c_str(), nullptr, &reply) || !reply.good) return;
  std::string destination = reply.name;
  if (in.viewerInstance) {
    const size_t dot = destination.find_last_of('.');
    const size_t slash = destination.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) destination.resize(dot);
    destination += ".vtq";
  }
  if (album) {
    if (!ExtractInstanceAlbumEntry(in, destination.c_str())) Collapse("Can't open source file for reading");
    return;
  }
  const std::string error = CopySourceFile(in.sourcePath, destination.c_str());
  if (!error.empty()) {
    Collapse("%s", error.c_str());
    return;
  }
  if (in.viewerInstance) {
    std::string page = destination;
    page.resize(page.size() - 3);
    page += "htm";
    const std::string text = ViewerPageText(BaseName(destination.c_str()).c_str());
    if (FILE* file = std::fopen(page.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
}

void ShowAboutBox(PlayerInstance* instance) {
  // A window too small for the box shows it cut at the view's edges.
  instance->aboutShown = 1;
  instance->aboutIsDialog = 0;
  if (GetQDThePort()) DrawAboutBox(instance);
  else RequestInstanceRedraw(instance);
}

void PlugInInfo(PlayerInstance* instance) {
  PlayerDebugLog("PlugInInfo");
  // Without a host there is nothing to ask.
  (void)instance;
}

std::string AuthorMailUrl(const PlayerInstance* instance) {
  if (!instance->authorMail[0]) return {};
  auto encode = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  // The address keeps its "@"; everything else a document gave is data.
  std::string address = instance->authorMail;
  const size_t at = address.find('@');
  std::string encoded = at == std::string::npos
                            ? encode(address)
                            : encode(address.substr(0, at)) + "@" + encode(address.substr(at + 1));
  return "mailto:" + encoded + "?Subject=" + encode(std::string("About your tune '") + instance->sourceName + "'");
}

void MailToAuthor(PlayerInstance* instance) {
  const std::string url = AuthorMailUrl(instance);
  if (!url.empty()) OpenURL(url.c_str());
}

// ---- The control bar's clicks and the idle step ----

int16_t FindControlBarButton(PlayerInstance* instance, Point point, bool anyState, uint8_t* state) {
  if (state) *state = 0;
  if (!instance->controlBarShown) {
    if (PlayingInstance == instance) return kStop;
    return instance->clickPlays ? kPlay : -1;
  }
  UpdateControlBar(instance);
  int16_t index = 0;
  for (int16_t slot = 0; slot < kControlBarSlotCount; ++slot) {
    ControlBarSlot& s = instance->controlBar[slot];
    if (!s.shown) continue;
    s.displayIndex = static_cast<uint16_t>(index);
    Rect cell;
    ControlSlotRect(instance, index++, &cell);
    if (point.h < cell.left || point.h >= cell.right || point.v < cell.top || point.v >= cell.bottom) continue;
    if (!s.enabled && !anyState) return -1;
    if (state) *state = s.state;
    return slot;
  }
  return -1;
}

void PickRandomAlbumEntry(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  // A paused entry resumes where it was.
  if (!in.albumList || in.albumList->playMode != 4 || PlayingInstance == instance || in.pausedPosition) return;
  if (ClassifyPlayerFile(in.sourceName) != PlayerFileKind::kAlbum) return;
  const int16_t pick = PickShuffledEntry(in.albumList);
  if (pick < 0 || pick + 1 == in.albumEntry) return;
  // The entry's document replaces the one loaded on the next start.
  PlugInDisposeDoc(instance);
  in.albumEntry = static_cast<int16_t>(pick + 1);
}

void RunControlSlotCommand(PlayerInstance* instance, int16_t slot) {
  PlayerInstance& in = *instance;
  switch (slot) {
    case kInfo: PlugInInfo(instance); break;
    case kPlay:
      if (PlayingInstance == instance && in.pausedPosition == 0) {
        StopInstancePlayback(instance, true);
      } else {
        PickRandomAlbumEntry(instance);
        StartInstancePlayback(instance);
      }
      break;
    case kRewind: StartSeek(instance, -1); break;
    case kForward: StartSeek(instance, 1); break;
    case kPause: ToggleInstancePause(instance); break;
    case kStop: StopInstancePlayback(instance, true); break;
    case kVolume: StartVolumeSlider(instance); break;
    case kMixer:
      // FIXME: the mixer panel opens here (and its slot greys while it shows) once it exists (12.220).
      break;
    case kTwoPages:
      in.twoPages = !in.twoPages;
      if (in.twoPages) in.refreshLevel = 2;
      DisposePagePictures(instance);
      break;
    case kMeasureNumbers:
      in.measureNumbersShown = !in.measureNumbersShown;
      DisposePagePictures(instance);
      break;
    case kScrollView:
      ToggleScrollingPageView(instance);
      DisposePagePictures(instance);
      break;
    case kTempo: StartTempoSlider(instance); break;
    case kMetronome: PressMetronome(instance); break;
    case kPageSetup: PlugInMiseEnPage(instance); break;
    case kPrint: PlugInPrint(instance); break;
    case kPreviousPage: StepPage(instance, -1); break;
    case kNextPage: StepPage(instance, 1); break;
    case kZoom: StartZoomSlider(instance); break;
    case kTransposeDown: PlugInTranspose(instance, -1); break;
    case kTransposeUp: PlugInTranspose(instance, 1); break;
    case kPartTranspose: StartPartTransposeSlider(instance); break;
    case kSaveCopy: PlugInSave(instance); break;
    case kAbout: ShowAboutBox(instance); break;
    case kSinging: ToggleSinging(instance); break;
    case kKaraoke:
      // FIXME: the karaoke text is laid out when shown once the karaoke pane exists (12.219).
      in.karaokePaneShown = !in.karaokePaneShown;
      break;
    case kMail: MailToAuthor(instance); break;
    case kSlot26: break;
    case kPreviousDocument: SwitchScoreView(instance, -1); break;
    case kStavesChoice: ToggleViewStavesOnly(instance); break;
    case kNextDocument: SwitchScoreView(instance, 1); break;
    case kRotate:
      in.rotation = static_cast<int16_t>((in.rotation + 1) & 3);
      if (in.twoPages) in.refreshLevel = 2;
      DisposePagePictures(instance);
      break;
    case kKeyboard:
      // FIXME: the keyboard panel's marks are reset here once it exists (12.115).
      in.keyboardShown = !in.keyboardShown;
      break;
    default: return;
  }
  RequestInstanceRedraw(instance);
}

bool ClickControlBar(PlayerInstance* instance, Point point) {
  // FIXME: the rest of a click in the view (position bar, page drag, the
  // karaoke menu, the logo and the panes) comes with the instance's clicks (12.104).
  if (instance->skipNextClick) {
    instance->skipNextClick = 0;
    RequestInstanceRedraw(instance);
    return true;
  }
  // The about box goes at the next click, wherever it is.
  if (instance->aboutShown && !instance->aboutIsDialog) {
    instance->aboutShown = 0;
    if (GetQDThePort() && instance->document) PlugInDoDraw(instance, true);
    else RequestInstanceRedraw(instance);
    return true;
  }
  uint8_t state = 0;
  const int16_t slot = FindControlBarButton(instance, point, false, &state);
  if (slot < 0) return false;
  const uint32_t pressed = TickCount();
  ControlBarSlot& s = instance->controlBar[slot];
  s.state = 1;
  if (GetQDThePort()) DrawControlSlot(instance, static_cast<int16_t>(s.displayIndex), slot);
  RunControlSlotCommand(instance, slot);
  // The press shows for half a second; the command's drag runs meanwhile.
  while (TickCount() - pressed < kHoldTicks) {
    InstanceIdle(instance);
    SleepMilliseconds(5);
  }
  RedrawControlBar(instance);
  return true;
}

bool PlugInClick(PlayerInstance* instance, Point where) {
  PlayerDebugLog("PlugInClick %d %d", where.h, where.v);
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  if (instance->hostView && instance->hostView->port) SetPort(instance->hostView->port);
  GlobalToLocal(&where);
  const bool taken = ClickControlBar(instance, where);
  SetPort(saved);
  return taken;
}

void InstanceIdle(PlayerInstance* instance) {
  if (PreviouslyPlayingInstance) {
    RequestInstanceRedraw(PreviouslyPlayingInstance);
    PreviouslyPlayingInstance = nullptr;
  }
  // A tune that ended leaves its view on page 1, ready to play again.
  if (PlayingInstance == instance && instance->document && IsPlaybackTailOver()) {
    StopInstancePlayback(instance, true);
    instance->currentPage = 1;
    DisposePagePictures(instance);
    RequestInstanceRedraw(instance);
  }
  // FIXME: the singing voice's steps, chained instances, the follow display,
  // the meters, the tips and the keyboard's fading come with the instance's
  // idle step (12.104).
  if (instance->dragCallback && instance->document) {
    InstanceContinuousHandler callback = instance->dragCallback;
    if (Button() <= 0) {
      instance->dragCallback = nullptr;
      callback(instance, false);
    } else {
      callback(instance, true);
    }
  }
}
