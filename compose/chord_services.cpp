// Chord identification over the built-in chords (see chord_services.h).

#include "compose/chord_services.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

#include "shell/NoteNames.h"

namespace {

struct ChordEntry {
    UInt16 mask;
    UInt8 definition[16];  // the tone count, then the steps
    const char* name;
};

struct BuiltInChord {
    const char* name;
    UInt8 count;
    UInt8 steps[6];
};

// The program's chords, as the chord list holds them before the user adds any.
constexpr BuiltInChord kChords[] = {
    {"Triad", 3, {4, 3, 5}}, {"7", 4, {4, 3, 3, 2}}, {"Sus7", 4, {5, 2, 3, 2}}, {"6", 4, {4, 3, 2, 3}},
    {"m7", 4, {3, 4, 3, 2}}, {"maj7", 4, {4, 3, 4, 1}}, {"Dim7", 4, {3, 3, 3, 3}}, {"m", 3, {3, 4, 5}},
    {"69", 5, {2, 2, 3, 2, 3}}, {"m7b5", 4, {3, 3, 4, 2}}, {"13th", 5, {4, 3, 2, 1, 2}}, {"9", 5, {2, 2, 3, 3, 2}},
    {"7-9", 5, {1, 3, 3, 3, 2}}, {"+", 3, {4, 4, 4}}, {"+9", 5, {3, 1, 3, 3, 2}}, {"m9", 5, {2, 1, 4, 3, 2}},
    {"add9", 4, {2, 2, 3, 5}}, {"mSus", 5, {3, 2, 2, 3, 2}}, {"5", 2, {7, 5}}, {"Sus4", 3, {5, 2, 5}},
    {"m6", 4, {3, 4, 2, 3}}, {"7+5+9", 5, {3, 1, 4, 2, 2}}, {"mMaj7", 4, {3, 4, 4, 1}}, {"Dim", 3, {3, 3, 6}},
    {"maj13th", 5, {4, 3, 2, 2, 1}}, {"Mb5", 3, {4, 2, 6}}, {"Sus2", 3, {2, 5, 5}},
};

// Matching order: fewer tones first (the major triad, the dominant seventh and the ninth before
// all others), and among chords of as many tones (three or more) those with a major third, then
// those with a fifth as the third tone; otherwise the list's order (by name) stays. As one key,
// so that the order is the same whatever the sort compares.
int Rank(const ChordEntry& e)
{
    if (e.mask == 0x091) return -3;
    if (e.mask == 0x491) return -2;
    if (e.mask == 0x495) return -1;
    return e.definition[0];
}

int OrderKey(const ChordEntry& e)
{
    const bool third = e.definition[0] >= 3 && e.definition[1] == 4;
    const bool fifth = e.definition[0] >= 3 && e.definition[1] + e.definition[2] == 7;
    return Rank(e) * 4 + (third ? 0 : 2) + (fifth ? 0 : 1);
}

struct ChordTable {
    std::vector<ChordEntry> entries;
    ChordTable()
    {
        for (const BuiltInChord& c : kChords) {
            ChordEntry e{};
            e.definition[0] = c.count;
            std::memcpy(e.definition + 1, c.steps, c.count);
            e.mask = PitchMaskFromSteps(e.definition);
            e.name = c.name;
            entries.push_back(e);
        }
        std::stable_sort(entries.begin(), entries.end(), [](const ChordEntry& a, const ChordEntry& b) {
            return std::strcmp(a.name, b.name) < 0;
        });
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ChordEntry& a, const ChordEntry& b) { return OrderKey(a) < OrderKey(b); });
    }
};
const ChordTable& Table()
{
    static const ChordTable table;
    return table;
}

std::string Letter(SInt32 pitch)
{
    Str255 name{};
    FormatNoteLetter(name, static_cast<int>(pitch), 0);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The root's letter and the chord's name; the plain triad is the letter alone.
std::string ChordName(SInt32 root, const ChordEntry& e)
{
    return Letter(root) + (std::strcmp(e.name, "Triad") == 0 ? "" : e.name);
}

}  // namespace

UInt16 PitchMaskFromSteps(const UInt8* definition)
{
    UInt16 mask = 1;
    int sum = 0;
    for (int k = 1; k <= std::min<int>(definition[0], 15); ++k) {
        sum += definition[k];
        if (sum >= 12) sum %= 12;
        mask = static_cast<UInt16>(mask | (1u << sum));
    }
    return mask;
}

UInt16 RotatePitchMask(UInt16 mask, SInt32 n)
{
    if (n < 0 || n > 12) n = ((n % 12) + 12) % 12;
    if (n == 0 || n == 12) return mask;
    return static_cast<UInt16>((((mask & ((1u << n) - 1)) << (12 - n)) | (mask >> n)) & 0xFFF);
}

