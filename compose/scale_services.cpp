// The built-in scales (see scale_services.h).

#include "compose/scale_services.h"

#include <algorithm>
#include <cstring>

namespace {

struct BuiltInScale {
    SInt32 id;
    const char* name;
    UInt8 count;
    UInt8 steps[12];
};

constexpr BuiltInScale kScales[] = {
    {1, "Major", 7, {2, 2, 1, 2, 2, 2, 1}},
    {2, "Minor", 7, {2, 1, 2, 2, 1, 2, 2}},
    {3, "Chromatic", 12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {4, "Melodic Minor", 7, {2, 1, 2, 2, 2, 2, 1}},
    {5, "Pentatonic", 5, {3, 2, 2, 3, 2}},
    {6, "Major Pentatonic", 5, {2, 2, 3, 2, 3}},
    {7, "Dorian", 7, {2, 1, 2, 2, 2, 1, 2}},
    {8, "Phrygian", 7, {1, 2, 2, 2, 1, 2, 2}},
    {9, "Whole Tone", 6, {2, 2, 2, 2, 2, 2}},
    {10, "Major Blues", 6, {2, 1, 1, 3, 2, 3}},
    {11, "Lydian", 7, {2, 2, 2, 1, 2, 2, 1}},
    {12, "Blues", 6, {3, 2, 1, 1, 3, 2}},
    {13, "Bhairavi", 7, {1, 3, 1, 2, 1, 3, 1}},
    {14, "Symmetrical Diminished", 8, {2, 1, 2, 1, 2, 1, 2, 1}},
    {15, "Mixolydian", 7, {2, 2, 1, 2, 2, 1, 2}},
    {16, "Locrian", 7, {1, 2, 2, 1, 2, 2, 2}},
    {17, "Harmonic Minor", 7, {2, 1, 2, 2, 1, 3, 1}},
    {22, "Lydian Flat 7", 7, {2, 2, 2, 1, 2, 1, 2}},
    {23, "Altered Dominant", 7, {1, 2, 1, 2, 2, 2, 2}},
    {24, "7 Chord", 4, {4, 3, 3, 2}},
    {25, "Major Chord", 3, {4, 3, 5}},
    {26, "Minor Chord", 3, {3, 4, 5}},
    {27, "Minor 7 Chord", 4, {3, 4, 3, 2}},
    {28, "9 Chord", 5, {2, 2, 3, 3, 2}},
};
constexpr int kCount = static_cast<int>(sizeof kScales / sizeof kScales[0]);

const BuiltInScale* Find(SInt32 id)
{
    for (const BuiltInScale& s : kScales)
        if (s.id == id) return &s;
    return nullptr;
}

// The menu order: by name, as the scale pop-ups list them.
struct Order {
    int index[kCount];
    Order()
    {
        for (int i = 0; i < kCount; ++i) index[i] = i;
        std::sort(index, index + kCount, [](int a, int b) { return std::strcmp(kScales[a].name, kScales[b].name) < 0; });
    }
};
const Order kOrder;

}  // namespace

bool ScaleTableOfId(SInt32 id, UInt8 table[kScaleTableSize])
{
    std::memset(table, 0, kScaleTableSize);
    const BuiltInScale* s = Find(id);
    if (!s) s = Find(3);
    table[0] = s->count;
    std::memcpy(table + 1, s->steps, s->count);
    return s->id == id;
}

int BuiltInScaleCount() { return kCount; }

SInt32 BuiltInScaleId(int index) { return index >= 0 && index < kCount ? kScales[kOrder.index[index]].id : 0; }

const char* ScaleNameOfId(SInt32 id)
{
    const BuiltInScale* s = Find(id);
    return s ? s->name : nullptr;
}
