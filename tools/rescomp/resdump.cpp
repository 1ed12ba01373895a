// cavelo-resdump FILE [--encoding mac-roman|shift-jis] [-o SOURCE]: prints a
// resource file as source text that compiles back to the same bytes.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/tool_cli.h"
#include "resource_source.h"
#include "tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-resdump", "FILE [--encoding mac-roman|shift-jis] [-o SOURCE]",
    "Prints a resource file as resource source text that cavelo-rescomp compiles back to the\n"
    "same bytes.",
    "  --encoding NAME    the text encoding of the file's strings: mac-roman (the default) or\n"
    "                     shift-jis\n"
    "  -o SOURCE          the source file to write (standard output by default, or -)\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string input, output = "-", encoding;
  ResourceSource source;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("-o", &output) || args.Value("--encoding", &encoding) || args.Operand(&input)) continue;
    args.Unknown();
  }
  if (!encoding.empty() && !ParseEncodingName(encoding, source.encoding))
    args.Fail("invalid value '%s' for --encoding (mac-roman or shift-jis)", encoding.c_str());
  args.Require(!input.empty(), "FILE");
  if (args.Stopped()) return args.ExitStatus();
  std::string bytes, error;
  if (!ReadFileBytes(input, bytes, &error)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, input.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  const ResourceEncoding chosen = source.encoding;
  if (!ReadResourceLayout(bytes, source, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, input.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  source.encoding = chosen;
  const std::string text = DumpResourceSource(source);
  if (!WriteOutputBytes(output, text, &error)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, output == "-" ? "standard output" : output.c_str(),
                 error.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
