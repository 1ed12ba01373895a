/*
 * Works out which button, row and bellows direction play each note of a staff on a button-row
 * instrument, and draws the result as numbers between lines. ChooseRowButtons walks the symbols in
 * time order and leaves its answer in each note's two fretting bytes; drawing, bounds and vertical
 * placement read those bytes back, so the buttons must be assigned before their results mean
 * anything. Line spacing and body height come from UpdateRowTablatureMetrics and are kept once for
 * output and once for layout. InstallRowTablatureHandlers connects these functions to a staff's
 * tablature record, and InstallRowTablatureKind registers the installer and the initialiser for
 * the whole kind.
 */
#include "notation/tablature/row_tablature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "notation/format_fields.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_glyphs.h"
#include "notation/notes/note_values.h"
#include "notation/staff_vertical_layout.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/symbol_geometry.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "text/chords/chord_names.h"

namespace {

// Set on a chord member that is followed by another member, so the last note of a chord does not
// carry it.
constexpr uint16_t kRowChordFlag = 1;
// A note with this flag keeps the button and bellows stored in its fretting bytes; the assignment
// neither clears nor replaces them.
constexpr uint16_t kRowFixedFlag = 32;
// Shares the second fretting byte with the row: the low four bits are the row and this bit means
// pull, so row 2 pulled is stored as 18 and row 2 pushed as 2.
constexpr uint8_t kPullBit = 16;
constexpr int64_t kWholeNote = 161280;
constexpr int64_t kQuarterNote = 40320;

// Readers go through GetStaffTablature, whereas the metrics, the handler installation and the
// initialiser work on the record in the staff's own tablature field. Keep that difference in mind
// when moving code between them.
TablatureRecord* RowServing(StaffHandle staff) { return TablatureOf(GetStaffTablature(staff)); }

// The row count is clamped here so that loops over the button table cannot run past its columns
// whatever the record holds; use this instead of rowCount.
int32_t Rows(const RowTablatureBlock& k) { return std::clamp<int32_t>(k.rowCount, 0, kRowMaxRows); }

bool RowFixed(const StaffSymbol* s) { return (s->flags & kRowFixedFlag) == kRowFixedFlag; }

// A bass button's name (its field need not be terminated) against a chord name.
bool SameName(const char* field, size_t size, const char* name) {
  // strnlen stops at the field's size, so a name that fills its field completely still compares
  // correctly. An empty field matches nothing, which keeps unnamed bass buttons out of the search.
  const size_t n = strnlen(field, size);
  return n > 0 && n == std::strlen(name) && std::memcmp(field, name, n) == 0;
}

int32_t Flip(int32_t direction) {
  if (direction == kBellowsPush) return kBellowsPull;
  if (direction == kBellowsPull) return kBellowsPush;
  return kBellowsNone;  // both
}

}  // namespace

// Searches every treble button of every row for the pitch and keeps the best-scoring one. A forced
// direction excludes the other bellows altogether, while a preferred one only adds to the score.
// When nothing fits, or the pitch is outside 1..127, button and row come back as -1 and the
// direction as kBellowsNone. Each output pointer may be null.
void ChooseRowButton(const RowTablatureBlock& keyboard, int32_t pitch, int32_t forced, int32_t preferred,
                     int16_t* button, int16_t* row, int32_t* direction) {
  int32_t bestScore = -1;
  int16_t bestButton = -1, bestRow = -1;
  int32_t bestDirection = kBellowsNone;
  // The preferred bellows is worth 10 and each row further in costs 1. With nothing forced and
  // pull preferred, a push button in row 0 scores 1100 and a pull button in row 2 scores 1108, so
  // the pull button wins despite its row.
  const auto score = [&](int32_t dir, int32_t r) {
    int32_t v = forced == kBellowsNone || forced == dir ? 1100 : 1000;
    if (preferred == kBellowsNone || preferred == dir) v += 10;
    return v - r;
  };
  if (pitch > 0 && pitch <= 127) {
    for (int16_t b = 0; b < kRowTrebleButtons; ++b)
      for (int16_t r = 0; r < Rows(keyboard); ++r) {
        const RowTrebleButton& t = keyboard.treble[b][r];
        // The comparison is strict, so on equal scores the first candidate found stays: the lower
        // button index, and push before pull on the same button. A table pitch of 0 cannot match
        // because the pitch searched for is above 0.
        if (t.pushPitch == pitch && forced != kBellowsPull && score(kBellowsPush, r) > bestScore) {
          bestScore = score(kBellowsPush, r);
          bestButton = b;
          bestRow = r;
          bestDirection = kBellowsPush;
        }
        if (t.pullPitch == pitch && forced != kBellowsPush && score(kBellowsPull, r) > bestScore) {
          bestScore = score(kBellowsPull, r);
          bestButton = b;
          bestRow = r;
          bestDirection = kBellowsPull;
        }
      }
  }
  if (button) *button = bestButton;
  if (row) *row = bestRow;
  if (direction) *direction = bestDirection;
}

