// The player's answers to the engine's calls up into its host. The engine is
// shared with an editor: most of what it asks of a host (alerts, progress,
// notifications after edits, a selection, a front score window) the player
// answers with nothing or a constant. The answers with work are here; the
// playback history fills the playback table's history slots.
#pragma once
#include <cstdint>

#include "score/score_record.h"

struct MenuRecord;
struct WindowRecord;
using MenuHandle = MenuRecord**;

// Installs the player's slots in the playback and foundation tables; once,
// after the layer's start-up (which installs the foundation table).
void InstallPlayerHostHooks();

// The splash of a folder sound base: 'DLOG' 0 of the open resource file
// with the version in its first item, shown without theme effects; null
// when the file has none. Closing waits until 30 ticks have passed since
// `start` or the mouse button is down, drops the mouse events and disposes.
void* ShowSoundBaseSplash(int16_t resourceFile, const char* version);
void CloseSoundBaseSplash(void* splash, uint32_t start);

// True while playback's preparation computes the sung voices ahead: the
// idle step then leaves their synthesis to it.
bool IsComputingSungVoices();

// Shows "Confirmation #%d" in the layer's error alert and answers 0 (no).
int16_t AskConfirmationNumber(int32_t number);
// Colour cursor resource id + 200 becomes the cursor.
void SetCursorById(int16_t id);
// The largest staff end - 2 over the staves whose kind is not 4; 0 without.
int32_t GetScoreContentEnd(ScoreHandle score);
// Looks the tempo staff up at the end of a module import.
void FinishModuleImportTempo(DocumentRecord* document);
const char* GetStaffName(StaffHandle staff);
WindowRecord* GetPopUpParentWindow();
// Appends an item whose text is taken literally (no menu meta-characters).
void AppendMenuItemText(MenuHandle menu, const char* text);
void AppendMenuItemChecked(MenuHandle menu, const char* text, bool mark);
// Calls `symbolProc` for each symbol of the selected staves; with `once`,
// exactly once per symbol even when the procedure inserts or removes
// symbols. After a staff whose calls answered non-zero, `staffProc`. The
// answer ORs every result.
using SelectedSymbolProc = int32_t (*)(ScoreHandle score, StaffHandle staff, int32_t symbol, void* data);
using SelectedStaffProc = int32_t (*)(ScoreHandle score, StaffHandle staff, void* data);
int32_t ForEachSelectedSymbol(ScoreHandle score, SelectedSymbolProc symbolProc, SelectedStaffProc staffProc,
                              void* data, bool once, int32_t spare);
bool IsScoreDocumentPlaying(ScoreHandle score);
DocumentRecord* ResolvePlaybackDocument(DocumentRecord* document);
// Play-list requests from the engine: the play-list window does the work
// itself; these trace and answer 1.
int16_t DoSupprimeFichierJukeBox(void* list, int16_t entry);
int16_t DoAjouteFichiersJukebox(void* list);
int16_t DemarreJeuJukeBox();
// Removes a file the program put in its cache folder; nothing else.
void DeleteFichierDansCache(const char* path);
