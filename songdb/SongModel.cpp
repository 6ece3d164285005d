// The song model's records and the current section and track context.

#include "songdb/SongModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/RunControl.h"
#include "audio/engine_services.h"
#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "editors/edit_services.h"
#include "editors/sequence/EventClipboard.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginChains.h"
#include "songdb/MixerTable.h"
#include "shell/ErrorReporter.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/Undo.h"

// Keeps the song as a table of section blocks, each a relocatable handle holding a header, then
// track records of varying length, then nothing else. Most functions act on one shared cursor: the
// current section, sub-section index and track record. Callers select first and act afterwards,
// and the walkers move the cursor, run a callback and put the cursor back. Since a resize may move
// a block, raw pointers into it are derived again from the handle and an offset or index. A
// separate map leads from track numbers to record indexes and has to follow changes in the record
// order.
OSErr gLastReportedSongError = noErr;
UInt32 gSongErrorReports = 0;
UInt32 gSongAlertCount = 0;
const char* gLastSongAlert = nullptr;

void SongReportError(OSErr code) { SongReportErrorNaming(code, nullptr); }

// A null file or an empty name falls back to the plain report. noErr returns before the counters
// are touched, so the last error code stays readable after later successes.
void SongReportErrorNaming(OSErr code, const FSSpec* file)
{
    if (code == noErr) return;
    gLastReportedSongError = code;
    ++gSongErrorReports;
    if (!file || file->name[0] == 0) {
        ReportError(code);
        return;
    }
    // The file's name without its folders.
    const UInt8* path = file->name;
    // Walks back from the end to the last slash. For the ten characters "Songs/Kick" start stops
    // at 6, so the leaf has length 10 - 6 = 4 and is copied from path + 7. Without a slash start
    // reaches 0 and the whole name is copied.
    UInt8 start = path[0];
    while (start > 0 && path[start] != '/') --start;
    Str255 leaf;
    leaf[0] = static_cast<UInt8>(path[0] - start);
    std::memcpy(leaf + 1, path + 1 + start, leaf[0]);
    ReportErrorNamingFile(code, leaf);
}

void SongAlert(const char* text)
{
    ++gSongAlertCount;
    // Keeps the pointer and not a copy, so the text has to stay in memory for as long as
    // gLastSongAlert may be read.
    gLastSongAlert = text;
    Str255 message;
    // A Pascal string has one length byte, so longer text is cut to 255 characters.
    const size_t n = std::strlen(text) < 255 ? std::strlen(text) : 255;
    message[0] = static_cast<unsigned char>(n);
    std::memcpy(message + 1, text, n);
    ShowErrorAlert(message);
}

SongHeader gSongHeader;
// A null entry is a free slot. The position in the table is the section index used by the
// selection functions, so entries are not moved when a section goes.
std::vector<Handle> gSectionTable;
SInt32 gPPQ = 384;
UInt16 gNewSectionId = 1;
TrackRecord gBlankTrackRecord;
UInt8 gDocumentText[64] = {0};
UInt16 gViewPreference = 10;
UInt16 gColourScheme = 0;

SInt32 gCurrentSectionIndex = 0;
Handle gCurrentSectionHandle = nullptr;
// Raw pointer to the block of gCurrentSectionHandle. It goes stale when the block moves, so set
// both through SetCurrentSectionPointers.
SectionHeader* gCurrentSection = nullptr;
// -1 means that the cursor is not inside a sub-section.
SInt32 gCurrentSubIndex = -1;
// Points at the blank record when no real record is selected, so callers compare against
// &gBlankTrackRecord where they would otherwise test for null.
TrackRecord* gCurrentTrack = &gBlankTrackRecord;
UInt32 gCurrentTrackNumber = 0;
// Record index for each track number, where 99 means that no record has the number. It describes
// the section it was last rebuilt for and is wrong for any other.
UInt8 gTrackNumberMap[256];
// Names a sub-section entry by parent handle, record index and entry index. Unlike a pointer, this
// survives a move of the parent block.
SubSectionPlace gSubSectionPlace;
UInt32 gSubSectionParentTrack = 0;
// A callback sets this to end the walk it runs in. Some walkers clear it at the start and others
// leave it, so nested searches save and restore it.
UInt8 gStopFlag = 0;
UInt8 gDocumentDirty = 0;
UInt8 gFollowLinks = 1;
UInt8 gMissingMasterFlags = 0;
UInt8 gSoloChangedFlags = 0;
UInt8 gUndoCopyInProgress = 0;
// Shared by the name functions below, so a returned name lasts only until the next call that
// writes here.
unsigned char gScratchString2[256];

static ContextFrame gContextStack[kContextStackDepth];
static int gContextStackTop = 0;

int SongContextDepth()
{
    return gContextStackTop;
}

static const unsigned char kUntitled[] = "\x08Untitled";

// ---------------------------------------------------------------------------------------------
// Track sets.

bool TrackSetContains(const TrackSet& set, unsigned number)
{
    // Membership needs both the bit and the inclusive range first to last. Number 19, for example,
    // is bit 3 of byte 2 and still does not count when last is 18. The limit of 112 keeps the
    // index within 14 bytes.
    if (number >= 112 || number < set.first || number > set.last) return false;
    return (set.bits[number >> 3] >> (number & 7)) & 1;
}

// Sets the bit but leaves first and last alone, so the caller must also have a range that covers
// the number before TrackSetContains reports it.
void TrackSetAdd(TrackSet& set, unsigned number)
{
    if (number >= 112) return;
    set.bits[number >> 3] |= static_cast<UInt8>(1u << (number & 7));
}

// Every bit is set, yet the range ends at 98, so 99 to 111 are still not members.
void TrackSetFill(TrackSet& set)
{
    set.first = 0;
    set.last = 98;
    std::memset(set.bits, 0xFF, sizeof set.bits);
}

void TrackSetClear(TrackSet& set)
{
    std::memset(&set, 0, sizeof set);
}

// ---------------------------------------------------------------------------------------------
// Section table.

UInt32 GetSectionSlotCount()
{
    return static_cast<UInt32>(gSectionTable.size());
}

// Growing adds null slots. Shrinking drops the handles past the new end without disposing them, so
// those sections have to be disposed first. The header's copy of the count is kept in step here.
void SetSectionSlotCount(UInt32 count)
{
    gSectionTable.resize(count, nullptr);
    gSongHeader.slotCount = static_cast<UInt16>(count);
}

// The result points into the vector, so it must not be kept across SetSectionSlotCount, which may
// reallocate the table.
Handle* GetSectionSlot(SInt32 index)
{
    if (index < 0 || static_cast<UInt32>(index) >= gSectionTable.size()) return nullptr;
    return &gSectionTable[static_cast<size_t>(index)];
}

Handle* GetCurrentSectionSlot()
{
    return GetSectionSlot(gCurrentSectionIndex);
}

// ---------------------------------------------------------------------------------------------
// Selection.

static SectionHeader* Deref(Handle h)
{
    return h && *h ? reinterpret_cast<SectionHeader*>(*h) : nullptr;
}

void SetCurrentSectionPointers(Handle section)
{
    gCurrentSectionHandle = section;
    gCurrentSection = Deref(section);
}

// Stores the index even when the slot is empty, which CreateSection relies on to know where a new
// block goes. The track pointer is left as it was, so call ReselectCurrentTrack before using
// gCurrentTrack.
void SelectSection(SInt32 index)
{
    gCurrentSectionIndex = index;
    Handle* slot = GetSectionSlot(index);
    SetCurrentSectionPointers(slot ? *slot : nullptr);
    gCurrentSubIndex = -1;
}

SectionHeader* GetSectionAt(SInt32 index)
{
    Handle* slot = GetSectionSlot(index);
    gCurrentSectionHandle = slot ? *slot : nullptr;
    return Deref(gCurrentSectionHandle);
}

// Changes neither gCurrentSectionIndex nor gCurrentSubIndex, so it also serves sections that are
// not in the table. The track comes from the index stored in the section's own header.
void SelectSectionByHandle(Handle section)
{
    SetCurrentSectionPointers(section);
    ReselectCurrentTrack();
}

void RelockCurrentSection()
{
    if (!gCurrentSectionHandle) return;
    // HLockHi may move the block before locking it, so the raw pointer has to be fetched again
    // afterwards.
    HLockHi(gCurrentSectionHandle);
    SetCurrentSectionPointers(gCurrentSectionHandle);
}

void UnlockCurrentSection()
{
    if (gCurrentSectionHandle) HUnlock(gCurrentSectionHandle);
}

// The n-th track record of a section block, or null when the block does not hold it whole.
static TrackRecord* NthRecordOf(Handle section, UInt16 n)
{
    if (!section || !*section) return nullptr;
    return TrackRecordAt(*section, GetHandleSize(section), n);
}

TrackRecord* GetNthTrackRecord(UInt16 n)
{
    return gCurrentSection ? NthRecordOf(gCurrentSectionHandle, n) : nullptr;
}

// Looks the entry up afresh on each call, starting from the parent handle, so the result is right
// after the parent block has moved. Returns null when the place is unset, the index is past the
// record's count, or the entry would run past the end of the block.
SubSectionEntry* CurrentSubSectionEntry()
{
    const SubSectionPlace& p = gSubSectionPlace;
    TrackRecord* t = NthRecordOf(p.parent, p.record);
    if (!t || p.index >= t->subCount) return nullptr;
    const Size end = reinterpret_cast<char*>(TrackSubSections(t) + p.index + 1) - *p.parent;
    if (end > GetHandleSize(p.parent)) return nullptr;
    return TrackSubSections(t) + p.index;
}

