// Playback settings of staves: the copies made for playback follow their
// source staff, sung staves get voice parameters, new instruments a device.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"

void PropagatePlaySettingsToCopies(ScoreHandle score, StaffHandle staff);
void EnsureStaffVoiceParameters(StaffHandle staff);
// The device kind and value that new instruments start with.
void GetDefaultDeviceKind(FourCharTag* tag, int32_t* value);
