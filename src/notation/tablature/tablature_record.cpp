/*
 * Manages the tablature record that hangs off a staff by a handle: it creates, copies and disposes
 * of it, finds the one that serves a staff, and fills its slot table. A lookup starts from a
 * staff, walks its joined group and ends in a record whose handlers do the measuring and drawing;
 * slots set to forwarders pass the call to the group leader's record. Creation sets the common
 * fields, then runs the installed sub-type procedure, then switches on the display and sharing
 * flags. Fingering is recomputed on demand through a valid flag, and the text style helpers read
 * two file-wide marking settings.
 */
#include "notation/tablature/tablature_record.h"

#include <algorithm>
#include <cstring>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/port_text.h"
#include "notation/notes/note_glyphs.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/memory/memory.h"
#include "notation/staff_vertical_layout.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "text/text_style_prefs.h"

namespace {

// The staff's place in its score's list, or -1 when the list does not hold it.
int32_t ListedIndex(StaffHandle staff) {
  // The stored index is tried first and believed only if that entry is this staff; otherwise the
  // list is searched. A staff that stores index 2 but stands at entry 4 yields 4.
  ScoreHandle score = (*staff)->score;
  const int32_t count = (*score)->staffCount;
  const int32_t index = (*staff)->index;
  if (index >= 0 && index < count && (*score)->staves[index] == staff) return index;
  for (int32_t i = 0; i < count; ++i)
    if ((*score)->staves[i] == staff) return i;
  return -1;
}

// The tablature serving the staff's group leader: the record every forwarder calls.
TablatureRecord* LeaderTablature(StaffHandle staff) {
  if (!staff || !*staff || !(*staff)->score) return nullptr;
  const int32_t index = ListedIndex(staff);
  if (index < 0) return nullptr;
  const int32_t leader = GetStaffGroupLeader((*staff)->score, index);
  StaffHandle leaderStaff = GetScoreStaff((*staff)->score, leader);
  // The leader goes through GetStaffTablature too, so the record found may be a shared one that
  // stands on another staff of the group.
  return leaderStaff ? TablatureOf(GetStaffTablature(leaderStaff)) : nullptr;
}

// A forwarder must not call itself: when the leader's tablature is the
// staff's own record, the slot there is this same forwarder.
template <class Slot>
Slot LeaderSlot(StaffHandle staff, Slot TablatureKindHandlers::*slot, Slot self) {
  TablatureRecord* tab = LeaderTablature(staff);
  if (!tab) return nullptr;
  Slot found = tab->handlers.*slot;
  return found == self ? nullptr : found;
}

// The forwarders hand over the staff they were called with, not the leader, so the leader's
// procedure works for the follower. With no leader record, or an empty slot there, nothing is
// called.
void ForwardDrawNote(StaffHandle staff, int16_t x, int16_t endX, int32_t index, const StaffSymbol* symbol, uint8_t flag) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::TabDrawNote, &ForwardDrawNote)) f(staff, x, endX, index, symbol, flag);
}
int16_t ForwardReserved8(StaffHandle staff) {
  // The result tells whether a procedure was called, not what it returned.
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::Reserved8, &ForwardReserved8)) {
    f(staff);
    return 1;
  }
  return 0;
}
int16_t ForwardEditPointPitch(StaffHandle staff) {
  // The leader's answer is dropped and 0 returned either way, as in ForwardEditing13 and
  // ForwardEditing17; ForwardNoteY and ForwardEditing15 pass the answer on.
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::EditPointPitch, &ForwardEditPointPitch)) f(staff);
  return 0;
}
int16_t ForwardNoteY(StaffHandle staff, int32_t ignored, int32_t index, const StaffSymbol* symbol, uint8_t* kind) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::TabNoteY, &ForwardNoteY)) return f(staff, ignored, index, symbol, kind);
  return 0;
}
int16_t ForwardEditing13(StaffHandle staff) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::Editing13, &ForwardEditing13)) f(staff);
  return 0;
}
int16_t ForwardEditing15(StaffHandle staff) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::Editing15, &ForwardEditing15)) return f(staff);
  return 0;
}
int16_t ForwardEditing17(StaffHandle staff) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::Editing17, &ForwardEditing17)) f(staff);
  return 0;
}
void ForwardFrameLayout(StaffHandle staff, Rect32* out) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::TabGetFrameLayout, &ForwardFrameLayout)) f(staff, out);
}
void ForwardNoteExtras(StaffHandle staff, int16_t x, uint8_t value, int16_t a, int32_t b, const StaffSymbol* symbol,
                       int16_t c) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::TabDrawNoteExtras, &ForwardNoteExtras))
    f(staff, x, value, a, b, symbol, c);
}
void ForwardPlaceMark(uint8_t outputResolution, StaffHandle staff, const StaffSymbol* symbol, const void* mark,
                      float* x, float* y) {
  if (auto f = LeaderSlot(staff, &TablatureKindHandlers::TabPlaceTechniqueMark, &ForwardPlaceMark))
    f(outputResolution, staff, symbol, mark, x, y);
}

