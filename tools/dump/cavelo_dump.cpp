// cavelo-dump FILE: reads one document with the reader its contents call
// for (tools/common/document_readers.h) and prints the canonical dump of
// what was read (DumpDocument), so dumps of one piece from two formats can
// be diffed. After it, for every staff with a tablature, each note's place
// as the tablature chooses it: string and fret, harmonica hole, or button.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/app_folder.h"
#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "common/plucked_model.h"
#include "common/tool_cli.h"
#include "foundation/files/folder_table.h"
#include "import/abc/abc_import.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/native/document_dump.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "text/text_init.h"
#include "voice/languages/singing_languages.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-dump",
    "FILE [--tune N | --tunes | --seconds | --pluck MODEL | --sung STAFF] | --languages [FOLDER] | --fragments [FILE] | --phonemes LANG TEXT",
    "Reads one score document (native score, MIDI or karaoke, MusicXML, ABC), the reader chosen by\n"
    "its first bytes, and prints the canonical text dump of what was read on standard output.\n"
    "With --tunes it lists an ABC file as the play list does: every tune imported in turn,\n"
    "one line each, \"N<tab>notes<tab>title\". With --seconds it prints the notes of the current\n"
    "score through its tempo map instead, one line each, \"staff onset end pitch\" (staff from 1,\n"
    "times in seconds, score order).\n"
    "With --pluck every staff plays a copy of the plucked-string model of the chunk file MODEL and\n"
    "each note's play annotations are printed instead: \"N tick T pitch P string S fret F gap MS next\n"
    "F silence 0|1 chord C rank R of K strum 1|-1|0 same-voice 0|1 beat B\" (strings from 1, 0 none).\n"
    "Otherwise, after the dump, for each staff with a tablature, every note's place on it: \"string S\n"
    "fret F\" (strings counted from 1), \"hole H blow|draw code C\" or \"button B row R push|pull\",\n"
    "and the pitch that place sounds; \"none\" for a note the tablature cannot place. Then, for\n"
    "the staves whose instruments the instrument table (VtlSynth.cfg) plays through the\n"
    "plucked-string model, the play annotations as --pluck prints them.\n"
    "With --fragments it prints a voice fragments file (the application folder's\n"
    "Chorivox/Data/VoiceFragments.vsv when FILE is left out) as the singing voice loads it, one\n"
    "line a fragment.\n"
    "With --sung the staff STAFF (from 1) is sung with the application folder's voice and what the\n"
    "singing voice makes of it is printed: its sung syllables (\"syllable N start MS score MS duration\n"
    "MS text \"T\" notes K PITCH/V,V,V...\"), the note entries of its voice line (phonemes, pitch\n"
    "records, fragments and their split around the nucleus) and each choir voice's events.",
    "  --tune N           the N-th tune of an ABC file (1 by default; 0 the whole file)\n"
    "  --tunes            list every tune of an ABC file\n"
    "  --seconds          the current score's notes in seconds\n"
    "  --pluck MODEL      the play annotations of the notes on the plucked-string model MODEL\n"
    "  --sung STAFF       the sung syllables, note entries and voice events of the staff STAFF\n"
    "  --languages        the singing languages of the application folder's \"Chorivox/Languages/\"\n"
    "                     (or of FOLDER, a folder of language folders), one block each by id: code,\n"
    "                     id, tag, flags, pre- and postprocessing, counts of phonemes, rules,\n"
    "                     substitutions, alphabet letters, solo letters, and each word list\n"
    "  --fragments        print a voice fragments file\n"
    "  --phonemes LANG    the phonemes the singing voice gives the words of TEXT in the language\n"
    "                     LANG (a code such as fre-0): one line per word, the word, a tab and the\n"
    "                     SAMPA names of its phonemes, then \"liaison X\" when a consonant is sung\n"
    "                     before it; '-' marks syllables, an apostrophe ends a word; TEXT \"-\"\n"
    "                     reads phrases from standard input, one per line\n"};

// A note's place on its staff's tablature, as the tablature writes it.
std::string Place(const TablatureRecord& tab, const StaffSymbol& s) {
  const int32_t first = static_cast<int8_t>(s.fretting[0]);
  char text[96];
  if (first < 0) return "none";
  if (tab.subType == kHarmonicaTablature) {
    const int32_t code = s.fretting[1] & 15;
    std::snprintf(text, sizeof text, "hole %d %s code %d", first + 1, code & 1 ? "blow" : "draw", code);
  } else if (tab.subType == kButtonRowTablature) {
    std::snprintf(text, sizeof text, "button %d row %d %s", first, (s.fretting[1] & 15) + 1,
                  (s.fretting[1] & 16) ? "pull" : "push");
  } else {
    const int32_t string = static_cast<int8_t>(s.fretting[1]);
    if (string < 0) return "none";
    std::snprintf(text, sizeof text, "string %d fret %d", string + 1, first);
  }
  return text;
}

