/*
 * Converts between ticks and note value codes and maps digit keys to palette entries. The tick
 * conversions share one table whose entries halve from code to code, so a search from the front
 * meets the longest fitting value first.
 */
#include "notation/score/NoteValues.h"

#include <algorithm>

const SInt16 kNoteValueTicks[kNoteValueCount] = {3840, 1920, 960, 480, 240, 120, 60, 30, 15};

SInt16 NoteValueTicks(SInt16 code) { return kNoteValueTicks[std::clamp<SInt16>(code, 0, kNoteValueCount - 1)]; }

SInt16 NoteValueFor(SInt32 ticks)
{
    // The 128th is found too, so that a grid of 15 ticks writes pieces that fill their bar.
    for (SInt16 code = 0; code < kNoteValueCount; ++code)
        if (kNoteValueTicks[code] <= ticks)
            return code;
    return kNoteValueCount - 1;
}

void NoteValueAndDot(SInt32 ticks, SInt16* code, SInt16* dotted)
{
    const SInt16 c = NoteValueFor(ticks);
    // 720 ticks find code 3 with 480, and 720 * 2 equals 480 * 3, so the value is dotted.
    const SInt32 length = kNoteValueTicks[c];
    *code = c;
    *dotted = ticks != length && ticks * 2 == length * 3 ? 1 : 0;
}

SInt16 NoteDuration(SInt16 code, SInt16 dots, SInt16 n, SInt16 normal)
{
    SInt16 length = NoteValueTicks(code);
    SInt16 addition = length;
    // Two dots on a quarter give 480 + 240 + 120 = 840.
    for (SInt16 i = 0; i < dots; ++i) {
        addition = static_cast<SInt16>(addition / 2);
        length = static_cast<SInt16>(length + addition);
    }
    if (n != 0)
        length = static_cast<SInt16>(static_cast<SInt16>(length * normal) / n);
    return length;
}

SInt16 NoteToolForKey(SInt16 key)
{
    static constexpr SInt16 kTools[8] = {2, 3, -1, 4, 7, 6, -1, 5};
    return key >= '1' && key <= '8' ? kTools[key - '1'] : SInt16{-1};
}
