// A section dragged from the Sections window into a track of the sequence window.

#include "songdb/SectionDrag.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SongRefresh.h"
#include "media/media_services.h"
#include "platform/win32/Windows.h"
#include "shell/DragSource.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SectionCopy.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Turns a dragged section into a sub-section of the track under the drop point. StartSectionDrag
// sends nothing but the section's index; DropSectionOnGraphicEditor looks that index up again,
// checks the nesting rules and then works through the shared current-section and current-track
// globals. The order matters: the target track is made current, a table slot is found, the undo
// snapshot is taken, the table grows, the section is copied, and last comes the event that plays
// it. If the copy or the event fails, the table entry is removed again, so an entry and its event
// come into being together.
constexpr SInt32 kNestingNotSupported = 10, kOnlyMidiTracks = 101, kSubSectionLimit = 102;
constexpr UInt8 kSectionPlayStatus = 0x50;
constexpr UInt8 kMidiOutputKind = 11;

// Null for an index out of range or an empty slot. The result points into the section's block, so
// it must not be kept across calls that may move or resize that block.
SectionHeader* SectionAt(SInt32 index)
{
    if (index < 0 || index >= static_cast<SInt32>(GetSectionSlotCount())) return nullptr;
    Handle* slot = GetSectionSlot(index);
    return slot && *slot && **slot ? reinterpret_cast<SectionHeader*>(**slot) : nullptr;
}

// True when some track of the section plays sub-sections of its own.
bool SectionHasSubSections(SInt32 index)
{
    // When the context cannot be saved the answer is true, which makes the caller refuse the drag
    // instead of nesting a section it could not examine.
    if (PushSongContext() != noErr) return true;
    SelectSection(index);
    bool any = false;
    const UInt16 count = gCurrentSection ? gCurrentSection->trackCount : 0;
    for (UInt16 i = 0; i < count && !any; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        SubSectionEntry* subs = TrackSubSections(t);
        // Emptied entries stay in the table with a null handle, so the count alone proves nothing:
        // three entries that are all empty give false.
        for (UInt8 n = 0; n < t->subCount && !any; ++n) any = subs[n].section.get() != nullptr;
    }
    PopSongContext();
    return any;
}

bool TrackHasAudioRegions(const TrackRecord* t)
{
    Handle a = t->audio.get();
    // The size is checked before the region slot is read, because a shorter block has no such
    // slot. An empty region list counts as no regions.
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return false;
    Handle regions = GetBlockSlot(a, kAudioStateRegions);
    return regions && GetHandleSize(regions) > 0;
}

// The track of a pane becomes the current one; false when the pane shows no track of the
// section.
bool MakePaneCurrent(int row)
{
    if (row < 0 || row >= gLaneRowCount) return false;
    if (row != gCurrentLaneRow) ActivateEditorPane(row);
    return SelectEditTrack(PaneRow(row)[kPaneTrack]);
}

}  // namespace

bool CanDragSectionAsSubSection(SInt32 index)
{
    // The cheap tests come first; SectionHasSubSections runs last because it has to switch the
    // current section and back, and it relies on the index SectionAt has already checked.
    return SectionAt(index) && index != gCurrentSectionIndex && !HasCurrentSubSection() && !IsSectionLinked() &&
           !SectionHasSubSections(index);
}

bool FindFreeSubSectionSlot(UInt32* slot)
{
    if (!slot || !gCurrentTrack) return false;
    SubSectionEntry* subs = TrackSubSections(gCurrentTrack);
    // Holes are used before the table grows. With entries used, empty, used the slot is 1; with
    // three used entries it is 3, which equals the count and tells the caller to enlarge the
    // table.
    for (UInt8 n = 0; n < gCurrentTrack->subCount; ++n) {
        if (!subs[n].section.get()) {
            *slot = n;
            return true;
        }
    }
    if (gCurrentTrack->subCount >= kMaxSubSections) return false;
    *slot = gCurrentTrack->subCount;
    return true;
}

void SetSubSectionRow(SInt16 y, SInt16 laneTop, UInt32 slot)
{
    if (!gCurrentTrack || slot >= gCurrentTrack->subCount) return;
    Handle h = TrackSubSections(gCurrentTrack)[slot].section.get();
    if (!h || !*h || GetHandleSize(h) < static_cast<Size>(sizeof(SectionHeader))) return;
    // With y 100 and a lane top of 40 the row is 70 / 16 = 4. Points above the lane give row 0,
    // and the row stops at 255 because it is kept in one byte.
    const int row = std::max(0, (y - laneTop + 10) / 16);
    reinterpret_cast<SectionHeader*>(*h)->kept47 = static_cast<UInt8>(std::min(row, 255));
}

