#pragma once
// Lane data on the program's clipboard: the conductor's entries copied from the sequence
// window's Tempo or Master row, or the entries selected in the conductor list, and the paste of
// lane data onto whatever data lane is current (values converted through the lane's 14-bit
// value), so that a tempo curve can become a controller curve and the other way round.

#include <vector>

#include "editors/sequence/EventClipboard.h"
#include "platform/toolbox/MacTypes.h"

// The data-lane index of the sequence window's current row (-1 for a note row or none), and its
// controller or key.
int CurrentDataLaneIndex();
SInt16 CurrentLaneController();
// The edit works on the conductor: the conductor list in front, or the sequence window's
// current row is its Tempo or Master row.
bool IsConductorLaneTarget();

// One 14-bit value (0..16383) written into a lane at a tick: a tempo change (index 6), a
// master-volume entry (13), or a MIDI event of the current track (0 pitch bend, 1 controller,
// 3 channel pressure, 4 program change, 5 poly pressure). Other lanes are not written.
OSErr WriteLaneValue(int laneIndex, SInt16 controller, SInt32 tick, SInt32 value);
// The lane values of a clipboard, each at its source tick: its conductor entries of the lane's
// type (tempo: PPQ-independent tenths of BPM x 16384 / 2400; volume: value << 7), or its first
// track's events, one value per distinct time (the last one of a tick).
std::vector<std::pair<SInt32, SInt32>> ClipboardLaneValues(const EventClipboard& from);

// Copies the conductor entries of the selection into `into` (kind 2): of the Tempo or Master
// row, the entries of that type in the range and the value in force at its start; of the
// conductor list, its selected entries. False when there is nothing to copy.
bool CopyConductorInto(EventClipboard* into);
// Removes what CopyConductorInto would copy (the value in force at the start stays), as one
// undoable edit; false when its undo record could not be taken.
bool ClearConductorSelection(void (*begin)());
// Pastes lane data at the selection start onto the current data lane (one undoable edit);
// with replace its range is cleared first. A clipboard from the conductor list puts its entries
// back as conductor entries. Gives false when the current row takes no lane data.
bool PasteLaneData(const EventClipboard& from, bool replace);
