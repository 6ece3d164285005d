#pragma once
// Remote control feedback: the output events of the shown remote event list send LED messages
// when a state they show changes, the current track's fader level, and notes (the Initialize
// notes once after a load); the same idle pass moves the play position by the pending jog.
// User-interface thread only.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "shell/remote/RemoteEvents.h"

// One pass (the idle routine runs it).
void RemoteFeedbackIdle();
// The next pass sends the Initialize notes and every known LED state again.
void RequestRemoteInitialize();

// The surface's text display: exactly `length` characters in rows of `half`; the labels and
// values of the shown list's display rectangles for the mode shown (or while Shift is on),
// else the current track's name and number and the play position.
std::string BuildRemoteDisplayText(int length, int half);

// The state an LED kind shows now: 0 none, 1 off, 2 on (Option LEDs read the event).
UInt8 RemoteLedState(const RemoteEvent& e);

// The jog: an offset in ticks that the idle pass adds to the play position, once (wheel) or
// again every few ticks until it is cleared (continuous). Stopping the transport clears it.
struct RemoteJogState {
    SInt32 pending = 0;
    UInt32 nextRepeat = 0;
    UInt32 interval = 6;
    bool continuous = false;
};
extern RemoteJogState gRemoteJog;
SInt32 RemoteJogCurve(SInt32 d);
void ResetRemoteJog();

// Where a feedback message goes (tests replace it): the send routine's kind and port.
using RemoteFeedbackSender = void (*)(UInt8 kind, UInt8 port, UInt8 status, UInt8 data1, UInt8 data2);
void SetRemoteFeedbackSender(RemoteFeedbackSender sender);