UInt16 GetCurrentRecordIndex()
{
    return gCurrentSection ? static_cast<UInt16>(gCurrentSection->currentTrackIndex) : 0;
}

bool IsCurrentRecordValid()
{
    return gCurrentSection && gCurrentSection->currentTrackIndex < gCurrentSection->trackCount;
}

// Call this after anything that may move the section block or change its records. An index with no
// record behind it selects the blank record.
void ReselectCurrentTrack()
{
    TrackRecord* t = nullptr;
    if (IsCurrentRecordValid()) t = GetNthTrackRecord(gCurrentSection->currentTrackIndex);
    gCurrentTrack = t ? t : &gBlankTrackRecord;
}

void SelectTrackRecord(UInt16 index)
{
    if (gCurrentSection) gCurrentSection->currentTrackIndex = index;
    ReselectCurrentTrack();
}

// The selection is written into the section header too. An unmapped number stores index 99, which
// gives the blank record in a section of up to 99 records.
void SelectTrackNumber(UInt32 number)
{
    if (number >= 256) return;
    gCurrentTrackNumber = number;
    SelectTrackRecord(gTrackNumberMap[number]);
}

// Looks a record up without moving the cursor. The index check matters because a map entry may be
// 99 or may point past the records the section has now.
TrackRecord* GetTrackRecordByNumber(UInt16 number)
{
    if (number >= 99 || !gCurrentSection) return nullptr;
    const UInt8 index = gTrackNumberMap[number];
    if (index >= gCurrentSection->trackCount) return nullptr;
    return GetNthTrackRecord(index);
}

void SelectCurrentTrackNumber()
{
    SelectTrackNumber(gCurrentTrackNumber);
}

void SetPlaySection(Handle section)
{
    // Null means section 0 of the table and leaves gEngineSectionChain unchanged; a given section
    // becomes the start of the chain as well.
    if (!section) {
        Handle* slot = GetSectionSlot(0);
        section = slot ? *slot : nullptr;
    } else {
        gEngineSectionChain = section;
    }
    gEnginePlaySectionHandle = section;
    gEnginePlaySection = Deref(section);
}

// ---------------------------------------------------------------------------------------------
// Context stack.

OSErr PushSongContext()
{
    // A full stack is reported and nothing is pushed, so a caller that gets an error must not pop.
    // The frame keeps the record index beside the track pointer because the pointer may be stale
    // by the time of the pop.
    if (gContextStackTop >= kContextStackDepth) {
        SongReportError(kContextStackFullErr);
        return kContextStackFullErr;
    }
    ContextFrame& f = gContextStack[gContextStackTop++];
    f.section = gCurrentSectionHandle;
    f.index = static_cast<UInt16>(gCurrentSectionIndex);
    // The signed 16-bit field lets -1, meaning no sub-section, survive the round trip.
    f.subIndex = static_cast<SInt16>(gCurrentSubIndex);
    f.track = gCurrentTrack;
    f.recordIndex = GetCurrentRecordIndex();
    return noErr;
}

// The saved handle is dereferenced again here, so the section has to outlive its frame.
OSErr PopSongContext()
{
    if (gContextStackTop <= 0) return kContextStackEmptyErr;
    const ContextFrame& f = gContextStack[--gContextStackTop];
    gCurrentSubIndex = f.subIndex;
    gCurrentSectionIndex = f.index;
    SelectSectionByHandle(f.section);
    gCurrentTrack = f.track;
    if (gCurrentSection) {
        // The index is put back and the track looked up from it, which replaces the saved raw
        // pointer whenever there is a section. The pointer itself counts only when there is none.
        gCurrentSection->currentTrackIndex = f.recordIndex;
        ReselectCurrentTrack();
    }
    return noErr;
}

// Drops the top frame without restoring it, for a caller that wants to stay where it has moved to.
void DiscardSongContext()
{
    if (gContextStackTop > 0) --gContextStackTop;
}

// ---------------------------------------------------------------------------------------------
// Walkers.

static void WalkTracks(SongWalkFn fn, void* arg, bool (*accept)(TrackRecord*))
{
    if (!gCurrentSection) return;
    const UInt16 saved = GetCurrentRecordIndex();
    // The count is taken once, so records appended by a callback are not visited. If a callback
    // removes records, the walk ends when the index no longer finds one.
    const UInt16 count = gCurrentSection->trackCount;
    for (UInt16 i = 0; i < count; ++i) {
        SelectTrackRecord(i);
        if (gCurrentTrack == &gBlankTrackRecord) break;
        if (accept && !accept(gCurrentTrack)) continue;
        fn(arg);
        // The flag is tested after the callback and is not cleared here. If it was already set on
        // entry, one accepted track is still visited.
        if (gStopFlag) break;
    }
    // The callback may have disposed the section, in which case there is no record to return to.
    if (gCurrentSection) SelectTrackRecord(saved);
}

void ForEachTrack(SongWalkFn fn, void* arg)
{
    gStopFlag = 0;
    WalkTracks(fn, arg, nullptr);
}

// Leaves gStopFlag as it stands, so a stop raised earlier also cuts this walk short after its
// first track.
void ForEachTrackContinue(SongWalkFn fn, void* arg)
{
    WalkTracks(fn, arg, nullptr);
}

void ForEachTrackWithEvents(SongWalkFn fn, void* arg)
{
    WalkTracks(fn, arg, [](TrackRecord* t) { return t->events.get() != nullptr; });
}

void ForEachTrackWithData(SongWalkFn fn, void* arg)
{
    WalkTracks(fn, arg,
               [](TrackRecord* t) { return t->events.get() != nullptr || t->audio.get() != nullptr; });
}

// Restores the track number and looks the track up again by record index, because callbacks may
// resize the section and move its records.
void ForEachSelectedTrack(SongWalkFn fn, void* arg)
{
    if (!gCurrentSection) return;
    TrackRecord* savedTrack = gCurrentTrack;
    const UInt32 savedNumber = gCurrentTrackNumber;
    WalkTracks(fn, arg, [](TrackRecord* t) { return TrackSetContains(gTrackSelection, t->number); });
    gCurrentTrackNumber = savedNumber;
    if (gCurrentSection) ReselectCurrentTrack();
    if (gCurrentTrack == &gBlankTrackRecord) gCurrentTrack = savedTrack;
}

// Ends at the first non-zero result of the callback and returns it; 0 means that the walk ran to
// its end. gStopFlag plays no part here.
SInt32 ForEachTrackRecordEx(SongRecordFn fn, void* arg, bool selectedOnly)
{
    if (!gCurrentSection) return 0;
    const UInt16 saved = GetCurrentRecordIndex();
    const UInt32 savedNumber = gCurrentTrackNumber;
    SInt32 result = 0;
    const UInt16 count = gCurrentSection->trackCount;
    for (UInt16 i = 0; i < count && result == 0; ++i) {
        SelectTrackRecord(i);
        if (gCurrentTrack == &gBlankTrackRecord) break;
        if (selectedOnly && !TrackSetContains(gTrackSelection, gCurrentTrack->number)) continue;
        result = fn(arg, gCurrentTrack);
    }
    SelectTrackRecord(saved);
    gCurrentTrackNumber = savedNumber;
    return result;
}

// Gives the highest used number plus one, and at least 1. With only numbers 0 and 5 in use the
// result is 6.
UInt32 GetTrackNumberLimit()
{
    UInt32 limit = 1;
    for (UInt32 n = 0; n < 99; ++n)
        if (gTrackNumberMap[n] != 99) limit = n + 1;
    return limit;
}

// Goes by track number and not by record, so gaps are visited too. For a gap the callback normally
// sees the blank record and has to cope with it.
void ForEachTrackNumberUpTo(SongWalkFn fn, void* arg)
{
    const UInt32 saved = gCurrentTrackNumber;
    const UInt32 limit = GetTrackNumberLimit();
    for (UInt32 n = 0; n < limit; ++n) {
        SelectTrackNumber(n);
        fn(arg);
        if (gStopFlag) break;
    }
    SelectTrackNumber(saved);
}

// Clears the stop flag at the start and leaves it as the callbacks set it, so the caller can tell
// whether the walk was cut short. When the context stack is full no section is visited.
void ForEachSection(SongWalkFn fn, void* arg)
{
    gStopFlag = 0;
    if (PushSongContext() != noErr) return;
    for (UInt32 i = 0; i < GetSectionSlotCount(); ++i) {
        if (!gSectionTable[i]) continue;
        SelectSection(static_cast<SInt32>(i));
        // SelectSection does not set the track, which would otherwise still point into the section
        // before.
        ReselectCurrentTrack();
        fn(arg);
        if (gStopFlag) break;
    }
    PopSongContext();
}

void ForEachSubSection(SongWalkFn fn, void* arg)
{
    const SubSectionPlace savedPlace = gSubSectionPlace;
    const UInt32 savedParent = gSubSectionParentTrack;
    // Entering a sub-section moves both the cursor and the place register. The count is therefore
    // read beforehand, the cursor is pushed around each step, and the register is restored at the
    // end. Each nested level uses up one frame of the context stack.
    const UInt8 count = GetSubSectionCount();
    for (UInt8 n = 0; n < count; ++n) {
        if (PushSongContext() != noErr) break;
        EnterSubSection(n);
        // An entry with no section block leaves gCurrentSection null and is skipped.
        if (gCurrentSection) fn(arg);
        PopSongContext();
        ReselectCurrentTrack();
        if (gStopFlag) break;
    }
    gSubSectionPlace = savedPlace;
    gSubSectionParentTrack = savedParent;
}

