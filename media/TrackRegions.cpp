/*
 * Edits a track's audio as a list of region records laid end to end, where a record's start is the
 * sum of the lengths before it and silence is a hidden record. Edits cut the list at the ends of a
 * range, delete or insert whole records, rebuild it, store the resulting handle in the audio block
 * and update the overview. Moves, trims and shifts lay a copy back over the track through
 * PlaceRegionsInTrack. For tempo changes, regions are tied to ticks under the old map and put back
 * on them under the new one.
 */
#include "media/TrackRegions.h"

#include <algorithm>
#include <cstring>

#include "audio/RegionStream.h"
#include "editors/generator_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFiles.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "audio/MixerValues.h"
#include "shell/ErrorReporter.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// A handle too small to hold the block's slots counts as no audio, so the slot readers below
// cannot run past its end.
bool IsAudioBlock(Handle audio) { return audio && GetHandleSize(audio) >= kChannelAudioStateSize; }

// The audio whose overview the upkeep follows (the current track's active audio).
bool IsActiveAudio(Handle audio)
{
    return audio && gCurrentTrack && gCurrentTrack != &gBlankTrackRecord && audio == GetTrackPlayableAudio();
}

// A rebuild may dispose of an empty list, so the handle it gives back, null included, has to
// replace the one in the block.
void StoreRegions(Handle audio, Handle list)
{
    if (IsAudioBlock(audio)) SetBlockSlot(audio, kAudioStateRegions, list);
}

// Takes records [from, to) out, with both ends clamped to the list. Of 5 records, 1 to 3 makes
// records 3 and 4 move down to places 1 and 2 and leaves 3.
void DeleteRecords(Handle list, SInt32 from, SInt32 to)
{
    const SInt32 n = CountRegionRecords(list);
    from = std::clamp<SInt32>(from, 0, n);
    to = std::clamp<SInt32>(to, from, n);
    if (to == from) return;
    const Size record = sizeof(AudioRegion);
    std::memmove(*list + from * record, *list + to * record, static_cast<size_t>((n - to) * record));
    SetHandleSize(list, (n - (to - from)) * record);
}

SInt64 TotalLength(Handle list)
{
    SInt64 start = 0, total = 0;
    FindRegionAtTime(list, 0x7fffffffffffffff, &start, &total);
    return total;
}

// The index of the first region that starts at or after `frame` (the count past the end).
SInt32 RegionIndexFrom(Handle list, SInt64 frame)
{
    // For lengths 100, 200 and 300, frame 100 gives index 1, and frame 150 gives 2, the first
    // start not before it. Negative lengths count as 0.
    SInt64 at = 0;
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = 0; i < n; ++i) {
        if (at >= frame) return i;
        at += std::max<SInt64>(RegionAt(list, i)->length, 0);
    }
    return n;
}

// Some audible region of the list lies over [from, to).
bool AnyAudibleOverlap(Handle list, SInt64 from, SInt64 to)
{
    SInt64 at = 0;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n && at < to; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        const SInt64 length = std::max<SInt64>(r->length, 0);
        // A region that ends exactly at from or starts at to only touches the range and does not
        // count.
        if (at + length > from && length > 0 && !(r->flags & kRegionHidden)) return true;
        at += length;
    }
    return false;
}

// The pending file of a region copied from another document: its alias (in the run-time slot at
// +136) is resolved and the file entered in the table; the region then points at the entry.
OSErr RegisterPendingFile(AudioRegion* region, bool registerFiles)
{
    Handle alias = nullptr;
    std::memcpy(&alias, region->pendingFile, sizeof alias);
    if (!alias) return noErr;
    FSSpec spec{};
    Boolean changed = false;
    const FSSpec* document = gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr;
    OSErr err = ResolveAlias(document, alias, &spec, &changed);
    if (err == noErr) {
        UInt16 flags = 0;
        if (registerFiles) flags |= kAudioFileKeep;
        if (region->flags & kRegionTemporaryFile) flags |= kAudioFileTemporary;
        if (region->flags & kRegionFromTable) flags |= kAudioFileRegionFlag;
        SInt32 index = -1;
        err = ImportAudioFileIntoTrack(&spec, &index, false, flags, false, false, false);
        if (err == noErr && index >= 0) region->fileIndex = static_cast<UInt16>(index);
    }
    // The alias is used up whether or not it resolved: it is disposed of and the slot cleared, so
    // that this record does not name a dead handle.
    DisposeHandle(alias);
    std::memset(region->pendingFile, 0, sizeof region->pendingFile);
    return err;
}

}  // namespace

