// High-level events: open, print and quit requests posted into the event
// queue as kind 23 and dispatched to the installed handlers. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

struct EventRecord;

constexpr uint32_t kOpenDocumentEventCode = 0x15620001;
constexpr uint32_t kPrintDocumentEventCode = 0x15620002;
constexpr uint32_t kQuitApplicationEventCode = 0x15620004;

constexpr OSErr kAEMalformedEventErr = -1707;   // errAEEventNotHandled's neighbour: a bad event
constexpr OSErr kAENoHandlerErr = -1708;        // no handler for the event
constexpr OSErr kAEWrongTypeErr = -43;
constexpr OSErr kAENoMemoryErr = -108;

constexpr FourCharTag kFSSpecType = MakeTag("fss ");

// The file of a request: the folder's working-directory reference twice, then
// the name, NUL-terminated, at most 781 bytes. 788 bytes, no padding.
constexpr size_t kMaxRequestNameBytes = 781;
struct __attribute__((packed)) HighLevelFileRecord {
  int16_t folderRef;
  uint32_t dirId;
  char name[kMaxRequestNameBytes + 1];
};
static_assert(sizeof(HighLevelFileRecord) == 788);

// The data of a HighLevelEvent handle ('Awe1'): the code, then a handle to
// the file record ('Aev3'), null for an event without a file.
struct HighLevelEventData {
  uint32_t code;
  Handle fileRecord;
};
using HighLevelEvent = Handle;

// A parameter descriptor: the type (not used) and the data handle.
struct AEDesc {
  uint32_t descriptorType;
  Handle dataHandle;
};
// What a handler is given: the event handle as the descriptor's data.
using AppleEvent = AEDesc;
using AEEventHandlerProcPtr = OSErr (*)(const AppleEvent* event, AppleEvent* reply, intptr_t refcon);
using AEEventHandlerUPP = AEEventHandlerProcPtr;

// Paths longer than this, empty ones, and ones holding a control character
// are refused wherever a request comes from.
constexpr size_t kMaxRequestPathBytes = 1023;
bool IsAcceptableRequestPath(const char* path);

// Posts a request (path may be null: an event without a file). 1 when
// posted; 0 when memory ran out or the path is refused (too long, control
// characters, a name over 781 bytes, a folder that does not exist).
int16_t PostOpenPrintEvent(const char* path, uint32_t code);

// Slots 1 open, 2 print, 3 quit; 0 is never dispatched. -50 above 3.
OSErr AEInstallEventHandler(uint32_t eventClass, int32_t index, AEEventHandlerUPP handler);
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr handler);
// 0 when a handler ran, -1707 for a malformed event, -1708 without a handler.
// The event's handles are freed in every case.
OSErr AEProcessEvent(const EventRecord* event);

// For handlers.
OSErr AEGetParamDesc(const AppleEvent* event, uint32_t keyword, uint32_t desiredType, AEDesc* result);
OSErr AECountItems(const AEDesc* list, int32_t* count);
OSErr AEGetNthPtr(const AEDesc* list, int32_t index, uint32_t desiredType, uint32_t* keyword,
                  uint32_t* typeCode, void* buffer, int32_t maxSize, int32_t* actualSize);
OSErr AEDisposeDesc(AEDesc* desc);

// The quit request (Command-Q, the application menu, closing the last window).
void PostQuitEvent();

// Frees a request's handles (a queued request the queue gives up).
void DisposeHighLevelEvent(HighLevelEvent event);
// The same for the message of a queued kind-23 event.
void DiscardHighLevelEvent(uint64_t message);

// Tests: forget the installed handlers.
void ResetHighLevelEventHandlersForTesting();
