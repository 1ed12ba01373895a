/*
 * Computes where the notes of each measure stand when they are spaced by duration, accidentals,
 * side marks and text, and converts between times and x positions from the result. A measure's
 * positions are collected from the staves taking part into one shared working table, sorted,
 * spaced, and then appended to a table kept in the score. Questions load a measure from that
 * table, or compute and store it when it is absent, and scale its natural width to the width asked
 * for. Each load or computation overwrites the working table, so its contents hold only until the
 * next one.
 */
#include "engraving/layout/engrave_spacing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "engraving/engraving_init.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "score/time/accidentals.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/structure/view_positions.h"
#include "graphics/graphics_port.h"
#include "score/score_resolution.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/measuring_port.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"
#include "text/strings/text_edit_record.h"

void InitEngraveSettings(EngraveSettings* s) {
  // The values are positional: they follow the order in which EngraveSettings declares its fields,
  // so a field inserted there shifts the defaults after it.
  if (!s) return;
  *s = EngraveSettings{0, 1, 1, 0, 200, 160, 120, 72, 56, 48, 40, 8, 40, 35, 8, 300, 9999, 600, 35};
}

// Interpolates between the two nearest note values. With 120 for a quarter and 72 for an eighth, a
// dotted eighth of 30240 ticks gets 72 + 48 * 10080 / 20160 = 96. Durations of a whole note or
// more share the whole's space, and those under 2520 ticks share the smallest one.
int32_t SpacingForDuration(const EngraveSettings* s, int32_t d) {
  if (!s) return 0;
  struct Step {
    int32_t ticks;
    int16_t space;
  };
  // Each tick count is half of the one before it, which lets the interpolation below divide by
  // lo.ticks as the length of the interval. A step that breaks the halving would need hi.ticks -
  // lo.ticks there.
  const Step steps[] = {{161280, s->whole},   {80640, s->half},       {40320, s->quarter},   {20160, s->eighth},
                        {10080, s->sixteenth}, {5040, s->thirtySecond}, {2520, s->sixtyFourth}};
  if (d >= steps[0].ticks) return s->whole;
  for (size_t i = 1; i < std::size(steps); ++i) {
    const Step& lo = steps[i];
    const Step& hi = steps[i - 1];
    if (d >= lo.ticks)
      return lo.space + static_cast<int32_t>(static_cast<int64_t>(hi.space - lo.space) * (d - lo.ticks) / lo.ticks);
  }
  return s->sixtyFourth;
}

// A staff space at size 72 is 37.5 of the spacing's units (measures are
// drawn at 0.16 pt a unit, a space being 6 pt).
namespace {
constexpr double kSpaceUnits = 37.5;
constexpr int32_t kClearance = 11;      // between two boxes
constexpr int32_t kAccidentalBox = 49;  // an accidental and its gap to the head
}  // namespace

// Gives the room a head or rest takes to the right of its x, in spacing units at staff size 72. A
// flagged dotted eighth of 30240 ticks is 1.2 + 0.6 for the flag + 0.6 for the dot = 2.4 spaces,
// which is 90 units. A length of zero or less has no width.
int16_t EngraveSymbolWidth(int32_t length, bool rest, bool flagged) {
  if (length <= 0) return 0;
  // The note value the length is drawn as (the largest binary value it holds) and its dots.
  int32_t value = 161280 * 2;
  // Counts up with each halving: a half note ends at 0, a quarter at 1 and an eighth at 2. A short
  // rest therefore has flags - 1 hooks.
  int32_t flags = -2;
  while (value > length && value > 630) value /= 2, ++flags;
  // The part of the length beyond the plain value: 0.5 for one dot and 0.75 for two. The
  // thresholds sit slightly lower, so lengths a few ticks short still count as dotted. Lengths
  // under 630 make this negative and get no dots.
  const double extra = static_cast<double>(length - value) / value;
  const int32_t dots = extra >= 0.74 ? 2 : extra >= 0.49 ? 1 : 0;
  // Short rests slant wider with every hook; their dots stand further out.
  double spaces = 1.2;
  // A quarter rest comes to 1.0 space, an eighth rest to 1.45 and a sixteenth rest to 1.9.
  if (rest) spaces = flags <= 0 ? 1.1 : 1.0 + 0.45 * (flags - 1);
  else if (flagged && flags > 0) spaces += 0.6;
  spaces += (rest && flags > 0 ? 0.8 : 0.6) * dots;
  return static_cast<int16_t>(std::lround(spaces * kSpaceUnits));
}

namespace {
// Declared ahead because SpaceSharedPositions calls it before its definition. S is the staff size
// the distances are scaled by against 72, and u is the width of one side mark.
int32_t SpaceRun(const EngraveSettings& s, std::vector<EngravePosition*>& p, int64_t S, int64_t u, bool perStaff);
}  // namespace

// Spaces positions the caller supplies, writing each x into the caller's own array. They must be
// sorted by time with the end of the measure last, since the run takes its last element as the
// end. The result is at least 1, also for missing input, so it can serve as a divisor.
int32_t SpaceSharedPositions(const EngraveSettings* s, EngravePosition* p, int32_t count, int32_t staffSize,
                             int32_t markSpacing) {
  if (!s || !p || count <= 0) return 1;
  std::vector<EngravePosition*> run;
  for (int32_t k = 0; k < count; ++k) run.push_back(p + k);
  const int32_t x = SpaceRun(*s, run, staffSize > 0 ? staffSize : 72, s->markUnit + 5 * markSpacing, false);
  return std::max(x, 1);
}

// Relates the natural width to the measure's length, so a measure of one whole note keeps its
// width as its factor. A width of 480 over 120960 ticks gives 480 * 161280 / 120960 = 640. A
// measure without notes or rests takes the fixed empty factor instead, which is not clamped.
int32_t EngraveWidthFactor(const EngraveSettings* s, int32_t naturalWidth, int32_t duration, bool empty) {
  if (!s) return 1000;
  if (empty) return s->emptyFactor;
  // The product is formed in 64 bits, since a width above about 13000 would already overflow 32. A
  // measure without duration gets the largest factor and avoids the division.
  const int64_t factor = duration > 0 ? static_cast<int64_t>(std::max(naturalWidth, 1)) * 161280 / duration : s->maximumFactor;
  // std::clamp needs a minimum that does not exceed the maximum, so the two settings must keep
  // that order.
  return static_cast<int32_t>(std::clamp<int64_t>(factor, s->minimumFactor, s->maximumFactor));
}

// ---- The score's settings ----------------------------------------------------------