// Unlike GetStaffTablature, this looks only at the staff's own handle and not at its group.
TablatureRecord* OwnRecord(StaffHandle staff) {
  return staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
}

// ---- What the engraving geometry asks of a tablature ----

void GeometryUpdateLayout(ScoreHandle score, StaffHandle staff) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab) return;
  tab->topOffsetLayout = SaturateToInt16(ScaleToScoreResolution(score, tab->topOffset));
  tab->bodyHeightLayout = SaturateToInt16(ScaleToScoreResolution(score, GetTablatureBodyHeight((*staff)->tablature)));
  // Without a score the resolution falls back to 72, which leaves the spacing unscaled. A string
  // spacing of 9 at a resolutionH of 144 gives 18.0; the field is a float, so fractions survive.
  const int16_t resolution = score && *score ? (*score)->resolutionH : 72;
  tab->lineSpacingLayout = static_cast<float>(tab->stringSpacing) * resolution / 72.0f;
  // Runs last, so the sub-type finds the three layout fields already up to date.
  if (auto update = tab->handlers.TabUpdateMetrics) update(staff);
}

// Gives the follower the leader's layout sizes. The 72-dpi top offset goes along because
// GeometryUpdateLayout derives the layout offset from it, and would otherwise bring back a
// different one.
void GeometryCopySizes(StaffHandle leader, StaffHandle follower) {
  TablatureRecord* a = OwnRecord(leader);
  TablatureRecord* b = OwnRecord(follower);
  if (!a || !b || a == b) return;
  b->topOffsetLayout = a->topOffsetLayout;
  b->bodyHeightLayout = a->bodyHeightLayout;
  b->lineSpacingLayout = a->lineSpacingLayout;
  b->topOffset = a->topOffset;
}

bool GeometryMapLayoutY(StaffHandle staff, int32_t layoutY, int32_t* viewY) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  // The layout body height is the divisor below, so zero or less is refused here.
  // TabGetFrameLayout is only tested for presence, not called.
  if (!tab || !tab->handlers.TabGetFrameLayout || tab->bodyHeightLayout <= 0) return false;
  const StaffRecord& s = **staff;
  const int32_t top = s.geometry.layoutFrame.top + tab->topOffsetLayout;
  // Half a line spacing above the first line and below the last still counts as a hit. With top
  // 150, body height 100 and spacing 20, positions 140 to 260 are accepted.
  if (layoutY < top - tab->lineSpacingLayout / 2 || layoutY > top + tab->bodyHeightLayout + tab->lineSpacingLayout / 2)
    return false;
  // The distance from the first line is scaled by output height over layout height: at 50 over
  // 100, a point 40 below the layout top lands 20 below the output top.
  const double ratio = static_cast<double>(tab->bodyHeightOut) / tab->bodyHeightLayout;
  *viewY = static_cast<int32_t>(s.frame.top + tab->topOffsetOut + (layoutY - top) * ratio);
  return true;
}

bool GeometryOutputExtent(StaffHandle staff, float* top, float* bottom, bool* staffShown) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab) return false;
  const float t = static_cast<float>((*staff)->frame.top + tab->topOffsetOut);
  // Each result is optional; a null pointer skips it.
  if (top) *top = t;
  if (bottom) *bottom = t + tab->bodyHeightOut;
  if (staffShown) *staffShown = (tab->displayBits & kTabShowStaffAbove) != 0;
  return true;
}

bool GeometryTopOffset72(StaffHandle staff, int16_t* topOffset) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab) return false;
  *topOffset = tab->topOffset;
  return true;
}

}  // namespace

