/*
 * Matches incoming MIDI against lists of remote events and carries out the actions they ask for.
 * On the input thread, FilterRemoteInput has MatchRemoteEvents rewrite or deliver messages at
 * once, or queue a packed record in RemoteActionRing. On the user-interface thread,
 * RunQueuedRemoteActions reads the ring and hands the records to DispatchRemoteAction, which finds
 * the event again by view and index. The lists are resizable handles, so gRemoteListUsers counts
 * their users: the input thread matches only as the sole user, while LockRemoteLists can wait a
 * bounded time for it to leave.
 */
#include "shell/remote/RemoteEvents.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/Tools.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Arpeggiator.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "midi/transport/TempoControl.h"
#include "plugins/MixerOperations.h"
#include "plugins/mixer/MixerWindow.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/IntegerMath.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "shell/remote/RemoteFeedback.h"
#include "shell/remote/RemoteKeys.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

// The list of view 1, null until one is set. The other views keep theirs in the song header and
// the arpeggiator trigger table.
Handle gPersistentRemoteEvents = nullptr;
// The view that a view number of 0 stands for in GetRemoteEventList and SetRemoteEventList.
SInt16 gRemoteView = 1;
std::atomic<int> gRemoteListUsers{0};
// Only bit 0 counts; it is compared with bit 0 of an event's conditions.
UInt8 gRemoteShift = 0;
// Option bits 0 to 6, asked for by bits 1 to 7 of an event's conditions.
UInt16 gRemoteOptions = 0;
UInt16 gRemoteMode = 0;
// The mode to display. StartTimedRemoteMode adds bit 0x8000 to mark it as temporary, and
// gRemoteMode, which the conditions test, is then left alone.
UInt16 gRemoteDisplayMode = 0;
UInt32 gRemoteDisplayModeStart = 0, gRemoteDisplayModeDuration = 0;
RemoteLearnState gRemoteLearn;
bool gRemotePresetUnsaved = false;
// Optional hook, called through WindowChanged, which does nothing while it is null.
void (*gRemoteWindowChanged)() = nullptr;

namespace {

void WindowChanged()
{
    if (gRemoteWindowChanged) gRemoteWindowChanged();
}

}  // namespace

// View 0 means the shown view. Numbers other than 1 and 3 end up at the song's own list, and
// SetRemoteEventList follows the same rule, so the two must be changed together.
Handle GetRemoteEventList(SInt16 view)
{
    if (view == 0) view = gRemoteView;
    if (view == 1) return gPersistentRemoteEvents;
    if (view == 3) return gArpeggiatorTriggerTable;
    return gSongHeader.remoteControl.get();
}

void SetRemoteEventList(SInt16 view, Handle list)
{
    if (view == 0) view = gRemoteView;
    if (view == 1) gPersistentRemoteEvents = list;
    else if (view == 3) gArpeggiatorTriggerTable = list;
    else gSongHeader.remoteControl.set(list);
}

Handle CurrentRemoteEventList() { return GetRemoteEventList(0); }

// A null or emptied handle counts as no events, and the division drops an incomplete record at the
// end.
size_t RemoteEventCount(Handle list) { return list && *list ? static_cast<size_t>(GetHandleSize(list)) / sizeof(RemoteEvent) : 0; }

// The pointer aims into a relocatable block: once the handle is resized it may be stale and has to
// be fetched again.
RemoteEvent* RemoteEvents(Handle list) { return list && *list ? reinterpret_cast<RemoteEvent*>(*list) : nullptr; }

// Mode 0 gives a share back, mode 1 takes one without waiting, and any other mode tries to become
// the sole user. A taken share must be given back once, or the input thread stops matching.
// Returns the count after the step.
int LockRemoteLists(int mode)
{
    if (mode == 0) return --gRemoteListUsers;
    if (mode == 1) return ++gRemoteListUsers;
    // The unsigned difference from this start stays right when the tick counter wraps.
    const UInt32 start = TickCount();
    for (;;) {
        // Adding first and testing the result makes the claim one atomic step; a separate test for
        // zero would let the input thread in between the two.
        const int n = ++gRemoteListUsers;
        if (n == 1) return n;
        // The input thread leaves the lists within one message; past two seconds something else
        // holds them, and the share is taken anyway (the input thread still skips matching).
        if (TickCount() - start >= 120) return n;
        // The share is given back before the pause, since the input thread would skip matching for
        // as long as it was kept.
        --gRemoteListUsers;
        Delay(1, nullptr);
    }
}

void StartTimedRemoteMode(UInt16 mode, UInt32 ticks)
{
    gRemoteDisplayMode = static_cast<UInt16>(mode | 0x8000);
    gRemoteDisplayModeStart = TickCount();
    gRemoteDisplayModeDuration = ticks;
}

