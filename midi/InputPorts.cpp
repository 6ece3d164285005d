#include "midi/InputPorts.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "midi/Arpeggiator.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PitchLfo.h"
#include "midi/Scheduler.h"
#include "midi/prefs_services.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/SongModel.h"
#include "platform/winmm/WinMMControl.h"

namespace {

// Swapped on the user-interface thread, read by the MIDI callback thread: an old chain goes
// only once the callback thread has delivered everything queued before the swap.
std::atomic<MidiInputPort*> gFirstPort{nullptr};

void ReplaceChain(MidiInputPort* chain)
{
    // The timer thread walks the chain for the arpeggiators under the engine lock.
    const SInt32 token = LockEngineBounded(&gEngineLock, 4, kEngineWaitMilliseconds);
    MidiInputPort* old = gFirstPort.exchange(chain);
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    if (!old) return;
    velto::winmm::FlushMidiCallbacks();
    while (old) {
        MidiInputPort* next = old->next;
        delete old;
        old = next;
    }
}

bool IsChannelMessage(UInt8 status) { return status >= 0x80 && status < 0xF0; }

// Plays one channel message on the thru target; held keys are counted by the caller. A
// mixer-channel target plays it on each of the channel's layers with the layer's channel, a
// program change on the first layer only.
void SendThru(InputThruState& t, UInt8 status, UInt8 d1, UInt8 d2)
{
    if (t.mixerTarget == 255) {
        const UInt8 kind = status & 0xF0;
        const int n = kind == 0xC0 ? std::min<int>(t.layerCount, 1) : t.layerCount;
        if (kind == 0xC0 && n > 0) t.keptProgram = d1 & 0x7F;
        for (int i = 0; i < n; ++i) {
            const ThruLayer& l = t.layers[i];
            if (l.routine) SendMidiMessage(l.routine, l.port, static_cast<UInt8>(kind | (l.channel & 0x0F)), d1, d2);
        }
        return;
    }
    if (!t.routine) return;
    if ((t.flags & 0x01) && t.thruChannel < 16) status = static_cast<UInt8>((status & 0xF0) | t.thruChannel);
    SendMidiMessage(t.routine, t.port, status, d1, d2);
}

// Note-offs for every note the port holds thru: on the forced channel, else on all 16.
void ReleaseHeld(InputThruState& t)
{
    for (int key = 0; key < 128; ++key) {
        if (!t.held[key]) continue;
        t.held[key] = 0;
        if ((t.flags & 0x01) && t.thruChannel < 16) {
            SendThru(t, 0x90, static_cast<UInt8>(key), 0);
        } else {
            for (int c = 0; c < 16; ++c) SendThru(t, static_cast<UInt8>(0x90 | c), static_cast<UInt8>(key), 0);
        }
    }
    t.channelsSeen = 0;
    t.sustain = false;
}

void CopyThruTarget(InputThruState& to, const InputThruState& from)
{
    to.flags = from.flags;
    to.routine = from.routine;
    to.kind = from.kind;
    to.port = from.port;
    to.thruChannel = from.thruChannel;
    to.transpose = from.transpose;
    to.mixerTarget = from.mixerTarget;
    to.mixerChannel = from.mixerChannel;
    std::copy(std::begin(from.layers), std::end(from.layers), std::begin(to.layers));
    to.layerCount = from.layerCount;
    to.followedTrack = from.followedTrack;
    to.fixedTarget = from.fixedTarget;
}

}  // namespace

MidiInputPort* FirstInputPort() { return gFirstPort.load(); }

void EnsureMidiInputPorts()
{
    if (!gMidiInputRouter) gMidiInputRouter = RouteInputMessage;
    if (!gFirstPort.load()) ReallocateMidiInputRings(gMidiInputBufferSize);
}

void ReallocateMidiInputRings(UInt32 entries, int count)
{
    UInt32 size = 2;
    while (size < entries && size < (1u << 20)) size <<= 1;
    gMidiInputBufferSize = size;
    ReleaseInputHeldNotes();
    MidiInputPort* first = nullptr;
    MidiInputPort** link = &first;
    MidiInputPort* was = gFirstPort.load();
    for (int n = 0; n < std::max(count, 1); ++n) {
        auto* port = new MidiInputPort(size);
        if (was) {
            std::lock_guard hold(was->thruLock);
            CopyThruTarget(port->thru, was->thru);
            port->channelFilter.store(was->channelFilter.load());
            port->deviceIdentity.store(was->deviceIdentity.load());
            port->inputTrack = was->inputTrack;
            port->arpeggiator.store(was->arpeggiator.load());
            was = was->next;
        }
        *link = port;
        link = &port->next;
    }
    ReplaceChain(first);
}

