// The page-object record and its kinds, modes and flags, on their own so
// that the score record can free a score's objects without the list calls
// (score/objects/page_objects.h).
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/memory/memory.h"
#include "foundation/types.h"
#include "score/text_style.h"

enum PageObjectKind : int32_t {
  kPageObjectText = 0,
  kPageObjectPicture = 1,
  kPageObjectImage = 2,
  kPageObjectRectFrame = 3,
  kPageObjectRectFill = 4,
  kPageObjectOvalFrame = 5,
  kPageObjectOvalFill = 6,
  kPageObjectRoundRectFrame = 7,
  kPageObjectRoundRectFill = 8,
  kPageObjectHorizontalLine = 9,
  kPageObjectVerticalLine = 10,
  kPageObjectDiagonalDown = 11,
  kPageObjectDiagonalUp = 12,
  kPageObjectCurveUp = 13,
  kPageObjectCurveDown = 14,
  kPageObjectCurveLeft = 15,
  kPageObjectCurveRight = 16,
  kPageObjectLeftBrace = 17,
  kPageObjectLeftBracket = 18,
  kPageObjectRightBrace = 19,
  kPageObjectRightBracket = 20,
};

enum PageObjectMode : int32_t {
  kPageModeGiven = 0,        // the page given; pages are added until it exists
  kPageModeFromLast = 1,     // counted back from the last page of the music
  kPageModeEvery = 2,
  kPageModeEven = 3,         // the second, fourth, ... page
  kPageModeOdd = 4,          // the first, third, ... page
  kPageModeGivenOn = 5,      // the page given and every later one
  kPageModeGivenBefore = 6,  // the page given and every earlier one
  kPageModeAfterLast = 7,    // the page given counted after the music's last page
};

enum : int32_t {
  kPageAnchorBottom = 1,  // the rectangle's top and bottom measure up from the page bottom
  kPageAnchorRight = 2,   // its left and right measure in from the page right
};

// Data formats of pictures and images.
enum : int32_t { kPageDataOldPicture = 1, kPageDataPicture = 7 };

// Bit 7 of the text style's face: the text box grows to its text and the
// background is left as it is.
constexpr uint8_t kPageTextGrows = 0x80;
constexpr int32_t kPageObjectNameSize = 780;  // 779 bytes and the closing zero

struct PageObjectRecord {
  int32_t kind;
  int32_t markerIcon;  // 0 none; drawn with the screen marks
  int32_t storedValueA;
  int32_t storedValueB;
  int16_t storedValueC;
  char firstName[kPageObjectNameSize];
  char secondName[kPageObjectNameSize];
  Handle data;     // owned: the text's bytes (UTF-8) or the stored picture or image
  void* picture;   // owned: the image made from the data on first use
  int32_t pageMode;
  int16_t page;    // from 0
  Rect rect;       // hundredths of a centimetre from the anchored corner
  int32_t anchorBits;
  uint8_t inFront;  // drawn over the music
  uint8_t fileFlagA;
  uint8_t fileFlagB;
  TextStyle textStyle;
  uint8_t justification;
  uint8_t tileFlag;
  int16_t rotation;  // degrees about the rectangle's centre
  int32_t dataFormat;
  int16_t colourOrSource;  // a shape's colour index, or a picture's source number
  int16_t penWidth;        // tenths of a millimetre
  int16_t storedValueD;
  int16_t storedValueE;  // stored minus 1
  uint8_t highlight;
  int32_t scoreView;  // 0 every view, -3 any score view, else the view's identifier
  char storedText[128];
};

// Slots of the layers that own what a page object's picture field holds.
struct PageObjectProcs {
  void (*DisposePicture)(void* picture) = nullptr;  // empty: the picture is left alone
};
InstalledTable<PageObjectProcs>& PageObjectTable();
void InstallPageObjectProcs(const PageObjectProcs& procs);

// Disposes every object's data and picture, the last first, then the list.
inline void FreePageObjectList(Handle* list) {
  if (!list || !*list) return;
  auto* objects = reinterpret_cast<PageObjectRecord*>(**list);
  for (int32_t i = GetHandleSize(*list) / static_cast<int32_t>(sizeof(PageObjectRecord)) - 1; i >= 0; --i) {
    DisposeHandleRef(&objects[i].data);
    if (objects[i].picture) {
      if (auto dispose = PageObjectTable().Get().DisposePicture) dispose(objects[i].picture);
      objects[i].picture = nullptr;
    }
  }
  DisposeHandleRef(list);
}
