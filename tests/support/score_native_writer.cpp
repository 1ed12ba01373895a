// Index: bytes; sub-records; symbols; staves; scores; the document; LZW.
#include "support/score_native_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/codecs/lzw.h"
#include "score/native/chord_blocks.h"
#include "score/objects/chord_storage.h"
#include "score/objects/graphic_objects.h"
#include "score/objects/jump_marks.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/page_objects.h"
#include "score/objects/patterns.h"
#include "score/objects/range_definitions.h"
#include "score/objects/range_lists.h"
#include "score/objects/rehearsal_marks.h"
#include "score/structure/staff_groups.h"

// ---- Bytes ----

NativeWriter& NativeWriter::F32(float f) {
  // The float's four bytes are copied unchanged into an integer, so it goes out through U32 in the
  // same byte order as other 32-bit fields; 1.0f is written as 0x3F800000.
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return U32(u);
}

NativeWriter& NativeWriter::PStr(const std::string& s) {
  // Lengths up to 254 take one byte. From 255 on, a byte of 255 announces a 16-bit length: 10
  // characters start with 10, 300 characters with 255 and then 300. The long length is a word, so
  // a text must not exceed 65535 bytes.
  if (s.size() < 255) U8(static_cast<uint32_t>(s.size()));
  else U8(255).U16(static_cast<uint32_t>(s.size()));
  for (char c : s) U8(static_cast<uint8_t>(c));
  return *this;
}

// Font number, an empty name, a skipped byte, face, float size, colour.
NativeWriter& NativeWriter::Style(const TextStyle& style) {
  U16(static_cast<uint16_t>(style.tsFont)).PStr("").U8(0).U8(style.tsFace);
  // The size takes two bytes or four according to the flag that WriteNativeBody sets on its writer
  // from the requested version. The flag has to be in place before the first style, because it
  // changes the length of a style.
  if (sixteenBitStyleSizes) U16(static_cast<uint16_t>(style.tsSize));
  else F32(static_cast<float>(style.tsSize));
  return U16(style.tsColor.red).U16(style.tsColor.green).U16(style.tsColor.blue);
}

namespace {

using W = NativeWriter;

// Null means either that there are no kept blocks at all or that none has this tag. The parameter
// is a reference to an array of five chars, so only four-character literals with their terminator
// compile.
const StoredBlock* Kept(const StoredBlocks* blocks, const char (&tag)[5]) {
  return blocks ? blocks->Find(MakeTag(tag)) : nullptr;
}

// A kept block as it was, or the bytes of an empty one.
void KeptOr(W& w, const StoredBlocks* blocks, const char (&tag)[5], const std::vector<uint8_t>& empty) {
  // The bytes go out with no length or tag added, so the fallback must itself be a complete empty
  // block in the same layout. Callers that pass {} have already checked that the block is kept.
  if (const StoredBlock* b = Kept(blocks, tag)) w.Raw(b->bytes);
  else w.Raw(empty);
}

// Font number 20, no face bits, size 12, black. It fills the style fields that the writer does not
// take from the document, and replaces view texts' styles whose size is 0.
const TextStyle kPlainStyle = {20, 0, 0, 12, {0, 0, 0}};

// ---- Sub-records ----

void TextBlock(W& w, const DocumentTextBlock& b) {
  w.PStr(b.text).Style(b.style).U8(b.flag);
  for (uint16_t v : b.values) w.U16(v);
  w.U16(static_cast<uint16_t>(b.value5));
}

// All three strings come before the three styles; they are not interleaved. With four-byte sizes a
// plain style is 15 bytes, so the whole block is 3 + 45 + 3 + 6 = 57 bytes.
void HeaderFooter(W& w) {
  w.PStr("").PStr("").PStr("");
  for (int i = 0; i < 3; ++i) w.Style(kPlainStyle);
  w.U8(0).U8(0).U8(0).U16(0).U16(0).U16(0);
}

// Neutral settings with scale 1, margins of 100 and the measure range 1 to 9999. They must take
// the same space as the overload below, since what follows is found by position alone: the options
// between the measure range and the first header come to 19 bytes in both.
void PageSettings(W& w) {
  w.F32(1.0f).U16(100).U16(100).U16(100).U16(100).U16(1).U16(9999);
  w.U8(0).U8(0).Zeros(7).U8(0).U8(0).Zeros(3).U8(0).U8(0).U8(0).U16(0);
  HeaderFooter(w);
  HeaderFooter(w);
  w.U16(0).U16(0).Zeros(16);
}

// The record's scale, margins, indent and switches, in the stored order of
// the option bytes; the header and footer are written empty.
void PageSettings(W& w, const PageSettingsRecord& p) {
  w.F32(p.scale);
  for (int16_t m : p.margins) w.U16(static_cast<uint16_t>(m));
  w.U16(static_cast<uint16_t>(p.firstMeasure)).U16(static_cast<uint16_t>(p.lastMeasure));
  // Packs the lowest bit of each argument into bits 0, 1 and 2, so (1, 0, 1) gives 5. Higher bits
  // are masked off: a field holding 2 is stored as 0.
  auto bits = [](uint8_t a, uint8_t b, uint8_t c) { return (a & 1) | (b & 1) << 1 | (c & 1) << 2; };
  w.U8(p.textsOnFirstPage).U8(bits(p.lyricsPagesAfter, p.reservedA[0], p.reservedA[1]));
  w.U8(p.reservedA[2]).U8(p.measureNumberBar).U8(p.reservedB[0]).U8(p.reservedB[1]).U8(p.reservedB[2]);
  w.U8(p.keepSystemsWhole).U8(p.justifySystems).U8(p.multiRestMode).U8(p.measureDisplay);
  w.U8(bits(p.relayoutEachSystem, p.changeFlagMode, 0)).U8(bits(p.hideEmptyStaves, p.keepUntilFirstAppearance, 0));
  w.U8(bits(p.spreadSystems, p.dontSpreadLastPage, 0));
  w.U8(bits(p.keepEmptyOnlyWithJumpMark, p.justifyLastSystem, p.mirroredMargins)).U8(0);
  w.U8(static_cast<uint32_t>(p.multiRestMinimum)).U16(static_cast<uint16_t>(p.firstSystemIndent));
  HeaderFooter(w);
  HeaderFooter(w);
  w.U16(static_cast<uint16_t>(p.blankPages)).U16(static_cast<uint16_t>(p.furtherValue)).Zeros(16);
}

// Serves both a score's working table and a view's copy of it. The caller writes the count first.
// An entry has a fixed size of 56 bytes, so ten measures take 560, and a field added here must
// come out of the zero run to keep that size.
void MeasureEntries(W& w, MeasureTableHandle table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const MeasureEntry& e = (*table)[i];
    const TimeSignature& t = e.timeSig;
    w.U16(e.widthFactor).U8(e.changeMark);
    w.U16(static_cast<uint16_t>(t.numerator)).U8(static_cast<uint8_t>(t.partA)).U8(static_cast<uint8_t>(t.denominator));
    w.U16(static_cast<uint16_t>(t.partB)).U16(static_cast<uint16_t>(t.partDenominator)).U8(t.byte0);
    w.U8((t.byte1 & 1) | (t.commonTime & 1) << 1);
    // The sixteen accent bytes go out as eight words with the even-indexed byte in the high half:
    // accents 1 and 2 become 0x0102.
    for (int k = 0; k < 8; ++k) w.U16(static_cast<uint32_t>(t.accents[2 * k] << 8 | t.accents[2 * k + 1]));
    w.Zeros(18);
    // Bit 1 holds barFlagC and bit 2 barFlagB, so the bits do not follow the letters. With A and B
    // set the byte is 5, and restJoin adds 8 to make 13.
    w.U8((e.barFlagA & 1) | (e.barFlagC & 1) << 1 | (e.barFlagB & 1) << 2 | (e.restJoin & 1) << 3);
    w.U16(static_cast<uint16_t>(e.startSpace)).U16(static_cast<uint16_t>(e.endSpace));
    w.U8((e.notCounted & 1) | (e.numberWhenUncounted & 1) << 1 | (e.numberHidden & 1) << 2);
    w.U8(e.multiRest).U16(e.explicitNumber);
  }
}

