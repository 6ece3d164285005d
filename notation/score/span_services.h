#pragma once
// The least of the tie family (ties, slurs, tuplets, glissandi, bends, barres, pedals, groups)
// that the bar item queries, the spans over several bars and the notator use: where
// a span ends (its end-bar offset and end position), its start and end steps and staff offsets,
// which marks on the notes at its ends it reads (ties on the head, slurs and the bend family on
// the note), the tie records made for tied notes and a tie turned over. The tie family, tuplets,
// bends and glissandi proper replace this file.

#include "notation/score/BarItem.h"

// The behaviour objects; null for other classes.
const CBarItemClass* SpanClassObject(ItemClassId id);

struct CRawNote;

constexpr SInt16 kTieLength = 34;

// Makes the record a tie of the track, staff offset, voice, time and position to the end position
// (in the next bar when it crosses the bar line) at the height (staff steps), bowing above or
// below by 24 quarter-units (12 for values shorter than a quarter).
void SetUpTie(CBarItem& tie, SInt16 track, SInt16 staff, SInt16 time, SInt16 position, SInt16 endPosition, SInt16 height,
              SInt16 voice, bool crossesBar, bool above, bool shortValue);
// Writes one tie per head of the note into the buffer (34 bytes a head), each marked fresh
// (item flag 0x20), each bowing to its side of the chord (voices: the voices the bar has).
void MakeTiesForNote(const CRawNote& note, bool sameBar, SInt16 endPosition, SInt16 voices, UInt8* buffer);
