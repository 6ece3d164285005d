#pragma once
// The Spray Can tool: while the button is held, notes are sprayed around the pointer, each at a
// random time and pitch within a spread, with a random velocity and length from their ranges.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The tool's settings, kept with the preferences and edited in the Spray Note Tool dialogs.
struct SprayChoice {
    int chance = 0;  // percent
    int value = 6;   // a note value index (SprayNoteValueTicks)
};
struct SpraySettings {
    bool quantize = false;          // the sprayed time snapped to the editor's grid
    int errorClocks = 0;            // then moved by up to this many clocks either way (0..127)
    SInt32 timeSpread = 0;          // ticks either way of the pointer; 0: PPQ / 2
    int pitchSpread = 6;            // semitones either way of the key under the pointer
    SInt32 shortest = 0, longest = 0;  // the length range in ticks; 0: PPQ / 4 and PPQ
    bool lengthFromEditor = false;  // the strip's note duration instead of the range
    int lowVelocity = 64, highVelocity = 110;
    int speed = 1;                  // 0 fast, 1 medium, 2 slow: 0, 16, 32 Toolbox ticks between notes
    int mode = 0;                   // 0 Spray, 1 Scale Entry, 2 Phrase Paste, 3 Scale Draw (kSprayScaleDraw)
    bool autoAdvance = false;       // each note after the last one rather than at the pointer
    bool noRepeats = false;         // no pitch twice in a row while auto advancing
    bool chordsFromMarkers = false; // constrain to the markers' chords (else to the scale below)
    int scaleRoot = 0;              // pitch class of the scale's root
    SInt32 scaleId = 3;             // a scale of the scale list (3 Chromatic keeps every key)
    bool useArpPattern = false;
    bool quantizeToStepEntry = true;  // the weighted note values off: the step entry duration
    SprayChoice choices[4] = {{40, 6}, {30, 9}, {20, 3}, {10, 12}};
};
extern SpraySettings gSpraySettings;
// The settings from the preferences record (the defaults while none are stored there), and back.
void LoadSpraySettings();
void StoreSpraySettings();

// The note values the weighted choices name: 0..17 whole to 32nd in threes (plain, dotted,
// triplet), 18..23 rests of whole to 32nd, 24 a 64th. Their length in ticks and name.
constexpr int kSprayScaleDraw = 3;
constexpr int kSprayNoteValues = 25;
SInt32 SprayNoteValueTicks(int index, SInt32 ppq);
bool IsSprayRest(int index);
const char* SprayNoteValueName(int index);
// The weighted choice for a draw r in 0..99: the first pair whose chance r falls in after the
// chances before it are taken off; -1 when none does.
int ChooseSprayNoteValue(const SpraySettings& s, int r);
// A key put onto the nearest tone of a scale from a root (the lower one of two as near); a
// chromatic scale keeps it.
int ConstrainToScale(int key, int root, SInt32 scaleId);

struct SprayedNote {
    SInt32 tick = 0;
    int key = 0;
    int velocity = 0;
    SInt32 length = 0;
    bool rest = false;  // a weighted rest: nothing is inserted, the running position moves on
};
// What carries from one sprayed note to the next within a press.
struct SprayRun {
    bool started = false;
    SInt32 position = 0;  // the running position while auto advancing
    int lastKey = -1;
};
// One note sprayed at the pointer's tick and key, drawn from the program's random generator.
SprayedNote SprayNoteAt(const SpraySettings& s, SInt32 tick, int key, SprayRun* run = nullptr);
// Toolbox ticks (1/60 s) to wait between two sprayed notes.
int SprayWaitTicks(const SpraySettings& s);

void SprayToolClick(int row, Point p);

// The Spray Note Tool dialog (and from it the quantize dialog); OK stores the settings.
void RunSprayDialog();
