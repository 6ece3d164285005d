#include "midi/Recording.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/RecordTakes.h"
#include "editors/conductor/ConductorDialogs.h"
#include "editors/edit_services.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/EditorRedraw.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/RecordLoopWindow.h"
#include "midi/RecordBuffer.h"
#include "midi/Scheduler.h"
#include "midi/ThruRouting.h"
#include "midi/Transport.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SInt32 gPunchIn = 0;
SInt32 gPunchOut = 0;
UInt8 gPunchFlags = 0;
UInt32 gRecordOptions = 0;
SInt32 gCountOffBarsBeforeRecording = 1;
SInt32 gCountOffBarsBeforePlayback = 0;
UInt32 gMaxLoopRecordTracks = 8;
bool gInputQuantize = false;

QuantizeSettings& InputQuantizeSettings()
{
    static QuantizeSettings settings;
    return settings;
}

namespace {

constexpr SInt32 kNoEnd = 0x7FFFFFFF;

// The tracks a recording records into, each from the input port that hears its input (the
// port's place in the chain is also its record buffer's), with the SysEx its inputs sent.
struct RecordInput {
    UInt8 track = 0;
    UInt32 port = 0;
    std::vector<RecordedSysEx> sysex;
};
std::vector<RecordInput> gInputs;
constexpr size_t kMaxRecordInputs = 16;  // record buffers there are, one a port
// Record Loop records the record track's input only (into the takes).
UInt32 LoopPort() { return gInputs.empty() ? 0 : gInputs.front().port; }

bool gRecording = false;
SInt32 gRecordTrackNumber = -1;
SInt32 gRunStartTick = 1;     // the downbeat after the count-off
SInt32 gRangeStart = 1;       // the record range the start computed
SInt32 gRangeEnd = kNoEnd;
Handle gTakeList = nullptr;   // the finished take while it is merged
const std::vector<RecordedSysEx>* gTakeSysEx = nullptr;  // and its SysEx
SInt32 gTakeStart = 1;
SInt32 gTakeEnd = kNoEnd;
SInt32 gTakeQuantizeEnd = kNoEnd;  // where the take's input quantize stops
bool gTakeReplacesAll = false;
// The recorded tracks' play flags, while a replacing take keeps them silent.
struct Silenced {
    UInt8 track;
    UInt8 playFlags;
};
std::vector<Silenced> gSilenced;
constexpr UInt32 kSysExCriterion = 1u << 8;
bool gCollectingSysEx = false;

// Record Loop: the take tracks (the record track first), the one this pass records into, and
// whether passes are merged into the record track instead of each taking a track.
bool gLoopRecording = false;
bool gLoopMerges = false;
bool gLoopMergedOnce = false;
bool gTakeAdds = false;         // the take adds to the track without removing the range first
std::vector<UInt8> gTakeTracks;
std::vector<UInt8> gTakeSavedPlayFlags;
size_t gTakeIndex = 0;
SInt32 gLoopStart = 1;          // where each pass starts again
SInt32 gLoopEnd = kNoEnd;       // the tick the run loops back at
UInt32 gPassesDone = 0;
UInt32 gLoopBackBase = 0;       // the loop-backs counted before the run
bool gHaveCarry = false;        // an event of the next pass, read before its pass began
InputEvent gCarry{};
// Notes still held when a pass ended, each in the take track it was merged into: a note-off in
// the next pass that finds no note-on of its own ends one of them, its duration wrapping
// through the loop.
struct OpenNote {
    UInt8 track;
    UInt8 channel;
    UInt8 key;
    SInt32 tick;
};
std::vector<OpenNote> gOpenNotes;

// Tempo changes made during the take, and the tempo it started at.
struct TempoChange {
    SInt32 tick;
    UInt16 tempo;
};
std::vector<TempoChange> gTakeTempos;
UInt16 gTakeStartTempo = 1200;
constexpr size_t kMaxTakeTempos = 4096;

// Tempo changes followed from an external clock, from the sync input's thread (one writer) to
// the take (one reader).
std::atomic<bool> gExternalTempoOpen{false};
constexpr UInt32 kExternalTempoSlots = 1024;
TempoChange gExternalTempos[kExternalTempoSlots];
std::atomic<UInt32> gExternalTempoWrite{0};
std::atomic<UInt32> gExternalTempoRead{0};

void OpenExternalTempos(bool open)
{
    gExternalTempoOpen.store(false);
    gExternalTempoRead.store(gExternalTempoWrite.load());
    if (open) gExternalTempoOpen.store(true);
}

const unsigned char kTakeTrackName[] = "\x15..Loop Record Track..";

UInt8 CurrentTakeTrack()
{
    return gTakeIndex < gTakeTracks.size() ? gTakeTracks[gTakeIndex] : static_cast<UInt8>(gRecordTrackNumber);
}

void SetTrackAudible(UInt8 number, bool audible)
{
    if (TrackRecord* t = GetTrackRecordByNumber(number))
        t->playFlags = static_cast<UInt8>(audible ? (t->playFlags | kTrackAudible) : (t->playFlags & ~kTrackAudible));
}

void RestoreRecordTrackPlay()
{
    for (const Silenced& s : gSilenced)
        if (TrackRecord* t = GetTrackRecordByNumber(s.track))
            t->playFlags = static_cast<UInt8>((t->playFlags & ~kTrackAudible) | (s.playFlags & kTrackAudible));
    gSilenced.clear();
}

SInt32 SixteenthTicks() { return std::max<SInt32>(1, (gPPQ > 0 ? gPPQ : 384) / 4); }

UInt8 DataBytes(UInt8 status)
{
    const UInt8 kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

void MergeTakeEvents();

// Input quantize: the track's notes in the take's range are quantized with the input-quantize
// settings; the user's selection stays as it was.
void QuantizeTake()
{
    if (!gInputQuantize || !gCurrentTrack) return;
    QuantizeSettings q = InputQuantizeSettings();
    if (!(q.flags & (kQuantizeAttacks | kQuantizeReleases))) return;
    const SInt32 ppq = gCurrentSection ? SInt32(gCurrentSection->ppq) : 384;
    if (q.grid <= 0) q.grid = NoteValueTicks(q.noteValueIndex, ppq);
    WithTemporarySelection([&q] { QuantizeTrack(q); }, true, std::max<SInt32>(1, gTakeStart), gTakeQuantizeEnd);
}

void MergeAndQuantizeTake()
{
    MergeTakeEvents();
    QuantizeTake();
}

// The edit that merges the take into the current track: in replace mode the range (the whole
// track without punch) is emptied first. While the loop goes on the engine is reading the
// song, so the track changes under the engine lock and its player re-seeks afterwards.
// The track's player pointed into the list before it changed: it goes on from the first event
// after the tick it played last.
void RepointTakePlayer()
{
    if (TrackRecord* t = gCurrentTrack) {
        Handle h = t->events.get();
        if (h && *h)
            t->playCursor.setPtr(FindEventAtOrAfter(reinterpret_cast<SeqEvent*>(*h), t->playTick + 1));
        else
            t->playCursor.clear();
    }
}

void MergeTakeEdit()
{
    if (!gTakeList) return;
    if (!gTransportRunning) {
        MergeAndQuantizeTake();
        return;
    }
    SInt32 token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
    if (token < 0) {
        // The engine would not give way: the run stops rather than have the list change under it.
        StopTransport();
    }
    MergeTakeEvents();
    RepointTakePlayer();
    UnlockEngine(&gEngineLock, token);
    NotifyTrackChangedWhilePlaying();
    // Quantize takes the engine lock itself while it tells the players, so it runs outside
    // ours (the player is held off the track while it is marked changed).
    if (gInputQuantize) {
        QuantizeTake();
        token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
        if (token < 0) StopTransport();
        RepointTakePlayer();
        UnlockEngine(&gEngineLock, token);
    }
    NotifyTrackPlayerResumes();
}

// Removes a list's events of [from, to); the rest close up over them, the end marker last.
void RemoveEventsInRange(Handle list, SInt32 from, SInt32 to)
{
    if (!list || !*list) return;
    UInt8* base = reinterpret_cast<UInt8*>(*list);
    const Size total = GetHandleSize(list);
    Size read = 0, write = 0;
    while (read + static_cast<Size>(kEndMarkerSize) <= total) {
        auto* e = reinterpret_cast<SeqEvent*>(base + read);
        const Size size = e->tick == 0 ? static_cast<Size>(kEndMarkerSize) : static_cast<Size>(EventSize(e));
        const SInt32 t = static_cast<SInt32>(e->tick);
        const bool drop = e->tick != 0 && t >= from && t < to;
        if (!drop) {
            if (write != read) std::memmove(base + write, base + read, static_cast<size_t>(size));
            write += size;
        }
        read += size;
        if (e->tick == 0) break;
    }
    SetHandleSize(list, write);
}

void MergeTakeEvents()
{
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!IsOverdub() && !gTakeAdds && list) {
        if (gTakeReplacesAll) RemoveEventsInRange(list, 1, kNoEnd);
        else RemoveEventsInRange(list, gTakeStart, gTakeEnd);
        UpdateEventBytes();
    }
    HLock(gTakeList);
    const UInt8* base = reinterpret_cast<const UInt8*>(*gTakeList);
    const Size size = GetHandleSize(gTakeList);
    // Copied out first: inserting may move memory.
    std::vector<SeqEvent> events;
    for (Size at = 0; at + static_cast<Size>(sizeof(SeqEvent)) <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(base + at);
        if (e->tick == 0) break;
        events.push_back(*e);
        at += static_cast<Size>(EventSize(e));
    }
    HUnlock(gTakeList);
    for (const SeqEvent& e : events) {
        const UInt8 kind = e.status & 0xF0;
        const UInt8 channel = e.status & 0x0F;
        if (kind == 0x90)
            InsertNote(static_cast<SInt32>(e.tick), channel, e.data[0], e.data[1], NoteDuration(&e));
        else if (kind >= 0xA0 && kind <= 0xE0)
            InsertShortEvent(kind, static_cast<SInt32>(e.tick), channel, e.data[0], e.data[1]);
    }
    if (gTakeSysEx)
        for (const RecordedSysEx& x : *gTakeSysEx) InsertSysEx(x.tick, x.data.data(), static_cast<UInt32>(x.data.size()), x.name);
}

// Takes the SysEx messages the record inputs collected: those inside the record range go with
// the take of every track that hears that input (one begun during the count-off is dropped, as
// notes played then are).
void TakeSysExInRange()
{
    if (!gCollectingSysEx) return;
    for (UInt32 slot = 0; slot < static_cast<UInt32>(kRecordInputSlots); ++slot) {
        std::vector<RecordedSysEx> got = TakeRecordedSysEx(slot);
        if (got.empty()) continue;
        const UInt32 identity = SlotIdentity(gMidiSetup.inputs[slot]);
        for (RecordInput& in : gInputs) {
            MidiInputPort* port = NthInputPort(static_cast<int>(in.port));
            const UInt32 heard = port ? port->deviceIdentity.load() : kNoDeviceIdentity;
            if (heard != 0 && heard != identity) continue;
            for (const RecordedSysEx& x : got)
                if (x.tick >= gRunStartTick && x.tick >= gRangeStart && x.tick < gRangeEnd) in.sysex.push_back(x);
        }
    }
}

}  // namespace

