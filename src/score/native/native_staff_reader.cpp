// The native reader's staff level. Index: the staff header; symbols; the
// blocks after the symbols (texts, diagrams, graphics, tablature, rules,
// dynamics, effects); measure attribute changes; the voice block; the tail.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/objects/graphic_objects.h"
#include "score/native/instrument_blocks.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_event_reader.h"
#include "score/native/native_reader_internal.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/objects/staff_objects.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

using namespace native;

void native::ScaleOldDynamicsOffsets(DynamicsObject* object, int32_t spacing) {
  auto scale = [spacing](int64_t v) { return v * spacing / 72; };
  const int16_t start = SaturateToInt16(scale(object->startDX));
  // The end keeps its distance to the start, scaled.
  object->endDX = SaturateToInt16(start + scale(static_cast<int64_t>(object->endDX) - object->startDX));
  object->startDX = start;
}

namespace {

constexpr FourCharTag kMeasureAttrTag = MakeTag("T295");

// The header's staff spacing value, for the staff's older dynamics objects.
int32_t gStaffSpacing = 72;
constexpr int32_t kMinStoredStaffSize = 8;
constexpr int32_t kMaxStoredStaffSize = 288;

// ---- The staff header ----

// The stored ratio against the score's default measure length L: the
// larger over the smaller, with the flag set when L is the larger; held to
// 0..256. A clip's staff (L 0) only holds it.
void NormaliseStaffRatio(StaffHandle staff, uint16_t stored, uint32_t defaultMeasureLength) {
  int64_t value = stored;
  const uint32_t length = defaultMeasureLength;
  (*staff)->ratioFlag = 0;
  if (From(515) ? length >= 257 : length > 0) {
    if (value >= length) {
      value /= length;
    } else {
      (*staff)->ratioFlag = 1;
      // A stored 0 would divide by zero: it is as small a ratio as any.
      value = value > 0 ? length / value : 256;
    }
  }
  (*staff)->ratioValue = static_cast<int16_t>(std::clamp<int64_t>(value, 0, 256));
}

bool ReadStaffHeader(StaffHandle staff, uint32_t defaultMeasureLength) {
  Keep keep(&(*staff)->stored, MakeTag("stfh"));
  if (From(1552)) {
    if (!Style(&(*staff)->nameStyle, "staff name style")) return false;
    (*staff)->nameJustification = I16();
    if (From(1920)) {
      (*staff)->nameDx = I16();
      (*staff)->nameDy = I16();
    }
    if (From(2336)) U16();
    if (From(1936)) {
      char shortName[256];
      if (!Text(shortName, sizeof shortName, "staff short name")) return false;
      SetStaffShortName(staff, shortName);
      (*staff)->shortNameDx = I16();
      (*staff)->shortNameDy = I16();
      if (From(2336)) {
        U16();
        if (!Style(&(*staff)->shortNameStyle, "staff short name")) return false;
      }
    }
    if (!From(2336)) {
      (*staff)->shortNameStyle = (*staff)->nameStyle;
      (*staff)->shortNameDy = (*staff)->nameDy;
    }
    if (!Check("staff name")) return false;
  }
  U8();
  (*staff)->playEnabled = U8();
  (*staff)->instrumentIndex = I16();
  if ((*staff)->kind == kTempoStaff) {
    (*staff)->instrumentIndex = -1;
    (*staff)->playEnabled = 1;
  }
  if (From(2336)) U16();
  if (From(2128) && !ReadColourCollection(&(*staff)->stored, MakeTag("colr"))) return false;
  const uint8_t layout = U8();
  if (From(515)) {
    (*staff)->hiddenInLayout = layout & 1;
    if (!From(2320)) U8();
  } else {
    U8();
  }
  U8();
  U8();
  const int8_t lines = I8();
  (*staff)->lineCount = lines < 3 ? int16_t{3} : lines;
  if (From(1872)) {
    if (!Layout("b 6b ww", "staff layout")) return false;
    if (From(39184)) U32();
    if (From(2128)) U8();
    if (!Layout("SS bbb", "staff layout")) return false;
    const uint16_t ratio = U16();
    if (!Layout("P S", "staff layout")) return false;
    NormaliseStaffRatio(staff, ratio, defaultMeasureLength);
  } else {
    if (!Layout("b", "staff layout")) return false;
    NormaliseStaffRatio(staff, U16(), defaultMeasureLength);
  }
  if (From(1297)) {
    if (!Layout("S w b", "staff neck")) return false;
    if (!From(2336)) I16();
    else if (!ReadNeckReference("staff neck")) return false;
    U8();
  }
  if (!Layout("ww", "staff layout")) return false;
  if (From(769) && !Layout("ww", "staff layout")) return false;
  gStaffSpacing = U16() * (From(1297) ? 1 : 3);
  if (From(515) && !Layout("4b b", "staff layout")) return false;
  if (!Check("staff header")) return false;
  // The value is the staff's size in points (72 the normal one), which a
  // new staff would otherwise keep at its small default; the metrics and
  // vertical layout made at creation follow it. Out of range: the normal size.
  const int16_t size = static_cast<int16_t>(
      gStaffSpacing >= kMinStoredStaffSize && gStaffSpacing <= kMaxStoredStaffSize ? gStaffSpacing : 72);
  if (size == (*staff)->staffSize) return true;
  (*staff)->staffSize = size;
  if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
  if (auto layout = ScoreEngraving().InitStaffVerticalLayout) layout(staff);
  return true;
}

// ---- Symbols ----

bool ReadSymbols(ScoreHandle score, StaffHandle staff) {
  int64_t count = static_cast<uint16_t>(I16());
  if (count == 0xFFFF) count = U32();
  if (Failed()) return Fail("symbol count");
  if (count > kMaxSymbols) return Fail("symbols (count " + std::to_string(count) + ")");
  ClearStaffSymbols(staff);
  int32_t kept = 0;
  for (int64_t i = 0; i < count; ++i) {
    // The array grows as the symbols arrive, never by the stored count.
    if (kept >= RecordCount((*staff)->symbols)) {
      // Doubling, but never beyond what is announced, nor by more than 64 Ki records.
      const int64_t left = count - i;
      const int64_t step = std::min<int64_t>(left, std::max<int64_t>(kSymbolBlock, std::min<int64_t>(kept, 65536)));
      const int32_t size = kept + static_cast<int32_t>(step);
      if (!(*staff)->symbols) (*staff)->symbols = NewRecordHandle<StaffSymbol>(size, MakeTag("T061"));
      else if (!ResizeRecordHandle((*staff)->symbols, size)) return Fail("symbols (no memory)");
      if (!(*staff)->symbols) return Fail("symbols (no memory)");
    }
    (*staff)->symbolCount = kept + 1;  // the old mark encoding stores through the staff
    StaffSymbol symbol;
    if (!ReadSymbolWithAttributes(staff, kept, &symbol, &(*staff)->attrTable, &(*staff)->attrCount)) {
      (*staff)->symbolCount = kept;
      return Fail("symbol " + std::to_string(i + 1) + ": " + SymbolReadError());
    }
    const uint8_t byte = static_cast<uint8_t>(symbol.pitch);
    if ((*staff)->kind == kDrumStaff && byte == 254) symbol.pitch = -1;
    if (kept > 0 && (byte == 252 || byte == 253)) {
      StaffSymbol& before = (*(*staff)->symbols)[kept - 1];
      if (static_cast<uint8_t>(before.pitch) == byte && before.duration == symbol.duration && (before.flags & chordNext)) {
        if (SymbolAttributeRecord* r = GetAttributeRecord(staff, before.attrIndex)) {
          DisposeHandleRef(&r->items);
          r->freeSlot = 1;
          NoteStaffAttributeRecordFreed(staff, before.attrIndex);
        }
        before = symbol;
        (*staff)->symbolCount = kept;
        continue;
      }
    }
    (*(*staff)->symbols)[kept++] = symbol;
  }
  (*staff)->symbolCount = kept;
  // Tempo staves of files before 2048 store tempo codes, kept as read
  // (see docs/departures.md, "Tempo codes of old files").
  (void)score;
  if (Failed()) return Fail("Read error: unexpected end of file on ReadPortee");
  MarkStaffChanged(staff);
  return true;
}

// ---- Blocks after the symbols ----

bool ReadTextItemBlock(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("T014"));
  const int32_t count = Count(U16(), kMaxRecords, "text items");
  if (count < 0) return false;
  keep.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    if (!Layout("llll", "text item")) return false;
    if (From(2048)) Layout("ww", "text item");
    if (!Layout("S", "text item")) return false;
    const int32_t length = U16();
    Skip(length);
    if (From(1298)) U8();
    if (From(2336)) U16();
    if (From(2368)) U32();
    if (!Check("text item")) return false;
  }
  return true;
}