// The reverse of the assignment: takes the row-and-bellows byte and the button number as written,
// and answers the pitch. Answers -1 when the button or row lies outside the table or the button
// has no pitch for that bellows.
int16_t RowPitchOfPosition(StaffHandle staff, int16_t stringByte, int16_t buttonNumber) {
  const TablatureRecord* tab = RowServing(staff);
  if (!tab) return -1;
  const RowTablatureBlock& k = tab->row;
  // Written numbers start at firstButtonNumber, the table at 0. With a first number of 1, written
  // button 5 is table index 4.
  const int32_t index = buttonNumber - k.firstButtonNumber;
  const int32_t r = stringByte & 15;
  if (index < 0 || index >= kRowTrebleButtons || r >= Rows(k)) return -1;
  const RowTrebleButton& t = k.treble[index][r];
  const uint8_t p = (stringByte & kPullBit) ? t.pullPitch : t.pushPitch;
  return p ? p : -1;
}

// Answers the y of the line beneath the number, at output or layout resolution, and optionally the
// index of the number's line counted from the top.
float RowLineY(bool output, StaffHandle staff, int32_t row, bool pull, int32_t* line) {
  const TablatureRecord* tab = RowServing(staff);
  if (!staff || !*staff || !tab) return 0;
  // With one line per row, row 0 is at the bottom: of three rows, row 0 gets index 2 and its lower
  // line lies three spacings below the top. In the other mode the row does not matter and push
  // stands above pull.
  const int32_t l = tab->row.lineMode == 0 ? Rows(tab->row) - 1 - row : (pull ? 1 : 0);
  if (line) *line = l;
  const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                           : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  return top + (l + 1) * s;
}

// Must run again after the note size, the line mode, the row count or a resolution changes, since
// the other functions only read the stored results. The header and line drawing call it first for
// that reason.
void UpdateRowTablatureMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // The spacing in points is the note size, 12 when unset, plus 4. With three rows and no size set
  // that is 16 points per row and a height of 48.
  const int32_t p = (tab->noteStyle.tsSize == 0 ? 12 : tab->noteStyle.tsSize) + 4;
  ScoreHandle score = (*staff)->score;
  const int32_t zoom = score && *score ? (*score)->resolutionH : 72;
  const int32_t lines = tab->row.lineMode == 0 ? Rows(tab->row) : 2;
  tab->lineSpacingOut = static_cast<float>(GetResolution()) * p / 72.0f;
  tab->lineSpacingLayout = static_cast<float>(p) * zoom / 72.0f;
  tab->bodyHeightOut = static_cast<int16_t>(std::lround(tab->lineSpacingOut * lines));
  tab->bodyHeightLayout = static_cast<int16_t>(std::lround(tab->lineSpacingLayout * lines));
  tab->stringSpacing = static_cast<int16_t>(p);
  tab->height = static_cast<int16_t>(p * lines);
}

int16_t GetRowTablatureBodyHeight(StaffHandle staff, uint8_t) {
  const TablatureRecord* tab = RowServing(staff);
  return tab ? tab->bodyHeightOut : 0;
}