InstalledTable<TablatureKindProcs>& TablatureKindTable() {
  static InstalledTable<TablatureKindProcs> table;
  return table;
}

void InstallTablatureGeometryProcs() {
  // An existing installation is kept, so a repeated call changes nothing.
  if (StaffGeometryTablatureTable().IsInstalled()) return;
  StaffGeometryTablatureTable().Install(
      {.UpdateLayout = GeometryUpdateLayout,
       .CopyLayoutSizes = GeometryCopySizes,
       .MapLayoutY = GeometryMapLayoutY,
       .GetOutputExtent = GeometryOutputExtent,
       .GetTopOffset72 = GeometryTopOffset72});
}

Handle GetStaffTablature(StaffHandle staff) {
  if (!staff || !*staff) return nullptr;
  ScoreHandle score = (*staff)->score;
  if (!score || !*score) return nullptr;
  const int32_t count = (*score)->staffCount;
  if ((*staff)->index < 0 || (*staff)->index >= count) return nullptr;
  const int32_t index = ListedIndex(staff);
  // A staff that its score's list does not hold has no group to walk and can only use its own
  // record.
  if (index < 0) return (*staff)->tablature;
  // Walks the joined staves from the top of the group. The first shared record wins, even over the
  // staff's own when it stands higher up; an unshared record counts only for its own staff. With
  // staves 3 to 5 joined and a shared record on 3, staff 5 gets the one on 3. The walk does not
  // stop at the staff itself, so a shared record further down serves it too.
  for (int32_t i = std::max(GetStaffGroupFirstIndex(score, index), 0); i < count; ++i) {
    StaffHandle s = (*score)->staves[i];
    if (!s || !*s) break;
    if (TablatureRecord* tab = TablatureOf((*s)->tablature))
      if (s == staff || tab->sharedWithGroup) return (*s)->tablature;
    if (!(*s)->joinedToNext) break;
  }
  return nullptr;
}

bool StaffHasTablature(StaffHandle staff) { return GetStaffTablature(staff) != nullptr; }

bool HasAttachedTablature(StaffHandle staff) {
  if (!staff || !*staff || (*staff)->kind == kTablatureStaff) return false;
  const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  return tab && (tab->displayBits & kTabShowNotes);
}

void InitTablatureTextStyles(StaffHandle staff) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab) return;
  GetStylePref(3, &tab->noteStyle);
  GetStylePref(1, &tab->labelStyle);
  GetStylePref(4, &tab->headerStyle);
}

Handle CreateStaffTablature(StaffHandle staff, uint32_t subType) {
  if (!staff || !*staff) return nullptr;
  // A staff that already has a record keeps it and has it set up again, so the handle stays the
  // same.
  if (!(*staff)->tablature) {
    Handle made = NewHandleClearTagged(static_cast<int32_t>(sizeof(TablatureRecord)), kTablatureTag);
    if (!made) return nullptr;
    (*staff)->tablature = made;
  }
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  tab->subType = subType;
  InitTablatureTextStyles(staff);
  SetTablatureTopOffset(staff, (*staff)->geometry.refLineDistanceOut + ScaleToResolution(16));
  // The pointer is fetched again after calls that could move the record; only the handle is relied
  // on across them.
  tab = TablatureOf((*staff)->tablature);
  tab->displayBits |= kTabShowStaffAbove;
  const TablatureKindProcs& kinds = TablatureKindTable().Get();
  // Sub-types 0, 2000 and 3000 run an initialiser, while any other number is a neck id and only
  // gets its handlers installed.
  if (subType == kButtonRowTablature) {
    if (kinds.InitRowTablature) kinds.InitRowTablature(staff);
  } else if (subType == kHarmonicaTablature) {
    if (kinds.InitHarmonicaTablature) kinds.InitHarmonicaTablature(staff);
  } else if (subType == kFrettedTablature) {
    if (kinds.InitFrettedTablature) kinds.InitFrettedTablature(staff);
  } else if (kinds.InstallFrettedTablatureHandlers) {
    // A neck id is a fretted tablature: without its handlers every slot would be empty.
    kinds.InstallFrettedTablatureHandlers(staff);
  }
  tab = TablatureOf((*staff)->tablature);
  // These follow the sub-type procedures, so they stand whatever those wrote.
  tab->sharedWithGroup = 1;
  tab->usePlaybackPitch = 1;
  tab->harmonicsByHead = 1;
  tab->showCapo = 1;
  tab->drawLinks = 1;
  tab->drawTechniqueMarks = 1;
  tab->eraseBehindLabels = 1;
  // A tablature staff made before its tablature got the standard slots: it
  // now hands its drawing to the tablature.
  if ((*staff)->kind == kTablatureStaff && StaffKindInstallers().IsInstalled())
    if (StaffKindInstaller install = StaffKindInstallers().Get().byKind[kTablatureStaff]; install && install(staff))
      if ((*staff)->kindHandlers.UpdateMetrics) (*staff)->kindHandlers.UpdateMetrics(staff);
  return (*staff)->tablature;
}

