// The view-mode questions that drawing and scaling ask of a score.
// FIXME: the rest of the view modes (switching, view scales, page placement)
// comes with the views and zoom (engraving issue of the views).
#pragma once
#include "score/score_format.h"  // IsScorePageView
#include "score/score_record.h"

// View modes: 0 the scrolling view, 1 the page strip, 2 the page view, 3 the page-layout view.
bool IsScoreInViewMode1(ScoreHandle score);
int32_t GetScoreViewMode(ScoreHandle score);
