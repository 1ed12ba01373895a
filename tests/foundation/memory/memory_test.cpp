/*
 * Checks handles, plain pointers, block moves and the reporting of memory errors. A handle stays
 * the same while the block behind it may move, so contents are read through it again after each
 * change of size. Calls leave their outcome in an error value that MemError returns, and the tests
 * read it right after the call in question. To reach the failure paths, tests arm a number of
 * failed allocations and record the alerts that follow.
 */
#include "foundation/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

// A handle of size 0 is a real handle whose block pointer is null. It can grow and shrink back to
// that state without being replaced.
TEST(Handles, SizeZeroHandleIsValidAndGrowsLater) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  EXPECT_EQ(MemError(), noErr);
  SetHandleSize(h, 10);
  EXPECT_EQ(MemError(), noErr);
  ASSERT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 10);
  SetHandleSize(h, 0);
  EXPECT_EQ(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);
}

TEST(Handles, ResizeKeepsContentsAndWorksWhileLocked) {
  Handle h = NewHandleClearTagged(4, MakeTag("test"));
  std::memcpy(*h, "abcd", 4);
  const int8_t state = LockHandleSaveState(h);
  // A lock does not prevent resizing, and the four old bytes must be there wherever the block now
  // lies.
  SetHandleSize(h, 100000);
  ASSERT_EQ(MemError(), noErr);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  SetHandleSize(h, 2);
  EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
  RestoreHandleState(h, state);
  DisposeHandle(h);
}

TEST(Handles, AppendAndHandAndHand) {
  Handle h = NewHandleTagged(0, MakeTag("test"));
  EXPECT_EQ(AppendToHandle("abc", h, 3), noErr);
  EXPECT_EQ(AppendToHandle("zzz", h, 0), noErr);
  // Appending to a null handle does nothing and still reports success.
  EXPECT_EQ(AppendToHandle("zzz", nullptr, 3), noErr);
  ASSERT_EQ(GetHandleSize(h), 3);
  // Source and destination are the same handle, so growing the destination may move the very bytes
  // that are to be copied.
  EXPECT_EQ(HandAndHand(h, h), noErr);
  ASSERT_EQ(GetHandleSize(h), 6);
  EXPECT_EQ(std::string(*h, 6), "abcabc");

  Handle copy = DuplicateHandle(h);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(*copy, 6), "abcabc");
  Handle dest = NewHandleTagged(2, MakeTag("test"));
  // The destination has two bytes and is resized to the six of the source.
  EXPECT_EQ(CopyHandleInto(copy, dest), 0);
  EXPECT_EQ(std::string(*dest, GetHandleSize(dest)), "abcabc");
  EXPECT_EQ(CopyHandleInto(copy, nullptr), -1);
  DisposeHandle(h);
  DisposeHandle(copy);
  DisposeHandle(dest);
}

TEST(Handles, FailuresKeepTheOldBlockAndReportTheError) {
  AlertRecorder alerts;
  Handle h = NewHandleTagged(3, MakeTag("test"));
  std::memcpy(*h, "xyz", 3);
  char* before = *h;

  // The heap is asked a second time after a failure, so two failures are needed to make the call
  // fail.
  FailNextAllocationsForTesting(2);
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), memFullErr);
  // The block must be the very same one: a failed resize neither moves nor frees it.
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 3);

  FailNextAllocationsForTesting(2);
  EXPECT_EQ(AppendToHandle("more", h, 4), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 3);
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(HandAndHand(h, h), memFullErr);
  EXPECT_EQ(std::string(*h, GetHandleSize(h)), "xyz");

  // Size arithmetic that would overflow 32 bits fails instead of wrapping.
  EXPECT_EQ(AppendToHandle("q", h, 0x7FFFFFFF), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 3);

  FailNextAllocationsForTesting(2);
  EXPECT_EQ(NewHandleTagged(16, MakeTag("test")), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  FailNextAllocationsForTesting(0);
  DisposeHandle(h);
  EXPECT_FALSE(alerts.errorAlerts.empty());
}

