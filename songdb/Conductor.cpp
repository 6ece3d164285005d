// The conductor map, musical and real time, samples and the time selection.

#include "songdb/Conductor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/edit_services.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "songdb/SongModel.h"

// Keeps a section's list of meter, tempo, key and volume entries and converts between ticks, bars,
// beats, subframes, samples and milliseconds. Conversions begin with the values in the section
// header, which hold from tick 1, and walk the tick-ordered list up to its end entry. Several of
// the routines without a section parameter work on gCurrentSection and overwrite gConductorState
// on the way. Inserting an entry can move the list in memory, so pointers into it must be fetched
// again afterwards. The time selection at the end holds each position both in ticks and in
// samples.
ConductorState gConductorState;
TimeRecord gSelectionStart;
TimeRecord gSelectionEnd;
// The edit range includes both of its ends, unlike IsTimeInSelection, which leaves out the end of
// the selection.
SInt32 gEditRangeStart = 1;
SInt32 gEditRangeEnd = 1;
// Merged into the flags of each entry InsertConductorEntry stores. Meter entries keep their beat
// count in the same byte, which is why readers mask it.
UInt8 gNewConductorEntryFlag = 0;
SInt16 gTimeFormat = 0;

// The list every section without one of its own reads: an end entry only.
static ConductorEntry gSharedEndList[1] = {
    {kConductorEnd, 0, {{0xFF, 0xFF, 0xFF, 0x7F}}, {{0, 0}}, {{0, 0}}}};

// Walks test this as well as the end pointer, because InitConductorList inserts an end entry that
// is counted as an ordinary record.
bool IsEndEntry(const ConductorEntry* e)
{
    return e->type == kConductorEnd && SInt32(e->tick) == kConductorEndTick;
}

// The zero fill is what sets the type, so kConductorEnd has to be zero for IsEndEntry to recognise
// the result.
static void MakeEndEntry(ConductorEntry* e)
{
    std::memset(e, 0, sizeof *e);
    e->tick = kConductorEndTick;
}

// Gives a plain pointer into the handle's block, valid until the block is resized. The shared list
// stands in for a missing section or block, so readers never get null.
ConductorEntry* GetConductorListOf(SectionHeader* section)
{
    Handle h = section ? section->conductor.get() : nullptr;
    if (!h || !*h) return gSharedEndList;
    return reinterpret_cast<ConductorEntry*>(*h);
}

ConductorEntry* GetConductorList()
{
    return GetConductorListOf(gCurrentSection);
}

// conductorBytes counts the 10-byte records before the closing end entry, so the result points at
// that entry.
ConductorEntry* GetConductorListEnd(SectionHeader* section)
{
    ConductorEntry* first = GetConductorListOf(section);
    if (first == gSharedEndList) return first;
    const Size size = GetHandleSize(section->conductor.get());
    UInt32 used = section->conductorBytes;
    // Keeps the end inside the block when the stored count is too large: with 100 bytes allocated
    // and 100 counted, the count becomes 90 and the last record serves as the end.
    if (static_cast<Size>(used) + 10 > size) used = static_cast<UInt32>((size / 10 - 1) * 10);
    return first + used / 10;
}

// The allocated size, spare room included, not the bytes in use.
Size GetConductorListSize()
{
    return gCurrentSection ? GetHandleSize(gCurrentSection->conductor.get()) : 0;
}

OSErr NewConductorList(UInt32 bytes)
{
    if (!gCurrentSection) return nilHandleErr;
    // Even an empty list needs one record, for its end entry.
    if (bytes < 10) bytes = 10;
    Handle h = NewHandleClear(static_cast<Size>(bytes));
    if (!h) {
        gCurrentSection->conductor.clear();
        gCurrentSection->conductorBytes = 0;
        return MemError();
    }
    MakeEndEntry(reinterpret_cast<ConductorEntry*>(*h));
    gCurrentSection->conductor.set(h);
    // Zero although the block already holds an end entry, because the closing entry is never
    // counted.
    gCurrentSection->conductorBytes = 0;
    return noErr;
}

void InitConductorList()
{
    DisposeConductorList();
    // Room for 20 records is tried first, then for the end entry alone; the smaller block grows at
    // the first insertion.
    if (NewConductorList(200) != noErr && NewConductorList(10) != noErr) {
        SongAlert("Can not create time signature events! Dangerously low Memory condition.");
        return;
    }
    // At tick 1 the meter goes into the section header, so this adds nothing to the list.
    SetMeterFromState(1);
    ConductorEntry end;
    MakeEndEntry(&end);
    // This end entry becomes a counted record, followed by the uncounted one that
    // InsertConductorEntry writes. Later entries go in before it, since their ticks are lower.
    InsertConductorEntry(kConductorEndTick, &end);
}

