// The player's main loop: one event a pass, the band's title animation and
// hover help, the due start of a tune, the play mode at a tune's end, and
// the dispatch of the event to the desktop's requests, the menus, the
// window layer or the window's items.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "graphics/graphics_port.h"
#include "platform/platform_signals.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "player/capped_text.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/playlist/play_list_file.h"
#include "player/settings/digital_settings.h"
#include "player/startup_probe.h"
#include "player/settings/player_prefs.h"
#include "player/settings/sample_list.h"
#include "player/view/colour_schemes.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/keyboard_panel.h"
#include "player/view/mixer/mixer_panel.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "player/window/application_commands.h"
#include "player/window/audio_settings.h"
#include "player/window/dialog_item_helpers.h"
#include "player/window/file_dialogs.h"
#include "player/window/help_pages.h"
#include "player/window/host_hooks.h"
#include "player/window/list_column_header.h"
#include "player/window/play_list_operations.h"
#include "player/playlist/play_list_sort.h"
#include "player/window/play_list_view.h"
#include "player/window/player_menus.h"
#include "player/window/player_window.h"
#include "player/window/player_window_hooks.h"
#include "player/window/player_window_items.h"
#include "player/window/player_window_resize.h"
#include "score/document_record.h"
#include "score/time/tempo_map.h"
#include "synth/tracks/track_playback.h"
#include "text/strings/styled_string.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/command_files.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"
#include "ui/events/mouse.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/text_editing/te_editing.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

PlayerAppState& S() { return GetPlayerAppState(); }
JukeboxList* List() { return GetApplicationJukeboxList(); }

// Two sources count: a playing container, or the instance playing. A paused tune may be in
// neither, which is why the stop item and PlayerWindowKey test pausedPosition besides this.
bool SomethingPlays() { return GetPlayingContainer() != nullptr || IsInstancePlaying(); }

// The list is locked: nothing in the window may change it.
bool Locked() { return List()->locked != 0; }

// GlobalToLocal converts through the current port, so the dialog's port has to be set first; the
// scoped port puts the caller's back. The point is taken by value, so the event's own point stays
// global for later uses such as DragWindow.
Point LocalPoint(Point global) {
  ScopedPort saved;
  SetPort(GetDialogPort(S().window));
  GlobalToLocal(&global);
  return global;
}

// Half-open on both axes: the left and top edges belong to the rectangle, the right and bottom
// ones do not. With left 10 and right 20, h = 19 is inside and h = 20 is outside, so two boxes
// sharing an edge never both claim a point.
bool InRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Stores the text and its level in the shared state and marks the band for redraw; nothing is
// drawn here.
void SetBandText(const std::string& text, int16_t level) {
  PlayerAppState& s = S();
  s.bandText = text;
  s.bandTextLevel = level;
  InvalidatePlayerItem(kItemBand);
}

// The shown item under a point of the window (local), 0 for none; the
// score view lies under the others.
int16_t PlayerItemAt(DialogRecord* window, Point local) {
  int16_t found = 0;
  for (int16_t item = 1; item <= kPlayerWindowItemCount; ++item) {
    // Hidden items are skipped whatever their rectangles say, so two items that share a place can
    // be told apart by which one is shown.
    Rect r{};
    GetDialogItemRect(window, item, &r);
    if (!IsDialogItemVisible(window, item) || local.h < r.left || local.h >= r.right || local.v < r.top ||
        local.v >= r.bottom)
      continue;
    // The lowest-numbered hit wins, with one exception: a score view found first gives way to a
    // later item at the same point. Once another item is held, neither the score view nor a higher
    // number replaces it.
    if (found == 0 || found == kItemScoreView) found = item;
  }
  return found;
}

// ---- Pass steps ----

void AnimateTitle() {
  PlayerAppState& s = S();
  JukeboxList* list = List();
  // The title moves only while the application is in front, something plays and the current index
  // lies inside the list. An empty list has entryCount 0, so index 0 already fails the test.
  if (!s.appActive || !GetPlayingContainer() || list->currentEntry >= list->entryCount) return;
  const PlayListEntry* entry = GetPlayListEntry(list, list->currentEntry);
  if (!entry) return;
  const char* const texts[3] = {entry->title, entry->composer, entry->remarks};
  if (AnimateBandTitle(&s, TickCount(), texts)) InvalidatePlayerItem(kItemBand);
}

std::string HoverText(int16_t item, Point local) {
  PlayerAppState& s = S();
  // While a start time is set, the countdown takes the place of the help for whatever is under the
  // pointer. DueStart resets nextStartTick to 0, and that brings the normal texts back.
  if (s.nextStartTick != 0) return CountdownText(s.nextStartTick, TickCount());
  switch (item) {
    case kItemList: {
      // A point outside the rows gives row -1, and a row with no entry gets the general list help
      // instead of a path.
      const PlayListEntry* entry = GetPlayListEntry(List(), GetPlayListRowAt(local));
      if (!entry) return GetPlayerHelpString(1);
      std::string text = std::string(entry->folderPath) + entry->fileName;
      // Tune numbers count from 1 and 0 means the file as a whole, so the alternative title is
      // added after ">" just for a numbered tune.
      if (entry->tuneNumber > 0) text += std::string(">") + entry->alternativeTitle;
      return text;
    }
    case kItemHeader: {
      Rect header{};
      GetDialogItemRect(s.window, kItemHeader, &header);
      // Hovering has a side effect here: both boxes are set on each call, lit or unlit, so moving
      // from the close box to the zoom box unlights the first as it lights the second. The help
      // string follows the same two tests, the close box taking precedence.
      const bool close = InRect(local, GetHeaderCloseBoxRect(header));
      const bool zoom = InRect(local, GetHeaderZoomBoxRect(header));
      HighlightCloseButton(close);
      HighlightZoomButton(zoom);
      return GetPlayerHelpString(close ? 2 : zoom ? 31 : 4);
    }
    case kItemHelp: return GetPlayerHelpString(5);
    case kItemNewList: return GetPlayerHelpString(6);
    case kItemOpenList: return GetPlayerHelpString(7);
    case kItemSaveList: return GetPlayerHelpString(8);
    case kItemSaveListAs: return GetPlayerHelpString(30);
    case kItemAudioSettings: return GetPlayerHelpString(9);
    case kItemScoreViewToggle: return GetPlayerHelpString(10);
    case kItemAddFiles: return GetPlayerHelpString(14);
    case kItemAddFolder: return GetPlayerHelpString(15);
    case kItemRemove: return GetPlayerHelpString(16);
    // The help strings of the play modes lie in a row from 24, so mode 2 shows string 26. A new
    // mode needs its string at the matching place.
    case kItemPlayMode: return GetPlayerHelpString(static_cast<int16_t>(24 + PlayMode));
    // The play, stop and volume items give no help while the score view is shown; ClickVolume
    // ignores its clicks in that state as well.
    case kItemPlay: return ScoreViewShown ? "" : GetPlayerHelpString(17);
    case kItemStop: return ScoreViewShown ? "" : GetPlayerHelpString(33);
    case kItemVolume: return ScoreViewShown ? "" : GetPlayerHelpString(18);
    case kItemBand: return GetPlayerHelpString(19);
    case kItemGrowBox: return GetPlayerHelpString(20);
    case kItemSplitter: return GetPlayerHelpString(21);
    case kItemScoreView: {
      char tip[512] = {};
      GetScoreViewHoverText(tip, sizeof tip);
      return tip;
    }
    default: return "";
  }
}

