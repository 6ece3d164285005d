#include "midi/Scheduler.h"
#include "midi/TrackLevels.h"

#include <atomic>
#include <algorithm>
#include <cstring>

#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "midi/MidiClock.h"
#include "midi/ExternalSync.h"
#include "midi/MidiDevices.h"
#include "midi/Transport.h"
#include "midi/Engine.h"
#include "midi/OutputRouting.h"
#include "midi/PitchLfo.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "audio/engine_services.h"
#include "editors/drums/DrumSets.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/TrackLoops.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

NoteOffNode* gNoteOffQueue = nullptr;
UInt32 gNoteOffClock = 0;
SInt32 gPlayEndTick = 0;
SInt32 gRecordEndTick = 0;
UInt8 gTransportSwitches = 0;

namespace {

NoteOffNode gNodePool[kNoteOffNodes];
NoteOffNode* gFreeNodes = nullptr;
bool gPoolReady = false;

struct DeferredEvent {
    UInt8 status = 0, key = 0, port = 0;
    PortSendRoutine routine = nullptr;
};
DeferredEvent gDeferred[kDeferredEvents];
int gDeferredWrite = 0;

// 128 tables of 32 random values, table n holding values 0..n, each read round by round.
UInt8 gRandomTables[128][32];
UInt8 gRandomIndex[128];
bool gRandomTablesBuilt = false;

ConductorEntry* gConductorCursor = nullptr;
UInt32 gLastIdleService = 0;

// Metronome state.
std::atomic<bool> gClickSounding{false};
UInt8 gClickStatus = 0, gClickKey = 0;
SInt16 gClickLength = 0;

void EnsurePool()
{
    if (!gPoolReady) InitNoteOffPool();
}

NoteOffNode* TakeNode()
{
    EnsurePool();
    NoteOffNode* n = gFreeNodes;
    if (n) gFreeNodes = n->next;
    return n;
}

void FreeNode(NoteOffNode* n)
{
    n->next = gFreeNodes;
    gFreeNodes = n;
}

void SendNoteOff(const NoteOffNode& n, bool always0x8)
{
    if (!n.routine) return;
    if (always0x8)
        SendMidiMessage(n.routine, n.port, static_cast<UInt8>(n.status & 0x8F), n.key,
                        n.inputPort ? 64 : n.release);
    else if (n.release == 64 || n.inputPort)
        SendMidiMessage(n.routine, n.port, n.status, n.key, 0);
    else
        SendMidiMessage(n.routine, n.port, static_cast<UInt8>(n.status & 0x8F), n.key, n.release);
}

void ServeDueNodes(bool always0x8)
{
    while (gNoteOffQueue && gNoteOffQueue->due == gNoteOffClock) {
        NoteOffNode* n = gNoteOffQueue;
        gNoteOffQueue = n->next;
        SendNoteOff(*n, always0x8);
        FreeNode(n);
    }
}

UInt8 RandomVelocity(UInt8 velocity, UInt8 table)
{
    table &= 0x7F;  // a song file may hold any byte here; there are 128 tables
    const UInt8 r = gRandomTables[table][gRandomIndex[table]];
    gRandomIndex[table] = static_cast<UInt8>((gRandomIndex[table] + 1) & 31);
    return static_cast<UInt8>(std::min(127, (velocity & 0x7F) + r));
}

SeqEvent* Cursor(TrackRecord* t) { return static_cast<SeqEvent*>(t->playCursor.ptr()); }
void SetCursor(TrackRecord* t, SeqEvent* e) { t->playCursor.setPtr(e); }

SeqEvent* TrackEvents(TrackRecord* t)
{
    Handle h = t->events.get();
    return h && *h ? reinterpret_cast<SeqEvent*>(*h) : nullptr;
}

template <typename F>
void ForEachRecord(SectionHeader* s, F f)
{
    char* p = reinterpret_cast<char*>(s) + kSectionHeaderSize;
    for (UInt16 i = 0; i < s->trackCount; ++i) {
        auto* t = reinterpret_cast<TrackRecord*>(p);
        const SInt16 len = t->length;
        f(t);
        p += len >= static_cast<SInt16>(kTrackRecordSize) ? len : static_cast<SInt16>(kTrackRecordSize);
    }
}

bool TrackIsOn(const TrackRecord* t) { return (t->playFlags & kTrackAudible) != 0; }

ConductorEntry* ConductorAtOrAfter(SectionHeader* s, SInt32 tick)
{
    Handle h = s ? s->conductor.get() : nullptr;
    if (!h || !*h) return nullptr;
    auto* p = reinterpret_cast<ConductorEntry*>(*h);
    const Size n = GetHandleSize(h) / static_cast<Size>(sizeof(ConductorEntry));
    for (Size i = 0; i < n; ++i, ++p) {
        if (p->type == kConductorEnd) return nullptr;
        if (SInt32(p->tick) >= tick) return p;
    }
    return nullptr;
}

// Applies the conductor entries due by tick T (tempo one tick early). False when the song ends.
bool RunConductor(SectionHeader* s, SInt32 t)
{
    while (gConductorCursor && gConductorCursor->type != kConductorEnd && SInt32(gConductorCursor->tick) <= t) {
        ConductorEntry* e = gConductorCursor;
        switch (e->type) {
        case kConductorMeter:
            gMidiClock.beatsPerBar = static_cast<SInt16>(e->flags & kMeterBeatsMask);
            gMidiClock.ticksPerBeat = static_cast<SInt16>(UInt16(e->value));
            break;
        case kConductorKey: break;
        case kConductorVolume:
            // Only while automation plays back and the master channel is not held.
            if ((gMixerAutomationSwitches & 0x05) == 0x01) {
                gTransportSwitches |= kSwitchMasterVolumeChanged;
                SetMasterVolumeFromConductor(static_cast<SInt16>(UInt16(e->value)), true);
            }
            break;
        default: break;
        }
        ++gConductorCursor;
    }
    (void)s;
    for (ConductorEntry* e = gConductorCursor; e && e->type != kConductorEnd && SInt32(e->tick) == t + 1; ++e)
        if (e->type == kConductorTempo && GetSyncMode() != 1) SetTempo(UInt16(e->value));
    return true;
}

// Sections started by section-play events, after the section the engine plays.
struct PlayingSub {
    SectionHeader* section = nullptr;
    SInt32 remaining = 0;
    bool audible = false;
};
constexpr int kMaxPlayingSubs = 64;
PlayingSub gPlayingSubs[kMaxPlayingSubs];
int gPlayingSubCount = 0;

int FindPlayingSub(const SectionHeader* s)
{
    for (int i = 0; i < gPlayingSubCount; ++i)
        if (gPlayingSubs[i].section == s) return i;
    return -1;
}

bool HasLoopRecords(TrackRecord* t, LoopList** header)
{
    UInt32 n = 0;
    *header = (t->playFlags & kTrackLooped) ? TrackLoops(t, &n) : nullptr;
    return *header && n > 0;
}

// Places a track's player so that its next tick plays `start` (the section's time): a looped
// track finds the place inside its loops.
void StartTrackAt(TrackRecord* t, SInt32 start)
{
    SInt32 at = std::max<SInt32>(1, start);
    LoopList* loops = nullptr;
    if (HasLoopRecords(t, &loops)) {
        at = MapTickThroughLoops(t, at);
    } else if ((t->playFlags & kTrackLooped) && t->lengthTicks > 1) {
        at = (at - 1) % (t->lengthTicks - 1) + 1;
    }
    SeqEvent* first = TrackEvents(t);
    SetCursor(t, first ? FindEventAtOrAfter(first, at) : nullptr);
    t->playTick = at - 1;
    // A run starts on the list as it is (a stored record may carry an old edit's state).
    t->stateFlags = static_cast<UInt8>(t->stateFlags & ~(kTrackResync | kTrackReseek | kTrackResyncIdle));
}

// After an edit of a playing track: the cursor is found again in the list as it is now, at the
// tick the track plays next. A plain track of the section the engine plays is at the section's
// tick (its own count stands still once it has played its last event); a looped track or one
// in a sub-section goes by its own count, unless it has none yet.
void ResyncTrackPlayer(SectionHeader* s, TrackRecord* t)
{
    if (t->playTick <= 0 || (s == gEnginePlaySection && !(t->playFlags & kTrackLooped))) {
        StartTrackAt(t, gCurrentTick.load());
        return;
    }
    t->stateFlags = static_cast<UInt8>(t->stateFlags & ~(kTrackResync | kTrackReseek | kTrackResyncIdle));
    SeqEvent* first = TrackEvents(t);
    SetCursor(t, first ? FindEventAtOrAfter(first, t->playTick + 1) : nullptr);
}

// A looped track at its length: on to its next loop record (when its loops are to move), or
// back to its start.
void LoopTrack(TrackRecord* t, SeqEvent** cursor, bool moveLoops)
{
    LoopList* loops = nullptr;
    if (HasLoopRecords(t, &loops)) {
        if (!moveLoops) return;
        SInt32 counter = 0;
        SeqEvent* next = AdvanceTrackLoop(loops, t, &counter);
        if (counter != 0) {
            t->playTick = counter;
            *cursor = next;
        }
    } else {
        t->playTick = 1;
        *cursor = TrackEvents(t);
    }
    t->flags |= kTrackRestarted;
}

void PlayOnMixerChannels(TrackRecord* t, const SeqEvent* e, UInt8 kind);
void EnterActiveSubSections(SectionHeader* s, SInt32 start);

void PlayTrack(SectionHeader* section, TrackRecord* t, bool audible)
{
    // Tracks that play into a plug-in or ReWire port (kind 3) send their MIDI there.
    const bool midi = t->kind == 0 || t->kind == 3;
    const bool looped = (t->playFlags & kTrackLooped) != 0;
    if (!midi && t->subCount == 0) {
        // Only counts: audio, movie and port tracks keep their position for the audio side.
        t->playTick = t->playTick + 1;
        if (looped && t->lengthTicks > 1 && t->playTick >= t->lengthTicks) {
            SeqEvent* ignored = nullptr;
            LoopTrack(t, &ignored, t->kind != 3);
        }
        return;
    }
    // While the track is being edited its list may move: the player only counts until the edit
    // is done, and then finds its place in the new list.
    if (t->stateFlags & kTrackReseek) {
        ResyncTrackPlayer(section, t);
    } else if (t->stateFlags & (kTrackResync | kTrackResyncIdle)) {
        LoopList* loops = nullptr;
        t->playTick = t->playTick + 1;
        if (t->lengthTicks > 1 && t->playTick >= t->lengthTicks) {
            if (!looped)
                SetCursor(t, nullptr);
            else if (!HasLoopRecords(t, &loops))
                t->playTick = 1;
        }
        return;
    }
    SeqEvent* e = Cursor(t);
    LoopList* loops = nullptr;
    if (!e && !HasLoopRecords(t, &loops)) return;
    const SInt32 position = t->playTick + 1;
    t->playTick = position;
    const SInt32 length = t->lengthTicks;
    if (length > 1 && position >= length) {
        if (!looped) {
            SetCursor(t, nullptr);
            return;
        }
        LoopTrack(t, &e, true);
    }
    if (!e) {
        SetCursor(t, nullptr);
        return;
    }
    // With a playback quantise grid, events within half a step of a grid line play on it.
    SInt32 due = t->playTick;
    const SInt16 grid = t->playQuantize;
    if (grid > 0) due = due + grid / 2 - due % grid;
    const PortSendRoutine routine = TrackSendRoutine(t);
    const bool on = audible && TrackIsOn(t);
    const bool bound = (t->playFlags & kTrackBound) && MixerRecordCount() > 0;
    // With the drum filter on, the notes of the drum rows muted or left out by a solo are not played.
    Handle drums = (t->flags & kTrackDrumMap) ? t->drumMap.get() : nullptr;
    const UInt8* keyFlags = drums && *drums && GetHandleSize(drums) >= kDrumMapBaseSize
                                ? reinterpret_cast<const UInt8*>(*drums) + kDrumMapKeyFlags
                                : nullptr;
    while (e && UInt32(e->tick) != 0 && SInt32(UInt32(e->tick)) <= due) {
        const UInt8 kind = e->status & 0xF0;
        if (kind == 0x50) {
            TriggerPatternEvent(e, nullptr, t, false, 0);
        } else if (!midi) {
            // Tracks of other kinds play only their section-play events.
        } else if (kind == 0x90 && keyFlags && !(keyFlags[e->data[0] & 0x7F] & kDrumKeyPlays)) {
            // A silent drum row.
        } else if (kind >= 0x80) {
            if (on && bound)
                PlayOnMixerChannels(t, e, kind);
            else if (on)
                PlayTrackEvent(e, t->portChannel, t, t->portKind, e->status, kind, routine);
        } else if (kind == 0x40) {
            if (on) SendSysExEvent(t, e);
        } else {
            SetCursor(t, nullptr);
            return;
        }
        e = NextEventPtr(e);
    }
    SetCursor(t, e);
}

// Every bound channel plays the event on each of its layers in use, with the layer's port and
// channel; a program change goes to layer 0 only and is remembered in the channel.
void PlayOnMixerChannels(TrackRecord* t, const SeqEvent* e, UInt8 kind)
{
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    if (main == 0) return;
    const UInt8 count = std::min<UInt8>(t->layerCount, 8);
    for (UInt8 i = 0; i < count; ++i) {
        const UInt16 entry = t->outputLayers[i];
        if (entry == 0xFFFF) continue;
        const UInt32 channel = std::min<UInt32>(entry >> 8, main - 1);
        MixerChannel* rec = MixerChannelAt(channel);
        // The channel's vibrato takes its controller, and a pitch bend moves its centre.
        const SeqEvent* played = e;
        SeqEvent centred;
        UInt8 playedKind = kind;
        if (kind == 0xB0 || kind == 0xD0 || kind == 0xE0) {
            UInt16 centre = 8192;
            const VibratoAnswer answer = ChannelVibratoInput(channel, e->status, e->data[0], e->data[1], true, &centre);
            if (answer == kVibratoTaken) continue;
            if (answer == kVibratoCentre) {
                // Controllers, pressure and bends are 8-byte events.
                centred = SeqEvent{};
                std::memcpy(&centred, e, 8);
                centred.status = static_cast<UInt8>(0xE0 | (e->status & 0x0F));
                centred.data[0] = static_cast<UInt8>(centre & 0x7F);
                centred.data[1] = static_cast<UInt8>((centre >> 7) & 0x7F);
                played = &centred;
                playedKind = 0xE0;
            }
        }
        const int layers = kind == 0xC0 ? 1 : kMixerLayers;
        for (int n = 0; n < layers; ++n) {
            const PortSendRoutine routine = MixerLayerRoutine(channel, n);
            if (!routine) continue;
            const UInt8 status = LayerEventStatus(t, played->status, rec->layerChannel[n]);
            PlayTrackEvent(played, rec->layerPort[n], t, rec->layerPortKind[n], status, playedKind, routine,
                           static_cast<SInt32>(channel));
        }
        // A multichannel output remembers the program of its start channel only.
        if (kind == 0xC0 && (!(t->outputOptions & kTrackMultichannel) || (e->status & 0x0F) == 0))
            rec->program = e->data[0] & 0x7F;
    }
}

}  // namespace

