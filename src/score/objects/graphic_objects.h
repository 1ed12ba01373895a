// Graphic objects: pictures, images and lines placed over a staff's music
// between two positions, resource pictures, and images drawn as a note's
// mark of code 'j'. A staff's `graphicObjects` handle (tag 'T141') holds
// `graphicObjectCount` records in the order they were added until sorted.
// The object owns its `data` (the picture or image file) and its decoded
// `image` cache. Decoding and drawing belong to the layers above, reached
// through `GraphicObjectHostProcs`. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/rect32.h"
#include "foundation/types.h"

struct DocumentRecord;
struct ScoreRecord;
struct StaffRecord;
using ScoreHandle = ScoreRecord**;
using StaffHandle = StaffRecord**;

constexpr uint16_t kLineObjectResource = 999;

// Kinds of `data`: 1 PICT, 2 BMP, 3 PNG, 4 JPEG, 5 GIF, 6 TIFF, 7 FPCT.
enum : uint32_t { kGraphicPict = 1, kGraphicBmp = 2, kGraphicTiff = 6, kGraphicFpct = 7 };

struct GraphicObject {
  uint32_t kind;
  Handle data;        // owned; null for a line object or a resource picture
  void* image;        // owned cache of a decoded image (kinds 2 to 6), built at `angle`
  uint16_t resourceId;  // without data: 999 a line object, else a 'PICT' resource id
  int32_t layer;        // -1, 0 or 1
  Rect32 box;           // left/right: ticks, or x in 1/32 units by position; top/bottom: heights
  int16_t offsets[2];
  int16_t angle;
  uint16_t colourIndex;
  uint8_t byPosition;
  uint8_t whiteBackground;
  uint8_t pad[2];
  uint32_t hidden;
  int32_t lineStyle;  // 0 plain, 1 dashed, 2 dotted, 3 wavy, 4..7 curved
  int32_t startEnd;   // end marks 1..4, 0 none
  int32_t endEnd;
  int16_t lineWidth;
  int16_t startDy;
  int16_t endDy;
  int16_t endSize;
  int16_t controlDx;
  int16_t controlDy;
  uint32_t id;  // 0 a free object; else named by a note mark of code 'j'
  uint32_t anchor;
  uint32_t anchorOffset;
  char text[128];
};

// What the layers above give: a picture's or image's size (false: none
// could be made), a resource picture's size from its 'PICT' and 'Tpic'
// resources, freeing a decoded image, and the anchors of positions while
// the measures change.
struct GraphicObjectHostProcs {
  bool (*DataBounds)(GraphicObject* object, Rect* out) = nullptr;      // [false]
  bool (*ResourceBounds)(uint16_t resourceId, Rect* out) = nullptr;    // [false]
  void (*FreeImage)(void* image) = nullptr;                           // [nothing]
  // [the anchor is the position itself]
  uint32_t (*AnchorFromPosition)(ScoreHandle score, StaffHandle staff, bool byPosition, int32_t position, int16_t slot,
                                 uint32_t* anchorOffset) = nullptr;
  int32_t (*PositionFromAnchor)(ScoreHandle score, StaffHandle staff, bool byPosition, int16_t slot, uint32_t anchor,
                                uint32_t anchorOffset) = nullptr;
  // The page layout: an anchored box in a system of the view, and in the
  // plain layout before its conversion to the view. [false: no rectangle]
  bool (*AnchoredObjectViewRect)(DocumentRecord* document, StaffHandle staff, int32_t system, const Rect32& box,
                                 const int16_t offsets[2], bool byPosition, Rect* out) = nullptr;
  bool (*AnchoredObjectLayoutRect)(DocumentRecord* document, StaffHandle staff, const Rect32& box,
                                   bool byPosition, const int16_t offsets[2], Rect* out) = nullptr;
  void (*ScoreRectToViewRect)(DocumentRecord* document, Rect* rect) = nullptr;  // [unchanged]
};
InstalledTable<GraphicObjectHostProcs>& GraphicObjectHostTable();
class ScopedGraphicObjectHost : public InstalledTable<GraphicObjectHostProcs>::Scoped {
 public:
  explicit ScopedGraphicObjectHost(const GraphicObjectHostProcs& fake) : Scoped(GraphicObjectHostTable(), fake) {}
};

int32_t CountGraphicObjects(StaffHandle staff);
// The object at an index, or null. Valid until the list changes.
GraphicObject* GetGraphicObject(StaffHandle staff, int32_t index);
// Appends an all-zero object; its index, -1 (nothing changed) when the list cannot grow.
int32_t AddGraphicObject(StaffHandle staff);
// A bad index is reported and changes nothing.
void DeleteGraphicObject(StaffHandle staff, int32_t index);
void FreeGraphicObjects(StaffHandle staff);
void SortGraphicObjects(StaffHandle staff);
int32_t FindGraphicObjectIndex(StaffHandle staff, uint32_t id);
GraphicObject* GetGraphicObjectById(StaffHandle staff, uint32_t id);
void DeleteGraphicObjectById(StaffHandle staff, uint32_t id);
void DeleteAttributeGraphicObjects(StaffHandle staff, int32_t attributeIndex);
void SetGraphicObjectAngle(GraphicObject* object, int16_t angle);
// Width and height of the picture from (0, 0); false for the 32 x 32 stand-by.
bool GetGraphicObjectBounds(GraphicObject* object, Rect* out);
// The plain layout's least size of a view rectangle: 2 wide, 4 high.
void EnforceGraphicViewRectMinimum(Rect* rect);
// The object's rectangle in the view: in a system (0 or more) or in the
// plain layout (negative); false when it has none there.
bool GetGraphicObjectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system,
                              Rect* out);
// The name notation's object drawing asks it by.
inline bool GetGraphicObjectRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system,
                                 Rect* out) {
  return GetGraphicObjectViewRect(document, staff, index, system, out);
}
void ShiftGraphicObjects(StaffHandle staff, int32_t first, int32_t count);
void StoreGraphicAnchors(ScoreHandle score, int16_t slot);
void RestoreGraphicAnchors(ScoreHandle score, int16_t slot);
// A copy of the staff's list with every object's data copied (no image
// caches); null for none or when memory ran out.
Handle DuplicateGraphicObjects(StaffHandle staff);
