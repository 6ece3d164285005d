// Rhythm take generation (see TakeGeneration.h).

#include "compose/TakeGeneration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "compose/RhythmActions.h"
#include "editors/edit_services.h"
#include "editors/generator_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/DrumLane.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinUser.h"
#include "shell/AppGlobals.h"
#include "shell/ErrorReporter.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Runs the rhythm algorithms over copies of a track's events and keeps the results as takes that
// can be replayed from stored random states. GenerateCommand leads through GenerateTakes to
// GenerateTakesDriver for a full set, while RegenerateMarkedTracks reaches the same driver through
// RegenerateTrackTake for one take per track. The driver works inside a duplicate of the section
// and narrows the shared edit filters for each pass. Selection, current track, settings, filters
// and scratch event are all global, so whoever changes them has to put them back before returning.
GeneratorLogEntry* gCurrentLogEntry = nullptr;
SInt32 gCurrentPass = 0;
SInt32 gPulseTicks = 0;
SInt32 gSubPulseTicks = 0;
bool gGenerating = false;
bool gKeepGenerating = false;

namespace {

constexpr UInt32 kHistoryEntrySize = 1122;
constexpr UInt32 kSeedBytes = sizeof(TakeSeedBlock) * kTakeCount;
// An entry of 1122 bytes holds these 1120 and two more, so a change to TakeSeedBlock would break
// the layout of the history.
static_assert(kSeedBytes == 1120);

// The edit filters in force before a pass narrowed them to its pass marks.
EventPredicate gOuterEventFilter = nullptr;
EventPredicate gOuterNoteFilter = nullptr;

bool PassEventFilter(const SeqEvent* e)
{
    // Notes count only in the pass whose mark they carry in data[4]; other events are accepted in
    // each pass.
    return (!gOuterEventFilter || gOuterEventFilter(e)) && (!IsNoteEvent(e) || e->data[4] == gCurrentPass);
}

bool PassNoteFilter(const SeqEvent* e) { return !gOuterNoteFilter || gOuterNoteFilter(e); }

SInt32 SelectionStart() { return gSelectionStart.tick; }
SInt32 SelectionEnd() { return gSelectionEnd.tick; }

// The events of a list from `start` on, while they start before `end` (the end marker stops).
template <typename Fn>
void ForEachEventIn(Handle list, SInt32 start, SInt32 end, Fn fn)
{
    if (!list || !*list) return;
    for (SeqEvent* e = FindEventAtOrAfter(reinterpret_cast<SeqEvent*>(*list), start);
         e && UInt32(e->tick) != 0 && SInt32(UInt32(e->tick)) < end; e = NextEventPtr(e))
        fn(e);
}

void DeselectEvents(Handle list)
{
    if (!list || !*list) return;
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        e->flags &= static_cast<UInt8>(~kEventSelected);
}

Handle CopyList(Handle list)
{
    // HandToHand replaces the handle it is given with a copy, so it works on a local and the
    // source stays untouched. The caller owns the result, which is null on failure.
    Handle copy = list;
    if (!list || HandToHand(&copy) != noErr) return nullptr;
    return copy;
}

// The meter at the selection: the beat unit (three beats in compound meters) and its third.
void ComputePulse()
{
    ConductorState state;
    GetConductorStateAtIn(SelectionStart() + 1, gCurrentSection, &state);
    const ConductorState kept = gConductorState;
    // PulseLength takes no meter but reads the shared conductor state, so the state at the
    // selection is swapped in for the call and the old one put back.
    gConductorState = state;
    gPulseTicks = std::max<SInt32>(PulseLength(), 3);
    gConductorState = kept;
    gSubPulseTicks = std::max<SInt32>(gPulseTicks / 3, 1);
}

// Runs one algorithm slot; an exception it raises ends the pass like a refusal of every slot.
enum class Outcome { Applied, Refused, Raised };
Outcome RunSlot(int slot)
{
    try {
        return kRhythmActionTable[slot].run() ? Outcome::Applied : Outcome::Refused;
    } catch (const std::exception&) {
        // Events from the interrupted slot are thrown away, so that a half-finished result doesn't
        // stay in the take.
        DiscardGeneratedEvents();
        return Outcome::Raised;
    }
}

// The seed history block: u32 count, then entries of 1122 bytes.
UInt32 HistoryCount(Handle h)
{
    // A missing block and one too short for its count both read as an empty history.
    if (!h || GetHandleSize(h) < 4) return 0;
    UInt32 n;
    std::memcpy(&n, *h, 4);
    return n;
}

void SetHistoryCount(Handle h, UInt32 n) { std::memcpy(*h, &n, 4); }

// Entry 2 starts at 4 + 2 * 1122 = 2248. The pointer holds only until the handle is resized, since
// that can move the block.
UInt8* HistoryEntry(Handle h, UInt32 i) { return reinterpret_cast<UInt8*>(*h) + 4 + i * kHistoryEntrySize; }

bool SameSelectionAsStored(const GeneratorSettings* s)
{
    return s->storedSelectionStart == SelectionStart() && s->storedSelectionEnd == SelectionEnd();
}

void SetTrackLengthOfRecord(TrackGeneratorRecord* r)
{
    SInt32 length = GetTrackLength();
    // The length reaches at least to the last tick of the selection, even where the track's own
    // events end earlier.
    if (length < SelectionEnd() - 1) length = SelectionEnd() - 1;
    r->trackLength = length;
}

}  // namespace