void ArmRemoteLearn(UInt8 action, SInt16 outMin, SInt16 outMax, SInt16 parameter)
{
    gRemoteLearn.action = action;
    gRemoteLearn.outMin = outMin;
    gRemoteLearn.outMax = outMax;
    gRemoteLearn.parameter = parameter;
    gRemoteLearn.learnt = false;
    // Armed is set last: the input thread reads it first, and by then the fields above are
    // complete.
    gRemoteLearn.armed.store(true);
}

// The trigger word holds status, data1 and data2 from the top byte down, and its low byte is
// ignored. 0xB007FF00 is controller 7 on the first channel with a data2 of 0xFF, which FinishLearn
// uses to accept any value.
OSErr AddRemoteEvent(UInt32 triggerWord, UInt16 action, UInt32 argument, SInt16 view)
{
    RemoteEvent e{};
    e.status = static_cast<UInt8>(triggerWord >> 24);
    e.data1 = static_cast<UInt8>(triggerWord >> 16);
    e.data2 = static_cast<UInt8>(triggerWord >> 8);
    e.flags = kRemoteSelected;
    e.action = action;
    e.argument = argument;
    if (IsRemoteOutputEvent(e)) e.outPortChannel = 255;  // no output port chosen yet
    // A new event accepts its trigger's whole range (all-zero ranges would accept only 0).
    EnsureRemoteRanges(e);
    RemoteListsHold hold;
    Handle list = GetRemoteEventList(view);
    // The empty list is handed to its view before it grows, so a failed resize below leaves the
    // view with an empty list and loses no handle.
    if (!list) {
        list = NewHandle(0);
        if (!list) return -108;
        SetRemoteEventList(view, list);
    }
    const Size old = GetHandleSize(list);
    SetHandleSize(list, old + static_cast<Size>(sizeof e));
    // Both the error and the real size are checked, because the copy below would write past the
    // block if it had not grown.
    if (MemError() != noErr || GetHandleSize(list) != old + static_cast<Size>(sizeof e)) return -108;
    // The handle is dereferenced only now, as growing the block may have moved it.
    std::memcpy(*list + old, &e, sizeof e);
    return noErr;
}

// The channel bits of kind are masked off. Pitch bend is centred on 0 and keeps its range whether
// or not the event is relative.
void DefaultRemoteRange(const RemoteEvent& e, UInt8 kind, SInt32* min, SInt32* max)
{
    if ((kind & 0xF0) == 0xE0) {
        *min = -8192;
        *max = 8191;
    } else if (e.flags & kRemoteRelative) {
        *min = -64;
        *max = 63;
    } else {
        *min = 0;
        *max = 127;
    }
}

// Actions that count as relative even when the event lacks the relative flag.
bool IsRelativeAction(UInt16 action)
{
    switch (action) {
    case 28: case 29: case 42: case 56: case 57: case 67: case 68: case 70: case 71: case 75: return true;
    default: return false;
    }
}

bool IsRelativeRemoteEvent(const RemoteEvent& e, UInt16 action) { return (e.flags & kRemoteRelative) || IsRelativeAction(action); }

void EnsureRemoteRanges(RemoteEvent& e)
{
    // Four zeros together mean that no range was ever set; a single zero end is an ordinary value.
    if (e.inMin == 0 && e.inMax == 0 && e.outMin == 0 && e.outMax == 0) {
        DefaultRemoteRange(e, e.status, &e.inMin, &e.inMax);
        e.outMin = 0;
        e.outMax = 127;
    }
    // Action 28 on a plain controller gets input 0 to 127 and then output -1 to 1, so with mapping
    // on a value of 127 steps up by one and 0 steps down by one.
    if (e.inMin == 0 && IsRelativeRemoteEvent(e, e.action)) {
        e.outMin = -1;
        e.outMax = 1;
    }
}

// Maps v in a straight line from the range a to b onto c to d, without clamping. From 0..127 onto
// 0..100, 64 gives 50; with c above d the control works in reverse, so 127 onto 127..0 gives 0.
SInt32 ScaleRemoteValue(SInt32 a, SInt32 b, SInt32 c, SInt32 d, SInt32 v)
{
    // Equal input ends would divide by zero; with a divisor of 1, the one value v == a gives c.
    const SInt32 divisor = a == b ? 1 : b - a;
    return c + MulDivRound(v - a, d - c, divisor);
}

SInt32 MapRemoteValue(const RemoteEvent& e, SInt32 v)
{
    if (!(e.flags & kRemoteMapOutput)) return v;
    return ScaleRemoteValue(e.inMin, e.inMax, e.outMin, e.outMax, v);
}

SInt32 RemoteStep(const RemoteEvent& e, SInt32 v)
{
    // A relative byte counts up to 64 upwards and beyond it downwards: 3 is +3, 65 is -1 and 127
    // is -63. Without the flag, the upper half of the range steps by the parameter and the lower
    // half by its negative.
    if (e.flags & kRemoteRelative) return v <= 64 ? v : 64 - v;
    const SInt32 p = RemoteParameter(e);
    return v >= 64 ? p : -p;
}

