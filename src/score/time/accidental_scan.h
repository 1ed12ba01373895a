// The process-wide switch that the accidental computation reads.
#pragma once

void SetAccidentalScanMode(bool flag);
bool GetAccidentalScanMode();
