/*
 * Follows a document request from a path to the handler that receives it. PostOpenPrintEvent turns
 * the path into a queued event whose message is a handle, and RequestRecorder takes the queued
 * events and keeps both the requests and the result codes. Some tests take the event themselves to
 * check the descriptor calls and error results. The fixture provides a temporary folder as both
 * application folder and current folder, since the tests depend on both.
 */
#include "ui/events/high_level_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "support/test_support.h"
#include "ui/events/request_recorder.h"

namespace {

class HighLevelEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventQueue();
    // A request is refused when its folder doesn't exist, so Music has to be there before any path
    // in it is posted.
    std::filesystem::create_directories(folder_.File("Music"));
    SetApplicationFolderForTesting(folder_.path() + "/");
    ASSERT_EQ(SetVol(folder_.path().c_str(), 0), noErr);  // whatever an earlier test left current
  }
  void TearDown() override {
    SetApplicationFolderForTesting("");
    ResetEventQueue();
  }
  std::string CurrentFolder() {
    char path[1024];
    GetVol(path, sizeof path, nullptr);
    return path;
  }
  TempFolder folder_;
};

TEST_F(HighLevelEvents, AnOpenRequestNamesTheFileAndItsFolderAndKeepsTheCurrentFolder) {
  RequestRecorder recorder;
  const std::string before = CurrentFolder();
  const std::string path = folder_.File("Music/a.mus");
  // The result is the number of events posted: 1 here, 0 for a refused path.
  ASSERT_EQ(PostOpenPrintEvent(path.c_str(), kOpenDocumentEventCode), 1);
  EXPECT_EQ(CurrentFolder(), before);
  EventRecord queued[kEventQueueSlots];
  ASSERT_EQ(CopyQueuedEvents(queued, kEventQueueSlots), 1);
  EXPECT_EQ(queued[0].what, kHighLevelEvent);
  // There are two levels of handles: the message leads to the event data, whose fileRecord is
  // itself a handle to the name and folder.
  auto* data = reinterpret_cast<HighLevelEventData*>(*reinterpret_cast<Handle>(queued[0].message));
  EXPECT_EQ(data->code, kOpenDocumentEventCode);
  auto* file = reinterpret_cast<HighLevelFileRecord*>(*data->fileRecord);
  EXPECT_STREQ(file->name, "a.mus");
  // Both fields carry the same folder number, one signed and one unsigned, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(file->folderRef), file->dirId);

  EXPECT_EQ(recorder.TakeAll(), std::vector<OSErr>{noErr});
  ASSERT_EQ(recorder.requests.size(), 1u);
  // The event holds only a name and a folder number, so this shows that the full path can be
  // rebuilt from them.
  EXPECT_EQ(recorder.requests[0].path, path);
}

TEST_F(HighLevelEvents, ARequestStillGoesWhenTheCurrentFolderHasGone) {
  {
    TempFolder gone;
    // The folder is current when its scope ends, so the post below starts from a current folder
    // that can't be returned to.
    ASSERT_EQ(SetVol(gone.path().c_str(), 0), noErr);
  }
  RequestRecorder recorder;
  const std::string path = folder_.File("Music/a.mus");
  ASSERT_EQ(PostOpenPrintEvent(path.c_str(), kOpenDocumentEventCode), 1);
  recorder.TakeAll();
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].path, path);
}

TEST_F(HighLevelEvents, FolderPartsOfPaths) {
  std::filesystem::create_directories(folder_.File("disk:"));
  struct Case {
    std::string path;
    std::string opened;  // empty: refused
  };
  // None of these files is created: only the folder part has to exist for a request to be
  // accepted.
  const Case kCases[] = {
      {"b.mus", folder_.path() + "/b.mus"},                      // no folder: the application folder
      {folder_.File("disk:/c.mus"), folder_.File("disk:/c.mus")},  // the slash after ':' stays in the folder
      {"/d.mus", "/d.mus"},                                       // the root, not the application folder
      {folder_.File("missing/e.mus"), ""},                        // no such folder: refused
      {folder_.File("Music/"), ""},                               // no name
  };
  for (const Case& c : kCases) {
    // A new recorder for each case keeps one path's requests out of the next check.
    RequestRecorder recorder;
    EXPECT_EQ(PostOpenPrintEvent(c.path.c_str(), kOpenDocumentEventCode), c.opened.empty() ? 0 : 1) << c.path;
    recorder.TakeAll();
    if (c.opened.empty()) {
      EXPECT_TRUE(recorder.requests.empty()) << c.path;
    } else {
      ASSERT_EQ(recorder.requests.size(), 1u) << c.path;
      EXPECT_EQ(recorder.requests[0].path, c.opened) << c.path;
    }
  }
}

