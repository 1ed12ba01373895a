/*
 * Runs the karaoke text lookup over a list of times without a window, recording for each one the
 * syllable span, the wait and the countdown. The document is opened headless, its sung staff's
 * lyrics and map are built once, and each time is converted to a play position and looked up in
 * that map. Failure leaves a message in error and no points.
 */
#include "player/view/karaoke/karaoke_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "player/instance/headless_document.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/view/karaoke/karaoke_highlight.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "text/strings/text_edit_record.h"

bool TraceKaraokeText(const char* path, const int32_t* times, int32_t timeCount,
                      std::vector<KaraokeTracePoint>* points, std::string* error, std::string* lyrics) {
  points->clear();
  if (lyrics) lyrics->clear();
  // Lyrics are measured in the current port.
  HeadlessInstanceDocument headless(path, 64, 64);
  PlayerInstance* instance = headless.instance();
  bool ok = instance != nullptr;
  StaffHandle staff = ok ? FindKaraokeStaff(instance) : nullptr;
  BandTextIndex map = nullptr;
  StyledTextRecord* text = staff ? BuildKaraokeLyrics(staff, &map) : nullptr;
  if (!ok) {
    *error = headless.error();
  } else if (!text) {
    *error = "no sung staff with lyrics";
    ok = false;
  } else {
    if (lyrics) *lyrics = text->text;
    int32_t countdownStart = 0;
    for (int32_t i = 0; i < timeCount; ++i) {
      // Negative times are looked up as 0, though the point keeps the time as given.
      const int32_t tick = TimeToPlayPosition(instance, std::max(times[i], 0));
      int32_t length = 0, wait = 0;
      const int32_t offset = KaraokeTimeToChar(staff, tick, &length, map, nullptr, &wait);
      // The -1 values stay when no syllable or countdown applies.
      KaraokeTracePoint p{times[i], -1, -1, std::string(), wait, -1};
      if (wait > 0) {
        if (StartsCountdown(wait, countdownStart)) countdownStart = wait;
        // Whole seconds, rounded down: a wait of 3500 gives 3.
        if (countdownStart > 0) p.countdown = wait / 1000;
      } else {
        // A time without a wait ends the countdown, so the next wait is judged afresh by
        // StartsCountdown.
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
  return ok;
}
