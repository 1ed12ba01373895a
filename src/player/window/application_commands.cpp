/*
 * Carries out the application's commands on the one static player instance: playback, pages, zoom,
 * tempo, layout, and opening or closing a play list entry's document. Many commands return early
 * unless documentReady is set, then change the instance's fields and request a redraw instead of
 * drawing. OpenPlayListEntry stops playback and runs ClosePlayerDocument first, and fills in the
 * new entry's fields before it loads the document. The instance is shared with the globals
 * PlayingInstance, ScoreViewShown and SingLyricsOption, which decide what plays, whether page
 * moves apply and whether a new entry sings.
 */
#include "player/window/application_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "playback/metronome.h"
#include "playback/transport.h"
#include "player/capped_text.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/entry_information.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/view/instance_tips.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/following/follow_display.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/position_bar.h"
#include "player/view/page_commands.h"
#include "player/view/playback_commands.h"
#include "player/view/view_commands.h"
#include "player/view/view_layout.h"
#include "player/window/host_hooks.h"
#include "player/view/mixer/mixer_panel.h"
#include "player/instance/mixer_strips.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/tempo_map.h"
#include "score/time/tempo_mark_scaling.h"
#include "text/strings/styled_string.h"
#include "ui/events/keyboard.h"
#include "ui/text_editing/te_editing.h"
#include "voice/sung_voices.h"

RGBColor PlayerBackColour{0, 0, 0};

namespace {

PlayerInstance& Static() { return *GetStaticPlayerInstance(); }


ScoreHandle InstanceScore(const PlayerInstance& in) { return in.document ? in.document->currentScore : nullptr; }

// The view's page layout is rebuilt at the next draw when two pages show.
void RefreshForLayoutChange(PlayerInstance& in) {
  if (in.twoPages) in.refreshLevel = 2;
  DisposePagePictures(&in);
  RequestInstanceRedraw(&in);
}

}  // namespace

void StartScoreViewPlayback() {
  PlayerInstance& in = Static();
  StartInstancePlayback(&in);
  RequestInstanceRedraw(&in);
}

void StepScoreView(bool forward) {
  PlayerInstance& in = Static();
  if (!in.documentReady || !in.document) return;
  SwitchScoreView(&in, forward ? 1 : -1);
}

void ToggleViewPause() {
  if (!Static().documentReady) return;
  ToggleInstancePause(&Static());
}

void ClosePlayerDocument() {
  PlayerInstance& in = Static();
  PlugInDisposeDoc(&in);
  FreeInstanceMixerStrips(&in);
  DisposePagePictures(&in);
  DisposeKaraokeText(&in);
  DeleteCachedDocumentFile(&in);
  in.title[0] = 0;
  // All bars come back on here; OpenPlayListEntry saves their state beforehand and restores it, so
  // that changing entries does not undo ShowBars(false).
  in.statusLineShown = in.controlBarShown = in.positionStripShown = 1;
  in.documentReady = 0;
  in.totalTime = 0;
  in.loopStartMeasure = in.loopEndMeasure = -1;
  in.rangeStartTick = in.rangeEndTick = -1;
  if (in.twoPages) in.refreshLevel = 2;
  // The handle belongs to the instance. Pointer and count are cleared with it, so closing twice
  // does not dispose of it twice.
  if (in.playOrder) DisposeHandle(in.playOrder);
  in.playOrder = nullptr;
  in.playOrderCount = 0;
  in.sourceName[0] = 0;
}

void SetPlayerBackColor() {
  // Each 8-bit component widened to 16 bits by shifting.
  PlayerBackColour = RGBColor{0x0A << 8, 0x2E << 8, 0x02 << 8};
}

void ResetPlayerColours() { ResetInstanceColours(&Static()); }

bool SelectInstanceColourScheme(int16_t scheme) {
  // A negative scheme changes nothing and counts as success. The test has to come before the cast,
  // which would turn -1 into 65535.
  if (scheme < 0) return true;
  return SelectColourScheme(&Static(), static_cast<uint16_t>(scheme));
}