namespace {

// Words are kept high byte first, whatever the host's byte order.
int16_t Word(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
void PutWord(uint8_t* p, int16_t v) {
  // Shifted as an unsigned value, so a negative setting yields its two's complement bytes.
  p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The spaces in the order the block keeps them.
int16_t* BlockWord(EngraveSettings* s, int32_t k) {
  // This order is the stored format and differs from the order of the durations: the two shortest
  // values come last. Moving an entry would make blocks already written read back into the wrong
  // fields. k must lie in 0 to 14, as there is no range check.
  int16_t* order[] = {&s->whole,         &s->half,          &s->quarter,      &s->eighth,      &s->sixteenth,
                      &s->noteGap,       &s->accidental,    &s->markUnit,     &s->flagExtra,   &s->minimumFactor,
                      &s->maximumFactor, &s->emptyFactor,   &s->lyricFactor,  &s->thirtySecond, &s->sixtyFourth};
  return order[k];
}
// Must equal the number of entries in BlockWord's list, because both loops over the block run up
// to it. It also fixes the place of the perStaff byte: 2 + 2 * 15 = 32, so a block needs at least
// 33 bytes.
constexpr int32_t kBlockWords = 15;

}  // namespace

void ReadEngraveSettings(const uint8_t* block, EngraveSettings* out) {
  if (!out) return;
  // The defaults go in first, so the early returns below leave complete settings behind.
  InitEngraveSettings(out);
  if (!block) return;
  // The two switches are taken even from a block whose words are all zero; in that case the spaces
  // and perStaff keep their defaults.
  out->on = block[0];
  out->autoWidth = block[1];
  bool any = false;
  // One non-zero word marks the whole block as written, and a single zero among the others is then
  // read as a real setting.
  for (int32_t k = 0; k < kBlockWords; ++k) any = any || Word(block + 2 + 2 * k) != 0;
  if (!any) return;  // a block never written: the defaults
  for (int32_t k = 0; k < kBlockWords; ++k) *BlockWord(out, k) = Word(block + 2 + 2 * k);
  out->perStaff = block[2 + 2 * kBlockWords];
}

void WriteEngraveSettings(const EngraveSettings* settings, uint8_t* block) {
  if (!settings || !block) return;
  // BlockWord hands out pointers to modifiable fields, so the words are read from a copy and the
  // caller's settings stay const.
  EngraveSettings s = *settings;
  block[0] = s.on;
  block[1] = s.autoWidth;
  for (int32_t k = 0; k < kBlockWords; ++k) PutWord(block + 2 + 2 * k, *BlockWord(&s, k));
  block[2 + 2 * kBlockWords] = s.perStaff;
}

void GetScoreEngraveSettings(ScoreHandle score, EngraveSettings* out) {
  // Without a score the reader is given a null block and answers with the defaults.
  ReadEngraveSettings(score && *score ? (*score)->engraveSettings : nullptr, out);
}

void ResetScoreEngraveSettings(ScoreHandle score) {
  if (!score || !*score) return;
  EngraveSettings s{};
  InitEngraveSettings(&s);
  WriteEngraveSettings(&s, (*score)->engraveSettings);
}

EngraveSettings& PreferredEngraveSettings() {
  // One copy lasts for the whole run and is returned by reference, so a caller that assigns to it
  // changes what later calls apply to scores.
  static EngraveSettings preferred = [] {
    EngraveSettings s{};
    InitEngraveSettings(&s);
    return s;
  }();
  return preferred;
}

void ApplyPreferredEngraveSettings(ScoreHandle score, bool keepOn) {
  if (!score || !*score) return;
  EngraveSettings s = PreferredEngraveSettings();
  // Clears the switch in the local copy only; the preferred settings keep theirs.
  if (!keepOn) s.on = 0;
  WriteEngraveSettings(&s, (*score)->engraveSettings);
}

bool StaffUsesEngraveSpacing(StaffHandle staff) {
  if (!staff || !*staff) return false;
  const StaffRecord& s = **staff;
  // Kind 3 staves would take part by a flag of their own, which the staff record keeps none of.
  if (s.kind == 3 || s.kind == 4 || s.kind == 9) return false;
  if (!IsNotationOrTablatureStaff(staff)) return false;
  ScoreHandle score = s.score;
  // A staff that belongs to no score has no display state to ask about, so its kind alone decides.
  if (!score || !*score) return true;
  // The display state is asked for by index, so the staff is first looked up in its score. A staff
  // missing from the score's list does not take part.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (GetScoreStaff(score, i) == staff) return IsStaffDisplayed(score, i);
  return false;
}

bool IsEngraveSpacingOn(ScoreHandle score, StaffHandle staff) {
  // Byte 0 of the block is the on switch as WriteEngraveSettings stores it, read directly without
  // decoding the rest. With a null staff the question is about the score alone.
  if (!score || !*score || !(*score)->engraveSettings[0]) return false;
  return !staff || StaffUsesEngraveSpacing(staff);
}

// ---- Positions ------------------------------------------------------------------------

namespace {

// The table shared by the functions here. Pointers and references into it go stale when a position
// is added or another measure is loaded, so take what you need before the next such call.
std::vector<EngravePosition>& Working() {
  static std::vector<EngravePosition> table;
  return table;
}

// While the spacing is computed, the refreshes it causes must not start it again.
bool gComputing = false;
// Set while a measure's positions are computed again for a question (a
// tick's x while a page is drawn): the answer must not change the widths
// the page layout cut its systems from, and the drawing's resolution would
// measure them otherwise.
bool gKeepWidths = false;

// A view into the score's handle, not a copy. The entries pointer must not be used after the
// handle has been resized, because that can move the block.
struct TableView {
  int32_t count = 0;
  int32_t used = 0;  // bytes in use, header included
  EngravePositionTable::Entry* entries = nullptr;
};

// Counted to the end of usedBytes and not with sizeof, so padding or members after that field do
// not enter the stored layout.
constexpr int32_t kTableHeaderBytes = static_cast<int32_t>(offsetof(EngravePositionTable, usedBytes) + sizeof(int32_t));

// A measure's positions follow the measure table of the view mode they were
// computed in: a table kept for another mode answers nothing.
TableView ViewTable(ScoreHandle score) {
  TableView v;
  Handle h = score && *score ? (*score)->engravePositionTable : nullptr;
  // Despite its name, engravePositionCount holds the view mode plus one: a table made in mode 0 is
  // marked 1.
  if (h && (*score)->engravePositionCount != (*score)->scoreViewMode + 1) return v;
  if (!h || !*h || GetHandleSize(h) < kTableHeaderBytes) return v;
  std::memcpy(&v.count, *h + offsetof(EngravePositionTable, measureCount), sizeof(int32_t));
  std::memcpy(&v.used, *h + offsetof(EngravePositionTable, usedBytes), sizeof(int32_t));
  // Worked out in 64 bits, so a damaged count cannot wrap to a small size. The entries must fit in
  // the used bytes and those in the handle; otherwise the view comes back empty and the table
  // answers nothing.
  const int64_t need = kTableHeaderBytes + int64_t{v.count} * sizeof(EngravePositionTable::Entry);
  if (v.count < 0 || need > v.used || v.used > GetHandleSize(h)) return TableView{};
  v.entries = reinterpret_cast<EngravePositionTable::Entry*>(*h + kTableHeaderBytes);
  return v;
}

// Keeps the score's staff order. The caller must have checked the score handle, as the staff count
// is read straight from it.
std::vector<StaffHandle> TakingPart(ScoreHandle score) {
  std::vector<StaffHandle> out;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && StaffUsesEngraveSpacing(staff)) out.push_back(staff);
  }
  return out;
}

int32_t StaffIndex(ScoreHandle score, StaffHandle staff) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (GetScoreStaff(score, i) == staff) return i;
  return -1;
}

