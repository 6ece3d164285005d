// The generators' toolbox (see GeneratorToolbox.h).

#include "compose/GeneratorToolbox.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "editors/edit_services.h"
#include "editors/generator_services.h"
#include "editors/import_services.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "shell/Startup.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

// Supplies random decisions, note lengths, pitch and velocity arithmetic, and a staging buffer for
// notes bound for the current track. BeginGeneratedEvents opens the buffer, AddGeneratedEvent
// trims events and keeps them in time order, and FlushGeneratedEvents merges the result into the
// track and frees the buffer. The random helpers share one small store of bits, which has to be
// emptied or saved together with the generator's state if a take is to repeat. Limits, weights and
// switch rows are read from gGeneratorSettings at each call, so it must point to valid settings
// before those routines run.
bool gGeneratorError = false;
// While true, PickPartnerTrack also considers tracks whose settings copy is marked for
// regeneration.
bool gIgnoreRegenerationMarks = false;
// Holds zeros until RefreshNoteValueTicks first runs, so code that reads the table directly must
// call that first.
UInt16 gNoteValueTicks[kNoteValueCount] = {};

// ---- Random decisions ---------------------------------------------------------------------------

namespace {

// The unused bits sit at the low end of this word, and gBitsLeft says how many of them are still
// valid.
UInt32 gBitWord = 0;
int gBitsLeft = 0;

}  // namespace

void ResetRandomBits()
{
    gBitWord = 0;
    gBitsLeft = 0;
}

// One NextRandom word serves 32 calls, so the generator itself advances only on the first bit and
// then on every 32nd bit after it.
bool RandomBit()
{
    if (gBitsLeft == 0) {
        gBitWord = NextRandom();
        gBitsLeft = 32;
    }
    --gBitsLeft;
    const bool bit = gBitWord & 1u;
    gBitWord >>= 1;
    return bit;
}

// Each operand is drawn into its own variable first: both draws happen whatever the first gives.
bool ThreeIn4()
{
    const bool a = RandomBit(), b = RandomBit();
    return a | b;
}
bool SevenIn8()
{
    const bool a = RandomBit(), b = ThreeIn4();
    return a | b;
}
bool OneIn4()
{
    const bool a = RandomBit(), b = RandomBit();
    return a & b;
}
bool OneIn8()
{
    const bool a = RandomBit(), b = OneIn4();
    return a & b;
}
// True for half the cases by the first bit, plus a quarter of the other half: 1/2 + 1/8 = 5/8.
bool FiveIn8()
{
    const bool a = RandomBit(), b = OneIn4();
    return a | b;
}
bool OneIn16()
{
    const bool a = OneIn4(), b = OneIn4();
    return a & b;
}
// Uses five bits on every call, three through OneIn8 and two through OneIn4.
bool OneIn32()
{
    const bool a = OneIn8(), b = OneIn4();
    return a & b;
}

SInt32 Percent() { return RandomIndex(100); }

// A p of 0 or less is never met but still costs a draw, unlike a p of 100 or more.
bool Chance(SInt32 p) { return p >= 100 || Percent() < p; }

bool ChanceOfPasses()
{
    static const SInt32 kPercent[11] = {0, 100, 80, 60, 40, 30, 20, 10, 8, 6, 4};
    const int passes = gGeneratorSettings->passes;
    // The comparison includes the table entry: with 2 passes the entry is 80, and the draws 0 to
    // 80 pass. The draw is made whatever the pass count, so the random sequence advances equally.
    return Percent() <= (passes <= 10 ? kPercent[passes] : 0);
}

UInt64 Random64()
{
    // Two separate statements fix which word becomes the high half; inside one expression the
    // order of the calls would be unspecified.
    const UInt64 high = NextRandom();
    const UInt64 low = NextRandom();
    return high << 32 | low;
}

// For example, n = 1 with mask 0x14 and width 8 passes over bit 2 and returns 4. A result of 0 can
// mean either bit 0 or no such bit, so callers that care must check the mask themselves.
int NthSetBit(int n, int width, UInt64 mask)
{
    // Shifting a 64-bit value by 64 is undefined, so the full width skips the masking.
    if (width < 64) mask &= (UInt64{1} << width) - 1;
    int bit = 0;
    while (mask) {
        // Eight clear bits are passed in one step; n stays as it is because none of them counts.
        if ((mask & 0xFF) == 0) {
            mask >>= 8;
            bit += 8;
            continue;
        }
        if (mask & 1) {
            if (n == 0) return bit;
            --n;
        }
        mask >>= 1;
        ++bit;
    }
    return 0;
}

void ShuffleBytes(UInt8* list, int n)
{
    // Each position swaps with one drawn from the whole list, possibly itself, so the number of
    // RandomIndex calls depends on n alone.
    for (int i = 0; i < n; ++i) std::swap(list[i], list[RandomIndex(n)]);
}

