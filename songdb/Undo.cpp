// The undo ring, the undoable edits and the exchange of snapshots with the live song.

#include "songdb/Undo.h"

#include <cstring>
#include <new>
#include <vector>

#include "compose/GeneratorRecord.h"
#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/LaneRows.h"
#include "editors/undo_services.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "media/undo_services.h"
#include "midi/OutputRouting.h"
#include "midi/Engine.h"
#include "midi/undo_services.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/SectionsWindow.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "shell/ErrorReporter.h"
#include "shell/GuardedMemory.h"
#include "shell/PStrings.h"
#include "shell/DrawingUtilities.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/SectionCopy.h"
#include "songdb/EventList.h"
#include "songdb/SectionFollow.h"
#include "songdb/TrackLength.h"
#include "songdb/ProgramNames.h"
#include "media/AudioFileSweep.h"

// Keeps a ring of undo records and exchanges their contents with the live song. An edit first
// opens a record, copies what it may change into it and then runs a callback that names the task.
// Undo and Redo share one path: applying a record swaps its contents with the live ones, so
// afterwards it holds the other side. Used slots run from tail up to head, and current stands one
// past the last edit still in effect. A failed snapshot or exchange empties the whole history, so
// record contents must not be used after ReportUndoMemoryFailure.
UndoRing* gUndoRing = nullptr;
SInt32 gUndoLevels = 48;
UInt8 gSelectionHighKey = 127;
UInt8 gSelectionLowKey = 0;
Str255 gUndoMenuText = "\x05Undo ";
Str255 gRedoMenuText = "\x05Redo ";
Str255 gUndoAcceleratorText = {0};
Str255 gRedoAcceleratorText = {0};

// The message "Sorry, not enough memory to Undo." is program message 11.
constexpr SInt32 kUndoMemoryMessage = 11;

