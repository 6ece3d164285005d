#pragma once
// Where the Mixer window puts things: the label column at the left, one vertical strip per shown
// main channel in a horizontally scrolled area, then the aux busses and the master. Every strip is
// made of numbered parts (its port, channel, bank, program, pan, level, lights, fader, meters, ...)
// whose rectangles are the same for every strip, offset by the strip's left edge and the strips'
// top. This file gives those rectangles, finds the strip and part under a point, and makes the
// texts the strips show.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct MixerChannel;

// The parts of a strip, by number. 14 and 15 are the window's own: the strip's number and its
// name box (names do not lie in the strip's own column).
enum MixerPart : int {
    kPartPort = 0,        // output port of the current layer, or the layers' state
    kPartChannel = 1,     // the current layer's MIDI channel, from 1
    kPartBank = 2,        // bank name
    kPartProgram = 3,     // program, "EFX", or the send's "Pre"/"Post"
    kPartPanValue = 4,
    kPartPanKnob = 5,
    kPartPanArea = 6,     // where a press on the knob is taken
    kPartLevelValue = 7,
    kPartMute = 8,
    kPartSolo = 9,
    kPartFader = 10,
    kPartClip = 11,
    kPartMeter = 12,      // a MIDI strip's one meter bar
    kPartSnapshot = 13,   // the snapshot button, in the master's column
    kPartNumber = 14,
    kPartName = 15,
    kPartGroup = 19,      // the group colour
    kPartMeterLeft = 29,  // the two bars of an audio strip
    kPartMeterRight = 30,
    kPartCount = 31
};

// The metrics of the window.
struct MixerMetrics {
    short stripWidth;    // W
    short labelWidth;    // L: the label column
    short busGap;        // G: the extra gap before the busses
    short headerHeight;  // the buttons' row
    short namesTop;      // the two rows of strip names
    short stripTop;      // where the parts' rectangles start
    short stripHeight;
    short capHeight;     // the fader cap
    short capWidth;
    Rect parts[kPartCount];  // relative to a strip's left edge and the strips' top; empty: none
};
const MixerMetrics& Metrics();

// The window's content size for its rows (the horizontal scroll bar below them).
short MixerContentHeight();
constexpr short kMixerMinimumWidth = 320;

// The strips' columns in a window `width` pixels wide: how many main strips are shown (at least
// one while any channel is shown), and the last scroll position.
int VisibleStripColumns(short width);
int ShownMainStrips();
int MixerScrollLimit(short width);

// The left edge of a strip in the window: a main channel's by its strip position and the scroll
// position, an aux bus's and the master's after the main strips' columns and the gap. A main
// strip that is hidden or scrolled away gives a position outside the main area (see
// IsStripVisible).
short StripLeft(UInt32 channel, short width, int scroll);
bool IsStripVisible(UInt32 channel, short width, int scroll);
// A part of a strip in window coordinates (empty for a part the strip does not have: busses have
// no port, channel, bank or program rows, the master no pan or lights).
Rect StripPartRect(UInt32 channel, int part, short width, int scroll);
bool StripHasPart(UInt32 channel, int part);
// The name box: 2W - 2 wide and 12 high, centred on the strip, a row lower for odd columns.
Rect StripNameBox(UInt32 channel, short width, int scroll);
// The fader's travel for the cap: the cap's top for a value 0..127, measured up from the
// bottom of the fader (127 puts it at the top), and the value a cap top stands for.
short FaderCapTop(const Rect& fader, SInt32 value);
// Where the label column's row labels go (the strips' top row for each labelled part).
Rect LabelRect(int part);

// The strip under a point (-1 none) and the part of it under the point (-1 none). Main strips
// are found by their column and the scroll position, busses and the master by their column.
SInt32 StripAtPoint(Point p, short width, int scroll);
int PartAtPoint(UInt32 channel, Point p, short width, int scroll);

// ---- Texts ----------------------------------------------------------------------------------------
// Item n (from 1) of the mixer's label list (string list 138), with a carriage return at its end
// taken off; the routing lists, the Assign Slider dialog and the window take their labels here.
std::string GetInstrumentLabel(int n);
// The strip's number: "%03d" of the main channel's index + 1, "A%02d" of an aux bus's number.
std::string StripNumberText(UInt32 channel);
// Part 3 on the main page: "EFX" when the channel hosts a plug-in chain, "--" without a program,
// else the program counted as the channel shows programs.
std::string ProgramPartText(const MixerChannel* channel);
// Part 0: the current layer's port when at most one layer is in use (the layer's "Off" and "On"
// labels otherwise), " Layer" when two or more are.
std::string PortPartText(const MixerChannel* channel, int layer);
// Part 2: the name of the program-name set of the channel's bank on its first output ("--" when
// no set serves it).
std::string ChannelBankName(const MixerChannel* channel);
// The sets that serve the channel's first output and MIDI channel (indexes into the table).
std::vector<SInt32> ChannelBankSets(const MixerChannel* channel);
// The set of the channel's bank (-1 none).
SInt32 ChannelBankSet(const MixerChannel* channel);
// The window's title for a page: "Mixer", and " - " with the aux bus's name on a send page.
std::string MixerTitleForPage(int page);

// The layer parts 0 and 1 show and the output pop-up edits.
extern int gMixerLayer;