// Null for anything that is not an audio block, so callers can pass an unchecked handle and test
// the result alone.
Handle AudioBlockRegions(Handle audio) { return IsAudioBlock(audio) ? GetBlockSlot(audio, kAudioStateRegions) : nullptr; }

float AudioBlockRate(Handle audio)
{
    float rate = 0;
    if (IsAudioBlock(audio)) std::memcpy(&rate, *audio + kAudioStateRate, sizeof rate);
    return rate > 0 ? rate : 44100.0f;
}

SInt32 RegionTickOfFrame(SInt64 frame, float rate)
{
    ConductorState state;
    // Region frames count from 0 at tick 1, while the song's samples count from its own origin, so
    // the sample position of tick 1 is added before converting. Frame 0 gives tick 1, and later
    // results stop at 0x7FFFFFFE.
    const SInt64 base = TicksToSamples(1, rate);
    return static_cast<SInt32>(std::clamp<SInt64>(SamplesToTicks(&state, base + frame, rate), 1, 0x7FFFFFFE));
}

Handle GetActiveTrackAudioData()
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return nullptr;
    Handle audio = GetTrackPlayableAudio();
    return AudioBlockRegions(audio) ? audio : nullptr;
}

bool CurrentTrackHasAudio()
{
    Handle audio = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    return RegionListHasAudio(AudioBlockRegions(audio));
}

Handle RebuildActiveTrackRegions(bool disposeIfEmpty)
{
    Handle audio = GetActiveTrackAudioData();
    if (!audio) return nullptr;
    Handle rebuilt = RebuildRegionList(AudioBlockRegions(audio), disposeIfEmpty);
    StoreRegions(audio, rebuilt);
    return rebuilt;
}

void TidyActiveTrackRegions() { RebuildActiveTrackRegions(true); }

OSErr InsertTrackGap(Handle audio, SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to)
{
    Handle list = AudioBlockRegions(audio);
    const OSErr err = InsertRegionGap(list, from, to);
    if (list) StoreRegions(audio, RebuildRegionList(list, true));
    if (err == noErr && IsActiveAudio(audio)) InsertOverviewTicks(fromTick, toTick - fromTick);
    return err;
}

OSErr RemoveTrackRange(Handle audio, SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to, SInt32* closeUp,
                       bool mayDispose)
{
    MarkDocumentDirty();
    Handle list = AudioBlockRegions(audio);
    if (!list) return noErr;
    // While the song plays the engine's stream may walk the list: it is never disposed then.
    const bool streams = gTransportRunning || IsTrackAudioRendered();
    // A block with a plug-in chain is kept as well, since it then holds more than the audio.
    if (streams || GetBlockSlot(audio, kAudioStatePluginChain)) mayDispose = false;
    // From tick 1 or before to the track's end, the block itself goes and the handle is dead
    // afterwards, so callers that still need the block pass mayDispose as false.
    if (fromTick <= 1 && toTick >= GetTrackLength() && mayDispose && gCurrentTrack) {
        // The whole track: its audio goes (only the slot that held this block).
        for (HandleSlot* slot : {&gCurrentTrack->audio, &gCurrentTrack->frozen})
            if (slot->get() == audio) {
                DisposeChannelAudioState(audio);
                slot->clear();
            }
        return noErr;
    }
    const OSErr err = RemoveRegionRange(list, closeUp, from, to, true);
    if (err != noErr) ReportError(err);
    // A playing track keeps its (empty) list for the stream to follow.
    const bool keep = streams && !RegionListHasAudio(list);
    StoreRegions(audio, RebuildRegionList(list, !keep));
    if (err == noErr && IsActiveAudio(audio)) {
        // Closed up, the columns go with the audio; else the range's columns are made again
        // (with the ticks its ends share with their neighbours).
        if (*closeUp)
            DeleteOverviewTicks(fromTick, toTick - fromTick);
        else
            RebuildTrackOverview(fromTick, toTick + 1);
    }
    return err;
}