// Assigns a button to every note that is not fixed, going through the staff once and carrying the
// bellows state from chord to chord. The bellows are forced where a bass chord name or a fixed
// chord member decides them; elsewhere the time since the last change and the note lengths yield a
// preference.
void ChooseRowButtons(StaffHandle staff) {
  TablatureRecord* tab = RowServing(staff);
  if (!staff || !*staff || !tab) return;
  tab->fingeringValid = 1;
  const int32_t count = (*staff)->symbolCount;
  if (count <= 0) return;
  // A copy, so the loop does not depend on the record's pointer staying good across the calls it
  // makes.
  const RowTablatureBlock keyboard = tab->row;
  for (int32_t i = 0; i < count; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    // Old results go first. Fixed notes keep their bytes because they are read below as given
    // positions.
    if (s->pitch >= 0 && !RowFixed(s)) s->fretting[0] = s->fretting[1] = 0xFF;
  }
  const int64_t change = std::max<int16_t>(keyboard.directionChangeLength, 0);
  int64_t elapsed = 0, lastChange = 0, previousDuration = kWholeNote;
  int32_t last = kBellowsNone, previousPreferred = kBellowsNone;
  // Writes one note's bytes and answers the bellows used. Without a button the first byte becomes
  // 0xFF, which readers take as -1, and the second still holds a forced pull so that the "?" lands
  // on the right line.
  const auto place = [&](StaffSymbol* s, int32_t forced, int32_t preferred) {
    int16_t button = -1, row = -1;
    int32_t direction = kBellowsNone;
    ChooseRowButton(keyboard, s->pitch, forced, preferred, &button, &row, &direction);
    if (button < 0) {
      s->fretting[0] = 0xFF;
      s->fretting[1] = forced == kBellowsPull ? kPullBit : 0;
      return kBellowsNone;
    }
    s->fretting[0] = static_cast<uint8_t>(button + keyboard.firstButtonNumber);
    s->fretting[1] = static_cast<uint8_t>(row + (direction == kBellowsPull ? kPullBit : 0));
    return direction;
  };
  for (int32_t i = 0; i < count;) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    int32_t forced = kBellowsNone;
    // The bass the chord band names at this time decides the bellows.
    ChordTableEntry named{};
    if (keyboard.followChords &&
        FindChordNameAtOrAfter(staff, static_cast<int32_t>(std::min<int64_t>(elapsed, INT32_MAX)),
                               keyboard.chordWindow < 0 ? -1 : keyboard.chordWindow, &named)) {
      // The comparison below uses strlen on this text, so it has to end inside its buffer.
      named.chord.text[sizeof named.chord.text - 1] = 0;
      bool push = false, pull = false;
      for (int32_t c = 0; c < kRowBassColumns; ++c)
        for (int32_t e = 0; e < std::clamp<int32_t>(keyboard.bassRows, 0, kRowBassEntries); ++e) {
          const RowBassButton& bass = keyboard.bass[c][e];
          if (SameName(bass.pushName, sizeof bass.pushName, named.chord.text)) push = true;
          if (SameName(bass.pullName, sizeof bass.pullName, named.chord.text)) pull = true;
        }
      // A name found on both bellows, or on neither, decides nothing and leaves the choice to the
      // preference.
      if (push != pull) forced = push ? kBellowsPush : kBellowsPull;
    }
    // A fixed member of a chord keeps the chord's bellows.
    if (s->flags & kRowChordFlag)
      for (int32_t j = i; j < count; ++j) {
        const StaffSymbol* m = GetStaffSymbol(staff, j);
        if (!(m->flags & kRowChordFlag)) break;
        if (m->pitch >= 0 && RowFixed(m)) {
          forced = (m->fretting[1] & kPullBit) ? kBellowsPull : kBellowsPush;
          break;
        }
      }
    if (s->pitch < 0 || RowFixed(s)) {
      // After a rest or a fixed note the previous length counts as a whole note, so a following
      // half note or shorter passes the length test for turning the bellows.
      previousDuration = kWholeNote;
      elapsed += s->duration;
      ++i;
      continue;
    }
    // Within change quarter notes of the last turn the bellows stay. Later they turn for a note at
    // most half as long as the one before, or once change whole notes have passed; otherwise the
    // earlier preference stands. With change 1, a note 40320 after the turn may turn them if it is
    // short enough, and from 161280 on any length does. With change 0 every note prefers the
    // opposite direction.
    const int64_t t = elapsed - lastChange;
    int32_t preferred;
    if (t < change * kQuarterNote) preferred = last;
    else if (static_cast<int64_t>(s->duration) * 2 <= previousDuration || t >= change * kWholeNote) preferred = Flip(last);
    else preferred = previousPreferred;
    previousPreferred = preferred;
    const int32_t direction = place(s, forced, preferred);
    if (direction == kBellowsNone) {
      // An unplayable note forgets the direction, so the next note that finds a button counts as a
      // change and restarts the time measured from lastChange.
      last = kBellowsNone;
    } else {
      if (direction != last) lastChange = elapsed;
      last = direction;
    }
    int32_t end = i;
    // The chord's other members share its bellows.
    while ((GetStaffSymbol(staff, end)->flags & kRowChordFlag) && end + 1 < count) {
      ++end;
      StaffSymbol* m = GetStaffSymbol(staff, end);
      if (m->pitch < 0 || RowFixed(m)) continue;
      int16_t button = -1, row = -1;
      int32_t d = kBellowsNone;
      // The bellows already in use are passed as forced, since one chord cannot push and pull at
      // once. If the first note found no button, the first member that does sets the direction for
      // those after it.
      ChooseRowButton(keyboard, m->pitch, last, last, &button, &row, &d);
      if (button >= 0) {
        m->fretting[0] = static_cast<uint8_t>(button + keyboard.firstButtonNumber);
        m->fretting[1] = static_cast<uint8_t>(row + (d == kBellowsPull ? kPullBit : 0));
        if (last == kBellowsNone) last = d;
      } else {
        // The row and bellows are kept although no button of that bellows plays it.
        m->fretting[0] = 0xFF;
        m->fretting[1] = static_cast<uint8_t>(last == kBellowsPull ? kPullBit : 0);
      }
    }
    const StaffSymbol* ended = GetStaffSymbol(staff, end);
    previousDuration = ended->duration;
    // Time advances once per chord, by the length of its last member, because the members sound
    // together.
    elapsed += ended->duration;
    i = end + 1;
  }
}

