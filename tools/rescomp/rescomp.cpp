// cavelo-rescomp SOURCE -o FILE: compiles a resource source into a resource file.
#include <cstdio>
#include <cstring>
#include <string>

#include "playback/accompaniment_styles.h"
#include "resource_source.h"
#include "text/diagram_table.h"
#include "tool_io.h"

int main(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
    else if (input.empty()) input = argv[i];
    else input.clear(), i = argc;
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "usage: cavelo-rescomp SOURCE -o FILE\n");
    return 2;
  }
  std::string text, bytes, error;
  ResourceSource source;
  RegisterTableField("diagramtable", CompileDiagramTable);
  RegisterTableField("accompanimenttable", CompileAccompanimentTable);
  size_t slash = input.find_last_of('/');
  SetResourceIncludeFolder(slash == std::string::npos ? "." : input.substr(0, slash));
  if (!ReadFileBytes(input, text)) {
    std::fprintf(stderr, "%s: cannot read\n", input.c_str());
    return 1;
  }
  if (!ParseResourceSource(text, source, error) || !WriteResourceLayout(source, bytes, error)) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (!WriteFileBytes(output, bytes)) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 1;
  }
  return 0;
}