// Hands the block just kept under the tag to the text layer's reader: the
// records replace the bytes when they used them all. Without the text layer
// the bytes stay kept.
bool HandOverKept(StaffHandle staff, FourCharTag tag,
                  int32_t (*read)(const uint8_t*, size_t, uint16_t, StaffHandle), const char* part) {
  StoredBlocks* kept = (*staff)->stored;
  if (!read || !kept || kept->blocks.empty() || kept->blocks.back().tag != tag) return true;
  const std::vector<uint8_t>& bytes = kept->blocks.back().bytes;
  const int32_t used = read(bytes.data(), bytes.size(), CurrentFileVersion, staff);
  if (used < 0) return Fail(std::string(part) + " (damaged)");
  if (static_cast<size_t>(used) == bytes.size()) kept->blocks.pop_back();
  return true;
}

bool ReadTextItems(StaffHandle staff) {
  return ReadTextItemBlock(staff) &&
         HandOverKept(staff, MakeTag("T014"), ScoreLyrics().ReadStaffTexts, "text items");
}

// Chord diagrams: kept while read to find the block's end, then made into
// the staff's diagram objects.
bool ReadChordDiagramBlock(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("diag"));
  const int32_t count = Count(U16(), kMaxRecords, "chord diagrams");
  if (count < 0) return false;
  keep.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadChordRecord("chord diagram")) return false;
    if (!Layout("llll", "chord diagram")) return false;
    if (From(2048)) Layout("ww", "chord diagram");
    if (!Layout("w b", "chord diagram")) return false;
    if (From(515)) Layout("3b b", "chord diagram");
    if (From(1872)) U32();
    if (From(2336)) {
      if (!Layout("6b b", "chord diagram")) return false;
      const int8_t barres = I8();
      if (barres < 0) return Fail("chord diagram (barre count)");
      for (int32_t b = 0; b < barres; ++b) Layout("3b", "chord diagram");
    }
    if (!Check("chord diagram")) return false;
  }
  return true;
}

