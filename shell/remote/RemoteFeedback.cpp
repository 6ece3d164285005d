/*
 * Each idle pass applies the pending jog, then walks the shown list once and turns output events
 * into MIDI. LEDs, the fader and the text display each compare the present state with what was
 * last sent, so an unchanged state costs no message. Short messages go through Send and the
 * replaceable gSender, while display text is built by BuildRemoteDisplayText and leaves as SysEx
 * from SendDisplay. The remembered states are plain file-level variables shared by all events of a
 * kind, which relies on everything here running on one thread.
 */
#include "shell/remote/RemoteFeedback.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorRedraw.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacEvents.h"
#include "plugins/MixerOperations.h"
#include "shell/IntegerMath.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

RemoteJogState gRemoteJog;

namespace {

constexpr int kLedFirst = 7, kLedLast = 24;
// The last state sent: LED kinds 7..24, then Options 1..7, then Modes 1..16.
UInt8 gLedSent[18 + 7 + 16] = {};
UInt8 gShiftSeen = 0;
// The last level handed to Send, before clamping. It starts at -1, which no accepted volume
// equals, so the first valid level goes out.
SInt32 gLastFader = -1;
bool gInitializePending = false;

void SendThroughPort(UInt8 kind, UInt8 port, UInt8 status, UInt8 data1, UInt8 data2)
{
    // A port kind without a send routine drops the message silently.
    if (PortSendRoutine routine = GetPortSendRoutine(kind)) SendMidiMessage(routine, port, status, data1, data2);
}

RemoteFeedbackSender gSender = SendThroughPort;

bool HasOutput(const RemoteEvent& e)
{
    // Byte 14 keeps the output's port kind, byte 15 its port (255: no output).
    if (e.outPortChannel == 255) return false;
    // A replaced sender needs no real port routine, so only byte 15 can then rule an event out.
    return gSender != SendThroughPort || GetPortSendRoutine(e.outPort) != nullptr;
}

void Send(const RemoteEvent& e, UInt8 value)
{
    // The action picks the message type and any other action sends nothing. Action 20 with
    // parameter 7, outChannel 2 and value 100 gives B2 07 64. The masks keep channel and data
    // bytes within MIDI's ranges.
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
    // Kind 14 covers two families: a nonzero mode makes it a Mode LED (mode 1 is entry 25, mode 16
    // entry 40), otherwise byte 11 picks an Option (0 is entry 18). RemoteLedState tests the
    // fields in the same order, and the two must agree.
    if (e.data1 == 14) {
        if (e.mode) return e.mode >= 1 && e.mode <= 16 ? 18 + 7 + e.mode - 1 : -1;
        return e.byte11 < 7 ? 18 + e.byte11 : -1;
    }
    if (e.data1 < kLedFirst || e.data1 > kLedLast) return -1;
    return e.data1 - kLedFirst;
}

void FaderFeedback(const RemoteEvent& e)
{
    // The low nibble of the status chooses the source: 15 is the master volume, 0 to 14 count
    // tracks onward from the current one.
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

std::string gLastDisplay;

// Cuts as well as pads: the result has exactly n characters.
std::string Padded(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

std::string TrackName()
{
    const unsigned char* n = GetTrackNameOrUntitled();
    return n ? std::string(reinterpret_cast<const char*>(n + 1), n[0]) : std::string();
}

// The label and value a display rectangle shows for its event's action.
bool DisplayLabel(const RemoteEvent& e, std::string* label, std::string* value)
{
    const UInt16 a = e.action;
    char buffer[32];
    if ((a >= 17 && a <= 18) || (a >= 28 && a <= 29) || (a >= 54 && a <= 59) || a == 74) {
        const bool volume = a == 17 || a == 28 || a == 54 || a == 56 || a == 58 || a == 74;
        *label = volume ? "Vol" : "Pan";
        SInt32 channel = -1;
        if (a == 74) {
            std::snprintf(buffer, sizeof buffer, "%d", gMasterVolume);
            *value = buffer;
            return true;
        }
        // The parameter means different things by action: up to 29 it is a mixer channel, for 54
        // and 55 a track number, and 56 to 59 ignore it and follow the current track.
        if (a <= 29) channel = RemoteParameter(e);
        else if (const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(a <= 55 ? RemoteParameter(e) : SInt32(gCurrentTrackNumber))))
            channel = GetTrackMixerChannelForLayer(t, 0);
        // The range test also catches the -1 left when no track was found; the rectangle is then
        // skipped and doesn't count as written.
        const MixerChannel* c = channel >= 0 && static_cast<UInt32>(channel) < gMainChannelCount ? MixerChannelAt(static_cast<UInt32>(channel)) : nullptr;
        if (!c) return false;
        std::snprintf(buffer, sizeof buffer, "%d", volume ? int(GetChannelVolume(channel)) : int(c->pan));
        *value = buffer;
        return true;
    }
    if (a == 33 || a == 42) {
        std::snprintf(buffer, sizeof buffer, "T %u", gCurrentTrackNumber + 1);
        *label = buffer;
        *value = TrackName();
        return true;
    }
    if (a == 39 || a == 40) {
        if (!gRemoteShift) return false;
        *label = "Shift";
        return true;
    }
    if (a == 62 || a == 75) {
        *label = "Pos";
        *value = FormatPosition(gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick));
        return true;
    }
    return false;
}

bool WriteRectangles(std::string& text, UInt16 mode, int half)
{
    bool wrote = false;
    Handle list = CurrentRemoteEventList();
    for (size_t i = 0; i < RemoteEventCount(list); ++i) {
        const RemoteEvent& e = RemoteEvents(list)[i];
        // The mode is compared here, so the conditions are checked without it. A caller passing
        // mode 0 gets the events that belong to no mode.
        if (!IsRemoteInputEvent(e) || e.mode != mode || !e.rectHeight || !RemoteConditionsMet(e, false)) continue;
        std::string label, value;
        if (!DisplayLabel(e, &label, &value)) continue;
        const auto put = [&](const std::string& s, int row) {
            // Rows are only offsets into one flat string, with the value a row below its label.
            // With half 20, rectX 5 and rectY 1 the label starts at 25 and the value at 45, so a
            // 40-character text drops the value.
            const size_t at = static_cast<size_t>(row) * static_cast<size_t>(half) + e.rectX;
            for (size_t k = 0; k < s.size() && k < e.rectWidth && at + k < text.size(); ++k) text[at + k] = s[k];
        };
        put(label, e.rectY);
        put(value, e.rectY + 1);
        wrote = true;
    }
    return wrote;
}

void SendDisplay(const RemoteEvent& e, const std::string& text)
{
    // The low half of the argument is the message length, capped at the 24 bytes the event stores.
    const UInt32 count = std::min<UInt32>(e.argument & 0xFFFF, sizeof e.sysex);
    if (count < 2) return;
    std::vector<UInt8> message(e.sysex, e.sysex + count);
    const size_t start = e.byte13, position = e.byte12;
    // With either position zero the stored message goes out as it is, without text. Otherwise it
    // grows by one less than the text: 10 bytes with 32 characters become 41, and the bytes behind
    // the placeholder keep their order.
    if (start > 0 && position > 0 && start < message.size() && !text.empty()) {
        // The text replaces the placeholder byte at the display start (the value's place is
        // the same byte, so it is not cleared afterwards).
        message.insert(message.begin() + static_cast<std::ptrdiff_t>(start), text.size() - 1, 0);
        std::memcpy(message.data() + start, text.data(), text.size());
    }
    SendSysExBytes(message.data(), static_cast<UInt32>(message.size()), e.outPortChannel);
}

void RunJog()
{
    // A jog waits for no run: the transport's start ends it.
    if (gTransportRunning) gRemoteJog.pending = 0;
    if (!gRemoteJog.pending || !gCurrentSection) return;
    const UInt32 now = TickCount();
    // The signed difference keeps the comparison right when the tick counter wraps around.
    if (static_cast<SInt32>(now - gRemoteJog.nextRepeat) < 0) return;
    const SInt32 end = std::max<SInt32>(1, SInt32(gCurrentSection->lengthTicks));
    const SInt32 wanted = SInt32(gPlayPosition.tick) + gRemoteJog.pending;
    // At tick 960 with 480 pending and a section of 1200 ticks, 1440 is clamped to 1200, and that
    // difference is what ends a continuous jog below.
    const SInt32 position = std::clamp<SInt32>(wanted, 1, end);
    RefreshEditorWindows(kAllEditorKindsMask, position);
    // Reaching either end ends the jog; a wheel moves once.
    if (position != wanted || !gRemoteJog.continuous) gRemoteJog.pending = 0;
    gRemoteJog.nextRepeat = now + gRemoteJog.interval;
}

}  // namespace