void EngraveSettings(W& w, const uint8_t* settings) {
  // Only the first two bytes of the settings are read, which is why WriteNativeBody can pass a
  // two-byte array for a view. The remaining 30 + 1 + 9 = 40 bytes are zero.
  w.U8(settings[0]).U8(settings[1]).Zeros(2 * (5 + 5 + 2 + 1 + 2)).U8(0).Zeros(9);
}

// Writes the format field by field, so the order of these calls is the stored layout, whatever
// order the record has in memory. Scores pass their own format and views a default one. The counts
// given to the lambda are fixed parts of the layout and must not exceed the arrays they read.
void ScoreFormat(W& w, const ScoreFormatRecord& f) {
  w.U8(f.optionA).U8(f.optionB).U8(f.optionC);
  auto words = [&](const int16_t* v, int n) {
    for (int i = 0; i < n; ++i) w.U16(static_cast<uint16_t>(v[i]));
  };
  auto block8 = [&](const FormatBlock8& b) {
    w.U8(static_cast<uint8_t>(b.byteA)).U8(static_cast<uint8_t>(b.byteB));
    words(b.values, 5);
    w.U16(static_cast<uint16_t>(b.last));
  };
  words(f.sizes1, 8);
  words(f.sizes2a, 6);
  words(f.sizes2b, 6);
  words(f.pair3a, 2);
  words(f.pair3b, 2);
  words(f.block4a, 4);
  w.U16(static_cast<uint16_t>(f.block4aValue));
  words(f.block4b, 4);
  w.U16(static_cast<uint16_t>(f.block4bValue));
  w.U8(static_cast<uint8_t>(f.bytes5[0])).U8(static_cast<uint8_t>(f.bytes5[1]));
  words(f.thicknesses6, 11);
  w.U16(static_cast<uint16_t>(f.value7));
  block8(f.block8a);
  block8(f.block8b);
  words(f.pair9, 2);
  words(f.pairs10, 6);
  w.U16(static_cast<uint16_t>(f.value11));
  w.Style(f.chordStyle);
  words(f.pairs12, 6);
  w.U16(static_cast<uint16_t>(f.percentage13));
  words(f.values14, 3);
  words(f.values15, 3);
  // A byte of 1 precedes each of these two styles, unlike chordStyle above and chordStyle2 below,
  // which stand without one.
  w.U8(1).Style(f.style16).U8(1).Style(f.style17);
  words(f.values18, 2);
  w.U8(f.optionD).U16(static_cast<uint16_t>(f.value19));
  words(f.values20, 4);
  w.U8(f.optionE).U16(static_cast<uint16_t>(f.value21));
  w.Style(f.chordStyle2).U8(f.optionF);
  w.U16(static_cast<uint16_t>(f.values22First));
  words(f.values22, 3);
  w.U16(static_cast<uint16_t>(f.value23)).U8(f.optionG).U8(f.optionH).U8(f.optionI).Zeros(32);
}

// ---- Symbols ----

void AttributeItemBytes(W& w, const AttributeItem& item) {
  // An item's length depends on its code: 'c', 'd' and 'p' carry a text, 'j' a graphic identifier
  // and scale, and 'n' a value and six box words. These parts sit between fixed fields, so a new
  // code with data of its own must be handled at the same place by whatever reads the bytes back.
  w.U8(item.code).U8(item.flags).U8(static_cast<uint8_t>(item.value)).U8(static_cast<uint8_t>(item.verticalOffset));
  w.U8(item.active).U8(item.byteAfterActive).U16(0);  // no font
  w.U8(0).U8(item.bytes[0]).U8(0).U8(item.bytes[1]).U16(item.value16);
  if (item.code == 'c' || item.code == 'd' || item.code == 'p') w.PStr(item.text);
  w.U16(item.charsetCode).U8(item.byteAfterOffset);
  if (item.code == 'j') {
    uint32_t bits;
    std::memcpy(&bits, &item.graphicScale, 4);
    w.U32(item.graphicId).U32(bits);
  }
  if (item.code == 'n') {
    w.U16(static_cast<uint16_t>(item.boxValue));
    // The last two pairs change places relative to memory: a box of {10, 20, 30, 40, 50, 60} is
    // stored as 10, 20, 50, 60, 30, 40.
    for (int at : {0, 1, 4, 5, 2, 3}) w.U16(static_cast<uint16_t>(item.box[at]));
  }
  w.PStr(item.tailText);
}

