// The transport: the process-wide playback state and the calls that start,
// prepare, seek, pause, resume and stop the playback of one score.
//
// Threads. The render side changes the clock, the position, the measure
// fields, the end flag and the staves' play states under the synthesizer
// mutex, once per chunk. Every main-thread call here that changes what the
// render side walks takes the same mutex for those changes (their
// preparation, which allocates, runs before the output steps the score).
// The main thread reads the clock, the position and the end flag without a
// lock: those fields are atomic.
#pragma once
#include <atomic>
#include <cstdint>

#include "score/document_record.h"
#include "score/score_record.h"

struct TransportState {
  ScoreHandle PlayingScore = nullptr;       // main writes under the mutex
  DocumentRecord* PlayingDocument = nullptr;
  uint8_t OrderMode = 0;  // 0 play order, 1 selected range in score order, 2 every score in turn
  uint8_t LoopFlag = 0;
  std::atomic<uint8_t> IsPlaying{0};
  uint8_t IsStarting = 0;
  std::atomic<double> PlayClock{0.0};  // play ticks; -1 after a stop
  double ClockTarget = 0.0;
  std::atomic<double> Tempo{0.0};  // quarter notes per minute
  double PreviousTempo = 0.0;
  std::atomic<double> PlayPosition{0.0};  // -1 when stopped
  int16_t CurrentMeasure = 0;
  int16_t PlayedIndex = 0;
  int32_t MeasureStart = 0;  // play ticks
  int32_t MeasureEnd = 0;
  int32_t ScoreTickAtClock = 0;
  int32_t RangeStart = 0;  // score ticks
  int32_t RangeEnd = 0;
  int32_t RangeEndPlayTick = 0;  // 0: no range end
  int32_t AudioEndPlayTick = 0;  // an audio-only score's last sample; 0: its bars decide
  int16_t StaffCount = 0;
  std::atomic<uint8_t> EndReached{0};
  std::atomic<uint32_t> EndTickCount{0};
  uint8_t StopAtListEnd = 0;
  int16_t CurrentScoreIndex = 0;
  int16_t Transpose = 0;  // -24..24
  uint8_t HasSampledStaves = 0;
  // Our own: the clock step of the running output (ticks a chunk at one
  // quarter a minute), and the notes a full pending table dropped.
  double ClockStep = 3.35238095245697;
  std::atomic<int32_t> DroppedNotes{0};
};

TransportState& Transport();

int16_t StartPlayback(ScoreHandle score, int16_t mode);
// Both expect the synthesizer mutex held by the caller, or no output running.
int16_t InitPlayState(ScoreHandle score);
void StopPlayback(int16_t closeDevice);
int32_t SeekPlayPosition(int32_t playTick);
void RestartLoopRange();
void PlayInstanceDocument(DocumentRecord* document);
void ResumeInstancePlayback(DocumentRecord* document);
void RestartPlaybackForView(ScoreHandle score);
int16_t PausePlayback();
int16_t ResumePlayback();
void PausePlaybackAudio();
void ResumePlaybackAudio();
void SetPlaybackTranspose(int32_t semitones);
void SilenceAllStaves(ScoreHandle score);

float GetPlayTime();
float GetPlayTempo();
int32_t GetPlayPosition();
int32_t GetScorePlayPosition();
int32_t GetAudibleScorePosition();
bool HasPlayingScore();
DocumentRecord* GetPlayingContainer();
bool IsDocumentPlaying(ScoreHandle score);
bool IsPlayEndReached();
void RefreshLoopFlag(ScoreHandle score);
void NotifyTempoChanged(ScoreHandle score);
void ServicePlaybackInModalLoop();
int16_t IsPlaybackHistoryOff();

// The same calls for a caller that already holds the synthesizer mutex
// (the render side).
void SilenceAllStavesLocked(ScoreHandle score);
int32_t SeekPlayPositionLocked(int32_t playTick);
void RestartLoopRangeLocked();
