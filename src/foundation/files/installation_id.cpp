/*
 * Answers the first word stored in the preferences folder's file, or else builds an identifier
 * from two clocks and stores it for the next call.
 */
#include "foundation/files/installation_id.h"

#include <cctype>
#include <cstdio>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "platform/platform_time.h"

namespace {

constexpr size_t kMaxIdFile = 4096;
constexpr size_t kMaxIdLength = 255;

std::string ReadFirstWord(const std::string& path) {
  FILE* file = OpenOwnFile(path.c_str(), "rb");
  if (!file) return {};
  char buffer[kMaxIdFile];
  const size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  size_t i = 0;
  while (i < n && std::isspace(static_cast<unsigned char>(buffer[i]))) ++i;
  std::string word;
  // A zero byte ends the word as white space does, and a word longer than 255 bytes is cut there.
  while (i < n && word.size() < kMaxIdLength && buffer[i] != '\0' &&
         !std::isspace(static_cast<unsigned char>(buffer[i])))
    word += buffer[i++];
  return word;
}

std::string NewIdentifier() {
  // Sixtieths of a second: 2,000,000 microseconds give 120, printed as 00000078.
  const uint64_t ticks = PlatformMonotonicMicros() * 60 / 1000000;
  int64_t seconds = 0;
  PlatformWallClock(&seconds, nullptr);
  // Both values are cut to 32 bits, so they fill exactly eight digits each and leave room for the
  // closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(ticks & 0xFFFFFFFFu),
                static_cast<unsigned>(static_cast<uint64_t>(seconds) & 0xFFFFFFFFu));
  return text;
}

}  // namespace

std::string GetInstallationId() {
  const std::string prefs = GetPreferencesFolderPath();
  if (prefs.empty()) return NewIdentifier();
  const std::string path = prefs + "setup.cfg";
  std::string id = ReadFirstWord(path);
  if (!id.empty()) return id;
  id = NewIdentifier();
  WriteFileAtomically(path.c_str(), id.data(), id.size());
  return id;
}