// The spacing of one run of positions (sorted, the last one the end).
int32_t SpaceRun(const EngraveSettings& s, std::vector<EngravePosition*>& p, int64_t S, int64_t u, bool perStaff) {
  // Walks from left to right, adding for each position first the room in front of it, then the gap
  // to the next one. With a noteGap of 8 and 120 for a quarter at staff size 72, two quarters
  // stand at 0 and 128 and the end at 248; at size 36 they stand at 0 and 64 with the end at 124.
  int64_t x = 0;
  const size_t n = p.size();
  for (size_t k = 0; k + 1 < n; ++k) {
    EngravePosition& q = *p[k];
    // Room in front of the head: side marks, then an accidental or else the plain gap. The first
    // position gets no plain gap, so an unmarked first note stands at 0.
    int64_t left = q.leftMarks * u;
    if (q.accidental) left += s.accidental;
    else if (k > 0) left += s.noteGap;
    if (perStaff && q.doubleAccidental) left += s.accidental;
    if (q.parenthesized) left += s.accidental;
    if (perStaff && q.headParenthesized) left += s.accidental / 2;
    // Lyrics and chord names share the space the notes already have, so the larger of the two
    // counts and not their sum.
    left = std::max<int64_t>(left, q.lyricBefore);
    x += left * S / 72;
    q.x = static_cast<int32_t>(x);
    // The time to the next position sets the gap, not the note's own length; a long note with
    // shorter ones under it is thus spaced by the short ones.
    int64_t gap = SpacingForDuration(&s, p[k + 1]->time - q.time);
    if (q.flagNote) gap += s.flagExtra;
    gap += q.rightMarks * u;
    gap = std::max<int64_t>(gap, q.lyricAfter);
    // The shortest values' spaces are narrower than their heads, rests,
    // flags and dots: the distance to the next head is at least this box,
    // a clearance and the next accidental.
    if (k + 2 < n) {
      const EngravePosition& r = *p[k + 1];
      // What the next position will add in front of itself in the following round. It is taken off
      // the needed distance below, so it does not count twice.
      int64_t next = r.accidental ? s.accidental : s.noteGap;
      if (perStaff && r.doubleAccidental) next += s.accidental;
      int64_t needed = q.width + kClearance;
      if (r.accidental) needed += kAccidentalBox + (perStaff && r.doubleAccidental ? kAccidentalBox : 0);
      // With a width of 45 and an accidental of 40 on the next note, needed is 45 + 11 + 49 = 105.
      // The gap becomes at least 65, and the next round adds the other 40. The inner minimum keeps
      // the difference from going below zero.
      gap = std::max(gap, needed - std::min(next, needed));
    } else {
      // The next position is the end of the measure, which gets no room in front, so the symbol's
      // box and the clearance are needed in full.
      gap = std::max<int64_t>(gap, q.width + kClearance);
    }
    x += gap * S / 72;
  }
  // The end takes the running x as it stands; marks, accidentals or text in front recorded on it
  // are not used.
  if (n > 0) p[n - 1]->x = static_cast<int32_t>(x);
  return static_cast<int32_t>(x);
}

}  // namespace

int32_t GetWorkingPositionCount() { return static_cast<int32_t>(Working().size()); }

// The pointer is good until the working table next changes. An index outside the table gives null.
const EngravePosition* GetWorkingPosition(int32_t index) {
  return index >= 0 && index < GetWorkingPositionCount() ? &Working()[static_cast<size_t>(index)] : nullptr;
}

// Returns the index of the position for a time, adding one if none is found. In shared mode the
// time alone identifies it, so staves with simultaneous notes meet in one position, which keeps
// the first one's staff index. In per-staff mode a negative hint adds without searching, and a
// hint from 0 up is where the search starts, so it must not lie beyond the staff's first position.
int32_t AddPositionTaquet(int32_t time, int16_t staff, bool perStaff, int32_t hint) {
  std::vector<EngravePosition>& w = Working();
  if (!perStaff) {
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i].time == time) return static_cast<int32_t>(i);
  } else if (hint >= 0) {
    for (size_t i = static_cast<size_t>(hint); i < w.size(); ++i)
      if (w[i].time == time && w[i].staff == staff) return static_cast<int32_t>(i);
  }
  try {
    // Grows in steps of 100. Growth moves the elements, so references taken before a call here
    // must not be used after it.
    if (w.size() == w.capacity()) w.reserve(w.size() + 100);
    EngravePosition p{};
    p.staff = staff;
    p.time = time;
    w.push_back(p);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported instead of letting the exception reach the caller.
    Collapse("%s", "Engrave mode : AddPositionTaquet overflow");
    return 0;
  }
  return static_cast<int32_t>(w.size()) - 1;
}

int ComparePositionTimes(const EngravePosition& a, const EngravePosition& b) {
  // Compared and not subtracted, since the difference of two distant times could overflow.
  return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
}

// Spreads a syllable's width over the space before and after its note, and tells whether the
// position grew. For widths 30 and 50 and k = 1, alignment 0 asks for 30 before, the room of the
// previous syllable; alignment 1 asks for 40 on both sides; other alignments ask for the
// syllable's own 50 before. The array must hold at least k + 1 widths.
bool WidenPositionForSyllable(int16_t alignment, const int32_t* spaces, int32_t k, EngravePosition* position) {
  if (!spaces || !position || k < 0) return false;
  const int32_t own = spaces[k], previous = k > 0 ? spaces[k - 1] : 0;
  int32_t before = 0, after = 0;
  if (alignment == 0) {
    before = previous;
    // The width of a later syllable is claimed by the position after it as its previous one, so
    // just the first slot asks for room behind itself.
    after = k == 0 ? own : 0;
  } else if (alignment == 1) {
    before = after = (own + previous) / 2;
  } else {
    before = own;
  }
  bool grew = false;
  // Values only grow, so several verses or staves can call this for one position in whatever order
  // and the widest wins.
  if (before > position->lyricBefore) position->lyricBefore = before, grew = true;
  if (after > position->lyricAfter) position->lyricAfter = after, grew = true;
  return grew;
}

void SetLyricTextStyle(StaffHandle staff, const TextStyle* style) {
  if (!style) return;
  int32_t size = style->tsSize;
  // Text that follows the staff size is scaled against 72 in whole points: size 12 on a band size
  // of 36 becomes 6.
  if (staff && *staff && (*staff)->textBands.textFollowsSize) size = size * (*staff)->textBands.staffSize / 72;
  TextFont(style->tsFont);
  TextFace(static_cast<uint8_t>(style->tsFace & 0x7F));
  TextSize(static_cast<float>(size));
}

// Fills textEndX of the slots from one line of styled text, using the font set in the current
// port. SetLyricTextStyle therefore has to come first. The style runs made for the measurement are
// released here.
void MeasureSyllableWidths(StaffHandle staff, const char* lineText, SyllableSlot* slots, int32_t count) {
  if (!slots || count <= 0) return;
  const char* text = GetStyledStringText(lineText);
  TEStyleRecord* runs = lineText ? CvtTextDataToStyleHandle(lineText) : nullptr;
  MeasureSyllableTextEnds(staff, slots, 0, count, text, runs);
  DisposeTEStyleRecord(runs);
}

