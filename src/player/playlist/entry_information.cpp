/*
 * Fills a play-list entry from a loaded document: its texts are stripped of styling and cut to
 * fit, the duration comes from the current score, and the file size from finding the file on disk.
 * The entry must already name its file, because the size lookup searches by the name and folders
 * it holds.
 */
#include "player/playlist/entry_information.h"

#include <cstring>
#include <string>

#include "foundation/text/strings.h"
#include "playback/play_order/play_order.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/time/tempo_map.h"
#include "text/strings/styled_string.h"

void CopyStyledTextToField(const char* styled, char* field, int32_t size) {
  if (!field || size <= 0) return;
  field[0] = 0;
  const char* plain = GetStyledStringText(styled);
  if (!plain) return;
  std::string text = plain;
  TrimControlAndSpaces(text.data());
  text.resize(std::strlen(text.c_str()));
  if (size >= 4 && static_cast<int32_t>(text.size()) >= size - 3) {
    // For a 128-byte field, a text of 125 bytes or more is cut to 124; with the three dots and the
    // terminator that fills all 128.
    size_t cut = static_cast<size_t>(size - 4);
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  CopyStringBounded(field, text.c_str(), static_cast<size_t>(size));
}

void CopyDocumentTextsToEntry(const DocumentRecord* document, PlayListEntry* entry) {
  CopyStyledTextToField(document->texts[0].text, entry->title, sizeof entry->title);
  CopyStyledTextToField(document->texts[1].text, entry->composer, sizeof entry->composer);
  CopyStyledTextToField(document->texts[2].text, entry->remarks, sizeof entry->remarks);
}

void FillPlayListEntryFromDocument(DocumentRecord* document, PlayListEntry* entry) {
  if (!document) {
    entry->available = 0;
    return;
  }
  entry->hasLyrics = 0;
  entry->duration = 0;
  if (ScoreHandle score = document->currentScore) {
    entry->hasLyrics = CountLyricsLineStaves(score, nullptr) > 0;
    const int32_t milliseconds = static_cast<int32_t>(PositionToTime(score, GetPlayedLength(score), true));
    // The division drops the fraction: 61999 ms gives 61, and -999 to 999 give 0. Anything lower
    // is entered as 3600.
    entry->duration = milliseconds < -999 ? 3600 : milliseconds / 1000;
  }
  CopyDocumentTextsToEntry(document, entry);
  // The author address is the document's 64-byte string.
  CopyStringBounded(entry->mailAddress, document->docString2, sizeof entry->mailAddress);
  entry->reservedValue = 0;
  // This can also rewrite the entry's volume and folder fields, when the file turns up in another
  // place.
  entry->fileSize = GetPlayListEntryFileSize(entry);
  entry->available = 1;
}
