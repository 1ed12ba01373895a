/*
 * Steps through pages, switches score views and flips display settings, dropping the pictures or
 * text built for the old choice where they no longer fit. Changing the view or the staves-only
 * setting disposes the document and loads it again. For that, the play position is read first,
 * playback is stopped, and it resumes from that position if the score was playing. The mixer is
 * refreshed before the final redraw.
 */
#include "player/view/page_commands.h"

#include <algorithm>

#include "foundation/saturate.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/following/follow_display.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/page_pictures.h"
#include "player/view/playback_commands.h"
#include "player/view/view_command_support.h"
#include "player/instance/mixer_strips.h"
#include "player/view/mixer/mixer_panel.h"
#include "score/score_record.h"
#include "score/time/tempo_map.h"

// ---- Pages and views ----

bool StepPage(PlayerInstance* instance, int16_t delta) {
  // A sum beyond 16 bits is held at the limit instead of wrapping round; GoToPage then checks the
  // range.
  return GoToPage(instance, SaturateToInt16((IsKaraokeShown(*instance) ? instance->karaokeStaffIndex
                                                                        : instance->currentPage) +
                                            delta));
}

bool GoToPage(PlayerInstance* instance, int16_t page) {
  PlayerInstance& in = *instance;
  if (IsKaraokeShown(in)) {
    // Karaoke staves count from 0 and pages from 1. Index 0 is accepted even when the staff count
    // is 0.
    if (page < 0 || page >= std::max<int16_t>(in.karaokeStaffCount, 1)) return false;
    in.karaokeStaffIndex = page;
    // The next draw opens the new staff's text.
    DisposeKaraokeText(instance);
  } else {
    if (page < 1 || page > in.pageCount) return false;
    in.currentPage = page;
    DisposePagePictures(instance);
  }
  RedrawInstance(instance);
  return true;
}

void SwitchScoreView(PlayerInstance* instance, int16_t delta) {
  PlayerInstance& in = *instance;
  int32_t view = int32_t{in.currentView} + delta;
  // Views run in a ring from -1 to viewCount - 1. With 3 views, one step up from 2 gives -1 and
  // one step down from -1 gives 2.
  if (view < -1) view = in.viewCount - 1;
  if (view >= in.viewCount) view = -1;
  in.currentView = static_cast<int16_t>(view);
  in.currentPage = 1;
  if (in.document) {
    // Read before playback stops and the document goes; -1 stands for not playing.
    const int32_t position = InstanceScorePlays(instance) ? GetPlayPosition() : -1;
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
        MoveCursorToPosition(instance, PlayTimeToScoreTime(in.document->currentScore, position));
        ResumeInstanceAfterChange(instance);
      } else if (PlayingInstance == instance) {
        PlayingInstance = nullptr;
      }
    }
  }
  RefreshMixerVisibility(instance);
  RedrawMixerIfShown(instance);
  DisposePagePictures(instance);
  RedrawInstance(instance);
}

void ToggleViewStavesOnly(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  in.viewStavesOnly = !in.viewStavesOnly;
  if (in.document) {
    const int32_t position = InstanceScorePlays(instance) ? GetPlayPosition() : -1;
    StopPlayback(1);
    if (PlayingInstance == instance) PlayingInstance = nullptr;
    PlugInDisposeDoc(instance);
    EnsureInstanceDocument(instance);
    if (in.document) {
      // The -1 for not playing is stored as 0, while position itself still decides whether to
      // resume.
      in.document->savedPlayPosition = std::max(position, 0);
      if (position >= 0) ResumeInstanceAfterChange(instance);
    }
  }
  RefreshMixerVisibility(instance);
  RedrawMixerIfShown(instance);
  RedrawInstance(instance);
}

void ToggleSinging(PlayerInstance* instance) { instance->singingOff = !instance->singingOff; }
