#pragma once
// The piano strip at the left of a note lane and the key grid of the lane beside it: the strip
// draws the keys in the style the Note Editor Grids preference chooses and plays the key under
// the pointer while the button is held on it.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The Note Editor Grids preference (Setup > Note Editor Grids): how the strip and the lane mark
// the keys.
enum : UInt8 {
    kKeyGridNone = 0,
    kKeyGridFifthsAndOctave = 1,  // lines between B and C and between E and F
    kKeyGridWhiteKeys = 2,        // a drawn keyboard with the white keys' boundaries
    kKeyGridShaded = 3,           // the black keys only
};
// The preference as it stands (a stored value outside 0..3 counts as none).
UInt8 PianoStripStyle();
// The Vertical item of the same menu: the bar, beat and grid lines of the lanes carried up
// through the ruler band behind its bar numbers.
constexpr SInt16 kVerticalGridItem = 6;
bool VerticalGridShown();
// Setup > Note Editor Grids: items 1 to 4 choose the style (item - 1), Vertical switches the
// ruler's grid on or off, and the window redraws.
void SetNoteEditorGrid(SInt16 item);
// Checks the chosen style's item and, while the ruler's grid is on, Vertical.
void UpdateNoteEditorGridMarks();

// The grid pens of the lanes and the strip (scheme colours 25, 28 and 29).
void UseGridPen();
void UseBarPen();
void UseBeatPen();

// The strip in the row's header column (`strip`, window coordinates) with `topKey` at its top.
void DrawPianoStrip(const Rect& strip, int topKey);
// The key grid lines across a note lane (the lane's rectangle) with `topKey` at its top.
void DrawKeyGridLines(const Rect& lane, int topKey);

// The y of the white-key boundaries within one octave, from the octave's top, as the White Keys
// style draws them (seven, the octave's own top first).
void WhiteKeyBoundaries(int out[7]);

// The velocity of a key played from the strip with the pointer dx pixels right of the lane
// area's left edge (dx <= 0: on the strip), on a screen `screenWidth` pixels wide.
int PianoStripVelocity(int defaultVelocity, int dx, int screenWidth, int laneAreaLeft);

// A press at p on a row's piano strip (left of the lane area): the key under the pointer sounds
// on the track's output until the button is released; moving to another key releases it and
// plays that one. With Option held at the press the first key sounds put onto the current scale
// (from the key in force at the play position) and every other key as many of its degrees
// away as it lies keys away from the first. True when the press was taken.
bool PianoStripClick(int row, Point p);
