#include "midi/Recording.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/RecordBuffer.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ErrorReporter.h"
#include "shell/Preferences.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SInt32 gPunchIn = 0;
SInt32 gPunchOut = 0;
UInt8 gPunchFlags = 0;
UInt32 gRecordOptions = 0;
SInt32 gCountOffBarsBeforeRecording = 1;

namespace {

constexpr UInt32 kRecordPort = 0;
constexpr SInt32 kNoEnd = 0x7FFFFFFF;

bool gRecording = false;
SInt32 gRecordTrackNumber = -1;
SInt32 gRunStartTick = 1;     // the downbeat after the count-off
SInt32 gRangeStart = 1;       // the record range the start computed
SInt32 gRangeEnd = kNoEnd;
Handle gTakeList = nullptr;   // the finished take while it is merged
SInt32 gTakeStart = 1;
SInt32 gTakeEnd = kNoEnd;
bool gTakeReplacesAll = false;
UInt8 gSavedPlayFlags = 0;    // the record track's, while a replacing take keeps it silent
bool gRecordTrackSilenced = false;
constexpr UInt32 kSysExCriterion = 1u << 8;
bool gCollectingSysEx = false;
std::vector<RecordedSysEx> gTakeSysEx;  // the take's SysEx messages inside its range

void RestoreRecordTrackPlay()
{
    if (!gRecordTrackSilenced) return;
    gRecordTrackSilenced = false;
    if (TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(gRecordTrackNumber)))
        t->playFlags = static_cast<UInt8>((t->playFlags & ~kTrackAudible) | (gSavedPlayFlags & kTrackAudible));
}

SInt32 SixteenthTicks() { return std::max<SInt32>(1, (gPPQ > 0 ? gPPQ : 384) / 4); }

