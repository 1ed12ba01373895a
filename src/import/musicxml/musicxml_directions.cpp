// The MusicXML directions that become staff objects. Sections: placement;
// dynamic marks; hairpins and octave lines (opened and closed through the
// pending stacks); pedal and rehearsal marks; tempo marks; moving the notes
// under octave lines.
#include "foundation/saturate.h"
#include "import/musicxml/musicxml_directions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_text_rect.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "import/musicxml/musicxml_credits.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_notes.h"
#include "import/musicxml/musicxml_pending.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "playback/dynamics.h"
#include "score/objects/graphic_objects.h"
#include "score/objects/rehearsal_marks.h"
#include "score/objects/staff_objects.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/structure/staff_groups.h"
#include "score/time/measure_table.h"
#include "text/staff_texts/staff_texts.h"

namespace {

constexpr int32_t kXmlQuarterTicks = 40320;
constexpr int32_t kEighthTicks = 20160;

bool Given(double v) { return std::isfinite(v) && std::fabs(v) < 1e20; }

// Values far outside a staff are held where the 32-bit fields keep them.
int32_t Trunc(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -1e9, 1e9)); }

bool EqualsNoCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

void Warn(MusicXmlDirectionContext& context, const char* text) {
  if (context.warnings && context.warnings->size() < 1000) context.warnings->emplace_back(text);
}

DynamicsObject* ObjectAt(StaffHandle staff, int32_t index) {
  int32_t count = 0;
  DynamicsObject* objects = GetStaffObjects(staff, &count);
  return objects && index >= 0 && index < count ? objects + index : nullptr;
}

// A fresh object of the type on the staff, or null when the list cannot grow.
DynamicsObject* NewObject(MusicXmlDirectionContext& context, StaffHandle staff, uint32_t type, int32_t* index = nullptr) {
  const int32_t at = AddDynamicsObject(staff);
  DynamicsObject* o = ObjectAt(staff, at);
  if (!o) return nullptr;
  InitStaffObject(o, type);
  context.made.emplace_back(staff, at);
  if (index) *index = at;
  return o;
}

// The pitch anchor of a pending opening: its note at its time, when it kept one.
int32_t OpeningNote(const PendingMark& m) {
  if (m.symbol.duration == 0 && m.symbol.pitch == 0) return -1;
  return FindChordNoteAt(m.staff, m.time, m.symbol.pitch);
}

const StaffSymbol* NoteCopy(StaffHandle staff, int32_t note) { return note >= 0 ? GetStaffSymbol(staff, note) : nullptr; }

struct MarkName {
  const char* name;
  uint32_t type;
};

constexpr MarkName kDynamicMarks[] = {
    {"ppp", 3},     {"pp", 4},     {"p", 5},     {"mp", 6},      {"mf", 7},    {"f", 8},     {"ff", 9},
    {"fff", 10},    {"sf", 11},    {"fz", 12},   {"fp", 13},     {"fpp", 14},  {"sfz", 15},  {"sffz", 16},
    {"sfpp", 17},   {"sfp", 25},   {"pppppp", 26}, {"ppppp", 27}, {"pppp", 28}, {"ffffff", 29}, {"fffff", 30},
    {"ffff", 31},   {"rf", 32},    {"rfz", 33},
};

}  // namespace

// ---- placement

void ComputeDirectionPlacement(const MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                               int32_t note, int32_t tick, int32_t divisions, double* x, double* y,
                               int32_t placement, double* shift) {
  const double d = placement == 1 ? 2.0 : placement == 0 ? -6.0 : (staff && (*staff)->lyricsLine ? 2.0 : -6.0);
  double spaces = d;
  const double relativeY = GetXmlAttributeFloat(element, "relative-y");
  const double defaultY = GetXmlAttributeFloat(element, "default-y");
  if (Given(relativeY)) {
    const double base = note >= 0 ? GetNoteStaffStep(staff, note, nullptr) : d;
    spaces = base + relativeY / 10;
  } else if (Given(defaultY)) {
    spaces = defaultY / 10;
  }
  if (y) *y = (spaces + 4) * -8;
  double at = tick;
  const XmlNode* offset = nullptr;
  if (element && element->parent && element->parent->name == "direction-type")
    offset = FindXmlChild(element->parent->parent, "offset", 0);
  else if (element && element->name == "harmony")
    offset = FindXmlChild(element, "offset", 0);
  if (offset && divisions > 0) {
    const double v = GetXmlTextFloat(offset);
    if (Given(v)) at += v * kXmlQuarterTicks / divisions;
  }
  if (x) *x = at;
  if (shift) {
    const double relativeX = GetXmlAttributeFloat(element, "relative-x");
    const double factor = context.staffSizeFactor ? context.staffSizeFactor(staff) : 1.0;
    *shift = Given(relativeX) ? relativeX * 6 * factor / 10 : 0.0;
  }
}

