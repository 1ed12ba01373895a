/*
 * Keeps a tutorial's list of steps, plays the short score a step may carry and draws the welcome
 * screen. Steps and events are packed records in resizable handles, and freeing a step also frees
 * the handles its records hold. GoToTutorialStep only sets the view fields and the changed flag;
 * BeginTutorialStep clears the flag and starts the step's score, which passes through a cache file
 * into a new document kept in scoreDocument. StopTutorialScore stops and frees that document, so
 * whatever replaces or drops a score goes through it.
 */
#include "player/view/tutorial/tutorial_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "player/player_state.h"
#include "player/playlist/cache_files.h"
#include "player/view/band_drawing.h"
#include "player/view/playback_commands.h"
#include "score/instruments/instrument_table.h"
#include "score/document_record.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/score_views.h"
#include "score/time/tempo_map.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/system_sounds.h"

const char* const kTutorialScoreFileName = "DUVizadoz.mus";

namespace {

constexpr int32_t kStepSize = static_cast<int32_t>(sizeof(TutorialStep));
constexpr int32_t kEventSize = static_cast<int32_t>(sizeof(TutorialEvent));

// A null list counts as empty, and the division drops an incomplete record at the end.
int32_t CountRecords(Handle list, int32_t size) { return list ? GetHandleSize(list) / size : 0; }

// Needs a non-null list, so callers check the count first. The pointer leads into the handle's
// block and must not be kept across an append or removal, which may move it.
TutorialStep* Steps(const TutorialState* state) { return reinterpret_cast<TutorialStep*>(*state->steps); }

// The handle is made on the first append. If the append itself then fails, an empty handle may
// stay behind, which CountRecords reads as 0 records.
bool Append(Handle* list, const void* record, int32_t size, FourCharTag tag) {
  if (!*list) {
    *list = NewHandleTagged(0, tag);
    if (!*list) return false;
  }
  return AppendToHandle(record, *list, size) == noErr;
}

void DisposePicture(GraphicsPort** picture) {
  if (*picture) DisposeGWorld(*picture);
  *picture = nullptr;
}

// Playback is stopped only when it is this document's score that plays, so other music goes on. It
// has to stop before the contents go, or it would run on freed memory.
void FreeScoreDocument(DocumentRecord* document) {
  if (!document) return;
  if (document->currentScore && IsDocumentPlaying(document->currentScore)) StopPlayback(1);
  DisposeDocumentContents(document);
  delete document;
}

// The native score file at path read into a new document ready to play;
// null when it is not one.
DocumentRecord* ReadTutorialScore(const char* path) {
  if (!OpenFileStream(path, "rb")) return nullptr;
  auto* document = new (std::nothrow) DocumentRecord;
  if (!document) {
    CloseStream();
    return nullptr;
  }
  InitDocumentRecord(document);
  document->currentViewIndex = -1;
  document->documentTag = kDocumentTag;
  // The version is a global shared with other readers, so its value is put back whether or not the
  // read succeeds.
  const uint16_t savedVersion = CurrentFileVersion;
  const bool ok = ReadScoreDocument(document);
  CloseStream();
  CurrentFileVersion = savedVersion;
  if (!ok || !document->currentScore) {
    DisposeDocumentContents(document);
    delete document;
    return nullptr;
  }
  ScoreHandle score = document->currentScore;
  (*score)->document = document;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  RebuildPlayOrder(score, 0);
  ResetToMainView(document);
  SelectScoreView(document, -1);
  // Any maps the score already holds are released before the two pointers are overwritten with new
  // ones.
  DisposeTimeMaps(score);
  (*score)->playTimeMap = BuildTimeMap(score, true);
  (*score)->scoreTimeMap = BuildTimeMap(score, false);
  return document;
}

}  // namespace

// Changes the document itself before playing it: instruments not tagged vtls are moved to obsn on
// port 0, and order mode and looping are cleared so that it plays without repeating as a loop. A
// null document, as a failed read gives, is ignored.
void PlayOwnDocument(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  ScoreHandle score = document->currentScore;
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
    InstrumentRecord* instrument = GetScoreInstrument(score, i);
    if (!instrument || instrument->deviceKind == MakeTag("vtls")) continue;
    instrument->deviceKind = MakeTag("obsn");
    instrument->devicePort = 0;
  }
  SetInstanceAudioSettings();
  (*score)->orderMode = 0;
  (*score)->loopPlayback = 0;
  MarkScoreViewsUsed();
  PlayInstanceDocument(document);
}