void RecordSysExMove(UInt8 track, SInt32 tick, const UInt8* data, UInt32 length, const char* name)
{
    if (!gCollectingSysEx || !data || length == 0) return;
    if (tick < gRunStartTick || tick < gRangeStart || tick >= gRangeEnd) return;
    for (RecordInput& in : gInputs)
        if (in.track == track) {
            in.sysex.push_back(RecordedSysEx{tick, std::vector<UInt8>(data, data + length), name ? name : ""});
            return;
        }
}

namespace {

bool SysExOverflowedOnAnyInput()
{
    for (UInt32 slot = 0; slot < static_cast<UInt32>(kRecordInputSlots); ++slot)
        if (SysExOverflowed(slot)) return true;
    return false;
}

void StopCollectingSysEx()
{
    if (!gCollectingSysEx) return;
    gCollectingSysEx = false;
    for (UInt32 slot = 0; slot < static_cast<UInt32>(kRecordInputSlots); ++slot) SetSysExRecordCapacity(slot, 0);
    SetSysExInputBuffers(false);
}

// Writes the take's tempo changes into the conductor list: the range's own tempo changes give
// way to them, the tempo the run started at holds from the range's start (each pass of a loop
// starts at it again). They are the tempos that were heard, so the tempo scale goes back to 1
// for the song to play them as recorded.
void ApplyTakeTempos()
{
    if (!(gRecordFlags & kRecordTempoCriterion) || gTakeTempos.empty() || !gCurrentSection) {
        gTakeTempos.clear();
        return;
    }
    const SInt32 from = std::max<SInt32>(1, gRangeStart);
    BeginConductorChange();
    for (;;) {
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        ConductorEntry* p = GetConductorList();
        while (p && p < end && !IsEndEntry(p) &&
               !(p->type == kConductorTempo && SInt32(p->tick) >= from && SInt32(p->tick) < gRangeEnd))
            ++p;
        if (!p || p >= end || IsEndEntry(p)) break;
        DeleteConductorEntry(p);
    }
    OSErr err = SetTempoAt(gTakeStartTempo, from);
    for (const TempoChange& c : gTakeTempos) {
        if (err != noErr) break;
        if (c.tick < from || c.tick >= gRangeEnd) continue;
        err = SetTempoAt(static_cast<UInt16>(std::clamp<int>(c.tempo, kMinTempo, kMaxTempo)), c.tick);
    }
    EndConductorChange();
    if (err != noErr) ReportError(err);
    gTakeTempos.clear();
    ApplyTempoScale(kUnityTempoScale);
    RefreshAfterConductorChange(from);
}

// Closes the record buffers and merges what each holds into its track (the take track of this
// pass under Record Loop), all in one undoable edit. Gives whether the take held anything.
bool FinishTake(SInt32 end)
{
    struct Done {
        UInt8 track = 0;
        Handle list = nullptr;
        std::vector<RecordedSysEx> sysex;
    };
    std::vector<Done> done;
    std::vector<HeldRecordNote> held;
    bool overflow = false;
    for (RecordInput& in : gInputs) {
        Done d;
        d.track = gLoopRecording ? CurrentTakeTrack() : in.track;
        if (gLoopRecording) held = HeldRecordNotes(in.port);
        if (FinishRecordBuffer(in.port, end, &d.list) != noErr) overflow = true;
        d.sysex = std::move(in.sysex);
        in.sysex.clear();
        done.push_back(std::move(d));
    }
    if (overflow) ShowErrString(0);  // "Input buffer overflowed during record! ..."
    if (gCollectingSysEx && SysExOverflowedOnAnyInput()) ShowErrString(1);  // "Sysex buffer overflowed ..."
    ApplyTakeTempos();
    TrackSet set{};
    bool recorded = false, any = false;
    for (Done& d : done) {
        const bool has = (d.list && GetHandleSize(d.list) > static_cast<Size>(kEndMarkerSize)) || !d.sysex.empty();
        // A pass of a loop that recorded nothing leaves its take track as it was.
        if (!d.list || (gLoopRecording && !has)) {
            DisposeHandle(d.list);
            d.list = nullptr;
            continue;
        }
        recorded = recorded || has;
        TrackSetAdd(set, d.track);
        if (!any || d.track < set.first) set.first = d.track;
        if (!any || d.track > set.last) set.last = d.track;
        any = true;
    }
    if (!any) return false;
    gTakeStart = gRangeStart;
    // Partial track recording replaces what the run went over, up to where it stopped.
    const bool partial = (gPunchFlags & (kPunchPartial | kPunchOn)) == kPunchPartial;
    gTakeEnd = partial && !gLoopRecording ? std::min(end, gRangeEnd) : gRangeEnd;
    gTakeQuantizeEnd = gTakeEnd == kNoEnd ? std::max(end, gTakeStart + 1) : gTakeEnd;
    // Passes merged into one track add to what the first left.
    const bool adds = gLoopMerges && gLoopMergedOnce;
    gTakeReplacesAll = !IsPunchActive() && !adds;
    gTakeAdds = adds;
    // The tracks as they were before the take are kept for Undo, as one step; the takes are
    // merged after.
    SelectTrackNumber(set.first);
    if (DoUndoableTrackEditWithSet(BeginRecordUndo, set)) {
        for (const Done& d : done) {
            if (!d.list) continue;
            SelectTrackNumber(d.track);
            gTakeList = d.list;
            gTakeSysEx = &d.sysex;
            MergeTakeEdit();
            // The track's length covers the take.
            RecalcTrackLength(true);
        }
        MarkDocumentDirty();
        RefreshSongViews(false);
    }
    gLoopMergedOnce = true;
    gTakeList = nullptr;
    gTakeSysEx = nullptr;
    for (Done& d : done) DisposeHandle(d.list);
    const UInt8 take = CurrentTakeTrack();
    for (const HeldRecordNote& h : held) gOpenNotes.push_back({take, h.channel, h.key, h.tick});
    return recorded;
}

// A note-off of this pass with no note-on of its own ends a note the pass before left held:
// the note, already in its take track up to the loop's end, lasts through the loop's start to
// the note-off.
bool CloseOpenNote(UInt8 channel, UInt8 key, SInt32 tick)
{
    if (!gLoopRecording || IsRecordNoteHeld(LoopPort(), channel, key)) return false;
    auto it = std::find_if(gOpenNotes.begin(), gOpenNotes.end(),
                           [&](const OpenNote& o) { return o.channel == channel && o.key == key; });
    if (it == gOpenNotes.end()) return false;
    const OpenNote open = *it;
    gOpenNotes.erase(it);
    TrackRecord* t = GetTrackRecordByNumber(open.track);
    Handle list = t ? t->events.get() : nullptr;
    if (!list) return true;
    const SInt64 wrapped = static_cast<SInt64>(tick) - gLoopStart + (static_cast<SInt64>(gLoopEnd) - open.tick);
    const UInt32 duration = static_cast<UInt32>(std::clamp<SInt64>(wrapped, 1, 0xFFFFFF));
    const SInt32 token = gTransportRunning ? LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds) : -1;
    UInt8* base = reinterpret_cast<UInt8*>(*list);
    const Size total = GetHandleSize(list);
    for (Size at = 0; at + static_cast<Size>(sizeof(SeqEvent)) <= total;) {
        auto* e = reinterpret_cast<SeqEvent*>(base + at);
        if (e->tick == 0) break;
        if (SInt32(e->tick) == open.tick && e->status == (0x90 | channel) && e->data[0] == key) {
            SetNoteDuration(e, duration);
            break;
        }
        at += static_cast<Size>(EventSize(e));
    }
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    return true;
}