void AttributeRecordBytes(W& w, const SymbolAttributeRecord& r) {
  // A group's values are written whether its flag is set or not, so clearing a flag does not
  // shorten the record. Its length varies only with the items and the closing text. Symbols,
  // pattern notes and measure attributes all store their records through here.
  w.U8(r.bendFlag);
  for (uint16_t v : r.bend) w.U16(v);
  w.U8(r.mark13Flag);
  for (uint16_t v : r.mark13) w.U16(v);
  // The low 15 bits hold the code and the top bit the option: code 5 with option 1 becomes 0x8005.
  w.U8(r.trillFlag).U16(static_cast<uint32_t>(r.trillCode & 0x7FFF) | static_cast<uint32_t>(r.trillOption & 1) << 15);
  w.U16(r.trill[0]).U16(r.trill[1]);
  w.U8(r.turnFlag).U16(r.turnCode).U16(r.turnSpeed);
  w.U8(r.tremoloFlag).U16(r.tremoloValue);
  w.U8(r.hammerFlag).U8(r.articulationFlag).U8(r.lengthMarkFlag).U16(r.lengthMark[0]).U16(r.lengthMark[1]);
  for (uint16_t v : r.values3) w.U16(v);
  w.U8(r.mark21Flag);
  for (uint16_t v : r.mark21) w.U16(v);
  w.U16(static_cast<uint16_t>(r.fermataLength)).U8(r.pedalDown).U8(r.pedalUp);
  const int32_t items = CountRecordItems(&r);
  w.U16(static_cast<uint32_t>(items));
  for (int32_t i = 0; i < items; ++i) AttributeItemBytes(w, *GetAttributeItem(&r, i));
  // Unused slots are written too, eight bytes each, so no slot count is stored and inUse tells
  // which ones matter.
  for (const AddedHeadSlot& h : r.heads)
    w.U8(h.inUse).U8(h.flag).U8(static_cast<uint8_t>(h.pitchOffset)).U8(h.accidental).U8(h.byte5).U8(h.byte6).U8(h.byte7).U8(h.byte8);
  w.U8(r.headFlags[0]).U16(r.headSpacing);
  for (uint8_t b : r.headOptions) w.U8(b);
  const SlurBlock& s = r.slur;
  w.U32(s.ends.outId).U8(static_cast<uint8_t>(s.startX)).U8(static_cast<uint8_t>(s.startY)).U16(s.middlePosition);
  w.U16(static_cast<uint16_t>(s.middleHeight)).U8(s.thickness).U8(s.valueB).U8(static_cast<uint8_t>(s.endX));
  w.U8(static_cast<uint8_t>(s.endY)).U32(s.ends.inId);
  // Bits 0 and 1 hold the style and bits 4 to 7 the second style. Bit 2 is inverted: it is set
  // when the shape is not fixed. Style 1 with second style 2 gives 0x21 when fixed and 0x25
  // otherwise.
  w.U8((s.style & 3) | (s.shapeFixed ? 0 : 4) | (s.secondStyle & 15) << 4).U16(static_cast<uint16_t>(s.value));
  w.U16(s.ends.outStaff).U16(s.ends.inStaff).U16(s.valueA);
  const TieBlock& t = r.tie;
  w.U32(t.ends.outId).U16(t.ends.outStaff).U32(t.ends.inId).U16(t.ends.inStaff);
  for (uint16_t v : t.shape) w.U16(v);
  w.U8(t.bytes[0]).U8((t.bytes[1] & 1) | (t.bytes[2] & 1) << 1).U16(t.value);
  w.U16(static_cast<uint16_t>(r.tuningOffset)).U16(static_cast<uint16_t>(r.arpeggioStart));
  w.U16(static_cast<uint16_t>(r.arpeggioStep)).U16(static_cast<uint16_t>(r.arpeggioDown));
  w.U8(r.headFlags[1]).U16(r.headValue).U16(r.tieTextValue);
  const SymbolPlayFields& play = r.play;
  w.U8(static_cast<uint8_t>(play.runKind)).U8(play.runAllAtOnce).U16(static_cast<uint16_t>(play.runOffset));
  w.U16(static_cast<uint16_t>(play.runCount)).U8(static_cast<uint8_t>(play.linkCount)).U8(play.linkFlag);
  w.U8(static_cast<uint8_t>(play.strokeCounts[0])).U8(static_cast<uint8_t>(play.strokeCounts[1])).Zeros(1);
  w.U16(r.arpeggioDirectionGiven).U16(r.arpeggioValue).U16(r.arpeggioStyleValue).PStr(r.text);
}

void SymbolBytes(W& w, const SymbolAttributeRecord* r, const StaffSymbol& s) {
  // Only the low byte of flags is stored here. Of the higher bits, 0x2000 alone is kept, as a byte
  // of its own at the end of the symbol.
  w.U8(static_cast<uint8_t>(s.pitch)).U8(s.velocity).U8(s.markValue).U8(s.flags & 0xFF).U8(s.voice);
  // flags2 is split into its two low nibbles and then bits 8 to 13 in a third byte: 0x1234 is
  // stored as 4, 3 and 0x12. Bits 14 and 15 are dropped.
  w.U32(s.duration).U8(s.flags2 & 0xF).U8(s.flags2 >> 4 & 0xF).U8((s.flags2 >> 8 & 0xF) | (s.flags2 >> 8 & 0x30));
  for (uint8_t m : s.marks) w.U8(m);
  w.U16(s.playPercent).U8(s.fretting[0]).U8(s.fretting[1]);
  // A negative pitch marks a rest, and that decides the order of the three bytes below.
  const bool rest = s.pitch < 0;
  // Playing marks: a rest stores bytes 5, 4, 3; a note 3, 4, 5.
  if (rest) w.U8(s.fretting[4]).U8(s.fretting[3]).U8(s.fretting[2]);
  else w.U8(s.fretting[2]).U8(s.fretting[3]).U8(s.fretting[4]);
  w.U8(s.fretting[5]).U8(s.markByte).U32(static_cast<uint32_t>(s.splitLength)).U16(static_cast<uint16_t>(s.playOffset));
  if (r) {
    w.U8(1);
    AttributeRecordBytes(w, *r);
  } else {
    // Without a record, an index of -2 is stored as 2, which sets it apart from other symbols that
    // have no attributes and store 0.
    w.U8(s.attrIndex == -2 ? 2 : 0);
  }
  w.U8(s.readerWord).U8(s.readerBytes[0]).U8(s.readerBytes[1]).U8((s.flags & 0x2000) ? 1 : 0);
}

void SymbolBytes(W& w, StaffHandle staff, const StaffSymbol& s) {
  // Looks the record up in the staff's attribute table. Pattern notes have a table per track
  // instead, so PatternBytes finds the record itself and calls the other overload.
  SymbolBytes(w, GetAttributeRecord(staff, s.attrIndex), s);
}

// ---- Staves ----

void MeasureAttributeBytes(W& w, StaffHandle staff, const MeasureAttributeRecord& r) {
  w.U16(static_cast<uint16_t>(r.measure)).U16(r.clef.clefKind).U8(static_cast<uint8_t>(r.clef.clefLine));
  w.U8(static_cast<uint8_t>(r.clef.octaveShift)).U8(static_cast<uint8_t>(r.clef.referencePitch));
  w.U8(r.clef.sizePercent).U8(r.clef.clefFlags[0]).U8(r.changeFlags).U8(static_cast<uint8_t>(r.changeColour));
  w.U8(r.courtesyFlags);
  for (uint8_t a : r.key.alterations) w.U8(a);
  w.U8(r.key.tonicLetter).U8(r.key.tonicAlteration).U8(static_cast<uint8_t>(r.key.mode));
  w.U8(static_cast<uint8_t>(r.key.cancelStyle));
  // The attached record comes from the same staff table that the symbols index. Its presence byte
  // is derived from the lookup's result rather than from the index, so the byte and the record
  // always agree.
  const SymbolAttributeRecord* attached = GetAttributeRecord(staff, r.attachedAttr);
  w.U8(attached ? 1 : 0);
  if (attached) AttributeRecordBytes(w, *attached);
  for (int16_t line : r.verseLines) w.U16(static_cast<uint16_t>(line));
}