SInt32 PitchesToSteps(UInt8* list)
{
    const int n = std::min<int>(list[0], 15);
    if (n <= 0) {
        list[0] = 0;
        return 0;
    }
    std::sort(list + 1, list + 1 + n);
    UInt8 out[17] = {};
    int count = 0;
    int previous = -1;
    for (int i = 1; i <= n; ++i) {
        if (list[i] == previous) continue;
        if (count > 0) out[1 + count] = static_cast<UInt8>(list[i] - previous);
        previous = list[i];
        ++count;
    }
    const SInt32 lowest = list[1];
    out[0] = static_cast<UInt8>(count);
    out[1] = 0;
    std::memcpy(list, out, static_cast<size_t>(1 + count));
    return lowest;
}

bool IdentifyChord(SInt32 lowest, const UInt8* steps, std::string* name, bool rawRoot, UInt16* mask, SInt32* root)
{
    // Nothing is allocated on the way (the arpeggiators name chords on the timer thread): the
    // name is made at the end, when it is asked for.
    const ChordEntry* named = nullptr;
    SInt32 namedRoot = 0;
    UInt16 resultMask = 0;
    SInt32 resultRoot = 0;
    bool found = false;
    const int count = steps ? steps[0] : 0;
    const std::vector<ChordEntry>& table = Table().entries;
    const auto finish = [&] {
        if (mask) *mask = resultMask;
        if (root) *root = resultRoot;
        if (name) *name = !found ? std::string() : named ? ChordName(namedRoot, *named) : Letter(lowest);
        return found;
    };
    if (count == 0 || table.empty()) return finish();
    if (count == 1) {
        found = true;
        resultMask = 1;
        resultRoot = lowest;
        return finish();
    }
    UInt16 m = PitchMaskFromSteps(steps);
    SInt32 base = lowest;
    // Two notes a whole tone apart are the root and seventh of a dominant seventh a tone up.
    if (count == 2 && m == 0x005) {
        m = 0x491;
        base += 2;
    }
    for (const ChordEntry& e : table)
        if (e.mask == m) {
            found = true;
            named = &e;
            namedRoot = resultRoot = base;
            resultMask = m;
            return finish();
        }
    // Inversions and incomplete chords: the rotations that put one of the pitches at the root,
    // fewest tones missing; a later match as good wins. A match that only names the set leaves
    // the set's own mask (and no root).
    int best = 255;
    resultMask = m;
    for (const ChordEntry& e : table)
        for (int r = 0; r < 12; ++r) {
            const UInt16 rotated = RotatePitchMask(m, r);
            if (!(rotated & 1) || (rotated & ~e.mask)) continue;
            const int score = std::popcount(static_cast<unsigned>(e.mask ^ rotated));
            if (score > best) continue;
            best = score;
            found = true;
            named = &e;
            namedRoot = base + r;
            // The minor chord on the sixth and the sixth chord on the minor third name the set
            // without taking it over.
            if ((r == 9 && e.mask == 0x089) || (r == 3 && e.mask == 0x291)) continue;
            resultMask = rawRoot ? e.mask : rotated;
            resultRoot = base + r;
            if (r == 0) return finish();
        }
    return finish();
}

void PrepareChordTable() { Table(); }

std::string ChordNameOfKeys(const bool* held)
{
    UInt8 list[17] = {};
    for (int key = 0; key < 128; ++key) {
        if (!held[key]) continue;
        if (list[0] == 15) return {};
        list[1 + list[0]++] = static_cast<UInt8>(key);
    }
    if (!list[0]) return {};
    const SInt32 lowest = PitchesToSteps(list);
    std::string name;
    return IdentifyChord(lowest, list, &name, false, nullptr, nullptr) ? name : std::string();
}

int BuiltInChordCount() { return static_cast<int>(std::size(kChords)); }

const char* ChordNameOfId(int id)
{
    if (id < 2 || id - 2 >= BuiltInChordCount()) return nullptr;
    return kChords[id - 2].name;
}

bool ChordOfKeys(const bool* held, std::string* name, int* rootPitch, int* chordId)
{
    UInt8 list[17] = {};
    for (int key = 0; key < 128; ++key) {
        if (!held[key]) continue;
        if (list[0] == 15) return false;
        list[1 + list[0]++] = static_cast<UInt8>(key);
    }
    if (list[0] < 2) return false;
    const SInt32 lowest = PitchesToSteps(list);
    UInt16 mask = 0;
    SInt32 root = 0;
    if (!IdentifyChord(lowest, list, name, true, &mask, &root)) return false;
    for (int i = 0; i < BuiltInChordCount(); ++i) {
        UInt8 definition[16] = {kChords[i].count};
        std::memcpy(definition + 1, kChords[i].steps, kChords[i].count);
        if (PitchMaskFromSteps(definition) != mask) continue;
        *rootPitch = static_cast<int>(((root % 12) + 12) % 12);
        *chordId = i + 2;
        return true;
    }
    return false;
}
