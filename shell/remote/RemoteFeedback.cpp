#include "shell/remote/RemoteFeedback.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/EditorRedraw.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacEvents.h"
#include "plugins/MixerOperations.h"
#include "shell/IntegerMath.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

RemoteJogState gRemoteJog;

namespace {

constexpr int kLedFirst = 7, kLedLast = 24;
// The last state sent: LED kinds 7..24, then Options 1..7, then Modes 1..16.
UInt8 gLedSent[18 + 7 + 16] = {};
UInt8 gShiftSeen = 0;
SInt32 gLastFader = -1;
bool gInitializePending = false;

void SendThroughPort(UInt8 kind, UInt8 port, UInt8 status, UInt8 data1, UInt8 data2)
{
    if (PortSendRoutine routine = GetPortSendRoutine(kind)) SendMidiMessage(routine, port, status, data1, data2);
}

RemoteFeedbackSender gSender = SendThroughPort;

bool HasOutput(const RemoteEvent& e)
{
    // Byte 14 keeps the output's port kind, byte 15 its port (255: no output).
    if (e.outPortChannel == 255) return false;
    return gSender != SendThroughPort || GetPortSendRoutine(e.outPort) != nullptr;
}

void Send(const RemoteEvent& e, UInt8 value)
{
    UInt8 status = 0;
    switch (e.action) {
    case kRemoteController: status = 0xB0; break;
    case kRemoteNote: status = 0x90; break;
    case kRemotePitchBend: status = 0xE0; break;
    default: return;
    }
    gSender(e.outPort, e.outPortChannel, static_cast<UInt8>(status | (e.outChannel & 0x0F)),
            static_cast<UInt8>(RemoteParameter(e) & 0x7F), static_cast<UInt8>(value & 0x7F));
}

// The index of an LED event's entry in the sent-state table, or -1.
int StateIndex(const RemoteEvent& e)
{
    if (e.data1 == 14) {
        if (e.mode) return e.mode >= 1 && e.mode <= 16 ? 18 + 7 + e.mode - 1 : -1;
        return e.byte11 < 7 ? 18 + e.byte11 : -1;
    }
    if (e.data1 < kLedFirst || e.data1 > kLedLast) return -1;
    return e.data1 - kLedFirst;
}

void FaderFeedback(const RemoteEvent& e)
{
    const UInt8 offset = e.status & 0x0F;
    SInt32 volume = -1;
    if (offset == 15) {
        volume = gMasterVolume;
    } else if (const TrackRecord* track = GetTrackRecordByNumber(static_cast<UInt16>(gCurrentTrackNumber + offset))) {
        const SInt32 channel = GetTrackMixerChannelForLayer(track, 0);
        if (channel >= 0) volume = GetChannelVolume(channel);
    }
    if (volume < 0 || volume == gLastFader) return;
    gLastFader = volume;
    Send(e, static_cast<UInt8>(std::clamp<SInt32>(volume, 0, 127)));
}

void RunJog()
{
    // A jog waits for no run: the transport's start ends it.
    if (gTransportRunning) gRemoteJog.pending = 0;
    if (!gRemoteJog.pending || !gCurrentSection) return;
    const UInt32 now = TickCount();
    if (static_cast<SInt32>(now - gRemoteJog.nextRepeat) < 0) return;
    const SInt32 end = std::max<SInt32>(1, SInt32(gCurrentSection->lengthTicks));
    const SInt32 wanted = SInt32(gPlayPosition.tick) + gRemoteJog.pending;
    const SInt32 position = std::clamp<SInt32>(wanted, 1, end);
    RefreshEditorWindows(kAllEditorKindsMask, position);
    // Reaching either end ends the jog; a wheel moves once.
    if (position != wanted || !gRemoteJog.continuous) gRemoteJog.pending = 0;
    gRemoteJog.nextRepeat = now + gRemoteJog.interval;
}

}  // namespace

void SetRemoteFeedbackSender(RemoteFeedbackSender sender) { gSender = sender ? sender : SendThroughPort; }

void RequestRemoteInitialize() { gInitializePending = true; }

void ResetRemoteJog() { gRemoteJog.pending = 0; }

SInt32 RemoteJogCurve(SInt32 d)
{
    const SInt32 bar = std::max<SInt32>(1, gMidiClock.ticksPerBeat * std::max<SInt16>(1, gMidiClock.beatsPerBar));
    const SInt32 a = std::abs(d);
    const SInt32 sign = d < 0 ? -1 : 1;
    if (a <= 3) return 0;
    if (a < 62) return MulDivRound(bar, sign * d * d, 8192);
    if (a == 62) return sign * bar;
    return sign * 2 * bar;
}

UInt8 RemoteLedState(const RemoteEvent& e)
{
    const UInt8 flags = gClockFlags.load();
    const TrackRecord* t = gCurrentTrack;
    bool on = false;
    switch (e.data1) {
    case 7: on = t && (t->flags & kTrackArmed); break;
    case 8: on = t && !(t->playFlags & kTrackAudible); break;
    case 9: on = t && (t->playFlags & kTrackSolo); break;
    case 10:
        if (!gCurrentSection) return 0;
        on = gCurrentSection->soloCount > 0;
        break;
    case 11: on = gCueLoop != 0; break;
    case 12: on = gPunchFlags & kPunchOn; break;
    case 13: on = flags & (kClockRecordBit | kClockAudioRecordBit); break;
    case 14:
        if (e.mode) on = e.mode == gRemoteMode;
        else on = e.byte11 < 7 && (gRemoteOptions & (1u << e.byte11));
        break;
    case 19: on = gMixerAutomationSwitches & 1; break;
    case 20: on = gMixerAutomationSwitches & 2; break;
    case 21: on = flags & kClockCueBit; break;
    case 22: on = gTransportRunning != 0; break;
    case 23: on = flags & kClockStopBit; break;
    case 24: on = flags & kClockTempoHoldBit; break;
    default: return 0;
    }
    return on ? 2 : 1;
}

void RemoteFeedbackIdle()
{
    RunJog();
    Handle list = CurrentRemoteEventList();
    const size_t n = RemoteEventCount(list);
    if (gRemoteShift != gShiftSeen) {
        // Shift changes what the LEDs mean: every one is sent again.
        std::memset(gLedSent, 0, 18 + 7);
        gShiftSeen = gRemoteShift;
    }
    for (size_t i = 0; i < n; ++i) {
        RemoteEvent e = RemoteEvents(list)[i];
        if ((e.flags & kRemoteDisabled) || !IsRemoteOutputEvent(e) || !HasOutput(e)) continue;
        const bool led = (e.data1 <= 15 && e.data1 != 16) || (e.data1 >= 19 && e.data1 <= 24);
        if (led || e.data1 == 18) {
            if (e.data1 != 14 && !RemoteConditionsMet(e, true)) continue;
            if (e.data1 == 18) {
                FaderFeedback(e);
                continue;
            }
            const int at = StateIndex(e);
            const UInt8 state = RemoteLedState(e);
            if (at < 0 || state == 0 || state != (e.status & 0x0F) + 1 || gLedSent[at] == state) continue;
            gLedSent[at] = state;
            Send(e, e.byte12);
        } else if (e.action == kRemoteNote) {
            if (RemoteConditionsMet(e, true) || (gInitializePending && e.mode == 16)) Send(e, e.byte12);
        }
    }
    gInitializePending = false;
}
