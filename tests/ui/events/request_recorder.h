// Installs open and quit handlers that record each request's path (folder
// and name joined), takes the queued high-level events through
// AEProcessEvent, and puts everything back afterwards.
#pragma once
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "platform/platform_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"

// The path stays empty when the event carried no single file that could be read.
struct RecordedRequest {
  uint32_t code;
  std::string path;
};

// Only one recorder can be in use at a time, because the handlers are plain functions that find it
// through gCurrent.
class RequestRecorder {
 public:
  // Clearing comes first, since it would also drop handlers installed before it. gCurrent is set
  // before the handlers that write through it.
  RequestRecorder() {
    Clear();
    gCurrent = this;
    AEInstallEventHandler(0, 1, NewAEEventHandlerUPP(&Open));
    AEInstallEventHandler(0, 3, NewAEEventHandlerUPP(&Quit));
  }
  // Requests still queued are processed while the handlers and gCurrent are in place; only then is
  // everything taken down.
  ~RequestRecorder() {
    TakeAll();
    Clear();
    gCurrent = nullptr;
  }
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  // Takes every queued high-level event; answers the AEProcessEvent results.
  std::vector<OSErr> TakeAll() {
    std::vector<OSErr> results;
    EventRecord event{};
    while (GetNextEvent(highLevelEventMask, &event)) results.push_back(AEProcessEvent(&event));
    return results;
  }

  std::vector<RecordedRequest> requests;

 private:
  static void Clear() {
    ResetHighLevelEventHandlersForTesting();
    ResetEventPump();
    PlatformDiscardInjectedEvents();
  }
  // Each event is recorded, even without a usable file, so a test can count requests by code
  // alone. A path is filled in only if the list holds exactly one item.
  static OSErr Record(const AppleEvent* event, uint32_t code) {
    AEDesc list{0, nullptr};
    RecordedRequest request{code, ""};
    if (AEGetParamDesc(event, 0, 0, &list) == noErr) {
      HighLevelFileRecord file{};
      int32_t count = 0;
      AECountItems(&list, &count);
      // List items count from 1.
      if (count == 1 && AEGetNthPtr(&list, 1, kFSSpecType, nullptr, nullptr, &file, sizeof file, nullptr) == noErr) {
        char folder[1024];
        GetDirectoryPath(static_cast<int32_t>(file.dirId), folder, sizeof folder);
        // The two parts are joined as they come, with no separator added.
        request.path = std::string(folder) + file.name;
      }
      // Reached only when the list was obtained, so an empty descriptor is not disposed of.
      AEDisposeDesc(&list);
    }
    gCurrent->requests.push_back(request);
    return noErr;
  }
  static OSErr Open(const AppleEvent* event, AppleEvent*, intptr_t) { return Record(event, kOpenDocumentEventCode); }
  static OSErr Quit(const AppleEvent* event, AppleEvent*, intptr_t) { return Record(event, kQuitApplicationEventCode); }
  static inline RequestRecorder* gCurrent = nullptr;
};