namespace {

SInt32 gRingLevels = 0;  // the level count the ring block was made for

// Gives a plain pointer into the block, good until the block moves or is resized.
SectionHeader* HeaderOf(Handle h)
{
    return h && *h ? reinterpret_cast<SectionHeader*>(*h) : nullptr;
}

UndoRecord& Slot(SInt32 i)
{
    return gUndoRing->slots[i];
}

// The number of sections is not stored; it follows from the array's size, 3 for 24 bytes of 8-byte
// handles. The array must therefore be exactly as long as the section table it mirrors.
UInt32 SnapshotCount(const UndoRecord* r)
{
    return r->sectionSnapshots ? static_cast<UInt32>(GetPtrSize(reinterpret_cast<Ptr>(r->sectionSnapshots)) /
                                                     static_cast<Size>(sizeof(Handle)))
                               : 0;
}

bool RingEmpty()
{
    return !gUndoRing || gUndoRing->head == gUndoRing->tail;
}

// Every slot index from tail up to, not including, head.
template <typename F>
void ForEachUsedSlot(F f)
{
    // The callback returns true to end the walk early.
    if (!gUndoRing) return;
    for (SInt32 i = gUndoRing->tail; i != gUndoRing->head; i = NextUndoSlot(i))
        if (f(Slot(i))) return;
}

UInt32 CurrentPositionWord()
{
    // 0xFF stands for no sub-section. Inside one, the track noted is the parent track that holds
    // it, since that is what leads back to it.
    const UInt8 sub = HasCurrentSubSection() ? static_cast<UInt8>(gCurrentSubIndex) : 0xFF;
    const UInt8 track = static_cast<UInt8>(HasCurrentSubSection() ? gSubSectionParentTrack : gCurrentTrackNumber);
    return MakeUndoPosition(static_cast<UInt16>(gCurrentSectionIndex), sub, track);
}

Handle NewSnapshotBlock(UInt32 size)
{
    Handle h = NewHandleSafe(static_cast<Size>(size));
    if (!h) return nullptr;
    // The header is set up through the current-section globals, so the block is made current for a
    // moment and the caller's context is then put back. Without a saved context the block is given
    // up.
    if (PushSongContext() != noErr) {
        DisposeHandle(h);
        return nullptr;
    }
    SetCurrentSectionPointers(h);
    InitSectionHeader();
    // The record count is worked out from the size; a block of header size alone starts with none.
    gCurrentSection->trackCount = static_cast<UInt16>((size - kSectionHeaderSize) / kTrackRecordSize);
    PopSongContext();
    return h;
}

void AppendAcceleratorText(StringPtr text, ConstStr255Param accel)
{
    AppendPString(text, accel);
}

void UndoNameOf(SInt32 kind, StringPtr out)
{
    out[0] = 0;
    // The string list counts from 1, so kind 0 reads string 1. A negative kind gives an empty
    // name.
    if (kind >= 0) GetIndString(out, kUndoNamesListId, static_cast<SInt16>(kind + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Position word: section index low byte in bits 24-31 and high byte in bits 0-7, sub-section
// index in bits 8-15, track number in bits 16-23.

UInt32 MakeUndoPosition(UInt16 sectionIndex, UInt8 subIndex, UInt8 trackNumber)
{
    // Section 0x0102, sub-section 5 and track 7 pack into 0x02070501. ReadUndoPosition must undo
    // exactly this layout.
    return (static_cast<UInt32>(sectionIndex & 0xFF) << 24) | (static_cast<UInt32>(sectionIndex) >> 8) |
           (static_cast<UInt32>(subIndex) << 8) | (static_cast<UInt32>(trackNumber) << 16);
}

void ReadUndoPosition(UInt32 word, UInt16* sectionIndex, UInt8* subIndex, UInt8* trackNumber)
{
    *sectionIndex = static_cast<UInt16>(((word & 0xFF) << 8) | (word >> 24));
    *trackNumber = static_cast<UInt8>((word >> 16) & 0xFF);
    *subIndex = static_cast<UInt8>((word >> 8) & 0xFF);
}

UInt32 GetUndoPositionWord(Handle snapshot)
{
    SectionHeader* s = HeaderOf(snapshot);
    // Section 0, track 0 and no sub-section, the same word PrepareUndoRecord gives a fresh
    // snapshot.
    if (!s) return 0xFF00;
    UInt32 w;
    // A snapshot uses the first four bytes of its engine chain slot for the position, so that slot
    // must not be read as a handle there.
    std::memcpy(&w, s->engineChain.b, 4);
    return w;
}

void SetUndoPositionWord(Handle snapshot, UInt32 word)
{
    SectionHeader* s = HeaderOf(snapshot);
    if (!s) return;
    s->engineChain.clear();
    std::memcpy(s->engineChain.b, &word, 4);
}

// ---------------------------------------------------------------------------------------------
// Ring.

SInt32 PrevUndoSlot(SInt32 i)
{
    // The ring has gRingLevels + 1 slots, numbered 0 to gRingLevels. With 48 levels the slot
    // before 0 is 48, and the one after 48 is 0.
    return i == 0 ? gRingLevels : i - 1;
}

SInt32 NextUndoSlot(SInt32 i)
{
    return i >= gRingLevels ? 0 : i + 1;
}

static bool AllocateRing(SInt32 levels)
{
    // One slot more than the levels, because a full ring keeps one free: head equal to tail then
    // means empty and nothing else.
    const Size bytes = static_cast<Size>(offsetof(UndoRing, slots)) +
                       static_cast<Size>(sizeof(UndoRecord)) * (static_cast<Size>(levels) + 1);
    Ptr p = NewPtrClear(bytes);
    if (!p) return false;
    gUndoRing = reinterpret_cast<UndoRing*>(p);
    for (SInt32 i = 0; i <= levels; ++i) new (&gUndoRing->slots[i]) UndoRecord();
    gRingLevels = levels;
    return true;
}

void DisposeUndoRing()
{
    if (!gUndoRing) return;
    FreeUndoRecords(1, false);
    // Slots outside tail..head can hold data too, such as the empty snapshot from
    // PrepareUndoRecord. Freeing a slot twice does no harm, as its pointers are nulled the first
    // time.
    for (SInt32 i = 0; i <= gRingLevels; ++i) FreeUndoRecord(&Slot(i));
    DisposePtr(reinterpret_cast<Ptr>(gUndoRing));
    gUndoRing = nullptr;
    gRingLevels = 0;
}

// A different level count drops the whole history, since the records are not carried over to the
// new ring. Values below 1 count as 1.
OSErr SetUndoLevels(SInt32 levels)
{
    if (levels < 1) levels = 1;
    if (gUndoRing && levels == gUndoLevels && levels == gRingLevels) return noErr;
    if (gUndoRing) {
        ClearUndoHistory(1);
        DisposeUndoRing();
    }
    if (!AllocateRing(levels)) {
        // With too little memory for the wanted levels, undo goes on with a single one; not even
        // getting that is fatal.
        if (!AllocateRing(1)) FatalError(MemError() != noErr ? MemError() : memFullErr);
        levels = 1;
    }
    gUndoLevels = levels;
    return noErr;
}

// The record before current, which is the one Undo would apply. With current at the tail this is
// still a slot, but not a used one, so a non-null result does not mean there is something to undo;
// CanUndo tests that.
UndoRecord* CurrentUndoRecord()
{
    if (!gUndoRing) return nullptr;
    return &Slot(PrevUndoSlot(gUndoRing->current));
}

void PrepareUndoRecord()
{
    if (!gUndoRing) SetUndoLevels(gUndoLevels);
    UndoRecord* r = CurrentUndoRecord();
    // A record that already has its snapshot block is left alone, so repeated calls do not wipe
    // it.
    if (!r || r->trackSnapshot) return;
    // Until BeginUndoTask names it, the record has kind -1, and CanUndo and CanRedo refuse it.
    r->kind = -1;
    r->trackSnapshot = NewSnapshotBlock(kSectionHeaderSize);
    if (!r->trackSnapshot) {
        ShowInsufficientMemory(memFullErr);
        return;
    }
    SetUndoPositionWord(r->trackSnapshot, 0xFF00);
}

UndoRecord* OpenUndoRecord()
{
    if (!gUndoRing) SetUndoLevels(gUndoLevels);
    if (gUndoRing->current == gUndoRing->head) {
        const SInt32 n = NextUndoSlot(gUndoRing->head);
        // The next slot being the tail means the ring is full, so the oldest record goes before
        // head moves onto its free slot.
        if (n == gUndoRing->tail) ClearUndoHistory(0);
        gUndoRing->head = gUndoRing->current = n;
    } else {
        // A new edit after some undoing makes the undone records useless, so they are freed. Head
        // stays where it is: the freed slots between current and head have kind -1, which CanRedo
        // refuses.
        for (SInt32 i = gUndoRing->current; i != gUndoRing->head; i = NextUndoSlot(i)) FreeUndoRecord(&Slot(i));
        gUndoRing->current = NextUndoSlot(gUndoRing->current);
    }
    PrepareUndoRecord();
    UndoRecord* r = CurrentUndoRecord();
    std::memcpy(r->effectsWindowBounds, gEffectsWindowBounds, sizeof r->effectsWindowBounds);
    return r;
}

void FreeUndoRecord(UndoRecord* r)
{
    if (!r) return;
    const UInt8 savedDisplay = gDisplayFlagByte;
    // Redrawing is held back while sections are disposed. At the end just this one bit is put
    // back, so changes made to the other display bits in between survive.
    gDisplayFlagByte |= kDisplayNoRedraw;
    if (r->sectionSnapshots) {
        const UInt32 n = SnapshotCount(r);
        for (UInt32 i = 0; i < n; ++i) {
            DisposeDetachedSection(r->sectionSnapshots[i]);
            // The slots are nulled as they go, so a record can be freed again without disposing
            // anything twice.
            r->sectionSnapshots[i] = nullptr;
        }
        DisposePtr(reinterpret_cast<Ptr>(r->sectionSnapshots));
        r->sectionSnapshots = nullptr;
    }
    DisposeProgramNameSets(r->programNames, true);
    r->programNames = nullptr;
    if (r->mixerSnapshot) {
        DisposeDetachedMixerTable(r->mixerSnapshot);
        r->mixerSnapshot = nullptr;
    }
    DisposeDetachedSection(r->trackSnapshot);
    r->trackSnapshot = nullptr;
    DisposeDetachedSection(r->subSectionSnapshot);
    r->subSectionSnapshot = nullptr;
    DisposeHandle(r->pluginOutputSnapshot);
    r->pluginOutputSnapshot = nullptr;
    r->kind = -1;
    gDisplayFlagByte = static_cast<UInt8>((gDisplayFlagByte & ~kDisplayNoRedraw) | (savedDisplay & kDisplayNoRedraw));
}

void FreeUndoRecords(SInt32 mode, bool recount)
{
    if (!gUndoRing) return;
    if (mode == 0) {
        if (gUndoRing->tail == gUndoRing->head) {
            SongAlert("Undo Tail tried to pass undo head!");
        } else {
            // Mode 0 drops the oldest record to make room; the other modes empty the ring and set
            // all three indices to 0.
            FreeUndoRecord(&Slot(gUndoRing->tail));
            gUndoRing->tail = NextUndoSlot(gUndoRing->tail);
        }
    } else {
        while (gUndoRing->tail != gUndoRing->head) {
            FreeUndoRecord(&Slot(gUndoRing->tail));
            gUndoRing->tail = NextUndoSlot(gUndoRing->tail);
        }
        gUndoRing->head = gUndoRing->tail = gUndoRing->current = 0;
    }
    if (recount) {
        // Done after the records are gone, so files and memory held by them alone are no longer
        // counted as used.
        RecountAudioFileUse();
        CompactSongMemory(1048576);
    }
}

void ClearUndoHistory(SInt32 mode)
{
    if (gUndoRing) FreeUndoRecords(mode, true);
}

void ResetUndoTask()
{
    // Emptying comes first: it sets current back to 0, and the record whose kind is then cleared
    // is the one before that.
    ClearUndoHistory(1);
    ResetUndoMenuTexts();
    if (UndoRecord* r = CurrentUndoRecord()) r->kind = -1;
}

void DiscardCurrentUndoRecord(bool putBack)
{
    if (!gUndoRing || gUndoRing->current == gUndoRing->tail) return;
    // Putting back must come before freeing, since the record holds the state from before the
    // edit.
    if (putBack) ApplyUndoRecord(CurrentUndoRecord());
    FreeUndoRecord(CurrentUndoRecord());
    const SInt32 previous = PrevUndoSlot(gUndoRing->current);
    // Head steps back along with current when this was the newest record; otherwise the records
    // ahead of it stay.
    if (gUndoRing->head == gUndoRing->current) gUndoRing->head = previous;
    gUndoRing->current = previous;
    UpdateUndoMenuTexts();
}

void ReportUndoMemoryFailure()
{
    // The whole history goes, not just the failed record, so no half-filled snapshot can be
    // applied later.
    ResetUndoTask();
    ReportError(kUndoMemoryMessage);
}

// ---------------------------------------------------------------------------------------------
// Starting tasks.

void BeginUndoTask(SInt32 kind)
{
    // Names the record that is already open; it opens none itself. The kind picks the menu name
    // and the way ApplyUndoRecord treats the record.
    if (UndoRecord* r = CurrentUndoRecord()) r->kind = kind;
    UpdateUndoMenuTexts();
}

// These take no arguments so that they can be passed as the edit callback. The numbers are
// positions in the undo names list, counted from 0.
void BeginNameEditUndo() { BeginUndoTask(0); }
void BeginRecordUndo() { BeginUndoTask(1); }
void BeginClearUndo() { BeginUndoTask(2); }
void BeginTransposeUndo() { BeginUndoTask(6); }
void BeginDeleteUndo() { BeginUndoTask(7); }
void BeginInsertUndo() { BeginUndoTask(11); }
void BeginContinuousUndo() { BeginUndoTask(20); }
void BeginPitchBendUndo() { BeginUndoTask(21); }
// DoUndoableEditNoTracks compares its callback with this function's address to keep the audio
// tracks as well, so a tempo edit has to pass this one and not a wrapper.
void BeginTempoUndo() { BeginUndoTask(23); }
void BeginSignaturesUndo() { BeginUndoTask(24); }
void BeginDragUndo() { BeginUndoTask(25); }
void BeginGrowUndo() { BeginUndoTask(26); }
void BeginChangePortsUndo() { BeginUndoTask(27); }
void BeginPulsewrightUndo() { BeginUndoTask(30); }
void BeginInsertPluginUndo() { BeginUndoTask(54); }

// ---------------------------------------------------------------------------------------------
// Snapshots.

// Copies the current section header into the record's track snapshot: bytes 2 to 403, with
// copies of its own of the conductor list, the markers, the notation and the lane rows.
static bool SnapshotSectionHeader(UndoRecord* r)
{
    SectionHeader* live = gCurrentSection;
    SectionHeader* snap = HeaderOf(r->trackSnapshot);
    if (!live || !snap) return false;
    // After this copy both headers hold the same handles. The four lists are then cloned, since
    // two owners of one handle would dispose it twice.
    std::memcpy(reinterpret_cast<char*>(snap) + 2, reinterpret_cast<char*>(live) + 2, kSectionHeaderSize - 2);
    UInt8 failed = 0;
    for (HandleSlot* slot : {&snap->conductor, &snap->markers, &snap->notation, &snap->laneRows})
        TryCloneHandleInSlot(slot, &failed);
    snap->engineChain2.clear();
    snap->currentTrackIndex = 0;
    // Written after the copy, because the copied bytes cover the slot that holds the position.
    SetUndoPositionWord(r->trackSnapshot, CurrentPositionWord());
    return !failed;
}

namespace {
struct TrackSnapshotWalk {
    SectionCopyContext* context;
};
}  // namespace

static SInt32 RecordIndexOfNumber(UInt8 number);

static void SnapshotTrackWithSubSections(void* p)
{
    auto* walk = static_cast<TrackSnapshotWalk*>(p);
    // Movie and number are read before the copy, which may change what the current track is.
    void* movie = TrackMovie(gCurrentTrack);
    const UInt8 number = gCurrentTrack->number;
    CopyTrackWithSubSections(walk->context);
    if (walk->context->failed) {
        // Ends the walk over the selected tracks; TakeTrackSnapshot sees the failed mark and
        // clears the flag again.
        gStopFlag = 1;
        return;
    }
    // The copy of a movie track keeps where the movie stood.
    if (movie && PushSongContext() == noErr) {
        SelectSectionByHandle(walk->context->destination);
        // The copy is looked up by track number, because its record index in the snapshot need not
        // match the live one.
        const SInt32 index = RecordIndexOfNumber(number);
        if (index >= 0) SetStoredMovieTime(GetNthTrackRecord(static_cast<UInt16>(index)), GetMovieCurrentTime(movie));
        PopSongContext();
    }
}

static bool TakeTrackSnapshot(UndoEditFn edit)
{
    UndoRecord* r = OpenUndoRecord();
    if (!r || !r->trackSnapshot) {
        ReportUndoMemoryFailure();
        return false;
    }
    DisposeHandle(r->pluginOutputSnapshot);
    r->pluginOutputSnapshot = SnapshotEditorWindows(nullptr);
    // The selection, the edit's track set and the score are stored in the live section first, so
    // that the header copy below includes them and Undo can bring them back.
    StoreSelectionInSection();
    if (gCurrentSection) gCurrentSection->lastEdit = gTrackSelection;
    StoreNotationScore();
    if (!SnapshotSectionHeader(r)) {
        ReportUndoMemoryFailure();
        return false;
    }
    // SwapUndoTracks later exchanges the tracks of this set, so the set has to match the tracks
    // copied below.
    r->trackSet = gTrackSelection;
    r->selectionHighKey = gSelectionHighKey;
    r->selectionLowKey = gSelectionLowKey;
    gCopyTrackOffset = 0;
    if (!r->subSectionSnapshot) r->subSectionSnapshot = NewSnapshotBlock(kSectionHeaderSize);
    SectionCopyContext c;
    c.source = gCurrentSectionHandle;
    c.destination = r->trackSnapshot;
    c.masterDestination = r->subSectionSnapshot;
    c.regionMode = 1;
    c.copyData = 1;
    c.fullCopy = 1;
    TrackSnapshotWalk walk{&c};
    const UInt8 savedFlag = gUndoCopyInProgress;
    gUndoCopyInProgress = 1;
    const UInt8 savedSolo = gSoloChangedFlags;
    // This bit is cleared for the length of the walk; the saved byte is put back whether the copy
    // worked or not.
    gSoloChangedFlags &= static_cast<UInt8>(~0x10);
    gStopFlag = 0;
    ForEachSelectedTrack(SnapshotTrackWithSubSections, &walk);
    gStopFlag = 0;
    gSoloChangedFlags = savedSolo;
    gUndoCopyInProgress = savedFlag;
    if (c.failed) {
        ReportUndoMemoryFailure();
        return false;
    }
    if (r->subSectionSnapshot) HUnlock(r->subSectionSnapshot);
    // Reached just when the snapshot is complete. The callback usually no more than names the
    // task, and the real change follows once the caller gets true.
    edit();
    return true;
}

bool DoUndoableTrackEdit(UndoEditFn edit)
{
    // Without a callback nothing is recorded, yet the answer is true, so the caller goes ahead
    // with its edit.
    if (!edit) return true;
    return TakeTrackSnapshot(edit);
}

bool DoUndoableTrackEditWithSet(UndoEditFn edit, const TrackSet& set)
{
    const TrackSet saved = gTrackSelection;
    // The snapshot code takes its tracks from the global selection, so the set stands in for it
    // during the call, and the user's selection returns afterwards.
    gTrackSelection = set;
    const bool ok = DoUndoableTrackEdit(edit);
    gTrackSelection = saved;
    if (ok && edit) {
        if (UndoRecord* r = CurrentUndoRecord())
            if (SectionHeader* snap = HeaderOf(r->trackSnapshot)) snap->lastEdit = set;
        if (gCurrentSection) gCurrentSection->lastEdit = set;
    }
    return ok;
}

bool DoUndoableEditCurrentTrack(UndoEditFn edit)
{
    TrackSet set{};
    // First and last bound the loops over the set, so they have to be set along with the
    // membership bit.
    set.first = set.last = static_cast<UInt8>(gCurrentTrackNumber);
    TrackSetAdd(set, gCurrentTrackNumber);
    return DoUndoableTrackEditWithSet(edit, set);
}

OSErr DoUndoableEditAllTracks(UndoEditFn edit)
{
    TrackSet set{};
    TrackSetFill(set);
    if (!DoUndoableTrackEditWithSet(edit, set)) return memFullErr;
    InvalidateLaneRows();
    return noErr;
}

bool DoUndoableEditNoTracks(UndoEditFn edit)
{
    TrackSet set{};
    // With 255 as both bounds SwapUndoTracks returns at once, and Undo exchanges the section
    // header without touching a track.
    set.first = set.last = 255;
    if (edit == BeginTempoUndo && gCurrentSection) {
        // A tempo change moves audio: the tracks with active audio data are kept too.
        bool any = false;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
            TrackRecord* t = GetNthTrackRecord(i);
            if (!t || !t->audio.get() || t->number >= 99) continue;
            TrackSetAdd(set, t->number);
            // The first track found replaces both 255 bounds; later ones widen them. Audio on
            // tracks 5 and then 3 gives first 5, last 5, then first 3, last 5.
            if (!any || t->number < set.first) set.first = t->number;
            if (!any || t->number > set.last) set.last = t->number;
            any = true;
        }
    }
    return DoUndoableTrackEditWithSet(edit, set);
}

bool DoUndoableTimeEdit(UndoEditFn edit)
{
    if (!edit) return true;
    const TimeRecord start = gSelectionStart, end = gSelectionEnd;
    const TrackSet tracks = gTrackSelection;
    // A time edit reaches every track, so the snapshot is taken with all tracks and the whole
    // section selected. The user's own selection is put back at the end, on failure too.
    TrackSetFill(gTrackSelection);
    if (gCurrentSection) SetTimeSelection(1, gCurrentSection->lengthTicks);
    bool ok = DoUndoableTrackEdit(edit);
    if (ok) {
        UndoRecord* r = CurrentUndoRecord();
        SectionCopyContext c;
        // Copied after the callback has run, so a callback that changed the mixer would have its
        // change recorded as the state before the edit.
        if (CopyMixerTable(&c, &r->mixerSnapshot, kChainStash, nullptr) != noErr) {
            ReportUndoMemoryFailure();
            ok = false;
        } else if (SectionHeader* snap = HeaderOf(r->trackSnapshot)) {
            // The snapshot's header was copied while everything was selected. Writing the real
            // tracks and range into it lets Undo bring back what the user had selected, in samples
            // or ticks as the section's option says.
            snap->lastEdit = tracks;
            if (snap->options & kSectionSelectionInSamples) {
                snap->selectionStart = static_cast<SInt32>(SInt64(start.samples));
                snap->selectionEnd = static_cast<SInt32>(SInt64(end.samples));
            } else {
                snap->selectionStart = SInt32(start.tick);
                snap->selectionEnd = SInt32(end.tick);
            }
        }
    }
    gSelectionStart = start;
    gSelectionEnd = end;
    gTrackSelection = tracks;
    return ok;
}

namespace {
struct SongSnapshotWalk {
    UndoRecord* record;
    SInt16 error;
};
}  // namespace

static void SnapshotSectionStep(void* p)
{
    auto* walk = static_cast<SongSnapshotWalk*>(p);
    Handle block = NewSnapshotBlock(SectionBlockSize(1));
    if (!block) {
        walk->error = memFullErr;
        gStopFlag = 1;
        return;
    }
    // Stored in the record before it is filled, so that a failed copy is disposed along with the
    // record.
    walk->record->sectionSnapshots[gCurrentSectionIndex] = block;
    SectionCopyContext c;
    c.source = gCurrentSectionHandle;
    c.destination = block;
    c.regionMode = 1;
    c.copyData = 1;
    c.fullCopy = 1;
    const SInt32 savedIndex = gCurrentSectionIndex;
    if (PushSongContext() != noErr) {
        walk->error = memFullErr;
        gStopFlag = 1;
        return;
    }
    // EnsureSectionLists works on the current section, so the new block is made current for it.
    // The live section is current again before the deep copy starts.
    SetCurrentSectionPointers(block);
    EnsureSectionLists();
    PopSongContext();
    CopySectionDeep(&c);
    gCurrentSectionIndex = savedIndex;
    if (c.failed) {
        walk->error = memFullErr;
        gStopFlag = 1;
    }
}

OSErr DoUndoableSectionsEdit(UndoEditFn edit, bool withMixer)
{
    UndoRecord* r = OpenUndoRecord();
    if (!r) return memFullErr;
    const UInt32 slots = GetSectionSlotCount();
    // At least one entry is asked for, so an empty song does not need a block of size zero. The
    // block is then cut to 0 bytes, which makes SnapshotCount answer 0.
    Ptr array = NewPtrClear(static_cast<Size>(slots ? slots : 1) * static_cast<Size>(sizeof(Handle)));
    if (!array) return memFullErr;
    r->sectionSnapshots = reinterpret_cast<Handle*>(array);
    if (!slots) SetPtrSize(array, 0);
    SetUndoPositionWord(r->trackSnapshot, CurrentPositionWord());
    gCopyTrackOffset = 0;
    SongSnapshotWalk walk{r, 0};
    const UInt8 savedFlag = gUndoCopyInProgress;
    gUndoCopyInProgress = 1;
    ForEachSection(SnapshotSectionStep, &walk);
    gUndoCopyInProgress = savedFlag;
    // A failing step leaves the flag set, and it would stop the next walk.
    gStopFlag = 0;
    if (walk.error != 0) {
        ReportUndoMemoryFailure();
        return walk.error;
    }
    if (edit) edit();
    if (withMixer) {
        SectionCopyContext c;
        if (CopyMixerTable(&c, &r->mixerSnapshot, kChainStash, nullptr) != noErr) {
            ReportUndoMemoryFailure();
            return memFullErr;
        }
    }
    return noErr;
}

static void AddCurrentTrackToSelection()
{
    // Membership and bounds change together: with tracks 3 to 5 selected, adding track 8 sets last
    // to 8, and adding track 1 sets first to 1.
    TrackSetAdd(gTrackSelection, gCurrentTrackNumber);
    if (gCurrentTrackNumber < gTrackSelection.first) gTrackSelection.first = static_cast<UInt8>(gCurrentTrackNumber);
    if (gCurrentTrackNumber > gTrackSelection.last) gTrackSelection.last = static_cast<UInt8>(gCurrentTrackNumber);
}

bool DoUndoableDelete()
{
    return DoUndoableTrackEdit(BeginDeleteUndo);
}

bool DoUndoableDrag()
{
    // The current track takes part in the drag even if it was not selected, so it needs a snapshot
    // too. It stays selected afterwards.
    AddCurrentTrackToSelection();
    return DoUndoableTrackEdit(BeginDragUndo);
}

bool DoUndoableGrow()
{
    AddCurrentTrackToSelection();
    return DoUndoableTrackEdit(BeginGrowUndo);
}

void AddCurrentTrackToUndoSet()
{
    // Widens the set of a record already taken. A track added here without a copy in the snapshot
    // counts as absent before the edit: Undo takes it out of the live section and keeps it for
    // Redo.
    UndoRecord* r = CurrentUndoRecord();
    if (!r) return;
    const TrackSet saved = gTrackSelection;
    gTrackSelection = r->trackSet;
    AddCurrentTrackToSelection();
    r->trackSet = gTrackSelection;
    gTrackSelection = saved;
}

void BeginNotationUndo()
{
    UndoRecord* r = CurrentUndoRecord();
    // Notation edits in a row share one record, so a second one opens nothing while the current
    // record is of that kind.
    if (r && r->kind == kUndoKindNotation) return;
    OpenUndoRecord();
    BeginUndoTask(kUndoKindNotation);
}

void BeginProgramNamesUndo()
{
    UndoRecord* r = OpenUndoRecord();
    if (!r) return;
    DisposeProgramNameSets(r->programNames, true);
    r->programNames = nullptr;
    BeginUndoTask(kUndoKindProgramNames);
    // A deep copy: the sets' lists belong to one table each.
    if (gProgramNameSets) {
        r->programNames = CopyProgramNameSets(gProgramNameSets);
        if (!r->programNames) ReportUndoMemoryFailure();
    }
}

// ---------------------------------------------------------------------------------------------
// Applying a record.

static void SwapUndoWindowState(UndoRecord* r)
{
    // The editors shown when the edit began are shown again (and those shown since closed).
    Handle taken = SnapshotEditorWindows(nullptr);
    // The windows shown now are noted before the stored ones are brought up, and that note takes
    // the stored one's place. The next application of the record can then switch back.
    if (r->pluginOutputSnapshot) SnapshotEditorWindows(r->pluginOutputSnapshot);
    DisposeHandle(r->pluginOutputSnapshot);
    r->pluginOutputSnapshot = taken;
    SInt16 before[4];
    // The present bounds are saved before the window is placed, since placing it may change them.
    std::memcpy(before, gEffectsWindowBounds, sizeof before);
    PlaceEffectsWindow(r->effectsWindowBounds);
    std::memcpy(r->effectsWindowBounds, before, sizeof before);
}

static SInt32 SwapMixerSnapshot(UndoRecord* r)
{
    Handle live = gMixerTable;
    // The two tables trade places, so the record owns the former live one from here on.
    // ApplyUndoSnapshot has already stashed the plug-in chains of the table that leaves.
    gMixerTable = r->mixerSnapshot;
    r->mixerSnapshot = live;
    if (gMixerTable) HLock(gMixerTable);
    const UInt8 flags = PauseMidiInputPorts();
    if (live) HUnlock(live);
    CountMixerChannels();
    LockMixerTable();
    // Every channel's chain comes back from its stash, and its outputs are bound again.
    const UInt32 n = MixerRecordCount();
    for (UInt32 i = 0; i < n; ++i) {
        SetPluginChainStashed(MixerChannelAt(i)->audioState.get(), false, true);
        RebindChannelOutputLayers(i);
    }
    FitMixerWindowHeight();
    RevalidateInputPortChannels(flags);
    RebuildMixerChannelMap();
    // A second pass of its own, because it follows the rebuilding of the channel map, which in
    // turn follows the binding of all channels' outputs.
    for (UInt32 i = 0; i < n; ++i) ReregisterChannelOutputs(i);
    ApplyRestoredMixerValues();
    // The caller combines this with the track result: 1 asks for the plug-in table to be rebuilt,
    // while anything above 1 asks for the output routing too.
    return 1;
}

// The record index of the track with that number in the current section, or -1.
static SInt32 RecordIndexOfNumber(UInt8 number)
{
    // Records need not stand in track order, so the number is searched for rather than used as an
    // index.
    if (!gCurrentSection) return -1;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        if (t->number == number) return i;
    }
    return -1;
}

// Makes the record of track `number` in the current section hold `bytes` (created, resized or,
// for empty bytes, deleted; the only record of a live section is cleared instead, while a
// snapshot may hold no record at all, so that Redo removes the track again).
static bool PutRecordBytes(UInt8 number, const std::vector<UInt8>& bytes, bool keepOneRecord)
{
    SInt32 index = RecordIndexOfNumber(number);
    if (bytes.empty()) {
        if (index < 0) return true;
        SelectTrackRecord(static_cast<UInt16>(index));
        if (keepOneRecord && gCurrentSection->trackCount <= 1) {
            ResizeCurrentTrackRecord(kTrackRecordSize);
            InitTrackRecord(kTrackRecordSize, number);
            gCurrentTrack->number = number;
        } else {
            DeleteCurrentTrackRecord();
        }
        return true;
    }
    const SInt16 length = static_cast<SInt16>(bytes.size());
    if (index >= 0) {
        SelectTrackRecord(static_cast<UInt16>(index));
        ResizeCurrentTrackRecord(length);
        // Resizing reports no result, so failure shows in a blank current track or in a length
        // that did not change.
        if (gCurrentTrack == &gBlankTrackRecord || gCurrentTrack->length != length) return false;
    } else {
        const UInt32 savedNumber = gCurrentTrackNumber;
        // The appended record takes its number from this global, which is put back before the
        // result is looked at.
        gCurrentTrackNumber = number;
        const UInt8 failed = AppendTrackRecord(length);
        gCurrentTrackNumber = savedNumber;
        if (failed) return false;
    }
    // The handles inside the bytes are copied, not what they refer to. For a moment two records
    // name the same data, so the caller has to overwrite the other side next.
    std::memcpy(gCurrentTrack, bytes.data(), bytes.size());
    return true;
}

static std::vector<UInt8> RecordBytes(UInt8 number)
{
    const SInt32 index = RecordIndexOfNumber(number);
    if (index < 0) return {};
    TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(index));
    if (!t) return {};
    // The record's own length is used rather than the fixed record size, so what follows the fixed
    // part comes along.
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(t), reinterpret_cast<UInt8*>(t) + t->length);
}

