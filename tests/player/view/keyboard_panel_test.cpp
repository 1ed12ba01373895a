/*
 * Checks how notes become lit keys on the on-screen keyboard, and how that keyboard is laid out,
 * coloured, clicked and resized. Marks go straight into the panel's slots, or through a shared
 * queue that DrainKeyboardMarks empties into them. StepKeyboardSlots then takes a slot from idle
 * through on, held and fading to free: play time decides when a note starts or ends, and a
 * separate tick measures the fades. Key rectangles and regions follow from the octave range and
 * the view, so a new range needs InitKeyboardPanel to recount the keys.
 */
#include "player/view/keyboard_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/geometry.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/view_layout.h"
#include "score/instruments/instrument_table.h"
#include "support/score_builder.h"

namespace {

class KeyboardPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests call SetUp again midway to start afresh, so the whole instance is replaced; a
    // filter, transposition or slot from the previous case would otherwise affect the next.
    in_ = PlayerInstance{};
    InitPlayerInstanceRecord(&in_, nullptr);
    in_.keyboardShown = 1;
    InitKeyboardPanel(&in_.keyboardPanel);
    // The queue outlives the fixture, so a mark left by another test could be drained into this
    // panel.
    KeyboardMarks().Clear();
  }
  void TearDown() override {
    KeyboardMarks().Clear();
    FreeKeyboardRegions(&in_.keyboardPanel);
  }
  KeyboardPanelState& panel() { return in_.keyboardPanel; }
  // The keys that are lit (on, held or fading) after stepping at now.
  std::vector<int> Lit() {
    // Slots fill in the order of the marks, not of the keys, so the indexes are sorted for
    // comparison. A free slot has keyIndex -1 and an idle one still waits for its start time;
    // neither counts as lit.
    std::vector<int> keys;
    for (const KeyNoteSlot& s : panel().slots)
      if (s.keyIndex >= 0 && s.state != kKeyIdle) keys.push_back(s.keyIndex);
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  void Step(int32_t now, uint32_t tick) { StepKeyboardSlots(&in_, now, tick, nullptr); }
  // Middle C's key on the default keyboard (first octave 4: C is key 12).
  static constexpr int32_t kMiddleC = 60;
  PlayerInstance in_{};
};

TEST_F(KeyboardPanel, KeyCountFollowsTheOctavesAndStopsAtTheTopPitch) {
  struct Case {
    int16_t first, octaves, keys;
  };
  // The first key is pitch 12 * first and the keys stop at pitch 114, so the count is the smaller
  // of 12 * octaves and 115 - 12 * first. Nine octaves from octave 6 ask for 108 keys but get 115
  // - 72 = 43; six from octave 5 get 115 - 60 = 55.
  const Case cases[] = {{4, 4, 48}, {6, 9, 43}, {1, 9, 103}, {1, 1, 12}, {5, 6, 55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " x " << c.octaves);
    panel().firstOctave = c.first;
    panel().octaveCount = c.octaves;
    InitKeyboardPanel(&panel());
    EXPECT_EQ(c.keys, panel().keyCount);
    // The highest key is still in the panel; one above is not.
    Rect keys{0, 0, 100, 2000}, r;
    EXPECT_TRUE(KeyboardKeyRect(keys, panel(), c.keys - 1, &r));
    EXPECT_FALSE(KeyboardKeyRect(keys, panel(), c.keys, &r));
  }
}

TEST_F(KeyboardPanel, HostileOctavesAreBroughtIntoRange) {
  // Each field is clamped on its own, 100 down to 6 and -3 up to 1, and the keys are counted from
  // the clamped values: 12 * 1 = 12.
  panel().firstOctave = 100;
  panel().octaveCount = -3;
  InitKeyboardPanel(&panel());
  EXPECT_EQ(6, panel().firstOctave);
  EXPECT_EQ(1, panel().octaveCount);
  EXPECT_EQ(12, panel().keyCount);
}