namespace {

// A line of text centred on h with its baseline at v.
void DrawCentred(const char* text, int32_t h, int16_t v) {
  const int32_t width = static_cast<int32_t>(MeasureUTF8CStringWidth(text));
  MoveTo(static_cast<int16_t>(h - width / 2), v);
  DrawUTF8CString(text);
}

}  // namespace

// ---- The step list

bool AddTutorialStep(TutorialState* state, const TutorialStep& step) {
  return Append(&state->steps, &step, kStepSize, MakeTag("Tstp"));
}

bool AddTutorialEvent(TutorialStep* step, const TutorialEvent& event) {
  return Append(&step->events, &event, kEventSize, MakeTag("Tevt"));
}

int16_t CountTutorialSteps(const TutorialState* state) {
  // Capped at 32767 so that a longer list cannot turn negative in the 16-bit result.
  return static_cast<int16_t>(std::min<int32_t>(CountRecords(state->steps, kStepSize), INT16_MAX));
}

// The pointer is good only until the list is next resized.
TutorialStep* GetTutorialStep(TutorialState* state, int32_t n) {
  if (n < 0 || n >= CountTutorialSteps(state)) return nullptr;
  return Steps(state) + n;
}

int32_t FindStepScoreEvent(const TutorialStep* step) {
  if (!step || !step->events) return -1;
  const auto* events = reinterpret_cast<const TutorialEvent*>(*step->events);
  const int32_t count = CountRecords(step->events, kEventSize);
  for (int32_t i = 0; i < count; ++i)
    if (events[i].kind == kTutorialScoreEvent) return i;
  return -1;
}

bool StepHasScore(const TutorialStep* step) { return FindStepScoreEvent(step) >= 0; }

// The data handles go first, since their only references are in the block disposed last.
void FreeTutorialEvents(Handle events) {
  if (!events) return;
  auto* list = reinterpret_cast<TutorialEvent*>(*events);
  const int32_t count = CountRecords(events, kEventSize);
  for (int32_t i = 0; i < count; ++i)
    if (list[i].data) DisposeHandle(list[i].data);
  DisposeHandle(events);
}

// Empties the record but leaves it in the list. The handles are set to null, so freeing the same
// step twice does no harm.
void FreeTutorialStep(TutorialState* state, int32_t n) {
  TutorialStep* step = GetTutorialStep(state, n);
  if (!step) return;
  for (Handle& part : step->parts) {
    if (part) DisposeHandle(part);
    part = nullptr;
  }
  FreeTutorialEvents(step->events);
  step->events = nullptr;
}

void RemoveTutorialStep(TutorialState* state, int32_t n) {
  const int32_t count = CountTutorialSteps(state);
  if (n < 0 || n >= count) return;
  FreeTutorialStep(state, n);
  TutorialStep* steps = Steps(state);
  // Closes the gap over the removed record. With 5 steps and n = 1, the 3 records from index 2 on
  // move down by one, and the handle then shrinks to 4.
  std::memmove(steps + n, steps + n + 1, static_cast<size_t>(count - n - 1) * sizeof(TutorialStep));
  // The last step takes the handle with it, so an empty list is null again and the next append
  // makes a new one.
  if (count == 1) {
    DisposeHandle(state->steps);
    state->steps = nullptr;
  } else {
    SetHandleSize(state->steps, (count - 1) * kStepSize);
  }
}

// Handles, pictures and the score must be released before the state is overwritten, which would
// lose their pointers. Language, subtitle and view size are cleared too, so a new tutorial has to
// set them again.
int16_t FreeTutorial(TutorialState* state) {
  while (CountTutorialSteps(state) > 0) RemoveTutorialStep(state, 0);
  StopTutorialScore(state);
  DisposePicture(&state->stepPicture);
  DisposePicture(&state->workPicture);
  *state = TutorialState{};
  return 0;
}

// ---- The view

