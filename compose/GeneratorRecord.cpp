// The generator record of a track and its takes (see GeneratorRecord.h).

#include "compose/GeneratorRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "compose/TakeGeneration.h"
#include "editors/edit_services.h"
#include "editors/generator_services.h"
#include "editors/menu_services.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Manages the per-track generator record: the source list, the generated takes that can stand in
// for it, and the logs and seeds that go with them. A track plays whichever list its events handle
// refers to, so selecting, applying, recording and releasing takes come down to changing that
// handle, and the source list has to be back in place before takes are disposed. Work on a record
// runs with its track selected through WithRecordTrack. While gRecordingRecord is set, take
// selections and octave shifts are logged, and FinishTakeRecording later replays that log into one
// new source list.
SInt32 gWindowTrack = -1;
// Number of a track whose record has a second take (takes[1]), or -1 for none. It is cleared or
// chosen again whenever such a record loses its takes.
SInt32 gJamTrack = -1;
TrackGeneratorRecord* gRecordingRecord = nullptr;
// Stamped on each logged switch, so that FinishTakeRecording can tell which pass through the loop
// a switch belongs to.
SInt32 gLoopCycleCount = 0;
// When set, this supplies the answer in ConfirmGeneratorTrackChange instead of the alert.
GeneratorConfirmAnswer gGeneratorConfirmAnswer = nullptr;

namespace {

SInt32 gLastRenderedCycle = -1;

TrackGeneratorRecord* RecordIn(Handle h) { return h ? reinterpret_cast<TrackGeneratorRecord*>(*h) : nullptr; }

}  // namespace

TrackGeneratorRecord* GeneratorRecordOf(TrackRecord* track)
{
    // The shared blank track never has a record, so callers get null for it just as they do for a
    // missing track.
    if (!track || track == &gBlankTrackRecord) return nullptr;
    return RecordIn(track->generatedTake.get());
}

TrackGeneratorRecord* CurrentGeneratorRecord() { return GeneratorRecordOf(gCurrentTrack); }

// Puts back the "none" values, which are -1 and not zero, and frees the pass logs. The takes, the
// source list and the seeds are left alone, so a caller that drops the takes must dispose them
// itself, as ReleaseTakes does.
void ResetGeneratorRecord(TrackGeneratorRecord* r)
{
    if (!r) return;
    r->appliedTake = -1;
    r->currentTake = -1;
    r->trackNumber = -1;
    for (GeneratorLogEntry& e : r->passLogs) {
        DisposeHandle(e.text);
        e = GeneratorLogEntry{nullptr, 0, kNoAlgorithm, 0};
    }
}

TrackGeneratorRecord* GetOrCreateGeneratorRecord()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return nullptr;
    if (TrackGeneratorRecord* r = CurrentGeneratorRecord()) return r;
    Handle h = NewHandleClear(sizeof(TrackGeneratorRecord));
    if (!h) return nullptr;
    // Locked because the code keeps raw pointers into the record, such as gRecordingRecord, which
    // a moved block would leave dangling.
    HLock(h);
    gCurrentTrack->generatedTake.set(h);
    ResetGeneratorRecord(RecordIn(h));
    return RecordIn(h);
}

// Frees the record with everything it owns. The source list is not disposed, because it is the
// track's own event list and outlives the record.
void DisposeGeneratorRecord(Handle h)
{
    TrackGeneratorRecord* r = RecordIn(h);
    if (!r) {
        DisposeHandle(h);
        return;
    }
    // Later LogTakeSwitch and FinishTakeRecording calls would otherwise work on freed memory.
    if (gRecordingRecord == r) gRecordingRecord = nullptr;
    for (Handle& take : r->takes) {
        DisposeHandle(take);
        take = nullptr;
    }
    for (GeneratorLogEntry& e : r->passLogs) DisposeHandle(e.text);
    DisposeHandle(r->recordingSource);
    DisposeHandle(r->switchLog);
    DisposeHandle(r->seedHistory);
    DisposeHandle(h);
}