TEST_F(KeyboardPanel, NotesOutsideTheKeysOrTheFilterLeaveItUnchanged) {
  struct Case {
    const char* name;
    int16_t filter;
    int32_t staff, pitch;
    bool shown;
  };
  // The default four octaves from octave 4 cover pitches 48 to 95, so 47 and 96 are the first
  // misses on either side. A filter of -1 takes any staff, while 2 takes staff 2 alone.
  const Case cases[] = {
      {"all staves", -1, 3, kMiddleC, true},
      {"the followed staff", 2, 2, kMiddleC, true},
      {"another staff", 2, 1, kMiddleC, false},
      {"below the first key", -1, 0, 47, false},
      {"the lowest key", -1, 0, 48, true},
      {"the highest key", -1, 0, 95, true},
      {"above the last key", -1, 0, 96, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    panel().staffFilter = c.filter;
    MarkKeyboardNoteOnAt(&in_, c.staff, c.pitch, -1, 0, 10);
    Step(10, 1);
    EXPECT_EQ(c.shown ? std::vector<int>{c.pitch - 48} : std::vector<int>{}, Lit());
  }
}

TEST_F(KeyboardPanel, TranspositionMovesTheKeyAndAHiddenKeyboardMarksNothing) {
  // The transposition is taken off the pitch before the key is found: 60 - 2 - 48 = 10.
  in_.transposeApplied = 2;
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  EXPECT_EQ(std::vector<int>{10}, Lit());
  SetUp();
  in_.keyboardShown = 0;
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  EXPECT_TRUE(Lit().empty());
}

TEST_F(KeyboardPanel, TheHundredAndFirstNoteIsNotMarked) {
  // This range has 103 keys, so pitches 12 to 112 (keys 0 to 100) all lie on the keyboard and only
  // a lack of slots can turn a note away. After 100 notes the next one is dropped; it does not
  // replace an earlier mark.
  panel().firstOctave = 1;
  panel().octaveCount = 9;
  InitKeyboardPanel(&panel());
  for (int32_t i = 0; i < 101; ++i) MarkKeyboardNoteOnAt(&in_, 0, 12 + i, -1, 0, 0);
  Step(0, 1);
  const std::vector<int> lit = Lit();
  ASSERT_EQ(100u, lit.size());
  EXPECT_EQ(99, lit.back()) << "the last note (key 100) found no slot";
}

TEST_F(KeyboardPanel, ANoteGoesOnHeldThenFadesAndFrees) {
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, 2, 0, 100);
  const KeyNoteSlot& s = panel().slots[0];
  Step(99, 1);
  EXPECT_EQ(kKeyIdle, s.state) << "not before its time";
  Step(100, 2);
  EXPECT_EQ(kKeyOn, s.state);
  Step(110, 3);
  EXPECT_EQ(kKeyHeld, s.state);
  EXPECT_EQ(30u, s.fadeLength);
  MarkKeyboardNoteOffAt(&in_, 0, kMiddleC, false, 200);
  Step(150, 4);
  EXPECT_EQ(kKeyHeld, s.state) << "the end is not heard yet";
  Step(200, 5);
  EXPECT_EQ(kKeyFading, s.state);
  // The fade starts at tick 5. Ten ticks later, at 15, it still shows; at 16 the slot is free
  // again and its keyIndex is back to -1.
  Step(210, 5 + 10);
  EXPECT_EQ(kKeyFading, s.state);
  Step(220, 5 + 11);
  EXPECT_EQ(-1, s.keyIndex) << "freed after its fade";
}

TEST_F(KeyboardPanel, AnImmediateNoteOffFadesAtOnce) {
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  Step(1, 2);
  MarkKeyboardNoteOffAt(&in_, 0, kMiddleC, true, 500);
  EXPECT_EQ(kKeyFading, panel().slots[0].state);
}

