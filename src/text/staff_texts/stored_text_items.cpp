/*
 * Turns the version-dependent, big-endian stored form of a staff's texts and lyrics-band settings
 * into staff records, and writes that form back. The version number decides which fields are
 * present, so each reader and its writer must test the same thresholds in the same field order.
 * Reading fills local values first and touches the staff only once a whole block has parsed. The
 * texts have to be in the staff before the band settings are applied, because applying them
 * converts the items already there; the finishing step then lays the bands out from both.
 */
#include "text/staff_texts/stored_text_items.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/text_encoding.h"
#include "graphics/fonts/fonts.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"

namespace {

constexpr uint16_t kMacRoman = 2;

// A length byte of 255 announces a 16-bit length after it. The text is cut to capacity - 1 bytes,
// but the reader still skips all n, or the next field would be read from the middle of the string.
bool ReadPString(ByteReader& r, size_t capacity, std::string* out) {
  uint8_t n8 = 0;
  if (!r.ReadU8(n8)) return false;
  size_t n = n8;
  if (n8 == 255) {
    uint16_t n16 = 0;
    if (!r.ReadU16BE(n16)) return false;
    n = n16;
  }
  if (!r.CanRead(n)) return false;
  const size_t kept = std::min(n, capacity - 1);
  out->assign(reinterpret_cast<const char*>(r.Cursor()), kept);
  return r.Skip(n);
}

void PutU8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }
void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v);
}
// Mirrors ReadPString: lengths up to 254 take one byte, and 255 itself already needs the long form
// (255, then 0 and 255), since that byte value is the escape.
void PutPString(std::vector<uint8_t>* out, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 65535);
  if (n < 255) {
    PutU8(out, static_cast<uint32_t>(n));
  } else {
    PutU8(out, 255);
    PutU16(out, static_cast<uint32_t>(n));
  }
  out->insert(out->end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Converts byte by byte, so it must run on text that is still Mac Roman. Bytes below 9 become a
// space, while tab and line breaks go through the code page; a character that cannot be encoded
// adds nothing.
std::string MacRomanToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 9) {
      out += ' ';
      continue;
    }
    uint8_t bytes[4];
    const int32_t n = EncodeUtf8CodePoint(CodePageUnit(kMacRoman, c), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(n, 0)));
  }
  return out;
}

}  // namespace

// Starts from the caller's style, so fields that are not stored keep their values, and writes it
// back only when everything was read. With a null style the bytes are still consumed. After a
// failure the reader stays where it stopped; the block readers rewind it.
bool ReadStoredStyle(ByteReader& r, uint16_t version, TextStyle* style) {
  TextStyle s = style ? *style : TextStyle{};
  int16_t font = 0;
  if (!r.ReadI16BE(font)) return false;
  s.tsFont = font;
  s.tsFace = 0;
  if (version >= 1298) {
    std::string name;
    if (!ReadPString(r, 255, &name)) return false;
    // In these versions a face may be spelled at the end of the font name. The suffix has to come
    // off before the lookup: "Times bold" is looked up as "Times" with face bit 1 set.
    if (version < 2401) {
      if (EndsWith(name, " bold")) {
        s.tsFace |= 1;
        name.resize(name.size() - 5);
      } else if (EndsWith(name, " italic")) {
        s.tsFace |= 2;
        name.resize(name.size() - 7);
      }
    }
    // The font by its name on this machine; the stored number serves when
    // there is none of that name.
    int16_t number = font;
    char substitute[256] = "";
    if (!name.empty() && GetIDFontSelonNom(name.c_str(), &number, substitute) == 0) s.tsFont = number;
  }
  uint8_t face = 0;
  if (!r.Skip(1) || !r.ReadU8(face)) return false;
  // Added with OR, so a bold or italic taken from the name suffix survives a stored face of 0.
  s.tsFace |= face;
  int32_t size = 0;
  if (version >= 39169) {
    uint32_t bits = 0;
    if (!r.ReadU32BE(bits)) return false;
    float stored;
    std::memcpy(&stored, &bits, sizeof stored);
    // The range is tested before the cast because converting a float outside the integer's range
    // is undefined; a NaN fails both comparisons. 10.7 becomes 10, while 0.5 gives 0 and so ends
    // as size 12 below.
    size = stored >= 1.0f && stored < 32768.0f ? static_cast<int32_t>(stored) : 0;
  } else {
    uint16_t stored = 0;
    if (!r.ReadU16BE(stored)) return false;
    size = stored > INT16_MAX ? 0 : stored;
  }
  s.tsSize = static_cast<int16_t>(size == 0 ? 12 : size);
  if (!r.ReadU16BE(s.tsColor.red) || !r.ReadU16BE(s.tsColor.green) || !r.ReadU16BE(s.tsColor.blue)) return false;
  if (style) *style = s;
  return true;
}