void DisposeTrackGeneratorRecord(TrackRecord* t)
{
    Handle h = t ? t->generatedTake.get() : nullptr;
    if (!h) return;
    TrackGeneratorRecord* r = RecordIn(h);
    // If the track is playing a take, it gets its source list back first; the takes are about to
    // be disposed and the track would be left with a dead handle.
    if (r->sourceList && t->events.get() != r->sourceList) {
        for (Handle take : r->takes)
            if (take == t->events.get()) t->events.set(r->sourceList);
    }
    if (gJamTrack == t->number && r->takes[1]) gJamTrack = -1;
    DisposeGeneratorRecord(h);
    t->generatedTake.clear();
}

// Takes the record off the track and hands it to the caller, who then owns it. The takes are
// dropped, but the logs and seeds stay in the record. Returns null when the track has no record.
Handle DetachGeneratorRecordForUndo(TrackRecord* t)
{
    Handle h = t ? t->generatedTake.get() : nullptr;
    if (!h) return nullptr;
    TrackGeneratorRecord* r = RecordIn(h);
    if (r->sourceList) {
        for (Handle take : r->takes)
            if (take && take == t->events.get()) t->events.set(r->sourceList);
        if (gJamTrack == t->number && r->takes[1]) gJamTrack = -1;
        for (Handle& take : r->takes) {
            DisposeHandle(take);
            take = nullptr;
        }
        r->sourceList = nullptr;
        r->currentTake = -1;
        r->appliedTake = -1;
    }
    if (gRecordingRecord == r) gRecordingRecord = nullptr;
    t->generatedTake.clear();
    return h;
}

GeneratorLogEntry* PassLog(TrackGeneratorRecord* r, int take, int pass)
{
    if (!r || take < 0 || take >= kTakeCount || pass < 0 || pass >= kMaxPasses) return nullptr;
    // The logs lie in one flat array, kMaxPasses entries per take, so pass 1 of take 2 is entry 2
    // * kMaxPasses + 1.
    return &r->passLogs[take * kMaxPasses + pass];
}

void AppendPassLog(GeneratorLogEntry* e, const char* text)
{
    if (!e || !text || !*text) return;
    const size_t add = std::strlen(text);
    // The old length is measured from the text and not from the handle, whose size can exceed the
    // text it holds.
    const size_t old = e->text ? std::strlen(*e->text) : 0;
    if (!e->text) {
        e->text = NewHandleClear(static_cast<Size>(add + 1));
        if (!e->text) return;
    } else {
        SetHandleSize(e->text, static_cast<Size>(old + add + 1));
        // If the handle can't grow, the existing text and length stay as they were.
        if (MemError() != noErr) return;
    }
    // Copies the terminator along and overwrites the old one. Appending "cde" to "ab" writes four
    // bytes at offset 2 and gives a length of 6, since the stored length counts the terminator and
    // is capped at 0xFFFF.
    std::memcpy(*e->text + old, text, add + 1);
    e->length = static_cast<UInt16>(std::min<size_t>(old + add + 1, 0xFFFF));
}

const char* LogText(const GeneratorLogEntry* e) { return e && e->text ? *e->text : nullptr; }

// Answers -1 for the source list, the slot number plus one for a take, and 0 for a list that is
// neither; a list in takes[3] gives 4. SetGeneratedTake uses the same numbering.
SInt32 FindGeneratedTake(Handle list)
{
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r || !list) return 0;
    if (list == r->sourceList) return -1;
    for (int i = 0; i < kTakeSlots; ++i)
        if (r->takes[i] == list) return i + 1;
    return 0;
}

// Only stores the handle. The one it replaces is not disposed, and an index of 0 or beyond the
// slots changes nothing.
void SetGeneratedTake(Handle list, SInt32 index)
{
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r) return;
    if (index == -1) r->sourceList = list;
    if (index >= 1 && index <= kTakeSlots) r->takes[index - 1] = list;
}

void SetCurrentTake(TrackGeneratorRecord* r, SInt32 take)
{
    if (!r) return;
    r->currentTake = take;
    UpdateTakeItems();
}

