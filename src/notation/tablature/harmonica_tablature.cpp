/*
 * Turns written pitches into harmonica holes and breath directions, then draws them as a tablature
 * staff. A built-in or custom model is fitted to the staff's settings and spread into a table with
 * a row of pitches per play code. The assignment searches those rows, leaving a zero-based hole in
 * fretting[0] and, in fretting[1], the code with a chord count in its high four bits. Drawing and
 * bounds read these bytes, so assignment must come first; likewise line positions rely on spacing
 * stored by the metrics update. The installers connect these functions to the tablature's handler
 * slots.
 */
#include "notation/tablature/harmonica_tablature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/resources/resource_file.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/polygons.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "notation/format_fields.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_glyphs.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/symbol_geometry.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"

namespace {

// Carried by every chord member except the last, so whether a note belongs to a chord also depends
// on the symbol before it.
constexpr uint16_t kChordFlag = 1;
// A note with this bit keeps its stored hole and code: the assignment may use its pitch in a
// search but skips it when writing.
constexpr uint16_t kFixedFlag = 32;
// The high half of fretting[1] counts the chord notes that follow and can't exceed 15, so sixteen
// is the largest chord that fits.
constexpr int32_t kMaxChordNotes = 16;

// Pitches are MIDI numbers in the model's own key, indexed from hole 0, and a zero means no note
// there. The valve rows are ten wide, which is enough because the valved entries below have ten
// holes.
struct BuiltIn {
  int32_t id;
  int16_t key;
  const char* french;
  const char* english;
  int16_t holes;
  int16_t chromatic;
  uint8_t bends;
  uint8_t valved;
  int16_t primed;
  std::array<uint8_t, 16> blow, draw, slideBlow, slideDraw;
  std::array<std::array<uint8_t, 10>, 5> valves;
};

constexpr std::array<uint8_t, 16> kMajorBlow = {60, 64, 67, 72, 76, 79, 84, 88, 91, 96};
constexpr std::array<uint8_t, 16> kMajorDraw = {62, 67, 71, 74, 77, 81, 83, 86, 89, 93};
constexpr std::array<uint8_t, 16> kChromBlow = {60, 64, 67, 72, 72, 76, 79, 84, 84, 88, 91, 96};
constexpr std::array<uint8_t, 16> kChromDraw = {62, 65, 69, 71, 74, 77, 81, 83, 86, 89, 93, 95};
constexpr std::array<uint8_t, 16> kChromSlideBlow = {61, 65, 68, 73, 73, 77, 80, 85, 85, 89, 92, 97};
constexpr std::array<uint8_t, 16> kChromSlideDraw = {63, 66, 70, 72, 75, 78, 82, 84, 87, 90, 94, 98};

// The entries don't stand in id order (index 1 holds id 3), so a stored id has to go through
// FindBuiltInHarmonicaModel and can't serve as an index.
const BuiltIn kBuiltIns[] = {
    {0, 60, "Diatonique Majeur", "Diatonic Major", 10, 0, 1, 0, 0, kMajorBlow, kMajorDraw, {}, {}, {}},
    {3, 60, "Diatonique Mineur", "Natural Minor Diatonic", 10, 0, 1, 0, 0,
     {60, 63, 67, 72, 75, 79, 84, 87, 91, 96}, {62, 67, 70, 74, 77, 81, 82, 86, 89, 93}, {}, {}, {}},
    {4, 60, "Harmonique Mineur", "Harmonic Minor", 10, 0, 1, 0, 0,
     {60, 63, 67, 72, 75, 79, 84, 87, 91, 96}, {62, 67, 71, 74, 77, 80, 83, 86, 89, 92}, {}, {}, {}},
    {2, 60, "Cavelo Maker", "Cavelo Maker", 10, 0, 1, 0, 0,
     {60, 64, 69, 72, 76, 79, 84, 88, 91, 96}, {62, 67, 71, 74, 78, 81, 83, 86, 90, 93}, {}, {}, {}},
    {1, 60, "Chromatique", "Chromatic", 12, 1, 0, 0, 0, kChromBlow, kChromDraw, kChromSlideBlow, kChromSlideDraw,
     {}},
    {5, 48, "Chromatique 16 trous", "Chromatic 16 holes", 16, 1, 0, 0, 5,
     {48, 52, 55, 60, 60, 64, 67, 72, 72, 76, 79, 84, 84, 88, 91, 96},
     {50, 53, 57, 59, 62, 65, 69, 71, 74, 77, 81, 83, 86, 89, 93, 95},
     {49, 53, 56, 61, 61, 65, 68, 73, 73, 77, 80, 85, 85, 89, 92, 97},
     {51, 54, 58, 60, 63, 66, 70, 72, 75, 78, 82, 84, 87, 90, 94, 98},
     {}},
    {6, 60, "Diatonique Lydien", "Diatonic Country", 10, 0, 0, 0, 0, kMajorBlow,
     {62, 67, 71, 74, 78, 81, 83, 86, 89, 93}, {}, {}, {}},
    {7, 60, "Accordage Richter (valve)", "Richter tuned (valved)", 10, 0, 0, 1, 0, kMajorBlow, kMajorDraw, {}, {},
     {{{61, 66, 70, 73, 0, 80, 82, 85, 0, 92},
       {71, 63, 0, 0, 75, 78, 0, 87, 90, 94},
       {0, 65, 69, 0, 0, 0, 0, 0, 0, 0},
       {},
       {0, 0, 68, 0, 0, 0, 0, 0, 0, 0}}}},
    {8, 60, "Valve SUB30 Ultrabend", "Valved SUB30 Ultrabend", 10, 0, 0, 1, 0, kMajorBlow, kMajorDraw, {}, {},
     {{{61, 65, 68, 73, 0, 80, 82, 85, 88, 92},
       {71, 63, 66, 83, 75, 78, 0, 87, 90, 95},
       {0, 66, 69, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 94},
       {0, 0, 70, 0, 0, 0, 0, 0, 0, 0}}}},
};
constexpr int32_t kBuiltInCount = sizeof kBuiltIns / sizeof kBuiltIns[0];

// The result starts zeroed, so holes past the 16 source columns, or past 10 in the bend rows, stay
// empty. Names longer than 31 characters are cut and still ended.
std::array<HarmonicaModel, kBuiltInCount> MakeBuiltIns() {
  std::array<HarmonicaModel, kBuiltInCount> out{};
  for (int32_t i = 0; i < kBuiltInCount; ++i) {
    const BuiltIn& b = kBuiltIns[i];
    HarmonicaModel& m = out[i];
    m.id = b.id;
    m.key = m.secondKey = b.key;
    std::snprintf(m.frenchName, sizeof m.frenchName, "%s", b.french);
    std::snprintf(m.englishName, sizeof m.englishName, "%s", b.english);
    m.holeCount = b.holes;
    m.chromatic = b.chromatic;
    m.bendsAllowed = b.bends;
    m.overblowsAllowed = 0;
    m.primedHoles = b.primed;
    m.valved = b.valved;
    for (int32_t h = 0; h < 16; ++h) {
      m.blow[h] = b.blow[h];
      m.draw[h] = b.draw[h];
      m.slideBlow[h] = b.slideBlow[h];
      m.slideDraw[h] = b.slideDraw[h];
    }
    for (int32_t r = 0; r < kHarmonicaBendRows; ++r)
      for (int32_t h = 0; h < 10; ++h) m.bendRows[r][h] = b.valves[r][h];
  }
  return out;
}

// Built on the first call and kept until the program ends, so pointers returned by the lookups
// stay valid. The models are shared and constant; GetHarmonicaModel transposes a copy.
const std::array<HarmonicaModel, kBuiltInCount>& BuiltIns() {
  static const std::array<HarmonicaModel, kBuiltInCount> models = MakeBuiltIns();
  return models;
}

TablatureRecord* Serving(StaffHandle staff) { return TablatureOf(GetStaffTablature(staff)); }

// Loops over holes use this count, which keeps them inside the 20-column arrays even when the
// stored count is negative or too large.
int32_t Holes(const HarmonicaModel& m) { return std::clamp<int32_t>(m.holeCount, 0, kHarmonicaMaxHoles); }

uint8_t ClampPitch(int32_t p) { return static_cast<uint8_t>(std::clamp(p, 0, 127)); }
// A moved entry that was set stays set: 0 means none.
uint8_t MoveEntry(uint8_t p, int32_t d) { return p ? static_cast<uint8_t>(std::clamp(p + d, 1, 127)) : 0; }

// A model read from a document may hold anything: counts and pitches are
// brought into range and the names ended.
void Bound(HarmonicaModel* m) {
  m->holeCount = static_cast<int16_t>(Holes(*m));
  m->frenchName[sizeof m->frenchName - 1] = 0;
  m->englishName[sizeof m->englishName - 1] = 0;
  m->key = ClampPitch(m->key);
  // Runs over all 20 columns whatever the hole count is. A zero stays zero, so an empty slide or
  // bend entry is still empty afterwards.
  for (int32_t h = 0; h < kHarmonicaMaxHoles; ++h) {
    m->blow[h] = ClampPitch(m->blow[h]);
    m->draw[h] = ClampPitch(m->draw[h]);
    m->slideBlow[h] = ClampPitch(m->slideBlow[h]);
    m->slideDraw[h] = ClampPitch(m->slideDraw[h]);
    for (auto& row : m->bendRows) row[h] = ClampPitch(row[h]);
  }
}

bool IsFixed(const StaffSymbol* s) { return (s->flags & kFixedFlag) == kFixedFlag; }

}  // namespace

