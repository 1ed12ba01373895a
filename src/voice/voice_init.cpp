#include "voice/voice_init.h"

#include "score/score_host.h"
#include "voice/documents/staff_voice_block.h"
#include "voice/sung_staves.h"
#include "voice/sung_voices.h"
#include "voice/presets/voice_parameters.h"

void InitVoiceLayer() {
  static bool started = false;
  if (started) return;
  started = true;
  ResetVoiceParameters();
  if (!ScoreVoiceTable().IsInstalled())
    InstallScoreVoiceProcs({.InvalidateSungStaff = InvalidateSungStaff,
                            .IsSungStaff = IsSungStaff, .CopyCurrentVoiceParameters = NewStaffVoiceParameters,
                            .FreeStaffVoiceParameters = FreeStaffVoiceParameters,
                            .ReadStaffVoiceBlock = ReadVoiceBlockBytes,
                            .SetStaffLyricLanguageCode = SetStaffLyricLanguageCode,
                            .SetSungStaffTransposition = SetSungStaffTransposition,
                            .InvalidateSungStaves = InvalidateSungStaves});
}
