// The stored form of a staff's text items and lyrics-band settings in native
// score files, read from the bytes of one block (bounded: a block cut short
// or damaged gives false and changes nothing) and written back for test
// fixtures. The score reader hands over the bytes it kept; these calls turn
// them into the staff's records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"

// One stored text item at the file version: the item (its text handle left
// null) and its text, converted to UTF-8 for files before 2336.
bool ReadStoredTextItem(ByteReader& reader, uint16_t version, TextItem* item, std::string* text);
void WriteStoredTextItem(std::vector<uint8_t>* out, uint16_t version, const TextItem& item, const std::string& text);

// The staff's count-prefixed list of stored text items, appended to the
// staff (PutStaffText). False, with the staff's list as it was, when any
// item is damaged or memory ran out.
bool ReadStoredStaffTexts(ByteReader& reader, uint16_t version, StaffHandle staff);
void WriteStoredStaffTexts(std::vector<uint8_t>* out, uint16_t version, StaffHandle staff);

// The lyrics-band block of the staff section: the band flag, the two band
// styles and an option byte.
struct StoredBandSettings {
  uint8_t lyricsBand = 0;
  TextStyle firstStyle{};
  TextStyle secondStyle{};
  uint8_t option = 0;
};
// staffStyle stands in for the styles of files before 1298.
bool ReadStoredBandSettings(ByteReader& reader, uint16_t version, const TextStyle& staffStyle,
                            StoredBandSettings* out);
void WriteStoredBandSettings(std::vector<uint8_t>* out, uint16_t version, const StoredBandSettings& settings);
// Applies the settings to a staff whose texts are read: the band switch and
// style, and the conversions of old band items.
void ApplyStoredBandSettings(StaffHandle staff, uint16_t version, const StoredBandSettings& settings);

// The stored text style (font number, name, face, size, colour).
bool ReadStoredStyle(ByteReader& reader, uint16_t version, TextStyle* style);
void WriteStoredStyle(std::vector<uint8_t>* out, uint16_t version, const TextStyle& style);

// The score reader's slots (ScoreLyricsProcs) over these calls.
int32_t ReadStaffTextsFromBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff);
int32_t ReadStaffBandSettingsFromBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff);
void FinishStaffTextsAfterReading(StaffHandle staff);