namespace {

constexpr int32_t kChordNameBand = 2;

// One band's spaces in measure m: for each slot the largest width
// over the measure's verse lines, scaled by the lyric factor. The slots'
// count; 0 without lyrics.
int32_t MeasureBandSpaces(ScoreHandle score, StaffHandle staff, int32_t m, int32_t bandIndex, int32_t factor,
                          std::vector<SyllableSlot>& slots, std::vector<int32_t>& spaces, int16_t* alignment) {
  const TextBand* band = GetStaffTextBand(staff, bandIndex);
  if (!band) return 0;
  // Works on a copy, so the band's values do not depend on the staff's record staying in place
  // during the calls below.
  const TextBand b = *band;
  *alignment = b.alignment;
  // Both arrays get their full size even if few slots come back; only the first n elements mean
  // something to the caller.
  slots.assign(kMaxSyllableSlots, SyllableSlot{});
  const int32_t n = CollectMeasureSyllableSlots(slots.data(), staff, b.syllableMode, b.divisionCount, m, false, true, true);
  spaces.assign(kMaxSyllableSlots, 0);
  if (n <= 0) return 0;
  // Measured at 72 dpi in the measuring port; resolution and port come back after.
  const int16_t savedResolution = GetResolution();
  // Widths come out the same whatever resolution is being drawn at, and the inner block closes the
  // measuring port before the saved resolution is put back.
  SetResolution(72);
  {
    ScopedMeasuringPort measuring;
    // A scratch copy of the slots for one verse at a time, so the caller's slots keep the values
    // they were collected with.
    std::vector<SyllableSlot> line(slots.begin(), slots.begin() + n);
    // Each time the measure is played can have its own verse line; the loop ends when the play
    // order has no further occurrence.
    for (int32_t occurrence = 0; FindPlayOrderPosition(score, m, occurrence) >= 0; ++occurrence) {
      const char* text = GetBandItemText(staff, m, occurrence, bandIndex, nullptr);
      // A passage without text is skipped before the chord band's break below, so that band still
      // gets to a later passage that has some.
      if (!text || !GetStyledStringText(text) || !GetStyledStringText(text)[0]) continue;
      SetLyricTextStyle(staff, &b.style);
      MeasureSyllableWidths(staff, text, line.data(), n);
      for (int32_t k = 0; k < n; ++k)
        spaces[static_cast<size_t>(k)] =
            std::max<int32_t>(spaces[static_cast<size_t>(k)], line[static_cast<size_t>(k)].textEndX * factor / 12);
      // The chord band has one line, the same in every passage.
      if (bandIndex == kChordNameBand) break;
    }
  }
  SetResolution(savedResolution);
  return n;
}

int32_t MeasureLyricSpaces(ScoreHandle score, StaffHandle staff, int32_t m, const EngraveSettings& settings,
                           std::vector<SyllableSlot>& slots, std::vector<int32_t>& spaces, int16_t* alignment) {
  // A lyric factor of 0 switches the widening by lyrics off, as does a hidden lyrics band.
  if (settings.lyricFactor == 0 || !(*staff)->textBands.lyricsBandOn) return 0;
  return MeasureBandSpaces(score, staff, m, 1, settings.lyricFactor, slots, spaces, alignment);
}

// Chord names need the room their text takes, as syllables do, else the
// names of neighbouring notes run into each other (the duration's space
// that follows keeps two names apart). The spaces are tenths of a point at staff size 72 (a
// quarter's 120) and shrink with the staff while the names keep their
// printed width, so a name's width counts ten times, times 72 / size.
int32_t MeasureChordNameSpaces(ScoreHandle score, StaffHandle staff, int32_t m, std::vector<SyllableSlot>& slots,
                               std::vector<int32_t>& spaces, int16_t* alignment) {
  const StaffTextBands& bands = (*staff)->textBands;
  if (!bands.chordBandOn || !bands.showChordNames) return 0;
  // A staff size of zero or less counts as 72, and the bounds keep the division below from seeing
  // zero or giving a factor of 0.
  const int32_t size = std::clamp<int32_t>((*staff)->staffSize > 0 ? (*staff)->staffSize : 72, 8, 1000);
  // At size 72 the factor is 120, which the division by 12 turns into ten times the width. At size
  // 36 it is 240 or twenty times, and the later scaling by 36 / 72 brings that back to ten.
  return MeasureBandSpaces(score, staff, m, kChordNameBand, 120 * 72 / size, slots, spaces, alignment);
}

// Grace and ornament notes written beside a note need their room: the
// record's small notes before the note count left, those after it right,
// one mark each and one more for a shown accidental.
void CountSideMarks(StaffHandle staff, const StaffSymbol& sym, EngravePosition* q) {
  if (sym.attrIndex < 0) return;
  const SymbolAttributeRecord* record = GetAttributeRecord(staff, sym.attrIndex);
  if (!record || record->freeSlot) return;
  int32_t left = 0, right = 0;
  // A set first flag leaves the small notes out of the count. The list ends at the first slot not
  // in use.
  if (!record->headFlags[0])
    for (int32_t k = 0; k < kAddedHeadSlots && record->heads[k].inUse; ++k) {
      const AddedHeadSlot& slot = record->heads[k];
      // The slot after this one tells whether the column goes on; the last slot has none and
      // closes its column.
      const AddedHeadSlot* next = k + 1 < kAddedHeadSlots ? &record->heads[k + 1] : nullptr;
      // The members of a small chord stand in one column; an accidental
      // widens the group by about one more note.
      const bool chorded = slot.byte7 && next && next->inUse && next->byte5 == slot.byte5;
      // A column's head counts once, at its last member: two chorded notes without accidentals
      // give 0 + 1 = 1 mark. A low three-bit value of 2 stands for no accidental to draw.
      const int32_t room = ((slot.accidental & 7) != 2 ? 1 : 0) + (chorded ? 0 : 1);
      (slot.flag ? right : left) += room;
    }
  // The group before the note stands a few points off its head: one mark more.
  if (left > 0) ++left;
  // On tablature the trill and turn flags take marks of their own, added to those of the small
  // notes.
  if ((*staff)->tablature) {
    if (record->trillFlag) right += 3;
    if (record->turnFlag) left += 4;
  }
  // Staves or chord notes that share a position overlap in the same room, so the largest demand is
  // kept and nothing is added up.
  q->leftMarks = static_cast<int16_t>(std::max<int32_t>(q->leftMarks, left));
  q->rightMarks = static_cast<int16_t>(std::max<int32_t>(q->rightMarks, right));
}

}  // namespace