// Keeps the list in tick order with at most one entry of a type on a tick: a second one replaces
// the first, and a different type goes behind those already there. The caller's entry is changed
// too, in its tick and flags. Without a section or list nothing is stored and the result is still
// noErr.
OSErr InsertConductorEntry(SInt32 tick, ConductorEntry* e)
{
    e->flags |= gNewConductorEntryFlag;
    e->tick = tick;
    if (!gCurrentSection) return noErr;
    Handle h = gCurrentSection->conductor.get();
    if (!h) return noErr;
    UInt32 used = gCurrentSection->conductorBytes;
    // The new record and the end entry must both fit. In a 200-byte block with 180 used, the
    // record takes bytes 180 to 189 and the end entry 190 to 199; with 190 used the block grows by
    // ten records first.
    if (static_cast<Size>(used) >= GetHandleSize(h) - 10) {
        SetHandleSize(h, GetHandleSize(h) + 100);
        const OSErr err = MemError();
        if (err != noErr) {
            SongAlert(" Insufficient Memory");
            return err;
        }
    }
    // Taken after the resize, because growing a handle can move its block.
    auto* first = reinterpret_cast<ConductorEntry*>(*h);
    ConductorEntry* end = first + used / 10;
    ConductorEntry* p = first;
    while (p < end && SInt32(p->tick) < tick) ++p;
    while (p <= end && SInt32(p->tick) == tick) {
        // Stops at an end entry, so that an entry with the end tick goes in before it instead of
        // running past the list.
        if (p == end || IsEndEntry(p)) break;
        if (p->type == e->type) {
            *p = *e;
            return noErr;
        }
        ++p;
    }
    // Moves the tail up by one record, closing end entry included. The ranges overlap, so this has
    // to be memmove.
    std::memmove(p + 1, p, static_cast<size_t>(reinterpret_cast<char*>(end + 1) - reinterpret_cast<char*>(p)));
    *p = *e;
    used += 10;
    gCurrentSection->conductorBytes = used;
    MakeEndEntry(first + used / 10);
    return noErr;
}

// Closes the gap by moving the tail down. Afterwards `e` points at the entry that followed, so a
// loop that deletes must not advance. A pointer at or past the end is ignored.
void DeleteConductorEntry(ConductorEntry* e)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    if (e >= end) return;
    std::memmove(e, e + 1, static_cast<size_t>(reinterpret_cast<char*>(end + 1) - reinterpret_cast<char*>(e + 1)));
    gCurrentSection->conductorBytes -= 10;
    MakeEndEntry(GetConductorListEnd(gCurrentSection));
}

// The end comes from gCurrentSection, so `list` must point into that section's list.
ConductorEntry* FindConductorEntryAtOrAfter(SInt32 tick, ConductorEntry* list)
{
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    ConductorEntry* p = list;
    while (p < end && !IsEndEntry(p) && SInt32(p->tick) < tick) ++p;
    return p;
}

void SetMeterAt(SInt32 tick)
{
    if (!gCurrentSection) return;
    // The header holds the values in force from the start, so a change at tick 1 or earlier goes
    // there and not into the list. Tempo and key follow the same rule.
    if (tick <= 1) {
        gCurrentSection->beatsPerBar = static_cast<UInt8>(gConductorState.beatsPerBar);
        gCurrentSection->ticksPerBeat = static_cast<UInt16>(gConductorState.ticksPerBeat);
        return;
    }
    ConductorEntry e{};
    e.type = kConductorMeter;
    e.flags = static_cast<UInt8>(gConductorState.beatsPerBar & kMeterBeatsMask);
    e.value = static_cast<UInt16>(gConductorState.ticksPerBeat);
    e.ticksPerBar = static_cast<UInt16>(gConductorState.ticksPerBar);
    InsertConductorEntry(tick, &e);
}

// Derives the beat from the bar, so the caller sets beats and bar length first: 4 beats in 1920
// ticks give 480 ticks per beat. Zero beats are refused before the division.
OSErr SetMeterFromState(SInt32 tick)
{
    if (gConductorState.beatsPerBar == 0) return paramErr;
    gConductorState.ticksPerBeat = gConductorState.ticksPerBar / gConductorState.beatsPerBar;
    SetMeterAt(tick);
    return noErr;
}

OSErr SetTempoAt(UInt16 tempo, SInt32 tick)
{
    // The working state takes the tempo even when there is no section to store it in.
    gConductorState.tempo = tempo;
    if (!gCurrentSection) return noErr;
    if (tick <= 1) {
        gCurrentSection->tempo = tempo;
        return noErr;
    }
    ConductorEntry e{};
    e.type = kConductorTempo;
    e.value = tempo;
    return InsertConductorEntry(tick, &e);
}

// Stores the key found in gConductorState, which the caller must have set beforehand.
OSErr SetKeySignatureAt(SInt32 tick)
{
    if (!gCurrentSection) return noErr;
    if (tick <= 1) {
        gCurrentSection->key = gConductorState.key;
        return noErr;
    }
    ConductorEntry e{};
    e.type = kConductorKey;
    e.value = gConductorState.key;
    return InsertConductorEntry(tick, &e);
}

// The header has no field for the volume, so a change at tick 1 becomes a list entry as well.
OSErr InsertMasterVolumeEntry(UInt16 value, SInt32 tick)
{
    ConductorEntry e{};
    e.type = kConductorVolume;
    e.value = value;
    return InsertConductorEntry(tick, &e);
}

void DeleteConductorEntriesOfType(UInt8 type)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    const SInt32 last = gEditRangeEnd > 0x7FFFFFFE ? 0x7FFFFFFE : gEditRangeEnd;
    ConductorEntry* p = GetConductorList();
    // The end is fetched again on each round, because every deletion brings it one record nearer.
    while (p < GetConductorListEnd(gCurrentSection) && !IsEndEntry(p)) {
        const SInt32 t = p->tick;
        if (p->type == type && t >= gEditRangeStart && t <= last)
            DeleteConductorEntry(p);
        else
            ++p;
    }
}

// A bubble sort that leaves entries on the same tick in their order. Each pass ends where the last
// exchange took place, since all behind it is in place: ticks 10, 30, 20, 40 exchange once at
// index 2, and the next pass checks one pair and stops. A list with few moved entries needs few
// passes.
void SortConductorList()
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    ConductorEntry* first = GetConductorList();
    SInt32 n = static_cast<SInt32>(GetConductorListEnd(gCurrentSection) - first);
    while (n > 1) {
        SInt32 lastExchange = 0;
        for (SInt32 i = 1; i < n; ++i) {
            if (SInt32(first[i - 1].tick) > SInt32(first[i].tick)) {
                const ConductorEntry t = first[i - 1];
                first[i - 1] = first[i];
                first[i] = t;
                lastExchange = i;
            }
        }
        n = lastExchange;
    }
}

