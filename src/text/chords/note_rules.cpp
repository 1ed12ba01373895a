/*
 * Decides which notes of a staff a rule applies to and places the rules' labels around the staff.
 * NoteMatchesRule tests one rule against one symbol; FindMatchingNoteRule walks the staff's rule
 * array with it, and both labelling and the usage check build on that walk. A rule may be relative
 * to a note on another staff, which FindReferencePitch looks up by running the matcher again with
 * a tick of -1. Label layout collects the due labels, finds free rectangles for the new ones, then
 * stores them as attribute items on the symbols, where the next layout finds them as fixed.
 */
#include "text/chords/note_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "score/time/accidentals.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/links/symbol_geometry.h"
#include "score/time/key_signatures.h"
#include "score/score_handles.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "text/chords/chord_symbols.h"
#include "text/measuring_port.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_style_prefs.h"

namespace {

constexpr FourCharTag kRulesTag = MakeTag("T230");
constexpr int32_t kWholeNoteTicks = 80640 * 2;

NoteRule** Rules(StaffHandle staff) { return reinterpret_cast<NoteRule**>((*staff)->noteRules); }
// Takes the smaller of the stored count and the records really in the handle, so an index below it
// is valid even if the two disagree.
int32_t RuleCount(StaffHandle staff) {
  return staff ? std::min<int32_t>((*staff)->noteRuleCount, RecordCount(Rules(staff))) : 0;
}

// C++ % keeps the sign of the dividend, so 12 is added back: -1 gives 11.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

int32_t SignOffset(int32_t code) {
  switch (code) {
    case kAlterationSharp: return 1;
    case kAlterationFlat: return -1;
    case kAlterationDoubleSharp: return 2;
    case kAlterationDoubleFlat: return -2;
    default: return 0;
  }
}

// The symbol's index on its staff: the symbol itself when it lies in the
// staff's array, else the chord member of that pitch at the tick.
int32_t SymbolIndexOf(StaffHandle staff, const StaffSymbol* symbol, int32_t tick) {
  const int32_t count = (*staff)->symbolCount;
  if (count <= 0 || !(*staff)->symbols) return -1;
  const StaffSymbol* first = *(*staff)->symbols;
  // A caller may pass a copy of a symbol, as IsNoteRuleUsed does; its address then lies outside
  // the array and the search by tick and pitch below takes over.
  if (symbol >= first && symbol < first + count) return static_cast<int32_t>(symbol - first);
  const int32_t at = FindSymbolIndexAtTime(staff, tick);
  if (at < 0 || at >= count) return -1;
  const int32_t from = FindChordStart(staff, at), to = FindChordEnd(staff, from);
  for (int32_t i = from; i <= to && i < count; ++i)
    if ((*(*staff)->symbols)[i].pitch == symbol->pitch) return i;
  // No chord member has this pitch, so the symbol found at the tick stands in.
  return at;
}

// The accidental written before the note, as the staff shows it (the key
// and the accidentals met earlier in its measure): a semitone offset, 100
// for a natural sign; and the letter of its line.
int32_t WrittenAccidental(StaffHandle staff, const StaffSymbol* symbol, int32_t tick, int32_t* letter) {
  int32_t line = 0, displayed = kAlterationNatural;
  ComputeNoteLineAndAccidental(staff, symbol, &line, &displayed, SymbolIndexOf(staff, symbol, tick), tick);
  *letter = ((line % 7) + 7) % 7;
  displayed &= 0x3F;  // without the cautionary mark
  // 100 lies outside the -2 to 2 that SignOffset returns, so the caller can tell a natural sign
  // from no offset.
  if (displayed == kAlterationNone) return 100;  // a natural sign
  return SignOffset(displayed);
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap and labels
// may be stacked without a gap.
bool Overlaps(const Rect32& a, const Rect32& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The pointer goes into the staff's rule array. Fetch it again after AddNoteRule, which resizes
// that array.
NoteRule* GetNoteRule(StaffHandle staff, int32_t index) {
  if (!staff || index < 0 || index >= RuleCount(staff)) return nullptr;
  return &(*Rules(staff))[index];
}

// Returns the new rule's index, or -1 on failure. The new rule starts as a copy of the last one
// without its label; the first rule on a staff gets defaults that leave each condition switched
// off, so it matches any symbol.
int32_t AddNoteRule(StaffHandle staff) {
  if (!staff) return -1;
  NoteRule** rules = Rules(staff);
  if (!rules) {
    rules = NewRecordHandle<NoteRule>(0, kRulesTag);
    if (!rules) return -1;
    (*staff)->noteRules = AsHandle(rules);
    (*staff)->noteRuleCount = 0;
  }
  int32_t n = RuleCount(staff);
  // The count is stored in 16 bits, so growth stops at INT16_MAX.
  if (n >= INT16_MAX || !ResizeRecordHandle(rules, n + 1)) return -1;
  NoteRule& rule = (*rules)[n];
  if (n > 0) {
    rule = (*rules)[n - 1];
    rule.label[0] = 0;
    // The struct copy shares the previous rule's attributes. Each rule needs its own, because
    // FreeNoteRules frees them rule by rule.
    rule.attributeGroups = DuplicateNoteRuleAttributes(rule.attributeGroups);
  } else {
    std::memset(&rule, 0, sizeof rule);
    rule.markFilter = -1;
    rule.pitch = -1;
    rule.valueFilter = 65535;
    rule.instrumentIndex = (*staff)->instrumentIndex;
    rule.enabled = 1;
    rule.velocity = 255;
    rule.attributeAction = 65535;
    rule.playPercent = 65535;
    rule.playOffset = 32767;
    rule.tickValue = kWholeNoteTicks / 2;
    rule.extraByte = 60;
    rule.labelMode = kLabelFirstNote;
    rule.accidental = kAlterationNatural;
    rule.velocityHigh = 127;
    rule.velocityOutHigh = 127;
  }
  (*staff)->noteRuleCount = static_cast<int16_t>(n + 1);
  return n;
}

Handle DuplicateNoteRules(StaffHandle staff) {
  if (!staff || !Rules(staff)) return nullptr;
  // This copies the records with their attribute references; the loop then replaces each reference
  // by a duplicate, so the result can be freed apart from the staff's rules.
  NoteRule** copy = DuplicateRecordHandle(Rules(staff));
  if (!copy) return nullptr;
  for (int32_t i = 0; i < RecordCount(copy); ++i) {
    (*copy)[i].attributeGroups = DuplicateNoteRuleAttributes((*copy)[i].attributeGroups);
  }
  return AsHandle(copy);
}

void FreeNoteRules(StaffHandle staff) {
  if (!staff) return;
  // Goes by the handle's own record count, not noteRuleCount, so attributes of records past the
  // stored count are freed too. This must come before the array itself is disposed.
  for (int32_t i = 0; i < RecordCount(Rules(staff)); ++i) FreeNoteRuleAttributes(&(*Rules(staff))[i].attributeGroups);
  DisposeHandleRef(&(*staff)->noteRules);
  (*staff)->noteRuleCount = 0;
}

// Tests the conditions one after another and fails at the first that does not hold. A condition at
// its neutral value (-1, 65535 or a cleared flag) is passed over.
bool NoteMatchesRule(StaffHandle staff, const StaffSymbol* symbol, int32_t ruleIndex, int32_t tick) {
  const NoteRule* rule = GetNoteRule(staff, ruleIndex);
  if (!rule || !symbol) return false;
  // A symbol whose own mark is 255 passes any mark filter.
  if (rule->markFilter != -1 && symbol->markByte != 255 && symbol->markByte != rule->markFilter) return false;
  if (rule->relativeToReference) {
    // The negative tick ends the recursion: FindReferencePitch calls back with -1, so a rule that
    // is itself relative fails here instead of looking for a reference again.
    if (tick < 0 || !(*staff)->score || symbol->pitch < 0) return false;
    int32_t reference = FindReferencePitch((*staff)->score, tick);
    if (reference < 0) return false;
    // The rule's pitch counts from 60, so 64 means four semitones above the reference in any
    // octave. With reference 60, a note at 52 matches too: Mod12(-8) is 4.
    if (Mod12(symbol->pitch - reference) != (rule->pitch - 60) % 12) return false;
  } else if (rule->pitch >= 0) {
    if (symbol->pitch < 0) return false;
    // Without these three options the pitch has to be equal, and the key need not be looked up.
    if (!rule->octaveFree && !rule->keyRelative && !rule->checkAccidental) {
      if (symbol->pitch != rule->pitch) return false;
    } else {
      KeyRecord key;
      if ((*staff)->score) GetKeyAtTime(staff, symbol->cachedTime >= 0 ? symbol->cachedTime : 0, &key);
      else MakeKeySignature(0, 1, &key);  // C major
      int32_t wanted = rule->pitch;
      if (rule->keyRelative) {
        int32_t tonic = kStepSemitones[key.tonicLetter % 7] + AlterationSemitones(key.tonicAlteration);
        // Folds the tonic to the nearer direction, -6 to 6. A tonic 7 semitones up becomes -5, so
        // a rule pitch of 60 asks for 55.
        if (tonic >= 7) tonic -= 12;
        if (tonic < -6) tonic += 12;
        wanted += tonic;
      }
      if (rule->octaveFree ? Mod12(symbol->pitch) != Mod12(wanted) : symbol->pitch != wanted) return false;
      if (rule->checkAccidental) {
        int32_t letter = 0;
        const int32_t noteTick = symbol->cachedTime >= 0 ? symbol->cachedTime : std::max(tick, 0);
        int32_t written = WrittenAccidental(staff, symbol, noteTick, &letter);
        // A written natural satisfies a rule for natural or for none. Otherwise the rule's
        // accidental adds to the key's on that letter: a sharp in the key (1) and a sharp in the
        // rule (1) need a written double sharp (2).
        if (written == 100) {
          if (rule->accidental != kAlterationNatural && rule->accidental != kAlterationNone) return false;
        } else if (SignOffset(key.alterations[letter]) + SignOffset(rule->accidental) != written) {
          return false;
        }
      }
    }
  }
  // 65535 on either side, rule or symbol, lets the note pass.
  if (rule->valueFilter != 65535 && symbol->markValue != 65535 && symbol->markValue != rule->valueFilter) return false;
  if (rule->velocityRange && (symbol->velocity < rule->velocityLow || symbol->velocity > rule->velocityHigh))
    return false;
  if (rule->itemFilter) {
    const SymbolAttributeRecord* record = GetAttributeRecordOfSymbol(staff, symbol);
    bool active = false;
    if (!record || !FindAttributeItem(record, rule->itemCode, &active)) return false;
  }
  return true;
}

// The lowest matching index from start on wins, so rule order is priority. Passing the last result
// plus one continues the walk; -1 means no further match.
int32_t FindMatchingNoteRule(StaffHandle staff, int32_t start, const StaffSymbol* symbol, int32_t tick) {
  for (int32_t r = std::max(start, 0); r < RuleCount(staff); ++r)
    if (NoteMatchesRule(staff, symbol, r, tick)) return r;
  return -1;
}

// A rule counts as used only if the walk reaches it. One that matches solely behind an earlier
// match without continueMatching is reported as unused.
bool IsNoteRuleUsed(StaffHandle staff, int32_t rule) {
  if (!staff || rule < 0 || rule >= RuleCount(staff)) return false;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    // Works on a copy, so the address handed to the matcher does not depend on the symbol array
    // staying where it is.
    const StaffSymbol symbol = (*(*staff)->symbols)[i];
    int32_t tick = GetSymbolTime(staff, i);
    for (int32_t r = FindMatchingNoteRule(staff, 0, &symbol, tick); r >= 0;
         r = FindMatchingNoteRule(staff, r + 1, &symbol, tick)) {
      if (r == rule) return true;
      if (!(*Rules(staff))[r].continueMatching) break;
    }
  }
  return false;
}

// Goes through the staves in order and returns the pitch of the first note at the tick that meets
// a reference rule. A staff with no such rule, or no such note, passes the search on to the next;
// -1 means none was found.
int32_t FindReferencePitch(ScoreHandle score, int32_t tick) {
  if (!score) return -1;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    int32_t first = -1;
    for (int32_t r = 0; r < RuleCount(staff) && first < 0; ++r)
      if ((*Rules(staff))[r].referenceRule) first = r;
    if (first < 0 || (*staff)->symbolCount <= 0) continue;
    int32_t index = FindSymbolIndexAtTime(staff, tick);
    // Past the end, the last symbol is used. If the symbol found starts after the tick, the one
    // before it is taken, and a staff whose first symbol is still to come is skipped.
    if (index < 0 || index >= (*staff)->symbolCount) index = (*staff)->symbolCount - 1;
    if (GetSymbolTime(staff, index) > tick) {
      if (index == 0) continue;
      index = index - 1;
    }
    // The symbol may be any member of a chord, so the search covers the chord from its start and
    // the first fitting member decides.
    int32_t from = FindChordStart(staff, index);
    int32_t to = FindChordEnd(staff, from);
    for (int32_t i = from; i <= to && i < (*staff)->symbolCount; ++i) {
      const StaffSymbol symbol = (*(*staff)->symbols)[i];
      if (symbol.pitch < 0) continue;
      for (int32_t r = first; r < RuleCount(staff); ++r)
        // A tick of -1: reference rules are never relative to themselves.
        if ((*Rules(staff))[r].referenceRule && NoteMatchesRule(staff, &symbol, r, -1)) return symbol.pitch;
    }
  }
  return -1;
}

// A staff of kind kStaffKind8 qualifies even with no rules, a drum staff not even with some.
bool StaffUsesNoteRules(StaffHandle staff) {
  if (!staff || (*staff)->kind == kDrumStaff) return false;
  return RuleCount(staff) > 0 || (*staff)->kind == kStaffKind8;
}

void PlaceNoteRuleLabels(std::vector<NoteRuleLabel>& labels, const LabelBands& bands) {
  // Fixed labels come first so that new ones can avoid them; new ones are then handled from right
  // to left, and from the lower note up at equal x. The stable sort keeps the given order for
  // ties.
  std::stable_sort(labels.begin(), labels.end(), [](const NoteRuleLabel& a, const NoteRuleLabel& b) {
    if (a.toPlace != b.toPlace) return a.toPlace < b.toPlace;
    if (a.x != b.x) return a.x > b.x;
    return a.y > b.y;
  });
  // At least 1, because the row loops below step by it; the width is kept above 0 for the column
  // loop in the same way.
  const int32_t h = std::max(bands.labelHeight, 1);
  const int32_t aboveLimit = bands.staffTop - bands.halfSpace;  // a label's bottom stays above it
  std::vector<Rect32> placed;
  for (const NoteRuleLabel& l : labels)
    if (!l.toPlace) placed.push_back(l.rect);
  for (NoteRuleLabel& l : labels) {
    if (!l.toPlace) continue;
    const int32_t width = std::max(l.rect.right - l.rect.left, 1);
    const int32_t x0 = l.x + bands.halfHeadWidth;
    auto at = [&](int32_t x, int32_t y) { return Rect32{x, x + width, y, y + h}; };
    // Compares a candidate with the labels on its own side of the bottom line. A label above is
    // one whose bottom does not pass that line, a label below one that starts at it or lower.
    auto freeAmong = [&](const Rect32& r, bool above) {
      for (const Rect32& p : placed) {
        bool counts = above ? p.bottom <= bands.staffBottom : p.top >= bands.staffBottom;
        if (counts && Overlaps(r, p)) return false;
      }
      return true;
    };
    Rect32 chosen = at(x0, bands.areaTop);
    // The first label takes the band's top as well, unless a fixed label is there.
    bool found = false;
    // Tries column after column, stepping right by the label's own width. With x0 100, width 30
    // and maxShift 127 the columns are 100, 130, 160, 190 and 220. Within a column the place above
    // the staff is preferred to the one below.
    for (int32_t x = x0; !found && x <= x0 + bands.maxShift; x += width) {
      // Rows run from the area's top down: with top 0, height 10 and a limit of 36 they start at
      // 0, 10 and 20.
      for (int32_t y = bands.areaTop; !found && y + h <= aboveLimit; y += h)
        if (freeAmong(at(x, y), true)) chosen = at(x, y), found = true;
      // Below the staff the rows start at the area's bottom and climb towards the staff.
      for (int32_t y = bands.areaBottom - h; !found && y >= bands.staffBottom; y -= h)
        if (freeAmong(at(x, y), false)) chosen = at(x, y), found = true;
    }
    // With no free place in reach the label goes beside its note at the note's own height, where
    // it may overlap others.
    if (!found) chosen = at(x0, l.y);
    l.rect = chosen;
    placed.push_back(chosen);
  }
}

namespace {

constexpr uint8_t kLabelItemCode = 100;
constexpr int16_t kLabelStylePref = 12;
constexpr int32_t kLabelSearchPoints = 127;

int32_t FindLabelItem(const SymbolAttributeRecord* record) {
  for (int32_t i = 0; i < CountRecordItems(record); ++i)
    if (GetAttributeItem(record, i)->code == kLabelItemCode) return i;
  return -1;
}

// The record and the item index are read anew after each deletion, as both may have changed. A
// failed deletion ends the loop, which would otherwise find the same item again.
void DeleteLabelItems(StaffHandle staff, int32_t symbolIndex) {
  for (;;) {
    const int32_t item = FindLabelItem(GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, symbolIndex)));
    if (item < 0 || !DeleteSymbolAttributeItem(staff, symbolIndex, item)) return;
  }
}