namespace {

float RowNoteY(StaffHandle staff, const StaffSymbol* symbol, uint8_t* kind, bool output) {
  const TablatureRecord* tab = RowServing(staff);
  if (!staff || !*staff || !tab || !symbol) return 0;
  if (kind) *kind = 2;
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  // The button byte is read as signed, so 0xFF and anything else from 128 up counts as no button.
  // Rests and such notes are placed one spacing below the top.
  if (symbol->pitch < 0 || static_cast<int8_t>(symbol->fretting[0]) < 0) {
    const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                             : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
    return top + s;
  }
  // Numbers stand between the lines.
  return RowLineY(output, staff, symbol->fretting[1] & 15, (symbol->fretting[1] & kPullBit) != 0, nullptr) - s / 2;
}

int16_t RowTablatureNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return SaturateToInt16(std::lround(RowNoteY(staff, symbol, kind, true)));
}

int16_t RowTablatureNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return SaturateToInt16(std::lround(RowNoteY(staff, symbol, kind, false)));
}

}  // namespace

namespace {

float Pt(float v) { return ScaleToResolutionF(v); }

float RowTop(StaffHandle staff, const TablatureRecord& tab, bool output) {
  return output ? static_cast<float>((*staff)->frame.top + tab.topOffsetOut)
                : static_cast<float>((*staff)->geometry.layoutFrame.top + tab.topOffsetLayout);
}

// Lines enclose the spaces that hold the numbers, so there is one more line than spaces: three
// rows need four lines, and the push and pull pair needs three.
int32_t RowLineCount(const TablatureRecord& tab) { return tab.row.lineMode == 0 ? Rows(tab.row) + 1 : 3; }

void Segment(float x1, float y1, float x2, float y2) {
  MirrorMoveToF(x1, y1);
  MirrorLineToF(x2, y2);
}

// The baseline of a number on its row's line: numbers stand between lines.
float NumberBaseline(StaffHandle staff, const TablatureRecord& tab, int32_t row, bool pull) {
  // A quarter of the spacing above the lower line: with a 16-point spacing the baseline is 4
  // points above it.
  return RowLineY(true, staff, row, pull, nullptr) - tab.lineSpacingOut * 0.25f;
}

// One number (or small note) of a chord as it is written.
struct RowItem {
  int32_t symbol;
  uint8_t after, grace;
  int16_t button;  // -1: written "?"
  int16_t graceIndex;
  int32_t row, line;
  bool pull;
};

// Gives the reading order within a line: symbol by symbol, and for each symbol the small notes
// before it, its own number, then the small notes after it.
bool RowItemBefore(const RowItem& a, const RowItem& b) {
  if (a.symbol != b.symbol) return a.symbol < b.symbol;
  if (a.after != b.after) return a.after < b.after;
  if (a.grace != b.grace) return a.grace > b.grace;  // small notes first
  if (a.button != b.button) return a.button < b.button;
  return a.graceIndex < b.graceIndex;
}

// Adds a note's own number and one item for each small note attached to it, with the line each
// belongs on already worked out.
void AddRowItem(StaffHandle staff, const TablatureRecord& tab, int32_t index, const StaffSymbol* s,
                std::vector<RowItem>* items) {
  const int32_t button = static_cast<int8_t>(s->fretting[0]);
  // Clamped to the rows that exist, so a stored row beyond the keyboard is written on the last
  // one.
  const int32_t row = std::clamp<int32_t>(s->fretting[1] & 15, 0, std::max(Rows(tab.row) - 1, 0));
  const bool pull = (s->fretting[1] & kPullBit) != 0;
  int32_t line = 0;
  RowLineY(true, staff, row, pull, &line);
  items->push_back(RowItem{index, 0, 0, static_cast<int16_t>(button), 0, row, line, pull});
  int16_t beforeCount = 0, afterCount = 0;
  SymbolMarkItem before[kMaxSymbolMarks], after[kMaxSymbolMarks];
  if (!CollectSymbolMarks(staff, s, 0, false, &beforeCount, &afterCount, before, after)) return;
  const int32_t direction = pull ? kBellowsPull : kBellowsPush;
  const auto add = [&](const SymbolMarkItem* list, int16_t count, uint8_t isAfter) {
    // The arrays hold kMaxSymbolMarks entries, so a larger count must not be followed.
    for (int16_t g = 0; g < std::min<int16_t>(count, kMaxSymbolMarks); ++g) {
      int16_t b = -1, r = -1;
      int32_t d = kBellowsNone;
      // The mark's code is added to the note's pitch as an offset in semitones, and the main
      // note's bellows are forced because a small note cannot turn them. If no button fits, the
      // item keeps the main note's line and is written as "?".
      ChooseRowButton(tab.row, s->pitch + list[g].code, direction, direction, &b, &r, &d);
      RowItem item{index, isAfter, 1, -1, g, row, line, pull};
      if (b >= 0) {
        item.button = static_cast<int16_t>(std::clamp<int32_t>(b + tab.row.firstButtonNumber, -1, 127));
        item.row = r;
        item.pull = d == kBellowsPull;
        RowLineY(true, staff, r, item.pull, &item.line);
      }
      items->push_back(item);
    }
  };
  add(before, beforeCount, 0);
  add(after, afterCount, 1);
}

// The chord that starts at index: it and the members that follow it while
// the chord flag continues.
int32_t RowChordEnd(StaffHandle staff, int32_t index) {
  const int32_t count = (*staff)->symbolCount;
  // With the flag set on symbols 4 and 5 but not on 6, a chord starting at 4 ends at 6.
  int32_t end = index;
  while (end + 1 < count && (GetStaffSymbol(staff, end)->flags & kRowChordFlag)) ++end;
  return end;
}

// The numbers of a chord's lines, left to right from x; answers the widest line.
float WriteRowChord(StaffHandle staff, const TablatureRecord& tab, int32_t first, int32_t last, float x, bool draw) {
  std::vector<RowItem> items;
  for (int32_t i = first; i <= last; ++i) {
    const StaffSymbol* m = GetStaffSymbol(staff, i);
    if (m && m->pitch >= 0) AddRowItem(staff, tab, i, m, &items);
  }
  std::stable_sort(items.begin(), items.end(), RowItemBefore);
  float widest = 0;
  for (int32_t line = 0; line < RowLineCount(tab); ++line) {
    float pen = x;
    bool any = false;
    for (const RowItem& item : items) {
      if (item.line != line) continue;
      const StaffSymbol* m = GetStaffSymbol(staff, item.symbol);
      const float baseline = NumberBaseline(staff, tab, item.row, item.pull);
      if (item.grace) SetTablatureLabelStyle(staff, m);
      else SetTablatureNoteStyle(staff, m);
      // The separator depends on the item that follows it: small notes 3 and 4 before a note 5
      // come out as 3.4,5 and a small note 6 after a note 5 as 5.6.
      if (any) {
        const char* separator = item.grace ? "." : ",";
        if (draw) {
          MirrorMoveToF(pen, baseline);
          DrawUTF8CString(separator);
        }
        pen += MeasureUTF8CStringWidth(separator);
      }
      any = true;
      char text[24];
      if (item.button < 0) std::snprintf(text, sizeof text, "?");
      else if (tab.row.lineMode != 0)
        std::snprintf(text, sizeof text, "%d%.*s", item.button, std::clamp<int32_t>(item.row, 0, 3), "\x27\x27\x27");
      else std::snprintf(text, sizeof text, "%d", item.button);
      const float w = MeasureUTF8CStringWidth(text);
      if (draw) {
        MirrorMoveToF(pen, baseline);
        DrawUTF8CString(text);
        // On one line per row, a pulled number is underlined.
        if (tab.row.lineMode == 0 && item.pull && item.button >= 0) {
          PenSizeF(1.0f, std::max(1.0f, Pt(1) * 0.5f));
          Segment(pen, baseline + Pt(1), pen + w, baseline + Pt(1));
          PenNormal();
        }
      }
      pen += w;
    }
    widest = std::max(widest, pen - x);
  }
  return widest;
}

}  // namespace