bool RemoteConditionsMet(const RemoteEvent& e, bool checkMode)
{
    // Shift has to agree both ways: an event without the bit does not fire while shift is on.
    if ((e.conditions & 1) != (gRemoteShift & 1)) return false;
    // Mode 17 is also met whenever the transport runs; at a standstill it is compared like any
    // other mode.
    const bool skipMode = e.mode == 17 && gTransportRunning;
    if (!skipMode && checkMode && e.mode && e.mode != gRemoteMode) return false;
    // The option bits work one way only. Conditions 0x04 need option bit 0x02, but an option that
    // is on and not asked for stops nothing.
    for (int n = 1; n <= 7; ++n)
        if ((e.conditions & (1u << n)) && !(gRemoteOptions & (1u << (n - 1)))) return false;
    return true;
}

InputEvent PackRemoteAction(const RemoteActionRecord& r)
{
    InputEvent e;
    e.tick = r.time;
    e.status = 0xFD;
    e.data1 = r.action;
    e.data2 = r.value;
    e.spare = r.extra;
    // View in the top byte, index in the low 24 bits: view 3 and index 5 give 0x03000005. An index
    // of -1 becomes 0xFFFFFF, which UnpackRemoteAction turns back into -1.
    const UInt32 where = (static_cast<UInt32>(static_cast<UInt8>(r.view)) << 24) | (static_cast<UInt32>(r.index) & 0xFFFFFF);
    std::memcpy(e.record, &where, 4);
    std::memcpy(e.record + 4, &r.number, 4);
    return e;
}

RemoteActionRecord UnpackRemoteAction(const InputEvent& e)
{
    RemoteActionRecord r;
    r.time = e.tick;
    r.action = e.data1;
    r.value = e.data2;
    r.extra = e.spare;
    UInt32 where = 0;
    std::memcpy(&where, e.record, 4);
    std::memcpy(&r.number, e.record + 4, 4);
    r.view = static_cast<SInt16>(where >> 24);
    r.index = (where & 0xFFFFFF) == 0xFFFFFF ? -1 : static_cast<SInt32>(where & 0xFFFFFF);
    return r;
}

// The one ring between the two threads, created on first use.
MidiInputRing& RemoteActionRing()
{
    static MidiInputRing ring(256);
    return ring;
}

namespace {

bool IsNoteKind(UInt8 kind) { return kind == 0x80 || kind == 0x90; }

// Sends an extra message with the received one's other fields, such as its tick, and new bytes.
// Without a deliver callback it is dropped.
void Deliver(RemoteInput& input, UInt8 status, UInt8 d1, UInt8 d2)
{
    InputEvent m = input.message;
    m.status = status;
    m.data1 = d1;
    m.data2 = d2;
    if (input.deliver) input.deliver(input, m);
}

void Queue(const RemoteActionRecord& r) { RemoteActionRing().Queue(PackRemoteAction(r)); }

}  // namespace