// Runs `step` with the record's track as the current one, then selects the former track again. A
// record without a track number (-1) runs on whatever track is current. Since `step` is a plain
// function pointer, callers pass their values through `argument` in a small struct.
void WithRecordTrack(TrackGeneratorRecord* r, void (*step)(TrackGeneratorRecord*, void*), void* argument)
{
    if (!r) return;
    const UInt32 saved = gCurrentTrackNumber;
    if (r->trackNumber >= 0 && static_cast<UInt32>(r->trackNumber) != saved) SelectTrackNumber(static_cast<UInt32>(r->trackNumber));
    step(r, argument);
    if (gCurrentTrackNumber != saved) SelectTrackNumber(saved);
}

void SetCurrentTrackList(Handle list)
{
    // Setting the list already in use does nothing, so no change notices go out for it.
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord || gCurrentTrack->events.get() == list) return;
    NotifyTrackChangedWhilePlaying();
    gCurrentTrack->events.set(list);
    UpdateEventBytes();
    NotifyTrackEventsEdited();
}

namespace {

void SetTrackLengthTo(SInt32 length)
{
    // A length of zero or less means none was recorded, and the track keeps the length it has.
    if (length > 0) SetTrackLength(length);
}

}  // namespace

void RestoreSourceList(TrackGeneratorRecord* r)
{
    if (!r || !r->sourceList || !gCurrentTrack || gCurrentTrack->events.get() == r->sourceList) return;
    SetCurrentTrackList(r->sourceList);
    SetTrackLengthTo(r->trackLength);
}

void SelectTake(TrackGeneratorRecord* r, Handle* slots, SInt32 take, SInt32 tick, UInt32 flags)
{
    if (!r) return;
    // Read before SetCurrentTake overwrites it; the label refresh and the play range test below
    // both need the former take.
    const SInt32 prev = r->currentTake;
    // Logged only when this very record is being recorded, so selecting takes of another track
    // leaves the log alone.
    if (gRecordingRecord == r) LogTakeSwitch(take, 0, tick);
    SetCurrentTake(r, take);
    RefreshTakeLabel(prev);
    struct Args {
        Handle* slots;
        SInt32 take, tick;
        bool changed;
    } args{slots, take, tick, false};
    WithRecordTrack(r, [](TrackGeneratorRecord* rec, void* a) {
        Args& x = *static_cast<Args*>(a);
        if (x.take < 0 && x.tick != 0) return;
        const SInt32 index = x.take < 0 ? 0 : x.take;
        if (index >= kTakeSlots) return;
        Handle list = x.slots[index];
        if (!list || gCurrentTrack->events.get() == list) return;
        SetCurrentTrackList(list);
        gCurrentTrack->stateFlags &= static_cast<UInt8>(~kTrackResyncIdle);
        RecalcTrackLength(true);
        (void)rec;
        x.changed = true;
    }, &args);
    if (r->trackNumber == gWindowTrack) RefreshTakeLabel(take);
    // The play range moves to the selection only outside recording and only when the take chosen
    // is the one already current. A former take of -1 counts as 0 here, so choosing take 0 from
    // the source also qualifies.
    const bool rangeDiffers = gPlayRangeStart.tick != gSelectionStart.tick || gPlayRangeEnd.tick != gSelectionEnd.tick;
    if (gRecordingRecord != r && rangeDiffers && (flags & kSelectSetsPlayRange) && take == std::max<SInt32>(prev, 0))
        SetPlayRangeToSelection();
    if (!(flags & kSelectSkipRegeneration)) {
        RegenerateMarkedTracks(r, true);
        if (!gPlayRangeSet && take != r->appliedTake) {
            SetPlayRangeToSelection();
            gPlayRangeSet = true;
        }
    }
    ShowJamState();
    if (args.changed) RefreshSongViews(false);
    if (!(flags & kSelectSkipTransport)) ReconcileTransportRequests();
}