void ShowHoverHelp() {
  PlayerAppState& s = S();
  // Runs on passes without an event. The window may have been closed since, and everything below
  // needs its port and items.
  if (!s.window) return;
  Point local{};
  {
    // The mouse is read with the dialog's port current so that the point can be compared with the
    // item rectangles, which are in that port's coordinates.
    ScopedPort saved(GetDialogPort(s.window));
    LayerGetMouse(&local);
  }
  const int16_t item = PlayerItemAt(s.window, local);
  const std::string text = HoverText(item, local);
  // The cursor: a column edge of the header can be dragged (unless the list
  // is locked), the grow box and the splitter show their own.
  int16_t cursor = 21;
  int16_t edge = 0;
  // The column cursor needs a hit on a column and a nonzero edge; the middle of a column leaves
  // the default cursor. The lock is tested first because a locked list's header ignores clicks,
  // see HandleItem.
  if (item == kItemColumnHeader && !Locked() &&
      HitTestListColumn(GetDialogWindow(s.window), kItemColumnHeader, local, &edge) >= 0 && edge)
    cursor = 23;
  if (item == kItemGrowBox) cursor = 13;
  if (item == kItemSplitter) cursor = 23;
  if (item == kItemScoreView) {
    Rect handle{};
    KeyboardPanelHandleRect(GetStaticPlayerInstance(), &handle);
    if (InRect(local, handle)) cursor = 3;
  }
  SetCursorById(cursor);
  // The cursor is set even when the application is behind, but the band text changes only in
  // front. The band is redrawn only when ShowBandHoverText answers true, which spares a redraw on
  // each idle pass.
  if (s.appActive && ShowBandHoverText(&s, text, TickCount())) InvalidatePlayerItem(kItemBand);
}

void DueStart() {
  PlayerAppState& s = S();
  // Three conditions must hold together: the user wants play, a start is waiting, and its time has
  // come. A nextStartTick of 0 means at once, since an unsigned tick count is never below 0.
  if (!s.playing || !s.startPending || TickCount() < s.nextStartTick) return;
  JukeboxList* list = List();
  s.nextStartTick = 0;
  // Shuffle replaces the current entry at the moment of starting. A negative pick leaves the
  // current entry in place, so that one is played.
  if (PlayMode == 4) {
    const int16_t picked = PickShuffledEntry(list);
    if (picked >= 0) list->currentEntry = picked;
  }
  // Cleared before the attempt, so a start is tried once whether it succeeds or fails. TuneEnd
  // also relies on this: it ignores the end of a tune while a start is pending.
  s.startPending = false;
  PlayListEntry* entry = GetPlayListEntry(list, list->currentEntry);
  // No entry at this index, for example in an empty list: the wish to play is dropped too, or the
  // play item would go on showing it.
  if (!entry) {
    s.playing = false;
    InvalidatePlayerItem(kItemPlay);
    return;
  }
  // The band's title animation starts afresh with the new tune, its next step due immediately.
  s.bandNextTick = TickCount();
  s.bandState = 0;
  s.bandLevel = 0;
  // With the score view shown, the view itself starts the tune, and the file lookup below is not
  // needed. The volume is set again after the start on both paths.
  if (ScoreViewShown) {
    StartScoreViewPlayback();
    SetPlayerVolume(PlayerVolume);
    InvalidatePlayerItem(kItemPlay);
    return;
  }
  // The path is built from the current folder after the entry's file has been located, so it must
  // be read before RestorePath brings the earlier folder back.
  PreservePath();
  const bool found = LocatePlayListEntryFile(entry, list) != 0;
  const std::string path = CurrentFolderPath() + entry->fileName;
  RestorePath();
  // The entry counts tunes from 1 and the player from 0: tune 3 is passed as 2, and an entry
  // without a tune number (0) is passed as -1.
  const int16_t tune = static_cast<int16_t>(entry->tuneNumber - 1);
  if (found && PlayFile(path.c_str(), nullptr, entry->playOrderText, tune, "DIGIT_QUALITE_OPTIMISE", -1, -1, 0,
                        false, false)) {
    // Once the file is open, the row takes its data from it: the duration is computed from the
    // score's played length, and the first three document texts become title, composer and
    // remarks, cut to the sizes of the fields. The list is redrawn below for that reason.
    if (DocumentRecord* playing = GetPlayingContainer()) {
      if (ScoreHandle score = playing->currentScore)
        entry->duration = static_cast<int32_t>(PositionToTime(score, GetPlayedLength(score), true) / 1000);
      CopyCappedText(entry->title, sizeof entry->title, GetStyledStringText(playing->texts[0].text));
      CopyCappedText(entry->composer, sizeof entry->composer, GetStyledStringText(playing->texts[1].text));
      CopyCappedText(entry->remarks, sizeof entry->remarks, GetStyledStringText(playing->texts[2].text));
    }
    SetPlayerVolume(PlayerVolume);
    InvalidatePlayerItem(kItemList);
    InvalidatePlayerItem(kItemPlay);
    return;
  }
  // The file could not be found or played. The entry is marked with duration -1 and the selection
  // moves on, wrapping at the end: in a list of 5, entry 4 leads to 0.
  Collapse("Error. Can't play file '%s'", entry->fileName);
  entry->duration = -1;
  SelectPlayListItem(static_cast<int16_t>(list->currentEntry + 1 >= list->entryCount ? 0 : list->currentEntry + 1));
  // Both flags are cleared after the selection, because selecting an entry carries a wish to play
  // over to it. Clearing them earlier could let one unreadable file lead straight into starting
  // the next.
  s.playing = false;
  s.startPending = false;
  InvalidatePlayerItem(kItemPlay);
}

