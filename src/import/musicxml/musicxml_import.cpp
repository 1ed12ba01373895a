// The MusicXML import driver: the phases in order, each in a file of its
// own, with what they share in musicxml_import_internal.h:
//   musicxml_parts.cpp       the part list and the parts: staves, instruments, the
//                            measure-number table, each note's timing, the events
//   musicxml_events.cpp      the measure table, and the events applied to it
//   musicxml_note_reader.cpp the notes of every part, with their marks
//                            (musicxml_note_marks.cpp) and their ties, slurs and
//                            beams (musicxml_note_links.cpp)
//   musicxml_finish.cpp      the passes that finish the document
// Here: the driver and the other calls of musicxml_import.h.
#include "import/musicxml/musicxml_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/files/files.h"
#include "foundation/memory/collection.h"
#include "foundation/saturate.h"
#include "engraving/layout/engrave_spacing.h"
#include "import/import_staves.h"
#include "import/musicxml/musicxml_bar_numbers.h"
#include "import/musicxml/musicxml_container.h"
#include "import/musicxml/musicxml_credits.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_page_setup.h"
#include "import/musicxml/musicxml_pictures.h"
#include "import/musicxml/musicxml_chords.h"
#include "import/musicxml/musicxml_directions.h"
#include "import/musicxml/musicxml_import_internal.h"
#include "import/musicxml/musicxml_lyrics.h"
#include "import/musicxml/musicxml_tree.h"
#include "notation/notes/stem_directions.h"
#include "playback/dynamics.h"
#include "playback/instruments.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/links/slur_shapes.h"
#include "score/staff_record.h"
#include "synth/sounds/sound_base.h"
#include "voice/sung_staves.h"
#include "voice/presets/voice_parameters.h"

using namespace musicxml_import;