void InitNoteOffPool()
{
    gFreeNodes = nullptr;
    for (int i = kNoteOffNodes - 1; i >= 0; --i) {
        gNodePool[i] = NoteOffNode{};
        FreeNode(&gNodePool[i]);
    }
    gNoteOffQueue = nullptr;
    gNoteOffClock = 0;
    gDeferredWrite = 0;
    for (auto& d : gDeferred) d = DeferredEvent{};
    if (!gRandomTablesBuilt) BuildRandomTable();
    gPoolReady = true;
}

void BuildRandomTable()
{
    for (int n = 0; n < 128; ++n) {
        for (int i = 0; i < 32; ++i) gRandomTables[n][i] = static_cast<UInt8>(RandomIndex(n + 1));
        gRandomIndex[n] = 0;
    }
    gRandomTablesBuilt = true;
}

UInt32 CountFreeNoteOffNodes()
{
    EnsurePool();
    UInt32 n = 0;
    for (NoteOffNode* p = gFreeNodes; p; p = p->next) ++n;
    return n;
}

UInt32 CountPendingNoteOffs()
{
    UInt32 n = 0;
    for (NoteOffNode* p = gNoteOffQueue; p; p = p->next) ++n;
    return n;
}

UInt8 FoldKey(int key)
{
    while (key > 127) key -= 12;
    while (key < 0) key += 12;
    return static_cast<UInt8>(key);
}