// Tries the events in list order. False means that the message was used up; true lets
// input.message, perhaps rewritten by now, carry on. Several events can answer one message when
// the earlier ones pass it on.
bool MatchRemoteEvents(const RemoteEvent* events, size_t byteCount, SInt16 view, RemoteInput& input)
{
    InputEvent& msg = input.message;
    UInt8 s = msg.status;
    // The bytes matched: the received ones, or a rewrite's when it passes its result on.
    UInt8 d1 = msg.data1, d2 = msg.data2;
    // A note-on with velocity 0 is a note-off, so status 0x93 is matched as 0x83; the message
    // itself keeps its status.
    if ((s & 0xF0) == 0x90 && d2 == 0) s = static_cast<UInt8>(0x80 | (s & 0x0F));
    const UInt8 kind = s & 0xF0;
    // A data2 of 255 marks a message with one data byte, whose value is then data1.
    const bool twoData = d2 != 255;
    bool rewritten = false;  // the current message is an earlier rewrite's, not yet delivered
    const size_t count = byteCount / sizeof(RemoteEvent);
    for (size_t i = 0; i < count; ++i) {
        const RemoteEvent& e = events[i];
        if (e.flags & kRemoteDisabled) continue;
        // The status has to match with its channel, except that a note event looks at every
        // message and sorts out the non-notes further down.
        const bool candidate = e.status == s || (e.action == kRemoteNote && !IsRemoteOutputEvent(e));
        if (!candidate) {
            // A block-notes event swallows note messages from its port, or from all ports when its
            // filter is 0. This comes before the condition test, so shift, options and mode do not
            // affect it.
            if ((e.status & 0xF0) == kRemoteBlockNotesKind && IsNoteKind(kind) &&
                (e.portFilter == 0 || e.portFilter == input.source))
                return false;
            continue;
        }
        if (IsRemoteOutputEvent(e)) continue;
        if (e.portFilter && e.portFilter != input.source) continue;
        if (!RemoteConditionsMet(e, true)) continue;
        if (!(e.data1 & kRemoteAny) && e.data1 != d1) continue;
        SInt32 v = twoData ? d2 : d1;
        // Joins the two 7-bit halves and centres them: data bytes 0 and 64 give 8192 - 8192 = 0.
        if (kind == 0xE0) v = ((d2 << 7) | d1) - 8192;
        if (twoData && !(e.data2 & kRemoteAny) && e.data2 != d2) continue;
        if ((e.flags & kRemoteRelative) && v > 64) v = 64 - v;
        if (v < e.inMin || v > e.inMax) continue;
        if (e.action >= kRemoteActionCount) return true;
        const SInt16 parameter = RemoteParameter(e);
        switch (e.action) {
        case kRemoteController: {
            // An earlier rewrite still waiting in msg is sent before it is overwritten, so two
            // controller events on one trigger give two messages, the second of which leaves as
            // the message itself.
            if (rewritten) Deliver(input, msg.status, msg.data1, msg.data2);
            const SInt32 out = ScaleRemoteValue(e.inMin, e.inMax, e.outMin, e.outMax, v);
            msg.status = static_cast<UInt8>(0xB0 | (s & 0x0F));
            msg.data1 = static_cast<UInt8>(parameter & 0x7F);
            msg.data2 = static_cast<UInt8>(std::clamp<SInt32>(out, 0, 127));
            rewritten = true;
            // With the pass flag, later events are compared with the rewritten data bytes, while
            // the status they are compared with stays the received one.
            if (e.flags & kRemotePassResult) {
                d1 = msg.data1;
                d2 = msg.data2;
            }
            continue;
        }
        case kRemotePitchBend: {
            if (!(e.flags & kRemoteMapOutput)) continue;
            if (rewritten) Deliver(input, msg.status, msg.data1, msg.data2);
            // Back from the signed range to 14 bits: 0 becomes 8192, sent as data bytes 0 and 64.
            const SInt32 out = std::clamp<SInt32>(ScaleRemoteValue(e.inMin, e.inMax, e.outMin, e.outMax, v) + 8192, 0, 16383);
            msg.data1 = static_cast<UInt8>(out & 0x7F);
            msg.data2 = static_cast<UInt8>(out >> 7);
            rewritten = true;
            if (e.flags & kRemotePassResult) {
                d1 = msg.data1;
                d2 = msg.data2;
            }
            continue;
        }
        case kRemoteRpn:
        case kRemoteNrpn: {
            const UInt8 cc = static_cast<UInt8>(0xB0 | (s & 0x0F));
            const bool rpn = e.action == kRemoteRpn;
            // The parameter number has to arrive before its data, high half first: parameter 300
            // is sent as 2 and 44. The closing controller 38 is not delivered here but left in msg
            // to go the normal way.
            Deliver(input, cc, rpn ? 101 : 99, static_cast<UInt8>((parameter >> 7) & 0x7F));
            Deliver(input, cc, rpn ? 100 : 98, static_cast<UInt8>(parameter & 0x7F));
            Deliver(input, cc, 6, static_cast<UInt8>(std::clamp<SInt32>(v, 0, 127)));
            msg.status = cc;
            msg.data1 = 38;
            msg.data2 = 0;
            return true;
        }
        case kRemoteNote: {
            if (!IsNoteKind(kind)) continue;
            msg.data1 = static_cast<UInt8>(parameter & 0x7F);
            const SInt32 velocity = ScaleRemoteValue(e.inMin, e.inMax, e.outMin, e.outMax, v);
            // A velocity of 0 stays 0, since scaling it could turn the end of a note into a
            // sounding one.
            Deliver(input, msg.status, msg.data1,
                    msg.data2 == 0 ? 0 : static_cast<UInt8>(std::clamp<SInt32>(velocity, 0, 127)));
            continue;
        }
        case kRemoteSysEx: return true;
        default: break;
        }
        // Actions run on the user-interface thread: what must happen at once happens here.
        RemoteActionRecord r;
        r.time = msg.tick;
        r.action = static_cast<UInt8>(e.action);
        r.view = view;
        // The record carries the index and not a pointer, because the list may change before the
        // action runs; EventOf checks the index again.
        r.index = static_cast<SInt32>(i);
        // The byte loses the sign and the upper bits, so number keeps the value in full: -3 is
        // stored as 253 here and as -3 there.
        r.value = static_cast<UInt8>(v);
        r.number = v;
        const SInt32 mapped = MapRemoteValue(e, v);
        switch (e.action) {
        case kRemoteRecord: gClockFlags.fetch_or(kClockRecordBit); break;
        case kRemoteTempo: r.extra = static_cast<UInt8>((parameter + 1) & 0xFF); break;
        case kRemoteShiftOn: gRemoteShift = 1; break;
        case kRemoteShiftOff: gRemoteShift = 0; break;
        case kRemoteToggleOption:
            // For this action byte12 picks the option, from 1 to 7, and a press flips it: 3 flips
            // bit 0x04. Other values would shift outside the option bits and are ignored.
            if (e.byte12 >= 1 && e.byte12 <= 7) gRemoteOptions = static_cast<UInt16>(gRemoteOptions ^ (1u << (e.byte12 - 1)));
            break;
        case kRemoteSetMode: {
            SInt32 m = std::clamp<SInt32>(mapped, 0, 17);
            // Asking for the mode that is already on switches back to mode 0.
            if (m == gRemoteMode) m = 0;
            // Parameter 0 changes the mode that conditions test; any other parameter only displays
            // the mode for 120 ticks.
            if (parameter == 0) gRemoteMode = gRemoteDisplayMode = static_cast<UInt16>(m);
            else StartTimedRemoteMode(static_cast<UInt16>(m), 120);
            break;
        }
        case kRemoteMuteTrack: case kRemoteSoloTrack: case kRemoteArmTrack: case kRemoteMute: case kRemoteSolo:
        case kRemoteArm: case kRemoteSelectTrack: case kRemoteSelectTrackStep:
            r.extra = static_cast<UInt8>(parameter);
            break;
        case kRemoteTimeline: r.value = 0; break;
        case 26:
        // These two need the raw byte, which is in data1 when the message has only one.
        case 27: r.value = d2 == 255 ? d1 : d2; break;
        case kRemoteKeystroke: r.value = d2; r.number = kind; break;
        default: break;
        }
        Queue(r);
        // Without the pass flag the first action that matches uses up the message, and neither
        // later events nor later lists see it.
        if (!(e.flags & kRemotePassResult)) return false;
    }
    return true;
}

