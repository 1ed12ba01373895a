// The ABC import ("abc"): ABC notation text, one tune at a time or the whole
// file, becomes an ordinary score of the document: each tune's header fields
// become the document texts, its parts are played in the order its P: field
// gives, its voices become staves, and its notes, rests, chords, bar lines,
// repeats and endings reach the staff with their keys, meters and tempos.
//
// The import either replaces the document's content with the new score or
// leaves the document as it was and says why it failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/installed_table.h"
#include "score/document_record.h"
#include "score/import_result.h"

// What the import asks of the program around it. Messages go to a hook that
// shows nothing in the player; the illegal-character question is asked only
// with the "ABC syntax errors" option on.
struct AbcImportHooks {
  // kind 0 information, 1 error. Null: the message is only recorded.
  void (*AlertMessage)(int32_t kind, const char* text) = nullptr;
  // A yes/no question; false stops the part. Null: the answer is yes.
  bool (*Confirm)(const char* question) = nullptr;
  // True skips every question (an unattended import).
  bool (*IsQuietImport)() = nullptr;
};
InstalledTable<AbcImportHooks>& AbcImportHookTable();
class ScopedAbcImportHooks : public InstalledTable<AbcImportHooks>::Scoped {
 public:
  explicit ScopedAbcImportHooks(const AbcImportHooks& fake) : Scoped(AbcImportHookTable(), fake) {}
};

// The import reads around nothing, so it has no warnings of its own: what
// it had to say went out as messages.
struct AbcImportResult : ImportResult {
  std::vector<std::string> messages;  // every message the import sent, in order
  int16_t tuneIndex = -1;             // the index asked for
};

// Imports tune `tuneIndex` (0 the first "X:" of the file; negative: the
// whole file, which must hold one tune or the "%POLYVANE" dialect) of the
// current score stream. True when the document now holds the tune.
bool ImportAbcFile(DocumentRecord* document, int16_t tuneIndex, int16_t* tuneIndexOut,
                   AbcImportResult* result = nullptr);
bool ImportAbcBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, int16_t tuneIndex,
                    AbcImportResult* result);
// The number of tunes ("X:" lines) of the text.
int32_t CountAbcTunes(const uint8_t* bytes, size_t size);
// Whether the first bytes look like ABC text (a field line such as "X:",
// or a "%abc" comment), after a byte-order mark and blank lines.
bool LooksLikeAbcFile(const uint8_t* head, size_t size);
