// The command-line conventions every tool follows: --help on standard output
// with status 0, --version, a usage fault refused with its reason and status
// 2, a file or data fault status 1, and write errors on standard output
// (a full disk, a closed pipe) reported rather than lost.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef CAVELO_VERSION
#error "CAVELO_VERSION comes from the project's version (tools/CMakeLists.txt)"
#endif

namespace tools {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be read, or the output not written
constexpr int kExitUsage = 2;    // an unknown option or a bad value

struct ToolDescription {
  const char* name;      // "cavelo-dump"
  const char* synopsis;  // after the name on the usage line: "FILE"
  const char* summary;   // one paragraph on what the tool does
  const char* options;   // one "  --option VALUE  what it does" line each, or ""
};

inline std::string HelpText(const ToolDescription& tool) {
  std::string text = std::string("Usage: ") + tool.name + " " + tool.synopsis + "\n" + tool.summary + "\n\nOptions:\n" +
                     tool.options +
                     "  --help             show this help and exit\n"
                     "  --version          show the version and exit\n"
                     "\nExit status: 0 on success, 1 when a file cannot be read or the output cannot be\n"
                     "written, 2 for an unknown option or a bad value.\n";
  return text;
}

inline std::string VersionText(const ToolDescription& tool) {
  return std::string(tool.name) + " (Cavelo Player) " CAVELO_VERSION "\n";
}

// Walks argv once. Each turn the caller offers the current argument to the
// matchers; the first that takes it wins, and an argument nobody takes is
// refused with Unknown(). After the loop, Stopped() says whether the tool is
// to end now (help, version, or a usage fault) with ExitStatus().
//
//   tools::Arguments args(kTool, argc, argv);
//   while (args.Next()) {
//     if (args.Value("-o", &out) || args.Int("--rate", 8000, 192000, &rate) || args.Operand(&file)) continue;
//     args.Unknown();
//   }
//   if (args.Stopped()) return args.ExitStatus();
class Arguments {
 public:
  Arguments(const ToolDescription& tool, int argc, char** argv) : tool_(tool), argc_(argc), argv_(argv) {
    // A closed pipe is a write error to report with status 1, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
  }

  bool Next() {
    if (stopped_) return false;
    if (taken_ == 0 && index_ > 0 && index_ < argc_) Unknown();
    if (stopped_) return false;
    index_ += taken_ > 0 ? taken_ : 1;
    taken_ = 0;
    if (index_ >= argc_) return false;
    const char* arg = argv_[index_];
    if (!optionsEnded_ && std::strcmp(arg, "--") == 0) {
      optionsEnded_ = true;
      taken_ = 1;
      return Next();
    }
    if (!optionsEnded_ && std::strcmp(arg, "--help") == 0) {
      Print(HelpText(tool_));
      return Stop(kExitOk);
    }
    if (!optionsEnded_ && std::strcmp(arg, "--version") == 0) {
      Print(VersionText(tool_));
      return Stop(kExitOk);
    }
    return true;
  }

  // A flag without a value.
  bool Flag(const char* name, bool* on) {
    if (!IsOption() || std::strcmp(Current(), name) != 0) return false;
    *on = true;
    taken_ = 1;
    return true;
  }

  // "NAME VALUE", or "--name=VALUE" for a long option.
  bool Value(const char* name, std::string* value) {
    const char* found = nullptr;
    if (!MatchValue(name, &found)) return false;
    *value = found;
    return true;
  }

  // An integer option within [low, high].
  bool Int(const char* name, long low, long high, int* value) {
    const char* found = nullptr;
    if (!MatchValue(name, &found)) return false;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(found, &end, 10);
    if (errno != 0 || end == found || *end != '\0' || n < low || n > high) {
      Fail("invalid value '%s' for %s (%ld..%ld)", found, name, low, high);
      return true;
    }
    *value = static_cast<int>(n);
    return true;
  }

  // An operand (anything not an option; "-" is an operand) into an empty slot.
  bool Operand(std::string* slot) {
    if (IsOption() || !slot->empty()) return false;
    *slot = Current();
    taken_ = 1;
    return true;
  }
  bool Operands(std::vector<std::string>* list) {
    if (IsOption()) return false;
    list->push_back(Current());
    taken_ = 1;
    return true;
  }

  // Refuses the current argument: an unknown option or one operand too many.
  void Unknown() {
    if (IsOption()) Fail("unknown option '%s'", Current());
    else Fail("unexpected argument '%s'", Current());
  }

  // A usage fault: the reason, a pointer to --help, status 2.
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (stopped_) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool_.name, text, tool_.name);
    taken_ = 1;
    Stop(kExitUsage);
  }

  // After the loop: a required operand or option that is missing.
  void Require(bool present, const char* what) {
    if (!present) Fail("missing %s", what);
  }

  bool Stopped() const { return stopped_; }
  int ExitStatus() const { return status_; }

 private:
  const char* Current() const { return argv_[index_]; }
  bool IsOption() const {
    const char* arg = Current();
    return !optionsEnded_ && arg[0] == '-' && arg[1] != '\0';
  }

  bool MatchValue(const char* name, const char** value) {
    if (!IsOption()) return false;
    const char* arg = Current();
    const size_t length = std::strlen(name);
    if (std::strcmp(arg, name) == 0) {
      if (index_ + 1 >= argc_) {
        Fail("option '%s' needs a value", name);
        return false;
      }
      *value = argv_[index_ + 1];
      taken_ = 2;
      return true;
    }
    if (name[1] == '-' && std::strncmp(arg, name, length) == 0 && arg[length] == '=') {
      *value = arg + length + 1;
      taken_ = 1;
      return true;
    }
    return false;
  }

  void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  bool Stop(int status) {
    stopped_ = true;
    status_ = status;
    if (status == kExitOk && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
      std::fprintf(stderr, "%s: standard output: %s\n", tool_.name, std::strerror(errno));
      status_ = kExitFailure;
    }
    return false;
  }

  const ToolDescription& tool_;
  int argc_;
  char** argv_;
  int index_ = 0;
  int taken_ = 1;
  bool optionsEnded_ = false;
  bool stopped_ = false;
  int status_ = kExitOk;
};

// Flushes standard output at the end of a run: 1 (with the reason on
// standard error) when what was written did not all arrive.
inline int FinishStandardOutput(const char* tool, int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: %s\n", tool, std::strerror(errno ? errno : EIO));
    return kExitFailure;
  }
  return status;
}

}  // namespace tools