static Handle ChainOf(const std::vector<UInt8>& bytes)
{
    if (bytes.size() < kTrackRecordSize) return nullptr;
    const auto* t = reinterpret_cast<const TrackRecord*>(bytes.data());
    // Records of kind 2 give no chain here, so the stashing steps pass over them.
    if (t->kind == 2) return nullptr;
    return t->audio.get();
}

// Exchanges the snapshotted track records with the live ones. The records hold their data as
// handles, so exchanging the bytes exchanges the ownership of all of it.
static SInt32 SwapUndoTracks(UndoRecord* r, Handle live)
{
    // A set bounded by 255 holds no tracks, so there is nothing to exchange and nothing to
    // rebuild.
    if (r->trackSet.last > 100) return 0;
    SInt32 result = 0;
    bool failed = false;
    // Every chain going out is stashed before any coming in is linked again: the chains of the
    // tracks (a track's before and after an edit, or two tracks a plug-in moved between) can
    // hold the same plug-ins in other orders, and a stash follows the chain's links.
    SelectSectionByHandle(live);
    for (UInt32 i = r->trackSet.first; i <= r->trackSet.last && i < 99; ++i) {
        if (!TrackSetContains(r->trackSet, i)) continue;
        if (Handle audio = ChainOf(RecordBytes(static_cast<UInt8>(i))); audio && GetBlockSlot(audio, kAudioStatePluginChain)) {
            SetPluginChainStashed(audio, true, true);
            result = 2;
        }
    }
    for (UInt32 i = r->trackSet.first; i <= r->trackSet.last && i < 99 && !failed; ++i) {
        if (!TrackSetContains(r->trackSet, i)) continue;
        const UInt8 number = static_cast<UInt8>(i);
        SelectSectionByHandle(r->trackSnapshot);
        std::vector<UInt8> incoming = RecordBytes(number);
        SelectSectionByHandle(live);
        // The composer's record of the track is not part of what Undo keeps: it stays with the
        // live track (kept copies never hold one).
        Handle generator = nullptr;
        {
            const SInt32 index = RecordIndexOfNumber(number);
            TrackRecord* t = index >= 0 ? GetNthTrackRecord(static_cast<UInt16>(index)) : nullptr;
            if (void* movie = TrackMovie(t)) SetStoredMovieTime(t, GetMovieCurrentTime(movie));
            generator = DetachGeneratorRecordForUndo(t);
        }
        // Read after the movie time was stored and the generator record detached, so the bytes
        // kept for the record include the one and not the other.
        std::vector<UInt8> held = RecordBytes(number);
        // From here until the held bytes are written below, the live section and the snapshot name
        // the same handles. Leaving the loop body in between would give them two owners.
        if (!PutRecordBytes(number, incoming, true)) failed = true;
        {
            // Looked up again, since putting the bytes in may have moved, added or deleted the
            // record. If the incoming state has no such track, the generator record has nowhere to
            // go and is disposed.
            const SInt32 index = failed || incoming.size() < kTrackRecordSize ? -1 : RecordIndexOfNumber(number);
            if (TrackRecord* t = index >= 0 ? GetNthTrackRecord(static_cast<UInt16>(index)) : nullptr)
                t->generatedTake.set(generator);
            else
                DisposeGeneratorRecord(generator);
        }
        if (!failed && incoming.size() >= kTrackRecordSize) {
            // The movie goes to where the incoming record left it, over its whole range.
            const auto* in = reinterpret_cast<const TrackRecord*>(incoming.data());
            if (void* movie = TrackMovie(in)) {
                if (held.size() >= kTrackRecordSize) {
                    const auto* out = reinterpret_cast<const TrackRecord*>(held.data());
                    if (TrackMovie(out) && StoredMovieTime(out) == 0)
                        SetStoredMovieTime(out, GetMovieCurrentTime(movie));
                }
                SetMovieCurrentTime(movie, StoredMovieTime(in));
                ResetMovieActiveRange(movie);
            }
        }
        if (!failed) {
            // Just chains marked as stashed are linked again; one that was not set aside is
            // already in use.
            if (Handle audio = ChainOf(incoming); audio && (static_cast<UInt8>((*audio)[kAudioStateFlags]) &
                                                            kAudioChainStashed)) {
                SetPluginChainStashed(audio, false, true);
                result = 2;
            }
            SelectSectionByHandle(r->trackSnapshot);
            // Here the snapshot may end up without the record, so a track the edit created or
            // removed is known as absent when the record is applied the other way.
            if (!PutRecordBytes(number, held, false)) failed = true;
        }
    }
    SelectSectionByHandle(live);
    if (failed) {
        // The tracks the exchange did not reach keep their own chains, live again.
        for (UInt32 i = r->trackSet.first; i <= r->trackSet.last && i < 99; ++i)
            if (TrackSetContains(r->trackSet, i))
                if (Handle audio = ChainOf(RecordBytes(static_cast<UInt8>(i))))
                    SetPluginChainStashed(audio, false, true);
        ReportUndoMemoryFailure();
    }
    const UInt8 high = gSelectionHighKey, low = gSelectionLowKey;
    // The key range is exchanged like the rest, so Redo finds the range that was set before this
    // Undo.
    gSelectionHighKey = r->selectionHighKey;
    gSelectionLowKey = r->selectionLowKey;
    r->selectionHighKey = high;
    r->selectionLowKey = low;
    // -1 tells the caller to leave mixer and header alone; 0 means no chain was touched, 2 that
    // chains were stashed or linked.
    return failed ? -1 : result;
}

