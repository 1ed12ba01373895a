// Unfolding the jump marks into the play order: the pass conditions, the
// volta groups, the repeat stack, one run, and the runs that last-pass
// jumps start.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/time/time_services.h"
#include "playback/play_order/jump_mark_edit.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "score/objects/jump_marks.h"
#include "score/score_handles.h"
#include "score/time/tempo_map.h"

namespace {

// Walks the score measure by measure, as a player would, and records each measure played. At each
// measure Run looks at volta starts, marks at the start, marks at the end and then the repeat end,
// and goes on, jumps or stops. When a run is over, UnfoldJumpMarks looks for a mark that acts only
// on the last pass, cuts the list after it and starts another run at its target. The Unfolding
// record carries the state between these functions. The pass counters live in the score's own
// marks and are cleared before the first run.
constexpr FourCharTag kPlayOrderTag = MakeTag("T099");
// Run stops at this many items, which ends marks that would send it round in circles.
constexpr int32_t kMaxItems = 10000;
// Checked between runs: no further run starts once the list is longer than this.
constexpr int32_t kMaxRunItems = 9997;
constexpr int32_t kMaxRuns = 21;

// The endings that belong to one repeated passage. Slot e stands for ending e + 1, so slot 0 is
// the first ending.
struct VoltaGroup {
  // The slot whose ending is to be played on this pass.
  int16_t current = 0;
  // Set when a jump or repeat goes back over one of the group's bars; once all its known endings
  // have been played, VoltaArrive then starts over.
  bool reset = false;
  int16_t measure[kJumpMarkEndings];
  // Set once the run has met this ending's bar. Meeting the bar again while it is set means a new
  // pass, and current advances.
  bool pending[kJumpMarkEndings] = {};
  bool played[kJumpMarkEndings] = {};
  // -1 marks a slot without a bar, because 0 is a valid measure.
  VoltaGroup() { std::fill(std::begin(measure), std::end(measure), int16_t{-1}); }
};

// One open repeat: where it returns to and how many returns are left.
struct RepeatNode {
  int32_t start;
  int32_t count;  // -1 not yet counted; -2 held open by a volta
};

// marks points into the score's own block, and openVolta points at one of those marks, so the list
// must not grow, shrink or be sorted while this record is in use.
struct Unfolding {
  ScoreHandle score;
  JumpMark* marks;
  int32_t markCount;
  int32_t measures;
  std::vector<int32_t> items;
  // This and repeatsOff outlive a run: Run does not clear them, so later runs inherit them.
  bool alFine = false;
  bool repeatsOff = false;
  int32_t tuneStart = 0;
  // One run's state.
  std::vector<VoltaGroup> groups;  // the list; the front is the newest
  int32_t currentGroup = -1;
  std::vector<RepeatNode> stack;
  // Stands in for a node when the stack is empty, so a further repeat end still has a place to
  // return to.
  RepeatNode lastTaken{0, -1};
  const JumpMark* openVolta = nullptr;
  bool alCoda = false;
  bool jumped = false;
  bool fine = false;
};

bool IsEndPlaced(const JumpMark& mark) { return mark.placement == kJumpAtEnd; }

bool HasMarkOfKind(const Unfolding& u, int32_t bar, uint32_t kind) {
  for (int32_t i = 0; i < u.markCount; ++i)
    if (u.marks[i].bar == bar && u.marks[i].kind == kind) return true;
  return false;
}

const JumpMark* FindMarkOfKind(const Unfolding& u, int32_t bar, uint32_t kind) {
  for (int32_t i = 0; i < u.markCount; ++i)
    if (u.marks[i].bar == bar && u.marks[i].kind == kind) return &u.marks[i];
  return nullptr;
}

// Evaluated each time the unfolding meets the mark.
bool MarkActs(Unfolding& u, JumpMark& mark) {
  // The counter holds the number of earlier meetings, so it is 0 at the first. With a limit of 1,
  // kPassUpToLimit acts on the first two meetings and kPassAtLimit on the second only.
  const int32_t counter = mark.passCounter;
  bool acts = false;
  switch (mark.condition) {
    case kPassAlways: acts = true; break;
    case kPassUpToLimit: acts = counter <= mark.passLimit; break;
    case kPassAtLimit: acts = counter == mark.passLimit; break;
    case kPassOnEnding: acts = counter >= 0 && counter < kJumpMarkEndings && mark.endingFlags[counter]; break;
    case kPassAtLastPass:
      // Just these two kinds can act during a run, and only once armed. Other last-pass marks wait
      // until the run is over, in UnfoldJumpMarks.
      acts = (mark.kind == kJumpFine && u.alFine) || (mark.kind == kJumpToCoda && u.alCoda);
      break;
    default: break;
  }
  // Acting at the limit starts the count afresh: with a limit of 1 the mark acts on every second
  // meeting. Otherwise the counter stops at its maximum instead of wrapping.
  if (mark.condition == kPassAtLimit && acts) mark.passCounter = 0;
  else if (mark.passCounter < INT16_MAX) ++mark.passCounter;
  return acts;
}

// The ends may come in either order, as jumps go both ways. Empty slots hold -1 and fall outside
// the range.
void MarkVoltasInRange(Unfolding& u, int32_t a, int32_t b) {
  const int32_t low = std::min(a, b);
  const int32_t high = std::max(a, b);
  for (VoltaGroup& g : u.groups)
    for (int16_t m : g.measure)
      if (m >= low && m <= high) g.reset = true;
}

bool GroupHoldsAll(const VoltaGroup& g, const JumpMark& v, int32_t bar) {
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (v.endingFlags[e] && g.measure[e] != bar) return false;
  return true;
}

bool GroupHoldsNone(const VoltaGroup& g, const JumpMark& v) {
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (v.endingFlags[e] && g.measure[e] >= 0) return false;
  return true;
}

// Writes the volta's bar into each of its slots. With pending false the endings are only
// announced, because the run hasn't reached them yet.
void EnterEndings(VoltaGroup& g, const JumpMark& v, bool pending) {
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (v.endingFlags[e]) {
      g.measure[e] = v.bar;
      g.played[e] = false;
      if (pending) g.pending[e] = true;
    }
}

// Handles a return to a volta the group already knows. First endings at bar 3 and second at bar 4:
// the second arrival at 3 finds slot 0 pending and moves current to 1, so bar 3 is skipped. At bar
// 4 slot 1 is not yet pending, so current stays 1 and the second ending plays.
void VoltaArrive(Unfolding& u, VoltaGroup& g, const JumpMark& v) {
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (g.measure[e] == v.bar && g.pending[e]) {
      ++g.current;
      std::fill(std::begin(g.pending), std::end(g.pending), false);
      break;
    }
  bool allPlayed = true;
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (g.measure[e] >= 0 && !g.played[e]) allPlayed = false;
  // Comes after the advance, so a restart puts current back to 0. All groups start over, not just
  // this one.
  if (allPlayed && g.reset)
    for (VoltaGroup& other : u.groups) {
      other.current = 0;
      other.reset = false;
      std::fill(std::begin(other.played), std::end(other.played), false);
      std::fill(std::begin(other.pending), std::end(other.pending), false);
    }
  // Set again last, because the steps above may have cleared it; the next arrival has to count as
  // a new pass.
  for (int32_t e = 0; e < kJumpMarkEndings; ++e)
    if (v.endingFlags[e]) g.pending[e] = true;
}

// The measure after a volta whose ending is not this pass's, or -1 (the end of the score).
int32_t SkipVolta(const Unfolding& u, int32_t m) {
  for (int32_t k = m; k < u.measures; ++k) {
    // The next volta start takes precedence over an end. The scan begins at m itself because a
    // one-bar volta also ends there, but m's own start must not stop it.
    if (k > m && HasMarkOfKind(u, k, kJumpVoltaStart)) return k;
    if (HasMarkOfKind(u, k, kJumpVoltaEnd)) return k + 1 < u.measures ? k + 1 : -1;
  }
  return -1;
}

// A volta start at m: false when its ending is skipped (m then holds where the run goes on, -1 its end).
bool EnterVolta(Unfolding& u, const JumpMark& v, int32_t& m) {
  // Finds the group for this volta: the current one if it knows these endings or has all their
  // slots free, else an older group that knows them, else a new one.
  VoltaGroup* group = u.currentGroup >= 0 ? &u.groups[u.currentGroup] : nullptr;
  bool arrival = false;
  if (group && GroupHoldsAll(*group, v, m)) {
    arrival = true;
  } else if (group && GroupHoldsNone(*group, v)) {
    EnterEndings(*group, v, true);
  } else {
    int32_t found = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(u.groups.size()) && found < 0; ++i)
      if (GroupHoldsAll(u.groups[i], v, m)) found = i;
    if (found >= 0) {
      u.currentGroup = found;
      arrival = true;
    } else {
      // Inserting at the front shifts the other groups, so the index is set again here and the
      // pointer is taken anew below.
      u.groups.insert(u.groups.begin(), VoltaGroup{});
      u.currentGroup = 0;
      EnterEndings(u.groups[0], v, true);
    }
    group = &u.groups[u.currentGroup];
  }
  if (arrival) VoltaArrive(u, *group, v);
  // After a Da Capo repeats are no longer taken, so each passage is gone through once and should
  // use its last ending. Voltas not yet in a group fill this group's empty slots, then current is
  // set to the highest one: with bars 4 and 6 in slots 0 and 1, current is 1 and bar 4 is skipped.
  if (u.repeatsOff) {
    for (int32_t i = 0; i < u.markCount; ++i) {
      const JumpMark& other = u.marks[i];
      if (other.kind != kJumpVoltaStart) continue;
      bool inGroup = false;
      for (const VoltaGroup& g : u.groups)
        for (int16_t b : g.measure)
          if (b == other.bar) inGroup = true;
      if (inGroup) continue;
      for (int32_t e = 0; e < kJumpMarkEndings; ++e)
        if (other.endingFlags[e] && group->measure[e] < 0) group->measure[e] = other.bar;
    }
    int32_t last = 0;
    for (int32_t e = 0; e < kJumpMarkEndings; ++e)
      if (group->measure[e] >= 0) last = e;
    group->played[last] = false;
    group->current = static_cast<int16_t>(last);
  }
  // The clamp only keeps the index within the array; a current past the last ending is caught by
  // the next test and skips the volta.
  const int32_t e = std::clamp<int32_t>(group->current, 0, kJumpMarkEndings - 1);
  if (group->current >= kJumpMarkEndings || !v.endingFlags[e]) {
    m = SkipVolta(u, m);
    return false;
  }
  group->played[e] = true;
  u.openVolta = &v;
  return true;
}

