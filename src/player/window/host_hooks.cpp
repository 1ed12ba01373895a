/*
 * Connects the player to the layers below it: playback, sung voices, sounds, foundation and files
 * call back through tables of procedures that InstallPlayerHostHooks fills, replacing a table that
 * is already installed. The voice hooks share one saved port and one flag, set when a computation
 * begins and put back when it ends; the status, mouse and event hooks serve the time between. The
 * remaining functions answer direct calls about menus, cursors, scores and selected symbols. The
 * splash pair passes its dialog from the showing call to the closing one.
 */
#include "player/window/host_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/host/file_panels.h"
#include "foundation/host/host_procs.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "notation/tablature/physical_tablature.h"
#include "platform/platform_sounds.h"
#include "platform/platform_speech.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "player/host_answers.h"
#include "player/instance/document_loading.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/startup_probe.h"
#include "player/view/keyboard_panel.h"
#include "player/view/playback_commands.h"
#include "player/view/view_drawing.h"
#include "player/window/help_page_builder.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/structure/score_views.h"
#include "score/time/tempo_map.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/system_sounds.h"
#include "text/chords/chord_grid.h"
#include "text/chords/chord_names.h"
#include "text/chords/chord_symbols.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/cursors.h"
#include "ui/events/mouse.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/menus/menu_manager.h"
#include "ui/text_editing/te_editing.h"
#include "ui/windows/window_attributes.h"
#include "ui/windows/window_manager.h"
#include "voice/sung_staves.h"
#include "voice/sung_voices.h"