static void SwapUndoSectionHeader(UndoRecord* r, Handle live)
{
    SelectSectionByHandle(live);
    // The live selection goes into the live header first, so the swap hands it to the record for
    // the opposite step.
    StoreSelectionInSection();
    SectionHeader* a = HeaderOf(live);
    SectionHeader* b = HeaderOf(r->trackSnapshot);
    if (!a || !b) return;
    // Saved in advance, because the swapped bytes include the slot that holds the position word.
    const UInt32 position = GetUndoPositionWord(r->trackSnapshot);
    UInt8 temp[kSectionHeaderSize];
    std::memcpy(temp, reinterpret_cast<char*>(a) + 2, kSectionHeaderSize - 2);
    std::memcpy(reinterpret_cast<char*>(a) + 2, reinterpret_cast<char*>(b) + 2, kSectionHeaderSize - 2);
    std::memcpy(reinterpret_cast<char*>(b) + 2, temp, kSectionHeaderSize - 2);
    // The engine's chain words stay with their block; the snapshot keeps its position.
    std::swap(a->engineChain2, b->engineChain2);
    SetUndoPositionWord(r->trackSnapshot, position);
    a->engineChain.clear();
    // An incoming header without a conductor list leaves the live section its own four lists, so
    // that it does not lose them to the snapshot.
    if (!a->conductor.get()) {
        std::swap(a->conductor, b->conductor);
        std::swap(a->conductorBytes, b->conductorBytes);
        std::swap(a->markers, b->markers);
        std::swap(a->notation, b->notation);
        std::swap(a->laneRows, b->laneRows);
    }
    // The rows that came in were stored for the snapshot's tracks; their cached state is reset.
    SelectSectionByHandle(live);
    ResetSectionLaneRows();
}