void TuneEnd() {
  PlayerAppState& s = S();
  // A start already waits (the pause between tunes): the end was taken.
  if (!s.playing || s.startPending || !IsPlaybackTailOver()) return;
  JukeboxList* list = List();
  // The play mode decides three things at once: which entry comes next, whether play goes on, and
  // whether a start is to wait. This function only carries them out.
  const TuneEndResult result = ApplyPlayModeAtTuneEnd(PlayMode, list->currentEntry, list->entryCount);
  if (result.entry != list->currentEntry) {
    // The next entry is shown without starting it: the due start does.
    s.playing = false;
    SelectPlayListItem(result.entry);
  }
  // The result's flags are written after the selection, which ran with playing switched off; in
  // the other order the line above would wipe out the answer.
  s.playing = result.playing;
  s.startPending = result.startPending;
  StopPlayerWindowPlayback();
  if (!s.playing && s.window) DrawDialog(s.window);
  // The pause is in seconds and ticks run at 60 a second, so a pause of 3 sets the start 180 ticks
  // ahead. Without a pause nextStartTick is left alone, and DueStart takes the start at its next
  // call.
  if (s.startPending && s.pauseBetweenTunes != 0)
    s.nextStartTick = TickCount() + static_cast<uint32_t>(s.pauseBetweenTunes) * 60;
  InvalidatePlayerItem(kItemPlay);
}

// The program came to the front: an entry whose file changed meanwhile is
// read again.
void Resumed() {
  JukeboxList* list = List();
  PlayListEntry* entry = GetPlayListEntry(list, list->currentEntry);
  if (!entry) return;
  // Locating the file may change the current folder, and the date is read through that folder, so
  // both happen between saving and restoring the path. A file that cannot be located leaves the
  // date at 0.
  PreservePath();
  uint32_t date = 0;
  if (LocatePlayListEntryFile(entry, list))
    date = static_cast<uint32_t>(FileDateToMacTime((CurrentFolderPath() + entry->fileName).c_str()));
  RestorePath();
  if (date == entry->fileTime) return;
  // Must be read before the new date overwrites the field. A stored time of 100 and a file now at
  // 120 goes on to the reload; a stored 0 just becomes 120. A located file that has since gone
  // gives 0, which differs from 100 and counts as a change too.
  const bool known = entry->fileTime != 0;
  entry->fileTime = date;
  // An entry read before this run knows no time yet: it is only taken.
  if (!known) return;
  // Playback stops and the entry's mixer strips are dropped before the entry is selected again, so
  // that the reopened file does not meet the strips made for its former contents.
  StopPlayerWindowPlayback();
  InvalidatePlayerItem(kItemPlay);
  DisposeHandleRef(&entry->mixerStrips);
  SelectPlayListItem(list->currentEntry);
}

// ---- Items ----

void HeaderClick(int16_t item, const EventRecord* event) {
  PlayerAppState& s = S();
  // Mouse button 2 anywhere on the header, blank area or band steps through the colour schemes,
  // backwards with Shift. A locked list skips this, and the click then goes on to the close box
  // and dragging.
  if (LayerButton() == 2 && !Locked()) {
    const bool back = (event->modifiers & shiftKey) != 0;
    s.colourScheme = StepColourScheme(s.colourScheme, back);
    PlayerInstance* instance = GetStaticPlayerInstance();
    // A negative scheme number stands for the default colours and must not reach
    // SelectColourScheme, whose argument is unsigned: -1 would arrive as 65535.
    if (s.colourScheme < 0) SetDefaultViewColours(instance);
    else SelectColourScheme(instance, static_cast<uint16_t>(s.colourScheme));
    if (back) SetListLayoutChanged(true);
    if (s.window) DrawDialog(s.window);
    SetBandText("", 100);
    return;
  }
  if (item == kItemHeader) {
    Rect header{};
    GetDialogItemRect(s.window, kItemHeader, &header);
    const Point local = LocalPoint(event->where);
    if (InRect(local, GetHeaderCloseBoxRect(header))) {
      // Cancelling the save question keeps the window, so the close box has to lose its highlight
      // here. Otherwise playback ends before the document is closed, and the document before its
      // window. On return the window pointer is null, which RunItem checks.
      if (!AskToSavePlayList()) {
        HighlightCloseButton(false);
        return;
      }
      StopPlayerWindowPlayback();
      ClosePlayerDocument();
      ClosePlayerWindow();
      return;
    }
    // The zoom box waits for the window's zoom.
    if (InRect(local, GetHeaderZoomBoxRect(header))) return;
  }
  // Any other spot moves the window. The drag takes the global point, and the new content
  // rectangle is remembered in the state afterwards.
  DragWindow(GetDialogWindow(s.window), event->where, nullptr);
  Rect content{};
  GetWindowContentRect(GetDialogWindow(s.window), &content);
  s.windowRect = content;
}

