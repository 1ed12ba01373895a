/*
 * Picks the reader for a score, module or audio file and runs it, turning the file into a
 * document. One constant table ties each format to its extensions, a test of the first bytes, a
 * read function and the steps to run before and after the read. A caller takes the file's head
 * with ReadDocumentHead, gives it with the path to FindDocumentReader and uses the entry that
 * comes back. The read functions share one signature, hiding the different importers and their
 * result types, and report failure as false. The native and MusicXML reads work on the current
 * stream, which must be open by then, while the audio read opens the path itself.
 */
#include "import/document_readers.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "engraving/layout/engrave_spacing.h"
#include "engraving/layout/page_settings.h"
#include "foundation/files/files.h"
#include "import/abc/abc_import.h"
#include "import/audio/audio_file_import.h"
#include "import/audio/audio_score.h"
#include "import/midi/midi_import.h"
#include "import/modules/module_import.h"
#include "import/musicxml/musicxml_import.h"
#include "score/native/native_reader.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "synth/sounds/sound_base.h"

namespace {

// A MusicXML document larger than this is not one anybody wrote.
constexpr int32_t kMaxMusicXmlFileBytes = 64 << 20;

// ---- Marks --------------------------------------------------------------------------------------

bool IsNativeScore(const uint8_t* head, size_t size) {
  // The size test comes first because std::equal reads four bytes whatever the buffer holds.
  return size >= 4 && (std::equal(head, head + 4, "GAML") || std::equal(head, head + 4, "DOVO"));
}

// The MusicXML test has always seen the first 16 bytes only.
bool IsMusicXmlFile(const uint8_t* head, size_t size) { return LooksLikeMusicXmlFile(head, std::min<size_t>(size, 16)); }

// The tracker formats that are not read are the module reader's to refuse.
bool IsModule(const uint8_t* head, size_t size) {
  // Claiming the formats that are not read sends them to ReadModule, whose importer gets the
  // result to fill, instead of leaving them without a reader.
  return LooksLikeS3MFile(head, size) || LooksLikeModFile(head, size) || ModuleFormatNotRead(head, size);
}

// ---- Reads --------------------------------------------------------------------------------------

bool ReadNative(const DocumentReadRequest&, DocumentRecord* document, ImportResult* result) {
  // The score is read into a record of its own, so a failed read leaves the caller's document as
  // it was.
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  // CurrentFileVersion is shared by the whole program and the read may change it. A failure puts
  // the old value back; a success leaves what the read set.
  const uint16_t savedVersion = CurrentFileVersion;
  // The damage read around stays with NativeReadWarnings: callers have
  // never been told it here.
  ImportResult read;
  const bool ok = ReadScoreDocument(fresh.get(), &read);
  // Closed before the outcome is looked at, so both paths leave no open stream behind.
  CloseStream();
  if (!ok) {
    DisposeDocumentContents(fresh.get());
    CurrentFileVersion = savedVersion;
    result->error = read.error;
    return false;
  }
  // The contents must be handed over before the return, where the unique_ptr deletes the temporary
  // record.
  HandOverDocument(fresh.get(), document);
  return true;
}

bool ReadMidi(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result) {
  MidiImportResult midi;
  // The importer fills its own result type, which is copied to the caller's whether or not the
  // import worked, so a failure's details get out too.
  const bool ok = ImportMidiFile(document, false, request.name, &midi) != 0;
  *result = midi;
  return ok;
}

bool ReadMusicXml(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result) {
  const int64_t size = StreamSizeFromStart();
  // The limit is 64 << 20, or 67108864 bytes: a file of just that size is still read, one byte
  // more is refused. It also keeps the size within the int32_t that StreamReadBytes takes.
  if (size < 0 || size > kMaxMusicXmlFileBytes) {
    result->error = TooLargeMessage(size, "a MusicXML document", kMaxMusicXmlFileBytes);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  StreamReadBytes(bytes.data(), static_cast<int32_t>(size));
  return ImportMusicXmlBytes(document, bytes.data(), bytes.size(), request.name, result);
}

bool ReadModule(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result) {
  return ImportModuleFile(document, request.name, result) != 0;
}

bool ReadAbc(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result) {
  AbcImportResult abc;
  // A file of several tunes gives one score here: request.tuneIndex chooses which.
  const bool ok = ImportAbcFile(document, request.tuneIndex, nullptr, &abc);
  *result = abc;
  return ok;
}

bool ReadAudio(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result) {
  // Damage is added to result->cuts only when the import succeeds. After a failure the file is
  // looked at again by its path to find the reason.
  if (ImportAudioFileAsScore(document, request.path, &result->cuts)) return true;
  result->error = DescribeAudioFileNotRead(request.path);
  return false;
}

// ---- The player's steps around a read -----------------------------------------------------------

void PreparePageSettings(DocumentRecord* document) { InitDocumentPageSettings(document); }

// The format the import lays its notes out with is the default one, not
// the last score's.
void PrepareDefaultFormat(DocumentRecord* document) {
  SetDefaultScoreFormat(CurrentScoreFormat());
  InitDocumentPageSettings(document);
}

// Without a current score the engraving and format steps are skipped, but instruments are still
// mapped when asked. The format is put back to the defaults in the score itself, whatever the
// import left there.
void FinishScore(DocumentRecord* document, bool resetEngraving, bool mapInstruments) {
  if (ScoreHandle score = document->currentScore) {
    if (resetEngraving) ResetScoreEngraveSettings(score);
    SetDefaultScoreFormat(&(*score)->format);
  }
  if (mapInstruments) MapInstrumentsToSoundBase(document, 1, 1);
}

void FinishMusicXml(DocumentRecord* document) { FinishScore(document, false, false); }
void FinishMidi(DocumentRecord* document) { FinishScore(document, true, true); }
void FinishAbc(DocumentRecord* document) { FinishScore(document, false, true); }
// Modules and audio files play their own samples.
void FinishSampled(DocumentRecord* document) { FinishScore(document, true, false); }

// ---- The table ----------------------------------------------------------------------------------

constexpr const char* kNativeNames[] = {"mus", "mu3", "vtl", "mux", nullptr};
constexpr const char* kMidiNames[] = {"mid", "kar", "cmf", nullptr};
constexpr const char* kMusicXmlNames[] = {"xml", "mxl", "musicxml", nullptr};
constexpr const char* kModuleNames[] = {"mod", "s3m", "xm", "it", nullptr};
constexpr const char* kAbcNames[] = {"abc", nullptr};
// "aiff" and "mpeg" are audio here as for every other loader, so that no
// loader reads them as scores.
constexpr const char* kAudioNames[] = {"wav", "aif", "aiff", "aifc", "mp3", "mpeg", "ogg", "oga", nullptr};

// In the order their marks are tested.
const DocumentReader kReaders[] = {
    {"native score", DocumentFormat::kNative, kNativeNames, IsNativeScore, ReadNative, nullptr, nullptr, false},
    {"MIDI", DocumentFormat::kMidi, kMidiNames, LooksLikeMidiFile, ReadMidi, PrepareDefaultFormat, FinishMidi, true},
    {"MusicXML", DocumentFormat::kMusicXml, kMusicXmlNames, IsMusicXmlFile, ReadMusicXml, PreparePageSettings,
     FinishMusicXml, false},
    {"module", DocumentFormat::kModule, kModuleNames, IsModule, ReadModule, PrepareDefaultFormat, FinishSampled, true},
    {"ABC", DocumentFormat::kAbc, kAbcNames, LooksLikeAbcFile, ReadAbc, PrepareDefaultFormat, FinishAbc, true},
    {"audio", DocumentFormat::kAudio, kAudioNames, LooksLikeAudioFile, ReadAudio, PrepareDefaultFormat, FinishSampled,
     false},
};

bool HasOneOfExtensions(const char* path, const char* const* extensions) {
  // The lists carry no count, so each must end in nullptr or this loop runs past it.
  for (const char* const* e = extensions; *e; ++e)
    if (HasFileExtension(path, *e)) return true;
  return false;
}

}  // namespace

std::span<const DocumentReader> DocumentReaders() { return kReaders; }

// Relies on the native entry staying first in kReaders.
const DocumentReader& NativeDocumentReader() { return kReaders[0]; }

// All extensions are tried before any mark, so a name outweighs the contents: "tune.abc" goes to
// the ABC reader even if it starts with "RIFF". Marks decide only for names no entry lists, and
// there the first match in table order wins. The pointer is into the constant table and is not to
// be freed.
const DocumentReader* FindDocumentReader(const char* path, const uint8_t* head, size_t size) {
  for (const DocumentReader& reader : kReaders)
    if (HasOneOfExtensions(path, reader.extensions)) return &reader;
  if (!head || size == 0) return nullptr;
  for (const DocumentReader& reader : kReaders)
    if (reader.Recognises && reader.Recognises(head, size)) return &reader;
  return nullptr;
}

// When the file cannot be opened, head keeps its old contents; after a read error it is emptied.
// An empty file is no failure: it gives true and an empty head, with which FindDocumentReader goes
// by extension alone.
bool ReadDocumentHead(const char* path, std::vector<uint8_t>* head) {
  FILE* file = OpenOutsideFileForReading(path);
  if (!file) return false;
  head->resize(1084);
  const size_t n = std::fread(head->data(), 1, head->size(), file);
  // Asked before fclose, after which the FILE can no longer be used. A short count alone does not
  // tell a small file from a failed read.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  head->resize(failed ? 0 : n);
  return !failed;
}