// Makes the take tracks of a Record Loop recording: the record track is the first take; in
// multiple take mode further tracks follow, each playing where the record track plays, named
// for the loop, as long as the range.
SInt32 PrepareTakeTracks()
{
    gTakeTracks.assign(1, static_cast<UInt8>(gRecordTrackNumber));
    gTakeSavedPlayFlags.clear();
    gTakeIndex = 0;
    if (!gLoopRecording || gLoopMerges) return 0;
    TrackRecord* rec = GetTrackRecordByNumber(static_cast<UInt16>(gRecordTrackNumber));
    if (!rec) return kNoRecordMemoryError;
    const UInt32 count = gCurrentSection ? gCurrentSection->trackCount : 0;
    const UInt32 room = count < 99 ? 99 - count : 0;
    const UInt32 wanted = std::min<UInt32>(std::max<UInt32>(1, gMaxLoopRecordTracks), room + 1);
    for (UInt32 i = 1; i < wanted; ++i) {
        rec = GetTrackRecordByNumber(static_cast<UInt16>(gRecordTrackNumber));
        const TrackRecord source = *rec;  // creating a record moves the others
        if (!FindFreeTrackNumber()) return kNoRecordMemoryError;
        const UInt32 number = gCurrentTrackNumber;
        if (SelectOrCreateCurrentTrack() || !gCurrentTrack || gCurrentTrack->number != number) return kNoRecordMemoryError;
        TrackRecord* t = gCurrentTrack;
        t->portKind = source.portKind;
        t->portChannel = source.portChannel;
        t->midiChannel = source.midiChannel;
        t->kind = source.kind;
        t->layerCount = source.layerCount;
        for (int k = 0; k < 8; ++k) t->outputLayers[k] = source.outputLayers[k];
        t->sendRoutine.setPtr(source.sendRoutine.ptr());
        t->playFlags = static_cast<UInt8>((source.playFlags | kTrackAudible) & ~kTrackMute);
        t->flags = static_cast<UInt8>(t->flags & ~kTrackArmed);
        SetTrackRecordName(t, kTakeTrackName);
        t->lengthTicks = gRangeEnd == kNoEnd ? 0 : gRangeEnd;
        gTakeTracks.push_back(static_cast<UInt8>(number));
    }
    RebuildTrackNumberMap();
    return 0;
}