OSErr CopyRegionsIntoList(Handle audio, Handle source, Handle list, SInt32 index, SInt32 from, SInt32 to, SInt64 gapEnd,
                          SInt64 gapStart, bool registerFiles)
{
    // The source may not be the list itself: opening room in it would move the records still to be
    // read.
    if (!list || !source || source == list || from < 0 || to < from || to > CountRegionRecords(source) || index < 0 ||
        index > CountRegionRecords(list))
        return paramErr;
    const SInt64 gap = std::max<SInt64>(gapEnd - gapStart, 0);
    // The gap is split into records of at most kLongestRegionGap, rounded up: two and a half times
    // that length takes 3. A gap of 0 still takes one record, of length 0.
    const SInt64 chunks = gap == 0 ? 1 : (gap + kLongestRegionGap - 1) / kLongestRegionGap;
    if (chunks > 0x10000) return paramErr;
    const SInt32 copies = to - from;
    if (OSErr err = InsertRegionRecords(list, index, static_cast<SInt32>(chunks) + copies)) return err;
    const SInt8 state = HGetState(list);
    // All the room is made before this, and the list stays locked while r points into it, because
    // importing a pending file can allocate memory and move unlocked blocks.
    HLock(list);
    // The gap records start as copies of the first copied region, so they share its format fields;
    // with nothing to copy they start blank.
    const AudioRegion first = copies > 0 ? *RegionAt(source, from) : AudioRegion{};
    SInt64 left = gap;
    for (SInt32 c = 0; c < chunks; ++c) {
        AudioRegion* g = RegionAt(list, index + c);
        std::memcpy(g, &first, sizeof first);
        const SInt64 chunk = std::min(left, kLongestRegionGap);
        left -= chunk;
        if (IsAudioBlock(audio))
            InitRegionFromFormat(audio, g, chunk, 0, static_cast<UInt16>(first.flags | kRegionHidden));
        else
            SetRegionLength(g, g->bytesPerFrame, static_cast<UInt32>(chunk), true);
        g->flags |= kRegionHidden;
        // A gap must not carry the first region's name or its pending alias, or two records would
        // own one handle.
        g->name[0] = 0;
        std::memset(g->pendingFile, 0, sizeof g->pendingFile);
    }
    OSErr err = noErr;
    for (SInt32 k = 0; k < copies; ++k) {
        AudioRegion* r = RegionAt(list, index + static_cast<SInt32>(chunks) + k);
        std::memcpy(r, RegionAt(source, from + k), sizeof *r);
        // A file that fails to register does not stop the copying; the first error is kept and
        // returned at the end.
        if (const OSErr e = RegisterPendingFile(r, registerFiles); e != noErr && err == noErr) err = e;
    }
    HSetState(list, state);
    if (audio && AudioBlockRegions(audio) == list)
        StoreRegions(audio, RebuildRegionList(list, false));
    else
        RebuildRegionList(list, false);
    return err;
}

OSErr OverlayRegionsOnTrack(Handle audio, Handle source, SInt32 from, SInt32 to, bool crossfade, SInt64 rangeFrom,
                            SInt64 rangeTo, bool registerFiles)
{
    if (from < 0) return noErr;
    if (!IsAudioBlock(audio)) return paramErr;
    Handle list = AudioBlockRegions(audio);
    if (!list) {
        list = NewHandleClear(0);
        if (!list) return MemError() != noErr ? MemError() : memFullErr;
        StoreRegions(audio, list);
        // The fresh list is empty, so the gap runs from frame 0 up to the range.
        const OSErr err = CopyRegionsIntoList(audio, source, list, 0, from, to, rangeFrom, 0, registerFiles);
        // A list made anew has no overview to follow: the lane makes a full one.
        if (IsActiveAudio(audio)) RebuildTrackOverview(1, 2);
        return err;
    }
    if (crossfade) {
        if (!AnyAudibleRegion(source, from, to)) {
            TidyActiveTrackRegions();
            return noErr;
        }
        // Summing a take into the audio it covers is a destructive edit the program lacks.
        if (AnyAudibleOverlap(list, rangeFrom, rangeTo)) return unimpErr;
    }
    // Cuts the list at both ends of the range, so that the whole records i to j can be taken out
    // and the source's put in their place.
    if (OSErr err = SetRegionLoop(list, rangeFrom, rangeTo)) return err;
    SInt64 start = 0, end = 0;
    SInt32 i = FindRegionAtTime(list, rangeFrom, &start, &end);
    SInt64 gapStart = 0, gapEnd = 0;
    if (i < 0) {
        // Past the end: silence from the end of the list up to the range.
        i = CountRegionRecords(list);
        // A list that ends at 1000 with a range from 1500 gets 500 frames of silence first.
        gapStart = TotalLength(list);
        gapEnd = rangeFrom;
    }
    SInt32 j = FindRegionAtTime(list, rangeTo, &start, &end);
    if (j < 0) j = CountRegionRecords(list);
    DeleteRecords(list, i, j);
    const OSErr err = CopyRegionsIntoList(audio, source, list, i, from, to, gapEnd, gapStart, registerFiles);
    if (IsActiveAudio(audio)) {
        const float rate = AudioBlockRate(audio);
        RebuildTrackOverview(RegionTickOfFrame(rangeFrom, rate), RegionTickOfFrame(rangeTo, rate) + 1);
    }
    return err;
}