bool HasTablature(DocumentRecord* document) {
  for (int32_t k = 0; k < document->scoreCount; ++k) {
    ScoreHandle score = document->scoreList[k];
    if (!score || !*score) continue;
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (StaffHandle staff = GetScoreStaff(score, i); staff && (*staff)->tablature) return true;
  }
  return false;
}

// Every tablature staff's notes, placed as drawing would place them.
std::string TablaturePlaces(DocumentRecord* document) {
  std::string out;
  for (int32_t k = 0; k < document->scoreCount; ++k) {
    ScoreHandle score = document->scoreList[k];
    if (!score || !*score) continue;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = GetScoreStaff(score, i);
      TablatureRecord* found = staff ? TablatureOf(GetStaffTablature(staff)) : nullptr;
      if (!found) continue;
      EnsureTablatureFingering(staff);
      found = TablatureOf(GetStaffTablature(staff));
      if (!found) continue;
      const TablatureRecord tab = *found;
      char line[160];
      std::snprintf(line, sizeof line, "tablature score %d staff %d sub-type %u\n", k, i, tab.subType);
      out += line;
      for (int32_t n = 0; n < (*staff)->symbolCount; ++n) {
        const StaffSymbol s = *GetStaffSymbol(staff, n);
        if (s.pitch < 0) continue;
        const std::string place = Place(tab, s);
        int32_t sounds = -1;
        if (place != "none" && tab.handlers.TabPitchOfPosition)
          sounds = tab.handlers.TabPitchOfPosition(staff, static_cast<int16_t>(s.fretting[1]),
                                                   static_cast<int16_t>(static_cast<int8_t>(s.fretting[0])));
        std::snprintf(line, sizeof line, "  %d tick %d pitch %d %s sounds %d\n", n, GetSymbolTime(staff, n), s.pitch,
                      place.c_str(), sounds);
        out += line;
      }
    }
  }
  return out;
}

// The play list's reading of an ABC file: tune after tune until one fails.
int ListTunes(const std::string& file) {
  char absolute[4096];
  const char* path = realpath(file.c_str(), absolute) ? absolute : file.c_str();
  tools::StartImportLayers();
  // Read once; each tune is then imported from the bytes.
  std::string reason;
  std::FILE* in = OpenRegularFileStream(path, "rb", &reason);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kTool.name, file.c_str(), reason.c_str());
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
    // The record ends with the loop: freed, not cleared again.
    ReleaseDocumentContents(&document);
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

// ---- --languages: the singing languages' registry ----

int DumpLanguages(std::string folder) {
  std::string reason;
  if (folder.empty() && !tools::FindApplicationItem("Chorivox/Languages", &folder, &reason)) {
    std::fprintf(stderr, "%s: %s\n", kTool.name, reason.c_str());
    return 1;
  }
  LoadSingingLanguagesFrom(MakeAbsolutePath(folder.c_str()).c_str());
  std::string out;
  char line[512];
  for (int32_t i = 0; i < CountSingingLanguages(); ++i) {
    const LanguageRecord* language = GetLanguageRecordAt(i);
    size_t rules = 0;
    // Asked for through the registry: compiled rules are read on first use.
    const LetterDictionary* dictionary = GetLanguageDictionary(language->id);
    for (const LetterRuleGroup& group : dictionary ? *dictionary : language->dictionary)
      for (const LetterRuleSet& set : group.sets) rules += set.rules.size();
    int32_t substitutions = 0;
    while (substitutions < kSubstitutionSlots && language->substitutions[substitutions].source[0]) ++substitutions;
    int32_t alphabet = 0;
    while (alphabet < kLanguageAlphabetSize && language->alphabet[alphabet]) ++alphabet;
    std::snprintf(line, sizeof line,
                  "%s id %u tag \"%s\" flags %d pre \"%s\" post \"%s\" case %u sampa %u\n"
                  "  phonemes %zu rules %zu substitutions %d alphabet %d solo letters %zu cantor %u/%u\n",
                  language->code, language->id, language->tag, language->flags, language->preprocessing,
                  language->postprocessing, language->caseFlag, language->sampaFlag, language->phonemeTable.size(),
                  rules, substitutions, alphabet, language->soloLetters.size(), language->cantorFragments.count,
                  language->cantorAliases.count);
    out += line;
    for (const ExceptionList& list : language->exceptionLists) {
      std::snprintf(line, sizeof line, "  list \"%s\" words %zu\n", list.name, list.offsets.size());
      out += line;
    }
  }
  FreeSingingLanguages();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return tools::FinishStandardOutput(kTool.name, 0);
}