// After a Record Loop recording: every take plays again, and the take tracks that got nothing
// go.
void CleanUpTakeTracks()
{
    if (gTakeTracks.empty()) return;
    for (size_t i = 1; i < gTakeTracks.size(); ++i) {
        TrackRecord* t = GetTrackRecordByNumber(gTakeTracks[i]);
        if (!t) continue;
        t->playFlags = static_cast<UInt8>(t->playFlags | kTrackAudible);
    }
    if (gTransportRunning) return;
    bool removed = false;
    for (size_t i = gTakeTracks.size(); i-- > 1;) {
        TrackRecord* t = GetTrackRecordByNumber(gTakeTracks[i]);
        if (!t) continue;
        Handle list = t->events.get();
        const bool empty = !list || GetHandleSize(list) <= static_cast<Size>(kEndMarkerSize) ||
                           reinterpret_cast<const SeqEvent*>(*list)->tick == 0;
        unsigned char name[33];
        name[0] = kTakeTrackName[0];
        std::memcpy(name + 1, t->name, name[0]);
        if (!empty || std::memcmp(name, kTakeTrackName, name[0] + 1u) != 0) continue;
        SelectTrackNumber(gTakeTracks[i]);
        DeleteCurrentTrackRecord();
        gTakeTracks.erase(gTakeTracks.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    if (removed) RebuildTrackNumberMap();
    SelectTrackNumber(static_cast<UInt32>(gRecordTrackNumber));
    MarkDocumentDirty();
    RefreshSongViews(false);
}

// The end of a pass of Record Loop: the take is finished; the next pass records into the next
// take track (multiple take mode, once this one holds something) or on top of this one. False
// when the recording is over: the last take track has been filled.
bool NextLoopPass()
{
    const bool recorded = FinishTake(gRangeEnd);
    ++gPassesDone;
    if (recorded && !gLoopMerges) {
        if (gTakeIndex + 1 >= gTakeTracks.size()) return false;
        // The take just made keeps silent while the next one is recorded.
        SetTrackAudible(gTakeTracks[gTakeIndex], false);
        ++gTakeIndex;
        SelectTrackNumber(CurrentTakeTrack());
        if (gCurrentTrack) SetPortThruTarget(LoopPort(), TrackSendRoutine(gCurrentTrack), gCurrentTrack->portChannel);
    }
    for (const RecordInput& in : gInputs) {
        if (AllocateRecordBuffer(in.port, 1 << 16) != noErr) return false;
        StartRecordBuffer(in.port);
    }
    gRunStartTick = gLoopStart;
    UpdateRecordLoopWindow();
    return true;
}

void EndRecording(bool finish)
{
    RestoreRecordTrackPlay();
    if (finish) {
        DrainInputToRecordBuffer();
        const SInt32 end = gLoopRecording ? gRangeEnd
                                          : std::min<SInt32>(std::max<SInt32>(gCurrentTick.load(), gRunStartTick), gRangeEnd);
        FinishTake(end);
    }
    OpenExternalTempos(false);
    StopCollectingSysEx();
    for (const RecordInput& in : gInputs) ReleaseRecordBuffer(in.port);
    gInputs.clear();
    gRecordFlags &= ~kRecordStartedBit;
    gRecording = false;
    gHaveCarry = false;
    gOpenNotes.clear();
    gTakeTempos.clear();
    WaitForFirstNote(false);
    EndPlayback(gLoopRecording ? 0 : 1);
    // A count-off that the stop cut short does not carry over to the next run.
    gMidiClock.countOffBarsLeft = 0;
    if (gLoopRecording) CleanUpTakeTracks();
    gLoopRecording = false;
    gRecordFlags &= ~kRecordPausedBit;
    HideRecordLoopWindow();
    UpdateLoopActive();
}

}  // namespace

void SetPunchRange(SInt32 in, SInt32 out, UInt8 enabled)
{
    gPunchOut = out;
    gPunchIn = in < 2 ? 1 : in;
    gPunchFlags = static_cast<UInt8>(enabled ? (gPunchFlags | kPunchOn) : (gPunchFlags & ~kPunchOn));
}

namespace {

// Offsets in the preferences record.
constexpr Size kPrefPlaybackCountOff = 46;
constexpr Size kPrefSwitches = 54;
constexpr Size kPrefRecordCountOff = kPrefRecordCountOffBars;
constexpr Size kPrefInputQuantize = 209;  // 24 bytes
constexpr Size kPrefPunchFlags = 36;
constexpr Size kPrefPunchIn = 38;
constexpr Size kPrefPunchOut = 42;
constexpr Size kPrefRecordOptions = 50;
// The punch flags that are settings; the others belong to a run.
constexpr UInt8 kStoredPunchFlags = kPunchOn | kPunchStopAtOut | kPunchPartial;
constexpr UInt32 kCountOffModeBits = 0x07;
// The transport switches that are settings: Record Loop and song building.
constexpr UInt8 kStoredSwitches = kSwitchRecordLoop | kSwitchSongBuilding;

// The input-quantize block: the settings, then the on flag in bit 2 of byte 21.
void PutInputQuantize(UInt8* b)
{
    const QuantizeSettings& q = InputQuantizeSettings();
    std::memset(b, 0, 24);
    const auto put32 = [&](int at, UInt32 v) { std::memcpy(b + at, &v, 4); };
    const auto put16 = [&](int at, UInt16 v) { std::memcpy(b + at, &v, 2); };
    put32(0, static_cast<UInt32>(q.grid));
    put16(4, static_cast<UInt16>(q.noteValueIndex));
    put16(6, static_cast<UInt16>(q.swing));
    put16(8, static_cast<UInt16>(q.velocity));
    put16(10, static_cast<UInt16>(q.strength));
    put16(12, static_cast<UInt16>(q.duration));
    put16(14, q.grooveId);
    b[16] = q.track;
    b[17] = q.mode;
    b[18] = q.flags;
    b[19] = q.flags2;
    b[20] = q.apply;
    b[21] = gInputQuantize ? 0x04 : 0;
}

// A block never written (all zero) leaves the defaults; stored values are taken within range.
void TakeInputQuantize(const UInt8* b)
{
    bool any = false;
    for (int i = 0; i < 24; ++i) any = any || b[i] != 0;
    if (!any) return;
    const auto get32 = [&](int at) { UInt32 v; std::memcpy(&v, b + at, 4); return v; };
    const auto get16 = [&](int at) { UInt16 v; std::memcpy(&v, b + at, 2); return v; };
    QuantizeSettings& q = InputQuantizeSettings();
    q.grid = static_cast<SInt32>(std::min<UInt32>(get32(0), 0xFFFFFF));
    q.noteValueIndex = std::min<SInt32>(get16(4), kNoteValueCount - 1);
    q.swing = static_cast<SInt16>(std::clamp<int>(SInt16(get16(6)), 0, 100));
    q.velocity = static_cast<SInt16>(std::clamp<int>(SInt16(get16(8)), 0, 100));
    q.strength = static_cast<SInt16>(std::clamp<int>(SInt16(get16(10)), 0, 100));
    q.duration = static_cast<SInt16>(std::clamp<int>(SInt16(get16(12)), 0, 100));
    q.grooveId = get16(14);
    q.track = std::min<UInt8>(b[16], 98);
    q.mode = std::min<UInt8>(b[17], kQuantizeTrackMode);
    q.flags = b[18];
    q.flags2 = b[19];
    q.apply = b[20] ? 1 : 0;
    gInputQuantize = (b[21] & 0x04) != 0;
}

// The record criteria: 'BMID' 580 of the preferences file, four bytes big-endian.
constexpr ResID kCriteriaResourceId = 580;
constexpr UInt32 kStoredCriteria = kRecordAllClasses | 0x400 | 0x10000;  // with Record Audio and Video

}  // namespace

void StoreRecordCriteria()
{
    Handle h = NewHandle(4);
    if (!h) return;
    const UInt32 v = gRecordFlags & kStoredCriteria;
    UInt8* b = reinterpret_cast<UInt8*>(*h);
    b[0] = static_cast<UInt8>(v >> 24);
    b[1] = static_cast<UInt8>(v >> 16);
    b[2] = static_cast<UInt8>(v >> 8);
    b[3] = static_cast<UInt8>(v);
    WriteBmidResource(h, kCriteriaResourceId, reinterpret_cast<ConstStr255Param>("\x0F" "Record Criteria"), true);
    DisposeHandle(h);
}

void LoadRecordCriteria()
{
    if (!UsePrefsResFile()) return;
    if (Handle h = Get1Resource(FourCharCode("BMID"), kCriteriaResourceId)) {
        if (*h && GetHandleSize(h) >= 4) {
            const UInt8* b = reinterpret_cast<const UInt8*>(*h);
            const UInt32 v = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
            gRecordFlags = (gRecordFlags & ~kStoredCriteria) | (v & kStoredCriteria);
        }
        ReleaseResource(h);
    }
    UseAppResFile();
}

void LoadRecordSettings()
{
    gPunchIn = static_cast<SInt32>(PrefU32(kPrefPunchIn));
    gPunchOut = static_cast<SInt32>(PrefU32(kPrefPunchOut));
    gPunchFlags = static_cast<UInt8>((gPunchFlags & ~kStoredPunchFlags) | (PrefU8(kPrefPunchFlags) & kStoredPunchFlags));
    const UInt32 options = PrefU32(kPrefRecordOptions);
    gRecordOptions = options & ~kCountOffModeBits;
    gCountOffMode = static_cast<UInt8>(std::min<UInt32>(options & kCountOffModeBits, 2));
    gCountOffBarsBeforeRecording = static_cast<SInt32>(std::min<UInt32>(PrefU32(kPrefRecordCountOff), kMaxCountOffBars));
    gCountOffBarsBeforePlayback = static_cast<SInt32>(std::min<UInt32>(PrefU32(kPrefPlaybackCountOff), kMaxCountOffBars));
    // A record that never held a take count keeps the program's.
    if (const UInt32 takes = PrefU32(kPrefMaxLoopTracks); takes >= 1 && takes <= 99) gMaxLoopRecordTracks = takes;
    gTransportSwitches = static_cast<UInt8>((gTransportSwitches & ~kStoredSwitches) | (PrefU8(kPrefSwitches) & kStoredSwitches));
    TakeInputQuantize(gPreferencesRecord + kPrefInputQuantize);
}

void StoreRecordSettings()
{
    SetPrefU8(kPrefPunchFlags, static_cast<UInt8>((PrefU8(kPrefPunchFlags) & ~kStoredPunchFlags) | (gPunchFlags & kStoredPunchFlags)));
    SetPrefU32(kPrefPunchIn, static_cast<UInt32>(gPunchIn));
    SetPrefU32(kPrefPunchOut, static_cast<UInt32>(gPunchOut));
    SetPrefU32(kPrefRecordOptions, (gRecordOptions & ~kCountOffModeBits) | (gCountOffMode & kCountOffModeBits));
    SetPrefU32(kPrefRecordCountOff, static_cast<UInt32>(std::clamp<SInt32>(gCountOffBarsBeforeRecording, 0, kMaxCountOffBars)));
    SetPrefU32(kPrefPlaybackCountOff, static_cast<UInt32>(std::clamp<SInt32>(gCountOffBarsBeforePlayback, 0, kMaxCountOffBars)));
    SetPrefU32(kPrefMaxLoopTracks, std::clamp<UInt32>(gMaxLoopRecordTracks, 1, 98));
    SetPrefU8(kPrefSwitches, static_cast<UInt8>((PrefU8(kPrefSwitches) & ~kStoredSwitches) | (gTransportSwitches & kStoredSwitches)));
    PutInputQuantize(gPreferencesRecord + kPrefInputQuantize);
}

namespace {
constexpr SInt16 kPartialTrackRecordingItem = 12;  // of the Switches menu
}

void MarkPartialTrackRecordingItem()
{
    if (HMENU menu = MenuHandleForId(kSwitchesMenuId))
        SetMenuItemChecked(menu, kPartialTrackRecordingItem, (gPunchFlags & kPunchPartial) != 0);
}

void TogglePartialTrackRecording()
{
    gPunchFlags = static_cast<UInt8>(gPunchFlags ^ kPunchPartial);
    StoreRecordSettings();
    MarkPartialTrackRecordingItem();
}

bool IsPunchActive() { return (gPunchFlags & (kPunchOn | kPunchHold | kPunchPartial)) != 0; }
bool IsPunchRangeUsed() { return (gPunchFlags & (kPunchHold | kPunchPartial)) != 0; }
bool IsOverdub() { return (gRecordOptions & kRecordOverdub) != 0; }

SInt32 GetCountOffMode()
{
    // Asked before the run starts: gExternalSync still tells how the last run was clocked.
    if (WillFollowExternalSync()) return 0;
    return gCountOffMode;
}

bool IsRecordLoopOn() { return (gTransportSwitches & kSwitchRecordLoop) != 0; }
UInt32 LoopTakeCount() { return static_cast<UInt32>(gTakeTracks.size()); }
SInt32 LoopTakeTrack(UInt32 take) { return take < gTakeTracks.size() ? gTakeTracks[take] : -1; }
UInt32 LoopTakeIndex() { return static_cast<UInt32>(gTakeIndex); }

UInt32 RemainingLoopTakes()
{
    return gTakeTracks.size() > gTakeIndex ? static_cast<UInt32>(gTakeTracks.size() - gTakeIndex) : 0;
}

// Only a take the loop made: a record track's own events before the take are never the last take.
SInt32 LastLoopTakeTrack()
{
    if (!gLoopRecording || gLoopMerges || gTakeIndex == 0 || gTakeIndex > gTakeTracks.size()) return -1;
    return gTakeTracks[gTakeIndex - 1];
}

bool IsLastTakeMuted()
{
    const SInt32 last = LastLoopTakeTrack();
    const TrackRecord* t = last >= 0 ? GetTrackRecordByNumber(static_cast<UInt16>(last)) : nullptr;
    return t && !(t->playFlags & kTrackAudible);
}

void ToggleLastTakeMute()
{
    const SInt32 last = LastLoopTakeTrack();
    if (last < 0) return;
    SetTrackAudible(static_cast<UInt8>(last), IsLastTakeMuted());
    UpdateRecordLoopWindow();
}

void RejectLastTake()
{
    const SInt32 last = LastLoopTakeTrack();
    TrackRecord* t = last >= 0 ? GetTrackRecordByNumber(static_cast<UInt16>(last)) : nullptr;
    if (!t) return;
    // The take's events go (those of the record range: a take in the record track leaves the
    // track's events around the range); the engine may be reading them.
    const SInt32 token = gTransportRunning ? LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds) : -1;
    if (Handle h = t->events.get()) {
        RemoveEventsInRange(h, gRangeStart, gRangeEnd);
        if (*h && GetHandleSize(h) >= static_cast<Size>(sizeof(SeqEvent)))
            t->playCursor.setPtr(FindEventAtOrAfter(reinterpret_cast<SeqEvent*>(*h), t->playTick + 1));
        else
            t->playCursor.clear();
    }
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    gOpenNotes.erase(std::remove_if(gOpenNotes.begin(), gOpenNotes.end(), [&](const OpenNote& o) { return o.track == last; }),
                     gOpenNotes.end());
    // Its track records again: the next pass goes into it, and the one that was next stays free.
    SetTrackAudible(gTakeTracks[gTakeIndex], true);
    --gTakeIndex;
    SetTrackAudible(static_cast<UInt8>(last), true);
    SelectTrackNumber(CurrentTakeTrack());
    if (gCurrentTrack) SetPortThruTarget(LoopPort(), TrackSendRoutine(gCurrentTrack), gCurrentTrack->portChannel);
    MarkDocumentDirty();
    RefreshSongViews(false);
    UpdateRecordLoopWindow();
}