void ShuffleWords(UInt16* list, int n)
{
    for (int i = 0; i < n; ++i) std::swap(list[i], list[RandomIndex(n)]);
}

// `keep` is a position, not a value: the byte there stays put. Both positions are drawn even when
// the swap is then skipped, which keeps the count at two draws per round.
void SwapRandomPairs(UInt8* list, int n, int keep)
{
    for (int i = 0; i < n; ++i) {
        const SInt32 a = RandomIndex(n), b = RandomIndex(n);
        if (a != keep && b != keep) std::swap(list[a], list[b]);
    }
}

void SaveTakeRandomState(RandomState* out)
{
    // Emptying the bits here makes the run that follows the save start on a fresh word, just as a
    // run after RestoreTakeRandomState does. Without it the first run would use leftover bits that
    // the second lacks.
    ResetRandomBits();
    SaveRandomState(out);
}

void RestoreTakeRandomState(const RandomState* state)
{
    ResetRandomBits();
    RestoreRandomState(state);
}

// Unlike SaveTakeRandomState, this leaves the unused bits in place and records them, so taking a
// snapshot does not change the decisions that follow.
void TakeRandomSnapshot(RandomSnapshot* out)
{
    SaveRandomState(&out->state);
    out->bits = gBitWord;
    out->bitsLeft = gBitsLeft;
}

void PutRandomSnapshot(const RandomSnapshot* snapshot)
{
    RestoreRandomState(&snapshot->state);
    gBitWord = snapshot->bits;
    gBitsLeft = snapshot->bitsLeft;
}

// ---- Note values --------------------------------------------------------------------------------

namespace {

// The PPQ for which gNoteValueTicks was last built.
SInt32 gNoteValuePPQ = 0;
// Lengths are in 960ths of a whole note, longest first: 240 is a quarter, and 160 is a quarter
// triplet. The order fixes the bit numbers of the note-value masks and the indexes of the weights.
constexpr UInt16 kNoteValueNinetySixths[kNoteValueCount] = {960, 720, 640, 480, 360, 320, 240, 180, 160,
                                                            120, 90,  80,  60,  45,  40,  30,  20,  15};

}  // namespace

void RefreshNoteValueTicks()
{
    if (gNoteValuePPQ == gPPQ) return;
    gNoteValuePPQ = gPPQ;
    const SInt64 whole = 4 * static_cast<SInt64>(gPPQ);
    // Multiplying before dividing keeps the precision; what remains is cut off. At a PPQ of 480 a
    // whole is 1920 and entry 240 gives 480 ticks, while at 120 the last entry gives 7 rather than
    // 7.5.
    for (int k = 0; k < kNoteValueCount; ++k) gNoteValueTicks[k] = static_cast<UInt16>(whole * kNoteValueNinetySixths[k] / 960);
}

SInt32 NoteValueTicks(int k)
{
    RefreshNoteValueTicks();
    return (k >= 0 && k < kNoteValueCount) ? gNoteValueTicks[k] : 0;
}

// A mask of 0 in the settings means no restriction, so callers get a mask with bits set.
UInt32 AllowedNoteValues()
{
    const UInt32 mask = gGeneratorSettings->noteValueMask;
    return mask ? mask : kAllNoteValues;
}

// Values outside the mask get weight 0, so the returned total fits WeightedIndex when it is called
// with the same mask.
SInt32 NoteValueWeights(UInt32 mask, UInt8 weights[kNoteValueCount])
{
    SInt32 total = 0;
    for (int k = 0; k < kNoteValueCount; ++k) {
        weights[k] = (mask >> k & 1u) ? gGeneratorSettings->noteWeights[k] : 0;
        total += weights[k];
    }
    return total;
}

// A nonzero total must equal the sum of the masked weights; 0 asks for it to be added up here.
// With weights 2, 0, 3 and total 5, draws 0 and 1 give index 0 and draws 2 to 4 give index 2. If
// the sum is still 0 the result is index 0, without a draw.
int WeightedIndex(const UInt8* weights, SInt32 total, UInt32 mask)
{
    if (total == 0)
        for (int k = 0; k < kNoteValueCount; ++k)
            if (mask >> k & 1u) total += weights[k];
    if (total == 0) return 0;
    const SInt32 r = RandomIndex(total);
    SInt32 sum = 0;
    for (int k = 0; k < kNoteValueCount; ++k) {
        if (!(mask >> k & 1u)) continue;
        sum += weights[k];
        if (sum > r) return k;
    }
    return 0;
}

// When no allowed value has a weight, index 0 comes back and the result is a whole note.
SInt32 PickNoteValue(UInt32 mask)
{
    UInt8 weights[kNoteValueCount];
    const SInt32 total = NoteValueWeights(mask, weights);
    return NoteValueTicks(WeightedIndex(weights, total, mask));
}