MidiInputPort* NthInputPort(int n)
{
    MidiInputPort* p = gFirstPort.load();
    for (; p && n > 0; --n) p = p->next;
    return n == 0 ? p : nullptr;
}

void DisposeMidiInputPorts() { ReplaceChain(nullptr); }

int CountInputPorts()
{
    int n = 0;
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) ++n;
    return n;
}

namespace {

// What a track's input (its `input` code and `input2` channel) lets a port hear.
void InputOfTrack(const TrackRecord* t, UInt32* identity, UInt16* filter)
{
    *identity = 0;
    *filter = 0;
    if (!t) {
        *identity = kNoDeviceIdentity;
        return;
    }
    const UInt8 source = t->input;
    if (source >= 1 && source <= kRecordInputSlots) {
        *identity = SlotIdentity(gMidiSetup.inputs[source - 1]);
        // A slot emptied since the choice names no input.
        if (*identity == 0) *identity = kNoDeviceIdentity;
    } else if (source >= kInputFromTrackOutput && source < kInputFromTrackOutput + kMaxTrackRecords) {
        // Another track's output: the MIDI output of the instrument that track plays into.
        const TrackRecord* from = GetTrackRecordByNumber(static_cast<UInt8>(source - kInputFromTrackOutput));
        *identity = kNoDeviceIdentity;
        if (from && from->portKind == kPluginPortKind && from->portChannel > 0) {
            *identity = PluginSourceIdentity(from->portChannel);
            // Taking an instrument's output is what turns that output on.
            for (PluginInstance* p = FindPluginInstanceById(from->portChannel); p; p = p->next) p->options |= 0x10;
        }
    } else if (source != 0) {
        // None: no record input is heard.
        *identity = kNoDeviceIdentity;
    }
    if (t->input2 >= 1 && t->input2 <= 16) *filter = static_cast<UInt16>(~(1u << (t->input2 - 1)));
}

}  // namespace

int BindInputPortsToTracks(const UInt8* tracks, int count, bool keepChain)
{
    count = std::max(count, 0);
    if (!keepChain && CountInputPorts() != std::max(count, 1))
        ReallocateMidiInputRings(gMidiInputBufferSize, std::max(count, 1));
    int bound = 0;
    MidiInputPort* p = gFirstPort.load();
    for (; p && bound < count; p = p->next, ++bound) {
        UInt32 identity = 0;
        UInt16 filter = 0;
        InputOfTrack(GetTrackRecordByNumber(tracks[bound]), &identity, &filter);
        p->deviceIdentity.store(identity);
        p->channelFilter.store(filter);
        p->inputTrack = tracks[bound];
    }
    for (; p; p = p->next) {
        p->deviceIdentity.store(0);
        p->channelFilter.store(0);
        p->inputTrack = 255;
    }
    return bound;
}

int InputPortOfTrack(UInt8 number)
{
    int n = 0;
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next, ++n)
        if (p->inputTrack == number) return n;
    return -1;
}

std::atomic<bool> gWaitingForFirstNote{false};

void WaitForFirstNote(bool wait) { gWaitingForFirstNote.store(wait); }
bool IsWaitingForFirstNote() { return gWaitingForFirstNote.load(); }

bool QueueInputEvent(MidiInputPort* port, const InputEvent& eventIn)
{
    if (!port || eventIn.status == 0xF1) return false;
    InputEvent event = eventIn;
    // The first note of a count-off that waits for one starts the run on the downbeat, and is
    // played on it. The clock's count-off fields belong to the timer thread's tick, under the
    // engine lock.
    if ((event.status & 0xF0) == 0x90 && event.data2 && gWaitingForFirstNote.exchange(false)) {
        const SInt32 token = LockEngineBounded(&gEngineLock, 4, kEngineWaitMilliseconds);
        gMidiClock.countOffWait = 0;
        gMidiClock.countOffBarsLeft = 0;
        event.tick = static_cast<UInt32>(gMidiClock.startTick);
        if (token >= 0) UnlockEngine(&gEngineLock, token);
    }
    // The run's loop-backs so far and the tick now: a recording of a cycling run learns from
    // them which pass the event was played in.
    UInt32 loops = gLoopBackCount.load();
    SInt32 now = gCurrentTick.load();
    while (loops != gLoopBackCount.load()) {
        loops = gLoopBackCount.load();
        now = gCurrentTick.load();
    }
    std::memcpy(event.record, &loops, 4);
    std::memcpy(event.record + 4, &now, 4);
    if ((event.status & 0xF0) == 0x90 && event.data2) {
        UInt32 peak = port->peakVelocity.load();
        while (event.data2 > peak && !port->peakVelocity.compare_exchange_weak(peak, event.data2)) {
        }
    }
    return port->ring.Queue(event);
}