// Every master section held in the sub-section snapshot takes the place of the live section
// with the same section id, and the live one goes into the snapshot.
static bool SwapSubSectionSnapshots(UndoRecord* r)
{
    SectionHeader* holder = HeaderOf(r->subSectionSnapshot);
    if (!holder) return false;
    bool swapped = false;
    SectionCopyContext c;
    for (UInt16 i = 0; i < holder->trackCount; ++i) {
        SelectSectionByHandle(r->subSectionSnapshot);
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->subCount < 1) continue;
        Handle incoming = TrackSubSections(t)[0].section.get();
        SectionHeader* in = HeaderOf(incoming);
        if (!in) continue;
        SInt32 index = -1;
        // Matched by section id and not by place in the table, since sections may have been moved
        // since the snapshot.
        Handle live = FindSectionById(in->sectionId, &index, false);
        if (!live || index < 0 || live == incoming) continue;
        SelectSectionByHandle(incoming);
        StashSectionChains(&c, false);
        SelectSectionByHandle(live);
        StashSectionChains(&c, true);
        // Ownership crosses over: the table now holds the snapshot's section, and the live one
        // goes into entry 0 of the same snapshot track.
        gSectionTable[static_cast<size_t>(index)] = incoming;
        SelectSectionByHandle(r->subSectionSnapshot);
        TrackSubSections(GetNthTrackRecord(i))[0].section.set(live);
        swapped = true;
    }
    return swapped;
}