// A track of 44100 Hz 16-bit samples, volume 127, centred, no samples,
// frame and waveform shown, no markers, plain samples.
std::vector<uint8_t> EmptyAudioTrack() {
  W w;
  w.U32(44100).U16(16).U16(127).U16(64).U32(0).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0).Style(kPlainStyle);
  w.U16(0).U8(0).U32(0);
  return w.Bytes();
}

// The staff's control curves, each with its points, ended by a zero code.
void CurveBytes(W& w, StaffHandle staff) {
  // No curve count is stored in front, so a curve must have a nonzero code; a zero one would look
  // like the end of the list.
  for (int32_t i = 0; i < CountStaffCurves(staff); ++i) {
    const ControlCurve& c = *GetStaffCurve(staff, i);
    w.U32(c.code).U16(static_cast<uint16_t>(c.minimum)).U16(static_cast<uint16_t>(c.maximum)).U8(c.stepped);
    w.U16(c.value).U32(static_cast<uint32_t>(c.pointCount)).U8(c.scoreWide).U8(c.disabled);
    // The name fills its whole array size, and its last byte is written as 0 whatever it holds, so
    // the stored name is terminated even when the array is full.
    for (size_t k = 0; k < sizeof c.name; ++k) w.U8(static_cast<uint8_t>(k + 1 < sizeof c.name ? c.name[k] : 0));
    for (int32_t p = 0; p < c.pointCount; ++p) {
      const ControlPoint& point = (*c.points)[p];
      w.U32(point.tick).U16(static_cast<uint16_t>(point.value)).U8(point.gap).U8(0);
    }
  }
  w.U32(0);
}

// A presence byte, then the dictionary in the newest entry format.
void DictionaryBytes(W& w, DiagramDictionary dictionary) {
  w.U8(dictionary ? 1 : 0);
  // Without a dictionary the single 0 byte is all that is stored. The same form serves a staff's
  // chord band and the score's own diagrams.
  if (!dictionary) return;
  std::vector<uint8_t> bytes;
  WriteDiagramDictionaryBlock(bytes, kDictionaryFormat512, kStoredLetterNames, *dictionary, RecordCount(dictionary));
  w.Raw(bytes);
}

void GraphicObjectBytes(W& w, StaffHandle staff) {
  const int32_t count = CountGraphicObjects(staff);
  w.U16(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const GraphicObject& o = *GetGraphicObject(staff, i);
    // An object without data gets size 0, which also keeps the loop below from following a null
    // handle.
    const int32_t size = o.data ? GetHandleSize(o.data) : 0;
    w.U8(o.whiteBackground).U8(o.kind).U32(static_cast<uint32_t>(size));
    for (int32_t k = 0; k < size; ++k) w.U8(static_cast<uint8_t>((*o.data)[k]));
    w.U16(o.resourceId).U32(static_cast<uint32_t>(o.box.left)).U32(static_cast<uint32_t>(o.box.top));
    w.U32(static_cast<uint32_t>(o.box.right)).U32(static_cast<uint32_t>(o.box.bottom));
    w.U16(static_cast<uint16_t>(o.offsets[0])).U16(static_cast<uint16_t>(o.offsets[1])).U8(o.hidden ? 1 : 0);
    w.U8(o.byPosition);
    for (int32_t v : {o.lineStyle, o.startEnd, o.endEnd}) w.U16(static_cast<uint16_t>(v));
    for (int16_t v : {o.lineWidth, o.startDy, o.endDy, o.endSize, o.controlDx, o.controlDy}) w.U16(static_cast<uint16_t>(v));
    w.U32(o.id).PStr(o.text).U16(o.colourIndex).U8(static_cast<uint8_t>(o.layer)).Zeros(13);
  }
}