bool ReadChordDiagrams(StaffHandle staff) {
  if (!ReadChordDiagramBlock(staff)) return false;
  return HandOverChordBlock((*staff)->stored, MakeTag("diag"), "chord diagrams", [&](ByteReader& in) {
    uint16_t count = 0;
    if (!in.ReadU16BE(count)) return false;
    std::vector<StaffChordDiagram> diagrams;
    for (uint16_t i = 0; i < count; ++i) {
      StaffChordDiagram d;
      if (!ReadStaffChordDiagramBlock(in, CurrentFileVersion, &d)) return false;
      diagrams.push_back(d);
    }
    if (!in.AtEnd()) {
      in.Seek(0);  // the reader and the layout disagree: the bytes stay kept
      return true;
    }
    FreeStaffChordDiagrams(staff);
    for (StaffChordDiagram& d : diagrams) {
      if (!d.hasFingering)
        if (auto complete = ChordBlocks().CompleteStaffChordDiagram) complete(&d);
      const int32_t at = AddChordDiagram(staff);
      if (at < 0) return Fail("chord diagrams (no memory)");
      *GetStaffChordDiagram(staff, at) = d;
    }
    return true;
  });
}

// Graphic objects into the staff's list; docs/native-format.md gives the
// fields the layout leaves unnamed.
int32_t Scaled(int32_t value, int32_t factor) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} * factor, INT32_MIN, INT32_MAX));
}

bool ReadGraphicObject(GraphicObject* o) {
  uint8_t flag = 0;
  if (From(515)) {
    o->whiteBackground = U8();
    o->kind = U8();
    std::vector<uint8_t> data;
    if (!LengthData(&data, "graphic object data")) return false;
    if (!data.empty()) {
      o->data = NewHandleTagged(static_cast<int32_t>(data.size()), MakeTag("T015"));
      if (!o->data) return Fail("graphic object data (no memory)");
      std::memcpy(*o->data, data.data(), data.size());
      if (o->kind == kGraphicPict && !From(2404))
        if (auto convert = ScoreEngraving().ConvertPictureFromOldFormat) convert(o->data);
    }
  } else if (!PStr(nullptr, 0, "graphic object")) {
    return false;
  }
  o->resourceId = U16();
  if (!From(2320) && o->resourceId < 10000) o->resourceId = static_cast<uint16_t>(o->resourceId + 10000);
  ReadRect32(&o->box);
  if (From(2048)) {
    o->offsets[0] = I16();
    o->offsets[1] = I16();
  }
  if (From(515)) {
    o->hidden = U8();
    flag = U8();
    o->byPosition = flag ? 1 : 0;
  } else {
    o->byPosition = 1;  // old objects are placed by x
  }
  // Old files store ticks as i16 x 420, and x in whole units.
  int32_t factor = 1;
  if (!From(515) || (flag && !From(1297))) factor = 32;
  else if (!From(800)) factor = 420;
  o->box.left = Scaled(o->box.left, factor);
  o->box.right = Scaled(o->box.right, factor);
  if (From(2320)) {
    o->lineStyle = I16();
    o->startEnd = I16();
    o->endEnd = I16();
    o->lineWidth = I16();
    o->startDy = I16();
    o->endDy = I16();
    o->endSize = I16();
    o->controlDx = I16();
    o->controlDy = I16();
  }
  if (From(2400)) {
    o->id = U32();
    if (From(2403) && !Text(o->text, sizeof o->text, "graphic object")) return false;
    o->colourIndex = U16();
    o->layer = I8();
    Skip(13);
  }
  return Check("graphic object");
}

bool ReadGraphicObjects(StaffHandle staff) {
  FreeGraphicObjects(staff);
  const int32_t count = Count(U16(), kMaxRecords, "graphic objects");
  if (count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    GraphicObject o = {};
    const bool read = ReadGraphicObject(&o);
    const int32_t at = read ? AddGraphicObject(staff) : -1;
    if (at < 0) {
      DisposeHandleRef(&o.data);
      return read ? Fail("graphic objects (no memory)") : false;
    }
    *GetGraphicObject(staff, at) = o;
  }
  return true;
}

