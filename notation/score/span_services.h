#pragma once
// The least of the tie family (ties, slurs, tuplets, glissandi, bends, barres, pedals, groups)
// and of beams that the bar item queries and the spans over several bars read: where a span
// ends (its end-bar offset and end position), its start and end steps and staff offsets, and the
// marks on the notes at its ends (ties on the head, slurs and the bend family on the note). The
// tie family, beams, tuplets, bends and glissandi proper replace this file.

#include "notation/score/BarItem.h"

// The behaviour objects; null for other classes.
const CBarItemClass* SpanClassObject(ItemClassId id);