// Fills the working table with the sorted and spaced positions of measure m and, unless that is
// held back, sets the measure's width factor. The result is a hint for the next measure: the
// earliest measure holding a symbol that sounds past this one's end, or m + 1. Passing it on lets
// the symbol search start early enough for held notes.
int32_t ComputeMeasureSpacing(ScoreHandle score, int32_t m, int32_t hint) {
  std::vector<EngravePosition>& w = Working();
  w.clear();
  if (!score || !*score || m < 0) return m + 1;
  // Saved and not simply cleared at the end, because the loop over the whole score holds the flag
  // up around this call.
  const bool savedComputing = gComputing;
  gComputing = true;
  EngraveSettings settings{};
  GetScoreEngraveSettings(score, &settings);
  const bool perStaff = settings.perStaff != 0;
  // Times are summed in 64 bits, so long durations near the end of the range do not wrap.
  const int64_t t0 = GetMeasureStartTime(score, m);
  const int64_t t1 = t0 + GetMeasureDuration(score, m);
  const std::vector<StaffHandle> staves = TakingPart(score);
  int32_t S = 0;
  int32_t candidate = -1;
  bool empty = true;
  auto split = EngravingNotationTable().Get().SplitSymbolForDisplay;
  std::vector<SyllableSlot> slots, chordSlots;
  std::vector<int32_t> spaces, chordSpaces;
  for (StaffHandle staff : staves) {
    const int16_t index = static_cast<int16_t>(StaffIndex(score, staff));
    // The start is added with hint -1, as this staff has no positions yet; its index p0 is then
    // where later searches for the staff begin.
    const int32_t p0 = AddPositionTaquet(static_cast<int32_t>(t0), index, perStaff, -1);
    // Start and end exist even for a staff without symbols, so a run has an end to measure to.
    AddPositionTaquet(static_cast<int32_t>(t1), index, perStaff, p0);
    // The largest staff taking part scales the measure, so the shared distances suit it too.
    S = std::max<int32_t>(S, (*staff)->staffSize);
    int32_t from = FindSymbolAtMeasureStart(score, staff, std::min(std::max(hint, 0), m));
    // A note begun in an earlier measure still puts pieces in this one,
    // whatever measure the caller started from.
    while (from > 0 && from <= (*staff)->symbolCount) {
      // Steps back while the preceding symbol reaches past the measure's start or is chained to a
      // chord, and stops at the first that does neither. Chord members are thus not cut apart at
      // the starting point.
      const StaffSymbol* before = GetStaffSymbol(staff, from - 1);
      if (!before || (GetSymbolTime(staff, from - 1) + int64_t{before->duration} <= t0 && !(before->flags & chordNext))) break;
      --from;
    }
    const int32_t to = FindSymbolAtMeasureStart(score, staff, m + 1);
    int16_t alignment = 0;
    const int32_t slotCount = MeasureLyricSpaces(score, staff, m, settings, slots, spaces, &alignment);
    // Syllables are matched to a position by exact time; a slot at a time where no piece starts
    // widens nothing here.
    const auto widen = [&](int64_t at, EngravePosition& q) {
      for (int32_t k = 0; k < slotCount; ++k)
        if (t0 + slots[static_cast<size_t>(k)].timeOffset == at) WidenPositionForSyllable(alignment, spaces.data(), k, &q);
    };
    // Division slots fall at fixed parts of the measure where perhaps no note begins, so they get
    // positions of their own before the symbols are read.
    if (slotCount > 0 && slots[0].slotKind == kDivisionSlot)
      for (int32_t k = 0; k < slotCount; ++k) {
        const int64_t at = t0 + slots[static_cast<size_t>(k)].timeOffset;
        const int32_t q = AddPositionTaquet(static_cast<int32_t>(at), index, perStaff, p0);
        WidenPositionForSyllable(alignment, spaces.data(), k, &w[static_cast<size_t>(q)]);
      }
    int16_t chordAlignment = 0;
    const int32_t chordCount = MeasureChordNameSpaces(score, staff, m, chordSlots, chordSpaces, &chordAlignment);
    // Every chord slot is a position, so a name over a held note still gets
    // its room; the last name keeps clear of the bar line.
    for (int32_t k = 0; k < chordCount; ++k) {
      const int64_t at = t0 + chordSlots[static_cast<size_t>(k)].timeOffset;
      // The end position is the bar line, so a name there or outside the measure adds nothing.
      if (at < t0 || at >= t1) continue;
      const int32_t q = AddPositionTaquet(static_cast<int32_t>(at), index, perStaff, p0);
      EngravePosition& position = w[static_cast<size_t>(q)];
      WidenPositionForSyllable(chordAlignment, chordSpaces.data(), k, &position);
      const int32_t own = chordSpaces[static_cast<size_t>(k)];
      // Where a name's width is normally claimed by the slot after it, the last name has none and
      // must ask for its own room behind. A centred name reaches half its width past the note; an
      // end-aligned one does not reach past it.
      if (k == chordCount - 1 && chordAlignment != kAlignEnd)
        position.lyricAfter = std::max(position.lyricAfter, chordAlignment == kAlignCentre ? own / 2 : own);
    }
    // Symbols are read up to the next measure's first one, with the staff's count as a second
    // bound.
    for (int32_t i = std::max(from, 0); i < to && i < (*staff)->symbolCount; ++i) {
      const StaffSymbol sym = *GetStaffSymbol(staff, i);
      const int64_t time = GetSymbolTime(staff, i);
      const int64_t end = time + sym.duration;
      if (end <= t0) continue;
      if (end > t1) {
        // The smallest measure over the staves is kept, so one hint serves them together.
        const int32_t sm = GetSymbolMeasure(staff, i);
        if (candidate < 0 || sm < candidate) candidate = sm;
      }
      // Fillers and pitch -4 do not count as content, so a measure holding nothing else gets the
      // empty width factor.
      if (sym.pitch != kFillerPitch && sym.pitch != -4) empty = false;
      // The displayed pieces: from notation when it is there, else the note cut at the bars.
      std::vector<std::pair<int64_t, int64_t>> pieces;
      StaffSymbol** made = split ? split(staff, i) : nullptr;
      if (made && *made) {
        const int32_t n = GetHandleSize(reinterpret_cast<Handle>(made)) / static_cast<int32_t>(sizeof(StaffSymbol));
        // The pieces follow each other without gaps, so each one's start is the sum of the lengths
        // before it.
        int64_t at = time;
        for (int32_t k = 0; k < n; ++k) {
          pieces.emplace_back(at, (*made)[k].duration);
          at += (*made)[k].duration;
        }
      } else {
        // Without a split the symbol counts once, at its own start; one begun in an earlier
        // measure then adds no position here.
        pieces.emplace_back(time, sym.duration);
      }
      // The split hands over a handle that the caller owns, so it is released whether or not it
      // held pieces.
      if (made) DisposeHandle(reinterpret_cast<Handle>(made));
      bool firstPiece = true;
      for (const auto& [at, length] : pieces) {
        if (at >= t0 && at < t1) {
          const int32_t k = AddPositionTaquet(static_cast<int32_t>(at), index, perStaff, p0);
          // Taken after the position was added, since adding can move the table; it is not kept
          // into the next round.
          EngravePosition& q = w[static_cast<size_t>(k)];
          const bool flagged = length < 40320 && sym.pitch >= 0 && !(sym.flags & kBeamedToNext);
          if (flagged) q.flagNote = 1;
          const int32_t piece = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
          const bool drawn = sym.pitch >= 0 || (sym.pitch != kFillerPitch && sym.pitch != -4 && !(sym.flags & kHiddenFiller));
          // Symbols at one position overlap in their boxes, so the widest sets the room. Hidden
          // and filler symbols leave it unchanged.
          if (drawn) q.width = std::max(q.width, EngraveSymbolWidth(piece, sym.pitch < 0, flagged));
          // An accidental stands at the start of the note alone; the pieces tied on after it take
          // no room for one.
          if (firstPiece && sym.pitch >= 0) {
            int32_t line = 0, accidental = 2;
            ComputeNoteLineAndAccidental(staff, &sym, &line, &accidental, -1, static_cast<int32_t>(at));
            // The low six bits hold the accidental, with 2 for none to draw, and bit 0x40 marks a
            // double one.
            if ((accidental & 0x3F) != 2) q.accidental = 1;
            if (accidental & 0x40) q.doubleAccidental = 1;
          }
          if (firstPiece) CountSideMarks(staff, sym, &q);
          widen(at, q);
        }
        // Cleared even if the first piece lay before this measure, so a note held over from
        // earlier brings no accidental or side marks into it.
        firstPiece = false;
      }
    }
  }
  // No staff takes part or none has a size; 72 leaves the distances unscaled.
  if (S == 0) S = 72;
  // Sorting comes after the last addition, because the indices used above are lost here and the
  // pointers taken below need the final order. Equal times keep their staff order.
  std::stable_sort(w.begin(), w.end(), [](const EngravePosition& a, const EngravePosition& b) {
    return ComparePositionTimes(a, b) < 0;
  });
  const int64_t u = settings.markUnit;  // the format's mark spacing (0 by default) is not stored: see docs/departures.md
  int32_t natural = 0;
  if (!perStaff) {
    std::vector<EngravePosition*> run;
    for (EngravePosition& p : w) run.push_back(&p);
    natural = SpaceRun(settings, run, S, u, false);
  } else {
    // Each staff by itself, then merged time by time: a time gets the
    // largest x any staff asks for, and each staff keeps the shift it took.
    struct Lane {
      std::vector<EngravePosition*> own;
      size_t next = 0;
      int64_t shift = 0;
    };
    std::vector<Lane> lanes;
    std::vector<int16_t> ids;
    for (EngravePosition& p : w) {
      // Lanes are found by staff index, so positions of different staves may be interleaved in the
      // table.
      auto it = std::find(ids.begin(), ids.end(), p.staff);
      if (it == ids.end()) {
        ids.push_back(p.staff);
        lanes.emplace_back();
        it = ids.end() - 1;
      }
      lanes[static_cast<size_t>(it - ids.begin())].own.push_back(&p);
    }
    // The spacing of each staff alone is kept here, because the merge overwrites the x in the
    // shared positions while it still needs these.
    std::vector<std::vector<int32_t>> own(lanes.size());
    for (size_t l = 0; l < lanes.size(); ++l) {
      SpaceRun(settings, lanes[l].own, S, u, true);
      for (EngravePosition* p : lanes[l].own) own[l].push_back(p->x);
    }
    std::vector<int32_t> times;
    // The table is sorted, so comparing with the last time taken is enough to list each one once.
    for (const EngravePosition& p : w)
      if (times.empty() || times.back() != p.time) times.push_back(p.time);
    // Say one staff has 0, 128 and 248 for two quarters and the end, and another 0 and 160 for a
    // half note. At the second quarter the other staff is interpolated to 80, so 128 wins; at the
    // end 248 wins over 160. Both staves then share 0, 128 and 248.
    for (int32_t T : times) {
      int64_t common = 0;
      std::vector<int64_t> at(lanes.size(), 0);
      for (size_t l = 0; l < lanes.size(); ++l) {
        Lane& lane = lanes[l];
        if (lane.own.empty()) continue;
        const size_t n = lane.next;
        const std::vector<int32_t>& x = own[l];
        // Past its last position a staff stays at that x. At one of its own times, or before its
        // first, it uses that position's x. Between two positions it is interpolated by time.
        if (n >= lane.own.size()) at[l] = x.back() + lane.shift;
        else if (lane.own[n]->time == T || n == 0) at[l] = x[n] + lane.shift;
        else
          at[l] = x[n - 1] + lane.shift +
                  MulDivRound(x[n] - x[n - 1], T - lane.own[n - 1]->time, lane.own[n]->time - lane.own[n - 1]->time);
        common = std::max(common, at[l]);
      }
      for (EngravePosition& p : w)
        if (p.time == T) p.x = static_cast<int32_t>(common);
      for (size_t l = 0; l < lanes.size(); ++l) {
        Lane& lane = lanes[l];
        if (lane.next < lane.own.size() && lane.own[lane.next]->time == T) {
          // The staff was moved from its own x to the common one, and its later positions move by
          // the same amount, so its gaps do not shrink. Staves without a position at this time
          // keep their shift until their next one.
          lane.shift += common - at[l];
          ++lane.next;
        }
      }
    }
    natural = w.empty() ? 0 : w.back().x;
  }
  // Kept at 1 or more because the factor and the questions below divide by it or relate to it.
  natural = std::max(natural, 1);
  if (settings.autoWidth && !gKeepWidths)
    SetMeasureWidthFactorAt(score, m, EngraveWidthFactor(&settings, natural, static_cast<int32_t>(t1 - t0), empty));
  gComputing = savedComputing;
  return candidate >= 0 ? candidate : m + 1;
}

