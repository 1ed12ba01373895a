// The player instance: one view of one document (control bar, status line,
// position bar, page pictures, lower panes) and what loads, shows and plays
// it. The program makes exactly one, the static instance shown in the score
// item of the player window. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

struct DocumentRecord;
struct GraphicsPort;
struct JukeboxList;
struct WindowRecord;
struct PlayerInstance;
struct TERecord;
struct BandTextIndexEntry;
struct TutorialState;

constexpr uint32_t kPlayerInstanceSignature = 0xCAFEDECA;
constexpr int32_t kControlBarSlotCount = 32;
constexpr int32_t kInstanceColourCount = 14;
constexpr float kMinimumZoom = 0.5f;
constexpr float kMaximumZoom = 4.0f;
constexpr int16_t kMinimumTempo = 10;
constexpr int16_t kMaximumTempo = 300;

// Text capacities, terminator included.
constexpr int32_t kInstanceTitleSize = 255;
constexpr int32_t kInstanceTextSize = 1024;
constexpr int32_t kInstanceNameSize = 255;
constexpr int32_t kInstanceFolderSize = 512;
constexpr int32_t kInstanceAuthorSize = 64;
// A play-list entry's folder and name are 780 characters each: the file
// name and the path opened hold them whole.
constexpr int32_t kInstanceFileNameSize = 780;
constexpr int32_t kInstanceLocalPathSize = 2 * 780;

struct ControlBarSlot {
  uint8_t enabled;  // a disabled slot is drawn greyed and carries no badge
  uint8_t shown;
  uint8_t state;          // 0 normal, 1 pressed or on, 2 highlighted
  uint16_t displayIndex;  // place among the shown slots, counted when the bar is drawn
  char badge[32];         // a number drawn over the slot; empty when none
};

// The host window's port and the view's extent in it.
struct HostViewRecord {
  GraphicsPort* port;
  int32_t reserved;  // always 0
  int16_t viewRight;
  int16_t viewBottom;
  Rect clip;  // kept equal to the view: top 0, left 0, bottom, right
};

// A classic print-information record: what the page layout was made for.
struct InstancePageInfo {
  int16_t device;
  int16_t verticalResolution;
  int16_t horizontalResolution;
  Rect pageRect;
};

// The keyboard panel's state kept in the instance.
constexpr int32_t kKeyNoteSlotCount = 100;
constexpr int32_t kMaximumKeyCount = 109;

// One sounding (or fading) key of the keyboard panel.
struct KeyNoteSlot {
  int16_t keyIndex;                 // -1 free
  int16_t state;                    // 0 waiting or idle, 1 on, 2 held, 3 fading out
  int32_t noteOnTime, noteOffTime;  // play clock
  uint32_t fadeStart, fadeLength;   // ticks
  int8_t finger;                    // -1 none
  int32_t colour;                   // 0xRRGGBB of the note, kept
  int16_t staff;
};

struct KeyboardPanelState {
  int16_t staffFilter;  // -1: all staves
  int16_t keyCount;     // computed from the octaves
  int16_t firstOctave;  // 1..6, process-wide default 4
  int16_t octaveCount;  // 1..9, process-wide default 4
  int16_t keyLabelsShown;
  KeyNoteSlot slots[kKeyNoteSlotCount];
  uint8_t keyLabels[kMaximumKeyCount];
  // The view edges the key geometry was made for.
  int16_t builtLeft, builtRight, builtBottom, builtTop;
  // One region per key ('FLTC' block), regionCount of them; null when not built.
  Ptr regions;
  int16_t regionCount;
};

// The keyboard's octaves a new instance starts with (kept in the preferences).
extern int16_t DefaultKeyboardFirstOctave, DefaultKeyboardOctaveCount;
// Key count for a first octave and octave count.
int16_t KeyboardKeyCount(int16_t firstOctave, int16_t octaveCount);
// The octaves brought into range, the key count for them, every slot free.
// The key regions are kept, marked for a rebuild.
void InitKeyboardPanel(KeyboardPanelState* panel);
// Disposes the key regions (none afterwards).
void FreeKeyboardRegions(KeyboardPanelState* panel);