void ResetTutorialView(TutorialState* state) {
  state->currentStep = -1;
  DisposePicture(&state->stepPicture);
  DisposePicture(&state->workPicture);
  // Without a view size there is no work picture, and DrawTutorialWelcome falls back to its text.
  if (state->viewWidth > 0 && state->viewHeight > 0)
    state->workPicture = NewGWorld(state->viewWidth, state->viewHeight, 32);
  state->changed = 0;
  state->rect = Rect{0, 0, 0, 0};
  state->stepTimer = 0;
  state->reset = 1;
}

void ClearTutorialView(TutorialState* state) {
  DisposePicture(&state->stepPicture);
  DisposePicture(&state->workPicture);
  state->changed = 0;
  state->rect = Rect{0, 0, 0, 0};
  state->reset = 0;
  state->stepTimer = 0;
  state->finished = 1;
  state->currentStep = -1;
}

void StopTutorialScore(TutorialState* state) {
  FreeScoreDocument(state->scoreDocument);
  state->scoreDocument = nullptr;
}

// The score stops at once, while the step itself changes only when the flag is acted on.
void MarkTutorialChanged(TutorialState* state) {
  StopTutorialScore(state);
  state->changed = 1;
}

// Makes the work picture if it is still missing, then plays the current step's score. At -1,
// before the first step, nothing is played.
void BeginTutorialStep(TutorialState* state) {
  if (!state->workPicture && state->viewWidth > 0 && state->viewHeight > 0)
    state->workPicture = NewGWorld(state->viewWidth, state->viewHeight, 32);
  state->changed = 0;
  // Zero means the step is not timed, so only a timer already running is restarted.
  if (state->stepTimer != 0) state->stepTimer = TickCount();
  PlayTutorialStepScore(state, state->currentStep);
}

// A step without a score event returns before the stop, so the previous score plays on; a score
// event with empty data does stop it.
void PlayTutorialStepScore(TutorialState* state, int32_t n) {
  if (n < 0) return;
  TutorialStep* step = GetTutorialStep(state, n);
  const int32_t index = FindStepScoreEvent(step);
  if (index < 0) return;
  Handle data = reinterpret_cast<TutorialEvent*>(*step->events)[index].data;
  StopTutorialScore(state);
  if (!data || GetHandleSize(data) <= 0) return;
  // Written to the private cache, never to a shared folder, and gone again
  // as soon as it is read.
  std::string path;
  // The path the call hands back, not the bare name, is what gets reopened and removed below.
  FILE* file = CreateExclusiveCachedFile(kTutorialScoreFileName, &path);
  if (!file) return;
  const auto size = static_cast<size_t>(GetHandleSize(data));
  const bool written = std::fwrite(*data, 1, size, file) == size;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
  // fwrite has succeeded.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) {
    if (!IsSoundBasePresent()) DetectSoundBase();
    state->scoreDocument = ReadTutorialScore(path.c_str());
    PlayOwnDocument(state->scoreDocument);
  }
  // Also reached after a failed write, so no partial file stays in the cache.
  RemoveOwnCachedFile(path.c_str());
}

bool IsTutorialChanged(const TutorialState* state) { return state->changed != 0; }
bool IsTutorialFinished(const TutorialState* state) { return state->finished != 0; }

void GoToTutorialStep(TutorialState* state, int32_t n) {
  // Held inside the list: with 10 steps, 12 becomes 9. An empty list gives 0, which leaves the
  // current step at -1.
  n = std::max(0, std::min(n, CountTutorialSteps(state) - 1));
  ClearTutorialView(state);
  ResetTutorialView(state);
  StopTutorialScore(state);
  state->changed = 1;
  // One before the target, because the next advance adds one: for step 4 this is 3. It is set
  // last, since both view calls above put it back to -1.
  state->currentStep = static_cast<int16_t>(n - 1);
}

// While untimed, the step about to be shown counts: after going to step 4, current is 3 and the
// answer 4. Once timed, current is taken as it is. Numbers start at 0.
int16_t GetTutorialStepNumber(const TutorialState* state) {
  return static_cast<int16_t>(state->currentStep + (state->stepTimer == 0 ? 1 : 0));
}