void FreeEngravePositions(ScoreHandle score) { DropEngravePositions(score); }

void StoreMeasureEngravePositions(ScoreHandle score, int32_t m) {
  if (!score || !*score) return;
  // A reference to the score's own field, so the handle made below is stored in the score by the
  // assignment.
  Handle& h = (*score)->engravePositionTable;
  using Entry = EngravePositionTable::Entry;
  if (h && (*score)->engravePositionCount != (*score)->scoreViewMode + 1) FreeEngravePositions(score);
  if (!h) {
    // One entry for each measure, cleared to zero. Offset 0 would point into the header, so it
    // marks a measure not stored yet, and LoadMeasureEngravePositions tests for it.
    const int32_t count = std::max<int32_t>((*score)->measureCount, 0);
    const int32_t used = static_cast<int32_t>(kTableHeaderBytes + count * sizeof(Entry));
    h = NewHandleClearTagged(used, MakeTag("ctq1"));
    if (!h) return;
    (*score)->engravePositionCount = static_cast<int16_t>((*score)->scoreViewMode + 1);
    std::memcpy(*h + offsetof(EngravePositionTable, measureCount), &count, sizeof count);
    std::memcpy(*h + offsetof(EngravePositionTable, usedBytes), &used, sizeof used);
  }
  const TableView v = ViewTable(score);
  if (m < 0 || m >= v.count) return;
  const std::vector<EngravePosition>& w = Working();
  const int32_t size = v.used;
  // Positions are appended after the bytes in use. Storing a measure again leaves its earlier run
  // in place unused and points the entry at the new one.
  const int64_t grown = int64_t{size} + static_cast<int64_t>(w.size()) * sizeof(EngravePosition);
  constexpr int64_t kLargest = INT32_MAX / 2;
  // Beyond this size the measure is simply not kept; the working table still holds it for the
  // present question.
  if (grown > kLargest) return;
  // Grown by one measure at a time, an exact size would copy the whole
  // table at every measure: the room doubles instead (the exact size when
  // the double cannot be had).
  if (const int64_t room = GetHandleSize(h); grown > room) {
    SetHandleSize(h, static_cast<int32_t>(std::min(std::max(grown, 2 * room), kLargest)));
    if (MemError() != noErr && !SetHandleSizeReported(h, static_cast<int32_t>(grown))) return;
  }
  if (!w.empty()) std::memcpy(*h + size, w.data(), w.size() * sizeof(EngravePosition));
  // The used size is raised after the positions are in, and the entry is written last, so the
  // entry refers to bytes already counted as used.
  const int32_t used = static_cast<int32_t>(grown);
  std::memcpy(*h + offsetof(EngravePositionTable, usedBytes), &used, sizeof used);
  Entry e{size, static_cast<int32_t>(w.size()), std::max(w.empty() ? 1 : w.back().x, 1)};
  // Addressed from the handle anew and not through the view taken above, whose pointer the resize
  // may have left stale.
  std::memcpy(*h + kTableHeaderBytes + static_cast<size_t>(m) * sizeof(Entry), &e, sizeof e);
}