TEST(Handles, ForeignAndDoubleDisposeTouchNothing) {
  // Ordinary memory that did not come from the handle allocator; disposing of it must give an
  // error and change nothing.
  char notAHandle[64] = {};
  DisposeHandle(reinterpret_cast<Handle>(notAHandle));
  EXPECT_EQ(MemError(), memWZErr);

  Handle h = NewHandleTagged(8, MakeTag("test"));
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);
  DisposeHandle(h);  // already free: the free list must stay intact
  EXPECT_EQ(MemError(), memWZErr);
  Handle a = NewHandleTagged(1, MakeTag("test"));
  Handle b = NewHandleTagged(1, MakeTag("test"));
  // Had the second disposal put the record on the free list twice, both calls would have been
  // given the same handle.
  EXPECT_NE(a, b);
  DisposeHandle(a);
  DisposeHandle(b);

  DisposeHandle(nullptr);
  DisposePtrTagged(nullptr);
  DisposePtr(nullptr);
  EXPECT_EQ(MemError(), memWZErr);
}

TEST(Handles, SecondChunkAndLastFreedFirstReused) {
  std::vector<Handle> handles;
  const int32_t chunksBefore = CountHandleChunksForTesting();
  // Fill whatever the first chunk has left, then one more.
  while (CountHandleChunksForTesting() == std::max(chunksBefore, 1) || handles.empty()) {
    Handle h = NewHandleTagged(0, MakeTag("test"));
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    // A bound above the 65000 records of the first chunk, so the loop ends even if no second chunk
    // appears.
    if (handles.size() > 70000) break;
  }
  EXPECT_EQ(CountHandleChunksForTesting(), std::max(chunksBefore, 1) + 1);
  EXPECT_EQ(HandleChunkRecordsForTesting(0), 65000);
  // Every record of the new chunk is handed out before a third chunk is made.
  int32_t fromSecondChunk = 1;  // the handle that made the second chunk
  const int32_t chunksNow = CountHandleChunksForTesting();
  while (CountHandleChunksForTesting() == chunksNow) {
    Handle h = NewHandleTagged(0, MakeTag("test"));
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    // The handle that causes the third chunk belongs to that chunk and is not counted.
    if (CountHandleChunksForTesting() == chunksNow) ++fromSecondChunk;
    if (fromSecondChunk > 30000) break;
  }
  EXPECT_EQ(fromSecondChunk, 20000);
  EXPECT_EQ(HandleChunkRecordsForTesting(chunksNow - 1), 20000);
  EXPECT_EQ(HandleChunkRecordsForTesting(chunksNow), 20000);
  // A record freed in the first chunk is the next one handed out.
  Handle inFirst = handles[handles.size() / 2];
  // About 65000 of at most 85001 handles come from the first chunk, so the middle one, near index
  // 42500, lies there.
  DisposeHandle(inFirst);
  Handle again = NewHandleTagged(0, MakeTag("test"));
  EXPECT_EQ(again, inFirst);
  handles[handles.size() / 2] = again;
  for (Handle h : handles) DisposeHandle(h);
}

// One failed request is made good by the second try, with no error and no alert. Two failures in a
// row give null, the error and a single alert.
TEST(Pointers, NewPtrAsksTheHeapOnceMoreBeforeGivingUp) {
  AlertRecorder alerts;
  FailNextAllocationsForTesting(1);
  Ptr p = NewPtr(64);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_TRUE(alerts.errorAlerts.empty());
  DisposePtr(p);

  FailNextAllocationsForTesting(2);
  EXPECT_EQ(NewPtr(64), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "NewPtr: plus de place memoire");
  FailNextAllocationsForTesting(0);
}

