// Taking events: GetNextEvent and EventAvail pump one native event first;
// WaitNextEvent sleeps in the pump's short steps until an event comes or
// its time is up. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct EventRecord;

// Pumps one native event, then reports the next event of mask without taking
// it. True when it is not a null event.
bool EventAvail(uint16_t mask, EventRecord* event);

// Pumps one native event, runs the deferred tasks, then takes the next event
// of mask out of the queue. True when it is not a null event; a null event
// goes to the menus' hover feedback first.
bool GetNextEvent(uint16_t mask, EventRecord* event);

// Answers an event, or sleeps in steps of 1666 microseconds until one comes
// or sleepTicks ticks have passed. With a mouse region (a region handle in
// global coordinates), the mouse inside it answers an operating-system event
// 0xFA000000 (mouse moved) at once. True when a non-null event was answered.
bool WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, Handle mouseRegion);
