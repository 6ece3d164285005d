#pragma once
// The arpeggiators of the algorithm table: each chord of the time selection (notes starting
// together) becomes a rhythmic sequence of its tones, in an order, rhythm, velocity contour and
// register drawn per run, written through the generated-event buffer.

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

constexpr int kArpeggioChordNotes = 18;
constexpr int kArpeggioCells = 34;

struct ArpeggioState {
    SeqEvent notes[kArpeggioChordNotes];
    int noteCount = 0;
    SInt32 start = 0;
    SInt32 latestEnd = 0;
    SInt32 mode = 0;
    SInt32 variant = 0;
    SInt32 orderType = 0;
    bool down = false;
    bool alternate = false;
    bool extension = true;
    SInt32 step = 0;  // the note value X of the steps
    SInt32 stepThird = 0;
    SInt32 cells[kArpeggioCells]{};
    int cellCount = 1;
    UInt8 contour[kArpeggioCells]{};
    int contourCount = 0;
    bool hasContour = false;
    SInt32 repeat = 1;
    SInt32 span = 0;
    bool oneOctave = false;
    SInt32 windowLow = 0, windowHigh = 127, windowOffset = 0;
    SInt32 cellIndex = 0, contourIndex = 0;
    bool refused = false;
    bool wrote = false;
};

bool ArpeggiateSelection(SInt32 mode);
void SetOrder(ArpeggioState* state, SInt32 type);
void SetCellLength(ArpeggioState* state, int index, SInt32 length);
void SetCellCount(ArpeggioState* state, int count);
void RenderChord(ArpeggioState* state, SInt32 noteValue, bool withVelocityContour);