namespace {

constexpr size_t kMaxFileBytes = 64u << 20;

namespace {

// The first staff numbers the measures where systems begin, as engravers
// do, unless the first part's first measure-numbering asks for every
// measure or for none.
void NumberMusicXmlMeasures(const XmlNode* root, ScoreHandle score) {
  if ((*score)->staffCount <= 0) return;
  const char* numbering = nullptr;
  if (const XmlNode* part = FindXmlChild(root, "part", 0))
    for (const XmlNode* measure : part->children) {
      if (measure->name != "measure") continue;
      for (const XmlNode* c : measure->children)
        if (c->name == "print")
          if (const XmlNode* n = FindXmlChild(c, "measure-numbering", 0)) numbering = GetXmlText(n);
      if (numbering) break;
    }
  if (numbering && std::strcmp(numbering, "none") == 0) return;
  StaffGeometry& g = (*(*score)->staves[0])->geometry;
  g.measureNumberSetting = 1;
  g.measureNumberAtSystemStarts = numbering && std::strcmp(numbering, "measure") == 0 ? 0 : 1;
  g.measureNumberInterval = 1;
  g.measureNumberFirst = 2;
  g.measureNumberStyle.tsFace = 2;
  g.measureNumberBoxed = 0;
}

}  // namespace

bool ImportMusicXml(DocumentRecord* document, const uint8_t* bytes, size_t size, MusicXmlImportResult* result) {
  std::string error;
  auto tree = ParseXmlTree(bytes, size, &error, true);
  if (!tree) {
    result->error = error;
    return false;
  }
  result->warnings = tree->warnings;
  const XmlNode* root = tree->root.children.empty() ? nullptr : tree->root.children[0];
  if (root && root->name == "score-timewise") {
    // Its measures are not inside its parts: an empty score would look like success.
    result->error = "timewise MusicXML documents are not read";
    return false;
  }
  if (!root || root->name != "score-partwise") {
    result->error = "not a partwise MusicXML document";
    return false;
  }
  ScoreHandle score = NewDefaultScore(document);
  if (!score) {
    result->error = "The score cannot be created";
    return false;
  }
  // Instruments the new score starts with play nothing of the file: their
  // sounds go and they are marked unused (the file's come after them).
  for (int32_t i = (*score)->instrumentCount - 1; i >= 0; i--)
    if (InstrumentRecord* instrument = GetScoreInstrument(score, i); instrument && instrument->used) {
      ReleaseInstrumentResources(instrument);
      instrument->used = 0;
    }
  CreateMetronomeInstruments(score);
  (*score)->tempo = 80;
  (*score)->document = document;
  document->currentScore = score;
  PrepareImportedDocument(document);
  auto im = std::make_unique<Import>();
  im->document = document;
  im->score = score;
  im->tree = tree.get();
  im->warnings = &result->warnings;
  im->cuts = &result->cuts;
  im->directions.document = document;
  im->directions.pending = &im->pending;
  im->directions.warnings = &result->warnings;
  im->directions.staffSizeFactor = GetMusicXmlStaffSizeFactor;
  im->timingSlot.assign(tree->elements.size(), 0);
  im->timing.resize(1);
  ResetMusicXmlEngravingValues();
  ResetMusicXmlLayout(document);
  ReadMusicXmlWorkTexts(tree.get(), document);
  ReadMusicXmlDefaults(tree.get(), &result->warnings);
  const std::string played = ReadMusicXmlOwnElements(*im, root);
  ExtractMusicXmlParts(*im);
  if ((*score)->staffCount == 0) CreateStaffWithInstrument(score, kStandardStaff, 1, false);
  BuildMusicXmlMeasures(*im);
  MakeMeasureTable(*im);
  SetScoreDirtyMask(score, 3);
  ApplyMusicXmlEvents(*im);
  SetScoreDirtyMask(score, 0);
  ReadMusicXmlParts(*im);
  FreeMusicXmlInstrumentIds(*im);
  NumberMusicXmlMeasures(root, score);
  // A file that never says which way its stems go (many written by hand)
  // would otherwise draw every stem up.
  // One shaping layout for all of them (the layout does not look at stems):
  // each staff's own slur batch would lay the whole score out again.
  std::vector<StaffHandle> unstemmed;
  for (int32_t i = 0; i < (*score)->staffCount; i++)
    if (!im->stemmedStaves.count((*score)->staves[i])) unstemmed.push_back((*score)->staves[i]);
  if (unstemmed.size() > 1) {
    const int16_t shaping = BeginSlurBatch(score, nullptr);
    for (StaffHandle staff : unstemmed) RecomputeStaffStems(staff);
    EndSlurBatch(score, nullptr, shaping);
  } else if (!unstemmed.empty()) {
    RecomputeStaffStems(unstemmed[0]);
  }
  ClearPartStaffLinks(*im);
  im->parts.clear();
  im->events.clear();
  ExtendMeasureCountToContent(score, true);
  // MusicXML scores are engraved: the notes' durations space them, and each
  // measure's width follows (auto width).
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyAll);
  for (const PendingChordSymbol& c : im->chordSymbols)
    ImportMusicXmlChordSymbol(im->directions, c.harmony, c.staff, c.tick, c.divisions, c.placement);
  im->chordSymbols.clear();
  ApplyMusicXmlEngravingValues(document);
  FillMissingLyricSyllables(document);
  ComputeScoreEngraveSpacingOf(score);
  StoreBarNumberCollection(score, im->table);
  MarkMultipleRestGroups(score, im->table);
  if (im->smallestMultipleRest > 0)
    for (PageSettingsRecord& settings : document->pageSettings) {
      settings.multiRestMode |= 1;
      settings.multiRestMinimum = static_cast<int16_t>(std::min<int32_t>(im->smallestMultipleRest, INT16_MAX));
    }
  // The file's pages: credits, then its layout, then the credits that
  // repeat a header text become it, and the layout again with them.
  ImportMusicXmlCredits(document, tree.get());
  RefreshDirtyScore(score, 4);
  ApplyMusicXmlPageSetup(document);
  AdoptCreditsAsDocumentTexts(document);
  ApplyMusicXmlPageSetup(document);
  // The staves have their final sizes: the objects placed in spaces take
  // their positions from them.
  PlaceImportedStaffObjects(im->directions);
  SetDynamicsGroupScope(document);
  ImportMusicXmlPictures(document, tree.get());
  ImportMusicXmlGraphicObjects(document, tree.get());
  // The steps after the spacing pass set the page, the texts and the staves'
  // sizes: the positions are taken again when next asked.
  FreeEngravePositions(score);
  FitFreeTextEnds(document);
  PlaceImportedChordDiagrams(document);
  ResetMusicXmlLayout(nullptr);
  // Nothing below reads the elements again.
  im->tree = nullptr;
  FreeXmlTree(&tree);
  // The staves with lyrics get their language (the file's first) and voice
  // settings now, so that the transposition lands in the settings they keep.
  SetUpSungStaves(score, false);
  ApplyTranspositionToSungVoices(document);
  ApplyInstrumentMixToStaves(score);
  ApplyPlayedMeasures(*im, played);
  RebuildPlayOrder(score, 0);
  MapInstrumentsToSoundBase(document, 0, 0);
  // The played pitches (octave lines) and the velocity curves, as after a native read.
  PrepareDynamicsForPlayback(score);
  (*score)->hasSelection = 0;
  (*score)->selStart = (*score)->selEnd = 0;
  (*score)->selFirstStaff = (*score)->selLastStaff = 0;
  return true;
}

}  // namespace

int32_t NoteTypeTicks(const char* type) {
  static const struct {
    const char* name;
    int32_t ticks;
  } kTypes[] = {{"long", 645120}, {"breve", 322560}, {"whole", 161280}, {"half", 80640},  {"quarter", 40320},
                {"eighth", 20160}, {"16th", 10080},   {"32nd", 5040},    {"64th", 2520},   {"128th", 1260},
                {"256th", 630}};
  if (!type) return 1260;
  const unsigned char first = AsciiLower(static_cast<unsigned char>(*type));
  for (const auto& t : kTypes)
    if (static_cast<unsigned char>(t.name[0]) == first && EqualsIgnoringCase(type, t.name)) return t.ticks;
  return 1260;
}

