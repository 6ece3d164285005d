// Modifier tests on the current event.

#include "shell/ModifierKeys.h"

// Tests modifier bits in the stored event record, not the live keyboard, so an answer reflects the
// keys held when gCurrentEvent was filled; a null event has no modifiers.
EventRecord gCurrentEvent = {};

Boolean EventHasModifier(const EventRecord* event, EventModifiers mask)
{
    return event && (event->modifiers & mask) != 0;
}

Boolean IsCommandKeyDown() { return EventHasModifier(&gCurrentEvent, cmdKey); }
Boolean IsShiftKeyDown() { return EventHasModifier(&gCurrentEvent, shiftKey); }
Boolean IsOptionKeyDown() { return EventHasModifier(&gCurrentEvent, optionKey); }
Boolean IsControlKeyDown() { return EventHasModifier(&gCurrentEvent, controlKey); }
