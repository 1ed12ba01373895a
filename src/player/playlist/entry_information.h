// A play-list entry's information taken from a loaded document: its texts,
// duration, lyrics and sizes, as the play list shows them.
#pragma once
#include <cstdint>

struct DocumentRecord;
struct PlayListEntry;

// The plain text of the styled string, trimmed of codes up to the blank at
// both ends, into field (size bytes): a text of size - 3 bytes or more is cut
// to size - 4 (at a character boundary) followed by "...".
void CopyStyledTextToField(const char* styled, char* field, int32_t size);
// The document's title, composer and remarks into the entry's fields.
void CopyDocumentTextsToEntry(const DocumentRecord* document, PlayListEntry* entry);
// Without a document the entry is marked unavailable; otherwise its texts,
// lyrics flag, duration (whole seconds), author address and file size come
// from the document and its file, and it is marked available.
void FillPlayListEntryFromDocument(DocumentRecord* document, PlayListEntry* entry);
