#include "editors/sequence/KeyCommands.h"

#include <cctype>

#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/TransportEntry.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

void ReturnToStart()
{
    IssueTransportCommand(3);
    // Editing Mode keeps the editors where they are.
    if (gEditingMode)
        LocatePlayPosition(1);
    else
        RefreshEditorWindows(kAllEditorKindsMask, 1);
}

void PlayOrStop()
{
    gClockFlags.fetch_and(static_cast<UInt8>(~kClockRecordBit));
    gPunchFlags &= static_cast<UInt8>(~kPunchHold);
    TransportCommand(gTransportRunning ? 1 : 0, 0);
    ReconcileTransport();
}

void Cue()
{
    if (gTransportRunning) {
        gClockFlags.fetch_and(static_cast<UInt8>(~kClockRecordBit));
        TransportCommand(1, 0);
        ReconcileTransport();
    }
    IssueTransportCommand(4);
}

void BarEntry()
{
    if (gTransportWindow) SelectWindowRecord(gTransportWindow);
    LocateBarAndEditBar();
}

// The play position now: the running clock's tick, else the locate position.
SInt32 PlayTickNow() { return gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick); }

// The next (+1) or previous (-1) bar line from the play position.
void StepBar(int direction)
{
    SInt32 bar = 0, intoBar = 0;
    TicksToBarAndRemainder(PlayTickNow(), &bar, &intoBar);
    if (direction > 0)
        ++bar;
    else if (intoBar == 0 && bar > 0)
        --bar;
    LocatePlayPosition(BarToTicks(bar));
}

}  // namespace

void IssueTransportCommand(int n)
{
    if (gTransportRunning) TransportCommand(1, 0);
    TransportCommand(n, 0);
    ReconcileTransport();
}

int TransportKeyCommand(UInt8 character)
{
    switch (character) {
    case 0xBD: ReturnToStart(); return 1;
    case 0xCA: PlayOrStop(); return 1;
    case 0x8D: Cue(); return 1;
    case 0xA8: IssueTransportCommand(2); return 1;
    case 0xA9: BarEntry(); return 1;
    case 0xB9: return 1;
    default: return 0;
    }
}

UInt8 KeyCommand(UInt8 character, UInt16 keyCode, SInt8, const EventRecord* event)
{
    const UInt8 c = character < 0x80 ? static_cast<UInt8>(std::toupper(character)) : character;
    if (SequenceWindowKey(character, event && (event->modifiers & kCommandModifier))) return c;
    switch (c) {
    case 1: RefreshEditorWindows(kAllEditorKindsMask, 1); return c;
    case 4: {
        const SInt32 length = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1;
        RefreshEditorWindows(kAllEditorKindsMask, length > 1 ? length - 1 : 1);
        return c;
    }
    case 13:
        if (keyCode == kKeypadEnterCode) {
            PlayOrStop();
            return c;
        }
        ReturnToStart();
        return c;
    case 3:
    case ' ':
    case '`': PlayOrStop(); return c;
    case '*':
        if (keyCode != kKeypadMultiplyCode) return 0;
        IssueTransportCommand(2);
        return c;
    case '+': StepBar(1); return c;
    case '-': StepBar(-1); return c;
    case '.':
        if (keyCode != kKeypadDecimalCode) return 0;
        TransportKeyCommand(0xA9);
        return c;
    case 'C': Cue(); return c;
    default: return TransportKeyCommand(c) ? c : 0;
    }
}