static void ApplyMeter(const ConductorEntry* e, ConductorState* s)
{
    s->beatsPerBar = e->flags & kMeterBeatsMask;
    s->ticksPerBeat = e->value;
    s->ticksPerBar = e->ticksPerBar;
}

// Fills in the three meter fields and leaves the rest of the state alone. Zeros in the header
// become 1, so callers can divide by the results.
void GetSectionMeter(const SectionHeader* section, ConductorState* state)
{
    const UInt32 beats = section ? section->beatsPerBar : 4;
    const UInt32 tpb = section ? UInt32(UInt16(section->ticksPerBeat)) : static_cast<UInt32>(gPPQ);
    state->beatsPerBar = beats ? beats : 1;
    state->ticksPerBeat = tpb ? tpb : 1;
    state->ticksPerBar = state->beatsPerBar * state->ticksPerBeat;
}

// The next meter entry from p (inclusive), or the end.
static ConductorEntry* NextMeter(ConductorEntry* p, ConductorEntry* end)
{
    while (p < end && !IsEndEntry(p) && p->type != kConductorMeter) ++p;
    // Meeting an end entry also gives `end`, so callers have a single value to test for.
    return p < end && !IsEndEntry(p) ? p : end;
}

// Bars count from 0 and ticks from 1. With 1920-tick bars and a change to 1440 at tick 3841, bar 3
// takes two bars in one step to reach 3841, applies the new meter and adds 1440, giving 5281. A
// negative bar counts back from tick 1 in the section's own meter.
SInt32 BarsToTicksIn(SectionHeader* section, ConductorState* state, SInt32 bar)
{
    GetSectionMeter(section, state);
    ConductorEntry* end = GetConductorListEnd(section);
    ConductorEntry* next = NextMeter(GetConductorListOf(section), end);
    SInt64 t = 1;
    SInt32 i = 0;
    while (i < bar && next != end) {
        // The bars up to the one that reaches the next meter go in one step: a meter far away
        // costs no more than a near one.
        const SInt64 perBar = state->ticksPerBar;
        // The gap is rounded up to whole bars, so the bar in which a meter change falls is counted
        // at its full old length.
        const SInt64 gap = SInt64(SInt32(next->tick)) - t;
        SInt64 steps = bar - i;
        if (gap <= 0)
            steps = 1;
        else if (perBar > 0)
            steps = std::min<SInt64>(steps, (gap + perBar - 1) / perBar);
        t += perBar * steps;
        i += static_cast<SInt32>(steps);
        if (t >= SInt32(next->tick)) {
            ApplyMeter(next, state);
            next = NextMeter(next + 1, end);
        }
    }
    t += static_cast<SInt64>(state->ticksPerBar) * (bar - i);
    // The sum runs in 64 bits so that a very high bar number ends at the largest tick instead of
    // wrapping.
    if (t > 0x7FFFFFFF) t = 0x7FFFFFFF;
    return static_cast<SInt32>(t);
}

// Leaves the meter reached on the way in gConductorState, overwriting what was there.
SInt32 BarToTicks(SInt32 bar)
{
    return BarsToTicksIn(gCurrentSection, &gConductorState, bar);
}

// Uses the section's opening meter throughout; later meter entries make no difference.
SInt32 BeatsToTicks(SInt32 beat)
{
    ConductorState s;
    GetSectionMeter(gCurrentSection, &s);
    return 1 + beat * static_cast<SInt32>(s.ticksPerBeat);
}

// Adds up the whole bars between meter changes. With 1920-tick bars, tick 4801 gives (4801 - 1) /
// 1920 = 2 bars and 960 ticks left over. A meter change exactly at `tick` counts as already in
// force.
void TicksToBarAndRemainderIn(SInt32 tick, SectionHeader* section, ConductorState* state, SInt32* bars,
                              SInt32* ticksIntoBar)
{
    GetSectionMeter(section, state);
    ConductorEntry* end = GetConductorListEnd(section);
    SInt32 count = 0;
    SInt32 last = 1;
    for (ConductorEntry* m = NextMeter(GetConductorListOf(section), end); m != end && SInt32(m->tick) <= tick;
         m = NextMeter(m + 1, end)) {
        // Avoids a division by zero. The remainder is not written on this path, so callers set it
        // to 0 beforehand.
        if (state->ticksPerBar == 0) {
            *bars = count;
            return;
        }
        // A part of a bar before a meter change is dropped, as the new meter starts a bar of its
        // own.
        count += (SInt32(m->tick) - last) / static_cast<SInt32>(state->ticksPerBar);
        ApplyMeter(m, state);
        last = m->tick;
    }
    if (state->ticksPerBar == 0) {
        *bars = count;
        return;
    }
    const SInt32 tpb = static_cast<SInt32>(state->ticksPerBar);
    *bars = count + (tick - last) / tpb;
    *ticksIntoBar = (tick - last) % tpb;
}

void TicksToBarAndRemainder(SInt32 tick, SInt32* bars, SInt32* ticksIntoBar)
{
    TicksToBarAndRemainderIn(tick, gCurrentSection, &gConductorState, bars, ticksIntoBar);
}

// Bar and beat both count from 0: with 480-tick beats, a remainder of 960 is beat 2, tick 0.
void TicksToBarBeatTickIn(SInt32 tick, SectionHeader* section, ConductorState* state, SInt32* bar, SInt32* beat,
                          SInt32* tickInBeat)
{
    SInt32 rem = 0;
    TicksToBarAndRemainderIn(tick, section, state, bar, &rem);
    if (state->ticksPerBeat == 0) {
        *bar = *beat = *tickInBeat = 0;
        return;
    }
    *beat = rem / static_cast<SInt32>(state->ticksPerBeat);
    *tickInBeat = rem % static_cast<SInt32>(state->ticksPerBeat);
}

