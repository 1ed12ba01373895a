/*
 * Gives the notes of a staff, or of a staff group sharing one tablature, a string and a fret by
 * looking ahead a few notes at a time. ComputeTablatureFingering sorts the symbols by time and
 * clears the old answers, then fills a table of possible frets per string for the next window.
 * WindowSearch looks for the cheapest path through that table from the current hand, starting with
 * a greedy answer and improving it by bounded recursion. Just the first slot of the path is
 * written back before the next window starts, and the resulting Hand is carried into it.
 */
#include "notation/tablature/fingering_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "notation/tablature/fret_pitches.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/element_links.h"
#include "score/score_host.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

constexpr uint8_t kFixedPosition = 32;
constexpr uint8_t kNoString = 255;
constexpr uint8_t kUnplayable = 254;
// The top bit of a table entry says that the next note belongs to the same slot; the low 7 bits
// are the fret, so 133 is fret 5 with more of the chord to come.
constexpr uint8_t kSameSlot = 128;
// Frets are kept in 7 bits beside the slot flag: higher ones are refused.
constexpr int32_t kMaxFret = 126;
constexpr int32_t kMaxWindow = 18;
constexpr int32_t kNoPath = -1;

struct Item {
  int16_t staffIndex;
  int32_t symbolIndex;
  StaffHandle staff;
  int32_t time;
  int8_t pitch;
};

struct StringLimits {
  int32_t open;  // sounding, with the capo
  int32_t fretCount;
  int32_t firstFret;
  int32_t smallest;
};

// The strings mask holds the last finished slot, and the slot mask the strings already taken in
// the one being built. The low and high frets bound what the hand covers; open strings leave them
// alone.
struct Hand {
  uint16_t strings = 0;
  uint8_t low = 0;
  uint8_t high = 0;
  uint16_t slot = 0;
};

FingeringStats gStats{};

// One window's search. Costs are 32-bit: the weights are 16-bit and a
// window of 18 notes over 16 strings overflows 16 bits.
class WindowSearch {
 public:
  WindowSearch(int32_t strings, int32_t length, const std::array<int32_t, 5>& weights, int32_t base,
               const uint8_t* table)
      : strings_(strings), length_(length), table_(table), base_(base) {
    span_ = weights[0];
    stretch_ = weights[1];
    open_ = weights[2];
    change_ = weights[3];
    gap_ = weights[4];
    current_.fill(kNoPath);
    best_.fill(kNoPath);
    first_.fill(kNoPath);
  }

  void Run(const Hand& start) {
    bestCost_ = INT32_MAX;
    // A greedy path bounds the search from the start: only paths at most as
    // dear are walked, and it stands when the budget ends the search first.
    Greedy(start);
    SearchFingering(start, 0, 0);
  }

  // A note without a complete path falls back on the first string tried for it.
  int32_t Best(int32_t k) const { return best_[k] != kNoPath ? best_[k] : first_[k]; }
  const std::array<Hand, kMaxWindow + 1>& HandAfter() const { return handAfter_; }
  int64_t nodes() const { return nodes_; }
  bool cut() const { return cut_; }

 private:
  uint8_t Entry(int32_t k, int32_t s) const { return table_[k * kMaxTablatureStrings + s]; }

  static bool OneRun(uint16_t mask) {
    if (!mask) return true;
    while (!(mask & 1)) mask >>= 1;
    // With the low zeros shifted off, adding 1 carries through a single run: 0b0011 & 0b0100 is 0,
    // while 0b0101 & 0b0110 leaves a bit, so strings with a gap between them fail.
    return (mask & (mask + 1)) == 0;
  }

  static int32_t Bits(uint16_t mask) {
    static constexpr uint8_t kNibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kNibble[mask & 15] + kNibble[(mask >> 4) & 15] + kNibble[(mask >> 8) & 15] + kNibble[mask >> 12];
  }

