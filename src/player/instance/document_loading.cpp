// Sections: the file kinds; the cache folder; the trace; loading (the
// reader, then the fixed steps after it); disposal; load on demand.
#include "player/instance/document_loading.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "engraving/layout/engrave_spacing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "engraving/resolution.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/files/private_temp_folder.h"
#include "foundation/host/error_report.h"
#include "foundation/host/logs.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "import/document_readers.h"
#include "playback/devices/physical_instruments.h"
#include "playback/metronome.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "player/capped_text.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/instance/sung_staves_count.h"
#include "player/player_state.h"
#include "player/playlist/album_file.h"
#include "player/playlist/cache_files.h"
#include "player/playlist/jukebox_list.h"
#include "player/instance/mixer_strips.h"
#include "score/document_record.h"
#include "score/native/native_reader.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/score_views.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "score/time/tempo_mark_scaling.h"
#include "synth/sounds/sound_base.h"
#include "text/strings/styled_string.h"
#include "voice/presets/voice_parameters.h"
#include "voice/sung_staves.h"

// ---- File kinds ---------------------------------------------------------------------------------

// The kind a name gives: an album is the player's own; every other kind is
// the reader table's, by the same extensions it chooses readers by.
PlayerFileKind ClassifyPlayerFile(const char* fileName) {
  if (HasFileExtension(fileName, "vta")) return PlayerFileKind::kAlbum;
  const DocumentReader* reader = FindDocumentReader(fileName, nullptr, 0);
  if (!reader) return PlayerFileKind::kNative;
  switch (reader->format) {
    case DocumentFormat::kNative: return PlayerFileKind::kNative;
    case DocumentFormat::kMidi: return PlayerFileKind::kMidi;
    case DocumentFormat::kMusicXml: return PlayerFileKind::kMusicXml;
    case DocumentFormat::kModule: return PlayerFileKind::kModule;
    case DocumentFormat::kAbc: return PlayerFileKind::kAbc;
    case DocumentFormat::kAudio: return PlayerFileKind::kAudio;
  }
  return PlayerFileKind::kNative;
}

void DeleteCachedDocumentFile(PlayerInstance* instance) { RemoveOwnCachedFile(instance->sourcePath); }

// ---- Trace --------------------------------------------------------------------------------------

void PlayerDebugLog(const char* format, ...) {
  if (!PlayerTraceFlag) return;
  char line[1272];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  WriteLogLine("%s", line);
}

// ---- Update requests ----------------------------------------------------------------------------

int16_t NPN_GetURL(void*, const char*, const char*) { return 0; }

void RequestPlugInInfoUrl(PlayerInstance* instance, const char* base, const char* query, bool newWindow) {
  // The address names the file, never a local folder.
  std::string address = std::string(base ? base : "") + "?" + (query ? query : "") + "&file=";
  address += instance->sourceName;
  NPN_GetURL(instance->hostHandle, address.c_str(), newWindow ? "_blank" : nullptr);
}

// ---- Loading ------------------------------------------------------------------------------------