void ResetTablatureHandlers(StaffHandle staff) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab) return;
  // The slots fall into two groups: those cleared to null, which callers test before use, and
  // those set to forwarders, through which a follower answers with its leader's procedures.
  // TabNoteYLayout, Editing16 and Editing18 are not written and keep what they held.
  TablatureKindHandlers& h = tab->handlers;
  h.TabDrawHeader = nullptr;
  h.TabDrawMeasureStart = nullptr;
  h.TabDrawLines = nullptr;
  h.TabDrawBarLine = nullptr;
  h.TabUpdateMetrics = nullptr;
  h.TabGetBodyHeight = nullptr;
  h.TabAssignStrings = nullptr;
  h.SubTypeChordLayout = nullptr;
  h.Editing14 = nullptr;
  h.TabGetSymbolBounds = nullptr;
  h.TabGetFrame = nullptr;
  h.TabPitchOfPosition = nullptr;
  h.Reserved23 = nullptr;
  h.Reserved26 = nullptr;
  h.TabDrawNote = ForwardDrawNote;
  h.Reserved8 = ForwardReserved8;
  h.EditPointPitch = ForwardEditPointPitch;
  h.TabNoteY = ForwardNoteY;
  h.Editing13 = ForwardEditing13;
  h.Editing15 = ForwardEditing15;
  h.Editing17 = ForwardEditing17;
  h.TabGetFrameLayout = ForwardFrameLayout;
  h.TabDrawNoteExtras = ForwardNoteExtras;
  h.TabPlaceTechniqueMark = ForwardPlaceMark;
}

namespace {
// Set by the standard staff: the kind slots a tablature re-routes.
struct StandardSlots {
  int16_t (*NoteY)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) = nullptr;
  int16_t (*NoteYLayout)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) = nullptr;
  int16_t (*Bounds)(StaffHandle, int32_t, Rect32*) = nullptr;
};
// Empty until SetStandardSlotsForTablature is called; NoteY alone decides whether
// SetTablatureSubType uses the set.
StandardSlots gStandard;

// Both integer arguments are replaced by 0 and -1, so the slot knows the note only from the
// symbol. The staff's own record is used, not a shared one.
int16_t TabKindNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab || !tab->handlers.TabNoteY) return 0;
  return tab->handlers.TabNoteY(staff, 0, -1, symbol, kind);
}
int16_t TabKindNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab || !tab->handlers.TabNoteYLayout) return 0;
  return tab->handlers.TabNoteYLayout(staff, 0, -1, symbol, kind);
}
int16_t TabKindBounds(StaffHandle staff, int32_t index, Rect32* out) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab || !tab->handlers.TabGetSymbolBounds) return 0;
  return tab->handlers.TabGetSymbolBounds(staff, index, out);
}
}  // namespace

void SetStandardSlotsForTablature(int16_t (*noteY)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*),
                                  int16_t (*noteYLayout)(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*),
                                  int16_t (*bounds)(StaffHandle, int32_t, Rect32*)) {
  gStandard = {noteY, noteYLayout, bounds};
}

