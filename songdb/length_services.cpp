#include "songdb/length_services.h"

UInt32 gSectionLengthRecomputes = 0;

// The exchanged header already carries the length that belongs to its tracks; the track
// lengths proper (loops, audio ends) are not computed yet.
void RecomputeSectionLength() { ++gSectionLengthRecomputes; }
