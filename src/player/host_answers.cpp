/*
 * Answers a wide set of calls with fixed results, so that code calling them links and runs with no
 * user interface behind it. Notices, messages and progress reports are accepted and dropped, and
 * queries return a constant null, 0 or 1. Nothing here keeps state or looks at its arguments, so
 * the calls can come in any order and from any thread.
 */
#include "player/host_answers.h"

void NotifyPlaybackStartFailed() {}
void NotifyPlaybackStopped() {}
void NotifyScoreChanged() {}
void NotifyStaffRenamed() {}
void NotifyNoteChanged() {}
void NotifyStaffMoved() {}
void NotifyStaffDeleted() {}
void NotifyStaffEdited() {}
void NotifyNoStaves() {}
void NotifyScoreTransposed() {}
void NotifyTimingChanged() {}
void NotifyTempoListRebuilt() {}
void NotifyTempoScaled() {}
void NotifyMeasuresRemovedA() {}
void NotifyMeasuresRemovedB() {}
void NotifyMeasuresRemovedC() {}
void NotifyMeasuresRemovedD() {}
void NotifyStructureApplied() {}
void NotifyPlayOrderEmpty() {}
void NotifyChordLineChanged() {}
void NotifyChordGridOverflow() {}
void NotifyMarkSlotsFull() {}
void NotifyScoreLinksChanged() {}
void NotifyScoreRebuilt() {}
void NotifyScoreOpened() {}
void NotifyViewUpdated() {}
void NotifyPageLayoutPrepared() {}
void NotifyLyricsToggled() {}
void NotifyLyricLineLoaded() {}
void NotifyLyricStyleCreated() {}
void NotifySungVoiceInvalidated() {}
void NotifySungVoicesChanged() {}
void NotifySingerResourcesMissing() {}
// The text is never read, so a null pointer is accepted here and in the other message calls, and
// the message is lost.
void AlertMessage(const char*) {}
void ShowImportStatus(const char*) {}
void ShowImportStep(int32_t) {}
void WriteImportLogLine(const char*) {}
void ShowProgressNow() {}
void BeginProgress(const char*) {}
void SetProgressTotal(int32_t) {}
void EndProgress() {}
void ShowModSampleProgress(int32_t) {}
void WarnTempFileSpace() {}
void ShowHostStatus(const char*) {}
void ReportRenderLoad(int32_t) {}
void BeforeFileDialog() {}
void AfterFileDialog() {}
void SetFileDialogOption(int32_t, int32_t) {}
void DialogItemMovedHook() {}
void RedrawScoreWindowParts() {}
void DrawStaffOverlayA() {}
void DrawStaffOverlayB() {}
// Leaves the caller's buffer exactly as it was.
void ConvertStringCharset(char*) {}
void TablaturePaletteSetA(int32_t) {}
void TablaturePaletteSetB(int32_t) {}
void TablaturePaletteSetC(int32_t) {}
void TablaturePaletteSetD(int32_t) {}
void TablaturePaletteSetE(int32_t) {}
void TablaturePaletteSetF(int32_t) {}
// Always null, so a caller has to test the result before using it as a window.
void* GetFrontScoreWindow() { return nullptr; }
int16_t OpenImportLog() { return 0; }
int16_t IsUserBreakRequested() { return 0; }
int16_t UpdateProgress(int32_t) { return 0; }
int16_t GetScoreAreaTopOffset() { return 0; }
int16_t GetReadOption() { return 0; }
int16_t MidiImportStepA() { return 0; }
int16_t GetImportSettingsOverride() { return 0; }
int16_t ResumePlaybackHook() { return 0; }
int16_t GetPageObjectTextOverride() { return 0; }
int16_t IsExternalMetronomeTick() { return 0; }
int16_t InitRowTablatureHook() { return 0; }
int16_t GetDialogItemOverride() { return 0; }
int32_t TablaturePaletteGetA() { return 0; }
int32_t TablaturePaletteGetB() { return 0; }
int32_t TablaturePaletteGetC() { return 0; }
int32_t TablaturePaletteGetD() { return 0; }
int32_t TablaturePaletteGetE() { return 0; }
int32_t TablaturePaletteGetF() { return 0; }
int32_t TablaturePaletteGetG() { return 0; }
// From here on the constant answer is 1 instead of 0. Moving a function between the two groups
// changes which branch its callers take.
int16_t IsDialogControlEnabled() { return 1; }
int16_t GetFileDialogOption() { return 1; }
int16_t IsPopUpCheckWanted() { return 1; }
int16_t IsStaffQueryAllowed() { return 1; }
int16_t MidiImportStepB() { return 1; }