// ---- dynamic marks

void ImportMusicXmlDynamics(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                            int32_t tick, int32_t note, int32_t divisions, int32_t placement) {
  double x = 0, y = 0, shift = 0;
  ComputeDirectionPlacement(context, element, staff, note, tick, divisions, &x, &y, placement, &shift);
  std::string marks;
  for (const XmlNode* c : element->children) {
    if (c->name == "other-dynamics") continue;
    if (marks.size() + c->name.size() >= 256) break;
    marks.append(c->name);
  }
  uint32_t type = 0;
  for (const MarkName& m : kDynamicMarks)
    if (marks == m.name) type = m.type;
  int32_t index = -1;
  DynamicsObject* o = NewObject(context, staff, type ? type : 7, &index);
  if (!o) return;
  // A shift from the usual place ("relative-y") is from the place its
  // writer found clear of the heads: it still clears the heads here.
  if (y > 0 && !Given(GetXmlAttributeFloat(element, "default-y")) && context.belowByDefault.size() < 100000)
    context.belowByDefault.emplace_back(staff, index);
  o->startTick = Trunc(x);
  o->endTick = Trunc(x + kEighthTicks);
  o->startY = Trunc(y - 8);
  o->endY = Trunc(y + 8);
  o->startDX = o->endDX = SaturateToInt16(std::trunc(shift));
  if (!type) {
    // Each letter drawn from the music font; the 255 letters at most fill
    // 510 of the text's 512 bytes.
    size_t at = 0;
    for (char c : marks) {
      if (at + 3 > sizeof o->text) break;
      o->text[at++] = '$';
      o->text[at++] = c;
    }
    o->text[at] = 0;
  }
  o->value1 = static_cast<int16_t>(DynamicMarkToVelocity(static_cast<int32_t>(type ? type : 7)));
}

// ---- hairpins and octave lines

void ImportMusicXmlWedge(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement) {
  const char* kind = GetXmlAttribute(element, "type");
  const char* number = GetXmlAttribute(element, "number");
  if (!kind || std::strcmp(kind, "stop") != 0) {
    PushPendingMark(context.pending, kPendingWedges, 0, element, staff, divisions, tick, NoteCopy(staff, note), number);
    return;
  }
  PendingMark open;
  if (!PopPendingMark(context.pending, kPendingWedges, staff, kAnyPendingPitch, number, &open)) {
    Warn(context, "Wedge inconsistency");
    return;
  }
  double x1 = 0, y1 = 0, shift1 = 0, x2 = 0, y2 = 0, shift2 = 0;
  ComputeDirectionPlacement(context, open.element, open.staff, OpeningNote(open), open.time, open.divisions, &x1, &y1,
                            GetPlacementCode(open.element) >= 0 ? GetPlacementCode(open.element) : placement, &shift1);
  ComputeDirectionPlacement(context, element, staff, note, tick, divisions, &x2, &y2, placement, &shift2);
  const bool crescendo = EqualsNoCase(GetXmlAttribute(open.element, "type"), "crescendo");
  double opening = 12;
  const double spread = GetXmlAttributeFloat(open.element, "spread");
  const float scale = context.document ? context.document->currentPageScale : 0.0f;
  // A page-view scale of 0 (none in force yet) keeps the usual opening.
  if (Given(spread) && spread != 0 && scale > 0) opening = std::trunc(spread * 0.6 / scale);
  const int32_t level = GetDynamicLevelAt(staff, open.time);
  DynamicsObject* o = NewObject(context, open.staff, crescendo ? kHairpinCrescendo : kHairpinDecrescendo);
  if (!o) return;
  o->text[0] = 0;
  o->startTick = Trunc(x1);
  o->endTick = Trunc(x2);
  o->startY = Trunc(y1);
  o->endY = Trunc(y1 + opening);
  o->startDX = SaturateToInt16(std::trunc(shift1));
  o->endDX = SaturateToInt16(std::trunc(shift2));
  if (level < 0) {
    o->value1 = crescendo ? 50 : 100;
    o->value2 = crescendo ? 100 : 50;
  } else {
    o->value1 = SaturateToInt16Between(level, 0, INT16_MAX);
    o->value2 = SaturateToInt16(std::trunc(level * (crescendo ? 1.25 : 0.8)));
  }
}

