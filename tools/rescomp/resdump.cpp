// cavelo-resdump FILE [--encoding mac-roman|shift-jis] [-o SOURCE]: prints a
// resource file as source text that compiles back to the same bytes.
#include <cstdio>
#include <cstring>
#include <string>

#include "resource_source.h"
#include "tool_io.h"

int main(int argc, char** argv) {
  std::string input, output;
  ResourceSource source;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--encoding") == 0 && i + 1 < argc) {
      usage = usage || !ParseEncodingName(argv[++i], source.encoding);
    } else if (input.empty()) {
      input = argv[i];
    } else {
      usage = true;
    }
  }
  if (usage || input.empty()) {
    std::fprintf(stderr, "usage: cavelo-resdump FILE [--encoding mac-roman|shift-jis] [-o SOURCE]\n");
    return 2;
  }
  std::string bytes, error;
  if (!ReadFileBytes(input, bytes)) {
    std::fprintf(stderr, "%s: cannot read\n", input.c_str());
    return 1;
  }
  const ResourceEncoding encoding = source.encoding;
  if (!ReadResourceLayout(bytes, source, error)) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  source.encoding = encoding;
  const std::string text = DumpResourceSource(source);
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
  }
  if (!WriteFileBytes(output, text)) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 1;
  }
  return 0;
}