OSErr PlaceRegionsInTrack(Handle source, SInt32 startTick, bool crossfade, SInt64 leadIn, SInt64 rangeFrom,
                          SInt64 rangeTo, float rate)
{
    (void)startTick;
    (void)rate;
    if (!source || !gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return paramErr;
    // rangeFrom and rangeTo are used on the source and on the track alike, so the source needs the
    // same timeline: the lead-in moves its material to where it belongs.
    if (leadIn != 0) {
        if (OSErr err = InsertRegionGap(source, 0, leadIn)) return err;
    }
    if (OSErr err = SetRegionLoop(source, rangeFrom, rangeTo)) return err;
    SInt64 start = 0, end = 0;
    SInt32 from = FindRegionAtTime(source, rangeFrom, &start, &end);
    if (from < 0) from = CountRegionRecords(source);
    const SInt32 to = RegionIndexFrom(source, rangeTo);
    Handle audio = gCurrentTrack->audio.get();
    if (!IsAudioBlock(audio)) {
        if (OSErr err = NewAudioStateHandle(&gCurrentTrack->audio)) return err;
        audio = gCurrentTrack->audio.get();
    }
    const OSErr err = OverlayRegionsOnTrack(audio, source, from, to, crossfade, rangeFrom, rangeTo, false);
    // The length is worked out again after a failed overlay too, as part of the list may have
    // changed.
    ClearTrackLengthFlag();
    RecalcTrackLength(true);
    return err;
}

OSErr PlaceTakeInTrack(Handle source, TimeRecord start, SInt32 endTick, bool crossfade, float rate)
{
    if (SInt32(start.tick) > endTick) return paramErr;
    SInt64 startFrame;
    if (float(start.rate) > 0) {
        // A take with its own rate gives its start in song samples; taking off those of tick 1
        // makes it a region frame. Without a rate the tick decides.
        startFrame = SInt64(start.samples) - TicksToSamples(1, start.rate);
        start.tick = RegionTickOfFrame(startFrame, start.rate);
    } else {
        startFrame = RegionFrameOfTick(start.tick, rate);
    }
    const SInt64 endFrame = RegionFrameOfTick(endTick, rate);
    // As lead-in and range start are the same, the take's first frame lands on startFrame, and
    // what lies past endFrame is left out.
    return PlaceRegionsInTrack(source, start.tick, crossfade, startFrame, startFrame, endFrame, rate);
}

OSErr ShiftTrackAudioRange(SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to, SInt64 frames)
{
    if (!gCurrentTrack || to <= from) return noErr;
    Handle audio = gCurrentTrack->audio.get();
    Handle list = IsAudioBlock(audio) ? AudioBlockRegions(audio) : nullptr;
    if (!list) return noErr;
    // A shift to the left stops at the start of the section: from 1000, a shift of -3000 becomes
    // -1000.
    frames = std::max(frames, -from);
    if (frames == 0) return noErr;
    // The range is taken from a copy of the list as it stood, laid on the copy's timeline moved
    // by the amount (a gap before it, or its first frames taken away).
    Handle copy = list;
    if (OSErr err = HandToHand(&copy); err != noErr) return err;
    OSErr err = noErr;
    if (frames > 0) {
        err = InsertRegionGap(copy, 0, frames);
    } else {
        SInt32 closeUp = 1;
        // The clamp above keeps the cut at or before from, so the range itself loses nothing.
        err = RemoveRegionRange(copy, &closeUp, 0, -frames, true);
    }
    if (err == noErr) {
        // 0 leaves the later audio at its time and silence where the range was.
        SInt32 closeUp = 0;
        err = RemoveTrackRange(audio, fromTick, toTick, from, to, &closeUp, false);
    }
    if (err == noErr) {
        const float rate = AudioBlockRate(audio);
        err = PlaceRegionsInTrack(copy, RegionTickOfFrame(from + frames, rate), false, 0, from + frames, to + frames, rate);
    }
    DisposeHandle(copy);
    return err;
}

OSErr MoveRegionTo(Handle sourceList, SInt32 index, UInt32 fileOffset, SInt64 from, SInt64 to, float rate,
                   SInt32 fromTick, SInt32 toTick, SInt64 destination, SInt64 length, RegionUndoFn undo)
{
    if (!sourceList || index < 0 || index >= CountRegionRecords(sourceList) || length <= 0 || destination < 0 ||
        to < from)
        return paramErr;
    // The copy is allocated and the undo step taken before any change, so running out of memory
    // here leaves the track as it was.
    Handle copy = NewHandleClear(sizeof(AudioRegion));
    if (!copy) return MemError() != noErr ? MemError() : memFullErr;
    if (undo && !DoUndoableEditCurrentTrack(undo)) {
        DisposeHandle(copy);
        return memFullErr;
    }
    // The record is read before RemoveTrackRange rebuilds the list, after which index may mean
    // another record.
    std::memcpy(*copy, RegionAt(sourceList, index), sizeof(AudioRegion));
    Handle audio = gCurrentTrack->audio.get();
    SInt32 closeUp = 0;
    OSErr err = RemoveTrackRange(audio, fromTick, toTick, from, to, &closeUp, false);
    if (err == noErr) {
        AudioRegion* r = RegionAt(copy, 0);
        r->fileOffset = fileOffset;
        SetRegionLength(r, r->bytesPerFrame, static_cast<UInt32>(length), true);
        r->length = length;
        r->nextLink = 1;
        // The copy is a list of one region at frame 0; destination as lead-in moves it into place.
        err = PlaceRegionsInTrack(copy, RegionTickOfFrame(destination, rate), false, destination, destination,
                                  destination + length, rate);
    }
    DisposeHandle(copy);
    RedrawTracksWindow();
    return err;
}

bool TrimmedRegionPlacement(Handle list, SInt32 index, int edge, SInt64 frame, RegionPlacement* out)
{
    if (!list || index < 0 || index >= CountRegionRecords(list)) return false;
    const AudioRegion* r = RegionAt(list, index);
    if (r->flags & (kRegionHidden | kRegionOffline) || r->bytesPerFrame == 0 || r->fileIndex >= gAudioFileCount)
        return false;
    const AudioFileEntry* entry = AudioFileEntryAt(r->fileIndex);
    if (!entry || r->fileOffset < entry->dataOffset) return false;
    SInt64 start = 0;
    for (SInt32 i = 0; i < index; ++i) start += RegionAt(list, i)->length;
    const SInt64 end = start + r->length;
    // The frames of the file that lie before the region. With dataOffset 54, fileOffset 4054 and 4
    // bytes a frame it is 1000, so a region at 5000 has its file start at 4000 and can be opened
    // that far to the left.
    const SInt64 first = (SInt64(r->fileOffset) - entry->dataOffset) / r->bytesPerFrame;
    // Where the file's first and last frames would lie on the timeline; the section's start
    // holds the left edge, but the file's end stays where the file puts it.
    const SInt64 fileStart = start - first;
    const SInt64 earliest = std::max<SInt64>(0, fileStart);
    const SInt64 latest = std::max(end, fileStart + SInt64(entry->frames));
    *out = {start, end, r->fileOffset};
    if (edge == 0) {
        // At least one frame is left. Moving the start from 5000 to 4500 takes 500 * 4 bytes off
        // the file offset, 4054 to 2054, so the audio that stays keeps its time.
        out->start = std::clamp(frame, earliest, end - 1);
        out->fileOffset = static_cast<UInt32>(SInt64(r->fileOffset) - (start - out->start) * r->bytesPerFrame);
    } else {
        out->end = std::clamp(frame, start + 1, latest);
    }
    return true;
}

namespace {

// The region's new range becomes the time selection and the play range.
void SelectRegionRange(SInt64 start, SInt64 end, float rate)
{
    const SInt64 base = TicksToSamples(1, rate);
    SetTimeSelectionFromSamples(base + start, base + end, rate);
    SetPlayRangeToSelection();
    DeselectAllEventsInPanes();
}

OSErr PlaceRegion(SInt32 index, const RegionPlacement& was, const RegionPlacement& now)
{
    Handle audio = GetActiveTrackAudioData();
    Handle list = AudioBlockRegions(audio);
    if (!list) return paramErr;
    const float rate = AudioBlockRate(audio);
    // A playing track's stream leaves the list alone while it changes, and then plays it from
    // where the song is.
    NotifyAudioTrackChanged();
    const OSErr err = MoveRegionTo(list, index, now.fileOffset, was.start, was.end, rate, RegionTickOfFrame(was.start, rate),
                                   RegionTickOfFrame(was.end, rate), now.start, now.end - now.start, BeginDragUndo);
    // These run after a failure as well, since the range may have been removed by then; the
    // selection follows only a success.
    NotifyTrackEventsEditedAudio(9);
    MarkDocumentDirty();
    if (err == noErr) SelectRegionRange(now.start, now.end, rate);
    RedrawSequenceWindowAndLanes();
    return err;
}

}  // namespace

OSErr TrimRegionEdge(SInt32 index, int edge, SInt64 frame)
{
    Handle list = AudioBlockRegions(GetActiveTrackAudioData());
    RegionPlacement now;
    if (!TrimmedRegionPlacement(list, index, edge, frame, &now)) return paramErr;
    RegionPlacement was;
    for (SInt32 i = 0; i < index; ++i) was.start += RegionAt(list, i)->length;
    was.end = was.start + RegionAt(list, index)->length;
    was.fileOffset = RegionAt(list, index)->fileOffset;
    // An edge that ends up where it was makes no undo step and no change to the document.
    if (now.start == was.start && now.end == was.end) return noErr;
    return PlaceRegion(index, was, now);
}

OSErr MoveRegionAlongTrack(SInt32 index, SInt64 destination)
{
    Handle list = AudioBlockRegions(GetActiveTrackAudioData());
    if (!list || index < 0 || index >= CountRegionRecords(list)) return paramErr;
    const AudioRegion* r = RegionAt(list, index);
    if (r->flags & kRegionHidden || r->length <= 0) return paramErr;
    RegionPlacement was;
    for (SInt32 i = 0; i < index; ++i) was.start += RegionAt(list, i)->length;
    was.end = was.start + r->length;
    was.fileOffset = r->fileOffset;
    destination = std::max<SInt64>(0, destination);
    if (destination == was.start) return noErr;
    return PlaceRegion(index, was, {destination, destination + r->length, r->fileOffset});
}

// ---------------------------------------------------------------------------------------------
// Regions tied to the tempo.

namespace {

// The audio block's flag that its automation times are ticks for the length of a tempo change.
constexpr UInt8 kAutomationInTicks = kAudioStateTransient;
// A point with this time ends the list. Moved points are held to one less, so none of them can
// become an end mark.
constexpr UInt32 kAutomationEnd = 0x7fffffff;

// The reference points into a relocatable block; use it at once and do not keep it over a call
// that can allocate.
UInt8& BlockFlags(Handle audio) { return reinterpret_cast<UInt8&>((*audio)[kAudioStateFlags]); }

Handle AutomationOf(Handle audio) { return IsAudioBlock(audio) ? GetBlockSlot(audio, kAudioStateAutomation) : nullptr; }

template <typename Fn>
void ForEachPoint(Handle list, Fn fn)
{
    const Size n = list ? GetHandleSize(list) / static_cast<Size>(sizeof(AutomationRecord)) : 0;
    for (Size i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<AutomationRecord*>(*list) + i;
        if (p->time >= kAutomationEnd) break;
        fn(p);
    }
}

// Points at or after `from` move by `delta` frames (never before `from` + delta's floor of 0).
void ShiftAutomationFrom(Handle list, SInt64 from, SInt64 delta)
{
    ForEachPoint(list, [&](AutomationRecord* p) {
        // The sum is made in 64 bits, so moving back past 0 stops at 0 instead of wrapping the
        // unsigned time.
        if (SInt64(p->time) >= from) p->time = static_cast<UInt32>(std::clamp<SInt64>(SInt64(p->time) + delta, 0, kAutomationEnd - 1));
    });
}

// Points in [from, to) go and the later ones move back to close the range.
void CloseAutomationRange(Handle list, SInt64 from, SInt64 to)
{
    if (!list || to <= from) return;
    const Size record = sizeof(AutomationRecord);
    Size n = GetHandleSize(list) / record, kept = 0;
    for (Size i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<AutomationRecord*>(*list) + i;
        // With the range 100 to 300, a point at 200 goes and one at 350 ends at 150. End marks do
        // not count as inside, so they are kept.
        const bool inside = p->time < kAutomationEnd && SInt64(p->time) >= from && SInt64(p->time) < to;
        if (inside) continue;
        if (kept != i) std::memmove(*list + kept * record, p, record);
        ++kept;
    }
    SetHandleSize(list, kept * record);
    ShiftAutomationFrom(list, to, from - to);
}

bool AnyTrackUsesAudio()
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (t && (t->kind == 1 || t->kind == 3) && (AudioBlockRegions(t->audio.get()) || AutomationOf(t->audio.get())))
            return true;
    }
    return false;
}