TEST_F(HighLevelEvents, PathsThatWouldNameAnotherFileAreRefused) {
  const std::string music = folder_.File("Music/");
  // A deep folder, so that a path reaches 1023 bytes with a short name.
  const std::string deep = music + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
  std::filesystem::create_directories(deep);
  // Fills the path up to exactly 1023 bytes. The two long folders take 402 of them, so the name
  // stays below 621 bytes and only the path limit is at stake.
  const std::string longest = deep + std::string(1023 - deep.size(), 'q');
  const std::string kRefused[] = {
      "",
      music + "tab\there.mus",
      music + "line\nbreak.mus",
      music + "del\x7f.mus",
      music + std::string(782, 'n'),             // a name over 781 bytes
      longest + "q",                             // a path over 1023 bytes
  };
  for (const std::string& path : kRefused) {
    EXPECT_EQ(PostOpenPrintEvent(path.c_str(), kOpenDocumentEventCode), 0) << path.size();
    EXPECT_EQ(CopyQueuedEvents(nullptr, 0), 0) << path.size();
  }
  // The longest name and the longest path still pass.
  RequestRecorder recorder;
  // This path must also keep within 1023 bytes, so music may be at most 242 bytes long: 242 + 781
  // = 1023.
  EXPECT_EQ(PostOpenPrintEvent((music + std::string(781, 'n')).c_str(), kOpenDocumentEventCode), 1);
  EXPECT_EQ(PostOpenPrintEvent(longest.c_str(), kOpenDocumentEventCode), 1) << longest.size();
  recorder.TakeAll();
  EXPECT_EQ(recorder.requests.size(), 2u);
}

TEST_F(HighLevelEvents, HandlerSlotsAndResults) {
  RequestRecorder recorder;
  // No print handler: -1708, and both handles are freed (the leak checker sees it).
  ASSERT_EQ(PostOpenPrintEvent(folder_.File("Music/p.mus").c_str(), kPrintDocumentEventCode), 1);
  PostQuitEvent();
  const std::vector<OSErr> results = recorder.TakeAll();
  // Results come in queue order, and the failed print request doesn't keep the quit request behind
  // it from being handled.
  EXPECT_EQ(results, (std::vector<OSErr>{kAENoHandlerErr, noErr}));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].code, kQuitApplicationEventCode);
  EXPECT_EQ(recorder.requests[0].path, "");

  // An index above 3 is refused and changes nothing.
  EXPECT_EQ(AEInstallEventHandler(0, 4, nullptr), paramErr);
  EXPECT_EQ(AEInstallEventHandler(0, -1, nullptr), paramErr);
  // Quitting still gives noErr, so the refused calls with a null handler left the installed ones
  // in place.
  PostQuitEvent();
  EXPECT_EQ(recorder.TakeAll(), std::vector<OSErr>{noErr});
}

TEST_F(HighLevelEvents, MalformedEventsAreReportedAndFreed) {
  AlertRecorder alerts;
  // A message of 0 means there is no handle to read, which must give an error just as a null event
  // does.
  EventRecord none{kHighLevelEvent, 0, 0, {0, 0}, 0};
  EXPECT_EQ(AEProcessEvent(&none), kAEMalformedEventErr);
  EXPECT_EQ(AEProcessEvent(nullptr), kAEMalformedEventErr);
  // Posting accepts an unknown code and a null path; the error only comes when the event is
  // processed.
  ASSERT_EQ(PostOpenPrintEvent(nullptr, 0x12345678), 1);
  EventRecord event{};
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, &event));
  // The event has left the queue and the test doesn't discard it, so AEProcessEvent has to free
  // its data even on failure.
  EXPECT_EQ(AEProcessEvent(&event), kAEMalformedEventErr);
  // Three calls fail, but only one alert is recorded.
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "AEProcessEvent: mauvais descripteur");
}

TEST_F(HighLevelEvents, DescriptorCalls) {
  AEDesc empty{0, nullptr};
  char buffer[sizeof(HighLevelFileRecord)];
  EXPECT_EQ(AEGetNthPtr(&empty, 1, kFSSpecType, nullptr, nullptr, buffer, sizeof buffer, nullptr), kAEWrongTypeErr);
  // Starts at -1 so that the 0 below must have been written by the call.
  int32_t count = -1;
  EXPECT_EQ(AECountItems(nullptr, &count), noErr);
  EXPECT_EQ(count, 0);
  // A descriptor counts as one item even when its handle is null; only a null descriptor pointer
  // counts as none.
  EXPECT_EQ(AECountItems(&empty, &count), noErr);
  EXPECT_EQ(count, 1);

  ASSERT_EQ(PostOpenPrintEvent(folder_.File("Music/x.mus").c_str(), kOpenDocumentEventCode), 1);
  EventRecord event{};
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, &event));
  // Built by hand from the message, so no handler runs and the test keeps ownership of the handle
  // until it discards it at the end.
  AppleEvent appleEvent{0, reinterpret_cast<Handle>(event.message)};
  AEDesc list{0, nullptr};
  ASSERT_EQ(AEGetParamDesc(&appleEvent, 0, 0, &list), noErr);
  ASSERT_NE(list.dataHandle, nullptr);
  EXPECT_EQ(AEGetNthPtr(&list, 1, MakeTag("TEXT"), nullptr, nullptr, buffer, sizeof buffer, nullptr), kAEWrongTypeErr);
  int32_t actual = 0;
  EXPECT_EQ(AEGetNthPtr(&list, 1, kFSSpecType, nullptr, nullptr, buffer, sizeof buffer, &actual), noErr);
  EXPECT_EQ(actual, 788);
  EXPECT_STREQ(reinterpret_cast<HighLevelFileRecord*>(buffer)->name, "x.mus");
  // Disposing of the list clears its handle but doesn't release the event's own data, which needs
  // the separate discard below.
  AEDisposeDesc(&list);
  EXPECT_EQ(list.dataHandle, nullptr);
  DiscardHighLevelEvent(event.message);
}

}  // namespace