  // The cost of playing entry e on string s from the hand, and the hand after.
  int32_t Step(const Hand& hand, int32_t s, uint8_t e, Hand* out) const {
    int32_t c = base_;
    Hand next = hand;
    // An entry without the flag closes the slot, so the change of strings is counted once per
    // chord. From strings 0b0110 to 0b0011 the difference is 0b0101, two strings, which costs 2 *
    // change_.
    if (e < kSameSlot) {
      next.strings = static_cast<uint16_t>(hand.slot | (1u << s));
      c += change_ * Bits(static_cast<uint16_t>(next.strings ^ hand.strings));
      if (gap_ != 0 && !OneRun(next.strings)) c += gap_;
      next.slot = 0;
    } else {
      next.slot = static_cast<uint16_t>(hand.slot | (1u << s));
    }
    const int32_t f = e & 127;
    if (f == 0) {
      c += open_;
    } else if (f > hand.high) {
      next.high = static_cast<uint8_t>(f);
      // A fret within span_ of low just widens the hand; beyond that the hand moves there. With
      // low 2, high 4 and span_ 3, fret 5 gives 2..5, while fret 7 costs 5 * stretch_ and gives
      // 7..7. A negative stretch_ is added once, whatever the distance.
      if (f > hand.low + span_) {
        c += stretch_ < 0 ? stretch_ : stretch_ * (f - hand.low);
        next.low = next.high = static_cast<uint8_t>(f);
      }
    } else if (f < hand.low) {
      next.low = static_cast<uint8_t>(f);
      if (f < hand.high - span_) {
        c += stretch_ < 0 ? stretch_ : stretch_ * (hand.high - f);
        next.low = next.high = static_cast<uint8_t>(f);
      }
    }
    *out = next;
    return c;
  }

  void Greedy(const Hand& start) {
    Hand hand = start;
    int64_t cost = 0;
    std::array<int32_t, kMaxWindow> path;
    path.fill(kNoPath);
    std::array<Hand, kMaxWindow + 1> hands{};
    for (int32_t k = 0; k < length_; ++k) {
      if (Entry(k, 0) == kUnplayable) continue;
      int32_t chosen = -1, chosenCost = 0;
      Hand chosenHand;
      for (int32_t s = 0; s < strings_; ++s) {
        const uint8_t e = Entry(k, s);
        if ((hand.slot & (1u << s)) || e == kNoString || e == kUnplayable) continue;
        Hand next;
        const int32_t c = Step(hand, s, e, &next);
        if (chosen < 0 || c < chosenCost) {
          chosen = s;
          chosenCost = c;
          chosenHand = next;
        }
      }
      if (chosen < 0) return;  // a chord with more notes than free strings
      path[k] = chosen * 256 + (Entry(k, chosen) & 127);
      hands[k] = chosenHand;
      hand = chosenHand;
      cost += chosenCost;
    }
    if (cost >= INT32_MAX - 1) return;
    best_ = path;
    handAfter_ = hands;
    // The search drops paths that reach bestCost_, so one more than the greedy cost still lets it
    // accept a path of equal cost. The check above keeps this sum within 32 bits.
    bestCost_ = static_cast<int32_t>(cost) + 1;
  }

  bool SearchFingering(const Hand& hand, int32_t k, int32_t cost) {
    // Once the budget is spent, cut_ unwinds the whole recursion and the best path so far stands.
    if (++nodes_ > kFingeringNodeBudget) cut_ = true;
    if (cut_ || cost >= bestCost_) return false;
    while (k < length_ && Entry(k, 0) == kUnplayable) current_[k++] = kNoPath;
    // A path that gets here is below the bound and becomes the new one; of later paths with equal
    // cost, none replaces it.
    if (k >= length_) {
      bestCost_ = cost;
      best_ = current_;
      handAfter_ = trail_;
      return true;
    }
    bool found = false;
    for (int32_t s = 0; s < strings_; ++s) {
      if (hand.slot & (1u << s)) continue;
      const uint8_t e = Entry(k, s);
      if (e == kNoString || e == kUnplayable) continue;
      Hand next;
      const int32_t c = Step(hand, s, e, &next);
      const int32_t f = e & 127;
      current_[k] = s * 256 + f;
      // Kept for Best when no path can be completed, as with a chord of more notes than strings.
      if (first_[k] == kNoPath) first_[k] = current_[k];
      trail_[k] = next;
      if (SearchFingering(next, k + 1, cost + c)) found = true;
      if (cut_) break;
    }
    return found;
  }