int32_t BuiltInHarmonicaModelCount() { return kBuiltInCount; }

const HarmonicaModel* BuiltInHarmonicaModelAt(int32_t index) {
  return index >= 0 && index < kBuiltInCount ? &BuiltIns()[index] : nullptr;
}

const HarmonicaModel* FindBuiltInHarmonicaModel(int32_t id) {
  for (const HarmonicaModel& m : BuiltIns())
    if (m.id == id) return &m;
  return nullptr;
}

// Fills out with a model ready to play. A custom model is bounded but not transposed; a built-in
// one is moved from its own key to the staff's. With key 48 and a model written for 60, d is -12
// and a blow reed of 64 becomes 52. An unknown id returns false before out is written.
bool GetHarmonicaModel(int32_t modelId, StaffHandle staff, HarmonicaModel* out) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || !out) return false;
  const HarmonicaBlock& block = tab->harmonica;
  if (modelId == kHarmonicaCustomModel) {
    *out = block.customModel;
    Bound(out);
  } else {
    const HarmonicaModel* built = FindBuiltInHarmonicaModel(modelId);
    if (!built) return false;
    *out = *built;
    const int32_t d = std::clamp<int32_t>(block.key, 0, 127) - built->key;
    for (int32_t h = 0; h < Holes(*out); ++h) {
      out->blow[h] = ClampPitch(out->blow[h] + d);
      out->draw[h] = ClampPitch(out->draw[h] + d);
      // Slide and bend entries may be empty, so they go through MoveEntry. With d = 5, ClampPitch
      // would turn an empty 0 into a playable pitch 5.
      out->slideBlow[h] = MoveEntry(out->slideBlow[h], d);
      out->slideDraw[h] = MoveEntry(out->slideDraw[h], d);
      for (auto& row : out->bendRows) row[h] = MoveEntry(row[h], d);
    }
  }
  // The staff's own bend and overblow switches replace the model's here. Slide and valved models
  // keep theirs, and the play table doesn't consult the two flags for them.
  if (!out->valved && !out->chromatic) {
    out->bendsAllowed = block.bendsAllowed;
    out->overblowsAllowed = block.overblowsAllowed;
  }
  return true;
}

// Row numbers are play codes: bit 0 is the reed (0 draw, 1 blow) and bits 1 to 3 say how it is
// altered. Rows 0 and 1 are the open reeds. On a slide model 2 and 3 are the same reeds with the
// slide. Entries not written stay 0, meaning that the code gives no note at that hole.
void MakeHarmonicaPlayTable(const HarmonicaModel& model, HarmonicaPlayTable* out) {
  if (!out) return;
  *out = {};
  out->model = model;
  const int32_t holes = Holes(model);
  auto& rows = out->rows;
  for (int32_t h = 0; h < holes; ++h) {
    const int32_t blow = model.blow[h], draw = model.draw[h];
    rows[0][h] = model.draw[h];
    rows[1][h] = model.blow[h];
    if (model.chromatic) {
      rows[2][h] = model.slideDraw[h];
      rows[3][h] = model.slideBlow[h];
    } else if (model.valved) {
      // The five bend rows become codes 2 to 6. As the low bit is read as the reed elsewhere, a
      // custom model's rows have to be ordered draw, blow, draw, blow, draw.
      for (int32_t k = 0; k < kHarmonicaBendRows; ++k) rows[2 + k][h] = model.bendRows[k][h];
    } else {
      // Bends go down from the higher reed and stop above the lower one. Hole index 2 of the major
      // model has blow 67 and draw 71, giving 70, 69 and 68 in rows 2, 4 and 6. Index 9 has blow
      // 96 and draw 93, giving 95 and 94 in rows 3 and 5. Reeds a semitone apart give none.
      if (model.bendsAllowed) {
        if (draw - blow >= 2)
          for (int32_t k = 1; k <= 6 && draw - k > blow; ++k) rows[2 * k][h] = ClampPitch(draw - k);
        if (blow - draw >= 2)
          for (int32_t k = 1; k <= 6 && blow - k > draw; ++k) rows[2 * k + 1][h] = ClampPitch(blow - k);
      }
      // The note is a semitone above the higher reed, and the hole's lower reed decides the code.
      // Blow 60 with draw 62 puts 63 in row 15; blow 96 with draw 93 puts 97 in row 14.
      if (model.overblowsAllowed) {
        if (draw < blow) rows[14][h] = ClampPitch(blow + 1);
        if (draw > blow) rows[15][h] = ClampPitch(draw + 1);
      }
    }
  }
}

// Goes from code and hole back to a pitch, reading the model directly without building a play
// table. The hole counts from 0. The result is -1 when there is no model, no such hole or no slide
// note in it.
int16_t HarmonicaPitchOfHole(StaffHandle staff, int16_t code, int16_t hole) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || hole < 0 || hole >= kHarmonicaMaxHoles) return -1;
  HarmonicaModel m;
  if (!GetHarmonicaModel(tab->harmonica.modelId, staff, &m)) return -1;
  if (hole >= Holes(m)) return -1;
  // For a model without a slide, k from 1 to 6 lowers the reed by k semitones and 7 means one
  // above the opposite reed. Code 5 on a blow reed of 96 gives k = 2 and pitch 94. With a slide,
  // any k but 0 means the slide is in.
  const int32_t k = (code >> 1) & 7;
  const bool blow = (code & 1) != 0;
  const bool slide = m.chromatic != 0;
  if (k == 0 || slide) {
    if (k != 0) {
      const uint8_t p = blow ? m.slideBlow[hole] : m.slideDraw[hole];
      return p ? p : -1;
    }
    return blow ? m.blow[hole] : m.draw[hole];
  }
  if (k == 7) return static_cast<int16_t>((blow ? m.draw[hole] : m.blow[hole]) + 1);
  return static_cast<int16_t>(std::max(0, (blow ? m.blow[hole] : m.draw[hole]) - k));
}

