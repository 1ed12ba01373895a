// The launcher on arbitrary input: the bytes before the first 0xFF are an
// app-path file read back and checked as a program folder (never started),
// the rest NUL-separated document arguments passed to AddCommand, whose lines
// are then read back whole. Its folder is a private temporary one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launching/launch_app.h"
#include "launcher/commands/launcher_commands.h"
#include "launcher/commands/launcher_folders.h"
#include "launcher/launcher_log.h"

namespace {

std::string gRoot;

void RemoveAll() {
  for (const char* name : {"VantrelManagerVtl.cmd", "VantrelManagerPdf.cmd", "VantrelManagerQnd.cmd",
                           "VantrelManagerAppVtl.cmd"})
    std::remove((gRoot + "/VantrelManager/" + name).c_str());
}

void Setup() {
  char pattern[] = "/tmp/cavelo-fuzz-launcher-XXXXXX";
  gRoot = mkdtemp(pattern) ? pattern : "/tmp";
  setenv("XDG_CONFIG_HOME", gRoot.c_str(), 1);
  std::atexit([] {
    RemoveAll();
    rmdir((gRoot + "/VantrelManager").c_str());
    rmdir(gRoot.c_str());
  });
  // Every refused path would write a line.
  SetLauncherLogQuiet(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  RemoveAll();
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* cut = std::memchr(bytes, 0xFF, size);
  const size_t appPathSize = cut ? static_cast<size_t>(static_cast<const char*>(cut) - bytes) : size;

  char folder[4096];
  if (!GetPathUserPreferences(folder, sizeof folder)) std::abort();
  const std::string appPathFile = std::string(folder) + "/VantrelManagerAppVtl.cmd";
  const int fd = open(appPathFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, bytes, appPathSize) != static_cast<ssize_t>(appPathSize)) std::abort();
    close(fd);
  }
  char appPath[kMaxAppPathBytes + 1];
  if (GetPathApp("VantrelManagerAppVtl.cmd", appPath, sizeof appPath)) {
    if (std::strlen(appPath) > kMaxAppPathBytes) std::abort();
    if (appPath[0] == '/') (void)RefusalOfProgram(std::string(appPath) + "/" + ProgramNameOf(appPath));
  }

  size_t written = 0;
  size_t at = cut ? appPathSize + 1 : size;
  while (at < size) {
    const char* start = bytes + at;
    const void* end = std::memchr(start, '\0', size - at);
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - start) : size - at;
    const std::string argument(start, length);
    (void)RouteOfDocument(argument.c_str());
    if (AddCommand(at % 2 ? "print" : "open", argument.c_str())) ++written;
    at += length + 1;
  }
  TakeTargetsToWake();

  // Every line written is whole: a command word, a blank, an absolute path
  // free of control bytes.
  size_t lines = 0;
  for (const char* name : {"VantrelManagerVtl.cmd", "VantrelManagerPdf.cmd", "VantrelManagerQnd.cmd"}) {
    FILE* file = std::fopen((std::string(folder) + "/" + name).c_str(), "rb");
    if (!file) continue;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    size_t begin = 0;
    while (begin < text.size()) {
      const size_t stop = text.find('\n', begin);
      if (stop == std::string::npos) std::abort();
      const std::string line = text.substr(begin, stop - begin);
      const size_t blank = line.find(' ');
      if (blank == std::string::npos || line[blank + 1] != '/') std::abort();
      if (!IsAcceptableDocumentPath(line.substr(blank + 1))) std::abort();
      ++lines;
      begin = stop + 1;
    }
  }
  if (lines != written) std::abort();
  return 0;
}