UInt32 SeedHistoryCount(const TrackGeneratorRecord* r) { return r ? HistoryCount(r->seedHistory) : 0; }

// Called twice for a new set of takes: first to add an entry, then with `replace` once the takes
// have stored their real random states, to overwrite that entry.
OSErr PushSeedHistory(TrackGeneratorRecord* r, bool replace)
{
    if (!r->seedHistory) {
        r->seedHistory = NewHandleClear(4);
        if (!r->seedHistory) return memFullErr;
    }
    Handle h = r->seedHistory;
    UInt32 n = HistoryCount(h);
    if (replace) {
        if (n == 0) return noErr;
        std::memcpy(HistoryEntry(h, n - 1), r->takeSeeds, kSeedBytes);
        return noErr;
    }
    if (n >= kSeedHistoryLimit) {
        const UInt32 keep = kSeedHistoryLimit / 2;
        // A full history keeps its newer half: those entries move to the front and the older ones
        // are dropped. The ranges can touch, hence memmove.
        std::memmove(HistoryEntry(h, 0), HistoryEntry(h, n - keep), keep * kHistoryEntrySize);
        n = keep;
        SetHistoryCount(h, n);
        SetHandleSize(h, 4 + n * kHistoryEntrySize);
    }
    SetHandleSize(h, 4 + (n + 1) * kHistoryEntrySize);
    // The count is raised only after the block has grown and the entry is written, so a failed
    // resize leaves the old history readable.
    if (MemError() != noErr) return MemError();
    // Clears the two bytes past the seeds as well, which the copy below doesn't reach.
    std::memset(HistoryEntry(h, n), 0, kHistoryEntrySize);
    std::memcpy(HistoryEntry(h, n), r->takeSeeds, kSeedBytes);
    SetHistoryCount(h, n + 1);
    return noErr;
}

void RestoreSeedsFromHistory(TrackGeneratorRecord* r, bool back)
{
    Handle h = r->seedHistory;
    UInt32 n = HistoryCount(h);
    if (n == 0) return;
    UInt32 entry = n - 1;
    if (back) {
        // With three entries, going back loads the second and drops the third, so the second is
        // now the newest and a further step back loads the first. A lone entry is loaded and the
        // block then disposed.
        entry = n >= 2 ? n - 2 : 0;
        // The seeds are copied out before the block is resized or disposed, while the entry is
        // still there.
        std::memcpy(r->takeSeeds, HistoryEntry(h, entry), kSeedBytes);
        --n;
        if (n == 0) {
            DisposeHandle(h);
            r->seedHistory = nullptr;
        } else {
            SetHistoryCount(h, n);
            SetHandleSize(h, 4 + n * kHistoryEntrySize);
        }
        return;
    }
    // Without `back` the newest entry is read and stays in the history, so the same set can be
    // replayed again.
    std::memcpy(r->takeSeeds, HistoryEntry(h, entry), kSeedBytes);
}

