// cavelo-dump FILE: reads one document with the reader its contents call
// for (tools/common/document_readers.h) and prints the canonical dump of
// what was read (DumpDocument), so dumps of one piece from two formats can
// be diffed.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/document_readers.h"
#include "common/tool_cli.h"
#include "score/native/document_dump.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "text/text_init.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-dump", "FILE [--tune N | --tunes | --seconds]",
    "Reads one score document (native score, MIDI or karaoke, MusicXML, ABC), the reader chosen by\n"
    "its first bytes, and prints the canonical text dump of what was read on standard output.\n"
    "With --tunes it lists an ABC file as the play list does: every tune imported in turn,\n"
    "one line each, \"N<tab>notes<tab>title\". With --seconds it prints the notes of the current\n"
    "score through its tempo map instead, one line each, \"staff onset end pitch\" (staff from 1,\n"
    "times in seconds, score order).",
    "  --tune N           the N-th tune of an ABC file (1 by default; 0 the whole file)\n"
    "  --tunes            list every tune of an ABC file\n"
    "  --seconds          the current score's notes in seconds\n"};

// The play list's reading of an ABC file: tune after tune until one fails.
int ListTunes(const std::string& file) {
  char absolute[4096];
  const char* path = realpath(file.c_str(), absolute) ? absolute : file.c_str();
  tools::StartImportLayers();
  // Read once; each tune is then imported from the bytes.
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "%s: cannot open %s\n", kTool.name, file.c_str());
    return tools::kExitFailure;
  }
  std::string bytes;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
  std::fclose(in);
  int16_t count = 0;
  for (int16_t index = 0; index < INT16_MAX; ++index) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    if (!ImportAbcBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), index, nullptr)) {
      DisposeDocumentContents(&document);
      break;
    }
    int32_t notes = 0;
    for (int32_t s = 0; s < (*document.currentScore)->staffCount; ++s) {
      StaffHandle staff = (*document.currentScore)->staves[s];
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i) notes += GetStaffSymbol(staff, i)->pitch >= 0;
    }
    std::printf("%d\t%d\t%s\n", index + 1, notes, document.texts[0].text);
    DisposeDocumentContents(&document);
    ++count;
  }
  if (count == 0) {
    std::fprintf(stderr, "%s: %s: no ABC tune\n", kTool.name, file.c_str());
    return tools::kExitFailure;
  }
  return tools::FinishStandardOutput(kTool.name, 0);
}

// Every note of the current score with its onset and end in seconds.
std::string NoteSeconds(ScoreHandle score) {
  std::string out;
  BuildTimeMap(score, false);
  char line[128];
  for (int32_t s = 0; s < (*score)->staffCount; ++s) {
    StaffHandle staff = (*score)->staves[s];
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* symbol = GetStaffSymbol(staff, i);
      if (symbol->pitch < 0) continue;
      const int32_t tick = GetSymbolTime(staff, i);
      std::snprintf(line, sizeof line, "%d %.6f %.6f %d\n", s + 1, PositionToTimeExact(score, tick, false) / 1000.0,
                    PositionToTimeExact(score, tick + static_cast<int32_t>(symbol->duration), false) / 1000.0,
                    symbol->pitch);
      out += line;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int tune = 1;
  bool tunes = false, seconds = false;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Int("--tune", 0, 32767, &tune) || args.Flag("--tunes", &tunes) || args.Flag("--seconds", &seconds) || args.Operand(&file)) continue;
    args.Unknown();
  }
  args.Require(!file.empty(), "FILE");
  if (args.Stopped()) return args.ExitStatus();
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  if (tunes) return ListTunes(file);
  // Staff texts and chords are read into the text layer's records.
  InitTextLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure(kTool.name, result, error);
  const std::string dump = seconds ? NoteSeconds(document.currentScore) : DumpDocument(&document);
  DisposeDocumentContents(&document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return tools::FinishStandardOutput(kTool.name, 0);
}