int32_t CountEndings(const JumpMark& v) {
  int32_t n = 0;
  for (uint8_t flag : v.endingFlags) n += flag ? 1 : 0;
  return n;
}

// A repeat end at m; the measure to jump back to, or -1 to go on.
int32_t RepeatEnd(Unfolding& u, const JumpMark& end, int32_t m) {
  // Takes the innermost repeat off the stack. Nodes held open by a volta are dropped first, unless
  // the repeat end lies inside a volta, where such a node still counts as open.
  auto take = [&](bool heldIsUncounted) -> RepeatNode {
    if (!heldIsUncounted)
      while (!u.stack.empty() && u.stack.back().count == -2) u.stack.pop_back();
    if (u.stack.empty()) return u.lastTaken;
    RepeatNode node = u.stack.back();
    u.stack.pop_back();
    u.lastTaken = node;
    return node;
  };
  auto count = [&](RepeatNode node, bool markReset, bool markCountedOnly) -> int32_t {
    // The first arrival sets the number of returns from the mark's limit; later ones count it
    // down. With a limit of 1, the node goes from -1 to 1 and jumps back, then to 0 and goes on,
    // so the passage plays twice.
    if (node.count < 0) {
      node.count = end.passLimit;
      u.stack.push_back(node);
      if (markReset && !markCountedOnly) MarkVoltasInRange(u, m, node.start);
      return node.start;
    }
    if (--node.count > 0) {
      u.stack.push_back(node);
      if (markReset) MarkVoltasInRange(u, m, node.start);
      return node.start;
    }
    return -1;
  };
  if (!u.openVolta) return count(take(false), true, false);
  const bool voltaEndHere = HasMarkOfKind(u, m, kJumpVoltaEnd);
  const JumpMark* nextVolta = FindMarkOfKind(u, m + 1, kJumpVoltaStart);
  // A repeat end in the middle of a volta closes a repeat of its own, not the one the endings
  // belong to.
  if (!voltaEndHere && !nextVolta) return count(take(true), true, true);
  VoltaGroup* group = u.currentGroup >= 0 ? &u.groups[u.currentGroup] : nullptr;
  // Announces the next ending before it is reached, so the test below sees it as unplayed. It must
  // not be pending, or the first arrival there would already count as a second pass.
  if (nextVolta && group && GroupHoldsNone(*group, *nextVolta)) EnterEndings(*group, *nextVolta, false);
  bool unplayed = false;
  if (group)
    for (int32_t e = 0; e < kJumpMarkEndings; ++e)
      if (group->measure[e] >= 0 && !group->played[e]) unplayed = true;
  // A volta that serves several passes stops sending the run back once all the group's endings
  // have been played; a volta with a single ending does so each time.
  if (CountEndings(*u.openVolta) < 2 || !group || unplayed) {
    RepeatNode node = u.stack.empty() ? u.lastTaken : u.stack.back();
    // The node stays on the stack but is marked as held, since the endings, not a count, decide
    // how often this passage returns.
    if (!u.stack.empty()) u.stack.back() = RepeatNode{node.start, -2};
    u.openVolta = nullptr;
    return node.start;
  }
  return -1;
}

