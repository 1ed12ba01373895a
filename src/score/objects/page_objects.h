// Page objects: texts, pictures, shapes, curves and braces placed on the
// pages rather than on the staves (tag 'objl', the score's `pageObjects`).
// Each stands at a rectangle from an anchored page corner on the pages its
// page mode selects. Placing and drawing them is the page layout's
// (engraving/page_objects.h). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/objects/page_object_record.h"

struct DocumentRecord;
struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

int32_t CountPageObjects(ScoreHandle score);
// Null for an index out of range. The pointer lasts until the list changes.
PageObjectRecord* GetPageObject(ScoreHandle score, int32_t index);
// A new object of the kind in the document's current score: an empty text,
// rectangle (0, 100, 200, 300), a growing text box, the fifth stored value
// -1. Its index, or -1 when memory ran out.
int32_t AddPageObject(DocumentRecord* document, int32_t kind);
// A copy of the record, which hands over its data and picture; its index,
// or -1 (the record still owns them) when the list cannot grow.
int32_t AppendPageObject(ScoreHandle score, const PageObjectRecord& record);
// Disposes the object's data and picture; nothing for an index out of range.
void DeletePageObject(ScoreHandle score, int32_t index);
void ClearPageObjects(ScoreHandle score);
// The object's page by its mode (mode 7 page + the page count, mode 1 the
// page count - 1 - page, else the page), at least 0.
int32_t GetPageObjectPage(ScoreHandle score, int32_t pageCount, int32_t index);