bool PollInputNote(UInt8* key, UInt8* velocity)
{
    MidiInputPort* port = FirstInputPort();
    if (!port || gTransportRunning) return false;
    bool found = false;
    InputEvent e;
    while (port->ring.Read(&e))
        if ((e.status & 0xF0) == 0x90 && e.data2) {
            *key = e.data1;
            *velocity = e.data2;
            found = true;
        }
    return found;
}

void DispatchMidiInput(MidiInputPort* port, const InputEvent& event)
{
    const UInt8 status = event.status;
    if (status >= 0xF8) {
        // Real-time bytes go thru at once; active sensing and reset do not.
        if (status <= 0xFD) {
            std::lock_guard hold(port->thruLock);
            if (port->thru.routine) SendMidiRealtime(port->thru.routine, status);
        }
        return;
    }
    if (!IsChannelMessage(status)) return;
    bool queue = true;
    {
        std::lock_guard hold(port->thruLock);
        InputThruState& t = port->thru;
        const UInt8 kind = status & 0xF0;
        const UInt8 channel = status & 0x0F;
        if (kind == 0x90 || kind == 0x80) {
            const UInt8 key = static_cast<UInt8>(std::clamp(event.data1 + t.transpose, 0, 127));
            const bool on = kind == 0x90 && event.data2 != 0;
            // A key of a port with an arpeggiator feeds it; whether the key itself is heard is
            // the arpeggiator's play mode's.
            const int arp = port->arpeggiator.load();
            const bool heard = !gArpeggiatorsOn.load() || !ArpeggiatorRecord(arp) ||
                               FeedArpeggiator(arp, key, on ? event.data2 : 0);
            if (!heard) {
                // Neither sent nor counted: its release is not sent either.
            } else if (on) {
                t.channelsSeen = static_cast<UInt16>(t.channelsSeen | (1u << channel));
                if (t.held[key] < 255) ++t.held[key];
                SendThru(t, status, key, event.data2);
            } else if (t.held[key]) {
                --t.held[key];
                SendThru(t, status, key, event.data2);
            }
            // A note-off of a key that is not held is only queued.
        } else if (kind == 0xC0 && (t.flags & kPortFiltersPrograms)) {
            // Filtered program changes are only recorded.
        } else {
            bool send = true;
            if (kind == 0xB0 && event.data1 == 64) {
                t.sustain = event.data2 >= 64;
                // The pedal holds the arpeggiator's keys; the synth does not get it.
                const int arp = port->arpeggiator.load();
                if (gArpeggiatorsOn.load() && ArpeggiatorRecord(arp)) {
                    SustainArpeggiator(arp, t.sustain);
                    send = false;
                }
            }
            // Played thru to a mixer channel, its vibrato's controller steers the vibrato.
            if (send && t.mixerTarget == 255 && (kind == 0xB0 || kind == 0xD0 || kind == 0xE0) &&
                ChannelVibratoInput(t.mixerChannel, status, event.data1, event.data2, false, nullptr) == kVibratoTaken)
                send = false;
            if (send) SendThru(t, status, event.data1, event.data2);
        }
    }
    if (queue) QueueInputEvent(port, event);
}

namespace {

// The ports that hear a record input (from: its identity) take the message.
void DeliverToInputPorts(UInt32 from, const InputEvent& e)
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        const UInt32 identity = p->deviceIdentity.load(std::memory_order_relaxed);
        if (identity != 0 && identity != from) continue;
        if (IsChannelMessage(e.status) && (p->channelFilter.load(std::memory_order_relaxed) & (1u << (e.status & 0x0F)))) continue;
        DispatchMidiInput(p, e);
    }
}

// The program's own keyboard: every port that hears a record input, on its channels.
void DeliverToKeyboardPorts(const InputEvent& e)
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        if (p->deviceIdentity.load(std::memory_order_relaxed) == kNoDeviceIdentity) continue;
        if (p->channelFilter.load(std::memory_order_relaxed) & (1u << (e.status & 0x0F))) continue;
        DispatchMidiInput(p, e);
    }
}

void DeliverRemoteRewrite(const RemoteInput& input, const InputEvent& e)
{
    if (!IsChannelMessage(e.status)) return;
    if (input.context) DeliverToKeyboardPorts(e);
    else DeliverToInputPorts(input.source, e);
}

}  // namespace