void AnchorTrackRegions(void*)
{
    Handle audio = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    if (!IsAudioBlock(audio)) return;
    Handle list = AudioBlockRegions(audio);
    if (IsAudioRenderedTrack(gCurrentTrack) && !RegionListHasAudio(list) && AutomationOf(audio)) {
        // The flag keeps times that are ticks already from being converted a second time;
        // ConformTrack turns them back and clears it.
        if (BlockFlags(audio) & kAutomationInTicks) return;
        const float rate = AudioBlockRate(audio);
        ForEachPoint(AutomationOf(audio), [&](AutomationRecord* p) { p->time = static_cast<UInt32>(RegionTickOfFrame(p->time, rate)); });
        BlockFlags(audio) |= kAutomationInTicks;
        return;
    }
    const bool tie = RegionsTieToTempo();
    const float rate = AudioBlockRate(audio);
    SInt64 start = 0;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        if (!(r->flags & kRegionHidden) && r->length > 0) {
            if (tie) {
                r->anchorTick = RegionTickOfFrame(start, rate);
                // The tick alone is too coarse: a region at frame 1000 whose tick starts at 980
                // keeps a remainder of 20, and with an unchanged map returns to 1000 exactly.
                r->anchorRemainder = static_cast<SInt32>(start - RegionFrameOfTick(r->anchorTick, rate));
                // A region with kRegionLoopTempo and a full length keeps that length; for the
                // others it is the present one.
                if (!((r->flags & kRegionLoopTempo) && r->fullLength != 0)) r->fullLength = static_cast<UInt32>(r->length);
            } else {
                // An anchor of 0 means untied, so the conform pass does not put this region on a
                // tick.
                r->anchorTick = 0;
            }
        }
        start += std::max<SInt64>(r->length, 0);
    }
}

