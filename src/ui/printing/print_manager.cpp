/*
 * Runs a print job page by page: drawing calls are recorded into a picture in an offscreen world,
 * and closing the page plays that picture onto the platform's page surface. A caller fills a print
 * record from the platform's shared settings, then calls PrOpenDoc, PrOpenPage and PrClosePage for
 * each page, and PrCloseDoc at the end. The PrintPortRecord carries the job, the offscreen world,
 * the picture and a private copy of the print record between these calls. The last functions load
 * and save the shared settings as a file of two length-prefixed text blocks.
 */
#include "ui/printing/print_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/picture_print.h"
#include "platform/platform_print.h"
#include "platform/platform_surface.h"
#include "ui/printing/print_record.h"

namespace {

// Result of the latest call that reports errors. Those calls clear it on entry, so PrError must be
// read before the next one; validation, the two dialogs and the orientation call leave it alone.
int16_t gError = 0;
bool gJobOpen = false;

// Gives a pointer into the handle's own block, not a copy, so it must not outlive a resize or
// disposal. A null, empty or too small handle gives null, which callers treat as no record.
PrintRecord* ManagedRecordOf(Handle record) {
  if (!record || !*record || GetHandleSize(record) < static_cast<int32_t>(sizeof(PrintRecord))) return nullptr;
  return reinterpret_cast<PrintRecord*>(*record);
}

// The record filled from the shared settings (the panels' choice).
int16_t FillFromSettings(Handle record) {
  // Without a platform page range the record covers pages 1 to 9999. A range of 0 to 10000 becomes
  // 1 to 9999, and 5 to 3 becomes 5 to 9999, so lastPage is never below firstPage.
  PrintRecord* r = ManagedRecordOf(record);
  if (!r) return 0;
  r->documentLoop = 0;
  int32_t first = 1, last = 9999;
  if (PlatformGetPrintPageRange(&first, &last)) {
    first = std::clamp(first, 1, 9999);
    if (last >= 10000 || last < first) last = 9999;
  }
  r->firstPage = static_cast<uint16_t>(first);
  r->lastPage = static_cast<uint16_t>(last);
  r->copies = static_cast<uint16_t>(std::clamp(PlatformGetPrintCopies(), 1, 999));
  // If either resolution is below 2, both are reset, so the two directions stay equal before the
  // rectangles are filled.
  if (r->verticalResolution < 2 || r->horizontalResolution < 2) r->verticalResolution = r->horizontalResolution = 300;
  FillPrintRecordRects(record);
  return 1;
}

// Least significant byte first, whatever the machine's own order: 2C 01 and six zeros give 1 << 8
// | 0x2C = 300. The caller must have checked that 8 bytes are there.
uint64_t ReadLength(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLength(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// Asks for the length first, then fetches into a buffer with one byte more. A second answer that
// differs from the first is dropped, so a failure and an empty setup both come back as an empty
// string.
std::string SetupText(int32_t part) {
  const int32_t n = PlatformGetPrintSetupText(part, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> text(static_cast<size_t>(n) + 1);
  if (PlatformGetPrintSetupText(part, text.data(), n + 1) != n) return {};
  return std::string(text.data(), static_cast<size_t>(n));
}

}  // namespace

void PrOpen() {
  gError = 0;
  gJobOpen = true;  // the desktop's jobs need no session of their own
}

void PrClose() {
  gError = 0;
  gJobOpen = false;
}

int16_t PrError() { return gError; }
void PrSetError(int16_t code) { gError = code; }

int16_t PrintDefault(Handle record) {
  gError = 0;
  return PrValidate(record);
}

// Overwrites page range and copies with the shared settings rather than only checking them, so a
// caller's own values there are lost.
int16_t PrValidate(Handle record) { return FillFromSettings(record); }

// The record is checked before the panel runs, so the user is not asked for choices that could not
// be stored. When the panel answers false, the record stays as it was.
bool PrStlDialog(Handle record) {
  if (!ManagedRecordOf(record) || !PlatformRunPageSetupPanel()) return false;
  FillFromSettings(record);
  return true;
}

bool PrJobDialog(Handle record) {
  if (!ManagedRecordOf(record) || !PlatformRunPrintPanel()) return false;
  FillFromSettings(record);
  return true;
}

// Orientation 0 only queries: previous is filled and nothing changes. The answer tells whether the
// platform took the orientation; a null record does not turn it into 0.
int16_t PrSetOrientation(GraphicsPort*, Handle record, int16_t orientation, int16_t* previous) {
  if (previous) *previous = static_cast<int16_t>(PlatformGetPrintOrientation());
  if (orientation == 0) return 1;
  if (!PlatformSetPrintOrientation(orientation)) return 0;
  PrValidate(record);
  return 1;
}

// With null storage the port record is allocated here and marked, so that PrCloseDoc frees it; a
// caller's storage is reset and stays the caller's. On failure everything acquired so far is
// released and null is returned.
PrintPortRecord* PrOpenDoc(Handle record, PrintPortRecord* storage) {
  gError = 0;
  PrintPortRecord* port = storage;
  if (port) {
    *port = PrintPortRecord{};
  } else {
    port = reinterpret_cast<PrintPortRecord*>(NewPtrClearTagged(sizeof(PrintPortRecord), MakeTag("aWp1")));
    if (!port) {
      gError = kPrintMemoryError;
      return nullptr;
    }
    port->allocatedHere = 1;
  }
  const PrintRecord* r = ManagedRecordOf(record);
  if (r) {
    // The job keeps its own copy, so later changes to the caller's record do not reach pages still
    // to be printed.
    port->record = NewHandleTagged(GetHandleSize(record), MakeTag("AWp1"));
    if (port->record) std::memcpy(*port->record, *record, static_cast<size_t>(GetHandleSize(record)));
  }
  port->job = r && port->record ? PlatformPrintJobBegin("OXEL Printing") : nullptr;
  if (!port->job) {
    gError = r && !port->record ? kPrintMemoryError : kPrintJobError;
    DisposeHandleRef(&port->record);
    if (port->allocatedHere) DisposePtrTagged(port);
    return nullptr;
  }
  GetPort(&port->previous);
  return port;
}

void PrOpenPage(PrintPortRecord* port, const Rect* frame) {
  gError = 0;
  const PrintRecord* r = port ? ManagedRecordOf(port->record) : nullptr;
  if (!r || !port->job) {
    gError = kPrintJobError;
    return;
  }
  const Rect page = r->pageRect;
  const int32_t w = page.right - page.left, h = page.bottom - page.top;
  // Both sizes are narrowed to int16_t below, so the limit keeps them under 32767.
  if (w <= 0 || h <= 0 || w > 32000 || h > 32000) {
    gError = kPrintJobError;
    return;
  }
  // The world is made for the first page and reused by later ones until PrCloseDoc disposes of it.
  if (!port->port) {
    port->port = NewGWorld(static_cast<int16_t>(w), static_cast<int16_t>(h), 32);
    if (!port->port) {
      gError = kPrintMemoryError;
      return;
    }
  }
  GraphicsPort* previous = nullptr;
  GetPort(&previous);
  // If the page's world is already current, the saved port is kept; otherwise closing the page
  // would return to the page's own world instead of the caller's.
  if (previous != port->port) port->previous = previous;
  SetGWorld(port->port);
  const Rect local{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  // The whole paper is recorded: the margins are the printer's to cut.
  Rect paper = r->paperRect;
  if (paper.right <= paper.left || paper.bottom <= paper.top) paper = local;
  ClipRect(&paper);
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  RGBBackColor(&white);
  KillPicture(port->picture);
  port->picture = OpenPicture(frame ? frame : &local);
  if (!port->picture || !PlatformPrintJobOpenPage(port->job)) gError = kPrintJobError;
}

void PrClosePage(PrintPortRecord* port) {
  gError = 0;
  if (!port || !port->job) {
    gError = kPrintJobError;
    return;
  }
  // Recording has to end in the world it was started in, and before the picture is played below.
  if (port->port) {
    SetGWorld(port->port);
    if (port->picture) ClosePicture();
  }
  ++port->pageCount;
  // Each step runs only if the one before succeeded, so a page whose picture did not play is not
  // closed on the job. pageCount has already gone up by then.
  const bool printed = port->picture && PrintPagePicture(port->job, port->picture, port->record) &&
                       PlatformPrintJobClosePage(port->job);
  if (!printed) {
    gError = kPrintJobError;
  } else {
    KillPicture(port->picture);
    port->picture = nullptr;
  }
  if (port->previous) SetGWorld(port->previous);
}

void PrCloseDoc(PrintPortRecord* port) {
  gError = 0;
  if (!port) return;
  if (port->picture) {
    if (port->port) {
      SetGWorld(port->port);
      ClosePicture();
    }
    KillPicture(port->picture);
    port->picture = nullptr;
  }
  // The caller's port becomes current again before the offscreen world is disposed of, so drawing
  // is not left pointing at freed memory.
  if (port->previous) SetGWorld(port->previous);
  if (port->job) {
    const int32_t answer = PlatformPrintJobFinish(port->job, false);
    port->job = nullptr;
    // A cancelled job gets its own code, so callers can tell it from a failed one.
    if (answer == kPlatformPrintCancelled) gError = kPrintUserCancelled;
    else if (answer != kPlatformPrintDone) gError = kPrintJobError;
  }
  if (port->port) DisposeGWorld(port->port);
  port->port = nullptr;
  DisposeHandleRef(&port->record);
  if (port->allocatedHere) DisposePtrTagged(port);
}

void PrPicFile() {}

// The record only has to be valid here; the size of the destination comes from the adjusted page
// rectangle, and the surface's pixel size is passed beside it.
bool PrintPagePicture(PlatformPrintJob* job, PictureHandle picture, Handle record) {
  PlatformSurface* target = PlatformPrintJobCurrentPage(job);
  const PrintRecord* r = ManagedRecordOf(record);
  if (!target || !picture || !r) return false;
  // The page rectangle in dots is the sheet's imageable area in points.
  const float w = static_cast<float>(PlatformSurfaceWidth(target)), h = static_cast<float>(PlatformSurfaceHeight(target));
  double page[4];
  if (!GetAdjustedPageRect(page)) return false;
  const FRect destination{0, 0, static_cast<float>(page[3]), static_cast<float>(page[2])};
  return PlayPictureIntoPrint(picture, destination, target, static_cast<int16_t>(w),
                              static_cast<int16_t>(h));
}

// Layout: magic, 8-byte length, page setup, 8-byte length, print settings. The first block is
// required. A second one that is missing, cut short or too long is skipped and still answers 0,
// but one the platform refuses answers -1 with the page setup already applied.
int16_t LoadPrintSettingsBytes(const uint8_t* bytes, size_t size) {
  constexpr size_t kMagic = sizeof kPrintSettingsMagic - 1;
  if (!bytes || size < kMagic || std::memcmp(bytes, kPrintSettingsMagic, kMagic) != 0) return -1;
  size_t at = kMagic;
  if (size - at < 8) return -1;
  const uint64_t n1 = ReadLength(bytes + at);
  at += 8;
  // Compares with the bytes left instead of adding n1 to the position, since a huge length could
  // wrap the sum. The limit also comes before the narrowing to int32_t.
  if (n1 >= kPrintSettingsBlockLimit || n1 > size - at) return -1;
  if (PlatformSetPrintSetupText(kPlatformPageSetupPart, reinterpret_cast<const char*>(bytes + at),
                                static_cast<int32_t>(n1)) != 0)
    return -1;
  at += static_cast<size_t>(n1);
  if (size - at < 8) return 0;
  const uint64_t n2 = ReadLength(bytes + at);
  at += 8;
  if (n2 >= kPrintSettingsBlockLimit || n2 > size - at) return 0;
  return PlatformSetPrintSetupText(kPlatformPrintSettingsPart, reinterpret_cast<const char*>(bytes + at),
                                   static_cast<int32_t>(n2)) == 0
             ? 0
             : -1;
}

int16_t LoadPrintSettingsFile(const char* path) {
  if (!path) return -1;
  // Only a plain file: a pipe or a device there would never end.
  std::error_code error;
  // The error_code form answers false for a missing or unreadable path instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  // Two blocks below the limit and the lengths: no longer file is read.
  constexpr size_t kMost = 15 + 2 * (8 + kPrintSettingsBlockLimit);
  std::vector<uint8_t> bytes(kMost);
  const size_t got = std::fread(bytes.data(), 1, kMost, file);
  std::fclose(file);
  return LoadPrintSettingsBytes(bytes.data(), got);
}

int16_t SavePrintSettingsFile(const char* path) {
  if (!path || !*path) return -1;
  const std::string setup = SetupText(kPlatformPageSetupPart), settings = SetupText(kPlatformPrintSettingsPart);
  // Applies the loader's limits, so a block it would reject is not written. Only the page setup
  // must have text; empty print settings are stored as length 0.
  if (setup.empty() || setup.size() >= kPrintSettingsBlockLimit || settings.size() >= kPrintSettingsBlockLimit)
    return -1;
  std::string bytes(kPrintSettingsMagic, sizeof kPrintSettingsMagic - 1);
  PutLength(&bytes, setup.size());
  bytes += setup;
  PutLength(&bytes, settings.size());
  bytes += settings;
  return WriteFileAtomically(path, bytes.data(), bytes.size()) ? 0 : -1;
}