static bool ApplySongSnapshot(UndoRecord* r, UInt16 index)
{
    const UInt32 incoming = SnapshotCount(r);
    const UInt32 liveCount = GetSectionSlotCount();
    // Allocated before anything changes, so running out of memory here leaves the live sections as
    // they are.
    Ptr array = NewPtrClear(static_cast<Size>(liveCount ? liveCount : 1) * static_cast<Size>(sizeof(Handle)));
    if (!array) {
        ReportUndoMemoryFailure();
        return false;
    }
    if (!liveCount) SetPtrSize(array, 0);
    auto* outgoing = reinterpret_cast<Handle*>(array);
    for (UInt32 i = 0; i < liveCount; ++i) outgoing[i] = gSectionTable[i];
    SectionCopyContext c;
    for (UInt32 i = 0; i < incoming; ++i) {
        if (!r->sectionSnapshots[i]) continue;
        SelectSectionByHandle(r->sectionSnapshots[i]);
        StashSectionChains(&c, false);
    }
    gSectionTable.assign(r->sectionSnapshots, r->sectionSnapshots + incoming);
    gSongHeader.slotCount = static_cast<UInt16>(incoming);
    // Just the array of handles is freed. The sections themselves now belong to the section table.
    DisposePtr(reinterpret_cast<Ptr>(r->sectionSnapshots));
    r->sectionSnapshots = outgoing;
    for (UInt32 i = 0; i < liveCount; ++i) {
        if (!outgoing[i]) continue;
        SelectSectionByHandle(outgoing[i]);
        StashSectionChains(&c, true);
    }
    // The record now holds the state being left, so its position becomes the place being left as
    // well. The index to go to was read by the caller beforehand.
    SetUndoPositionWord(r->trackSnapshot, CurrentPositionWord());
    // Falls back to section 0 when the noted slot is past the new table or empty.
    SelectSection(index < GetSectionSlotCount() && gSectionTable[index] ? index : 0);
    ReselectCurrentTrack();
    gSongHeader.currentSection = static_cast<UInt16>(gCurrentSectionIndex);
    UpdateSectionsScrollRange();
    if (r->mixerSnapshot) SwapMixerSnapshot(r);
    return true;
}