void PlayTutorialSound(int16_t id) {
  // The program's own resource file is made current just for the lookup, and the caller's is
  // restored even when the sound is not found.
  const int16_t saved = CurResFile();
  if (ApplicationResourceFile() > 0) UseResFile(ApplicationResourceFile());
  Handle sound = GetResource(MakeTag("snd "), id);
  UseResFile(saved);
  if (!sound) return;
  // Detached from the resource file, the handle belongs to this function and can be disposed
  // below.
  DetachResource(sound);
  SoundChannel* channel = nullptr;
  if (SndNewChannel(&channel, 0, 0, nullptr) == noErr && channel) {
    // The 0 asks for synchronous play, so the call returns when the sound is over and the channel
    // and handle can go.
    SndPlay(channel, sound, 0);
    SndDisposeChannel(channel, 1);
  }
  DisposeHandle(sound);
}

// ---- The welcome screen

void DrawTutorialWelcome(TutorialState* state, const Rect* rect) {
  // A work picture is scaled into rect and replaces the text altogether.
  if (state->workPicture) {
    GraphicsPort* port = nullptr;
    GetGWorld(&port);
    const Rect source{0, 0, state->viewHeight, state->viewWidth};
    CopyBits(GetPortBitMapForCopyBits(state->workPicture), GetPortBitMapForCopyBits(port), &source, rect, 0,
             nullptr);
    return;
  }
  const char* first = "Welcome to this tutorial.";
  const char* before = "Press";
  const char* after = "to start.";
  if (state->language == 1) {
    first = "Bienvenue sur ce didacticiel.";
    before = "Pressez";
    after = "pour commencer.";
  } else if (state->language == 2) {
    first = "Bienvenida en este tutorial.";
    before = "Haga clic sobre";
    after = "para empezar.";
  }
  PaintRectWithPixPat(rect, 300);
  const RGBColor blue{0, 0, 0xA000};
  RGBForeColor(&blue);
  TextFont(20);
  TextSize(24);
  TextFace(2);
  const int32_t middleH = (rect->left + rect->right) / 2;
  const auto middleV = static_cast<int16_t>((rect->top + rect->bottom) / 2);
  DrawCentred(first, middleH, middleV);
  // The second line, the start button's picture between its two halves.
  const std::string head = std::string(before) + " ";
  const std::string tail = std::string(" ") + after;
  const int32_t headWidth = static_cast<int32_t>(MeasureUTF8CStringWidth(head.c_str()));
  const int32_t tailWidth = static_cast<int32_t>(MeasureUTF8CStringWidth(tail.c_str()));
  // Centres text, 32-pixel icon and text as one line. With middleH 300, a head of 60 and a tail of
  // 80, the line is 172 wide and starts at 214; the icon covers 274 to 306 and the tail ends at
  // 386.
  const int32_t left = middleH - (headWidth + 32 + tailWidth) / 2;
  const auto baseline = static_cast<int16_t>(middleV + 34);
  MoveTo(static_cast<int16_t>(left), baseline);
  DrawUTF8CString(head.c_str());
  const Rect icon{static_cast<int16_t>(baseline - 24), static_cast<int16_t>(left + headWidth),
                  static_cast<int16_t>(baseline + 8), static_cast<int16_t>(left + headWidth + 32)};
  PlotViewIcon(391, &icon);
  PlotViewIcon(402, &icon);
  // Set again so that the tail is blue whatever colour the icons left behind.
  RGBForeColor(&blue);
  MoveTo(static_cast<int16_t>(left + headWidth + 32), baseline);
  DrawUTF8CString(tail.c_str());
  if (state->subtitle[0]) {
    char subtitle[kTutorialSubtitleSize];
    // The length is bounded first, so a subtitle filling its field without a terminator is not
    // read past its end; it is cut to 255 bytes.
    std::snprintf(subtitle, sizeof subtitle, "%.*s", static_cast<int>(strnlen(state->subtitle, sizeof subtitle)),
                  state->subtitle);
    TextFont(3);
    TextSize(10);
    TextFace(1);
    const RGBColor grey{0x9000, 0x9000, 0x9000};
    RGBForeColor(&grey);
    DrawCentred(subtitle, middleH, static_cast<int16_t>(rect->bottom - 8));
  }
  // Leaves the port with plain 12-point text in black for whatever is drawn next.
  TextFont(3);
  TextSize(12);
  TextFace(0);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}