void ImportMusicXmlOctaveShift(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                               int32_t tick, int32_t note, int32_t divisions, int32_t placement) {
  const char* kind = GetXmlAttribute(element, "type");
  const char* number = GetXmlAttribute(element, "number");
  if (!kind || std::strcmp(kind, "stop") != 0) {
    PushPendingMark(context.pending, kPendingOctaveShifts, 0, element, staff, divisions, tick, NoteCopy(staff, note),
                    number);
    return;
  }
  PendingMark open;
  if (!PopPendingMark(context.pending, kPendingOctaveShifts, staff, kAnyPendingPitch, number, &open)) {
    Warn(context, "Octave-shift inconsistency");
    return;
  }
  double x = 0, y = 0;
  ComputeDirectionPlacement(context, open.element, open.staff, OpeningNote(open), open.time, open.divisions, &x, &y,
                            GetPlacementCode(open.element) >= 0 ? GetPlacementCode(open.element) : placement, nullptr);
  const bool fifteen = GetXmlAttributeInt(open.element, "size") == 15;
  const bool up = EqualsNoCase(GetXmlAttribute(open.element, "type"), "up");
  const uint32_t type = up ? (fifteen ? 21 : 19) : (fifteen ? 20 : 18);
  int32_t index = -1;
  DynamicsObject* o = NewObject(context, open.staff, type, &index);
  if (!o) return;
  o->startTick = open.time;
  o->endTick = std::max(open.time, tick - 2);
  o->startY = Trunc(y);
  o->endY = o->startY + 10;
  if (context.octaveShifts.size() < 100000) context.octaveShifts.emplace_back(open.staff, index);
}

// ---- pedal and rehearsal marks

void ImportMusicXmlPedal(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement) {
  double x = 0, y = 0, shift = 0;
  ComputeDirectionPlacement(context, element, staff, note, tick, divisions, &x, &y, placement, &shift);
  const bool down = EqualsNoCase(GetXmlAttribute(element, "type"), "start");
  DynamicsObject* o = NewObject(context, staff, down ? kPedalDownObject : kPedalUpObject);
  if (!o) return;
  o->startTick = Trunc(x);
  o->endTick = Trunc(x + kEighthTicks);
  o->startY = Trunc(y - 10);
  o->endY = o->startY + 16;
  o->startDX = o->endDX = SaturateToInt16(std::trunc(shift));
}

void ImportMusicXmlRehearsal(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                             int32_t tick, int32_t, int32_t, int32_t) {
  const char* text = GetXmlText(element);
  DocumentRecord* document = context.document;
  if (!text || !*text || !document || !staff) return;
  ScoreHandle score = (*staff)->score;
  const int32_t measure = FindMeasureAtTime(score, tick);
  const int32_t index = AddRehearsalMark(document, std::max(0, measure));
  RehearsalMark* mark = GetRehearsalMark(score, index);
  if (!mark) return;
  std::snprintf(mark->markName, sizeof mark->markName, "%s", text);
  mark->excluded = 0;
  (*score)->rehearsalSettings.shown = 1;
  // The file's texts are its labels ("A", "12", "Test"), not letters counted anew.
  (*score)->rehearsalSettings.labelStyle = kLabelNames;
  RemoveRehearsalTextFields(document);
}

// ---- words

