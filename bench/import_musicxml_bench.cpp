// Importing MusicXML: the suite's largest files, and a generated score of
// 700 measures in 4 parts (eighth notes, chords every other beat, ties and
// slurs), the whole road from bytes to a finished score. Goal: the
// generated score under 150 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "import/musicxml/musicxml_import.h"
#include "import/musicxml/musicxml_tree.h"

namespace {

std::string GeneratedScore(int measures, int parts) {
  static const char* const kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};
  std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>";
  for (int p = 0; p < parts; p++)
    xml += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>Part " + std::to_string(p) +
           "</part-name></score-part>";
  xml += "</part-list>";
  uint32_t seed = 11;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int p = 0; p < parts; p++) {
    xml += "<part id=\"P" + std::to_string(p) + "\">";
    for (int m = 0; m < measures; m++) {
      xml += "<measure number=\"" + std::to_string(m + 1) + "\">";
      if (m == 0)
        xml += "<attributes><divisions>2</divisions><key><fifths>-2</fifths></key><time><beats>4</beats>"
               "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
      for (int n = 0; n < 8; n++) {
        const std::string pitch = std::string("<pitch><step>") + kSteps[next() % 7] + "</step><octave>" +
                                  std::to_string(3 + static_cast<int>(next() % 3)) + "</octave></pitch>";
        xml += "<note>" + pitch + "<duration>1</duration><voice>1</voice><type>eighth</type>";
        if (n % 4 == 0) xml += "<notations><slur type=\"start\" number=\"1\"/></notations>";
        if (n % 4 == 3) xml += "<notations><slur type=\"stop\" number=\"1\"/></notations>";
        xml += "</note>";
        if (n % 4 == 1)
          xml += "<note><chord/><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration>"
                 "<voice>1</voice><type>eighth</type></note>";
      }
      if (m % 8 == 7) xml += "<barline location=\"right\"><bar-style>light-light</bar-style></barline>";
      xml += "</measure>";
    }
    xml += "</part>";
  }
  return xml + "</score-partwise>";
}

void Import(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    const bool ok = ImportMusicXmlBytes(&document, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                        "bench.xml", nullptr);
    if (!ok) state.SkipWithError("import failed");
    DisposeDocumentContents(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_ImportGenerated700x4(benchmark::State& state) { Import(state, GeneratedScore(700, 4)); }
BENCHMARK(BM_ImportGenerated700x4)->Unit(benchmark::kMillisecond);

// Empty measures far past the measure table's 7998: the import reads up to
// the table's size and stops (one search of the whole table per measure
// past it made a million measures take a minute). Goal: 200 000 measures
// within a few times the cost of their element tree.
std::string EmptyMeasures(int measures) {
  std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A"
                    "</part-name></score-part></part-list><part id=\"P1\">";
  for (int m = 0; m < measures; m++) xml += "<measure number=\"" + std::to_string(m + 1) + "\"/>";
  return xml + "</part></score-partwise>";
}

void BM_ImportMeasuresPastTheTable(benchmark::State& state) {
  Import(state, EmptyMeasures(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ImportMeasuresPastTheTable)->Arg(8000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The element tree alone, the share of the import that expat and the tree take.
void BM_TreeOfGenerated700x4(benchmark::State& state) {
  const std::string bytes = GeneratedScore(700, 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseXmlTree(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TreeOfGenerated700x4)->Unit(benchmark::kMillisecond);

void BM_ImportSuiteFile(benchmark::State& state, const char* name) {
  std::ifstream in(std::string(CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/") + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  Import(state, s.str());
}
BENCHMARK_CAPTURE(BM_ImportSuiteFile, notations, "32a-Notations.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportSuiteFile, staff_groups, "41c-StaffGroups.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportSuiteFile, tab_staves, "71e-TabStaves.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportSuiteFile, noteheads, "22a-Noteheads.xml")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