int16_t FindHoleInRow(const HarmonicaPlayTable& table, int32_t code, int32_t pitch, int32_t near) {
  // Empty entries are 0, so a pitch of 0 or less has to be refused here or it would match them.
  if (code < 0 || code >= kHarmonicaPlayCodes || pitch <= 0) return -1;
  int32_t best = -1;
  for (int32_t h = 0; h < Holes(table.model); ++h) {
    if (table.rows[code][h] != pitch) continue;
    // The strict comparison lets the lower hole win a tie. On the chromatic blow row 72 stands at
    // holes 3 and 4: near 0 gives 3, near 6 gives 4.
    if (best < 0 || std::abs(h - near) < std::abs(best - near)) best = h;
  }
  return static_cast<int16_t>(best);
}

// The hole counts from 1 here, while fretting[0] counts from 0, so callers add one.
void FormatHarmonicaHole(StaffHandle staff, char* out, int32_t size, int32_t hole) {
  if (!out || size <= 0) return;
  const TablatureRecord* tab = Serving(staff);
  // Just a custom model's prime count is used; built-in models print plain numbers. With a count
  // of 5, hole 4 is written 4', hole 5 is 1 and hole 16 is 12.
  const int32_t primed = tab && tab->harmonica.modelId == kHarmonicaCustomModel ? tab->harmonica.customModel.primedHoles : 0;
  if (primed != 0 && hole < primed)
    std::snprintf(out, static_cast<size_t>(size), "%d'", hole);
  else if (primed != 0)
    std::snprintf(out, static_cast<size_t>(size), "%d", hole + 1 - primed);
  else
    std::snprintf(out, static_cast<size_t>(size), "%d", hole);
}

// Gives four text baselines: a at the staff's starting edge, b and c for the breath signs, d for
// the hole numbers. With top 100, spacing 16, body 48, no shift and two sign lines, they are 100,
// 116, 132 and 148 going down, or 148, 148, 132 and 116 going up. Without a staff or tablature the
// result is all zero.
HarmonicaLines HarmonicaLinePositions(StaffHandle staff, bool output, int32_t reed) {
  HarmonicaLines lines{};
  const TablatureRecord* tab = Serving(staff);
  if (!staff || !*staff || !tab) return lines;
  const HarmonicaBlock& block = tab->harmonica;
  const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                           : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  const float body = output ? tab->bodyHeightOut : tab->bodyHeightLayout;
  const int32_t refDistance = output ? (*staff)->geometry.refLineDistanceOut : (*staff)->geometry.layoutRefLineDistance;
  const int32_t topOffset = output ? tab->topOffsetOut : tab->topOffsetLayout;
  // The rows run downwards when the reference line lies above the tablature's bottom edge, and
  // upwards otherwise; the invert setting swaps the two.
  bool down = refDistance < topOffset + body;
  if (block.invertDirection) down = !down;
  const float shift = output ? static_cast<float>(ScaleToResolution(tab->verticalShift))
                             : static_cast<float>(ScaleToScoreResolution((*staff)->score, tab->verticalShift));
  const bool oneLine = block.layoutMode == 0;
  if (down) {
    lines.a = top;
    lines.b = top + s;
    lines.c = oneLine ? lines.b : lines.b + s;
    lines.d = lines.c + s + shift;
  } else {
    lines.a = top + body;
    lines.b = lines.a;
    lines.c = oneLine ? lines.b : lines.b - s;
    lines.d = lines.c - s - shift;
  }
  // Style 4 shows the breath by the line the number stands on: draw on c, blow on b. Going up, the
  // rows first move one spacing further, so b no longer coincides with a. A reed of -1 leaves d on
  // its own row.
  if (block.breathStyle == 4) {
    if (!down) {
      lines.b -= s;
      lines.c -= s;
      lines.d -= s;
    }
    if (reed == 0) lines.d = lines.c;
    if (reed == 1) lines.d = lines.b;
  }
  lines.direction = down ? 1 : -1;
  return lines;
}

void UpdateHarmonicaMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  if (!tab) return;
  // A row is the note text size plus 4 points, with 12 standing in for an unset size. That default
  // gives p = 16: at 72 dpi the spacing is 16 and the body 48, at 288 dpi they are 64 and 192.
  const int32_t p = (tab->noteStyle.tsSize == 0 ? 12 : tab->noteStyle.tsSize) + 4;
  ScoreHandle score = (*staff)->score;
  // Layout positions use the score's own resolution, or 72 when the staff has no score.
  const int32_t zoom = score && *score ? (*score)->resolutionH : 72;
  tab->lineSpacingOut = static_cast<float>(GetResolution()) * p / 72.0f;
  tab->lineSpacingLayout = static_cast<float>(p) * zoom / 72.0f;
  tab->bodyHeightOut = static_cast<int16_t>(std::lround(tab->lineSpacingOut * 3));
  tab->bodyHeightLayout = static_cast<int16_t>(std::lround(tab->lineSpacingLayout * 3));
  tab->stringSpacing = static_cast<int16_t>(p);
  tab->height = static_cast<int16_t>(p * 3);
}

int16_t GetHarmonicaBodyHeight(StaffHandle staff, uint8_t) {
  const TablatureRecord* tab = Serving(staff);
  return tab ? static_cast<int16_t>(std::lround(tab->lineSpacingOut * 3)) : 0;
}