void ClickVolume(const EventRecord* event) {
  PlayerAppState& s = S();
  if (ScoreViewShown) return;
  Rect bar{};
  GetDialogItemRect(s.window, kItemVolume, &bar);
  Point local = event->where;
  {
    ScopedPort saved;
    SetPort(GetDialogPort(s.window));
    GlobalToLocal(&local);
  }
  // The volume follows from the horizontal place of the click within the bar. The shared value is
  // changed first and then handed to the player, so that later starts, which set PlayerVolume
  // again, keep it.
  PlayerVolume = VolumeFromPoint(local.h, bar);
  SetPlayerVolume(PlayerVolume);
  InvalidatePlayerItem(kItemVolume);
}

void ClickList(const EventRecord* event) {
  PlayerAppState& s = S();
  Point local = event->where;
  {
    ScopedPort saved;
    SetPort(GetDialogPort(s.window));
    GlobalToLocal(&local);
  }
  // A locked list can still be clicked to select; the lock only takes away dragging rows to a new
  // place.
  ClickPlayListView(GetDialogWindow(s.window), !Locked(), local);
  // In shuffle mode a click in the list ends playback. The flag is cleared before stopping, so
  // TuneEnd does not read the silence as a tune's end and move on.
  if (PlayMode == 4) {
    s.playing = false;
    StopPlayerWindowPlayback();
    DrawDialog(s.window);
  }
  UpdatePlayListTotals(GetDialogWindow(s.window));
  InvalidatePlayerItem(kItemPlay);
}

void HandleItem(int16_t item, const EventRecord* event, bool doubleClick) {
  PlayerAppState& s = S();
  JukeboxList* list = List();
  switch (item) {
    case kItemList: ClickList(event); break;
    case kItemColumnHeader:
      if (!Locked()) ClickListColumnHeader(GetDialogWindow(s.window), kItemColumnHeader, LocalPoint(event->where));
      break;
    case kItemColumnScrollBar: TrackHeaderScrollBar(s.window, LocalPoint(event->where)); break;
    case kItemHeader:
    case kItemBlank:
    case kItemBand:
      (void)doubleClick;
      HeaderClick(item, event);
      break;
    case kItemNewList:
      NewPlayList();
      UpdatePlayListTotals(nullptr);
      break;
    case kItemOpenList:
      OpenPlayListFile(nullptr);
      UpdatePlayListTotals(nullptr);
      break;
    case kItemSaveList:
      if (!Locked()) SavePlayListFile(false);
      break;
    case kItemSaveListAs: SavePlayListFile(true); break;
    // Play is ended before the output configuration is opened, and the play item shows it at once.
    case kItemAudioSettings:
      s.playing = false;
      StopPlayerWindowPlayback();
      InvalidatePlayerItem(kItemPlay);
      WriteDigitalOutputConfig();
      break;
    case kItemScoreViewToggle:
      // The order matters: playback stops and the document closes while the old layout still
      // stands, then the view is switched. When the score view has just appeared, selecting the
      // current entry opens it there.
      if (Locked()) break;
      StopPlayerWindowPlayback();
      InvalidatePlayerItem(kItemPlay);
      ClosePlayerDocument();
      s.playing = false;
      ToggleScoreView(s.window);
      if (ScoreViewShown) SelectPlayListItem(list->currentEntry);
      break;
    case kItemAddFiles:
      if (!Locked()) AddFilesToPlayList();
      break;
    case kItemAddFolder: {
      if (Locked()) break;
      char folder[kPlayListPathSize] = {};
      if (ChooseFolder(folder, sizeof folder)) {
        // AddFolderToPlayList takes no argument: it works on the current folder, which is changed
        // to the chosen one for the call and put back afterwards. If the folder cannot be entered,
        // nothing is added.
        PushPath();
        if (ChangeDirectory(folder) == 0) AddFolderToPlayList();
        PopPath();
      }
      SelectPlayListItem(list->currentEntry);
      break;
    }
    case kItemRemove: RemoveCurrentPlayListEntry(); break;
    case kItemPlayMode:
      PlayMode = NextPlayMode(PlayMode);
      // Entering shuffle forgets which entries have been played, so the picks begin with the whole
      // list again.
      if (PlayMode == 4) ClearPlayedFlags(list);
      // The play mode belongs to the saved list, so changing it counts as a change to the list;
      // the header is redrawn along with the mode item.
      list->modified = 1;
      InvalidatePlayerItem(kItemPlayMode);
      InvalidatePlayerItem(kItemHeader);
      break;
    case kItemPlay:
      s.playing = true;
      // With a tune under way the click toggles its pause. Otherwise it just asks for a start:
      // playing and startPending together are what DueStart waits for on a following pass.
      if (SomethingPlays()) TogglePlayerPause(ScoreViewShown);
      else s.startPending = true;
      InvalidatePlayerItem(kItemPlay);
      break;
    case kItemStop:
      // A paused tune may no longer count as playing, so its saved position is tested as well;
      // otherwise it would stay paused and the wish to play would remain.
      if (SomethingPlays() || GetStaticPlayerInstance()->pausedPosition != 0) {
        StopPlayerWindowPlayback();
        s.playing = false;
      }
      s.startPending = false;
      s.nextStartTick = 0;
      InvalidatePlayerItem(kItemPlay);
      break;
    case kItemVolume: ClickVolume(event); break;
    case kItemSplitter: {
      ScopedPort saved;
      SetPort(GetDialogPort(s.window));
      DragListDivider(s.window, kItemSplitter);
      break;
    }
    case kItemScoreView: {
      // The view reads the click's point in the window's port. The zoom of
      // the window that a double click asks for waits, as the header's does.
      ScopedPort saved;
      SetPort(GetDialogPort(s.window));
      ClickScoreViewItem(GetDialogWindow(s.window), doubleClick);
      break;
    }
    case kItemGrowBox: {
      ResizePlayerWindowByDrag(s.window, s.listPaneWidth, ScoreViewShown, RelayoutPlayerWindow);
      // The size reached by dragging goes into the state, as after a move in HeaderClick.
      GetWindowContentRect(GetDialogWindow(s.window), &s.windowRect);
      break;
    }
    case kItemHelp: OpenHelpIndex(); break;
    default: break;
  }
}