bool ReadTablature(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("tabl"));
  const uint8_t present = U8();
  if (!present && !(From(769) && !From(1872))) return Check("tablature");
  if (!From(2336)) I16();
  else U32();
  const int32_t strings = Count(I16(), 16, "tablature strings");
  if (strings < 0) return false;
  if (From(1552)) {
    for (int32_t s = 0; s < strings; ++s) Layout("bbww", "tablature");
    Layout("bb", "tablature");
  } else {
    Layout("bb", "tablature");
    for (int32_t s = 0; s < strings; ++s) U16();
  }
  Layout("5w", "tablature");
  if (From(39169)) U32();
  else U16();
  Layout("x bb", "tablature");
  if (From(515)) Layout("bb", "tablature");
  Layout("b bb", "tablature");
  if (!From(769)) Skip(2);
  else Layout("wbb", "tablature");
  U16();
  if (!Check("tablature")) return false;
  if (!From(802)) return true;
  const int16_t neck = I16();
  if (!Layout("wwbbbb", "tablature neck")) return false;
  if (neck == -1 || neck == -2) {
    if (!Layout("P b", "tablature neck")) return false;
    if (From(38448)) U8();
    Layout("bb", "tablature neck");
    for (int32_t e = 0; e < 20; ++e) {
      Layout("bbxx", "tablature neck");
      if (From(1872)) Layout("bbxx", "tablature neck");
      if (From(38448)) Layout("5b", "tablature neck");
    }
  }
  if (From(1872) && U16() == 1) {
    Layout("w x", "tablature tuning");
    if (From(38928)) Layout("bl", "tablature tuning");
    if (!Layout("bw PPPPPP w", "tablature tuning")) return false;
    const int32_t p = Count(U16(), 128, "tablature tuning");
    const int32_t q = Count(U16(), 128, "tablature tuning");
    if (p < 0 || q < 0) return false;
    if (!Layout("PPP", "tablature tuning")) return false;
    for (int32_t i = 0; i < 16 * p; ++i) Layout("xbxb", "tablature tuning");
    for (int32_t i = 0; i < 8 * q; ++i)
      if (!Layout("PPPP", "tablature tuning")) return false;
    if (From(2048)) U8();
  }
  if (!Layout("b 3b b www 2b", "tablature")) return false;
  if (!From(38448)) Skip(6);
  else Layout("www", "tablature");
  Skip(13);
  if (From(38448) && !Layout("w P SS", "tablature")) return false;
  return Check("tablature");
}

bool ReadNoteRules(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("rule"));
  const int32_t count = Count(U16(), kMaxRecords, "note rules");
  if (count < 0) return false;
  keep.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    if (!Layout("P w w www", "note rule")) return false;
    StaffSymbol symbol;
    if (!ReadSymbolWithAttributes(nullptr, 0, &symbol, nullptr, nullptr))
      return Fail(std::string("note rule symbol: ") + SymbolReadError());
    if (From(1904)) Layout("5b", "note rule");
    if (From(2048)) Layout("bb 4w 2b", "note rule");
    if (From(2128)) Layout("b x bb", "note rule");
    if (!Check("note rule")) return false;
  }
  return true;
}

bool ReadDynamics(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("dyna"));
  const int32_t count = Count(U16(), kMaxRecords, "dynamics");
  if (count < 0) return false;
  keep.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    DynamicsObject o{};
    o.objectType = U16();
    if (!Text(o.text, sizeof o.text, "dynamics object text")) return false;
    if (!Style(&o.textStyle, "dynamics object")) return false;
    o.enabled = U8();
    const uint8_t flags = U8();
    o.scope = (flags & 1) ? 3 : (flags & 8) ? 2 : (flags & 2) ? 0 : 1;
    o.printable = (flags & 4) ? 0 : 1;
    const bool pedal = o.objectType == kPedalDownObject || o.objectType == kPedalUpObject;
    if (!From(2401) && pedal) o.scope = 0;
    o.startTick = static_cast<int32_t>(U32());
    o.endTick = static_cast<int32_t>(U32());
    o.startY = static_cast<int32_t>(U32());
    o.endY = static_cast<int32_t>(U32());
    if (From(2048)) {
      o.startDX = I16();
      o.endDX = I16();
    }
    o.colour = I16();
    o.value1 = I16();
    o.value2 = I16();
    o.beatTicks = U32();
    o.tempoLayout = static_cast<uint32_t>(static_cast<int32_t>(I16()));
    o.rampFlag = U8();
    o.extensionLine = U8();
    if (From(2128)) {
      o.sizePercent = U16();
      o.reserved = U32();
      o.hidden = U8();
      o.rampPercent1 = U16();
      o.rampPercent2 = U16();
      if (From(38448)) U16();
    } else {
      if (pedal) o.value1 = o.objectType == kPedalDownObject ? 100 : 0;
      o.sizePercent = 100;
      o.reserved = 0x3FFFFFFF;
      o.hidden = 0;
      o.rampPercent1 = 33;
      o.rampPercent2 = 66;
    }
    if (o.sizePercent < 1) o.sizePercent = 100;
    if (!Check("dynamics object")) return false;
    if (!From(2404)) ScaleOldDynamicsOffsets(&o, gStaffSpacing);
    const int32_t index = AddDynamicsObject(staff);
    if (index < 0) return Fail("dynamics objects (no memory)");
    int32_t stored = 0;
    GetStaffObjects(staff, &stored)[index] = o;
  }
  return true;
}

bool ReadStaffEffects(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("effe"));
  const int32_t count = Count(U16(), kMaxRecords, "staff effects");
  if (count < 0) return false;
  keep.SetCount(count);
  ClearStaffEffects(staff);
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<StaffEffectEntry>();
    if (!ReadStaffEffectEntry(entry.get()))
      return Fail(std::string("staff effect (") + InstrumentBlockError() + ")");
    const int32_t at = AddStaffEffect(staff);
    if (at < 0) return Fail("staff effects (no memory)");
    EffectEntries((*staff)->effects)[at] = *entry;
  }
  return true;
}

// ---- Measure attribute changes ----

