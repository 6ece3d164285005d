#pragma once
// The Spray Can tool: while the button is held, notes are sprayed around the pointer, each at a
// random time and pitch within a spread, with a random velocity and length from their ranges.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The tool's settings (kept for the program; their dialogs are not built yet, so they keep
// these values). Only the plain Spray method is carried out.
struct SpraySettings {
    bool quantize = false;          // the sprayed time snapped to the editor's grid
    SInt32 timeSpread = 0;          // ticks either way of the pointer; 0: PPQ / 2
    int pitchSpread = 6;            // semitones either way of the key under the pointer
    SInt32 shortest = 0, longest = 0;  // the length range in ticks; 0: PPQ / 4 and PPQ
    bool lengthFromEditor = false;  // the strip's note duration instead of the range
    int lowVelocity = 64, highVelocity = 110;
    int speed = 1;                  // 0 fast, 1 medium, 2 slow: 0, 16, 32 Toolbox ticks between notes
};
extern SpraySettings gSpraySettings;

struct SprayedNote {
    SInt32 tick = 0;
    int key = 0;
    int velocity = 0;
    SInt32 length = 0;
};
// One note sprayed at the pointer's tick and key, drawn from the program's random generator.
SprayedNote SprayNoteAt(const SpraySettings& s, SInt32 tick, int key);
// Toolbox ticks (1/60 s) to wait between two sprayed notes.
int SprayWaitTicks(const SpraySettings& s);

void SprayToolClick(int row, Point p);