SInt32 PickNoteValueForTempo(UInt32 mask)
{
    if (mask == 0) mask = AllowedNoteValues();
    if (RandomBit()) {
        const SInt32 bpm = GetScaledTempo() / 10;
        // Fast tempos drop the shortest values and slow ones the longest: above 150 indexes 0 to
        // 13 stay, from 110 to 150 indexes 3 to 15, and below that indexes 7 and up. The random
        // bit applies this in about half the calls.
        UInt32 filtered = bpm > 150 ? (mask & 0x3FFF) : bpm >= 110 ? (mask & 0xFFF8) : (mask & 0x7FF80);
        // A filter that would leave nothing is ignored, so the choice still has the caller's
        // values.
        if (filtered) mask = filtered;
    }
    return PickNoteValue(mask);
}

namespace {

// Halves with integer division, so odd lengths are rounded down on the way: 45 is followed by 22,
// then 11.
bool IsHalvingOf(SInt32 ticks, SInt32 value)
{
    for (; value > 0; value /= 2)
        if (ticks == value) return true;
    return false;
}

}  // namespace

// Starts from the dotted half. At a PPQ of 480 that is 1440, so 720, 360 and 180 count as dotted.
// In compound meter the answer is false for any length.
bool IsDottedValue(SInt32 ticks) { return !IsCompoundMeter() && ticks > 0 && IsHalvingOf(ticks, NoteValueTicks(1)); }

// Starts from the whole triplet, 1280 ticks at a PPQ of 480, which reaches the eighth triplet of
// 160 after three halvings.
bool IsTripletValue(SInt32 ticks) { return ticks > 0 && IsHalvingOf(ticks, NoteValueTicks(2)); }

SInt32 QuarterTicks() { return gPPQ; }
SInt32 SixteenthTicks() { return gPPQ / 4; }
SInt32 EighthTicks() { return gPPQ / 2; }
SInt32 EighthTripletTicks() { return gPPQ / 3; }
SInt32 ThirtySecondTicks() { return gPPQ / 8; }
// The floor of 1 keeps the length from becoming 0 when the PPQ is below 32.
SInt32 HundredTwentyEighthTicks() { return std::max<SInt32>(1, gPPQ / 32); }

bool IsCompoundMeter()
{
    const UInt32 beats = gConductorState.beatsPerBar;
    // The constant has a bit for each multiple of 3 from 3 to 30. The test against 32 must come
    // first, since a longer shift would be undefined.
    return beats < 32 && (0x49249248u >> beats & 1u);
}

// Compound meters group three beats into one pulse: 6 beats of 240 ticks give pulses of 720.
SInt32 PulseLength()
{
    const SInt32 beat = static_cast<SInt32>(gConductorState.ticksPerBeat);
    return IsCompoundMeter() ? beat * 3 : beat;
}

bool MarkerAt(SInt32 time)
{
    for (UInt32 n = 0; n < GetMarkerCount(); ++n) {
        SInt32 tick = 0;
        UInt8 kind = 0;
        Str255 name;
        if (GetMarkerInfo(n, &tick, &kind, name) && tick == time) return true;
    }
    return false;
}

// ---- The generated-event buffer -----------------------------------------------------------------

namespace {

// Both the first size and the growth step: 14336 bytes, room for 1024 events of 14 bytes.
constexpr Size kBufferStep = 0x3800;
constexpr UInt32 kLongestGeneratedNote = 33000;

struct GeneratedBuffer {
    Handle events = nullptr;
    Size used = 0;
    // The highest tick added so far. AddGeneratedEvent appends without a search when the new tick
    // is not below it.
    SInt32 latest = 0;
    UInt32 velocitySum = 0;
    UInt32 notes = 0;
    // Each buffered event's tick and offset, in buffer order, so that a late event finds its
    // place by a search rather than a walk of the buffer.
    std::vector<std::pair<SInt32, Size>> index;
} gBuffer;

// The pointer goes into a relocatable block, so it must not be kept across an AddGeneratedEvent
// that may resize the handle.
SeqEvent* BufferEventAt(Size offset) { return reinterpret_cast<SeqEvent*>(*gBuffer.events + offset); }

}  // namespace

OSErr BeginGeneratedEvents()
{
    UnlockTrackEvents();
    // A buffer left from an earlier run is dropped first, together with its counters, so events of
    // two runs do not mix.
    DiscardGeneratedEvents();
    gBuffer.events = NewHandle(kBufferStep);
    if (!gBuffer.events) return MemError() ? MemError() : memFullErr;
    return noErr;
}

void DiscardGeneratedEvents()
{
    DisposeHandle(gBuffer.events);
    // Offsets, totals and the latest tick are reset with the handle, since they describe only the
    // block just disposed of.
    gBuffer = GeneratedBuffer{};
}

bool HasGeneratedEventBuffer() { return gBuffer.events != nullptr; }
UInt32 GeneratedNoteCount() { return gBuffer.notes; }
UInt32 GeneratedVelocitySum() { return gBuffer.velocitySum; }