// Draws only at tick 0 and only when showCapo is set: the row names or the two bellows labels at
// the left, then the time signature where it is wanted.
void DrawRowTablatureHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t, uint8_t drawTime) {
  if (!staff || !*staff || !rect || tick != 0) return;
  UpdateRowTablatureMetrics(staff);
  const TablatureRecord* found = RowServing(staff);
  if (!found || !found->showCapo) return;
  const TablatureRecord tab = *found;
  SetTablatureHeaderStyle(staff);
  float x = rect->left;
  const auto label = [&](const char* field, size_t size, float baseline) {
    char text[40];
    // The precision comes from strnlen, so a name that fills its field without a terminator is
    // still read within bounds.
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(field, size)), field);
    MirrorMoveToF(x + Pt(2), baseline);
    DrawUTF8CString(text);
  };
  if (tab.row.lineMode == 0) {
    for (int32_t r = 0; r < Rows(tab.row); ++r)
      label(tab.row.rowNames[r], sizeof tab.row.rowNames[r], NumberBaseline(staff, tab, r, false));
    x += Pt(32);
  } else {
    label(tab.row.pushLabel, sizeof tab.row.pushLabel, NumberBaseline(staff, tab, 0, false));
    label(tab.row.pullLabel, sizeof tab.row.pullLabel, NumberBaseline(staff, tab, 0, true));
    x += Pt(8);
  }
  TextSize(9);
  // The time signature is drawn here only on a staff of the tablature kind that does not show a
  // staff above.
  if (drawTime && (*staff)->kind == kTablatureStaff && !(tab.displayBits & kTabShowStaffAbove)) {
    TimeSignature timeSig{};
    GetMeasureTimeSignature((*staff)->score, FindMeasureAtTime((*staff)->score, tick), &timeSig);
    DrawTimeSignature(staff, SaturateToInt16(std::lround(x + Pt(6))),
                      SaturateToInt16(std::lround(RowTop(staff, tab, true) + tab.lineSpacingOut)), -9999, &timeSig);
  }
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

