// The built-in scales (see scale_services.h).

#include "compose/scale_services.h"

#include <algorithm>
#include <cstring>

#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"

namespace {

struct BuiltInScale {
    SInt32 id;
    const char* name;
    UInt8 count;
    UInt8 steps[12];
};

// The ids jump from 17 to 22, so an id is not a row number and has to go through Find. The steps
// of each row add up to 12.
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
        // strcmp sorts by character code, so digits come before letters: menu position 0 is "7
        // Chord", and BuiltInScaleId(0) gives 24.
        std::sort(index, index + kCount, [](int a, int b) { return std::strcmp(kScales[a].name, kScales[b].name) < 0; });
    }
};
const Order kOrder;

}  // namespace

bool ScaleTableOfId(SInt32 id, UInt8 table[kScaleTableSize])
{
    // Clearing first leaves zeros after the last step of a scale with fewer than 15 degrees.
    std::memset(table, 0, kScaleTableSize);
    const BuiltInScale* s = Find(id);
    if (!s) s = Find(3);
    table[0] = s->count;
    std::memcpy(table + 1, s->steps, s->count);
    // False when the chromatic fallback was used, because its id 3 then differs from the id asked
    // for.
    return s->id == id;
}

int BuiltInScaleCount() { return kCount; }

SInt32 BuiltInScaleId(int index) { return index >= 0 && index < kCount ? kScales[kOrder.index[index]].id : 0; }

const char* ScaleNameOfId(SInt32 id)
{
    const BuiltInScale* s = Find(id);
    return s ? s->name : nullptr;
}

// ---- The current scale ----------------------------------------------------------------------

ScaleDefinition gCurrentScaleDefinition;

void LoadCurrentScale(SInt32 id)
{
    UInt8 table[kScaleTableSize];
    ScaleTableOfId(id, table);
    ScaleDefinition d;
    // ScaleDefinition has room for 15 steps, and the degree arithmetic divides by the count, so it
    // is held to 1..15.
    d.count = std::clamp<UInt8>(table[0], 1, 15);
    std::memcpy(d.steps, table + 1, d.count);
    gCurrentScaleDefinition = d;
}

void ResetScaleToMajor() { gCurrentScaleDefinition = ScaleDefinition{}; }

int GetKeyTonic() { return KeyByteTonic(gConductorState.key); }

namespace {

// Degree k of the scale from the tonic in the octave of pitch 0 (k may be negative): its pitch.
// An octave is twelve semitones whatever the steps add up to.
int ToneOfDegree(const ScaleDefinition& d, int tonic, int k)
{
    const int n = std::max<int>(1, d.count);
    // Rounds toward minus infinity so that `within` stays in 0..n-1. With n = 7 and k = -1 the
    // octave is -1 and `within` is 6, which in major gives the tone one semitone below the tonic.
    const int octave = k >= 0 ? k / n : -((-k + n - 1) / n);
    const int within = k - octave * n;
    int pitch = tonic + 12 * octave;
    for (int i = 0; i < within; ++i) pitch += d.steps[i];
    return pitch;
}

// The lowest degree whose tone lies at or above the pitch.
int DegreeAtOrAbove(const ScaleDefinition& d, int tonic, int pitch)
{
    const int n = std::max<int>(1, d.count);
    // Starts about an octave low and climbs; the second loop steps back if the start was already
    // too high. In C major, pitch 61 starts at degree 28 (pitch 48) and ends at degree 36 (pitch
    // 62).
    int k = ((pitch - tonic) / 12 - 1) * n;
    while (ToneOfDegree(d, tonic, k) < pitch) ++k;
    while (ToneOfDegree(d, tonic, k - 1) >= pitch) --k;
    return k;
}

}  // namespace

int FindScaleStep(int pitch, int* distance)
{
    const ScaleDefinition& d = gCurrentScaleDefinition;
    const int tonic = GetKeyTonic();
    // In C major, pitch 61 finds degree 36 (pitch 62), so `distance` is 1; the tonic at 60 is
    // degree 35, so the result is 1.
    const int k = DegreeAtOrAbove(d, tonic, pitch);
    if (distance) *distance = ToneOfDegree(d, tonic, k) - pitch;
    // Counted from the tonic of the octave that holds the pitch (the one below when the tonic
    // lies above the pitch's class).
    const int base = DegreeAtOrAbove(d, tonic, tonic + 12 * ((pitch - tonic) >= 0 ? (pitch - tonic) / 12 : -1));
    return k - base;
}

int TransposeInScale(int pitch, int steps)
{
    const ScaleDefinition& d = gCurrentScaleDefinition;
    const int tonic = GetKeyTonic();
    int k = DegreeAtOrAbove(d, tonic, pitch);
    const int above = ToneOfDegree(d, tonic, k) - pitch;
    // In C major, 61 lies one semitone from both 60 and 62; the `<=` picks 60, and one step up
    // then gives 62.
    if (above != 0 && pitch - ToneOfDegree(d, tonic, k - 1) <= above) --k;
    // The limit is applied to the pitch and not to the degree, so a result held at 0 or 127 need
    // not be a tone of the scale.
    return std::clamp(ToneOfDegree(d, tonic, k + steps), 0, 127);
}
