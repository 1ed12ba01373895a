// cavelo-dump FILE: reads one document with the reader its contents call
// for (tools/common/document_readers.h) and prints the canonical dump of
// what was read (DumpDocument), so dumps of one piece from two formats can
// be diffed.
#include <cstdio>
#include <string>

#include "common/document_readers.h"
#include "common/tool_cli.h"
#include "score/native/document_dump.h"
#include "text/text_init.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-dump", "FILE [--tune N]",
    "Reads one score document (native score, MIDI or karaoke, MusicXML, ABC), the reader chosen by\n"
    "its first bytes, and prints the canonical text dump of what was read on standard output.",
    "  --tune N           the N-th tune of an ABC file (1 by default)\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int tune = 1;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Int("--tune", 1, 32767, &tune) || args.Operand(&file)) continue;
    args.Unknown();
  }
  args.Require(!file.empty(), "FILE");
  if (args.Stopped()) return args.ExitStatus();
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  // Staff texts and chords are read into the text layer's records.
  InitTextLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure(kTool.name, result, error);
  const std::string dump = DumpDocument(&document);
  DisposeDocumentContents(&document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return tools::FinishStandardOutput(kTool.name, 0);
}