void SetRecordPaused(bool paused)
{
    gRecordFlags = paused ? (gRecordFlags | kRecordPausedBit) : (gRecordFlags & ~kRecordPausedBit);
    UpdateRecordLoopWindow();
}

bool IsRecordPaused() { return (gRecordFlags & kRecordPausedBit) != 0; }

void ComputeRecordRange(SInt32* start, SInt32* end)
{
    const bool loop = IsRecordLoopOn();
    if (gPlayRangeEnd.tick == 0) InitTimeRecord(&gPlayRangeEnd, kNoEnd);
    SInt32 e = kNoEnd;
    SectionHeader* section = gCurrentSection;
    const SInt32 length = section ? SInt32(section->lengthTicks) : 0;
    // An empty section (a length of one tick) gives no loop.
    if (loop && length > 1) {
        e = length;
        InitTimeRecord(&gPlayRangeEnd, e);
    }
    const bool selection = gSelectionEnd.tick > gSelectionStart.tick && gSelectionStart.tick > 0;
    if (!IsPunchActive()) {
        InitTimeRecord(&gPlayRangeStart, 1);
        SetPlayPosition(1);
        InitTimeRecord(&gPlayRangeEnd, e);
        // Without a section to loop over, the loop is the time selection.
        if (loop && e == kNoEnd && selection) {
            SetPlayPosition(gSelectionStart.tick);
            InitTimeRecord(&gPlayRangeStart, gSelectionStart.tick);
            InitTimeRecord(&gPlayRangeEnd, gSelectionEnd.tick);
            e = gSelectionEnd.tick;
        }
    } else {
        const UInt8 f = gPunchFlags;
        if ((f & (kPunchPartial | kPunchOn)) == kPunchPartial) {
            SInt32 s = gPlayPosition.tick;
            if (!(f & kPunchHold) && gPlayRangeStart.tick != 0) {
                s = gPlayRangeStart.tick;
                SetPlayPosition(s);
            }
            InitTimeRecord(&gPlayRangeStart, s);
            InitTimeRecord(&gPlayRangeEnd, loop && gCueEnd.tick > 0 ? SInt32(gCueEnd.tick) : kNoEnd);
        } else {
            InitTimeRecord(&gPlayRangeStart, gPunchIn);
            InitTimeRecord(&gPlayRangeEnd, gPunchOut);
            // The run pre-rolls from where the user located.
            SetPlayPosition(std::max<SInt32>(1, std::min(gLocateTick, gPunchIn)));
        }
        if (loop) {
            // The loop runs to the cue end when one is set; one the play position is not
            // before gives way to the time selection.
            e = gCueEnd.tick > 0 ? SInt32(gCueEnd.tick) : 0;
            if (e > 0 && gPlayPosition.tick >= e) {
                if (selection) {
                    SetPlayPosition(gSelectionStart.tick);
                    InitTimeRecord(&gPlayRangeStart, gSelectionStart.tick);
                    InitTimeRecord(&gPlayRangeEnd, gSelectionEnd.tick);
                    e = gSelectionEnd.tick;
                } else {
                    e = 0;
                }
            }
        }
        if (f & kPunchOn) {
            if (loop) e = std::max(e, gPunchOut);
            if (f & kPunchStopAtOut) e = gPlayRangeEnd.tick;
        }
        if (loop && e <= 0) e = kNoEnd;
    }
    *start = gPlayPosition.tick;
    *end = e;
}