bool IsVelocitySwitchValue(UInt8 velocity)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    // switchLow holds the value plus one, so 0 marks an unused row, and a set bit in switchModes
    // selects switching by velocity. A high end below the low one counts as a single value: low 21
    // with high 0 matches only velocity 20.
    for (int n = 0; n < 8; ++n)
        if (s.switchLow[n] && (s.switchModes >> n & 1u) && velocity + 1 >= s.switchLow[n] &&
            velocity + 1 <= std::max(s.switchLow[n], s.switchHigh[n]))
            return true;
    return false;
}

bool IsKeySwitchKey(UInt8 key)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    // Rows with a clear mode bit match one exact key, not a range: switchLow 37 stands for key 36.
    for (int n = 0; n < 8; ++n)
        if (s.switchLow[n] && !(s.switchModes >> n & 1u) && key + 1 == s.switchLow[n]) return true;
    return false;
}

// The order matters for repeatable takes: a note refused for its duration returns before the tag
// is drawn, so it uses no random number here. The source is copied, and the caller's event is not
// altered.
OSErr AddGeneratedEvent(UInt32 size, const SeqEvent* source)
{
    if (!gBuffer.events) return memFullErr;
    if (size < 8 || size > 14) return paramErr;
    SeqEvent e{};
    std::memcpy(&e, source, size);
    const SInt32 tick = static_cast<SInt32>(UInt32(e.tick));
    if ((e.status & 0xF0) == 0x90 && size == 14) {
        const GeneratorSettings& s = *gGeneratorSettings;
        const UInt8 key = e.data[0] & 0x7F;
        // The cap falls by 2 for each key above the limit: with velocityHigh 110 and a limit of
        // 80, key 90 may have at most 90. Velocities that select a switch row are exempt, because
        // lowering them could select something else.
        if (!IsVelocitySwitchValue(e.data[1] & 0x7F) && s.reduceVelocitiesAbove && key > s.reduceVelocitiesAbove) {
            // A cap below 1 would turn the note into a note-off: velocities stay in 1..127.
            const SInt32 cap = std::clamp<SInt32>(s.velocityHigh - 2 * (key - s.reduceVelocitiesAbove), 1, 127);
            const SInt32 v = e.data[1] & 0x7F;
            if (v > cap) e.data[1] = static_cast<UInt8>((e.data[1] & 0x80) | cap);
        }
        SInt32 duration = static_cast<SInt32>(NoteDuration(&e));
        const SInt32 end = gSelectionEnd.tick;
        // A note reaching the selection end is cut to stop one tick before it. With the end at
        // 1000, a note at 900 lasting 200 gets 99 ticks, and one starting at 999 gets 0 and is
        // refused.
        if (tick + duration >= end) duration = tick >= end ? 0 : end - 1 - tick;
        if (duration <= 0 || duration > static_cast<SInt32>(kLongestGeneratedNote)) return paramErr;
        SetNoteDuration(&e, static_cast<UInt32>(duration));
        gBuffer.velocitySum += e.data[1] & 0x7F;
        ++gBuffer.notes;
    }
    const int passes = gGeneratorSettings->passes;
    // With one pass or none the tag is 0 and nothing is drawn.
    if (size == 14) e.data[4] = static_cast<UInt8>(passes > 1 ? RandomIndex(passes) : 0);
    // Tests for the largest event accepted, whatever the size of this one.
    if (GetHandleSize(gBuffer.events) - gBuffer.used < 14) {
        SetHandleSize(gBuffer.events, GetHandleSize(gBuffer.events) + kBufferStep);
        if (MemError() != noErr) return MemError();
    }
    Size at = gBuffer.used;
    auto& index = gBuffer.index;
    auto place = index.end();
    if (tick < gBuffer.latest) {
        // After the last buffered event not later than this one.
        place = std::upper_bound(index.begin(), index.end(), tick,
                                 [](SInt32 t, const std::pair<SInt32, Size>& entry) { return t < entry.first; });
        // Events of the same tick stay in the order they were added: a new 480 among 0, 480, 480,
        // 960 goes directly before the 960.
        at = place == index.end() ? gBuffer.used : place->second;
        std::memmove(*gBuffer.events + at + size, *gBuffer.events + at, static_cast<size_t>(gBuffer.used - at));
        // The events behind the gap have moved by `size` bytes, so their recorded offsets must
        // follow before the new entry goes in.
        for (auto later = place; later != index.end(); ++later) later->second += size;
    } else {
        gBuffer.latest = tick;
    }
    index.insert(place, {tick, at});
    std::memcpy(*gBuffer.events + at, &e, size);
    gBuffer.used += size;
    return noErr;
}

