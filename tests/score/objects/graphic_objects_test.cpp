/*
 * Covers the graphic objects of a staff: lines, resource pictures and objects that carry their own
 * data. An object with id 0 stands free at a tick or position, while a nonzero id ties it to a
 * symbol's attribute item through graphicId, and this decides whether it moves with the measures
 * or is deleted with its note. Layout and picture sizes come from replaceable host procs, which
 * the tests fill with simple arithmetic so that results can be worked out by hand. The native file
 * tests write the objects, read them back and damage the bytes.
 */
#include "score/objects/graphic_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/structure/measure_range_removal.h"
#include "score/native/native_reader.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"

namespace {

constexpr int32_t kBar = 161280;

// One staff in a score of eight measures, long enough for the ranges removed below.
struct Objects {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  Objects() { builder.Measures(8); }
  int32_t Add(int32_t left, int32_t right, uint32_t id = 0, int32_t top = 0) {
    const int32_t i = AddGraphicObject(staff);
    EXPECT_GE(i, 0);
    GraphicObject* o = GetGraphicObject(staff, i);
    // Rect32 takes left, right, top, bottom, whereas the Rect values in this file are given as
    // top, left, bottom, right.
    o->box = Rect32{left, right, top, top + 10};
    o->id = id;
    o->resourceId = kLineObjectResource;
    return i;
  }
  // The values come in list order, so comparing them checks the sorting as well as which objects
  // are left.
  std::vector<int> Lefts() {
    std::vector<int> out;
    for (int32_t i = 0; i < CountGraphicObjects(staff); ++i) out.push_back(GetGraphicObject(staff, i)->box.left);
    return out;
  }
};

TEST(GraphicObjects, ListOperationsFindByIdAndSort) {
  Objects t;
  t.Add(300, 400);
  t.Add(100, 200, 7);
  t.Add(100, 150, 0, -5);
  EXPECT_EQ(-1, FindGraphicObjectIndex(t.staff, 0));  // free objects have no id to find
  EXPECT_EQ(1, FindGraphicObjectIndex(t.staff, 7));
  EXPECT_EQ(nullptr, GetGraphicObjectById(t.staff, 8));
  // Left decides and top breaks ties: the object with top -5 goes ahead of the one with id 7,
  // which also starts at 100.
  SortGraphicObjects(t.staff);
  EXPECT_EQ((std::vector<int>{100, 100, 300}), t.Lefts());
  EXPECT_EQ(-5, GetGraphicObject(t.staff, 0)->box.top);
  DeleteGraphicObjectById(t.staff, 7);
  EXPECT_EQ((std::vector<int>{100, 300}), t.Lefts());
  AlertRecorder alerts;
  // Two objects are left, so 2 is one past the end. Each refused delete raises one alert and
  // changes nothing.
  DeleteGraphicObject(t.staff, 2);
  DeleteGraphicObject(t.staff, -1);
  EXPECT_EQ(2, CountGraphicObjects(t.staff));
  ASSERT_EQ(2u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("BIG_BAD_ERROR SGraphix 1"));
  FreeGraphicObjects(t.staff);
  EXPECT_EQ(0, CountGraphicObjects(t.staff));
  EXPECT_EQ(nullptr, (*t.staff)->graphicObjects);
}

TEST(GraphicObjects, RemovedMeasuresDeleteOrMoveTickObjectsButNotAttachedOnes) {
  Objects t;
  t.Add(0, 10);                    // before: stays
  t.Add(2 * kBar, 2 * kBar + 99);  // at the first removed measure: goes
  t.Add(4 * kBar - 1, 5 * kBar);   // the last tick of the range: goes
  t.Add(4 * kBar, 4 * kBar + 50);  // the first measure after: moves back with its end
  t.Add(3 * kBar, 3 * kBar, 9);    // attached: untouched
  // Takes the first measure and a count, so the range runs from 2 * kBar up to but not including 4
  // * kBar. The left edge alone decides: the object starting one tick before the end is deleted
  // although it reaches to 5 * kBar.
  ShiftGraphicObjects(t.staff, 2, 2);
  EXPECT_EQ((std::vector<int>{0, 2 * kBar, 3 * kBar}), t.Lefts());
  EXPECT_EQ(2 * kBar + 50, GetGraphicObject(t.staff, 1)->box.right);
  // The same through the measure removal with its mask bit.
  Objects u;
  u.Add(2 * kBar, 2 * kBar + 5);
  u.Add(5 * kBar, 5 * kBar + 5);
  RemoveMeasureRange(u.builder.score(), 2, 1, true, true, kRemoveGraphicObjects, true);
  EXPECT_EQ((std::vector<int>{4 * kBar}), u.Lefts());
}

// Stores and restores nest through graphicAnchorNesting, so an operation that calls another does
// not lose the anchors taken at the outset.
TEST(GraphicObjects, OnlyTheOutermostAnchorPairReplacesTheObjectsKeepingTheirWidths) {
  Objects t;
  t.Add(1000, 1300);
  GraphicObjectHostProcs host;
  // The two procs are deliberately not inverses: position 1000 gives anchor 100 with offset 3,
  // which leads back to 100 * 20 + 3 = 2003. A changed position therefore proves that the object
  // was placed anew from its anchor.
  host.AnchorFromPosition = [](ScoreHandle, StaffHandle, bool, int32_t position, int16_t, uint32_t* offset) {
    *offset = 3;
    return static_cast<uint32_t>(position / 10);
  };
  host.PositionFromAnchor = [](ScoreHandle, StaffHandle, bool, int16_t, uint32_t anchor, uint32_t offset) {
    return static_cast<int32_t>(anchor * 20 + offset);
  };
  ScopedGraphicObjectHost scoped(host);
  ScoreHandle score = t.builder.score();
  StoreGraphicAnchors(score, 0);
  GetGraphicObject(t.staff, 0)->box.left = 5;  // an inner store must not take this
  GetGraphicObject(t.staff, 0)->box.right = 305;
  StoreGraphicAnchors(score, 0);
  // Had the inner store taken the changed left edge, the anchor would be 5 / 10 = 0 and not 100.
  EXPECT_EQ(100u, GetGraphicObject(t.staff, 0)->anchor);
  RestoreGraphicAnchors(score, 0);
  EXPECT_EQ(5, GetGraphicObject(t.staff, 0)->box.left);  // the inner restore re-places nothing
  RestoreGraphicAnchors(score, 0);
  // The outermost restore places the left edge at 2003 and sets the right edge 300 further on, the
  // width the object had.
  EXPECT_EQ(2003, GetGraphicObject(t.staff, 0)->box.left);
  EXPECT_EQ(2303, GetGraphicObject(t.staff, 0)->box.right);
  EXPECT_EQ(0, (*score)->graphicAnchorNesting);
}

TEST(GraphicObjects, SizesOfLinesResourcePicturesAndData) {
  GraphicObjectHostProcs host;
  host.ResourceBounds = [](uint16_t id, Rect* out) {
    if (id != 10001) return false;
    *out = Rect{0, 0, 40, 70};  // the 'Tpic' size wins over the picture's frame
    return true;
  };
  // Kinds 4 and 9 both get false here, yet the cases expect a known empty size for 4 and the
  // unknown 32 by 32 for 9, so the kind itself makes the difference.
  host.DataBounds = [](GraphicObject* o, Rect* out) {
    *out = o->kind == 3 ? Rect{10, 10, 60, 110} : Rect{0, 0, 0, 0};
    return o->kind == 3;
  };
  ScopedGraphicObjectHost scoped(host);
  struct Case {
    uint32_t kind;
    bool data;
    uint16_t resource;
    bool known;
    int16_t width, height;
  };
  // A line has a fixed size of 120 by 8. The other known sizes come from the procs above, such as
  // 110 - 10 = 100 wide and 60 - 10 = 50 high for kind 3.
  const Case cases[] = {
      {0, false, kLineObjectResource, true, 120, 8}, {0, false, 10001, true, 70, 40}, {0, false, 10002, false, 32, 32},
      {3, true, 0, true, 100, 50},                   {4, true, 0, true, 0, 0},        {9, true, 0, false, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.resource);
    GraphicObject o = {};
    o.kind = c.kind;
    o.resourceId = c.resource;
    if (c.data) o.data = NewHandleTagged(4, MakeTag("T015"));
    Rect r;
    EXPECT_EQ(c.known, GetGraphicObjectBounds(&o, &r));
    EXPECT_EQ(c.width, r.right - r.left);
    EXPECT_EQ(c.height, r.bottom - r.top);
    DisposeHandleRef(&o.data);
  }
  // Only the right and bottom edges are checked: a width of 0 grows to 2 and a height of 2 grows
  // to 4.
  Rect thin = {10, 20, 12, 20};
  EnforceGraphicViewRectMinimum(&thin);
  EXPECT_EQ(22, thin.right);
  EXPECT_EQ(14, thin.bottom);
}

TEST(GraphicObjects, ANoteMarksObjectsGoWithItsRecord) {
  Objects t;
  t.builder.Note(t.staff, 0, 60, 40320);
  t.Add(0, 10, 7);
  t.Add(0, 10, 8);
  const int32_t item = AddSymbolAttributeItem(t.staff, 0, 'j', 0, 0, 0);
  ASSERT_GE(item, 0);
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(t.staff, 0);
  // graphicId is the link from the mark to its object. The accessor returns a pointer to const,
  // hence the cast to set it.
  const_cast<AttributeItem*>(GetAttributeItem(r, item))->graphicId = 8;
  DeleteAttributeGraphicObjects(t.staff, GetStaffSymbol(t.staff, 0)->attrIndex);
  ASSERT_EQ(1, CountGraphicObjects(t.staff));
  EXPECT_EQ(7u, GetGraphicObject(t.staff, 0)->id);
  // The index 65535 deletes nothing, so the object with id 7 is still there.
  DeleteAttributeGraphicObjects(t.staff, 65535);
  EXPECT_EQ(1, CountGraphicObjects(t.staff));
}

TEST(GraphicObjects, DeletingAPictureMarkDeletesItsObject) {
  Objects t;
  t.builder.Note(t.staff, 0, 60, 40320);
  t.Add(0, 10, 7);
  t.Add(0, 10, 8);
  const int32_t item = AddSymbolAttributeItem(t.staff, 0, 'j', 0, 0, 0);
  ASSERT_GE(item, 0);
  const_cast<AttributeItem*>(GetAttributeItem(GetSymbolAttributeRecordPtr(t.staff, 0), item))->graphicId = 8;
  // Here the mark itself is deleted and the note stays; the linked object goes with the mark, the
  // other one does not.
  ASSERT_TRUE(DeleteSymbolAttributeItem(t.staff, 0, item));
  ASSERT_EQ(1, CountGraphicObjects(t.staff));
  EXPECT_EQ(7u, GetGraphicObject(t.staff, 0)->id);
}

TEST(GraphicObjects, AreReadBackWithTheirDataAndDamageFailsCleanly) {
  Objects t;
  t.Add(40320, 80640, 0, -12);
  GraphicObject* line = GetGraphicObject(t.staff, 0);
  line->lineStyle = 5;
  line->startEnd = 4;
  line->lineWidth = 2;
  line->controlDy = -9;
  line->layer = -1;
  line->colourIndex = 3;
  const int32_t picture = AddGraphicObject(t.staff);
  GraphicObject* p = GetGraphicObject(t.staff, picture);
  p->kind = 3;
  p->data = NewHandleTagged(5, MakeTag("T015"));
  // The five bytes are not text and have no terminator, so the later comparison depends on the
  // stored length.
  std::memcpy(*p->data, "\x89PNG!", 5);
  p->byPosition = 1;
  p->box = Rect32{320, 960, 0, 64};
  p->id = 42;
  std::strcpy(p->text, "logo");
  t.builder.Refresh();
  // The round trip uses the file form with the second argument true; the damage below uses the
  // plain form, where the picture bytes can be found by searching.
  const std::vector<uint8_t> file = WriteNativeFile(t.builder.document(), true);
  DocumentRecord read;
  InitDocumentRecord(&read);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &read, &error)) << error;
  StaffHandle staff = GetScoreStaff(read.scoreList[0], 0);
  ASSERT_EQ(2, CountGraphicObjects(staff));
  const GraphicObject& a = *GetGraphicObject(staff, 0);
  EXPECT_EQ(kLineObjectResource, a.resourceId);
  EXPECT_EQ(80640, a.box.right);
  EXPECT_EQ(-12, a.box.top);
  EXPECT_EQ(5, a.lineStyle);
  EXPECT_EQ(4, a.startEnd);
  EXPECT_EQ(-9, a.controlDy);
  EXPECT_EQ(-1, a.layer);
  EXPECT_EQ(3, a.colourIndex);
  const GraphicObject& b = *GetGraphicObject(staff, 1);
  ASSERT_NE(nullptr, b.data);
  EXPECT_EQ(0, std::memcmp(*b.data, "\x89PNG!", 5));
  EXPECT_EQ(1, b.byPosition);
  EXPECT_EQ(42u, b.id);
  EXPECT_STREQ("logo", b.text);
  DisposeDocumentContents(&read);
  // Cuts through the objects fail; so does a data length beyond the file.
  std::vector<uint8_t> plain = WriteNativeFile(t.builder.document(), false);
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '!'};
  const auto at = std::search(plain.begin(), plain.end(), std::begin(png), std::end(png));
  ASSERT_NE(plain.end(), at);
  // The cuts start 60 bytes ahead of the picture data, so they fall in the fields before it, in
  // the data itself and after it.
  const size_t from = static_cast<size_t>(at - plain.begin()) - 60;
  for (size_t cut = from; cut < from + 200; cut += 3) {
    DocumentRecord broken;
    InitDocumentRecord(&broken);
    EXPECT_FALSE(LoadNativeScoreBytes(plain.data(), cut, &broken, &error)) << cut;
    // A failed load may have filled part of the record, so its contents are disposed just as after
    // a good one.
    DisposeDocumentContents(&broken);
  }
  // The four bytes before the data are its length, high byte first. Setting the first to 0x7F
  // turns 5 into 0x7F000005, over two thousand million and far beyond the file, and the error must
  // name the object data.
  const size_t length = static_cast<size_t>(at - plain.begin()) - 4;
  plain[length] = 0x7F;
  DocumentRecord huge;
  InitDocumentRecord(&huge);
  EXPECT_FALSE(LoadNativeScoreBytes(plain.data(), plain.size(), &huge, &error));
  EXPECT_NE(std::string::npos, error.find("graphic object data")) << error;
  DisposeDocumentContents(&huge);
}

}  // namespace

