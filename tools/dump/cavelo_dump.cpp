// cavelo-dump FILE: reads one document with the reader its contents call
// for and prints the canonical dump of what was read (DumpDocument). A
// reader of a new format adds a row to kReaders; every format then prints
// the same way, so dumps of one piece from two formats can be diffed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "score/document_dump.h"
#include "score/native_reader.h"
#include "text/text_init.h"

namespace {

struct Reader {
  const char* name;
  // Whether the file's first bytes are this format's.
  bool (*Recognises)(const std::vector<uint8_t>& head);
  bool (*Load)(const char* path, DocumentRecord* document, std::string* error);
};

bool IsNative(const std::vector<uint8_t>& head) {
  return head.size() >= 4 && (std::memcmp(head.data(), "GAML", 4) == 0 || std::memcmp(head.data(), "DOVO", 4) == 0);
}

const Reader kReaders[] = {
    {"native score", IsNative, LoadNativeScoreFile},
};

std::vector<uint8_t> Head(const char* path) {
  std::vector<uint8_t> head(16);
  FILE* file = std::fopen(path, "rb");
  if (!file) return {};
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return head;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cavelo-dump FILE\n");
    return 2;
  }
  // Staff texts and chords are read into the text layer's records.
  InitTextLayer();
  // The score stream opens absolute paths.
  char absolute[4096];
  const char* path = realpath(argv[1], absolute) ? absolute : argv[1];
  FILE* probe = std::fopen(path, "rb");
  if (!probe) {
    std::fprintf(stderr, "cavelo-dump: %s: cannot open\n", argv[1]);
    return 1;
  }
  std::fclose(probe);
  const std::vector<uint8_t> head = Head(path);
  for (const Reader& reader : kReaders) {
    if (!reader.Recognises(head)) continue;
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    if (!reader.Load(path, &document, &error)) {
      std::fprintf(stderr, "cavelo-dump: %s: %s: %s\n", path, reader.name, error.c_str());
      return 1;
    }
    const std::string dump = DumpDocument(&document);
    DisposeDocumentContents(&document);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "cavelo-dump: %s: not a document any reader knows\n", path);
  return 1;
}