void StaffBytes(W& w, StaffHandle staff) {
  // Writes a staff from three sources: fields of the record, fixed zeros and plain styles, and
  // kept blocks. A kept block takes precedence over building the same part from the staff, so an
  // edit to graphic objects, curves or diagrams does not show in the output while their block is
  // still kept. Both the score's staves and the staves of range clips come through here.
  const StaffRecord& s = **staff;
  const StoredBlocks* kept = s.stored;
  w.U16(s.kind).U32(s.staffId).PStr(s.name);
  // The names' styles are written plain; their alignment and offsets as the staff has them.
  w.Style(kPlainStyle).U16(static_cast<uint16_t>(s.nameJustification)).U16(static_cast<uint16_t>(s.nameDx));
  w.U16(static_cast<uint16_t>(s.nameDy)).U16(0).PStr(s.shortName).U16(static_cast<uint16_t>(s.shortNameDx));
  w.U16(static_cast<uint16_t>(s.shortNameDy)).U16(0).Style(kPlainStyle);
  w.U8(0).U8(s.playEnabled).U16(static_cast<uint16_t>(s.instrumentIndex));
  w.U16(0).U32(0);  // a value, no colour collection
  w.U8(s.hiddenInLayout & 1).U8(0).U8(0).U8(static_cast<uint8_t>(s.lineCount));
  w.U8(0).Zeros(6).U16(0).U16(0).U32(0).U8(0).Style(kPlainStyle).Style(kPlainStyle).U8(0).U8(0).U8(0);
  w.U16(1).PStr("").Style(kPlainStyle);
  w.Style(kPlainStyle).U16(0).U8(0).U32(0).U8(0).U8(0);  // neck reference: id 0, no definition
  w.U16(0).U16(0).U16(0).U16(0).U16(static_cast<uint16_t>(s.staffSize)).Zeros(4).U8(0);  // the staff's size
  const int32_t count = s.symbolCount;
  // 0xFFFF doubles as the sign that a 32-bit count follows, so 65534 symbols still fit in the
  // word, while 65535 already needs the long form.
  if (count >= 0xFFFF) w.U16(0xFFFF).U32(static_cast<uint32_t>(count));
  else w.U16(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) SymbolBytes(w, staff, *GetStaffSymbol(staff, i));
  w.U8(0).PStr("").Style(kPlainStyle).U16(0).U8(0).Zeros(5).U8(0).U8(0).U8(0).Zeros(30);
  // The texts come from the kept block if there is one, else from the StaffTexts hook. With
  // neither, two zero bytes are written, so a program that never installs the hook still gets a
  // complete staff.
  if (Kept(kept, "T014") || !NativeWriterLayerProcs().StaffTexts) {
    KeptOr(w, kept, "T014", {0, 0});
  } else {
    std::vector<uint8_t> texts;
    NativeWriterLayerProcs().StaffTexts(&texts, kWriterVersion, staff);
    w.Raw(texts);
  }
  w.Style(kPlainStyle);
  if (Kept(kept, "diag")) {
    KeptOr(w, kept, "diag", {});
  } else {
    std::vector<uint8_t> diagrams;
    // The count is held to what the table contains: a diagramCount of 5 over a table of 3 records
    // writes 3. The stored number and the loop both use this value.
    const int32_t n = s.diagrams ? std::min<int32_t>(s.diagramCount, RecordCount(reinterpret_cast<StaffChordDiagram**>(s.diagrams))) : 0;
    w.U16(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) WriteStaffChordDiagramBlock(diagrams, kWriterVersion, *GetStaffChordDiagram(staff, i));
    w.Raw(diagrams);
  }
  if (Kept(kept, "grob")) KeptOr(w, kept, "grob", {});
  else GraphicObjectBytes(w, staff);
  KeptOr(w, kept, "tabl", {0});
  w.U8(0).Style(kPlainStyle).Style(kPlainStyle).U8(0).U8(0).U16(0);
  KeptOr(w, kept, "rule", {0, 0});
  KeptOr(w, kept, "dyna", {0, 0});
  KeptOr(w, kept, "effe", {0, 0});
  const int32_t changes = CountAttributeChanges(staff);
  w.U16(static_cast<uint32_t>(changes));
  for (int32_t i = 0; i < changes; ++i) MeasureAttributeBytes(w, staff, *GetAttributeChange(staff, i));
  w.U16(1).U16(0).U8(0).U8(0).U16(0).U8(0).U8(0);  // playback settings
  // This block exists only for staves of this kind. Nothing here says whether it is present, so a
  // reader has to go by the kind, which is the first field of the staff.
  if (s.kind == kAudioTrackStaff) KeptOr(w, kept, "dtrk", EmptyAudioTrack());
  w.Zeros(16).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  // strnlen stops at the end of the array, so a name that fills it without a terminator is still
  // read within bounds.
  w.U8(0).PStr(std::string(s.fontSetName, strnlen(s.fontSetName, sizeof s.fontSetName)));  // character set
  if (Kept(kept, "curv")) KeptOr(w, kept, "curv", {});
  else CurveBytes(w, staff);
  w.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  KeptOr(w, kept, "vxpr", {2});  // the voice block as placed, else none
  const int32_t events = CountStaffMeasureEvents(staff);
  w.U16(static_cast<uint32_t>(events));
  // The handle is followed only when there are events, so a staff without any may have a null one.
  auto* list = events ? reinterpret_cast<StaffMeasureEvent*>(*s.measureEvents) : nullptr;
  for (int32_t i = 0; i < events; ++i)
    w.U16(list[i].eventType).U16(static_cast<uint16_t>(list[i].measure)).U32(static_cast<uint32_t>(list[i].value));
  w.Zeros(4).U32(0).U8(0).U8(0).U8(0).U8(0);
  DictionaryBytes(w, s.chordBand.diagramDictionary);
  w.U8(0).U8(0);
  const StaffSpeechFields& speech = s.speech;
  w.U8(speech.speechOn).PStr(speech.voiceName).U16(speech.voiceChoice).PStr(speech.secondVoiceName);
  w.U16(static_cast<uint16_t>(speech.storedVoiceIndex)).U16(static_cast<uint16_t>(speech.speechSettings[0]));
  w.U16(static_cast<uint16_t>(speech.speechSettings[1])).U16(static_cast<uint16_t>(speech.speechPitch)).Zeros(26);
}

// ---- Scores ----

void PatternBytes(W& w, ScoreHandle score) {
  w.U16(static_cast<uint32_t>(CountPatterns(score)));
  for (int32_t p = 0; p < CountPatterns(score); ++p) {
    const PatternRecord& r = *GetPattern(score, p);
    w.U8(r.patternKind).PStr(r.name).U16(static_cast<uint16_t>(r.lengthInMeasures));
    w.U16(static_cast<uint16_t>(r.numerator)).U16(static_cast<uint16_t>(r.denominator));
    w.U16(static_cast<uint32_t>(r.trackCount));
    for (int32_t t = 0; t < r.trackCount; ++t) {
      const PatternTrack& track = *GetPatternTrack(score, p, t);
      w.PStr(track.name).U16(track.instrumentId).U16(0).U16(static_cast<uint32_t>(track.noteCount));
      auto* table = reinterpret_cast<SymbolAttributeRecord**>(track.attrs);
      for (int32_t n = 0; n < track.noteCount; ++n) {
        const StaffSymbol& symbol = (*track.notes)[n];
        // The index is checked against the track's own table. With an attrCount of 2, only 0 and 1
        // resolve; a negative index, one past the end or a missing table writes the note without a
        // record.
        const bool has = table && symbol.attrIndex >= 0 && symbol.attrIndex < track.attrCount;
        SymbolBytes(w, has ? &(*table)[symbol.attrIndex] : nullptr, symbol);
      }
    }
  }
}

void GroupBytes(W& w, Handle list) {
  // Takes the list rather than its owner, so a score's groups and a view's groups share one
  // layout.
  const int32_t count = CountStaffGroups(list);
  w.U16(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const StaffGroupRecord& g = (*reinterpret_cast<StaffGroupRecord**>(list))[i];
    w.U16(g.kind).U16(g.barLineMode).U16(static_cast<uint16_t>(g.firstStaff)).U16(static_cast<uint16_t>(g.lastStaff));
    w.U16(static_cast<uint16_t>(g.offset)).U16(static_cast<uint16_t>(g.topExtension));
    w.U16(static_cast<uint16_t>(g.bottomExtension)).PStr(g.name).U16(static_cast<uint16_t>(g.nameX));
    w.U16(static_cast<uint16_t>(g.nameY)).PStr(g.shortName).U16(static_cast<uint16_t>(g.shortNameX));
    w.U16(static_cast<uint16_t>(g.shortNameY)).Style(g.nameStyle).Style(g.shortNameStyle).U16(g.nameCharset);
    w.U16(g.shortNameCharset).U8(g.showSingle).Zeros(15);
  }
}

void RangeListBytes(W& w, Handle list, const StoredBlocks* kept, const char (&effectsTag)[5]) {
  // A missing list still gets a full header, all zeros: 5 + 128 + 2 + 10 = 145 bytes before the
  // range count. The tag parameter tells the two lists of a score apart, \"ref0\" for rangeList
  // and \"ref1\" for markRangeList, each with effect entries of its own.
  const auto* h = list ? reinterpret_cast<const RangeListHeader*>(*list) : nullptr;
  w.U16(h ? h->sizeA : 0).U16(h ? h->sizeB : 0).U8(h ? h->option : 0);
  for (int i = 0; i < 128; ++i) w.U8(h ? h->groupHidden[i] : 0);
  w.U16(h ? static_cast<uint16_t>(h->maxEnd) : 0);
  for (int i = 0; i < 5; ++i) w.U16(h ? h->values[i] : 0);
  const int32_t n = CountRanges(list);
  w.U16(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const MeasureRange* r = GetRange(list, i);
    w.U16(r->group).U16(r->start).U16(r->end).U16(r->values[0]).U16(r->id).U16(r->values[1]).U16(r->values[2]);
  }
  KeptOr(w, kept, effectsTag, {0, 0});  // the effect entries as read, else none
}