void KeepTake(TrackGeneratorRecord* r, bool undoable, bool refresh)
{
    if (!r || !r->sourceList) return;
    const SInt32 t = r->currentTake;
    // Leaves out the slots past the generated takes, which can't become the track's own list.
    if (t >= kTakeCount) return;
    // Apply makes the current take the track's own list; applied again it gives the former list
    // back (the take the list was swapped with, whichever take is current then).
    SInt32 slot;
    // With source list A and take 2 holding B, the first call makes B the source, puts A in slot 2
    // and sets appliedTake to 2. The next call swaps slot 2 again, so A is back and appliedTake is
    // -1.
    if (r->appliedTake < 0) {
        if (t < 0) return;
        slot = t;
        r->appliedTake = t;
    } else {
        slot = r->appliedTake;
        r->appliedTake = -1;
    }
    struct Args {
        SInt32 slot;
        bool undoable, refresh;
    } args{slot, undoable, refresh};
    WithRecordTrack(r, [](TrackGeneratorRecord* rec, void* a) {
        Args& x = *static_cast<Args*>(a);
        // The track must hold its source list before the undo step begins; otherwise the step
        // would start from the take being heard.
        RestoreSourceList(rec);
        if (x.undoable) DoUndoableTrackEdit(BeginPulsewrightUndo);
        // The former source now sits in the take slot, so a later ReleaseTakes disposes that list
        // and leaves the kept one with the track.
        std::swap(rec->sourceList, rec->takes[x.slot]);
        if (x.refresh) {
            SetCurrentTake(rec, -1);
            RefreshTakeLabel(x.slot);
        }
        SetCurrentTrackList(rec->sourceList);
        RecalcTrackLength(true);
        // RestoreSourceList sets this length again, so it has to follow the new source list.
        rec->trackLength = GetTrackLength();
        if (x.undoable)
            if (GeneratorSettings* copy = TrackSettingsCopy()) {
                // The log text is exchanged together with the list, which lets RestoreTakeSeed
                // find the seed of the applied take in the track's settings. Being an exchange, it
                // is reversed by the second call. The slot is always within range here, so the log
                // is never null.
                GeneratorLogEntry* log = PassLog(rec, x.slot, 0);
                Handle kept = copy->logText.get();
                copy->logText.set(log->text);
                log->text = kept;
                log->length = kept ? static_cast<UInt16>(std::strlen(*kept) + 1) : 0;
            }
    }, &args);
    MarkDocumentDirty();
    if (refresh) RefreshSongViews(false);
}

// Gives the track its source list back, then disposes the takes and resets the record, which
// itself stays on the track. A null argument means the current track's record. Nothing happens
// while the record is generating or when it has no source list.
void ReleaseTakes(TrackGeneratorRecord* r)
{
    if (!r) r = CurrentGeneratorRecord();
    if (!r || r->generating || !r->sourceList) return;
    WithRecordTrack(r, [](TrackGeneratorRecord* rec, void*) {
        if (gCurrentTrack->events.get() != rec->sourceList) {
            RestoreSourceList(rec);
            RebuildTrackDataSpans();
            RefreshSongViews(false);
        }
    }, nullptr);
    // This drops a recording without rendering it; ConfirmGeneratorTrackChange therefore turns
    // record mode off before coming here.
    if (gRecordingRecord == r) gRecordingRecord = nullptr;
    r->sourceList = nullptr;
    for (Handle& take : r->takes) {
        DisposeHandle(take);
        take = nullptr;
    }
    // Saved first because the reset sets trackNumber to -1, and the window test needs the old
    // value.
    const SInt32 number = r->trackNumber;
    ResetGeneratorRecord(r);
    if (number == gWindowTrack) {
        RefreshTakeLabels();
        LoadTrackGeneratorSettings();
    }
    // With several takes requested, this record may have been the jam track, so the current
    // section is searched for the first track that still has a second take.
    if (r->requestedTakes > 1) {
        gWindowTrack = -1;
        gJamTrack = -1;
        if (gCurrentSection)
            for (UInt16 i = 0; i < gCurrentSection->trackCount && gJamTrack < 0; ++i)
                if (TrackGeneratorRecord* other = GeneratorRecordOf(GetNthTrackRecord(i)); other && other->takes[1])
                    gJamTrack = GetNthTrackRecord(i)->number;
    }
    UpdatePreviousButton();
}