void TimeSignatureFromLength(int32_t length, int32_t beatType, TimeSignature* out) {
  length = std::max(length, kTickGrain);
  int32_t numerator = 0, denominator = 0;
  if (beatType > 0 && beatType <= 128 && kXmlWholeTicks % beatType == 0 && length % (kXmlWholeTicks / beatType) == 0) {
    numerator = length / (kXmlWholeTicks / beatType);
    denominator = beatType;
  } else {
    for (int32_t d : {2, 4, 8, 16, 32, 64})
      if (length % (kXmlWholeTicks / d) == 0) {
        numerator = length / (kXmlWholeTicks / d);
        denominator = d;
        break;
      }
    if (!denominator) {  // the score's signatures stop at 64ths
      denominator = 64;
      numerator = (length + 2 * kTickGrain - 1) / (2 * kTickGrain);
    }
  }
  while (numerator >= 129 && denominator > 1) numerator /= 2, denominator /= 2;
  numerator = std::min(std::max(numerator, 1), 128);
  std::memset(out, 0, sizeof *out);
  out->numerator = out->partA = static_cast<int16_t>(numerator);
  out->denominator = out->partDenominator = static_cast<int16_t>(denominator);
  out->byte1 = 1;
  MakeBeatAccentSet(numerator, out->accents);
}

int32_t MeasureIndexFromBarNumber(ScoreHandle score, int32_t n) {
  BarNumberRecord r;
  int32_t size = sizeof r;
  if (!score || !(*score)->auxCollection ||
      GetCollectionItem((*score)->auxCollection, kBarNumberTag, n - 1, &size, &r) != 0 || size != sizeof r)
    return n;
  return r.measureIndex + 1;
}

void ApplyTranspositionToSungVoices(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  for (int32_t i = 0; i < (*score)->staffCount; i++) {
    StaffHandle staff = (*score)->staves[i];
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    VoiceParameters* voice = StaffVoiceParametersOf(staff);
    if (!IsSungStaff(staff) || !instrument || !voice) continue;
    // Whole octaves go to the voice's octave shift, the rest stays semitones
    // (-11..11); the instrument keeps its transposition.
    int32_t t = instrument->transposition;
    int32_t octave = voice->decalageOctave;
    if (t >= 12) {
      const int32_t add = (t - 12) / 12 + 1;
      octave += add;
      t -= 12 * add;
    }
    while (t < -11) {
      octave--;
      t += 12;
    }
    voice->decalageOctave = SaturateToInt16(octave);
    if (t != voice->decalageDemiTon) {
      voice->decalageDemiTon = static_cast<int16_t>(t);
      // Marked for the next rendering only: nothing is shown yet to be told.
      (*staff)->voiceDone = 0;
      (*staff)->voiceChanged = 1;
    }
  }
}

bool LooksLikeMusicXmlFile(const uint8_t* head, size_t size) {
  if (LooksLikeZipArchive(head, size)) return true;
  size_t i = 0;
  if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < size && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) i++;
  return i < size && head[i] == '<';
}

bool ImportMusicXmlBytes(DocumentRecord* document, const uint8_t* bytes, size_t size, const char* fileName,
                         ImportResult* result) {
  ImportResult local;
  if (!result) result = &local;
  *result = ImportResult{};
  std::vector<uint8_t> unpacked;
  const uint8_t* original = bytes;
  const size_t originalSize = size;
  if (LooksLikeZipArchive(bytes, size)) {
    if (!ReadMusicXmlContainer(bytes, size, fileName, &unpacked, &result->error)) return false;
    bytes = unpacked.data();
    size = unpacked.size();
  }
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  // Credit images are entries of the container beside the document.
  SetMusicXmlCreditContainer(unpacked.empty() ? nullptr : original, unpacked.empty() ? 0 : originalSize);
  const bool imported = ImportMusicXml(fresh.get(), bytes, size, result);
  SetMusicXmlCreditContainer(nullptr, 0);
  if (!imported) {
    DisposeDocumentContents(fresh.get());
    return false;
  }
  HandOverDocument(fresh.get(), document);
  return true;
}

bool LoadMusicXmlFile(const char* path, DocumentRecord* document, std::string* error) {
  std::string reason;
  FILE* in = OpenUserFile(path, "rb", &reason);
  if (!in) {
    if (error) *error = std::string("cannot open ") + path + ": " + reason;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (bytes.size() + n > kMaxFileBytes) {
      std::fclose(in);
      if (error) *error = "the file is too large";
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  ImportResult result;
  const bool ok = ImportMusicXmlBytes(document, bytes.data(), bytes.size(), path, &result);
  if (error) {
    *error = ok ? "" : result.error;
    if (ok)
      for (const std::string& w : result.warnings) *error += (error->empty() ? "" : "\n") + w;
  }
  return ok;
}