bool HasAnchoredRegion(Handle list)
{
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i)
        if (!(RegionAt(list, i)->flags & kRegionHidden) && RegionAt(list, i)->anchorTick != 0) return true;
    return false;
}

// Puts each anchored region back on its tick.
OSErr ConformRegions(Handle audio)
{
    Handle list = AudioBlockRegions(audio);
    Handle points = AutomationOf(audio);
    const float rate = AudioBlockRate(audio);
    SInt64 pos = 0;
    OSErr err = noErr;
    // pos is the start of record i. The count is read anew each round because records are inserted
    // and removed in the loop.
    for (SInt32 i = 0; i < CountRegionRecords(list) && err == noErr;) {
        AudioRegion* r = RegionAt(list, i);
        if ((r->flags & kRegionHidden) || r->anchorTick == 0 || r->length <= 0) {
            pos += std::max<SInt64>(r->length, 0);
            ++i;
            continue;
        }
        ClampRegionFullLength(r);
        if (r->fullLength > 0) SetRegionLength(r, r->bytesPerFrame, r->fullLength, false);
        const SInt64 target = RegionFrameOfTick(r->anchorTick, rate) + r->anchorRemainder;
        if (target > pos) {
            // Silence before it, up to its tick (the region is met again after the gap).
            const SInt64 gap = std::min<SInt64>(target - pos, kLongestRegionGap);
            // Insertion moves the records, so both are fetched again by index. For pos 1000 and a
            // target of 1500 it makes 500 frames of silence; a longer way than kLongestRegionGap
            // takes several rounds, as the region keeps its anchor until target and pos agree.
            if ((err = InsertRegionRecords(list, i, 1)) != noErr) break;
            AudioRegion* g = RegionAt(list, i);
            CopyRegionRecord(RegionAt(list, i + 1), g);
            g->flags |= kRegionHidden;
            g->anchorTick = 0;
            g->name[0] = 0;
            SetRegionLength(g, g->bytesPerFrame, static_cast<UInt32>(gap), true);
            ShiftAutomationFrom(points, pos, gap);
            pos += gap;
            ++i;
        } else if (target < pos) {
            // The material before it closes up to its tick.
            SInt32 closeUp = 1;
            // For pos 1500 and a target of 1200 the frames 1200 to 1500 go, and the region starts
            // at 1200. A target before the section's start is taken as 0.
            const SInt64 cut = std::max<SInt64>(target, 0);
            if ((err = RemoveRegionRange(list, &closeUp, cut, pos, false)) != noErr) break;
            CloseAutomationRange(points, cut, pos);
            SInt64 start = 0, end = 0;
            // The cut may have removed records, so the region is found again by its new start.
            const SInt32 at = FindRegionAtTime(list, cut, &start, &end);
            if (at < 0) break;
            RegionAt(list, at)->anchorTick = 0;
            pos = end;
            i = at + 1;
        } else {
            r->anchorTick = 0;
            pos += r->length;
            ++i;
        }
    }
    StoreRegions(audio, RebuildRegionList(list, false));
    return err;
}