bool IsRecording() { return gRecording; }
bool IsRecordingStarted() { return (gRecordFlags & kRecordStartedBit) != 0; }

namespace {

// The tracks recorded into, each with the input port that hears its input: every armed MIDI
// track and the record track. A track whose input is None (or another track's output) gets
// nothing and keeps its events. Under Record Loop the record track's input alone makes the takes.
void ChooseRecordInputs(UInt8 recordTrack)
{
    gInputs.clear();
    const TrackRecord* rec = GetTrackRecordByNumber(recordTrack);
    BindInputPortsToArmedTracks(rec && (rec->kind == 0 || rec->kind == 3) ? recordTrack : 255);
    int n = 0;
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next, ++n) {
        if (p->inputTrack >= 99 || p->deviceIdentity.load() == kNoDeviceIdentity) continue;
        if (gLoopRecording && p->inputTrack != recordTrack) continue;
        // A port past the record buffers there are records nothing.
        if (static_cast<size_t>(n) >= kMaxRecordInputs) break;
        RecordInput in;
        in.track = p->inputTrack;
        in.port = static_cast<UInt32>(n);
        gInputs.push_back(std::move(in));
    }
}

// Nothing played before the start is recorded.
void EmptyInputRings()
{
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) {
        InputEvent e;
        while (p->ring.Read(&e)) {
        }
    }
}

}  // namespace