void AssignPassMarks(bool every)
{
    RandomState kept;
    // The random state is put back at the end, so the number of notes marked here has no influence
    // on the draws the algorithms make afterwards.
    SaveTakeRandomState(&kept);
    const int passes = std::max<int>(gGeneratorSettings->passes, 1);
    // A quarter of 480 ticks gives 15, so the notes of a slightly spread chord share one mark and
    // stay in the same pass.
    const SInt32 spacing = std::max<SInt32>(QuarterTicks() / 32, 1);
    Handle list = gCurrentTrack->events.get();
    bool first = true;
    SInt32 lastMarked = 0;
    UInt8 mark = 0;
    ForEachEventIn(list, SelectionStart(), SelectionEnd(), [&](SeqEvent* e) {
        if (!IsNoteEvent(e) || !EditFilterAccepts(e)) return;
        const SInt32 tick = SInt32(UInt32(e->tick));
        // The distance is measured from the note that drew the mark, not from the previous note:
        // with spacing 15, notes at 0, 10 and 20 get a new mark at 0 and 20.
        if (every || first || tick - lastMarked >= spacing) {
            mark = static_cast<UInt8>(RandomIndex(passes));
            lastMarked = tick;
            first = false;
        }
        e->data[4] = mark;
    });
    RestoreTakeRandomState(&kept);
}

// Splices the lists into `dest` by taking segments from each in turn inside the selection. `dest`
// is emptied first and ends up as the current track's list; the source lists stay with the caller.
void AmalgamateTakes(Handle dest, Handle* lists, int n)
{
    if (n <= 0 || !dest) return;
    TrackRecord* t = gCurrentTrack;
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    const HandleSlot audio = t->audio;
    // The audio and the record's source list are detached while the track's list is being rebuilt,
    // and both are put back after the sort.
    t->audio.clear();
    Handle source = r ? r->sourceList : nullptr;
    if (r) r->sourceList = nullptr;
    const SInt32 start = SelectionStart(), end = SelectionEnd();

    const int pattern = RandomIndex(12);
    int segments = n;
    {
        const bool a = RandomBit(), b = RandomBit();
        // One time in four the number of segments is drawn instead of matching the number of
        // lists. Both bits are drawn in any case, which keeps the sequence of random draws the
        // same.
        if (a & b) segments = 1 + RandomIndex(4);
    }
    const int unit = (1 + RandomIndex(3)) * 4;
    int cap = 24;
    if (pattern == 5 && RandomBit()) segments = 1;
    if (pattern == 0) {
        segments = 1 + RandomIndex(7);
        // The cap becomes 3, 4, 6, 10 or 18 sixteenths.
        if (segments > 2) cap = (1 << RandomIndex(5)) + 2;
    }
    // Segment lengths in ticks.
    const SInt32 sixteenth = std::max<SInt32>(gPPQ / 4, 1);
    std::vector<SInt32> lengths;
    SInt32 total = 0;  // sixteenths so far (ticks for pattern 5)
    for (int i = 0; i < segments; ++i) {
        const bool last = i == segments - 1;
        SInt32 units = 1;
        switch (pattern) {
        case 0: units = 1 + RandomIndex(cap); break;
        case 1: units = RandomBit() ? 12 : 4; break;
        case 2: units = unit; break;
        case 3: units = (1 + RandomIndex(4)) * 4; break;
        case 4: units = (1 + RandomIndex(3)) * 8; break;
        case 5: {
            SInt32 ticks = PickNoteValueForTempo(AllowedNoteValues());
            // The last segment fills up the quarter: with 480 ticks per quarter and 700 so far it
            // gets 480 - 220 = 260.
            if (last && segments > 1) ticks = gPPQ - total % std::max<SInt32>(gPPQ, 1);
            ticks = std::max<SInt32>(ticks, 1);
            total += ticks;
            lengths.push_back(ticks);
            continue;
        }
        case 6: units = 4; break;
        case 7: units = 8; break;
        case 8: units = 16; break;
        case 9:
        case 10:
            // Segments stay within groups of 8 sixteenths: after 11, five remain, so the last
            // segment takes 5 and an earlier one takes 1 to 4.
            units = 8 - total % 8;
            if (!last && units > 4) units = 1 + RandomIndex(units - 1);
            break;
        default: units = last ? 16 - total % 16 : (1 + RandomIndex(8)) * 2; break;
        }
        // No segment may be empty, or the splice loop would stop advancing.
        units = std::max<SInt32>(units, 1);
        total += units;
        lengths.push_back(units * sixteenth);
    }

    SetHandleSize(dest, kEndMarkerSize);
    std::memset(*dest, 0, kEndMarkerSize);
    // Everything outside the selection comes from the first list.
    CopyEventRange(dest, lists[0], 0, start, 0);
    SInt32 pos = start;
    size_t segment = 0;
    int list = 0;
    const SInt32 seam = std::max<SInt32>(gPPQ / 16, 1);
    // CleanUpSeam and SortTrackEvents are given no list, so the track has to hold `dest` before
    // the first seam.
    t->events.set(dest);
    while (pos < end && !gStopFlag) {
        const SInt32 stop = std::min(pos + lengths[segment], end);
        CopyEventRange(dest, lists[list], pos, stop, 0);
        if (pos != start) CleanUpSeam(pos - seam, pos + seam);
        pos = stop;
        // Lengths and lists cycle independently: with three lengths and two lists the combination
        // repeats only after six segments.
        segment = (segment + 1) % lengths.size();
        list = (list + 1) % n;
    }
    CopyEventRange(dest, lists[0], end, 0x7FFFFFFF, 0);
    t->events.set(dest);
    SortTrackEvents();
    t->audio = audio;
    if (r) r->sourceList = source;
    DeselectEvents(dest);
}