void ImportMusicXmlWords(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff, int32_t tick,
                         int32_t note, int32_t divisions, int32_t placement) {
  double x = 0, y = 0, shift = 0;
  ComputeDirectionPlacement(context, element, staff, note, tick, divisions, &x, &y, placement, &shift);
  const MusicXmlTextStyle defaults = GetMusicXmlLayoutState().wordFont;
  int16_t font = defaults.font, size = defaults.size, face = defaults.face;
  RGBColor colour{0, 0, 0};
  float rotation = 0;
  ReadMusicXmlTextFormat(element, &defaults, nullptr, nullptr, nullptr, &font, &size, &face, &colour, &rotation);
  const char* text = GetXmlText(element);
  if (!text || !*text || !staff) return;
  const float scale = context.document && context.document->currentPageScale > 0 ? context.document->currentPageScale : 1.0f;
  size = static_cast<int16_t>(std::clamp(std::trunc(size / scale), 1.0f, static_cast<float>(kMusicXmlMaxFontSize)));
  FontMetricsF metrics{};
  GetFontMetrics(font, size, &metrics);
  // The text's top: its baseline at the direction's position, in the
  // staff's units (72 dpi from the top of its frame).
  const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
  const double baseline = (*staff)->geometry.refLineDistance + y * spacing / 8;
  const int32_t index = AddStaffFreeText(staff, text, font, size, static_cast<uint8_t>(face), Trunc(x),
                                            Trunc(baseline - metrics.ascent), rotation);
  TextItem* item = GetStaffTextItem(staff, index);
  if (!item) return;
  item->style.tsColor = colour;
  if (SaturateToInt16(std::trunc(shift)) != 0) item->offsetX = SaturateToInt16(std::trunc(shift));
}

// ---- direction images

void ImportMusicXmlDirectionImage(MusicXmlDirectionContext& context, const XmlNode* element, StaffHandle staff,
                                  int32_t tick, int32_t note, int32_t divisions, int32_t placement) {
  if (!staff) return;
  double x = 0, y = 0, shift = 0;
  ComputeDirectionPlacement(context, element, staff, note, tick, divisions, &x, &y, placement, &shift);
  Handle data = ExtractMusicXmlContainerEntry(GetXmlAttribute(element, "source"));
  GWorldPtr decoded = data ? ImageOrPictureToGWorld(data) : nullptr;
  if (!decoded) {
    if (data) DisposeHandle(data);
    return;
  }
  const int64_t wide = decoded->BufferWidth, high = decoded->BufferHeight;
  DisposeGWorld(decoded);
  const int32_t index = AddGraphicObject(staff);
  GraphicObject* o = GetGraphicObject(staff, index);
  if (!o) {
    DisposeHandle(data);
    return;
  }
  o->kind = static_cast<uint32_t>(CreditImageKind(GetXmlAttribute(element, "type")));
  o->data = data;
  // The box: ticks across (212 a pixel), heights in the staff's units from
  // its bottom line, a pixel a quarter of an eighth of a space down.
  const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
  const double top = y - 20;
  o->box.left = Trunc(x);
  o->box.right = Trunc(x + static_cast<double>(wide) * 212);
  o->box.top = Trunc(top * spacing / 8);
  o->box.bottom = Trunc((top + static_cast<double>(high / 4)) * spacing / 8);
  o->offsets[0] = o->offsets[1] = SaturateToInt16(std::trunc(shift));
}

// ---- tempo marks