void TicksToBarBeatTick(SInt32 tick, SInt32* bar, SInt32* beat, SInt32* tickInBeat)
{
    TicksToBarBeatTickIn(tick, gCurrentSection, &gConductorState, bar, beat, tickInBeat);
}

SInt32 TicksToBarIndex(SInt32 tick)
{
    SInt32 bars = 0, rem = 0;
    TicksToBarAndRemainder(tick, &bars, &rem);
    return bars;
}

SInt32 TicksToBarsRoundedUp(SInt32 tick)
{
    SInt32 bars = 0, rem = 0;
    TicksToBarAndRemainder(tick, &bars, &rem);
    // Any ticks left over add one bar: tick 1921 with 1920-tick bars gives 1, tick 1922 gives 2.
    return rem ? bars + 1 : bars;
}

SInt32 BarBeatTickToTicks(SInt32 bar, SInt32 beat, SInt32 tick)
{
    const SInt32 start = BarToTicks(bar);
    ConductorState s;
    // The meter at the start of the bar sets the beat length, including a change on that very
    // tick.
    FindMeterAtTick(start, &s);
    return start + static_cast<SInt32>(s.ticksPerBeat) * beat + tick;
}

// Whole beats are added up between meter changes, and the last stretch alone keeps its fraction:
// with 480-tick beats, tick 1201 is 2.5 beats.
double TicksToBeatsIn(SectionHeader* section, SInt32 tick)
{
    ConductorState s;
    GetSectionMeter(section, &s);
    ConductorEntry* end = GetConductorListEnd(section);
    SInt64 beats = 0;
    SInt32 last = 1;
    SInt32 tpb = static_cast<SInt32>(s.ticksPerBeat);
    for (ConductorEntry* m = NextMeter(GetConductorListOf(section), end); m != end && SInt32(m->tick) < tick;
         m = NextMeter(m + 1, end)) {
        beats += (SInt32(m->tick) - last) / tpb;
        last = m->tick;
        // A beat length of zero would divide by zero in the next stretch.
        tpb = m->value ? UInt16(m->value) : 1;
    }
    return static_cast<double>(beats) + static_cast<double>(tick - last) / tpb;
}

// Works in gConductorState and leaves there the meter in force at `tick`, a change on that tick
// included.
float TicksToBeats(SInt32 tick)
{
    ConductorState& s = gConductorState;
    GetSectionMeter(gCurrentSection, &s);
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    SInt64 beats = 0;
    SInt32 last = 1;
    for (ConductorEntry* m = NextMeter(GetConductorList(), end); m != end && SInt32(m->tick) <= tick;
         m = NextMeter(m + 1, end)) {
        beats += (SInt32(m->tick) - last) / static_cast<SInt32>(s.ticksPerBeat);
        last = m->tick;
        ApplyMeter(m, &s);
        if (s.ticksPerBeat == 0) s.ticksPerBeat = 1;
    }
    return static_cast<float>(static_cast<double>(beats) + static_cast<double>(tick - last) / s.ticksPerBeat);
}

// Null means that the section's opening meter is in force; the state is filled in either way. The
// pointer leads into the list and goes stale when entries are inserted or deleted.
ConductorEntry* FindMeterAtTick(SInt32 tick, ConductorState* state)
{
    GetSectionMeter(gCurrentSection, state);
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    ConductorEntry* found = nullptr;
    for (ConductorEntry* m = NextMeter(GetConductorList(), end); m != end && SInt32(m->tick) <= tick;
         m = NextMeter(m + 1, end)) {
        ApplyMeter(m, state);
        found = m;
    }
    return found;
}

static void ApplyEntry(const ConductorEntry* e, ConductorState* s)
{
    switch (e->type) {
    case kConductorMeter: ApplyMeter(e, s); break;
    case kConductorTempo:
        s->tempo = e->value;
        s->scaledTempo = ScaleTempo(static_cast<SInt16>(UInt16(e->value)), 0);
        break;
    case kConductorKey: s->key = static_cast<UInt8>(UInt16(e->value)); break;
    case kConductorVolume:
        s->masterVolume = e->value;
        // A pointer into the list, not a copy, so it holds only while the list stays unchanged.
        s->lastVolumeEntry = e;
        break;
    default: break;
    }
}

// Builds the state from the header values and all entries before `tick`. The result points at the
// first entry at or after it, so the caller can still deal with the ones on the tick itself.
ConductorEntry* GetConductorStateAtIn(SInt32 tick, SectionHeader* section, ConductorState* state)
{
    GetSectionMeter(section, state);
    // Tempo is in tenths of a beat per minute, as SecondsPerTick shows, so the value used without
    // a section is 110.0.
    state->tempo = section ? UInt32(UInt16(section->tempo)) : 1100;
    state->scaledTempo = ScaleTempo(static_cast<SInt16>(state->tempo), 0);
    state->key = section ? section->key : 0;
    state->masterVolume = static_cast<UInt16>(GetChannelVolume(-1));
    state->lastVolumeEntry = nullptr;
    ConductorEntry* end = GetConductorListEnd(section);
    ConductorEntry* p = GetConductorListOf(section);
    while (p < end && !IsEndEntry(p) && SInt32(p->tick) < tick) ApplyEntry(p++, state);
    ConductorEntry* at = p;
    while (p < end && !IsEndEntry(p) && SInt32(p->tick) == tick) {
        // Tempo and volume on the tick already apply; a meter or key there is left for the caller
        // to find from the returned entry.
        if (p->type == kConductorTempo || p->type == kConductorVolume) ApplyEntry(p, state);
        ++p;
    }
    return at;
}