// Called at every idle step while a drag is in progress.
using InstanceContinuousHandler = void (*)(PlayerInstance* instance, bool stillDown);

struct PlayerInstance {
  uint32_t signature;  // kPlayerInstanceSignature while live
  HostViewRecord* hostView;
  int16_t viewLeft, viewTop;  // origin of the view in the host window
  void* streamHandle;         // no reader of its own in this program
  uint32_t albumEntryTag;
  uint8_t downloadError, documentReady;
  void* hostHandle;
  uint8_t tipsOff;
  uint8_t buttonGroupFlags[6];
  uint8_t hasSungStaves;
  uint8_t singingOff;
  uint8_t hasLyrics;
  int16_t documentOptionWord;
  uint8_t hintShown;
  uint8_t clickPlays, playRangeActive;
  uint8_t playNextInstance;
  uint8_t displayFlags[5];
  uint8_t keyboardOptionGiven;
  int16_t interfaceLanguage;  // 0 French, 1 English, 2 Italian, 3 German, 4 Spanish, 5 Japanese, 6 Portuguese, 7 Dutch
  uint8_t infoButtonShown;
  // Bar flags, in order.
  uint8_t statusLineShown, fileNameInMessages, controlBarShown, positionStripShown, pageViewShown;
  uint8_t nameAsTitle;
  // The second makes the status line blink while playing; the fifth keeps
  // the page cursor from being drawn while following playback.
  uint8_t optionFlags[5];
  int16_t barHeight;
  uint16_t statusLineHeight;
  int16_t paneHeights[2];
  // Copied into the engraving's drawing options when a page is recorded.
  uint8_t displayFlagA, displayFlagB;
  char authorMail[kInstanceAuthorSize];
  WindowRecord* hostWindow;  // the program sets -1 (front) when it opens an entry
  uint8_t specialView, karaokeOff, karaokeAvailable, karaokePaneShown;
  TERecord** karaokeText;                   // the lyrics as a text record; null when closed
  BandTextIndexEntry** karaokeSyllableMap;  // the text's offsets to the played measures
  int16_t karaokeStaffIndex, karaokeStaffCount;
  float karaokeTextScale;
  char karaokeStaffName[256];
  int16_t karaokeScroll;   // pixels of smooth scrolling still to do; positive: the text moves up
  int32_t countdownStart;  // ms of the running countdown when it began; 0 none
  Rect countdownRect;
  int32_t layoutCode;
  uint32_t barStyle;  // control-bar style 0..3
  ControlBarSlot controlBar[kControlBarSlotCount];
  // Set by the control-bar layout.
  int16_t slotWidth;
  uint16_t slotHeight, slotColumns, slotRows, barPadding;
  int32_t pausedPosition;  // play ticks where a pause stopped the tune; 0 not paused
  uint8_t skipNextClick, mixerShown, mixerMarks;
  uint8_t followDisabled;
  DocumentRecord* document;  // owned
  int16_t layoutMode;
  Rect pageRect, viewArea, previousViewArea, pageFrame;
  // Single-page display uses only the left one.
  Handle leftPagePicture, rightPagePicture;
  uint8_t frameFlags[2];
  uint8_t keepDocument;
  int16_t transposeRequested, transposeApplied;
  int16_t partTransposeRequested, partTransposeApplied;
  int16_t tempo;  // quarter notes a minute; 0: the score's own
  int16_t tempoPercent;  // 10..300: the tempo slider's value, of the score's own tempo
  float ownBaseTempo;    // the score's base tempo as its file gave it; 0 before a load
  char title[kInstanceTitleSize];
  char documentTexts[3][kInstanceTextSize];
  char informationAddress[kInstanceNameSize];
  uint8_t fileAvailable;
  char sourceName[kInstanceFileNameSize];  // the source file's name; the extension test reads it
  char sourceFolder[kInstanceFolderSize];
  uint8_t audioDocument;
  char sourcePath[kInstanceLocalPathSize];  // the source file's path: what is opened
  uint32_t totalTime;                 // milliseconds of the played sequence
  int32_t playedLength;               // ticks
  int16_t currentPage, pageCount;     // 1-based
  InstancePageInfo pageInformation;
  int16_t layoutValue;
  int16_t refreshLevel;  // 2: rebuild the page layout at the next draw
  int16_t button26Shown;
  float zoom;  // 0.5..4.0
  int32_t scrollPosH, scrollLimitH, scrollPosV, scrollLimitV;
  uint16_t scrollState;
  uint8_t documentMarker, imported;
  RGBColor colours[kInstanceColourCount];
  int16_t positionBarThumb;
  Rect cursorRect;     // the playback cursor, drawn by inverting it
  uint8_t cursorShown;  // cursorRect is inverted on the screen now
  int16_t baseVolume;
  uint32_t sungSynthesisTick;
  float sungSynthesisRate;
  int16_t sungLineIndex;
  uint8_t viewChoice;
  uint8_t rememberView;
  uint8_t scoreOption;
  char viewName[kInstanceNameSize];
  char singerName[kInstanceNameSize];
  int16_t rememberedView, viewCount, currentView;
  uint8_t viewerInstance;
  uint8_t metronomeOn, metronomeSlotShown, metronomeGiven, metronomeValue;
  int16_t countInBars;
  int16_t albumEntry;  // 1-based tune or album entry
  uint8_t loopPlayback;  // the loop range plays again and again
  PlayerInstance* nextInstance;
  InstanceContinuousHandler dragCallback;
  int16_t measureCount;
  Handle measureTable;
  int16_t playOrderCount;
  Handle playOrder;  // null when the score's play order is the identity
  JukeboxList* albumList;
  Handle mixerStrips;
  // Which play-list entry the strips belong to (its file, folder and tune),
  // 0 none: entries move and go while the strips stay in the instance.
  uint64_t mixerStripsOwner;
  uint8_t hasJoinedStaves;  // some staff is joined to the next
  uint8_t showAllStaves;    // 1 a mixer row per staff; 0 joined staves share one
  int16_t albumListOptions;
  // [0] a drawing style of the page view; [1] and [3] control-bar options.
  uint8_t displayOptions[2];
  uint8_t twoPages;
  uint8_t displayOption4;
  int16_t rotation;  // quarter turns 0..3
  int16_t loopStartMeasure, loopEndMeasure;  // measures; -1 none
  int32_t rangeStartTick;
  int32_t rangeEndTick;
  Handle timeMaps[2];
  Rect hoverLabelRect;
  uint8_t redrawPending, tipShown;
  uint8_t measureNumbersShown;  // control-bar button 9
  uint8_t keyboardShown;
  KeyboardPanelState keyboardPanel;
  uint8_t tipVisible;
  WindowRecord* tipWindow;
  uint32_t tipDeadline;  // tick count
  char playOrderText[kInstanceNameSize];
  // Kept by the loader.
  int16_t displayMode;
  uint8_t displayModeGiven;
  int16_t explicitDisplayMode;
  // The view's drawing and page placement.
  int16_t statusTextSize;  // points, 12
  uint8_t scrollViewMode;  // the page area shows the scrolling view
  uint8_t scrollViewPrepared;  // its score was switched to the scrolling view and measured
  int32_t scrollFollowTime = -1;  // the play time the scrolling view last followed; -1 none
  uint8_t facingPageMissing, printing;
  Rect drawnPagesRect;  // where the page pictures were last drawn, window coordinates
  uint16_t centringOffsetH, centringOffsetV;
  int16_t documentFileVersion;
  uint8_t badgeShown, aboutShown, aboutIsDialog;
  uint32_t cornerColour;  // 0xRRGGBB handed to the player window after a page-area redraw
  uint8_t fitToView;
  uint16_t zoomMode;  // 0 keep zoom, 1 fit the width, 2 fit the page, 3 computed and kept
  int16_t pageMargin;  // page units, 16
  int32_t supersampling;  // 1: placed through an offscreen of twice the size
  uint8_t pageFits;
  Rect currentPageRect;
  float pageScaleX, pageScaleY;
  float scrollOffsetX, scrollOffsetY;  // pixels
  // Control-bar slot options: slots shown, and slots a host may hide.
  uint8_t playSlotsShown, seekSlotsShown, pauseSlotShown, stopSlotShown, volumeSlotShown, keyboardSlotShown;
  uint8_t aboutSlotShown;
  uint8_t mixerSlotHidden, zoomSlotHidden, printSlotsHidden, transposeSlotsHidden, tempoSlotHidden, saveSlotHidden,
      mailSlotHidden;
  uint8_t viewStavesOnly;      // the score views show their own staves only
  uint8_t singingUnavailable;  // no singing voice in this run
  // The band at the view's bottom (the tutorial bar) and the message shown
  // in the page area while a document is read or after it failed.
  int16_t bandHeight;  // 0: no band
  uint8_t loading;     // a document is being read
  uint8_t loadError;   // the last read failed
  uint8_t fileNameKnown;
  char fileName[kInstanceFileNameSize];  // the file read, as the message names it
  Rect pageAreaRect;                     // the page area the message was drawn in
  TutorialState* tutorial;               // the tutorial shown; null none
  int16_t lastDrawnStep;                 // the step the counter shows
  // Files the instance holds open, and a temporary file of its own in the
  // cache folder (empty none).
  FILE* mediaFiles[2];
  char mediaTempPath[kInstanceLocalPathSize];
  uint8_t mediaCached;
};

