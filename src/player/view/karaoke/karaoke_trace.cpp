#include "player/view/karaoke/karaoke_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/pixels/offscreen.h"
#include "player/instance/document_loading.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/view/karaoke/karaoke_highlight.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "text/strings/text_edit_record.h"

bool TraceKaraokeText(const char* path, const int32_t* times, int32_t timeCount,
                      std::vector<KaraokeTracePoint>* points, std::string* error) {
  points->clear();
  InitPlayerInstance(nullptr);
  PlayerInstance* instance = GetStaticPlayerInstance();
  PlayerInstance& in = *instance;
  // Lyrics are measured in the current port.
  GWorldPtr port = NewGWorld(64, 64, 32);
  if (!port) {
    *error = "no offscreen to measure the lyrics in";
    DisposeStaticPlayerInstance();
    return false;
  }
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetGWorld(port);
  const char* slash = std::strrchr(path, '/');
  std::snprintf(in.sourcePath, sizeof in.sourcePath, "%s", path);
  std::snprintf(in.sourceName, sizeof in.sourceName, "%s", slash ? slash + 1 : path);
  ImportResult loaded;
  PlugInLoadDoc(instance, &loaded);
  bool ok = in.document && in.document->currentScore;
  StaffHandle staff = ok ? FindKaraokeStaff(instance) : nullptr;
  BandTextIndex map = nullptr;
  StyledTextRecord* text = staff ? BuildKaraokeLyrics(staff, &map) : nullptr;
  if (!ok) {
    *error = loaded.error.empty() ? "the file could not be read" : loaded.error;
  } else if (!text) {
    *error = "no sung staff with lyrics";
    ok = false;
  } else {
    int32_t countdownStart = 0;
    for (int32_t i = 0; i < timeCount; ++i) {
      const int32_t tick = TimeToPlayPosition(instance, std::max(times[i], 0));
      int32_t length = 0, wait = 0;
      const int32_t offset = KaraokeTimeToChar(staff, tick, &length, map, nullptr, &wait);
      KaraokeTracePoint p{times[i], -1, -1, std::string(), wait, -1};
      if (wait > 0) {
        if (StartsCountdown(wait, countdownStart)) countdownStart = wait;
        if (countdownStart > 0) p.countdown = wait / 1000;
      } else {
        countdownStart = 0;
      }
      if (offset >= 0) {
        const KaraokeSpan span =
            TrimKaraokeSpan(text->text.data(), static_cast<int32_t>(text->text.size()), offset, length);
        p.spanStart = span.start;
        p.spanEnd = span.end;
        p.syllable = text->text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.end - span.start));
      }
      points->push_back(std::move(p));
    }
  }
  if (text) DisposeStyledTERecord(text);
  DisposeRecordHandle(map);
  PlugInDisposeDoc(instance);
  SetGWorld(saved);
  DisposeGWorld(port);
  DisposeStaticPlayerInstance();
  return ok;
}