ConductorEntry* GetConductorStateAt(SInt32 tick)
{
    return GetConductorStateAtIn(tick, gCurrentSection, &gConductorState);
}

// A key change exactly at `tick` does not count yet. Of the state only the key is written.
UInt8 KeyAtTick(SInt32 tick, ConductorState* state)
{
    UInt8 key = gCurrentSection ? gCurrentSection->key : 0;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p < end && !IsEndEntry(p) && SInt32(p->tick) < tick; ++p)
        if (p->type == kConductorKey) key = static_cast<UInt8>(UInt16(p->value));
    state->key = key;
    return key;
}

// Puts each meter change on the start of a bar, working from left to right, because every move can
// shift the bar lines behind it.
void SnapMetersToBars()
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    SInt32 from = 0;
    for (;;) {
        // Fetched again on every round, since the deletion and insertion below change the list and
        // may move it.
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        ConductorEntry* m = NextMeter(FindConductorEntryAtOrAfter(from, GetConductorList()), end);
        if (m == end) break;
        const SInt32 t = m->tick;
        // The count includes the meter entry itself, so there is no remainder to round up. With
        // 1920-tick bars a change at 3000 gives one whole bar and moves back to tick 1921.
        const SInt32 b = BarToTicks(TicksToBarsRoundedUp(t));
        // An entry at tick 1 is already on a bar line but is taken out as well, because SetMeterAt
        // then stores it in the section header.
        if (b != t || t == 1) {
            ConductorState meter;
            // Copied before the deletion, after which `m` points at another entry. SetMeterAt
            // reads gConductorState, which the bar conversions above have overwritten.
            ApplyMeter(m, &meter);
            DeleteConductorEntry(m);
            gConductorState.beatsPerBar = meter.beatsPerBar;
            gConductorState.ticksPerBeat = meter.ticksPerBeat;
            gConductorState.ticksPerBar = meter.ticksPerBar;
            SetMeterAt(b);
        }
        // The search goes on beyond both the old and the new position, so no entry is handled
        // twice and the loop ends.
        from = t + 1;
        if (b > t) from = b + 1;
    }
}

// Keeps the list in step with time inserted or removed at the selection. Removing 1921 to 3841
// with a delta of -1920 deletes an entry at 2500 and moves one at 3841 to 1921. The meters are
// then put back on bar lines.
void ShiftConductorForEdit(SInt32 delta)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    ConductorEntry* p = GetConductorList();
    while (p < GetConductorListEnd(gCurrentSection) && !IsEndEntry(p)) {
        const SInt32 t = p->tick;
        // With a delta of zero the entries in the selection are removed as well, and nothing
        // behind them moves.
        if (delta <= 0 && IsTimeInSelection(t)) {
            DeleteConductorEntry(p);
            continue;
        }
        if (t >= SInt32(gSelectionStart.tick)) p->tick = t + delta;
        ++p;
    }
    SnapMetersToBars();
}

// Moves volume entries for kind 15 and tempo entries for any other kind. An entry on the end tick
// moves too.
void ShiftConductorInSelection(SInt32 delta, SInt32 kind)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    const UInt8 type = kind == 15 ? kConductorVolume : kConductorTempo;
    const SInt32 start = gSelectionStart.tick, end = gSelectionEnd.tick;
    bool moved = false;
    ConductorEntry* last = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p < last && !IsEndEntry(p); ++p) {
        const SInt32 t = p->tick;
        if (p->type != type || t < start || t > end) continue;
        // Added in 64 bits, so a large delta is brought back into range instead of wrapping.
        const SInt64 moved64 = static_cast<SInt64>(t) + delta;
        p->tick = moved64 < 1 ? 1 : moved64 > 0x7FFFFFFE ? 0x7FFFFFFE : static_cast<SInt32>(moved64);
        moved = true;
    }
    // Moved entries may have passed others that stayed, and the searches depend on tick order.
    if (moved) SortConductorList();
}

OSErr ReapplyConductorEntry(const ConductorEntry* e, SInt32 tick)
{
    // Has to come first, because the meter and key setters below take their values from
    // gConductorState.
    ApplyEntry(e, &gConductorState);
    switch (e->type) {
    case kConductorMeter: {
        const OSErr err = SetMeterFromState(tick);
        SnapMetersToBars();
        return err;
    }
    case kConductorTempo: return SetTempoAt(e->value, tick);
    case kConductorKey: return SetKeySignatureAt(tick);
    case kConductorVolume: return InsertMasterVolumeEntry(e->value, tick);
    default: return noErr;
    }
}

void ClearTempoChangesInRange()
{
    DeleteConductorEntriesOfType(kConductorTempo);
}

// Stretches the entries about the start of the selection: with a start of 1001 and a factor of
// 0.5, an entry at 2001 goes to 1501. Bit n of the mask selects entries of type n. Records keep
// their places until the sort, so the walk is not disturbed.
void TransformConductorInSelection(UInt32 mask, double factor)
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    const SInt32 start = gSelectionStart.tick;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    // An entry on the start tick is the fixed point of the scaling and is skipped.
    for (ConductorEntry* p = FindConductorEntryAtOrAfter(start + 1, GetConductorList()); p < end && !IsEndEntry(p);
         ++p) {
        if (!IsTimeInSelection(p->tick) || !(mask & (1u << p->type))) continue;
        const double t = std::trunc(start + (SInt32(p->tick) - start) * factor);
        p->tick = t <= 0 || t > 0x7FFFFFFE ? 0x7FFFFFFE : static_cast<SInt32>(t);
    }
    SortConductorList();
    if (mask & 0x02) SnapMetersToBars();
}

// A tempo entry that merely repeats the section's opening tempo does not count as a change.
bool HasTempoChanges()
{
    if (!gCurrentSection) return false;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p < end && !IsEndEntry(p); ++p)
        if (p->type == kConductorTempo && p->value != gCurrentSection->tempo) return true;
    return false;
}

