/*
 * Runs an operation over a set of tracks as one undo step and rewrites the events of each track it
 * changes. RunOverSelectedTracks takes the undo snapshot, then calls the operation with one track
 * after another current. An operation edits through EditTrackBody, which copies the events into a
 * byte buffer, hands it to the edit and writes it back only when bytes differ. gCurrentTrack is
 * the state that links these steps.
 */
#include "editors/options/TrackEdit.h"

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

bool EditTrackBody(const std::function<void(std::vector<UInt8>& body)>& edit)
{
    if (!gCurrentTrack || !gCurrentTrack->events.get()) return false;
    std::vector<UInt8> body;
    if (!ReadEventBody(gCurrentTrack->events.get(), &body) || body.empty()) return false;
    const std::vector<UInt8> before = body;
    edit(body);
    if (body == before) return false;
    SortEventBody(body);
    NotifyTrackChangedWhilePlaying();
    const OSErr written = WriteEventBody(gCurrentTrack, body);
    NotifyTrackEventsEdited();
    if (written != noErr) return false;
    ClearTrackLengthFlag();
    RecalcTrackLength(true);
    return true;
}

void ForEachBodyEvent(std::vector<UInt8>& body, const std::function<void(SeqEvent* e)>& fn)
{
    for (size_t at = 0; at < body.size();) {
        auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
        const UInt32 size = EventSize(e);
        // A size of zero would never advance, and one past the end would let fn touch bytes
        // outside the body.
        if (size == 0 || at + size > body.size()) break;
        fn(e);
        at += size;
    }
}

bool InTimeSelection(SInt32 tick) { return tick >= SInt32(gSelectionStart.tick) && tick < SInt32(gSelectionEnd.tick); }

bool InEditSelection(const SeqEvent* e)
{
    const SInt32 t = SInt32(e->tick);
    if (InTimeSelection(t)) return true;
    if ((e->status & 0xF0) != 0x90 || (gEditOptionBits & kEditInSelectionOnly)) return false;
    // With a selection from 480, a note at 240 lasting 240 ends on the start and is out; one
    // lasting 241 is in.
    return t < SInt32(gSelectionEnd.tick) && SInt64(t) + NoteDuration(e) > SInt32(gSelectionStart.tick);
}

namespace {

SInt32 gRunUndoKind = 0;

void BeginRunUndo() { BeginUndoTask(gRunUndoKind); }

}  // namespace

bool RunOverSelectedTracks(SInt32 undoKind, SongWalkFn fn, void* arg, bool bySection)
{
    gRunUndoKind = undoKind;
    // The tracks the sequence window shows, or the selected ones.
    const TrackSet set = CollectEditTracks();
    // The snapshot has to come before the first edit, and without it no track is touched.
    if (!DoUndoableTrackEditWithSet(BeginRunUndo, set)) return false;
    MarkDocumentDirty();
    // The walk makes other tracks current, so the number is kept to select this one again
    // afterwards.
    const UInt32 current = gCurrentTrack ? gCurrentTrack->number : 0;
    ForEachEditTrack(set, [&](unsigned) {
        if (!gCurrentTrack->events.get()) return;
        fn(arg);
        if (bySection && gCurrentTrack && gCurrentTrack->subCount > 0) ApplyToSelectionBySection(fn, arg);
    });
    SelectEditTrack(current);
    RefreshEventViews();
    return true;
}
