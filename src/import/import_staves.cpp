// The finishing steps that every note importer shares.
#include "import/import_staves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "notation/notes/note_values.h"
#include "notation/staff_vertical_layout.h"
#include "notation/notes/stem_directions.h"
#include "playback/instruments.h"
#include "foundation/time/time_services.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/objects/object_anchors.h"
#include "score/time/rhythm_renotation.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/links/symbol_geometry.h"
#include "score/time/tempo_map.h"
#include "text/lyrics/lyric_fitting.h"

namespace {

constexpr int32_t kSixtyFourth = 2520;

// The General MIDI percussion keys 35 to 81: a drum staff per key is read by its sound.
constexpr const char* kDrumKeyNames[] = {
    "Acoustic Bass Drum", "Bass Drum", "Side Stick", "Snare", "Hand Clap", "Electric Snare", "Low Floor Tom",
    "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi-Mid Tom",
    "Crash Cymbal", "High Tom", "Ride Cymbal", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal",
    "Cowbell", "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga",
    "Open Hi Conga", "Low Conga", "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
    "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block", "Low Wood Block",
    "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle"};

bool IsDrumChannelStaff(ScoreHandle score, StaffHandle staff) {
  if ((*staff)->kind != kStandardStaff) return false;
  const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
  return r && r->channel == 9;
}

// One pass: the first note's pitch moves to a drum staff of its own, which
// is answered; none when nothing moved (no note left, or the staff could
// not be made).
StaffHandle SplitOnePitch(ScoreHandle score, StaffHandle source, SplitStaffProc split, void* context) {
  int32_t pitch = -1;
  for (int32_t i = 0; i < (*source)->symbolCount && pitch < 0; ++i)
    if (GetStaffSymbol(source, i)->pitch >= 0) pitch = GetStaffSymbol(source, i)->pitch;
  if (pitch < 0) return nullptr;
  StaffHandle drum = NewStaff(score, kStandardStaff);
  if (!drum) return nullptr;
  if (!CreateStaffInstrument(drum)) {
    DeleteStaff(score, GetStaffIndex(drum), false);
    return nullptr;
  }
  SetUpDrumNoteStaff(drum, source, pitch);
  if (split) split(source, drum, context);
  SetStaffName(drum, GetScoreInstrument(score, (*drum)->instrumentIndex)->name);
  // The drum instrument's name is empty: unnamed, a page of drum grids says nothing.
  if (!(*drum)->name[0]) {
    char name[32];
    const char* known = DrumKeyName(pitch);
    if (known) std::snprintf(name, sizeof name, "%s", known);
    else std::snprintf(name, sizeof name, "Drum %d", pitch);
    SetStaffName(drum, name);
    (*drum)->nameDisplayMode = 1;
  }
  std::vector<std::pair<int32_t, StaffSymbol>> moved;
  int64_t t = 0;
  for (int32_t i = 0; i < (*source)->symbolCount; ++i) {
    StaffSymbol* sym = GetStaffSymbol(source, i);
    if (sym->pitch == pitch) {
      StaffSymbol copy = *sym;
      copy.pitch = 0;
      copy.playPitch = 0;
      copy.duration = kSixtyFourth;
      copy.attrIndex = -1;
      copy.flags &= static_cast<uint16_t>(~3u);
      moved.emplace_back(static_cast<int32_t>(t), copy);
      sym->pitch = kRestPitch;
    }
    if (!(sym->flags & chordNext)) t += sym->duration;
  }
  for (const auto& [tick, symbol] : moved) InsertSymbolKeepingUnisons(drum, &symbol, tick, true);
  return drum;
}

// The split staff's objects (tempo and pedal marks) would go with it.
void HandOverStaffObjects(StaffHandle from, StaffHandle to) {
  int32_t n = 0;
  const DynamicsObject* objects = GetStaffObjects(from, &n);
  if (!objects || n <= 0) return;
  const std::vector<DynamicsObject> copies(objects, objects + n);
  for (const DynamicsObject& o : copies) {
    const int32_t index = AddDynamicsObject(to);
    int32_t m = 0;
    DynamicsObject* into = GetStaffObjects(to, &m);
    if (index >= 0 && into && index < m) into[index] = o;
  }
  ClearDynamicsObjects(from);
  RebuildTempoListLocked((*to)->score);
}

bool HasNotes(StaffHandle staff) {
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0) return true;
  return false;
}