// Mode 0 puts one value at the start of the range, mode 1 adds an amount to the existing entries,
// mode 2 scales them in percent, and mode 3 replaces them with a ramp. All results are held within
// 0 to 127.
OSErr EditMasterVolume(const double params[5], int mode)
{
    if (gEditRangeEnd > 0x7FFFFFFE) gEditRangeEnd = 0x7FFFFFFE;
    const SInt32 start = gEditRangeStart, end = gEditRangeEnd;
    OSErr result = noErr;
    auto clamp = [](double v) { return static_cast<UInt16>(v < 0 ? 0 : v > 127 ? 127 : v); };
    if (mode == 0) {
        DeleteConductorEntriesOfType(kConductorVolume);
        // With a single value the range shrinks to its start, and the caller sees the change.
        gEditRangeEnd = start;
        result = InsertMasterVolumeEntry(clamp(std::trunc(params[3])), start);
    } else if (mode == 1 || mode == 2) {
        ConductorEntry* last = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p < last && !IsEndEntry(p); ++p) {
            if (p->type != kConductorVolume || SInt32(p->tick) < start || SInt32(p->tick) > end) continue;
            const double v = mode == 1 ? std::trunc(UInt16(p->value) + params[0])
                                       : std::floor(UInt16(p->value) * params[4] / 100.0 + 0.5);
            p->value = clamp(v);
        }
    } else if (mode == 3) {
        DeleteConductorEntriesOfType(kConductorVolume);
        const SInt32 v0 = static_cast<SInt32>(params[1]), v1 = static_cast<SInt32>(params[2]);
        const SInt32 dv = v1 - v0, dt = end - start;
        const SInt32 step = dv >= 0 ? 1 : -1;
        SInt32 lastTick = -1;
        const SInt32 adv = dv < 0 ? -dv : dv;
        // One entry per volume step, spread evenly: from 0 to 4 over ticks 1 to 1921 the values 0
        // to 3 go to 1, 481, 961 and 1441, and the last value follows after the loop. Equal values
        // skip the loop, so the division by `adv` never meets zero.
        for (SInt32 i = 0; v0 + i * step != v1; ++i) {
            const SInt32 t = start + static_cast<SInt32>((static_cast<SInt64>(i) * dt) / adv);
            // When the ramp has more steps than ticks, several values fall on one tick and the
            // first of them is kept.
            if (t == lastTick) continue;
            result = InsertMasterVolumeEntry(clamp(v0 + i * step), t);
            lastTick = t;
        }
        SetSectionMinLength(end);
        if (lastTick != end) result = InsertMasterVolumeEntry(clamp(v1), end);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Real time.

UInt32 GetTickPeriodForTempo(SInt32 tempo)
{
    // The tempo is limited before it becomes a table index; kMinTempo is entry 0.
    if (tempo < kMinTempo) tempo = kMinTempo;
    if (tempo > kMaxTempo) tempo = kMaxTempo;
    return gSubframeStepTable[tempo - kMinTempo];
}

double SubframesPerTick(SInt32 tempo)
{
    // The table holds fixed-point numbers with 16 fraction bits.
    return GetTickPeriodForTempo(tempo) / 65536.0;
}

double TicksToSubframesAtTempo(SInt32 ticks, SInt32 tempo)
{
    return ticks * SubframesPerTick(tempo);
}

// The 600 is 60 seconds times ten, for a tempo in tenths. At 480 ticks per quarter and a tempo of
// 1200, a tick lasts 600 / 576000 s, which makes half a second per quarter.
double SecondsPerTick(SInt32 tempo)
{
    return 600.0 / (static_cast<double>(gTimingPPQ) * tempo);
}

// Calculates directly instead of using the step table. Results of the two methods can differ
// slightly over long stretches, so a conversion and its inverse should use the same one.
double TicksToSubframesExact(SInt32 tempo, double ticks)
{
    if (ticks == 0) return 0;
    return ticks * SecondsPerTick(tempo) / gSecondsPerSubframe;
}

// The caller sets state->tempo to the tempo at `from` and `*pos` to the first entry to look at. On
// return both have advanced to `to`, so consecutive stretches can be measured without starting
// over.
SInt32 SubframesBetweenTicks(ConductorState* state, ConductorEntry** pos, SInt32 from, SInt32 to)
{
    state->scaledTempo = ScaleTempo(static_cast<SInt16>(state->tempo), 0);
    double acc = 0;
    SInt32 last = from;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    ConductorEntry* p = *pos;
    for (; p < end && !IsEndEntry(p) && SInt32(p->tick) < to; ++p) {
        if (p->type != kConductorTempo) continue;
        if (SInt32(p->tick) != last)
            acc += TicksToSubframesAtTempo(SInt32(p->tick) - last, static_cast<SInt32>(state->scaledTempo));
        last = p->tick;
        state->tempo = p->value;
        state->scaledTempo = ScaleTempo(static_cast<SInt16>(UInt16(p->value)), 0);
    }
    acc += TicksToSubframesAtTempo(to - last, static_cast<SInt32>(state->scaledTempo));
    // Entries on the last tick add no time, but tempo and volume are applied for the stretch that
    // follows. Position moves past all of them.
    for (; p < end && !IsEndEntry(p) && SInt32(p->tick) == to; ++p)
        if (p->type == kConductorTempo || p->type == kConductorVolume) ApplyEntry(p, state);
    *pos = p;
    // Rounded once at the end, so errors from the single stretches do not add up.
    return static_cast<SInt32>(acc + 0.5);
}

// Measures from tick 1 and starts again with the section's opening tempo, overwriting the tempo in
// gConductorState.
SInt32 TicksToSubframes(SInt32 tick)
{
    gConductorState.tempo = gCurrentSection ? UInt32(UInt16(gCurrentSection->tempo)) : 1100;
    ConductorEntry* pos = GetConductorList();
    return SubframesBetweenTicks(&gConductorState, &pos, 1, tick < 1 ? 1 : tick);
}

// Uses up the time stretch by stretch until the next tempo change lies at or beyond what is left,
// then converts the rest at the tempo in force. It uses the same table as TicksToSubframes, and
// gives 1 without a section.
SInt32 SubframesToTicks(SInt32 subframes)
{
    if (!gCurrentSection) return 1;
    ConductorState& s = gConductorState;
    s.tempo = UInt16(gCurrentSection->tempo);
    s.scaledTempo = ScaleTempo(static_cast<SInt16>(s.tempo), 0);
    double left = subframes;
    SInt32 last = 1;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p < end && !IsEndEntry(p); ++p) {
        if (p->type != kConductorTempo) continue;
        const double d = SInt32(p->tick) == last
                             ? 0
                             : TicksToSubframesAtTempo(SInt32(p->tick) - last, static_cast<SInt32>(s.scaledTempo));
        if (left - d <= 0) break;
        left -= d;
        last = p->tick;
        s.tempo = p->value;
        s.scaledTempo = ScaleTempo(static_cast<SInt16>(UInt16(p->value)), 0);
    }
    const double ticks = last + (std::trunc(left) * 65536.0) / GetTickPeriodForTempo(static_cast<SInt32>(s.scaledTempo)) + 0.5;
    // Limited while still a double, since converting a larger value to 32 bits would be undefined.
    return ticks > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(ticks);
}

