#pragma once
// The Transport window (window kind 3): six buttons whose lights show gClockFlags, the Record
// Loop and Cue Loop switches, the punch and metronome fields with their doors, the sync and
// count-off fields, the MIDI thru field, four cue-point lights with a set-cue button, the
// counters, the signature display, the tempo field, the scaled tempo with its arrows and slider,
// the doors and the song-position bar. The colour scheme lays it out.

#include "midi/Recording.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

enum TransportControl : int {
    kTransportSongPosition,
    kTransportCueLight1,  // .. kTransportCueLight1 + 3
    kTransportSync = kTransportCueLight1 + 4,
    kTransportCountOff,
    kTransportThru,
    kTransportSlider,
    kTransportButton1,  // Play, Stop, Record, Return, Cue, Fast Forward
    kTransportSignature = kTransportButton1 + 6,
    kTransportStateArea,
    kTransportCounter,
    kTransportSmpte,
    kTransportPunch,
    kTransportMetronome,
    kTransportSetCue,
    kTransportRecordLoop,
    kTransportCueLoop,
    kTransportTempoDoor,
    kTransportSignatureDoor,
    kTransportPunchDoor,
    kTransportMetronomeDoor,
    kTransportTempoField,
    kTransportScaledTempo,
    kTransportArrowDown,
    kTransportArrowUp,
    kTransportControlCount
};

// A control's rectangle: from the scheme when its layout flags say so, else the fixed layout.
Rect TransportControlRect(int control);

// The buttons whose lights are blinked off at the moment (bit n for button n; the Record
// button's light blinks while a recording waits).
extern UInt8 gTransportLightsOff;
constexpr UInt8 kRecordLight = 0x04;
// gClockFlags as the state area last showed it.
extern SInt32 gTransportDrawnState;
// Bits 0 to 3: cue point n stored (its light is lit); bit 4: set-cue mode.
extern UInt8 gCuePointMask;
constexpr UInt8 kSetCueMode = 0x10;
// The count-off mode: 0 none, 1 count off, 2 wait for a note.
extern UInt8 gCountOffMode;
// The punch flags and range are the recording's (midi/Recording.h).

void DrawTransportWindow(GrafPtr port);
// Redraws the state area when gClockFlags differs from what it shows; recomputes the cycle.
void UpdateTransportState();
// The window's mouse-down handler; 1 when a tracking control took it.
SInt16 TransportWindowClick(EventRecord* event);
// The click at a point of the window (local coordinates) with the event's modifiers.
SInt16 TransportWindowClickAt(Point where, UInt16 modifiers, bool doubleClick);
void TransportFieldClick(int field, Point where, UInt16 modifiers, bool doubleClick);
void TransportPopup(int field, Point where, UInt16 modifiers);
// The MIDI thru field: the port menu for its port part, the channels for the channel after the
// dash.
void ThruFieldClick(Point where);
// The help tag of the control under a point: the pair of 'STR#' 188, or -1 (the thru field's
// own text goes into `text`).
SInt16 TransportHelpTag(Point where, StringPtr text);
void InvalTransportThruField();
// Makes the Transport window's port current; false when it has none.
bool SetPortToTransport();
// Redraws one control in the window now (buttons by their control number).
void RedrawTransportControl(int control);
void DrawTempoControlInWindow();
// The tempo field is being typed into (its entry draws it then).
bool TransportTempoFieldBeingTyped();
// The sync mode's text (item mode + 1 of 'STR#' 136).
void SyncModeText(UInt16 mode, StringPtr out);
