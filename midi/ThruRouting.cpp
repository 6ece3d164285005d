/*
 * Chooses the output that each MIDI input port plays through, set by hand for the first port or by
 * following the record-armed tracks. A target is either a plain port (kind, number, channel,
 * routine) or, when mixerTarget is 255, a mixer channel whose layers are copied into the port's
 * state. RouteThruToArmedTracks marks the ports that may follow as unclaimed, offers them in turn
 * to the armed tracks, and silences those left over. The state in port->thru is written under
 * thruLock, which callers let go of before calling a helper that takes it too.
 */
#include "midi/ThruRouting.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "audio/AudioDriver.h"
#include "audio/RecordInput.h"
#include "audio/RunControl.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiMessages.h"
#include "midi/PortMenu.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacResources.h"
#include "shell/MenuBar.h"
#include "shell/Preferences.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

namespace {

constexpr SInt16 kAutomaticThruItem = 13;
constexpr SInt16 kThruStrings = 139;  // 1 "Off", 2 "All"

// The channel and layer 0 of a bound track, when thru can play on that channel.
const MixerChannel* ThruChannelOf(const TrackRecord* track, UInt32* index)
{
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    if (!(track->playFlags & kTrackBound) || main == 0) return nullptr;
    const SInt32 channel = GetTrackMixerChannelForLayer(track, 0);
    // A channel past the last main one is brought down to it: with 16 main channels, channel 20
    // gives index 15. The index is written before the last checks, so it counts only when the
    // result is not null.
    if (channel < 0) return nullptr;
    *index = std::min<UInt32>(static_cast<UInt32>(channel), main - 1);
    const MixerChannel* c = MixerChannelAt(*index);
    // An audio driver's channel takes no MIDI thru.
    if (!c || c->layerMask == 0 || FindAudioDriverById(c->layerPortKind[0])) return nullptr;
    return c;
}

// Carried through the walk over the armed tracks: counter is the index of the next input port to
// offer, taken the number of tracks that got one.
struct Walk {
    int counter = 0;
    int taken = 0;
};

void AssignStep(TrackRecord* track, void* data)
{
    auto* w = static_cast<Walk*>(data);
    if (AssignThruToArmedTrack(&w->counter, track)) ++w->taken;
}

}  // namespace

// Bit 0x01 of the preference byte; software audio thru is bit 0x02 of the same byte. Each setter
// reads the byte first and keeps the other bits: switching automatic thru off turns 0x03 into
// 0x02.
bool AutomaticMidiThruOn() { return (PrefU8(kPrefThruByte) & 0x01) != 0; }

bool SoftwareAudioThruOn() { return (PrefU8(kPrefThruByte) & 0x02) != 0; }

OSErr ToggleSoftwareAudioThru()
{
    const UInt8 b = PrefU8(kPrefThruByte);
    SetPrefU8(kPrefThruByte, static_cast<UInt8>(b ^ 0x02));
    gInputMonitoring = SoftwareAudioThruOn();
    // While the transport runs, only the preference and gInputMonitoring change; the streams stay
    // open as they are.
    if (gTransportRunning) return noErr;
    // The armed tracks' inputs are opened again with the new setting.
    if (gEngineMode.load() != 0) SetAudioEngineMode(0, false);
    CloseRecordStreams();
    StartMonitorEngine();
    return noErr;
}

void SetAutomaticMidiThru(bool on)
{
    const UInt8 b = PrefU8(kPrefThruByte);
    SetPrefU8(kPrefThruByte, static_cast<UInt8>(on ? (b | 0x01) : (b & ~0x01)));
}

void ToggleAutomaticMidiThru()
{
    SetAutomaticMidiThru(!AutomaticMidiThruOn());
    ResetMidiInputPorts();
    if (AutomaticMidiThruOn()) {
        RouteThruToArmedTracks();
    } else {
        // Nothing follows the armed tracks any more: the ports that followed one fall silent.
        for (MidiInputPort* p = FirstInputPort(); p; p = p->next) {
            std::lock_guard hold(p->thruLock);
            // A port with a fixed target never followed a track, so it keeps its target when
            // following ends.
            if (p->thru.fixedTarget & 1) continue;
            p->thru.kind = 0;
            p->thru.routine = nullptr;
            p->thru.mixerTarget = 0;
            p->thru.layerCount = 0;
            p->thru.followedTrack = 255;
        }
    }
    InvalTransportThruField();
    MarkAutomaticMidiThruItem();
}