void WriteStoredStyle(std::vector<uint8_t>* out, uint16_t version, const TextStyle& style) {
  PutU16(out, static_cast<uint16_t>(style.tsFont));
  if (version >= 1298) PutPString(out, "");
  PutU8(out, 0);
  PutU8(out, style.tsFace);
  if (version >= 39169) {
    const float size = style.tsSize;
    uint32_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    PutU32(out, bits);
  } else {
    PutU16(out, static_cast<uint16_t>(style.tsSize));
  }
  PutU16(out, style.tsColor.red);
  PutU16(out, style.tsColor.green);
  PutU16(out, style.tsColor.blue);
}

// Reads the rectangle in the order start, top, end, bottom, then the fields the version has. The
// outputs are assigned only at the very end, so a failure leaves them untouched, though the reader
// has moved on.
bool ReadStoredTextItem(ByteReader& r, uint16_t version, TextItem* out, std::string* outText) {
  if (!out || !outText) return false;
  TextItem item{};
  int32_t start = 0, top = 0, end = 0, bottom = 0;
  if (!r.ReadI32BE(start) || !r.ReadI32BE(top) || !r.ReadI32BE(end) || !r.ReadI32BE(bottom)) return false;
  if (version >= 2048) {
    uint16_t x = 0, y = 0;
    if (!r.ReadU16BE(x) || !r.ReadU16BE(y)) return false;
    item.offsetX = static_cast<int16_t>(x);
    item.offsetY = static_cast<int16_t>(y);
  }
  if (version < 800) {
    // Old ticks were stored in units of 420; the product stays in range.
    start = static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} * 420, INT32_MIN, INT32_MAX));
    end = static_cast<int32_t>(std::clamp<int64_t>(int64_t{end} * 420, INT32_MIN, INT32_MAX));
  }
  // Forces 0 <= start <= end; a reversed span shrinks to zero length at its start.
  if (start < 0) start = 0;
  if (end < start) end = start;
  item.start = start;
  item.end = end;
  item.top = top;
  item.bottom = bottom;
  // An item above the staff's top and at most one unit high counts as hidden, for example top -1
  // with bottom 0.
  if (top < 0 && static_cast<int64_t>(bottom) <= int64_t{top} + 1) item.notShown = 1;
  if (!ReadStoredStyle(r, version, &item.style)) return false;
  uint16_t length = 0;
  if (!r.ReadU16BE(length) || !r.CanRead(length)) return false;
  std::string text(reinterpret_cast<const char*>(r.Cursor()), length);
  r.Skip(length);
  text.resize(strnlen(text.c_str(), text.size()));  // kept up to a terminating zero
  item.kind = kFreeTextItem;
  // From 1872 the kind byte is taken as it stands; from 1298 it only tells free text from lyrics.
  // Older items have no kind and stay free texts until ApplyStoredBandSettings decides. The '_' of
  // old lyrics becomes '^' because the band drawing treats '_' as a line extender.
  if (version >= 1872) {
    uint8_t kind = 0;
    if (!r.ReadU8(kind)) return false;
    item.kind = kind;
  } else if (version >= 1298) {
    uint8_t kind = 0;
    if (!r.ReadU8(kind)) return false;
    item.kind = kind == 0 ? kFreeTextItem : kLyricItem;
    if (kind == 1) std::replace(text.begin(), text.end(), '_', '^');
  }
  // Square brackets enclose codes that DrawTextBand does not show, so brackets meant as plain text
  // in these files are made round to stay visible.
  if (version <= 1823) {
    std::replace(text.begin(), text.end(), '[', '(');
    std::replace(text.begin(), text.end(), ']', ')');
  }
  // The same threshold adds the angle and marks text that is already UTF-8, so only older text is
  // converted. The replacements above touch plain ASCII characters and can therefore run before
  // the conversion.
  if (version >= 2336) {
    uint16_t angle = 0;
    if (!r.ReadU16BE(angle)) return false;
    item.angle = static_cast<int16_t>(angle);
  } else if (!text.empty()) {
    text = MacRomanToUtf8(text);
  }
  item.viewTag = kStaffViewsTag;
  if (version >= 2368) {
    uint32_t tag = 0;
    if (!r.ReadU32BE(tag)) return false;
    item.viewTag = static_cast<int32_t>(tag);
  }
  *out = item;
  *outText = text;
  return true;
}