namespace {

void DisposeDocument(DocumentRecord* document) {
  if (!document) return;
  DisposeDocumentContents(document);
  delete document;
}

// The instance's own list of the album's entries, made on the first load:
// one entry per whole album entry, numbered from 1.
void MakeAlbumList(PlayerInstance& in) {
  if (in.albumList) return;
  auto* list = new (std::nothrow) JukeboxList{};
  if (!list) return;
  SetJukeboxListDefaults(list);
  list->optionA = in.albumListOptions & 1;
  list->optionB = (in.albumListOptions >> 1) & 1;
  list->optionC = (in.albumListOptions >> 2) & 1;
  if (ReloadAlbumIndex()) {
    PlayListEntry entry{};
    for (int32_t n = 0; n < INT16_MAX && ReadAlbumEntry(n, &entry); ++n) {
      entry.tuneNumber = static_cast<int16_t>(n + 1);
      entry.available = 1;
      if (!InsertPlayListEntry(list->entryCount, &entry, list)) break;
      entry = PlayListEntry{};
    }
  }
  FreeAlbumIndex();
  in.albumList = list;
  // The entry asked for (a play-list entry's) stays; none asked is the first.
  if (in.albumEntry < 1) in.albumEntry = 1;
}

// The instance's album entry (1-based; the first when none is chosen) from
// the album open on the stream.
bool ReadAlbumIntoDocument(PlayerInstance& in, DocumentRecord* document, ImportResult* result) {
  MakeAlbumList(in);
  if (in.albumEntry < 1) in.albumEntry = 1;
  const int32_t n = in.albumEntry - 1;
  ReloadAlbumIndex();
  PlayListEntry entry{};
  bool ok = ReadAlbumEntry(n, &entry, result);
  if (ok) ok = OpenAlbumEntry(document, n, nullptr, result) != 0;
  FreeAlbumIndex();
  if (!ok) return false;
  // A played entry takes the sound base's instruments, as the file would.
  const PlayerFileKind kind = ClassifyPlayerFile(entry.alternativeTitle);
  if (kind == PlayerFileKind::kMidi || kind == PlayerFileKind::kAbc) MapInstrumentsToSoundBase(document, 1, 1);
  return true;
}

// The reader of the file into a fresh document; false with the reason in
// `error`. An album is the player's own; any other file goes to the reader
// FindDocumentReader chooses, and one it finds none for is read as a
// native score, for the reason that reader gives.
bool ReadDocumentOfKind(PlayerInstance& in, DocumentRecord* document, bool* imported, std::string* error) {
  *imported = true;
  if (ClassifyPlayerFile(in.sourceName) == PlayerFileKind::kAlbum) {
    ImportResult album;
    if (!ReadAlbumIntoDocument(in, document, &album)) {
      PlayerDebugLog("Album: %s", album.error.c_str());
      *error = std::string("Error. Can't play file '") + in.sourceName + "'";
      return false;
    }
    TellWhatTheReadLeftOut((std::string(in.sourceName) + " (entry " + std::to_string(in.albumEntry) + ")").c_str(),
                           album.cuts);
    return true;
  }
  std::vector<uint8_t> head;
  ReadDocumentHead(in.sourcePath, &head);
  const DocumentReader* found = FindDocumentReader(in.sourceName, head.data(), head.size());
  const DocumentReader& reader = found ? *found : NativeDocumentReader();
  if (reader.format == DocumentFormat::kMusicXml) PlayerDebugLog("Loading MusicXML");
  if (reader.format == DocumentFormat::kAbc) PlayerDebugLog("Loading ABC tune %d", in.albumEntry);
  if (reader.Prepare) reader.Prepare(document);
  // The entry's tune; a file opened on its own shows its first tune.
  const DocumentReadRequest request{in.sourcePath, in.sourceName,
                                    static_cast<int16_t>(in.albumEntry > 0 ? in.albumEntry - 1 : 0)};
  ImportResult result;
  const bool ok = reader.Import(request, document, &result);
  *imported = reader.format != DocumentFormat::kNative;
  if (!*imported) in.pageViewShown = ok;
  if (!ok) {
    // The audio reader has no reason to give.
    *error = reader.format == DocumentFormat::kAudio ? std::string("Error. Can't play file '") + in.sourceName + "'"
                                                     : std::string(in.sourceName) + ": " + result.error;
    return false;
  }
  if (reader.format == DocumentFormat::kAudio) in.audioDocument = 1;
  if (reader.Finish) reader.Finish(document);
  TellWhatTheReadLeftOut(in.sourceName, result.cuts);
  return true;
}

Handle DuplicateOrNull(Handle handle) { return handle ? DuplicateHandle(handle) : nullptr; }

void FreeHandleField(Handle* handle) {
  if (*handle) DisposeHandle(*handle);
  *handle = nullptr;
}

bool IsIdentityPlayOrder(ScoreHandle score) {
  const ScoreRecord& s = **score;
  for (int32_t i = 0; i < s.playOrderCount; ++i)
    if ((*s.playOrder)[i].measure != i) return false;
  return true;
}

// The keyboard panel's options from the document's parameter text, tested
// in this order so that "key=off" wins.
void ApplyPlayerParameterText(PlayerInstance& in, const char* text) {
  if (std::strstr(text, "key=on")) in.keyboardOptionGiven = in.keyboardShown = 1;
  if (std::strstr(text, "key=off")) {
    in.keyboardOptionGiven = 1;
    in.keyboardShown = 0;
  }
  short value = 0;
  if (const char* fo = std::strstr(text, "fo="); fo && std::sscanf(fo + 3, "%hd", &value) == 1)
    in.keyboardPanel.firstOctave = value;
  if (const char* no = std::strstr(text, "no="); no && std::sscanf(no + 3, "%hd", &value) == 1)
    in.keyboardPanel.octaveCount = value;
  // Out-of-range octaves from the file are brought back into range.
  InitKeyboardPanel(&in.keyboardPanel);
}

// The steps after a successful read, in their fixed order.
void PrepareLoadedDocument(PlayerInstance& in, DocumentRecord* document) {
  PrepareLayoutRecord300Dpi();
  ScoreHandle score = document->currentScore;
  if (!score) {
    Collapse("No partition");
    ApplyPlayerParameterText(in, PlayerParameterText(document));
    PrepareLayoutRecord72Dpi();
    return;
  }
  // The measures in the order they play, from the score's jump marks; a
  // user play order then takes their place.
  // Measure start ticks are derived lazily: they count from here on.
  (*score)->document = document;
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  RebuildPlayOrder(score, 0);
  if (in.playOrderText[0] &&
      ParsePlayOrder(score, in.playOrderText, static_cast<int32_t>(std::strlen(in.playOrderText)), nullptr))
    (*score)->playOrderOn = 1;
  ResetToMainView(document);

  const float baseTempo = GetScoreBaseTempo(score);
  in.ownBaseTempo = baseTempo;
  if (in.tempo == 0 || in.tempo == static_cast<int16_t>(baseTempo)) {
    in.tempo = static_cast<int16_t>(baseTempo);
  } else {
    (*score)->tempo = static_cast<uint16_t>(in.tempo);
    (*score)->tempoFraction = 0;
    ScaleTempoMarks(score, baseTempo);
  }
  in.baseVolume = PlayerVolume;

  if (!in.documentReady) {
    in.viewCount = static_cast<int16_t>(CountScoreViews(document));
    in.currentView = in.rememberView ? in.rememberedView : -1;
    in.displayMode = in.displayModeGiven ? in.explicitDisplayMode : static_cast<int16_t>((*score)->scoreViewMode);
  }
  SelectScoreView(document, in.currentView);
  document->savedViewIndex = document->currentViewIndex;
  in.documentReady = 1;
  in.documentFileVersion = static_cast<int16_t>(document->fileVersion);

  if (!in.audioDocument) {
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (staff && (*staff)->kind == 10) SetStaffShown(score, staff, false);
    }
  }

