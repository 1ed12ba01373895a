// cavelo-sdbmake (--sf2 FILE | --synthetic) -o FOLDER: writes the sound base
// folder (normally ".../Velk.sdb") from a General MIDI SoundFont, or a tiny
// generated one. Files already in the folder other than base data (resource
// and sample data files) are kept. The base is made in a folder beside and
// put in place whole, so a build that is stopped leaves the folder as it
// was, never a mix of two.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "sf2_reader.h"
#include "sound_base_builder.h"
#include "tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-sdbmake", "(--sf2 FILE | --synthetic) -o FOLDER",
    "Writes the sound base folder (normally .../Velk.sdb) from a General MIDI SoundFont, or a\n"
    "tiny generated one. Files already in the folder that the base does not write are left\n"
    "alone. A line on standard output says how many files were written.",
    "  --sf2 FILE         the SoundFont to convert\n"
    "  --synthetic        a small generated base instead, for tests\n"
    "  -o FOLDER          the sound base folder, created when missing\n"};

void RemoveFolder(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}

bool IsBaseData(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".rsr" || ext == ".rsl" || ext == ".rsd";
}

// Copies the regular files of `from` that are not base data (a user's
// replacement file, for one) into `to`; an old build's data stays behind.
bool KeepOtherFiles(const std::string& from, const std::string& to, const std::set<std::string>& written) {
  DIR* d = opendir(from.c_str());
  if (!d) return true;
  bool ok = true;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat st{};
    if (name == "." || name == ".." || written.count(name) || IsBaseData(name) || stat((from + "/" + name).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    std::string bytes;
    if (!ReadFileBytes(from + "/" + name, bytes) || !WriteFileBytes(to + "/" + name, bytes)) ok = false;
  }
  closedir(d);
  return ok;
}

// Puts `fresh` in the place of `target`: exchanged in one step where the
// system can, else the old folder moved aside first.
bool PutInPlace(const std::string& fresh, const std::string& target) {
  struct stat st{};
  if (stat(target.c_str(), &st) != 0) return rename(fresh.c_str(), target.c_str()) == 0;
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    RemoveFolder(fresh);  // now the old base
    return true;
  }
  const std::string old = target + ".old";
  RemoveFolder(old);
  if (rename(target.c_str(), old.c_str()) != 0) return false;
  if (rename(fresh.c_str(), target.c_str()) != 0) {
    rename(old.c_str(), target.c_str());
    return false;
  }
  RemoveFolder(old);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sf2, output;
  bool synthetic = false;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("--sf2", &sf2) || args.Flag("--synthetic", &synthetic) || args.Value("-o", &output)) continue;
    args.Unknown();
  }
  if (synthetic && !sf2.empty()) args.Fail("--sf2 and --synthetic exclude each other");
  args.Require(synthetic || !sf2.empty(), "--sf2 FILE or --synthetic");
  args.Require(!output.empty(), "-o FOLDER");
  if (output == "-") args.Fail("-o names a folder: a sound base is several files");
  if (args.Stopped()) return args.ExitStatus();
  SoundBaseContent content;
  std::string log, error;
  if (synthetic) {
    content = SyntheticContent();
  } else {
    std::string bytes;
    if (!ReadFileBytes(sf2, bytes, &error)) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, sf2.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    SoundFont font;
    if (!ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool.name, sf2.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    content = ContentFromSoundFont(font, log);
  }
  std::vector<BaseFileBytes> files;
  if (!WriteSoundBase(content, files, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, output.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  struct stat st {};
  if (mkdir(output.c_str(), 0755) != 0 && (errno != EEXIST || stat(output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", kTool.name, output.c_str(),
                 errno == EEXIST ? "not a folder" : std::strerror(errno));
    return tools::kExitFailure;
  }
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  std::string fresh = output + ".new-XXXXXX";
  if (!mkdtemp(fresh.data())) {
    std::fprintf(stderr, "%s: cannot make a folder beside %s: %s\n", kTool.name, output.c_str(), std::strerror(errno));
    return tools::kExitFailure;
  }
  std::set<std::string> written;
  for (const BaseFileBytes& f : files) {
    const std::string path = fresh + "/" + f.name;
    written.insert(f.name);
    if (!WriteFileBytes(path, f.bytes, &error)) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, path.c_str(), error.c_str());
      RemoveFolder(fresh);
      return tools::kExitFailure;
    }
  }
  chmod(fresh.c_str(), 0755);
  if (!KeepOtherFiles(output, fresh, written) || !PutInPlace(fresh, output)) {
    std::fprintf(stderr, "%s: cannot put the new base in place at %s: %s\n", kTool.name, output.c_str(),
                 std::strerror(errno));
    RemoveFolder(fresh);
    return tools::kExitFailure;
  }
  std::printf("%s%zu files written to %s\n", log.c_str(), files.size(), output.c_str());
  return tools::FinishStandardOutput(kTool.name, tools::kExitOk);
}