bool FilterRemoteInput(RemoteInput& input)
{
    InputEvent& msg = input.message;
    if (msg.status >= 0xF0) return true;
    // The exchange takes the arming once, so a single message is learnt. That message skips
    // matching and still goes on to the rest of the program.
    if (gRemoteLearn.armed.exchange(false)) {
        gRemoteLearn.status = msg.status;
        gRemoteLearn.data1 = msg.data1;
        gRemoteLearn.data2 = msg.data2;
        gRemoteLearn.learnt = true;
        RemoteActionRecord r;
        r.time = msg.tick;
        r.action = kRemoteLearnRecord;
        // Only a record is queued here; the list grows later, on the user-interface thread, in
        // FinishLearn.
        Queue(r);
        return true;
    }
    bool result = true;
    // The input thread never waits: while anyone else holds the lists, the message passes
    // unmatched.
    if (++gRemoteListUsers == 1) {
        // The views share one input, so a message rewritten by view 1 is what view 2 matches, and
        // a used-up message ends the round.
        for (SInt16 view : {SInt16(1), SInt16(2), SInt16(3)}) {
            Handle list = GetRemoteEventList(view);
            const size_t n = RemoteEventCount(list);
            if (!n) continue;
            result = MatchRemoteEvents(RemoteEvents(list), n * sizeof(RemoteEvent), view, input);
            if (!result) break;
        }
    }
    // The share was added whether or not matching took place, so it is given back either way.
    --gRemoteListUsers;
    return result;
}

namespace {

// Null when the list has become shorter since the record was queued. The pointer is good only
// while the caller holds the lists.
const RemoteEvent* EventOf(const RemoteActionRecord& r)
{
    Handle list = GetRemoteEventList(r.view);
    if (r.index < 0 || static_cast<size_t>(r.index) >= RemoteEventCount(list)) return nullptr;
    return RemoteEvents(list) + r.index;
}

void RequestPlay()
{
    if (!gTransportRunning) TransportCommand(0, 0);
}

void ApplyRemoteTempo(SInt32 v, SInt32 base)
{
    // With base 200 and v 64, 250 * 64 * 10 / 127 gives 1259, and adding 64 makes 1323.
    SInt32 tempo = v + ((450 - base) * v * 10) / 127;
    tempo = std::max<SInt32>(120, static_cast<UInt16>(tempo));
    SetScaledTempo(static_cast<UInt16>(tempo), true);
}

bool IsVolumeLike(UInt8 action)
{
    // Callers use this to tell volume from pan: an action outside this set sets the pan.
    return action == 17 || action == 28 || action == 54 || action == 56 || action == 58 || action == 70 || action == 74;
}

// A level action on a main mixer channel (-1: the master): absolute or relative to its value.
void ApplyRemoteLevel(SInt32 channel, SInt32 mapped, bool relative, bool volume)
{
    if (channel < 0) {
        // A relative value is added to the current volume before the clamp, so 120 with a step of
        // 10 ends at 127.
        const SInt32 value = relative ? gMasterVolume + mapped : mapped;
        SetMasterVolume(static_cast<SInt16>(std::clamp<SInt32>(value, 0, 127)));
    } else {
        if (static_cast<UInt32>(channel) >= gMainChannelCount) return;
        const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(channel));
        if (!c) return;
        const SInt32 current = volume ? GetChannelVolume(channel) : c->pan;
        const SInt32 value = std::clamp<SInt32>(relative ? current + mapped : mapped, 0, 127);
        if (volume) SetMainChannelLevel(static_cast<UInt32>(channel), value);
        else SetMainChannelPan(static_cast<UInt32>(channel), value);
    }
    InvalidateMixerWindow();
}