// An offset at the score resolution as a stored signed byte at 72 dpi.
int8_t OffsetByte(int32_t value) {
  // Clamped before the cast, since a larger offset would wrap in a signed byte.
  return static_cast<int8_t>(std::clamp<int32_t>(ScaleFromResolution(value), -127, 127));
}

// The label's text and style in a label item: the font number, the face in
// the first spare byte and the size in the 16-bit value.
void FillLabelItem(AttributeItem* item, const char* text, const TextStyle& style) {
  std::snprintf(item->text, sizeof item->text, "%s", text);
  item->fontNumber = static_cast<uint16_t>(style.tsFont);
  item->bytes[0] = static_cast<uint8_t>(style.tsFace);
  item->value16 = static_cast<uint16_t>(std::max<int32_t>(style.tsSize, 0));
}

// Whether a label is due at this note by its rule's mode; `last` is the
// measure of the rule's last label on the staff (-1: none yet).
bool LabelDue(ScoreHandle score, uint32_t mode, int32_t last, int32_t measure) {
  if (mode == kLabelEveryNote) return true;
  if (mode != kLabelFirstNote && mode != kLabelAfterNumberedMeasure) return false;
  if (last < 0) return true;
  // After the first label, the mode for numbered measures needs a measure with a displayed number
  // since the last one: with the last label in measure 3 and the note in 6, measures 4, 5 and 6
  // are checked.
  if (mode == kLabelFirstNote || measure <= last) return false;
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  const int32_t count = table ? RecordCount(table) : 0;
  for (int32_t m = last + 1; m <= measure && m < count; ++m)
    if (((*table)[m].displayedNumber & 0xFF) != 0) return true;
  return false;
}

