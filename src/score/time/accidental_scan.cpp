/*
 * Holds one flag, true at start, behind a setter and a getter.
 */
#include "score/time/accidental_scan.h"

namespace {

bool gAccidentalScanMode = true;

}  // namespace

void SetAccidentalScanMode(bool flag) { gAccidentalScanMode = flag; }

bool GetAccidentalScanMode() { return gAccidentalScanMode; }