// One run from m; the items go to u.items.
void Run(Unfolding& u, int32_t m, bool fromLastPass) {
  u.groups.clear();
  u.currentGroup = -1;
  // The bottom node lets a repeat end without a repeat start return to measure 0.
  u.stack.assign(1, RepeatNode{0, -1});
  u.lastTaken = RepeatNode{0, -1};
  u.openVolta = nullptr;
  u.alCoda = false;
  u.jumped = false;
  u.fine = false;
  bool jumpedThisRun = false;
  bool reachedByRepeat = false;
  while (m >= 0 && m < u.measures) {
    // A repeat that has just jumped back here already has its node on the stack; pushing another
    // would start its count over.
    if (!reachedByRepeat && !u.repeatsOff && HasMarkOfKind(u, m, kJumpRepeatStart))
      u.stack.push_back(RepeatNode{m, -1});
    reachedByRepeat = false;
    if (const JumpMark* v = FindMarkOfKind(u, m, kJumpVoltaStart)) {
      int32_t at = m;
      // A skipped volta adds no item; the loop goes on where it ends, or stops when that is -1.
      if (!EnterVolta(u, *v, at)) {
        jumpedThisRun = true;
        m = at;
        continue;
      }
    }
    bool stop = false;
    for (int32_t i = 0; i < u.markCount && !stop; ++i) {
      JumpMark& mark = u.marks[i];
      // MarkActs is called last because it advances the mark's counter: it must run only for marks
      // really met here, once per visit.
      if (mark.bar != m || IsEndPlaced(mark) || !MarkActs(u, mark)) continue;
      if (mark.thenMode == kThenAlFine) u.alFine = true;
      if (mark.thenMode == kThenAlCoda) u.alCoda = true;
      // A coda reached by playing straight on ends the run before its bar is added; it may be
      // played only after a jump.
      if (mark.kind == kJumpCoda && !jumpedThisRun && !fromLastPass) stop = true;
    }
    if (stop) return;
    if (static_cast<int32_t>(u.items.size()) >= kMaxItems) return;
    u.items.push_back(m);
    int32_t target = -1;
    // Stops at the first mark that yields a target, so later marks on the bar are not counted as
    // met.
    for (int32_t i = 0; i < u.markCount && target < 0; ++i) {
      JumpMark& mark = u.marks[i];
      if (mark.bar != m || !IsEndPlaced(mark) || !MarkActs(u, mark)) continue;
      bool didJump = false;
      bool fine = false;
      bool alCoda = u.alCoda;
      bool alFine = u.alFine;
      target = ApplyJumpMark(u.score, &mark, u.tuneStart, &didJump, &fine, &alCoda, &alFine);
      u.alCoda = alCoda;
      u.alFine = alFine;
      if (fine) u.fine = true;
      if (target >= 0) {
        jumpedThisRun = true;
        // The jump may lead back over voltas already played, which then have to be able to start
        // over.
        MarkVoltasInRange(u, mark.bar, target);
        if (mark.kind == kJumpDaCapo) u.repeatsOff = true;
      }
    }
    if (target >= 0) {
      m = target;
      continue;
    }
    if (u.fine) return;
    // Repeats come after the jump marks, so a jump or a Fine on the same bar takes precedence.
    if (!u.repeatsOff)
      if (const JumpMark* end = FindMarkOfKind(u, m, kJumpRepeatEnd)) {
        const int32_t back = RepeatEnd(u, *end, m);
        if (back >= 0) {
          jumpedThisRun = true;
          reachedByRepeat = true;
          m = back;
          continue;
        }
      }
    // Closed only now, because RepeatEnd has to know whether the run is inside a volta.
    if (HasMarkOfKind(u, m, kJumpVoltaEnd)) u.openVolta = nullptr;
    if (HasMarkOfKind(u, m, kJumpTuneEnd)) return;
    ++m;
  }
}