namespace {

TEST(GraphicObjects, ViewRectanglesOfThePlainLayoutHaveALeastSize) {
  Objects t;
  t.Add(100, 100);                 // a tick object of no width
  const int32_t p = t.Add(320, 960);  // by position: 20 units wide at 72 dpi
  GetGraphicObject(t.staff, p)->byPosition = 1;
  GraphicObjectHostProcs host;
  // Returns a rectangle of no width and height 2 with its left edge at a tenth of the box's, so
  // what is added for the least size shows in the result.
  host.AnchoredObjectLayoutRect = [](DocumentRecord*, StaffHandle, const Rect32& box, bool, const int16_t*, Rect* out) {
    *out = Rect{10, static_cast<int16_t>(box.left / 10), 12, static_cast<int16_t>(box.left / 10)};
    return true;
  };
  host.ScoreRectToViewRect = [](DocumentRecord*, Rect* r) { r->left = static_cast<int16_t>(r->left + 5), r->right = static_cast<int16_t>(r->right + 5); };
  ScopedGraphicObjectHost scoped(host);
  Rect r;
  ASSERT_TRUE(GetGraphicObjectViewRect(t.builder.document(), t.staff, 0, -1, &r));
  // Left is 100 / 10 + 5 = 15. The width grows from 0 to 2 and the height from 2 to 4, with the
  // top and left edges kept.
  EXPECT_EQ((std::vector<int>{10, 15, 14, 17}), (std::vector<int>{r.top, r.left, r.bottom, r.right}));
  ASSERT_TRUE(GetGraphicObjectViewRect(t.builder.document(), t.staff, p, -1, &r));
  // Left is 320 / 10 + 5 = 37, and the width comes from the object's own box: (960 - 320) / 32 =
  // 20.
  EXPECT_EQ(37, r.left);
  EXPECT_EQ(37 + 20, r.right);
  EXPECT_FALSE(GetGraphicObjectViewRect(t.builder.document(), t.staff, 0, 2, &r));  // no system layout here
  EXPECT_FALSE(GetGraphicObjectViewRect(t.builder.document(), t.staff, 5, -1, &r));
}

TEST(GraphicObjects, DeletingTheNoteDeletesTheImageItsMarkShows) {
  Objects t;
  t.builder.Note(t.staff, 0, 60, 40320).Note(t.staff, 40320, 62, 40320);
  t.Add(0, 10, 8);
  const int32_t item = AddSymbolAttributeItem(t.staff, 1, 'j', 0, 0, 0);
  ASSERT_GE(item, 0);
  const_cast<AttributeItem*>(GetAttributeItem(GetSymbolAttributeRecordPtr(t.staff, 1), item))->graphicId = 8;
  // The first note has no mark, so the object stays. The marked note moves from index 1 to index
  // 0.
  DeleteStaffSymbol(t.staff, 0);
  EXPECT_EQ(1, CountGraphicObjects(t.staff));
  // The record number is read while the note still exists, because the symbol that holds it is
  // gone after the delete.
  const int32_t record = GetStaffSymbol(t.staff, 0)->attrIndex;
  DeleteStaffSymbol(t.staff, 0);  // the note with the mark
  EXPECT_EQ(0, CountGraphicObjects(t.staff));
  EXPECT_EQ(1, GetAttributeRecord(t.staff, record)->freeSlot);  // its record went with it
}

}  // namespace