// Returns true when the score view is hidden, although nothing moves; with it shown, true means
// the place really changed. Parts count from 0 and pages from 1: on page 5 of 6 a delta of 3 gives
// page 6 and true, and a further delta of 1 gives false.
bool MovePlayerPage(int16_t delta) {
  if (!ScoreViewShown) return true;
  PlayerInstance& in = Static();
  if (!in.documentReady) return false;
  if (in.karaokePaneShown) {
    // With no parts the upper bound becomes 0, not -1, because std::clamp needs its bounds in
    // order. The pageCount test below does the same for pages.
    const int16_t last = static_cast<int16_t>(std::max(0, in.karaokeStaffCount - 1));
    const int16_t part = static_cast<int16_t>(std::clamp(in.karaokeStaffIndex + delta, 0, static_cast<int>(last)));
    const bool moved = part != in.karaokeStaffIndex;
    in.karaokeStaffIndex = part;
    if (moved) RequestInstanceRedraw(&in);
    return moved;
  }
  if (in.pageCount < 1) return false;
  const int16_t page = static_cast<int16_t>(std::clamp(in.currentPage + delta, 1, static_cast<int>(in.pageCount)));
  const bool moved = page != in.currentPage;
  in.currentPage = page;
  if (moved) {
    DisposePagePictures(&in);
    RequestInstanceRedraw(&in);
  }
  return moved;
}

bool GoToPlayerPage(int16_t page) {
  if (!ScoreViewShown) return true;
  PlayerInstance& in = Static();
  if (!in.documentReady) return false;
  const int16_t from = in.karaokePaneShown ? in.karaokeStaffIndex : in.currentPage;
  // Goes through the relative move so that the range check and the redraw stay in one place: from
  // page 3, page 7 is a delta of 4. Going to the page already shown returns false.
  return MovePlayerPage(SaturateToInt16(page - from));
}

void ToggleDrawingOption() {
  PlayerInstance& in = Static();
  in.displayOptions[0] = !in.displayOptions[0];
  RequestInstanceRedraw(&in);
}

// The parameter named in is the direction, so the instance has a different name here. The karaoke
// pane has its own scale, changed by the same 0.02 steps within the same bounds.
void ZoomPlayerView(bool in) {
  PlayerInstance& instance = Static();
  float& zoom = instance.karaokePaneShown ? instance.karaokeTextScale : instance.zoom;
  // The page pictures are replayed at the new zoom: they stay.
  zoom = std::clamp(zoom + (in ? 0.02f : -0.02f), kMinimumZoom, kMaximumZoom);
  RequestInstanceRedraw(&instance);
}

void ToggleMixerPanel() {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  ToggleMixer(&in);
}

void SetMetronome(bool on) {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  // Picks the overload that takes an instance; it is not a call to itself.
  SetMetronome(&in, on);
  RequestInstanceRedraw(&in);
}

void ToggleMetronome() {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  ToggleMetronome(&in);
  RequestInstanceRedraw(&in);
}

void ChangePlayerTempo(bool faster) {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  const int current = in.tempo;
  in.tempo = static_cast<int16_t>(std::clamp(current + (faster ? 10 : -10), static_cast<int>(kMinimumTempo),
                                             static_cast<int>(kMaximumTempo)));
  if (ScoreHandle score = InstanceScore(in)) {
    // The old base tempo has to be read before the two fields below are overwritten, because
    // ScaleTempoMarks is given it. Going from 120 to 130, it gets 120 while the score already
    // holds 130.
    const float old = GetScoreBaseTempo(score);
    (*score)->tempo = static_cast<uint16_t>(in.tempo);
    (*score)->tempoFraction = 0;
    ScaleTempoMarks(score, old);
    if (IsDocumentPlaying(score)) NotifyTempoChanged(score);
  }
  // The new value shows beside the tempo button for 2 seconds.
  in.tipDeadline = TickCount() + 120;
  RequestInstanceRedraw(&in);
}

bool IsTwoPageDisplay() { return Static().documentReady && Static().twoPages; }

void SetTwoPageDisplay(bool on) {
  PlayerInstance& in = Static();
  in.twoPages = on;
  RefreshForLayoutChange(in);
}

bool AreBarsShown() { return Static().documentReady && Static().controlBarShown; }

void ShowBars(bool on) {
  PlayerInstance& in = Static();
  in.controlBarShown = in.statusLineShown = in.positionStripShown = on;
  RefreshForLayoutChange(in);
}

int16_t GetRotation() { return Static().documentReady ? Static().rotation : 0; }