  // The pages the page tool draws of the same file.
  PrintInfo info{};
  OpenDocumentPageView(document, &info);
  in.pageInformation = InstancePageInfo{info.device, info.verticalResolution, info.horizontalResolution, info.pageRect};

  const char* first = GetStyledStringText(document->texts[0].text);
  if (first && first[0] && !in.nameAsTitle) std::snprintf(in.title, 120, "%s", first);
  else CopyCappedText(in.title, 254, in.sourceName);
  in.viewName[0] = 0;
  for (int i = 0; i < 3; ++i) CopyCappedText(in.documentTexts[i], sizeof in.documentTexts[i], GetStyledStringText(document->texts[i].text));
  in.pageCount = static_cast<int16_t>(CountPages(score));
  in.playedLength = GetPlayedLength(score);
  in.totalTime = PositionToTime(score, in.playedLength, true);

  in.hasSungStaves = 0;
  if (IsSingingVoiceInitialised()) {
    SetUpSungStaves(score, true);
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if ((*score)->staves[i] && (*(*score)->staves[i])->sungVoice) in.hasSungStaves = 1;
  }

  in.keyboardPanel.staffFilter = -1;
  FreeHandleField(&in.measureTable);
  in.measureCount = (*score)->measureCount;
  in.measureTable = DuplicateOrNull(reinterpret_cast<Handle>((*score)->measureTables[0]));
  FreeHandleField(&in.playOrder);
  in.playOrderCount = 0;
  if ((*score)->playOrder && (*score)->playOrderCount > 0 && !IsIdentityPlayOrder(score)) {
    in.playOrder = DuplicateHandle(reinterpret_cast<Handle>((*score)->playOrder));
    in.playOrderCount = (*score)->playOrderCount;
  }
  CopyInstanceTimeMaps(&in);
  // The parameter text is the document's 128-character string of native
  // files from version 2048 on.
  ApplyPlayerParameterText(in, PlayerParameterText(document));
  PrepareLayoutRecord72Dpi();
}

}  // namespace