namespace {

// Marks a symbol already handled in the "once" walk of ForEachSelectedSymbol. It stays set when
// the walk ends, so each walk clears it first.
constexpr uint16_t kVisitedFlag = 0x1000;

// The accompaniment reads the chord as written, in five places (root to ninth).
void ChordTonesForPlayback(const ChordRecord* chord, int16_t tones[5]) {
  // GetChordTones gets an array of its full size; the caller's has room for five places only, so
  // the first five are copied out.
  int16_t all[kChordTonePlaces];
  GetChordTones(chord, all, false);
  std::copy(all, all + 5, tones);
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void TraceToLayerLog(const char* text) { PlayerDebugLog("%s", text); }

void WaitTicks(int32_t ticks) { Delay(ticks, nullptr); }

constexpr uint32_t kSplashTicks = 30;
void BeepOutsideDialog() { SysBeep(10); }

// The beep the platform plays: our 'snd ' resource 128 as a WAV image.
void RegisterBeepSound() {
  // Without the resource, or when the conversion fails, no beep is registered. The sound belongs
  // to the resource manager and is left alone; only the converted handle is disposed here.
  Handle sound = GetResource(MakeTag("snd "), 128);
  Handle wav = nullptr;
  if (sound && SndToWav(sound, &wav) == 0 && wav) {
    SetPlatformBeepImage(reinterpret_cast<const uint8_t*>(*wav), GetHandleSize(wav));
    DisposeHandle(wav);
  }
}

// The editor's change brackets: nothing to bracket in the player.
void IgnoreScoreChange(ScoreHandle) {}

// ---- The sung voices' computation in the player ----
GraphicsPort* gPortBeforeVoices = nullptr;
// True from BeginVoiceComputation to the end of EndVoiceComputation; the rest of the player reads
// it through IsComputingSungVoices.
bool gComputingVoices = false;

// There is one slot for the saved port, so the calls must come in pairs and not nest: a second
// begin would overwrite the port to go back to. Without a host view port the current port simply
// stays.
void BeginVoiceComputation(int32_t, int32_t) {
  gComputingVoices = true;
  GetPort(&gPortBeforeVoices);
  PlayerInstance* in = GetCurrentPlayerInstance();
  if (in && in->hostView && in->hostView->port) SetPort(in->hostView->port);
}
void EndVoiceComputation() {
  SetPort(gPortBeforeVoices);
  // The clicks of the wait are not commands.
  FlushEvents(2, 0);
  // Cleared last, so code that asks during the flush still sees a computation in progress.
  gComputingVoices = false;
}
// The clock the voices' computation reads. CAVELO_VOICE_CLOCK_SPEED (2 to
// 3600, for tests) runs it that many times faster than the real one, so the
// 10-s speed probe passes at once and the percentage shows.
uint32_t VoiceClockSpeed() {
  // The variable is read once, at the first call; a later change has no effect. "60" gives 60,
  // while "1", "5000", "abc" or no variable give 1, the real speed.
  static const uint32_t speed = [] {
    const char* value = std::getenv("CAVELO_VOICE_CLOCK_SPEED");
    const long n = value ? std::strtol(value, nullptr, 10) : 0;
    return n >= 2 && n <= 3600 ? static_cast<uint32_t>(n) : 1u;
  }();
  return speed;
}
uint32_t VoiceTicks() {
  // The first call fixes the origin, so the fast clock starts level with the real one. With origin
  // 1000 and speed 60, a real count of 1010 reads as 1000 + 10 * 60 = 1600. The unsigned
  // difference stays right when the tick count wraps.
  static const uint32_t origin = TickCount();
  return origin + (TickCount() - origin) * VoiceClockSpeed();
}
void DrawVoiceStatus(const char* text) {
  // The start-up probe notes each progress text the user sees.
  MarkStartupStep(text);
  PlayerInstance* in = GetCurrentPlayerInstance();
  if (!in) return;
  // Black on orange, whether the instance plays or not; its own colours
  // come back for the status line's next drawing.
  const RGBColor orange{0xFF00, 0x9900, 0}, black{0, 0, 0};
  // Both slots are saved before either is overwritten, since the colours belong to the instance
  // and must outlive this one drawing.
  const RGBColor idle = in->colours[1], playing = in->colours[5];
  in->colours[1] = in->colours[5] = orange;
  RGBColor fore;
  GetForeColor(&fore);
  RGBForeColor(&black);
  DrawStatusText(in, text);
  RGBForeColor(&fore);
  in->colours[1] = idle;
  in->colours[5] = playing;
  FlushWindowContents();
}
// Native events become queued events: they wait there, and only the
// button's state is read while voices are computed.
void LetVoiceEventsThrough() { PumpNativeEvents(); }
// Pumping first brings the button's state up to date; otherwise a press made during a long
// computation could go unseen.
bool VoiceMouseDown() {
  PumpNativeEvents();
  return Button() != 0;
}
bool SingingOn() { return SingLyricsOption; }
// Text staves speak through the desktop's speech engine.
bool SelectPhraseVoice(const char* language, int32_t) { return PlatformSelectSpeechVoice(language); }
// Returns the number of samples and hands the caller an array made with new[], because the vector
// dies with this call. When the speech fails the result is 0 and *samples is left untouched.
int32_t SpeakPhrase(const char* text, int32_t, int32_t rate, int32_t, int16_t** samples) {
  std::vector<int16_t> spoken;
  if (!PlatformSpeakToSamples(text, rate, &spoken)) return 0;
  *samples = new int16_t[spoken.size()];
  std::copy(spoken.begin(), spoken.end(), *samples);
  return static_cast<int32_t>(spoken.size());
}

// The instance that resumes the document: the playing one, else the current one.
void ApplyPlayerVolumeTo(DocumentRecord* document) {
  // Either instance may be null, and both may be the same one. The return after the first match
  // sets the volume once; a document shown by neither is left alone.
  for (PlayerInstance* instance : {PlayingInstance, GetCurrentPlayerInstance()}) {
    if (instance && document && instance->document == document) {
      SetInstanceVolume(instance, PlayerVolume);
      return;
    }
  }
}

}  // namespace

// May be called again: each table is uninstalled first if it is in place, then installed with the
// new entries. The foundation and file tables must already hold their own entries, because those
// are copied and extended here rather than built afresh.
void InstallPlayerHostHooks() {
  PlaybackHostProcs playback;
  playback.ResetPlaybackHistory = ResetPlaybackHistory;
  playback.FreePlaybackHistory = FreePlaybackHistory;
  playback.RecordPlaybackHistory = RecordPlaybackHistory;
  playback.GetAudiblePlayPosition = GetAudiblePlayPosition;
  playback.AlertMessage = AlertMessage;
  playback.NotifyPlaybackStartFailed = NotifyPlaybackStartFailed;
  playback.NotifyTimingChanged = NotifyTimingChanged;
  playback.BeginScoreChange = IgnoreScoreChange;
  playback.EndScoreChange = IgnoreScoreChange;
  playback.IsStaffVisibleInView = IsStaffVisibleInView;
  playback.GetChordTones = ChordTonesForPlayback;
  playback.BuildChordGrid = BuildChordGrid;
  playback.FormatChordNameWithExtensions = FormatChordNameWithExtensions;
  // The field travels as an untyped pointer and must be a TEHandle; the arguments change order, as
  // TESetSelect takes the handle last.
  playback.SelectFieldText = [](void* field, int32_t start, int32_t end) {
    TESetSelect(start, end, static_cast<TEHandle>(field));
  };
  playback.ApplyPlayerVolume = ApplyPlayerVolumeTo;
  // The port is handed out as an untyped pointer that the caller only keeps and gives back to
  // RestoreCurrentPort.
  playback.SaveCurrentPort = [] {
    GraphicsPort* port = nullptr;
    GetGWorld(&port);
    return static_cast<void*>(port);
  };
  playback.RestoreCurrentPort = [](void* port) { SetGWorld(static_cast<GraphicsPort*>(port)); };
  playback.ComputeSungVoices = ComputeSungVoices;
  playback.InvalidateSungStaves = InvalidateSungStaves;
  playback.FreeSungVoices = FreeSungVoices;
  playback.IsSungStaff = IsSungStaff;
  playback.IsSingingEnabled = SingingOn;
  if (SungVoiceHostTable().IsInstalled()) SungVoiceHostTable().Uninstall();
  // The test clock goes in only when it runs faster than real time; at speed 1 the entry stays
  // null.
  SungVoiceHostTable().Install({.TickCount = VoiceClockSpeed() > 1 ? VoiceTicks : nullptr,
                                .MouseButtonDown = VoiceMouseDown,
                                .DrawStatusText = DrawVoiceStatus,
                                .LetEventsThrough = LetVoiceEventsThrough,
                                .BeginVoiceComputation = BeginVoiceComputation,
                                .EndVoiceComputation = EndVoiceComputation,
                                .NotifySungVoicesChanged = NotifySungVoicesChanged,
                                .NotifySungVoiceInvalidated = NotifySungVoiceInvalidated,
                                .AlertMessage = AlertMessage,
                                .SelectSpeechVoice = SelectPhraseVoice,
                                .SetSpeechPitch = PlatformSetSpeechPitchSetting,
                                .RenderSpeechToSamples = SpeakPhrase});
  playback.OnPlaybackNoteOn = QueueKeyboardNoteOn;
  playback.OnPlaybackNoteOff = QueueKeyboardNoteOff;
  playback.OnPlaybackAllNotesOff = QueueKeyboardAllNotesOff;
  if (PlaybackHostTable().IsInstalled()) PlaybackHostTable().Uninstall();
  InstallPlaybackHostProcs(playback);
  SetModelFingeringProc(FingerStaffOnModelStrings);

  if (SoundBaseSplashTable().IsInstalled()) SoundBaseSplashTable().Uninstall();
  SoundBaseSplashTable().Install({.ShowSoundBaseSplash = ShowSoundBaseSplash,
                                  .CloseSoundBaseSplash = CloseSoundBaseSplash});

  SystemSoundProcs sounds;
  sounds.FlashMenuById = FlashMenuById;
  sounds.Delay = WaitTicks;
  if (SystemSoundTable().IsInstalled()) SystemSoundTable().Uninstall();
  InstallSystemSoundProcs(sounds);
  SetDialogClickOutsideSound(BeepOutsideDialog);
  RegisterBeepSound();

  // The layer's start-up installed the foundation's table: the trace joins it.
  FoundationHostProcs foundation = FoundationHost();
  // The table was copied before the uninstall below, so its other entries survive and only the log
  // procedure changes.
  foundation.PlayerDebugLog = TraceToLayerLog;
  if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
  InstallFoundationHostProcs(foundation);

  // A folder copy that rebuilds printable help splits it into its pages.
  FileHostProcs files = FileHost();
  // The lambda picks the overload with one argument and drops its result, so the folder copy is
  // not told when the file could not be read.
  files.BuildHelpPages = [](const char* path) { BuildHelpPages(path); };
  if (FileHostTable().IsInstalled()) FileHostTable().Uninstall();
  InstallFileHostProcs(files);
}

bool IsComputingSungVoices() { return gComputingVoices; }

// Shows the number in an alert and answers 0 in every case; the user has no choice to make.
int16_t AskConfirmationNumber(int32_t number) {
  ShowErrorAlert("Confirmation #%d", static_cast<int>(number));
  return 0;
}

// Cursor resources are numbered 200 above the ids used by callers: id 5 loads resource 205. When
// none is found the current cursor stays.
void SetCursorById(int16_t id) {
  if (CCrsrHandle cursor = GetCCursor(static_cast<int16_t>(id + 200))) {
    SetCCursor(cursor);
    DisposeCCursor(cursor);
  }
}

// Takes the latest staff end less 2, passing over empty slots and staves of kind 4. Ends of 480
// and 962 give 960. The maximum starts at 0, so a null score, a score without staves or an end
// below 2 gives 0, never a negative time.
int32_t GetScoreContentEnd(ScoreHandle score) {
  int32_t end = 0;
  if (!score) return 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || (*staff)->kind == 4) continue;
    end = std::max(end, GetStaffEndTime(staff, true) - 2);
  }
  return end;
}