void RunItem(int16_t item, const EventRecord* event, bool doubleClick) {
  // The pressed look reaches the screen before the action runs.
  if (DrawPlayerItemPressed(item, true)) PumpPendingEvents();
  HandleItem(item, event, doubleClick);
  // The action may have closed the window, as the close box does, so it is looked up again before
  // the item is drawn released.
  if (S().window && DrawPlayerItemPressed(item, false)) PumpPendingEvents();
}

void FoldListPane() {
  PlayerAppState& s = S();
  Rect content{};
  GetWindowContentRect(GetDialogWindow(s.window), &content);
  // The fold is a pure calculation on three remembered values and the present content width; the
  // answer holds the new pane width and what is needed to unfold again. All three must be stored
  // before the relayout, which works from the state.
  const ListFold next = ToggledListFold({s.listPaneWidth, s.listFoldedFrom, s.scoreViewWindowWidth},
                                        static_cast<int16_t>(content.right - content.left));
  s.listPaneWidth = next.listPaneWidth;
  s.listFoldedFrom = next.foldedFrom;
  s.scoreViewWindowWidth = next.fullWidth;
  RelayoutPlayerWindow(s.window);
  DrawDialog(s.window);
  SyncPlayListViewRows();
}

void PrintFolderSummary() {
  JukeboxList* list = List();
  // This reorders the application list itself, not a copy. The entry pointer is taken after the
  // sort because it is read through a handle, whose block may have moved.
  SortPlayList(kSortByFolder, true);
  const auto* entries = list->entries ? reinterpret_cast<const PlayListEntry*>(*list->entries) : nullptr;
  // Each line goes through "%s", so a percent sign in a folder name is printed and not taken as a
  // format. A list without an entry array passes null.
  for (const std::string& line : PlayListFolderSummary(entries, list->entryCount)) DebugPrintf("%s", line.c_str());
}

void RunWindowKeyCommand(WindowKey key) {
  PlayerAppState& s = S();
  // PlayerWindowKey calls this with the window's port current. The commands act directly; keys
  // that amount to pressing an item come back as an item number instead and run through RunItem.
  switch (key) {
    case WindowKey::kNone: break;
    case WindowKey::kFirstPage: GoToPlayerPage(0); break;
    case WindowKey::kLastPage: GoToPlayerPage(9999); break;
    case WindowKey::kRevealEntry: RevealCurrentEntryFile(); break;
    case WindowKey::kPreviousPage: MovePlayerPage(-1); break;
    case WindowKey::kNextPage: MovePlayerPage(1); break;
    case WindowKey::kPreviousEntry:
    case WindowKey::kNextEntry: {
      JukeboxList* list = List();
      // Stepping by key stops at the ends: from entry 0, the previous one is -1 and is ignored.
      // This differs from the failed start, which wraps.
      const int16_t next = static_cast<int16_t>(list->currentEntry + (key == WindowKey::kNextEntry ? 1 : -1));
      if (next >= 0 && next < list->entryCount) SelectPlayListItem(next);
      break;
    }
    case WindowKey::kLouder:
    case WindowKey::kQuieter:
      PlayerVolume = SteppedPlayerVolume(PlayerVolume, key == WindowKey::kLouder);
      SetPlayerVolume(PlayerVolume);
      // With the score view shown, the volume goes through the view's own command; the window's
      // volume item is redrawn only in the other layout.
      if (ScoreViewShown) SetPlayerVolumeCommand(PlayerVolume);
      else InvalidatePlayerItem(kItemVolume);
      break;
    case WindowKey::kZoomIn: ZoomPlayerView(true); break;
    case WindowKey::kZoomOut: ZoomPlayerView(false); break;
    case WindowKey::kScoreOption: ToggleScoreOption(); break;
    case WindowKey::kMetronome: ToggleMetronome(); break;
    case WindowKey::kTwoPages: SetTwoPageDisplay(!IsTwoPageDisplay()); break;
    case WindowKey::kPreviousView: StepScoreView(false); break;
    case WindowKey::kNextView: StepScoreView(true); break;
    case WindowKey::kSeekBack: SeekWhileKeyDown(-1); break;
    case WindowKey::kSeekForward: SeekWhileKeyDown(1); break;
    case WindowKey::kSlower: ChangePlayerTempo(false); break;
    case WindowKey::kFaster: ChangePlayerTempo(true); break;
    case WindowKey::kFolderSummary: PrintFolderSummary(); break;
    case WindowKey::kFillScreen: ToggleFillScreen(s.window); break;
    case WindowKey::kBars: ShowBars(!AreBarsShown()); break;
    case WindowKey::kDrawingOption:
      ToggleDrawingOption();
      InvalidatePlayerItem(kItemScoreView);
      break;
    case WindowKey::kKaraoke: ToggleKaraokePane(); break;
    case WindowKey::kFoldList:
      // Folding the list away makes sense only when the score view is there to take the room.
      if (ScoreViewShown) FoldListPane();
      break;
    case WindowKey::kMixer: ToggleMixerPanel(); break;
    case WindowKey::kViewPause: ToggleViewPause(); break;
    case WindowKey::kMetronomeQuieter:
      MetronomeVolume = SteppedMetronomeVolume(MetronomeVolume, false);
      SetMetronomeVolume(MetronomeVolume);
      break;
    case WindowKey::kMetronomeLouder:
      // Louder switches the metronome on first, so the key is heard even when it was off; quieter
      // leaves it as it is.
      SetMetronome(true);
      MetronomeVolume = SteppedMetronomeVolume(MetronomeVolume, true);
      SetMetronomeVolume(MetronomeVolume);
      break;
  }
}

