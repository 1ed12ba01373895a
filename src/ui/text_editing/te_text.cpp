// The record's text and its disposal: the two calls of the record that
// reach its style record (te_styles.h), kept apart so that the record and
// the styles include each other in one direction only.
#include <cstring>

#include "foundation/memory/memory.h"
#include "ui/text_editing/te_record.h"
#include "ui/text_editing/te_styles.h"

void TEDispose(TEHandle te) {
  if (!te) return;
  TERecord* r = *te;
  DisposeTEStyle(te);
  if (r->hText) DisposeHandle(r->hText);
  DisposeHandle(reinterpret_cast<Handle>(te));
}

void TESetText(const void* text, int32_t length, TEHandle te) {
  if (!te) return;
  if (length < 0 || !text) length = 0;
  TERecord* r = *te;
  SetHandleSize(r->hText, length);
  if (MemError() != noErr) return;  // the old text stays
  if (length > 0) std::memcpy(*r->hText, text, static_cast<size_t>(length));
  r->teLength = length;
  r->selStart = r->selEnd = r->selAnchor = r->selActive = length;
  if (r->styleHandle) RestyleWholeText(te);
  TECalText(te);
}