// Makes `count` takes from the record's source list. A count of kTakeCount makes a replayable set
// with history, and a count of 1 a single take. Work happens on a copied section, and at the end
// the caller's track, filters and scratch event are in place again.
bool GenerateTakesDriver(TrackGeneratorRecord* r, bool applyFirst, char mode, int count)
{
    count = std::clamp(count, 1, kTakeCount);
    TrackRecord* const realTrack = gCurrentTrack;
    const UInt32 realTrackNumber = gCurrentTrackNumber;
    // A full set has an extra slot after the takes, which no algorithm runs on, so it stays a
    // plain copy of the source.
    const int slots = count == kTakeCount ? kTakeSlots : count;
    bool stop = false;
    // The algorithms use the shared scratch event (its velocity starts velocity walks); it is
    // the caller's again afterwards.
    const SeqEvent savedScratch = gScratchEvent;

    ResetGeneratorRecord(r);
    r->trackNumber = realTrack->number;
    r->requestedTakes = static_cast<UInt8>(count);
    std::memset(r->drumNotes, 0, sizeof r->drumNotes);
    ClearTrackLengthFlag();

    UInt32 mask = gGeneratorSettings->algorithmMask;
    // An empty mask stands for all algorithms rather than none.
    if (mask == 0) mask = kAllAlgorithms;
    r->lastSelectionStart = SelectionStart();
    r->lastSelectionEnd = SelectionEnd();
    r->generating = 1;

    const EventPredicate savedEventFilter = gEditEventFilter, savedNoteFilter = gEditNoteFilter;
    if (!gEditEventFilter && !gEditNoteFilter) ChooseEditEventFilter();
    // Two pairs are kept: the caller's filters, for the end, and those chosen for this run, which
    // the pass filters build on.
    const EventPredicate passEventFilter = gEditEventFilter, passNoteFilter = gEditNoteFilter;

    if (realTrack->events.get() != r->sourceList) RestoreSourceList(r);
    for (int i = 0; i < slots; ++i) {
        DisposeHandle(r->takes[i]);
        r->takes[i] = nullptr;
    }

    Handle duplicate = gCurrentSectionHandle;
    if (PushSongContext() != noErr) {
        r->generating = 0;
        return true;
    }
    // Only the section block is copied, and the working track is then looked up in that copy.
    // Setting its event list doesn't touch the real track record.
    if (HandToHand(&duplicate) != noErr) {
        ReportError(memFullErr);
        PopSongContext();
        r->generating = 0;
        gEditEventFilter = savedEventFilter;
        gEditNoteFilter = savedNoteFilter;
        return false;
    }
    SelectSectionByHandle(duplicate);
    SelectTrackNumber(realTrackNumber);
    TrackRecord* const work = gCurrentTrack;

    std::vector<Handle> passCopies;
    if (!r->sourceList) {
        stop = true;
    } else {
        for (int i = 0; i < slots && !stop; ++i)
            if (!(r->takes[i] = CopyList(r->sourceList))) stop = true;
    }
    if (!stop) {
        const SInt32 previous = r->currentTake;
        const int passes = std::clamp<int>(gGeneratorSettings->passes, 1, kMaxPasses);
        // 21 bits, one per algorithm slot, matching the width given to NthSetBit below.
        mask &= 0x1FFFFF;
        const int allBits = __builtin_popcount(mask);
        // A replay needs stored states. If the first take has none, or the last one in a set, new
        // takes are generated instead.
        if (!IsRandomStateSet(&r->takeSeeds[0].take) || (slots > 1 && !IsRandomStateSet(&r->takeSeeds[kTakeCount - 1].take)))
            mode = kModeGenerate;
        // A replay loads its seeds from the history; a new set adds an entry now, which is
        // overwritten after the last take with the states actually used.
        if (count > 1) {
            if (mode == kModeRegenerate || mode == kModePrevious)
                RestoreSeedsFromHistory(r, mode == kModePrevious);
            else if (PushSeedHistory(r, false) != noErr)
                mode = kModeGenerate;
        }
        gGenerating = true;
        ComputePulse();

        for (int t = 0; t < count && !gStopFlag; ++t) {
            r->takeInProgress = static_cast<UInt8>(t);
            if (t > 0) RefreshTakeLabel(t);
            r->currentTake = t;
            if (count > 1) {
                RefreshTakeLabel(t);
                r->currentTake = previous;
            }
            work->events.set(r->takes[t]);

            // Every take and pass starts from the same program state as when its random state was
            // kept, so that a kept state gives the same take again.
            gScratchEvent = SeqEvent{};
            TakeSeedBlock& seeds = r->takeSeeds[t];
            // A replay starts from the stored state, and a new set stores the state it starts
            // from. `restoreTakeZero` is cleared on use, so it makes just one take start from its
            // stored state.
            if (mode == kModeRegenerate || mode == kModePrevious || r->restoreTakeZero) {
                r->restoreTakeZero = 0;
                RestoreTakeRandomState(&seeds.take);
            } else if (count > 1) {
                SaveTakeRandomState(&seeds.take);
            }

            // The draw comes after the state was stored or restored, so a replay makes the same
            // choice between layered and plain.
            const bool layered = Percent() < gGeneratorSettings->layerRatio;
            r->layeredTakes[t] = layered ? 1 : 0;
            passCopies.clear();
            if (layered && passes > 1) {
                for (int p = 0; p < passes; ++p) {
                    Handle copy = CopyList(r->sourceList);
                    // If one copy fails, those already made are released and the take goes on
                    // unlayered, with all passes on one list.
                    if (!copy) {
                        for (Handle h : passCopies) DisposeHandle(h);
                        passCopies.clear();
                        break;
                    }
                    passCopies.push_back(copy);
                }
            }
            const bool withCopies = !passCopies.empty();
            if (!withCopies) {
                // Of the three outcomes, 0 leaves the notes unmarked, 1 marks them in groups and 2
                // gives each note its own mark. Drum lane tracks are not divided.
                const SInt32 split = RandomIndex(3);
                if (split > 0 && !IsDrumLaneTrack(work)) {
                    gEditEventFilter = passEventFilter;
                    gEditNoteFilter = passNoteFilter;
                    AssignPassMarks(split == 2);
                    // The pass filters call these outer ones, so they must be the run's own
                    // filters. Taking over a pass filter here would make it call itself without
                    // end.
                    gOuterEventFilter = passEventFilter;
                    gOuterNoteFilter = passNoteFilter;
                    gEditEventFilter = PassEventFilter;
                    gEditNoteFilter = PassNoteFilter;
                }
            }

            // The passes of a take share this mask, so a slot refused in one pass isn't tried
            // again in the later ones; the next take starts with the full mask.
            UInt32 takeMask = mask;
            int bits = allBits;
            for (int p = 0; p < passes && bits > 0; ++p) {
                gCurrentLogEntry = PassLog(r, t, p);
                gCurrentPass = p;
                gScratchEvent = SeqEvent{};
                if (count > 1) {
                    RandomState& state = seeds.passes[p];
                    // One missing pass state switches the mode for the rest of the run, so the
                    // passes and takes that follow store new states as well.
                    if (!IsRandomStateSet(&state)) mode = kModeGenerate;
                    if (mode == kModeRegenerate || mode == kModePrevious)
                        RestoreTakeRandomState(&state);
                    else
                        SaveTakeRandomState(&state);
                }
                if (withCopies) work->events.set(passCopies[static_cast<size_t>(p)]);
                while (bits > 0) {
                    // Draws among the slots still left. One that applies ends the pass, one that
                    // refuses loses its bit, and the loop goes on until none remain.
                    const int slot = NthSetBit(RandomIndex(bits), 21, takeMask);
                    if (slot < 0) {
                        bits = 0;
                        break;
                    }
                    const Outcome outcome = RunSlot(slot);
                    if (outcome == Outcome::Applied) {
                        gCurrentLogEntry->algorithm = static_cast<UInt8>(slot);
                        RedrawTakePanel(t);
                        break;
                    }
                    takeMask &= ~(1u << slot);
                    --bits;
                    // An exception ends this pass at once, but later passes still run with the
                    // slots that are left.
                    if (outcome == Outcome::Raised) break;
                }
                // The list is read back from the track in case an algorithm has put another handle
                // there.
                if (withCopies)
                    passCopies[static_cast<size_t>(p)] = work->events.get();
                else
                    r->takes[t] = work->events.get();
            }
            if (withCopies) {
                // The passes become one take here, and their copies can be released only after
                // their events are in it.
                AmalgamateTakes(r->takes[t], passCopies.data(), passes);
                r->takes[t] = work->events.get();
                for (Handle h : passCopies) DisposeHandle(h);
                passCopies.clear();
            }
            // The caller's filters come back after each take, so the next one marks its notes
            // without the pass filters in the way.
            gEditEventFilter = savedEventFilter;
            gEditNoteFilter = savedNoteFilter;
            if (!gEditEventFilter && !gEditNoteFilter) ChooseEditEventFilter();
            gOuterEventFilter = gOuterNoteFilter = nullptr;
        }
        // Puts the states stored during this run into the newest history entry, in place of the
        // seeds that were there before it.
        if (count > 1 && mode == kModeGenerate) PushSeedHistory(r, true);
        gGenerating = false;
        if (count == kTakeCount) {
            DeselectEvents(r->takes[kTakeCount]);
            work->events.set(r->takes[kTakeCount]);
        }
    }
    for (Handle h : passCopies) DisposeHandle(h);

    // The duplicate shares every handle with the real section: only its block goes.
    DisposeHandle(duplicate);
    // The log entry belonged to a pass of this run and must not be written to after it.
    gCurrentLogEntry = nullptr;
    PopSongContext();
    gCurrentTrack = realTrack;
    r->generating = 0;
    gScratchEvent = savedScratch;
    // Take 0 goes onto the real track as soon as it exists (the section copy only held it).
    if (applyFirst && r->takes[0]) {
        SetCurrentTrackList(r->takes[0]);
        realTrack->stateFlags &= static_cast<UInt8>(~0x80);
    }
    gEditEventFilter = savedEventFilter;
    gEditNoteFilter = savedNoteFilter;

    // `drumNotes` holds one bit per key, so key 38 is bit 6 of byte 4. The rows are added only now
    // that the real track is current again.
    if (IsDrumLaneTrack(realTrack))
        for (int k = 0; k < 128; ++k)
            if (r->drumNotes[k / 8] & (1u << (k % 8))) AddDrumRow(static_cast<UInt8>(k));
    RebuildTrackDataSpans();
    // GenerateTakes answers true by releasing the takes instead of offering them.
    return stop || gStopFlag;
}