// The commands ask for a redraw of the view when no port was current: the
// loop draws it.
void DrawPendingScoreView() {
  PlayerInstance* instance = GetStaticPlayerInstance();
  if (!ScoreViewShown || !instance || !instance->redrawPending) return;
  // Cleared before the item is marked, so one request gives one redraw and a request made during
  // drawing is kept for the next pass.
  instance->redrawPending = 0;
  InvalidatePlayerItem(kItemScoreView);
}

void MenuBarClick(const EventRecord* event) {
  const int32_t choice = MenuSelect(event->where);
  // The high word of the choice is the menu and the low word its item: menu 129, item 3 arrives as
  // 0x00810003. A high word of 0 means nothing was chosen. A false answer from the command handler
  // ends the main loop.
  if ((choice >> 16) != 0 && !HandlePlayerMenuCommand(choice)) S().keepRunning = false;
}

void DispatchEvent(EventRecord* event) {
  PlayerAppState& s = S();
  switch (event->what) {
    case kHighLevelEvent:
      AEProcessEvent(event);
      return;
    case osEvt:
      // A high byte of 1 marks the suspend and resume message, and its lowest bit tells them
      // apart: 0x01000001 is a resume, 0x01000000 a suspend. Coming to the front also checks the
      // current entry's file for changes.
      if ((event->message >> 24) == 1) {
        s.appActive = (event->message & 1) != 0;
        if (s.appActive) Resumed();
      }
      return;
    case kMenuCommandEvent:
      if (!HandlePlayerMenuCommand(static_cast<int32_t>(event->message))) s.keepRunning = false;
      return;
    default:
      break;
  }
  // Events that are not the dialog's are dropped, except mouse-downs: those in the menu bar open a
  // menu, and those in a window go to that window's handling.
  if (!s.window || !IsDialogEvent(event)) {
    if (event->what == mouseDown) {
      WindowRecord* hit = nullptr;
      const int16_t part = FindWindow(event->where, &hit);
      if (part == inMenuBar) MenuBarClick(event);
      else if (hit) HandleWindowMouseDown(event, hit);
    }
    return;
  }
  bool doubleClick = false;
  int16_t item = 0;
  if (event->what == mouseDown) {
    // The click is compared with the previous one before it takes its place; stored first, it
    // would be compared with itself and pass as a double click.
    doubleClick = IsDoubleClick(event->when, event->where, s.lastClickTick, s.lastClickPoint, GetDblTime());
    s.lastClickTick = event->when;
    s.lastClickPoint = event->where;
  }
  if ((event->what == keyDown || event->what == autoKey) && (event->modifiers & cmdKey)) {
    // With the command key, the low byte of the message is the character. A negative answer means
    // quit, which goes ahead unless the save question is cancelled. Repeats of a held key are
    // accepted here, while those without the command key are ignored below.
    item = CommandKeyItem(static_cast<char>(event->message & 0xFF));
    if (item < 0) {
      if (AskToSavePlayList()) s.keepRunning = false;
      return;
    }
  } else if (event->what == keyDown) {
    // The call may already have carried out a command of its own; an answer of 0 then leaves
    // nothing for RunItem to do.
    item = PlayerWindowKey(s.window, event);
  } else if (event->what == autoKey) {
    return;
  } else {
    DialogRecord* dialog = nullptr;
    // DialogSelect also serves other dialogs that are open, and a hit in one of them must not be
    // taken for an item number of this window.
    if (!DialogSelect(event, &dialog, &item) || dialog != s.window) return;
  }
  if (item >= 1) RunItem(item, event, doubleClick);
}

}  // namespace

int16_t PlayerWindowKey(DialogRecord* window, const EventRecord* event) {
  if (!window || !event) return 0;
  // A paused tune is still the one playing: Return stops it rather than
  // resuming it.
  const bool paused = GetStaticPlayerInstance()->pausedPosition != 0;
  // The decision is made apart from its effects: it sees the key, whether a tune is playing or
  // paused, and the pedal setting, and gives a command, an item or both. The command runs here;
  // the item is returned for the caller to run.
  const WindowKeyAnswer answer = DecidePlayerWindowKey(
      event->message, S().playing && (SomethingPlays() || paused), PlayerDigitalSettings().pedalStartsPlayback != 0);
  if (answer.command != WindowKey::kNone) {
    ScopedPort saved;
    SetPort(GetDialogPort(window));
    RunWindowKeyCommand(answer.command);
  }
  return answer.item;
}

// ---- Shared with the list operations and the menus ----

void InvalidatePlayerItem(int16_t item) {
  // Without a window this does nothing, so playback code and the end of the main loop may call it
  // at any time.
  if (DialogRecord* window = S().window) InvalidateDialogItem(window, item);
}

void StopPlayerWindowPlayback() {
  // A paused tune is stopped too: its pause would otherwise be taken up by
  // the next tune played, which then resumed at the old tune's place.
  if (IsInstancePlaying() || GetStaticPlayerInstance()->pausedPosition != 0) StopPlayerPlayback(true);
  // Asked afresh after the first stop: the second call is made only when a container is still
  // playing.
  if (GetPlayingContainer()) StopPlayerPlayback(false);
}

