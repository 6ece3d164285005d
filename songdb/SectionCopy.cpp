// Copies of sections, tracks, sub-sections and the mixer table.

#include "songdb/SectionCopy.h"

#include <cstring>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "editors/edit_services.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "songdb/MixerTable.h"
#include "plugins/PluginChains.h"
#include "shell/ErrorReporter.h"
#include "shell/GuardedMemory.h"
#include "shell/PStrings.h"
#include "shell/DrawingUtilities.h"
#include "shell/ResultCodes.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/Undo.h"

// Copies sections, tracks, sub-sections and the mixer table so that the copy owns its data. The
// pattern is a byte copy first, which leaves the copy naming the source's handles, then a clone or
// a clear of each such slot. A deep copy runs from CopySectionDeep through the track records into
// CopySubSectionOfTrack, which calls CopySectionDeep again for unlinked sub-sections. A
// SectionCopyContext carries source, destination and options through these calls, and its failed
// flag turns later handle clones into clears. Work on another section is bracketed by
// PushSongContext and PopSongContext, because the current section and track are globals.
SInt32 gCopyTrackOffset = 0;

namespace {

SectionHeader* HeaderOf(Handle h)
{
    return h && *h ? reinterpret_cast<SectionHeader*>(*h) : nullptr;
}

UInt32 UsedSizeOf(Handle h)
{
    SectionHeader* s = HeaderOf(h);
    if (!s) return 0;
    // The callback accepts each record, so the walk's result covers the header and all trackCount
    // records, without the slack at the end of the handle.
    return static_cast<UInt32>(WalkTrackRecords(s, GetHandleSize(h), s->trackCount, [](TrackRecord*, UInt16) { return true; }));
}

// The record index of the track with that number in the current section, or -1. A section held
// by the undo history keeps no track-number map, so the records are searched.
SInt32 FindRecordByNumber(UInt8 number)
{
    if (!gCurrentSection) return -1;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        if (t->number == number) return i;
    }
    return -1;
}

UInt8 AudioFlags(Handle audio)
{
    // A missing block or one too short to hold the flag byte reads as no flags, and SetAudioFlags
    // ignores it.
    return audio && GetHandleSize(audio) > kAudioStateFlags ? static_cast<UInt8>((*audio)[kAudioStateFlags]) : 0;
}

void SetAudioFlags(Handle audio, UInt8 flags)
{
    if (audio && GetHandleSize(audio) > kAudioStateFlags) (*audio)[kAudioStateFlags] = static_cast<char>(flags);
}

// Clears the data handles of a record that still points at another record's data.
void ClearRecordHandles(TrackRecord* t, bool subSections)
{
    ClearTrackDataSlots(t);
    t->generatedTake.clear();
    t->playCursor.clear();
    t->playCursor2.clear();
    // The number of entries comes from the record's length, at 8 bytes each after the fixed part.
    // The length must therefore match the room the record really has.
    if (subSections) ClearSubSectionSlots(t, (t->length - static_cast<Size>(kTrackRecordSize)) / 8);
}

