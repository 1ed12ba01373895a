// The process-wide table of temporary-file slots. Files live in the program's
// private folder (mode 0700, under $XDG_RUNTIME_DIR or $TMPDIR) and are
// created exclusively with mode 0600. A slot may share an unchanged copy
// with another slot (an alias); writing through an alias, or to a file that
// aliases share, first gives the writer or the sharers a copy of their own.
// Slot numbers start at 1; 0 means no file. Positions are 64-bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/files/private_temp_folder.h"
#include "foundation/types.h"

constexpr int64_t kStaleTempFileSeconds = 345601;  // a little over 4 days

int16_t CreateTempFile(const char* prefix, int64_t sizeHint);
int16_t LocateTempFolder();
int16_t AllocTempFileSlot();
int16_t OpenTempFileSlot(int16_t slot);
void CloseTempFileSlot(int16_t slot);
int16_t SeekTempFile(int16_t slot, int64_t position);
size_t ReadTempFile(void* buffer, size_t itemSize, size_t itemCount, int16_t slot);
size_t WriteTempFile(const void* buffer, size_t itemSize, size_t itemCount, int16_t slot);
int16_t FillTempFile(int16_t slot, uint8_t value, int64_t count);
int64_t GetTempFileSize(int16_t slot);  // -1 when the file cannot be read
void SetTempFileSize(int16_t slot, int64_t size);
int16_t CloneTempFile(int16_t slot, int16_t share, int16_t close);
int16_t DupliqueFichierTemporaire(int16_t slot);
void TempDispose(int16_t slot);

// One slot's own stream, no alias followed and nothing opened on demand:
// open (an existing file only; 1 when open), close, seek from the start
// (-1 without a stream), read and write items, and the length (-1 without a
// stream; the position is kept).
int16_t OpenTempFileStream(int16_t slot);
void CloseTempFileStream(int16_t slot);
int16_t SeekTempFileStream(int16_t slot, int64_t position);
size_t ReadTempFileStream(void* buffer, size_t itemSize, size_t itemCount, int16_t slot);
size_t WriteTempFileStream(const void* buffer, size_t itemSize, size_t itemCount, int16_t slot);
int64_t TempFileStreamSize(int16_t slot);

OSErr SetTempFolderCurrent();
OSErr SetTempFolderCurrentOrLocate();

// Closes and removes every file the table still holds (registered at exit).
void DisposeAllTempFiles();

// Test hooks.
struct TempSlotState {
  bool inUse;
  bool changed;
  int16_t twin;
  int16_t aliasOf;
  std::string path;
};
void SetTempFolderForTesting(const std::string& folder);  // empty: the normal folder
void ResetTempFilesForTesting();
int16_t CountTempSlotsForTesting();
TempSlotState TempSlotStateForTesting(int16_t slot);