void SetRotation(int16_t rotation) {
  PlayerInstance& in = Static();
  // Wraps by one step at either end: -1 becomes 3 and 4 becomes 0. It is not a modulo, so 6 also
  // becomes 0.
  if (rotation < 0) rotation = 3;
  if (rotation >= 4) rotation = 0;
  in.rotation = rotation;
  RefreshForLayoutChange(in);
}

void ToggleKaraokePane() {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  in.karaokePaneShown = !in.karaokePaneShown;
  RequestInstanceRedraw(&in);
}

void StopPlayerPlayback(bool scoreViewShown) {
  PlayerInstance& in = Static();
  if (scoreViewShown) {
    StopInstancePlayback(&in, 1);
    RequestInstanceRedraw(&in);
    return;
  }
  // Without the score view the transport is driven directly and a nonzero pausedPosition marks a
  // pause; it is cleared so that the next TogglePlayerPause pauses rather than resumes.
  in.pausedPosition = 0;
  StopPlayback(1);
}

void TogglePlayerPause(bool scoreViewShown) {
  PlayerInstance& in = Static();
  if (scoreViewShown) {
    ToggleInstancePause(&in);
    RequestInstanceRedraw(&in);
    return;
  }
  if (in.pausedPosition) {
    ResumePlayback();
    in.pausedPosition = 0;
  } else {
    in.pausedPosition = GetPlayPosition();
    PausePlayback();
  }
}

namespace {

// The entry's file as the score stream opens it: the folder and the name,
// or the name alone when it is already a path. A path that does not fit is
// refused (left empty) rather than cut into the name of another file.
void FillLocalPath(PlayerInstance& in, const PlayListEntry& entry) {
  // The callers have looked for a moved file beside the list
  // (LocatePlayListEntryFile), which puts its folder into the entry.
  std::string path = entry.fileName;
  if (entry.fileName[0] != '/' && entry.folderPath[0]) {
    path = entry.folderPath;
    if (path.back() != '/') path += '/';
    path += entry.fileName;
  }
  in.sourcePath[0] = 0;
  if (path.size() < sizeof in.sourcePath) std::memcpy(in.sourcePath, path.c_str(), path.size() + 1);
}

}  // namespace

void OpenPlayListEntry(WindowRecord* window, PlayListEntry* entry, bool redraw) {
  (void)window;
  PlayerInstance& in = Static();
  const uint8_t bars[3] = {in.statusLineShown, in.controlBarShown, in.positionStripShown};
  // Playback stops and PlayingInstance is cleared before the document goes, so that the transport
  // is not left on a score being disposed of.
  StopPlayback(1);
  PlayingInstance = nullptr;
  ClosePlayerDocument();
  // A marker value, not an address: it must not be dereferenced.
  in.hostWindow = reinterpret_cast<WindowRecord*>(-1);  // in front
  in.statusLineShown = bars[0];
  in.controlBarShown = bars[1];
  in.positionStripShown = bars[2];

  in.albumEntry = entry->tuneNumber;
  in.singingOff = !SingLyricsOption;
  in.currentPage = 1;
  in.tempo = 0;
  in.tempoPercent = 100;
  in.transposeRequested = in.partTransposeRequested = 0;
  in.buttonGroupFlags[0] = 0;
  for (int i = 2; i < 6; ++i) in.buttonGroupFlags[i] = 0;
  in.positionBarThumb = 0;
  in.metronomeGiven = in.metronomeValue = in.metronomeOn;
  in.keepDocument = 1;
  in.karaokeStaffIndex = 0;
  in.scrollState = 65535;
  in.scrollPosH = 0;
  CopyCappedText(in.playOrderText, sizeof in.playOrderText, entry->playOrderText);
  CopyCappedText(in.sourceName, sizeof in.sourceName, entry->fileName);
  CopyCappedText(in.sourceFolder, sizeof in.sourceFolder, entry->folderPath);
  CopyCappedText(in.title, sizeof in.title, entry->tuneNumber >= 1 ? entry->alternativeTitle : entry->fileName);
  TakeEntryMixerStrips(&in, entry);
  FillLocalPath(in, *entry);

  // The view says which file is read while it is, and that it failed after.
  in.loading = 1;
  in.loadError = 0;
  in.fileNameKnown = 1;
  CopyCappedText(in.fileName, sizeof in.fileName, entry->fileName);
  // The flags above must be set before this call, and the call must precede the load, or the view
  // could not name the file while it is read. The hook may be unset, hence the test.
  if (auto draw = ScoreViewItemTable().Get().RedrawScoreView; draw && redraw) draw();
  const bool loaded = EnsureInstanceDocument(&in) && in.document;
  in.loading = 0;
  in.loadError = loaded ? 0 : 1;
  if (redraw) RequestInstanceRedraw(&in);
  if (in.document) FillPlayListEntryFromDocument(in.document, entry);
  if (in.document && in.mixerShown) BuildMixerStrips(&in);
  // Comes last because the steps above still read in.document.
  ReleaseInstanceDocument(&in);
}