TEST(Pointers, ClearedBlocksAreZeroAndAskTheHeapOnceMore) {
  AlertRecorder alerts;
  for (const int32_t size : {16, 4096, 1 << 20}) {
    SCOPED_TRACE(size);
    // A block written and freed first, so that a reused one would show its bytes.
    Ptr dirty = NewPtr(size);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, static_cast<size_t>(size));
    DisposePtr(dirty);
    // Tries both the direct way and the one where the first request fails, as a block from the
    // second try must be cleared too.
    for (const int32_t failures : {0, 1}) {
      FailNextAllocationsForTesting(failures);
      Ptr p = NewPtrClearTagged(size, MakeTag("test"));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(MemError(), noErr);
      const std::vector<char> zeros(static_cast<size_t>(size), 0);
      EXPECT_EQ(std::memcmp(p, zeros.data(), zeros.size()), 0);
      DisposePtr(p);
    }
  }
  EXPECT_TRUE(alerts.errorAlerts.empty());
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(NewPtrClearTagged(64, MakeTag("test")), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(alerts.errorAlerts.size(), 1u);
  FailNextAllocationsForTesting(0);
  // A negative size is refused in the same way as a lack of memory.
  EXPECT_EQ(NewPtrClearTagged(-1, MakeTag("test")), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
}

TEST(Handles, HandAndHandOfANullSourceAppendsNothing) {
  Handle h = NewHandleTagged(2, MakeTag("test"));
  std::memcpy(*h, "ab", 2);
  // An old error is planted so that the noErr below can come just from the call itself.
  SetMemErrorForTesting(memFullErr);
  EXPECT_EQ(HandAndHand(nullptr, h), 0);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(std::string(*h, GetHandleSize(h)), "ab");
  DisposeHandle(h);
}

TEST(Pointers, ZeroSizeAndDuplicates) {
  // Unlike a handle, a pointer of size 0 is null, and yet no error is set. Null alone therefore
  // does not mean failure.
  EXPECT_EQ(NewPtrTagged(0, MakeTag("test")), nullptr);
  EXPECT_EQ(MemError(), noErr);
  Ptr p = NewPtrClearTagged(5, MakeTag("test"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[4], 0);
  std::memcpy(p, "hello", 5);
  Ptr d = DuplicatePointer(p, 5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::memcmp(d, "hello", 5), 0);
  // Takes the address of the pointer, so it can free the block and also set the caller's variable
  // to null.
  DisposePtrRef(&d);
  EXPECT_EQ(d, nullptr);
  DisposePtrTagged(p);
}

TEST(Copying, BlockMoveOverlapsAndRefusesNegativeCounts) {
  AlertRecorder alerts;
  char text[] = "abcdefgh";
  // "abcde" lands two places further on, over its own tail. Copying byte by byte from the front
  // would read letters already overwritten and give "abababah".
  BlockMove(text, text + 2, 5);
  EXPECT_STREQ(text, "ababcdeh");
  // A negative count moves nothing and raises an alert.
  BlockMove(text, text + 1, -1);
  EXPECT_STREQ(text, "ababcdeh");
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "BlockMove negatif");
}

TEST(Errors, ReportMemoryErrorTexts) {
  struct Case { int16_t error; const char* text; };
  // Codes without a text of their own, here -115, -110 and 5, get the general text with their
  // number. The bytes C2 B0 are the degree sign in UTF-8, and the text for -111 ends in a space
  // that is part of the comparison.
  const Case kCases[] = {
      {-117, "Impossible de deplacer un block locke"},
      {-116, "Size check failed"},
      {-113, "Adress in zone check failed"},
      {-112, "Operation illegale sur un block Locke"},
      {-111, "Operation illegale sur un block libre "},
      {-109, "Operation illegale sur un NULL"},
      {-108, "Not enough memory in heap zone."},
      {-115, "Erreur memoire N\xC2\xB0 -115"},
      {-110, "Erreur memoire N\xC2\xB0 -110"},
      {5, "Erreur memoire N\xC2\xB0 5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    // A new recorder for each code, so the count of one below covers this report alone.
    AlertRecorder alerts;
    SetMemErrorForTesting(c.error);
    EXPECT_EQ(ReportMemoryError(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0], c.text);
  }
  Handle h = NewHandleTagged(1, MakeTag("test"));
  // The successful allocation just before has set the error to noErr, so there is nothing to
  // report.
  EXPECT_EQ(ReportMemoryError(), 0);
  DisposeHandle(h);
}

TEST(Errors, OutOfMemoryOffTheMainThreadWaitsForTheMainThread) {
  AlertRecorder alerts;
  std::thread worker([] {
    // Armed, used and checked on the worker itself, so the whole failure takes place off the main
    // thread.
    FailNextAllocationsForTesting(2);
    EXPECT_EQ(NewPtr(64), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
  });
  // Once the worker has ended, an empty list means that the alert is being held back and not
  // merely late.
  worker.join();
  EXPECT_TRUE(alerts.errorAlerts.empty());
  ShowPendingMemoryAlerts();
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "NewPtr: plus de place memoire");
}

}  // namespace