TEST_F(KeyboardPanel, ARestruckKeyShowsTheNewNoteAtOnce) {
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  Step(1, 2);
  MarkKeyboardNoteOffAt(&in_, 0, kMiddleC, false, 5);
  Step(5, 3);
  ASSERT_EQ(kKeyFading, panel().slots[0].state);
  // Slot 0 is still fading, so the new note takes slot 1 and for a moment both slots name key 12.
  // The step at time 6 turns the new mark on and frees the older one, so the key is listed once.
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, 4, 0, 6);
  Step(6, 4);
  EXPECT_EQ(-1, panel().slots[0].keyIndex) << "the older mark is dropped";
  EXPECT_EQ(kKeyOn, panel().slots[1].state);
  EXPECT_EQ(4, panel().slots[1].finger);
  EXPECT_EQ(std::vector<int>{12}, Lit());
}

// Two staves sound middle C; the one that ends first leaves the key lit for
// the other, whose own end then fades it.
TEST_F(KeyboardPanel, AnEndOnAnotherStaffLeavesTheKeyLit) {
  MarkKeyboardNoteOnAt(&in_, 1, kMiddleC, -1, 0, 0);
  MarkKeyboardNoteOnAt(&in_, 2, kMiddleC + 4, -1, 0, 0);
  Step(0, 1);
  Step(1, 2);
  // Staff 2 sounds pitch 64 (key 16), while these ends name pitch 60. They match slot 0 by pitch
  // alone and slot 1 by staff alone, so neither may fade: a note-off must match both, immediate or
  // not.
  for (const bool immediate : {false, true}) MarkKeyboardNoteOffAt(&in_, 2, kMiddleC, immediate, 10);
  Step(10, 3);
  EXPECT_EQ((std::vector<int>{12, 16}), Lit());
  EXPECT_EQ(kKeyHeld, panel().slots[0].state);
  MarkKeyboardNoteOffAt(&in_, 1, kMiddleC, false, 20);
  Step(20, 4);
  EXPECT_EQ(kKeyFading, panel().slots[0].state);
  EXPECT_EQ(kKeyHeld, panel().slots[1].state);
}

TEST_F(KeyboardPanel, PauseKeepsTheKeysLitUntilPlaybackStarts) {
  for (int32_t pitch : {60, 64, 67}) QueueKeyboardNoteOn(0, pitch, 100, -1, 0, 0);
  DrainKeyboardMarks(&in_);
  Step(1000, 1);
  Step(1000, 2);
  // The nonzero paused position makes the panel keep its marks. It must be set before the drain
  // below, which is where the note-offs are applied.
  in_.pausedPosition = 1000;
  // Pausing silences the staves: their ends reach the panel while paused.
  for (int32_t pitch : {60, 64, 67}) QueueKeyboardNoteOff(0, pitch, false);
  QueueKeyboardAllNotesOff();
  DrainKeyboardMarks(&in_);
  // Ticks run on to 183 while play time stands still, far longer than a fade, so a mark that had
  // begun to fade would be gone by now.
  for (uint32_t tick = 3; tick < 200; tick += 20) Step(1000, tick);
  EXPECT_EQ((std::vector<int>{12, 16, 19}), Lit());
  // Playback starts again: the marks fade.
  in_.pausedPosition = 0;
  ClearKeyboardMarks(&in_);
  Step(1000, 300);
  Step(1000, 400);
  EXPECT_TRUE(Lit().empty());
}

TEST_F(KeyboardPanel, StoppingFadesEveryKey) {
  QueueKeyboardNoteOn(0, 60, 100, -1, 0, 0);
  QueueKeyboardNoteOn(1, 72, 100, -1, 0, 0);
  DrainKeyboardMarks(&in_);
  Step(1000, 1);
  // No paused position is set here, so the all-notes-off that leaves the keys lit during a pause
  // takes effect in the drain itself, without another step.
  QueueKeyboardAllNotesOff();
  DrainKeyboardMarks(&in_);
  int fading = 0;
  for (const KeyNoteSlot& s : panel().slots) fading += s.keyIndex >= 0 && s.state == kKeyFading;
  EXPECT_EQ(2, fading);
}