void RouteInputMessage(const MidiMessage& message, SInt32 tick, UInt32 ms, UInt32 slot)
{
    const UInt8 status = message.data[0];
    // Data bytes without status and SysEx are not routed here; MTC is never queued.
    if (status < 0x80 || status == 0xF0 || status == 0xF7 || status == 0xF1) return;
    // A port bound to one record input hears that input only.
    const UInt32 from = slot < static_cast<UInt32>(kRecordInputSlots) ? SlotIdentity(gMidiSetup.inputs[slot]) : 0;
    RemoteInput input;
    input.source = from;
    input.deliver = DeliverRemoteRewrite;
    input.message.tick = static_cast<UInt32>(tick);
    input.message.status = status;
    input.message.data1 = message.data[1];
    input.message.data2 = message.length >= 9 ? message.data[2] : 255;
    // Remote control sees the message once, before any port: what it consumes is not played.
    if (!FilterRemoteInput(input)) return;
    DeliverToInputPorts(from, input.message);
    (void)ms;
}

void DispatchInputEvent(UInt32 sourceIdentity, const InputEvent& event)
{
    if (!IsChannelMessage(event.status)) return;
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        if (p->deviceIdentity.load(std::memory_order_relaxed) != sourceIdentity) continue;
        if (p->channelFilter.load(std::memory_order_relaxed) & (1u << (event.status & 0x0F))) continue;
        // An instrument's output sent thru into the same instrument would feed itself: it is
        // only queued then.
        bool feedsItself = false;
        {
            std::lock_guard hold(p->thruLock);
            feedsItself = (sourceIdentity & 0xFF000000) == kPluginSourceIdentity && p->thru.kind == kPluginPortKind &&
                          p->thru.mixerTarget != 255 && p->thru.port == (sourceIdentity & 0xFF);
        }
        if (feedsItself) QueueInputEvent(p, event);
        else DispatchMidiInput(p, event);
    }
}

void InjectInputMessage(UInt8 status, UInt8 data1, UInt8 data2)
{
    if (!IsChannelMessage(status)) return;
    // Played on the program's own keyboard: heard by every port that hears a record input, on
    // its channels.
    static int keyboardTag = 0;
    RemoteInput input;
    input.deliver = DeliverRemoteRewrite;
    input.context = &keyboardTag;
    input.message.tick = static_cast<UInt32>(gCurrentTick.load());
    input.message.status = status;
    input.message.data1 = data1;
    input.message.data2 = data2;
    if (!FilterRemoteInput(input)) return;
    DeliverToKeyboardPorts(input.message);
}

namespace {

void SetThruTarget(MidiInputPort* p, PortSendRoutine routine, UInt8 port)
{
    std::lock_guard hold(p->thruLock);
    InputThruState& t = p->thru;
    if (t.fixedTarget & 1) return;
    if (t.mixerTarget != 255 && t.routine == routine && t.port == port) return;
    // Notes held on the old target are let go there.
    ReleaseHeld(t);
    t.routine = routine;
    t.port = port;
    t.mixerTarget = 0;
    t.layerCount = 0;
}

}  // namespace

void SetInputThruTarget(PortSendRoutine routine, UInt8 port)
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) SetThruTarget(p, routine, port);
}

void SetPortThruTarget(UInt32 n, PortSendRoutine routine, UInt8 port)
{
    if (MidiInputPort* p = NthInputPort(static_cast<int>(n))) SetThruTarget(p, routine, port);
}

void ReleaseInputHeldNotes()
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        ReleaseHeld(p->thru);
    }
}

void ResetMidiInputPorts()
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        ReleaseHeld(p->thru);
        p->thru.flags &= static_cast<UInt8>(~0x03);
    }
}

bool TryReleasePortThruNotes(MidiInputPort* port)
{
    if (!port) return false;
    std::unique_lock hold(port->thruLock, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    ReleaseHeld(port->thru);
    return true;
}

UInt8 InputPortFlags()
{
    MidiInputPort* p = gFirstPort.load();
    if (!p) return 0;
    std::lock_guard hold(p->thruLock);
    return p->thru.flags;
}

void SetInputPortFlags(UInt8 keep, UInt8 set)
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        p->thru.flags = static_cast<UInt8>((p->thru.flags & keep) | set);
    }
}

void SetFirstInputPortFlags(UInt8 keep, UInt8 set)
{
    MidiInputPort* p = gFirstPort.load();
    if (!p) return;
    std::lock_guard hold(p->thruLock);
    p->thru.flags = static_cast<UInt8>((p->thru.flags & keep) | set);
}

void RestoreInputPortFlags()
{
    for (MidiInputPort* p = gFirstPort.load(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        p->thru.flags |= 0x03;
    }
}
