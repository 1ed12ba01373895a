// The player's fixed answers to the host calls an editor would act on: the
// notifications after edits and changes of state, alerts, import logs and
// progress, file dialogs, drawing extras, the tablature entry palette. The
// player has none of those features, so the engine carries on as if the
// host had done its part. An engine layer that gains a slot for one of them
// installs the answer from here.
#pragma once
#include <cstdint>

// Notifications: nothing to do.
void NotifyPlaybackStartFailed();
void NotifyPlaybackStopped();
void NotifyScoreChanged();
void NotifyStaffRenamed();
void NotifyNoteChanged();
void NotifyStaffMoved();
void NotifyStaffDeleted();
void NotifyStaffEdited();
void NotifyNoStaves();
void NotifyScoreTransposed();
void NotifyTimingChanged();
void NotifyTempoListRebuilt();
void NotifyTempoScaled();
void NotifyMeasuresRemovedA();
void NotifyMeasuresRemovedB();
void NotifyMeasuresRemovedC();
void NotifyMeasuresRemovedD();
void NotifyStructureApplied();
void NotifyPlayOrderEmpty();
void NotifyChordLineChanged();
void NotifyChordGridOverflow();
void NotifyMarkSlotsFull();
void NotifyScoreLinksChanged();
void NotifyScoreRebuilt();
void NotifyScoreOpened();
void NotifyViewUpdated();
void NotifyPageLayoutPrepared();
void NotifyLyricsToggled();
void NotifyLyricLineLoaded();
void NotifyLyricStyleCreated();
void NotifySungVoiceInvalidated();
void NotifySungVoicesChanged();
void NotifySingerResourcesMissing();

// Alerts, logs and progress: nothing shown.
void AlertMessage(const char* text);
void ShowImportStatus(const char* text);
void ShowImportStep(int32_t step);
void WriteImportLogLine(const char* text);
void ShowProgressNow();
void BeginProgress(const char* title);
void SetProgressTotal(int32_t total);
void EndProgress();
void ShowModSampleProgress(int32_t sample);
void WarnTempFileSpace();
void ShowHostStatus(const char* text);
void ReportRenderLoad(int32_t load);

// Dialogs and drawing: nothing done.
void BeforeFileDialog();
void AfterFileDialog();
void SetFileDialogOption(int32_t option, int32_t value);
void DialogItemMovedHook();
void RedrawScoreWindowParts();
void DrawStaffOverlayA();
void DrawStaffOverlayB();
// A string read from a file stays in the character set it was stored in.
void ConvertStringCharset(char* text);

// The tablature entry palette's setters: nothing kept.
void TablaturePaletteSetA(int32_t value);
void TablaturePaletteSetB(int32_t value);
void TablaturePaletteSetC(int32_t value);
void TablaturePaletteSetD(int32_t value);
void TablaturePaletteSetE(int32_t value);
void TablaturePaletteSetF(int32_t value);

// Answers 0.
void* GetFrontScoreWindow();  // no score window: alerts get no parent
int16_t OpenImportLog();
int16_t IsUserBreakRequested();  // a long operation is never broken off
int16_t UpdateProgress(int32_t done);  // 0: go on
int16_t GetScoreAreaTopOffset();
int16_t GetReadOption();
int16_t MidiImportStepA();
int16_t GetImportSettingsOverride();
int16_t ResumePlaybackHook();
int16_t GetPageObjectTextOverride();
int16_t IsExternalMetronomeTick();
int16_t InitRowTablatureHook();
int16_t GetDialogItemOverride();
int32_t TablaturePaletteGetA();
int32_t TablaturePaletteGetB();
int32_t TablaturePaletteGetC();
int32_t TablaturePaletteGetD();
int32_t TablaturePaletteGetE();
int32_t TablaturePaletteGetF();
int32_t TablaturePaletteGetG();

// Answers 1.
int16_t IsDialogControlEnabled();
int16_t GetFileDialogOption();
int16_t IsPopUpCheckWanted();
int16_t IsStaffQueryAllowed();
int16_t MidiImportStepB();