// The definitions with their clips; a clip's staff is written as a staff of the score.
void RangeDefinitionBytes(W& w, ScoreHandle score) {
  // The count has to be written before the definitions, so it is found by probing indexes until
  // the lookup returns null.
  int32_t n = 0;
  while (GetRangeDefinition(score, n)) ++n;
  w.U16(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const RangeDefinition d = *GetRangeDefinition(score, i);
    const RangeClip* clip = d.clip;
    w.PStr(d.name).U16(d.valueA).U16(d.clipValueA).U16(clip ? 1 : 0);
    if (clip) {
      w.PStr(clip->name).U32(clip->start).U32(clip->end).U16(static_cast<uint32_t>(clip->staffType));
      w.U16(clip->valueA).U16(clip->valueB).U16(static_cast<uint32_t>(clip->valueC));
      StaffBytes(w, clip->staff);
    }
    w.U16(d.clipValueB).U8(d.clipValueC).U8(0).U16(d.valueB);
  }
}

// A kept instrument with model data writes it after the device (the
// plucked-string device); any other instrument has none.
void InstrumentBytes(W& w, const InstrumentRecord& instrument, const EmbeddedInstrument* kept) {
  // Both the flag and some data are needed. An instrument flagged but with empty data goes out
  // with the \"midi\" tag and a 0 byte, like one that was not kept. Name, program code and
  // transposition are taken from the score's record in either case; the other fields are fixed.
  const bool model = kept && kept->hasModel && !kept->modelData.empty();
  w.U16(1).PStr(instrument.name).U8(0).U8(0).U32(static_cast<uint32_t>(instrument.programCode));
  w.U32(MakeTag(model ? "obsn" : "midi")).U32(0);
  if (model) w.U8(1).U32(static_cast<uint32_t>(kept->modelData.size())).Raw(kept->modelData).PStr(kept->modelPath);
  else w.U8(0);
  w.U8(static_cast<uint8_t>(instrument.transposition)).U16(0).U16(0).U16(0);
  for (int i = 0; i < 5; ++i) w.U8(0).U16(0);
  w.U8(0).U8(0).U8(0);                                 // no blocks, no effect
  w.U32(MakeTag("MIDI")).U16(258).U16(0).U8(0).U8(0).U8(0);  // program 0
  w.U32(0);
}

void JumpMarkBytes(W& w, const JumpMark& m) {
  w.U16(static_cast<uint16_t>(m.bar)).U16(m.placement).U16(m.sign);
  // This text is stored up to its terminator with a zero after it, not with a length in front as
  // PStr does, so it must be terminated in the record.
  for (const char* p = m.text; *p; ++p) w.U8(static_cast<uint8_t>(*p));
  w.U8(0).Style(m.style).U16(static_cast<uint16_t>(m.textValues[0])).U16(static_cast<uint16_t>(m.textValues[1]));
  w.U16(m.kind).U16(static_cast<uint16_t>(m.number)).U16(m.thenMode).U16(m.condition);
  w.U16(static_cast<uint16_t>(m.passLimit));
  for (uint8_t f : m.endingFlags) w.U8(f);
  w.U8(m.option);
}

void PageObjectBytes(W& w, ScoreHandle score) {
  const int32_t count = CountPageObjects(score);
  // The escape value is 0x7FFF here, not the 0xFFFF of the symbol count: 32766 objects fit in the
  // word, 32767 take the long form.
  if (count < 0x7FFF) w.U16(static_cast<uint32_t>(count));
  else w.U16(0x7FFF).U32(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const PageObjectRecord& o = *GetPageObject(score, i);
    w.U8(static_cast<uint32_t>(o.kind)).U32(static_cast<uint32_t>(o.storedValueA));
    w.U32(static_cast<uint32_t>(o.storedValueB)).U16(static_cast<uint16_t>(o.storedValueC));
    w.PStr(o.firstName).PStr(o.secondName);
    const int32_t size = o.data ? GetHandleSize(o.data) : 0;
    w.U32(static_cast<uint32_t>(size));
    for (int32_t k = 0; k < size; ++k) w.U8(static_cast<uint8_t>((*o.data)[k]));
    w.U8(static_cast<uint32_t>(o.pageMode)).U16(static_cast<uint16_t>(o.page));
    w.U16(static_cast<uint16_t>(o.rect.left)).U16(static_cast<uint16_t>(o.rect.top));
    w.U16(static_cast<uint16_t>(o.rect.right)).U16(static_cast<uint16_t>(o.rect.bottom));
    w.U8(static_cast<uint32_t>(o.anchorBits)).U8(o.inFront).Style(o.textStyle);
    w.U8(o.justification).U8(static_cast<uint32_t>(o.dataFormat)).U16(static_cast<uint16_t>(o.colourOrSource));
    w.U16(static_cast<uint16_t>(o.penWidth)).U16(static_cast<uint16_t>(o.storedValueD)).U8(o.tileFlag);
    w.U16(static_cast<uint16_t>(o.rotation)).U32(static_cast<uint32_t>(o.scoreView));
    // storedValueE goes out one higher, so -1 becomes 0 and 0 becomes 1. The two file flags share
    // the next byte, A in bit 0 and B in bit 1.
    w.U16(static_cast<uint16_t>(o.storedValueE + 1)).U8((o.fileFlagA & 1u) | (o.fileFlagB & 1u) << 1);
    w.PStr(o.storedText).Zeros(12);
  }
}