void ReportBadJump(ScoreHandle) {
  static uint32_t lastReport = 0;
  static bool reported = false;
  const uint32_t now = TickCount();
  // Repeated messages are held back for 600 ticks, about ten seconds. The unsigned difference
  // stays right when the tick counter wraps.
  if (reported && now - lastReport < 600) return;
  reported = true;
  lastReport = now;
  if (auto alert = PlaybackHost().AlertMessage) alert("Numero de mesure incorrect lors d'un renvoi");
}

}  // namespace

// Answers where a mark leads without moving anything itself. The "al Coda" and "al Fine" modes are
// armed first, even when no target is found.
int32_t ApplyJumpMark(ScoreHandle score, const JumpMark* mark, int32_t tuneStart, bool* jumped, bool* fine,
                      bool* alCoda, bool* alFine) {
  if (!mark) return -1;
  if (mark->thenMode == kThenAlCoda && alCoda) *alCoda = true;
  if (mark->thenMode == kThenAlFine && alFine) *alFine = true;
  int32_t target = -1;
  auto barOf = [&](uint32_t kind) {
    const JumpMark* marks = GetJumpMarks(score);
    // Target and jump are paired by number: a Dal Segno with number 0 finds the segno numbered 0,
    // and -1 comes back when there is none.
    for (int32_t i = 0; i < CountJumpMarks(score); ++i)
      if (marks[i].kind == kind && marks[i].number == mark->number) return static_cast<int32_t>(marks[i].bar);
    return -1;
  };
  switch (mark->kind) {
    case kJumpFine:
      if (fine) *fine = true;
      return -1;
    case kJumpToMeasure: target = mark->number; break;
    case kJumpDaCapo: target = 0; break;
    case kJumpToTuneStart: target = tuneStart; break;
    case kJumpDalSegno: target = barOf(kJumpSegno); break;
    case kJumpToCoda: target = barOf(kJumpCoda); break;
    default: return -1;
  }
  if (target >= 0 && jumped) *jumped = true;
  return target;
}