void RemoveSubSectionEntry(UInt32 slot)
{
    if (!gCurrentTrack || slot >= gCurrentTrack->subCount) return;
    SubSectionEntry* subs = TrackSubSections(gCurrentTrack);
    if (Handle h = subs[slot].section.get()) {
        // The entry is emptied before the disposal, so the table never refers to a section that is
        // being freed.
        subs[slot].section.clear();
        DisposeDetachedSection(h);
    }
    // Only a last entry shortens the table. One in the middle stays as a hole, since play events
    // name sub-sections by slot number and the later slots must keep theirs.
    if (slot + 1 == gCurrentTrack->subCount) SetSubSectionCount(static_cast<UInt8>(slot));
}

OSErr DropSectionOnGraphicEditor(SInt32 index, Point drop, bool copy)
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window || !gCurrentSection) return noErr;
    RECT client{};
    GetClientRect(gGraphicEditorWindow->window, &client);
    const POINT at{drop.h, drop.v};
    if (!PtInRect(&client, at)) return noErr;
    const int row = LaneRowAtY(drop.v);
    if (row < 0) return noErr;
    SectionHeader* section = SectionAt(index);
    if (!section) {
        SoundBeep(1);
        return noErr;
    }
    if (!CanDragSectionAsSubSection(index)) {
        ShowErrString(kNestingNotSupported);
        return kNestingNotSupported;
    }
    // Read now, while the section pointer is fresh; the steps below may move blocks. A section of
    // 1920 ticks gives an event of 1919, and the result is at least 1.
    const SInt32 length = std::max<SInt32>(1, static_cast<SInt32>(section->lengthTicks) - 1);
    const int previousRow = gCurrentLaneRow;
    OSErr result = noErr;
    if (MakePaneCurrent(row)) {
        if (IsAudioTrack() && TrackHasAudioRegions(gCurrentTrack)) {
            result = kOnlyMidiTracks;
        } else {
            if (IsAudioTrack()) {
                gCurrentTrack->portKind = kMidiOutputKind;
                UpdateTrackOutputKind();
            }
            // The event list and the slot are settled before the undo snapshot, so a full track is
            // refused without starting an undo step.
            UInt32 slot = 0;
            if (EnsureTrackEventList() != noErr)
                result = memFullErr;
            else if (!FindFreeSubSectionSlot(&slot))
                result = kSubSectionLimit;
            else
                result = DoUndoableSectionsEdit(BeginDragUndo, false);
            const UInt8 track = static_cast<UInt8>(gCurrentTrackNumber);
            if (result == noErr) {
                SelectEditTrack(track);  // the snapshot may have moved the track's block
                if (slot == gCurrentTrack->subCount && SetSubSectionCount(static_cast<UInt8>(slot + 1)) != 0)
                    result = memFullErr;
            }
            if (result == noErr) {
                result = DuplicateSection(copy ? 1 : 0, index, slot);
                // The number, not a pointer, identifies the drop track across the copy. Both the
                // clean-up and the event insertion below act on the current track.
                SelectEditTrack(track);
                if (result != noErr) RemoveSubSectionEntry(slot);
            }
            if (result == noErr) {
                const SInt32 tick = std::max<SInt32>(1, TickAtX(drop.h));
                std::memset(&gScratchEvent, 0, sizeof gScratchEvent);
                gScratchEvent.status = kSectionPlayStatus;
                // The slot number sits above two zero bits in the event's first data bytes: slot 5
                // is stored as 20.
                const UInt16 reference = static_cast<UInt16>(slot << 2);
                std::memcpy(&gScratchEvent.data[0], &reference, sizeof reference);
                SetNoteDuration(&gScratchEvent, static_cast<UInt32>(length));
                gScratchEvent.tick = static_cast<UInt32>(tick);
                NotifyTrackChangedWhilePlaying();
                result = InsertNewEventAt(tick);
                NotifyTrackEventsEdited();
                if (result != noErr) {
                    // Without its event nothing on the track would play the new copy, so the entry
                    // goes too.
                    RemoveSubSectionEntry(slot);
                } else {
                    SetSubSectionRow(drop.v, static_cast<SInt16>(PaneTop(row) + kPaneTitleHeight), slot);
                    // The sum is made in 64 bits and capped, as a late drop of a long section
                    // could overflow 32 bits. A drop at tick 960 with length 1919 extends the
                    // track to 2879.
                    ExtendTrackLength(static_cast<SInt32>(std::min<SInt64>(SInt64(tick) + length, 0x7FFFFFFE)));
                    MarkDocumentDirty();
                }
            }
        }
    }
    // Runs after failures as well, so the drop does not change which pane the user was working in.
    if (previousRow != gCurrentLaneRow) MakePaneCurrent(previousRow);
    RepaintSequenceWindow();
    RedrawTracksWindow();
    // The undo snapshot and the copy report their own failures.
    if (result == kOnlyMidiTracks || result == kSubSectionLimit)
        ShowErrString(result);
    else if (result == memFullErr)
        ReportError(result);
    return result;
}

void StartSectionDrag(SInt32 index, const Rect& nameArea, Point mouse)
{
    const SInt32 payload = index;
    const OSErr err = StartDrag(nullptr, kSectionFlavour, &payload, sizeof payload, kSectionsKind, nameArea, mouse);
    if (err != noErr) ReportError(err);
}