static double ExactSubframesPerTick(UInt32 scaledTempo)
{
    return SecondsPerTick(static_cast<SInt32>(scaledTempo)) / gSecondsPerSubframe;
}

// The counterpart of SectionTicksToSubframes, with the same exact tick length. It does not follow
// a repeating section, and callers narrow the 64-bit result themselves. The state keeps the last
// tempo reached.
SInt64 SubframesToTicksIn(ConductorState* state, SectionHeader* section, double subframes)
{
    if (!section) return 1;
    state->tempo = UInt16(section->tempo);
    state->scaledTempo = ScaleTempo(static_cast<SInt16>(state->tempo), 0);
    double left = subframes;
    SInt32 last = 1;
    ConductorEntry* end = GetConductorListEnd(section);
    for (ConductorEntry* p = GetConductorListOf(section); p < end && !IsEndEntry(p); ++p) {
        if (p->type != kConductorTempo) continue;
        const double d = (SInt32(p->tick) - last) * ExactSubframesPerTick(state->scaledTempo);
        if (left - d <= 0) break;
        left -= d;
        last = p->tick;
        state->tempo = p->value;
        state->scaledTempo = ScaleTempo(static_cast<SInt16>(UInt16(p->value)), 0);
    }
    return static_cast<SInt64>(last + left / ExactSubframesPerTick(state->scaledTempo) + 0.5);
}