// Brings measure m into the working table and returns its natural width, which is at least 1 when
// computed here. A kept measure is copied out; otherwise it is computed and stored for the next
// question. With a table present, m is clamped to its range, so a number past the end answers for
// the last measure.
int32_t LoadMeasureEngravePositions(ScoreHandle score, int32_t m) {
  if (!score || !*score) return 1;
  TableView v = ViewTable(score);
  if (v.count > 0) m = std::clamp(m, 0, v.count - 1);
  if (v.count > 0 && v.entries[m].offset > 0) {
    const EngravePositionTable::Entry e = v.entries[m];
    Handle h = (*score)->engravePositionTable;
    std::vector<EngravePosition>& w = Working();
    w.resize(static_cast<size_t>(e.count));
    // The run must lie within the used bytes; if it does not, or is empty, the working table is
    // left empty and callers fall back on their own defaults.
    if (e.count > 0 && int64_t{e.offset} + int64_t{e.count} * static_cast<int64_t>(sizeof(EngravePosition)) <= v.used)
      std::memcpy(w.data(), *h + e.offset, w.size() * sizeof(EngravePosition));
    else
      w.clear();
    return e.naturalWidth;
  }
  const bool savedKeep = gKeepWidths;
  gKeepWidths = true;
  // Starting from m itself is enough, since the computation steps back to notes that are still
  // held from earlier measures.
  ComputeMeasureSpacing(score, m, m);
  gKeepWidths = savedKeep;
  StoreMeasureEngravePositions(score, m);
  const std::vector<EngravePosition>& w = Working();
  return std::max(w.empty() ? 1 : w.back().x, 1);
}

void ComputeScoreEngraveSpacingOf(ScoreHandle score) {
  if (!score || !*score || gComputing) return;
  // The old table goes before anything is computed, so a score without staves ends up with none.
  FreeEngravePositions(score);
  if ((*score)->staffCount <= 0) return;
  gComputing = true;
  int32_t hint = 0;
  const int32_t count = (*score)->measureCount;
  for (int32_t m = 0; m < count; ++m) {
    // The hint of one measure feeds the next, so the measures have to be taken in rising order.
    hint = ComputeMeasureSpacing(score, m, hint);
    StoreMeasureEngravePositions(score, m);
    gComputing = true;
  }
  gComputing = false;
  // The spare room goes: the kept table holds what it uses.
  if (const TableView v = ViewTable(score); v.entries && v.used < GetHandleSize((*score)->engravePositionTable))
    SetHandleSize((*score)->engravePositionTable, v.used);
}

void ComputeScoreEngraveSpacing(DocumentRecord* document) {
  // InitEngravingLayer installs this as RebuildEngravePositions, through which the score model has
  // the spacing made anew.
  if (document) ComputeScoreEngraveSpacingOf(document->currentScore);
}

// ---- Questions ----------------------------------------------------------------------------

int32_t EngraveXOfTimeInMeasure(ScoreHandle score, bool, int32_t m, int32_t t, int32_t W) {
  // Here t counts ticks from the measure's start and W is the width the measure's notes are to
  // fill; the result lies in that width. Where no engraved position can answer, the time is placed
  // in proportion to the duration.
  if (!score || !*score || m < 0) return 0;
  const int32_t duration = GetMeasureDuration(score, m);
  auto proportional = [&] { return duration > 0 ? MulDivRound(W, t, duration) : 0; };
  if (t < 0 || m >= (*score)->measureCount) return proportional();
  const int32_t n = LoadMeasureEngravePositions(score, m);
  const std::vector<EngravePosition>& w = Working();
  if (w.empty() || n <= 0) return proportional();
  const int64_t T = int64_t{GetMeasureStartTime(score, m)} + t;
  // Scales from the natural width n to W, rounding to the nearest: x = 128 of 248 in a width of
  // 500 gives 128248 / 496, which is 258.
  auto scaled = [&](int64_t x) { return static_cast<int32_t>((x * W * 2 + n) / (2 * int64_t{n})); };
  // A time within 2 ticks of a note's is that note's x.
  for (const EngravePosition& p : w)
    if (p.time >= T - 2 && p.time <= T + 2) return scaled(p.x);
  // The last position at or before the time; the table is sorted, so later matches replace earlier
  // ones.
  size_t k = 0;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i].time <= T) k = i;
  int64_t x = w[k].x;
  if (w[k].time != T) {
    if (k + 1 >= w.size() || w[k].time > T) return proportional();
    // In per-staff mode several positions share a time. They are passed over, since interpolating
    // between two of them would divide by zero.
    size_t next = k + 1;
    while (next < w.size() && w[next].time == w[k].time) ++next;
    if (next >= w.size()) return proportional();
    x = w[k].x + (int64_t{w[next].x} - w[k].x) * (T - w[k].time) / (w[next].time - w[k].time);
  }
  return scaled(x);
}

int32_t GetEngraveXOfTimeInNotes(ScoreHandle score, int32_t time) {
  // While spacing is being computed the answer is -1, because loading a measure would overwrite
  // the working table in the middle of its making.
  if (!score || !*score || !(*score)->measureTables[0] || gComputing) return -1;
  const int32_t m = FindMeasureAtTime(score, time);
  if (m < 0 || m >= (*score)->measureCount) return -1;
  const int32_t start = GetMeasureStartTime(score, m);
  // The end of the measure itself is still accepted and lands at the right edge of the note area.
  if (time < start || time > start + GetMeasureDuration(score, m)) return -1;
  return EngraveXOfTimeInMeasure(score, false, m, time - start, GetMeasureNoteAreaWidth(score, m)) +
         GetMeasureNotesX(score, m);
}

int32_t GetEngraveXOfTime(ScoreHandle score, int32_t time) {
  const int32_t x = GetEngraveXOfTimeInNotes(score, time);
  // -1 is the mark for no engraved position, and the proportional x takes over.
  return x == -1 ? TimeToXProportional(score, time, false) : x;
}

