// The module imports ("mod" and "s3m"): a tracker module becomes an
// ordinary score of the document, one staff and one instrument per sample
// (the sample data the instrument's own sound), the song walked in order
// into note symbols and tempo marks.
//
// Each import either replaces the document's content with a whole new score
// or leaves the document as it was and reports why it failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/document_record.h"
#include "score/import_result.h"

bool ImportModBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, ImportResult* result);
bool ImportS3MBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, ImportResult* result);
// Import the current score stream (opened on the file by the caller); 1 on
// success, 0 on failure.
int16_t ImportModFile(DocumentRecord* document, ImportResult* result = nullptr);
int16_t ImportS3MFile(DocumentRecord* document, ImportResult* result = nullptr);
// The same, S3M or MOD by the module's mark; a module without one (a
// 15-sample MOD) by `name`: "s3m" an S3M module, anything else MOD.
int16_t ImportModuleFile(DocumentRecord* document, const char* name, ImportResult* result);
// Whether the first bytes are an S3M module, or a MOD module with one of
// the 31-sample signatures at offset 1080 (the 15-sample form has none).
bool LooksLikeS3MFile(const uint8_t* head, size_t size);
// The tracker format the first bytes mark and the imports do not read ("XM
// module", "IT module"…), refused by name; null for any other.
const char* ModuleFormatNotRead(const uint8_t* head, size_t size);
bool LooksLikeModFile(const uint8_t* head, size_t size);
