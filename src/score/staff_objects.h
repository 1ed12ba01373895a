// Staff objects placed by ticks: hairpins, dynamic marks, tempo marks and
// pedal marks, kept per staff in creation order.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/text_style.h"

constexpr uint32_t kTempoMarkObject = 22;

struct DynamicsObject {
  uint32_t objectType;  // 1, 2 hairpins; 3..21, 25..33 marks; 22 tempo; 23, 24 pedal
  char text[512];
  TextStyle textStyle;
  uint8_t enabled;
  uint32_t scope;
  int32_t startTick;
  int32_t endTick;
  int32_t startY;  // from the staff's top, 72 dpi
  int32_t endY;
  int16_t startDX;  // 72 dpi
  int16_t endDX;
  int16_t colour;
  int16_t value1;  // tempo marks: the tempo's integer part
  int16_t value2;  // tempo marks: its hundredths
  uint32_t reserved;
  uint32_t beatTicks;  // tempo marks: the beat, 40320 a quarter
  uint32_t tempoLayout;
  uint8_t rampFlag;
  uint8_t extensionLine;
  uint16_t rampPercent1;
  uint16_t rampPercent2;
  uint8_t printable;
  uint8_t hidden;
  uint32_t anchorElement;
  uint32_t anchorOffset;
  uint16_t sizePercent;
};

// The staff's objects (handle 'T172'), or null; the count the handle really holds.
DynamicsObject* GetStaffObjects(StaffHandle staff, int32_t* count);
float GetTempoMarkValue(const DynamicsObject* object);
// The tempo in quarter notes per minute.
float GetTempoMarkQuarterTempo(const DynamicsObject* object);
// Stores the tempo clamped to 1..5000 and rounded to hundredths.
void SetTempoValue(DynamicsObject* object, float tempo);