// Returns true when the track change may go ahead. The user is asked only if the track is playing
// something other than its source list. Answer 1 applies the take, 2 stops the change, and any
// other answer releases the takes without keeping one.
bool ConfirmGeneratorTrackChange()
{
    TrackGeneratorRecord* r = nullptr;
    if (gWindowTrack >= 0) r = GeneratorRecordOf(GetTrackRecordByNumber(static_cast<UInt16>(gWindowTrack)));
    // Falls back to the current track when the window's track has no record.
    if (!r) r = CurrentGeneratorRecord();
    if (!r || r->generating || !r->sourceList || r->trackNumber < 0) return true;
    // Finishes a running recording first. That can replace the source list, so it has to come
    // before the comparison with the track's list.
    SetRecordMode(false);
    TrackRecord* track = GetTrackRecordByNumber(static_cast<UInt16>(r->trackNumber));
    if (!track) return true;
    if (track->events.get() != r->sourceList) {
        Str255 label, reason;
        char text[64];
        // The track's label: its number and its name without trailing blanks.
        int n = 32;
        while (n > 0 && (track->name[n - 1] == ' ' || track->name[n - 1] == 0)) --n;
        // Track numbers count from 0 but are shown from 1, so track 4 named "Bass" reads "5 Bass".
        // The precision n bounds the read, as a full 32-character name need not end in a zero.
        std::snprintf(text, sizeof text, "%d %.*s", track->number + 1, n, track->name);
        CToPString(text, label);
        CToPString(track == gCurrentTrack ? "Disposing Pulsewright tracks" : "changing tracks", reason);
        SetParamText(label, reason, nullptr, nullptr);
        // The window is disabled during the question, so its controls can't change the takes while
        // the answer is pending.
        if (gPulsewrightWindow) EnableWindow(gPulsewrightWindow->window, FALSE);
        const SInt16 answer = gGeneratorConfirmAnswer ? gGeneratorConfirmAnswer() : RunAlert(510, 0);
        if (gPulsewrightWindow) EnableWindow(gPulsewrightWindow->window, TRUE);
        // Cancel stops the change and keeps the take in use.
        if (answer == 2) return false;
        if (answer == 1) KeepTake(r, true, true);
    }
    ReleaseTakes(r);
    UpdateTrackTypeButton();
    return true;
}

void TransposeTakes(TrackGeneratorRecord* r, SInt32 n)
{
    if (!r || n == 0) return;
    // Keeps the running total, which FinishTakeRecording uses to bring the takes back to zero
    // before and after replaying.
    r->transposition = static_cast<SInt8>(r->transposition + n);
    std::vector<Handle> lists(r->takes, r->takes + kTakeCount);
    // The source list is shifted along with the takes, so switching between them stays in one key.
    lists.push_back(r->sourceList);
    NotifyTrackChangedWhilePlaying();
    for (Handle list : lists) {
        if (!list) continue;
        auto* e = reinterpret_cast<SeqEvent*>(*list);
        e = FindEventAtOrAfter(e, gSelectionStart.tick);
        // Covers the selection from its start up to but not including its end. A tick of zero
        // marks the end of the list. Only note-on events change, and keys are held to 0..127, so
        // key 120 raised by 12 becomes 127.
        for (; e && UInt32(e->tick) != 0 && static_cast<SInt32>(UInt32(e->tick)) < SInt32(gSelectionEnd.tick); e = NextEventPtr(e))
            if ((e->status & 0xF0) == 0x90) e->data[0] = static_cast<UInt8>(std::clamp<SInt32>((e->data[0] & 0x7F) + n, 0, 127));
    }
    NotifyTrackEventsEdited();
    MarkDocumentDirty();
    RefreshEventViews();
}

void OctaveCommand(SInt16 id)
{
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r) return;
    const SInt32 n = id == 41 ? -12 : 12;
    TransposeTakes(r, n);
    // Logs the same take again with the shift, so that the replay can apply it at the same point.
    // Without a recording this does nothing.
    LogTakeSwitch(r->currentTake, n, 0);
}

