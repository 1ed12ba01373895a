/*
 * Checks a score's list of page objects: the defaults of a new object, deletion, freeing with the
 * score contents, and the page worked out from an object's mode. The pictures are just addresses
 * of local ints, which the fake DisposePicture notes in Disposed() without reading them. That lets
 * a test see which pictures were released and in what order. The fake table stays installed as
 * long as the fixture lives, and building it empties the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"
#include "support/score_builder.h"

namespace {

// A function with a static inside, so the lambda in Fake() can reach the list without capturing
// anything.
std::vector<void*>& Disposed() {
  static std::vector<void*> disposed;
  return disposed;
}

class PageObjects : public ::testing::Test {
 protected:
  // Static because it runs while the fixture's own member is being initialised. Each test builds a
  // new fixture, so each starts with an empty record.
  static PageObjectProcs Fake() {
    Disposed().clear();
    PageObjectProcs procs;
    procs.DisposePicture = [](void* picture) { Disposed().push_back(picture); };
    return procs;
  }
  InstalledTable<PageObjectProcs>::Scoped fake_{PageObjectTable(), Fake()};

  // An object whose first stored value tells it apart, with a picture token.
  int32_t Append(ScoreHandle score, int32_t tag, void* picture = nullptr) {
    PageObjectRecord object = {};
    object.kind = kPageObjectRectFrame;
    object.storedValueA = tag;
    // The helper keeps no reference to this handle, so releasing it is left to the list that
    // receives the object.
    object.data = NewHandleTagged(4, MakeTag("objd"));
    object.picture = picture;
    return AppendPageObject(score, object);
  }
};

TEST_F(PageObjects, AddGivesAnEmptyGrowingTextAtTheDefaultRectangle) {
  ScoreBuilder b;
  EXPECT_EQ(0, CountPageObjects(b.score()));
  ASSERT_EQ(0, AddPageObject(b.document(), kPageObjectText));
  ASSERT_EQ(1, AddPageObject(b.document(), kPageObjectLeftBrace));
  ASSERT_EQ(2, CountPageObjects(b.score()));
  const PageObjectRecord* text = GetPageObject(b.score(), 0);
  EXPECT_EQ(kPageObjectText, text->kind);
  ASSERT_NE(nullptr, text->data);
  // An empty text is a handle of size 0, not a null handle.
  EXPECT_EQ(0, GetHandleSize(text->data));
  EXPECT_EQ(0, text->rect.top);
  EXPECT_EQ(100, text->rect.left);
  EXPECT_EQ(200, text->rect.bottom);
  EXPECT_EQ(300, text->rect.right);
  EXPECT_EQ(kPageTextGrows, text->textStyle.tsFace);
  EXPECT_EQ(-1, text->storedValueE);
  EXPECT_EQ(kPageObjectLeftBrace, GetPageObject(b.score(), 1)->kind);
  // An index equal to the count and a negative one both give null.
  EXPECT_EQ(nullptr, GetPageObject(b.score(), 2));
  EXPECT_EQ(nullptr, GetPageObject(b.score(), -1));
}

TEST_F(PageObjects, DeleteMovesTheRestDownAndDisposesThePicture) {
  ScoreBuilder b;
  int tokens[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(i, Append(b.score(), 10 + i, &tokens[i]));
  DeletePageObject(b.score(), 3);   // out of range: nothing
  DeletePageObject(b.score(), -1);
  EXPECT_EQ(3, CountPageObjects(b.score()));
  EXPECT_TRUE(Disposed().empty());
  DeletePageObject(b.score(), 1);
  ASSERT_EQ(2, CountPageObjects(b.score()));
  // The tags were 10, 11 and 12. With index 1 deleted, 12 moves down to index 1 and brings its own
  // picture along.
  EXPECT_EQ(10, GetPageObject(b.score(), 0)->storedValueA);
  EXPECT_EQ(12, GetPageObject(b.score(), 1)->storedValueA);
  EXPECT_EQ(&tokens[2], GetPageObject(b.score(), 1)->picture);
  ASSERT_EQ(1u, Disposed().size());
  EXPECT_EQ(&tokens[1], Disposed()[0]);
  // Index 0 is deleted twice because the remaining object moves down to 0 after the first call.
  DeletePageObject(b.score(), 0);
  DeletePageObject(b.score(), 0);
  EXPECT_EQ(0, CountPageObjects(b.score()));
  EXPECT_EQ(nullptr, (*b.score())->pageObjects);  // the empty list is gone
  // A list made again after it emptied.
  EXPECT_EQ(0, Append(b.score(), 20));
  EXPECT_EQ(20, GetPageObject(b.score(), 0)->storedValueA);
}

TEST_F(PageObjects, FreeingTheScoreContentsClearsTheLastFirst) {
  ScoreBuilder b;
  int tokens[3];
  for (int i = 0; i < 3; ++i) Append(b.score(), i, &tokens[i]);
  FreeScoreContents(b.score(), kFreePageObjects);
  EXPECT_EQ(0, CountPageObjects(b.score()));
  // Pictures are released from the last object to the first, the reverse of the order they were
  // added in.
  EXPECT_EQ((std::vector<void*>{&tokens[2], &tokens[1], &tokens[0]}), Disposed());
}

TEST_F(PageObjects, PageByModeIsNeverNegative) {
  // From the last page the result is pageCount - 1 - page: 5 - 1 - 0 = 4, while 5 - 1 - 9 = -5
  // becomes 0. After the last it is pageCount + page: 5 + 2 = 7. A given page is taken as it
  // stands, even 6 in a score of 3 pages, but -4 becomes 0.
  struct Case {
    int32_t mode, page, pageCount, expected;
  } cases[] = {
      {kPageModeFromLast, 0, 5, 4}, {kPageModeFromLast, 9, 5, 0}, {kPageModeFromLast, 2, 3, 0},
      {kPageModeAfterLast, 0, 3, 3}, {kPageModeAfterLast, 2, 5, 7}, {kPageModeGiven, 6, 3, 6},
      {kPageModeEvery, 1, 4, 1},    {kPageModeGiven, -4, 3, 0},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    ASSERT_EQ(0, Append(b.score(), 0));
    GetPageObject(b.score(), 0)->pageMode = c.mode;
    GetPageObject(b.score(), 0)->page = static_cast<int16_t>(c.page);
    EXPECT_EQ(c.expected, GetPageObjectPage(b.score(), c.pageCount, 0)) << "mode " << c.mode << " page " << c.page;
  }
  ScoreBuilder empty;
  // With no object at the index the answer is page 0.
  EXPECT_EQ(0, GetPageObjectPage(empty.score(), 3, 0));
}

}  // namespace