// Writes the score's settings, staves, jump marks, play order, ranges, instruments, chord grid,
// patterns, measures, page objects, groups, format and rehearsal marks, in that order. No tags or
// offsets are put between these parts, so a change in the length of one shifts all that follow it.
void ScoreBytes(W& w, ScoreHandle score) {
  const ScoreRecord& s = **score;
  const StoredBlocks* kept = s.stored;
  w.U16(static_cast<uint16_t>(s.resolutionV)).U8(s.scoreViewMode ? 2 : 0).U8(0);
  w.U16(static_cast<uint16_t>(s.resolutionF)).U16(s.scoreWordA).Zeros(8);
  // A default measure length of 0 is replaced by 161280, so a zero is not stored.
  w.U32(s.defaultMeasureLength ? s.defaultMeasureLength : 161280).U16(s.tempo).U32(s.scoreValueC).U16(10);
  w.U8(s.metronomeOn).U16(s.metronomeBellOn).U16(static_cast<uint16_t>(s.metronomeClickInstrument));
  w.U8(s.metronomeClickValue).U16(static_cast<uint16_t>(s.metronomeBellInstrument)).U8(s.layoutOption);
  w.U8(s.metronomeBellValue).U8(s.accompanimentOn).U8(s.scoreOptionD).U8(s.playbackOptionA).U8(s.playbackOptionB);
  w.U8(s.playbackOptionC).U32(s.gridNamingFlags).U8(s.scoreOptionE).U8(s.gridChromatic);
  w.U32(static_cast<uint32_t>(s.gridNeck)).U16(s.scoreValueI);
  w.U16(static_cast<uint32_t>(s.staffCount));
  for (int32_t i = 0; i < s.staffCount; ++i) StaffBytes(w, GetScoreStaff(score, i));
  auto* marks = reinterpret_cast<JumpMark**>(s.jumpMarks);
  // The count is held to the marks the handle contains. ScoreBuilder::PlayOrder raises
  // jumpMarkCount to 1 without adding a mark, so with a null handle the count written is 0.
  const int32_t markCount = marks ? std::min<int32_t>(s.jumpMarkCount, RecordCount(marks)) : 0;
  w.U16(static_cast<uint32_t>(markCount)).U16(static_cast<uint16_t>(s.lastMeasureMark));
  for (int32_t i = 0; i < markCount; ++i) JumpMarkBytes(w, (*marks)[i]);
  w.U8(s.playOrderOn);
  // Only the measure of each item is stored; its play tick, pass and start time are left out.
  // ScoreBuilder::PlayOrder does not set the switch tested here, so the order it builds is written
  // only if the switch is on already.
  if (s.playOrderOn) {
    w.U16(static_cast<uint32_t>(s.playOrderCount));
    for (int32_t i = 0; i < s.playOrderCount; ++i) w.U16(static_cast<uint16_t>((*s.playOrder)[i].measure));
  }
  RangeDefinitionBytes(w, score);
  RangeListBytes(w, s.rangeList, kept, "ref0");
  w.U16(static_cast<uint32_t>(s.instrumentCount));
  // Kept instruments are matched by position, so the pairing holds only while the score's
  // instruments stay in the same order. Those past the end of the kept list get null and go out
  // without model data.
  for (int32_t i = 0; i < s.instrumentCount; ++i)
    InstrumentBytes(w, *GetScoreInstrument(score, i),
                    kept && i < static_cast<int32_t>(kept->instruments.size()) ? &kept->instruments[i] : nullptr);
  // A null chord grid also takes this path and ends up as two zero bytes, so the branch below can
  // follow the handle.
  if (Kept(kept, "grid") || !s.chordGrid) {
    KeptOr(w, kept, "grid", {0, 0});
  } else {
    std::vector<uint8_t> grid;
    WriteChordGridBlock(grid, kWriterVersion, *reinterpret_cast<ChordGridBar**>(s.chordGrid), s.chordGridCount);
    w.Raw(grid);
  }
  w.Style(s.chordTextStyle);
  PatternBytes(w, score);
  RangeListBytes(w, s.markRangeList, kept, "ref1");
  w.U8(0).U8(0).U8(s.tailByteA).Zeros(3).U8(s.tailByteB).U32(0);
  w.U16(static_cast<uint32_t>(s.measureCount));
  // Table 0 is the working table, the same one ScoreBuilder::AddView copies into a view.
  MeasureEntries(w, s.measureTables[0], s.measureCount);
  w.U8(s.layoutByteB);
  EngraveSettings(w, s.engraveSettings);
  PageObjectBytes(w, score);
  GroupBytes(w, s.staffGroups);
  ScoreFormat(w, s.format);
  w.U16(static_cast<uint32_t>(CountRehearsalMarks(score)));
  for (int32_t i = 0; i < CountRehearsalMarks(score); ++i) {
    const RehearsalMark& m = *GetRehearsalMark(score, i);
    w.PStr(m.markName).U16(m.markId).U8(m.excluded).Zeros(15);
  }
  const RehearsalSettings& r = s.rehearsalSettings;
  // The settings hold font, face and size separately, so they are gathered into a style, with
  // black as the colour, to go out in the common form.
  TextStyle style = {r.font, r.face, 0, r.size, {0, 0, 0}};
  w.U8(r.autoNumber).U16(r.labelStyle).U8(r.shown).Style(style).U16(static_cast<uint16_t>(r.offsetH));
  w.U16(static_cast<uint16_t>(r.offsetV));
  DictionaryBytes(w, reinterpret_cast<DiagramDictionary>(s.chordDiagrams));
  w.Zeros(64);
}

}  // namespace

NativeWriterLayers& NativeWriterLayerProcs() {
  // A single table for the whole program, made on the first call. StaffBytes reads it anew for
  // each staff, so a hook set by one test stays in force for later ones until it is changed.
  static NativeWriterLayers procs;
  return procs;
}

// ---- The document ----

// A view part: the staff's identifier and events, then a body of zero
// fields (empty names, plain styles), as the layout orders them.
void ViewPartBytes(W& w, const ViewStaffEntry& e) {
  w.U32(e.staffId).U16(static_cast<uint32_t>(e.measureEventCount));
  for (int32_t i = 0; i < e.measureEventCount; ++i) {
    const StaffMeasureEvent& m = reinterpret_cast<const StaffMeasureEvent*>(*e.measureEvents)[i];
    w.U16(m.eventType).U16(static_cast<uint16_t>(m.measure)).U32(static_cast<uint32_t>(m.value));
  }
  // The string is a layout read letter by letter: 'w' is a zero word, 'P' an empty string, 'S' a
  // plain style, and other letters one zero byte. A number repeats the letter after it, so
  // \"5bw3b\" gives 5 + 2 + 3 = 10 zero bytes.
  for (const char* p = "wwwPSSSbwbbbwPxxPwwSwPwwSwbbww5bw3bbx3bb6bbb30xwbb16bwwbbb3b2bbSwwbbwbbbw"; *p; ++p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    // With no number in front n is 0, and the letter is then written once.
    for (int k = 0; k < (n ? n : 1); ++k) {
      switch (*p) {
        case 'w': w.U16(0); break;
        case 'P': w.PStr(""); break;
        case 'S': w.Style(kPlainStyle); break;
        default: w.U8(0); break;
      }
    }
  }
}

std::vector<uint8_t> WriteNativeBody(DocumentRecord* d) { return WriteNativeBody(d, NativeWriterOptions{}); }

