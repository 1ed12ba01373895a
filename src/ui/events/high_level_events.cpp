/*
 * Carries open, print and quit requests from a path to an installed handler. PostOpenPrintEvent
 * packs the code and an optional file record into a handle and posts that handle as the event's
 * message; AEProcessEvent later turns the message back into the handle, picks the handler by code
 * and frees everything. During the call a handler reads the file through AEGetParamDesc and
 * AEGetNthPtr, working on a copy that it gives back with AEDisposeDesc. Handlers live in one
 * shared table and must be installed before events are processed.
 */
#include "ui/events/high_level_events.h"

#include <cstring>
#include <string>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "ui/events/event_queue.h"

namespace {

constexpr int32_t kHandlerSlots = 4;
AEEventHandlerUPP gHandlers[kHandlerSlots] = {};

constexpr FourCharTag kEventTag = MakeTag("Awe1");
constexpr FourCharTag kFileRecordTag = MakeTag("Aev3");

// Answers null for a null, emptied or too small handle, so callers test one pointer before
// touching the fields. The pointer leads into the handle's block; callers fetch it again through
// the handle after allocating instead of keeping it.
HighLevelEventData* EventData(Handle event) {
  if (!event || !*event || GetHandleSize(event) < static_cast<int32_t>(sizeof(HighLevelEventData))) return nullptr;
  return reinterpret_cast<HighLevelEventData*>(*event);
}

// The folder part of a path and its name: split at the last '/' found at an
// index of 1 or more; a ':' before that slash keeps the slash in the folder.
// A file directly in the root has the folder "/".
void SplitRequestPath(const std::string& path, std::string* folder, std::string* name) {
  // "/a/b.txt" gives "/a" and "b.txt"; "x:/b.txt" gives "x:/" and "b.txt", because the byte before
  // the slash is a colon. Without a slash the folder stays empty, which FolderReference takes as
  // the application folder.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else if (slash == 0) {
    *folder = "/";
    *name = path.substr(1);
  } else {
    *folder = path.substr(0, path[slash - 1] == ':' ? slash + 1 : slash);
    *name = path.substr(slash + 1);
  }
}

// The working-directory reference of a folder (the application folder when
// folder is empty), the current folder left as it was. 0 when the folder
// cannot be entered.
int16_t FolderReference(const std::string& folder) {
  // A current folder that has gone away is not put back, but does not stop
  // the request.
  FolderParamBlock saved{0, 0, nullptr, 0};
  const bool restore = PBHGetVol(&saved) == noErr;
  const std::string target = folder.empty() ? GetApplicationFolderPath() : folder;
  int16_t reference = 0;
  // The reference is obtained by making the folder current and asking for the current one, which
  // is why the old folder is saved before this step and put back after it.
  if (!target.empty() && SetVol(target.c_str(), 0) == noErr) {
    if (GetVol(nullptr, 0, &reference) != noErr) reference = 0;
  }
  if (restore) PBHSetVol(&saved);
  return reference;
}

// The record's handle is stored inside the event's block, so it has to be released first. A handle
// too small to hold the data is disposed of alone, and null is ignored.
void FreeEvent(Handle event) {
  if (HighLevelEventData* data = EventData(event)) {
    if (data->fileRecord) DisposeHandle(data->fileRecord);
    data->fileRecord = nullptr;
  }
  if (event) DisposeHandle(event);
}

}  // namespace

bool IsAcceptableRequestPath(const char* path) {
  if (!path || !path[0]) return false;
  size_t length = 0;
  for (const char* p = path; *p; ++p, ++length) {
    const auto byte = static_cast<unsigned char>(*p);
    // length is the index of the current byte, so 1023 bytes pass and a 1024th is refused. The
    // unsigned cast keeps bytes from 128 up, as in UTF-8 names, from looking negative and failing
    // the test against 32.
    if (byte < 32 || byte == 127 || length >= kMaxRequestPathBytes) return false;
  }
  return true;
}

int16_t PostOpenPrintEvent(const char* path, uint32_t code) {
  if (path && !IsAcceptableRequestPath(path)) {
    WriteLogLine("PostOpenPrintEvent: a path that is empty, too long or holds a control character is refused");
    return 0;
  }
  // The block starts cleared, so fileRecord is already null for a request without a file. Until
  // the event is posted, each failing exit below has to dispose of it.
  Handle event = NewHandleClearTagged(sizeof(HighLevelEventData), kEventTag);
  if (!event) return 0;
  if (path) {
    std::string folder, name;
    SplitRequestPath(path, &folder, &name);
    // A cut name would name another file: such a request is refused.
    if (name.empty() || name.size() > kMaxRequestNameBytes) {
      WriteLogLine("PostOpenPrintEvent: the file name is empty or longer than %zu bytes", kMaxRequestNameBytes);
      DisposeHandle(event);
      return 0;
    }
    // 0 serves as the failure answer here, so a record is built only with a non-zero reference.
    const int16_t reference = FolderReference(folder);
    if (reference == 0) {
      WriteLogLine("PostOpenPrintEvent: the folder of the request cannot be entered");
      DisposeHandle(event);
      return 0;
    }
    Handle record = NewHandleClearTagged(sizeof(HighLevelFileRecord), kFileRecordTag);
    if (!record) {
      DisposeHandle(event);
      return 0;
    }
    auto* file = reinterpret_cast<HighLevelFileRecord*>(*record);
    file->folderRef = reference;
    file->dirId = static_cast<uint32_t>(reference);
    // The size check above leaves room for the terminator: a name of 781 bytes fills indexes 0 to
    // 780 and the NUL goes to 781, the last byte of the field.
    std::memcpy(file->name, name.data(), name.size());
    file->name[name.size()] = '\0';
    EventData(event)->fileRecord = record;
  }
  EventData(event)->code = code;
  // The message carries the handle itself, not a copy. From here the event belongs to whoever
  // takes it from the queue, to be freed by AEProcessEvent or DiscardHighLevelEvent.
  PostEvent(kHighLevelEvent, reinterpret_cast<uint64_t>(event));
  return 1;
}