// The section's length follows its tracks again after the exchange, but never below the length
// the exchanged header brought back: a section can be longer than its tracks (a length kept in
// the song, its minimum or its markers), and the undo gives back what stood before the edit.
static void RecalcSectionLengthAfterUndo()
{
    SectionHeader* s = gCurrentSection;
    if (!s) return;
    // Length and bars are read before the recalculation overwrites them. If the restored length is
    // 7681 but the tracks reach just 3841, the section is set back to 7681; a recalculated length
    // that is equal or longer stands.
    const SInt32 restored = s->lengthTicks;
    const UInt16 barsLow = s->barsLow, barsHigh = s->barsHigh;
    RecalcSectionLength();
    s = gCurrentSection;
    if (!s || SInt32(s->lengthTicks) >= restored) return;
    s->barsLow = barsLow;
    s->barsHigh = barsHigh;
    SetSectionLength(restored);
    RecomputeSongScrollRange();
}

static bool ApplyUndoSnapshot(UndoRecord* r)
{
    const SInt32 sectionBefore = gCurrentSectionIndex;
    const UInt8 savedDisplay = gDisplayFlagByte;
    StopTransport();
    SwapUndoWindowState(r);
    gDisplayFlagByte |= kDisplayNoRedraw;
    // The live channels' chains go out as stashes: the table that leaves keeps its instances
    // alive and out of the engine.
    if (r->mixerSnapshot && gMixerTable) {
        const UInt32 n = MixerRecordCount();
        for (UInt32 i = 0; i < n; ++i) {
            SetPluginChainStashed(MixerChannelAt(i)->audioState.get(), true, true);
            RebindChannelOutputLayers(i);
        }
    }

    UInt16 index = 0;
    UInt8 sub = 0xFF, trackNumber = 0;
    // Read before any exchange, since ApplySongSnapshot overwrites this word.
    ReadUndoPosition(GetUndoPositionWord(r->trackSnapshot), &index, &sub, &trackNumber);
    SInt32 result = 0;
    bool changed = false;
    bool trackChosen = false;
    const UInt8 savedFlag = gUndoCopyInProgress;
    if (r->sectionSnapshots) {
        changed = ApplySongSnapshot(r, index);
    } else if (r->trackSnapshot) {
        bool ok = true;
        if (index >= GetSectionSlotCount()) {
            const UInt32 oldCount = GetSectionSlotCount();
            // The section may no longer have a slot, so the table grows to include its index. If
            // it does not reach that size, the old count is set again and the undo gives up.
            SetSectionSlotCount(index + 1u);
            if (GetSectionSlotCount() != index + 1u) {
                SetSectionSlotCount(oldCount);
                ok = false;
            }
        }
        if (ok) {
            SaveLaneRowsToSection();
            SelectSection(index);
            if (!gSectionTable[index]) ok = CreateSection(SectionBlockSize(1)) == noErr;
            if (ok) ReselectCurrentTrack();
        }
        if (ok && index != sectionBefore) {
            ApplySectionViewState(false);
            SelectOnlySection(index);
        }
        if (ok) {
            gCurrentTrackNumber = trackNumber;
            // A sub-section index is below 64 and 0xFF means none. The parent track and enough
            // sub-section entries are made if missing: index 2 with one entry present raises the
            // count to 3.
            if (sub < 64) {
                RebuildTrackNumberMap();
                SelectTrackNumber(trackNumber);
                if (!EnsureTrackRecord()) ok = false;
                if (ok && gCurrentTrack->subCount <= sub) {
                    const UInt8 before = gCurrentTrack->subCount;
                    if (SetSubSectionCount(static_cast<UInt8>(sub + 1)) != 0 || gCurrentTrack->subCount <= sub)
                        ok = false;
                    (void)before;
                }
                if (ok) {
                    Handle h = GetSubSectionHandle(sub);
                    if (!h) {
                        if (NewDetachedSection(false) != noErr) ok = false;
                    } else {
                        EnterSubSection(sub);
                    }
                }
            } else {
                gCurrentTrackNumber = r->trackSet.first;
                // A set without tracks has 255 as first, which must not be selected as a track at
                // the end.
                trackChosen = r->trackSet.first < 99;
            }
        }
        if (!ok) {
            ReportUndoMemoryFailure();
        } else {
            // Handle and indices are noted because the exchange keeps switching the current
            // section between the live one and the snapshot.
            Handle live = gCurrentSectionHandle;
            const SInt32 liveIndex = gCurrentSectionIndex;
            const SInt32 liveSub = gCurrentSubIndex;
            RebuildTrackNumberMap();
            StoreNotationScore();
            gUndoCopyInProgress = 1;
            result = SwapUndoTracks(r, live);
            gUndoCopyInProgress = savedFlag;
            if (result >= 0) {
                // The mixer and then the header follow the tracks, and just when all tracks were
                // exchanged. Combining 2 from the tracks with 1 from the mixer gives 3, which
                // rebuilds the plug-in table and the routing.
                if (r->mixerSnapshot) result |= SwapMixerSnapshot(r);
                SwapUndoSectionHeader(r, live);
                // The section at the current index may have been exchanged as a master.
                if (SwapSubSectionSnapshots(r) && liveSub < 0 && static_cast<UInt32>(liveIndex) < GetSectionSlotCount())
                    live = gSectionTable[static_cast<size_t>(liveIndex)];
                changed = true;
            } else {
                result = 0;
            }
            SelectSectionByHandle(live);
            // Selecting by handle does not say where the section stands, so both indices are put
            // back by hand.
            gCurrentSectionIndex = liveIndex;
            gCurrentSubIndex = liveSub;
            RebuildTrackNumberMap();
        }
    }
    gUndoCopyInProgress = savedFlag;
    if (!gCurrentSection) {
        SelectSection(0);
        ReselectCurrentTrack();
    }
    if (changed) {
        // Works on the section that is current now, so it has to come after the live section has
        // been selected again.
        RecalcSectionLengthAfterUndo();
        MarkDocumentDirty();
        RedrawSectionsWindow();
        InvalidateEffectsWindow();
    }
    if (result != 0) {
        RebuildPluginTable();
        if (result > 1) UpdatePluginOutputRouting();
    }
    RecountArmedTracks();
    // The redraw lock is lifted before the refresh calls below, so that they can draw the restored
    // state.
    gDisplayFlagByte = static_cast<UInt8>((gDisplayFlagByte & ~kDisplayNoRedraw) | (savedDisplay & kDisplayNoRedraw));
    RefreshAfterSectionChange(true);
    if (trackChosen) SelectTrackNumber(gCurrentTrackNumber);
    RefreshLaneView();
    InvalidateScoreWindows(2);
    return changed;
}

bool ApplyUndoRecord(UndoRecord* r)
{
    // The cast turns -1 into a huge number, so one comparison refuses unnamed records as well as
    // kinds above 64.
    if (!r || static_cast<UInt32>(r->kind) > 64) return false;
    if (!ConfirmGeneratorTrackChange()) return false;
    WaitWhileOverviewBusy();
    if (r->kind == kUndoKindNotation) {
        // Notation records hold no song data of their own to swap; the notation side does the
        // work.
        RunNotationUndo();
        return true;
    }
    if (r->kind == kUndoKindProgramNames) {
        if (r->programNames) {
            // Passing the pointer's address lets the two tables trade places, so the same record
            // serves the opposite step.
            ExchangeProgramNameSets(&r->programNames);
            RedrawSequenceWindow();
            RedrawTracksWindow();
        }
        return true;
    }
    return ApplyUndoSnapshot(r);
}