void SplitDrumStaves(ScoreHandle score, SplitStaffProc split, void* context) {
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (!IsDrumChannelStaff(score, staff)) continue;
      bool stuck = false;
      StaffHandle first = nullptr;
      // At most one pass per pitch: 128 bounds the loop whatever the staff holds.
      for (int32_t pass = 0; pass < 128 && HasNotes(staff); ++pass) {
        StaffHandle drum = SplitOnePitch(score, staff, split, context);
        if (!drum) {
          stuck = true;
          break;
        }
        if (!first) first = drum;
      }
      if (stuck || HasNotes(staff)) continue;
      if (first) HandOverStaffObjects(staff, first);
      DeleteStaff(score, i, false);
      again = true;
      break;
    }
  }
}

}  // namespace

const char* DrumKeyName(int32_t key) {
  constexpr int32_t kFirst = 35;
  constexpr int32_t kCount = static_cast<int32_t>(sizeof kDrumKeyNames / sizeof kDrumKeyNames[0]);
  return key >= kFirst && key < kFirst + kCount ? kDrumKeyNames[key - kFirst] : nullptr;
}

void ChooseImportClef(StaffHandle staff, bool octaveTreble) {
  if (!staff || (*staff)->kind != kStandardStaff || (*staff)->symbolCount <= 0) return;
  ScoreHandle score = (*staff)->score;
  int32_t lowest = 9999, highest = -9999;
  int64_t sum = 0, count = 0;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const int32_t p = GetStaffSymbol(staff, i)->pitch;
    if (p < 0) continue;
    lowest = p < lowest ? p : lowest;
    highest = p > highest ? p : highest;
    sum += p;
    ++count;
  }
  const int32_t mean = count ? static_cast<int32_t>(sum / count) : (lowest + highest) / 2;
  const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex);
  if (lowest == highest && r && r->percussion) {
    InitStaffByType(staff, kDrumStaff);
    ClearAllSymbolItems(staff);
    UpdateStaffBodyHeight(staff);
    return;
  }
  ClefRecord clef;
  if (std::abs(mean - 48) < std::abs(mean - 69)) {
    MakeClef(2, &clef);
  } else if (lowest < 61 || !octaveTreble) {
    // The clef an importer's staff starts with is the neutral one, which
    // says no pitch: a staff of notes keeps a real clef only.
    GetClefAtMeasure(staff, 0, &clef);
    if (clef.clefKind != 0) return;
    MakeClef(1, &clef);
  } else {
    MakeClef(1, &clef);
    clef.octaveShift = static_cast<int8_t>(lowest > 84 ? 2 : highest >= 85 ? 1 : 0);
  }
  SetClefEverywhere(score, staff, &clef);
  RecomputeStaffStems(staff);
}