void FinishModuleImportTempo(DocumentRecord* document) {
  if (document && document->currentScore) FindTempoStaff(document->currentScore);
}

// Hands out the staff's own text, not a copy, so it must not be freed or kept beyond the staff.
const char* GetStaffName(StaffHandle staff) { return staff ? (*staff)->name : ""; }

WindowRecord* GetPopUpParentWindow() { return FrontWindow(); }

void AppendMenuItemText(MenuHandle menu, const char* text) {
  // A placeholder first, so that the text itself is never parsed.
  AppendMenu(menu, "AAA");
  // The placeholder became the last item, so the count is its number. Characters such as ";" or
  // "(", which AppendMenu treats as commands, now stay part of the text.
  SetMenuItemText(menu, CountMenuItems(menu), text);
}

void AppendMenuItemChecked(MenuHandle menu, const char* text, bool mark) {
  AppendMenuItemText(menu, text);
  // Relies on the item just added being the last one.
  CheckMenuItem(menu, CountMenuItems(menu), mark);
}

// Calls symbolProc for every symbol of the staves in the selection's range; the position of a
// symbol within its staff plays no part. The results are joined by a bitwise or, both per staff
// and for the return value. The last parameter is ignored.
int32_t ForEachSelectedSymbol(ScoreHandle score, SelectedSymbolProc symbolProc, SelectedStaffProc staffProc,
                              void* data, bool once, int32_t) {
  if (!score || !symbolProc) return 0;
  // The range is cut to the staves that exist: a selection of 2 to 9 in a score of 5 staves walks
  // 2 to 4. A range that ends up reversed walks nothing and returns 0.
  const int32_t first = std::max<int32_t>(0, (*score)->selFirstStaff);
  const int32_t last = std::min<int32_t>((*score)->selLastStaff, (*score)->staffCount - 1);
  int32_t any = 0;
  for (int32_t s = first; s <= last; ++s) {
    StaffHandle staff = (*score)->staves[s];
    if (!staff || (*staff)->symbolCount <= 0 || !(*staff)->symbols) continue;
    int32_t changed = 0;
    if (!once) {
      // The count is read again on each pass, but the index just moves on, so this form suits
      // procedures that leave the order and number of symbols alone. The bitwise or does not stop
      // at the first change.
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) changed |= symbolProc(score, staff, i, data);
    } else {
      // Marks left by an earlier walk would make their symbols be passed over, so the whole staff
      // is cleared first.
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) (*(*staff)->symbols)[i].flags &= ~kVisitedFlag;
      // The procedure may insert or remove symbols: look for the first one
      // not visited again after each call.
      for (;;) {
        // The search restarts at the front because an index kept across the call could point to
        // another symbol. If the call for A in A, B inserts X before it, X is at 0 without a mark
        // and comes next, then B. The walk ends when every symbol is marked, so a procedure must
        // not keep adding unmarked ones.
        int32_t next = -1;
        for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
          if (!((*(*staff)->symbols)[i].flags & kVisitedFlag)) {
            next = i;
            break;
          }
        }
        if (next < 0) break;
        (*(*staff)->symbols)[next].flags |= kVisitedFlag;
        // The mark is set before the call, so a symbol that the procedure moves keeps it and is
        // not handed over twice.
        changed |= symbolProc(score, staff, next, data);
      }
    }
    // Runs once per staff, after its last symbol, and only if a call reported a change: the place
    // for work on the whole staff.
    if (changed && staffProc) staffProc(score, staff, data);
    any |= changed;
  }
  return any;
}