void DrawRowTablatureLines(StaffHandle staff, const Rect*, const Rect* lines, int16_t, uint8_t) {
  UpdateRowTablatureMetrics(staff);
  const TablatureRecord* found = RowServing(staff);
  if (!found || !lines || !found->row.showLines) return;
  const TablatureRecord tab = *found;
  const float thickness = ScaleToResolutionF(StaffLineWidth() / 4.0f);
  const float top = RowTop(staff, tab, true);
  // The rectangle passed in supplies only the left and right ends; the heights come from the
  // record.
  for (int32_t i = 0; i < RowLineCount(tab); ++i)
    DrawStaffLineSegment(staff, lines->left, static_cast<float>(lines->right - lines->left), tab.lineColour,
                         top + i * tab.lineSpacingOut, thickness);
}

void DrawRowTablatureBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2) {
  const TablatureRecord* tab = RowServing(staff);
  if (!tab || !tab->row.showLines || BarLineWidth() == 0 || (*staff)->geometry.suppressBarLines) return;
  // A bar line borders two measures, so it is also drawn when only the measure before it shows the
  // staff; otherwise the last shown measure would stay open.
  if (!IsStaffShownAtMeasure(staff, measure) && !(measure > 0 && IsStaffShownAtMeasure(staff, measure - 1))) return;
  float top = y1, bottom = y2;
  // Equal y values ask for the staff's own extent, from the first line to the last: three rows at
  // 16 points give four lines and a height of 48.
  if (y1 == y2) {
    top = RowTop(staff, *tab, true);
    bottom = top + (RowLineCount(*tab) - 1) * tab->lineSpacingOut;
  }
  const int32_t savedColour = GetForeColorIndex();
  SetScaledPen(BarLineWidth(), 1, 288, tab->lineColour);
  Segment(x, top, x, bottom);
  PenNormal();
  ForeColorIndex(savedColour);
}

