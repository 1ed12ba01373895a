// cavelo-rescomp SOURCE... -o FILE: compiles resource sources into one resource file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "playback/accompaniment_styles.h"
#include "resource_source.h"
#include "text/chords/diagram_table.h"
#include "tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-rescomp", "SOURCE... -o FILE",
    "Compiles a resource source text into a resource file. Further sources (generated ones)\n"
    "are read as if they followed the first. Files that a source includes are found beside\n"
    "the first one.",
    "  -o FILE            the resource file to write (- for standard output)\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("-o", &output) || args.Operands(&inputs)) continue;
    args.Unknown();
  }
  args.Require(!inputs.empty(), "SOURCE");
  args.Require(!output.empty(), "-o FILE");
  if (args.Stopped()) return args.ExitStatus();
  std::string text, bytes, error;
  ResourceSource source;
  RegisterTableField("diagramtable", CompileDiagramTable);
  RegisterTableField("accompanimenttable", CompileAccompanimentTable);
  const std::string& input = inputs.front();
  size_t slash = input.find_last_of('/');
  SetResourceIncludeFolder(slash == std::string::npos ? "." : input.substr(0, slash));
  for (const std::string& path : inputs) {
    std::string part;
    if (!ReadFileBytes(path, part, &error)) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, path.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    text += part;
    text += '\n';
  }
  if (!ParseResourceSource(text, source, error) || !WriteResourceLayout(source, bytes, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, input.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  if (!WriteOutputBytes(output, bytes, &error)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, output.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
