#pragma once
// The program's key commands that work in every window: the transport keys (play and stop,
// return to the start, record, cue, bar entry) and the keys that move the play position.
// Keys arrive as Mac Roman characters with the key code in bits 8 to 16 of the event message
// (the keypad's keys have their own codes; the keypad Enter has the extended bit 0x100).

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"

// Stops a running transport first, then asks for transport command n (0 play, 1 stop,
// 2 record, 3 return, 4 cue, 5 fast forward) and carries the request out.
void IssueTransportCommand(int n);
// The transport key table: 1 when the character is one of its keys.
int TransportKeyCommand(UInt8 character);
// The key-command table: the character when it was handled, 0 when not.
UInt8 KeyCommand(UInt8 character, UInt16 keyCode, SInt8 flags, const EventRecord* event);
// Moves the play position to the next plain or text marker after it (the previous one before it
// when backwards), or to the song's start when there is none.
void GoToAdjacentMarker(bool backwards);

// Key codes the table tells apart.
constexpr UInt16 kKeypadMultiplyCode = 55;
constexpr UInt16 kKeypadDecimalCode = 83;
constexpr UInt16 kReturnKeyCode = 0x1C;
constexpr UInt16 kKeypadEnterCode = 0x11C;
