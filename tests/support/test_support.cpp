/*
 * Ties temporary folders, environment variables and open resource files to the life of an object:
 * the constructor makes the change and the destructor undoes it, also when a test returns early.
 * Two objects on the same variable must end in reverse order of creation, since each puts back the
 * value it found. The alert callbacks find their recorder through one shared pointer, so only the
 * latest one collects.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "foundation/files/bundle_paths.h"
#include "foundation/host/window_services.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_encoding.h"

namespace {
AlertRecorder* gRecorder = nullptr;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cavelo-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so the path is kept only after it
  // succeeds.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

StagedResourceFiles::StagedResourceFiles(const std::string& appFolder, const char* languageFile)
    : wantedLanguage_(languageFile != nullptr) {
  SetApplicationFolderForTesting(appFolder + "/");
  program_ = OpenResFile("Cavelo Player.rsr");
  if (languageFile && program_ > 0) language_ = OpenRsrcFolderResourceFile(languageFile);
  SetApplicationFolderForTesting("");
}

StagedResourceFiles::~StagedResourceFiles() {
  if (language_ > 0) CloseResFile(language_);
  if (program_ > 0) CloseResFile(program_);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  // Tells a variable that was set but empty from one that was not set, which must be unset again.
  hadOld_ = old != nullptr;
  if (old) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

AlertRecorder::AlertRecorder()
    : host_({.ShowErrorAlert = [](const char* text) {
               if (gRecorder) gRecorder->errorAlerts.emplace_back(text);
               return 0;
             },
             .Alert = [](int16_t, void*) -> int16_t {
               // The callback is handed no text, so the message comes from expanding "^0".
               char text[2048];
               SubstituteParamText("^0", text, sizeof text);
               if (gRecorder) gRecorder->alerts.emplace_back(text);
               return 1;
             }}) {
  gRecorder = this;
}

AlertRecorder::~AlertRecorder() { gRecorder = nullptr; }

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<void*> FreeScratchSlots() {
  // Four buffers of a slot's size: each is a free slot, or a block of its own
  // when the slots run short.
  void* taken[4];
  // All four are taken before one is released, or the same slot could come back twice.
  for (void*& buffer : taken) buffer = GetScratchBuffer(100, MakeTag("test"));
  for (void* buffer : taken) ReleaseScratchBuffer(buffer);
  return std::set<void*>(taken, taken + 4);
}
