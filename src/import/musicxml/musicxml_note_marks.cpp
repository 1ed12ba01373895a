// The marks of the MusicXML import's notes: tuplet brackets, then the
// ornaments, technical marks, articulations, fermatas, arpeggios and
// accidental marks of a "notations" element, as attribute items with their
// side and offsets.
#include "import/musicxml/musicxml_import_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "import/musicxml/musicxml_notes.h"
#include "notation/notes/note_values.h"
#include "notation/tablature/tablature_record.h"
#include "score/symbol_attributes.h"

namespace musicxml_import {

// The bracket a tuplet's element asks for: none, or straight (the
// default) or curved; and the number left out when it shows none.
void ReadTupletBracket(StaffSymbol* symbol, const XmlNode* tuplet) {
  constexpr uint16_t kBracketShown = 0x200, kBracketCurved = 0x400;
  uint16_t word = static_cast<uint16_t>(symbol->flags2 & ~(kBracketShown | kBracketCurved));
  const char* bracket = GetXmlAttribute(tuplet, "bracket");
  if (!bracket || std::strcmp(bracket, "yes") == 0) {
    const char* shape = GetXmlAttribute(tuplet, "line-shape");
    // A curved bracket is a shown one drawn as a bow.
    word |= !shape || std::strcmp(shape, "straight") == 0 ? kBracketShown : (kBracketShown | kBracketCurved);
  }
  if (const char* number = GetXmlAttribute(tuplet, "show-number"))
    word = std::strcmp(number, "none") == 0 ? static_cast<uint16_t>(word | kTupletHiddenBit)
                                            : static_cast<uint16_t>(word & ~kTupletHiddenBit);
  symbol->flags2 = word;
}

namespace {

// The side and the offsets of a mark from its element: "above" puts it
// above, any other placement below; relative-x and relative-y (tenths) give
// the offsets, relative-y first moved 5 tenths towards the note's stem side.
void ApplyMarkPlacement(const XmlNode* element, const MarkTarget& t, uint8_t* flags, int8_t* horizontal,
                        int8_t* vertical) {
  if (GetXmlAttribute(element, "placement")) {
    if (GetPlacementCode(element) == 1) *flags = static_cast<uint8_t>(*flags & ~0x40);
    else *flags |= 0x40;
  }
  auto offset = [&](double tenths) {
    return static_cast<int8_t>(Clamp(static_cast<int64_t>(std::max(-1e6, std::min(1e6, t.scale * tenths * 3))), -128, 127));
  };
  const double x = GetXmlAttributeFloat(element, "relative-x");
  if (x < 1e20) *horizontal = offset(x);
  double y = GetXmlAttributeFloat(element, "relative-y");
  if (y < 1e20) {
    if ((*flags & 0x40) && !t.stemDown) y -= 5;
    else if (!(*flags & 0x40) && t.stemDown) y += 5;
    *vertical = offset(y);
  }
}

// The file states each mark's form and side: an imported item does not
// follow the stem, so the stem assignment leaves it as written.
void KeepMarkSide(StaffHandle staff, int32_t index, int32_t item) {
  SymbolAttributeRecord* r = item >= 0 ? GetSymbolAttributeRecordPtr(staff, index) : nullptr;
  if (r && r->items && item < CountRecordItems(r)) const_cast<AttributeItem*>(GetAttributeItem(r, item))->byteAfterOffset = 0;
}

void AddMark(const MarkTarget& t, const XmlNode* element, uint8_t code, int8_t value = 0,
             uint8_t extraFlags = 0) {
  uint8_t flags = extraFlags;
  int8_t vertical = 0;
  ApplyMarkPlacement(element, t, &flags, &value, &vertical);
  const StaffHandle staff = t.staff;
  const int32_t index = t.index;
  KeepMarkSide(staff, index, AddSymbolAttributeItem(staff, index, code, value, vertical, flags));
}

}  // namespace

// overStaff: above (an inverted one below) the staff instead of the note,
// for a rest, whose marks would stand on it.
void AddFermataMark(const MarkTarget& t, const XmlNode* fermata, bool overStaff) {
  const char* type = GetXmlAttribute(fermata, "type");
  const uint8_t side = overStaff ? 0x80 : 0x00;
  if (type && std::strcmp(type, "inverted") == 0) AddMark(t, fermata, 50, 0, side | 0x40);
  else AddMark(t, fermata, 49, 0, side);
}

uint8_t AccidentalCode(const char* name) {
  if (!name) return 2;
  if (std::strcmp(name, "sharp") == 0) return 1;
  if (std::strcmp(name, "natural") == 0) return 0;
  if (std::strcmp(name, "flat") == 0) return 3;
  if (std::strcmp(name, "double-sharp") == 0 || std::strcmp(name, "sharp-sharp") == 0) return 4;
  if (std::strcmp(name, "flat-flat") == 0) return 5;
  return 2;
}

namespace {

struct NamedCode {
  const char* name;
  uint8_t code;
};

uint8_t CodeOf(const NamedCode* table, size_t n, std::string_view name) {
  for (size_t i = 0; i < n; i++)
    if (name == table[i].name) return table[i].code;
  return 0;
}

void ReadOrnaments(const MarkTarget& t, const XmlNode* ornaments) {
  const uint8_t accidental = AccidentalCode(ChildText(ornaments, "accidental-mark"));
  const uint8_t trill = accidental == 0 ? 34 : accidental == 1 ? 33 : accidental == 3 ? 32 : 31;
  for (const XmlNode* c : ornaments->children) {
    const bool isLong = [&] {
      const char* l = GetXmlAttribute(c, "long");
      return l && std::strcmp(l, "yes") == 0;
    }();
    uint8_t code = 0;
    if (c->name == "trill-mark") code = trill;
    else if (c->name == "turn") code = 29;
    else if (c->name == "delayed-turn") code = 30;
    else if (c->name == "mordent") code = isLong ? 39 : 37;
    else if (c->name == "inverted-mordent") code = isLong ? 38 : 36;
    else if (c->name == "tremolo") {
      const int32_t n = GetXmlTextInt(c);
      code = n >= 2 && n <= 4 ? static_cast<uint8_t>(50 + n) : 51;
    }
    if (code) AddMark(t, c, code);
  }
}

void ReadTechnical(const MarkTarget& t, const XmlNode* technical) {
  static const NamedCode kCodes[] = {{"up-bow", 15},       {"down-bow", 44}, {"harmonic", 20}, {"open-string", 22},
                                     {"thumb-position", 83}, {"hammer-on", 1}, {"pull-off", 2},  {"bend", 8},
                                     {"tap", 16}};
  for (const XmlNode* c : technical->children) {
    if (c->name == "fingering") {
      const int32_t n = GetXmlTextInt(c);
      if (n >= 0 && n <= 5) AddMark(t, c, static_cast<uint8_t>(22 + n));
    } else if (c->name == "fret") {
      // On the note itself; a fret no byte holds is left out.
      const int32_t n = GetXmlTextInt(c);
      StaffSymbol* s = GetStaffSymbol(t.staff, t.index);
      if (s && n != kXmlNoInt && n >= 0 && n <= 127) s->fretting[0] = static_cast<uint8_t>(n);
    } else if (c->name == "string" && StaffHasTablature(t.staff)) {
      const int32_t n = GetXmlTextInt(c);
      StaffSymbol* s = GetStaffSymbol(t.staff, t.index);
      if (s && n != kXmlNoInt && n >= 1 && n <= kMaxTablatureStrings) s->fretting[1] = static_cast<uint8_t>(n - 1);
    } else if (c->name == "string") {
      const int32_t n = GetXmlTextInt(c);
      if (n >= 0 && n <= 6) AddMark(t, c, static_cast<uint8_t>(87 + n));
      else if (n != kXmlNoInt) AddMark(t, c, 112, static_cast<int8_t>(Clamp(n, -128, 127)));
    } else if (uint8_t code = CodeOf(kCodes, std::size(kCodes), c->name)) {
      AddMark(t, c, code);
    }
  }
}

void ReadArticulations(const MarkTarget& t, const XmlNode* articulations) {
  for (const XmlNode* c : articulations->children) {
    const char* type = GetXmlAttribute(c, "type");
    const bool down = type && std::strcmp(type, "down") == 0;
    uint8_t code = 0;
    if (c->name == "accent") code = 94;
    else if (c->name == "strong-accent") code = down ? 56 : 55;
    else if (c->name == "staccato") code = 60;
    else if (c->name == "tenuto") code = 59;
    else if (c->name == "detached-legato") code = 62;
    else if (c->name == "staccatissimo") code = down ? 102 : 101;
    else if (c->name == "breath-mark") code = 95;
    else if (c->name == "caesura") code = 96;
    if (code) AddMark(t, c, code);
  }
}

}  // namespace

// The marks of one "notations" element on a placed note.
void ReadNoteMarks(const MarkTarget& t, const XmlNode* notations) {
  const StaffHandle staff = t.staff;
  const int32_t index = t.index;
  bool tuplet = false;
  for (const XmlNode* c : notations->children) {
    if (c->name == "tuplet") {
      if (!tuplet)
        if (StaffSymbol* s = GetStaffSymbol(staff, index)) ReadTupletBracket(s, c);
      tuplet = true;
    } else if (c->name == "ornaments") ReadOrnaments(t, c);
    else if (c->name == "technical") ReadTechnical(t, c);
    else if (c->name == "articulations") ReadArticulations(t, c);
    else if (c->name == "fermata") AddFermataMark(t, c);
    else if (c->name == "arpeggiate") {
      AddMark(t, c, 98);
      if (SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index)) {
        const char* direction = GetXmlAttribute(c, "direction");
        r->arpeggioDirectionGiven = direction != nullptr;
        r->arpeggioDown = direction != nullptr && !EqualsIgnoringCase(direction, "up");
      }
    } else if (c->name == "accidental-mark") {
      const int32_t at = AddSymbolAttributeItem(staff, index, 99, 0, 0, 0);
      KeepMarkSide(staff, index, at);
      const uint8_t code = AccidentalCode(GetXmlText(c));
      const char* text = code == 0 ? "n" : code == 1 ? "#" : code == 3 ? "b" : "";
      SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
      if (at >= 0 && r && r->items) {
        AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(r, at));
        std::snprintf(item->text, sizeof item->text, "%s", text);
      }
    }
  }
}

}  // namespace musicxml_import
