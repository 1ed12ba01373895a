// Page objects on the laid-out pages: reserved as blocks of kind 8 on the
// pages their modes select (under the music or over it) and drawn from the
// block. The records and their list are the score model's
// (score/objects/page_objects.h). Main thread only.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/objects/page_objects.h"
#include "engraving/resolution.h"
#include "score/structure/page_settings.h"

struct PageSystemRecord;

// Pages a mode may add stop at the score's music pages plus one: a stored
// page of 32000 does not make 32000 pages.
void PlacePageObjects(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                      const Rect* printable);
// One block of kind 8 for the object on the page, by the document's filter
// (pageObjectOption: 0 all, 1 only those over the music, 2 only those
// under it, 3 none).
void PlacePageObjectsOfPage(DocumentRecord* document, PageSettingsRecord* settings, const PrintInfo* info,
                            int32_t index, int32_t page, bool inFront);
// The pages the score had before page objects added any, at the last layout.
int32_t GetMusicPageCount(ScoreHandle score);

// The picture of an image object, loaded on first use; null when its data
// cannot be decoded.
void* LoadPageObjectPicture(PageObjectRecord* object);
// For a growing text box: with a rotation the bottom grows to the text's
// height (one line with the tile flag, else wrapped to the width at 72 dpi);
// without one the bottom becomes 32000.
void MeasurePageObjectText(const char* text, int32_t length, const PageObjectRecord* object, Rect* rect);
void DrawPageObjectText(DocumentRecord* document, int32_t pageIndex, const PageSettingsRecord* settings,
                        const PageSystemRecord* block);
// Installs the disposal of the pictures that LoadPageObjectPicture makes.
void InstallPageObjectPictures();