// With links off, a linked copy is visited as itself. With links on, the callback would get its
// master, possibly several times over.
void ForEachSubSectionNoLinks(SongWalkFn fn, void* arg)
{
    const UInt8 saved = gFollowLinks;
    gFollowLinks = 0;
    ForEachSubSection(fn, arg);
    gFollowLinks = saved;
}

namespace {
// Carries the caller's callback and argument through the one-pointer interface of the walkers.
struct DeepWalk {
    SongWalkFn fn;
    void* arg;
};
}  // namespace

static void DeepTrackStep(void* p)
{
    auto* walk = static_cast<DeepWalk*>(p);
    ForEachSubSectionNoLinks(walk->fn, walk->arg);
}

// Sub-sections come before the section that holds them. Only tracks with events or audio are
// searched for them, and the callback is run on them directly, so the walk goes one level deep.
static void DeepSectionStep(void* p)
{
    auto* walk = static_cast<DeepWalk*>(p);
    ForEachTrackWithData(DeepTrackStep, walk);
    // A stop raised inside a sub-section also skips the section itself; ForEachSection then sees
    // the same flag and ends.
    if (gStopFlag) return;
    walk->fn(walk->arg);
}

void ForEachSectionDeep(SongWalkFn fn, void* arg)
{
    DeepWalk walk{fn, arg};
    ForEachSection(DeepSectionStep, &walk);
}

void ForEachSelectedTrackWithEvents(SongWalkFn fn, void* arg)
{
    const UInt32 saved = gCurrentTrackNumber;
    WalkTracks(fn, arg, [](TrackRecord* t) {
        return TrackSetContains(gTrackSelection, t->number) && t->events.get() != nullptr;
    });
    SelectTrackNumber(saved);
}

// The size of the audio block is checked before its region slot is read, since a shorter block has
// no such slot. A region block too small for one whole region counts as having none.
static bool HasRegions(TrackRecord* t)
{
    Handle a = t->audio.get();
    return a && GetHandleSize(a) >= kChannelAudioStateSize && GetBlockSlot(a, kAudioStateRegions) != nullptr &&
           GetHandleSize(GetBlockSlot(a, kAudioStateRegions)) >= kAudioRegionSize;
}

void ForEachSelectedAudioTrack(SongWalkFn fn, void* arg)
{
    const UInt32 saved = gCurrentTrackNumber;
    WalkTracks(fn, arg, [](TrackRecord* t) { return TrackSetContains(gTrackSelection, t->number) && HasRegions(t); });
    SelectTrackNumber(saved);
}

// Content here means events, audio regions or automation, or simply being of kind 2, which counts
// even with no data at all.
void ForEachSelectedTrackWithContent(SongWalkFn fn, void* arg)
{
    const UInt32 saved = gCurrentTrackNumber;
    WalkTracks(fn, arg, [](TrackRecord* t) {
        if (!TrackSetContains(gTrackSelection, t->number)) return false;
        Handle a = t->audio.get();
        const bool points = a && GetHandleSize(a) >= kChannelAudioStateSize && GetBlockSlot(a, kAudioStateAutomation);
        return t->events.get() != nullptr || HasRegions(t) || t->kind == 2 || points;
    });
    SelectTrackNumber(saved);
}

void ForEachSelectedTrackBusy(SongWalkFn fn, void* arg)
{
    ForEachSelectedTrack(fn, arg);
}

void ForEachSelectedTrackWithEventsBusy(SongWalkFn fn, void* arg)
{
    ForEachSelectedTrackWithEvents(fn, arg);
}

void ForEachSelectedTrackWithContentBusy(SongWalkFn fn, void* arg)
{
    ForEachSelectedTrackWithContent(fn, arg);
}

void ForEachTrackInGroup(SongWalkFn fn, void* arg, UInt32 mode)
{
    // The group is copied first because the walk moves gCurrentTrack. Group 0 or mode 0 runs the
    // callback once, on the current track; otherwise the current track is reached as one of the
    // group's members.
    const UInt8 group = gCurrentTrack->group;
    if (!group || !mode || !gCurrentSection) {
        fn(arg);
        return;
    }
    const UInt16 saved = GetCurrentRecordIndex();
    const UInt16 count = gCurrentSection->trackCount;
    for (UInt16 i = 0; i < count; ++i) {
        SelectTrackRecord(i);
        if (gCurrentTrack->group != group) continue;
        // Mode bit 1 asks for the tracks shown in the sequence window's lanes only.
        if ((mode & 0x02) && !IsTrackInLaneRows(gCurrentTrack->number)) continue;
        fn(arg);
        if (gStopFlag) break;
    }
    SelectTrackRecord(saved);
}

void ForEachGroupedTrack(SongWalkFn fn, void* arg)
{
    ForEachTrackInGroup(fn, arg, 1);
}

void ForEachSectionAll(SongWalkFn fn, void* arg, UInt32 modes, bool lock)
{
    (void)modes;
    (void)lock;
    ForEachSectionDeep(fn, arg);
}

// ---------------------------------------------------------------------------------------------
// Sub-sections and links.

UInt8 GetSubSectionCount()
{
    return gCurrentTrack ? gCurrentTrack->subCount : 0;
}

bool HasCurrentSubSection()
{
    // The cast turns -1 into 4294967295, so this one comparison rejects both "no sub-section" and
    // indexes of 64 and above.
    return static_cast<UInt32>(gCurrentSubIndex) < 64;
}

SubSectionEntry* GetSubSectionEntry()
{
    return TrackSubSections(gCurrentTrack);
}

void SetSubSectionPlace(UInt32 n)
{
    // Cleared first so that each early return leaves a null parent, which CurrentSubSectionEntry
    // takes as no entry.
    gSubSectionPlace = SubSectionPlace{};
    if (!gCurrentSection || gCurrentTrack == &gBlankTrackRecord || n >= kMaxSubSections) return;
    gSubSectionPlace.parent = gCurrentSectionHandle;
    gSubSectionPlace.index = static_cast<UInt8>(n);
    // The record's index is found by its place in the block: the current track need not be the
    // record the section's current index names.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        if (t == gCurrentTrack) {
            gSubSectionPlace.record = i;
            return;
        }
    }
    // The current track is not a record of this section, so the place is made invalid again.
    gSubSectionPlace.parent = nullptr;
}

// Records the sub-section index, the parent track's number and the place, even when the entry
// turns out to be empty. It has to run while the parent section and track are still current.
Handle GetSubSectionHandle(UInt32 n)
{
    gCurrentSubIndex = static_cast<SInt32>(n);
    gSubSectionParentTrack = gCurrentTrack->number;
    SetSubSectionPlace(n);
    SubSectionEntry* entry = CurrentSubSectionEntry();
    return entry ? entry->section.get() : nullptr;
}

// The result tells whether the sub-section is linked, not whether it could be entered. To learn
// that, test gCurrentSection, which is null for an index out of range or an empty entry.
bool EnterSubSection(UInt32 n)
{
    if (n >= GetSubSectionCount()) {
        SetCurrentSectionPointers(nullptr);
        return false;
    }
    const SInt32 savedIndex = gCurrentSectionIndex;
    // The handle is fetched before the section changes because the lookup starts from the parent's
    // current track.
    Handle h = GetSubSectionHandle(n);
    const SInt32 sub = gCurrentSubIndex;
    SelectSectionByHandle(h);
    gCurrentSubIndex = sub;
    bool linked = false;
    if (gCurrentSection && gFollowLinks && IsSectionLinked()) {
        linked = true;
        Handle master = FindMasterSection();
        gCurrentSectionIndex = savedIndex;
        if (!master) {
            // Without a master the cursor stays on the linked copy, and the flag bit records that
            // one was missing.
            gMissingMasterFlags |= 1;
        } else {
            SelectSectionByHandle(master);
            gCurrentSubIndex = sub;
        }
    }
    return linked;
}

// Searches the table slots only, not sub-sections, and takes the first match. outIndex is 0 both
// for slot 0 and for no match, so judge the result by the handle.
Handle FindSectionById(UInt16 id, SInt32* outIndex, bool inPlayingTree)
{
    (void)inPlayingTree;  // the playing-tree search needs the transport; the table search serves
    const UInt8 savedStop = gStopFlag;
    gStopFlag = 0;
    Handle result = nullptr;
    SInt32 index = 0;
    for (UInt32 i = 0; i < GetSectionSlotCount(); ++i) {
        SectionHeader* s = Deref(gSectionTable[i]);
        if (s && s->sectionId == id) {
            result = gSectionTable[i];
            index = static_cast<SInt32>(i);
            break;
        }
    }
    if (outIndex) *outIndex = index;
    gStopFlag = savedStop;
    return result;
}

// A linked copy carries its master's id, so the master is the table section with the same id.
Handle FindMasterSection()
{
    return gCurrentSection ? FindSectionById(gCurrentSection->sectionId, nullptr, false) : nullptr;
}

UInt16 CountSubSections()
{
    UInt16 total = 0;
    if (!gCurrentSection) return 0;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t) total = static_cast<UInt16>(total + t->subCount);
    }
    return total;
}