// The notes' play annotations on a plucked-string model.
int PluckAnnotations(const std::string& file, const std::string& modelPath) {
  std::string error;
  PhysicalInstrument* model = tools::ReadPluckedModelFile(modelPath.c_str(), &error);
  if (!model) {
    std::fprintf(stderr, "%s: %s\n", kTool.name, error.c_str());
    return tools::kExitFailure;
  }
  InitTextLayer();
  if (InitGraphicsLayer()) EnumerateSystemFonts();
  InitNotationLayer();
  tools::InstallToolPlaybackHost();
  DocumentRecord document;
  InitDocumentRecord(&document);
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) {
    DisposePhysicalInstrument(model);
    return tools::ReportLoadFailure(kTool.name, result, error);
  }
  std::string out;
  if (document.currentScore && tools::AttachPluckedModel(document.currentScore, model, -1.0F))
    out = tools::PlayAnnotations(document.currentScore);
  DisposePhysicalInstrument(model);
  DisposeDocumentContents(&document);
  ReleaseStrokeSources();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return tools::FinishStandardOutput(kTool.name, 0);
}

// After the dump, the play annotations of the staves whose instruments the
// instrument table gives the plucked-string model, as playback prepares them.
std::string TablePluckAnnotations(DocumentRecord* document) {
  if (!document->currentScore) return {};
  if (tools::LoadTablePluckedInstruments(document, tools::LastDocumentImported()) <= 0) return {};
  if (InitGraphicsLayer()) EnumerateSystemFonts();
  InitNotationLayer();
  tools::InstallToolPlaybackHost();
  std::string out = tools::PlayAnnotations(document->currentScore);
  ReleaseStrokeSources();
  return out;
}

}  // namespace

int DumpFragmentsFile(const char* tool, std::string path);
int DumpPhonemes(const char* tool, const std::string& code, const std::string& text);
int DumpSungStaff(const char* tool, const std::string& file, int32_t number);

int main(int argc, char** argv) {
  std::string file, pluck;
  int tune = 1;
  bool tunes = false, seconds = false, languages = false, fragments = false;
  std::string phonemes;
  int sung = 0;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Int("--tune", 0, 32767, &tune) || args.Flag("--tunes", &tunes) || args.Flag("--seconds", &seconds) ||
        args.Flag("--fragments", &fragments) || args.Value("--pluck", &pluck) || args.Operand(&file))
      continue;
    if (args.Flag("--languages", &languages)) continue;
    if (args.Value("--phonemes", &phonemes)) continue;
    if (args.Int("--sung", 1, 32767, &sung)) continue;
    args.Unknown();
  }
  if (languages && !args.Stopped()) return DumpLanguages(file);
  if (!phonemes.empty() && !args.Stopped()) return DumpPhonemes(kTool.name, phonemes, file);
  args.Require(!file.empty() || fragments, "FILE");
  if (args.Stopped()) return args.ExitStatus();
  if (fragments) return DumpFragmentsFile(kTool.name, file);
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  if (tunes) return ListTunes(file);
  if (!pluck.empty()) return PluckAnnotations(file, pluck);
  if (sung > 0) return DumpSungStaff(kTool.name, file, sung);
  // Staff texts and chords are read into the text layer's records.
  InitTextLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure(kTool.name, result, error);
  std::string dump = seconds ? NoteSeconds(document.currentScore) : DumpDocument(&document);
  // Tablatures are placed by the notation layer, read with it: the document
  // is read again with it installed, only when it has a tablature.
  if (!seconds && HasTablature(&document)) {
    DisposeDocumentContents(&document);
    // Its texts are measured with the system's fonts.
    if (InitGraphicsLayer()) EnumerateSystemFonts();
    InitNotationLayer();
    InitDocumentRecord(&document);
    if (tools::LoadDocumentByContents(file.c_str(), &document, &error) == tools::LoadResult::kLoaded)
      dump += TablaturePlaces(&document);
  }
  if (!seconds) dump += TablePluckAnnotations(&document);
  DisposeDocumentContents(&document);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return tools::FinishStandardOutput(kTool.name, 0);
}