PortSendRoutine TrackSendRoutine(const TrackRecord* t)
{
    auto r = reinterpret_cast<PortSendRoutine>(t->sendRoutine.ptr());
    return r ? r : GetPortSendRoutine(t->portKind);
}

void SetTrackSendRoutine(TrackRecord* t, PortSendRoutine routine)
{
    t->sendRoutine.setPtr(reinterpret_cast<void*>(routine));
}

void PlayTrackEvent(const SeqEvent* e, UInt8 port, TrackRecord* track, UInt8 portKind, UInt8 status, UInt8 kind,
                    PortSendRoutine routine, SInt32 mixerChannel)
{
    if (e->flags & kEventUnplayed) return;
    if (kind < 0xA0) {
        NoteOffNode* n = TakeNode();
        if (!n) return;
        const UInt8 key = FoldKey(e->data[0] + (track ? SInt16(track->transpose) : 0));
        UInt8 velocity = e->data[1];
        UInt8 release = e->data[2];
        if (velocity > 127) {
            release = 64;
            velocity = RandomVelocity(velocity, e->data[2]);
        } else if (track) {
            velocity = static_cast<UInt8>(std::clamp(velocity + SInt16(track->velocityOffset), 0, 127));
        }
        // The full 24-bit duration: long notes are released when they end, not wrapped.
        const UInt32 duration = NoteDuration(e);
        const UInt8 noteStatus = static_cast<UInt8>(0x90 | (status & 0x0F));
        if (duration != 0) {
            n->key = key;
            n->status = noteStatus;
            n->release = release;
            n->port = port;
            n->routine = routine;
            n->owner = reinterpret_cast<std::uintptr_t>(track);
            n->inputPort = nullptr;
            n->due = gNoteOffClock + duration;
            NoteOffNode** at = &gNoteOffQueue;
            while (*at && (*at)->due - gNoteOffClock < duration) at = &(*at)->next;
            n->next = *at;
            *at = n;
        } else {
            FreeNode(n);
            QueueDeferredEvent(noteStatus, key, port, routine);
        }
        SendMidiMessage(routine, port, noteStatus, key, velocity);
        NoteTrackLevel(track, velocity);
        return;
    }
    if (kind == 0xB0 && mixerChannel >= 0 && (e->data[0] == 0 || e->data[0] == 32)) {
        // Bank select on a mixer channel: controller 0 the high and 32 the low 7 bits.
        if (MixerChannel* rec = MixerChannelAt(static_cast<UInt32>(mixerChannel))) {
            SInt16 bank = rec->bankReceived;
            const SInt16 value = e->data[1] & 0x7F;
            bank = e->data[0] == 0 ? static_cast<SInt16>((bank & 0x7F) | (value << 7))
                                   : static_cast<SInt16>((bank & ~0x7F) | value);
            rec->bankReceived = bank;
            rec->controlSwitches |= e->data[0] == 0 ? kChannelBankMsbReceived : kChannelBankLsbReceived;
        }
    }
    MidiMessage m;
    m.data[0] = status;
    m.data[1] = e->data[0];
    m.data[2] = e->data[1];
    m.length = e->data[1] > 127 ? 8 : 9;
    // On a mixer channel, volume and the assigned controller move the channel that answers
    // them; automation playback decides whether they are sent at all.
    if (kind == 0xB0 && mixerChannel >= 0 && !RouteControllerToMixer(portKind, port, status, &m)) return;
    CallSendRoutine(&m, routine, port);
}

