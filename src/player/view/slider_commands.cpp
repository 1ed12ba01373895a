#include "player/view/slider_commands.h"

#include <algorithm>
#include <cmath>

#include "foundation/saturate.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/playback_commands.h"
#include "player/view/popups/popup_slider.h"
#include "player/view/following/follow_display.h"
#include "player/view/view_command_support.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/structure/score_maintenance.h"
#include "score/time/tempo_map.h"
#include "score/time/tempo_mark_scaling.h"

namespace {

// The zoom slider's starting state.
float gZoomSaved = 1.0f;
int32_t gZoomScrollH = 0, gZoomScrollV = 0;
int32_t gZoomSupersampling = 1;

// The tempo slider was opened while this instance played.
bool gTempoWasPlaying = false;

// The play position into the document, then the playback stopped.
void StorePositionAndStop(PlayerInstance* instance) {
  instance->document->savedPlayPosition = std::max(0, GetPlayPosition());
  StopPlayback(1);
}

void RefreshTiming(PlayerInstance* instance) {
  ScoreHandle score = ViewScore(instance);
  instance->playedLength = GetPlayedLength(score);
  instance->totalTime = PositionToTime(score, instance->playedLength, true);
}

}  // namespace

// ---- Transposition ----

void PlugInTranspose(PlayerInstance* instance, int16_t delta) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInTranspose");
  DisposePagePictures(instance);
  in.transposeRequested = static_cast<int16_t>(std::clamp(in.transposeRequested + delta, -127, 127));
  if (InstanceScorePlays(instance)) {
    StorePositionAndStop(instance);
    ApplyTransposition(instance);
    ResumeInstanceAfterChange(instance);
  } else if (in.keepDocument && in.document) {
    ApplyTransposition(instance);
  }
  RedrawInstance(instance);
}

void SetPartTransposition(PlayerInstance* instance, int16_t value) {
  PlayerInstance& in = *instance;
  PlayerDebugLog("PlugInTranspose");
  DisposePagePictures(instance);
  in.partTransposeRequested = value;
  if (InstanceScorePlays(instance)) {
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
    RedrawInstanceControlBar(instance);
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
  ScoreHandle score = ViewScore(&in);
  if (!score || in.ownBaseTempo <= 0) return 100;
  return static_cast<int16_t>(std::lround(GetScoreBaseTempo(score) * 100.0 / in.ownBaseTempo));
}

}  // namespace

void StartTempoSlider(PlayerInstance* instance) {
  gTempoWasPlaying = PlayingInstance == instance;
  if (!EnsureInstanceDocument(instance) || !instance->document) return;
  DisposeKaraokeText(instance);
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
  ScoreHandle score = ViewScore(instance);
  if (score && ScoreTempoPercent(in) != in.tempoPercent && in.ownBaseTempo > 0) {
    const float old = GetScoreBaseTempo(score);
    const int32_t wanted = std::max<int32_t>(1, std::lround(in.ownBaseTempo * in.tempoPercent / 100.0));
    const bool playing = gTempoWasPlaying && InstanceScorePlays(instance);
    if (playing) PausePlaybackAudio();
    (*score)->tempo = static_cast<uint16_t>(std::min<int32_t>(wanted, 65535));
    (*score)->tempoFraction = 0;
    ScaleTempoMarks(score, old);
    DisposeTimeMaps(score);
    BuildTempoList(score);
    MarkScoreDirty(score, kDirtyContent | kDirtyTiming);
    RefreshDirtyScore(score, kDirtyContent | kDirtyTiming);
    // A later load of the same entry keeps the new tempo.
    in.tempo = SaturateToInt16(wanted);
    CopyInstanceTimeMaps(instance);
    if (playing && in.pausedPosition == 0) {
      // FIXME(issue 90): the sung voices are computed again here once the singing voice follows tempo changes.
      NotifyTempoChanged(score);
      SeekPlayPosition(GetPlayPosition());
      ResumePlaybackAudio();
    } else if (playing) {
      ResumePlaybackAudio();
    }
    RefreshTiming(instance);
  }
  DisposePagePictures(instance);
  RedrawInstancePageArea(instance);
  ReleaseInstanceDocument(instance);
  RedrawInstanceControlBar(instance);
}

namespace {

void VolumeSlider(PlayerInstance* instance, bool stillDown) {
  if (!stillDown) {
    RequestInstanceRedraw(instance);
    RedrawInstanceControlBar(instance);
    return;
  }
  SetInstanceVolume(instance, TrackPopupSlider(instance));
}

}  // namespace

void StartVolumeSlider(PlayerInstance* instance) {
  StartPopupSlider(instance, VolumeSlider, PlayerVolume, 0, 200, "Volume");
}

void StepZoom(PlayerInstance* instance, bool up) {
  float& zoom = IsKaraokeShown(*instance) ? instance->karaokeTextScale : instance->zoom;
  zoom = std::clamp(zoom + (up ? 0.02f : -0.02f), kMinimumZoom, kMaximumZoom);
  RedrawInstance(instance);
}

void StartZoomSlider(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  ForgetCursor(&in);
  gZoomScrollV = in.scrollPosV;
  gZoomScrollH = in.scrollPosH;
  gZoomSaved = IsKaraokeShown(in) ? in.karaokeTextScale : in.zoom;
  // While the slider moves, the pages are placed without the offscreen.
  gZoomSupersampling = in.supersampling;
  if (in.supersampling >= 2) in.supersampling = 1;
  StartPopupSlider(instance, ZoomSlider, static_cast<int16_t>(gZoomSaved * 100), 50, 400, "Zoom");
}

void ZoomSlider(PlayerInstance* instance, bool stillDown) {
  PlayerInstance& in = *instance;
  if (stillDown) {
    const float zoom = TrackPopupSlider(instance) / 100.0f;
    if (IsKaraokeShown(in)) {
      in.karaokeTextScale = zoom;
      // The text is made again at the new scale by the next draw.
      DisposeKaraokeText(instance);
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
    RedrawInstanceControlBar(instance);
  }
  // The page area draws the scroll bars with the limits of the new size.
  RedrawInstancePageArea(instance);
}
