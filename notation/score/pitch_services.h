#pragma once
// The least of pitch spelling that the notation tracks call: the staff position of a pitch for a
// clef and key, and the pitch at a staff position. Only the treble (0) and bass (1) clefs are
// told apart; a pitch takes the sharp spelling in keys without flats and the flat spelling in
// flat keys. Pitch spelling proper (its key and clef tables, every clef) replaces this file.

#include "platform/toolbox/MacTypes.h"

// Half staff spaces from the middle line, upwards positive: 60 is -6 in the treble clef and +6
// in the bass clef.
SInt16 PitchToStaffPosition(SInt16 pitch, SInt16 clef, SInt16 key);
// The pitch of a staff position with the key's sharps or flats.
SInt16 StaffPositionToPitch(SInt16 position, SInt16 clef, SInt16 key);
