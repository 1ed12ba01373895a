/*
 * Keeps a staff's list of note rules, tests notes against them and places the rules' labels. The
 * list is a record handle plus a count on the staff, and each rule owns its attribute groups, so
 * copying and freeing have to treat these separately. NoteMatchesRule is the central test: the
 * search, the usage check and the reference pitch lookup all go through it, and for relative rules
 * it calls the reference lookup in turn. Label placing stands apart and works only on the
 * rectangles it is given.
 */
#include "text/note_rules.h"

#include <algorithm>
#include <cstring>

#include "score/key_signatures.h"
#include "score/score_handles.h"
#include "score/symbol_attributes.h"
#include "text/chord_symbols.h"

namespace {

constexpr FourCharTag kRulesTag = MakeTag("T230");
constexpr int32_t kWholeNoteTicks = 80640 * 2;

NoteRule** Rules(StaffHandle staff) { return reinterpret_cast<NoteRule**>((*staff)->noteRules); }
int32_t RuleCount(StaffHandle staff) {
  // The smaller of the two counts is used, so a count on the staff that is too high cannot lead
  // past the handle's end.
  return staff ? std::min<int32_t>((*staff)->noteRuleCount, RecordCount(Rules(staff))) : 0;
}

// Gives 0 to 11 for negative values too: -1 becomes 11.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

// The sign a note needs against its key alone, as a semitone offset; a
// natural sign is 100.
// FIXME: the accidentals met earlier in the measure count too once pitch
// spelling exists (ComputeNoteLineAndAccidental, accidentals issue).
int32_t WrittenAccidental(int32_t pitch, const KeyRecord& key, int32_t* letter) {
  int8_t step;
  uint8_t alteration;
  SpellPitchClassInKey(pitch, &key, &step, &alteration);
  *letter = step;
  int32_t inKey = AlterationSemitones(key.alterations[step]);
  int32_t written = AlterationSemitones(alteration);
  // No sign is needed when the note agrees with the key. If the key raises the letter by 1 and the
  // note is the plain letter, inKey is 1 and written is 0, which gives 100.
  if (written == inKey) return 0;
  return written == 0 ? 100 : written;
}

bool Overlaps(const Rect32& a, const Rect32& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The pointer leads into the handle's block, so it should not be kept across a call that resizes
// the list, such as AddNoteRule.
NoteRule* GetNoteRule(StaffHandle staff, int32_t index) {
  if (!staff || index < 0 || index >= RuleCount(staff)) return nullptr;
  return &(*Rules(staff))[index];
}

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
  if (n >= INT16_MAX || !ResizeRecordHandle(rules, n + 1)) return -1;
  NoteRule& rule = (*rules)[n];
  // A further rule starts as a copy of the last one without its label. The attribute groups are
  // duplicated because two rules sharing them would both free them.
  if (n > 0) {
    rule = (*rules)[n - 1];
    rule.label[0] = 0;
    rule.attributeGroups = DuplicateNoteRuleAttributes(rule.attributeGroups);
  } else {
    std::memset(&rule, 0, sizeof rule);
    // In the first rule -1 for the mark and the pitch, and 65535 for the value, switch off the
    // matching tests in NoteMatchesRule, so it starts out accepting any note.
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
  // The plain copy still points at the original's attribute groups until the loop gives each
  // record its own.
  NoteRule** copy = DuplicateRecordHandle(Rules(staff));
  if (!copy) return nullptr;
  for (int32_t i = 0; i < RecordCount(copy); ++i) {
    (*copy)[i].attributeGroups = DuplicateNoteRuleAttributes((*copy)[i].attributeGroups);
  }
  return AsHandle(copy);
}

void FreeNoteRules(StaffHandle staff) {
  if (!staff) return;
  // The groups are reached through the records, so they must be freed before the handle.
  for (int32_t i = 0; i < RecordCount(Rules(staff)); ++i) FreeNoteRuleAttributes(&(*Rules(staff))[i].attributeGroups);
  DisposeHandleRef(&(*staff)->noteRules);
  (*staff)->noteRuleCount = 0;
}

bool NoteMatchesRule(StaffHandle staff, const StaffSymbol* symbol, int32_t ruleIndex, int32_t tick) {
  const NoteRule* rule = GetNoteRule(staff, ruleIndex);
  if (!rule || !symbol) return false;
  // A note whose mark is 255 passes every mark filter. The value test further down treats 65535 in
  // the same way.
  if (rule->markFilter != -1 && symbol->markByte != 255 && symbol->markByte != rule->markFilter) return false;
  if (rule->relativeToReference) {
    if (tick < 0 || !(*staff)->score || symbol->pitch < 0) return false;
    int32_t reference = FindReferencePitch((*staff)->score, tick);
    if (reference < 0) return false;
    // Compares distances within the octave, the rule's pitch being counted from 60: with reference
    // 62, a note of 69 lies 7 above and matches a rule pitch of 67.
    if (Mod12(symbol->pitch - reference) != (rule->pitch - 60) % 12) return false;
  } else if (rule->pitch >= 0) {
    if (symbol->pitch < 0) return false;
    if (!rule->octaveFree && !rule->keyRelative && !rule->checkAccidental) {
      if (symbol->pitch != rule->pitch) return false;
    } else {
      KeyRecord key;
      if ((*staff)->score) GetKeyAtTime(staff, symbol->cachedTime >= 0 ? symbol->cachedTime : 0, &key);
      else MakeKeySignature(0, 1, &key);  // C major
      int32_t wanted = rule->pitch;
      if (rule->keyRelative) {
        int32_t tonic = kStepSemitones[key.tonicLetter % 7] + AlterationSemitones(key.tonicAlteration);
        // Brings the tonic into the range -6 to 6, so the rule moves by the shorter way: a tonic
        // of 7 becomes -5, and a rule pitch of 60 then asks for 55.
        if (tonic >= 7) tonic -= 12;
        if (tonic < -6) tonic += 12;
        wanted += tonic;
      }
      if (rule->octaveFree ? Mod12(symbol->pitch) != Mod12(wanted) : symbol->pitch != wanted) return false;
      if (rule->checkAccidental) {
        int32_t letter = 0;
        int32_t written = WrittenAccidental(symbol->pitch, key, &letter);
        if (written == 100) {
          if (rule->accidental != kAlterationNatural && rule->accidental != kAlterationNone) return false;
        } else if (AlterationSemitones(key.alterations[letter]) + AlterationSemitones(rule->accidental) != written) {
          return false;
        }
      }
    }
  }
  if (rule->valueFilter != 65535 && symbol->markValue != 65535 && symbol->markValue != rule->valueFilter) return false;
  if (rule->velocityRange && (symbol->velocity < rule->velocityLow || symbol->velocity > rule->velocityHigh))
    return false;
  if (rule->itemFilter) {
    const SymbolAttributeRecord* record = GetAttributeRecord(staff, symbol->attrIndex);
    // The note needs an attribute record that is in use and holds the wanted item.
    if (!record || record->freeSlot || !FindAttributeItem(record, rule->itemCode, nullptr)) return false;
  }
  return true;
}

// A caller can go on after a match by passing the found index plus 1; a negative start counts as
// 0.
int32_t FindMatchingNoteRule(StaffHandle staff, int32_t start, const StaffSymbol* symbol, int32_t tick) {
  for (int32_t r = std::max(start, 0); r < RuleCount(staff); ++r)
    if (NoteMatchesRule(staff, symbol, r, tick)) return r;
  return -1;
}

bool IsNoteRuleUsed(StaffHandle staff, int32_t rule) {
  if (!staff || rule < 0 || rule >= RuleCount(staff)) return false;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol symbol = (*(*staff)->symbols)[i];
    int32_t tick = GetSymbolTime(staff, i);
    for (int32_t r = FindMatchingNoteRule(staff, 0, &symbol, tick); r >= 0;
         r = FindMatchingNoteRule(staff, r + 1, &symbol, tick)) {
      if (r == rule) return true;
      // A matching rule without continueMatching ends the search for this note, so a later rule
      // can match by itself and still count as unused.
      if (!(*Rules(staff))[r].continueMatching) break;
    }
  }
  return false;
}

// Looks through the staves in order and returns the first pitch, in the chord sounding at the
// tick, that matches a reference rule. A staff without such a rule, or without a match, passes the
// search on to the next; -1 means none was found.
int32_t FindReferencePitch(ScoreHandle score, int32_t tick) {
  if (!score) return -1;
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    int32_t first = -1;
    for (int32_t r = 0; r < RuleCount(staff) && first < 0; ++r)
      if ((*Rules(staff))[r].referenceRule) first = r;
    if (first < 0 || (*staff)->symbolCount <= 0) continue;
    int32_t index = FindSymbolIndexAtTime(staff, tick);
    if (index < 0 || index >= (*staff)->symbolCount) index = (*staff)->symbolCount - 1;
    // The symbol found may start after the tick, in which case the one before it is sounding. If
    // there is none before it, the staff has not begun yet.
    if (GetSymbolTime(staff, index) > tick) {
      if (index == 0) continue;
      index = index - 1;
    }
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

bool StaffUsesNoteRules(StaffHandle staff) {
  if (!staff || (*staff)->kind == kDrumStaff) return false;
  // A staff of kind 8 uses rules even while its list is empty.
  return RuleCount(staff) > 0 || (*staff)->kind == kStaffKind8;
}

void PlaceNoteRuleLabels(std::vector<NoteRuleLabel>& labels, const LabelBands& bands) {
  // Fixed labels come first, then those to place, from right to left and with the larger y first.
  // The caller's vector is left in this order.
  std::stable_sort(labels.begin(), labels.end(), [](const NoteRuleLabel& a, const NoteRuleLabel& b) {
    if (a.toPlace != b.toPlace) return a.toPlace < b.toPlace;
    if (a.x != b.x) return a.x > b.x;
    return a.y > b.y;
  });
  // At least 1, as is the width below, since both serve as loop steps.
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
    auto freeAmong = [&](const Rect32& r, bool above) {
      for (const Rect32& p : placed) {
        // Only labels on the same side of the staff's bottom line count as obstacles.
        bool counts = above ? p.bottom <= bands.staffBottom : p.top >= bands.staffBottom;
        if (counts && Overlaps(r, p)) return false;
      }
      return true;
    };
    Rect32 chosen = at(x0, bands.areaTop);
    // The first label takes the band's top as well, unless a fixed label is there.
    bool found = false;
    // At each x the rows above the staff are tried from the top down, then those below it from the
    // bottom up, and only then does the label move right by its own width. With areaTop 0, height
    // 10 and a limit of 35, the upper rows tried are 0, 10 and 20.
    for (int32_t x = x0; !found && x <= x0 + bands.maxShift; x += width) {
      for (int32_t y = bands.areaTop; !found && y + h <= aboveLimit; y += h)
        if (freeAmong(at(x, y), true)) chosen = at(x, y), found = true;
      for (int32_t y = bands.areaBottom - h; !found && y >= bands.staffBottom; y -= h)
        if (freeAmong(at(x, y), false)) chosen = at(x, y), found = true;
    }
    // With no free place left the label goes to its own y, even if it overlaps another.
    if (!found) chosen = at(x0, l.y);
    l.rect = chosen;
    placed.push_back(chosen);
  }
}

// FIXME: the labels become label items (code 100) of the notes, measured
// with style preference 12 in the shared offscreen port, once attribute
// records and their items exist (attribute records issue); the placing
// itself is PlaceNoteRuleLabels.
void LayOutNoteRuleLabels(StaffHandle staff) { (void)staff; }

void LayOutAllNoteRuleLabels(ScoreHandle score) {
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) LayOutNoteRuleLabels((*score)->staves[i]);
}