// Field order and thresholds follow ReadStoredTextItem. Before version 800 ticks are divided by
// 420 and the remainder is lost: 4300 is stored as 10 and reads back as 4200.
void WriteStoredTextItem(std::vector<uint8_t>* out, uint16_t version, const TextItem& item, const std::string& text) {
  int32_t start = item.start, end = item.end;
  if (version < 800) {
    start /= 420;
    end /= 420;
  }
  PutU32(out, static_cast<uint32_t>(start));
  PutU32(out, static_cast<uint32_t>(item.top));
  PutU32(out, static_cast<uint32_t>(end));
  PutU32(out, static_cast<uint32_t>(item.bottom));
  if (version >= 2048) {
    PutU16(out, static_cast<uint16_t>(item.offsetX));
    PutU16(out, static_cast<uint16_t>(item.offsetY));
  }
  WriteStoredStyle(out, version, item.style);
  const size_t n = std::min<size_t>(text.size(), 65535);
  PutU16(out, static_cast<uint32_t>(n));
  out->insert(out->end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  if (version >= 1298) PutU8(out, static_cast<uint32_t>(item.kind));
  if (version >= 2336) PutU16(out, static_cast<uint16_t>(item.angle));
  if (version >= 2368) PutU32(out, static_cast<uint32_t>(item.viewTag));
}

// Parses all items before adding the first one, so damaged bytes cannot leave half a list in the
// staff. On failure the reader goes back to where the block began.
bool ReadStoredStaffTexts(ByteReader& r, uint16_t version, StaffHandle staff) {
  if (!staff) return false;
  const size_t mark = r.Position();
  uint16_t count = 0;
  if (!r.ReadU16BE(count)) return false;
  std::vector<TextItem> items;
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    TextItem item{};
    std::string text;
    if (!ReadStoredTextItem(r, version, &item, &text)) {
      r.Seek(mark);
      return false;
    }
    items.push_back(item);
    texts.push_back(std::move(text));
  }
  // Items are appended, so if one cannot be added, deleting from the end down to this count
  // removes just those added here.
  const int32_t before = CountStaffTexts(staff);
  for (size_t i = 0; i < items.size(); ++i)
    if (PutStaffText(staff, -1, &items[i], texts[i].c_str()) < 0) {
      while (CountStaffTexts(staff) > before) DeleteStaffText(staff, CountStaffTexts(staff) - 1);
      r.Seek(mark);
      return false;
    }
  return true;
}