bool IsScoreDocumentPlaying(ScoreHandle score) { return IsDocumentPlaying(score); }

DocumentRecord* ResolvePlaybackDocument(DocumentRecord* document) { return document; }

// The three jukebox commands do no work in the player: each logs its name and answers 1.
int16_t DoSupprimeFichierJukeBox(void*, int16_t) {
  PlayerDebugLog("DoSupprimeFichierJukeBox");
  return 1;
}

int16_t DoAjouteFichiersJukebox(void*) {
  PlayerDebugLog("DoAjouteFichiersJukebox");
  return 1;
}

int16_t DemarreJeuJukeBox() {
  PlayerDebugLog("DemarreJeuJukeBox");
  return 1;
}

void DeleteFichierDansCache(const char* path) {
  PlayerDebugLog("DeleteFichierDansCache");
  RemoveOwnCachedFile(path);
}

// Shown at once, without the theme's opening effect; the version is drawn
// twice into the first item, black and then white one unit up and left.
void* ShowSoundBaseSplash(int16_t resourceFile, const char* version) {
  const int16_t saved = CurResFile();
  UseResFile(resourceFile);
  DialogRecord* dialog = GetNewDialog(0, nullptr, kFrontmost);
  // Put back before the null check, so a failed load does not leave the splash's resource file
  // current.
  UseResFile(saved);
  if (!dialog) return nullptr;
  WindowRecord* window = GetDialogWindow(dialog);
  // Has to come before ShowWindow, which would otherwise play the effect.
  SetWindowUsesThemeEffects(window, false);
  ShowWindow(window);
  ScopedPort in(GetDialogPort(dialog));
  DrawDialog(dialog);
  Rect item{};
  int16_t type = 0;
  Handle handle = nullptr;
  // Only the rectangle is used: it places the version text. With left 20 and bottom 100, the black
  // text starts at (29, 97) and the white at (28, 96), leaving a shadow below and to the right.
  GetDialogItem(dialog, 1, &type, &handle, &item);
  TextFont(0);
  TextSize(10);
  TextFace(0);
  const char* text = version ? version : "";
  ForeColor(33);
  MoveTo(static_cast<int16_t>(item.left + 9), static_cast<int16_t>(item.bottom - 3));
  DrawUTF8CString(text);
  ForeColor(30);
  MoveTo(static_cast<int16_t>(item.left + 8), static_cast<int16_t>(item.bottom - 4));
  DrawUTF8CString(text);
  // Back to black, so that later drawing in this port does not come out white.
  ForeColor(33);
  FlushWindowContents();
  // The caller keeps the dialog and gives it to CloseSoundBaseSplash, which disposes it.
  return dialog;
}

// The wait is bounded by the tick count: at most 30 ticks from `start`.
void CloseSoundBaseSplash(void* splash, uint32_t start) {
  while (TickCount() - start < kSplashTicks && LayerButton() == 0) WaitTicks(1);
  // Drops the click that cut the wait short, so it does not act on a window below. A null splash,
  // as after a failed load, still gets the wait and this flush; only the disposal is skipped.
  FlushEvents(EventKindMask(mouseDown) | EventKindMask(mouseUp), 0);
  if (splash) DisposeDialog(static_cast<DialogRecord*>(splash));
}