// Every sub-type other than 2000 and 3000, neck ids included, gets the fretted handlers. A staff
// without a record of its own is left untouched, even if a shared one serves it.
void SetTablatureSubType(StaffHandle staff, uint32_t subType) {
  TablatureRecord* tab = OwnRecord(staff);
  if (!tab) return;
  const TablatureKindProcs& kinds = TablatureKindTable().Get();
  if (subType == kButtonRowTablature) {
    if (kinds.InstallRowTablatureHandlers) kinds.InstallRowTablatureHandlers(staff);
  } else if (subType == kHarmonicaTablature) {
    if (kinds.InstallHarmonicaTablatureHandlers) kinds.InstallHarmonicaTablatureHandlers(staff);
  } else if (kinds.InstallFrettedTablatureHandlers) {
    kinds.InstallFrettedTablatureHandlers(staff);
  }
  StaffKindHandlers& h = (*staff)->kindHandlers;
  // On a tablature staff the note position and bounds slots lead to the record; on any other kind
  // they return to the standard procedures. Until those have been registered, such a staff keeps
  // the slots it has.
  if ((*staff)->kind == kTablatureStaff) {
    h.NoteY = TabKindNoteY;
    h.NoteYLayout = TabKindNoteYLayout;
    h.GetStaffSymbolBounds = TabKindBounds;
  } else if (gStandard.NoteY) {
    h.NoteY = gStandard.NoteY;
    h.NoteYLayout = gStandard.NoteYLayout;
    h.GetStaffSymbolBounds = gStandard.Bounds;
  }
}

void RemoveStaffTablature(StaffHandle staff) {
  if (!staff || !*staff || !(*staff)->tablature) return;
  // Disposing ends the handle's life for every holder, so the field is cleared at once to keep
  // lookups from following it.
  DisposeHandle((*staff)->tablature);
  (*staff)->tablature = nullptr;
}

Handle DuplicateStaffTablature(StaffHandle staff) {
  if (!staff || !*staff || !(*staff)->tablature) return nullptr;
  const int32_t size = GetHandleSize((*staff)->tablature);
  // The copy belongs to the caller and hangs on no staff. It takes every byte of the record,
  // handler pointers and computed sizes included. Null means that there was no record or no
  // memory.
  Handle copy = NewHandleTagged(size, MakeTag("none"));
  // The source handle is followed only after the allocation, so a record moved by it is still read
  // from the right place.
  if (copy) std::memcpy(*copy, *(*staff)->tablature, static_cast<size_t>(size));
  return copy;
}

StaffHandle FindStaffOfTablature(ScoreHandle score, Handle tablature) {
  if (!score || !*score || !tablature) return nullptr;
  // Compares handles, not contents, and looks only at each staff's own field, so a follower served
  // by a shared record is not returned for it.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*score)->staves[i] && (*(*score)->staves[i])->tablature == tablature) return (*score)->staves[i];
  return nullptr;
}

void InvalidateTablatureFingering(StaffHandle staff) {
  // The flag sits in the serving record, so a change on one follower makes the next
  // EnsureTablatureFingering assign strings again for the whole group.
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff))) tab->fingeringValid = 0;
}

void EnsureTablatureFingering(StaffHandle staff) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  // The flag is not set here; marking the fingering valid is left to the assignment slot.
  if (!tab || tab->fingeringValid || !tab->handlers.TabAssignStrings) return;
  StaffHandle leader = staff;
  // An unshared record is assigned from the staff itself, and so is a shared one when no leader
  // can be found.
  if (tab->sharedWithGroup) {
    const int32_t index = ListedIndex(staff);
    if (index >= 0)
      if (StaffHandle found = GetScoreStaff((*staff)->score, GetStaffGroupLeader((*staff)->score, index))) leader = found;
  }
  tab->handlers.TabAssignStrings(leader);
}

void InvalidateFingeringOnDynamics(StaffHandle staff) {
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
    if (tab->usePlaybackPitch) tab->fingeringValid = 0;
}

int16_t GetTablatureNoteY(StaffHandle staff, int32_t index) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!tab || !tab->handlers.TabNoteY || !symbol) return 0;
  // The slot gets a local copy, so its pointer stays good even if the symbol list moves during the
  // call.
  const StaffSymbol copy = *symbol;
  uint8_t scratch = 0;
  return tab->handlers.TabNoteY(staff, 0, index, &copy, &scratch);
}

int16_t GetTablatureNoteYLayout(StaffHandle staff, int32_t index) {
  // GetTablatureNoteY asks the record serving this staff; here the group leader's lookup decides.
  TablatureRecord* tab = LeaderTablature(staff);
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  // The slot that is called is the one tested.
  if (!tab || !tab->handlers.TabNoteYLayout || !symbol) return 0;
  const StaffSymbol copy = *symbol;
  uint8_t scratch = 0;
  return tab->handlers.TabNoteYLayout(staff, 0, index, &copy, &scratch);
}