// Works in three passes: collect the labels due, place those without an item, then store the new
// ones and remove stale items. Label width is measured in the current port, so the caller must
// have set the font before.
void LayOutStaffLabels(StaffHandle staff, int32_t staffIndex, const TextStyle& style, int32_t labelHeight) {
  ScoreHandle score = (*staff)->score;
  const int32_t count = (*staff)->symbolCount;
  std::vector<uint8_t> labelled(static_cast<size_t>(std::max(count, 0)), 0);
  std::vector<int32_t> lastLabel(static_cast<size_t>(RuleCount(staff)), -1);
  std::vector<NoteRuleLabel> labels;
  GraphicsPort* port = GetCurrentPort();
  for (int32_t i = 0; i < count; ++i) {
    const StaffSymbol symbol = (*(*staff)->symbols)[i];
    if (symbol.pitch < 0) continue;
    const int32_t tick = GetSymbolTime(staff, i);
    // A note is labelled by its first matching rule; continueMatching plays no part here.
    const int32_t r = FindMatchingNoteRule(staff, 0, &symbol, tick);
    if (r < 0) continue;
    const NoteRule& rule = (*Rules(staff))[r];
    const int32_t measure = FindMeasureAtTime(score, tick);
    if (!LabelDue(score, rule.labelMode, lastLabel[r], measure)) continue;
    lastLabel[r] = measure;
    labelled[i] = 1;
    const char* text = rule.label;
    const int32_t width =
        port ? static_cast<int32_t>(MeasurePortText(port, text, 0, static_cast<int32_t>(std::strlen(text)))) : 0;
    NoteRuleLabel l{GetSymbolDisplayX(staff, i), GetSymbolNoteYLayout(staff, i), i, r, staffIndex, {}, 1};
    SymbolAttributeRecord* record = GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, i));
    const int32_t item = FindLabelItem(record);
    // A note that already has a label item keeps its place; the text and style are refreshed from
    // the rule.
    if (item >= 0) {
      AttributeItem* fixed = const_cast<AttributeItem*>(GetAttributeItem(record, item));
      FillLabelItem(fixed, text, style);
      // The stored horizontal offset has a bias of 8, so a stored 20 puts the label 12 points
      // right of the note's x.
      const int32_t x = l.x + ScaleToResolution(fixed->value - 8), y = l.y + ScaleToResolution(fixed->verticalOffset);
      l.rect = Rect32{x, x + width, y, y + labelHeight};
      l.toPlace = 0;
    } else {
      // The width is what placement reads from this rectangle; the position is still open.
      l.rect = Rect32{0, width, 0, labelHeight};
    }
    labels.push_back(l);
  }
  if (!labels.empty()) {
    const StaffGeometry& g = (*staff)->geometry;
    const double spacing = g.layoutLineSpacing;
    const int32_t bottom = static_cast<int32_t>(g.layoutFrame.top + g.layoutRefLineDistance);
    LabelBands bands{};
    bands.areaTop = g.layoutFrame.top;
    bands.areaBottom = g.layoutFrame.bottom;
    bands.staffBottom = bottom;
    // Five lines make four spaces: a bottom line at 200 with a spacing of 8 puts the top line at
    // 168.
    bands.staffTop = static_cast<int32_t>(std::lround(bottom - 4 * spacing));
    bands.halfSpace = static_cast<int32_t>(std::lround(spacing / 2));
    bands.labelHeight = labelHeight;
    bands.halfHeadWidth = static_cast<int32_t>(std::lround((*staff)->geometry.layoutHeadWidth / 2));
    bands.maxShift = ScaleToResolution(kLabelSearchPoints);
    PlaceNoteRuleLabels(labels, bands);
  }
  for (const NoteRuleLabel& l : labels) {
    if (!l.toPlace) continue;
    const int32_t item = AddSymbolAttributeItem(staff, l.symbol, kLabelItemCode, OffsetByte(l.rect.left - l.x + 8),
                                                OffsetByte(l.rect.top - l.y), 0);
    // Fetched after the item is added, because a symbol without attributes had no record before
    // that.
    SymbolAttributeRecord* record = GetAttributeRecordOfSymbol(staff, GetStaffSymbol(staff, l.symbol));
    if (item >= 0 && record)
      FillLabelItem(const_cast<AttributeItem*>(GetAttributeItem(record, item)), (*Rules(staff))[l.rule].label, style);
  }
  // Clears labels from symbols that got none in this run, for instance when a rule no longer
  // matches or an earlier note took over the first label.
  for (int32_t i = 0; i < count; ++i)
    if (!labelled[i]) DeleteLabelItems(staff, i);
}

}  // namespace

