/*
 * Keeps a small stack of routines and calls the top one once per pass; a routine stays on top
 * until it is popped or another is pushed over it. RunPlayProceduresUntilDone repeats such passes
 * until the empty slot is on top.
 */
#include "midi/PlayProcedures.h"

#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "songdb/Conductor.h"

PlayProcedureStack gPlayProcedureStack;
PlayProcedure gRunningPlayProcedure = nullptr;

void ResetPlayProcedureStack()
{
    gPlayProcedureStack = PlayProcedureStack{};
}

void PushPlayProcedure(PlayProcedure routine)
{
    PlayProcedureStack& s = gPlayProcedureStack;
    // The bottom slot is taken, so seven routines fit; a further push is reported and leaves the
    // stack unchanged.
    if (s.top >= kPlayProcedureSlots) {
        ReportTransportError(kPushPlayProcedureError);
        return;
    }
    s.slots[s.top++] = routine;
}

void PopPlayProcedure()
{
    PlayProcedureStack& s = gPlayProcedureStack;
    if (s.top <= 1) {
        ReportTransportError(kPopPlayProcedureError);
        ResetPlayProcedureStack();
        return;
    }
    s.slots[--s.top] = nullptr;
}

PlayProcedure TopPlayProcedure()
{
    const PlayProcedureStack& s = gPlayProcedureStack;
    return s.top > 0 ? s.slots[s.top - 1] : nullptr;
}

int PlayProcedureDepth() { return gPlayProcedureStack.top; }

SInt32 RunPlayProcedure(UInt8)
{
    PlayProcedure routine = TopPlayProcedure();
    // A top routine that runs the stack again gets 1 instead of recursing into itself; a different
    // one pushed above it does run nested.
    if (gRunningPlayProcedure && gRunningPlayProcedure == routine) return 1;
    PlayProcedure outer = gRunningPlayProcedure;
    gRunningPlayProcedure = routine;
    if (routine) routine();
    gRunningPlayProcedure = outer;
    return 0;
}

SInt32 RunPlayProceduresUntilDone()
{
    SInt32 result = 0;
    // A procedure that waits on something outside the transport (an editor's drag, a nested
    // dialog) could stay forever; after enough passes the stack is reset instead of hanging.
    for (int pass = 0; pass < kUnwindPassLimit; ++pass) {
        result = RunPlayProcedure(0);
        // Called from inside the top procedure, which cannot finish until this returns, so looping
        // would be pointless.
        if (result == 1) return 1;
        if (gTransportRunning || IsSequencerRunning()) StopTransport();
        if (!TopPlayProcedure()) return result;
    }
    ResetPlayProcedureStack();
    return result;
}
