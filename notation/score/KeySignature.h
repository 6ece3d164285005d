#pragma once
// Key signatures inside the score: the key-signature record (a bar item that changes one track's
// key), the signs a change shows, inserting a change, and the walk that carries clefs, keys and
// metres through the score into the line headers, the key signatures and the bars' reservations.

#include "notation/score/BarItem.h"

struct CBar;
class CScore;

// Display flags of a key signature (byte 17).
constexpr UInt8 kKeySigInHeader = 0x01;      // drawn by the line header, not by the item
constexpr UInt8 kKeySigCourtesy = 0x02;      // announced at the end of the line before
constexpr UInt8 kKeySigNaturalsFirst = 0x04; // its naturals close the bar before
constexpr UInt8 kKeySigCancelShift = 3;      // bits 3-4 the cancel mode
constexpr UInt8 kKeySigCancelMask = 0x18;

struct CKeySig : CBarItem {
    UInt8 newKey;        // 14: 0 none, 1-7 flats, 8-14 sharps
    UInt8 previousKey;   // 15
    UInt8 concertKey;    // 16: the key as entered
    UInt8 displayFlags;  // 17
    UInt8 clef;          // 18: of the staff at this place
    UInt8 signWidth;     // 19: accidental places
    FS16 dx;             // 20: x offset, staff quarter-units
    FS16 kept22;         // 22
    SInt16 CancelMode() const { return static_cast<SInt16>((displayFlags & kKeySigCancelMask) >> kKeySigCancelShift); }
};
static_assert(sizeof(CKeySig) == 24);

// The behaviour object of key-signature records.
const CBarItemClass& KeySigClassObject();

// The accidental places a change shows, and how many of them are naturals.
SInt16 KeySigShownSigns(const CKeySig& key);
SInt16 KeySigCancelCount(const CKeySig& key);

// Quarter-units of room a left bar line of the kind takes (bar line kinds of the bar).
SInt16 LeftBarlineWidth(SInt16 kind);
// A parenthesis as tall as top to bottom (Times at that size) standing on bottom at x, opening
// or closing; the x after it. The drawing state is left as it was.
SInt16 DrawParenthesis(SInt16 x, SInt16 top, SInt16 bottom, bool opening);

// A key change on a track at the start of a bar (key code as the record keeps it): the track's
// key signatures there are replaced, and in bar 0 the track starts in the key. Null for a
// percussion track or when the bar has no room.
CKeySig* InsertKeyChange(CBar& bar, SInt16 track, UInt8 concertKey);