bool OpenInstanceDocumentStream(PlayerInstance* instance) { return OpenFileStream(instance->sourcePath, "rb"); }

void TellWhatTheReadLeftOut(const char* name, const std::vector<std::string>& cuts) {
  static std::set<std::string> told;
  if (cuts.empty() || !name || !told.insert(name).second) return;
  const char* slash = std::strrchr(name, '/');
  std::string text = std::string("\"") + (slash ? slash + 1 : name) + "\" could not be read whole:";
  constexpr size_t kShown = 3;
  for (size_t i = 0; i < cuts.size() && i < kShown; ++i) text += "\n" + cuts[i];
  if (cuts.size() > kShown) text += "\n(and " + std::to_string(cuts.size() - kShown) + " more)";
  Collapse("%s", text.c_str());
}

void PlugInLoadDoc(PlayerInstance* instance, ImportResult* result) {
  PlayerInstance& in = *instance;
  ImportResult local;
  if (!result) result = &local;
  *result = ImportResult{};
  std::string* error = &result->error;
  if (!in.fileAvailable) {
    PlayerDebugLog("** File not in cache");
    *error = "the file is not available";
    return;
  }
  const int16_t savedResFile = CurResFile();
  if (ApplicationResourceFile() >= 0) UseResFile(ApplicationResourceFile());
  PlayerDebugLog("PlugInLoadDoc on %8lx '%s' '%s' %d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)),
                 in.sourcePath, in.sourceName, in.albumEntry);
  PushPath();
  if (OpenInstanceDocumentStream(instance)) {
    // A new document: the one loaded already stays until this one is read.
    DocumentRecord* document = new (std::nothrow) DocumentRecord;
    if (!document) {
      Collapse("PlugIn Error : # 54878: Not enough memory.");
      *error = "not enough memory";
      CloseStream();
      PopPath();
      UseResFile(savedResFile);
      return;
    }
    InitDocumentRecord(document);
    document->currentViewIndex = -1;
    document->documentTag = kDocumentTag;
    in.followDisabled = 0;
    in.pageViewShown = 1;
    bool imported = false;
    const bool ok = ReadDocumentOfKind(in, document, &imported, error);
    CloseStream();
    if (!ok) {
      PlayerDebugLog("** Impossible to load file (bad format)");
      DisposeDocument(document);
      // A file from a newer program: offer, once a run, to look for an update.
      if (IsDocumentTooNew() && !UpdateAlertShown) {
        UpdateAlertShown = true;
        if (Alert(304, nullptr) == 1) RequestPlugInInfoUrl(instance, in.informationAddress, "updt=1", false);
      }
      in.infoButtonShown = 1;
      in.statusLineShown = 1;
    } else {
      LoadKind = imported ? -1 : 1;
      // Instruments the plucked-string table names play through the model;
      // a native file's version decides, an import is taken leniently.
      LoadPhysicalModelInstruments(document, LoadKind != 1, false);
      PlugInDisposeDoc(instance);
      in.document = document;
      in.imported = imported;
      in.documentMarker = 0;
      PrepareLoadedDocument(in, document);
    }
  } else {
    const std::string reason = UserFileRefusal(in.sourcePath);
    *error = std::string(in.sourcePath) + ": " + (reason.empty() ? "cannot be opened" : reason);
  }
  // The karaoke state follows whatever is loaded now. The author address is
  // the document's 64-character string of native files from version 2048 on.
  in.hasLyrics = 0;
  in.karaokeStaffCount = 0;
  if (in.document && in.document->currentScore) {
    CopyCappedText(in.authorMail, sizeof in.authorMail, in.document->docString2);
    in.karaokeStaffCount = CountSungStaves(in.document->currentScore);
    in.hasLyrics = in.karaokeStaffCount > 0;
  }
  in.karaokeAvailable = in.karaokeStaffCount > 0;
  PopPath();
  UseResFile(savedResFile);
}