bool CreatePlayerWindow() {
  // Calling this with the window open is harmless: the existing one is kept and nothing is
  // installed twice.
  if (S().window) return true;
  DialogRecord* dialog = GetNewDialog(kPlayerWindowDialogId, nullptr, kFrontmost);
  if (!dialog) return false;
  // The pointer is stored before anything else is set up, because the hooks and helpers used below
  // find the window through the state.
  S().window = dialog;
  WindowRecord* window = GetDialogWindow(dialog);
  SetPort(GetDialogPort(dialog));
  InitPlayerInstance(window);
  TextSize(9);
  InstallPlayerMenuBar();
  InstallPlayerItemProcedures(dialog);
  // The slots are filled by position, in the order of the structure's fields. requestStart sets
  // just startPending, which has no effect unless playing is set too; playEntry sets both.
  PlayerWindowHooksTable().Install({[] { return S().playing; }, [] { S().startPending = true; },
                                    [] { S().playing = S().startPending = true; }, AddFilesToPlayList,
                                    RemoveCurrentPlayListEntry});
  ScoreViewItemTable().Install({.ToggleFillScreen = [] { ToggleFillScreen(S().window); },
                                .RedrawScoreView = [] {
                                  if (!ScoreViewShown || !S().window) return;
                                  // Drawn at once and not merely marked, since a marked item would
                                  // wait for the loop's next event.
                                  RedrawDialogItem(S().window, kItemScoreView);
                                  // On the screen before the read holds the loop.
                                  FlushWindowContents();
                                }});
  MixerPanelHooksTable().Install({[] { SetPlayListModified(true); }});
  SetPageOverlayDrawer(LayOutMixer);
  SetBackColourPainter(RedrawGrowBoxOnColour);
  InstallKaraokeFollowers();
  // The list view comes before its scroll bar and before the rows are matched to the entries;
  // selecting an entry further down needs those rows to exist.
  CreatePlayListView(dialog, kItemList, kItemColumnHeader);
  SetHeaderScrollBar(CreateScrollBarItem(dialog, kItemColumnScrollBar, 0, 0, 0));
  InstallPlayerAppleEventHandlers();
  // The layer hands the wheel to the window's own handler before any scroll bar.
  const EventTypeSpec wheel{MakeTag("mous"), 10};
  InstallEventHandler(GetWindowEventTarget(window), HandleMouseWheelEvent, 1, &wheel, nullptr, nullptr);
  Rect content{};
  GetWindowContentRect(window, &content);
  S().windowRect = content;
  // The list the window is made for is kept: a first window has an empty
  // one, and File > New empties it itself after making the window.
  SyncPlayListViewRows();
  ShowWindow(window);
  SelectPlayListItem(GetApplicationJukeboxList()->currentEntry);
  SelectWindow(window);
  SelectInstanceColourScheme(S().colourScheme);
  UpdatePlayerMenus();
  DrawDialog(dialog);
  return true;
}

void ClosePlayerWindow() {
  if (!S().window) return;
  WindowRecord* window = GetDialogWindow(S().window);
  // The rectangle is read while the window still exists. Playback, the view and the hooks go
  // before the dialog they work on, and the pointer is cleared before the menus are updated. The
  // main loop goes on without a window after this.
  GetWindowContentRect(window, &S().windowRect);
  StopPlayerWindowPlayback();
  DisposePlayListView();
  PlayerWindowHooksTable().Uninstall();
  ScoreViewItemTable().Uninstall();
  MixerPanelHooksTable().Uninstall();
  SetBackColourPainter(nullptr);
  UninstallKaraokeFollowers();
  DisposeDialog(S().window);
  S().window = nullptr;
  UpdatePlayerMenus();
}

void ApplyPlayerPrefs(const PlayerPrefs* prefs) {
  PlayerAppState& gState = S();
  DialogRecord* dialog = gState.window;
  WindowRecord* window = dialog ? GetDialogWindow(dialog) : nullptr;
  // The mode used when no preferences were read; otherwise the stored mode replaces it below.
  PlayMode = 2;
  if (!prefs) {
    gState.listPaneWidth = 300;
    ScoreViewShown = true;
    if (window) MoveWindow(window, 200, 200, false);
    LayOutPlayerWindow(dialog, 600, 400);
    // A first start shows the sample list, when it was installed.
    OpenPlayListAt(SampleListFolder(), kSampleListFileName);
    return;
  }
  // The scheme and the play mode are set before the list is opened, so that a mode stored in the
  // list prevails over the one in the preferences.
  gState.colourScheme = prefs->colourScheme;
  // A list read here brings its own play mode.
  PlayMode = prefs->playMode;
  if (!prefs->listFolder.empty() && !prefs->listName.empty() && !OpenPlayListAt(prefs->listFolder, prefs->listName)) {
    // A list that has gone is let go without a word, as ever; one that is
    // there but no file to read (a FIFO, a device, a folder) is told.
    const std::string path = prefs->listFolder + "/" + prefs->listName;
    const std::string reason = UserFileRefusal(path.c_str());
    if (!reason.empty() && reason != std::strerror(ENOENT)) NoteRefusedFile(path.c_str(), reason);
  }
  // These fields count from version 2 on; with older preferences the present values stay. Each
  // number is held to its range, since it comes from a file: a first octave of 0 becomes 1, and 9
  // becomes 6.
  if (prefs->version >= 2) {
    ScoreViewShown = prefs->scoreViewShown != 0;
    gState.listPaneWidth = prefs->listPaneWidth;
    gState.scoreViewWindowWidth = prefs->scoreViewWindowWidth;
    DefaultKeyboardFirstOctave = std::clamp<int16_t>(prefs->keyboardFirstOctave, 1, 6);
    DefaultKeyboardOctaveCount = std::clamp<int16_t>(prefs->keyboardOctaveCount, 1, 9);
    KeyboardPanelHeight = std::max(prefs->keyboardPanelHeight, kMinimumKeyboardPanelHeight);
    VoiceStripHeightSetting = std::max(prefs->voiceStripHeight, kMinimumVoiceStripHeight);
    MixPaneHeightSetting = std::clamp(prefs->mixPaneHeight, kMinimumMixPaneHeight, kMaximumMixPaneHeight);
    MixOn = prefs->mixOn != 0 ? 1 : 0;
    MixValue = std::clamp<int16_t>(prefs->mixValue, 0, kMixValueMaximum);
  }
  const Rect& r = prefs->windowRect;
  // An empty or inverted rectangle is ignored and the window keeps its place. A rectangle from 100
  // to 700 across gives a width of 600. The layout is done even without a window to move.
  if (prefs->version > 0 && r.right > r.left && r.bottom > r.top) {
    gState.windowRect = r;
    if (window) MoveWindow(window, r.left, r.top, false);
    LayOutPlayerWindow(dialog, static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top));
  }
  // Both flags are set because DueStart requires both; the list and window settings are in place
  // by then.
  gState.playing = gState.autoStart;
  gState.startPending = gState.autoStart;
  RelayoutPlayerWindow(dialog);
}