bool ReadMeasureAttributes(StaffHandle staff) {
  const int32_t count = Count(U16(), kMaxRecords, "measure attributes");
  if (count < 0) return false;
  std::vector<MeasureAttributeRecord> list;
  for (int32_t i = 0; i < count; ++i) {
    MeasureAttributeRecord r = {};
    r.measure = static_cast<int16_t>(U16());
    r.clef.clefKind = static_cast<uint32_t>(static_cast<int32_t>(I16()));
    if (r.clef.clefKind < 1 || r.clef.clefKind > 3) r.clef.clefKind = 1;
    r.clef.clefLine = I8();
    r.clef.octaveShift = I8();
    r.clef.referencePitch = I8();
    if (From(2048)) r.clef.sizePercent = U8();
    if (From(2128)) r.clef.clefFlags[0] = U8();
    r.clef.referencePitch = static_cast<int8_t>(std::clamp(GetClefReferencePitch(&r.clef), 0, 127));
    r.changeFlags = U8();
    if (From(2368)) r.changeColour = U8();
    r.courtesyFlags = U8();
    for (uint8_t& a : r.key.alterations) a = U8() % 6;
    r.key.tonicLetter = U8() % 7;
    r.key.tonicAlteration = U8() % 6;
    r.key.mode = I8();
    r.key.cancelStyle = I8();
    r.attachedAttr = -1;
    if (From(2400)) {
      if (U8() == 1) {
        SymbolAttributeRecord record;
        InitSymbolAttributeRecord(staff, &record);
        if (!ReadSymbolAttributeRecord(staff, &record)) {
          DisposeHandleRef(&record.items);
          return Fail(std::string("measure attribute record: ") + SymbolReadError());
        }
        const int32_t slot = AllocAttributeRecordSlot(&(*staff)->attrTable, &(*staff)->attrCount);
        if (slot < 0) {
          DisposeHandleRef(&record.items);
          return Fail("measure attributes (no memory)");
        }
        reinterpret_cast<SymbolAttributeRecord*>(*(*staff)->attrTable)[slot] = record;
        r.attachedAttr = static_cast<int16_t>(slot);
      }
      for (int16_t& line : r.verseLines) line = I16();
    } else {
      for (int32_t k = 0; k < kVerseLineCount; ++k) r.verseLines[k] = static_cast<int16_t>(k);
    }
    if (!Check("measure attributes")) return false;
    list.push_back(r);
  }
  // Sorted by measure, one change per measure: the searches rely on it.
  std::stable_sort(list.begin(), list.end(),
                   [](const MeasureAttributeRecord& a, const MeasureAttributeRecord& b) { return a.measure < b.measure; });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const MeasureAttributeRecord& a, const MeasureAttributeRecord& b) {
                           return a.measure == b.measure;
                         }),
             list.end());
  ClearMeasureAttributes(staff);
  if (list.empty()) return true;
  auto handle = NewRecordHandle<MeasureAttributeRecord>(static_cast<int32_t>(list.size()), kMeasureAttrTag);
  if (!handle) return Fail("measure attributes (no memory)");
  std::memcpy(*handle, list.data(), list.size() * sizeof(MeasureAttributeRecord));
  (*staff)->measureAttrs = AsHandle(handle);
  (*staff)->measureAttrCount = static_cast<int16_t>(list.size());
  return true;
}

// Control curves: a list ended by a zero code. Each curve stores its
// record's fields (range, stepped flag, template value, point count, the
// two flags, a 64-byte name), then its points (tick, value, gap, pad);
// docs/native-format.md. The points are put in tick order, one per tick.
bool ReadStaffCurves(StaffHandle staff) {
  FreeStaffCurves(staff);
  int32_t curves = 0;
  for (;;) {
    const uint32_t code = U32();
    if (Failed()) return Fail("control curves");
    if (code == 0) break;
    if (++curves > kMaxRecords) return Fail("control curves (too many)");
    ControlCurve c = {};
    c.code = code;
    c.minimum = I16();
    c.maximum = I16();
    c.stepped = U8();
    c.value = U16();
    const int32_t points = static_cast<int32_t>(U32());
    c.scoreWide = U8();
    c.disabled = U8();
    StreamReadBytes(c.name, sizeof c.name);
    c.name[sizeof c.name - 1] = 0;
    c.lastValue = kControlNoValue;
    c.override = kCurveNoValue;
    if (!Check("control curve")) return false;
    if (points < 0 || points > kMaxSymbols) return Fail("control curve (" + std::to_string(points) + " points)");
    // Grown while reading: a huge count in a short file ends at the data's end.
    std::vector<ControlPoint> list;
    for (int32_t p = 0; p < points; ++p) {
      ControlPoint point;
      point.tick = U32();
      point.value = I16();
      point.gap = U8();
      point.pad = U8();
      if (!Check("control curve points")) return false;
      list.push_back(point);
    }
    list.resize(static_cast<size_t>(NormaliseCurvePoints(list.data(), static_cast<int32_t>(list.size()))));
    if (!list.empty()) {
      c.points = NewRecordHandle<ControlPoint>(static_cast<int32_t>(list.size()), MakeTag("rpdo"));
      if (!c.points) return Fail("control curve (no memory)");
      std::memcpy(*c.points, list.data(), list.size() * sizeof(ControlPoint));
      c.pointCount = static_cast<int32_t>(list.size());
    }
    if (AppendStaffCurve(staff, c) < 0) {
      DisposeRecordHandle(c.points);
      return Fail("control curves (no memory)");
    }
  }
  return true;
}

