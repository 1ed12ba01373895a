/*
 * Keeps a text beside the style record that covers it, and converts between this pair and a single
 * styled string. Inserting a string replaces both parts together, while applying one changes only
 * the styles and leaves the text alone. The record owns its style record, so a replaced one is
 * disposed here.
 */
#include "text/strings/text_edit_record.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory.h"
#include "text/strings/styled_string.h"

StyledTextRecord* NewStyledTERecord() {
  StyledTextRecord* record = new StyledTextRecord;
  record->styles = NewTEStyleRecord();
  ResetScoreStyleRecord(record->styles, nullptr, 0);
  return record;
}

void DisposeStyledTERecord(StyledTextRecord* record) {
  if (!record) return;
  DisposeTEStyleRecord(record->styles);
  delete record;
}

char* StyledStringFromTE(const StyledTextRecord* record, int32_t maxLength, TextStyle* outStyle) {
  if (!record) return nullptr;
  std::string header;
  if (record->styles) {
    Handle h = StyleRecordToStyledHeader(record->styles, outStyle);
    if (h) {
      // The header is copied by the handle's size, and the handle is then freed because the caller
      // of the conversion owns it.
      header.assign(*h, static_cast<size_t>(GetHandleSize(h)));
      DisposeHandle(h);
    }
  }
  std::string text = record->text;
  // The test leaves room for the final NUL. With a maximum of 32, a 20-byte header and 12 bytes of
  // text reach the limit, so the header goes and all 12 text bytes stay.
  if (maxLength > 0 && header.size() + text.size() >= static_cast<size_t>(maxLength)) {
    header.clear();
    text.resize(std::min(text.size(), static_cast<size_t>(maxLength - 1)));
  }
  const std::string bytes = header + text;
  char* string = NewPtrTagged(static_cast<int32_t>(bytes.size() + 1), MakeTag("T291"));
  if (!string) return nullptr;
  std::memcpy(string, bytes.c_str(), bytes.size() + 1);
  return string;
}

void InsertStyledString(StyledTextRecord* record, const char* bytes, int32_t byteCount, const TextStyle* style) {
  if (!record) return;
  if (!record->styles) record->styles = NewTEStyleRecord();
  if (!bytes || byteCount <= 0) {
    record->text.clear();
    if (style)
      ResetScoreStyleRecord(record->styles, style, 0);
    else
      SetStyleRecordLength(record->styles, 0);
    return;
  }
  // Terminated, so that the header reader stops inside the bytes.
  const std::string copy(bytes, strnlen(bytes, static_cast<size_t>(byteCount)));
  // The old styles are disposed only once the new ones exist, so a plain or damaged string still
  // finds a style record to reset below.
  if (TEStyleRecord* styles = CvtTextDataToStyleHandle(copy.c_str())) {
    DisposeTEStyleRecord(record->styles);
    record->styles = styles;
    record->text = GetStyledStringText(copy.c_str());
    return;
  }
  // Plain bytes; a damaged header shows its text part only.
  record->text = IsStyledString(copy.c_str()) ? GetStyledStringText(copy.c_str()) : copy;
  ResetScoreStyleRecord(record->styles, style, static_cast<int32_t>(record->text.size()));
}

void ApplyStyledStringToTE(StyledTextRecord* record, const char* string, int32_t offset, const TextStyle* defaultStyle) {
  if (!record || !record->styles) return;
  TEStyleRecord* source = CvtTextDataToStyleHandle(string);
  if (source && source->nRuns > 0) {
    // When the first run starts later, say at 4, the default style gets a run at 0 that covers
    // bytes 0 to 3.
    if (defaultStyle && source->runs[0].startChar != 0) {
      TEStyleRecord single;
      ResetScoreStyleRecord(&single, defaultStyle, 0);
      const int16_t index = FindOrAddStyleTableEntry(source, single.styleTable[0]);
      source->runs.insert(source->runs.begin(), {0, index});
      // The run was put into the vector directly, so the record's length is set again before the
      // runs are copied.
      SetStyleRecordLength(source, GetStyledStringLength(string));
    }
    CopyStyleRunsInto(source, record->styles, offset);
  } else if (defaultStyle) {
    TEStyleRecord single;
    // With no runs to use, the default style covers the whole length of the string as one run.
    ResetScoreStyleRecord(&single, defaultStyle, GetStyledStringLength(string));
    CopyStyleRunsInto(&single, record->styles, offset);
  }
  if (source) DisposeTEStyleRecord(source);
}