namespace {

// The holes of one code's row for a chord: each hole marked by the first
// note whose pitch it holds; of the runs of marked holes the neighbouring
// pair with the most holes plays.
int32_t PlaceChord(const HarmonicaPlayTable& table, int32_t code, const int32_t* pitches, int32_t n, int32_t* holes) {
  const int32_t count = Holes(table.model);
  std::array<int32_t, kHarmonicaMaxHoles> mark;
  mark.fill(-1);
  // A note whose pitch repeats an earlier one in the chord marks nothing, because the first match
  // takes the hole; the repeated note then stays unplaced.
  for (int32_t h = 0; h < count; ++h)
    for (int32_t i = 0; i < n; ++i)
      if (table.rows[code][h] != 0 && table.rows[code][h] == pitches[i]) {
        mark[h] = i;
        break;
      }
  struct Run {
    int32_t first, last;
  };
  std::array<Run, kHarmonicaMaxHoles> runs{};
  int32_t runCount = 0;
  // Neighbouring marked holes are joined into runs. Marks on holes 0, 1, 2 and 4 become the runs 0
  // to 2 and 4 to 4.
  for (int32_t h = 0; h < count; ++h) {
    if (mark[h] < 0) continue;
    if (runCount > 0 && runs[runCount - 1].last == h - 1)
      runs[runCount - 1].last = h;
    else
      runs[runCount++] = {h, h};
  }
  for (int32_t i = 0; i < n; ++i) holes[i] = -1;
  if (runCount == 0) return 0;
  int32_t from = 0, to = 0, most = -1;
  if (runCount == 1) {
    to = 0;
  } else {
    // The first pair wins a tie. Runs of 1, 2 and 1 holes give two pairs of 3, so the first two
    // runs play and the third is dropped.
    for (int32_t r = 0; r + 1 < runCount; ++r) {
      const int32_t size = runs[r].last - runs[r].first + 1 + runs[r + 1].last - runs[r + 1].first + 1;
      if (size > most) {
        most = size;
        from = r;
        to = r + 1;
      }
    }
  }
  // A pitch found at two of the chosen holes ends on the higher one, since the later write
  // replaces the earlier. It still counts as one placed note.
  for (int32_t r = from; r <= to; ++r)
    for (int32_t h = runs[r].first; h <= runs[r].last; ++h) holes[mark[h]] = h;
  int32_t placed = 0;
  for (int32_t i = 0; i < n; ++i) placed += holes[i] >= 0;
  return placed;
}

// An unassigned hole is stored as 0xFF and reads as -1 through the signed cast; without the cast
// it would pass for hole 255.
bool HasHole(const StaffSymbol* s) { return s && s->pitch >= 0 && static_cast<int8_t>(s->fretting[0]) >= 0; }
// The last member of a chord has no flag of its own, so the symbol before it must be looked at
// too.
bool InChord(StaffHandle staff, int32_t i) {
  const StaffSymbol* s = GetStaffSymbol(staff, i);
  const StaffSymbol* before = GetStaffSymbol(staff, i - 1);
  return (s && (s->flags & kChordFlag)) || (before && (before->flags & kChordFlag));
}

// Single notes take the breath and hole nearest their neighbour's: its reed
// first, then that reed's bends on its own hole, the other reed, the nearest
// bend, and the overblow and overdraw.
void FollowNeighbours(StaffHandle staff, const HarmonicaPlayTable& table) {
  const int32_t count = (*staff)->symbolCount;
  // Works from left to right on the stored bytes, so a note follows its left neighbour's revised
  // choice and a breath direction can carry on along a phrase. Notes that got no hole are skipped,
  // as the same table would fail for them again.
  for (int32_t i = 0; i < count; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    if (!HasHole(s) || IsFixed(s) || InChord(staff, i)) continue;
    const StaffSymbol* prev = GetStaffSymbol(staff, i - 1);
    const StaffSymbol* next = GetStaffSymbol(staff, i + 1);
    const StaffSymbol* beforePrev = GetStaffSymbol(staff, i - 2);
    const bool prevEndsChord = prev && !(prev->flags & kChordFlag) && beforePrev && (beforePrev->flags & kChordFlag);
    const StaffSymbol* neighbour = nullptr;
    // The note on the left is preferred. The one on the right serves at the start or after a rest,
    // an unplaced note or a chord, unless it begins a chord itself.
    if (HasHole(prev) && !prevEndsChord) neighbour = prev;
    else if (HasHole(next) && !(next->flags & kChordFlag)) neighbour = next;
    if (!neighbour) continue;
    const int32_t reed = neighbour->fretting[1] & 1, near = static_cast<int8_t>(neighbour->fretting[0]);
    const int32_t pitch = s->pitch;
    int32_t code = -1, hole = -1;
    // On the major model at its own key, 67 is both draw hole 1 and blow hole 2, counted from 0,
    // and the assignment takes the draw. After 64 on blow hole 1, this search finds 67 in the blow
    // row and moves the note to hole 2.
    if ((hole = FindHoleInRow(table, reed, pitch, near)) >= 0) code = reed;
    for (int32_t j = 1; code < 0 && j <= 6; ++j) {
      const int32_t c = reed + 2 * j;
      // A fixed neighbour keeps whatever hole it was stored with, so near is checked against the
      // table width before it indexes a row.
      if (c < kHarmonicaPlayCodes && near < kHarmonicaMaxHoles && table.rows[c][near] == pitch) {
        code = c;
        hole = near;
      }
    }
    if (code < 0 && (hole = FindHoleInRow(table, 1 - reed, pitch, near)) >= 0) code = 1 - reed;
    // The failed search just above left hole at -1, which lets the first bend found be accepted.
    // Later ones must be strictly nearer, so the lower code wins a tie.
    if (code < 0) {
      for (int32_t c = 2; c <= 13; ++c) {
        const int32_t h = FindHoleInRow(table, c, pitch, near);
        if (h >= 0 && (hole < 0 || std::abs(h - near) < std::abs(hole - near))) {
          hole = h;
          code = c;
        }
      }
    }
    if (code < 0 && (hole = FindHoleInRow(table, 15, pitch, near)) >= 0) code = 15;
    if (code < 0 && (hole = FindHoleInRow(table, 14, pitch, near)) >= 0) code = 14;
    if (code < 0) continue;
    s->fretting[0] = static_cast<uint8_t>(hole);
    // Just the code is replaced; the chord count in the high bits stays.
    s->fretting[1] = static_cast<uint8_t>((s->fretting[1] & 0xF0) | code);
  }
}

}  // namespace

// Gives every note that isn't fixed a hole and a play code, chord by chord. Codes are tried from 0
// upwards, so open draw comes before open blow, and both before slides, bends and overblows. Notes
// that no row can play keep hole 0xFF.
void AssignHarmonicaHoles(StaffHandle staff) {
  TablatureRecord* tab = Serving(staff);
  if (!staff || !*staff || !tab) return;
  tab->fingeringValid = 1;
  const int32_t symbolCount = (*staff)->symbolCount;
  if (symbolCount <= 0) return;
  HarmonicaModel model;
  if (!GetHarmonicaModel(tab->harmonica.modelId, staff, &model)) return;
  HarmonicaPlayTable table;
  MakeHarmonicaPlayTable(model, &table);
  // Saved for the drawing code, which uses it to tell whether code bits 1 to 3 mean the slide or a
  // bend.
  tab->harmonica.slideModel = model.chromatic ? 1 : 0;
  // Old results are cleared first, so a note that can't be placed this time doesn't go on showing
  // its former hole.
  for (int32_t i = 0; i < symbolCount; ++i) {
    StaffSymbol* s = GetStaffSymbol(staff, i);
    if (s && s->pitch >= 0 && !IsFixed(s)) s->fretting[0] = s->fretting[1] = 0xFF;
  }
  for (int32_t i = 0; i < symbolCount;) {
    // The chord: a run whose members (but the last) carry the chord flag.
    int32_t end = i;
    // A fixed member ends the group even when it carries the chord flag, and the notes after it
    // are searched as a new group.
    while (end < symbolCount - 1) {
      const StaffSymbol* s = GetStaffSymbol(staff, end);
      if (!(s->flags & kChordFlag) || IsFixed(s)) break;
      ++end;
    }
    std::array<int32_t, kMaxChordNotes> index{}, pitches{}, best{}, holes{};
    int32_t n = 0;
    // Notes beyond the sixteenth are left out of the search and keep the cleared 0xFF, while i
    // still moves past the whole group.
    for (int32_t k = i; k <= end && n < kMaxChordNotes; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      if (s->pitch < 0) continue;
      index[n] = k;
      pitches[n++] = s->pitch;
    }
    i = end + 1;
    if (n == 0) continue;
    best.fill(-1);
    int32_t bestCount = 0, bestCode = 0;
    for (int32_t code = 0; code < kHarmonicaPlayCodes && bestCount < n; ++code) {
      int32_t placed = 0;
      if (n == 1) {
        holes[0] = -1;
        for (int32_t h = 0; h < Holes(model); ++h)
          if (table.rows[code][h] != 0 && table.rows[code][h] == pitches[0]) {
            holes[0] = h;
            break;
          }
        placed = holes[0] >= 0;
      } else {
        placed = PlaceChord(table, code, pitches.data(), n, holes.data());
      }
      // Only a higher count replaces the best, so the lowest code wins among equals. The loop ends
      // as soon as a code places the whole chord; otherwise the best partial placement is kept.
      if (placed > bestCount) {
        bestCount = placed;
        bestCode = code;
        best = holes;
      }
    }
    for (int32_t k = 0; k < n; ++k) {
      StaffSymbol* s = GetStaffSymbol(staff, index[k]);
      if (IsFixed(s)) continue;
      s->fretting[0] = static_cast<uint8_t>(best[k]);
      // The high bits count the notes after this one: 2, 1 and 0 in a chord of three. The last
      // note therefore stands on the number line itself and carries the breath mark.
      s->fretting[1] = static_cast<uint8_t>(bestCode + 16 * (n - 1 - k));
    }
  }
  // Has to come after the main pass, because it reads the holes and codes of the notes on both
  // sides.
  if (tab->harmonica.followNeighbours) FollowNeighbours(staff, table);
}

