// cavelo-dump FILE: reads one document with the reader its contents call
// for (tools/common/document_readers.h) and prints the canonical dump of
// what was read (DumpDocument), so dumps of one piece from two formats can
// be diffed.
#include <cstdio>
#include <string>

#include "common/document_readers.h"
#include "score/document_dump.h"
#include "text/text_init.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cavelo-dump FILE\n");
    return 2;
  }
  // Staff texts and chords are read into the text layer's records.
  InitTextLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(argv[1], &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure("cavelo-dump", result, error);
  const std::string dump = DumpDocument(&document);
  DisposeDocumentContents(&document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return 0;
}