// ---- Take recording -------------------------------------------------------------------------------

void LogTakeSwitch(SInt32 take, SInt32 transposition, SInt32 tick)
{
    TrackGeneratorRecord* r = gRecordingRecord;
    if (!r) return;
    // Tick 0 stands for "now": the play position when the transport runs, otherwise the loop
    // start.
    if (tick == 0) tick = gTransportRunning ? SInt32(gPlayPosition.tick) : r->recordLoopStart;
    const Size old = r->switchLog ? GetHandleSize(r->switchLog) : 0;
    if (!r->switchLog) r->switchLog = NewHandle(0);
    if (!r->switchLog) return;
    SetHandleSize(r->switchLog, old + static_cast<Size>(sizeof(TakeSwitch)));
    if (MemError() != noErr) return;
    // A centre (source) selection is logged as take 8, silence as -1.
    const SInt32 logged = take < 0 ? kSilenceTake : take == kSilenceTake ? -1 : take;
    const TakeSwitch s{logged, tick, gLoopCycleCount, transposition};
    std::memcpy(*r->switchLog + old, &s, sizeof s);
}

// Any recording in progress is finished first, whether the mode is being turned on or off. Turning
// it on needs a current record with a source list, else nothing further happens.
void SetRecordMode(bool on)
{
    if (gRecordingRecord) FinishTakeRecording();
    if (!on) {
        SetRecordButton(false);
        return;
    }
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r || !r->sourceList) return;
    r->transposition = 0;
    // HandToHand replaces `copy` with a handle to a duplicate, so the recording has its own source
    // to copy from and the track's list is untouched.
    Handle copy = r->sourceList;
    if (HandToHand(&copy) != noErr) return;
    DisposeHandle(r->recordingSource);
    r->recordingSource = copy;
    // Has to precede the undo step, so that undo returns to the source list and not to a take.
    RestoreSourceList(r);
    DoUndoableTrackEdit(BeginPulsewrightUndo);
    r->recordLoopStart = gSelectionStart.tick;
    r->recordLoopEnd = gSelectionEnd.tick;
    if (!gTransportRunning) gLoopCycleCount = 0;
    // Set before SelectTake, which logs only for the recording record. That call writes the first
    // entry, and the replay takes its first cycle and opening take from it.
    gRecordingRecord = r;
    SelectTake(r, r->takes, r->currentTake, gSelectionStart.tick, 0);
    gLastRenderedCycle = gLoopCycleCount - 1;
    SetRecordButton(true);
}

namespace {

Handle ListOfSwitch(TrackGeneratorRecord* r, SInt32 take)
{
    if (take == kSilenceTake) return r->recordingSource;
    if (take < 0 || take >= kTakeCount) return nullptr;
    return r->takes[take];
}

}  // namespace