// ---- Drawing ----------------------------------------------------------------------------

namespace {

// The string list with the header's labels: items 1 and 2 for layout mode 1, 3 and 4 for mode 2, 5
// for the number line, 6 and 7 for breath style 4.
constexpr int16_t kHarmonicaTexts = 1042;
// A resource string in Mac Roman grows at most threefold in UTF-8.
constexpr int32_t kLabelCapacity = 256 * 3 + 1;

float Pt(float v) { return ScaleToResolutionF(v); }

// The reed of a play code: 1 blow, 0 draw.
int32_t ReedOf(int32_t code) { return code & 1; }

// Relies on slideModel from the last assignment. On other models the same code bits mean a bend or
// an overblow.
bool IsSlideNote(const TablatureRecord* tab, int32_t code) { return tab->harmonica.slideModel && (code & 14) != 0; }

HarmonicaLines LinesFor(StaffHandle staff, bool output, const StaffSymbol* symbol) {
  const TablatureRecord* tab = Serving(staff);
  const bool placed = symbol && static_cast<int8_t>(symbol->fretting[0]) >= 0;
  // The reed matters in style 4 only, and an unplaced note passes -1 because its code byte doesn't
  // describe a reed.
  const int32_t reed = tab && tab->harmonica.breathStyle == 4 && placed ? ReedOf(symbol->fretting[1]) : -1;
  return HarmonicaLinePositions(staff, output, reed);
}

float NoteYAt(StaffHandle staff, const StaffSymbol* symbol, uint8_t* kind, bool output) {
  const TablatureRecord* tab = Serving(staff);
  if (!staff || !*staff || !tab || !symbol) return 0;
  if (kind) *kind = 2;
  const float top = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                           : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
  const float s = output ? tab->lineSpacingOut : tab->lineSpacingLayout;
  // Rests stand one spacing below the top, whichever way the rows run.
  if (symbol->pitch < 0) return top + s;
  const int32_t mode = tab->harmonica.layoutMode;
  if (mode < 0 || mode > 2) return top + s;
  const HarmonicaLines l = LinesFor(staff, output, symbol);
  // In layout resolution with blow and draw apart, the note is reported on its breath line; at
  // output resolution it is reported on the number line.
  if (!output && mode == 2 && static_cast<int8_t>(symbol->fretting[0]) >= 0)
    return ReedOf(symbol->fretting[1]) ? l.b : l.c;
  return l.d;
}

int16_t HarmonicaNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return SaturateToInt16(std::lround(NoteYAt(staff, symbol, kind, true)));
}

int16_t HarmonicaNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  return SaturateToInt16(std::lround(NoteYAt(staff, symbol, kind, false)));
}

void Segment(float x1, float y1, float x2, float y2) {
  MirrorMoveToF(x1, y1);
  MirrorLineToF(x2, y2);
}

void Triangle(float x, float y, float w, float h, bool up, bool filled) {
  // The mirrored moves up to ClosePoly are recorded as the polygon's outline. They end where they
  // began, so a framed triangle is closed as well.
  PolygonHandle polygon = OpenPoly();
  const float tipY = up ? y - h / 2 : y + h / 2, baseY = up ? y + h / 2 : y - h / 2;
  MirrorMoveTo(SaturateToInt16(std::lround(x)), SaturateToInt16(std::lround(tipY)));
  MirrorLineTo(SaturateToInt16(std::lround(x + w / 2)), SaturateToInt16(std::lround(baseY)));
  MirrorLineTo(SaturateToInt16(std::lround(x - w / 2)), SaturateToInt16(std::lround(baseY)));
  MirrorLineTo(SaturateToInt16(std::lround(x)), SaturateToInt16(std::lround(tipY)));
  ClosePoly();
  // Without a polygon there is nothing to paint or release; the open recording has already been
  // ended by ClosePoly.
  if (!polygon) return;
  if (filled) PaintPoly(polygon);
  else FramePoly(polygon);
  KillPoly(polygon);
}

// Centred on cx, on the baseline.
void DrawCentredText(const char* text, float cx, float baseline) {
  const float w = MeasureUTF8CStringWidth(text);
  // Under mirroring the text starts from the other side of its centre, so half the width is added
  // where it is otherwise subtracted.
  MirrorMoveToF(IsMirrorDrawing() ? cx + w / 2 : cx - w / 2, baseline);
  DrawUTF8CString(text);
}

}  // namespace

// Draws the breath sign for a code, with its bend bars, overblow circle or slide mark. line is the
// baseline of the sign's row; half fits the sign into half a row for grace notes. The flags let a
// caller leave out bends or the slide when its layout shows them otherwise.
void DrawBreathMark(StaffHandle staff, float x, float line, int32_t code, bool half, bool bends, bool slideMark) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab) return;
  const int32_t style = std::clamp<int32_t>(tab->harmonica.breathStyle, 0, 4);
  // The 72-dpi spacing's twelfth, at the output resolution.
  const float spacing72 = static_cast<float>(std::max<int16_t>(tab->stringSpacing, 1));
  const float u = Pt(spacing72 / 12.0f);
  const bool blow = ReedOf(code) == 1;
  const bool slide = IsSlideNote(tab, code);
  // A slide model never shows bends, so k is forced to 0 there. On others 1 to 6 is the number of
  // bars, and 7 gets a circle and takes no bar room.
  const int32_t k = slide || tab->harmonica.slideModel ? 0 : (code >> 1) & 7;
  const int32_t bars = bends && k >= 1 && k <= 6 ? k : 0;
  // Each line position is a baseline with its rule 2 points below: the sign
  // and its bend bars stand together in the middle of the row above the rule.
  const float s = tab->lineSpacingOut * (half ? 0.5f : 1.0f);
  const float room = s - Pt(2);
  // The sign shrinks to make room for its bars, within 0.3 to 0.6 of a row. With a spacing of 16
  // at 72 dpi it is 9.6 high without bars and 6 with three; with four, the lower limit holds it at
  // 4.8.
  const float h = std::max(s * 0.3f, std::min(s * 0.6f, room - bars * 2 * u));
  const float rowTop = line - s + Pt(2);
  // Centres the sign and its bars as one block, so bars push the sign itself upwards.
  const float y = rowTop + (s - (h + bars * 2 * u)) / 2 + h / 2;
  SetScaledPenSize(72, std::max(1.0f, StaffLineWidth() / 4.0f * spacing72 / 12.0f),
                   std::max(1.0f, StaffLineWidth() / 4.0f * spacing72 / 12.0f));
  switch (style) {
    case 0: {
      FontInfoF info{};
      GetFontInfo(&info);
      DrawCentredText(blow ? "+" : "-", x, y + (info.ascent - info.descent) / 2);
      break;
    }
    case 1:
      if (blow) {
        Segment(x, y + h / 2, x, y - h / 2);
        Segment(x - 3 * u, y - h / 2 + 3 * u, x, y - h / 2);
        Segment(x + 3 * u, y - h / 2 + 3 * u, x, y - h / 2);
      } else {
        Segment(x, y - h / 2, x, y + h / 2);
        Segment(x - 3 * u, y + h / 2 - 3 * u, x, y + h / 2);
        Segment(x + 3 * u, y + h / 2 - 3 * u, x, y + h / 2);
      }
      break;
    // The tip points up for blow in both triangle styles; style 2 fills the draw sign and style 3
    // the blow sign.
    case 2: Triangle(x, y, 14 * u, h, blow, !blow); break;
    case 3: Triangle(x, y, 14 * u, h, blow, blow); break;
    // Style 4 has no sign, since the number's line already tells the reed, but the bend bars below
    // are still drawn.
    default: break;
  }
  if (bends && k == 7) {
    const Rect circle{SaturateToInt16(std::lround(y + h / 2 + u)), SaturateToInt16(std::lround(x - 2 * u)),
                      SaturateToInt16(std::lround(y + h / 2 + 5 * u)), SaturateToInt16(std::lround(x + 2 * u))};
    MirrorFrameRoundRect(&circle, static_cast<int16_t>(circle.right - circle.left),
                         static_cast<int16_t>(circle.bottom - circle.top));
  } else if (bends && k >= 1) {
    const float length = (style == 1 ? 8 : style == 2 || style == 3 ? 14 : 10) * u;
    for (int32_t i = 0; i < k; ++i) {
      const float by = y + h / 2 + 2 * u * (i + 1);
      Segment(x - length / 2, by, x + length / 2, by);
    }
  }
  if (slideMark && slide) {
    // A filled or framed triangle is wide, and the draw sign of style 3 gets a little more
    // distance than the others.
    const float sx = x + (style == 3 && !blow ? 20 : 16) * u;
    Segment(sx, y - h / 2, sx, y + h / 2);
    Segment(sx, y - h / 2, sx - 3 * u, y - h / 2);
  }
  PenNormal();
}