void ServiceNoteOffQueue()
{
    ++gNoteOffClock;
    ServeDueNodes(true);
}

void ReleaseNotesOfOwner(std::uintptr_t owner)
{
    NoteOffNode** at = &gNoteOffQueue;
    while (*at) {
        NoteOffNode* n = *at;
        if (n->owner == owner) {
            *at = n->next;
            SendNoteOff(*n, false);
            FreeNode(n);
        } else {
            at = &n->next;
        }
    }
}

void ReleaseSectionNotes(SectionHeader* s)
{
    if (!s) return;
    ForEachRecord(s, [](TrackRecord* t) { ReleaseNotesOfOwner(reinterpret_cast<std::uintptr_t>(t)); });
}

void ReleaseAllPlayingNotes()
{
    ReleaseSectionNotes(gEnginePlaySection);
    for (int i = 0; i < gPlayingSubCount; ++i) ReleaseSectionNotes(gPlayingSubs[i].section);
    gPlayingSubCount = 0;
    // Notes of tracks that left the chain, and any other owner, go too.
    while (gNoteOffQueue) {
        NoteOffNode* n = gNoteOffQueue;
        gNoteOffQueue = n->next;
        SendNoteOff(*n, false);
        FreeNode(n);
    }
}

void QueueDeferredEvent(UInt8 status, UInt8 key, UInt8 port, PortSendRoutine routine)
{
    DeferredEvent& d = gDeferred[gDeferredWrite];
    // A held note about to be overwritten is released first, so that it cannot hang.
    if (d.routine) SendMidiMessage(d.routine, d.port, d.status, d.key, 0);
    d = DeferredEvent{status, key, port, routine};
    gDeferredWrite = (gDeferredWrite + 1) % kDeferredEvents;
}