// ---------------------------------------------------------------------------------------------
// Commands and queries.

void UndoCommand()
{
    if (!CanUndo()) return;
    // Undo applies the record before current and then steps back. RedoCommand steps forward first,
    // so that the same accessor finds the record to apply again.
    ApplyUndoRecord(CurrentUndoRecord());
    // A failure while applying resets the history: there is nothing left to step back over.
    if (!RingEmpty()) gUndoRing->current = PrevUndoSlot(gUndoRing->current);
    SweepAudioFiles();
    UpdateUndoMenuTexts();
}

void RedoCommand()
{
    if (!CanRedo()) return;
    gUndoRing->current = NextUndoSlot(gUndoRing->current);
    ApplyUndoRecord(CurrentUndoRecord());
    SweepAudioFiles();
    UpdateUndoMenuTexts();
}

bool CanUndo()
{
    // With current at the tail the whole history has been undone, and the record before it is not
    // a used one.
    if (RingEmpty() || gUndoRing->current == gUndoRing->tail) return false;
    const UndoRecord* r = CurrentUndoRecord();
    return r && r->kind >= 0;
}

bool CanRedo()
{
    if (RingEmpty() || gUndoRing->current == gUndoRing->head) return false;
    // The record to redo stands at current itself, not before it. A freed slot left there by a new
    // edit has kind -1 and is refused.
    return Slot(gUndoRing->current).kind >= 0;
}

SInt32 GetUndoKind()
{
    const UndoRecord* r = CurrentUndoRecord();
    return r ? r->kind : -1;
}

bool IsShiftUndoOfCurrentSection()
{
    const UndoRecord* r = CurrentUndoRecord();
    if (!r || r->kind != kUndoKindShift || !r->trackSnapshot) return false;
    UInt16 index;
    UInt8 sub, track;
    ReadUndoPosition(GetUndoPositionWord(r->trackSnapshot), &index, &sub, &track);
    // Just the section index is compared; the noted track and sub-section do not matter here.
    return index == gCurrentSectionIndex;
}

bool IsSectionInUndoRecords()
{
    Handle h = gCurrentSectionHandle;
    if (!h || !gUndoRing) return false;
    bool found = false;
    ForEachUsedSlot([&](UndoRecord& r) {
        // Blocks are compared by handle, so this tells whether the current section is a snapshot
        // rather than part of the live song.
        if (r.trackSnapshot == h || r.subSectionSnapshot == h) found = true;
        const UInt32 n = SnapshotCount(&r);
        for (UInt32 i = 0; i < n && !found; ++i)
            if (r.sectionSnapshots[i] == h) found = true;
        return found;
    });
    // The record being filled is not yet between tail and head when the ring was full.
    if (!found) {
        const UndoRecord* r = CurrentUndoRecord();
        if (r && (r->trackSnapshot == h || r->subSectionSnapshot == h)) found = true;
    }
    return found;
}

bool IsClipboardSectionCurrent()
{
    return IsClipboardSection(gCurrentSectionHandle);
}

void WalkUndoSections(SongWalkFn step, void* arg)
{
    if (!gUndoRing || !step) return;
    if (PushSongContext() != noErr) return;
    // All blocks are gathered before the first step runs, so the ring is not being walked while a
    // step switches sections.
    std::vector<Handle> blocks;
    ForEachUsedSlot([&](UndoRecord& r) {
        const UInt32 n = SnapshotCount(&r);
        for (UInt32 i = 0; i < n; ++i)
            if (r.sectionSnapshots[i]) blocks.push_back(r.sectionSnapshots[i]);
        if (r.trackSnapshot) blocks.push_back(r.trackSnapshot);
        if (r.subSectionSnapshot) blocks.push_back(r.subSectionSnapshot);
        return false;
    });
    for (Handle h : blocks) {
        SelectSectionByHandle(h);
        step(arg);
        // The flag is tested but not cleared here. A caller must clear it first, or the walk ends
        // after one block.
        if (gStopFlag) break;
    }
    PopSongContext();
}

namespace {
struct MovieSearch {
    void* movie;
    bool found;
};
}  // namespace

static void MovieSearchStep(void* p)
{
    auto* search = static_cast<MovieSearch*>(p);
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount && !search->found; ++i)
        if (TrackPlaysMovie(GetNthTrackRecord(i), search->movie)) search->found = true;
    if (search->found) gStopFlag = 1;
}

bool IsMovieInUse(void* movie)
{
    MovieSearch search{movie, false};
    const UInt8 savedStop = gStopFlag;
    ForEachSectionDeep(MovieSearchStep, &search);
    // Cleared so that a stop left over from the first walk does not cut the second one short. The
    // caller's own value is put back at the end.
    gStopFlag = 0;
    if (!search.found) WalkUndoSections(MovieSearchStep, &search);
    gStopFlag = savedStop;
    return search.found;
}

// ---------------------------------------------------------------------------------------------
// Menu texts.

void CaptureUndoAcceleratorTexts(ConstStr255Param undoItem, ConstStr255Param redoItem)
{
    for (auto [item, out] : {std::pair{undoItem, gUndoAcceleratorText}, std::pair{redoItem, gRedoAcceleratorText}}) {
        out[0] = 0;
        if (!item) continue;
        for (int i = 1; i <= item[0]; ++i) {
            if (item[i] != '\t') continue;
            // Takes the tab and all that follows it: in "Undo\tCtrl+Z" the tab is character 5 of
            // 11, so 11 - 5 + 1 = 7 characters are kept. A tail of 16 or more is left out, and the
            // text stays empty.
            const int n = item[0] - i + 1;
            if (n < 16) {
                out[0] = static_cast<unsigned char>(n);
                std::memcpy(out + 1, item + i, static_cast<size_t>(n));
            }
            break;
        }
    }
}

static void MenuPrefix(StringPtr out, SInt16 item, const char* fallback)
{
    GetIndString(out, kUndoMenuListId, item);
    // Covers a string that is missing from the resources as well as an empty one.
    if (out[0] == 0) CToPString(fallback, out);
}

void ResetUndoMenuTexts()
{
    MenuPrefix(gUndoMenuText, 1, "Undo ");
    AppendAcceleratorText(gUndoMenuText, gUndoAcceleratorText);
    MenuPrefix(gRedoMenuText, 2, "Redo ");
    AppendAcceleratorText(gRedoMenuText, gRedoAcceleratorText);
}

void UpdateUndoMenuTexts()
{
    Str255 name;
    MenuPrefix(gUndoMenuText, 1, "Undo ");
    const UndoRecord* r = CurrentUndoRecord();
    // An unnamed record leaves the bare prefix, with the accelerator text added behind it.
    if (r && r->kind >= 0) {
        UndoNameOf(r->kind, name);
        AppendPString(gUndoMenuText, name);
    }
    AppendAcceleratorText(gUndoMenuText, gUndoAcceleratorText);
    // The redo text is rebuilt just when a record lies ahead of current; otherwise it keeps its
    // last value. The name comes from the slot at current, the one RedoCommand would apply.
    if (gUndoRing && gUndoRing->current != gUndoRing->head) {
        MenuPrefix(gRedoMenuText, 2, "Redo ");
        const UndoRecord& next = Slot(gUndoRing->current);
        if (next.kind >= 0) {
            UndoNameOf(next.kind, name);
            AppendPString(gRedoMenuText, name);
        }
        AppendAcceleratorText(gRedoMenuText, gRedoAcceleratorText);
    }
}