void FitStaffGeometryToContent(StaffHandle staff, int32_t minimumTop, bool withDynamics, bool withStems) {
  if (!staff || !*staff) return;
  ScoreHandle score = (*staff)->score;
  if ((*staff)->kind == kDrumStaff) {
    ClearAllSymbolItems(staff);
    // Two spaces above the grid, whatever the staff's size.
    SetStaffTopMargin(staff, ScaleToResolution((*staff)->staffSize / 6));
    if ((*staff)->kindHandlers.UpdateMetrics) (*staff)->kindHandlers.UpdateMetrics(staff);
    UpdateStaffBodyHeight(staff);
    return;
  }
  if ((*staff)->kind != kStandardStaff) return;
  ComputeStaffLayoutMetrics(score, staff);
  const StaffGeometry& g = (*staff)->geometry;
  // Layout resolution: the line area is 6 units high, its bottom the reference line.
  const double u = 4.0 * g.layoutLineSpacing / 6.0;
  const int64_t origin = g.layoutFrame.top;
  const int64_t bottom = origin + g.layoutRefLineDistance;
  const int64_t lineTop = bottom - static_cast<int64_t>(std::lround(6 * u));
  int64_t highest = lineTop, lowest = bottom;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* sym = GetStaffSymbol(staff, i);
    if (sym->pitch < 0) continue;
    const int64_t y = GetSymbolNoteYLayout(staff, i);
    highest = std::min(highest, y);
    lowest = std::max(lowest, y);
    if (withStems) {
      const int64_t stem = GetStemLengthPixels(staff, sym, i);
      const int64_t end = (sym->flags & kStemDown) ? y + stem : y - stem;
      highest = std::min(highest, end);
      lowest = std::max(lowest, end);
    }
  }
  if (withDynamics) {
    int32_t n = 0;
    GetStaffObjects(staff, &n);
    DocumentRecord* document = score ? (*score)->document : nullptr;
    for (int32_t k = 0; k < n; ++k) {
      Rect r{};
      if (!GetDynamicsObjectBounds(document, staff, k, &r)) continue;
      highest = std::min<int64_t>(highest, r.top);
      lowest = std::max<int64_t>(lowest, r.bottom);
    }
  }
  // Back to the output resolution through 72 dpi.
  auto out = [&](double layout) {
    return ScaleToResolution(ScaleFromScoreResolution(score, static_cast<int32_t>(std::lround(layout))));
  };
  double top = static_cast<double>(bottom - highest) + u;
  double body = static_cast<double>(lowest - highest) + 2 * u;
  if (top < minimumTop * u) {
    body += minimumTop * u - top;
    top = minimumTop * u;
  }
  SetStaffTopMargin(staff, out(top));
  SetStaffBottomSpace(staff, std::max(out(static_cast<double>(lowest - origin)), out(top)));
  // The lyrics' lines go under the lowest note or stem, and two spaces
  // under the staff at least; the staff keeps the room they take, or they
  // would cross the staff below.
  const StaffTextBands& bands = (*staff)->textBands;
  if (bands.lyricsBandOn) {
    const TextBand& band = bands.lyricsBand;
    const double frameTop = static_cast<double>(bottom) - top;
    const double lyricsTop = std::max(static_cast<double>(lowest) + u, static_cast<double>(bottom) + 3 * u) - frameTop;
    const int32_t lines = std::clamp<int32_t>(band.lineCount, 1, 8);
    // Each line's text starts 2 points under its top; 3 more keep its descenders.
    const double lyricsRoom = ScaleToScoreResolution(score, lines * std::max<int32_t>(band.lineHeight, 0) + 5);
    SetLyricsBandTop(staff, static_cast<int32_t>(std::lround(lyricsTop)));
    body = std::max(body, lyricsTop + lyricsRoom);
  }
  // A number at a system's start stands over the clef: its foot clears the
  // clef's top (a G clef's reaches one and a half spaces over the lines, an
  // octave's figure over it one and a half more).
  ClefRecord clef{};
  GetClefAtMeasure(staff, 0, &clef);
  const double clefTop = (clef.octaveShift > 0 ? 3.0 : 1.5) * 1.5 * u + u / 2;
  const int32_t numberSize = (*staff)->geometry.measureNumberStyle.tsSize > 0 ? (*staff)->geometry.measureNumberStyle.tsSize : 10;
  SetMeasureNumberStart(staff, out(top - 6 * u - clefTop) - ScaleToResolution(numberSize + 2));
  SetStaffBodyHeight(staff, out(body));
  if ((*staff)->kindHandlers.UpdateMetrics) (*staff)->kindHandlers.UpdateMetrics(staff);
}