void FlushDeferredEvents()
{
    gDeferredWrite = 0;
    for (auto& d : gDeferred) {
        if (!d.routine) continue;
        SendMidiMessage(d.routine, d.port, d.status, d.key, 0);
        d = DeferredEvent{};
    }
}

void ServiceNoteOffsWhileIdle()
{
    if (!IsClockStopped() || gTransportRunning || !gNoteOffQueue) return;
    const UInt32 now = TickCount();
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    SInt32 n = static_cast<SInt32>((static_cast<SInt64>(ppq) * (now - gLastIdleService) + 15) / 30);
    n = std::min<SInt32>(n, 500);
    for (SInt32 i = 0; i < n; ++i) ServiceNoteOffQueue();
    gLastIdleService = now;
}

CycleSnapshot gCycleSnapshot;
std::atomic<UInt32> gLoopBackCount{0};
UInt8 gCycleEnabled = 0;
CycleHook gCycleHook = nullptr;

void SaveCycleSnapshot(SectionHeader*, SInt32 startTick)
{
    CycleSnapshot& c = gCycleSnapshot;
    const MidiClock& m = gMidiClock;
    c.taken = true;
    c.startTick = startTick;
    c.barCounter = m.barCounter;
    c.ticksPerBeat = m.ticksPerBeat;
    c.beatInBar = m.beatInBar;
    c.beatsPerBar = m.beatsPerBar;
    c.tickInBeat = m.tickInBeat;
    c.tempo = gCurrentTempo;
    c.clockOutCountdown = m.clockOutCountdown;
    c.clockPhase = m.clockPhase;
    c.realTime = gRealTimePosition.load();
    static_assert(sizeof(SmpteCounter) <= sizeof c.smpte);
    std::memcpy(c.smpte, &m.smpte, sizeof(SmpteCounter));
    c.cycles = 0;
}

void RestoreCycleSnapshot()
{
    CycleSnapshot& c = gCycleSnapshot;
    gRealTimePosition.store(c.realTime);
    gCurrentTick.store(c.startTick);
    ResetTrackPlayers(gEnginePlaySection, c.startTick);
    gMidiClock.beatInBar = c.beatInBar;
    gMidiClock.tickInBeat = c.tickInBeat;
    ++c.cycles;
    if (gCycleHook) gCycleHook(gEnginePlaySection, c.startTick);
}

bool LoopBackOrStop()
{
    const bool slaved = IsClockRunning() && gMidiClock.mode.load() == kClockExternal && gSyncState.running.load();
    if (!gCycleSnapshot.taken || !gCycleEnabled || slaved) {
        StopPlaybackClock(false);
        return false;
    }
    CycleSnapshot& c = gCycleSnapshot;
    MidiClock& m = gMidiClock;
    gTransportSwitches |= kSwitchLoopedBack;
    // Each pass of a Record Loop recording is a take of its own.
    if ((gTransportSwitches & kSwitchRecordLoop) && !gRecordEndTick) gTransportSwitches |= kSwitchTakeEndReached;
    m.syncTickCount = 0;
    ReleaseAllPlayingNotes();
    FlushDeferredEvents();
    SilenceMetronome();
    m.barCounter = c.barCounter;
    m.ticksPerBeat = c.ticksPerBeat;
    m.beatsPerBar = c.beatsPerBar;
    std::memcpy(&m.smpte, c.smpte, sizeof(SmpteCounter));
    PublishSmpteCounter();
    if (gCurrentTempo != c.tempo) SetTempo(c.tempo);
    RestoreCycleSnapshot();
    gLoopBackCount.fetch_add(1);
    return true;
}

SInt32 PlayNoteWithAutoOff(void* inputPort, const SeqEvent* e, PortSendRoutine routine, UInt8 port,
                           std::uintptr_t owner, bool takeLock)
{
    if (!routine) return 0;
    const UInt32 duration = std::max<UInt32>(3, NoteDuration(e));
    if (!gNoteOffQueue) gLastIdleService = TickCount();
    SInt32 token = -1;
    if (takeLock) token = LockEngine(&gEngineLock, 1, 0);
    NoteOffNode* n = TakeNode();
    if (!n) {
        if (takeLock) UnlockEngine(&gEngineLock, token);
        return -1;
    }
    UInt8 velocity = e->data[1];
    n->key = e->data[0] & 0x7F;
    n->status = e->status;
    n->release = e->data[2];
    if (velocity > 127) {
        n->release = 64;
        velocity = RandomVelocity(velocity, e->data[2]);
    }
    n->port = port;
    n->routine = routine;
    n->owner = owner;
    n->inputPort = inputPort;
    n->due = gNoteOffClock + duration;
    NoteOffNode** at = &gNoteOffQueue;
    while (*at && (*at)->due - gNoteOffClock <= duration) at = &(*at)->next;
    n->next = *at;
    *at = n;
    SendMidiMessage(routine, port, n->status, n->key, velocity);
    if (takeLock) UnlockEngine(&gEngineLock, token);
    return 0;
}