// Goes through ForEachTrack as its argument: conform tells whether regions move, first keeps the
// first error of the tracks.
struct ConformPass {
    bool conform;
    OSErr first;
};

void ConformTrack(void* arg)
{
    auto* pass = static_cast<ConformPass*>(arg);
    Handle audio = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    if (!IsAudioBlock(audio)) return;
    // Automation goes back to frames whatever conform says, or its times would stay ticks.
    if (BlockFlags(audio) & kAutomationInTicks) {
        const float rate = AudioBlockRate(audio);
        ForEachPoint(AutomationOf(audio), [&](AutomationRecord* p) {
            p->time = static_cast<UInt32>(std::clamp<SInt64>(RegionFrameOfTick(static_cast<SInt32>(p->time), rate), 0,
                                                             kAutomationEnd - 1));
        });
        BlockFlags(audio) &= static_cast<UInt8>(~kAutomationInTicks);
        return;
    }
    if (!pass->conform || !HasAnchoredRegion(AudioBlockRegions(audio))) return;
    // The engine's streams walk the list: the song stops before a region moves under them.
    if (gTransportRunning) StopTransport();
    const OSErr err = ConformRegions(audio);
    if (err != noErr && pass->first == noErr) pass->first = err;
    MarkDocumentDirty();
}

}  // namespace

bool RegionsTieToTempo() { return PrefU8(kPrefRegionsTieToTempo) != 0; }

void ToggleRegionsTieToTempo() { SetPrefU8(kPrefRegionsTieToTempo, RegionsTieToTempo() ? 0 : 1); }

// Belongs before the tempo map changes, as the ticks are read off the map in force.
// ConformAudioToTempo follows the change and reads the same ticks back through the new map.
void SyncAudioRegionsToTempo()
{
    // Overviews are columns of ticks: a new tempo map makes them all again.
    if (gCurrentSection) InvalidateAllOverviews();
    if (gCurrentSection) ForEachTrack(AnchorTrackRegions, nullptr);
}

void ConformAudioToTempo(bool conform)
{
    if (!gCurrentSection || !AnyTrackUsesAudio()) return;
    ConformPass pass{conform, noErr};
    ForEachTrack(ConformTrack, &pass);
    RedrawSequenceWindowAndLanes();
    if (pass.first != noErr) ReportError(pass.first);
}