  int32_t strings_, length_;
  const uint8_t* table_;
  int32_t base_, span_ = 0, stretch_ = 0, open_ = 0, change_ = 0, gap_ = 0;
  int32_t bestCost_ = INT32_MAX;
  std::array<int32_t, kMaxWindow> current_{}, best_{}, first_{};
  std::array<Hand, kMaxWindow + 1> trail_{}, handAfter_{};
  int64_t nodes_ = 0;
  bool cut_ = false;
};

StaffSymbol* SymbolOf(const Item& item) { return GetStaffSymbol(item.staff, item.symbolIndex); }

bool IsFixed(const StaffSymbol* s) { return (s->flags & kFixedPosition) == kFixedPosition; }

int32_t PlaybackPitch(const StaffSymbol* s) { return static_cast<int8_t>(s->playPitch); }

// The smallest fret the note's small notes (intervals from it) leave room
// for: a small note below the note needs the fret to reach down to it.
int32_t GraceMinimum(StaffHandle staff, const StaffSymbol* s) {
  const SymbolAttributeRecord* r = GetAttributeRecordOfSymbol(staff, s);
  if (!r || r->freeSlot) return 0;
  int32_t smallest = 0;
  bool any = false;
  for (const AddedHeadSlot& slot : r->heads) {
    if (!slot.inUse) continue;
    smallest = any ? std::min<int32_t>(smallest, slot.pitchOffset) : slot.pitchOffset;
    any = true;
  }
  // Offsets of 3 and -2 give 2: the note must sit at fret 2 or higher for its lower small note to
  // fit on the same string.
  return smallest < 0 ? -smallest : 0;
}

}  // namespace

// Needs an attribute record in use that holds both a slur style and the hammer flag.
bool IsLegatoSlurNote(StaffHandle staff, int32_t index) {
  if (!GetStaffSymbol(staff, index)) return false;
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
  return r && !r->freeSlot && r->slur.style >= 1 && r->hammerFlag != 0;
}

FingeringStats LastFingeringStats() { return gStats; }