void PrepareTrackForGeneration(GeneratorSettings* s, bool setPlayRange)
{
    // The selection is remembered in the settings in use and in the track's own copy, so that
    // RegenerateTrackTake can later work on the same range. An empty selection leaves the stored
    // one as it is.
    if (SelectionEnd() > SelectionStart() && !SameSelectionAsStored(s)) {
        s->storedSelectionStart = SelectionStart();
        s->storedSelectionEnd = SelectionEnd();
        if (GeneratorSettings* copy = TrackSettingsCopy(); copy && copy != s) {
            copy->storedSelectionStart = SelectionStart();
            copy->storedSelectionEnd = SelectionEnd();
        }
    }
    if (setPlayRange && SelectionEnd() > SelectionStart()) SetPlayRangeToSelection();
}

void GenerateTakes(char mode, bool applyFirst)
{
    PrepareTrackForGeneration(gGeneratorSettings, mode != kModeGenerate);
    TrackGeneratorRecord* r = GetOrCreateGeneratorRecord();
    if (!r) return;
    if (SelectionEnd() <= SelectionStart()) {
        MessageBeep(0);
        return;
    }
    // A replay returns to the take that was current, which has to be read before the takes are
    // released and made anew; a new set starts at take 0.
    const SInt32 keep = (mode == kModeRegenerate || mode == kModePrevious) ? r->currentTake : 0;
    ReleaseTakes(r);
    if (!gCurrentTrack->events.get()) {
        // Cleared bytes have tick 0, which marks the end of a list, so this is a valid track
        // without events.
        Handle list = NewHandleClear(kEndMarkerSize);
        if (!list) return;
        SetCurrentTrackList(list);
    }
    r->sourceList = gCurrentTrack->events.get();
    if (!r->sourceList) return;
    SetTrackLengthOfRecord(r);
    r->trackNumber = gCurrentTrack->number;

    if (GenerateTakesDriver(r, applyFirst, mode, kTakeCount)) {
        ReleaseTakes(r);
    } else if (r->requestedTakes > 1) {
        gJamTrack = gCurrentTrack->number;
        // Releasing the earlier takes left the window without a track: it shows these ones.
        gWindowTrack = gCurrentTrack->number;
        // The other tracks lose their stored states, so the driver finds nothing to replay there
        // and generates anew.
        if (gCurrentSection)
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
                TrackRecord* t = GetNthTrackRecord(i);
                if (t == gCurrentTrack) continue;
                if (TrackGeneratorRecord* other = GeneratorRecordOf(t))
                    std::memset(other->takeSeeds, 0, sizeof other->takeSeeds);
            }
        UpdatePreviousButton();
    }
    // With the transport running, the kept take is selected straight away.
    if (gTransportRunning && keep >= 0 && r->sourceList) SelectTake(r, r->takes, keep, 0, 0);
    RefreshTakeLabels();
}