// Removes from the end of the buffer, which is the latest event in time and not necessarily the
// one added last.
bool DropLastGeneratedNote(UInt8 flags)
{
    if (!gBuffer.events || gBuffer.index.empty() || gBuffer.used < 14) return false;
    const Size at = gBuffer.index.back().second;
    if (gBuffer.used - at != 14) return false;
    const SeqEvent* e = BufferEventAt(at);
    if ((e->status & 0xF0) != 0x90 || !(e->flags & flags)) return false;
    // The subtraction is limited to the sum itself, so the unsigned total cannot wrap.
    gBuffer.velocitySum -= std::min<UInt32>(gBuffer.velocitySum, e->data[1] & 0x7F);
    if (gBuffer.notes) --gBuffer.notes;
    gBuffer.used = at;
    gBuffer.index.pop_back();
    if (gBuffer.used < 14) {
        gBuffer.latest = 0;
        gBuffer.notes = 0;
        gBuffer.velocitySum = 0;
    }
    return true;
}

namespace {

// Merges `count` bytes of events (in time order, no end marker) into the current track's list,
// which keeps its handle; each event goes after the track's events of its tick.
OSErr MergeIntoCurrentTrack(const UInt8* incoming, Size count)
{
    // The caller must keep `incoming` from moving, as resizing the track's list can shift other
    // relocatable blocks. Both callers lock their handle for this.
    if (EnsureTrackEventList() != noErr) return memFullErr;
    Handle list = gCurrentTrack->events.get();
    const UInt32 own = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    if (own == 0) return paramErr;
    std::vector<UInt8> merged;
    merged.reserve(own + static_cast<size_t>(count));
    const UInt8* a = reinterpret_cast<const UInt8*>(*list);
    const UInt32 aEnd = own - kEndMarkerSize;
    UInt32 ia = 0;
    Size ib = 0;
    while (ia < aEnd || ib < count) {
        const auto* ea = reinterpret_cast<const SeqEvent*>(a + ia);
        const auto* eb = reinterpret_cast<const SeqEvent*>(incoming + ib);
        // The range tests come before the tick comparison, so neither list is read past its end.
        // With equal ticks the track's own event goes first.
        const bool takeA = ib >= count || (ia < aEnd && UInt32(ea->tick) <= UInt32(eb->tick));
        const UInt8* from = takeA ? a + ia : incoming + ib;
        const UInt32 n = EventSize(reinterpret_cast<const SeqEvent*>(from));
        merged.insert(merged.end(), from, from + n);
        if (takeA)
            ia += n;
        else
            ib += n;
    }
    merged.resize(merged.size() + kEndMarkerSize, 0);
    // The merged bytes are complete before the track's block is touched, so a failed resize leaves
    // the old events in place. The block may move here, which is why the copy reads *list again.
    SetHandleSize(list, static_cast<Size>(merged.size()));
    if (MemError() != noErr) return MemError();
    std::memcpy(*list, merged.data(), merged.size());
    UpdateEventBytes();
    return noErr;
}

}  // namespace

OSErr MergeEventListIntoTrack(Handle list)
{
    if (!list) return noErr;
    const UInt32 n = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    // A list holding only its end marker is a success with nothing to do; one that fails
    // validation gives paramErr.
    if (n <= kEndMarkerSize) return n ? noErr : paramErr;
    NotifyTrackChangedWhilePlaying();
    HLock(list);
    const OSErr err = MergeIntoCurrentTrack(reinterpret_cast<const UInt8*>(*list), n - kEndMarkerSize);
    HUnlock(list);
    NotifyTrackEventsEdited();
    return err;
}

// Returns no error: a failed merge only sets gGeneratorError. The buffer is freed in either case,
// and also when there is no current track.
void FlushGeneratedEvents()
{
    if (gBuffer.events && gBuffer.used > 0 && gCurrentTrack) {
        NotifyTrackChangedWhilePlaying();
        HLock(gBuffer.events);
        if (MergeIntoCurrentTrack(reinterpret_cast<const UInt8*>(*gBuffer.events), gBuffer.used) != noErr)
            gGeneratorError = true;
        HUnlock(gBuffer.events);
        NotifyTrackEventsEdited();
        MarkDocumentDirty();
    }
    DiscardGeneratedEvents();
}

// Events differ in size, so they are not sorted in place: spans of tick, offset and size are
// sorted, then the bytes are gathered in that order. The total stays the same and the list needs
// no resizing.
void SortTrackEvents()
{
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!list) return;
    const UInt32 size = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    if (size <= kEndMarkerSize) return;
    struct Span {
        UInt32 tick, offset, size;
    };
    std::vector<Span> spans;
    bool sorted = true;
    for (UInt32 o = 0; o + kEndMarkerSize < size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*list + o);
        const UInt32 n = EventSize(e);
        if (!spans.empty() && UInt32(e->tick) < spans.back().tick) sorted = false;
        spans.push_back(Span{UInt32(e->tick), o, n});
        o += n;
    }
    if (sorted) return;
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.tick < b.tick; });
    std::vector<UInt8> bytes;
    bytes.reserve(size);
    for (const Span& s : spans) bytes.insert(bytes.end(), *list + s.offset, *list + s.offset + s.size);
    // The spans leave out the end marker; growing back to the full size adds it again as zero
    // bytes.
    bytes.resize(size, 0);
    std::memcpy(*list, bytes.data(), bytes.size());
}

