// The "$" fields of free texts (document data, dates and times, page
// counts, frames) and the date and time formatting with "$A" ... "$y" codes.
#pragma once
#include <cstdint>
#include <string>

#include "score/document_record.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"

// What a free text's fields read. Text fields left null insert nothing.
struct TextFieldSources {
  bool hasDocument = false;
  const char* title = nullptr;     // plain text
  const char* fileName = nullptr;
  const char* viewName = nullptr;  // null in the main layout
  uint32_t created = 0;            // seconds since 1904
  uint32_t modified = 0;
  uint32_t now = 0;
  int32_t pageCount = 0;
  int32_t pageNumberOffset = 0;
  int64_t playedMilliseconds = 0;
  int32_t displayedMeasureNumber = 0;  // 0: none
  // The label of the rehearsal mark of that style in force at the tick. [nothing]
  std::string (*rehearsalLabel)(void* context, char style, int32_t tick) = nullptr;
  void* rehearsalContext = nullptr;
  int32_t itemStart = 0;
};

// The frame a free text asks for.
struct TextFieldFrame {
  char kind = 0;  // 0 none, 'S' rectangle, 'O' circle, 'X' along the item's rectangle
  bool filled = false;
  bool markup = false;  // "$(" occurred: the text is drawn as notation markup
};

// The text with every field expanded, in a string sized from the result.
// A '$' followed by a code that is not listed is kept as it stands.
std::string ExpandTextFieldCodes(const char* text, size_t length, const TextFieldSources& sources,
                                 TextFieldFrame* frame);

// The sources for an item of a staff: the measure number from the score, the
// present moment, and the rest from the host (TextHostProcs).
void GatherTextFieldSources(DocumentRecord* document, StaffHandle staff, const TextItem* item,
                            TextFieldSources* out);

constexpr size_t kDateFieldSize = 256;  // the field buffers of the date callers
// The date (and time) as text; a non-empty format replaces its codes. Cut to 255 bytes.
std::string FormatDateCodes(uint32_t seconds, const char* format, bool withTime);
// `field` is positioned on the code letter; an optional "[format]" follows.
// Returns the offset of the ']' (or 0, the letter) from field.
size_t FormatDateField(const char* field, uint32_t seconds, std::string* out);
size_t FormatCurrentDateField(const char* field, std::string* out);
std::string FormatCurrentDate(const char* format);
std::string FormatCurrentTime();
