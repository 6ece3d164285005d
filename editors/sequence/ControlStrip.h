#pragma once
// The control strip across the top of the sequence window: its fields' rectangles, the values
// it shows for entering notes (default velocity and its drum strike velocity segment, legato,
// step length, MIDI channel), the current track's program, and the status display of the
// system warnings. Values are dragged up and down (ValueFieldDrag.h).

#include <string>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The strip's top T and x offset: rows are 13 pixels high from T.
constexpr int kStripTop = 1, kStripRow = 13;
// The panel's right edge; the status display starts 30 pixels right of it.
constexpr int kStripPanelRight = 512;

// Element rectangles (window coordinates).
Rect StripChannelRect();
Rect StripLegatoRect();
Rect StripStepLengthRect();
Rect StripVelocityRect();
Rect StripVelocityBarRect();
Rect StripInstrumentRect();
Rect StripProgramRect();
Rect StripVelocityRangeRect();
Rect StripSwingRect();
Rect StripVolumeRect();
Rect StripPanRect();
Rect StripStatusRect();

// The values the strip sets for new notes.
extern UInt8 gDefaultVelocity;    // 0..127
extern UInt8 gLegatoPercent;      // 1..200
extern UInt8 gDefaultChannel;     // 0..15
// The drum strike velocity boundaries: segment 0 is 122..127, segment k from boundary k+1 to
// boundary k - 1.
extern UInt8 gDrumStrikeBounds[7];
// The segment (0..5) of a velocity, and its range text ("100-121").
int VelocitySegment(int velocity);
std::string VelocitySegmentRange(int segment);
// Stores the default velocity and redraws the strip's velocity fields.
void SetDefaultVelocity(SInt32 velocity);

// The status display's help text: "All Systems Go", or "Warnings:" and a line per warning.
std::string SystemStatusText(UInt16 warnings);

// How a program number shows: a number above 999 as "." and its last three digits.
std::string ProgramNumberText(int program);

// Draws the strip (its background, labels, fields and status) across the window's width; the
// zoom buttons and the add-row box are drawn by the window.
void DrawControlStrip(int windowRight);
// A press in the strip's value fields: true when one of them took it.
bool ControlStripFieldClick(Point local);