// Every default of the record (zero-filled before); a host instance is kept.
void InitPlayerInstanceRecord(PlayerInstance* instance, void* hostHandle);
// The static instance with the program's own values, shown in `window`.
void InitPlayerInstance(WindowRecord* window);
void ResetInstanceColours(PlayerInstance* instance);
PlayerInstance* GetStaticPlayerInstance();
// The play-list file's calls into the static instance: the view settings it
// keeps, the shown document it forgets. Once, at start-up; a second call
// finds them installed and does nothing.
void InstallPlayListInstanceProcs();
// Frees what InitPlayerInstance made (the host view record).
void DisposeStaticPlayerInstance();
// The page pictures dropped: the next draw records them again.
void DisposePagePictures(PlayerInstance* instance);
// The view is drawn again at its next draw.
void RequestInstanceRedraw(PlayerInstance* instance);

// The view's rectangle in the host window, given or a dialog item's.
void SetPlayerViewBounds(const Rect* rect);
// The player window's grow box repainted on the view's background colour
// (0xRRGGBB), through the procedure the window sets (none: nothing drawn).
void SetBackColourPainter(void (*paint)(uint32_t rgb));
void SetInstanceBackColour(uint32_t rgb);
// What the view does when the instance's state changes under it, installed
// by the view (the instance may not call it); an empty slot does nothing.
struct InstanceViewFollowers {
  // After SetPlayerViewBounds: the panes laid out for the new bounds.
  void (*BoundsChanged)(PlayerInstance* instance) = nullptr;
  // After the mixer strips were built or taken back from the entry.
  void (*MixerStripsBuilt)(PlayerInstance* instance) = nullptr;
};
void SetInstanceViewFollowers(const InstanceViewFollowers& followers);
const InstanceViewFollowers& GetInstanceViewFollowers();
struct DialogRecord;
void SetPlayerViewBoundsFromItem(DialogRecord* dialog, int16_t item);