// ---- The audio track ----

// Skips a run of sample bytes piece by piece, so that a huge count in a
// short file stops at the end of the data.
bool SkipSamples(uint64_t bytes, const char* part) {
  constexpr uint64_t kPiece = 1u << 20;
  while (bytes > 0) {
    const uint64_t n = bytes < kPiece ? bytes : kPiece;
    Skip(static_cast<int32_t>(n));
    if (!Check(part)) return false;
    bytes -= n;
  }
  return true;
}

// The chunks of a track until their sample counts make up the length:
// each a type byte (0 silence, 1 data) and a count of samples; data of the
// coded forms has a byte length, and the lossless form starts "KSPW".
bool ReadTrackChunks(uint32_t length, int32_t bits) {
  const uint8_t codec = From(2048) ? U8() : 0;
  if (From(38450)) U32();  // the decoder's parameter
  if (!Check("audio track")) return false;
  if (codec == 0 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail("audio track (" + std::to_string(bits) + " bits per sample)");
  if (codec > 2 && bits != 16) return Fail("audio track (lossless samples of " + std::to_string(bits) + " bits)");
  uint64_t total = 0;
  while (total < length) {
    const uint8_t type = U8();
    const uint32_t n = U32();
    if (!Check("audio track chunk")) return false;
    if (type > 1) return Fail("audio track (bad chunk " + std::to_string(type) + ")");
    total += n;
    if (type == 0) continue;
    if (codec == 0) {
      if (!SkipSamples(uint64_t{n} * static_cast<uint64_t>(bits / 8), "audio track samples")) return false;
      continue;
    }
    const uint32_t size = U32();
    if (!Check("audio track chunk")) return false;
    if (codec > 2) {
      char magic[4];
      StreamReadBytes(magic, 4);
      if (!Check("audio track samples")) return false;
      if (size < 4 || std::memcmp(magic, "KSPW", 4) != 0) return Fail("audio track (not a lossless sample stream)");
      if (!SkipSamples(size - 4, "audio track samples")) return false;
    } else if (!SkipSamples(size, "audio track samples")) {
      return false;
    }
  }
  return true;
}

// A staff of recorded sound: rate and depth, volume, pan, length, display
// settings, the time label's style, markers, then the samples, read with
// the stream's LZW coding off. Kept as stored for playback.
bool ReadAudioTrack(StaffHandle staff) {
  Keep keep(&(*staff)->stored, MakeTag("dtrk"));
  if (auto read = ScorePlayback().ReadDigitalTrack) {
    const char* why = nullptr;
    if (!read(staff, &why)) return Fail(why && *why ? why : "audio track");
    return Check("audio track");
  }
  int32_t bits = 16;
  if (From(2404)) {
    U32();
    bits = I16();
  }
  if (!Layout("ww", "audio track")) return false;
  const uint32_t length = U32();
  if (!Layout("6b S", "audio track")) return false;
  const int32_t markers = Count(I16(), kMaxRecords, "audio track markers");
  if (markers < 0) return false;
  Skip(4 * markers);
  if (!Check("audio track markers")) return false;
  keep.SetCount(markers);
  const bool lzw = IsStreamLzwOn();
  if (lzw) SetStreamLzw(false);
  const bool ok = ReadTrackChunks(length, bits);
  if (lzw) SetStreamLzw(true);
  return ok;
}

// ---- The voice block ----

// A packed block: a u32 size and its bytes, read with the LZW coding off.
// A size that is negative or goes beyond the stream is refused and nothing
// is skipped (*damaged set): the rest of the file is read from there.
bool RawWithoutLzw(const char* part, bool* damaged) {
  const int32_t size = static_cast<int32_t>(U32());
  if (Failed()) return Fail(part);
  const bool lzw = IsStreamLzwOn();
  if (lzw) SetStreamLzw(false);
  const int64_t left = StreamBytesLeft();
  bool ok = true;
  if (size < 0 || (left >= 0 && size > left)) *damaged = true;
  else if (static_cast<uint32_t>(size) > kMaxDataBytes) ok = false;
  else Skip(size);
  if (lzw) SetStreamLzw(true);
  return ok ? Check(part) : Fail(part);
}

// A stored skip count; a negative one is refused (*damaged set).
void SkipStored(int32_t count, bool* damaged) {
  if (count < 0) *damaged = true;
  else Skip(count);
}

bool IsSung(StaffHandle staff) {
  if (auto sung = ScoreVoice().IsSungStaff) return sung(staff);
  return (*staff)->kind == kFourLineStaff;
}

// Finds the block's end; the fields are the singing voice's to read.
bool ReadVoiceBlock(StaffHandle staff, bool* damaged) {
  const uint8_t presence = U8();
  if (presence == 2 || !IsSung(staff)) return Check("voice");
  const bool newer = From(1904);
  if (!Layout("www bb l", "voice")) return false;
  if (!newer) Skip(8);
  Layout("14l", "voice");
  Layout(newer ? "8l" : "4l", "voice");
  Layout("6l 8l", "voice");
  if (newer) Layout("2l", "voice");
  Layout("w 2048x 1024x w bb", "voice");
  if (From(38448) && !Layout("P", "voice")) return false;
  Layout("l b 23x", "voice");
  const int32_t fragments = Count(I16(), kMaxRecords, "voice fragments");
  if (fragments < 0) return false;
  if (fragments == 0) return Check("voice");
  bool shared = false;
  if (From(2128)) shared = I16() >= 0;
  for (int32_t f = 0; !shared && f < fragments; ++f) {
    if (!Layout("PP l l w", "voice fragment")) return false;
    const bool parametric = newer ? U8() != 0 : true;
    if (parametric) {
      Layout("198l", "voice fragment");
    } else {
      Layout("www ll", "voice fragment");
      const int16_t x = I16();
      int32_t packing = 0;
      if (x < 2) SkipStored(x, damaged);
      else if (x == 2) U16();
      else if (x == 3) Layout("wb", "voice fragment");
      else if (x == 6) Layout("wl", "voice fragment");
      else if (x >= 7) {
        Layout("wl", "voice fragment");
        packing = U8();
        Skip(x - 7);
      } else Skip(x);
      const int32_t spectra = Count(I16(), kMaxRecords, "voice spectra");
      const int32_t size = Count(I16(), kMaxRecords, "voice spectra");
      if (spectra < 0 || size < 0) return false;
      if (packing == 0) {
        for (int32_t s = 0; s < spectra; ++s) {
          Skip(4 * size);
          if (!Check("voice spectra")) return false;
        }
      } else if (!RawWithoutLzw("voice spectra", damaged)) {
        return false;
      }
    }
    SkipStored(I16(), damaged);
    if (!Check("voice fragment")) return false;
  }
  if (From(2128)) Layout("4w", "voice");
  return Check("voice");
}

// The block is kept as stored and handed to the singing voice, which fills
// the staff; a damaged block leaves the staff its default voice settings.
bool ReadVoiceData(StaffHandle staff) {
  bool damaged = false;
  {
    Keep keep(&(*staff)->stored, MakeTag("vxpr"));
    if (!ReadVoiceBlock(staff, &damaged)) return false;
  }
  const StoredBlocks* kept = (*staff)->stored;
  auto read = ScoreVoice().ReadStaffVoiceBlock;
  if (read && kept && !kept->blocks.empty() && kept->blocks.back().tag == MakeTag("vxpr")) {
    const StoredBlock& block = kept->blocks.back();
    if (read(block.bytes.data(), block.bytes.size(), CurrentFileVersion, staff) == 0) damaged = true;
  }
  if (damaged) Warn("voice (damaged; default voice settings)");
  return true;
}

// ---- The speech settings ----

// A text staff's speech: its switch, the voice's names and choice, the
// index the voice had where the file was saved, the two settings passed
// with each phrase and the pitch. Nothing is taken from a block cut short.
bool ReadStaffSpeech(StaffHandle staff) {
  StaffSpeechFields speech = (*staff)->speech;
  speech.speechOn = U8();
  if (!PStr(speech.voiceName, sizeof speech.voiceName, "staff speech")) return false;
  // A choice above 255 still asks for the default voice.
  speech.voiceChoice = static_cast<uint8_t>(std::min<uint16_t>(U16(), 255));
  if (!PStr(speech.secondVoiceName, sizeof speech.secondVoiceName, "staff speech")) return false;
  speech.storedVoiceIndex = I16();
  speech.speechSettings[0] = I16();
  speech.speechSettings[1] = I16();
  speech.speechPitch = I16();
  Skip(26);
  if (!Check("staff speech")) return false;
  (*staff)->speech = speech;
  return true;
}

// ---- The staff sections after the symbols ----

bool ReadAfterSymbols(StaffHandle staff, bool graphicObjects) {
  {
    Keep keep(&(*staff)->stored, MakeTag("stfm"));
    U8();
    if (From(1872) && !Layout("P S w", "staff instrument label")) return false;
    U8();
    if (From(2400)) Layout("5b b x b 30x", "staff options");
    if (!Check("staff options")) return false;
  }
  if (!ReadTextItems(staff)) return false;
  {
    Keep keep(&(*staff)->stored, MakeTag("tsty"));
    if (!Layout("S", "staff text style")) return false;
  }
  if (!ReadChordDiagrams(staff)) return false;
  if (graphicObjects && !ReadGraphicObjects(staff)) return false;
  if (!ReadTablature(staff)) return false;
  MarkStaffChanged(staff);
  if (!From(1280)) return true;
  {
    Keep keep(&(*staff)->stored, MakeTag("band"));
    U8();
    if (From(1298) && !Layout("S", "band styles")) return false;
    if (From(1872) && !Layout("S", "band styles")) return false;
    if (From(1536)) U8();
    Layout("b w", "band styles");
    if (!Check("band styles")) return false;
  }
  // The settings go to the staff's bands (and convert old band items); the
  // two fields after them stay kept, so the block is kept whole.
  const StoredBlocks* kept = (*staff)->stored;
  auto read = ScoreLyrics().ReadStaffBandSettings;
  if (read && kept && !kept->blocks.empty() && kept->blocks.back().tag == MakeTag("band")) {
    const StoredBlock& band = kept->blocks.back();
    if (read(band.bytes.data(), band.bytes.size(), CurrentFileVersion, staff) < 0)
      return Fail("band styles (damaged)");
  }
  if (From(1536) && !ReadNoteRules(staff)) return false;
  if (From(1552) && !ReadDynamics(staff)) return false;
  if (From(1584) && !ReadStaffEffects(staff)) return false;
  if (From(1552) && !ReadMeasureAttributes(staff)) return false;
  {
    Keep keep(&(*staff)->stored, MakeTag("play"));
    if (!Layout("ww bb w bb", "staff playback")) return false;
  }
  if (From(1792) && (*staff)->kind == kAudioTrackStaff && !ReadAudioTrack(staff)) return false;
  {
    Keep keep(&(*staff)->stored, MakeTag("stfx"));
    if (From(1873)) Layout("16b ww", "staff options");
    if (From(1904)) Layout("bb", "staff options");
    if (From(2128)) U8();
    Layout("bbb", "staff options");
    if (From(2048)) {
      U8();
      // The set is looked up by name when the staff is first drawn.
      (*staff)->fontSetIndex = 65534;
      if (!PStr((*staff)->fontSetName, sizeof (*staff)->fontSetName, "staff character set")) return false;
      if (!ReadStaffCurves(staff)) return false;
    }
    if (!Check("staff options")) return false;
  }
  {
    Keep keep(&(*staff)->stored, MakeTag("stfy"));
    if (!Layout("bb bbbb", "staff options")) return false;
  }
  if (From(1840) && !ReadVoiceData(staff)) return false;
  if (From(2320) && !ReadStaffMeasureEvents(staff)) return Fail("staff measure events");
  {
    Keep keep(&(*staff)->stored, MakeTag("stft"));
    if (From(2368)) Layout("xbxb", "staff tail");
    if (From(2400)) {
      Layout("l b b", "staff tail");
      if (From(38449)) U8();
      if (From(38657)) U8();
      if (U8()) {
        {
          Keep dictionary(&(*staff)->stored, MakeTag("T137"));
          if (!ReadChordDiagramDictionary("staff chord-diagram dictionary")) return false;
        }
        if (!HandOverChordBlock((*staff)->stored, MakeTag("T137"), "staff chord-diagram dictionary",
                                [&](ByteReader& in) {
                                  DiagramDictionary d = nullptr;
                                  if (!ReadDictionaryBlock(in, &d)) return false;
                                  if (!d) return true;
                                  FreeStaffDiagramDictionary(staff);
                                  (*staff)->chordBand.diagramDictionary = d;
                                  return true;
                                }))
          return false;
      }
      Layout("bb", "staff tail");
      if (From(39184) && !ReadStaffSpeech(staff)) return false;
    }
    if (!Check("staff tail")) return false;
  }
  if (auto relink = ChordBlocks().RelinkStaffChordDiagrams) relink(staff);
  if (auto finish = ScoreLyrics().FinishStaffTexts) finish(staff);
  // Once its lyrics are complete, a spoken text staff knows their language.
  if ((*staff)->kind == kLyricsLineStaff && (*staff)->speech.speechOn)
    if (auto code = ScoreVoice().SetStaffLyricLanguageCode) code(staff);
  if (!From(2320))
    if (auto names = ScoreEngraving().AdjustStaffNamePositions) names(staff);
  return true;
}

}  // namespace