// Adds up the time to `tick` over the tempo changes. In a repeating section the list is run
// through again for each pass until the tick is reached, so ticks beyond the section's length are
// timed with the repeated tempo changes.
double SectionTicksToSubframes(SectionHeader* section, SInt32 tick)
{
    if (!section) return 0;
    if (tick < 1) tick = 1;
    ConductorEntry* first = GetConductorListOf(section);
    ConductorEntry* end = GetConductorListEnd(section);
    const bool cycle = (section->options & kSectionCycle) && SInt32(section->lengthTicks) > 1;
    // Ticks run from 1, so a length of 1921 makes passes of 1920 ticks, and a tempo change at 481
    // comes round again at 2401.
    const SInt64 cycleLength = SInt64(SInt32(section->lengthTicks)) - 1;
    double acc = 0;
    SInt64 offset = 0;
    SInt64 last = 1;
    UInt32 tempo = ScaleTempo(static_cast<SInt16>(UInt16(section->tempo)), 0);
    for (;;) {
        bool reachedEnd = true;
        for (ConductorEntry* p = first; p < end && !IsEndEntry(p); ++p) {
            const SInt64 t = offset + SInt32(p->tick);
            if (t >= tick) {
                reachedEnd = false;
                break;
            }
            if (p->type != kConductorTempo) continue;
            acc += TicksToSubframesExact(static_cast<SInt32>(tempo), static_cast<double>(t - last));
            last = t;
            tempo = ScaleTempo(static_cast<SInt16>(UInt16(p->value)), 0);
        }
        if (!reachedEnd || !cycle) break;
        offset += cycleLength;
        if (offset + 1 >= tick) break;
        // Finishes the pass at the last tempo reached; the next one starts with the section's
        // opening tempo again.
        acc += TicksToSubframesExact(static_cast<SInt32>(tempo), static_cast<double>(offset + 1 - last));
        last = offset + 1;
        tempo = ScaleTempo(static_cast<SInt16>(UInt16(section->tempo)), 0);
    }
    acc += TicksToSubframesExact(static_cast<SInt32>(tempo), static_cast<double>(tick - last));
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Samples and milliseconds.

double DocumentSubframesPerSecond()
{
    return SubframesPerSecond(gSmpteRateIndex);
}

// An unsigned 32-bit count of microseconds ends a little above 71 minutes, so times above 4000
// seconds give the largest value and negative ones give 0.
UInt32 TickToMicroseconds(SectionHeader* section, SInt32 tick)
{
    const double us = SectionTicksToSubframes(section, tick) * 1e6 / DocumentSubframesPerSecond();
    return us < 0 ? 0 : us > 4.0e9 ? 0xFFFFFFFFu : static_cast<UInt32>(us);
}

SInt32 MicrosecondsToTick(SectionHeader* section, UInt32 microseconds)
{
    ConductorState state{};
    const SInt64 tick = SubframesToTicksIn(&state, section, microseconds * DocumentSubframesPerSecond() / 1e6);
    // Keeps the result a usable tick, from 1 up to the largest value the list edits allow.
    return static_cast<SInt32>(std::clamp<SInt64>(tick, 1, 0x7FFFFFFE));
}

SInt64 SubframesToSamples(double subframes, double rate)
{
    return static_cast<SInt64>(subframes / DocumentSubframesPerSecond() * rate + 0.5);
}

SInt64 SectionTicksToSamples(SInt32 tick, SectionHeader* section, float rate)
{
    return SubframesToSamples(SectionTicksToSubframes(section, tick < 1 ? 1 : tick), rate);
}

SInt64 TicksToSamples(SInt32 tick, float rate)
{
    return SectionTicksToSamples(tick, gCurrentSection, rate);
}

double SamplesToMilliseconds(float rate, double samples)
{
    return samples * 1000.0 / rate;
}

// Splits the time into whole milliseconds and a fraction in units of 1 / 2^32: 36 samples at 48000
// are 0.75 ms, giving 0 and 3221225472.
void SamplesToMillisecond32(Millisecond32* out, float rate, SInt64 samples)
{
    const double ms = SamplesToMilliseconds(rate, static_cast<double>(samples));
    const double whole = std::trunc(ms);
    out->whole = static_cast<SInt32>(whole);
    out->fraction = static_cast<UInt32>((ms - whole) * 4294967296.0);
}

// The result already contains the 0.5 for rounding, so the caller gets the nearest sample by
// cutting off the fraction: 1.5 ms at 48000 gives about 72.5, hence 72.
double MillisecondsToSamples(const Millisecond32* ms, float rate)
{
    const float fraction = static_cast<float>(ms->fraction) * (1.0f / 4294967296.0f);
    return (ms->whole + static_cast<double>(fraction)) * 0.001 * rate + 0.5;
}

double SamplesToSubframes(float rate, SInt64 samples)
{
    return SamplesToMilliseconds(rate, static_cast<double>(samples)) * DocumentSubframesPerSecond() / 1000.0;
}

SInt64 SamplesToTicks(ConductorState* state, SInt64 samples, float rate)
{
    return SubframesToTicksIn(state, gCurrentSection, SamplesToSubframes(rate, samples));
}

// ---------------------------------------------------------------------------------------------
// Time selection.

void SetTimeSelection(SInt32 start, SInt32 end)
{
    // The rate is chosen in order: that of the current track if its kind is 1 or 3, the
    // selection's earlier rate, the track's rate for other kinds, and finally 44100. gCurrentTrack
    // must be set.
    float rate = gSelectionStart.rate;
    const float trackRate = CurrentTrackAudioRate();
    if ((gCurrentTrack->kind == 1 || gCurrentTrack->kind == 3) && trackRate > 0) rate = trackRate;
    if (rate == 0.0f) rate = trackRate;
    if (!(rate > 0)) rate = 44100.0f;
    gSelectionStart.rate = rate;
    gSelectionEnd.rate = rate;
    gSelectionStart.samples = TicksToSamples(start, rate);
    gSelectionEnd.samples = TicksToSamples(end, rate);
    gSelectionStart.tick = start;
    gSelectionEnd.tick = end;
}

void SetTimeSelectionToPoint(SInt32 tick)
{
    SetTimeSelection(tick, tick);
}

// The samples are kept exactly as given and the ticks are derived from them. If no rate can be
// found, the former ticks and rates stay as they were.
void SetTimeSelectionFromSamples(SInt64 start, SInt64 end, float rate)
{
    if (rate == 0.0f) rate = CurrentTrackAudioRate();
    if (rate > 0) {
        gSelectionStart.rate = rate;
        gSelectionEnd.rate = rate;
    }
    gSelectionStart.samples = start;
    gSelectionEnd.samples = end;
    if (rate > 0) {
        // A local state, so that setting a selection does not disturb gConductorState.
        ConductorState s;
        gSelectionStart.tick = static_cast<SInt32>(SamplesToTicks(&s, start, rate));
        gSelectionEnd.tick = static_cast<SInt32>(SamplesToTicks(&s, end, rate));
    }
}

// The end is excluded, so a selection from 1 to 1 contains nothing. Tick 0 is never inside.
bool IsTimeInSelection(SInt32 tick)
{
    return tick != 0 && SInt32(gSelectionStart.tick) <= tick && tick < SInt32(gSelectionEnd.tick);
}

// Brings the sample positions to the current track's rate while the ticks stay: position 44100 at
// a rate of 44100 becomes 48000 at 48000. Scaling the old position keeps detail finer than a tick;
// without an old rate it is worked out from the tick.
void SyncSelectionRateToTrack()
{
    if (gCurrentTrack->kind != 1 && gCurrentTrack->kind != 3) return;
    const float rate = CurrentTrackAudioRate();
    if (!(rate > 0)) return;
    for (TimeRecord* r : {&gSelectionStart, &gSelectionEnd}) {
        const float old = r->rate;
        if (!(old > 0))
            r->samples = TicksToSamples(r->tick, rate);
        else if (old != rate)
            r->samples = static_cast<SInt64>(static_cast<double>(SInt64(r->samples)) * rate / old);
        r->rate = rate;
    }
}

bool IsSelectionNonEmpty()
{
    // With a negative time format the samples decide, so a selection shorter than one tick still
    // counts as non-empty.
    if (gTimeFormat < 0) return SInt64(gSelectionStart.samples) < SInt64(gSelectionEnd.samples);
    return SInt32(gSelectionStart.tick) < SInt32(gSelectionEnd.tick);
}
