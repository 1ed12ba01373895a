#include "notation/tablature/row_tablature.h"

#include <algorithm>
#include <cmath>

#include "engraving/resolution.h"
#include "notation/tablature_record.h"
#include "score/staff_symbols.h"

namespace {

constexpr uint16_t kRowChordFlag = 1;
constexpr uint16_t kRowFixedFlag = 32;
constexpr uint8_t kPullBit = 16;
constexpr int64_t kWholeNote = 161280;
constexpr int64_t kQuarterNote = 40320;

TablatureRecord* RowServing(StaffHandle staff) { return TablatureOf(GetStaffTablature(staff)); }

int32_t Rows(const RowTablatureBlock& k) { return std::clamp<int32_t>(k.rowCount, 0, kRowMaxRows); }

bool RowFixed(const StaffSymbol* s) { return (s->flags & kRowFixedFlag) == kRowFixedFlag; }

int32_t Flip(int32_t direction) {
  if (direction == kBellowsPush) return kBellowsPull;
  if (direction == kBellowsPull) return kBellowsPush;
  return kBellowsNone;  // both
}

}  // namespace

void ChooseRowButton(const RowTablatureBlock& keyboard, int32_t pitch, int32_t forced, int32_t preferred,
                     int16_t* button, int16_t* row, int32_t* direction) {
  int32_t bestScore = -1;
  int16_t bestButton = -1, bestRow = -1;
  int32_t bestDirection = kBellowsNone;
  const auto score = [&](int32_t dir, int32_t r) {
    int32_t v = forced == kBellowsNone || forced == dir ? 1100 : 1000;
    if (preferred == kBellowsNone || preferred == dir) v += 10;
    return v - r;
  };
  if (pitch > 0 && pitch <= 127) {
    for (int16_t b = 0; b < kRowTrebleButtons; ++b)
      for (int16_t r = 0; r < Rows(keyboard); ++r) {
        const RowTrebleButton& t = keyboard.treble[b][r];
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

int16_t RowPitchOfPosition(StaffHandle staff, int16_t stringByte, int16_t buttonNumber) {
  const TablatureRecord* tab = RowServing(staff);
  if (!tab) return -1;
  const RowTablatureBlock& k = tab->row;
  const int32_t index = buttonNumber - k.firstButtonNumber;
  const int32_t r = stringByte & 15;
  if (index < 0 || index >= kRowTrebleButtons || r >= Rows(k)) return -1;
  const RowTrebleButton& t = k.treble[index][r];
  const uint8_t p = (stringByte & kPullBit) ? t.pullPitch : t.pushPitch;
  return p ? p : -1;
}

float RowLineY(bool output, StaffHandle staff, int32_t row, bool pull, int32_t* line) {
  const TablatureRecord* tab = RowServing(staff);
  if (!staff || !*staff || !tab) return 0;
  const int32_t l = tab->row.lineMode == 0 ? Rows(tab->row) - 1 - row : (pull ? 1 : 0);
  if (line) *line = l;
  const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                           : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  return top + (l + 1) * s;
}

void UpdateRowTablatureMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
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

void ChooseRowButtons(StaffHandle staff) {
  TablatureRecord* tab = RowServing(staff);
  if (!staff || !*staff || !tab) return;
  tab->fingeringValid = 1;
  const int32_t count = (*staff)->symbolCount;
  if (count <= 0) return;
  const RowTablatureBlock keyboard = tab->row;
  for (int32_t i = 0; i < count; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    if (s->pitch >= 0 && !RowFixed(s)) s->fretting[0] = s->fretting[1] = 0xFF;
  }
  const int64_t change = std::max<int16_t>(keyboard.directionChangeLength, 0);
  int64_t elapsed = 0, lastChange = 0, previousDuration = kWholeNote;
  int32_t last = kBellowsNone, previousPreferred = kBellowsNone;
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
      previousDuration = kWholeNote;
      elapsed += s->duration;
      ++i;
      continue;
    }
    const int64_t t = elapsed - lastChange;
    int32_t preferred;
    if (t < change * kQuarterNote) preferred = last;
    else if (static_cast<int64_t>(s->duration) * 2 <= previousDuration || t >= change * kWholeNote) preferred = Flip(last);
    else preferred = previousPreferred;
    previousPreferred = preferred;
    const int32_t direction = place(s, forced, preferred);
    if (direction == kBellowsNone) {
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
  if (symbol->pitch < 0 || static_cast<int8_t>(symbol->fretting[0]) < 0) {
    const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                             : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
    return top + s;
  }
  // Numbers stand between the lines.
  return RowLineY(output, staff, symbol->fretting[1] & 15, (symbol->fretting[1] & kPullBit) != 0, nullptr) - s / 2;
}

int16_t RowTo16(float v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

int16_t RowTablatureNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return RowTo16(RowNoteY(staff, symbol, kind, true));
}

int16_t RowTablatureNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return RowTo16(RowNoteY(staff, symbol, kind, false));
}

}  // namespace

void InstallRowTablatureHandlers(StaffHandle staff) {
  TablatureRecord* tab = staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
  if (!tab) return;
  TablatureKindHandlers& h = tab->handlers;
  h.TabUpdateMetrics = UpdateRowTablatureMetrics;
  h.TabGetBodyHeight = GetRowTablatureBodyHeight;
  h.TabAssignStrings = ChooseRowButtons;
  h.TabNoteY = RowTablatureNoteY;
  h.TabNoteYLayout = RowTablatureNoteYLayout;
  h.TabPitchOfPosition = RowPitchOfPosition;
}

void InstallRowTablatureKind() {
  TablatureKindProcs procs = TablatureKindTable().IsInstalled() ? TablatureKindTable().Get() : TablatureKindProcs{};
  if (procs.InstallRowTablatureHandlers == InstallRowTablatureHandlers) return;
  procs.InstallRowTablatureHandlers = InstallRowTablatureHandlers;
  if (TablatureKindTable().IsInstalled()) TablatureKindTable().Uninstall();
  TablatureKindTable().Install(procs);
}
