#include "midi/Transport.h"

#include "midi/MidiClock.h"
#include "shell/ErrorReporter.h"

UInt8 gTransportRunning = 0;
UInt8 gLastClockFlags = 0;
UInt8 gWasRunning = 0;
UInt8 gStateRedrawCountdown = 0;
TimeRecord gPlayPosition{};
TimeRecord gPlayRangeStart{};
TimeRecord gPlayRangeEnd{};
TimeRecord gCueStart{};
TimeRecord gCueEnd{};
TimeRecord gSavedCueStart{};
TimeRecord gSavedCueEnd{};
TimeRecord gPlayEndLimit{};
SInt32 gLocateTick = 1;
UInt8 gCyclingActive = 0;
UInt8 gEndlessPlay = 0;
UInt8 gExternalSync = 0;
SInt32 gLastTransportError = 0;

void SetTransportRunning(UInt8 running) { gTransportRunning = running; }

bool IsSequencerRunning() { return IsClockRunning(); }

void StopTransport()
{
    if (gClockFlags.load() & kClockTempoHoldBit) gClockFlags.fetch_and(static_cast<UInt8>(~kClockTempoHoldBit));
    StopPlaybackClock(true);
}

void ReportTransportError(SInt16 code)
{
    gLastTransportError = code;
    ShowErrString(code);
    StopTransport();
}
