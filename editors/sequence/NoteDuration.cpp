/*
 * Turns the flag words of the two duration slots into the tick lengths behind the editing grid.
 * Both setters change a slot's flags, then go through ComputeSlotDuration, which writes slot 0's
 * length into the song header and slot 1's into gQuantizeDurationTicks. StepLengthTicks reads the
 * header and turns to the flags only when no usable length is stored there.
 */
#include "editors/sequence/NoteDuration.h"

#include <algorithm>
#include <cmath>

#include "editors/sequence/ControlStrip.h"
#include "songdb/SongModel.h"

DurationSlot gDurationSlots[2] = {{1u << 2, 2}, {0, 2}};
SInt32 gQuantizeDurationTicks = 0;

// With ppq 480, flags 0x04 give 4 * 480 / 4 = 480, 0x204 (dotted) gives 480 * 3 / 2 = 720 and
// 0x104 (triplet) 480 * 2 / 3 = 320.
double DurationOfFlags(UInt32 flags, SInt32 ppq)
{
    double length = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (flags & (1u << bit)) length += 4.0 * ppq / double(1 << bit);
    const double n = (flags & kDottedFlag) ? 3 : 2;
    const double d = (flags & kSeptupletFlag) ? 7 : (flags & kQuintupletFlag) ? 5 : (flags & kTripletFlag) ? 3 : 2;
    return length * n / d;
}

void ComputeSlotDuration(int slot)
{
    if (slot == 0) {
        const double length = DurationOfFlags(gDurationSlots[0].flags, gPPQ);
        // Flags without a note value give 0, which leaves the old step length standing.
        if (length > 0) gSongHeader.stepLength = static_cast<float>(length);
        if (gQuantizeDurationTicks && std::lround(length) == gQuantizeDurationTicks) gQuantizeDurationTicks = 0;
    } else {
        const SInt32 length = static_cast<SInt32>(std::lround(DurationOfFlags(gDurationSlots[1].flags, gPPQ)));
        gQuantizeDurationTicks = length == std::lround(StepLengthTicks()) ? 0 : length;
    }
    RedrawControlStrip();
}

void SetNoteValue(int value, int slot, bool add)
{
    if (value < 0 || value > 6 || slot < 0 || slot > 1) return;
    DurationSlot& s = gDurationSlots[slot];
    // While slot 1 has no length of its own it starts from slot 0's flags, so an added value joins
    // those and their modifier carries over.
    if (slot == 1 && !gQuantizeDurationTicks) s = gDurationSlots[0];
    const UInt32 bit = 1u << value;
    s.flags = add ? (s.flags | bit) : ((s.flags & ~kNoteValueBits) | bit);
    s.index = static_cast<UInt8>(value);
    ComputeSlotDuration(slot);
}

void ToggleDurationModifier(int code, int slot)
{
    if (slot < 0 || slot > 1) return;
    UInt32 flag = 0;
    switch (code) {
    case kTripletCode: flag = kTripletFlag; break;
    case kDottedCode: flag = kDottedFlag; break;
    case kQuintupletCode: flag = kQuintupletFlag; break;
    case kSeptupletCode: flag = kSeptupletFlag; break;
    default: return;
    }
    if (slot == 1 && !gQuantizeDurationTicks) gDurationSlots[1] = gDurationSlots[0];
    DurationSlot& s = gDurationSlots[slot];
    // 0x204 with the triplet code becomes 0x104; the same code again leaves 0x004.
    s.flags = (s.flags & ~kModifierBits) | ((s.flags & flag) ? 0 : flag);
    ComputeSlotDuration(slot);
}

double StepLengthTicks()
{
    const float stored = gSongHeader.stepLength;
    if (stored >= 1 && std::isfinite(stored)) return stored;
    const double fromFlags = DurationOfFlags(gDurationSlots[0].flags, gPPQ);
    return fromFlags >= 1 ? fromFlags : std::max<SInt32>(1, gPPQ);
}

double EditGridLength() { return gQuantizeDurationTicks > 0 ? double(gQuantizeDurationTicks) : StepLengthTicks(); }

void SetStepLengthTicks(SInt32 ticks)
{
    gSongHeader.stepLength = static_cast<float>(std::clamp<SInt32>(ticks, 1, 9999));
    RedrawControlStrip();
}
