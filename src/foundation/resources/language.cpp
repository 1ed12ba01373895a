/*
 * Keeps the interface language in gLanguage and fetches texts from 'STR#' lists. At start-up
 * LoadLanguageChoice tries the settings file and then a resource; SaveLanguageChoice writes the
 * same four-byte form back. The getters put one item in gStringBuffer, and the localized ones
 * convert it there according to gLanguage, so the language has to be set before texts are fetched.
 * Neither variable has a lock.
 */
#include "foundation/resources/language.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_to_utf8.h"

namespace {

// English until LoadLanguageChoice runs at start-up, so that texts formed
// before it have a language.
int16_t gLanguage = 1;
constexpr size_t kStringBufferSize = 256;
char gStringBuffer[kStringBufferSize];

constexpr const char* kLanguageFile = "Langue.cfg";
constexpr uint16_t kLanguageFileMark = 258;
constexpr int16_t kJapanese = 5;

bool IsLanguageCode(int32_t language) { return language >= 0 && language <= 7; }

// Plain file reads: four bytes, nothing more is looked at.
bool ReadLanguageFile(int16_t& language) {
  // The file name is appended directly, so the folder path has to end in a slash.
  const std::string folder = GetPreferencesFolderPath();
  if (folder.empty()) return false;
  FILE* f = OpenOwnFile((folder + kLanguageFile).c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[4];
  const bool whole = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  std::fclose(f);
  if (!whole) return false;
  ByteReader in(bytes, sizeof bytes);
  uint16_t mark = 0;
  int16_t code = -1;
  in.ReadU16BE(mark);
  in.ReadI16BE(code);
  // A code outside the known languages would index the language tables.
  if (mark != kLanguageFileMark || !IsLanguageCode(code)) return false;
  language = code;
  return true;
}

}  // namespace

int16_t GetInterfaceLanguage() { return gLanguage; }
bool IsJapaneseInterface() { return gLanguage == 5; }

void SetInterfaceLanguage(int16_t language) {
  if (IsLanguageCode(language) || language == -1) gLanguage = language;
}

int16_t LoadLanguageChoice() {
  int16_t language = -1;
  if (ReadLanguageFile(language)) {
    gLanguage = language;
  } else {
    // Cleared first, so a missing or out-of-range 'Lang' leaves -1 instead of the start-up value,
    // and the result is 0.
    gLanguage = -1;
    if (Handle h = GetResource(MakeTag("Lang"), 128)) {
      ByteReader in(*h, static_cast<size_t>(GetHandleSize(h)));
      int16_t code = -1;
      if (in.ReadI16BE(code) && IsLanguageCode(code)) gLanguage = code;
    }
  }
  return gLanguage >= 0 ? 1 : 0;
}

int16_t SaveLanguageChoice() {
  const std::string folder = GetPreferencesFolderPath();
  if (folder.empty()) return 0;
  // 258 is stored as the bytes 1 and 2. A language of -1 becomes FF FF, which ReadLanguageFile
  // refuses, so the next load goes on to the 'Lang' resource.
  const uint8_t bytes[4] = {kLanguageFileMark >> 8, kLanguageFileMark & 0xFF,
                            static_cast<uint8_t>(static_cast<uint16_t>(gLanguage) >> 8),
                            static_cast<uint8_t>(gLanguage & 0xFF)};
  return WriteFileAtomically((folder + kLanguageFile).c_str(), bytes, sizeof bytes) ? 1 : 0;
}

char* GetListString(int16_t listId, int16_t index) {
  gStringBuffer[0] = '\0';
  GetIndStringFromHandle(GetResource(MakeTag("STR#"), listId), index, gStringBuffer);
  return gStringBuffer;
}

char* GetLocalizedString(int16_t listId, int16_t index) {
  return ConvertResourceTextToUtf8(GetListString(listId, index));
}

// Items count from 1: 499 is item 499 of list 1000 and 501 is item 1 of list 1001, while 500 finds
// no item and gives an empty string.
char* GetStringByNumber(int16_t number) {
  if (number < 500) return GetListString(1000, number);
  return GetListString(1001, static_cast<int16_t>(number - 500));
}

char* GetLocalizedStringByNumber(int16_t number) { return ConvertResourceTextToUtf8(GetStringByNumber(number)); }

int16_t CountListStrings(int16_t listId) {
  Handle h = GetResource(MakeTag("STR#"), listId);
  if (!h) return 0;
  // The items really present: a count beyond the list's bytes is not believed.
  const int16_t count = CountStringsInHandle(h);
  // GetResource hands out one shared handle per loaded entry, so a handle to this list obtained
  // earlier is dead after this call.
  ReleaseResource(h);
  return count;
}

// The text must not be the shared buffer, which is cleared before the text is copied. After a
// match the buffer still holds that item, upper-cased if flag 2 was set.
int16_t FindListString(int16_t listId, const char* text, int16_t flags) {
  gStringBuffer[0] = '\0';
  Handle h = GetResource(MakeTag("STR#"), listId);
  if (!h || !text) return 0;
  char wanted[256];
  CopyStringBounded(wanted, text, 255);
  if (flags & 2) UpperCaseStringFoldAccents(wanted);
  const size_t wantedLength = std::strlen(wanted);
  const int16_t count = CountStringsInHandle(h);
  for (int16_t i = 1; i <= count; ++i) {
    if (!GetIndStringFromHandle(h, i, gStringBuffer)) break;
    if (flags & 2) UpperCaseStringFoldAccents(gStringBuffer);
    const size_t length = std::strlen(gStringBuffer);
    // With flag 1 the item "Car" matches the text "Carbon", and an empty item matches whatever the
    // text is.
    const bool match = (flags & 1) ? length <= wantedLength && std::memcmp(gStringBuffer, wanted, length) == 0
                                   : std::strcmp(gStringBuffer, wanted) == 0;
    if (match) return i;
  }
  return 0;
}

char* ConvertResourceTextToUtf8(char* text) {
  if (!text) return text;
  // UTF-8 can be longer than the source (a Mac Roman accented letter takes two bytes or more), so
  // the text needs a 256-byte buffer of its own. Converting a text twice would garble its accents.
  char converted[kStringBufferSize];
  ResourceTextToUtf8(text, gLanguage == kJapanese, converted, sizeof converted);
  std::memcpy(text, converted, std::strlen(converted) + 1);
  return text;
}
