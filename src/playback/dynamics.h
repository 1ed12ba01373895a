// Dynamics after a score is read; the curves, levels and factors are the
// score's own (score/objects/velocity_curves.h).
#pragma once

#include "score/objects/velocity_curves.h"
#include "score/score_record.h"

// After a score is read: where the play order jumps past a change of
// dynamics, a bracketed mark "($X)" at the target measure's start restates the
// level in force there (marks and hairpins only). Builds the play order when
// the score has none.
void AddCourtesyDynamics(ScoreHandle score);
