/*
 * Keeps a score's page objects as one handle of consecutive records whose number is taken from the
 * handle itself, so no separate count has to be kept in step. Adding builds a record and appends
 * it, deleting frees what the record owns and closes the gap, and an emptied list is dropped
 * altogether. Indices above a deleted object therefore move down by one.
 */
#include "score/objects/page_objects.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/score_record.h"

namespace {

constexpr FourCharTag kListTag = MakeTag("objl");

const PageObjectProcs& Procs() { return PageObjectTable().Get(); }

PageObjectRecord** List(ScoreHandle score) {
  return score ? reinterpret_cast<PageObjectRecord**>((*score)->pageObjects) : nullptr;
}

void DisposeContents(PageObjectRecord* object) {
  DisposeHandleRef(&object->data);
  if (object->picture) {
    if (auto dispose = Procs().DisposePicture) dispose(object->picture);
    object->picture = nullptr;
  }
}

}  // namespace

InstalledTable<PageObjectProcs>& PageObjectTable() {
  static InstalledTable<PageObjectProcs> table;
  return table;
}

void InstallPageObjectProcs(const PageObjectProcs& procs) { PageObjectTable().Install(procs); }

int32_t CountPageObjects(ScoreHandle score) { return RecordCount(List(score)); }

PageObjectRecord* GetPageObject(ScoreHandle score, int32_t index) {
  if (index < 0 || index >= CountPageObjects(score)) return nullptr;
  return &(*List(score))[index];
}

int32_t AppendPageObject(ScoreHandle score, const PageObjectRecord& record) {
  if (!score) return -1;
  PageObjectRecord** list = List(score);
  const int32_t n = RecordCount(list);
  // A present but empty list is disposed and replaced by a fresh one-record handle, so both cases
  // share one path.
  if (!list || n == 0) {
    DisposeHandleRef(&(*score)->pageObjects);
    list = NewRecordHandle<PageObjectRecord>(1, kListTag);
    if (!list) return -1;
    (*score)->pageObjects = AsHandle(list);
  } else if (!ResizeRecordHandle(list, n + 1)) {
    return -1;
  }
  (*list)[n] = record;
  return n;
}

int32_t AddPageObject(DocumentRecord* document, int32_t kind) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return -1;
  PageObjectRecord object = {};
  object.kind = kind;
  object.data = NewHandleTagged(0, MakeTag("lbod"));
  if (!object.data) return -1;
  object.rect = {0, 100, 200, 300};
  object.textStyle.tsFace = kPageTextGrows;
  object.textStyle.tsSize = 12;
  object.storedValueE = -1;
  const int32_t index = AppendPageObject(score, object);
  // No record in the list refers to the new data handle, so it has to be freed here.
  if (index < 0) DisposeHandle(object.data);
  return index;
}

void DeletePageObject(ScoreHandle score, int32_t index) {
  const int32_t n = CountPageObjects(score);
  if (index < 0 || index >= n) return;
  PageObjectRecord** list = List(score);
  // Has to come before the move below, which overwrites the record and with it the pointers to its
  // data and picture.
  DisposeContents(&(*list)[index]);
  if (n == 1) {
    DisposeHandleRef(&(*score)->pageObjects);
    return;
  }
  // With 5 objects and index 1, the 3 records from 2 to 4 move down one place.
  std::memmove(&(*list)[index], &(*list)[index + 1], static_cast<size_t>(n - 1 - index) * sizeof(PageObjectRecord));
  ResizeRecordHandle(list, n - 1);  // shrinking keeps the records
}

void ClearPageObjects(ScoreHandle score) {
  if (score) FreePageObjectList(&(*score)->pageObjects);
}

int32_t GetPageObjectPage(ScoreHandle score, int32_t pageCount, int32_t index) {
  const PageObjectRecord* object = GetPageObject(score, index);
  if (!object) return 0;
  int32_t page = object->page;
  // Pages count from 0: with 5 pages, page 0 gives 5 here, the first page after the music, and 4
  // in the branch below. Page 6 in the branch below gives -2, which becomes 0.
  if (object->pageMode == kPageModeAfterLast) page = object->page + pageCount;
  else if (object->pageMode == kPageModeFromLast) page = pageCount - 1 - object->page;
  return page < 0 ? 0 : page;
}