void DeleteFilteredEvents() { ClearSelectionRange(0); }

void SetScratchFromEvent(const SeqEvent* event)
{
    // Copies the full size of gScratchEvent, so that many bytes must be readable at `event` even
    // if the event itself is shorter.
    std::memcpy(&gScratchEvent, event, sizeof gScratchEvent);
    gScratchEvent.flags = kEventSelected;
    gScratchEvent.data[5] = 1;
}

// Reads the byte in which AddGeneratedEvent stores the random pass number; 0 when there is no
// event cursor.
UInt8 EventTag() { return gEventCursor ? gEventCursor->data[4] : 0; }

void SetEventTag(UInt8 tag)
{
    if (gEventCursor) gEventCursor->data[4] = tag;
}

// `to` is where the block starts after the move. Moving tracks 2 and 3 to 4 turns references 2, 3
// into 4, 5 and 4, 5 into 2, 3; moving track 4 to 1 turns 4 into 1 and 1, 2, 3 into 2, 3, 4.
// Negative numbers are left alone.
void RenumberTrackReferences(SInt32 first, SInt32 count, SInt32 to)
{
    if (!gCurrentSection || count <= 0) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackGeneratorRecord* r = GeneratorRecordOf(GetNthTrackRecord(i));
        if (!r) continue;
        const SInt32 n = r->trackNumber;
        if (n < 0) continue;
        // The moved block [first, first + count) starts at `to` afterwards; the tracks it
        // passes close up behind it.
        SInt32 moved = n;
        if (n >= first && n < first + count)
            moved = to + (n - first);
        else if (to > first && n >= first + count && n < to + count)
            moved = n - count;
        else if (to < first && n >= to && n < first)
            moved = n + count;
        r->trackNumber = static_cast<SInt16>(moved);
    }
}

SInt32 LastBufferedKeyBefore(SInt32 time, SInt32 fallback)
{
    if (!gBuffer.events) return fallback;
    SInt32 key = fallback, latest = -1;
    for (Size o = 0; o < gBuffer.used;) {
        const SeqEvent* e = BufferEventAt(o);
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        // Notes with velocity 0 act as note-offs and are passed over. Because an equal tick also
        // replaces the result, the last note of a chord in buffer order wins.
        if ((e->status & 0xF0) == 0x90 && (e->data[1] & 0x7F) && t < time && t >= latest && !IsKeySwitchKey(e->data[0])) {
            latest = t;
            key = e->data[0];
        }
        o += EventSize(e);
    }
    return key;
}

// ---- Track roles --------------------------------------------------------------------------------

bool TrackNameHasRole(const char* role)
{
    // The name is a Pascal string with its length in the first byte. Only the name is changed to
    // upper case, so `role` must be given in capitals. Any position matches: "Bassoon" contains
    // BASS.
    const unsigned char* name = GetTrackNameOrUntitled();
    std::string upper(reinterpret_cast<const char*>(name + 1), name[0]);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(role) != std::string::npos;
}

bool IsBassName() { return TrackNameHasRole("BASS"); }
bool IsGuitarName() { return TrackNameHasRole("GUIT"); }
SInt32 TrackType() { return gCurrentTrack ? gCurrentTrack->generatorType : 0; }
bool IsBassTrackType() { return TrackType() == 2; }

bool IsDrumLaneTrack(const TrackRecord* t)
{
    const UInt8 lane = t->laneKind;
    return (lane == 1 || lane == 16 || lane == 17) && t->events.get() && !t->drumMap.empty();
}

// Mode 255 admits any audible track and draws among the kept ones; other modes admit only drum
// lanes and return the longest. The result is a track number, or -1 when none qualifies.
SInt32 PickPartnerTrack(SInt32 mode)
{
    if (!gCurrentSection) return -1;
    std::vector<SInt32> kept;
    SInt32 most = static_cast<SInt32>(kEndMarkerSize);
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t == gCurrentTrack || !(t->playFlags & kTrackAudible)) continue;
        if (mode != 255 && !IsDrumLaneTrack(t)) continue;
        Handle events = t->events.get();
        const SInt32 bytes = events ? static_cast<SInt32>(GetHandleSize(events)) : 0;
        // A track is kept only if its list is longer than those kept before, so `kept` ends with
        // the longest. Sizes 100, 300, 200 keep the first two. Starting at the marker size leaves
        // out empty lists.
        if (bytes <= most) continue;
        // This test comes before `most` is raised, so a skipped track does not shut out shorter
        // ones after it.
        if (!gIgnoreRegenerationMarks)
            if (const GeneratorSettings* copy = TrackSettingsCopy(t); copy && copy->regenerate) continue;
        most = bytes;
        kept.push_back(t->number);
    }
    if (kept.empty()) return -1;
    if (mode == 255) return kept[static_cast<size_t>(RandomIndex(static_cast<SInt32>(kept.size())))];
    return kept.back();
}

