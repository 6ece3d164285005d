#pragma once
// The control strip across the top of the sequence window: the tool palette, the note duration
// and its modifiers, the values it shows for entering notes (default velocity and its drum
// strike velocity segment, legato, step length, MIDI channel), the current track's program,
// the swing, the track's mixer volume and pan, and the status display of the system warnings.
// Values are dragged up and down (ValueFieldDrag.h).

#include <string>
#include <vector>

#include "songdb/SongRecords.h"

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct ProgramNameSet;

// The strip's top T and x offset: rows are 13 pixels high from T.
constexpr int kStripTop = 1, kStripRow = 13;
// The panel's right edge. Right of it lie the section button (4 pixels on, at the top) and the
// drag readout's boxes; the status display starts 30 pixels right of those.
constexpr int kStripPanelRight = 512;
constexpr int kStripReadoutRight = 776;

// Element rectangles (window coordinates). The tool buttons, by tool number 0..6: the arrow,
// pencil, forceps and velocity tools 25 by 25 in the lower two rows, the step entry tool 51 wide
// and the bar move and spray can tools 25 wide in the top row.
constexpr int kPaletteTools = 7;
Rect GetStripRect(int tool);
// The tool button under a point (-1 none).
int ToolButtonAt(Point local);
Rect StripDurationPopupRect();
Rect StripRestButtonRect();
// The pitch-bend display button, above the zoom buttons.
Rect StripBendButtonRect();
// The duration modifier buttons: 0 triplet, 1 quintuplet, 2 septuplet, 3 dotted.
Rect StripModifierRect(int n);
int ModifierButtonAt(Point local);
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
// The back button: shown while the window shows a sub-section of a track (its press offers the
// sections to go back to), hidden elsewhere and with hideOnly.
bool IsBackButtonShown();
void UpdateBackButton(bool hideOnly);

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

// The program name the strip shows for a track ("" when its program-name set has none).
std::string StripProgramName(const TrackRecord* track);
// The number the first program shows as: 0 for a program-name set that numbers from 0, else 1.
int FirstProgramNumber(const ProgramNameSet* set);
// The items of a track's program pop-up: the programs its set names, by name when the set sorts
// them, else by number; without a set or a named program, every program by number. The text is
// the shown number and the name.
struct ProgramItem {
    int program;
    std::string text;
};
std::vector<ProgramItem> ProgramPopupItems(const ProgramNameSet* set);
// Names per column: half the list for 20 to 50 names, else 25.
int ProgramPopupPerColumn(int count);
// The program pop-up of a track at (h, v), screen coordinates, with its program checked: the
// chosen program, or -1 when cancelled.
int PopUpTrackProgram(TrackRecord* track, short h, short v);
// The bank pop-up of a track: its output's program-name sets (every set with all); a chosen set
// becomes the track's and its bank selection is sent. True when the choice changed something.
bool PopUpTrackBank(TrackRecord* track, short h, short v, bool all);
// A program chosen for a track (255 none): sent at once on its output as a program change, kept
// as the track's program, written as the track's program event (replacing the one there) and
// shown on the mixer channel the track is bound to; the views that show it are redrawn.
constexpr int kNoProgram = 255;
void SetTrackProgram(TrackRecord* track, int program);
// The event part of it: the program changes flagged as the track's program event go, and unless
// the program is none a new one goes after the leading bank selection (or first in the list, at
// the first event's tick).
void ReplaceProgramEvent(TrackRecord* track, int program);

// The swing of the arpeggiator pattern the Keyboard window edits (50 straight), and its setter
// (20..80).
int StripSwing();
void SetStripSwing(SInt32 swing);
// The mixer channel's volume and pan of a track bound to one (-1: the track has none).
int StripChannelVolume(const TrackRecord* track);
int StripChannelPan(const TrackRecord* track);

// Invalidates the strip so that it is drawn again.
void RedrawControlStrip();
// Draws again, at once, the strip's volume field (mask bit 0) and pan field (bit 1), the union of
// the two when both are asked for.
constexpr int kStripVolumeField = 1, kStripPanField = 2;
Rect StripFieldsRect(int mask);
void RedrawStripFields(int mask);

// Draws the strip (its background, labels, fields and status) across the window's width; the
// zoom buttons and the add-row box are drawn by the window.
void DrawControlStrip(int windowRight);
// A press in the strip: the tool palette, the note duration and its modifiers and the value
// fields. True when one of them took it.
bool ControlStripFieldClick(Point local);
