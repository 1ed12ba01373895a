// The least of the styled text editor's record that styled strings need: its
// text and its style record. Line breaks are not kept, so nothing needs
// recomputing after a change. (The layer's text-edit record is TERecord,
// ui/text_editing/te_record.h; this one carries only what score texts keep.)
#pragma once
#include <cstdint>
#include <string>

#include "text/strings/style_record.h"

struct StyledTextRecord {
  std::string text;
  TEStyleRecord* styles = nullptr;  // owned
};

StyledTextRecord* NewStyledTERecord();
void DisposeStyledTERecord(StyledTextRecord* record);

// A new styled string (tag 'T291') of the record's styles and text. With a
// maximum length above 0 that header plus text would reach, the header is
// dropped and at most maximum - 1 text bytes are kept. An out style receives
// the style at offset 0 (and then one style gives no header).
char* StyledStringFromTE(const StyledTextRecord* record, int32_t maxLength, TextStyle* outStyle);
// Replaces the record's text and styles with the styled or plain bytes.
void InsertStyledString(StyledTextRecord* record, const char* bytes, int32_t byteCount, const TextStyle* style);
// Lays the string's runs over the record's text from the offset.
void ApplyStyledStringToTE(StyledTextRecord* record, const char* string, int32_t offset, const TextStyle* defaultStyle);
