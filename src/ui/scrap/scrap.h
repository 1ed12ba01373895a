// The scrap: the layer's clipboard, one process-wide block of typed records
// (type, remaining size = data length + 4, data length, data; host byte
// order, back to back), which may be swapped out to "ClpBoard.srp" in the
// user's Preferences folder. The desktop's clipboard joins it only on
// activation (ImportPasteboardToScrap) and deactivation
// (ExportScrapToPasteboard). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

constexpr FourCharTag kScrapTextType = MakeTag("TEXT");  // Mac Roman bytes
constexpr FourCharTag kScrapUnicodeType = MakeTag("utxt");  // UTF-16 units, host order, no terminator
constexpr FourCharTag kScrapStyleType = MakeTag("styl");

constexpr int32_t kScrapNoTypeErr = -102;
constexpr int32_t kScrapDiskFullErr = -34;
constexpr int32_t kScrapRecordHeaderSize = 12;

constexpr int16_t kScrapStateUnused = -1;
constexpr int16_t kScrapStateInMemory = 1;
constexpr int16_t kScrapStateOnDisk = 0;

// Empties the scrap and counts one more emptying: 0.
int32_t ZeroScrap();
// Appends one record: 0, or -1 (load, memory or write-back failure).
int32_t Putscrap(int32_t length, FourCharTag type, const void* data);
// The first record of the type: its data length (the data copied into
// destination, resized, when given) and its data offset in *offset; -102
// when there is none (offset -1), -1 on a load or write-back failure.
int32_t Getscrap(Handle destination, FourCharTag type, int32_t* offset);
// Removes every record of the type.
void OxelPurgeScrap(FourCharTag type);
// In memory only: writes the scrap to its file and frees it. 0, -1 (cannot
// open), -34 (write failed: the scrap stays in memory).
int32_t UnLoadscrap();
// Unless in memory: reads the scrap file. 0 or -1. Records that do not fit
// the file are dropped with the rest of the file (one log line).
int32_t Loadscrap();

// The desktop clipboard's text replaces the scrap's 'utxt' and 'TEXT'.
void ImportPasteboardToScrap();
// The scrap's text ('utxt', else 'TEXT') replaces the desktop clipboard's.
void ExportScrapToPasteboard();

// The scrap's state, for tests and the layer's own readers.
int16_t GetScrapState();
int16_t GetScrapCount();
int32_t GetScrapSize();
Handle GetScrapHandle();
// The path of "ClpBoard.srp" (the bare name when no Preferences folder).
const char* GetScrapFilePath();

// How many leading bytes of `bytes` are whole, consistent records (what
// Loadscrap keeps of a damaged file).
int32_t ValidScrapPrefix(const uint8_t* bytes, int32_t size);

// The desktop clipboard as the scrap sees it; the platform's while no table
// is installed.
struct PasteboardProcs {
  // The clipboard's text (UTF-8, freed with FreeText); null when it has none.
  char* (*GetText)() = nullptr;
  void (*FreeText)(char* text) = nullptr;
  // Replaces the clipboard's content with the text; false on failure.
  bool (*SetText)(const char* utf8) = nullptr;
};
InstalledTable<PasteboardProcs>& PasteboardTable();
class ScopedPasteboard : public InstalledTable<PasteboardProcs>::Scoped {
 public:
  explicit ScopedPasteboard(const PasteboardProcs& fake) : Scoped(PasteboardTable(), fake) {}
};

// Test hook: back to the never-used state (the file is left alone).
void ResetScrapForTesting();
