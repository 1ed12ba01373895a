// The render thread allocates nothing: every allocation of the thread that
// arms the count is counted, through operator new and through the C
// allocator (this program is linked with malloc, calloc and realloc
// wrapped, tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "playback/devices/digital_device.h"
#include "playback/devices/digital_output.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_fixture.h"
#include "playback/transport.h"
#include "score/staff_symbols.h"
#include "synth/strings/guitar_fixture.h"
#include "synth/strings/plucked_string.h"

namespace {

thread_local bool tCounting = false;
thread_local int64_t tAllocations = 0;

void CountOne() {
  if (tCounting) ++tAllocations;
}

// Out of line: where the compiler sees operator new's block reach free it
// warns of a mismatch, which these replacements are not.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size) {
  CountOne();
  return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  CountOne();
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size) {
  CountOne();
  return __real_realloc(block, size);
}
}

void* operator new(size_t size) {
  CountOne();
  if (void* p = __real_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  CountOne();
  return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

constexpr int32_t kQuarter = 40320;

// Each note on the highest string of a guitar in standard tuning that
// reaches it, at the fret of its pitch.
int16_t FingerOnHighestString(StaffHandle leader, const int16_t*, const int16_t*, int16_t) {
  constexpr int32_t open[] = {40, 45, 50, 55, 59, 64};
  for (int32_t i = 0; i < (*leader)->symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(leader, i);
    if (s->pitch < 0) continue;
    int32_t string = 5;
    while (string > 0 && open[string] > s->pitch) --string;
    s->fretting[0] = static_cast<uint8_t>(std::min(s->pitch - open[string], 19));
    s->fretting[1] = static_cast<uint8_t>(string);
  }
  return 2;
}

// A guitar part whose notes move every string from fret to fret, so each
// note start resizes the string's delay lines with the sound kept.
class RenderAllocations : public ::testing::Test {
 protected:
  RenderAllocations() : score_(1, 4), devices_({.InstallDigitalDevice = InstallDigitalDevice}) {
    SetModelFingeringProc(FingerOnHighestString);
    StaffHandle staff = score_.staff(0);
    const int32_t run[] = {40, 47, 52, 45, 55, 50, 59, 64, 57, 62, 67, 60, 69, 65, 71, 76};
    for (int32_t k = 0; k < 16; ++k) score_.Note(staff, k * kQuarter / 2, run[k], kQuarter / 2);
    for (int32_t k = 0; k < 4; ++k)
      score_.Chord(staff, 8 * kQuarter + k * 2 * kQuarter, {40 + k * 2, 47 + k * 2, 52 + k * 2, 56 + k}, 2 * kQuarter);
    record_ = GetScoreInstrument(score_.score(), (*staff)->instrumentIndex);
    record_->deviceKind = MakeTag("vtls");
    record_->physicalModel = ReadGuitar(GuitarSpec{}).release();
    score_.Refresh();
  }
  ~RenderAllocations() override {
    StopPlayback(1);
    ReleaseStrokeSources();
    SetModelFingeringProc(nullptr);
  }

  PlaybackScore score_;
  ScopedPlaybackDevices devices_;
  InstrumentRecord* record_ = nullptr;
};

TEST_F(RenderAllocations, PluckedStringNotesRenderWithoutAllocating) {
  ASSERT_TRUE(IsPhysicalModelInstrument(record_));
  ASSERT_TRUE(StartAndRun(score_.score()));
  auto* model = static_cast<PhysicalInstrument*>(record_->physicalModel);
  ASSERT_EQ(model->prepared, 1);
  const DigitalOutputConfig& config = RenderSideConfig();
  std::vector<uint8_t> slot(config.SlotBytes);
  int64_t allocations = -1;
  int64_t slots = 0;
  std::set<int32_t> lengths;
  // The slots of the whole score, as the output's callback thread renders them.
  std::thread render([&] {
    tAllocations = 0;
    for (; slots < 2000 && !IsPlayEndReached(); ++slots) {
      tCounting = true;
      RenderDigitalOutputBuffer(slot.data(), &config);
      tCounting = false;
      for (int16_t i = 0; i < model->nbStrings; ++i) lengths.insert(model->strings[i]->mainLine->activeLength);
    }
    allocations = tAllocations;
  });
  render.join();
  EXPECT_TRUE(IsPlayEndReached()) << slots << " slots";
  // The strings took many lengths: the note starts resized their lines.
  EXPECT_GT(lengths.size(), 8u);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