SInt32 BeginRecording()
{
    // The folder of the audio takes is settled before anything of the run starts (a folder
    // chooser may have to ask); without one the armed audio tracks record nothing.
    const bool recordAudio = CountArmedAudioTracks() > 0 && CurrentAudioDriver() && ChooseRecordFolder();
    EmptyInputRings();
    SectionHeader* s = gCurrentSection;
    const SInt32 n = s ? s->recordTrack : -1;
    if (n < 0 || n > 98) return kNoRecordTrackError;
    SelectTrackNumber(static_cast<UInt32>(n));
    if (!gCurrentTrack) SelectOrCreateCurrentTrack();
    if (!gCurrentTrack) return kNoRecordMemoryError;
    if (gCurrentTrack->playFlags & kTrackSilenced) return kArchivedTrackError;
    gRecordTrackNumber = n;
    SInt32 start = 1, end = kNoEnd;
    ComputeRecordRange(&start, &end);
    gLoopRecording = IsRecordLoopOn();
    if (gLoopRecording && (end == kNoEnd || end <= start)) {
        gLoopRecording = false;
        return kLoopRangeError;
    }
    gLoopMerges = gLoopRecording && (IsOverdub() || (gTransportSwitches & kSwitchSongBuilding));
    gLoopMergedOnce = false;
    gPassesDone = 0;
    gLoopBackBase = gLoopBackCount.load();
    gHaveCarry = false;
    gOpenNotes.clear();
    gTakeTempos.clear();
    gRangeStart = gPlayRangeStart.tick;
    gRangeEnd = gPlayRangeEnd.tick ? gPlayRangeEnd.tick : kNoEnd;
    gLoopStart = start;
    gLoopEnd = end;
    if (const SInt32 err = PrepareTakeTracks(); err != 0) {
        gLoopRecording = false;
        CleanUpTakeTracks();
        return err;
    }
    SelectTrackNumber(static_cast<UInt32>(n));
    if (!gCurrentTrack) return kNoRecordMemoryError;
    ChooseRecordInputs(static_cast<UInt8>(n));
    for (const RecordInput& in : gInputs) {
        ReleaseRecordBuffer(in.port);
        if (AllocateRecordBuffer(in.port, 1 << 16) != noErr) {
            for (const RecordInput& was : gInputs) ReleaseRecordBuffer(was.port);
            gInputs.clear();
            gLoopRecording = false;
            CleanUpTakeTracks();
            return kNoRecordMemoryError;
        }
        StartRecordBuffer(in.port);
    }
    // SysEx comes in the input's long buffers: the port collects it while the take runs, up
    // to the record buffer's size.
    StopCollectingSysEx();
    if ((gRecordFlags & kSysExCriterion) && !gInputs.empty()) {
        const UInt32 capacity = PrefU32(kPrefRecordBuffer);
        for (UInt32 slot = 0; slot < static_cast<UInt32>(kRecordInputSlots); ++slot)
            SetSysExRecordCapacity(slot, capacity ? capacity : 131072);
        SetSysExInputBuffers(true);
        gCollectingSysEx = true;
    }
    gSilenced.clear();
    for (const RecordInput& in : gInputs) {
        TrackRecord* t = GetTrackRecordByNumber(in.track);
        if (!t) continue;
        // What is played goes thru to the output of the track it is recorded on.
        SetPortThruTarget(in.port, TrackSendRoutine(t), t->portChannel);
        // A take that replaces the track's events keeps them from sounding under it.
        if (!IsOverdub()) {
            gSilenced.push_back({in.track, t->playFlags});
            t->playFlags = static_cast<UInt8>(t->playFlags & ~kTrackAudible);
        }
    }
    SelectTrackNumber(static_cast<UInt32>(n));
    gRecordFlags &= ~(kRecordStartedBit | kRecordPausedBit);
    gRecording = true;
    gRunStartTick = start;
    gTakeStartTempo = GetScaledTempo();
    OpenExternalTempos((gRecordFlags & kRecordTempoCriterion) != 0);
    gTransportSwitches = static_cast<UInt8>(gTransportSwitches & ~kSwitchTakeEndReached);
    PushPlayProcedure(RecordingProc);
    // Takes into take tracks are watched and steered from the Record Loop window.
    if (gLoopRecording && !gLoopMerges) ShowRecordLoopWindow();
    const SInt32 mode = GetCountOffMode();
    const SInt32 bars = mode == 1 ? std::max<SInt32>(0, gCountOffBarsBeforeRecording) : (mode == 2 ? -1 : 0);
    // Armed audio tracks record their inputs over the same range, from the end of the count-off;
    // under Record Loop the audio take is the first pass.
    if (recordAudio) {
        gClockFlags.fetch_or(kClockAudioRecordBit);
        SetAudioRecordRange(start, gRangeStart, gLoopRecording ? gLoopEnd : gRangeEnd, bars != 0);
    }
    StartRecordRun(end, bars);
    return 0;
}

