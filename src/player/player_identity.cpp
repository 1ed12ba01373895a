/*
 * Answers questions about the program's name, version, language file and documents folder. Three
 * file-level values hold the state; a file number of 0 means none, and the folder is empty until
 * set. The version texts share one parser, while the language file is opened by name and its
 * number kept for later readers.
 */
#include "player/player_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"

namespace {

constexpr const char* kProductName = "Cavelo Player";

int16_t gLanguageFile = 0;
int16_t gProgramResourceFile = 0;
std::string gDocumentsFolder;

}  // namespace

int GetProductIndex() {
  static const char* const kProducts[] = {"", "", "", "", kProductName, ""};
  for (int i = 0; i < 6; ++i)
    if (std::strcmp(kProducts[i], kProductName) == 0) return i;
  return 6;
}

void GetProductName(char* buffer, size_t capacity) {
  if (buffer && capacity) std::snprintf(buffer, capacity, "%s", kProductName);
}

namespace {
// The short version text of a 'vers' resource: a length byte at offset 6.
std::string ShortVersion(Handle vers) {
  if (!vers || !*vers) return "";
  const auto size = static_cast<size_t>(GetHandleSize(vers));
  const auto* bytes = reinterpret_cast<const uint8_t*>(*vers);
  if (size < 7) return "";
  // The stated length is cut to the bytes present: a 10-byte resource claiming 8 characters yields
  // 3.
  const size_t length = std::min<size_t>(bytes[6], size - 7);
  return std::string(reinterpret_cast<const char*>(bytes + 7), length);
}
}  // namespace

std::string GetVersionStringForTitle() {
  Handle vers = GetResource(MakeTag("vers"), 1);
  if (!vers) return "";
  return ShortVersion(vers) + "-64bits";
}

std::string GetVersionString() {
  const int16_t saved = CurResFile();
  // Get1Resource searches the current file only, so the program's file is made current for the
  // lookup and the caller's is put back afterwards.
  if (gProgramResourceFile > 0) UseResFile(gProgramResourceFile);
  std::string version = ShortVersion(Get1Resource(MakeTag("vers"), 1));
  UseResFile(saved);
  if (IsPortableInstall()) version += " N";
  return version;
}

void OpenLanguageResourceFile() {
  PushPath();
  SetRsrcFolderCurrent();
  // A repeated call replaces the open file; the number is cleared so that an empty name leaves
  // none.
  if (gLanguageFile > 0) CloseResFile(gLanguageFile);
  gLanguageFile = 0;
  const int16_t language = GetInterfaceLanguage();
  // Language 2 reads string 3; a negative language, none chosen yet, reads string 1.
  const std::string name = GetListString(0, static_cast<int16_t>((language < 0 ? 0 : language) + 1));
  if (!name.empty()) gLanguageFile = OpenResourceFileOrReport(name.c_str(), 0);
  PopPath();
}

int16_t LanguageResourceFile() { return gLanguageFile; }

const std::string& GetDocumentsFolderPath() { return gDocumentsFolder; }
void SetDocumentsFolderPathForTesting(const std::string& path) { gDocumentsFolder = path; }

void SetProgramResourceFile(int16_t refNum) { gProgramResourceFile = refNum; }
void SetDocumentsFolderPath(const std::string& path) { gDocumentsFolder = path; }