void ClearAllRecordHandles(Handle section, bool subSections)
{
    SectionHeader* s = HeaderOf(section);
    if (!s) return;
    WalkTrackRecords(s, GetHandleSize(section), s->trackCount, [&](TrackRecord* t, UInt16) {
        ClearRecordHandles(t, subSections);
        return true;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handle copies.

void TryCloneHandle(Handle* handle, UInt8* failed)
{
    // On entry the handle names the source's data, on return a copy of it or null. After a failure
    // it is nulled without trying, so a half-made copy does not go on naming handles that belong
    // to the source, and the error is reported once. The source handle itself is left alone.
    if (*failed) {
        *handle = nullptr;
        return;
    }
    if (!*handle) return;
    Handle copy = nullptr;
    const OSErr err = CopyHandleSafe(*handle, &copy);
    if (err != noErr || !copy) {
        // A null copy counts as out of memory even when the call returned noErr.
        ReportError(err != noErr ? err : memFullErr);
        *failed = 1;
        *handle = nullptr;
        return;
    }
    *handle = copy;
}

void TryCloneHandleInSlot(HandleSlot* slot, UInt8* failed)
{
    Handle h = slot->get();
    if (*failed) {
        slot->clear();
        return;
    }
    TryCloneHandle(&h, failed);
    if (h)
        slot->set(h);
    else
        slot->clear();
}

bool CloneHandleInSlot(HandleSlot* slot)
{
    UInt8 failed = 0;
    TryCloneHandleInSlot(slot, &failed);
    // True means failure, not success.
    return failed != 0;
}

// ---------------------------------------------------------------------------------------------
// Audio data.

Handle CopyRegionList(Handle list, UInt8* failed)
{
    Handle copy = list;
    TryCloneHandle(&copy, failed);
    if (!copy) return nullptr;
    // Regions are fixed-size entries, so a trailing part shorter than kAudioRegionSize is not
    // visited.
    const Size n = GetHandleSize(copy) / kAudioRegionSize;
    for (Size i = 0; i < n; ++i) {
        char* region = *copy + i * kAudioRegionSize;
        // A region that holds its audio in memory gets its own copy of it.
        UInt16 flags;
        std::memcpy(&flags, region + kAudioRegionFlags, sizeof flags);
        if (!(flags & kAudioRegionInMemory)) continue;
        Handle data;
        std::memcpy(&data, region + kAudioRegionData, sizeof data);
        TryCloneHandle(&data, failed);
        // All 8 bytes of the field are cleared before the handle goes in, so no part of the
        // source's value stays. If the clone failed, the in-memory flag goes as well, since the
        // region then has no data behind it.
        std::memset(region + kAudioRegionData, 0, 8);
        if (data) std::memcpy(region + kAudioRegionData, &data, sizeof data);
        else flags = static_cast<UInt16>(flags & ~kAudioRegionInMemory);
        std::memcpy(region + kAudioRegionFlags, &flags, sizeof flags);
    }
    return copy;
}

static void SetChainByMode(Handle audio, UInt8 chainMode, UInt8* failed, SInt32 channelIndex)
{
    (void)channelIndex;
    Handle chain = GetBlockSlot(audio, kAudioStatePluginChain);
    UInt8 flags = AudioFlags(audio);
    Handle result = nullptr;
    switch (chainMode) {
    case kChainStash:
        // A chain already marked as duplicated is not stashed. With no result the code below
        // empties the slot.
        if (chain && !(flags & kAudioChainDuplicated)) {
            result = MakePluginChainStash(chain);
            if (!result) *failed = 1;
            flags |= kAudioChainStashed;
        }
        break;
    case kChainDuplicate:
        if (chain && !(flags & (kAudioChainDuplicated | kAudioChainStashed))) {
            result = DuplicatePluginChain(chain);
            if (!result) *failed = 1;
            flags |= kAudioChainDuplicated;
        }
        break;
    case kChainRebuild:
        if (chain && (flags & kAudioChainDuplicated)) {
            result = RebuildChainFromStash(chain);
            if (!result) *failed = 1;
        }
        break;
    default: break;
    }
    // Without a result, the slot still names the source's chain from the byte copy. Writing null
    // there and dropping both flags keeps the copy from sharing it; this is also what kChainNone
    // comes to.
    if (!result) flags &= static_cast<UInt8>(~(kAudioChainStashed | kAudioChainDuplicated));
    SetBlockSlot(audio, kAudioStatePluginChain, result);
    SetAudioFlags(audio, flags);
}

void CopyAudioState(SInt32 regionMode, Handle audio, UInt8 chainMode, UInt8 trackKind, UInt8* failed,
                    SInt32 channelIndex)
{
    // The block must already be a byte copy of the source's: the slots are replaced in place, and
    // the handles they held are not disposed.
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return;
    for (int slot : {kAudioStateOverviewAlias, kAudioStateAutomation}) {
        Handle h = GetBlockSlot(audio, slot);
        TryCloneHandle(&h, failed);
        SetBlockSlot(audio, slot, h);
    }
    // The copy still names the source's overview: it gets a chain of its own.
    CloneOverviewForUndo(audio, audio);
    Handle regions = GetBlockSlot(audio, kAudioStateRegions);
    // Mode 0 drops the regions, 1 clones the list alone, and other values also clone the audio
    // that regions hold in memory. In mode 1 such regions still name the source's audio.
    if (regionMode == 0 || !regions) {
        regions = nullptr;
    } else if (regionMode == 1) {
        TryCloneHandle(&regions, failed);
    } else {
        regions = CopyRegionList(regions, failed);
    }
    SetBlockSlot(audio, kAudioStateRegions, regions);
    // A movie track's slot names the document's movie, which the copy plays too (the movie is
    // shared, not owned), so that a movie held only by a copy is still known to be in use. An
    // audio track's playback stream belongs to the engine and never travels with a copy.
    if (trackKind != 2) SetBlockSlot(audio, kAudioStateStream, nullptr);
    SetChainByMode(audio, chainMode, failed, channelIndex);
    if (trackKind == 2) std::memset(*audio + kAudioStateOld40, 0, 4);  // the stored movie time
}

// ---------------------------------------------------------------------------------------------
// Track records.

static UInt8 TargetNumber(UInt8 sourceNumber)
{
    // With bit 0x10 set, the numbers start from the first selected track instead of the source's
    // own.
    const SInt32 base = (gSoloChangedFlags & 0x10) ? gTrackSelection.first : sourceNumber;
    // The result lies in 0 to 98: number 97 with offset 5 gives 102 % 99 = 3, and number 2 with
    // offset -5 gives -3, then 96.
    SInt32 n = (base + gCopyTrackOffset) % 99;
    if (n < 0) n += 99;
    return static_cast<UInt8>(n);
}

static void CopyAudioSlot(HandleSlot* slot, SectionCopyContext* c, UInt8 kind)
{
    Handle audio = slot->get();
    if (!audio) return;
    TryCloneHandle(&audio, &c->failed);
    if (!audio) {
        slot->clear();
        return;
    }
    // The flag came along with the bytes of the source and does not hold for the new block.
    SetAudioFlags(audio, static_cast<UInt8>(AudioFlags(audio) & ~kAudioStateOwnedByCopy));
    // Plug-in chains travel as stashes, and only in a full copy; otherwise the copied block ends
    // up without a chain.
    CopyAudioState(c->regionMode, audio, c->fullCopy ? kChainStash : kChainNone, kind, &c->failed, -1);
    slot->set(audio);
}

static void CopyCompositionSlot(HandleSlot* slot, UInt8* failed)
{
    Handle h = slot->get();
    if (!h) return;
    TryCloneHandle(&h, failed);
    if (h) {
        // The block holds two further handles, which need clones of their own. If the outer clone
        // failed there is nothing to hold them, and the slot is cleared.
        for (int sub : {kCompositionSubBlock1, kCompositionSubBlock2}) {
            Handle inner = GetBlockSlot(h, sub);
            TryCloneHandle(&inner, failed);
            SetBlockSlot(h, sub, inner);
        }
        slot->set(h);
    } else {
        slot->clear();
    }
}

void CopyTrackRecordInto(SectionCopyContext* c)
{
    TrackRecord* src = gCurrentTrack;
    if (!src || src == &gBlankTrackRecord || !c->destination) return;
    const SInt16 length = src->length;
    c->sourceLength = static_cast<UInt16>(length);
    c->sourceTrack = src;
    // The record is taken out to a buffer first, because resizing or appending in the destination
    // may move memory, and the source pointer with it.
    std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(src), reinterpret_cast<UInt8*>(src) + length);
    const auto* source = reinterpret_cast<const TrackRecord*>(bytes.data());
    const UInt8 target = TargetNumber(source->number);
    SInt32 sourceLengthTicks = source->lengthTicks;

    if (PushSongContext() != noErr) {
        c->failed = 1;
        return;
    }
    const UInt32 savedNumber = gCurrentTrackNumber;
    SelectSectionByHandle(c->destination);
    // A record with the target number is reused and brought to the source's length. Without one, a
    // new record is appended, and gCurrentTrackNumber is set to the target for that call.
    SInt32 index = FindRecordByNumber(target);
    bool ok = true;
    if (index >= 0) {
        SelectTrackRecord(static_cast<UInt16>(index));
        ResizeCurrentTrackRecord(length);
        // The resize returns nothing that is used here, so its success is read from the record
        // itself.
        ok = gCurrentTrack != &gBlankTrackRecord && gCurrentTrack->length == length;
    } else {
        gCurrentTrackNumber = target;
        ok = AppendTrackRecord(length) == 0;
    }
    if (!ok) {
        c->failed = 1;
        gCurrentTrackNumber = savedNumber;
        PopSongContext();
        return;
    }
    TrackRecord* d = gCurrentTrack;
    // Saved before the record is wiped: with copyData off, the destination keeps its own events
    // and colour.
    const HandleSlot ownEvents = d->events;
    const UInt32 ownColour = d->colour;
    // The whole record is zeroed, but only the fixed part is copied. The sub-section entries
    // behind it thus start empty, and subCount already tells how many CopySubSectionOfTrack is to
    // fill.
    std::memset(d, 0, static_cast<size_t>(length));
    std::memcpy(d, source, kTrackRecordSize);
    d->kept107 = 255;
    d->generatedTake.clear();
    d->number = target;
    d->length = length;
    if (c->copyData) {
        // The slots now name the source's data, so each is cloned in place. After the first
        // failure the remaining ones come out cleared.
        TryCloneHandleInSlot(&d->events, &c->failed);
        TryCloneHandleInSlot(&d->loops, &c->failed);
        TryCloneHandleInSlot(&d->drumMap, &c->failed);
        TryCloneHandleInSlot(&d->notation, &c->failed);
        CopyCompositionSlot(&d->composition, &c->failed);
        CopyAudioSlot(&d->audio, c, d->kind);
        CopyAudioSlot(&d->frozen, c, d->kind);
    } else {
        // The source's events and colour came in with the fixed part and are replaced by the saved
        // ones. The other data slots are emptied, as they name blocks of the source.
        d->events = ownEvents;
        d->colour = ownColour;
        d->loops.clear();
        d->audio.clear();
        d->frozen.clear();
        d->drumMap.clear();
        d->notation.clear();
        d->composition.clear();
    }
    // Playback state belongs to the source track as it runs, so the copy starts without active
    // loops or cursors.
    d->flags &= static_cast<UInt8>(~kTrackPlaysLoops);
    d->playCursor.clear();
    d->playCursor2.clear();
    d->lengthTicks = sourceLengthTicks;
    gCurrentTrackNumber = savedNumber;
    PopSongContext();
}

void CopySubSectionOfTrack(SectionCopyContext* c, UInt32 subIndex)
{
    // Needs the record made by CopyTrackRecordInto with the same context: it supplies sourceTrack
    // and the destination record, which is found again through the same target number.
    TrackRecord* src = c->sourceTrack;
    if (!src || subIndex >= src->subCount) return;
    Handle sub = TrackSubSections(src)[subIndex].section.get();
    const UInt8 target = TargetNumber(src->number);
    if (!sub || c->failed) return;
    SectionHeader* subHeader = HeaderOf(sub);
    const bool linked = subHeader && (subHeader->flags & kSectionLinked);

    // The new detached block goes into the same reference of the copied record.
    Handle block = NewHandleSafe(SectionBlockSize(1));
    if (!block) {
        ReportError(memFullErr);
        c->failed = 1;
        return;
    }
    SectionCopyContext inner;
    inner.source = sub;
    inner.destination = block;
    inner.regionMode = 1;
    inner.copyData = 1;
    inner.fullCopy = 1;
    inner.failed = c->failed;
    if (PushSongContext() != noErr) {
        DisposeHandle(block);
        c->failed = 1;
        return;
    }
    SetCurrentSectionPointers(block);
    InitSectionHeader();
    // A linked sub-section is copied as its block alone: the handles in its records are cleared
    // and it is marked linked again. An unlinked one gets a full copy, which returns here for
    // sub-sections further down.
    if (linked) {
        CopySectionWithName(&inner);
        ClearAllRecordHandles(block, true);
        SetCurrentSectionPointers(block);
        SetSectionLinked();
    } else {
        EnsureSectionLists();
        CopySectionDeep(&inner);
    }
    PopSongContext();
    // Taken over before the block is stored, so a partial copy is still attached to the record and
    // goes away with it, while the caller sees the failure.
    c->failed = inner.failed;

    // Store it in the copied record of the destination.
    if (PushSongContext() != noErr) {
        DisposeDetachedSection(block);
        c->failed = 1;
        return;
    }
    SelectSectionByHandle(c->destination);
    const SInt32 index = FindRecordByNumber(target);
    TrackRecord* d = index >= 0 ? GetNthTrackRecord(static_cast<UInt16>(index)) : nullptr;
    // Once stored, the block belongs to the record. If the record or the entry is not there,
    // nothing would hold the block, so it is disposed at once.
    if (d && subIndex < d->subCount) {
        TrackSubSections(d)[subIndex].section.set(block);
    } else {
        DisposeDetachedSection(block);
        c->failed = 1;
    }
    PopSongContext();

    // A linked sub-section plays its master's data: the master is kept as a sub-section of a
    // record in the second destination, so that its data can be exchanged too.
    if (linked && c->masterDestination && !c->failed) {
        if (PushSongContext() != noErr) return;
        SelectSectionByHandle(sub);
        Handle master = FindMasterSection();
        PopSongContext();
        if (!master) return;
        if (PushSongContext() != noErr) return;
        SelectSectionByHandle(c->masterDestination);
        const UInt32 savedNumber = gCurrentTrackNumber;
        // The holder records are appended under number 0 and have room for one 8-byte sub-section
        // entry.
        gCurrentTrackNumber = 0;
        const UInt8 failedAppend = AppendTrackRecord(kTrackRecordSize + 8);
        gCurrentTrackNumber = savedNumber;
        if (failedAppend) {
            c->failed = 1;
            PopSongContext();
            return;
        }
        TrackRecord* holder = gCurrentTrack;
        std::memcpy(holder, src, kTrackRecordSize);
        // False matters here: the copied fixed part still has the source's length. With three
        // sub-sections in the source, clearing by that length would write 24 bytes where the
        // holder has 8. The one entry is cleared below, after the length is set.
        ClearRecordHandles(holder, false);
        holder->length = static_cast<SInt16>(kTrackRecordSize + 8);
        holder->subCount = 1;
        TrackSubSections(holder)[0].section.clear();
        PopSongContext();

        Handle copy = NewHandleSafe(SectionBlockSize(1));
        if (!copy) {
            ReportError(memFullErr);
            c->failed = 1;
            return;
        }
        SectionCopyContext deep;
        deep.source = master;
        deep.destination = copy;
        deep.regionMode = 1;
        deep.copyData = 1;
        deep.fullCopy = 1;
        if (PushSongContext() != noErr) {
            DisposeHandle(copy);
            return;
        }
        SetCurrentSectionPointers(copy);
        InitSectionHeader();
        EnsureSectionLists();
        CopySectionDeep(&deep);
        PopSongContext();
        if (deep.failed) c->failed = 1;
        if (PushSongContext() != noErr) {
            DisposeDetachedSection(copy);
            return;
        }
        SelectSectionByHandle(c->masterDestination);
        // The holder is found by position, as the record appended last; number 0 may occur more
        // than once and would not identify it.
        TrackRecord* last = GetNthTrackRecord(static_cast<UInt16>(gCurrentSection->trackCount - 1));
        if (last && last->subCount == 1)
            TrackSubSections(last)[0].section.set(copy);
        else
            DisposeDetachedSection(copy);
        PopSongContext();
    }
}

void CopyTrackWithSubSections(SectionCopyContext* c)
{
    TrackRecord* src = gCurrentTrack;
    // The record comes first, because the sub-sections are stored in its entries. The loop ends at
    // the first failure.
    CopyTrackRecordInto(c);
    if (c->failed || !src) return;
    c->sourceTrack = src;
    for (UInt32 n = 0; n < src->subCount && !c->failed; ++n) CopySubSectionOfTrack(c, n);
}

// ---------------------------------------------------------------------------------------------
// Sections.

UInt32 SectionUsedSize()
{
    return UsedSizeOf(gCurrentSectionHandle);
}

void EnsureSectionLists()
{
    if (!gCurrentSection) return;
    if (!gCurrentSection->conductor.get()) InitConductorList();
    if (!gCurrentSection->markers.get()) InitMarkerList();
}

void CopySectionBlock(SectionCopyContext* c)
{
    SectionHeader* src = HeaderOf(c->source);
    if (!src || !c->destination) {
        c->failed = 1;
        return;
    }
    UInt8 name[32];
    // The destination's name is set aside because the block copy covers it; it goes back unless
    // this is a full copy.
    std::memcpy(name, HeaderOf(c->destination)->name, sizeof name);
    const UInt32 used = UsedSizeOf(c->source);
    if (SetHandleSizeSafe(c->destination, used) != noErr) {
        ReportError(memFullErr);
        c->failed = 1;
        return;
    }
    // Both handles are dereferenced only now, since the resize may have moved either block.
    std::memcpy(*c->destination, *c->source, used);
    if (!c->fullCopy) std::memcpy(HeaderOf(c->destination)->name, name, sizeof name);
    // If the destination is the current section, the global pointers may still show its old place.
    if (gCurrentSectionHandle == c->destination) SetCurrentSectionPointers(c->destination);
}

void CopySectionWithName(SectionCopyContext* c)
{
    const UInt8 saved = c->fullCopy;
    // fullCopy is raised just for the block copy, where it means that the source's name is taken
    // too. The caller's value is put back.
    c->fullCopy = 1;
    CopySectionBlock(c);
    c->fullCopy = saved;
}

void CopySectionKeepIdentity(SectionCopyContext* c)
{
    SectionHeader* d = HeaderOf(c->destination);
    if (!d) return;
    const UInt8 savedFlag = gUndoCopyInProgress;
    gUndoCopyInProgress = 1;
    // The destination keeps its flag byte and the fields that the plug-ins and the copies
    // keep in it (+18, +47, +332).
    const UInt8 flags = d->flags, kept332 = d->kept332, kept47 = d->kept47;
    const UInt32 kept18 = d->kept18;
    CopySectionWithName(c);
    // The copy resizes the block, so the header pointer from before is no longer valid.
    d = HeaderOf(c->destination);
    if (!c->failed) {
        d->flags = flags;
        d->kept332 = kept332;
        d->kept47 = kept47;
        d->kept18 = kept18;
    }
    gUndoCopyInProgress = savedFlag;
}

void CopySectionKeepLists(SectionCopyContext* c)
{
    SectionHeader* d = HeaderOf(c->destination);
    if (!d) {
        c->failed = 1;
        return;
    }
    // The block copy overwrites these slots with the source's handles. Putting the saved ones back
    // keeps the destination's lists from being lost and the source's from having two owners.
    // conductorBytes goes with its list.
    const HandleSlot conductor = d->conductor, markers = d->markers, notation = d->notation, lanes = d->laneRows;
    const UInt32 conductorBytes = d->conductorBytes;
    CopySectionWithName(c);
    d = HeaderOf(c->destination);
    d->conductor = conductor;
    d->conductorBytes = conductorBytes;
    d->markers = markers;
    d->notation = notation;
    d->laneRows = lanes;
}

void CopySectionWithTracks(SectionCopyContext* c)
{
    CopySectionKeepLists(c);
    if (c->failed) return;
    // The records just copied still name the source's data. They are emptied here and then filled
    // one by one, each found through its track number.
    ClearAllRecordHandles(c->destination, true);
    HeaderOf(c->destination)->flags &= static_cast<UInt8>(~kSectionLinked);
    const SInt32 savedOffset = gCopyTrackOffset;
    // With offset 0 and bit 0x10 cleared, TargetNumber works from each source track's own number,
    // so a track lands in its own record. Both globals are restored at the end.
    gCopyTrackOffset = 0;
    const UInt8 savedSolo = gSoloChangedFlags;
    gSoloChangedFlags &= static_cast<UInt8>(~0x10);
    const SInt32 savedRegion = c->regionMode;
    c->regionMode = 1;
    c->copyData = 1;
    c->fullCopy = 1;
    if (PushSongContext() == noErr) {
        SelectSectionByHandle(c->source);
        const UInt16 count = gCurrentSection ? static_cast<UInt16>(gCurrentSection->trackCount) : 0;
        for (UInt16 i = 0; i < count; ++i) {
            SelectTrackRecord(i);
            // A failed selection leaves the blank record current, which ends the loop.
            if (gCurrentTrack == &gBlankTrackRecord) break;
            CopyTrackWithSubSections(c);
        }
        PopSongContext();
    } else {
        c->failed = 1;
    }
    c->regionMode = savedRegion;
    gSoloChangedFlags = savedSolo;
    gCopyTrackOffset = savedOffset;
}

void CloneSectionLists(SectionCopyContext* c)
{
    SectionHeader* s = HeaderOf(c->source);
    SectionHeader* d = HeaderOf(c->destination);
    if (!s || !d) return;
    for (HandleSlot* slot : {&d->conductor, &d->markers, &d->notation, &d->laneRows}) {
        // The destination's own lists go first. Its slots then borrow the source's handles for a
        // moment and are cloned in place; a failed clone leaves an empty slot, not a borrowed one.
        DisposeHandle(slot->get());
        slot->clear();
    }
    d->conductor = s->conductor;
    d->conductorBytes = s->conductorBytes;
    d->markers = s->markers;
    d->notation = s->notation;
    d->laneRows = s->laneRows;
    for (HandleSlot* slot : {&d->conductor, &d->markers, &d->notation, &d->laneRows})
        TryCloneHandleInSlot(slot, &c->failed);
    if (PushSongContext() != noErr) return;
    SetCurrentSectionPointers(c->destination);
    // A source without a conductor or marker list leaves null here, and the copy then gets fresh
    // ones.
    if (!c->failed) EnsureSectionLists();
    PopSongContext();
}

void CopySectionDeep(SectionCopyContext* c)
{
    // The order matters: the first step keeps the destination's old lists alive, and the second
    // disposes them and puts in copies of the source's.
    CopySectionWithTracks(c);
    if (!c->failed) CloneSectionLists(c);
}

OSErr NewDetachedSection(bool linked)
{
    AssignFreeSectionId();
    return CreateDetachedSection(linked, SectionBlockSize(1));
}

void PrefixCopyToSectionName()
{
    if (!gCurrentSection) return;
    Str255 text;
    GetMiscString(29, text);
    // Seven bytes are the length byte and six characters; this stands in when the string resource
    // gives nothing.
    if (text[0] == 0) std::memcpy(text, "\x06 Copy ", 7);
    const UInt8* old = gCurrentSection->name;
    AppendPString(text, old);
    // The name field holds a length byte and up to 31 characters: a 6-character prefix and a
    // 28-character name make 34, cut to 31.
    const UInt8 n = text[0] > 31 ? 31 : text[0];
    gCurrentSection->name[0] = n;
    std::memcpy(gCurrentSection->name + 1, text + 1, n);
}

// The eight colours of linked copies when the hue wheel is off.
static const UInt8 kSectionColours[8][3] = {
    {0xE0, 0x4B, 0x4B}, {0xE8, 0x8E, 0x2E}, {0xD9, 0xC2, 0x2E}, {0x4C, 0xAF, 0x50},
    {0x2E, 0xA8, 0xC9}, {0x3F, 0x6F, 0xD8}, {0x8E, 0x5C, 0xD6}, {0xD6, 0x5C, 0xA6},
};

void SectionIndexColour(SInt32 index, UInt8 rgba[4])
{
    if (index < 0) index = 0;
    if (gDisplayOptionByte & kDisplayHueWheel) {
        // A hue wheel of 22 steps; each further round of 22 is more saturated, and past full
        // saturation darker.
        const SInt32 hue = ((index % 22) * 360) / 21;
        // Saturation starts at 0.55 and gains 0.15 a round. Index 7 has hue 120 and gives 115,
        // 255, 115. Index 88 is in round 4 with 1.15, so saturation stays at 1 and the value drops
        // to 0.85 * 255; from index 220 the value is 0.
        double s = ((index / 22) * 15 + 55) / 100.0;
        double v = 255.0;
        if (s > 1.0) {
            v = (2.0 - s) * 255.0;
            if (v < 0) v = 0;
            s = 1.0;
        }
        const SInt32 sector = (hue / 60) % 6;
        const double f = (hue % 60) / 60.0;
        const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        double r = v, g = t, b = p;
        switch (sector) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
        rgba[0] = static_cast<UInt8>(r + 0.5);
        rgba[1] = static_cast<UInt8>(g + 0.5);
        rgba[2] = static_cast<UInt8>(b + 0.5);
        rgba[3] = 170;
        return;
    }
    const UInt8* c = kSectionColours[index % 8];
    // The second run of eight uses half brightness: index 9 takes the second colour at 116, 71,
    // 23. Index 16 starts again at full brightness.
    const bool half = (index & 0x08) != 0;
    for (int i = 0; i < 3; ++i) rgba[i] = half ? static_cast<UInt8>(c[i] / 2) : c[i];
    rgba[3] = 255;
}

OSErr DuplicateSection(SInt32 mode, SInt32 sourceIndex, UInt32 subIndex)
{
    if (PushSongContext() != noErr) return kContextStackFullErr;
    if (subIndex >= GetSubSectionCount()) {
        PopSongContext();
        return paramErr;
    }
    GetSubSectionHandle(subIndex);
    // Mode 0 makes a linked copy that plays the source's data; other modes make an independent
    // one.
    OSErr err = NewDetachedSection(mode == 0);
    if (err != noErr) {
        PopSongContext();
        return err;
    }
    Handle block = gCurrentSectionHandle;
    // Both are read before SelectSection makes the source current. The id is needed later because
    // the deep copy overwrites the new header with the source's.
    const UInt16 newId = gNewSectionId;
    SelectSection(sourceIndex);
    ReselectCurrentTrack();
    Handle source = gCurrentSectionHandle;
    // A source track that has sub-sections itself is refused with result 1.
    if (!source || gCurrentTrack->subCount > 0) {
        // The sub-section stays empty; the caller's track keeps the reference.
        if (source) ReportError(10);
        PopSongContext();
        return source ? 1 : paramErr;
    }
    SectionCopyContext c;
    c.source = source;
    c.destination = block;
    if (mode != 0) {
        CopySectionDeep(&c);
        if (PushSongContext() == noErr) {
            SetCurrentSectionPointers(block);
            // The copy plays plug-ins of its own: handed back the source's instances, it would
            // share their chain links, and closing either chain would cut the other's.
            ForEachTrack([](void*) { GiveCopyItsOwnChain(GetTrackAudioStateNoMovie()); }, nullptr);
            PrefixCopyToSectionName();
            gCurrentSection->sectionId = newId;
            PopSongContext();
        }
    } else {
        CopySectionWithName(&c);
        if (PushSongContext() == noErr) {
            SetCurrentSectionPointers(block);
            SetSectionLinked();
            UInt8 colour[4];
            SectionIndexColour(sourceIndex, colour);
            std::memcpy(gCurrentSection->colour, colour, 4);
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
                TrackRecord* t = GetNthTrackRecord(i);
                if (!t) break;
                // A linked copy owns no track data: the records keep their settings, but the
                // handles copied from the source are cleared so that they have one owner.
                t->flags &= static_cast<UInt8>(~kTrackOwnsLoops);
                ClearRecordHandles(t, true);
            }
            PopSongContext();
        }
    }
    PopSongContext();
    return c.failed ? memFullErr : noErr;
}

// ---------------------------------------------------------------------------------------------
// Plug-in chains.

Handle GetTrackAudioStateNoMovie()
{
    // For a movie track the result is null, so the chain functions that use it pass over such
    // tracks.
    return gCurrentTrack->kind == 2 ? nullptr : gCurrentTrack->audio.get();
}

void SetPluginChainStashed(Handle audio, bool stash, bool keepReferences)
{
    (void)keepReferences;
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return;
    UInt8 flags = AudioFlags(audio);
    Handle chain = GetBlockSlot(audio, kAudioStatePluginChain);
    if (stash) {
        // Nothing happens if the block is already in the wanted state, so repeated calls do no
        // harm.
        if (flags & kAudioChainStashed) return;
        if (chain) {
            Handle s = MakePluginChainStash(chain);
            // The new form is made before the old one is released. If that fails, chain and flag
            // stay as they were.
            if (!s) return;
            ReleasePluginStash(chain);
            SetBlockSlot(audio, kAudioStatePluginChain, s);
        }
        // Set even without a chain, so that the later call for the other direction still matches
        // the flag.
        SetAudioFlags(audio, flags | kAudioChainStashed);
    } else {
        if (!(flags & kAudioChainStashed)) return;
        if (chain) {
            Handle live = RebuildChainFromStash(chain);
            if (!live) return;
            ReleasePluginStash(chain);
            SetBlockSlot(audio, kAudioStatePluginChain, live);
        }
        SetAudioFlags(audio, static_cast<UInt8>(flags & ~kAudioChainStashed));
    }
}

void StashSectionChains(SectionCopyContext* c, bool stash)
{
    (void)c;
    // Works on the tracks of the current section, which the caller must have selected.
    ForEachTrack([](void* arg) { SetPluginChainStashed(GetTrackAudioStateNoMovie(), *static_cast<bool*>(arg), true); },
                 &stash);
}

// ---------------------------------------------------------------------------------------------
// The mixer table.

OSErr CopyMixerTable(SectionCopyContext* c, Handle* slot, UInt8 chainMode, UInt8* instrumentBits)
{
    UInt8 localFailed = 0;
    UInt8* failed = c ? &c->failed : &localFailed;
    // Without a slot, the copy goes to the mixer snapshot of the current undo record.
    UndoRecord* record = slot ? nullptr : CurrentUndoRecord();
    Handle* target = slot ? slot : (record ? &record->mixerSnapshot : nullptr);
    if (!target) return paramErr;
    if (!gMixerTable) {
        *target = nullptr;
        return noErr;
    }
    Handle copy = gMixerTable;
    TryCloneHandle(&copy, failed);
    if (!copy) return memFullErr;
    const UInt32 n = static_cast<UInt32>(GetHandleSize(copy) / kMixerChannelSize);
    const UInt32 mainCount = gMainChannelCount;
    for (UInt32 i = 0; i < n; ++i) {
        const Size base = static_cast<Size>(i) * kMixerChannelSize;
        auto* channel = reinterpret_cast<MixerChannel*>(*copy + base);
        // The table was copied as bytes, so the handles in each channel still belong to the live
        // mixer until they are replaced.
        for (HandleSlot* field : {&channel->knobSysEx, &channel->faderSysEx}) {
            Handle h = field->get();
            TryCloneHandle(&h, failed);
            field->set(h);
        }
        Handle audio = channel->audioState.get();
        if (audio) {
            TryCloneHandle(&audio, failed);
            channel->audioState.set(audio);
            if (audio) {
                SetBlockSlot(audio, kAudioStateStream, nullptr);
                // Region mode 0 and kind 1: a mixer channel's copy takes no regions and no
                // playback stream.
                CopyAudioState(0, audio, chainMode, 1, failed, static_cast<SInt32>(i));
            }
        } else if (instrumentBits && static_cast<UInt8>((*copy)[base + 84]) == 20) {
            // The first output layer plays a plug-in instrument: mark its mixer channel.
            const UInt32 channel = static_cast<UInt8>((*copy)[base + 85]);
            // Channel 10 becomes index 9, which is bit 1 of byte 1; 0 and 1 both become index 0.
            // The caller's array needs one bit for each main channel.
            const UInt32 index = channel > 0 ? channel - 1 : 0;
            if (index < mainCount) instrumentBits[index >> 3] |= static_cast<UInt8>(1u << (index & 7));
        }
    }
    *target = copy;
    return *failed ? memFullErr : noErr;
}

void RevalidateInputPortChannels(UInt8 savedPortFlags)
{
    const UInt32 mainCount = gMainChannelCount;
    for (auto& port : gMidiInputPorts) {
        // Open ports that point past the last main channel move to it: with 16 channels, 20
        // becomes 15.
        if (!port.open || port.mixerChannel < mainCount) continue;
        port.mixerChannel = static_cast<UInt16>(mainCount > 0 ? mainCount - 1 : 0);
        port.storedByte = 0;
    }
    RestoreMidiInputPorts(savedPortFlags);
}

// ---------------------------------------------------------------------------------------------

// The live chains of a detached section's tracks and of their sub-sections (a section copy's
// own plug-ins) are let go before the section goes: no engine plays them, and nothing else
// would close them.
static void ReleaseSectionLiveChains(void*);

static void ReleaseTrackLiveChain(void*)
{
    if (Handle audio = GetTrackAudioStateNoMovie(); audio && GetHandleSize(audio) >= kChannelAudioStateSize) {
        Handle chain = GetBlockSlot(audio, kAudioStatePluginChain);
        // Chains marked as duplicated and blocks that are not live are left in place for the
        // ordinary disposal.
        if (!(AudioFlags(audio) & kAudioChainDuplicated) && IsLiveChainBlock(chain)) {
            ReleasePluginStash(chain);
            SetBlockSlot(audio, kAudioStatePluginChain, nullptr);
        }
    }
    ForEachSubSectionNoLinks(ReleaseSectionLiveChains, nullptr);
}

static void ReleaseSectionLiveChains(void*)
{
    // Linked sections are passed over, since their tracks hold no chains of their own. This and
    // ReleaseTrackLiveChain call each other down through the nested sub-sections.
    if (gCurrentSection && !IsSectionLinked()) ForEachTrack(ReleaseTrackLiveChain, nullptr);
}

void DisposeDetachedSection(Handle section)
{
    if (!section) return;
    if (PushSongContext() != noErr) return;
    // Saved and restored instead of simply cleared, so a call made during an undo copy leaves the
    // flag set.
    const UInt8 savedFlag = gUndoCopyInProgress;
    gUndoCopyInProgress = 1;
    // A detached section is named by no entry: none is cleared.
    const SubSectionPlace savedPlace = gSubSectionPlace;
    gSubSectionPlace = SubSectionPlace{};
    SelectSectionByHandle(section);
    ReleaseSectionLiveChains(nullptr);
    // Selected afresh, so the disposal does not depend on where the walk left the current section.
    SelectSectionByHandle(section);
    DisposeCurrentSection();
    gSubSectionPlace = savedPlace;
    gUndoCopyInProgress = savedFlag;
    PopSongContext();
}
