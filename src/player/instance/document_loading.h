// Bringing a file into a player instance as a document, and taking it out
// again: the reader the document readers' table chooses, the fixed steps that
// make the loaded score ready to draw and play, the instance's view state,
// the private cache folder. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/playlist/cache_files.h"
#include "score/import_result.h"

struct DocumentRecord;
struct PlayerInstance;

// Loads the instance's local path; success is a document in the instance.
// A failed load leaves the instance without a document and the result (when
// given) says why.
void PlugInLoadDoc(PlayerInstance* instance, ImportResult* result = nullptr);
void PlugInDisposeDoc(PlayerInstance* instance);
// 1 when the instance holds a document afterwards; a fresh load is
// transposed as the instance asks (whole octaves first).
int16_t EnsureInstanceDocument(PlayerInstance* instance);
// What the instance asks beyond what the loaded score has: the whole score
// in steps of at most 12 semitones, and the parts.
void ApplyTransposition(PlayerInstance* instance);
void ApplyPartTransposition(PlayerInstance* instance);
void ReleaseInstanceDocument(PlayerInstance* instance);
// The loaded document's pages laid out again on the print record's sheet as
// it is now (a page setup chose another): the pages, their count and the
// instance's page information. False without a document, or while it plays
// (the render thread reads the score; the next load lays it out).
bool LayOutInstancePagesAgain(PlayerInstance* instance);
bool OpenInstanceDocumentStream(PlayerInstance* instance);
void CopyInstanceTimeMaps(PlayerInstance* instance);
// Milliseconds of the heard position of the playing instance; -1 otherwise.
int32_t GetInstancePlayTime(PlayerInstance* instance);

// Removes the instance's cached copy, when the program made it.
void DeleteCachedDocumentFile(PlayerInstance* instance);
// Hands an update request's address to the host; the program opens none.
void RequestPlugInInfoUrl(PlayerInstance* instance, const char* base, const char* query, bool newWindow);
// The host's address opener: 0 (no error), nothing opened in this program.
int16_t NPN_GetURL(void* hostHandle, const char* address, const char* target);

// What a read left out of a file (ImportResult::cuts) in the player's error
// alert, naming the file: once a run for each file, however often it is
// opened again.
void TellWhatTheReadLeftOut(const char* name, const std::vector<std::string>& cuts);

// Trace lines, written to the layer log while PlayerTraceFlag is set.
void PlayerDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Native score, MIDI and MusicXML readers; the kinds whose readers are not
// built yet are refused. Shared by every loader of the player.
enum class PlayerFileKind { kNative, kMusicXml, kMidi, kModule, kAbc, kAlbum, kAudio };
PlayerFileKind ClassifyPlayerFile(const char* fileName);