UInt8 DataBytes(UInt8 status)
{
    const UInt8 kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// The edit that merges the take into the current track: in replace mode the range (the whole
// track without punch) is emptied first.
void MergeTakeEdit()
{
    if (!gTakeList) return;
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!IsOverdub() && list) {
        // The events of the range go; the rest close up over them, the end marker last.
        UInt8* base = reinterpret_cast<UInt8*>(*list);
        const Size total = GetHandleSize(list);
        Size from = 0, to = 0;
        while (from + static_cast<Size>(kEndMarkerSize) <= total) {
            auto* e = reinterpret_cast<SeqEvent*>(base + from);
            const Size size = e->tick == 0 ? static_cast<Size>(kEndMarkerSize) : static_cast<Size>(EventSize(e));
            const SInt32 t = static_cast<SInt32>(e->tick);
            const bool drop = e->tick != 0 && (gTakeReplacesAll || (t >= gTakeStart && t < gTakeEnd));
            if (!drop) {
                if (to != from) std::memmove(base + to, base + from, static_cast<size_t>(size));
                to += size;
            }
            from += size;
            if (e->tick == 0) break;
        }
        SetHandleSize(list, to);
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
    for (const RecordedSysEx& x : gTakeSysEx)
        InsertSysEx(x.tick, x.data.data(), static_cast<UInt32>(x.data.size()));
}

// Takes the SysEx messages the first input collected: those inside the record range stay
// with the take (one begun during the count-off is dropped, as notes played then are).
void TakeSysExInRange()
{
    if (!gCollectingSysEx) return;
    for (RecordedSysEx& x : TakeRecordedSysEx(kRecordPort)) {
        if (x.tick < gRunStartTick || x.tick < gRangeStart || x.tick >= gRangeEnd) continue;
        gTakeSysEx.push_back(std::move(x));
    }
}

void StopCollectingSysEx()
{
    if (!gCollectingSysEx) return;
    gCollectingSysEx = false;
    SetSysExRecordCapacity(kRecordPort, 0);
    SetSysExInputBuffers(false);
}

// Closes the record buffer and merges what it holds into the record track.
void FinishTake()
{
    DrainInputToRecordBuffer();
    const SInt32 end = std::min<SInt32>(std::max<SInt32>(gCurrentTick.load(), gRunStartTick), gRangeEnd);
    Handle list = nullptr;
    const OSErr err = FinishRecordBuffer(kRecordPort, end, &list);
    if (err != noErr) ShowErrString(0);  // "Input buffer overflowed during record! ..."
    if (gCollectingSysEx && SysExOverflowed(kRecordPort)) ShowErrString(1);  // "Sysex buffer overflowed ..."
    if (!list) {
        gTakeSysEx.clear();
        return;
    }
    SelectTrackNumber(static_cast<UInt32>(gRecordTrackNumber));
    gTakeList = list;
    gTakeStart = gRangeStart;
    gTakeEnd = gRangeEnd;
    gTakeReplacesAll = !IsPunchActive();
    // The track as it was before the take is kept for Undo; the take is merged after.
    if (DoUndoableEditCurrentTrack(BeginRecordUndo)) {
        SelectTrackNumber(static_cast<UInt32>(gRecordTrackNumber));
        MergeTakeEdit();
        // The track's length covers the take, and the song's windows show it.
        RecalcTrackLength(true);
        MarkDocumentDirty();
        RefreshSongViews(false);
    }
    gTakeList = nullptr;
    gTakeSysEx.clear();
    DisposeHandle(list);
}

void EndRecording()
{
    RestoreRecordTrackPlay();
    FinishTake();
    StopCollectingSysEx();
    ReleaseRecordBuffer(kRecordPort);
    gRecordFlags &= ~kRecordStartedBit;
    gRecording = false;
    WaitForFirstNote(false);
    EndPlayback(1);
    // A count-off that the stop cut short does not carry over to the next run.
    gMidiClock.countOffBarsLeft = 0;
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
constexpr Size kPrefPunchFlags = 36;
constexpr Size kPrefPunchIn = 38;
constexpr Size kPrefPunchOut = 42;
constexpr Size kPrefRecordOptions = 50;
// The punch flags that are settings; the others belong to a run.
constexpr UInt8 kStoredPunchFlags = kPunchOn | kPunchStopAtOut | kPunchPartial;
constexpr UInt32 kCountOffModeBits = 0x07;

}  // namespace

void LoadRecordSettings()
{
    gPunchIn = static_cast<SInt32>(PrefU32(kPrefPunchIn));
    gPunchOut = static_cast<SInt32>(PrefU32(kPrefPunchOut));
    gPunchFlags = static_cast<UInt8>((gPunchFlags & ~kStoredPunchFlags) | (PrefU8(kPrefPunchFlags) & kStoredPunchFlags));
    const UInt32 options = PrefU32(kPrefRecordOptions);
    gRecordOptions = options & ~kCountOffModeBits;
    gCountOffMode = static_cast<UInt8>(std::min<UInt32>(options & kCountOffModeBits, 2));
}

void StoreRecordSettings()
{
    SetPrefU8(kPrefPunchFlags, static_cast<UInt8>((PrefU8(kPrefPunchFlags) & ~kStoredPunchFlags) | (gPunchFlags & kStoredPunchFlags)));
    SetPrefU32(kPrefPunchIn, static_cast<UInt32>(gPunchIn));
    SetPrefU32(kPrefPunchOut, static_cast<UInt32>(gPunchOut));
    SetPrefU32(kPrefRecordOptions, (gRecordOptions & ~kCountOffModeBits) | (gCountOffMode & kCountOffModeBits));
}

bool IsPunchActive() { return (gPunchFlags & (kPunchOn | kPunchHold | kPunchPartial)) != 0; }
bool IsPunchRangeUsed() { return (gPunchFlags & (kPunchHold | kPunchPartial)) != 0; }
bool IsOverdub() { return (gRecordOptions & kRecordOverdub) != 0; }

SInt32 GetCountOffMode()
{
    if (gExternalSync) return 0;
    return gCountOffMode;
}

void ComputeRecordRange(SInt32* start, SInt32* end)
{
    if (gPlayRangeEnd.tick == 0) InitTimeRecord(&gPlayRangeEnd, kNoEnd);
    SInt32 e = kNoEnd;
    if (!IsPunchActive()) {
        InitTimeRecord(&gPlayRangeStart, 1);
        SetPlayPosition(1);
        InitTimeRecord(&gPlayRangeEnd, e);
    } else {
        const UInt8 f = gPunchFlags;
        if ((f & (kPunchPartial | kPunchOn)) == kPunchPartial) {
            SInt32 s = gPlayPosition.tick;
            if (!(f & kPunchHold) && gPlayRangeStart.tick != 0) {
                s = gPlayRangeStart.tick;
                SetPlayPosition(s);
            }
            InitTimeRecord(&gPlayRangeStart, s);
            InitTimeRecord(&gPlayRangeEnd, kNoEnd);
        } else {
            InitTimeRecord(&gPlayRangeStart, gPunchIn);
            InitTimeRecord(&gPlayRangeEnd, gPunchOut);
            // The run pre-rolls from where the user located.
            SetPlayPosition(std::max<SInt32>(1, std::min(gLocateTick, gPunchIn)));
        }
        if ((f & kPunchOn) && (f & kPunchStopAtOut)) e = gPlayRangeEnd.tick;
    }
    *start = gPlayPosition.tick;
    *end = e;
}

bool IsRecording() { return gRecording; }
bool IsRecordingStarted() { return (gRecordFlags & kRecordStartedBit) != 0; }

SInt32 BeginRecording()
{
    MidiInputPort* port = FirstInputPort();
    // Nothing played before the start is recorded.
    if (port) {
        InputEvent e;
        while (port->ring.Read(&e)) {
        }
    }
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
    ReleaseRecordBuffer(kRecordPort);
    if (AllocateRecordBuffer(kRecordPort, 1 << 16) != noErr) return kNoRecordMemoryError;
    StartRecordBuffer(kRecordPort);
    // SysEx comes in the input's long buffers: the port collects it while the take runs, up
    // to the record buffer's size.
    gTakeSysEx.clear();
    StopCollectingSysEx();
    if (gRecordFlags & kSysExCriterion) {
        const UInt32 capacity = PrefU32(kPrefRecordBuffer);
        SetSysExRecordCapacity(kRecordPort, capacity ? capacity : 131072);
        SetSysExInputBuffers(true);
        gCollectingSysEx = true;
    }
    // What is played goes thru to the record track's output.
    SetInputThruTarget(TrackSendRoutine(gCurrentTrack), gCurrentTrack->portChannel);
    // A take that replaces the track's events keeps them from sounding under it.
    if (!IsOverdub()) {
        gSavedPlayFlags = gCurrentTrack->playFlags;
        gCurrentTrack->playFlags = static_cast<UInt8>(gCurrentTrack->playFlags & ~kTrackAudible);
        gRecordTrackSilenced = true;
    }
    gRecordFlags &= ~kRecordStartedBit;
    gRecording = true;
    gRunStartTick = start;
    gRangeStart = gPlayRangeStart.tick;
    gRangeEnd = gPlayRangeEnd.tick ? gPlayRangeEnd.tick : kNoEnd;
    PushPlayProcedure(RecordingProc);
    const SInt32 mode = GetCountOffMode();
    const SInt32 bars = mode == 1 ? std::max<SInt32>(0, gCountOffBarsBeforeRecording) : (mode == 2 ? -1 : 0);
    StartRecordRun(end, bars);
    return 0;
}

void DrainInputToRecordBuffer()
{
    MidiInputPort* port = FirstInputPort();
    if (!port) return;
    const SInt32 in = gRangeStart;
    const SInt32 out = gRangeEnd;
    InputEvent e;
    while (port->ring.Read(&e)) {
        SInt32 tick = static_cast<SInt32>(e.tick);
        const UInt8 kind = e.status & 0xF0;
        const bool noteOn = kind == 0x90 && e.data2 != 0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && e.data2 == 0);
        if (tick < gRunStartTick) {
            // Played during the count-off: a note just before the downbeat counts as on it.
            if (noteOff) continue;
            if (noteOn && gRunStartTick - tick >= SixteenthTicks()) continue;
            tick = in;
        }
        if (tick >= in && tick < out) {
            gRecordFlags |= kRecordStartedBit;
        } else {
            if (tick >= out) gRecordFlags &= ~kRecordStartedBit;
            continue;
        }
        const UInt8 bytes[3] = {e.status, e.data1, e.data2};
        ParseMidiInputRun(bytes, 1u + DataBytes(e.status), kRecordPort, tick);
    }
    TakeSysExInRange();
}

void RecordingProc()
{
    const bool stopping = (gClockFlags.load() & kClockStopBit) != 0;
    DrainInputToRecordBuffer();
    if (!stopping && IsSequencerRunning()) return;
    EndRecording();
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
