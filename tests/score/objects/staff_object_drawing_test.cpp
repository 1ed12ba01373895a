/*
 * Exercises the drawing of dynamics, hairpins, tempo marks, slurs, ties and link stems without a
 * screen. Callbacks installed through ScopedScoreNotation and ScopedScoreEngraving answer with
 * simple fixed widths and positions and record what the drawing code asks for; the expectations
 * then compare that record. The records, the resolution, the score format and the list of pending
 * links outlive a single test, so a test clears or restores what it uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/links/element_links.h"
#include "score/links/link_geometry.h"
#include "score/native/score_format.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

// Ticks in a quarter note. The GetXOfTime callbacks below divide ticks by 1008, which puts a
// quarter at x 40.
constexpr int32_t Q = 40320;

// Points into the staff's own list, so a write through it changes the score. Look the object up
// again after adding one, as the list may move. The index must not be negative; past the end the
// result is null.
DynamicsObject* Object(StaffHandle staff, int32_t index) {
  int32_t count = 0;
  DynamicsObject* o = GetStaffObjects(staff, &count);
  return o && index < count ? o + index : nullptr;
}

struct Line {
  float x1, y1, x2, y2, width;
  int16_t colour;
};
// The recording lambdas capture nothing and write to these globals, which keep their contents
// until Reset.
std::vector<Line> gLines;
std::vector<std::string> gCalls;

// The widths returned here are fixed, 4 for a dot, 10 for another glyph and 30 for a text, and the
// expected positions in the tests are sums of them. Callbacks not set here stay empty; a test adds
// its own before installing the set.
ScoreNotationProcs RecordingNotation() {
  ScoreNotationProcs p{};
  p.DrawObjectLine = [](float x1, float y1, float x2, float y2, float width, int16_t colour) {
    gLines.push_back({x1, y1, x2, y2, width, colour});
  };
  p.SelectObjectMusicFont = [](StaffHandle, int16_t size) {
    gCalls.push_back("font " + std::to_string(size));
    return 20.0f;
  };
  // With draw false the call measures: it returns the width and logs nothing.
  p.DrawObjectGlyph = [](int16_t glyph, float x, float, int16_t colour, bool draw) {
    if (draw) gCalls.push_back("glyph " + std::to_string(glyph) + " at " + std::to_string(static_cast<int>(x)) +
                               " colour " + std::to_string(colour));
    return glyph == '.' ? 4.0f : 10.0f;
  };
  p.DrawObjectText = [](const char* text, const TextStyle*, float x, float, int16_t, bool draw) {
    if (draw) gCalls.push_back(std::string("text '") + text + "' at " + std::to_string(static_cast<int>(x)));
    return 30.0f;
  };
  return p;
}

void Reset() {
  gLines.clear();
  gCalls.clear();
}

TEST(StaffObjectDrawing, ViewRulesAsATable) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  DocumentRecord* document = b.document();
  static bool markupVisible = true;
  ScopedScoreEngraving engraving({.IsScreenMarkupVisible = [](ScoreHandle) { return markupVisible; }});
  // One score view, whose tempo switch the cases set.
  const int32_t view = b.AddView();
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t hidden, printable;
    bool markup;
    int16_t currentView;  // -1 the main layout
    uint8_t viewShowsTempo;
    bool meetsClip;
    bool shown;
  };
  const Case cases[] = {
      {"a mark", 5, 0, 1, false, -1, 0, true, true},
      {"hidden", 5, 1, 1, true, -1, 0, true, false},
      {"outside the clip", 5, 0, 1, true, -1, 0, false, false},
      {"screen-only, markup shown", 5, 0, 0, true, -1, 0, true, true},
      {"screen-only, markup off", 5, 0, 0, false, -1, 0, true, false},
      {"tempo, main layout", kTempoMarkObject, 0, 1, false, -1, 0, true, true},
      {"tempo, view without tempo marks", kTempoMarkObject, 0, 1, false, 0, 0, true, false},
      {"tempo, view showing tempo marks", kTempoMarkObject, 0, 1, false, 0, 1, true, true},
      {"hairpin in a view without tempo marks", kHairpinCrescendo, 0, 1, false, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicsObject o{};
    InitStaffObject(&o, c.type);
    o.hidden = c.hidden;
    o.printable = c.printable;
    markupVisible = c.markup;
    // A row's 0 means the view added above, whose real index comes from AddView.
    document->currentViewIndex = c.currentView < 0 ? -1 : static_cast<int16_t>(view);
    (*document->scoreViews)[view].showHiddenTempo = c.viewShowsTempo;
    const Rect rect{10, 10, 20, 40};
    // Rect runs top, left, bottom, right. The object spans x 10 to 40, so a clip starting at x 50
    // misses it although their heights overlap.
    const Rect clip = c.meetsClip ? Rect{0, 0, 100, 100} : Rect{0, 50, 100, 100};
    EXPECT_EQ(c.shown, IsStaffObjectShown(document, staff, &o, &rect, &clip));
  }
  document->currentViewIndex = -1;
}

TEST(StaffObjectDrawing, ViewRectIsAtLeastTwoWideAndConvertsBySystem) {
  static Rect32 seenSpan;
  static int32_t seenScroll;
  static int32_t documentCalls;
  ScopedScoreEngraving engraving(
      {.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; },
       .ScoreSpanToViewRect =
           [](DocumentRecord*, StaffHandle, int32_t scrollX, const Rect32* span, Rect* out) {
             seenSpan = *span;
             seenScroll = scrollX;
             *out = Rect{static_cast<int16_t>(span->top), static_cast<int16_t>(span->left - scrollX),
                         static_cast<int16_t>(span->bottom), static_cast<int16_t>(span->right - scrollX)};
           },
       .ScoreRectToViewRect = [](DocumentRecord*, const Rect32* r, Rect* out) -> int16_t {
         ++documentCalls;
         *out = Rect{static_cast<int16_t>(r->top), static_cast<int16_t>(r->left), static_cast<int16_t>(r->bottom),
                     static_cast<int16_t>(r->right)};
         return 1;
       }});
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  (*b.score())->resolutionH = 72;
  ASSERT_EQ(0, CreateHairpin(b.score(), staff, 0, Q, 40, 90));
  Object(staff, 0)->startY = Object(staff, 0)->endY = 5;  // no height: the width rule alone
  // Both ends now fall at x 0, so the 2 seen below comes from the minimum width and not from the
  // ticks.
  Object(staff, 0)->endTick = 0;
  Rect r{};
  ASSERT_TRUE(GetDynamicsObjectViewRect(b.document(), staff, 0, 30, &r));
  EXPECT_EQ(2, seenSpan.right - seenSpan.left);
  EXPECT_EQ(30, seenScroll);
  EXPECT_EQ(-30, r.left);
  documentCalls = 0;
  // A scroll of -1 takes the other conversion, ScoreRectToViewRect, and nothing is subtracted from
  // the left edge.
  ASSERT_TRUE(GetDynamicsObjectViewRect(b.document(), staff, 0, -1, &r));
  EXPECT_EQ(1, documentCalls);
  EXPECT_EQ(0, r.left);
  EXPECT_FALSE(GetDynamicsObjectViewRect(b.document(), staff, 1, 0, &r));
}

// Both callbacks log to one list, so it shows the order as well as the choice: a hairpin is
// offered to DrawHairpinAcrossSystems and goes to DrawStaffObject if that returns false. A plain
// dynamic mark goes straight to DrawStaffObject.
TEST(StaffObjectDrawing, TheWalkOffersHairpinsToTheSplitFirst) {
  static std::vector<std::string> calls;
  static bool splitTakes;
  calls.clear();
  ScoreNotationProcs procs = RecordingNotation();
  procs.DrawHairpinAcrossSystems = [](StaffHandle, const DynamicsObject* o, const Rect*, int32_t scroll) {
    calls.push_back("split " + std::to_string(o->objectType) + " scroll " + std::to_string(scroll));
    return splitTakes;
  };
  procs.DrawStaffObject = [](StaffHandle, const DynamicsObject* o, const Rect*) {
    calls.push_back("whole " + std::to_string(o->objectType));
  };
  ScopedScoreNotation notation(procs);
  ScopedScoreEngraving engraving(
      {.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; },
       .ScoreSpanToViewRect = [](DocumentRecord*, StaffHandle, int32_t, const Rect32* s, Rect* out) {
         *out = Rect{static_cast<int16_t>(s->top), static_cast<int16_t>(s->left), static_cast<int16_t>(s->bottom),
                     static_cast<int16_t>(s->right)};
       }});
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  (*b.score())->resolutionH = 72;
  CreateHairpin(b.score(), staff, 0, Q, 40, 90);          // crescendo over the first beat
  CreateHairpin(b.score(), staff, 4 * Q, 5 * Q, 60, 60);  // piano in the second measure
  CreateHairpin(b.score(), staff, 8 * Q, 9 * Q, 90, 40);  // decrescendo in the third
  Object(staff, 1)->hidden = 1;
  const Rect clip{-1000, -1000, 1000, 1000};
  splitTakes = true;
  DrawDynamicsObjects(staff, &clip, 7, 0, 10 * Q);
  EXPECT_EQ((std::vector<std::string>{"split 1 scroll 7", "split 2 scroll 7"}), calls);
  calls.clear();
  // With the split refusing, the decrescendo (type 2) is logged twice, once offered and once drawn
  // whole, and the mark (type 5) once.
  splitTakes = false;
  Object(staff, 1)->hidden = 0;
  DrawDynamicsObjects(staff, &clip, 7, 4 * Q, 10 * Q);  // the first hairpin is out of range
  EXPECT_EQ((std::vector<std::string>{"whole 5", "split 2 scroll 7", "whole 2"}), calls);
}

TEST(StaffObjectDrawing, WedgesJoinTheirFourPointsTurnedAboutTheCentre) {
  ScopedScoreNotation notation(RecordingNotation());
  SetResolution(72);
  CurrentScoreFormat()->value21 = 300;  // a pen of one resolution unit per dot
  // The last two values are right and bottom, unlike Rect. The middle is therefore y 10 and the
  // centre of the turn (50, 10).
  const ObjectRectF r{0, 0, 100, 20};
  Reset();
  // An opening of 4 keeps the narrow end from closing: its lines start 2 above and 2 below the
  // middle, at y 8 and 12.
  DrawCrescendoHairpin(&r, 4, 5, 0);
  ASSERT_EQ(2u, gLines.size());
  EXPECT_FLOAT_EQ(0, gLines[0].x1);
  EXPECT_FLOAT_EQ(8, gLines[0].y1);  // middle - opening / 2
  EXPECT_FLOAT_EQ(98, gLines[0].x2);  // right - 2
  EXPECT_FLOAT_EQ(2, gLines[0].y2);   // top + 2
  EXPECT_FLOAT_EQ(12, gLines[1].y1);
  EXPECT_FLOAT_EQ(18, gLines[1].y2);
  EXPECT_FLOAT_EQ(72, gLines[0].width);
  EXPECT_EQ(5, gLines[0].colour);
  Reset();
  DrawDecrescendoHairpin(&r, 0, 5, 0);
  ASSERT_EQ(2u, gLines.size());
  EXPECT_FLOAT_EQ(2, gLines[0].y1);
  EXPECT_FLOAT_EQ(10, gLines[0].y2);  // closes to the middle
  EXPECT_FLOAT_EQ(18, gLines[1].y1);
  EXPECT_FLOAT_EQ(10, gLines[1].y2);
  // A quarter turn counter-clockwise: the narrow end moves from the left to the bottom.
  Reset();
  // With y growing downwards, the turn takes an offset (dx, dy) from the centre to (dy, -dx). The
  // left point (0, 10) is offset by (-50, 0) and lands at (50, 60); the corner (98, 2) is offset
  // by (48, -8) and lands at (42, -38).
  DrawCrescendoHairpin(&r, 0, 5, 90);
  ASSERT_EQ(2u, gLines.size());
  EXPECT_NEAR(50, gLines[0].x1, 1e-3);
  EXPECT_NEAR(60, gLines[0].y1, 1e-3);
  EXPECT_NEAR(50 - 8, gLines[0].x2, 1e-3);  // the top-right corner turns to the top-left side
  EXPECT_NEAR(10 - 48, gLines[0].y2, 1e-3);
  // The format and the resolution are global, so the changed pen and scale are put back for later
  // tests.
  SetDefaultScoreFormat(CurrentScoreFormat());
  SetResolution(kStartResolution);
}

// A beat need not be an exact note value: 50000 lies between a quarter (40320) and a dotted
// quarter (60480) and gets the plain quarter.
TEST(StaffObjectDrawing, MetronomeMarkGlyphsByBeat) {
  struct Case {
    uint32_t beat;
    int16_t glyph;
    bool dotted;
  };
  const Case cases[] = {{241920, 'w', true}, {161280, 'w', false}, {60480, 'q', true}, {40320, 'q', false},
                        {50000, 'q', false}, {2520, 198, false},  {1000, ';', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beat);
    // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails.
    bool dotted = !c.dotted;
    EXPECT_EQ(c.glyph, GetTempoMarkNoteGlyph(c.beat, &dotted));
    EXPECT_EQ(c.dotted, dotted);
  }
}

TEST(StaffObjectDrawing, MetronomeMarkPlacesNoteDotTextAndLine) {
  ScopedScoreNotation notation(RecordingNotation());
  SetResolution(72);
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  (*staff)->staffSize = 40;
  DynamicsObject o{};
  InitStaffObject(&o, kTempoMarkObject);
  SetTempoValue(&o, 96.5f);
  o.beatTicks = 60480;
  o.extensionLine = 1;
  const Rect rect{0, 100, 30, 300};
  Reset();
  // The note is 10 wide from x 120, the dot follows after a gap of 1 at 131, and its width of 4
  // puts the text at 135. The line starts 8 after the text's end and stops 1 short of the right
  // edge, 300. The tempo 96.5 is shown as 96.
  DrawTempoMark(staff, &o, &rect, 120);
  EXPECT_EQ((std::vector<std::string>{"font 20", "glyph 113 at 120 colour 0", "glyph 46 at 131 colour 0",
                                      "text ' = 96' at 135"}),
            gCalls);
  ASSERT_EQ(1u, gLines.size());
  EXPECT_FLOAT_EQ(135 + 30 + 8, gLines[0].x1);
  EXPECT_FLOAT_EQ(299, gLines[0].x2);
  // Text before the note: the text ends at the right edge, the line runs up to the note.
  o.tempoLayout = 2;
  // An object that does not print is drawn in colour 247 instead of 0, and a whole tempo value of
  // 0 is shown as a question mark.
  o.printable = 0;
  o.value1 = 0;
  Reset();
  // Positions now count back from the right edge: the text at 300 - 30 = 270, the dot at 270 - 4 =
  // 266, the note at 266 - 1 - 10 = 255.
  DrawTempoMark(staff, &o, &rect, 120);
  EXPECT_EQ((std::vector<std::string>{"font 20", "glyph 113 at 255 colour 247", "glyph 46 at 266 colour 247",
                                      "text '= ?' at 270"}),
            gCalls);
  ASSERT_EQ(1u, gLines.size());
  EXPECT_FLOAT_EQ(120, gLines[0].x1);
  EXPECT_FLOAT_EQ(255 - 8, gLines[0].x2);
  SetResolution(kStartResolution);
}

// A slur to a staff further down waits in the pending list, as do ties, until FlushPendingTies
// draws them in the order they were added. Other slurs are drawn at once.
TEST(StaffObjectDrawing, SlursToLaterStavesAndEveryTieWait) {
  struct Drawn {
    StaffHandle staff;
    int32_t index, kind;
  };
  static std::vector<Drawn> drawn;
  drawn.clear();
  ScopedScoreNotation notation({.DrawLinkCurve = [](StaffHandle staff, uint32_t, int32_t index, int32_t, int32_t,
                                                    int32_t kind, int32_t) { drawn.push_back({staff, index, kind}); }});
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 0, 72, Q).Note(upper, Q, 72, Q).Note(upper, 2 * Q, 74, Q).Note(upper, 3 * Q, 76, Q);
  b.Note(lower, 0, 48, Q).Note(lower, Q, 50, Q).Refresh();
  ConnectElements(upper, 0, lower, 1, kLinkSlur);  // to the staff below
  ConnectElements(lower, 0, upper, 3, kLinkSlur);  // to the staff above
  ConnectElements(upper, 0, upper, 1, kLinkTie);
  ConnectElements(upper, 1, upper, 2, kLinkSlur);  // on its own staff
  // The pending list belongs to no single score, so it is flushed before links are counted.
  FlushPendingTies(nullptr);
  // Symbol 0 holds the slur down and the tie, which are both deferred; symbol 1 holds the slur on
  // its own staff.
  for (int32_t i = 0; i < 2; ++i) DrawOrDeferLinks(upper, 0, i, GetStaffSymbol(upper, i), 0, -1);
  DrawOrDeferLinks(lower, 0, 0, GetStaffSymbol(lower, 0), 0, -1);
  ASSERT_EQ(2u, drawn.size());
  EXPECT_EQ(upper, drawn[0].staff);  // the slur on its own staff
  EXPECT_EQ(1, drawn[0].index);
  EXPECT_EQ(lower, drawn[1].staff);  // the slur up to the staff already drawn
  EXPECT_EQ(2, CountPendingLinks());  // the slur down and the tie
  drawn.clear();
  FlushPendingTies(b.score());
  ASSERT_EQ(2u, drawn.size());
  EXPECT_EQ(kLinkSlur, drawn[0].kind);
  EXPECT_EQ(kLinkTie, drawn[1].kind);
  // A note without links adds nothing.
  DrawOrDeferLinks(lower, 0, 1, GetStaffSymbol(lower, 1), 0, -1);
  EXPECT_EQ(0, CountPendingLinks());
}

TEST(StaffObjectDrawing, LinkStemsSkipRestsAndStemlessLongHeads) {
  ScoreNotationProcs procs = RecordingNotation();
  procs.GetStemAttachOffset = [](int16_t, bool down, bool) { return down ? 3.0f : -3.0f; };
  ScopedScoreNotation notation(procs);
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  (*staff)->geometry.colorIndex = 9;
  SetResolution(144);
  StaffSymbol note = MakeNote(60, Q);
  Reset();
  // The stem goes from the head at y 100 up to y 60, so the attach offset for an upward stem, -3,
  // moves its start to 97.
  DrawLinkStem(staff, &note, 50, 100, 60);
  ASSERT_EQ(1u, gLines.size());
  EXPECT_FLOAT_EQ(97, gLines[0].y1);
  EXPECT_FLOAT_EQ(60, gLines[0].y2);
  EXPECT_FLOAT_EQ(144.0f * CurrentScoreFormat()->thicknesses6[8] / 288, gLines[0].width);
  EXPECT_EQ(9, gLines[0].colour);
  StaffSymbol rest = MakeNote(-1, Q);
  StaffSymbol stemless = MakeNote(60, 2 * Q);
  // This markByte suppresses the stem of the half note but not of the quarter below, so the length
  // of the note counts too.
  stemless.markByte = 26;
  StaffSymbol shortStemless = MakeNote(60, Q);
  shortStemless.markByte = 26;
  Reset();
  DrawLinkStem(staff, &rest, 50, 100, 60);
  DrawLinkStem(staff, &stemless, 50, 100, 60);
  EXPECT_TRUE(gLines.empty());
  DrawLinkStem(staff, &shortStemless, 50, 100, 60);
  EXPECT_EQ(1u, gLines.size());
  SetResolution(kStartResolution);
}

}  // namespace

namespace {

// Two placements told apart by their results, 7 for the standard lines and 3 for the staff's own.
// They ignore their arguments, so the recorder below can pass null.
int16_t gStandardY(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) { return 7; }
int16_t gOwnY(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) { return 3; }

// A tablature staff's pending links: those of the notation are placed on
// the standard lines for their drawing, and its own ties follow its option.
TEST(StaffObjectDrawing, PendingLinksOfATablatureStaff) {
  struct Drawn {
    int32_t mode, kind;
    int16_t y;
  };
  static std::vector<Drawn> drawn;
  static bool tabTies;
  drawn.clear();
  // DrawLinkCurve calls the staff's NoteY while it draws, so y records which placement was
  // installed at that moment.
  ScopedScoreNotation notation(
      {.DrawLinkCurve = [](StaffHandle staff, uint32_t, int32_t, int32_t mode, int32_t, int32_t kind, int32_t) {
         drawn.push_back({mode, kind, (*staff)->kindHandlers.NoteY(staff, 0, 0, nullptr, nullptr)});
       },
       .GetStandardNotePlacement = [](NoteYSlot* y, NoteYSlot* layout) { *y = *layout = gStandardY; },
       .TablatureDrawsTies = [](StaffHandle) { return tabTies; }});
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff(kTablatureStaff);
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Refresh();
  (*staff)->kindHandlers.NoteY = gOwnY;
  // The test owns this block and must take it off the staff before disposing of it, or the staff
  // would keep a handle to freed memory.
  Handle tablature = NewHandleClearTagged(8, MakeTag("tabl"));
  (*staff)->tablature = tablature;
  FlushPendingTies(nullptr);
  for (bool ties : {false, true}) {
    SCOPED_TRACE(ties);
    tabTies = ties;
    drawn.clear();
    // The queue holds a mode 0 slur, a mode 1 tie and a mode 1 slur. With the option off the tie
    // is dropped and 2 are drawn, otherwise 3. The last one drawn is the mode 1 slur either way,
    // and it keeps the staff's own placement.
    AddPendingLink(staff, 0, 0, 0, kLinkSlur);
    AddPendingLink(staff, 0, 0, 1, kLinkTie);
    AddPendingLink(staff, 0, 0, 1, kLinkSlur);
    FlushPendingTies(b.score());
    ASSERT_EQ(ties ? 3u : 2u, drawn.size());
    EXPECT_EQ(7, drawn[0].y);  // mode 0: the standard placement, for the call only
    EXPECT_EQ(3, drawn.back().y);
    // The standard handler must not outlast the flush, or later calls would place this staff's
    // notes on the wrong lines.
    EXPECT_EQ(gOwnY, (*staff)->kindHandlers.NoteY);
  }
  (*staff)->tablature = nullptr;
  DisposeHandle(tablature);
}

}  // namespace