void PlayerLoopIdle() {
  PlayerInstance& in = Static();
  if (in.albumList) in.albumList->playMode = PlayMode;
  if (ScoreViewShown) InstanceIdle(&in);
  // One more step of the sung voices; the lines go once all are finished.
  if (!IsComputingSungVoices() && !SynthesizeVoiceLines(false)) FreeSungVoices();
}

InstalledTable<ScoreViewItemProcs>& ScoreViewItemTable() {
  // Built on first use, so a hook can be installed during another file's static initialisation
  // without depending on the order.
  static InstalledTable<ScoreViewItemProcs> table;
  return table;
}

void ClickScoreViewItem(WindowRecord* window, bool allowStatusClick) {
  (void)window;
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  Point where{0, 0};
  GetMouse(&where);
  if (allowStatusClick && PointInStatusLine(&in, where)) {
    if (auto toggle = ScoreViewItemTable().Get().ToggleFillScreen) toggle();
    return;
  }
  ClickControlBar(&in, where);
  // The click may have switched singing; copying the result back to the global makes the next
  // OpenPlayListEntry start with the same choice.
  SingLyricsOption = !in.singingOff;
}

void GetPlayerHoverHelp(char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  text[0] = 0;
  PlayerInstance& in = Static();
  Point where{0, 0};
  GetMouse(&where);
  if (MixerHelpText(&in, where, text, static_cast<int32_t>(std::min<size_t>(capacity, INT32_MAX)))) return;
  uint8_t state = 0;
  const int16_t slot = FindControlBarButton(&in, where, true, &state);
  if (slot < 0) return;
  ControlSlotTipText(in.interfaceLanguage, slot, state, text, capacity);
}

void SetPlayerVolumeCommand(int16_t volume) {
  PlayerInstance& in = Static();
  SetInstanceVolume(&in, volume);
  // The value shows for 2 seconds.
  in.tipDeadline = TickCount() + 120;
  RequestInstanceRedraw(&in);
}

void SeekWhileKeyDown(int16_t direction) {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  StartSeek(&in, direction);
  // SeekStep in dragCallback is the sign that a seek is under way; with anything else there is
  // nothing to continue here.
  if (in.dragCallback != SeekStep) return;
  auto held = [] {
    uint32_t keys[4] = {};
    GetKeys(keys);
    return KeyMapHasKey(keys, 87) || KeyMapHasKey(keys, 88);
  };
  // Blocks until both keys are up, whichever direction was asked for. Each round draws the
  // position bar directly, pumps events and sleeps 15 ms, so at most about 66 steps run each
  // second.
  while (held()) {
    SeekStep(&in, true);
    UpdateFollowDisplay(&in);
    if (GetHeardScorePosition(&in) >= 0) DrawPositionBar(&in, true);
    PumpPendingEvents();
    SleepMilliseconds(15);
  }
  in.dragCallback = nullptr;
  SeekStep(&in, false);
  RequestInstanceRedraw(&in);
}

void ToggleScoreOption() {
  PlayerInstance& in = Static();
  if (!in.documentReady) return;
  in.scoreOption = !in.scoreOption;
  if (in.document) {
    const bool playing = PlayingInstance == &in && in.document->currentScore && IsDocumentPlaying(in.document->currentScore);
    // Read before StopPlayback and the disposal below; the reloaded document then gets it as
    // savedPlayPosition, ahead of ResumeInstanceAfterChange.
    const int32_t position = playing ? GetPlayPosition() : 0;
    if (playing) StopPlayback(1);
    PlugInDisposeDoc(&in);
    EnsureInstanceDocument(&in);
    if (playing && in.document) {
      in.document->savedPlayPosition = position;
      ResumeInstanceAfterChange(&in);
    } else if (playing) {
      // The reload left no document to resume, so the instance stops counting as the playing one.
      PlayingInstance = nullptr;
    }
  }
  RequestInstanceRedraw(&in);
}
