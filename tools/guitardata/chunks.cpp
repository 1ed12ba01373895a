// cavelo-guitardata chunks SOURCE -o FILE | chunks --dump FILE [-o TEXT]
#include <cstdio>
#include <string>

#include "chunk_text.h"
#include "common/tool_cli.h"
#include "guitardata.h"
#include "tool_io.h"

namespace guitardata {

namespace {
const tools::ToolDescription kTool = {
    "cavelo-guitardata chunks", "(SOURCE -o FILE | --dump FILE [-o TEXT])",
    "Compiles a chunk source (nested \"chunk TAG NUMBER\" ... \"end\" blocks, one typed field\n"
    "a line) into a tagged chunk file, or with --dump writes a tagged chunk file back as that\n"
    "text (to standard output without -o).",
    "  -o FILE            the file to write\n"
    "  --dump FILE        the tagged chunk file to write as text\n"};
}  // namespace

int ChunksCommand(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::string source, dump, out;
  while (args.Next()) {
    if (args.Value("-o", &out) || args.Value("--dump", &dump) || args.Operand(&source)) continue;
    args.Unknown();
  }
  if (!args.Stopped()) {
    if (!dump.empty() && !source.empty()) args.Fail("--dump and SOURCE exclude each other");
    else if (dump.empty()) {
      args.Require(!source.empty(), "SOURCE");
      if (!args.Stopped()) args.Require(!out.empty(), "-o FILE");
    }
  }
  if (args.Stopped()) return args.ExitStatus();
  const std::string& input = dump.empty() ? source : dump;
  std::string bytes, reason;
  if (!ReadFileBytes(input, bytes, &reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, input.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  std::string result, error;
  const bool ok = dump.empty() ? CompileChunkText(bytes, result, error) : DumpChunkBytes(bytes, result, error);
  if (!ok) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, input.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  if (!WriteOutputBytes(out.empty() ? "-" : out, result, &reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, out.empty() ? "standard output" : out.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}

}  // namespace guitardata
