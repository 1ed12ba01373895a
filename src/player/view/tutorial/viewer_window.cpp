/*
 * Opens a score file in a dialog window of its own and plays it, and releases what an instance
 * holds for its media. One document and one window are kept for the whole program, so opening a
 * file first closes the one before. OpenFileInViewer stores the pair only after a good read; from
 * then on CloseViewerDocument owns their release.
 */
#include "player/view/tutorial/viewer_window.h"

#include <cstdio>
#include <new>

#include "foundation/files/files.h"
#include "foundation/resources/resource_file.h"
#include "graphics/graphics_port.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/cache_files.h"
#include "player/view/tutorial/tutorial_steps.h"
#include "score/document_record.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "score/score_record.h"
#include "score/structure/score_maintenance.h"
#include "ui/dialogs/dialog_manager.h"

namespace {

constexpr int16_t kViewerDialogId = 303;

DocumentRecord* gViewerDocument = nullptr;
DialogRecord* gViewerWindow = nullptr;

}  // namespace

DocumentRecord* GetViewerDocument() { return gViewerDocument; }
DialogRecord* GetViewerWindow() { return gViewerWindow; }

// Playback stops before the document it reads is taken apart. The window goes after the contents,
// because the document's windowPort points into it.
void CloseViewerDocument() {
  if (!gViewerDocument) return;
  StopPlayback(1);
  DisposeDocumentContents(gViewerDocument);
  if (gViewerWindow) DisposeDialog(gViewerWindow);
  gViewerWindow = nullptr;
  delete gViewerDocument;
  gViewerDocument = nullptr;
}

bool OpenFileInViewer(const char* path) {
  CloseViewerDocument();
  // A file the user or a step named: only a regular file, never waiting.
  FILE* file = path ? OpenUserFile(path, "rb") : nullptr;
  if (!file) return false;
  if (!OpenFileStreamOn(file, false)) {
    // Until the stream has taken the file it is closed here; later exits use CloseStream.
    std::fclose(file);
    return false;
  }
  auto* document = new (std::nothrow) DocumentRecord;
  if (!document) {
    CloseStream();
    return false;
  }
  InitDocumentRecord(document);
  document->currentViewIndex = -1;
  document->documentTag = kDocumentTag;
  const int16_t savedResFile = CurResFile();
  // The dialog template is looked up in the program's own resource file.
  if (ApplicationResourceFile() > 0) UseResFile(ApplicationResourceFile());
  bool playing = false;
  {
    ScopedPort savedPort;
    // The -1 places the new window in front of the others.
    DialogRecord* window = GetNewDialog(kViewerDialogId, nullptr, reinterpret_cast<WindowRecord*>(-1));
    if (window) {
      SetPortDialogPort(window);
      document->windowPort = GetDialogPort(window);
      const uint16_t savedVersion = CurrentFileVersion;
      const bool read = ReadScoreDocument(document) && document->currentScore;
      CurrentFileVersion = savedVersion;
      if (read) {
        ScoreHandle score = document->currentScore;
        (*score)->document = document;
        MarkScoreDirty(score, kDirtyTiming);
        RefreshDirtyScore(score, kDirtyTiming);
        RebuildPlayOrder(score, 0);
        gViewerDocument = document;
        gViewerWindow = window;
        PlayOwnDocument(document);
        // False does not mean nothing opened: if playback fails to start, the document and window
        // stay until CloseViewerDocument.
        playing = IsDocumentPlaying(score);
      } else {
        DisposeDialog(window);
      }
    }
  }
  UseResFile(savedResFile);
  CloseStream();
  // Without a window or a good read the document was never stored, so it is still owned here.
  if (!gViewerDocument || gViewerDocument != document) {
    DisposeDocumentContents(document);
    delete document;
  }
  return playing;
}

// Also closes the shared viewer, whichever instance asks. Pointers and path are cleared, so a
// second call finds nothing left to release.
int16_t CloseInstanceMedia(PlayerInstance* instance) {
  CloseViewerDocument();
  int16_t answer = 0;
  if (instance->tutorial) answer = FreeTutorial(instance->tutorial);
  for (FILE*& file : instance->mediaFiles) {
    if (file) std::fclose(file);
    file = nullptr;
  }
  // Only a file the program put in its cache folder is ever removed.
  if (instance->mediaTempPath[0]) RemoveOwnCachedFile(instance->mediaTempPath);
  instance->mediaTempPath[0] = 0;
  instance->mediaCached = 0;
  return answer;
}

int16_t CanHostDocument(PlayerInstance*) { return 1; }