void WriteStoredStaffTexts(std::vector<uint8_t>* out, uint16_t version, StaffHandle staff) {
  // The count field has 16 bits, so the list is cut at 65535 items.
  const int32_t count = std::min<int32_t>(CountStaffTexts(staff), 65535);
  PutU16(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i)
    WriteStoredTextItem(out, version, *GetStaffTextItem(staff, i), GetStaffTextItemString(staff, i));
}

// The chain of ok tests stops reading at the first failure and rewinds once. Both styles start as
// staffStyle, so a file from 1298 to 1871 gets its own first style and the staff's style as the
// second.
bool ReadStoredBandSettings(ByteReader& r, uint16_t version, const TextStyle& staffStyle, StoredBandSettings* out) {
  if (!out) return false;
  const size_t mark = r.Position();
  StoredBandSettings s;
  s.firstStyle = s.secondStyle = staffStyle;
  bool ok = r.ReadU8(s.lyricsBand);
  if (ok && version >= 1298) ok = ReadStoredStyle(r, version, &s.firstStyle);
  if (ok && version >= 1872) ok = ReadStoredStyle(r, version, &s.secondStyle);
  if (ok && version >= 1536) ok = r.ReadU8(s.option);
  if (!ok) {
    r.Seek(mark);
    return false;
  }
  *out = s;
  return true;
}

void WriteStoredBandSettings(std::vector<uint8_t>* out, uint16_t version, const StoredBandSettings& s) {
  PutU8(out, s.lyricsBand);
  if (version >= 1298) WriteStoredStyle(out, version, s.firstStyle);
  if (version >= 1872) WriteStoredStyle(out, version, s.secondStyle);
  if (version >= 1536) PutU8(out, s.option);
}

// With the band off, lyric items become free texts. With it on, files up to 1297 stored no kinds,
// so every text in the staff becomes a lyric item.
void ApplyStoredBandSettings(StaffHandle staff, uint16_t version, const StoredBandSettings& s) {
  if (!staff) return;
  StaffTextBands& bands = (*staff)->textBands;
  bands.lyricsBandOn = s.lyricsBand != 0;
  bands.lyricsBand.style = s.firstStyle;
  bands.lyricsBand.secondStyle = s.secondStyle;
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
    TextItem* item = GetStaffTextItem(staff, i);
    if (!s.lyricsBand) {
      if (item->kind == kLyricItem) item->kind = kFreeTextItem;
    } else if (version <= 1297) {
      item->kind = kLyricItem;
      // Copied because the item's string pointer lasts only until the item changes, which the call
      // below does.
      std::string text = GetStaffTextItemString(staff, i);
      std::replace(text.begin(), text.end(), '_', '^');
      SetStaffTextString(staff, i, text.c_str());
    }
  }
}

// Gives the number of bytes used, so the caller can find what follows, or -1 with the staff's list
// unchanged.
int32_t ReadStaffTextsFromBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) {
  ByteReader reader(bytes, size);
  if (!ReadStoredStaffTexts(reader, version, staff)) return -1;
  return static_cast<int32_t>(std::min<size_t>(reader.Position(), INT32_MAX));
}

int32_t ReadStaffBandSettingsFromBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff) {
  if (!staff) return -1;
  ByteReader reader(bytes, size);
  StoredBandSettings settings;
  if (!ReadStoredBandSettings(reader, version, (*staff)->textBands.staffTextStyle, &settings)) return -1;
  ApplyStoredBandSettings(staff, version, settings);
  return static_cast<int32_t>(std::min<size_t>(reader.Position(), INT32_MAX));
}

void FinishStaffTextsAfterReading(StaffHandle staff) {
  if (!staff) return;
  // Lyric lines are spaced for the fonts in use first, with the items keeping their own styles
  // (false).
  UpdateTextBandLayout(staff, 1, false);
  UpdateChordBand(staff);
  UpdateLyricItemLines(staff);
}
