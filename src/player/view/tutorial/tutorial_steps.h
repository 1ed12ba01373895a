// A tutorial shown in the player view in place of a score: its steps (two
// pictures or texts each and the events that go with them, among them short
// scores played when the step is reached), the welcome screen before the
// first step, and what the viewer calls to move between the steps. Nothing
// reads a tutorial from a file yet: the steps are put in by whoever builds
// the list. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DocumentRecord;
struct GraphicsPort;

// An event of a step; kind 2 holds a whole native score file in its data.
constexpr int32_t kTutorialScoreEvent = 2;
struct TutorialEvent {
  int32_t kind;
  Handle data;  // null when the event has none
};

struct TutorialStep {
  Handle parts[2];   // the step's two pictures or texts; null when missing
  Handle events;     // TutorialEvent records; null when none
  uint32_t status;   // below 2: the step is ready to be shown
};

constexpr int32_t kTutorialSubtitleSize = 256;

struct TutorialState {
  int32_t language;  // 1 French, 2 Spanish, any other English
  char subtitle[kTutorialSubtitleSize];  // under the welcome screen; empty none
  int16_t viewWidth, viewHeight;  // size of the pictures
  Handle steps;                   // TutorialStep records; null when none
  // From here on cleared with the view.
  int16_t currentStep;  // -1 before the first step
  GraphicsPort* stepPicture;
  GraphicsPort* workPicture;
  uint8_t changed, finished;
  Rect rect;
  uint8_t reset;
  uint32_t stepTimer;  // tick count when the step started; 0 not timed
  // What the tutorial bar shows of the list.
  uint8_t running;   // the steps follow one another
  uint8_t waiting;   // stopped at a step, waiting for the user
  int16_t loadedCount;  // steps whose pictures are in
  DocumentRecord* scoreDocument;  // the playing step's score; null none
};

// Appends a step (its handles are the list's afterwards); false without memory.
bool AddTutorialStep(TutorialState* state, const TutorialStep& step);
// Appends an event to a step's list (the data handle is the list's after).
bool AddTutorialEvent(TutorialStep* step, const TutorialEvent& event);

int16_t CountTutorialSteps(const TutorialState* state);
// The step n, or null outside the list.
TutorialStep* GetTutorialStep(TutorialState* state, int32_t n);
// The index of the step's first score event; -1 when none.
int32_t FindStepScoreEvent(const TutorialStep* step);
bool StepHasScore(const TutorialStep* step);
void FreeTutorialEvents(Handle events);
void FreeTutorialStep(TutorialState* state, int32_t n);
void RemoveTutorialStep(TutorialState* state, int32_t n);
// Every step removed, the score stopped, the whole state zero-filled; 0.
int16_t FreeTutorial(TutorialState* state);

// Back to the welcome screen: current step -1, a fresh work picture.
void ResetTutorialView(TutorialState* state);
// Pictures gone, view fields cleared, finished.
void ClearTutorialView(TutorialState* state);
void MarkTutorialChanged(TutorialState* state);
void BeginTutorialStep(TutorialState* state);
// Plays step n's first score event; nothing for a step without one.
void PlayTutorialStepScore(TutorialState* state, int32_t n);
// Stops the tutorial's score when it plays and frees it.
void StopTutorialScore(TutorialState* state);
bool IsTutorialChanged(const TutorialState* state);
bool IsTutorialFinished(const TutorialState* state);
// Sets the view so that the viewer's next advance shows step n (kept in
// the list).
void GoToTutorialStep(TutorialState* state, int32_t n);
int16_t GetTutorialStepNumber(const TutorialState* state);
// The program's sound resource, played to its end.
void PlayTutorialSound(int16_t id);
void DrawTutorialWelcome(TutorialState* state, const Rect* rect);

// Plays a document of its own (a step's score, the viewer's) with the
// view's audio settings, its instruments on the synthesizer.
void PlayOwnDocument(DocumentRecord* document);

// The file a step's score is written to while it is opened.
extern const char* const kTutorialScoreFileName;