// Null restores the real ports.
void SetRemoteFeedbackSender(RemoteFeedbackSender sender) { gSender = sender ? sender : SendThroughPort; }

void RequestRemoteInitialize() { gInitializePending = true; }

void ResetRemoteJog() { gRemoteJog.pending = 0; }

// Turns a wheel or stick deflection into ticks: a dead zone up to 3, then a square curve, then
// fixed jumps. With a bar of 1920 ticks, -32 gives 1920 * -1024 / 8192 = -240, 62 gives one bar
// and anything beyond gives two.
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

std::string BuildRemoteDisplayText(int length, int half)
{
    if (length <= 0) return {};
    half = std::max(1, half);
    const size_t n = static_cast<size_t>(length);
    // A timed mode goes back to the current mode once its time is up.
    if ((gRemoteDisplayMode & 0x8000) && TickCount() - gRemoteDisplayModeStart >= gRemoteDisplayModeDuration)
        gRemoteDisplayMode = gRemoteMode;
    if (gRemoteDisplayMode || gRemoteShift) {
        std::string text(n, ' ');
        // Bit 15 marks a timed mode and is masked off before matching. A false result means
        // nothing was written, so the text is still blank for the Shift attempt below.
        if (WriteRectangles(text, static_cast<UInt16>(gRemoteDisplayMode & 0x3FFF), half)) return text;
        // A timed mode with no rectangles to show is given up at once instead of blanking the
        // display for its duration.
        if (gRemoteDisplayMode & 0x8000) gRemoteDisplayMode = gRemoteMode;
        else if (gRemoteShift && WriteRectangles(text, 0, half)) return text;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "TRK %u", gCurrentTrackNumber + 1);
    std::string text = Padded(TrackName(), static_cast<size_t>(half)) + buffer;
    // The position starts one and a half rows in: with half 20 and length 40, the name fills 0 to
    // 19, the track number starts at 20 and the position at 30. A 20-character display has room
    // for the name only.
    const size_t column = static_cast<size_t>(half + half / 2);
    if (n >= column) {
        const SInt32 tick = gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick);
        text = Padded(text, column) + FormatPosition(tick);
    }
    return Padded(text, n);
}