void RegenerateTrackTake(TrackGeneratorRecord* source, TrackGeneratorRecord* r, GeneratorSettings* copy, char mode)
{
    // A record with a second take holds a full set, and that is left alone.
    if (!r || !copy || r->takes[1]) return;
    GeneratorSettings* const inUse = gGeneratorSettings;
    const SInt32 keptStart = SelectionStart(), keptEnd = SelectionEnd();
    gGeneratorSettings = copy;
    ReleaseTakes(r);
    // Without a stored range the whole track is used, at least one tick of it, as an empty
    // selection would give the algorithms nothing to work on.
    if (copy->storedSelectionEnd > copy->storedSelectionStart) {
        gSelectionStart.tick = copy->storedSelectionStart;
        gSelectionEnd.tick = copy->storedSelectionEnd;
    } else {
        gSelectionStart.tick = 0;
        gSelectionEnd.tick = std::max<SInt32>(GetTrackLength(), 1);
    }
    ResetGeneratorRecord(r);
    if (!gCurrentTrack->events.get()) {
        if (Handle list = NewHandleClear(kEndMarkerSize)) SetCurrentTrackList(list);
    }
    r->sourceList = gCurrentTrack->events.get();
    if (r->sourceList) {
        CheckArtistPresetFile(copy, gCurrentTrack->number);
        SetUseEditorMotif(copy->motifFlags & 1u);
        SetTrackLengthOfRecord(r);
        r->trackNumber = gCurrentTrack->number;
        if (copy->algorithmMask != kLeadGeneratorOnly) PrepareTrackForGeneration(copy, false);
        // The source's take number is used as an index into the seeds, hence the range check.
        // Without a source the take starts from the random state as it stands.
        if (source && source->currentTake >= 0 && source->currentTake < kTakeCount) {
            RestoreTakeSeed(source->currentTake, r);
            r->currentTake = source->currentTake;
        }
        if (!GenerateTakesDriver(r, false, mode, 1)) {
            // Only take 0 was made, whatever number the source had, so it is the one put on the
            // track and kept.
            r->currentTake = 0;
            SetCurrentTrackList(r->takes[0]);
            KeepTake(r, false, false);
            RefreshSongViews(false);
        }
    }
    // Settings and selection were only borrowed for this track; they are put back also when the
    // run was stopped or had no list.
    gGeneratorSettings = inUse;
    gSelectionStart.tick = keptStart;
    gSelectionEnd.tick = keptEnd;
}

