// The native score reader: "mus", "mu3", "vtl" and "mux" documents (magic
// "DOVO" or "GAML", a version, a signature, optionally LZW-coded) read into
// a DocumentRecord with its texts, views, page settings, scores, staves and
// symbols. Blocks that later subsystems specify are kept as stored
// (StoredBlocks). One error model: every count and length is checked, a
// failure names the part of the file that was bad, and the caller's
// document is left as it was. The layouts: docs/native-format.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/import_result.h"
#include "score/structure/page_settings.h"
#include "score/text_style.h"

constexpr uint16_t kNewestFileVersion = 39184;

// Reads the whole file from the current score stream into a document that
// InitDocumentRecord made. False on failure: the document then holds what
// was read so far, for DisposeDocumentContents, and the result says why.
// Its warnings are the damage read around, as NativeReadWarnings() lists it.
bool ReadScoreDocument(DocumentRecord* document, ImportResult* result = nullptr);
// The sub-records, at CurrentFileVersion; false when the data ran out.
bool ReadTextStyle(TextStyle* style);
bool ReadDocumentTextBlock(DocumentTextBlock* block);
bool ReadPageSettings(StoredPageSettings* record);
// Files up to this version without a custom paper take the page and paper
// rectangles of the current print record at 72 dpi in place of their own
// (ScoreEngravingProcs::PrintRecordRectsAt72Dpi; without it they keep theirs).
constexpr uint16_t kLastVersionWithPrinterPaper = 38448;
void TakePrintRecordPaper(DocumentRecord* document, uint16_t version);
// The page objects, which replace the score's.
struct ScoreRecord;
bool ReadPageObjects(ScoreRecord** score);
// The damage the last read passed over, one text per place (empty when none).
const std::vector<std::string>& NativeReadWarnings();

// Opens the file (or bytes) as the score stream, reads it into a new
// document and closes it. On success the caller's document (its old
// contents disposed) receives the new one; on failure it is untouched and
// *error (when given) says which part of the file was bad.
bool LoadNativeScoreFile(const char* path, DocumentRecord* document, std::string* error);
bool LoadNativeScoreBytes(const uint8_t* bytes, size_t size, DocumentRecord* document, std::string* error);