const char* PresetsFolderName() { return "Pulsewright Presets"; }

bool PresetsFolderSpec(FSSpec* spec)
{
    const std::string folder = AppDataFolder();
    if (folder.empty()) return false;
    const std::string path = folder + "/Presets/" + PresetsFolderName();
    // The whole path goes into the name field as a Pascal string, whose length byte holds at most
    // 255. On failure the caller's spec is unchanged.
    if (path.size() > 255) return false;
    *spec = FSSpec{};
    spec->name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec->name + 1, path.data(), path.size());
    return true;
}

// ---- Velocity -----------------------------------------------------------------------------------

SInt32 ClampToVelocityRange(SInt32 v)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    // std::clamp needs its low bound not above the high one; if the settings have them reversed,
    // the low bound is the result.
    return std::clamp<SInt32>(v, s.velocityLow, std::max(s.velocityLow, s.velocityHigh));
}

// Fills in the full range 0 to 127 when both ends are 0; true tells the caller that the settings
// were changed.
bool EnsureControllerRange()
{
    GeneratorSettings& s = *gGeneratorSettings;
    if (s.controllerLow[0] || s.controllerHigh[0]) return false;
    s.controllerHigh[0] = 127;
    return true;
}

OSErr SelectionVelocityRange(SInt32* low, SInt32* high, SInt32 down, SInt32 up)
{
    // Starting with the ends crossed makes hi < lo the sign that no note was accepted. The outputs
    // are then left unwritten.
    SInt32 lo = 127, hi = 0;
    for (SeqEvent* e = GetTrackEvents() ? FindEventAtOrAfter(GetTrackEvents(), gSelectionStart.tick) : nullptr;
         e && UInt32(e->tick) != 0 && static_cast<SInt32>(UInt32(e->tick)) < SInt32(gSelectionEnd.tick); e = NextEventPtr(e)) {
        if (!EditFilterAccepts(e) || (e->status & 0xF0) != 0x90) continue;
        lo = std::min<SInt32>(lo, e->data[1] & 0x7F);
        hi = std::max<SInt32>(hi, e->data[1] & 0x7F);
    }
    if (hi < lo) return -1;
    // For example, 60 to 70 with down 10 and up 5 becomes 50 to 75.
    if (hi - lo < 20) {
        lo = std::clamp<SInt32>(lo - down, 0, 127);
        hi = std::clamp<SInt32>(hi + up, 0, 127);
    }
    *low = lo;
    *high = hi;
    return noErr;
}

// A scratch velocity already in the range is kept without a draw; otherwise a new one is drawn
// between the limits.
SInt32 VelocityNear(SInt32 low, SInt32 high)
{
    const SInt32 v = gScratchEvent.data[1] & 0x7F;
    if (v >= low && v <= high) return v;
    return RandomBetween(static_cast<SInt16>(low), static_cast<SInt16>(high));
}

// ---- Pitches and scales -------------------------------------------------------------------------

SInt32 PitchClassFrom(SInt32 pitch, SInt32 root) { return ((pitch - root) % 12 + 12) % 12; }

namespace {

bool InMask(SInt32 pitch, UInt16 mask, SInt32 root) { return mask >> PitchClassFrom(pitch, root) & 1u; }

}  // namespace

SInt32 SnapPitchToMask(SInt32 pitch, UInt16 mask, SInt32 root, SInt32 step, SInt32 avoid)
{
    // Without this the one-semitone search further down would never end on an empty mask.
    if ((mask & 0xFFF) == 0) return pitch;
    // Step 0 looks for the nearest allowed pitch, and `avoid` is respected only here. With mask
    // 0xAB5 and root 0, pitch 61 lies between 60 and 62 and a random bit decides; if 60 is to be
    // avoided, the result is 62 without a draw.
    if (step == 0) {
        if (InMask(pitch, mask, root) && pitch != avoid) return pitch;
        for (SInt32 d = 1; d <= 11; ++d) {
            const bool up = InMask(pitch + d, mask, root) && pitch + d != avoid;
            const bool down = InMask(pitch - d, mask, root) && pitch - d != avoid;
            if (up && down) return RandomBit() ? pitch + d : pitch - d;
            if (up) return pitch + d;
            if (down) return pitch - d;
        }
        return pitch;
    }
    SInt32 p = pitch, passed = 0;
    const SInt32 unit = step > 0 ? 1 : -1;
    while (!InMask(p, mask, root)) {
        // With mask 0xAB5 and root 0, pitch 61 and step 2 pass 63 and stop at 65. A mask holding
        // only the root is never met from 61 by twos, so after 12 semitones the search restarts
        // and finds 72.
        p += step;
        passed += step > 0 ? step : -step;
        if (passed >= 12) {
            // Too far by whole steps: from the start again, one semitone at a time.
            p = pitch;
            while (!InMask(p, mask, root)) p += unit;
            break;
        }
    }
    return p;
}