UInt16 CountFlaggedSections()
{
    UInt16 n = 0;
    for (Handle h : gSectionTable) {
        SectionHeader* s = Deref(h);
        if (s && (s->options & kSectionSelected)) ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Track-number map.

bool IsSectionHeldByUndo()
{
    return IsClipboardSection(gCurrentSectionHandle) || IsSectionInUndoRecords();
}

// The first record to claim a number keeps it. A later one with the same number, or one numbered
// 99 or above, gets 255 and raises bit 0x08, which tells RebuildTrackNumberMap to find it a new
// number.
void RegisterTrackNumber()
{
    if (IsSectionHeldByUndo()) return;
    const UInt16 index = GetCurrentRecordIndex();
    if (index >= 99) return;
    const UInt8 number = gCurrentTrack->number;
    if (number < 99 && gTrackNumberMap[number] == 99) {
        gTrackNumberMap[number] = static_cast<UInt8>(index);
    } else if (number >= 99 || gTrackNumberMap[number] != index) {
        gCurrentTrack->number = 255;
        gSoloChangedFlags |= 0x08;
    }
}

// Sections held by the clipboard or undo are left out, as the map belongs to the song's own
// section. The solo count is recounted on the way. gCurrentTrackNumber may change, so callers
// select a number afterwards.
void RebuildTrackNumberMap()
{
    if (IsSectionHeldByUndo()) return;
    std::memset(gTrackNumberMap, 99, sizeof gTrackNumberMap);
    if (!gCurrentSection) return;
    const UInt16 saved = GetCurrentRecordIndex();
    UInt8 solo = 0;
    const UInt16 count = gCurrentSection->trackCount;
    for (UInt16 i = 0; i < count; ++i) {
        SelectTrackRecord(i);
        if (gCurrentTrack == &gBlankTrackRecord) break;
        if (gCurrentTrack->playFlags & kTrackSolo) ++solo;
        RegisterTrackNumber();
    }
    gCurrentSection->soloCount = solo;
    // New numbers are handed out only after all records have registered, so a displaced record
    // cannot take a number that a later one already has. If records 0 and 1 both have number 4,
    // record 0 keeps it and record 1 gets 0, the lowest free number.
    if (gSoloChangedFlags & 0x08) {
        gSoloChangedFlags &= static_cast<UInt8>(~0x08);
        for (UInt16 i = 0; i < count; ++i) {
            SelectTrackRecord(i);
            if (gCurrentTrack == &gBlankTrackRecord) break;
            if (gCurrentTrack->number != 255) continue;
            // FindFreeTrackNumber may select other records while it searches, so the index is
            // needed to come back to this one.
            const UInt16 keep = i;
            if (FindFreeTrackNumber()) {
                SelectTrackRecord(keep);
                gCurrentTrack->number = static_cast<UInt8>(gCurrentTrackNumber);
                RegisterTrackNumber();
            } else {
                SelectTrackRecord(keep);
            }
        }
    }
    SelectTrackRecord(saved);
}

// Returns true with gCurrentTrackNumber set to the lowest free number. When all 99 are taken it
// selects the first empty track instead, if there is one, and still returns false.
bool FindFreeTrackNumber()
{
    const UInt16 count = gCurrentSection ? static_cast<UInt16>(gCurrentSection->trackCount) : 0;
    for (UInt32 n = 0; n < 99; ++n) {
        // An index at or past the record count is as good as free, which covers both the value 99
        // and entries left over from removed records.
        if (gTrackNumberMap[n] >= count) {
            gCurrentTrackNumber = n;
            return true;
        }
    }
    for (UInt16 i = 0; i < count; ++i) {
        SelectTrackRecord(i);
        // The play flags are zeroed for the test so that they cannot make an otherwise unused
        // track look used, and are put back at once.
        const UInt8 saved = gCurrentTrack->playFlags;
        gCurrentTrack->playFlags = 0;
        const bool empty = IsTrackEmpty(true, true);
        gCurrentTrack->playFlags = saved;
        if (empty) {
            SelectTrackNumber(gCurrentTrack->number);
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Records.

static void BlankName(char* name)
{
    // Names are 32 bytes padded with spaces and have no terminator or length byte.
    std::memset(name, ' ', 32);
}

// Zeroes the record, including its data slots, so whatever blocks they held must already be
// disposed or owned elsewhere. The record must have length bytes of room. A negative track number
// means the current record index.
void InitTrackRecord(SInt32 length, SInt32 trackNumber)
{
    TrackRecord* t = gCurrentTrack;
    std::memset(t, 0, static_cast<size_t>(length));
    t->kept148 = 0xFFFF;
    t->stateFlags |= kTrackNewRecord;
    t->number = static_cast<UInt8>(trackNumber < 0 ? GetCurrentRecordIndex() : trackNumber);
    t->length = static_cast<SInt16>(length);
    t->noteRow = 255;
    // The centre of MIDI's 14-bit pitch bend range, meaning no bend.
    t->pitchBend = 0x2000;
    t->portChannel = gDefaultOutputChannel;
    t->arpSlot = 255;
    t->kept122 = 0xFFFF;
    t->kept107 = 255;
    DeriveTrackAudible();
    t->portKind = gDefaultOutputKind;
    t->midiChannel = gDefaultMidiChannel;
    NormalizeOutputPort(&t->portKind, &t->portChannel, t->midiChannel);
    BlankName(t->name);
    // Runs last because the track's kind is derived from the port kind, which NormalizeOutputPort
    // may have changed.
    UpdateTrackOutputKind();
}

// InitTrackRecord works on the current track, so the blank record takes its place for the length
// of the call.
void BuildBlankTrackRecord()
{
    TrackRecord* saved = gCurrentTrack;
    gCurrentTrack = &gBlankTrackRecord;
    InitTrackRecord(kTrackRecordSize, -1);
    gCurrentTrack = saved;
}

static void InitTrackRecordCallback(void*)
{
    InitTrackRecord(kTrackRecordSize, -1);
    if (!IsSectionHeldByUndo() && gCurrentSection->recordTrack == static_cast<SInt8>(gCurrentTrack->number)) {
        gCurrentSection->recordArmed = 1;
        gCurrentTrack->flags |= kTrackArmed;
        ArmTrackForRecording(false, false);
    }
}

// With the callback on, each record is initialised afresh, old ones too, so their data must be
// gone before. The count is set ahead of the walk because ForEachTrack reads it.
OSErr SetTrackRecordCount(UInt16 n, bool callback)
{
    SelectTrackRecord(0);
    OSErr err = ResizeCurrentSection(SectionBlockSize(n), 2);
    if (err != noErr) return err;
    gCurrentSection->trackCount = n;
    gCurrentSection->lastEdit.bits[0] = 1;
    if (callback) ForEachTrack(InitTrackRecordCallback, nullptr);
    ReselectCurrentTrack();
    return noErr;
}

void InitSectionViewDefaults(SectionHeader* s)
{
    const UInt16 p1 = 20, p2 = 40, p3 = 200, w = 400;
    s->columns[0] = p1;
    s->columns[1] = p2;
    s->columns[2] = p3;
    for (int i = 3; i <= 6; ++i) s->columns[i] = w;
    s->columns[7] = w + 30;
    s->columns[8] = w + 60;
    s->columns[9] = w + 120;
    // With w at 400 the columns from index 3 run 400 four times, then 430, 460 and 520. The last
    // one takes the larger of 550 and 888, which is 888.
    s->columns[10] = (w + 150 > 888) ? w + 150 : 888;
}

// Zeroes the whole header, including the list slots and the track count. Dispose the tracks and
// lists first, and create the lists again afterwards. The id comes from gNewSectionId, so
// AssignFreeSectionId has to run earlier when a fresh one is wanted.
void InitSectionHeader()
{
    SectionHeader* s = gCurrentSection;
    if (!s) return;
    std::memset(s, 0, kSectionHeaderSize);
    s->lengthTicks = 1;
    s->tempo = static_cast<UInt16>(gConductorState.tempo);
    s->barsLow = 1;
    s->ticksPerBeat = static_cast<UInt16>(gConductorState.ticksPerBeat);
    s->beatsPerBar = static_cast<UInt8>(gConductorState.beatsPerBar);
    s->zoom = 0;
    s->sectionId = gNewSectionId;
    s->ppq = static_cast<UInt16>(gPPQ);
    s->zoomStep = 4;
    s->notationView[2] = 5;
    InitSectionViewDefaults(s);
}

// Reuses an existing block, or makes one, and resets it to its starting 42 bytes. If the resize
// fails the section keeps its old list.
OSErr InitMarkerList()
{
    if (!gCurrentSection) return noErr;
    Handle old = gCurrentSection->markers.get();
    Handle markers = old;
    if (markers) {
        SetHandleSize(markers, 42);
        if (MemError() != noErr) return MemError();
    } else {
        markers = NewHandleClear(42);
        if (!markers) return MemError();
    }
    std::memset(*markers, 0, 42);
    const UInt32 end = 0x7FFFFFFF;
    // Stored with memcpy at byte offset 4, in the machine's own byte order.
    std::memcpy(*markers + 4, &end, 4);
    gCurrentSection->markers.set(markers);
    return noErr;
}

static void CreateSectionLists()
{
    InitMarkerList();
    InitConductorList();
}

// Works on the slot chosen by gCurrentSectionIndex, which has to be set and, unless it is slot 0,
// empty, since its handle is overwritten. An existing section 0 keeps its block and is resized.
// The result is also left in gLowMemoryFlag.
OSErr CreateSection(UInt32 size, bool assignId)
{
    if (size < kSectionHeaderSize) size = kSectionHeaderSize;
    OSErr err = noErr;
    if (gCurrentSectionIndex == 0 && gCurrentSectionHandle) {
        err = ResizeCurrentSection(size, 2);
    } else {
        Handle h = NewHandleClear(static_cast<Size>(size));
        if (!h) {
            err = MemError();
            gLowMemoryFlag = err;
            return err;
        }
        Handle* slot = GetCurrentSectionSlot();
        if (!slot) {
            DisposeHandle(h);
            return paramErr;
        }
        *slot = h;
        // Runs after the block is in its slot. The block is zeroed, so its id is still 0 and
        // cannot clash with the ids tried, which start at 1.
        if (assignId) AssignFreeSectionId();
    }
    gLowMemoryFlag = err;
    if (err != noErr) return err;
    SelectSection(gCurrentSectionIndex);
    RelockCurrentSection();
    InitSectionHeader();
    CreateSectionLists();
    return noErr;
}

// The new block belongs to the sub-section entry named by the place register, not to the table, so
// that register must be set beforehand. A linked section gets its flag and no marker or conductor
// lists of its own.
OSErr CreateDetachedSection(bool linked, UInt32 size)
{
    if (size < kSectionHeaderSize) size = kSectionHeaderSize;
    Handle h = NewHandleClear(static_cast<Size>(size));
    if (!h) {
        // The error is kept at once because the calls below may change what MemError returns. The
        // entry is emptied and the cursor goes back to section 0.
        const OSErr err = MemError();
        if (SubSectionEntry* entry = CurrentSubSectionEntry()) entry->section.clear();
        SelectSection(0);
        ReselectCurrentTrack();
        return err;
    }
    if (SubSectionEntry* entry = CurrentSubSectionEntry()) entry->section.set(h);
    SetCurrentSectionPointers(h);
    RelockCurrentSection();
    InitSectionHeader();
    if (linked)
        SetSectionLinked();
    else
        CreateSectionLists();
    return noErr;
}

void InitNewSection(Handle section)
{
    SetCurrentSectionPointers(section);
    RelockCurrentSection();
    InitSectionHeader();
    SetTrackRecordCount(1);
}

// Builds a blank record, copies in the fields that may differ on an unused track, and compares the
// two byte for byte. A field not copied here therefore counts as use, which matters when the
// record gains a new one.
bool IsTrackEmpty(bool nameBlank, bool compareColour)
{
    TrackRecord* t = gCurrentTrack;
    if (t->events.get() || (t->stateFlags & kTrackOwnData)) return false;
    TrackRecord* saved = gCurrentTrack;
    BuildBlankTrackRecord();
    TrackRecord& b = gBlankTrackRecord;
    if (nameBlank)
        BlankName(b.name);
    else
        std::memcpy(b.name, t->name, 32);
    b.number = t->number;
    b.playCursor = t->playCursor;
    b.playCursor2 = t->playCursor2;
    b.sendRoutine = t->sendRoutine;
    b.noteRow = t->noteRow;
    b.programSetKey = t->programSetKey;
    b.generatorType = t->generatorType;
    b.stateFlags = t->stateFlags;
    CopyBits(b.flags, t->flags, kTrackPlaysLoops | kTrackRestarted | kTrackArmed);
    b.playTickPlus1 = t->playTickPlus1;
    b.kept184 = t->kept184;
    b.kept171 = t->kept171;
    b.kept172 = t->kept172;
    b.playTick = t->playTick;
    b.portChannel = t->portChannel;
    b.kept107 = t->kept107;
    b.laneKind = t->laneKind;
    b.kept174 = t->kept174;
    CopyBits(b.playFlags, t->playFlags, kTrackAudibleChanged | kTrackSilenced);
    b.kept122 = t->kept122;
    b.kind = t->kind;
    b.program = t->program;
    // For kinds 1 and 3 a changed input counts as use; for the others it is copied across and so
    // ignored.
    if (t->kind != 1 && t->kind != 3) {
        b.input = t->input;
        CopyBits(b.flags, t->flags, static_cast<UInt8>(~kTrackInputSideMask));
        b.input2 = t->input2;
    }
    b.previousLaneKind = 0;
    b.kept83 = 0;
    const UInt32 colour = t->colour;
    // A derived colour has to match the track's own number to pass. Track 5 needs the derived tag
    // in the top byte and 5 in the low bits. Other colours are copied and so ignored.
    if (compareColour && IsDerivedTrackColour(colour))
        b.colour = (UInt32(kTrackColourDerived) << 24) | t->number;
    else
        b.colour = colour;
    CopyBits(b.playFlags, t->playFlags, kTrackSolo | kTrackMute | kTrackAudible);
    b.portKind = t->portKind;
    b.midiChannel = t->midiChannel;
    // A short length (up to a bar of the current meter) counts as no length.
    b.lengthTicks = t->lengthTicks <= static_cast<SInt32>(gConductorState.ticksPerBar) ? t->lengthTicks
                                                                                      : b.lengthTicks;
    const size_t n = kTrackRecordSize;
    bool empty = std::memcmp(t, &b, n) == 0;
    if (!empty) {
        // Second try, since a track with the default name is as unused as one with no name. The
        // eight letters overwrite the start of the name, and the padding after them stays.
        std::memcpy(b.name, "Untitled", 8);
        empty = std::memcmp(t, &b, n) == 0;
    }
    gCurrentTrack = saved;
    // The shared blank record served as scratch space above and has to become blank again.
    BuildBlankTrackRecord();
    return empty;
}

bool IsSectionLinked()
{
    return gCurrentSection && (gCurrentSection->flags & kSectionLinked);
}

void SetSectionLinked()
{
    if (gCurrentSection) gCurrentSection->flags |= kSectionLinked;
}

void ClearSectionLinked()
{
    if (gCurrentSection) gCurrentSection->flags &= static_cast<UInt8>(~kSectionLinked);
}

namespace {
struct IdSearch {
    UInt16 id;
    bool found;
};
}  // namespace

static void SearchIdStep(void* p)
{
    auto* search = static_cast<IdSearch*>(p);
    // Linked copies are passed over because they share their master's id and would make it seem
    // taken twice.
    if (gCurrentSection && !IsSectionLinked() && gCurrentSection->sectionId == search->id) {
        search->found = true;
        gStopFlag = 1;
    }
}

static bool SectionIdInUse(UInt16 id)
{
    IdSearch search{id, false};
    // The search raises the stop flag to end early. Restoring it keeps an outer walk from stopping
    // too.
    const UInt8 savedStop = gStopFlag;
    ForEachSectionDeep(SearchIdStep, &search);
    gStopFlag = savedStop;
    return search.found;
}

// Takes the lowest unused id from 1 up, so with 1, 2 and 4 in use it gives 3. The id is only
// stored in gNewSectionId; InitSectionHeader puts it into a section. Callers that reuse a section
// set its id to 0 first, which frees its old one.
void AssignFreeSectionId()
{
    UInt16 id = 1;
    while (id < 0xFFFF && SectionIdInUse(id)) ++id;
    gNewSectionId = id;
}

bool IsSectionIdUnique()
{
    if (!gCurrentSection) return true;
    const UInt16 id = gCurrentSection->sectionId;
    // Hides the section from the search for a moment so that it does not match itself.
    gCurrentSection->sectionId = 0xFFFF;
    const bool used = SectionIdInUse(id);
    gCurrentSection->sectionId = id;
    return !used;
}

void SetTrackMidiChannel(UInt8 channel)
{
    gCurrentTrack->midiChannel = channel;
}

// With an audio block the whole byte is the channel; otherwise only the low four bits are. A
// stored 19 reads as 19 in the first case and as 3 in the second.
UInt8 GetTrackMidiChannel(const TrackRecord* track)
{
    if (!track) track = gCurrentTrack;
    return track->audio.get() ? track->midiChannel : static_cast<UInt8>(track->midiChannel & 0x0F);
}

// ---------------------------------------------------------------------------------------------
// Disposal.

UInt32 DisposeAudioData(HandleSlot* audio)
{
    Handle h = audio->get();
    if (!h) return 0;
    DisposeChannelAudioState(h);
    // The emptied slot makes a second call harmless.
    audio->clear();
    return 0;
}

void DisposeTrackAudioData()
{
    DisposeAudioData(&gCurrentTrack->audio);
    DisposeAudioData(&gCurrentTrack->frozen);
}

// Disposes the blocks the record owns and empties each slot, but leaves sub-sections and the
// record's length alone. ClearTrackContents handles those and is the call for emptying a whole
// track.
void DisposeTrackData()
{
    TrackRecord* t = gCurrentTrack;
    DisposeTrackGeneratorRecord(t);
    if (Handle events = t->events.get()) {
        if ((t->playFlags & kTrackSolo) && gCurrentSection && gCurrentSection->soloCount > 0)
            gCurrentSection->soloCount = static_cast<UInt8>(gCurrentSection->soloCount - 1);
        // Events that FindGeneratedTake recognises are not disposed here; the track just lets go
        // of them.
        if (FindGeneratedTake(events) == 0) DisposeHandle(events);
        t->events.clear();
    }
    DisposeHandle(t->loops.get());
    t->loops.clear();
    DisposeHandle(t->notation.get());
    t->notation.clear();
    DisposeCompositionRecord(t->composition.get());
    t->composition.clear();
    DisposeTrackAudioData();
    DisposeHandle(t->drumMap.get());
    t->drumMap.clear();
    t->flags &= static_cast<UInt8>(~kTrackDrumMap);
}

void FlagSubSectionChanged()
{
    if (gTransportRunning && HasCurrentSubSection() && gCurrentSection) {
        gCurrentSection->flags |= kSectionEditedInside;
        MarkDocumentDirty();
    }
}

// Forgets the blocks without disposing them, so something else must still hold each one.
void ClearTrackDataSlots(TrackRecord* t)
{
    t->events.clear();
    t->loops.clear();
    t->audio.clear();
    t->drumMap.clear();
    t->notation.clear();
    t->frozen.clear();
    t->composition.clear();
}

void ClearSubSectionSlots(TrackRecord* t, Size count)
{
    SubSectionEntry* e = TrackSubSections(t);
    for (Size i = 0; i < count; ++i) e[i].section.clear();
}

void ClearTrackHandles()
{
    ClearTrackDataSlots(gCurrentTrack);
    gCurrentTrack->flags &= static_cast<UInt8>(~kTrackDrumMap);
}

void ClearTrackHandlesAndSubSections()
{
    ClearTrackHandles();
    ClearSubSectionSlots(gCurrentTrack, gCurrentTrack->subCount);
}

void ClearAllTrackHandles()
{
    ForEachTrack([](void*) { ClearTrackHandlesAndSubSections(); }, nullptr);
}

void DisposeConductorList()
{
    if (!gCurrentSection) return;
    DisposeHandle(gCurrentSection->conductor.get());
    gCurrentSection->conductor.clear();
    gCurrentSection->conductorBytes = 0;
}

void DisposeSectionAux()
{
    if (!gCurrentSection) return;
    DisposeConductorList();
    DisposeHandle(gCurrentSection->markers.get());
    gCurrentSection->markers.clear();
    DisposeHandle(gCurrentSection->laneRows.get());
    gCurrentSection->laneRows.clear();
    DisposeHandle(gCurrentSection->notation.get());
    gCurrentSection->notation.clear();
}

// Drops the engine, cursor and place references to the block before disposing it, so none of them
// dangles. Only the caller's own variable is set to null: clearing the table slot or sub-section
// entry, disposing tracks and lists, and resetting gCurrentTrack remain with the caller.
void DisposeSectionHandle(Handle* section)
{
    if (!*section) return;
    if (gEnginePlaySectionHandle == *section) {
        gEnginePlaySectionHandle = nullptr;
        gEnginePlaySection = nullptr;
    }
    if (gEngineSectionChain == *section) gEngineSectionChain = nullptr;
    if (gCurrentSectionHandle == *section) SetCurrentSectionPointers(nullptr);
    if (gSubSectionPlace.parent == *section) gSubSectionPlace = SubSectionPlace{};
    DisposeHandle(*section);
    *section = nullptr;
}

static void DisposeTrackStep(void*)
{
    ClearTrackContents();
}

void DisposeCurrentSection(void*)
{
    if (!gCurrentSection) return;
    // Disposing the tracks enters their own sub-sections, which moves the place register, and
    // resizes this block: the entry that names this section is found again afterwards.
    const SubSectionPlace place = gSubSectionPlace;
    // For a linked section the tracks' blocks are left alone, except for audio state flagged as
    // the copy's own.
    if (IsSectionLinked()) {
        ForEachTrack(
            [](void*) {
                Handle a = gCurrentTrack->audio.get();
                if (a && GetHandleSize(a) > kAudioStateFlags && (static_cast<UInt8>((*a)[kAudioStateFlags]) & kAudioStateOwnedByCopy))
                    DisposeAudioData(&gCurrentTrack->audio);
            },
            nullptr);
    } else {
        ForEachTrack(DisposeTrackStep, nullptr);
        DisposeSectionAux();
    }
    Handle h = gCurrentSectionHandle;
    // If the saved place had this very section as its parent, it died with the block and must not
    // be restored.
    const bool ownPlace = place.parent == h;
    DisposeSectionHandle(&h);
    gSubSectionPlace = ownPlace ? SubSectionPlace{} : place;
    if (SubSectionEntry* entry = CurrentSubSectionEntry()) entry->section.clear();
    gCurrentTrack = &gBlankTrackRecord;
}

// Empties a section but keeps its block and handle, so references to the handle stay good. The
// tracks and lists go before InitSectionHeader, which would otherwise wipe the only record of
// them. The section ends up as a bare header with no tracks.
void ResetSection(Handle section)
{
    if (PushSongContext() != noErr) return;
    const bool wasCurrent = gContextStack[gContextStackTop - 1].section == section;
    SelectSectionByHandle(section);
    ForEachTrack(DisposeTrackStep, nullptr);
    DisposeSectionAux();
    InitSectionHeader();
    ResizeCurrentSection(kSectionHeaderSize, 0);
    PopSongContext();
    if (wasCurrent) ReselectCurrentTrack();
}

void DeleteSection(void*)
{
    if (!gCurrentSection) return;
    ForEachTrack(DisposeTrackStep, nullptr);
    // Section 0 of the table is not removed but emptied and set up again with one track. Its id is
    // zeroed first so that AssignFreeSectionId may hand out the same one again.
    if (gCurrentSectionIndex == 0 && !HasCurrentSubSection()) {
        DisposeSectionAux();
        gCurrentSection->sectionId = 0;
        AssignFreeSectionId();
        InitSectionHeader();
        SetTrackRecordCount(1);
        CreateSectionLists();
        return;
    }
    DisposeSectionAux();
    Handle* slot = GetCurrentSectionSlot();
    Handle h = gCurrentSectionHandle;
    DisposeSectionHandle(&h);
    if (slot) *slot = nullptr;
    gCurrentTrack = &gBlankTrackRecord;
}

void FatalError(OSErr code)
{
    std::fprintf(stderr, "Fatal out of memory Error! (%d)\n", code);
    std::abort();
}

// Returns zeroed memory and never null, since FatalError ends the program.
Ptr NewPtrOrFatal(Size size)
{
    Ptr p = NewPtrClear(size);
    if (!p) FatalError(MemError());
    return p;
}

// ---------------------------------------------------------------------------------------------
// The empty document.

static void DisposeSectionInSlot(UInt32 i);

// Leaves the table at its size with all slots null and no current section. NewEmptyDocument builds
// a new section 0 when it finds that slot empty.
void DisposeDocumentData()
{
    // The document's live plug-ins are closed before the records that hold them go.
    CloseDocumentPlugins();
    for (UInt32 i = 0; i < GetSectionSlotCount(); ++i)
        if (gSectionTable[i]) DisposeSectionInSlot(i);
    SetCurrentSectionPointers(nullptr);
    gCurrentSectionIndex = 0;
    gCurrentTrack = &gBlankTrackRecord;
    DisposeDocumentBlocks();
    // The mixer table stays with the program; a document's plug-in chains and automation go.
    DisposeMixerAudioData();
    ClearAudioFileTable();
}

// The disposal steps work on the cursor, so the section has to be selected first. The slot is
// cleared last because DisposeSectionHandle only nulls the local copy.
static void DisposeSectionInSlot(UInt32 i)
{
    SelectSection(static_cast<SInt32>(i));
    ReselectCurrentTrack();
    ForEachTrack(DisposeTrackStep, nullptr);
    DisposeSectionAux();
    Handle h = gSectionTable[i];
    DisposeSectionHandle(&h);
    gSectionTable[i] = nullptr;
}

void NewEmptyDocument()
{
    if (GetSectionSlotCount() == 0) SetSectionSlotCount(32);
    if (!gSectionTable[0]) {
        Handle h = NewHandleClear(SectionBlockSize(1));
        // There is no working state without a section 0, so running out of memory here ends the
        // program.
        if (!h) FatalError(4);
        gSectionTable[0] = h;
        gCurrentSectionIndex = 0;
        InitNewSection(h);
        BuildBlankTrackRecord();
    }
    // Everything the old document held goes: the tracks' data and lists of section 0 and every
    // other section (disposed, not just forgotten).
    SelectSection(0);
    ReselectCurrentTrack();
    ForEachTrack(DisposeTrackStep, nullptr);
    DisposeSectionAux();
    for (UInt32 i = 1; i < GetSectionSlotCount(); ++i)
        if (gSectionTable[i]) DisposeSectionInSlot(i);
    // These two blocks outlive the document, so their slots are saved before the header is cleared
    // and put back further down.
    const HandleSlot keep272 = gSongHeader.composerBlock;
    const HandleSlot keep280 = gSongHeader.portTable;
    std::memset(&gSongHeader, 0, 118);
    std::memset(gSongHeader.colour1, 0, 4);
    std::memset(gSongHeader.colour2, 0, 4);
    DisposeAudioFileSlot();
    DisposeHandle(gSongHeader.pluginTable.get());
    gSongHeader.pluginTable.clear();
    SetSectionSlotCount(32);
    SelectSection(0);
    // Id 0 keeps the section's old id from counting as used, so an otherwise empty song starts
    // again at id 1.
    gCurrentSection->sectionId = 0;
    AssignFreeSectionId();
    InitSectionHeader();
    // A length byte of 63 or more is not taken, which also keeps the copy inside the 64-byte
    // source.
    if (gDocumentText[0] < 63) std::memcpy(gSongHeader.documentText, gDocumentText, gDocumentText[0] + 1u);
    gSongHeader.slotCount = 32;
    gSongHeader.viewPreference = gViewPreference;
    gSongHeader.version = kProgramVersion & 0xFFF0;
    gSongHeader.smpteRate = gSmpteRateIndex;
    gSongHeader.ppq = gPPQ;
    gSongHeader.colourScheme = gColourScheme;
    gSongHeader.composerBlock = keep272;
    gSongHeader.portTable = keep280;
    gSongHeader.documentFlags = CurrentFormDocumentFlags(gSongHeader.documentFlags);
    // The order counts from here on: the record must exist before the map is rebuilt, and the map
    // must be right before track number 0 can be selected.
    SetTrackRecordCount(1);
    CreateSectionLists();
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
}

// ---------------------------------------------------------------------------------------------
// Track records.

UInt8 AppendTrackRecord(SInt32 length)
{
    // Returns 0 on success and 1 on failure, the sense gStopFlag uses. The new record gets
    // gCurrentTrackNumber but is not entered in the map, so the caller has to register it.
    if (!gCurrentSection) return 1;
    if (gCurrentSection->trackCount >= kMaxTrackRecords) return 1;
    const Size size = GetHandleSize(gCurrentSectionHandle);
    if (ResizeCurrentSection(static_cast<UInt32>(size + length), 2) != noErr) return 1;
    // The new record starts where the block used to end. Its address is worked out after the
    // resize, which may have moved the block.
    gCurrentTrack = reinterpret_cast<TrackRecord*>(reinterpret_cast<char*>(gCurrentSection) + size);
    const UInt16 index = gCurrentSection->trackCount;
    gCurrentSection->currentTrackIndex = index;
    InitTrackRecord(length, static_cast<SInt32>(gCurrentTrackNumber));
    gCurrentSection->trackCount = static_cast<UInt16>(index + 1);
    SelectTrackRecord(index);
    return 0;
}

// The outcome stays in gStopFlag as well, so a failure inside a walk also ends that walk.
bool CreateTrackRecord()
{
    gStopFlag = 0;
    gStopFlag = AppendTrackRecord(kTrackRecordSize);
    return gStopFlag == 0;
}

bool EnsureTrackRecord()
{
    if (IsCurrentRecordValid()) return true;
    const bool ok = CreateTrackRecord();
    InvalidateScoreWindows(2);
    return ok;
}

// Changes the record's length and shifts the records behind it. For a 1000-byte block and a record
// at 200 growing from 300 to 360, bytes 500 to 999 move to 560 and the 60 new bytes are zeroed. On
// failure gStopFlag is set.
void ResizeCurrentTrackRecord(SInt32 newLength)
{
    if (!gCurrentSection || gCurrentTrack == &gBlankTrackRecord) return;
    const SInt32 oldLength = gCurrentTrack->length;
    const SInt32 delta = newLength - oldLength;
    if (delta == 0) return;
    const SInt32 mode = (IsSectionInUseByEngine() && !IsSectionHeldByUndo()) ? 1 : 0;
    const UInt16 index = GetCurrentRecordIndex();
    char* base = reinterpret_cast<char*>(gCurrentSection);
    const Size blockSize = GetHandleSize(gCurrentSectionHandle);
    Size recordStart = reinterpret_cast<char*>(gCurrentTrack) - base;
    Size tailStart = recordStart + oldLength;
    if (delta < 0) {
        // When shrinking, the tail moves down before the block is cut, or its end would be lost.
        // Growing goes the other way round, as the room must exist before the tail can move up.
        std::memmove(base + tailStart + delta, base + tailStart, static_cast<size_t>(blockSize - tailStart));
        if (ResizeCurrentSection(static_cast<UInt32>(blockSize + delta), mode) != noErr) {
            gStopFlag = 1;
            return;
        }
    } else {
        if (ResizeCurrentSection(static_cast<UInt32>(blockSize + delta), mode) != noErr) {
            gStopFlag = 1;
            return;
        }
        base = reinterpret_cast<char*>(gCurrentSection);
        std::memmove(base + tailStart + delta, base + tailStart, static_cast<size_t>(blockSize - tailStart));
        std::memset(base + tailStart, 0, static_cast<size_t>(delta));
    }
    gCurrentTrack = reinterpret_cast<TrackRecord*>(reinterpret_cast<char*>(gCurrentSection) + recordStart);
    // With a new length of 0 the pointer now names the record that followed, whose own length must
    // stay as it is.
    if (newLength != 0) gCurrentTrack->length = static_cast<SInt16>(newLength);
    (void)index;
}

void DisposeTrackSubSectionBlocks()
{
    if (!gCurrentTrack->subCount) return;
    const UInt16 index = GetCurrentRecordIndex();
    const UInt8 count = gCurrentTrack->subCount;
    for (UInt8 n = 0; n < count; ++n) {
        if (PushSongContext() != noErr) break;
        const UInt8 savedFollow = gFollowLinks;
        // Links are off while entering, so a linked copy is disposed itself and not its master,
        // which other places may still use.
        gFollowLinks = 0;
        EnterSubSection(n);
        gFollowLinks = savedFollow;
        if (gCurrentSection) DisposeCurrentSection();
        PopSongContext();
    }
    SelectTrackRecord(index);
}

// Sub-sections go first because their entries lie in the record's tail, which the resize then cuts
// off. Settings such as the name and port stay. The blank record is left untouched.
void ClearTrackContents(void*)
{
    if (gCurrentTrack == &gBlankTrackRecord) return;
    DisposeTrackSubSectionBlocks();
    DisposeTrackData();
    ResizeCurrentTrackRecord(kTrackRecordSize);
    gCurrentTrack->subCount = 0;
}

bool FindRecordOfCurrentNumber(void*)
{
    if (!gCurrentSection || gCurrentTrackNumber >= 99) return false;
    const UInt8 index = gTrackNumberMap[gCurrentTrackNumber];
    if (index >= gCurrentSection->trackCount) return false;
    SelectTrackRecord(index);
    return true;
}

// The result is true when no record could be made, not when one was.
bool SelectOrCreateCurrentTrack()
{
    if (FindRecordOfCurrentNumber()) return false;
    if (AppendTrackRecord(kTrackRecordSize)) return true;
    RegisterTrackNumber();
    return false;
}

void SetCurrentNumberRecordLength(SInt32 length)
{
    if (FindRecordOfCurrentNumber())
        ResizeCurrentTrackRecord(length);
    else if (!AppendTrackRecord(length))
        RegisterTrackNumber();
}

// Removes only the record's bytes, so its data blocks must be disposed before. Later records move
// down one index, which makes the track-number map out of date until it is rebuilt.
void DeleteCurrentTrackRecord()
{
    if (!IsCurrentRecordValid()) return;
    // movieTrack holds the track number plus one, so that 0 can mean no track.
    if (gCurrentSection->movieTrack == gCurrentTrack->number + 1) gCurrentSection->movieTrack = 0;
    gCurrentSection->trackCount = static_cast<UInt16>(gCurrentSection->trackCount - 1);
    // The record is still addressable through the track pointer while its bytes go.
    const SInt32 mode = 0;
    char* base = reinterpret_cast<char*>(gCurrentSection);
    const Size blockSize = GetHandleSize(gCurrentSectionHandle);
    const Size start = reinterpret_cast<char*>(gCurrentTrack) - base;
    const SInt32 length = gCurrentTrack->length;
    std::memmove(base + start, base + start + length, static_cast<size_t>(blockSize - start - length));
    ResizeCurrentSection(static_cast<UInt32>(blockSize - length), mode);
    ReselectCurrentTrack();
}

// Does nothing while the transport runs. At least one record is kept, as is a track that is armed.
void DeleteEmptyTracks()
{
    if (gTransportRunning || !gCurrentSection) return;
    UInt16 i = 0;
    while (gCurrentSection->trackCount > 1 && i < gCurrentSection->trackCount) {
        SelectTrackRecord(i);
        if (!IsTrackDataless()) {
            ++i;
            continue;
        }
        ClearTrackContents();
        gCurrentTrack->eventBytes = 0;
        if (!(gCurrentTrack->flags & kTrackArmed) && IsTrackEmpty(true, true)) {
            DeleteCurrentTrackRecord();
            // The index stays put after a deletion because the next record has slid into this
            // position.
            continue;
        }
        ++i;
    }
    RebuildTrackNumberMap();
    BuildBlankTrackRecord();
    SelectTrackNumber(gCurrentTrackNumber);
}

// ---------------------------------------------------------------------------------------------
// Section resize.

bool IsSectionInUseByEngine()
{
    // A section counts as in use when it is the play section, or when any of its tracks is playing
    // loops.
    if (!gTransportRunning) return false;
    if (gEnginePlaySectionHandle == gCurrentSectionHandle) return true;
    if (!gCurrentSection) return false;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && (t->flags & kTrackPlaysLoops)) return true;
    }
    return false;
}

OSErr ResizeCurrentSection(UInt32 newSize, SInt32 mode)
{
    // Mode 2 decides here whether the engine must be locked out; 1 asks for the lock, and 0 asks
    // for it only if the engine is in mode 1 on this section. Raw pointers held by callers may be
    // stale afterwards, while the section and track globals are refreshed.
    if (!gCurrentSectionHandle) return nilHandleErr;
    if (mode == 2) mode = IsSectionInUseByEngine() ? 1 : 0;
    if (static_cast<Size>(newSize) == GetHandleSize(gCurrentSectionHandle)) {
        RelockCurrentSection();
        return noErr;
    }
    const bool fix = (gEnginePlaySectionHandle == gCurrentSectionHandle && gEngineMode == 1) ||
                     (mode != 0 && !gUndoCopyInProgress);
    SInt32 token = -1;
    bool wasPlaying = false;
    if (fix) {
        token = LockEngine(&gEngineLock, 2, 100000);
        if (token < 0) {
            // The engine would not give way: stop it, then wait for the lock, so that the block
            // never moves under a reader.
            StopTransport();
            token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
            if (token < 0) return kEngineBusyErr;
        }
        wasPlaying = gEnginePlaySectionHandle == gCurrentSectionHandle;
        // Hides the raw pointer from the engine while the block may move; the new address is put
        // in before the lock is released.
        if (wasPlaying) gEnginePlaySection = nullptr;
    }
    const UInt16 recordIndex = GetCurrentRecordIndex();
    const bool blank = gCurrentTrack == &gBlankTrackRecord;
    // The track is remembered as an offset, the only form that survives a move of the block.
    const Size trackOffset = blank ? 0 : reinterpret_cast<char*>(gCurrentTrack) - *gCurrentSectionHandle;
    UnlockCurrentSection();
    SetHandleSize(gCurrentSectionHandle, static_cast<Size>(newSize));
    // Read straight after the resize, before relocking can change the Memory Manager's error.
    const OSErr err = MemError();
    RelockCurrentSection();
    // A track that no longer fits whole in the new size gives way to the blank record.
    if (!blank && trackOffset + static_cast<Size>(kTrackRecordSize) <= static_cast<Size>(newSize))
        gCurrentTrack = reinterpret_cast<TrackRecord*>(*gCurrentSectionHandle + trackOffset);
    else if (!blank)
        gCurrentTrack = &gBlankTrackRecord;
    (void)recordIndex;
    if (fix) {
        if (wasPlaying) gEnginePlaySection = gCurrentSection;
        UnlockEngine(&gEngineLock, token);
    } else if (!gUndoCopyInProgress && !gTransportRunning && !IsSectionHeldByUndo()) {
        SetPlaySection(nullptr);
    }
    if (err != noErr) SongReportError(err);
    return err;
}

// Opens a gap by moving the tail up. With 10 bytes, offset 4 and count 3, bytes 4 to 9 move to 7
// to 12. The gap still holds old bytes, so fill it or use InsertZeroedHandleBytes. An offset equal
// to the size appends.
OSErr InsertHandleBytes(Handle h, SInt32 offset, SInt32 count, bool quiet)
{
    const Size size = GetHandleSize(h);
    if (offset < 0 || offset > size || count < 0) return paramErr;
    SetHandleSize(h, size + count);
    const OSErr err = MemError();
    if (err != noErr) {
        if (!quiet) SongReportError(err);
        return err;
    }
    std::memmove(*h + offset + count, *h + offset, static_cast<size_t>(size - offset));
    return noErr;
}

// A range that does not lie wholly inside the block is ignored. The tail moves down before the
// block shrinks.
void DeleteHandleBytes(Handle h, SInt32 offset, SInt32 count)
{
    const Size size = GetHandleSize(h);
    if (offset < 0 || count <= 0 || offset + count > size) return;
    std::memmove(*h + offset, *h + offset + count, static_cast<size_t>(size - offset - count));
    SetHandleSize(h, size - count);
}

// Cuts from the end; a count at or above the size empties the block but keeps the handle.
void ShrinkHandle(Handle h, SInt32 count)
{
    if (count <= 0) return;
    const Size size = GetHandleSize(h);
    SetHandleSize(h, count >= size ? 0 : size - count);
}

OSErr InsertZeroedHandleBytes(Handle h, SInt32 offset, SInt32 count)
{
    const OSErr err = InsertHandleBytes(h, offset, count, false);
    if (err == noErr) std::memset(*h + offset, 0, static_cast<size_t>(count));
    return err;
}

// ---------------------------------------------------------------------------------------------
// Names.

const unsigned char* GetUntitledName()
{
    std::memcpy(gScratchString2, kUntitled, sizeof kUntitled);
    return gScratchString2;
}

bool EqualPStrings(const unsigned char* a, const unsigned char* b)
{
    // The lengths are compared first, so memcmp reads only characters both strings have.
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

bool IsUntitledName(const unsigned char* name)
{
    return EqualPStrings(name, kUntitled);
}

// Trailing spaces are padding, so "Bass" followed by 28 spaces has length 4 and an all-blank name
// has length 0.
UInt32 GetTrackNameLength()
{
    UInt32 n = 32;
    while (n > 0 && gCurrentTrack->name[n - 1] == ' ') --n;
    return n;
}

// The text sits in the shared scratch buffer, so copy it before asking for a second name.
const unsigned char* GetTrackName()
{
    const UInt32 n = GetTrackNameLength();
    gScratchString2[0] = static_cast<unsigned char>(n);
    std::memcpy(gScratchString2 + 1, gCurrentTrack->name, n);
    return gScratchString2;
}

const unsigned char* NameOrUntitled(const unsigned char* name)
{
    return name[0] ? name : GetUntitledName();
}

const unsigned char* GetTrackNameOrUntitled()
{
    return NameOrUntitled(GetTrackName());
}

// Blanks the whole field before copying, so nothing of a longer old name remains. Names beyond 32
// characters are cut.
void SetTrackRecordName(TrackRecord* record, const unsigned char* name)
{
    BlankName(record->name);
    const UInt32 n = name[0] < 32 ? name[0] : 32;
    std::memcpy(record->name, name + 1, n);
}

void SetCurrentTrackName(const unsigned char* name)
{
    if (!IsCurrentRecordValid()) return;
    SetTrackRecordName(gCurrentTrack, name);
    // The track's staff shows the new name at once.
    UpdateScoreTrackName();
}

// The slot is simply overwritten, so earlier events must be disposed or held elsewhere. A name the
// track already has is kept.
void SetTrackEventsAndName(Handle events)
{
    gCurrentTrack->events.set(events);
    if (GetTrackNameLength() == 0) SetTrackRecordName(gCurrentTrack, kUntitled);
}

// ---------------------------------------------------------------------------------------------
// Flags and kinds.

void MarkDocumentDirty()
{
    gDocumentDirty = 1;
}

// Silenced outranks solo, and solo outranks mute. While the section's solo count is above 0, a
// track without solo is inaudible even if it is not muted. Bring soloCount up to date before
// calling this.
void DeriveTrackAudible()
{
    TrackRecord* t = gCurrentTrack;
    bool audible = false;
    if (!(t->playFlags & kTrackSilenced)) {
        if (gCurrentSection && gCurrentSection->soloCount)
            audible = t->playFlags & kTrackSolo;
        else
            audible = !(t->playFlags & kTrackMute);
    }
    if (audible)
        t->playFlags |= kTrackAudible;
    else
        t->playFlags &= static_cast<UInt8>(~kTrackAudible);
}

bool IsTrackFrozen(const TrackRecord* track)
{
    if (!track) track = gCurrentTrack;
    return track->kindFlags & kTrackFrozen;
}

bool IsAudioTrack()
{
    return gCurrentTrack->kind == 1;
}

void UpdateTrackOutputKind()
{
    TrackRecord* t = gCurrentTrack;
    // Checked ahead of the port, so a frozen track is of kind 1 whatever output it is set to.
    if (IsTrackFrozen(t)) {
        t->kind = 1;
        return;
    }
    if (t->portKind == 127) {
        t->kind = 2;
        return;
    }
    const UInt8 k = t->portKind;
    if (k == 20 || k == 21)
        t->kind = 3;
    else if ((k >= 13 && k <= 17) || k == 19 || k == 23 || k == 24)
        t->kind = 1;
    else
        t->kind = 0;
}

bool IsTrackPlayingWithLoops(const TrackRecord* track)
{
    if (!track) track = gCurrentTrack;
    return track->flags & kTrackPlaysLoops;
}

bool IsAudioRenderedTrack(const TrackRecord* track)
{
    if (!track) track = gCurrentTrack;
    if (track->kind == 3) return true;
    // A frozen track has kind 1, so its port kind has to be looked at directly.
    if (IsTrackFrozen(track) && track->portKind == 20) return true;
    Handle a = track->audio.get();
    return a && GetHandleSize(a) > kAudioStateFlags && ((*a)[kAudioStateFlags] & kAudioStateRendered);
}

bool IsTrackOutputReWire()
{
    return gCurrentTrack->portKind == 21;
}

Handle GetTrackPlayableAudio()
{
    return IsTrackFrozen(gCurrentTrack) ? gCurrentTrack->frozen.get() : gCurrentTrack->audio.get();
}

void MarkTrackAudibleChanged()
{
    gCurrentTrack->playFlags |= kTrackAudibleChanged;
}

void CountSelectedTrackTraits(UInt8 out[kTrackTraitCount], UInt8 laneKind)
{
    // Entries 0 to 3 are counts and 4 to 8 are flags of 0 or 1. With two selected tracks, one of
    // them frozen and in a group, entries 1, 3 and 4 are 1 and entry 2 is 2.
    std::memset(out, 0, kTrackTraitCount);
    if (!gCurrentSection) return;
    const bool subsections = CountSubSections() > 0;
    const bool drumLane = laneKind == 1 || laneKind == 16 || laneKind == 17;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !TrackSetContains(gTrackSelection, t->number)) continue;
        const bool frozen = IsTrackFrozen(t);
        if (t->playFlags & kTrackSilenced) ++out[0];
        if (frozen) ++out[1];
        ++out[2];
        if (t->group) ++out[3];
        if (t->group && frozen) out[4] = 1;
        // The remaining traits describe events and loops and leave frozen tracks out.
        if (frozen) continue;
        const bool events = t->events.get() != nullptr;
        if (events) out[5] = 1;
        if (events && subsections) out[6] = 1;
        if (t->loops.get()) out[7] = 1;
        if (events && drumLane) out[8] = 1;
    }
}

static void UnlockSectionStep(void*)
{
    UnlockCurrentSection();
}

static void RelockSectionStep(void*)
{
    RelockCurrentSection();
}

void CompactSongMemory(UInt32 needed)
{
    // Not done while the transport runs, since the section blocks may move here.
    if (gTransportRunning) return;
    if (CompactMem(static_cast<Size>(needed)) >= static_cast<Size>(needed)) return;
    if (PushSongContext() != noErr) return;
    // Locked blocks cannot be moved, so sections and mixer table are unlocked for MaxBlock to
    // compact the heap around them.
    ForEachSectionAll(UnlockSectionStep, nullptr, 3, false);
    const SInt32 token = LockEngine(&gEngineLock, 2, 0);
    if (gMixerTable) HUnlock(gMixerTable);
    MaxBlock();
    UnlockEngine(&gEngineLock, token);
    LockMixerTable();
    // Locks each section again and refreshes its pointer. The pop comes last, so that the current
    // track is looked up at the block's final address.
    ForEachSectionAll(RelockSectionStep, nullptr, 3, false);
    PopSongContext();
}