void UnfoldJumpMarks(ScoreHandle score) {
  Unfolding u;
  u.score = score;
  u.marks = GetJumpMarks(score);
  u.markCount = CountJumpMarks(score);
  u.measures = (*score)->measureCount;
  // The counters are stored in the marks and still hold the previous build's values; without this
  // a rebuild would start in a later pass.
  for (int32_t i = 0; i < u.markCount; ++i) u.marks[i].passCounter = 0;
  for (int32_t i = 0; i < u.markCount; ++i)
    if (u.marks[i].kind == kJumpTuneStart) {
      u.tuneStart = u.marks[i].bar;
      break;
    }
  // Play begins at the first tune start, or at measure 0 without one.
  int32_t m = u.tuneStart;
  bool fromLastPass = false;
  for (int32_t runs = 1;; ++runs) {
    const size_t first = u.items.size();
    Run(u, m, fromLastPass);
    // The last-pass jumps of this run: each kind's last occurrence; the earliest of those acts.
    int32_t bestItem = -1;
    JumpMark* bestMark = nullptr;
    // The marks that can act at all, in mark order (most scores have none,
    // and a search per item and kind over every mark cost a pass each).
    std::vector<JumpMark*> able;
    for (int32_t i = 0; i < u.markCount; ++i) {
      JumpMark& mark = u.marks[i];
      if (!IsEndPlaced(mark) || mark.condition != kPassAtLastPass) continue;
      // A Fine is dealt with after the jumps below, and a To Coda that was armed has had its
      // chance during the run.
      if (mark.kind == kJumpFine || (mark.kind == kJumpToCoda && u.alCoda)) continue;
      able.push_back(&mark);
    }
    for (uint32_t kind = 0; kind <= kJumpRepeatEnd && !able.empty(); ++kind) {
      // Searches backwards but not past this run's first item, so earlier runs are left alone.
      for (size_t k = u.items.size(); k-- > first;) {
        JumpMark* found = nullptr;
        for (JumpMark* mark : able)
          if (mark->bar == u.items[k] && mark->kind == kind) {
            found = mark;
            break;
          }
        if (!found) continue;
        // If one kind occurs last at item 20 and another at item 12, the one at 12 acts: the list
        // is cut to 13 items and the next run starts at its target.
        if (bestItem < 0 || static_cast<int32_t>(k) < bestItem) {
          bestItem = static_cast<int32_t>(k);
          bestMark = found;
        }
        break;
      }
    }
    bool taken = false;
    bool error = false;
    if (bestMark) {
      bool didJump = false;
      bool fine = false;
      bool alCoda = u.alCoda;
      bool alFine = u.alFine;
      const int32_t target = ApplyJumpMark(score, bestMark, u.tuneStart, &didJump, &fine, &alCoda, &alFine);
      u.alFine = alFine;
      // A target outside the score cuts nothing and ends the unfolding; only a go-to mark reports
      // it.
      if (target >= 0 && target < u.measures) {
        u.items.resize(static_cast<size_t>(bestItem) + 1);
        m = target;
        taken = true;
      } else if (bestMark->kind == kJumpToMeasure) {
        ReportBadJump(score);
        error = true;
      }
    }
    // With no jump left and no "al Fine" armed, the piece ends at the last Fine this run passed,
    // so what follows it is cut off.
    if (!taken && !u.alFine) {
      for (size_t k = u.items.size(); k-- > first;)
        if (HasMarkOfKind(u, u.items[k], kJumpFine)) {
          u.items.resize(k + 1);
          break;
        }
    }
    // From now on runs begin with a jump, so they may play straight into a coda.
    fromLastPass = true;
    if (!taken || error || static_cast<int32_t>(u.items.size()) > kMaxRunItems || runs >= kMaxRuns) break;
  }
  PlayOrderItem** items = NewRecordHandle<PlayOrderItem>(static_cast<int32_t>(u.items.size()), kPlayOrderTag);
  if (!items) return;  // the old order stays
  // Only the measures are set; FillPlayOrderTimes derives the rest before the score takes the list
  // over.
  for (size_t k = 0; k < u.items.size(); ++k) (*items)[k].measure = u.items[k];
  FillPlayOrderTimes(score, items);
  ReplacePlayOrder(score, items);
}