// Renders the logged switches into a new list and makes it the track's source list. If there is no
// log, no source copy or an empty loop, the track keeps the list it has and only the recording
// data is released.
void FinishTakeRecording()
{
    TrackGeneratorRecord* r = gRecordingRecord;
    if (!r) return;
    // Cleared at the start, so nothing done below is logged or finishes the recording a second
    // time.
    gRecordingRecord = nullptr;
    while (r->transposition != 0) TransposeTakes(r, r->transposition > 0 ? -12 : 12);
    const SInt32 start = r->recordLoopStart, end = r->recordLoopEnd, length = end - start;
    std::vector<TakeSwitch> log;
    if (r->switchLog) {
        const size_t n = static_cast<size_t>(GetHandleSize(r->switchLog)) / sizeof(TakeSwitch);
        log.resize(n);
        std::memcpy(log.data(), *r->switchLog, n * sizeof(TakeSwitch));
    }
    // A zeroed end marker alone is a valid empty list, to which the ranges are added.
    Handle rendered = NewHandleClear(kEndMarkerSize);
    if (rendered && length > 0 && r->recordingSource && !log.empty()) {
        // The source outside the loop, the loop's cycles as played, the rest after them.
        CopyEventRange(rendered, r->recordingSource, 1, start, 0);
        const SInt32 lastCycle = log.back().cycle;
        const SInt32 firstCycle = log.front().cycle;
        size_t k = 0;
        SInt32 inForce = log.front().take;
        for (SInt32 cycle = firstCycle; cycle <= lastCycle; ++cycle) {
            // Offset added to the copied events. With a loop from 960 to 1920 and first cycle 3,
            // cycle 4 gives 960, so an event at 1000 lands at 1960.
            const SInt32 out = start + (cycle - firstCycle) * length - start;
            SInt32 from = start;
            // Each switch closes the stretch of the take before it. Switches at 1200 and 1500 in
            // that loop copy 960..1200, 1200..1500 and then 1500..1920, each from the take in
            // force at the time. A cycle without switches copies the whole loop from one take.
            while (k < log.size() && log[k].cycle == cycle) {
                const TakeSwitch& s = log[k];
                // Positions outside the loop are held to its ends; a switch at the very start then
                // closes an empty stretch.
                const SInt32 at = std::clamp(s.tick, start, end);
                if (Handle list = ListOfSwitch(r, inForce)) CopyEventRange(rendered, list, from, at, out);
                // Shifts the takes themselves only after the stretch before the switch is copied,
                // so earlier notes keep their old pitch and later ones get the new.
                if (s.transposition) TransposeTakes(r, s.transposition);
                inForce = s.take;
                from = at;
                ++k;
            }
            if (Handle list = ListOfSwitch(r, inForce)) CopyEventRange(rendered, list, from, end, out);
        }
        // What follows the loop moves back by the extra cycles. Three cycles of 960 ticks shift it
        // by 1920, so an event at 1920 lands at 3840.
        CopyEventRange(rendered, r->recordingSource, end, 0x7FFFFFFF, (lastCycle - firstCycle) * length);
        while (r->transposition != 0) TransposeTakes(r, r->transposition > 0 ? -12 : 12);
        struct Args {
            Handle list;
        } args{rendered};
        WithRecordTrack(r, [](TrackGeneratorRecord* rec, void* a) {
            Handle list = static_cast<Args*>(a)->list;
            rec->sourceList = list;
            SetCurrentTrackList(list);
            RecalcTrackLength(true);
            rec->trackLength = GetTrackLength();
        }, &args);
        // The track holds the list now, so the disposal below must not touch it. Only a list that
        // was never used is freed there.
        rendered = nullptr;
        RefreshSongViews(false);
    }
    DisposeHandle(rendered);
    DisposeHandle(r->switchLog);
    r->switchLog = nullptr;
    DisposeHandle(r->recordingSource);
    r->recordingSource = nullptr;
    SetRecordButton(false);
}

// ---- Seeds --------------------------------------------------------------------------------------

bool ParseSeedFromLog(Handle log, RandomState* out)
{
    if (!log || GetHandleSize(log) == 0) return false;
    // The text ends at its terminator (a log handle is larger than its text).
    std::string text(*log, strnlen(*log, static_cast<size_t>(GetHandleSize(log))));
    // The first seed in the text counts, even if later passes added more.
    const size_t at = text.find("Seed = ");
    if (at == std::string::npos) return false;
    // Skips the seven characters of "Seed = ", so the parser starts at the value.
    return ParseRandomState(text.c_str() + at + 7, out);
}

void RestoreTakeSeed(SInt32 take, TrackGeneratorRecord* r)
{
    if (!r) return;
    // A negative take means the track's own list, whose seed is read from the log text in the
    // track's settings. Without settings or a readable seed, the random state stays as it is.
    if (take < 0) {
        RandomState state{};
        GeneratorSettings* copy = TrackSettingsCopy();
        if (copy && ParseSeedFromLog(copy->logText.get(), &state)) RestoreTakeRandomState(&state);
        return;
    }
    if (take >= kTakeCount) return;
    // The first use of a take stores the present random state as its seed; later calls find it set
    // and start again from the same state.
    if (!IsRandomStateSet(&r->takeSeeds[take].take)) SaveTakeRandomState(&r->takeSeeds[take].take);
    RestoreTakeRandomState(&r->takeSeeds[take].take);
}