std::vector<uint8_t> WriteNativeBody(DocumentRecord* d, const NativeWriterOptions& options) {
  W w;
  // Version 0 asks for the writer's own version and keeps four-byte sizes; 1 to 39168 get 16-bit
  // ones. This must come before the texts below, which already contain styles.
  w.sixteenBitStyleSizes = options.version != 0 && options.version < 39169;
  w.U8(d->originA).U8(d->originKind).U16(d->originC);
  for (const DocumentTextBlock& b : d->texts) TextBlock(w, b);
  // The number of views is taken from the handle, not from scoreViewCount, so the table must not
  // hold spare records. A null handle writes 0.
  const int32_t views = d->scoreViews ? RecordCount(d->scoreViews) : 0;
  w.U32(static_cast<uint32_t>(d->lastIdentifier)).U16(static_cast<uint16_t>(d->currentViewIndex)).U32(0).Zeros(16);
  w.U16(static_cast<uint32_t>(views));
  for (int32_t v = 0; v < views; ++v) {
    const ScoreViewRecord& view = (*d->scoreViews)[v];
    w.U32(view.viewId).PStr(view.name).U8(view.showHiddenTempo).U8(view.showHiddenDynamics).U8(view.showHiddenTexts);
    for (uint8_t flag : view.useFlags) w.U8(flag);
    const int32_t parts = RecordCount(view.staffEntries);
    w.Zeros(16).U16(static_cast<uint32_t>(parts));
    for (int32_t i = 0; i < parts; ++i) ViewPartBytes(w, (*view.staffEntries)[i]);
    if (options.documentPageSettings) PageSettings(w, view.pageSettings);
    else PageSettings(w);
    w.U16(static_cast<uint32_t>(view.measureCount));
    MeasureEntries(w, view.measureTable, view.measureCount);
    // A view's engraving settings and format are not taken from its record: two zero bytes and a
    // default format go out instead.
    const uint8_t engrave[2] = {0, 0};
    EngraveSettings(w, engrave);
    ScoreFormatRecord format;
    SetDefaultScoreFormat(&format);
    ScoreFormat(w, format);
    w.U8(0);
    GroupBytes(w, view.groups);
    for (const DocumentTextBlock& text : view.texts) {
      // Works on a copy, so the document keeps its own style. A text with size 0, as in the zeroed
      // record that ScoreBuilder::AddView makes, is written in the plain style.
      DocumentTextBlock b = text;
      if (!b.style.tsSize) b.style = kPlainStyle;
      TextBlock(w, b);
    }
    w.Zeros(16);
  }
  w.U8(0).Zeros(14);
  for (uint32_t v : d->docValues) w.U32(v);
  w.PStr(d->docString1).PStr(d->docString2).U8(d->docByte1);
  for (uint8_t b : d->docBytes) w.U8(b);
  for (const PageSettingsRecord& p : d->pageSettings) {
    if (options.documentPageSettings) PageSettings(w, p);
    else PageSettings(w);
  }
  w.U8(d->printOption).U8(d->showScreenMarksInPages).U8(static_cast<uint8_t>(d->customPaper));
  for (const Rect* r : {&d->pageRect, &d->paperRect})
    w.U16(static_cast<uint16_t>(r->left)).U16(static_cast<uint16_t>(r->top)).U16(static_cast<uint16_t>(r->right)).U16(static_cast<uint16_t>(r->bottom));
  w.U8(d->printBytes[0]).U8(d->printBytes[1]).Zeros(8);
  w.U8(d->pageObjectOption).U8(static_cast<uint8_t>(d->pageObjectSpacing)).U8(d->originD).U16(d->originE);
  w.U16(d->originVersion).Zeros(11);
  w.U16(static_cast<uint32_t>(d->scoreCount)).U16(static_cast<uint16_t>(d->currentScoreIndex));
  for (int32_t i = 0; i < d->scoreCount; ++i) ScoreBytes(w, d->scoreList[i]);
  w.U8(d->docByte2).U8(1).U32(d->creationTime).U32(d->timeC).U32(d->modificationTime);
  // Stored as one less than the count, but not below 0: 5 becomes 4, while 1 and 0 both become 0.
  w.U16(d->revisionCount ? d->revisionCount - 1 : 0).U16(static_cast<uint16_t>(d->extraValue));
  const int32_t extra = d->extraData ? GetHandleSize(d->extraData) : 0;
  w.U32(static_cast<uint32_t>(extra));
  for (int32_t i = 0; i < extra; ++i) w.U8(static_cast<uint8_t>((*d->extraData)[i]));
  w.Zeros(4);
  w.U16(0).U8(0).U16(0).U16(0).U8(0).U16(0).U16(0).U8(0).U16(0).U8(0).U16(0).U16(0).U8(0).U16(100).Zeros(32);
  w.U16(0);  // no effect levels
  // The body ends with the same four letters that open the file. When the body is coded, these are
  // coded along with it.
  w.U8('G').U8('A').U8('M').U8('L');
  return w.Bytes();
}

std::vector<uint8_t> LzwCode(const std::vector<uint8_t>& bytes) {
  char* buffer = nullptr;
  size_t size = 0;
  // The stream grows a malloc'ed buffer. buffer and size can be relied on only after a flush or
  // close, which is why the result is copied after fclose and the buffer then freed here.
  FILE* file = open_memstream(&buffer, &size);
  std::vector<uint8_t> out;
  if (!file) return out;
  // No encoder object is passed to these calls, so one run must be finished before another starts.
  // If the start fails, nothing is written and the result is empty, just as when the stream cannot
  // be opened.
  if (InitLzwEncoder() == 0) {
    for (uint8_t b : bytes) LzwEncodeByte(b, file);
    // The encoder may still hold bits of unfinished output, so it is flushed before the stream is
    // closed.
    LzwFlushEncoder(file);
  }
  fclose(file);
  out.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
  free(buffer);
  return out;
}

std::vector<uint8_t> WriteNativeFile(DocumentRecord* document, bool lzw) {
  return WriteNativeFile(document, lzw, NativeWriterOptions{});
}

std::vector<uint8_t> WriteNativeFile(DocumentRecord* document, bool lzw, const NativeWriterOptions& options) {
  W w;
  // The header is 4 + 2 + 10 + 1 = 17 bytes and is not coded, so the body starts at offset 17
  // either way. A version of 0 is replaced by kWriterVersion.
  w.U8('G').U8('A').U8('M').U8('L').U16(options.version ? options.version : kWriterVersion);
  const uint8_t signature[10] = {0x0A, 'G', 0x0D, 'A', 0x0A, 0x0D, 'M', 0xFF, 'L', 0x82};
  for (uint8_t b : signature) w.U8(b);
  // Tells a reader whether the body is coded, so it has to agree with the choice made for the body
  // below.
  w.U8(lzw ? 1 : 0);
  std::vector<uint8_t> file = w.Bytes();
  const std::vector<uint8_t> body = WriteNativeBody(document, options);
  const std::vector<uint8_t> coded = lzw ? LzwCode(body) : body;
  file.insert(file.end(), coded.begin(), coded.end());
  return file;
}