void MarkAutomaticMidiThruItem()
{
    if (HMENU menu = MenuHandleForId(kSwitchesMenuId)) SetMenuItemChecked(menu, kAutomaticThruItem, AutomaticMidiThruOn());
}

std::string ThruFieldText()
{
    MidiInputPort* p = FirstInputPort();
    if (!p) return "";
    std::lock_guard hold(p->thruLock);
    const InputThruState& t = p->thru;
    // A mixer channel target shows the channel's name, a Pascal string with its length in the
    // first byte, cut to 15 characters. With no layer in use the field is empty.
    if (t.mixerTarget == 255) {
        const MixerChannel* c = t.layerCount ? MixerChannelAt(t.mixerChannel) : nullptr;
        return c ? std::string(reinterpret_cast<const char*>(c->name + 1), std::min<UInt8>(c->name[0], 15)) : "";
    }
    if (!t.routine) return "";
    std::string text = GetPortShortName(t.kind, t.port) + "-";
    if ((t.flags & 0x01) && t.thruChannel < 16) {
        char channel[4];
        // Stored channels count from 0, shown ones from 1, so 4 is written as "05". Two digits and
        // the closing zero fit the buffer.
        std::snprintf(channel, sizeof channel, "%02d", t.thruChannel + 1);
        return text + channel;
    }
    Str255 all;
    GetIndString(all, kThruStrings, 2);
    return text + std::string(reinterpret_cast<const char*>(all + 1), all[0]);
}

void ChooseThruPort(UInt8 kind, UInt8 port)
{
    MidiInputPort* p = FirstInputPort();
    if (!p) return;
    ResetMidiInputPorts();
    if (kind == kPortKindOff) {
        std::lock_guard hold(p->thruLock);
        InputThruState& t = p->thru;
        t.kind = 0;
        t.routine = nullptr;
        t.mixerTarget = 0;
        t.layerCount = 0;
    } else {
        {
            std::lock_guard hold(p->thruLock);
            p->thru.kind = kind;
            p->thru.port = port;
        }
        // Works from the kind and port just stored, and takes the lock itself, hence the inner
        // block above.
        SetThruTargetFromPort(p);
    }
    RestoreInputPortFlags();
    InvalTransportThruField();
}

void ChooseThruChannel(int channel)
{
    MidiInputPort* p = FirstInputPort();
    if (!p || channel < 1 || channel > 17) return;
    ResetMidiInputPorts();
    {
        std::lock_guard hold(p->thruLock);
        // Choices 1 to 16 are stored as 0 to 15, and 17, all channels, as 16. CurrentThruChannel
        // turns this back.
        p->thru.thruChannel = static_cast<UInt8>(channel <= 16 ? channel - 1 : 16);
    }
    RestoreInputPortFlags();
    InvalTransportThruField();
}

void CurrentThruPort(UInt8* kind, UInt8* port)
{
    *kind = kPortKindOff;
    *port = 0;
    MidiInputPort* p = FirstInputPort();
    if (!p) return;
    std::lock_guard hold(p->thruLock);
    if (!p->thru.routine || p->thru.kind == 0) return;
    *kind = p->thru.kind;
    *port = p->thru.port;
}

// Offset of the channel within ThruFieldText: the port's short name plus the dash, so a
// three-letter name gives 4. It must match how that text is put together. The result is -1 when
// the text has no channel part: no port, no routine, or a mixer channel target.
int ThruFieldChannelStart()
{
    MidiInputPort* p = FirstInputPort();
    if (!p) return -1;
    UInt8 kind = 0, port = 0;
    {
        std::lock_guard hold(p->thruLock);
        if (!p->thru.routine || p->thru.mixerTarget == 255) return -1;
        kind = p->thru.kind;
        port = p->thru.port;
    }
    return static_cast<int>(GetPortShortName(kind, port).size()) + 1;
}

int CurrentThruChannel()
{
    MidiInputPort* p = FirstInputPort();
    if (!p) return 17;
    std::lock_guard hold(p->thruLock);
    return p->thru.thruChannel < 16 ? p->thru.thruChannel + 1 : 17;
}

void ForEachRecordArmedTrack(void (*routine)(TrackRecord* track, void* data), void* data)
{
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && t->number < 99 && (t->flags & kTrackArmed)) routine(t, data);
    }
}

