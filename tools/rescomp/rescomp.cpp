// cavelo-rescomp SOURCE -o FILE: compiles a resource source into a resource file.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/tool_cli.h"
#include "playback/accompaniment/accompaniment_styles.h"
#include "resource_source.h"
#include "text/chords/diagram_table.h"
#include "tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-rescomp", "SOURCE... -o FILE",
    "Compiles resource source texts into one resource file. Files that a SOURCE includes are\n"
    "found beside it; a resource given by two sources is refused.",
    "  -o FILE            the resource file to write (- for standard output)\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  std::string output;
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
  std::set<std::pair<uint32_t, int16_t>> given;
  for (const std::string& input : inputs) {
    size_t slash = input.find_last_of('/');
    SetResourceIncludeFolder(slash == std::string::npos ? "." : input.substr(0, slash));
    if (!ReadFileBytes(input, text, &error)) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, input.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    ResourceSource part;
    if (!ParseResourceSource(text, part, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool.name, input.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    // Within one source the layout keeps what it is given; across sources
    // a second copy would hide the first.
    for (const SourceResource& r : part.resources) {
      if (given.count({r.type, r.id})) {
        std::fprintf(stderr, "%s: %s: resource %u %d is given by an earlier source\n", kTool.name, input.c_str(),
                     r.type, r.id);
        return tools::kExitFailure;
      }
    }
    for (const SourceResource& r : part.resources) given.insert({r.type, r.id});
    if (&input == &inputs.front()) source.encoding = part.encoding;
    for (SourceResource& r : part.resources) source.resources.push_back(std::move(r));
  }
  if (!WriteResourceLayout(source, bytes, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, inputs.front().c_str(), error.c_str());
    return tools::kExitFailure;
  }
  if (!WriteOutputBytes(output, bytes, &error)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, output.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
