#pragma once
// The modifier keys of the event being handled.

#include "platform/toolbox/MacEvents.h"

// The Mac-style record of the event being handled; the message loop fills it.
extern EventRecord gCurrentEvent;

Boolean EventHasModifier(const EventRecord* event, EventModifiers mask);
Boolean IsCommandKeyDown();
Boolean IsShiftKeyDown();
Boolean IsOptionKeyDown();
Boolean IsControlKeyDown();