// ---- Disposal -----------------------------------------------------------------------------------

void PlugInDisposeDoc(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.document) return;
  if (PlayingInstance == instance) {
    StopPlayback(1);
    PlayingInstance = nullptr;
  }
  // The next document is read as its file has it.
  in.transposeApplied = in.partTransposeApplied = 0;
  if (ScoreHandle score = in.document->currentScore) RemoveMetronomeStaves(score);
  PlayerDebugLog("PlugInDisposeDoc '%s'", in.sourceName);
  DisposeDocument(in.document);
  in.document = nullptr;
  FreeHandleField(&in.measureTable);
  in.measureCount = 0;
  FreeHandleField(&in.playOrder);
  in.playOrderCount = 0;
  FreeHandleField(&in.timeMaps[0]);
  FreeHandleField(&in.timeMaps[1]);
}

void CopyInstanceTimeMaps(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  FreeHandleField(&in.timeMaps[0]);
  FreeHandleField(&in.timeMaps[1]);
  if (!in.document || !in.document->currentScore) return;
  ScoreHandle score = in.document->currentScore;
  DisposeTimeMaps(score);
  (*score)->playTimeMap = BuildTimeMap(score, true);
  (*score)->scoreTimeMap = BuildTimeMap(score, false);
  in.timeMaps[0] = DuplicateOrNull(reinterpret_cast<Handle>((*score)->playTimeMap));
  in.timeMaps[1] = DuplicateOrNull(reinterpret_cast<Handle>((*score)->scoreTimeMap));
}

int32_t GetInstancePlayTime(PlayerInstance* instance) {
  if (PlayingInstance != instance || !instance->document || !instance->document->currentScore) return -1;
  const int32_t paused = instance->document->savedPlayPosition;
  const int32_t position = paused ? paused : GetDelayedPlayPosition();
  if (position < 0) return -1;
  return static_cast<int32_t>(PositionToTime(instance->document->currentScore, position, true));
}

// ---- Load on demand -----------------------------------------------------------------------------

void ApplyTransposition(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  int32_t d = int32_t{in.transposeRequested} - in.transposeApplied;
  if (d == 0 || !in.document) return;
  // Whole octaves first: the spelling of each step stays within an octave.
  while (std::abs(d) > 12) {
    const int32_t step = d < 1 ? -12 : 12;
    TransposeCurrentScore(in.document, step);
    d -= step;
  }
  TransposeCurrentScore(in.document, d);
  in.transposeApplied = in.transposeRequested;
}

void ApplyPartTransposition(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  if (!in.document) return;
  const int32_t d = int32_t{in.partTransposeRequested} - in.partTransposeApplied;
  if (d != 0) TransposeScoreParts(in.document, d);
  in.partTransposeApplied = in.partTransposeRequested;
}

int16_t EnsureInstanceDocument(PlayerInstance* instance) {
  if (instance->viewerInstance) return 1;
  if (instance->document) return 1;
  PlugInLoadDoc(instance);
  if (!instance->document) return 0;
  ApplyTransposition(instance);
  ApplyPartTransposition(instance);
  BuildMixerStrips(instance);
  return 1;
}

bool LayOutInstancePagesAgain(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  DocumentRecord* document = in.document;
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || IsDocumentPlaying(score)) return false;
  const bool switched = PrepareLayoutRecord300Dpi();
  PrintInfo info{};
  OpenDocumentPageView(document, &info);
  in.pageInformation = InstancePageInfo{info.device, info.verticalResolution, info.horizontalResolution, info.pageRect};
  in.pageCount = static_cast<int16_t>(CountPages(score));
  if (switched) PrepareLayoutRecord72Dpi();
  return true;
}

void ReleaseInstanceDocument(PlayerInstance* instance) {
  if (instance->viewerInstance || instance->keepDocument || !instance->document) return;
  if (IsDocumentPlaying(instance->document->currentScore)) return;
  PlugInDisposeDoc(instance);
}