void DrawRowTablatureNote(StaffHandle staff, int16_t x, int16_t, int32_t index, const StaffSymbol* symbol, uint8_t) {
  const TablatureRecord* found = RowServing(staff);
  if (!staff || !*staff || !found || !symbol) return;
  const TablatureRecord tab = *found;
  if (symbol->pitch < 0) {
    // Rests are drawn only for pitch -1, on staves of another kind whose tablature asks for its
    // own rests. Other negative pitches draw nothing.
    if (symbol->pitch == -1 && (*staff)->kind != kTablatureStaff && (tab.displayBits & kTabOwnRests)) {
      SetStaffMusicFont(staff, 72);
      DrawDurationGlyphs(x, SaturateToInt16(std::lround(RowTop(staff, tab, true) + tab.lineSpacingOut)),
                         static_cast<int32_t>(symbol->duration), 72);
    }
    return;
  }
  const bool inStaff = index >= 0 && index < (*staff)->symbolCount;
  // A chord's later members were written with its first one.
  if (inStaff && index > 0 && (GetStaffSymbol(staff, index - 1)->flags & kRowChordFlag)) return;
  // The whole chord is written from its first member. A symbol whose index lies outside the staff
  // has no chord to walk, so no number is written and the note group gets width 0.
  const float width = inStaff ? WriteRowChord(staff, tab, index, RowChordEnd(staff, index), x, true) : 0;
  uint8_t kind = 0;
  const int16_t y = RowTablatureNoteY(staff, 0, index, symbol, &kind);
  DrawNoteGroup(staff, x, SaturateToInt16(std::lround(x + width)), true, y, index, symbol, true, symbol->attrIndex,
                tab.drawTechniqueMarks != 0, tab.drawLinks != 0);
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

namespace {

// Dereferences the serving record without a check; callers must have made sure there is one.
void RowFrame(StaffHandle staff, bool output, int32_t* top, int32_t* bottom) {
  const TablatureRecord* tab = RowServing(staff);
  const float t = RowTop(staff, *tab, output);
  *top = static_cast<int32_t>(t);
  *bottom = static_cast<int32_t>(t + (output ? tab->bodyHeightOut : tab->bodyHeightLayout));
}

void RowFrameLayout(StaffHandle staff, Rect32* out) {
  if (!RowServing(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  RowFrame(staff, false, &top, &bottom);
  // Rect32 is filled as left, right, top, bottom, while the Rect below takes top, left, bottom,
  // right. The braces are positional, so one cannot be copied to the other.
  const Rect32& f = (*staff)->geometry.layoutFrame;
  *out = {f.left, f.right, top, bottom};
}

void RowFrameOut(StaffHandle staff, Rect* out) {
  if (!RowServing(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  RowFrame(staff, true, &top, &bottom);
  const Rect& f = (*staff)->frame;
  *out = {SaturateToInt16(std::lround(static_cast<float>(top))), f.left,
          SaturateToInt16(std::lround(static_cast<float>(bottom))), f.right};
}

// Answers 1 with a box one spacing high above the note's lower line and as wide as the widest line
// of its chord from this symbol on. Rests answer 0 with an empty box.
int16_t GetRowSymbolBounds(StaffHandle staff, int32_t index, Rect32* out) {
  const TablatureRecord* found = RowServing(staff);
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!found || !symbol || !out) return 0;
  *out = {};
  if (symbol->pitch < 0) return 0;
  const TablatureRecord tab = *found;
  // Measured in the shared port at the output resolution, as written.
  float width = 0;
  {
    ScopedPort saved;
    UseSharedOffscreenPort();
    width = WriteRowChord(staff, tab, index, RowChordEnd(staff, index), 0, false);
  }
  // The width was measured at output resolution, so the ratio of the spacings brings it to layout
  // units: with an output resolution of 288 and a score resolution of 72, a width of 40 becomes
  // 10.
  const float scale = tab.lineSpacingOut > 0 ? tab.lineSpacingLayout / tab.lineSpacingOut : 1.0f;
  const int32_t x = GetSymbolDisplayX(staff, index);
  const int32_t line = static_cast<int32_t>(
      RowLineY(false, staff, symbol->fretting[1] & 15, (symbol->fretting[1] & kPullBit) != 0, nullptr));
  *out = {x, x + std::max<int32_t>(1, static_cast<int32_t>(width * scale)),
          line - static_cast<int32_t>(tab.lineSpacingLayout), line};
  return 1;
}

int16_t RowAnswerZero(StaffHandle) { return 0; }
int16_t RowChordLayout(StaffHandle, int32_t, uint8_t) { return 0; }

}  // namespace

void InstallRowTablatureHandlers(StaffHandle staff) {
  TablatureRecord* tab = staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
  if (!tab) return;
  TablatureKindHandlers& h = tab->handlers;
  // Reserved8 and Editing14 are carried over because the reset below empties every slot, including
  // any left by another sub-type.
  const auto kept8 = h.Reserved8;
  const auto kept14 = h.Editing14;
  h = {};
  h.Reserved8 = kept8;
  h.Editing14 = kept14;
  h.TabDrawHeader = DrawRowTablatureHeader;
  h.TabDrawLines = DrawRowTablatureLines;
  h.TabDrawBarLine = DrawRowTablatureBarLine;
  h.TabDrawNote = DrawRowTablatureNote;
  h.EditPointPitch = RowAnswerZero;
  h.SubTypeChordLayout = RowChordLayout;
  h.TabGetSymbolBounds = GetRowSymbolBounds;
  h.TabGetFrameLayout = RowFrameLayout;
  h.TabGetFrame = RowFrameOut;
  h.TabPlaceTechniqueMark = PlaceRowTechniqueMark;
  h.TabUpdateMetrics = UpdateRowTablatureMetrics;
  h.TabGetBodyHeight = GetRowTablatureBodyHeight;
  h.TabAssignStrings = ChooseRowButtons;
  h.TabNoteY = RowTablatureNoteY;
  h.TabNoteYLayout = RowTablatureNoteYLayout;
  h.TabPitchOfPosition = RowPitchOfPosition;
}

void InstallRowTablatureKind() {
  // The table holds one set of procedures, so the current set is read, two entries are replaced
  // and the whole is put back; starting from an empty set would drop the entries of other kinds. A
  // second call changes nothing.
  TablatureKindProcs procs = TablatureKindTable().IsInstalled() ? TablatureKindTable().Get() : TablatureKindProcs{};
  if (procs.InstallRowTablatureHandlers == InstallRowTablatureHandlers) return;
  procs.InstallRowTablatureHandlers = InstallRowTablatureHandlers;
  procs.InitRowTablature = InitRowTablature;
  if (TablatureKindTable().IsInstalled()) TablatureKindTable().Uninstall();
  TablatureKindTable().Install(procs);
}

// Sets the defaults of a new record. The row count and the button tables are left as they are, so
// the metrics must be updated again once the rows are filled in.
void InitRowTablature(StaffHandle staff) {
  TablatureRecord* tab = staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
  if (!tab) return;
  tab->subType = kButtonRowTablature;
  RowTablatureBlock& k = tab->row;
  k.lineMode = 0;
  k.showLines = 1;
  k.directionChangeLength = 1;
  k.followChords = 1;
  k.chordWindow = -1;
  InstallRowTablatureHandlers(staff);
  UpdateRowTablatureMetrics(staff);
  // The bass buttons are named in the chord band, 40 points below the rows' top.
  (*staff)->textBands.chordBandOn = 1;
  (*staff)->textBands.showChordNames = 1;
  // Fetched again after the calls above instead of trusting the earlier pointer.
  tab = TablatureOf((*staff)->tablature);
  SetChordBandTop(staff, tab->topOffset + 40);
}

// Moves the point (x, y) from the note's position to where a technique mark belongs, at output or
// layout resolution. x and y are both input and output.
void PlaceRowTechniqueMark(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol, const void* mark,
                           float* x, float* y) {
  const TablatureRecord* found = RowServing(staff);
  if (!found || !symbol || !mark || !x || !y) return;
  const TablatureRecord tab = *found;
  const uint8_t* bytes = static_cast<const uint8_t*>(mark);
  // The placement is in the top three bits and counts only if the low five are zero: 0x60 gives 3,
  // right of the number, while 0x61 gives -1 and takes the default, which applies just the
  // horizontal offset.
  const int32_t code = (bytes[1] & 0x1F) == 0 ? bytes[1] >> 5 : -1;
  const auto scale = [&](float v) {
    return outputResolution ? ScaleToResolutionF(v)
                            : static_cast<float>(ScaleToScoreResolution((*staff)->score, static_cast<int32_t>(v)));
  };
  const float dx = scale(static_cast<int8_t>(bytes[2]));
  // The offsets are signed bytes; a positive vertical one moves the mark up, which is why dy is
  // subtracted.
  const float dy = scale(static_cast<int8_t>(bytes[3]));
  const float s = outputResolution ? tab.lineSpacingOut : tab.lineSpacingLayout;
  // The label is the button's number as written, measured in the note style.
  char text[8];
  const int32_t button = static_cast<int8_t>(symbol->fretting[0]);
  std::snprintf(text, sizeof text, button < 0 ? "?" : "%d", button);
  float w = 0;
  {
    ScopedPort saved;
    UseSharedOffscreenPort();
    SetTablatureNoteStyle(staff, symbol);
    w = MeasureUTF8CStringWidth(text);
  }
  if (!outputResolution && tab.lineSpacingOut > 0) w = w * tab.lineSpacingLayout / tab.lineSpacingOut;
  const float top = RowTop(staff, tab, outputResolution != 0);
  // 0 is above the number, 1 left of it, 2 below and 3 right. 4 and 6 ignore the incoming y and
  // stand half a spacing above the first line or below the last, so marks on different rows line
  // up.
  switch (code) {
    case 0: *x += w / 2; *y -= s / 2; *y += scale(-6) - dy; break;
    case 1: *x += dx - scale(8); *y -= dy; break;
    case 2: *x += w / 2; *y += s - dy; break;
    case 3: *x += w + dx + scale(7); *y -= dy; break;
    case 4: *x += w / 2; *y = top - s / 2 - dy; break;
    case 6: *x += w / 2; *y = top + (RowLineCount(tab) - 1) * s + s / 2 - dy; break;
    default: *x += dx; break;
  }
}