void LayOutNoteRuleLabels(StaffHandle staff) {
  if (!staff || !*staff || RuleCount(staff) <= 0 || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int32_t self = GetStaffIndex(staff);
  int32_t first = GetStaffGroupFirstIndex(score, self), last = GetStaffGroupLastIndex(score, self);
  // If the group's bounds are unusable, the staff is laid out alone.
  if (first < 0 || last < first || last >= (*score)->staffCount) first = last = self;
  ScopedMeasuringPort measuring;
  // The resolution is global state: it is set from the score for this layout and put back at the
  // end. An early return added between the two has to restore it as well.
  const int16_t resolution = GetResolution();
  SetResolutionFromScore(score);
  TextStyle style{};
  GetStylePref(kLabelStylePref, &style);
  ApplyTextStyle(&style);
  FontMetricsF metrics{};
  if (GraphicsPort* port = GetCurrentPort()) GetFontMetrics(port->TxFont, port->TxSize, &metrics);
  // A font without an ascent still gives a height of 1.
  const int32_t labelHeight = std::max<int32_t>(static_cast<int32_t>(std::lround(metrics.ascent)), 1);
  for (int32_t k = first; k <= last; ++k) {
    StaffHandle member = (*score)->staves[k];
    if (member && *member && RuleCount(member) > 0) LayOutStaffLabels(member, k, style, labelHeight);
  }
  SetResolution(resolution);
}

void LayOutAllNoteRuleLabels(ScoreHandle score) {
  if (!score) return;
  // A group is laid out again for each of its staves that has rules; labels stored in the first
  // round are fixed in the later ones.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) LayOutNoteRuleLabels((*score)->staves[i]);
}