bool IsLoopRecording() { return gRecording && gLoopRecording; }

void RecordTempoChange(SInt32 tick, UInt16 tempo)
{
    if (!gRecording || !(gRecordFlags & kRecordTempoCriterion)) return;
    // Only inside the record range, once the count-off is over.
    if (tick < gRunStartTick || tick < gRangeStart || tick >= gRangeEnd) return;
    if (gTakeTempos.size() >= kMaxTakeTempos) return;
    if (!gTakeTempos.empty() && gTakeTempos.back().tick == tick)
        gTakeTempos.back().tempo = tempo;
    else
        gTakeTempos.push_back({tick, tempo});
}

void RecordExternalTempoChange(SInt32 tick, UInt16 tempo)
{
    if (!gExternalTempoOpen.load(std::memory_order_acquire)) return;
    const UInt32 w = gExternalTempoWrite.load(std::memory_order_relaxed);
    if (w - gExternalTempoRead.load(std::memory_order_acquire) >= kExternalTempoSlots) return;
    gExternalTempos[w % kExternalTempoSlots] = {tick, tempo};
    gExternalTempoWrite.store(w + 1, std::memory_order_release);
}

namespace {

void TakeExternalTempos()
{
    const UInt32 w = gExternalTempoWrite.load(std::memory_order_acquire);
    UInt32 r = gExternalTempoRead.load(std::memory_order_relaxed);
    for (; r != w; ++r) {
        const TempoChange c = gExternalTempos[r % kExternalTempoSlots];
        RecordTempoChange(c.tick, c.tempo);
    }
    gExternalTempoRead.store(r, std::memory_order_release);
}

// One event of an input into its record buffer.
void TakeInputEvent(const InputEvent& e, UInt32 port)
{
    const SInt32 in = gRangeStart;
    const SInt32 out = gRangeEnd;
    SInt32 tick = static_cast<SInt32>(e.tick);
    const UInt8 kind = e.status & 0xF0;
    const bool noteOn = kind == 0x90 && e.data2 != 0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && e.data2 == 0);
    // What is played while the recording is paused is not kept.
    if (gRecordFlags & kRecordPausedBit) return;
    if (tick < gRunStartTick) {
        // Played during the count-off: a note just before the downbeat counts as on it.
        if (noteOff) return;
        if (noteOn && gRunStartTick - tick >= SixteenthTicks()) return;
        tick = in;
    }
    if (tick >= in && tick < out) {
        gRecordFlags |= kRecordStartedBit;
    } else {
        if (tick >= out) gRecordFlags &= ~kRecordStartedBit;
        return;
    }
    if (noteOff && (gRecordFlags & 1u) && CloseOpenNote(e.status & 0x0F, e.data1, tick)) return;
    const UInt8 bytes[3] = {e.status, e.data1, e.data2};
    ParseMidiInputRun(bytes, 1u + DataBytes(e.status), port, tick);
}

// The pass of the run an event was played in, from the loop-backs the input had seen when it
// queued it. An event stamped with a tick well after the tick then was played just before a
// loop-back that came before it was queued.
UInt32 PassOf(const InputEvent& e)
{
    UInt32 loops = 0;
    SInt32 queuedAt = 0;
    std::memcpy(&loops, e.record, 4);
    std::memcpy(&queuedAt, e.record + 4, 4);
    UInt32 pass = loops - gLoopBackBase;
    const SInt32 half = std::max<SInt32>(1, (gLoopEnd - gLoopStart) / 2);
    if (pass > 0 && static_cast<SInt32>(e.tick) > queuedAt + half) --pass;
    return pass;
}

}  // namespace

void DrainInputToRecordBuffer()
{
    // The recording has started once the run, past its count-off, reached the punch-in, whether
    // anything was played yet or not: the record light stays on from there, and the mixer's
    // moves are taken.
    if (gRecording && gTickRoutine != CountOffTick && !gMidiClock.countOffWait && !(gRecordFlags & kRecordStartedBit)) {
        const SInt32 now = gCurrentTick.load();
        if (now >= gRunStartTick && now >= gRangeStart && now < gRangeEnd) gRecordFlags |= kRecordStartedBit;
    }
    int n = 0;
    for (MidiInputPort* port = FirstInputPort(); port; port = port->next, ++n) {
        auto in = std::find_if(gInputs.begin(), gInputs.end(), [&](const RecordInput& r) { return r.port == UInt32(n); });
        InputEvent e;
        if (in == gInputs.end()) {
            // A port that records nothing is emptied, so that it does not overflow.
            while (port->ring.Read(&e)) {
            }
            continue;
        }
        while (!gHaveCarry && port->ring.Read(&e)) {
            // Under Record Loop an event of the next pass waits until this pass's take is finished.
            if (gLoopRecording && PassOf(e) > gPassesDone) {
                gCarry = e;
                gHaveCarry = true;
                break;
            }
            TakeInputEvent(e, in->port);
        }
    }
    TakeExternalTempos();
    TakeSysExInRange();
}

void RecordingProc()
{
    const bool stopping = (gClockFlags.load() & kClockStopBit) != 0;
    const bool takeEnd = gLoopRecording && (gTransportSwitches & kSwitchTakeEndReached);
    DrainInputToRecordBuffer();
    // The counters and the play cursors move on while the take runs.
    IdleUpdateDisplays(false);
    if (gLoopRecording && (takeEnd || gHaveCarry)) {
        gTransportSwitches = static_cast<UInt8>(gTransportSwitches & ~kSwitchTakeEndReached);
        if (!NextLoopPass()) {
            // The last take track is filled: the recording is over.
            EndRecording(false);
            PopPlayProcedure();
            RunPlayProcedure(0);
            return;
        }
        if (gHaveCarry && PassOf(gCarry) <= gPassesDone) {
            gHaveCarry = false;
            TakeInputEvent(gCarry, LoopPort());
        }
        DrainInputToRecordBuffer();
    }
    if (!stopping && IsSequencerRunning()) return;
    EndRecording(true);
    PopPlayProcedure();
    RunPlayProcedure(0);
}

void RecordDoneProc()
{
    gPunchFlags = static_cast<UInt8>(gPunchFlags & ~kPunchHold);
    PopPlayProcedure();
    gClockFlags.fetch_and(static_cast<UInt8>(~(kClockRecordBit | kClockCueBit | kClockAudioRecordBit | kClockPlayBit)));
    gLastClockFlags = static_cast<UInt8>(gClockFlags.load() & ~kClockReturnBit);
}