// Without a current track, kinds 7 to 9 read as off, whereas kind 10 without a section gives 0,
// which makes the idle pass leave that LED alone.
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
        // Working on a copy means no pointer into the list is held while messages are sent.
        RemoteEvent e = RemoteEvents(list)[i];
        if ((e.flags & kRemoteDisabled) || !IsRemoteOutputEvent(e) || !HasOutput(e)) continue;
        const bool led = (e.data1 <= 15 && e.data1 != 16) || (e.data1 >= 19 && e.data1 <= 24);
        if (led || e.data1 == 18) {
            // For kind 14 the mode field names the mode being shown, not a condition; testing it
            // would stop a Mode LED from ever being switched off.
            if (e.data1 != 14 && !RemoteConditionsMet(e, true)) continue;
            if (e.data1 == 18) {
                FaderFeedback(e);
                continue;
            }
            const int at = StateIndex(e);
            const UInt8 state = RemoteLedState(e);
            // Each event serves one state, held in its low status nibble: 0x50 matches off (1) and
            // 0x51 matches on (2). An LED thus takes two events, and byte 12 is the value sent for
            // that state. A zero entry equals neither state, so clearing it forces a resend.
            if (at < 0 || state == 0 || state != (e.status & 0x0F) + 1 || gLedSent[at] == state) continue;
            gLedSent[at] = state;
            Send(e, e.byte12);
        } else if (e.action == kRemoteNote) {
            // In the pass after RequestRemoteInitialize, an event of mode 16 is sent even if its
            // conditions aren't met.
            if (RemoteConditionsMet(e, true) || (gInitializePending && e.mode == 16)) Send(e, e.byte12);
        } else {
            // A display: its text, sent inside the event's SysEx message when it changed.
            const int length = std::min<int>(e.outChannel, 64);
            // Zero lines count as one, which also keeps the division valid: 32 characters on 2
            // lines give rows of 16.
            const int lines = std::max<int>(1, e.byte11);
            const std::string text = BuildRemoteDisplayText(length, length / lines);
            if (text.empty() || text == gLastDisplay) continue;
            gLastDisplay = text;
            SendDisplay(e, text);
        }
    }
    // Cleared only after the loop, so every Initialize event in the list sees the request.
    gInitializePending = false;
}