namespace {

// Room for the track numbers 0 to 98, the range ForEachRecordArmedTrack lets through.
struct Armed {
    UInt8 tracks[99];
    int count = 0;
};

void CollectArmedMidiTrack(TrackRecord* track, void* data)
{
    auto* a = static_cast<Armed*>(data);
    // Audio and movie tracks take no MIDI input (nor thru, below).
    if ((track->kind == 0 || track->kind == 3) && a->count < 99) a->tracks[a->count++] = static_cast<UInt8>(track->number);
}

}  // namespace

// Binds the inputs to the armed MIDI tracks for recording, plus the track `also` when it is below
// 99 and not in the list yet. During a recording the bindings stay as they are.
void BindInputPortsToArmedTracks(UInt8 also)
{
    if (IsRecording()) return;
    Armed armed;
    ForEachRecordArmedTrack(CollectArmedMidiTrack, &armed);
    if (also < 99 && armed.count < 99 && std::find(armed.tracks, armed.tracks + armed.count, also) == armed.tracks + armed.count)
        armed.tracks[armed.count++] = also;
    BindInputPortsToTracks(armed.tracks, armed.count, false);
}

void RouteThruToArmedTracks()
{
    BindInputPortsToArmedTracks();
    // The recording bindings above are renewed either way; only the thru targets depend on the
    // switch.
    if (!AutomaticMidiThruOn()) return;
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        if (p->thru.fixedTarget & 1) continue;
        // Kind 0 marks the port as unclaimed, which is how the last loop finds the ports left
        // over. The routine stays in place until the held notes have ended.
        p->thru.kind = 0;
    }
    // The notes held on the targets being replaced end there.
    ResetMidiInputPorts();
    Walk walk;
    ForEachRecordArmedTrack(AssignStep, &walk);
    if (walk.taken == 0) ResetMidiInputPorts();
    // Ports that no armed track took send nothing (their held notes were let go above).
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) {
        std::lock_guard hold(p->thruLock);
        if ((p->thru.fixedTarget & 1) || p->thru.kind != 0) continue;
        p->thru.routine = nullptr;
        p->thru.mixerTarget = 0;
        p->thru.layerCount = 0;
        p->thru.followedTrack = 255;
    }
    InvalTransportThruField();
}

// Gives the track the port at *counter and moves the counter on. With port 0 fixed and ports 1 and
// 2 free, the first armed MIDI track skips to 1 and leaves the counter at 2, the second takes 2,
// and a third finds no port and gets false.
bool AssignThruToArmedTrack(int* counter, TrackRecord* track)
{
    if (!track) return false;
    // A port whose target was chosen for it is passed over: it keeps its target and its own
    // settings, and the track is offered the next port.
    MidiInputPort* port = NthInputPort(*counter);
    while (port && (port->thru.fixedTarget & 1)) port = NthInputPort(++*counter);
    if (!port) return false;
    // Audio and movie tracks take no MIDI thru; the next track is offered the same port.
    if (track->kind != 0 && track->kind != 3) return false;
    ReleaseInputHeldNotes();
    {
        std::lock_guard hold(port->thruLock);
        InputThruState& t = port->thru;
        t.followedTrack = track->number;
        // Kept within what a signed byte holds: a transpose of 200 becomes 127.
        t.transpose = static_cast<SInt8>(std::clamp<SInt32>(SInt16(track->transpose), -127, 127));
        // A track that names an arpeggiator the song has makes the port feed it; the others leave
        // the port's own (the Keyboard window's) as it is.
        if (track->arpSlot < kArpCount && ArpeggiatorRecord(track->arpSlot)) port->arpeggiator.store(track->arpSlot);
        t.sustain = false;
        t.mixerTarget = 0;
    }
    ++*counter;
    // SelectTrackMainMixerChannel takes no track, so this one stands in as the current track for
    // the call, and the real one is put back right after.
    TrackRecord* current = gCurrentTrack;
    gCurrentTrack = track;
    SelectTrackMainMixerChannel();
    gCurrentTrack = current;
    UInt32 channel = 0;
    const MixerChannel* c = nullptr;
    // An unbound track, or a song without main channels, plays thru on the track's own port with
    // all channels (16).
    if (!(track->playFlags & kTrackBound) || gMainChannelCount == 0) {
        {
            std::lock_guard hold(port->thruLock);
            port->thru.kind = track->portKind;
            port->thru.port = track->portChannel;
            port->thru.thruChannel = 16;
        }
        SetThruTargetFromPort(port);
        RestoreInputPortFlags();
    } else if ((c = ThruChannelOf(track, &channel)) != nullptr) {
        {
            std::lock_guard hold(port->thruLock);
            port->thru.kind = c->layerPortKind[0];
            port->thru.port = c->layerPort[0];
            port->thru.thruChannel = c->layerChannel[0] & 0x0F;
            port->thru.mixerChannel = static_cast<UInt16>(channel);
        }
        // Reads mixerChannel to find the layers, so the fields above must be stored first.
        SetThruTargetToTrackChannel(port);
        RestoreInputPortFlags();
        std::lock_guard hold(port->thruLock);
        // Cleared after RestoreInputPortFlags, so that bit 0x02 ends up off whatever the restore
        // puts into the flags.
        port->thru.flags &= static_cast<UInt8>(~0x02);
    }
    // Also reached when a bound track's channel can't play thru. Such a track still uses up its
    // port, whose kind stays 0, and RouteThruToArmedTracks then silences it.
    return true;
}