void ComputeTablatureFingering(StaffHandle staff) {
  gStats = {};
  if (!staff || !*staff || !(*staff)->score) return;
  Handle tabHandle = GetStaffTablature(staff);
  TablatureRecord* found = TablatureOf(tabHandle);
  if (!found) return;
  // Set before the early returns below, so a staff that is not its group's leader is marked too;
  // the leader's call fills in the symbols of the whole group.
  found->fingeringValid = 1;
  ScoreHandle score = (*staff)->score;
  int32_t first = (*staff)->index, count = 1;
  if (found->sharedWithGroup) {
    const int32_t leader = GetStaffGroupLeader(score, (*staff)->index);
    if (leader != (*staff)->index) return;
    count = std::max(1, CountStaffGroupStaves(score, leader));
  }
  // Sounding pitches come from the playback preparation; without a
  // playback layer to prepare them the written pitches stand in.
  bool usePlayback = found->usePlaybackPitch == 1;
  if (usePlayback) {
    if (ScorePlaybackTable().IsInstalled() && ScorePlayback().PrepareDynamicsForPlayback)
      ScorePlayback().PrepareDynamicsForPlayback(score);
    else
      usePlayback = false;
    found = TablatureOf(GetStaffTablature(staff));
    if (!found) return;
  }
  const TablatureRecord tab = *found;
  const int32_t strings = std::clamp<int16_t>(tab.stringCount, 0, kMaxTablatureStrings);
  if (strings == 0) return;

  std::vector<Item> items;
  for (int32_t si = first; si < first + count && si < (*score)->staffCount; ++si) {
    StaffHandle st = GetScoreStaff(score, si);
    if (!st || !*st) continue;
    for (int32_t i = 0; i < (*st)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(st, i);
      items.push_back({static_cast<int16_t>(si), i, st, GetSymbolTime(st, i), s->pitch});
    }
  }
  if (items.empty()) return;
  // Notes that start together end up side by side, which the chord test on the next item's time
  // relies on. Within a staff the highest comes first and rests, with their negative pitch, last.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.staffIndex != b.staffIndex) return a.staffIndex < b.staffIndex;
    return a.pitch > b.pitch;
  });
  // Old strings are cleared before any window is built, because the slur tests below take a
  // partner's string that is not negative as already decided. Fixed positions keep theirs.
  for (const Item& item : items) {
    StaffSymbol* s = SymbolOf(item);
    if (s->pitch >= 0 && !IsFixed(s)) s->fretting[0] = s->fretting[1] = 0xFF;
  }

  const int32_t capo = tab.lineMode == 2 ? DiatonicToChromatic(tab.capo) : tab.capo;
  std::array<StringLimits, kMaxTablatureStrings> limits{};
  for (int32_t s = 0; s < strings; ++s) {
    const TablatureString& t = tab.strings[s];
    // A short string that starts at or above the capo is not under it.
    const int32_t under = t.firstFret >= capo ? 0 : capo;
    limits[s] = {t.openPitch + under, t.fretCount, t.firstFret, tab.lineMode == 2 ? 2 : 0};
  }
  std::array<int32_t, 5> weights{};
  for (int32_t w = 0; w < 5; ++w) weights[w] = tab.fingeringWeights[w];
  // The search prunes on partial cost, so this per-note constant offsets rewards from negative
  // stretch, change and open weights: -3, -2 and -1 on 6 strings give 3 + 12 + 1 = 16. Paths over
  // the same notes gain the same sum, so their ranking stays.
  const int32_t base = (weights[1] < 0 ? -weights[1] : 0) + (weights[3] < 0 ? -weights[3] * strings : 0) +
                       (weights[2] < 0 ? -weights[2] : 0);
  const int32_t asked = tab.fingeringWeights[5];
  // A setting of 0 looks at one note, and one of 18 or more at 18.
  const int32_t window = asked < 1 ? 1 : asked > 17 ? kMaxWindow : asked;
  const bool harmonics = tab.harmonicsByHead == 1;

  Hand hand;
  std::vector<uint8_t> table(static_cast<size_t>(kMaxWindow) * kMaxTablatureStrings);
  std::vector<int32_t> windowItems;
  const int32_t n = static_cast<int32_t>(items.size());
  int32_t i = 0;
  while (i < n) {
    // Rests reset the hand; fixed notes are passed over.
    for (; i < n; ++i) {
      StaffSymbol* s = SymbolOf(items[i]);
      if (s->pitch < 0) {
        s->fretting[0] = static_cast<uint8_t>(-2);
        hand = {};
        continue;
      }
      if (IsFixed(s)) continue;
      // A note whose sounding pitch is unknown can be played by no string.
      if (usePlayback && PlaybackPitch(s) < 0) {
        s->fretting[0] = s->fretting[1] = 0xFF;
        continue;
      }
      break;
    }
    if (i >= n) break;

    windowItems.clear();
    std::fill(table.begin(), table.end(), kNoString);
    bool more = true;
    for (int32_t j = i; j < n && more && static_cast<int32_t>(windowItems.size()) < window; ++j) {
      const Item& item = items[j];
      const StaffSymbol* s = SymbolOf(item);
      if (s->pitch < 0 || IsFixed(s)) break;
      const int32_t p = usePlayback ? PlaybackPitch(s) : s->pitch;
      if (p < 0) break;
      int32_t minimum = GraceMinimum(item.staff, s);
      uint8_t slot = 0;
      if (j + 1 < n && items[j + 1].time == item.time) slot = kSameSlot;
      else if (tab.shortNotesAsChords && s->duration < 20160 && (s->flags & kBeamedToNext)) slot = kSameSlot;
      int32_t forced = -1;
      if (tab.lineMode != 4) {
        StaffHandle other = nullptr;
        if (const uint32_t id = GetElementLinkIn(item.staff, item.symbolIndex, &other, kLinkSlur); id && other) {
          const int32_t from = FindElementLinkOut(other, id, item.staff, kLinkSlur);
          if (IsLegatoSlurNote(other, from)) {
            const StaffSymbol* start = GetStaffSymbol(other, from);
            // Read as signed, the unset 0xFF is -1, so 0 and up mean a string is already chosen.
            const int8_t string = static_cast<int8_t>(start->fretting[1]);
            if (string >= 0) {
              forced = string;
            } else {
              // The slur's start must fit on the same string: from 60 up to 64, this note needs
              // fret 4 or higher, or the start would lie below the open string.
              minimum = std::max(minimum, PlaybackPitch(s) - PlaybackPitch(start));
              more = false;
            }
          }
        }
        if (IsLegatoSlurNote(item.staff, item.symbolIndex)) {
          // Follows the chain of legato slurs onward so that the fret leaves room for its lowest
          // note: 64 to 62 to 60 asks for fret 4. If the next note already has a string, that
          // settles this one. Otherwise the window ends here, so the next note is planned once
          // this one has a string it can be held to.
          StaffHandle walkStaff = item.staff;
          int32_t walkIndex = item.symbolIndex;
          // A chain closed on itself by a damaged file stops at the symbol count.
          for (int32_t guard = 0; guard < 1 + (*walkStaff)->symbolCount; ++guard) {
            StaffHandle endStaff = nullptr;
            const uint32_t id = GetElementLinkOut(walkStaff, walkIndex, &endStaff, kLinkSlur);
            if (!id || !endStaff) break;
            const int32_t to = FindElementLinkIn(endStaff, id, walkStaff, kLinkSlur);
            const StaffSymbol* end = GetStaffSymbol(endStaff, to);
            if (!end) break;
            const int8_t string = static_cast<int8_t>(end->fretting[1]);
            if (guard == 0 && string >= 0) {
              forced = string;
              break;
            }
            minimum = std::max(minimum, PlaybackPitch(s) - PlaybackPitch(end));
            more = false;
            if (!IsLegatoSlurNote(endStaff, to)) break;
            walkStaff = endStaff;
            walkIndex = to;
          }
        }
      }
      const int32_t w = static_cast<int32_t>(windowItems.size());
      bool any = false;
      for (int32_t st = 0; st < strings; ++st) {
        const StringLimits& L = limits[st];
        const int32_t f = harmonics && (s->markByte == 2 || s->markByte == 13) ? GetHarmonicFret(L.open, p) : p - L.open;
        if (f < 0 || f < minimum || (f < L.smallest && f != 0) || f > L.fretCount) continue;
        if (forced >= 0 && forced != st) continue;
        // The start of a short string is added after the tests: 3 frets up a string that begins at
        // 5 is written as 8, while an open string stays 0.
        const int32_t fret = f == 0 ? 0 : f + L.firstFret;
        if (fret > kMaxFret) continue;
        table[w * kMaxTablatureStrings + st] = static_cast<uint8_t>(fret | slot);
        any = true;
      }
      if (!any) {
        // The first column alone carries the mark; Greedy and SearchFingering look there to skip
        // the note.
        table[w * kMaxTablatureStrings] = kUnplayable;
        more = false;
      }
      windowItems.push_back(j);
    }
    if (windowItems.empty()) {
      // The note that would start the window cannot be taken: it keeps no string.
      ++i;
      continue;
    }

    const int32_t length = static_cast<int32_t>(windowItems.size());
    WindowSearch search(strings, length, weights, base, table.data());
    search.Run(hand);
    ++gStats.windows;
    gStats.maxWindowNodes = std::max(gStats.maxWindowNodes, search.nodes());
    if (search.cut()) ++gStats.budgetStops;

    // Entries are written up to the end of the first slot, then the outer loop looks ahead again
    // from the following note: with single notes and a window of 5, five are searched and one is
    // kept.
    for (int32_t k = 0; k < length; ++k) {
      StaffSymbol* s = SymbolOf(items[windowItems[k]]);
      const int32_t entry = search.Best(k);
      // Paths pack string * 256 + fret: 517 is string 2, fret 5.
      const int32_t string = entry == kNoPath ? -1 : entry >> 8;
      s->fretting[0] = entry == kNoPath ? 0xFF : static_cast<uint8_t>(entry & 0xFF);
      s->fretting[1] = entry == kNoPath ? 0xFF : static_cast<uint8_t>(string);
      // Advanced before the break, so a note left without a string is still passed and the outer
      // loop moves on.
      ++i;
      if (string < 0) {
        break;
      }
      const uint8_t e = table[k * kMaxTablatureStrings + string];
      if (!(e & kSameSlot)) {
        hand = search.HandAfter()[k];
        break;
      }
    }
  }
}