int32_t EngraveTimeOfFraction(ScoreHandle score, int32_t m, double f) {
  if (!score || !*score || f <= 0.0001) return 0;
  const int32_t n = LoadMeasureEngravePositions(score, m);
  const std::vector<EngravePosition>& w = Working();
  const int32_t start = GetMeasureStartTime(score, m);
  const int32_t duration = GetMeasureDuration(score, m);
  // Large distances stand for nothing found yet. The times start out as the measure's two ends,
  // which serve when one side has no position.
  double db = 1e9, da = 1e9;
  int64_t tb = 0, ta = duration;
  for (const EngravePosition& p : w) {
    const double r = static_cast<double>(p.x) / std::max(n, 1);
    const int64_t offset = int64_t{p.time} - start;
    if (std::fabs(r - f) < 0.0001) return static_cast<int32_t>(offset);
    if (r < f && f - r < db) db = f - r, tb = offset;
    if (r > f && r - f < da) da = r - f, ta = offset;
  }
  // With no position on a side, the measure's edge takes its place, at distance f from the left or
  // 1 - f from the right.
  if (db > 1) db = f;
  if (da > 1) da = 1 - f;
  if (da + db <= 0) return static_cast<int32_t>(tb);
  return static_cast<int32_t>(std::trunc(static_cast<double>(ta - tb) * db / (da + db)) + tb);
}

int32_t GetEngraveTimeAtX(ScoreHandle score, int32_t x) {
  if (!score || !*score) return -1;
  const int32_t m = FindMeasureAtXInMode(score, x);
  if (m < 0 || m >= (*score)->measureCount) return -1;
  const int32_t width = std::max(GetMeasureNoteAreaWidth(score, m), 1);
  // Points left of the notes count as the measure's start, and the upper bound just under 1 keeps
  // points past the right edge short of the full width.
  const double f = std::clamp(static_cast<double>(x - GetMeasureNotesX(score, m)) / width, 0.0, 0.99999);
  return EngraveTimeOfFraction(score, m, f) + GetMeasureStartTime(score, m);
}

// Returns a new handle with pairs of time and natural x in rising time, running from the measure's
// start to its end; the caller owns it. It is null for missing input or when memory runs out.
Handle BuildMeasureTimeXMap(ScoreHandle score, int32_t m) {
  if (!score || !*score || m < 0) return nullptr;
  const int32_t n = LoadMeasureEngravePositions(score, m);
  const std::vector<EngravePosition>& w = Working();
  const int32_t start = GetMeasureStartTime(score, m), duration = GetMeasureDuration(score, m);
  // The start is there from the beginning at x 0. A first note pushed right by an accidental
  // raises that x below.
  std::vector<EngraveTimeX> pairs{{0, 0}};
  for (const EngravePosition& p : w) {
    const int32_t offset = p.time - start;
    // Positions at the measure's end are left out, because the closing pair is added separately
    // after the sort.
    if (offset < 0 || offset >= duration) continue;
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const EngraveTimeX& e) { return e.time == offset; });
    if (it == pairs.end()) pairs.push_back({offset, static_cast<float>(p.x)});
    else it->x = std::max(it->x, static_cast<float>(p.x));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const EngraveTimeX& a, const EngraveTimeX& b) { return a.time < b.time; });
  pairs.push_back({duration, static_cast<float>(n)});
  Handle h = NewHandleTagged(static_cast<int32_t>(pairs.size() * sizeof(EngraveTimeX)), MakeTag("enph"));
  if (h) std::memcpy(*h, pairs.data(), pairs.size() * sizeof(EngraveTimeX));
  return h;
}

// ---- In the page layout's measure table ---------------------------------------------------

namespace {

struct LayoutTable {
  const MeasureEntry* entries = nullptr;
  int32_t count = 0;
};

LayoutTable LayoutEntries(ScoreHandle score) {
  LayoutTable t;
  if (!score || !*score) return t;
  // The table of slot 3 is preferred, and slot 0 stands in where the score has none. The pointer
  // taken from it is borrowed, so it holds only while the table stays in place.
  MeasureTableHandle table = (*score)->measureTables[3] ? (*score)->measureTables[3] : (*score)->measureTables[0];
  if (!table || !*table) return t;
  t.entries = *table;
  // The smaller count wins, so a table longer or shorter than the score's measures is not read
  // past either.
  t.count = std::min<int32_t>(RecordCount(table), (*score)->measureCount);
  return t;
}

}  // namespace

int32_t GetMeasureTrailingWidth(ScoreHandle score, int32_t m) {
  const LayoutTable t = LayoutEntries(score);
  if (t.count <= 0) return 0;
  // A measure number out of range answers for the nearest measure.
  return t.entries[std::clamp(m, 0, t.count - 1)].noteAreaWidth;
}

int32_t GetEngraveLayoutXOfTime(ScoreHandle score, int32_t time) {
  const LayoutTable t = LayoutEntries(score);
  if (t.count <= 0 || time < 0) return 0;
  // Finds the last measure that starts at or before the time, so times after the end of the score
  // go to the last one.
  int32_t m = 0;
  while (m + 1 < t.count && static_cast<int64_t>(t.entries[m + 1].startTick) <= time) ++m;
  const MeasureEntry& e = t.entries[m];
  const int32_t offset = time - static_cast<int32_t>(e.startTick);
  // The x inside the note area is moved by the measure's left edge and by the distance from there
  // to the notes.
  return EngraveXOfTimeInMeasure(score, true, m, offset, e.noteAreaWidth) + e.xStart + e.notesOffset;
}

int32_t GetEngraveTimeAtLayoutX(ScoreHandle score, int32_t x) {
  const LayoutTable t = LayoutEntries(score);
  if (t.count <= 0) return 0;
  int32_t m = 0;
  while (m + 1 < t.count && t.entries[m + 1].xStart <= x) ++m;
  const MeasureEntry& e = t.entries[m];
  // This is the left edge of the note area, right of whatever stands at the start of the measure.
  const int32_t right = e.xStart + e.notesOffset, width = std::max(e.noteAreaWidth, 1);
  const int32_t start = static_cast<int32_t>(e.startTick);
  // The left half of the space before the notes belongs to the time before the bar, given as 2
  // ticks under the start. With xStart 100 and notesOffset 20 the notes begin at 120, and an x
  // below 110 counts as before.
  if (x < right - e.notesOffset / 2) return start - 2;
  if (x >= right + width) {
    // The last measure has no successor in the table, so its end comes from its duration.
    const int32_t next = m + 1 < t.count ? static_cast<int32_t>(t.entries[m + 1].startTick)
                                         : start + GetMeasureDuration(score, m);
    return next - 3;
  }
  const double f = std::clamp(static_cast<double>(x - right) / width, 0.0, 1.0);
  return EngraveTimeOfFraction(score, m, f) + start;
}

int32_t GetEngraveViewXOfPosition(DocumentRecord* document, int32_t m, int32_t time) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score) return 0;
  // Paired with the EndScoreUpdate at the end; a return added between the two has to close the
  // update as well.
  BeginScoreUpdate(score);
  const int32_t n = LoadMeasureEngravePositions(score, m);
  const std::vector<EngravePosition>& w = Working();
  int32_t x = 0;
  if (!w.empty()) {
    size_t k = 0;
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i].time <= time) k = i;
    // Only an exact time uses its own position; one between positions gets the x of the measure's
    // first position.
    x = w[k].time == time ? w[k].x : w[0].x;
  }
  // The natural x is turned into a fraction of the natural width and applied to the width the
  // measure has now.
  const int32_t result = GetMeasureNotesViewX(document, m) +
                         static_cast<int32_t>(static_cast<double>(x) / std::max(n, 1) * GetMeasureNoteAreaWidth(score, m));
  EndScoreUpdate(score);
  return result;
}