// Metrics are refreshed before any position is taken, so a changed text size takes effect in the
// same drawing pass.
void DrawHarmonicaStaffLines(StaffHandle staff, const Rect*, const Rect* lines, int16_t, uint8_t) {
  UpdateHarmonicaMetrics(staff);
  const TablatureRecord* found = Serving(staff);
  if (!found || !lines || !found->harmonica.showLines) return;
  // A copy, so the settings used for all the lines stay the same through the drawing calls.
  const TablatureRecord tab = *found;
  const HarmonicaLines l = HarmonicaLinePositions(staff, true, -1);
  const float two = Pt(2);
  const float thickness = ScaleToResolutionF(StaffLineWidth() / 4.0f);
  const float length = static_cast<float>(lines->right - lines->left);
  const auto line = [&](float y) { DrawStaffLineSegment(staff, lines->left, length, tab.lineColour, y + two, thickness); };
  // Style 4 has a single rule, under the upper of its two rows: that row is b when the rows go
  // down and c when they go up.
  if (tab.harmonica.breathStyle == 4) {
    line(l.direction > 0 ? l.b : l.c);
    return;
  }
  // Equal positions are drawn once. With top 100 and spacing 16 in two-line mode, the baselines
  // ruled are 100, 116 and 132 going down and 148, 132 and 116 going up. The number row gets a
  // rule just in the upward case.
  line(l.a);
  if (l.b != l.a) line(l.b);
  if (l.c != l.b) line(l.c);
  if (l.direction < 0) line(l.d);
}

void DrawHarmonicaBarLine(StaffHandle staff, int32_t measure, int16_t x, int16_t y1, int16_t y2) {
  const TablatureRecord* tab = Serving(staff);
  if (!tab || !tab->harmonica.showLines || BarLineWidth() == 0 || (*staff)->geometry.suppressBarLines) return;
  // The bar line also closes the measure before it, so it is kept when the staff is shown in
  // either of the two.
  if (!IsStaffShownAtMeasure(staff, measure) && !(measure > 0 && IsStaffShownAtMeasure(staff, measure - 1))) return;
  float top = y1, bottom = y2;
  // Equal ends mean that the caller gave no extent, so the bar line spans the staff's own body
  // from line a, in the direction of the rows.
  if (y1 == y2) {
    const HarmonicaLines l = HarmonicaLinePositions(staff, true, -1);
    top = l.a + Pt(2);
    bottom = top + l.direction * tab->bodyHeightOut;
  }
  const int32_t savedColour = GetForeColorIndex();
  SetScaledPen(BarLineWidth(), 1, 288, tab->lineColour);
  Segment(x, top, x, bottom);
  PenNormal();
  ForeColorIndex(savedColour);
}

