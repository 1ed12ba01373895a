// The player instance: one view of one document (control bar, status line,
// position bar, page pictures, lower panes) and what loads, shows and plays
// it. The program makes exactly one, the static instance shown in the score
// item of the player window. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DocumentRecord;
struct GraphicsPort;
struct JukeboxList;
struct WindowRecord;
struct PlayerInstance;

constexpr uint32_t kPlayerInstanceSignature = 0xCAFEDECA;
constexpr int32_t kControlBarSlotCount = 32;
constexpr int32_t kInstanceColourCount = 14;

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
  uint8_t enabled;
  uint8_t shown;
  uint8_t pressed;
  int16_t position;  // place among the shown buttons, counted by the control-bar layout
  char label[32];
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
struct KeyboardPanelState {
  int16_t firstOctave;   // process-wide default 4
  int16_t octaveCount;   // process-wide default 4
  int16_t staffFilter;   // -1: all staves
};

// Called at every idle step while a drag is in progress.
using InstanceContinuousHandler = void (*)(PlayerInstance* instance, bool stillDown);

struct PlayerInstance {
  uint32_t signature;  // kPlayerInstanceSignature while live
  HostViewRecord* hostView;
  int16_t viewLeft, viewTop;  // origin of the view in the host window
  void* streamHandle;         // no reader of its own in this program
  uint32_t albumEntryTag;
  uint8_t downloadError, viewReady;
  void* hostInstance;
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
  uint8_t statusLineShown, fileNameInMessages, controlBarShown, positionBarShown, scoreShown;
  uint8_t nameAsTitle;
  // The second makes the status line blink while playing; the fifth keeps
  // the page cursor from being drawn while following playback.
  uint8_t optionFlags[5];
  int16_t barHeights[4];  // [1] is the status line's height
  uint8_t twoOptionFlags[2];
  char authorAddress[kInstanceAuthorSize];
  WindowRecord* hostWindow;  // the program sets -1 (front) when it opens an entry
  uint8_t specialView, karaokeOff, karaokeAvailable, karaokeShown;
  Handle karaokeText, karaokeData;
  int16_t karaokePart, karaokePartCount;
  float karaokeZoom;
  int32_t layoutCodes[2];  // [1] is the control-bar style 0..3
  ControlBarSlot controlBar[kControlBarSlotCount];
  int16_t buttonWidth, rowHeight, buttonsPerRow, topOffset;  // set by the control-bar layout
  int32_t pausedPosition;  // play ticks where a pause stopped the tune; 0 not paused
  uint8_t skipNextClick, mixerShown, mixerMarks;
  uint8_t followDisabled;
  DocumentRecord* document;  // owned
  int16_t layoutMode;
  Rect pageRect, viewArea, previousViewArea, pictureFrame;
  Handle pagePictures[2];  // the current page and the facing page
  uint8_t frameFlags[2];
  uint8_t keepLoaded;
  int16_t transpositionWanted, transpositionApplied;
  int16_t partTranspositionWanted, partTranspositionApplied;
  int16_t tempo;  // quarter notes a minute; 0: the score's own
  char title[kInstanceTitleSize];
  char texts[3][kInstanceTextSize];
  char informationAddress[kInstanceNameSize];
  uint8_t fileAvailable;
  char fileName[kInstanceFileNameSize];  // the extension test reads it
  char folderPath[kInstanceFolderSize];
  uint8_t audioDocument;
  char localPath[kInstanceLocalPathSize];  // what is opened
  uint32_t totalTime;                 // milliseconds of the played sequence
  int32_t playedLength;               // ticks
  int16_t currentPage, pageCount;     // 1-based
  InstancePageInfo pageInformation;
  int16_t layoutValue;
  int16_t refreshLevel;  // 2: rebuild the page layout at the next draw
  int16_t button26Shown;
  float zoom;  // 0.5..4.0
  int32_t scrollPositionX, scrollLimitX, scrollPositionY, scrollLimitY;
  uint16_t scrollState;
  uint8_t documentMarker, imported;
  RGBColor colours[kInstanceColourCount];
  int16_t positionBarThumb;
  Rect cursorRect;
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
  uint8_t viewerMode;
  uint8_t metronome, button12Shown, metronomeGiven, metronomeValue;
  int16_t countInMeasures;
  int16_t entryNumber;  // 1-based tune or album entry
  PlayerInstance* nextInstance;
  InstanceContinuousHandler continuousHandler;
  int16_t measureCount;
  Handle measureTable;
  int16_t playOrderCount;
  Handle playOrder;  // null when the score's play order is the identity
  JukeboxList* albumList;
  Handle mixerStrips;
  int16_t albumListOptions;
  // [0] a drawing style of the page view, [2] two-page display.
  uint8_t displayOptions[4];
  int16_t rotation;  // quarter turns 0..3
  int16_t playRangeFirst, playRangeLast;  // measures; -1 none
  int32_t rangeExtra;
  int32_t rangeExtraAfter;
  Handle timeMaps[2];
  Rect hoverLabelRect;
  uint8_t redrawPending, tipShown;
  uint8_t displayOption;  // control-bar button 9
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
};

// Every default of the record (zero-filled before); a host instance is kept.
void InitPlayerInstanceRecord(PlayerInstance* instance, void* hostInstance);
// The static instance with the program's own values, shown in `window`.
void InitPlayerInstance(WindowRecord* window);
void ResetInstanceColours(PlayerInstance* instance);
PlayerInstance* GetStaticPlayerInstance();
// Frees what InitPlayerInstance made (the host view record).
void DisposeStaticPlayerInstance();

// The view's rectangle in the host window, given or a dialog item's.
void SetPlayerViewBounds(const Rect* rect);
struct DialogRecord;
void SetPlayerViewBoundsFromItem(DialogRecord* dialog, int16_t item);