int16_t GetTablatureBodyHeight(Handle tablature) {
  const TablatureRecord* tab = TablatureOf(tablature);
  if (!tab) return 0;
  // These two sub-types use their stored height whatever the line mode says, so they are tested
  // first.
  if (tab->subType == kHarmonicaTablature || tab->subType == kButtonRowTablature) return tab->height;
  if (tab->lineMode == 1) {
    // The height spans the gaps between lines, with at most six lines counted: 7 strings at
    // spacing 8 give 5 gaps, or 40. No strings or one string gives 0.
    const int32_t lines = std::min<int32_t>(std::clamp<int16_t>(tab->stringCount, 0, kMaxTablatureStrings), 6);
    return SaturateToInt16(std::max(0, lines - 1) * tab->stringSpacing);
  }
  // A single line has no gaps, so one string spacing stands in for its height.
  if (tab->lineMode == 4) return tab->stringSpacing;
  return tab->height;
}

namespace {

// Shared by all staves and read at each style selection, so a change affects only text styled
// after it.
bool gMarkFixed = true;
int16_t gFixedColour = 35;

constexpr uint16_t kHighlightFlag = 1u << 10;
constexpr uint16_t kFixedPositionFlag = 32;

void ApplyStyle(StaffHandle staff, const TextStyle& style, const StaffSymbol* symbol, bool header) {
  // The highlight comes before the symbol's own colour, and that before the style's colour. Colour
  // index 0 means that the symbol has none. A header ignores the symbol altogether.
  if (symbol && !header && (symbol->flags & kHighlightFlag)) {
    SetObjectColour(staff, 225);
  } else if (symbol && !header && symbol->colourIndex != 0) {
    SetObjectColour(staff, static_cast<int16_t>(symbol->colourIndex));
  } else {
    SetObjectRGBColour(staff, &style.tsColor);
  }
  // Comes after the choice above, so a marked fixed position overrides even the highlight.
  if (symbol && !header && gMarkFixed && (symbol->flags & kFixedPositionFlag) == kFixedPositionFlag)
    SetObjectColour(staff, gFixedColour);
  // A size of 0 in the style means 12.
  const int16_t size = style.tsSize == 0 ? 12 : style.tsSize;
  // The music font is given the unscaled size, while a text font gets the size scaled to the
  // resolution.
  if (style.tsFont == kMusicFontReservedNumber || IsMusicFontNumber(style.tsFont)) {
    SetStaffMusicFont(staff, size);
  } else {
    TextFont(style.tsFont);
    TextSize(static_cast<float>(ScaleToResolution(size)));
  }
  TextFace(style.tsFace);
}

}  // namespace

void SetFixedPositionMarking(bool on, int16_t colourIndex) {
  gMarkFixed = on;
  gFixedColour = colourIndex;
}

void SetTablatureNoteStyle(StaffHandle staff, const StaffSymbol* symbol) {
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff))) {
    // Working on a copy keeps the style intact should the record move while the drawing state is
    // being set; the label and header versions do the same.
    const TextStyle style = tab->noteStyle;
    ApplyStyle(staff, style, symbol, false);
  }
}

void SetTablatureLabelStyle(StaffHandle staff, const StaffSymbol* symbol) {
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff))) {
    const TextStyle style = tab->labelStyle;
    ApplyStyle(staff, style, symbol, false);
  }
}

void SetTablatureHeaderStyle(StaffHandle staff) {
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff))) {
    const TextStyle style = tab->headerStyle;
    ApplyStyle(staff, style, nullptr, true);
  }
}

void DrawFretText(const char* text) {
  if (!text) return;
  RGBColor colour{};
  GetForeColor(&colour);
  // The sum runs from 0 to 196605. Pure red, 65535, is drawn plainly, while red plus green,
  // 131070, passes the limit and gets the halo.
  if (static_cast<int32_t>(colour.red) + colour.green + colour.blue > 120000) DrawTextWithHalo(text);
  else {
    // In mirror drawing the pen first goes back by the text's width, so that the label starts from
    // its other end.
    if (IsMirrorDrawing()) MoveF(-MeasureUTF8CStringWidth(text), 0);
    DrawUTF8CString(text);
  }
}