// Labels the rows at the very start of the score, since a tick other than 0 returns at once. The
// showCapo setting switches these labels on for this kind of tablature.
void DrawHarmonicaStaffHeader(StaffHandle staff, const Rect* rect, int32_t tick, int16_t, uint8_t drawTime) {
  if (!staff || !*staff || !rect || tick != 0) return;
  UpdateHarmonicaMetrics(staff);
  const TablatureRecord* found = Serving(staff);
  if (!found || !found->showCapo) return;
  const TablatureRecord tab = *found;
  const HarmonicaLines l = HarmonicaLinePositions(staff, true, -1);
  SetTablatureHeaderStyle(staff);
  const float x = rect->left + Pt(2);
  const int32_t style = tab.harmonica.breathStyle, mode = tab.harmonica.layoutMode;
  // Number of the first of two neighbouring label strings, for lines b and c; 0 leaves both out,
  // as in the one-line layout.
  int16_t first = 0;
  if (style == 4) first = 6;
  else if (mode == 1) first = 1;
  else if (mode == 2) first = 3;
  FontInfoF info{};
  GetFontInfo(&info);
  float widest = 0;
  const auto label = [&](int16_t item, float y) {
    char text[kLabelCapacity];
    GetIndStringFromResource(text, kHarmonicaTexts, item);
    MacRomanToUtf8InPlace(text, sizeof text);
    widest = std::max(widest, MeasureUTF8CStringWidth(text));
    MirrorMoveToF(x, y);
    DrawUTF8CString(text);
  };
  if (first != 0) {
    label(first, l.b);
    label(static_cast<int16_t>(first + 1), l.c);
    if (style == 4 && tab.harmonica.showLines) Segment(x + Pt(20), l.b - Pt(6), x + Pt(20), l.b + Pt(6));
  }
  // Style 4 has no separate number row, so it gets no label for one.
  if (style != 4) label(5, l.d);
  TextSize(9);
  // A time signature belongs here when the tablature is a staff of its own and no staff is shown
  // above it. It is placed to the right of the widest label, at half the body height.
  if (drawTime && (*staff)->kind == kTablatureStaff && !(tab.displayBits & kTabShowStaffAbove)) {
    TimeSignature timeSig{};
    GetMeasureTimeSignature((*staff)->score, FindMeasureAtTime((*staff)->score, tick), &timeSig);
    const float mid = (l.a + l.a + l.direction * tab.bodyHeightOut) / 2;
    DrawTimeSignature(staff, SaturateToInt16(std::lround(x + widest + Pt(6))), SaturateToInt16(std::lround(mid)), -9999,
                      &timeSig);
  }
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

// Draws the hole number and, once per chord, the breath mark, then passes the number's position to
// DrawNoteGroup. Rests are drawn just for a tablature that isn't a staff of its own and has its
// own rests switched on.
void DrawHarmonicaNote(StaffHandle staff, int16_t x, int16_t, int32_t index, const StaffSymbol* symbol, uint8_t) {
  const TablatureRecord* found = Serving(staff);
  if (!staff || !*staff || !found || !symbol) return;
  const TablatureRecord tab = *found;
  const float s = tab.lineSpacingOut;
  if (symbol->pitch < 0) {
    if (symbol->pitch == -1 && (*staff)->kind != kTablatureStaff && (tab.displayBits & kTabOwnRests)) {
      SetStaffMusicFont(staff, 72);
      DrawDurationGlyphs(x, SaturateToInt16(std::lround((*staff)->frame.top + tab.topOffsetOut + s)),
                         static_cast<int32_t>(symbol->duration), 72);
    }
    return;
  }
  const int32_t hole = static_cast<int8_t>(symbol->fretting[0]);
  const int32_t code = symbol->fretting[1] & 15, following = symbol->fretting[1] >> 4;
  char text[16] = "";
  if (hole >= 0) FormatHarmonicaHole(staff, text, sizeof text, hole + 1);
  else if (tab.harmonica.showMissing) std::snprintf(text, sizeof text, "?");
  const HarmonicaLines l = LinesFor(staff, true, symbol);
  int32_t direction = l.direction;
  // In style 4 chords grow according to the reed: with inversion off, draw chords stack downwards
  // and blow chords upwards; inversion swaps them.
  if (tab.harmonica.breathStyle == 4) direction = ReedOf(code) == tab.harmonica.invertDirection ? 1 : -1;
  // The last chord note has a count of 0 and stands on line d; each earlier one is a further row
  // away.
  const float numberY = l.d + direction * following * s;
  const float cx = x + Pt(3);
  SetTablatureNoteStyle(staff, symbol);
  if (*text) DrawCentredText(text, cx, numberY);
  const bool slide = hole >= 0 && IsSlideNote(&tab, code);
  if (hole >= 0 && following == 0) {
    const int32_t mode = tab.harmonica.layoutMode;
    const bool circled = slide && tab.harmonica.circleSlideHoles;
    // Mode 2 sorts the signs by reed, with blow on b and draw on c. Mode 1 sorts by slide, so
    // there the line itself shows the slide and the mark is left out. A circled hole replaces the
    // slide mark too.
    if (mode == 2) DrawBreathMark(staff, cx, ReedOf(code) ? l.b : l.c, code, false, true, !circled);
    else if (mode == 1) DrawBreathMark(staff, cx, slide ? l.b : l.c, code, false, false, false);
    else DrawBreathMark(staff, cx, l.b, code, false, true, !circled);
    if (circled) {
      FontInfoF info{};
      GetFontInfo(&info);
      // The larger of text width and font height sets the diameter, so a two-digit hole still fits
      // inside the circle.
      const float d = std::max(MeasureUTF8CStringWidth(text), info.ascent + info.descent) + Pt(4);
      // The number stands on its baseline, so its centre is half of ascent minus descent above:
      // 3.5 for an ascent of 10 and a descent of 3.
      const float mid = numberY - (info.ascent - info.descent) / 2;
      const Rect circle{SaturateToInt16(std::lround(mid - d / 2)), SaturateToInt16(std::lround(cx - d / 2)),
                        SaturateToInt16(std::lround(mid + d / 2)), SaturateToInt16(std::lround(cx + d / 2))};
      MirrorFrameRoundRect(&circle, SaturateToInt16(std::lround(d)), SaturateToInt16(std::lround(d)));
    }
  }
  DrawNoteGroup(staff, x, static_cast<int16_t>(x + CStringWidth(text)), true, SaturateToInt16(std::lround(numberY)),
                index, symbol, true, symbol->attrIndex, tab.drawTechniqueMarks != 0, tab.drawLinks != 0);
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

// Finds a grace note's hole close to the main note, trying ways of playing in a fixed order that
// starts with the main note's own code. On success, code and raised are set; on -1 they are
// untouched.
int16_t FindGraceHole(StaffHandle staff, int32_t pitch, int32_t mainCode, int32_t mainHole, int32_t* code,
                      int32_t* raised) {
  const TablatureRecord* tab = Serving(staff);
  HarmonicaModel model;
  if (!tab || pitch < 0 || !GetHarmonicaModel(tab->harmonica.modelId, staff, &model)) return -1;
  HarmonicaPlayTable table;
  MakeHarmonicaPlayTable(model, &table);
  const bool slideModel = model.chromatic != 0;
  // r is the main note's reed and o the opposite one. b is 1 when the main note uses the slide, so
  // 1 - b in the attempts means changing the slide.
  const int32_t m = mainCode & 15, r = m & 1, o = 1 - r;
  const int32_t b = slideModel && (m & 14) != 0 ? 1 : 0;
  // (pitch offset, code, 0 all models / 1 slide models only / 2 other models only)
  const int32_t attempts[9][3] = {{0, m, 0},           {0, r + 2 * b, 0},       {0, r, 0},
                                  {0, r + 2 * (1 - b), 1}, {0, o + 2 * (1 - b), 0}, {0, o + 2 * b, 0},
                                  {1, o + 2 * (1 - b), 2}, {2, o + 2 * (1 - b), 2}, {0, o + 2 * (1 - b), 1}};
  // On the major model at its own key, after blow 67 on hole index 2, a grace of 69 is in none of
  // the rows tried. With one added, 70 is found at the same hole as a draw bend, giving code 2 and
  // raised 1.
  for (const auto& a : attempts) {
    if ((a[2] == 1 && !slideModel) || (a[2] == 2 && slideModel)) continue;
    const int16_t hole = FindHoleInRow(table, a[1], pitch + a[0], mainHole);
    if (hole < 0) continue;
    *code = a[1];
    *raised = a[0];
    return hole;
  }
  return -1;
}

void DrawHarmonicaGraceNotes(StaffHandle staff, int16_t x, uint8_t, int16_t, int32_t, const StaffSymbol* symbol,
                             int16_t) {
  const TablatureRecord* found = Serving(staff);
  if (!found || !symbol || symbol->pitch < 0) return;
  int16_t beforeCount = 0, afterCount = 0;
  SymbolMarkItem before[kMaxSymbolMarks], after[kMaxSymbolMarks];
  if (!CollectSymbolMarks(staff, symbol, 0, false, &beforeCount, &afterCount, before, after)) return;
  const TablatureRecord tab = *found;
  const int32_t mainHole = static_cast<int8_t>(symbol->fretting[0]);
  const HarmonicaLines l = LinesFor(staff, true, symbol);
  const float step = Pt(10);
  const auto draw = [&](const SymbolMarkItem* items, int16_t count, int32_t side) {
    for (int16_t i = 0; i < std::min<int16_t>(count, kMaxSymbolMarks); ++i) {
      // The mark's code is an offset in semitones from the main note. A result below 0 is no pitch
      // and is skipped.
      const int32_t pitch = symbol->pitch + items[i].code;
      if (pitch < 0) continue;
      SetTablatureLabelStyle(staff, symbol);
      if (items[i].colour != 0) ForeColorIndex(items[i].colour);
      int32_t code = 0, raised = 0;
      const int16_t hole = FindGraceHole(staff, pitch, symbol->fretting[1], mainHole, &code, &raised);
      char text[16];
      if (hole >= 0) FormatHarmonicaHole(staff, text, sizeof text, hole + 1);
      else std::snprintf(text, sizeof text, "?");
      // Graces before the note end 10 points to its left, so two stand at -20 and -10 points;
      // those after it start at 18 points and go on by 10.
      const float cx = side < 0 ? x - step * (count - i) : x + Pt(8) + step * (i + 1);
      DrawCentredText(text, cx, l.d);
      if (hole < 0) continue;
      DrawBreathMark(staff, cx, tab.harmonica.layoutMode == 2 && ReedOf(code) == 0 ? l.c : l.b, code, true, true, false);
      // A note found a semitone or two higher is marked by as many short strokes.
      for (int32_t k = 0; k < raised; ++k) {
        const float y = l.d - tab.lineSpacingOut / 2 - k * Pt(2);
        Segment(cx + Pt(4), y, cx + Pt(8), y);
      }
    }
  };
  draw(before, beforeCount, -1);
  draw(after, afterCount, 1);
  TextSize(0);
  TextFace(0);
  TextFont(0);
}

namespace {

// Both pointers are used unchecked, so a caller must make sure that the staff has a tablature, as
// the two functions below do.
void HarmonicaFrame(StaffHandle staff, bool output, int32_t* top, int32_t* bottom) {
  const TablatureRecord* tab = Serving(staff);
  const float t = output ? static_cast<float>((*staff)->frame.top + tab->topOffsetOut)
                         : static_cast<float>((*staff)->geometry.layoutFrame.top + tab->topOffsetLayout);
  *top = static_cast<int32_t>(t);
  *bottom = static_cast<int32_t>(t + (output ? tab->bodyHeightOut : tab->bodyHeightLayout));
}

void HarmonicaFrameLayout(StaffHandle staff, Rect32* out) {
  if (!Serving(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  HarmonicaFrame(staff, false, &top, &bottom);
  // The two rectangles are filled in different orders: left, right, top, bottom here, but top,
  // left, bottom, right for the output frame.
  const Rect32& f = (*staff)->geometry.layoutFrame;
  *out = {f.left, f.right, top, bottom};
}

void HarmonicaFrameOut(StaffHandle staff, Rect* out) {
  if (!Serving(staff) || !out) return;
  int32_t top = 0, bottom = 0;
  HarmonicaFrame(staff, true, &top, &bottom);
  const Rect& f = (*staff)->frame;
  *out = {SaturateToInt16(std::lround(top)), f.left, SaturateToInt16(std::lround(bottom)), f.right};
}

// Returns 1 with the symbol's box in layout resolution, or 0 when the symbol has none; out is
// zeroed first in both cases once the arguments are found valid.
int16_t GetHarmonicaSymbolBounds(StaffHandle staff, int32_t index, Rect32* out) {
  const TablatureRecord* tab = Serving(staff);
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!tab || !symbol || !out) return 0;
  *out = {};
  const float s = tab->lineSpacingLayout;
  const int32_t x = GetSymbolDisplayX(staff, index);
  const auto pt = [&](int32_t v) { return ScaleToScoreResolution((*staff)->score, v); };
  if (symbol->pitch >= 0) {
    const HarmonicaLines l = LinesFor(staff, false, symbol);
    // Uses the same chord count as the drawing, so the box lies on the note's own row. It covers
    // one spacing from there in the direction of the rows, and min and max keep top above bottom
    // either way.
    const float y = l.d + l.direction * (symbol->fretting[1] >> 4) * s;
    *out = {x - pt(4), x + pt(8), static_cast<int32_t>(std::min(y, y + l.direction * s)),
            static_cast<int32_t>(std::max(y, y + l.direction * s))};
    return 1;
  }
  if (symbol->pitch == -1 && (tab->displayBits & kTabOwnRests)) {
    const int32_t y = static_cast<int32_t>(NoteYAt(staff, symbol, nullptr, false));
    *out = {x, x + pt(8), y - static_cast<int32_t>(s / 2), y + static_cast<int32_t>(s / 2)};
    return 1;
  }
  return 0;
}

// Fills handler slots that need a callable function but have nothing to report for this kind.
int16_t AnswerZero(StaffHandle) { return 0; }
int16_t AnswerZeroLayout(StaffHandle, int32_t, uint8_t) { return 0; }

}  // namespace

void InstallHarmonicaTablatureHandlers(StaffHandle staff) {
  TablatureRecord* tab = staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
  if (!tab) return;
  TablatureKindHandlers& h = tab->handlers;
  // Emptied first, so no handler of a kind installed earlier stays behind in a slot that isn't set
  // below.
  h = {};
  h.TabDrawHeader = DrawHarmonicaStaffHeader;
  h.TabDrawLines = DrawHarmonicaStaffLines;
  h.TabDrawBarLine = DrawHarmonicaBarLine;
  h.TabDrawNote = DrawHarmonicaNote;
  h.TabUpdateMetrics = UpdateHarmonicaMetrics;
  h.TabGetBodyHeight = GetHarmonicaBodyHeight;
  h.TabAssignStrings = AssignHarmonicaHoles;
  h.Reserved8 = AnswerZero;
  h.TabNoteY = HarmonicaNoteY;
  h.TabNoteYLayout = HarmonicaNoteYLayout;
  h.SubTypeChordLayout = AnswerZeroLayout;
  h.TabGetSymbolBounds = GetHarmonicaSymbolBounds;
  h.TabGetFrameLayout = HarmonicaFrameLayout;
  h.TabGetFrame = HarmonicaFrameOut;
  h.TabDrawNoteExtras = DrawHarmonicaGraceNotes;
  h.TabPitchOfPosition = [](StaffHandle st, int16_t code, int16_t hole) { return HarmonicaPitchOfHole(st, code, hole); };
  tab->spare4 = 0;
}

// Sets the defaults of a new harmonica tablature. The custom model isn't filled in here, and the
// holes are left to the assignment.
void InitHarmonicaTablature(StaffHandle staff) {
  TablatureRecord* tab = staff && *staff ? TablatureOf((*staff)->tablature) : nullptr;
  if (!tab) return;
  tab->subType = kHarmonicaTablature;
  HarmonicaBlock& b = tab->harmonica;
  b.modelId = 0;
  // Model 0 is written for 60, so this default moves it down an octave, and its first blow reed
  // becomes 48.
  b.key = 48;
  b.breathStyle = 0;
  b.layoutMode = 2;
  b.invertDirection = b.circleSlideHoles = b.followNeighbours = 0;
  b.bendsAllowed = 1;
  b.overblowsAllowed = 0;
  b.showMissing = 1;
  b.showLines = 1;
  InstallHarmonicaTablatureHandlers(staff);
  UpdateHarmonicaMetrics(staff);
}

void InstallHarmonicaTablatureKind() {
  // Starts from the procedures already in the table, so the entries of other tablature kinds
  // survive the new installation.
  TablatureKindProcs procs = TablatureKindTable().IsInstalled() ? TablatureKindTable().Get() : TablatureKindProcs{};
  // A repeated call finds its own installer in place and changes nothing.
  if (procs.InstallHarmonicaTablatureHandlers == InstallHarmonicaTablatureHandlers) return;
  procs.InitHarmonicaTablature = InitHarmonicaTablature;
  procs.InstallHarmonicaTablatureHandlers = InstallHarmonicaTablatureHandlers;
  // The installed set is taken out before the completed one goes in, so the table holds a single
  // set at a time.
  if (TablatureKindTable().IsInstalled()) TablatureKindTable().Uninstall();
  TablatureKindTable().Install(procs);
}