int32_t AddMusicXmlTempoMark(MusicXmlDirectionContext& context, const XmlNode* tempoSource, StaffHandle staff,
                             int32_t tick, int32_t divisions, int32_t placement, double soundTempo,
                             const char* wordsBefore, const char* wordsAfter) {
  const bool metronome = tempoSource->name == "metronome";
  const XmlNode* unit = metronome ? FindXmlChild(tempoSource, "beat-unit", 0) : nullptr;
  const bool showTempo = unit || (!(wordsBefore && *wordsBefore) && !(wordsAfter && *wordsAfter));
  const double perMinute = metronome ? GetXmlTextFloat(FindXmlChild(tempoSource, "per-minute", 0)) : 1e30;
  const double tempo = showTempo && Given(perMinute) ? perMinute : soundTempo;
  // A mark without a tempo (a note = note change, a sound without one) would
  // set the playback's tempo to nothing: none is made.
  if (!Given(tempo) || tempo <= 0) return -1;
  double x = 0, y = 0;
  // Over the staff unless the file says otherwise.
  ComputeDirectionPlacement(context, tempoSource, staff, -1, tick, divisions, &x, &y, placement < 0 ? 1 : placement,
                            nullptr);
  int32_t index = -1;
  DynamicsObject* o = NewObject(context, staff, kTempoMarkObject, &index);
  if (!o) return -1;
  o->startTick = Trunc(x);
  o->endTick = Trunc(x + kEighthTicks);
  // The placement is the mark's baseline: its text and note stand on it.
  o->endY = Trunc(y);
  o->startY = o->endY - 16;
  uint32_t beat = kXmlQuarterTicks;
  if (unit) {
    beat = static_cast<uint32_t>(NoteTypeTicks(GetXmlText(unit)));
    if (FindXmlChild(tempoSource, "beat-unit-dot", 0)) beat = beat * 3 / 2;
  }
  o->beatTicks = beat;
  SetTempoValue(o, static_cast<float>(tempo));
  std::string text;
  auto add = [&text](const char* part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  // The score draws the metronome after the mark's text when its layout
  // asks for it, so the words are the text and the layout shows the tempo.
  if (wordsBefore && *wordsBefore) add(wordsBefore);
  if (wordsAfter && *wordsAfter) add(wordsAfter);
  o->tempoLayout = showTempo ? 1 : 0;
  std::snprintf(o->text, sizeof o->text, "%s", text.c_str());
  // A bare sound tempo is for playback: the file draws nothing there (a
  // metronome beside it would otherwise be drawn a second time).
  if (!metronome && text.empty()) o->hidden = 1;
  if (y < -16 && !o->hidden && context.tempoAbove.size() < 100000) context.tempoAbove.emplace_back(staff, index);
  return index;
}

// ---- notes under octave lines

void ApplyOctaveShiftObject(ScoreHandle score, StaffHandle staff, const DynamicsObject* object, int32_t octaves) {
  if (!score || !staff || !object) return;
  auto shiftStaff = [&](StaffHandle s) {
    if (!s) return;
    int32_t first = 0, last = 0;
    GetDynamicsObjectSymbolRange(s, object, &first, &last);
    if (first < 0) return;
    if (last < 0) last = (*s)->symbolCount;
    for (int32_t i = first; i < last && i < (*s)->symbolCount; ++i) {
      StaffSymbol* note = GetStaffSymbol(s, i);
      if (!note || note->pitch < 1) continue;
      const int32_t pitch = note->pitch - 12 * octaves;
      if (pitch < 0 || pitch > 127) continue;
      note->pitch = static_cast<int8_t>(pitch);
      const int32_t played = note->playPitch - 12 * octaves;
      if (played >= 0 && played <= 255) note->playPitch = static_cast<uint8_t>(played);
      const int32_t stem = note->fretting[kStemLengthByte];
      if (stem != 0 && stem != 21) {
        const int32_t grown = stem + ((note->flags & kStemDown) ? -21 : 21) * octaves;
        note->fretting[kStemLengthByte] = static_cast<uint8_t>(std::clamp(grown, 0, 255));
      }
    }
  };
  const int32_t self = (*staff)->index;
  const int32_t first = GetStaffGroupFirstIndex(score, self), last = GetStaffGroupLastIndex(score, self);
  if (first < 0 || last <= first) {
    shiftStaff(staff);
    return;
  }
  for (int32_t i = first; i <= last && i < (*score)->staffCount; ++i) shiftStaff(GetScoreStaff(score, i));
}

void ApplyImportedOctaveShifts(MusicXmlDirectionContext& context, ScoreHandle score) {
  static const int32_t kOctaves[4] = {1, -1, 2, -2};
  for (const auto& [staff, index] : context.octaveShifts) {
    const DynamicsObject* o = ObjectAt(staff, index);
    if (o && o->objectType >= 18 && o->objectType <= 21) ApplyOctaveShiftObject(score, staff, o, kOctaves[o->objectType - 18]);
  }
  context.octaveShifts.clear();
}

// ---- vertical positions in the staff's units

namespace {

// Eighths of a space below the bottom line: the lowest head bottom of the
// notes starting in [from, to), -32 (the top line) when there is none.
double LowestHeadBottom(StaffHandle staff, int32_t from, int32_t to) {
  double lowest = -32;
  for (int32_t i = std::max(FindSymbolIndexAtTime(staff, from), 0); i < (*staff)->symbolCount; ++i) {
    const int32_t tick = GetSymbolTime(staff, i);
    if (tick >= to) break;
    if (tick < from || GetStaffSymbol(staff, i)->pitch < 0) continue;
    // Half spaces above the top line, which is 8 half spaces above the bottom one.
    const int32_t below = -(GetNoteStaffStep(staff, i, nullptr) + 8);
    lowest = std::max(lowest, 4.0 * below + 4);
  }
  return lowest;
}

// Eighths of a space below the bottom line (negative above it): the highest
// head top of the notes starting in [from, to), 0 (the bottom line) when
// there is none.
double HighestHeadTop(StaffHandle staff, int32_t from, int32_t to) {
  double highest = 0;
  for (int32_t i = std::max(FindSymbolIndexAtTime(staff, from), 0); i < (*staff)->symbolCount; ++i) {
    const int32_t tick = GetSymbolTime(staff, i);
    if (tick >= to) break;
    if (tick < from || GetStaffSymbol(staff, i)->pitch < 0) continue;
    const int32_t below = -(GetNoteStaffStep(staff, i, nullptr) + 8);
    highest = std::min(highest, 4.0 * below - 4);
  }
  return highest;
}

}  // namespace

void PlaceImportedStaffObjects(MusicXmlDirectionContext& context) {
  // A mark's letters (an f's top) rise about a space and three quarters over
  // its middle, where their baseline stands.
  constexpr double kRise = 14, kLineGap = 2, kHeadGap = 6;
  for (const auto& [staff, index] : context.belowByDefault) {
    DynamicsObject* o = ObjectAt(staff, index);
    if (!o) continue;
    const double middle = (static_cast<double>(o->startY) + o->endY) / 2;
    // Half a space under the heads; the bottom line is ink too.
    const double needed =
        std::max(kRise + kLineGap, LowestHeadBottom(staff, o->startTick, o->endTick) + kRise + kHeadGap);
    if (middle >= needed) continue;
    const int32_t down = Trunc(std::ceil(needed - middle));
    o->startY = Trunc(static_cast<double>(o->startY) + down);
    o->endY = Trunc(static_cast<double>(o->endY) + down);
  }
  context.belowByDefault.clear();
  // A tempo mark's baseline a space over the top line at least, and a
  // space over the heads it stands above, whatever the file says: inside
  // the staff it is ink on ink.
  constexpr double kClear = 8;
  for (const auto& [staff, index] : context.tempoAbove) {
    DynamicsObject* o = ObjectAt(staff, index);
    if (!o) continue;
    const double limit = std::min(-32.0, HighestHeadTop(staff, o->startTick, o->startTick + kEighthTicks)) - kClear;
    if (o->endY <= limit) continue;
    const int32_t up = Trunc(std::ceil(o->endY - limit));
    o->startY -= up;
    o->endY -= up;
  }
  context.tempoAbove.clear();
  for (const auto& [staff, index] : context.made) {
    DynamicsObject* o = ObjectAt(staff, index);
    if (!o) continue;
    const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
    const double bottomLine = (*staff)->geometry.refLineDistance;
    o->startY = Trunc(bottomLine + o->startY * spacing / 8);
    o->endY = Trunc(bottomLine + o->endY * spacing / 8);
  }
  context.made.clear();
}

// ---- the staves the objects reach

void SetDynamicsGroupScope(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; s++) {
    StaffHandle staff = (*score)->staves[s];
    int32_t count = 0;
    DynamicsObject* objects = GetStaffObjects(staff, &count);
    if (!objects) continue;
    const bool bracketed = IsStaffInBracket(staff);
    const bool starts = bracketed && StaffStartsBracket(staff);
    const bool ends = bracketed && !starts && StaffEndsBracket(staff);
    const double spacing = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : 6.0;
    const double middle = (*staff)->geometry.refLineDistance - 0.5 * std::max(0, (*staff)->lineCount - 1) * spacing;
    for (int32_t k = 0; k < count; k++) {
      DynamicsObject& o = objects[k];
      o.scope = 1;
      if (!bracketed) continue;
      if (starts) o.scope = o.startY >= middle ? 2 : 1;
      else if (ends) o.scope = o.startY < middle ? 2 : 1;
      else o.scope = 2;
    }
  }
}

// ---- the ends of free texts

void FitFreeTextEnds(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t s = 0; s < (*score)->staffCount; s++) {
    StaffHandle staff = (*score)->staves[s];
    for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
      const TextItem* item = GetStaffTextItem(staff, i);
      if (!item || item->kind != kFreeTextItem) continue;
      const std::string text = GetStaffTextItemString(staff, i);
      const TextStyle style = item->style;
      const int32_t start = item->start;
      int16_t width = 0;
      MeasureStyledText(text.c_str(), static_cast<int32_t>(text.size()), &style, &width, nullptr, 0);
      const int64_t x = int64_t{GetXOfTime(score, start)} + ScaleToScoreResolution(score, width + 8);
      const int32_t end = GetTimeOfX(score, static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX)));
      if (TextItem* again = GetStaffTextItem(staff, i)) again->end = std::max(end, start);
    }
  }
}
