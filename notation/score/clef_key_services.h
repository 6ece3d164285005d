#pragma once
// The least of clef, key and transposition propagation that the head items and the notator
// call: the clef and key in force at a place of a bar, and the accidentals that a bar's heads
// carry and show. Clef, key and transposition propagation proper (carrying clefs, keys and
// tempo through the score, clef and key changes, transposed display) takes these two over and
// replaces this file.

#include "platform/toolbox/MacTypes.h"

struct CBar;

// The clef and key in force on a track at a position (1/1024 of the bar) of a bar: those of the
// track's staff at the start of the bar's line, changed by the track's clefs and key signatures
// up to the position. Without a line, the track's own clef and start key.
void ClefAndKeyAt(CBar* bar, SInt16 track, SInt16 position, SInt16* clef, SInt16* key);
// Decides for every head on the track's staff in the bar which accidental it carries and whether
// it is shown: an accidental holds at its step until the bar ends, a tie carries it over, a
// forced accidental is always shown, percussion and tablature tracks show none. Notes whose
// accidentals changed are laid out again.
void UpdateAccidentals(CBar* bar, SInt16 track);
