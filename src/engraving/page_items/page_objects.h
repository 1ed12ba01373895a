// Page objects on the laid-out pages: reserved as blocks of kind 8 on the
// pages their modes select (under the music or over it) and drawn from the
// block. The records and their list are the score model's
// (score/objects/page_objects.h). PlacePageObjects, GetMusicPageCount,
// DrawPageObjectText and InstallPageObjectPictures are declared with the
// page layout, which calls them. Main thread only.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/objects/page_objects.h"
#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "score/structure/page_settings.h"

struct PageSystemRecord;

// One block of kind 8 for the object on the page, by the document's filter
// (pageObjectOption: 0 all, 1 only those over the music, 2 only those
// under it, 3 none).
void PlacePageObjectsOfPage(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                            int32_t index, int32_t page, bool inFront);

// The picture of an image object, loaded on first use; null when its data
// cannot be decoded.
void* LoadPageObjectPicture(PageObjectRecord* object);
// For a growing text box: with a rotation the bottom grows to the text's
// height (one line with the tile flag, else wrapped to the width at 72 dpi);
// without one the bottom becomes 32000.
void MeasurePageObjectText(const char* text, int32_t length, const PageObjectRecord* object, Rect* rect);