// The main channel the track plays through, or -1 when it is bound to none.
SInt32 TrackChannel(UInt32 number)
{
    const TrackRecord* track = GetTrackRecordByNumber(static_cast<UInt16>(number));
    return track ? GetTrackMixerChannelForLayer(track, 0) : -1;
}

// Mute, solo and arm: toggled, or (with the map flag) on above 64 and off below.
void SwitchTrack(UInt8 action, UInt32 number, UInt8 value, bool onOff)
{
    const TrackRecord* track = GetTrackRecordByNumber(static_cast<UInt16>(number));
    if (!track) return;
    const bool mute = action == kRemoteMute || action == kRemoteMuteTrack;
    const bool solo = action == kRemoteSolo || action == kRemoteSoloTrack;
    const bool on = mute ? (track->playFlags & kTrackMute) != 0 : solo ? (track->playFlags & kTrackSolo) != 0 : (track->flags & kTrackArmed) != 0;
    // The calls below can only toggle, so the wanted state is compared first. With a track muted,
    // 100 does nothing and 10 unmutes it; exactly 64 never changes anything.
    if (onOff && (value == 64 || (value > 64) == on)) return;
    if (mute) ToggleTrackMute(static_cast<int>(number), gRemoteShift != 0, false);
    else if (solo) ToggleTrackSolo(static_cast<int>(number), gRemoteShift != 0, false);
    else ToggleTrackRecordArm(static_cast<int>(number), gRemoteShift != 0);
}

// The last value a Timeline event sent (0x10000: none yet).
SInt32 gLastTimelineValue = 0x10000;

void MoveByTimeline(const RemoteEvent& e, SInt32 a)
{
    // An outMin of 127 makes the event a reset: it forgets the last value, and the next one only
    // sets a new starting point.
    if (e.outMin == 127) {
        gLastTimelineValue = 0x10000;
        return;
    }
    // The first value is only remembered, since there is no earlier one to measure a movement
    // from.
    if (gLastTimelineValue == 0x10000 || !gCurrentSection) {
        gLastTimelineValue = a;
        return;
    }
    SInt32 w = a - gLastTimelineValue;
    gLastTimelineValue = a;
    // Up to 4 steps move one beat each. A larger jump moves by its share of the section: 10 steps
    // in a section of 12801 ticks give 12800 * 10 / 127 = 1007 ticks. The product is formed in 64
    // bits so that long sections do not overflow.
    if (std::abs(w) > 4) w = static_cast<SInt32>((static_cast<SInt64>(SInt32(gCurrentSection->lengthTicks)) - 1) * w / 127);
    else w *= gMidiClock.ticksPerBeat;
    const SInt32 position = gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick);
    RefreshEditorWindows(kAllEditorKindsMask, std::max<SInt32>(1, position + w));
}

// The next window of the cycle Sequence -> Jukebox -> Mixer -> Tracks -> Remote Control.
void CycleWindow()
{
    const WindowRecord* front = FrontWindowRecord();
    const SInt16 kind = front ? front->kind : 0;
    // The default also covers no window in front, the Remote Control window itself, and Tracks
    // while no Remote Control window is visible.
    SInt16 next = kGraphicEditorKind;
    if (kind == kGraphicEditorKind) next = kJukeboxKind;
    else if (kind == kJukeboxKind) next = kMixerKind;
    else if (kind == kMixerKind) next = kTracksKind;
    else if (kind == kTracksKind && gRemoteWindow && gRemoteWindow->window && IsWindowVisible(gRemoteWindow->window)) next = kRemoteKind;
    if (WindowRecord* w = WindowForKind(next)) SelectAppWindow(w);
}

void FinishLearn()
{
    if (!gRemoteLearn.learnt) return;
    // Keeps the status with its channel and data1, and sets data2 to 0xFF for any value: note 36
    // struck on the tenth channel becomes 0x9924FF00.
    const UInt32 trigger = (static_cast<UInt32>(gRemoteLearn.status) << 24) | (static_cast<UInt32>(gRemoteLearn.data1) << 16) | 0xFF00;
    // The low seven bits are the action; the top bit asks for the toggles flag further down.
    const UInt16 action = gRemoteLearn.action & 0x7F;
    if (AddRemoteEvent(trigger, action, static_cast<UInt32>(static_cast<UInt16>(gRemoteLearn.parameter)) << 16, 3) == noErr) {
        RemoteListsHold hold;
        Handle list = gArpeggiatorTriggerTable;
        // AddRemoteEvent appends, so the new event is the last one. The list is fetched again
        // because it may have been created or moved by that call.
        RemoteEvent& e = RemoteEvents(list)[RemoteEventCount(list) - 1];
        EnsureRemoteRanges(e);
        e.outMin = gRemoteLearn.outMin;
        e.outMax = gRemoteLearn.outMax;
        // The control's range is what the event plays: a pad's pattern, the switch's off and on.
        e.flags |= kRemoteMapOutput;
        if (action == kRemoteArpPattern) e.flags |= kRemotePassResult;
        if (gRemoteLearn.action & 0x80) e.flags |= kRemoteToggles;
    }
    // Cleared even when the event could not be added, so a failed learn is not tried again with
    // old bytes.
    gRemoteLearn.learnt = false;
    MarkRemoteEventsChanged();
    WindowChanged();
}

}  // namespace