namespace native {

StaffHandle ReadPortee(ScoreHandle score, bool graphicObjects, uint32_t defaultMeasureLength) {
  int32_t clefCode = 1;
  int32_t kind = I16();
  bool octave = false;
  if (Failed()) return Fail("staff kind"), nullptr;
  if (!From(1552)) {
    if (kind == 6) kind = 0, clefCode = 3, octave = true;
    else if (kind == 5) kind = 0, clefCode = 3;
    else if (kind == 1) kind = 0, clefCode = 2;
  }
  if (kind < 0 || kind >= kStaffKindCount) return Fail("staff kind " + std::to_string(kind)), nullptr;
  StaffHandle staff = nullptr;
  if (score) {
    staff = CreateStaffKeepDirty(score, kind, static_cast<int16_t>(clefCode));
    // A staff read into a score takes part in its display, as one made with its instrument does.
    if (staff) (*staff)->visible = 1;
  } else {
    staff = NewStaffRecord();
    if (staff) {
      InitNewStaff(staff, static_cast<int16_t>(clefCode));
      if (!InitStaffByType(staff, kind)) {
        DisposeStaffContents(staff);
        staff = nullptr;
      }
    }
  }
  if (!staff) return Fail("Read portee: no memory for the staff"), nullptr;
  ClefRecord clef;
  MakeClef(clefCode, &clef);
  if (octave) clef.octaveShift = -1;
  if (score) SetClefAtMeasure(score, staff, 0, &clef, 0);
  const bool ok = [&] {
    if (From(2368)) (*staff)->staffId = U32();
    char name[256];
    if (!Text(name, sizeof name, "staff name")) return false;
    SetStaffName(staff, name);
    if (!ReadStaffHeader(staff, defaultMeasureLength)) return false;
    if (!ReadSymbols(score, staff)) return false;
    return ReadAfterSymbols(staff, graphicObjects);
  }();
  if (!ok) {
    // A free staff is ours to dispose; a score's staff goes with the score.
    if (!score) DisposeStaffContents(staff);
    return nullptr;
  }
  return staff;
}

}  // namespace native