int16_t ReadableImportStaffSize(const DocumentRecord* document, int32_t staves) {
  constexpr double kPointsPerMillimetre = 72.0 / 25.4;
  const double scale = document && document->pageSettings[0].scale > 0.05f ? document->pageSettings[0].scale : 1.0;
  // A five-line staff is four spaces of size × 6 / 72 points: size / 3 points
  // on the page, times the page's scale.
  const auto sizeFor = [&](double millimetres) { return millimetres * kPointsPerMillimetre * 3.0 / scale; };
  const int32_t smallest = static_cast<int32_t>(std::ceil(sizeFor(kSmallestImportStaffMillimetres)));
  // A4 unless the document has its own paper; the margins and the title take about a sixth.
  double paper = 297.0;
  if (document && document->customPaper) {
    const int32_t h = document->paperRect.bottom - document->paperRect.top;
    if (h > 100) paper = h / kPointsPerMillimetre;
  }
  const double usable = paper * 5.0 / 6.0;
  // A staff and the room around it take about two and a half staff heights:
  // the system of all staves fits one page when it can, else the staves stay
  // at the smallest readable size and the systems go on over more pages.
  const double fitting = usable / (2.5 * std::max(staves, 1));
  const int32_t size = static_cast<int32_t>(std::floor(sizeFor(fitting)));
  return static_cast<int16_t>(std::clamp(size, std::min(smallest, kUsualStaffSize), std::max(smallest, kUsualStaffSize)));
}

void SetImportedStaffSize(StaffHandle staff, int16_t size) {
  if (!staff || !*staff || size <= 0) return;
  (*staff)->staffSize = size;
  // The stored height was made for the old size; the kind's defaults start again.
  (*staff)->geometry.bodyHeight = 0;
  if ((*staff)->kindHandlers.UpdateMetrics) (*staff)->kindHandlers.UpdateMetrics(staff);
  InitStaffVerticalLayout(staff);
}

void LetLargeImportSystemsRunOn(DocumentRecord* document, int32_t staves) {
  if (!document || staves <= kStavesShownWhole) return;
  for (PageSettingsRecord& settings : document->pageSettings) {
    // A system taller than the page goes on over the next one, its staves
    // at their size, rather than squeezed onto one page over each other.
    settings.keepSystemsWhole = 0;
  }
  // A system's staves may start on one page and go on over the next: each says its name.
  ScoreHandle score = document->currentScore;
  for (int32_t i = 0; score && i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if ((*staff)->name[0]) (*staff)->nameDisplayMode = 2;
  }
}

void GatherTempoMarksOnFirstStaff(ScoreHandle score) {
  if (!score || (*score)->staffCount < 2) return;
  // Above the first five-line staff: over a drum grid only when there is no other.
  StaffHandle first = (*score)->staves[0];
  for (int32_t i = (*score)->staffCount - 1; i >= 0; --i)
    if ((*(*score)->staves[i])->kind == kStandardStaff) first = (*score)->staves[i];
  bool moved = false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (staff == first) continue;
    int32_t n = 0;
    const DynamicsObject* objects = GetStaffObjects(staff, &n);
    if (!objects) continue;
    // From the last, so that the indices still to visit stay where they are.
    for (int32_t k = n - 1; k >= 0; --k) {
      objects = GetStaffObjects(staff, &n);
      if (!objects || k >= n || GetStaffObjectClass(objects[k].objectType) != 4) continue;
      const DynamicsObject mark = objects[k];
      // A staff copied from another (a sung copy of a tune) brings the same
      // mark again: one of them is drawn.
      bool known = false;
      int32_t m = 0;
      const DynamicsObject* there = GetStaffObjects(first, &m);
      for (int32_t j = 0; there && j < m && !known; ++j)
        known = GetStaffObjectClass(there[j].objectType) == 4 && there[j].startTick == mark.startTick &&
                there[j].objectType == mark.objectType;
      if (!known) {
        const int32_t index = AddDynamicsObject(first);
        DynamicsObject* into = GetStaffObjects(first, &m);
        if (index < 0 || !into || index >= m) continue;
        into[index] = mark;
      }
      DeleteDynamicsObject(staff, k, false);
      moved = true;
    }
  }
  if (moved) RebuildTempoListLocked(score);
}