TEST_F(KeyboardPanel, TheHandColourFollowsThePan) {
  struct Case {
    int32_t pan;
    bool black;
    int16_t state;
    int32_t left, right;
    int32_t colour;
  };
  KeyNoteSlot slot{0, 0, 0, 0, 100, 30, -1, 0, 0};
  // Pan picks the hand: 63 is still left, 64 already right. A hand colour of 0 selects the
  // built-in one. A white key that has just come on shows black instead of the hand colour, a
  // black key turns 0x40A020 into 0x00FF00, and an idle slot gives -1 for no colour.
  const Case cases[] = {
      {63, false, kKeyHeld, 0x112233, 0x00FF00, 0x112233},
      {64, false, kKeyHeld, 0x112233, 0x00FF00, 0x00FF00},  // the centre is the right hand
      {127, true, kKeyOn, 0x112233, 0x40A020, 0x00FF00},    // a black key shows the pure colour
      {0, true, kKeyOn, 0, 0, 0xFF0000},                    // built-in colours
      {0, false, kKeyOn, 0x112233, 0x00FF00, 0x000000},
      {0, false, kKeyIdle, 0x112233, 0x00FF00, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pan " << c.pan << " state " << c.state);
    slot.state = c.state;
    EXPECT_EQ(c.colour, KeySlotColour(slot, c.black, c.left, c.right, c.pan, 100));
  }
  // A note's own colour wins.
  slot.state = kKeyHeld;
  slot.colour = 0x0000C0;
  EXPECT_EQ(0x0000C0, KeySlotColour(slot, false, 0x112233, 0x00FF00, 64, 100));
}

TEST_F(KeyboardPanel, ColoursFadeOverTheirLength) {
  struct Case {
    uint32_t tick, colour;
  };
  // Halfway, at tick 105, each channel is 255 * 5 / 10, cut down to 127 or 0x7F. Ticks are
  // unsigned, so 90 - 100 would wrap to a huge elapsed time and give the end colour; a tick before
  // the start must give the start colour.
  const Case cases[] = {{90, 0x000000}, {100, 0x000000}, {105, 0x7F7F7F}, {110, 0xFFFFFF}, {500, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(c.colour, FadeKeyColour(0x000000, 0xFFFFFF, 100, 10, c.tick)) << c.tick;
  // A built-in white key lights C1 and fades to C2 while held.
  KeyNoteSlot slot{0, kKeyHeld, 0, 0, 0, 30, -1, 0, 0};
  EXPECT_EQ(0xCF0000, KeySlotColour(slot, false, 0, 0, 64, 0));
  EXPECT_EQ(0xFFA000, KeySlotColour(slot, false, 0, 0, 64, 30));
  slot.state = kKeyFading;
  EXPECT_EQ(0xFFFFF0, KeySlotColour(slot, false, 0, 0, 64, 30));
  EXPECT_EQ(0x808080, KeySlotColour(slot, true, 0, 0, 64, 30));
}

TEST_F(KeyboardPanel, KeysTileTheKeyboardWithBlackKeysBetweenWhite) {
  // Four octaves have 28 white keys, and 566 / 28 gives 20 pixels each with 6 left over. Half of
  // that goes on the left, so the first key starts at 10 + 3 = 13.
  const Rect keys{0, 10, 100, 10 + 4 * 7 * 20 + 6};
  Rect previous{}, r;
  int whites = 0;
  for (int32_t k = 0; k < panel().keyCount; ++k) {
    ASSERT_TRUE(KeyboardKeyRect(keys, panel(), k, &r)) << k;
    if (IsBlackKey(k)) {
      Rect below, above;
      KeyboardKeyRect(keys, panel(), k - 1, &below);
      KeyboardKeyRect(keys, panel(), k + 1, &above);
      EXPECT_LT(r.left, below.right) << k;
      EXPECT_GT(r.right, above.left) << k;
      EXPECT_LT(r.bottom, below.bottom) << k;
      continue;
    }
    if (whites++ > 0) {
      EXPECT_EQ(previous.right, r.left) << k;
    }
    EXPECT_EQ(20, r.right - r.left);
    previous = r;
  }
  EXPECT_EQ(28, whites);
  KeyboardKeyRect(keys, panel(), 0, &r);
  EXPECT_EQ(13, r.left) << "the keyboard is centred";
}

TEST_F(KeyboardPanel, TheQueueCarriesMarksBetweenThreadsAndDropsWhenFull) {
  KeyboardMarkQueue& q = KeyboardMarks();
  const uint32_t dropped = q.Dropped();
  for (uint32_t i = 0; i < KeyboardMarkQueue::kCapacity; ++i) EXPECT_TRUE(q.Push(KeyboardMark{}));
  EXPECT_FALSE(q.Push(KeyboardMark{}));
  EXPECT_EQ(dropped + 1, q.Dropped());
  q.Clear();
  // One producer thread, this thread consuming, in order, with a bounded wait.
  constexpr int kMarks = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kMarks;) {
      // The index moves on only after a successful push, so a full queue delays the producer but
      // loses no mark. The mask fits i into a 16-bit field; playTime carries it in full for the
      // order check.
      if (q.Push(KeyboardMark{KeyboardMark::kOn, 0, 0, static_cast<int16_t>(i & 0x7FFF), i, 0})) ++i;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int next = 0;
  bool ordered = true;
  KeyboardMark m;
  while (next < kMarks && std::chrono::steady_clock::now() < deadline) {
    if (!q.Pop(&m)) continue;
    ordered = ordered && m.playTime == next;
    ++next;
  }
  producer.join();
  EXPECT_EQ(kMarks, next);
  EXPECT_TRUE(ordered);
}

TEST_F(KeyboardPanel, OctaveButtonsChangeTheRangeWithinItsLimits) {
  HostViewRecord view{};
  view.viewRight = 600;
  view.viewBottom = 400;
  in_.hostView = &view;  // without a port nothing is drawn
  struct Case {
    int16_t button, first, octaves, wantFirst, wantOctaves;
  };
  // The limits are 1 to 9 octaves and a first octave of 1 to 6; a click beyond them changes
  // nothing.
  const Case cases[] = {
      {kMoreOctaves, 4, 4, 4, 5}, {kMoreOctaves, 4, 9, 4, 9}, {kFewerOctaves, 4, 1, 4, 1},
      {kFewerOctaves, 4, 4, 4, 3}, {kOctaveUp, 6, 4, 6, 4},   {kOctaveDown, 1, 4, 1, 4},
      {kOctaveDown, 3, 4, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button);
    panel().firstOctave = c.first;
    panel().octaveCount = c.octaves;
    Rect r;
    GetOctaveButtonRect(&in_, c.button, &r);
    // A point of the button the other buttons do not cover.
    Point p{static_cast<int16_t>(c.button == kFewerOctaves ? r.bottom - 1 : r.top + 1),
            static_cast<int16_t>(c.button == kOctaveUp ? r.right - 1 : r.left + 1)};
    if (c.button == kOctaveDown) p.h = r.left;
    ClickKeyboardPanel(&in_, p);
    EXPECT_EQ(c.wantFirst, panel().firstOctave);
    EXPECT_EQ(c.wantOctaves, panel().octaveCount);
  }
}

}  // namespace

namespace {

TEST_F(KeyboardPanel, TheGripSetsTheHeightWithinItsLimits) {
  HostViewRecord view{};
  view.viewRight = 600;
  view.viewBottom = 400;
  in_.hostView = &view;
  const int16_t saved = KeyboardPanelHeight;
  const int16_t most = static_cast<int16_t>(400 - 64 - TopAreaHeight(&in_));
  struct Case {
    int16_t mouse, offset, height;
  };
  // The height is the view's bottom less the mouse plus the offset: 400 - 250 + 3 = 153. Mouse 390
  // would give 10 and is raised to 80; mouse 0 would give 400 and is lowered to the most that
  // fits.
  const Case cases[] = {{250, 0, 150}, {250, 3, 153}, {390, 0, 80}, {0, 0, most}, {-500, 0, most}};
  for (const Case& c : cases) {
    SetKeyboardPanelHeightFromMouse(&in_, c.mouse, c.offset);
    EXPECT_EQ(c.height, KeyboardPanelHeight) << c.mouse;
    EXPECT_EQ(c.height, GetKeyboardPanelHeight(&in_));
  }
  // A press on the grip starts the drag.
  Rect grip;
  GetKeyboardGripRect(&in_, &grip);
  ClickKeyboardPanel(&in_, Point{static_cast<int16_t>(grip.top + 2), static_cast<int16_t>(grip.left + 2)});
  EXPECT_NE(nullptr, in_.dragCallback);
  in_.dragCallback = nullptr;
  KeyboardPanelHeight = saved;
}

}  // namespace

namespace {

// The title pop-up: "All", then each instrument in use; an item sets the
// filter, which then marks only that instrument's notes, and resets the marks.
TEST_F(KeyboardPanel, TheTitlePopUpChoosesTheFilter) {
  ScoreBuilder b;
  ScoreHandle score = b.score();
  while ((*score)->instrumentCount < 3) ASSERT_GE(AllocateInstrument(score), 0);
  // With instrument 1 unused, item numbers and instrument numbers part ways: items 1, 2 and 3
  // stand for -1, 0 and 2.
  for (int32_t i = 0; i < 3; ++i) GetScoreInstrument(score, i)->used = i != 1;
  in_.document = b.document();
  int16_t filters[8];
  ASSERT_EQ(3, KeyboardFilterChoices(&in_, filters, 8));
  EXPECT_EQ((std::vector<int16_t>{-1, 0, 2}), std::vector<int16_t>(filters, filters + 3))
      << "the unused instrument is left out";
  EXPECT_EQ(1, KeyboardFilterChoices(&in_, filters, 1)) << "within the capacity";

  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  ASSERT_TRUE(SetKeyboardFilterFromItem(&in_, 3));
  EXPECT_EQ(2, panel().staffFilter);
  EXPECT_EQ(kKeyFading, panel().slots[0].state) << "the marks are reset";
  for (uint32_t tick = 2; tick < 40; tick += 5) Step(5, tick);  // the reset fades out
  // Staff 0's note would light key 13 and staff 2's lights key 14. The first note's fade must be
  // over by now, or key 12 would be listed too.
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC + 1, -1, 0, 10);
  MarkKeyboardNoteOnAt(&in_, 2, kMiddleC + 2, -1, 0, 10);
  Step(10, 100);
  EXPECT_EQ((std::vector<int>{14}), Lit());
  for (const int16_t none : {int16_t{0}, int16_t{4}, int16_t{-1}}) EXPECT_FALSE(SetKeyboardFilterFromItem(&in_, none));
  EXPECT_EQ(2, panel().staffFilter);
  ASSERT_TRUE(SetKeyboardFilterFromItem(&in_, 1));
  EXPECT_EQ(-1, panel().staffFilter) << "All";
  in_.document = nullptr;
}

}  // namespace

namespace {

// How many key regions hold the point.
int RegionsHolding(const KeyboardPanelState& p, Point point) {
  int n = 0;
  for (int32_t k = 0; k < p.regionCount; ++k)
    if (PtInRgn(point, KeyboardKeyRegion(p, k))) ++n;
  return n;
}

TEST_F(KeyboardPanel, KeyRegionsCutTheWhiteKeysAroundTheBlackOnes) {
  struct Case {
    int16_t first, octaves, width;
  };
  // The width 560 is exactly 28 * 20, while 97 over 7 white keys gives 13 each with 6 left. The
  // range from octave 6 is cut to 43 keys, so its last key, 42, is a black one with no white key
  // after it.
  for (const Case& c : {Case{4, 4, 560}, Case{6, 9, 1000}, Case{1, 1, 97}}) {
    SCOPED_TRACE(testing::Message() << c.first << " x " << c.octaves);
    // A build that finds regions in place keeps them, so the old ones must go before the range
    // changes or they would describe the wrong keys.
    FreeKeyboardRegions(&panel());
    panel().firstOctave = c.first;
    panel().octaveCount = c.octaves;
    InitKeyboardPanel(&panel());
    const Rect keys{100, 20, 228, static_cast<int16_t>(20 + c.width)};
    ASSERT_EQ(1, BuildKeyboardRegions(keys, 0, &panel()));
    ASSERT_EQ(panel().keyCount, panel().regionCount);
    const Ptr built = panel().regions;
    EXPECT_EQ(1, BuildKeyboardRegions(keys, 0, &panel()));
    EXPECT_EQ(built, panel().regions) << "built once";
    for (int32_t k = 0; k < panel().keyCount; ++k) {
      Rect r, bounds;
      ASSERT_TRUE(KeyboardKeyRect(keys, panel(), k, &r));
      CopyRegionBounds(KeyboardKeyRegion(panel(), k), &bounds);
      // (A cut region's bounds reach one row past its last pixel row.)
      EXPECT_EQ(r.left, bounds.left) << k;
      EXPECT_EQ(r.right, bounds.right) << k;
      EXPECT_EQ(r.top, bounds.top) << k;
      EXPECT_TRUE(PtInRgn(Point{static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.right - 1)},
                          KeyboardKeyRegion(panel(), k))) << k;
      EXPECT_FALSE(PtInRgn(Point{r.bottom, static_cast<int16_t>(r.right - 1)}, KeyboardKeyRegion(panel(), k))) << k;
      const Point middle{static_cast<int16_t>(r.top + 2), static_cast<int16_t>((r.left + r.right) / 2)};
      if (IsBlackKey(k)) {
        // Its top belongs to it alone, not to the white keys beside it.
        EXPECT_TRUE(PtInRgn(middle, KeyboardKeyRegion(panel(), k))) << k;
        EXPECT_EQ(1, RegionsHolding(panel(), middle)) << k;
      } else {
        // The top middle of a white key may be cut away for a black one, so a white key is tested
        // near its lower edge, below the cuts.
        const Point low{static_cast<int16_t>(r.bottom - 2), middle.h};
        EXPECT_TRUE(PtInRgn(low, KeyboardKeyRegion(panel(), k))) << k;
      }
    }
    // No point of the keyboard lies in two keys.
    for (int16_t v = keys.top; v < keys.bottom; v += 3)
      for (int16_t h = keys.left; h < keys.right; h += 2)
        ASSERT_LE(RegionsHolding(panel(), Point{v, h}), 1) << h << "," << v;
  }
}

TEST_F(KeyboardPanel, WithoutMemoryForItsRegionsThePanelKeepsItsRectangles) {
  const Rect keys{100, 0, 228, 560};
  // A failed build must leave the pointer null and the count 0. The later call with 0 ends the
  // forced failures before anything else allocates.
  FailNextAllocationsForTesting(2);  // the block and its one retry
  EXPECT_EQ(0, BuildKeyboardRegions(keys, 0, &panel()));
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(nullptr, panel().regions);
  EXPECT_EQ(0, panel().regionCount);
  EXPECT_EQ(nullptr, KeyboardKeyRegion(panel(), 0));
  Rect r;
  EXPECT_TRUE(KeyboardKeyRect(keys, panel(), 0, &r)) << "the keys are still drawn as rectangles";
  // Memory back: the next build makes them.
  EXPECT_EQ(1, BuildKeyboardRegions(keys, 0, &panel()));
  EXPECT_NE(nullptr, KeyboardKeyRegion(panel(), 0));
  // A keys area too small to show a key: empty regions, no failure.
  FreeKeyboardRegions(&panel());
  // Ten pixels shared by 28 white keys leave each a width of 0.
  EXPECT_EQ(1, BuildKeyboardRegions(Rect{0, 0, 3, 10}, 0, &panel()));
  EXPECT_TRUE(EmptyRgn(KeyboardKeyRegion(panel(), 0)));
}

TEST_F(KeyboardPanel, TheRegionsFollowTheViewAndABuildFadesTheMarks) {
  HostViewRecord view{};
  view.viewRight = 600;
  view.viewBottom = 400;
  in_.hostView = &view;
  const int16_t saved = KeyboardPanelHeight;
  KeyboardPanelHeight = 128;
  auto firstKey = [&] {
    Rect bounds{};
    EnsureKeyboardRegions(&in_);
    CopyRegionBounds(KeyboardKeyRegion(panel(), 0), &bounds);
    return bounds;
  };
  // The first build comes before the note is marked, because a build fades lit keys and the check
  // for an unchanged view needs one that is on.
  const Rect before = firstKey();
  Rect keys;
  GetKeyboardKeysRect(&in_, &keys);
  EXPECT_EQ(keys.top, before.top);
  MarkKeyboardNoteOnAt(&in_, 0, kMiddleC, -1, 0, 0);
  Step(0, 1);
  const Ptr built = panel().regions;
  EXPECT_EQ(before.left, firstKey().left);
  EXPECT_EQ(built, panel().regions) << "nothing moved: no rebuild";
  EXPECT_EQ(kKeyOn, panel().slots[0].state);
  struct Change {
    const char* name;
    int16_t right, bottom, left, height;
  };
  for (const Change& c : {Change{"wider", 900, 400, 0, 128}, Change{"taller", 900, 500, 0, 128},
                          Change{"moved", 900, 500, 40, 128}, Change{"grip dragged", 900, 500, 40, 200}}) {
    SCOPED_TRACE(c.name);
    view.viewRight = c.right;
    view.viewBottom = c.bottom;
    in_.viewLeft = c.left;
    KeyboardPanelHeight = c.height;
    GetKeyboardKeysRect(&in_, &keys);
    Rect expected;
    ASSERT_TRUE(KeyboardKeyRect(keys, panel(), 0, &expected));
    const Rect now = firstKey();
    EXPECT_EQ(expected.left, now.left);
    EXPECT_EQ(expected.top, now.top);
    EXPECT_EQ(expected.right, now.right);
    EXPECT_EQ(kKeyFading, panel().slots[0].state) << "a rebuild fades the lit keys";
  }
  KeyboardPanelHeight = saved;
}

TEST_F(KeyboardPanel, TheGrabHandleIsTheGripWhileShownAndEmptyWhileHidden) {
  HostViewRecord view{};
  view.viewRight = 600;
  view.viewBottom = 400;
  in_.hostView = &view;
  Rect handle, panelRect;
  KeyboardPanelHandleRect(&in_, &handle);
  GetKeyboardPanelRect(&in_, &panelRect);
  const Rect grip{panelRect.top, panelRect.left, static_cast<int16_t>(panelRect.top + 6),
                  static_cast<int16_t>(panelRect.left + 6)};
  EXPECT_TRUE(EqualRect(&grip, &handle));
  in_.keyboardShown = 0;
  KeyboardPanelHandleRect(&in_, &handle);
  EXPECT_TRUE(EmptyRect(&handle));
}

TEST_F(KeyboardPanel, OctaveButtonsShowTheirGreyedIconAtTheirLimits) {
  struct Case {
    int16_t first, octaves;
    int16_t icons[4];  // more, fewer, up, down
  };
  // A greyed icon is the normal one plus 4, as 3002 and 3006 for more. At 6 and 9 the range can't
  // grow or rise; at 1 and 1 it can't shrink or go down.
  const Case cases[] = {{4, 4, {3002, 3003, 3001, 3000}},
                        {6, 9, {3006, 3003, 3005, 3000}},
                        {1, 1, {3002, 3007, 3001, 3004}}};
  for (const Case& c : cases) {
    panel().firstOctave = c.first;
    panel().octaveCount = c.octaves;
    for (int16_t b = 0; b < 4; ++b) EXPECT_EQ(c.icons[b], KeyboardButtonIcon(panel(), b)) << c.first << " " << b;
  }
}

}  // namespace