// Turns the kind and port stored by the caller into a plain port target. The reset comes first,
// while the old routine is still there for the held notes to end on.
void SetThruTargetFromPort(MidiInputPort* port)
{
    ResetMidiInputPorts();
    std::lock_guard hold(port->thruLock);
    InputThruState& t = port->thru;
    UInt8 kind = t.kind, number = t.port;
    // May change both kind and number, so the routine is looked up from the result. All channels
    // (16) is passed as channel 0.
    NormalizeOutputPort(&kind, &number, t.thruChannel < 16 ? t.thruChannel : 0);
    t.kind = kind;
    t.port = number;
    t.routine = GetPortSendRoutine(kind);
    t.mixerTarget = 0;
    t.layerCount = 0;
}

void SetThruTargetToTrackChannel(MidiInputPort* port)
{
    // Sets up a plain port target first, which also clears mixerTarget; the layers and the 255
    // below must therefore come after it.
    SetThruTargetFromPort(port);
    std::lock_guard hold(port->thruLock);
    InputThruState& t = port->thru;
    // The channel's layers as they stand now: the input thread never reads the mixer table,
    // whose records move while channels are added or removed. Every change of the table or of a
    // channel's outputs routes thru again.
    t.layerCount = 0;
    if (const MixerChannel* c = MixerChannelAt(t.mixerChannel)) {
        for (int n = 0; n < kMixerLayers; ++n) {
            const PortSendRoutine routine = MixerLayerRoutine(t.mixerChannel, n);
            if (!routine) continue;
            // Layers in use are packed together: with only layers 0 and 2 in use, they land in
            // entries 0 and 1 and layerCount is 2.
            t.layers[t.layerCount++] = ThruLayer{routine, c->layerPort[n], c->layerChannel[n]};
        }
    }
    t.mixerTarget = 255;
}

// Kind, port and routine are left alone, so the port goes back to being a plain port target.
void ClearThruChannelTarget(MidiInputPort* port)
{
    std::lock_guard hold(port->thruLock);
    port->thru.mixerTarget = 0;
    port->thru.layerCount = 0;
}

// Carries program changes kept by the ports over to the mixer table and keeps input monitoring up
// to date for the ports that follow tracks. Each port's state is copied under its lock and acted
// on after the lock is let go.
void MonitorThruTargets()
{
    const bool following = AutomaticMidiThruOn();
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) {
        UInt8 kind = 0, program = 255;
        bool fixed = false, onChannel = false;
        UInt16 channel = 0;
        {
            std::lock_guard hold(p->thruLock);
            kind = p->thru.routine ? p->thru.kind : 0;
            fixed = (p->thru.fixedTarget & 1) != 0;
            onChannel = p->thru.mixerTarget == 255;
            channel = p->thru.mixerChannel;
            program = p->thru.keptProgram;
            // 255 means no program is kept. Reading and clearing under one lock hands each program
            // over once; one kept by a port not on a mixer channel is dropped.
            p->thru.keptProgram = 255;
        }
        if (program != 255 && onChannel && channel < MixerRecordCount())
            if (MixerChannel* c = MixerChannelAt(channel)) c->program = program;
        if (following && kind != 0 && !fixed) UpdateInputMonitoring(kind);
    }
}