// With mask 0xAB5, seven steps per octave, base 60 and root 0, step 9 becomes one octave plus step
// 2 and gives 76; step -1 becomes step 6 an octave lower and gives 59. If the mask has too few
// tones for the step, the root of that octave is used.
SInt32 StepToPitch(UInt16 mask, SInt32 step, SInt32 base, SInt32 root, SInt32 stepsPerOctave)
{
    mask &= 0xFFF;
    if (stepsPerOctave <= 0 || mask == 0) return base + step;
    while (step < 0) {
        step += stepsPerOctave;
        base -= 12;
    }
    base += 12 * (step / stepsPerOctave);
    step %= stepsPerOctave;
    SInt32 pc = 0;
    for (int seen = -1; pc < 12; ++pc)
        if (mask >> pc & 1u)
            if (++seen == step) break;
    return base + root + (pc < 12 ? pc : 0);
}

SInt32 PitchToStep(SInt32 pitch, UInt16 mask, SInt32 root, SInt32 base, SInt32 stepsPerOctave, bool* onScale)
{
    mask &= 0xFFF;
    const SInt32 distance = pitch - base - root;
    // Rounds down for negative distances too, so pc stays within 0 to 11: a distance of -1 is
    // octave -1 with pc 11.
    const SInt32 octaves = distance >= 0 ? distance / 12 : -((11 - distance) / 12);
    const SInt32 pc = distance - 12 * octaves;
    SInt32 below = 0;
    // Counts the scale tones below the pitch, so one between two tones gets the step of the upper
    // tone. With mask 0xAB5 and base 60, both 61 and 62 give step 1, and only onScale tells them
    // apart.
    for (SInt32 k = 0; k < pc; ++k) below += mask >> k & 1u;
    if (onScale) *onScale = mask >> pc & 1u;
    return octaves * stepsPerOctave + below;
}

// Works on the size of the interval and restores the sign at the end, so a fall is measured like a
// rise. `rest` receives the semitones left over, with the opposite sign to the interval when the
// upper tone was chosen.
SInt32 StepsBelow(UInt16 mask, SInt32 semitones, SInt32 stepsPerOctave, SInt32* rest)
{
    const SInt32 sign = semitones < 0 ? -1 : 1;
    SInt32 distance = semitones * sign;
    SInt32 steps = stepsPerOctave * (distance / 12);
    distance %= 12;
    SInt32 covered = 0, lastTone = 0;
    for (SInt32 k = 1; k <= distance; ++k)
        if (mask >> k & 1u) {
            ++covered;
            lastTone = k;
        }
    SInt32 next = distance + 1;
    while (next < 12 && !(mask >> next & 1u)) ++next;
    SInt32 remainder = distance - lastTone;
    // Nearer the upper tone: one step more; ties go down for the intervals of 0xA93.
    if (remainder > 0 && next < 12 && next - distance < remainder) {
        // With mask 0x81, 6 semitones lie one below the tone at 7, giving 1 step and a rest of -1.
        ++covered;
        remainder = distance - next;
    } else if (remainder > 0 && next < 12 && next - distance == remainder && !(0xA93u >> remainder & 1u)) {
        // With mask 0x11, 2 semitones lie midway between 0 and 4; bit 2 of 0xA93 is clear, so this
        // goes up to 1 step with a rest of -2.
        ++covered;
        remainder = distance - next;
    }
    steps += covered;
    if (rest) *rest = remainder * sign;
    return steps * sign;
}

// Turns n octaves into steps by the number of tones in the mask: 2 octaves of a seven-tone scale
// are 14.
SInt32 ScaleSteps(SInt32 n, UInt16 mask) { return n * std::popcount(static_cast<unsigned>(mask & 0xFFF)); }

// ---- Music-code words ---------------------------------------------------------------------------

UInt8 FirstNoteCode(const UInt32* words, int n)
{
    for (int i = 0; i < n; ++i)
        if (MusicCodeCode(words[i]) < 128) return MusicCodeCode(words[i]);
    // 138 lies outside the range of note codes below 128, so callers can tell that no word held
    // one.
    return 138;
}

bool IsHarmonyAmount(bool on, SInt32 amount, SInt32 kind)
{
    // Kind 25 is refused whatever its amount, and kind 2 is accepted whatever its amount; other
    // kinds depend on the size alone, so -13 passes like 13.
    if (!on || kind == 25) return false;
    if (kind == 2) return true;
    const SInt32 a = amount < 0 ? -amount : amount;
    return a == 1 || a == 2 || a == 13;
}