OSErr StopPreviewNotes() { return StopAuditionNotes(0); }

OSErr StopAuditionNotes(std::uintptr_t owner)
{
    const SInt32 token = LockEngine(&gEngineLock, 1, 100000);
    if (token != 0) return static_cast<OSErr>(token);
    ReleaseNotesOfOwner(owner);
    UnlockEngine(&gEngineLock, token);
    return noErr;
}

void SetNoteOnStatusForTrack() { PlayAuditionNoteOnTrack(gCurrentTrack, 0); }

void PlayAuditionNoteOnTrack(TrackRecord* t, std::uintptr_t owner)
{
    if (!t) return;
    UInt8 kind = t->portKind, port = t->portChannel;
    UInt8 channel = gScratchEvent.status & 0x0F;
    PortSendRoutine routine = TrackSendRoutine(t);
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    if ((t->playFlags & kTrackBound) && main > 0 && t->layerCount > 0 && UInt16(t->outputLayers[0]) != 0xFFFF) {
        const UInt32 index = std::min<UInt32>(UInt16(t->outputLayers[0]) >> 8, main - 1);
        const MixerChannel* rec = MixerChannelAt(index);
        routine = MixerLayerRoutine(index, 0);
        if (!rec || !routine) return;  // the channel's first layer is off
        kind = rec->layerPortKind[0];
        port = rec->layerPort[0];
        channel = rec->layerChannel[0] & 0x0F;
    }
    // A plug-in instrument auditioned while the song is stopped needs the engine running.
    UpdateInputMonitoring(kind);
    const UInt8 saved = gScratchEvent.status;
    gScratchEvent.status = static_cast<UInt8>(0x90 | channel);
    PlayNoteWithAutoOff(nullptr, &gScratchEvent, routine, port, owner, true);
    gScratchEvent.status = saved;
}

void SendSysExEvent(TrackRecord* track, const SeqEvent* e)
{
    gMidiClock.latenessLimit = 30000;
    UInt8 kind = track->portKind, port = track->portChannel;
    PortSendRoutine routine = TrackSendRoutine(track);
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    if ((track->playFlags & kTrackBound) && main > 0 && track->layerCount > 0 && UInt16(track->outputLayers[0]) != 0xFFFF) {
        const UInt32 channel = std::min<UInt32>(UInt16(track->outputLayers[0]) >> 8, main - 1);
        const MixerChannel* rec = MixerChannelAt(channel);
        routine = MixerLayerRoutine(channel, 0);
        if (!routine) return;  // the channel's first layer is off
        kind = rec->layerPortKind[0];
        port = rec->layerPort[0];
    }
    if (kind == 4 || kind == 5) return;
    SendSysExOut(e, routine, port);
}

void MetronomeTick()
{
    MidiClock& c = gMidiClock;
    const bool on = IsMetronomeOn();
    if (!on && !gClickSounding) return;
    if (c.tickInBeat == 0 && on) {
        const bool first = c.beatInBar == 0;
        const MetronomeClick& click = first ? gMetronome.bar : gMetronome.beat;
        const UInt8 velocity = MetronomeVelocity(gMetronome, c.beatInBar);
        if (gClickSounding) return;
        gClickSounding = true;
        gClickLength = std::min<SInt16>(click.duration, static_cast<SInt16>(c.ticksPerBeat - 1));
        gClickStatus = click.status;
        gClickKey = click.note;
        SendMidiMessage(c.metronomeRoutine, c.metronomePort, gClickStatus, gClickKey, velocity);
    } else if (c.tickInBeat >= gClickLength && gClickSounding) {
        gClickSounding = false;
        SendMidiMessage(c.metronomeRoutine, c.metronomePort, gClickStatus, gClickKey, 0);
    }
}

bool IsMetronomeClickPending() { return gClickSounding; }
void ClearMetronomeClickPending() { gClickSounding = false; }

void SilenceMetronome()
{
    const SInt16 keep = gMidiClock.tickInBeat;
    gMidiClock.tickInBeat = 0x7FFF;
    if (gMidiClock.stopHook) gMidiClock.stopHook();
    gMidiClock.tickInBeat = keep;
}

void ClearTrackPlayers()
{
    // The cursor points into a section's conductor list, which goes with its document.
    gConductorCursor = nullptr;
    gPlayingSubCount = 0;
}

void ReseekConductorCursor(SectionHeader* s, SInt32 tick)
{
    gConductorCursor = s ? ConductorAtOrAfter(s, 0) : nullptr;
    while (gConductorCursor && gConductorCursor->type != kConductorEnd && SInt32(gConductorCursor->tick) < tick)
        ++gConductorCursor;
}

void DetachConductorCursor() { gConductorCursor = nullptr; }

void ResetTrackPlayers(SectionHeader* s, SInt32 start)
{
    ClearTrackPlayers();
    if (!s) return;
    ForEachRecord(s, [start](TrackRecord* t) { StartTrackAt(t, start); });
    EnterActiveSubSections(s, start);
    gConductorCursor = ConductorAtOrAfter(s, 0);
    while (gConductorCursor && gConductorCursor->type != kConductorEnd && SInt32(gConductorCursor->tick) < start)
        ++gConductorCursor;
    gMidiClock.tickInBeat = -1;
    gMidiClock.beatInBar = 0;
}