int32_t CountStavesWithNotes(ScoreHandle score) {
  int32_t n = 0;
  for (int32_t i = 0; score && i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    const uint32_t kind = (*staff)->kind;
    if (kind == kLyricsLineStaff || kind == kTempoStaff || kind == kAudioTrackStaff) continue;
    if (HasNotes(staff)) ++n;
  }
  return n;
}

int16_t FinishImportedStaves(DocumentRecord* document, SplitStaffProc split, void* context) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 0;
  ExtendMeasureCountToContent(score, true);
  SplitDrumStaves(score, split, context);
  RenotationOptions options;
  DefaultRenotationOptions(&options);
  SetRenotationOptions(&options);
  ExtendMeasureCountToContent(score, false);
  const int16_t size = ReadableImportStaffSize(document, CountStavesWithNotes(score));
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    SetImportedStaffSize(staff, size);
    RebuildStaffRhythm(score, staff);
    // Stems are chosen from the notes' places on the staff, at the layout resolution.
    ComputeStaffLayoutMetrics(score, staff);
    ComputeBeams(staff, 0, (*staff)->symbolCount, true, true, true);
    ChooseImportClef(staff);
    FitStaffGeometryToContent(staff, 4, false, true);
  }
  return 1;
}

ScoreHandle FitImportedMeasureWidths(ScoreHandle score, int32_t base, int32_t largest) {
  if (!score) return score;
  SaveObjectAnchors(score);
  SetResolution(72);
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  ExtendMeasureCountToContent(score, true);
  std::vector<int32_t> factors(static_cast<size_t>(std::max<int32_t>((*score)->measureCount, 0)), base);
  MarkScoreDirty(score, kDirtyContent);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    const uint32_t kind = (*staff)->kind;
    if (kind == kDrumStaff || kind == kLyricsLineStaff || kind == kTempoStaff || kind == kAudioTrackStaff) continue;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* sym = GetStaffSymbol(staff, k);
      if (sym->pitch == kFillerPitch) continue;
      int32_t width = DurationToWidth(score, static_cast<int32_t>(sym->duration) - 1);
      if (sym->attrIndex >= 0) width += 16;
      width = std::max(width, 1);
      if (width >= 32) continue;
      const int32_t measure = GetSymbolMeasure(staff, k);
      if (measure < 0 || measure >= static_cast<int32_t>(factors.size())) continue;
      const int32_t factor = std::min(16000 / width, largest);
      int32_t& current = factors[static_cast<size_t>(measure)];
      current = std::max(current, factor);
    }
  }
  for (size_t m = 0; m < factors.size(); ++m) SetMeasureWidthFactor(score, static_cast<int32_t>(m), factors[m]);
  RefreshDirtyScore(score, kDirtyContent | kDirtyPages);
  SetResolutionFromScore(score);
  RestoreObjectAnchors(score);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*(*score)->staves[i])->lyricsLine) WidenMeasuresForLyrics(false, (*score)->staves[i], 1);
  return score;
}

void PrepareImportedDocument(DocumentRecord* document) {
  if (!document) return;
  uint32_t now = 0;
  GetDateTime(&now);
  document->creationTime = document->modificationTime = document->timeC = now;
  InitDocumentPageSettings(document);
  for (PageSettingsRecord& settings : document->pageSettings) {
    settings.footer.texts[0][0] = settings.footer.texts[1][0] = 0;
    settings.footer.notOnFirstPage = 1;
  }
  document->pageSettingsRead = 1;
}