void GenerateCommand(char mode)
{
    if (gBusyFlag) return;
    // Alt keeps generating set after set until Shift is pressed; with both already down nothing
    // happens.
    if (mode == kModeGenerate && (GetKeyState(VK_MENU) & 0x8000)) {
        if (GetKeyState(VK_SHIFT) & 0x8000) return;
        gKeepGenerating = true;
        for (int runs = 1; gKeepGenerating; ++runs) {
            GenerateTakes(kModeGenerate, false);
            MSG msg;
            // GetKeyState follows the messages this thread has read, so without this loop the
            // Shift test below would not see the key go down. It also keeps the window responding
            // between sets.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            char title[32];
            std::snprintf(title, sizeof title, "%d patterns", runs * kTakeCount);
            if (gMainWindow) SetWindowTextA(gMainWindow, title);
            TrackGeneratorRecord* r = CurrentGeneratorRecord();
            if ((GetKeyState(VK_SHIFT) & 0x8000) || !r || !r->sourceList) break;
        }
        gKeepGenerating = false;
    } else {
        GenerateTakes(mode, false);
    }
    RefreshSongViews(false);
}

void RegenerateMarkedTracks(TrackGeneratorRecord* source, bool keep)
{
    if (gIgnoreRegenerationMarks || gAutoOff || !gCurrentSection) return;
    // The numbers are collected before anything is generated, so the scan is finished by the time
    // tracks are selected and changed.
    std::vector<UInt8> marked;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) continue;
        if (const GeneratorSettings* copy = TrackSettingsCopy(t); copy && copy->regenerate) marked.push_back(t->number);
    }
    if (marked.empty()) return;
    // Sorted so that the front and back give the limits of the track set.
    std::sort(marked.begin(), marked.end());
    const UInt32 previous = gCurrentTrackNumber;
    TrackSet set{};
    set.first = marked.front();
    set.last = marked.back();
    for (UInt8 number : marked) TrackSetAdd(set, number);
    // The tracks are kept as they are for Undo before any of them changes; without room for that
    // they are left alone.
    if (DoUndoableTrackEditWithSet(BeginPulsewrightUndo, set))
        for (UInt8 number : marked) {
            // The calls below read the current track, its record and its settings, so each track
            // has to be selected first.
            SelectTrackNumber(number);
            TrackGeneratorRecord* rec = GetOrCreateGeneratorRecord();
            // With `keep`, the source track is passed over, as the others follow its current take.
            if (!rec || (keep && rec == source)) continue;
            RegenerateTrackTake(keep ? source : nullptr, rec, TrackSettingsCopy(), kModeGenerate);
        }
    // Returns to the track selected before and loads its settings again.
    SelectTrackNumber(previous);
    LoadTrackGeneratorSettings();
}
