// The classic printing calls over the desktop's print jobs: the session
// (PrOpen, PrClose), the record's validation and the two panels, the
// printing port into which each page is recorded as a picture and then
// played, as vectors, onto the job's page (PrOpenDoc ... PrCloseDoc), the
// error, and the saved settings file "TPRINT64.PRM". Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"
#include "pictures/picture_recorder.h"

struct GraphicsPort;
struct PlatformPrintJob;

constexpr int16_t kPrintMemoryError = 9998;
constexpr int16_t kPrintJobError = -1;
constexpr int16_t kPrintUserCancelled = 128;

// A printed document's port (tag 'aWp1' when PrOpenDoc allocates it).
struct PrintPortRecord {
  GraphicsPort* port;       // the page is drawn here while it is recorded
  Handle record;            // a copy of the print record (tag 'AWp1')
  int32_t pageCount;        // pages closed so far
  PictureHandle picture;    // the open page's recording
  uint8_t allocatedHere;    // freed by PrCloseDoc
  PlatformPrintJob* job;    // the desktop's print document
  GraphicsPort* previous;   // the port before the page was opened
};

void PrOpen();
void PrClose();
int16_t PrError();
void PrSetError(int16_t code);

// Validation: the document-loop byte cleared; first page, last page (9999
// when unknown or 10000 and above) and copies from the chosen settings;
// resolutions below 2 become 300; then the rectangles. 1, or 0 (record
// unchanged) for a handle too small for a record.
int16_t PrintDefault(Handle record);
int16_t PrValidate(Handle record);
// The page setup and print panels; true when confirmed (the record then
// validated from the choice).
bool PrStlDialog(Handle record);
bool PrJobDialog(Handle record);
// Stores the current orientation (1 portrait, 2 landscape, ...) in
// *previous when given; 0 leaves it and answers 1; else sets it and
// validates the record: 1, or 0 when the orientation is refused.
int16_t PrSetOrientation(GraphicsPort* port, Handle record, int16_t orientation, int16_t* previous);

// Opens a printed document on the record's copy: in `storage` when given,
// else in a record allocated here (null, error 9998, when memory is short).
// Null, with the error set, when the desktop cannot start a job.
PrintPortRecord* PrOpenDoc(Handle record, PrintPortRecord* storage);
// Starts recording a page of the record's page rectangle (or `frame`) in
// the port, which becomes the current one.
void PrOpenPage(PrintPortRecord* port, const Rect* frame);
// Ends the page's recording, counts it and prints it; the previous port
// comes back.
void PrClosePage(PrintPortRecord* port);
// Ends the document: its pages go to the printer (or the chosen PDF); a
// cancel of the print panel is error 128.
void PrCloseDoc(PrintPortRecord* port);
void PrPicFile();

// Plays a page's picture onto the open page of the job as vectors, mapped
// from the record's page rectangle (dots) onto the sheet's imageable area.
// False when no page is open or the picture is missing.
bool PrintPagePicture(PlatformPrintJob* job, PictureHandle picture, Handle record);

// The settings file: "HPrint_06082019", then two blocks, each an 8-byte
// little-endian length below 500000 and that many bytes: the page setup's
// and the print settings' key-file texts.
constexpr char kPrintSettingsMagic[] = "HPrint_06082019";
constexpr uint64_t kPrintSettingsBlockLimit = 500000;
// Reads the file into the shared setup: 0; -1 when it cannot be opened, its
// magic differs, the first block is too long or short (settings unchanged);
// a bad second block keeps the page setup read and answers 0. The desktop's
// refusal of a block's text is -1 too.
int16_t LoadPrintSettingsFile(const char* path);
// The same reader over bytes (fuzzing, tests).
int16_t LoadPrintSettingsBytes(const uint8_t* bytes, size_t size);
// Writes the shared setup as such a file: through a temporary file renamed
// over it. 0, or -1 when it cannot be written (the old file kept).
int16_t SavePrintSettingsFile(const char* path);