void SequencerTick()
{
    MidiClock& c = gMidiClock;
    const SInt32 t = gCurrentTick.load();
    if (++c.tickInBeat >= c.ticksPerBeat) {
        c.tickInBeat = 0;
        if (++c.beatInBar >= static_cast<UInt16>(c.beatsPerBar)) {
            c.beatInBar = 0;
            ++c.barCounter;
        }
    }
    ++gNoteOffClock;
    ServeDueNodes(false);
    if (gRecordEndTick && t == gRecordEndTick) {
        gTransportSwitches |= kSwitchTakeEndReached;
        gRecordEndTick = 0;
    }
    if (gPlayEndTick > 0 && t >= gPlayEndTick) {
        gConductorCursor = nullptr;
        if (LoopBackOrStop()) {
            // The tick is played again at the cycle's start.
            if (gCurrentTick.load() != t) SequencerTick();
            return;
        }
        gTransportSwitches |= kSwitchEndReached;
        return;
    }
    SectionHeader* s = gEnginePlaySection;
    if (s) RunConductor(s, t);
    if (c.stopHook) c.stopHook();
    // Sections started by section-play events leave the chain when their play length ends.
    for (int i = 0; i < gPlayingSubCount;) {
        if (--gPlayingSubs[i].remaining > 0) {
            ++i;
            continue;
        }
        ReleaseSectionNotes(gPlayingSubs[i].section);
        for (int j = i + 1; j < gPlayingSubCount; ++j) gPlayingSubs[j - 1] = gPlayingSubs[j];
        --gPlayingSubCount;
    }
    if (!s) return;
    ForEachRecord(s, [s](TrackRecord* tr) { PlayTrack(s, tr, true); });
    // A section started during this tick plays from the next one.
    const int playing = gPlayingSubCount;
    for (int i = 0; i < playing; ++i) {
        SectionHeader* sub = gPlayingSubs[i].section;
        const bool audible = gPlayingSubs[i].audible;
        ForEachRecord(sub, [sub, audible](TrackRecord* tr) { PlayTrack(sub, tr, audible); });
    }
}

SInt32 PatternEventLength(SectionHeader* section, const SeqEvent* e)
{
    const UInt32 bars = e->data[2] | (static_cast<UInt32>(e->data[4]) << 8);
    if (bars == 0 || !section) return 0;
    const SInt32 ticksPerBar = std::max<SInt32>(1, UInt16(section->ticksPerBeat)) * std::max<SInt32>(1, section->beatsPerBar);
    return static_cast<SInt32>(bars) * ticksPerBar;
}

namespace {

// Starts the sub-section a section-play event names, `elapsed` ticks into its play (0 when the
// event's own tick plays now), with `remaining` ticks of play left.
void EnterSubSection(const SeqEvent* e, TrackRecord* track, SInt32 elapsed, SInt32 remaining)
{
    UInt16 reference;  // the sub-section index shifted left by 2
    std::memcpy(&reference, &e->data[0], sizeof reference);
    const UInt32 index = reference >> 2;
    if (index >= track->subCount) return;
    Handle h = TrackSubSections(track)[index].section.get();
    if (!h || !*h) return;
    auto* sub = reinterpret_cast<SectionHeader*>(*h);
    if (FindPlayingSub(sub) >= 0 || gPlayingSubCount >= kMaxPlayingSubs) return;
    PlayingSub& p = gPlayingSubs[gPlayingSubCount++];
    p.section = sub;
    p.remaining = remaining;
    p.audible = TrackIsOn(track);
    const SInt32 from = PatternEventLength(sub, e) + elapsed + 1;
    ForEachRecord(sub, [from](TrackRecord* t) {
        t->flags &= static_cast<UInt8>(~kTrackRestarted);
        StartTrackAt(t, from);
    });
}

// A start inside a section: the sub-sections whose section-play events began before the start
// and still play there join the chain, each at its place.
void EnterActiveSubSections(SectionHeader* s, SInt32 start)
{
    ForEachRecord(s, [start](TrackRecord* t) {
        if (t->subCount == 0) return;
        for (SeqEvent* e = TrackEvents(t); e && UInt32(e->tick) != 0 && SInt32(UInt32(e->tick)) < start;
             e = NextEventPtr(e)) {
            if ((e->status & 0xF0) != 0x50) continue;
            const SInt32 elapsed = start - SInt32(UInt32(e->tick));
            // The tick's own decrement comes before the players, so one tick more is left.
            const SInt32 length = static_cast<SInt32>(NoteDuration(e));
            if (length > elapsed) EnterSubSection(e, t, elapsed, length - elapsed + 1);
        }
    });
}

}  // namespace

void TriggerPatternEvent(const SeqEvent* e, SectionHeader*, TrackRecord* track, bool audioSide, SInt32)
{
    if (!track) return;
    // The audio side's triggers wait for the audio engine, which is not built here.
    if (audioSide) return;
    EnterSubSection(e, track, 0, static_cast<SInt32>(NoteDuration(e)));
}

