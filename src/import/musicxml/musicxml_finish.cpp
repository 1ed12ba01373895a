// The passes that finish the document of a MusicXML import, once its
// notes are in: the staves' mix, the bar-number table kept in the score,
// the file's multi-measure rests, and the program's own elements.
#include "import/musicxml/musicxml_import_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/collection.h"
#include "import/musicxml/musicxml_bar_numbers.h"
#include "playback/play_order/play_order.h"
#include "score/instruments/instrument_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"

namespace musicxml_import {

// The staff takes the mix the file gave its instrument: its volume and pan.
void ApplyInstrumentMixToStaves(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; i++) {
    StaffHandle staff = (*score)->staves[i];
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!instrument) continue;
    if (instrument->volumeEnabled) (*staff)->volume = instrument->volume;
    if (instrument->panEnabled) (*staff)->pan = instrument->pan;
  }
}

void StoreBarNumberCollection(ScoreHandle score, const std::vector<BarNumberEntry>& table) {
  if (!(*score)->auxCollection) (*score)->auxCollection = NewCollection();
  Collection collection = (*score)->auxCollection;
  if (!collection) return;
  for (size_t i = 0; i < table.size(); i++) {
    const BarNumberEntry& e = table[i];
    BarNumberRecord r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.label, sizeof r.label, "%s", e.label.c_str());
    r.implicit = e.implicit ? 1 : 0;
    r.measureIndex = e.measureIndex;
    r.start = static_cast<uint32_t>(e.start);
    r.length = static_cast<uint32_t>(e.length);
    r.signatureLength = static_cast<uint32_t>(e.signatureLength);
    r.beatType = static_cast<uint16_t>(e.beatType);
    r.multipleRest = static_cast<int16_t>(e.multipleRest < 0 ? 1 : 0);
    if (AddCollectionItem(collection, kBarNumberTag, static_cast<int32_t>(i), sizeof r, &r) != 0) return;
  }
}

// The file's multi-measure rests: every measure of a group but its last is
// joined with the next, so that page layout ends a joined run where the
// file's group ends (a group of one sets nothing). A split measure's pieces
// stay joined inside their group.
void MarkMultipleRestGroups(ScoreHandle score, const std::vector<BarNumberEntry>& table) {
  MeasureTableHandle measures = (*score)->measureTables[0];
  if (!measures) return;
  const int32_t count = std::min<int32_t>(RecordCount(measures), (*score)->measureCount);
  for (size_t i = 0; i < table.size(); i++) {
    const bool nextCovered = i + 1 < table.size() && table[i + 1].multipleRest < 0;
    if (table[i].multipleRest >= 0 && !nextCovered) continue;
    const int32_t first = std::max(table[i].measureIndex, 0);
    const int32_t end = std::min(i + 1 < table.size() ? table[i + 1].measureIndex : first + 1, count);
    for (int32_t m = first; m < end; m++)
      if (m + 1 < end || nextCovered) (*measures)[m].restJoin = 1;
  }
}

// The program's own elements: "reserved-pages" (blank pages before the
// score) and "played-measures" (a user play order in displayed measure
// numbers, such as "1-8,1-4,9-12"), whose text is kept for the end.
std::string ReadMusicXmlOwnElements(Import& im, const XmlNode* root) {
  const XmlNode* reserved = FindXmlChild(root, "reserved-pages", 0);
  const int32_t pages = GetXmlTextInt(reserved);
  if (reserved && pages != kXmlNoInt) im.document->pageSettings[0].blankPages = static_cast<int16_t>(Clamp(pages, 0, 999));
  const char* played = GetXmlText(FindXmlChild(root, "played-measures", 0));
  return played ? std::string(played).substr(0, 65535) : std::string();
}

// Once the measures are final, so that the numbers are the ones shown.
void ApplyPlayedMeasures(Import& im, const std::string& played) {
  if (played.empty()) return;
  ScoreHandle score = im.score;
  if (!ParsePlayOrder(score, played.data(), static_cast<int32_t>(played.size()), nullptr)) {
    ReportMusicXmlWarning(im, "played-measures not read");
    return;
  }
  PlayOrderItem** mapped = MapPlayOrderToMeasures(score, (*score)->playOrder);
  if (!mapped) return;
  ReplacePlayOrder(score, mapped);
  (*score)->playOrderOn = 1;
}

// The staves the parts were linked to, forgotten once the notes are in.
void ClearPartStaffLinks(Import& im) { im.links.clear(); }

}  // namespace musicxml_import
