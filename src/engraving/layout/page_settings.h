// The defaults of a document's page settings and document texts, and the
// header and footer texts with their "$" fields expanded and drawn. Main
// thread only.
#pragma once
#include <cstdint>
#include <string>

#include "engraving/resolution.h"
#include "score/document_record.h"
#include "score/structure/page_settings.h"

void InitPageSettings(PageSettingsRecord* record, int32_t kind);
void InitHeaderFooterBlock(HeaderFooterBlock* block, bool withTexts);
void InitDocumentPageSettings(DocumentRecord* document);
// The kind-0 settings' margins in the form the page rectangles take.
PageMargins PageMarginsOf(const PageSettingsRecord* settings);

// Replaces every "<name>" by the user name; the program knows none, so by "".
void SubstituteUserName(char* text, size_t capacity);

// The text with its fields expanded, at most maxLength - 1 bytes; "" for an
// empty text. document may be null.
std::string ExpandHeaderFooterText(DocumentRecord* document, const char* text, int32_t firstNumberedPage,
                                   int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                                   int32_t maxLength);

// Draws the block's three texts (and rules) in the rectangle at the output
// resolution. Nothing on page 1 when the block is not for the first page.
void DrawHeaderFooter(DocumentRecord* document, const HeaderFooterBlock* block, int32_t firstNumberedPage,
                      int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                      const Rect* rect);
// justification: 0 left, 1 centre, -1 right. *maxHeight (when given) is raised
// to the text's height at 72 dpi.
void DrawHeaderFooterText(DocumentRecord* document, const HeaderFooterBlock* block, const char* text,
                          const TextStyle* style, int32_t justification, int32_t firstNumberedPage,
                          int32_t pageNumber, int32_t lastPage, int32_t pageValue, int32_t pageCountValue,
                          const Rect* rect, int16_t* maxHeight);
// The largest ascent + descent (72 dpi) of the block's three styles.
int16_t HeaderFooterBlockHeight(const HeaderFooterBlock* block);