void DispatchRemoteAction(const InputEvent& record)
{
    const RemoteActionRecord r = UnpackRemoteAction(record);
    if (r.action == kRemoteLearnRecord) {
        FinishLearn();
        return;
    }
    if (r.action >= kRemoteActionCount) return;
    // The event is copied under a short hold, so the actions below run without holding the lists.
    // If it is gone by now, the zeroed copy stands in and the action runs with no flags set.
    RemoteEvent e{};
    {
        RemoteListsHold hold(1);
        if (const RemoteEvent* live = EventOf(r)) e = *live;
    }
    // The input value, signed (relative values are negative going down).
    const SInt32 v = r.action == kRemoteKeystroke ? r.value : r.number;
    const SInt32 mapped = MapRemoteValue(e, v);
    switch (r.action) {
    case kRemotePlay: RequestPlay(); break;
    case kRemoteStop:
        if (gTransportRunning) TransportCommand(1, 0);
        break;
    case kRemotePlayStop: TransportCommand(gTransportRunning ? 1 : 0, 0); break;
    case kRemoteCue: TransportCommand(4, 0); break;
    case kRemoteReturn: TransportCommand(3, 0); break;
    case kRemoteRecord:
        // The input thread asked for it; the transport reconciles on its next pass.
        break;
    case kRemoteTempo:
        // The base is kept in full in the event; the record's byte is its low part.
        ApplyRemoteTempo(v, r.index >= 0 ? RemoteParameter(e) + 1 : r.extra);
        break;
    // Actions 7 to 12 are note values 0 to 5.
    case 7: case 8: case 9: case 10: case 11: case 12: SetNoteValue(r.action - 7, 0, false); break;
    case kRemoteTriplet: ToggleDurationModifier(kTripletCode, 0); break;
    case kRemoteDot: ToggleDurationModifier(kDottedCode, 0); break;
    case kRemoteRest: StepEntryRest(); break;
    case 16: StepEntryBackspace(); break;
    case kRemoteFastForward: TransportCommand(5, 0); break;
    case kRemotePrevMarker: GoToAdjacentMarker(true); break;
    case kRemoteNextMarker: GoToAdjacentMarker(false); break;
    case kRemoteMuteTrack:
    case kRemoteSoloTrack:
    case kRemoteArmTrack:
    case kRemoteMute:
    case kRemoteSolo:
    case kRemoteArm: {
        // The named forms carry their track number in the record; the others act on the track that
        // is current when the action runs, not when the message came in.
        const bool named = r.action >= kRemoteMuteTrack && r.action <= kRemoteArmTrack;
        const UInt32 track = named ? r.extra : gCurrentTrackNumber;
        SwitchTrack(r.action, track, r.value, (e.flags & kRemoteMapOutput) != 0);
        break;
    }
    case kRemoteOutputVol:
    case kRemoteOutputPan:
    case kRemoteOutputVolStep:
    case kRemoteOutputPanStep:
        // The inner maximum keeps the clamp's upper bound from falling below 0 when there are no
        // channels; ApplyRemoteLevel then turns channel 0 down.
        ApplyRemoteLevel(std::clamp<SInt32>(RemoteParameter(e), 0, std::max<SInt32>(0, SInt32(gMainChannelCount) - 1)), mapped,
                         r.action >= kRemoteOutputVolStep, IsVolumeLike(r.action));
        break;
    case 54: case 55: case 56: case 57: case 58: case 59: {
        UInt32 track = gCurrentTrackNumber;
        // Option bit 0 moves these controls up by eight tracks: parameter 3 reaches track 11.
        if (r.action <= 55) track = static_cast<UInt32>(RemoteParameter(e) + ((gRemoteOptions & 1) ? 8 : 0));
        const SInt32 channel = TrackChannel(track);
        // A track bound to no channel must stop here, because ApplyRemoteLevel would take its -1
        // for the master.
        if (channel >= 0) ApplyRemoteLevel(channel, mapped, IsRelativeRemoteEvent(e, r.action), IsVolumeLike(r.action));
        break;
    }
    case 74: ApplyRemoteLevel(-1, mapped, IsRelativeRemoteEvent(e, r.action), true); break;
    case kRemoteSelectTrack:
    case kRemoteSelectTrackStep: {
        SInt32 track = mapped;
        if (r.action == kRemoteSelectTrackStep) {
            // Stepping past an end lands on the opposite end whatever the size of the step: 97 + 5
            // gives 0, and 0 - 1 gives 98.
            track = static_cast<SInt32>(gCurrentTrackNumber) + mapped;
            if (track < 0) track = 98;
            else if (track > 98) track = 0;
        }
        if (track >= 0 && track <= 98) SelectTrackForEditing(static_cast<UInt8>(track), true);
        break;
    }
    case kRemoteUndo: DoEditMenuCommand(1); break;
    case kRemoteRedo: DoEditMenuCommand(2); break;
    // The input thread has already changed the state when it matched the event; only the window
    // has to catch up.
    case kRemoteShiftOn:
    case kRemoteShiftOff:
    case kRemoteToggleOption: WindowChanged(); break;
    case kRemoteSetMode:
        if (RemoteParameter(e) == 0) WindowChanged();
        break;
    case kRemoteHome: RefreshEditorWindows(kAllEditorKindsMask, 1); break;
    case kRemoteEnd:
        if (gCurrentSection) RefreshEditorWindows(kAllEditorKindsMask, std::max<SInt32>(1, SInt32(gCurrentSection->lengthTicks) - 1));
        break;
    case kRemoteAddMarker: break;
    case kRemoteSetSection: {
        const SInt32 section = RemoteParameter(e);
        if (section >= 0 && section < static_cast<SInt32>(std::min<UInt32>(GetSectionSlotCount(), 25000))) {
            SelectSectionWithModifiers(section, 0);
            SelectSectionRow(section);
        }
        break;
    }
    case 49: {
        // The punch goes off when its range is empty.
        const bool on = !(gPunchFlags & kPunchOn) && gPunchOut > gPunchIn;
        SetPunchRange(gPunchIn, gPunchOut, on ? 1 : 0);
        break;
    }
    case 51: SetPunchRange(SInt32(gPlayPosition.tick), gPunchOut, gPunchFlags & kPunchOn); break;
    case 52: SetPunchRange(gPunchIn, SInt32(gPlayPosition.tick), gPunchFlags & kPunchOn); break;
    case kRemoteTimeline: MoveByTimeline(e, mapped); break;
    case 26:
    case 27:
        // The controller's distance from its centre, along a curve: fine near it, bars far off.
        gRemoteJog.continuous = r.action == 26;
        gRemoteJog.pending += RemoteJogCurve(static_cast<SInt32>(r.value) - 64);
        gRemoteJog.nextRepeat = 0;
        break;
    case 75: {
        if (e.outMin == 127) break;
        // Replaces the pending movement, where actions 26 and 27 add to it.
        gRemoteJog.pending = mapped;
        gRemoteJog.continuous = true;
        gRemoteJog.nextRepeat = TickCount();
        break;
    }
    case 65: CycleWindow(); break;
    case 76: {
        // With the toggles flag each trigger flips the state whatever its value; without it, zero
        // is off and anything else is on.
        const bool on = (e.flags & kRemoteToggles) ? !gArpeggiatorsOn.load() : mapped != 0;
        SetRealTimeArpeggiatorOn(on);
        break;
    }
    case 77: SetArpMethod(mapped); break;
    case 78: SetArpSync(mapped); break;
    case 79: SetArpSteps(mapped); break;
    case 80: ShuffleArpSteps(); break;
    case kRemoteArpPattern:
        // A pad of one arpeggiator; for a parameter of 8 and more a pad learnt with "Link" on:
        // every arpeggiator's while it still is, else the shown one's.
        if (gKeyboardWindow && gKeyboardWindow->window && mapped >= 1 && mapped <= 32) {
            const SInt16 slot = RemoteParameter(e);
            if (slot >= 0 && slot < kArpCount) SetArpPattern(slot, mapped - 1);
            else if (slot >= kArpCount) SetArpPattern(gShownArpeggiator, mapped - 1, gArpLinkOption);
        }
        break;
    case 82:
        if (gKeyboardWindow && gKeyboardWindow->window && mapped >= 0 && mapped < kArpCount)
            SelectArpSlot(gKeyboardWindow->window, mapped, false);
        break;
    case kRemoteKeystroke:
        // A record without an index has no event to take the keystroke from.
        if (r.index >= 0) ReplayKeystroke(e);
        break;
    default: break;
    }
    (void)mapped;
}

void RunQueuedRemoteActions()
{
    InputEvent e;
    // Stops after 256 records, the size the ring is made with, so steady input cannot keep the
    // user interface in this loop; the rest waits for the next call.
    for (int guard = 0; guard < 256 && RemoteActionRing().Read(&e); ++guard) DispatchRemoteAction(e);
}

// A change to the events leaves both the remote preset and the document unsaved.
void MarkRemoteEventsChanged()
{
    gRemotePresetUnsaved = true;
    MarkDocumentDirty();
}