void PostQuitEvent() { PostOpenPrintEvent(nullptr, kQuitApplicationEventCode); }

// A later install for the same index replaces the earlier handler, and a null handler empties the
// slot. The event class is not looked at.
OSErr AEInstallEventHandler(uint32_t, int32_t index, AEEventHandlerUPP handler) {
  if (index < 0 || index >= kHandlerSlots) return paramErr;
  gHandlers[index] = handler;
  return noErr;
}

AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr handler) { return handler; }

OSErr AEProcessEvent(const EventRecord* event) {
  Handle handle = event ? reinterpret_cast<Handle>(event->message) : nullptr;
  HighLevelEventData* data = EventData(handle);
  if (!data) {
    if (handle) DisposeHandle(handle);
    return kAEMalformedEventErr;
  }
  // The codes end in 1, 2 and 4 while the slots are 1, 2 and 3, so the slot is chosen by case and
  // not computed from the code.
  int32_t slot = 0;
  switch (data->code) {
    case kQuitApplicationEventCode: slot = 3; break;
    case kPrintDocumentEventCode: slot = 2; break;
    case kOpenDocumentEventCode: slot = 1; break;
    default:
      ShowErrorAlert("%s", "AEProcessEvent: mauvais descripteur");
      FreeEvent(handle);
      return kAEMalformedEventErr;
  }
  const AEEventHandlerUPP handler = gHandlers[slot];
  if (handler) {
    AppleEvent appleEvent{0, handle};
    AppleEvent reply{0, nullptr};
    // The handler borrows the event handle, which is freed right after the call, so it must
    // neither keep nor dispose of it. Its own result is not passed on.
    handler(&appleEvent, &reply, 0);
  }
  FreeEvent(handle);
  return handler ? noErr : kAENoHandlerErr;
}

// An event without a file answers noErr with a null dataHandle, so callers must look at the handle
// as well as the result. Otherwise the caller owns a copy that outlives the event.
OSErr AEGetParamDesc(const AppleEvent* event, uint32_t, uint32_t, AEDesc* result) {
  if (!result) return paramErr;
  result->descriptorType = kFSSpecType;
  result->dataHandle = nullptr;
  HighLevelEventData* data = event ? EventData(event->dataHandle) : nullptr;
  if (!data || !data->fileRecord) return noErr;
  Handle copy = NewHandleTagged(sizeof(HighLevelFileRecord), kEventTag);
  if (!copy) return kAENoMemoryErr;
  std::memcpy(*copy, *data->fileRecord, sizeof(HighLevelFileRecord));
  result->dataHandle = copy;
  return noErr;
}

OSErr AECountItems(const AEDesc* list, int32_t* count) {
  if (count) *count = list ? 1 : 0;
  return noErr;
}

OSErr AEGetNthPtr(const AEDesc* list, int32_t, uint32_t desiredType, uint32_t* keyword, uint32_t* typeCode,
                  void* buffer, int32_t maxSize, int32_t* actualSize) {
  if (desiredType != kFSSpecType || !list || !list->dataHandle || !*list->dataHandle ||
      GetHandleSize(list->dataHandle) < static_cast<int32_t>(sizeof(HighLevelFileRecord)))
    return kAEWrongTypeErr;
  if (keyword) *keyword = 0;
  if (typeCode) *typeCode = kFSSpecType;
  // The full record size is reported even when the buffer takes less: with maxSize 100, 100 bytes
  // are copied and 788 is answered, which lets a caller notice the cut.
  if (actualSize) *actualSize = sizeof(HighLevelFileRecord);
  if (buffer && maxSize > 0) {
    const size_t n = std::min<size_t>(static_cast<size_t>(maxSize), sizeof(HighLevelFileRecord));
    std::memcpy(buffer, *list->dataHandle, n);
  }
  return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc) {
  if (desc && desc->dataHandle) {
    DisposeHandle(desc->dataHandle);
    // Clearing the field makes a second call on the same descriptor harmless.
    desc->dataHandle = nullptr;
  }
  return noErr;
}

void DisposeHighLevelEvent(HighLevelEvent event) { FreeEvent(event); }

void DiscardHighLevelEvent(uint64_t message) { FreeEvent(reinterpret_cast<Handle>(message)); }

void ResetHighLevelEventHandlersForTesting() {
  for (auto& handler : gHandlers) handler = nullptr;
}