SeqEvent* AdvanceTrackLoop(LoopList* loops, TrackRecord* track, SInt32* counter)
{
    *counter = 0;
    if (!loops || (track->playFlags & kTrackSilenced)) return nullptr;  // loops frozen: they stay where they are
    UInt32 n = 0;
    TrackLoops(track, &n);
    const UInt32 index = loops->current;
    const SInt32 total = loops->savedLength;
    if (index >= n) {
        // Past its last record the track ends at its length.
        *counter = std::max<SInt32>(1, total);
        return nullptr;
    }
    LoopRecord* r = LoopAt(loops, index);
    r->repetition += 1;
    if (SInt32(r->count) > 0 && SInt32(r->repetition) >= SInt32(r->count)) {
        // The last repeat is done: the track goes on with its own events at the resume tick, up
        // to the next record's end (or its whole length after the last record).
        loops->current = index + 1;
        SInt32 length = 0;
        if (index + 1 < n) {
            LoopRecord* next = LoopAt(loops, index + 1);
            next->repetitionStart = SInt32(next->start);
            next->repetition = 0;
            length = next->end;
        }
        if (length <= 0 || length > total) length = total;
        track->lengthTicks = length;
        *counter = r->repetitionsEnd;
        return static_cast<SeqEvent*>(r->resumeCursor.ptr());
    }
    const SInt32 start = r->start, span = SInt32(r->end) - start;
    if (SInt32(r->repetitionStart) >= total) {
        // Already at the end of the track: it has nothing more to play.
        *counter = total;
        track->lengthTicks = total;
        return nullptr;
    }
    r->repetitionStart += span;
    const SInt32 left = total - SInt32(r->repetitionStart);
    if (left <= 0) {
        *counter = total;
        track->lengthTicks = total;
        return nullptr;
    }
    if (left < span) track->lengthTicks = start + left;
    *counter = start;
    return static_cast<SeqEvent*>(r->loopCursor.ptr());
}

UInt32 CountPlayingSubSections() { return static_cast<UInt32>(gPlayingSubCount); }

bool AdjustPlayingSubSection(const SectionHeader* section, SInt32 delta)
{
    const SInt32 token = LockEngineBounded(&gEngineLock, 4, kEngineWaitMilliseconds);
    if (token < 0) return false;
    const int i = FindPlayingSub(section);
    if (i >= 0) {
        const SInt64 left = SInt64(gPlayingSubs[i].remaining) + delta;
        gPlayingSubs[i].remaining = left <= 0 ? 1 : static_cast<SInt32>(std::min<SInt64>(left, 0x7FFFFFFF));
    }
    UnlockEngine(&gEngineLock, token);
    return i >= 0;
}

void ClearPlayingSubSections()
{
    for (int i = 0; i < gPlayingSubCount; ++i) ReleaseSectionNotes(gPlayingSubs[i].section);
    gPlayingSubCount = 0;
}

SInt16 ScaleByMasterVolume(SInt16 value, UInt8 portKind)
{
    if (portKind == kPortKindPlugin || portKind == kPortKindReWire) return value;
    if (gMasterGain <= 0) return 0;
    return static_cast<SInt16>((static_cast<SInt32>(value) * gMasterGain) / 4096);
}

void SetMasterVolumeFromConductor(SInt16 volume, bool send)
{
    if (SetMasterVolume(volume)) ApplyMasterVolume(send);
}

bool IsMidiOutputKind(UInt8 kind)
{
    return kind == kPortKindMidiDevice || kind <= 3 || kind == 6 || kind == 18;
}

PortSendRoutine MixerLayerRoutine(UInt32 channel, int layer)
{
    const MixerChannel* rec = MixerChannelAt(channel);
    if (!rec || layer < 0 || layer >= kMixerLayers || !(rec->layerMask & (1u << layer))) return nullptr;
    if (PortSendRoutine bound = GetMixerLayerRoutine(channel, layer)) return bound;
    UInt8 kind = rec->layerPortKind[layer];
    UInt8 port = rec->layerPort[layer];
    NormalizeOutputPort(&kind, &port, rec->layerChannel[layer]);
    return GetPortSendRoutine(kind);
}

void ApplyMasterVolume(bool send)
{
    if (send) {
        const UInt32 n = std::min(gMainChannelCount, MixerRecordCount());
        for (UInt32 ch = 0; ch < n; ++ch) {
            const MixerChannel* rec = MixerChannelAt(ch);
            const UInt8 kind = rec->layerPortKind[0];
            if (kind == kPortKindPlugin || kind == kPortKindReWire) continue;
            if (!(rec->options & kChannelPendingVolume) || !(rec->switches & kChannelOn) || !IsMidiOutputKind(kind))
                continue;
            const PortSendRoutine routine = MixerLayerRoutine(ch, 0);
            if (!routine) continue;
            const SInt16 volume = rec->volume;
            const SInt16 value = std::clamp<SInt16>(ScaleByMasterVolume(volume, kind), 0, 127);
            SendMidiMessage(routine, rec->layerPort[0], static_cast<UInt8>(0xB0 | (rec->layerChannel[0] & 0x0F)), 7,
                            static_cast<UInt8>(value));
        }
    }
    UpdateEngineChannelGains();
}

void UpdateEngineChannelGains()
{
    auto update = [](EngineChannel* c) {
        if (!c) return;
        SInt32 left = 0, right = 0;
        PanGains(ApplyMasterLevel(c->volumeGain.load(std::memory_order_relaxed)), c->pan.load(std::memory_order_relaxed),
                 &left, &right);
        c->gainLeft.store(left, std::memory_order_relaxed);
        c->gainRight.store(right, std::memory_order_relaxed);
    };
    for (SInt32 i = 0; i < std::min<SInt32>(gEngineChannelCount, kMaxEngineChannels); ++i) update(gEngineChannels[i]);
    for (EngineChannel* b : gAuxBusChannels) update(b);
}