void HandlePlayerEvent(EventRecord* event) {
  // The start and the tune's end are looked at on each pass, before the event is dispatched, so a
  // busy stream of events does not hold up the next tune. Hover help waits for a pass without an
  // event.
  if (event->what == nullEvent) ShowHoverHelp();
  DueStart();
  TuneEnd();
  if (event->what != nullEvent) DispatchEvent(event);
}

namespace {

// SIGINT, SIGTERM or SIGHUP: the quit request's end, with nobody to ask.
// A modified list that has a file is saved to it; the preferences are
// saved at exit as after any quit.
void EndOnSignal(int number) {
  PlayerAppState& s = S();
  WriteAppLogLine("Ending on signal %d", number);
  JukeboxList* list = List();
  // Saving without a question is possible only when the list already has a file; a list without
  // one would need a name, so its loss is just logged. Either way playback stops and the loop
  // ends.
  if (list->modified && s.window) {
    if (!list->filePath[0]) WriteAppLogLine("The list has no file yet: its changes are not kept");
    else if (!SavePlayListFile(false)) WriteAppLogLine("Could not save the list %s", list->filePath);
  }
  StopPlayerWindowPlayback();
  s.keepRunning = false;
}

// Once a burst of requests is over, the files they named that could not be
// read get one alert between them.
void ReportRefusedFilesAfterBurst() {
  // Waits until no launcher request is pending, or several files opened together would bring up
  // several alerts.
  if (HasRefusedFiles() && !LauncherRequestsPending()) ReportRefusedFiles();
}

}  // namespace

void RunPlayerMainLoop() {
  PlayerAppState& s = S();
  s.lastBandText = "xx";
  s.bandHeldByHover = false;
  // The program's list starts with its defaults (the shown columns).
  if (List()->entryCount == 0) ResetJukeboxList(List());
  // ClosePlayerWindow returns at once when no window was made, so this path needs no test of its
  // own.
  if (!CreatePlayerWindow()) {
    StopPlayerWindowPlayback();
    ClosePlayerWindow();
    return;
  }
  GetWindowContentRect(GetDialogWindow(s.window), &s.windowRect);
  // Reading the preferences and opening a list work with folders, so the current folder is saved
  // before and put back after.
  PushPath();
  PlayerPrefs prefs;
  const std::string folder = GetPreferencesFolderPath();
  const bool read = !folder.empty() && ReadPlayerPrefsFile(folder, &prefs);
  ApplyPlayerPrefs(read ? &prefs : nullptr);
  PopPath();
  UpdatePlayListTotals(GetDialogWindow(s.window));
  SelectPlayListItem(0);
  // The starting value for the comparison in the loop, so that the first pass does not take the
  // present state for a change.
  s.playingWord = Transport().IsPlaying.load();
  s.keepRunning = true;
  while (s.keepRunning) {
    if (const int signal = PlatformEndSignal()) {
      EndOnSignal(signal);
      break;
    }
    ReportRefusedFilesAfterBurst();
    // Track sound is read ahead here, never on the render thread.
    RefillAudioTrackBuffers();
    EventRecord event{};
    // With the window closed the program stays alive for its menus and requests, one of which may
    // open the window again. The continue skips all that follows, which expects a window.
    if (!s.window) {
      WaitNextEvent(everyEvent, &event, 1, nullptr);
      if (event.what == mouseDown) {
        WindowRecord* hit = nullptr;
        if (FindWindow(event.where, &hit) == inMenuBar) MenuBarClick(&event);
      } else if (event.what == kHighLevelEvent) {
        AEProcessEvent(&event);
      } else if (event.what == kMenuCommandEvent) {
        if (!HandlePlayerMenuCommand(static_cast<int32_t>(event.message))) s.keepRunning = false;
      }
      continue;
    }
    const double stepStart = StartupProbeMilliseconds();
    const uint8_t nowPlaying = Transport().IsPlaying.load();
    // Playback can start or stop outside the window's own commands; comparing with the last seen
    // value redraws the play item on a change and not on each pass.
    if (nowPlaying != s.playingWord) {
      s.playingWord = nowPlaying;
      InvalidatePlayerItem(kItemPlay);
    }
    AnimateTitle();
    // The list takes a tune's end before the view's idle can: that one stops
    // an ended tune too, and the end would go by unseen, the next tune never
    // started.
    TuneEnd();
    // The view's sliders, seek and metronome hold move only here.
    PlayerLoopIdle();
    DrawPendingScoreView();
    const double beforeWait = StartupProbeMilliseconds();
    // A wait that ends without an event is passed on as a null event, which is what lets the hover
    // help and due starts run. The wait is 1 tick, a sixtieth of a second.
    if (!WaitNextEvent(everyEvent, &event, 1, nullptr)) event.what = nullEvent;
    const double afterWait = StartupProbeMilliseconds();
    HandlePlayerEvent(&event);
    // The time spent waiting is left out: with the step starting at 0 ms, the wait from 2 to 18
    // and the end at 21, the sum is 2 + 3 = 5 ms, passed on as 5000. Only passes that began with
    // playback on are noted.
    if (nowPlaying) NoteIdleStep(1000.0 * (beforeWait - stepStart + StartupProbeMilliseconds() - afterWait));
  }
  JukeboxList* list = List();
  // The index is left valid for whatever reads the list after the loop: with 5 entries, 7 becomes
  // 4. The empty list is handled apart because clamp requires its upper bound, here -1, not to be
  // below the lower one.
  list->currentEntry = list->entryCount <= 0 ? 0 : std::clamp<int16_t>(list->currentEntry, 0, list->entryCount - 1);
  StopPlayerWindowPlayback();
  InvalidatePlayerItem(kItemPlay);
  ClosePlayerWindow();
}
