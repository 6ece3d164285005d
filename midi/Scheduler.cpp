#include "midi/Scheduler.h"

#include <algorithm>
#include <cstring>

#include "midi/MidiClock.h"
#include "midi/ExternalSync.h"
#include "midi/MidiDevices.h"
#include "midi/transport_services.h"
#include "plugins/plugin_services.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

NoteOffNode* gNoteOffQueue = nullptr;
UInt32 gNoteOffClock = 0;
SInt32 gPlayEndTick = 0;
SInt32 gRecordEndTick = 0;
UInt8 gTransportSwitches = 0;
MetronomeSettings gMetronome;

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

ConductorEntry* gConductorCursor = nullptr;
UInt32 gLastIdleService = 0;

// Metronome state.
bool gClickSounding = false;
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

bool TrackIsOn(const TrackRecord* t) { return (t->playFlags & 0x04) != 0; }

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
            gMidiClock.beatsPerBar = static_cast<SInt16>(e->flags & 0x7F);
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

// A looped track's position brought into its length; a length of 1 or less has nothing to wrap.
SInt32 WrapIntoLoop(const TrackRecord* t, SInt32 tick)
{
    const SInt32 length = t->lengthTicks;
    if (!(t->playFlags & 0x40) || length <= 1) return tick;
    return tick % (length - 1) + 1;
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

void PlayTrack(SectionHeader*, TrackRecord* t, bool audible)
{
    const bool midi = t->kind == 0;
    if (!midi && t->subCount == 0) {
        // Only counts: audio, movie and port tracks keep their position for the audio side.
        t->playTick = t->playTick + 1;
        if (t->lengthTicks > 0 && t->playTick >= t->lengthTicks && (t->playFlags & 0x40)) t->playTick = 1;
        return;
    }
    SeqEvent* e = Cursor(t);
    if (!e) return;
    const SInt32 position = t->playTick + 1;
    t->playTick = position;
    const SInt32 length = t->lengthTicks;
    if ((t->playFlags & 0x40) && length > 1 && position >= length) {
        t->playTick = 1;
        SeqEvent* first = TrackEvents(t);
        SetCursor(t, first);
        e = first;
        if (!e) return;
    }
    // With a playback quantise grid, events within half a step of a grid line play on it.
    SInt32 due = t->playTick;
    const SInt16 grid = t->playQuantize;
    if (grid > 0) due = due + grid / 2 - due % grid;
    const PortSendRoutine routine = TrackSendRoutine(t);
    const bool on = audible && TrackIsOn(t);
    while (e && UInt32(e->tick) != 0 && SInt32(UInt32(e->tick)) <= due) {
        const UInt8 kind = e->status & 0xF0;
        if (kind == 0x50) {
            TriggerPatternEvent(e, nullptr, t, false, 0);
        } else if (!midi) {
            // Tracks of other kinds play only their section-play events.
        } else if (kind >= 0x80) {
            if (on) PlayTrackEvent(e, t->portChannel, t, t->portKind, e->status, kind, routine);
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
    UInt32 seed = 0x2545F491u;
    for (int n = 0; n < 128; ++n) {
        for (int i = 0; i < 32; ++i) {
            seed = seed * 1664525u + 1013904223u;
            gRandomTables[n][i] = static_cast<UInt8>((seed >> 16) % (n + 1));
        }
        gRandomIndex[n] = 0;
    }
    gPoolReady = true;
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

void PlayTrackEvent(const SeqEvent* e, UInt8 port, TrackRecord* track, UInt8, UInt8 status, UInt8 kind,
                    PortSendRoutine routine)
{
    if (e->flags & 0x82) return;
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
        return;
    }
    MidiMessage m;
    m.data[0] = status;
    m.data[1] = e->data[0];
    m.data[2] = e->data[1];
    m.length = e->data[1] > 127 ? 8 : 9;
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
    m.syncTickCount = 0;
    ReleaseAllPlayingNotes();
    FlushDeferredEvents();
    SilenceMetronome();
    m.barCounter = c.barCounter;
    m.ticksPerBeat = c.ticksPerBeat;
    m.beatsPerBar = c.beatsPerBar;
    std::memcpy(&m.smpte, c.smpte, sizeof(SmpteCounter));
    if (gCurrentTempo != c.tempo) SetTempo(c.tempo);
    RestoreCycleSnapshot();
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

OSErr StopPreviewNotes()
{
    const SInt32 token = LockEngine(&gEngineLock, 1, 100000);
    if (token != 0) return static_cast<OSErr>(token);
    ReleaseNotesOfOwner(0);
    UnlockEngine(&gEngineLock, token);
    return noErr;
}

void SendSysExEvent(TrackRecord* track, const SeqEvent* e)
{
    gMidiClock.latenessLimit = 30000;
    if (track->portKind == 4 || track->portKind == 5) return;
    SendSysExOut(e, TrackSendRoutine(track), track->portChannel);
}

void MetronomeTick()
{
    MidiClock& c = gMidiClock;
    if (!gMetronome.on && !gClickSounding) return;
    if (c.tickInBeat == 0 && gMetronome.on) {
        const bool first = c.beatInBar == 0;
        if (gClickSounding) return;
        gClickSounding = true;
        const SInt16 length = first ? gMetronome.firstLength : gMetronome.otherLength;
        gClickLength = std::min<SInt16>(length, static_cast<SInt16>(c.ticksPerBeat - 1));
        gClickStatus = gMetronome.status;
        gClickKey = first ? gMetronome.firstKey : gMetronome.otherKey;
        SendMidiMessage(c.metronomeRoutine, gMetronome.port, gClickStatus, gClickKey,
                        first ? gMetronome.firstVelocity : gMetronome.otherVelocity);
    } else if (c.tickInBeat >= gClickLength && gClickSounding) {
        gClickSounding = false;
        SendMidiMessage(c.metronomeRoutine, gMetronome.port, gClickStatus, gClickKey, 0);
    }
}

void SilenceMetronome()
{
    const SInt16 keep = gMidiClock.tickInBeat;
    gMidiClock.tickInBeat = 0x7FFF;
    if (gMidiClock.stopHook) gMidiClock.stopHook();
    gMidiClock.tickInBeat = keep;
}

void ResetTrackPlayers(SectionHeader* s, SInt32 start)
{
    gPlayingSubCount = 0;
    if (!s) return;
    ForEachRecord(s, [start](TrackRecord* t) {
        SeqEvent* first = TrackEvents(t);
        SetCursor(t, first ? FindEventAtOrAfter(first, start) : nullptr);
        t->playTick = start - 1;
    });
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

void TriggerPatternEvent(const SeqEvent* e, SectionHeader*, TrackRecord* track, bool audioSide, SInt32)
{
    if (!track) return;
    UInt16 reference;  // the sub-section index shifted left by 2
    std::memcpy(&reference, &e->data[0], sizeof reference);
    const UInt32 index = reference >> 2;
    if (index >= track->subCount) return;
    Handle h = TrackSubSections(track)[index].section.get();
    if (!h || !*h) return;
    auto* sub = reinterpret_cast<SectionHeader*>(*h);
    // The audio side's triggers wait for the audio engine, which is not built here.
    if (audioSide) return;
    if (FindPlayingSub(sub) >= 0 || gPlayingSubCount >= kMaxPlayingSubs) return;
    PlayingSub& p = gPlayingSubs[gPlayingSubCount++];
    p.section = sub;
    p.remaining = static_cast<SInt32>(NoteDuration(e));
    p.audible = TrackIsOn(track);
    const SInt32 offset = PatternEventLength(sub, e);
    ForEachRecord(sub, [offset](TrackRecord* t) {
        const SInt32 at = offset ? WrapIntoLoop(t, offset) : 0;
        SeqEvent* first = TrackEvents(t);
        SetCursor(t, first ? FindEventAtOrAfter(first, at + 1) : nullptr);
        t->playTick = at;
    });
}

UInt32 CountPlayingSubSections() { return static_cast<UInt32>(gPlayingSubCount); }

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

void ApplyMasterVolume(bool)
{
    // The mixer's MIDI channels take the master volume through their own controller 7 once
    // the mixer is built; the engine channel gains follow here.
    UpdateEngineChannelGains();
}

void UpdateEngineChannelGains() {}
